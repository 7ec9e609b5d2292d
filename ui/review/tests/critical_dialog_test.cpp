// The borderline review dialog driven as an operator drives it: sheets drawn
// by the sheet generator are read by the recognition library on a labelled
// two-template subject and stored as result rows on the test server; the
// operator picks a kind, steps through the sheets, corrects answers in the
// grid and on the canvas, decides, and searches and restores the decision
// log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgproc.hpp>
#include <random>

#include "SheetGen.h"
#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "logic/KarveloLogic.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "ui/review/ManageCriticalNewDlg.h"
#include "ui/review/ManageCriticalNewOperationDlg.h"
#include "ui/review/ManageErrorView.h"
#include "ui/review/tests/CriticalSheets.h"
#include "ui/scan/SheetRecognition.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/LumpLabeling.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TempletDataset.h"
#include "ui/template/tests/TemplateTree.h"

using critical_fixture::InsertRowSql;
using critical_fixture::Ordinary;
using critical_fixture::SheetMarks;

namespace {

constexpr int kDpi = 150;

// The body is compiled in when KARVELO_SCREENSHOT_DIR is defined; otherwise the call does nothing,
// so no assertion may depend on a picture. The folder is made first because saving a pixmap does
// not create missing folders.
void SaveShot(QWidget& w, const QString& name) {
#ifdef KARVELO_SCREENSHOT_DIR
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    w.grab().save(QString(KARVELO_SCREENSHOT_DIR) + "/" + name + ".png");
#endif
}

// Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is emitted by
// hand after the index is set. It also goes out when the index is already current, as picking the
// same entry again would do.
void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Puts a bar after each text, so two boxes give "a|b|". The tests stream it into failure messages
// to show which message boxes came up unexpectedly.
CString Joined(const std::vector<CString>& v) {
    CString s;
    for (const CString& x : v)
        s += x + "|";
    return s;
}

}  // namespace

// Sheets of the fixture subject stored as result rows on the test server.
class CriticalDialogTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp leaves that function alone, so it has to be tested here before
        // anything touches the server. On this path exam stays null, which TearDown allows for.
        if (IsSkipped())
            return;
        EnsureTestApplication();
        SetUiLanguage(kLangTraditional);
        db = CreatedDatabase("critdlg");
        exam = CExamination::New("期中", db, "高一");
        tables = MakeCriticalTables(db, "sx", "lk");
        ASSERT_EQ(subject.Build(dir.path.string()), "");
        course = subject.course.get();
        ds = subject.ds.get();
        CMySQLOperation op = Operation();
        // The operation gets the result table's name before create_table runs, because AddSheet
        // and Column address the table by that same name. The result table is the one table
        // created here; the decision log's name stays free, and two tests below rely on that.
        op.m_result_info = tables.result;
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableResult).str(), db.str()));
    }
    // The exam is the one raw pointer the fixture owns, and it is null when SetUp skipped. It is
    // released before the base class takes the database side down.
    void TearDown() override {
        if (exam)
            CElement::Delete(exam);
        DatabaseTest::TearDown();
    }

    // Draws the sheet, has it read as a recognition run does and stores its
    // result row; `flag` (a status column) is raised when the reading did
    // not raise it.
    void AddSheet(const CString& admission, const SheetMarks& marks, const char* flag) {
        // The drawn page is saved as the admission number plus .jpg in the temporary folder; the
        // page-button test builds the same path again. The assertions here leave just this helper,
        // so a sheet that was not read has no row and no entry in stored.
        const ResultRow row =
            subject.DrawAndRead(admission, marks, (dir / (std::string(admission.str()) + ".jpg")).str());
        ASSERT_EQ(row.size(), 14u) << "the sheet was read";
        ASSERT_TRUE(karvelo_test::RunSql(InsertRowSql(tables.result, row, flag), db.str()));
        // Keeps the answers as first read, so a test can later work out what a correction should
        // have changed and what it should have left alone.
        stored[admission.str()] = row[kColResult];
    }

    // The database settings go in before InitDialogOnce, and the window is shown before it can be
    // activated. Clearing the window state takes back a maximised start so that the fixed size
    // holds. Activation matters beyond the accelerators: TypeInto finds its editor through the
    // application's focus widget, which needs an active window.
    std::unique_ptr<CManageCriticalNewDlg> Open() {
        auto dlg = std::make_unique<CManageCriticalNewDlg>(exam, course, ds);
        dlg->SetDatabaseSettings(Operation());
        dlg->InitDialogOnce();
        dlg->show();
        dlg->setWindowState(Qt::WindowNoState);
        dlg->resize(1280, 860);
        dlg->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get())) << "the accelerators need an active window";
        return dlg;
    }

    std::string Column(const CString& admission, const char* column) {
        const auto rows =
            karvelo_test::QueryRows("SELECT " + std::string(column) + " FROM `" + tables.result.str() +
                                        "` WHERE stu_admission = '" + admission.str() + "'",
                                    db.str());
        return rows.empty() ? std::string("<none>") : rows[0][0];
    }

    // The grid row listing question `q`, or -1.
    static int RowOf(CGridCtrl* grid, int q) {
        // Rows 0 and 1 come ahead of the question rows (the admission number is in row 0), so the
        // search starts at 2. The whole text must match: an elective row labelled "22-24" is not
        // found as question 22. Row numbers go stale when the grid is filled again.
        for (int r = 2; r < grid->GetRowCount(); ++r)
            if (grid->GetItemText(r, 0) == CString(std::to_string(q).c_str()))
                return r;
        return -1;
    }

    // The canvas state of a region item, or -1.
    static int StateOf(CManageErrorView* canvas, CLump* region, int item) {
        // Items count from zero within their region, so question 1 is item 0 of region 1. The
        // result is a position in MarkStates, and BubbleRect takes that same position; it is valid
        // as long as the canvas keeps its list of states.
        const auto& states = canvas->MarkStates();
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i].lump == region && states[i].index == item)
                return static_cast<int>(i);
        return -1;
    }

    // Edits through the real cell editor, so the dialog's own checks run. Events are processed
    // once so that the new editor has the focus and once more after Return so that the commit is
    // handled. Selecting the old text first makes the typed text replace it instead of extending
    // it.
    static void TypeInto(CGridCtrl* grid, int row, const QString& text) {
        grid->setCurrentCell(row, 1);
        grid->editItem(grid->item(row, 1));
        QApplication::processEvents();
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << "the answer cell opens an editor";
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the subject goes before the folder it was built
    // in. course and ds are borrowed from the subject and are not deleted by the fixture.
    TempFolder dir{"critical-dialog"};
    critical_fixture::Subject subject{kDpi};
    CCourse* course = nullptr;
    CTempletDataset* ds = nullptr;
    CExamination* exam = nullptr;
    CString db;
    CriticalTables tables;
    std::map<std::string, CString> stored;
    // Stands in for the operator at message boxes and keeps their texts. Tests clear it just
    // before an action, so an empty list afterwards shows that the action raised none.
    CMessageBoxResponder boxes;
};

TEST_F(CriticalDialogTest, TheOperatorCorrectsASeveralMarksSheetInTheGridAndOnTheCanvasAndDecidesIt) {
    for (int i = 0; i < 3; ++i)
        AddSheet(CString(std::to_string(1001 + i).c_str()), Ordinary(i), "status_mult");
    ASSERT_EQ(Column("1001", "status_mult"), "1");
    auto dlg = Open();
    auto* kind = dlg->GetDlgItem<QComboBox>(1307);
    auto* status = dlg->GetDlgItem<QLineEdit>(1319);
    CGridCtrl* grid = dlg->Grid();
    EXPECT_FALSE(dlg->GetDlgItem(1309)->isEnabled()) << "no kind chosen yet";
    EXPECT_FALSE(dlg->GetDlgItem(1313)->isEnabled());

    Choose(kind, 0);
    ASSERT_EQ(dlg->Rows().size(), 3u);
    EXPECT_EQ(dlg->Admission(), CString("1001"));
    EXPECT_EQ(status->text(), QString("第1頁 共1頁 第1臨界 共3臨界"));
    EXPECT_TRUE(dlg->GetDlgItem(1309)->isEnabled());
    EXPECT_TRUE(dlg->GetDlgItem(1297)->isEnabled());
    EXPECT_FALSE(dlg->GetDlgItem(1313)->isEnabled());
    EXPECT_EQ(grid->GetItemText(0, 1), CString("1001"));
    const int q4 = RowOf(grid, 4);
    ASSERT_GE(q4, 2);
    EXPECT_EQ(grid->GetItemText(q4, 1), CString("AC")) << "the several marks as read";
    EXPECT_EQ(grid->GetItemBkColour(q4, 1), QColor(210, 180, 140));
    SaveShot(*dlg, "critical-365-ordinary-1028");

    // Step through the several-marks sheets and back to the first.
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1297), Qt::LeftButton);
    EXPECT_EQ(dlg->Admission(), CString("1002"));
    EXPECT_EQ(status->text(), QString("第1頁 共1頁 第2臨界 共3臨界"));
    // From 1002 the two clicks go to 1003 and then round to 1001: stepping through sheets wraps at
    // the end, unlike the page buttons, which stop.
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1297), Qt::LeftButton);
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1297), Qt::LeftButton);
    EXPECT_EQ(dlg->Admission(), CString("1001"));

    // Only abnormal items: question 4 alone is listed and drawn.
    QTest::mouseClick(dlg->GetDlgItem<QCheckBox>(1315), Qt::LeftButton);
    // Three rows are the two leading rows plus question 4. The filter also reduces the canvas to
    // one state, so positions taken before it was switched may not be used afterwards.
    EXPECT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetItemText(2, 0), CString("4"));
    EXPECT_EQ(dlg->Canvas()->MarkStates().size(), 1u);
    QTest::mouseClick(dlg->GetDlgItem<QCheckBox>(1315), Qt::LeftButton);
    EXPECT_GT(grid->GetRowCount(), 10);

    // Type AC for question 1: its first and third bubbles are marked.
    CLump* single = subject.Region(1);
    // The row is looked up again because the filter was switched on and off since the last lookup.
    const int q1 = RowOf(grid, 1);
    TypeInto(grid, q1, "AC");
    EXPECT_EQ(single->GetAnswer(0), CString("AC"));
    const int s1 = StateOf(dlg->Canvas(), single, 0);
    ASSERT_GE(s1, 0);
    // There is one number per bubble, in letter order: A is index 0 and C is index 2, so AC gives
    // 1, 0, 1, 0.
    EXPECT_EQ(dlg->Canvas()->MarkStates()[static_cast<size_t>(s1)].marks, (std::vector<int>{1, 0, 1, 0}));
    // A separator is refused and the cell shows the answer again.
    TypeInto(grid, q1, "A,C");
    EXPECT_EQ(single->GetAnswer(0), CString("AC"));
    EXPECT_EQ(grid->GetItemText(q1, 1), CString("AC"));
    EXPECT_EQ(boxes.LastText(), LoadStringById(37622));

    // Click bubble D of question 2: the cell follows at once.
    const CString before2 = single->GetAnswer(1);
    const int s2 = StateOf(dlg->Canvas(), single, 1);
    ASSERT_GE(s2, 0);
    // Clicking the cell scrolls the canvas to question 2. The bubble's rectangle is asked for
    // after that, since a position taken before the scroll would point elsewhere in the viewport.
    // Index 3 is bubble D.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->GetCellRect(RowOf(grid, 2), 1).center());
    QWidget* vp = dlg->Canvas()->viewport();
    const QPoint d = dlg->Canvas()->BubbleRect(s2, 3).center();
    ASSERT_TRUE(vp->rect().contains(d)) << "the grid click brought the item into view";
    QTest::mouseMove(vp, d);
    QTest::mouseClick(vp, Qt::LeftButton, {}, d);
    EXPECT_EQ(single->GetAnswer(1), before2 + "D");
    EXPECT_EQ(grid->GetItemText(RowOf(grid, 2), 1), before2 + "D");

    // 正常: the corrected answers are stored, the flag is cleared, the next sheet comes up.
    boxes.Clear();
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1309), Qt::LeftButton);
    EXPECT_TRUE(boxes.Texts().empty()) << Joined(boxes.Texts());
    // The result column holds the answers in question order with "_" between them. Empty answers
    // are kept when splitting, so later ones do not shift: "A__C" is three fields. Fields 0 and 1
    // are replaced by the two corrections; the rest must come back exactly as they were read.
    std::vector<CString> expected = SplitKeepingEmpty(stored["1001"], '_');
    ASSERT_GT(expected.size(), 2u);
    expected[0] = "AC";
    expected[1] = before2 + "D";
    CString joined;
    for (size_t i = 0; i < expected.size(); ++i)
        joined += CString(i ? "_" : "") + expected[i];
    EXPECT_EQ(Column("1001", "stu_result"), std::string(joined.str()));
    EXPECT_EQ(Column("1001", "status_mult"), "0");
    // The decided sheet leaves the list, so 1002 moves from second of three to first of two.
    EXPECT_EQ(dlg->Rows().size(), 2u);
    EXPECT_EQ(dlg->Admission(), CString("1002"));
    EXPECT_EQ(status->text(), QString("第1頁 共1頁 第1臨界 共2臨界"));
}

TEST_F(CriticalDialogTest, RecognisingTwiceGivesTheSameGridAndBubbles) {
    AddSheet("1101", Ordinary(1), "status_mult");
    auto dlg = Open();
    Choose(dlg->GetDlgItem<QComboBox>(1307), 0);
    // Takes the first two columns of each grid row as "label=answer" together with the marks of
    // each canvas state, so one comparison covers both views. It copies the values, because the
    // second reading may replace what the dialog holds.
    const auto snapshot = [&] {
        std::vector<CString> cells;
        for (int r = 0; r < dlg->Grid()->GetRowCount(); ++r)
            cells.push_back(dlg->Grid()->GetItemText(r, 0) + "=" + dlg->Grid()->GetItemText(r, 1));
        std::vector<std::vector<int>> marks;
        for (const CLumpMarkState& s : dlg->Canvas()->MarkStates())
            marks.push_back(s.marks);
        return std::make_pair(cells, marks);
    };
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1308), Qt::LeftButton);
    const auto first = snapshot();
    // The first reading was started with the button, the second with Alt+A. The key goes to the
    // window and not to a button, so the accelerator itself has to find its target.
    QTest::keyClick(dlg->windowHandle(), Qt::Key_A, Qt::AltModifier);
    QTest::qWait(300);
    EXPECT_EQ(snapshot(), first);
    EXPECT_GT(first.first.size(), 10u);
    EXPECT_FALSE(first.second.empty());
    EXPECT_TRUE(boxes.Texts().empty()) << Joined(boxes.Texts());
    // With one sheet the next-sheet button is off; after the decision the list is empty.
    EXPECT_FALSE(dlg->GetDlgItem(1297)->isEnabled());
    QTest::keyClick(dlg->windowHandle(), Qt::Key_S, Qt::AltModifier);
    QTest::qWait(300);  // a button's accelerator clicks it after its press animation
    EXPECT_TRUE(dlg->Rows().empty());
    EXPECT_EQ(dlg->GetDlgItem<QLineEdit>(1319)->text(), QString("第0頁 共0頁 第0臨界 共0臨界"));
    EXPECT_FALSE(dlg->GetDlgItem(1309)->isEnabled());
    EXPECT_FALSE(dlg->Canvas()->HasImage());
    EXPECT_EQ(Column("1101", "status_mult"), "0");
}

TEST_F(CriticalDialogTest, APaperTypeSheetSwitchedToTemplateBIsReadAgainOnB) {
    AddSheet("2001", Ordinary(0, 0), "status_ab");
    ASSERT_EQ(Column("2001", "stu_ab"), "A");
    auto dlg = Open();
    Choose(dlg->GetDlgItem<QComboBox>(1307), kCriticalPaperType);
    CGridCtrl* grid = dlg->Grid();
    EXPECT_EQ(grid->GetRowCount(), 2) << "no item rows in paper-type mode";
    EXPECT_EQ(grid->GetItemText(1, 1), CString("A"));
    SaveShot(*dlg, "critical-365-ab-1028");
    // A letter beyond the paper types is refused.
    TypeInto(grid, 1, "C");
    EXPECT_EQ(grid->GetItemText(1, 1), CString("A"));
    EXPECT_EQ(boxes.LastText(), LoadStringById(37623));
    TypeInto(grid, 1, "B");
    EXPECT_EQ(dlg->PaperType(), CString("B"));
    boxes.Clear();
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1309), Qt::LeftButton);
    EXPECT_TRUE(boxes.Texts().empty()) << Joined(boxes.Texts());
    EXPECT_EQ(Column("2001", "stu_ab"), "B");
    EXPECT_EQ(Column("2001", "status_ab"), "0");
    EXPECT_TRUE(dlg->Rows().empty());
}

TEST_F(CriticalDialogTest, AnElectiveSheetListsItsChoiceAndTheLogRestoresADecision) {
    AddSheet("3001", Ordinary(2), "status_option");
    auto dlg = Open();
    auto* kind = dlg->GetDlgItem<QComboBox>(1307);
    Choose(kind, kCriticalElective);
    CGridCtrl* grid = dlg->Grid();
    // Three rows are the two leading rows and one for the group of questions 22 to 24. The answer
    // is the position within the group, counted from 1: the "3" typed below marks the third
    // bubble, giving 0, 0, 1.
    ASSERT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetItemText(2, 0), CString("22-24"));
    EXPECT_EQ(grid->GetItemText(2, 1), CString("2"));
    SaveShot(*dlg, "critical-365-elective-1028");
    // Choose the third question instead.
    TypeInto(grid, 2, "3");
    CLump* elective = subject.Region(3);
    ASSERT_GE(StateOf(dlg->Canvas(), elective, 0), 0);
    EXPECT_EQ(dlg->Canvas()->MarkStates()[0].marks, (std::vector<int>{0, 0, 1}));
    // 缺考 with absent_flag off: the sheet's cut images go once the decision is stored.
    const std::filesystem::path cuts = dir.path / "cut" / "sx_lk" / "001" / "3001";
    std::filesystem::create_directories(cuts);
    std::ofstream(cuts / "1.jpg") << "cut";
    CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    // The flag lives in settings shared by the whole process. It is put back straight after the
    // click, before any check, so that later tests see the value they started with.
    const bool absentFlag = parms.absent_flag;
    parms.absent_flag = false;
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1311), Qt::LeftButton);
    parms.absent_flag = absentFlag;
    EXPECT_FALSE(std::filesystem::exists(cuts));
    EXPECT_EQ(Column("3001", "status_option"), "0");
    EXPECT_EQ(Column("3001", "status_absent"), "1");
    EXPECT_EQ(Column("3001", "stu_options"), "3");

    // The log entry, cancelled, leaves the kind as it was.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* search = qobject_cast<CManageCriticalNewOperationDlg*>(w);
                search && search->isVisible())
                search->reject();
    });
    Choose(kind, kCriticalLog);
    EXPECT_EQ(kind->currentIndex(), kCriticalElective);
    EXPECT_EQ(dlg->Kind(), kCriticalElective);

    // Restoring the decision brings the sheet back first in its kind.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* search = qobject_cast<CManageCriticalNewOperationDlg*>(w);
                search && search->isVisible()) {
                ASSERT_EQ(search->LogRows().size(), 1u);
                // Log rows are counted from 1 here, so this is the single decision just checked.
                // Choose returns once the search has ended, and the dialog then switches to the
                // kind the decision came from.
                search->RestoreDecision(1);
            }
    });
    Choose(kind, kCriticalLog);
    EXPECT_EQ(kind->currentIndex(), kCriticalElective);
    ASSERT_EQ(dlg->Rows().size(), 1u);
    EXPECT_EQ(dlg->Admission(), CString("3001"));
    EXPECT_EQ(Column("3001", "status_option"), "1");
    EXPECT_EQ(Column("3001", "status_absent"), "0");
}

TEST_F(CriticalDialogTest, ScreenshotsInThreeLanguages) {
    AddSheet("4001", Ordinary(0), "status_mult");
    AddSheet("4002", Ordinary(1, 0), "status_ab");
    AddSheet("4003", Ordinary(2), "status_option");
    {
        // The decision is written directly, without a dialog, so that the search window has one
        // log row to list in each language.
        DecisionWrite d;
        d.admission = "4001";
        d.kind = 0;
        d.action = 0;
        d.result = "A";
        d.time = "2026/12/14 9:5:3";
        int message = 0;
        ASSERT_TRUE(WriteDecision(Operation(), tables, d, &message));
        // The flag is raised again after the decision so that 4001 is still listed under the
        // ordinary kind; without it the check for listed rows below would fail.
        ASSERT_TRUE(karvelo_test::RunSql("UPDATE `" + std::string(tables.result.str()) +
                                             "` SET status_mult = '1' WHERE stu_admission = '4001'",
                                         db.str()));
    }
    for (int language : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        // The language is set before the dialogs are built, and both are built anew in each round,
        // so their texts are loaded in that language.
        SetUiLanguage(language);
        const QString suffix = QString::number(language);
        auto dlg = Open();
        const struct {
            int kind;
            const char* name;
        } shots[] = {{0, "ordinary"}, {kCriticalPaperType, "ab"}, {kCriticalElective, "elective"}};
        for (const auto& s : shots) {
            Choose(dlg->GetDlgItem<QComboBox>(1307), s.kind);
            EXPECT_FALSE(dlg->Rows().empty()) << s.name;
            // The first listed item (the paper type in its mode) brought into view.
            CGridCtrl* grid = dlg->Grid();
            // Paper-type mode has no row 2, so its click goes to row 1; in the other kinds row 2
            // is the first item.
            const int row = s.kind == kCriticalPaperType ? 1 : 2;
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->GetCellRect(row, 0).center());
            // The ordinary kind in Traditional Chinese is left out because the several-marks test
            // at the top takes that picture.
            if (language != kLangTraditional || s.kind != 0)
                SaveShot(*dlg, QString("critical-365-%1-%2").arg(s.name).arg(suffix));
        }
        CManageCriticalNewOperationDlg search(course, tables);
        search.SetDatabaseSettings(Operation());
        search.InitDialogOnce();
        // The search is shown and not run modally, so it can be examined directly without a timer.
        // The two indices are its starting selection, the same in each language, and the written
        // decision is listed under it.
        search.show();
        QApplication::processEvents();
        EXPECT_EQ(search.LogRows().size(), 1u);
        EXPECT_EQ(search.GetDlgItem<QComboBox>(1483)->currentIndex(), 5);
        EXPECT_EQ(search.GetDlgItem<QComboBox>(1484)->currentIndex(), 4);
        SaveShot(search, "critical-399-" + suffix);
    }
    SetUiLanguage(kLangTraditional);
    EXPECT_TRUE(boxes.Texts().empty()) << Joined(boxes.Texts());
}

TEST_F(CriticalDialogTest, AFailedStoreOrQueryIsReportedAndChangesNothing) {
    AddSheet("5001", Ordinary(0), "status_mult");
    // A decision log that refuses rows: a view in the table's place.
    ASSERT_TRUE(karvelo_test::RunSql("CREATE VIEW `" + std::string(tables.log.str()) +
                                         "` AS SELECT 1 AS id, '' AS stu_admission, '' AS previously_status, "
                                         "'' AS operation_type, '' AS operation_time",
                                     db.str()));
    auto dlg = Open();
    Choose(dlg->GetDlgItem<QComboBox>(1307), 0);
    TypeInto(dlg->Grid(), RowOf(dlg->Grid(), 1), "D");
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1310), Qt::LeftButton);
    EXPECT_EQ(boxes.LastText(), LoadStringById(37620));
    ASSERT_EQ(dlg->Rows().size(), 1u) << "the sheet stays in the list";
    EXPECT_TRUE(dlg->GetDlgItem(1310)->isEnabled());
    // The typed D exists in the dialog alone. The stored answers must equal the first reading, and
    // both status columns must be as they were before the click.
    EXPECT_EQ(Column("5001", "stu_result"), std::string(stored["5001"].str()));
    EXPECT_EQ(Column("5001", "status_mult"), "1");
    EXPECT_EQ(Column("5001", "status_null"), "0");

    // A sheet whose page is gone cannot be read again: said so, nothing to decide.
    ResultRow gone(14, "0");
    gone[kColAdmission] = "5002";
    gone[kColImagePath] = dir / "gone.jpg";
    gone[kColPaperType] = "A";
    ASSERT_TRUE(karvelo_test::RunSql(InsertRowSql(tables.result, gone, "status_null"), db.str()));
    boxes.Clear();
    Choose(dlg->GetDlgItem<QComboBox>(1307), 1);
    EXPECT_EQ(boxes.LastText(), LoadStringById(61216));
    EXPECT_FALSE(dlg->GetDlgItem(1310)->isEnabled());

    // A kind whose exam database cannot be selected says so.
    CExamination* missing = CExamination::New("缺", "kt_no_such_exam_db", "高一");
    {
        // The inner block destroys this dialog before the exam it was given is deleted. The server
        // settings are the working ones, so the database name is what makes the query fail.
        CManageCriticalNewDlg other(missing, course, ds);
        other.SetDatabaseSettings(Operation());
        other.InitDialogOnce();
        boxes.Clear();
        Choose(other.GetDlgItem<QComboBox>(1307), 1);
        EXPECT_EQ(boxes.LastText(), LoadStringById(105));
        EXPECT_TRUE(other.Rows().empty());
    }
    CElement::Delete(missing);
}

// A subject with a written-answer region: every decision cuts it again
// into the sheet's cut folder before the decision's transaction.
class CriticalCutDialogTest : public CriticalDialogTest {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp, which builds the subject; set later, the subject
        // would have no written-answer region.
        subject.writtenAnswer = true;
        CriticalDialogTest::SetUp();
    }
    // The files under the cut root with their bytes.
    std::map<std::string, std::string> CutFiles() {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path((dir / "cut").str()), ec))
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        return files;
    }
};

TEST_F(CriticalCutDialogTest, ADecisionThatRollsBackLeavesTheCutFolderAsItWas) {
    AddSheet("5101", Ordinary(0), "status_mult");
    AddSheet("5102", Ordinary(1), "status_mult");
    // What the recognition run left in the sheets' cut folders.
    const std::filesystem::path root(WideToUtf8(ds->folderPath));
    for (const char* admission : {"5101", "5102"}) {
        const std::filesystem::path folder = root / "001" / admission;
        std::filesystem::create_directories(folder);
        // Recognisable text takes the place of real cuts, different for each sheet, so an
        // overwritten or swapped file shows up in the byte comparison.
        std::ofstream(folder / "1.jpg", std::ios::binary) << "cut by the run " << admission;
    }
    auto dlg = Open();
    Choose(dlg->GetDlgItem<QComboBox>(1307), 0);
    ASSERT_EQ(dlg->Admission(), CString("5101"));

    // The decision's transaction fails: the log refuses its row.
    ASSERT_TRUE(karvelo_test::RunSql("CREATE VIEW `" + std::string(tables.log.str()) +
                                         "` AS SELECT 1 AS id, '' AS stu_admission, '' AS previously_status, "
                                         "'' AS operation_type, '' AS operation_time",
                                     db.str()));
    // Taken after the sheet is loaded and right before the click, so the comparison covers the
    // decision alone. Since the cutting precedes the transaction, a rollback has to undo files as
    // well as rows.
    const auto before = CutFiles();
    boxes.Clear();
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1309), Qt::LeftButton);
    EXPECT_EQ(boxes.LastText(), LoadStringById(37620));
    EXPECT_EQ(Column("5101", "status_mult"), "1");
    const auto after = CutFiles();
    EXPECT_TRUE(after == before) << after.size() << " files, were " << before.size();

    // Stored, the decision's cuts stand in place of the run's.
    ASSERT_TRUE(karvelo_test::RunSql("DROP VIEW `" + std::string(tables.log.str()) + "`", db.str()));
    boxes.Clear();
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1309), Qt::LeftButton);
    EXPECT_TRUE(boxes.Texts().empty()) << Joined(boxes.Texts());
    EXPECT_EQ(Column("5101", "status_mult"), "0");
    const auto decided = CutFiles();
    const std::string sheet = (root / "001" / "5101").string();
    bool cut = false;
    for (const auto& [path, bytes] : decided) {
        // A path starting with the sheet's folder counts as a new cut if it has a name other than
        // 1.jpg or if 1.jpg has new bytes. The lookup in before is reached for 1.jpg alone, which
        // was planted, so a new 2.jpg causes no exception. For 5102 the bytes must be unchanged,
        // and an extra file there fails the test through the lookup.
        if (path.rfind(sheet, 0) == 0)
            cut = cut || path != sheet + "/1.jpg" || bytes != before.at(path);
        else
            EXPECT_EQ(bytes, before.at(path)) << path << ": another sheet's cut";
    }
    EXPECT_TRUE(cut) << "the decision cut the sheet again";
}

TEST_F(CriticalCutDialogTest, ADecisionMakesTheSheetsCutFolderWhenItIsMissing) {
    AddSheet("5201", Ordinary(0), "status_mult");
    const std::filesystem::path folder = std::filesystem::path(WideToUtf8(ds->folderPath)) / "001" / "5201";
    // Ensures the starting state whether or not the reading made the folder; removing a missing
    // folder is not an error.
    std::filesystem::remove_all(folder);
    auto dlg = Open();
    Choose(dlg->GetDlgItem<QComboBox>(1307), 0);
    ASSERT_EQ(dlg->Admission(), CString("5201"));
    boxes.Clear();
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1309), Qt::LeftButton);
    EXPECT_TRUE(boxes.Texts().empty()) << Joined(boxes.Texts());
    EXPECT_EQ(Column("5201", "status_mult"), "0");
    bool cut = false;
    for (const auto& [path, bytes] : CutFiles())
        cut = cut || (path.rfind(folder.string() + "/", 0) == 0 && !bytes.empty());
    EXPECT_TRUE(cut) << "the decision's cuts are in the sheet's folder";
}

TEST_F(CriticalDialogTest, TheOpenerRefusesWithoutExamOrSubjectAndOtherwiseRunsTheDialog) {
    // Without an exam or a subject the opener returns 0 after its message and runs no dialog, so
    // these two calls need no timer to close anything.
    EXPECT_EQ(OpenCriticalReview(nullptr, course, ds), 0);
    EXPECT_EQ(boxes.LastText(), LoadStringById(174));
    EXPECT_EQ(OpenCriticalReview(exam, nullptr, ds), 0);
    EXPECT_EQ(boxes.LastText(), LoadStringById(175));
    boxes.Clear();
    bool shown = false;
    // The opener blocks until the dialog closes, so the check is queued beforehand and runs inside
    // it. shown stays false if no visible dialog is found or its kind box does not have seven
    // entries; rejecting the dialog gives IDCANCEL.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* review = qobject_cast<CManageCriticalNewDlg*>(w); review && review->isVisible()) {
                shown = review->GetDlgItem<QComboBox>(1307)->count() == 7;
                review->reject();
            }
    });
    EXPECT_EQ(OpenCriticalReview(exam, course, ds), IDCANCEL);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(boxes.Texts().empty()) << Joined(boxes.Texts());
}

TEST_F(CriticalDialogTest, TheNextAndPreviousPageButtonsStopAtTheEndsOfAThreePageRow) {
    AddSheet("6001", Ordinary(0), "status_discipline");
    // One row carries several pages as paths joined by semicolons. The same picture is used three
    // times, so any difference between the pages comes from the page number and not from the
    // image.
    const std::string page = (dir / "6001.jpg").str();
    ASSERT_TRUE(karvelo_test::RunSql("UPDATE `" + std::string(tables.result.str()) + "` SET image_path = '" +
                                         page + ";" + page + ";" + page + "' WHERE stu_admission = '6001'",
                                     db.str()));
    auto dlg = Open();
    Choose(dlg->GetDlgItem<QComboBox>(1307), kCriticalDiscipline);
    auto* previous = dlg->GetDlgItem<QPushButton>(1314);
    auto* next = dlg->GetDlgItem<QPushButton>(1295);
    auto* status = dlg->GetDlgItem<QLineEdit>(1319);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(dlg->Canvas()->MarkStates().empty());
    // Two clicks go from page 0 to page 2. PageIndex counts from zero while the status line counts
    // from one, so it reads page 3 of 3. At either end the button leading further is switched off.
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(dlg->PageIndex(), 2);
    EXPECT_EQ(status->text(), QString("第3頁 共3頁 第1臨界 共1臨界"));
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(dlg->Canvas()->MarkStates().empty()) << "no regions on the third page";
    QTest::mouseClick(previous, Qt::LeftButton);
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(dlg->PageIndex(), 0);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_FALSE(dlg->Canvas()->MarkStates().empty());
    EXPECT_TRUE(boxes.Texts().empty()) << Joined(boxes.Texts());
}
