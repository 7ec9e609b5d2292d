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
#include <opencv2/imgproc.hpp>
#include <random>

#include "SheetGen.h"
#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "element/Examination.h"
#include "grid/GridCtrl.h"
#include "logic/KarveloLogic.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "ui/review/ManageCriticalNewDlg.h"
#include "ui/review/ManageCriticalNewOperationDlg.h"
#include "ui/review/ManageErrorView.h"
#include "ui/scan/SheetRecognition.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/LumpLabeling.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TempletDataset.h"
#include "ui/template/tests/TemplateTree.h"

namespace {

constexpr int kDpi = 150;
constexpr auto kElective = static_cast<sheetgen::BlockKind>(612);

void SaveShot(QWidget& w, const QString& name) {
#ifdef KARVELO_SCREENSHOT_DIR
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    w.grab().save(QString(KARVELO_SCREENSHOT_DIR) + "/" + name + ".png");
#endif
}

void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

sheetgen::Block Block(sheetgen::BlockKind kind, double x, double y, int items, int options,
                      const char* labels) {
    sheetgen::Block b;
    b.kind = kind;
    b.x = x, b.y = y, b.items = items, b.options = options, b.arrangement = 1, b.labels = labels;
    return b;
}

// What a sheet carries: the paper-type letter and per block the marked
// options of each item.
struct SheetMarks {
    int paperType = 0;                                  // 0 A, 1 B
    std::vector<std::vector<std::vector<int>>> blocks;  // [block][item] -> options
};

CString Joined(const std::vector<CString>& v) {
    CString s;
    for (const CString& x : v)
        s += x + "|";
    return s;
}

}  // namespace

// A one-page sheet with the paper-type tag, ten single-choice items, five
// multiple-choice items and an elective tag of three questions, drawn as the
// paper types A and B of one subject.
class CriticalDialogTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        EnsureTestApplication();
        SetUiLanguage(kLangTraditional);
        db = CreatedDatabase("critdlg");
        exam = CExamination::New("期中", db, "高一");
        tables = MakeCriticalTables(db, "sx", "lk");

        layout.allAnchorKinds = true;
        layout.blocks = {
            Block(sheetgen::kAB, 165, 50, 1, 2, "AB"), Block(sheetgen::kSingle, 30, 70, 10, 4, "ABCD"),
            Block(sheetgen::kMultiple, 30, 140, 5, 4, "ABCD"), Block(kElective, 150, 140, 3, 1, "")};
        const CString blank = dir / "blank.png";
        ASSERT_TRUE(sheetgen::WriteImage(blank.str(), gen.RenderBlank(layout)));
        for (int t = 0; t < 2; ++t) {
            CPage* page = AddPage(AddTemplate(course.get(), CString(static_cast<char>('A' + t))), blank);
            pages.push_back(page);
            for (int c = 0; c < 4; ++c)
                AddLump(page, kLumpRectAnchor, CRect());
            const int starts[4] = {0, 1, 11, 22};
            const char* labels[4] = {"A,B", "A,B,C,D", "A,B,C,D", "1,2,3"};
            for (size_t i = 0; i < layout.blocks.size(); ++i) {
                CLump* lump = AddLump(page, layout.blocks[i].kind, CRect());
                lump->SetStartNum(starts[i]);
                lump->SetAnswerString(labels[i]);
                if (layout.blocks[i].kind == kElective) {
                    lump->SetAnswerCount(1);
                    lump->SetDefaultValue(1);
                }
            }
        }
        {
            TempletDatasetPtr labelling(new CTempletDataset);
            ASSERT_EQ(BuildTempletDataset(course.get(), labelling.get(), ""), 0);
            const double corners[4][2] = {{6, 6}, {190, 6}, {6, 278}, {190, 278}};
            for (int t = 0; t < 2; ++t) {
                CPage* page = pages[static_cast<size_t>(t)];
                for (int c = 0; c < 4; ++c) {
                    const int x = cvRound(gen.px(corners[c][0])), y = cvRound(gen.px(corners[c][1]));
                    const int w = cvRound(gen.px(14));
                    ASSERT_EQ(LabelLumpLandmark(labelling.get(), static_cast<CLump*>(page->item(c)), t, 0,
                                                kLandmarkRect, x, y, w, w),
                              0);
                }
                for (size_t i = 0; i < layout.blocks.size(); ++i) {
                    const sheetgen::Block& b = layout.blocks[i];
                    const double m = 4.0;
                    const int x = cvRound(gen.px(b.x - m)), y = cvRound(gen.px(b.y - m));
                    const int w = cvRound(gen.px((b.options - 1) * b.pitchX + b.bubbleW + 2 * m));
                    const int h = cvRound(gen.px((b.items - 1) * b.pitchY + b.bubbleH + 2 * m));
                    ASSERT_EQ(LabelLumpItems(labelling.get(), static_cast<CLump*>(page->item(4 + int(i))), t,
                                             0, 0, 1, b.items, b.options, x, y, w, h),
                              0)
                        << "block " << i;
                }
            }
        }
        ASSERT_EQ(PrepareTemplateLumps(course.get()), 1);
        ASSERT_EQ(BuildTempletDataset(course.get(), ds.get(), (dir / "cut").str()), 0);
        for (int t = 0; t < 2; ++t)
            ASSERT_EQ(templet_processing(ds.get(), t), 0);

        CMySQLOperation op = Operation();
        op.m_result_info = tables.result;
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableResult).str(), db.str()));
    }
    void TearDown() override {
        if (ds)
            dataset_releasing_sheets(ds.get());
        if (exam)
            CElement::Delete(exam);
        DatabaseTest::TearDown();
    }

    // Draws the sheet, has the recognition library read it as a recognition
    // run does, and stores its result row; `flag` (a status column) is set
    // when the reading did not raise it.
    void AddSheet(const CString& admission, const SheetMarks& marks, const char* flag) {
        cv::Mat page = gen.RenderBlank(layout);
        const auto fill = [&](const sheetgen::Block& b, int item, int option) {
            const cv::Rect r = gen.CellRect(b, item, option);
            cv::ellipse(page, {r.x + r.width / 2, r.y + r.height / 2},
                        {r.width * 45 / 100, r.height * 45 / 100}, 0, 0, 360, cv::Scalar(40), cv::FILLED,
                        cv::LINE_AA);
        };
        fill(layout.blocks[0], 0, marks.paperType);
        for (size_t b = 0; b < marks.blocks.size(); ++b)
            for (size_t i = 0; i < marks.blocks[b].size(); ++i)
                for (int o : marks.blocks[b][i])
                    fill(layout.blocks[b + 1], static_cast<int>(i), o);
        std::mt19937 rng(7);
        sheetgen::Degradation d;
        d.shiftX = 1.5, d.shiftY = -1.0, d.scale = 0.98;
        const std::string file = (dir / (std::string(admission.str()) + ".jpg")).str();
        ASSERT_TRUE(sheetgen::WriteImage(file, gen.Degrade(page, rng, d)));

        CString text = admission, options;
        ASSERT_EQ(RecognizeSheetFiles(text, options, ds.get(), course.get(), file.c_str(), 0, 0, nullptr), 1);
        dataset_releasing_sheets(ds.get());
        std::vector<CString> v = SplitKeepingEmpty(text, ',');
        ASSERT_EQ(v.size(), 10u);
        std::string values = "'" + std::string(v[0].str()) + "', '" + v[0].str() + "'";
        for (size_t i = 1; i < 10; ++i)
            values += ", '" + std::string(v[i].str()) + "'";
        values += ", 0, '" + std::string(options.str()) + "', ''";
        ASSERT_TRUE(karvelo_test::RunSql(
            "INSERT INTO `" + std::string(tables.result.str()) +
                "` (stu_admission, stu_name, stu_result, image_path, stu_ab, status_null, status_mult, "
                "status_absent, status_discipline, status_option, status_ab, way_flag, stu_options, "
                "skewings) "
                "VALUES (" +
                values + "); UPDATE `" + tables.result.str() + "` SET " + flag +
                " = '1' WHERE stu_admission = '" + admission.str() + "'",
            db.str()));
        stored[admission.str()] = v[1];
    }

    // Answers of single-choice items shifted by `seed`; item 3 carries A and C.
    SheetMarks Ordinary(int seed, int paperType = 0) {
        SheetMarks m;
        m.paperType = paperType;
        m.blocks.resize(3);
        for (int i = 0; i < 10; ++i)
            m.blocks[0].push_back(i == 3 ? std::vector<int>{0, 2} : std::vector<int>{(i + seed) % 4});
        for (int i = 0; i < 5; ++i)
            m.blocks[1].push_back({i % 4, (i + 2) % 4});
        m.blocks[2] = {{}, {0}, {}};  // the second elective question chosen
        return m;
    }

    std::unique_ptr<CManageCriticalNewDlg> Open() {
        auto dlg = std::make_unique<CManageCriticalNewDlg>(exam, course.get(), ds.get());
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
        for (int r = 2; r < grid->GetRowCount(); ++r)
            if (grid->GetItemText(r, 0) == CString(std::to_string(q).c_str()))
                return r;
        return -1;
    }

    // The canvas state of a region item, or -1.
    static int StateOf(CManageErrorView* canvas, CLump* region, int item) {
        const auto& states = canvas->MarkStates();
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i].lump == region && states[i].index == item)
                return static_cast<int>(i);
        return -1;
    }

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

    sheetgen::Generator gen{kDpi};
    sheetgen::PageLayout layout;
    TempFolder dir{"critical-dialog"};
    CoursePtr course = MakeCourse();
    std::vector<CPage*> pages;
    TempletDatasetPtr ds{new CTempletDataset};
    CExamination* exam = nullptr;
    CString db;
    CriticalTables tables;
    std::map<std::string, CString> stored;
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
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1297), Qt::LeftButton);
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1297), Qt::LeftButton);
    EXPECT_EQ(dlg->Admission(), CString("1001"));

    // Only abnormal items: question 4 alone is listed and drawn.
    QTest::mouseClick(dlg->GetDlgItem<QCheckBox>(1315), Qt::LeftButton);
    EXPECT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetItemText(2, 0), CString("4"));
    EXPECT_EQ(dlg->Canvas()->MarkStates().size(), 1u);
    QTest::mouseClick(dlg->GetDlgItem<QCheckBox>(1315), Qt::LeftButton);
    EXPECT_GT(grid->GetRowCount(), 10);

    // Type AC for question 1: its first and third bubbles are marked.
    CLump* single = static_cast<CLump*>(pages[0]->item(5));
    const int q1 = RowOf(grid, 1);
    TypeInto(grid, q1, "AC");
    EXPECT_EQ(single->GetAnswer(0), CString("AC"));
    const int s1 = StateOf(dlg->Canvas(), single, 0);
    ASSERT_GE(s1, 0);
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
    std::vector<CString> expected = SplitKeepingEmpty(stored["1001"], '_');
    ASSERT_GT(expected.size(), 2u);
    expected[0] = "AC";
    expected[1] = before2 + "D";
    CString joined;
    for (size_t i = 0; i < expected.size(); ++i)
        joined += CString(i ? "_" : "") + expected[i];
    EXPECT_EQ(Column("1001", "stu_result"), std::string(joined.str()));
    EXPECT_EQ(Column("1001", "status_mult"), "0");
    EXPECT_EQ(dlg->Rows().size(), 2u);
    EXPECT_EQ(dlg->Admission(), CString("1002"));
    EXPECT_EQ(status->text(), QString("第1頁 共1頁 第1臨界 共2臨界"));
}

TEST_F(CriticalDialogTest, RecognisingTwiceGivesTheSameGridAndBubbles) {
    AddSheet("1101", Ordinary(1), "status_mult");
    auto dlg = Open();
    Choose(dlg->GetDlgItem<QComboBox>(1307), 0);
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
    ASSERT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetItemText(2, 0), CString("22-24"));
    EXPECT_EQ(grid->GetItemText(2, 1), CString("2"));
    SaveShot(*dlg, "critical-365-elective-1028");
    // Choose the third question instead.
    TypeInto(grid, 2, "3");
    CLump* elective = static_cast<CLump*>(pages[0]->item(7));
    ASSERT_GE(StateOf(dlg->Canvas(), elective, 0), 0);
    EXPECT_EQ(dlg->Canvas()->MarkStates()[0].marks, (std::vector<int>{0, 0, 1}));
    QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1311), Qt::LeftButton);  // 缺考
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
        DecisionWrite d;
        d.admission = "4001";
        d.kind = 0;
        d.action = 0;
        d.result = "A";
        d.time = "2026/12/14 9:5:3";
        int message = 0;
        ASSERT_TRUE(WriteDecision(Operation(), tables, d, &message));
        ASSERT_TRUE(karvelo_test::RunSql("UPDATE `" + std::string(tables.result.str()) +
                                             "` SET status_mult = '1' WHERE stu_admission = '4001'",
                                         db.str()));
    }
    for (int language : {kLangTraditional, kLangSimplified, kLangEnglish}) {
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
            if (language != kLangTraditional || s.kind != 0)
                SaveShot(*dlg, QString("critical-365-%1-%2").arg(s.name).arg(suffix));
        }
        CManageCriticalNewOperationDlg search(course.get(), tables);
        search.SetDatabaseSettings(Operation());
        search.InitDialogOnce();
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
