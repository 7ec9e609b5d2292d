// The answer-key dialogs driven as a user would, on templates saved to disk
// and the throwaway MariaDB server; screenshots of each in three languages.
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <filesystem>
#include <fstream>

#include "../../../project/tests/ScreenFixture.h"
#include "element/Course.h"
#include "element/Page.h"
#include "element/Template.h"
#include "excel/OptExcel.h"
#include "qtafx/testing/Screenshot.h"
#include "ui/results/keys/KeyCommands.h"
#include "ui/results/keys/KeyScreens.h"
#include "ui/results/keys/ManageAnswerMultObjDlg.h"
#include "ui/results/keys/ModifyAnswerDlg.h"
#include "ui/results/keys/TemplateAnswerIdenDlg.h"
#include "ui/results/keys/tests/KeyFixture.h"
#include "ui/results/keys/tests/KeySheetFixture.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TemplateXml.h"

using namespace project_test;
namespace fs = std::filesystem;

namespace {

// Drives the answer-key dialogs against a real database and real files, and checks grid, key,
// messages and stored rows after each step. The fixture makes an exam whose first subject has
// templates on disk. A test then either sends the menu command with a ModalScript, whose steps
// serve the dialogs in the order they open, or builds a dialog itself and calls InitDialogOnce, so
// that it can go on without a modal loop. Message texts collect in Texts(), and the answer to a
// question box must be queued before the click that raises it. File choices come from a chooser
// function that a test installs in place of the file dialog.
void ClickCell(CGridCtrl* grid, int row, int col) {
    grid->EnsureVisible(row, col);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->GetCellRect(row, col).center());
}

// Sets the state on the item itself, with no mouse event, so the cell need not be visible. It sets
// and does not toggle: ticking twice leaves the cell ticked.
void Tick(CGridCtrl* grid, int row, int col) {
    grid->item(row, col)->setCheckState(Qt::Checked);
}

// The language number ends the file name, so the pictures of one dialog in several languages do
// not overwrite each other.
void Shot(QWidget& w, const QString& name, int lang) {
    karvelo_test::SaveCaptioned(w, QString("%1/keys-%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, name).arg(lang));
}

// Holds an exam with two subjects, the first with two templates of 20 questions and the second
// with none. m_subject is a plain pointer to the first one, which is handed to m_exam, so it must
// not be used after clear_mem.
class KeyScreens : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so it has to be tested
        // here before the database is used.
        if (IsSkipped())
            return;
        // Exam names hold no "_".
        m_examDb = NewAlias();
        ASSERT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + m_examDb.str() + "`"));
        m_exam.SetName("Midterm");
        // The exam's other name is the name of its database, so what the dialogs save lands where
        // Stored reads.
        ASSERT_TRUE(m_exam.SetOtherName(m_examDb));
        m_exam.SetCutPath(CString((m_dir.path() + "/cut").toStdString()), 0);
        // A subject with two saved templates of 20 questions each.
        keytest::CoursePtr drawn = keytest::TwoTemplateCourse();
        QImage blank(200, 280, QImage::Format_Grayscale8);
        blank.fill(230);
        const QString image = m_dir.path() + "/page.png";
        ASSERT_TRUE(blank.save(image));
        for (int t = 0; t < drawn->size(); ++t)
            static_cast<CPage*>(drawn->item(t)->item(0))->SetImagePath(CString(image.toStdString()));
        PrepareTemplateLumps(drawn.get());
        ASSERT_EQ(ExportTemplateXml(drawn.get(), CString((m_dir.path() + "/tpl").toStdString()), 1), 1);
        m_subject = CCourse::New("數學", "sx", "理科", "lk");
        // The subject is given the path and no templates, so a dialog has to load them from disk.
        // The drawn course is local to SetUp.
        m_subject->SetTemplatePath(drawn->GetTemplatePath());
        m_exam.push_back(m_subject);
        m_exam.push_back(CCourse::New("語文", "yw", "理科", "lk"));  // no template
        m_exam.SetCurrentCourseNum(0);
        SetKeyFileChooser(nullptr);
    }
    void TearDown() override {
        // Choosers installed by the tests capture locals by reference, so none may stay installed
        // after its test.
        SetKeyFileChooser(nullptr);
        m_exam.clear_mem();
        ScreenTest::TearDown();
    }
    // Needed before Run sends kCmdAnswerKey, because the command gets the exam from the frame. A
    // dialog built directly takes exam and database through its constructor.
    void Open() {
        Frame().m_currentExam = &m_exam;
        InstallKeyCommands(Frame(), m_database);
    }
    std::vector<CString> Stored() {
        std::vector<CString> rows;
        // The table name joins the subject's "sx" and "lk", so this reads the first subject's key
        // whatever subject a dialog shows. The result of the read is dropped: a failed read and an
        // empty table are not told apart.
        ReadKeyRows(m_database(), m_examDb, "sx_lk_key_info", rows);
        return rows;
    }

    CString m_examDb;
    CExamination m_exam;
    CCourse* m_subject = nullptr;
};

// The second step runs inside the first. The click on the button cell opens the score dialog and
// does not return until that dialog closes, after which the first step goes on.
TEST_F(KeyScreens, TickSetPartialScoresSaveAndScore) {
    Open();
    ModalScript script;
    script.Then([&](CDialog& d) {
        auto& dlg = static_cast<CModifyAnswerDlg&>(d);
        CGridCtrl* grid = dlg.Grid();
        // One header row and 40 records, so in the view of all templates grid row n is record n -
        // 1.
        ASSERT_EQ(grid->GetRowCount(), 41);
        EXPECT_EQ(grid->GetItemText(11, 0), "11");
        EXPECT_EQ(grid->GetItemText(11, 2), Text(149));
        EXPECT_EQ(dlg.GetDlgItemText(1372), "20");
        EXPECT_FALSE(dlg.GetDlgItem(1375)->isVisible());
        EXPECT_GT(grid->GetColumnWidth(dlg.ButtonColumn()), 0);
        // Options A and C of question 11, full mark 2.
        Tick(grid, 11, 3);
        Tick(grid, 11, 5);
        grid->SetItemText(11, dlg.FullMarkColumn(), "2");
        // Options start at column 3, so columns 3 and 5 are A and C. The key holds every
        // combination of the ticked options, not just the whole answer.
        EXPECT_EQ(dlg.Key().Rows()[10].answer, "AC,A,C");
        EXPECT_EQ(dlg.Key().Rows()[10].fullMark, "2");
        // A mark that is not one is refused and the cell goes back.
        for (const char* bad : {"-5", "1e308", "abc", "2,5"}) {
            // "-5" and "1e308" would both pass as numbers, so the check has to do more than parse.
            // Each refusal adds one message, which the count after Run relies on.
            grid->SetItemText(11, dlg.FullMarkColumn(), bad);
            EXPECT_EQ(Texts().back(), Text(38228)) << bad;
            EXPECT_EQ(grid->GetItemText(11, dlg.FullMarkColumn()), "2") << bad;
            EXPECT_EQ(dlg.Key().Rows()[10].fullMark, "2") << bad;
        }
        // The list is refused as a whole for one bad entry, and the part mark stays at its "0".
        grid->SetItemText(11, dlg.PartMarkColumn(), "2,x");
        EXPECT_EQ(Texts().back(), Text(38228));
        EXPECT_EQ(dlg.Key().Rows()[10].partMark, "0");
        ClickCell(grid, 11, dlg.ButtonColumn());  // opens the scores
        EXPECT_EQ(grid->GetItemText(11, dlg.PartMarkColumn()), "2,1,1");
        // A single-choice row has no partial scores.
        ClickCell(grid, 1, dlg.ButtonColumn());
        // Control 1180 saves. It clears the modified state, so the click on 1 that follows closes
        // the editor without a question.
        Click(dlg, 1180);
        EXPECT_EQ(dlg.IsModified(), 0);
        Click(dlg, 1);
    });
    script.Then([&](CDialog& d) {
        auto& dlg = static_cast<CManageAnswerMultObjDlg&>(d);
        EXPECT_EQ(dlg.GetDlgItemText(1373),
                  "A" + Text(61259) + "_" + Text(149) + "_" + Text(61227) + "11" + Text(156));
        CGridCtrl* grid = dlg.Grid();
        ASSERT_EQ(grid->GetRowCount(), 4);
        EXPECT_EQ(Column(grid, 0), (std::vector<CString>{"AC", "A", "C"}));
        // No scores exist yet, so the whole answer is offered the full mark typed in the editor
        // and the other groups are blank.
        EXPECT_EQ(Column(grid, 1), (std::vector<CString>{"2", "", ""}));
        grid->SetItemText(2, 1, "x");
        // Refusal must leave the dialog open, or the corrections below would have nowhere to go
        // and the editor step would resume too early.
        Click(dlg, 1);  // refused
        EXPECT_TRUE(dlg.isVisible());
        grid->SetItemText(2, 1, "1");
        grid->SetItemText(3, 1, "1");
        Click(dlg, 1);
    });
    Run(kCmdAnswerKey, script);
    // Five typed marks refused in the editor, one in the score dialog.
    EXPECT_EQ(Texts(), (std::vector<CString>{Text(38228), Text(38228), Text(38228), Text(38228), Text(38228),
                                             Text(38228), Text(183)}));

    const std::vector<CString> stored = Stored();
    ASSERT_EQ(stored.size(), 40u);
    // Fields are paper, kind, number, answer, full mark and part mark joined by "_". The commas in
    // the answer and in the scores pair up: AC 2, A 1, C 1.
    EXPECT_EQ(stored[10], "A_" + LoadStringById(149, kLangTraditional) + "_11_AC,A,C_2_2,1,1");
    EXPECT_EQ(stored[0], "A_" + LoadStringById(148, kLangTraditional) + "_01_#_0_0");
    // Saving writes a workbook as well as the table.
    EXPECT_TRUE(fs::exists(KeyWorkbookPath(m_exam, *m_subject).str()));
    // The exam's own subject was never touched by the editor's load.
    EXPECT_EQ(m_subject->size(), 0);

    // Reopened: the same grid.
    ModalScript again;
    again.Then([&](CDialog& d) {
        auto& dlg = static_cast<CModifyAnswerDlg&>(d);
        CGridCtrl* grid = dlg.Grid();
        EXPECT_EQ(grid->item(11, 3)->checkState(), Qt::Checked);
        // The stored answer is "AC,A,C", and the letters found in it give the ticks, so B stays
        // empty.
        EXPECT_EQ(grid->item(11, 4)->checkState(), Qt::Unchecked);
        EXPECT_EQ(grid->item(11, 5)->checkState(), Qt::Checked);
        EXPECT_EQ(grid->GetItemText(11, dlg.PartMarkColumn()), "2,1,1");
        // Filling the grid from a stored key must not count as an edit, or leaving would ask a
        // question that this script has no answer for.
        EXPECT_EQ(dlg.IsModified(), 0);
        Click(dlg, 2);
    });
    Run(kCmdAnswerKey, again);
}

TEST_F(KeyScreens, OneTemplateViewRangesAndLeaving) {
    Open();
    CModifyAnswerDlg dlg(&m_exam, m_database, &Frame());
    dlg.InitDialogOnce();
    dlg.show();
    // Template B alone: grid row 3 is record 22.
    Choose(dlg, 1181, 1);
    ASSERT_EQ(dlg.Grid()->GetRowCount(), 21);
    // Grid rows count within the shown template, and RecordOfRow maps them to the whole key: 20
    // rows of paper A plus 2.
    EXPECT_EQ(dlg.RecordOfRow(3), 22);
    Tick(dlg.Grid(), 3, 4);
    EXPECT_EQ(dlg.Key().Rows()[22].answer, "B");
    EXPECT_EQ(dlg.Key().Rows()[2].answer, "");
    // "*" in the key ticks only the hidden "*" cell.
    dlg.Key().Rows()[23].answer = "*";
    // The key was changed directly, which the grid does not show until it is filled again.
    // Choosing entry 2, all templates, does that, and record 23 is then grid row 24.
    Choose(dlg, 1181, 2);
    EXPECT_EQ(dlg.Grid()->item(24, dlg.StarColumn())->checkState(), Qt::Checked);
    EXPECT_EQ(dlg.Grid()->item(24, 3)->checkState(), Qt::Unchecked);

    // Ranges.
    Type(dlg, 1358, "1");
    Type(dlg, 1359, "10");
    Type(dlg, 1361, "3");
    Click(dlg, 1362);
    EXPECT_EQ(dlg.GetDlgItemText(1358), "11");
    // Questions 1 to 10 were marked in both papers, records 0 to 9 and 20 to 29, so record 29 is
    // the last one changed.
    EXPECT_EQ(dlg.Key().Rows()[29].fullMark, "3");
    EXPECT_EQ(dlg.Key().Rows()[30].fullMark, "");
    Type(dlg, 1359, "5");
    // The first box has moved on to 11, so an end of 5 makes a reversed range, which is the first
    // message expected below.
    Click(dlg, 1362);
    Type(dlg, 1178, "");
    Click(dlg, 1177);
    Type(dlg, 1178, "100");
    // Ten questions at 3 marks give 30.00 for each paper; the blank marks add nothing.
    Click(dlg, 1177);
    EXPECT_EQ(Texts(), (std::vector<CString>{
                           Text(61258), Text(61244),
                           Text(61245) + ":100" + Text(61246) + "A:30.00" + Text(61246) + "B:30.00"}));

    // A failing save is reported, keeps the old key and leaves the edits pending.
    dlg.Key().Rows()[5].partMark = CString(std::string(600, '1'));
    // The part mark of 600 characters is what makes this save fail. No key was saved before, so
    // the table must still be empty afterwards.
    Click(dlg, 1180);
    EXPECT_EQ(Texts().back(), Text(38201));
    EXPECT_EQ(dlg.IsModified(), 1);
    EXPECT_TRUE(Stored().empty());
    // Leaving asks; No closes without saving.
    m_responder->QueueAnswer(IDNO);
    // The question comes up because the failed save left the edits pending.
    Click(dlg, 2);
    EXPECT_EQ(Texts().back(), Text(61247));
    EXPECT_EQ(dlg.GetEndCode(), IDCANCEL);
}

// One editor saves a key, a second one loads it and then imports and exports workbooks. Messages
// are read from the end of Texts(), because they pile up over the whole test.
TEST_F(KeyScreens, WorkbooksFromTheEditor) {
    Open();
    CModifyAnswerDlg dlg(&m_exam, m_database, &Frame());
    dlg.InitDialogOnce();
    dlg.show();
    dlg.Key().Rows()[0].answer = "D";
    dlg.Key().Rows()[0].fullMark = "2";
    Click(dlg, 1180);
    const CString key = KeyWorkbookPath(m_exam, *m_subject);
    ASSERT_TRUE(fs::exists(key.str()));

    // Import: checks first, then the rows; an import is an edit.
    CModifyAnswerDlg other(&m_exam, m_database, &Frame());
    other.InitDialogOnce();
    other.show();
    EXPECT_EQ(other.Key().Rows()[0].answer, "D");
    // Blanked so that the "D" seen after the import can have come from the workbook alone.
    other.Key().Rows()[0].answer = "";
    // One chooser serves both buttons: asked for a folder it gives the target of the export,
    // otherwise the workbook to import.
    SetKeyFileChooser([&](QWidget*, KeyFileMode mode, const QString&, const QString&) {
        return mode == KeyFileMode::Folder ? std::vector<CString>{CString(m_dir.path().toStdString())}
                                           : std::vector<CString>{key};
    });
    Click(other, 1348);
    EXPECT_EQ(other.Key().Rows()[0].answer, "D");
    // Column 6 is the fourth option, D.
    EXPECT_EQ(other.Grid()->item(1, 6)->checkState(), Qt::Checked);
    EXPECT_EQ(other.IsModified(), 1);
    other.ImportKeyWorkbook("");
    EXPECT_EQ(Texts().back(), Text(61255));

    // The key template, then the overwrite question answered No.
    Click(other, 1349);
    EXPECT_EQ(Texts().back(), Text(183));
    m_responder->QueueAnswer(IDNO);
    Click(other, 1349);
    const auto n = Texts().size();
    // One click leaves two messages, the overwrite question and then the notice that follows a No,
    // so both are read from the end.
    EXPECT_EQ(Texts()[n - 2], Text(61262));
    EXPECT_EQ(Texts()[n - 1], Text(61261));
    m_responder->QueueAnswer(IDYES);
    Click(other, 1349);
    EXPECT_EQ(Texts().back(), Text(183));

    // A workbook with a negative full mark is refused whole; the message
    // names the row and the key keeps what it had.
    const CString hostile = CString(m_dir.path().toStdString()) + "/hostile.xls";
    {
        // The inner block ends the workbook object before the import opens the same file.
        COptExcel excel;
        ASSERT_TRUE(excel.InitExcel());
        excel.NewExcelBook();
        excel.SetCellValue(1, 1, "type", 0);
        // Row 1 is the heading. Column 2 holds the answer and column 3 the full mark, so this row
        // has a usable answer "A" beside the bad mark; the key must keep its "D" all the same.
        excel.SetCellValue(2, 2, "A", 0);
        excel.SetCellValue(2, 3, "'-5", 0);
        ASSERT_TRUE(excel.SaveAsExcel(hostile));
    }
    SetKeyFileChooser([&](QWidget*, KeyFileMode, const QString&, const QString&) {
        return std::vector<CString>{hostile};
    });
    Click(other, 1348);
    CString named;
    // The last field is left empty so that the search covers the text naming sheet row 2, paper
    // and question. The offending value is looked for separately.
    named.Format(Text(38231).GetString(), 2, other.Key().Rows()[0].paperType.GetString(),
                 other.Key().Rows()[0].number.GetString(), "");
    EXPECT_NE(Texts().back().Find(named), -1) << Texts().back().str();
    EXPECT_NE(Texts().back().Find("-5"), -1) << Texts().back().str();
    EXPECT_EQ(other.Key().Rows()[0].answer, "D");
    EXPECT_EQ(other.Key().Rows()[0].fullMark, "2");
    // The earlier import is still unsaved, so closing asks.
    m_responder->QueueAnswer(IDNO);
    Click(other, 2);
}

TEST_F(KeyScreens, SubjectChangeAsksThenReloads) {
    CCourse* physics = CCourse::New("物理", "wl", "理科", "lk");
    // Sharing the template folder gives both subjects the same 40 rows, so any difference seen
    // after the switch comes from the key and not from the layout.
    physics->SetTemplatePath(m_subject->GetTemplatePath());
    m_exam.push_back(physics);
    CModifyAnswerDlg dlg(&m_exam, m_database, &Frame());
    dlg.InitDialogOnce();
    dlg.show();
    Tick(dlg.Grid(), 1, 3);
    ASSERT_EQ(dlg.IsModified(), 1);
    m_responder->QueueAnswer(IDYES);
    // Entry 1 is physics although it was added third: the subject without templates is not in the
    // list.
    Choose(dlg, 1179, 1);
    // The Yes saves silently, without the message 183 that the save button gives.
    EXPECT_EQ(Texts(), std::vector<CString>{Text(61247)});
    EXPECT_EQ(dlg.Subject()->GetOtherName(), "wl");
    EXPECT_EQ(dlg.IsModified(), 0);
    EXPECT_EQ(dlg.Key().Rows()[0].answer, "");
    // This still reads the first subject's table, so it shows that the edit was saved under the
    // subject it was made for and not under physics.
    const std::vector<CString> stored = Stored();
    ASSERT_EQ(stored.size(), 40u);
    EXPECT_EQ(stored[0].Left(2), "A_");
    EXPECT_NE(stored[0].Find("_01_A_"), -1);
    Click(dlg, 2);
    EXPECT_EQ(dlg.GetEndCode(), IDCANCEL);
}

TEST_F(KeyScreens, StoredKeyForOtherTemplatesWarnsOnce) {
    CMySQLOperation op = m_database();
    // Numbers 07 and 09 stand where the templates have 01 and 02. Both rows differ, yet one
    // message is expected.
    ASSERT_EQ(SaveKeyRows(op, m_examDb, "sx_lk_key_info",
                          {{"A", "x", "07", "C", "1", "0"}, {"A", "x", "09", "B", "1", "0"}}),
              1);
    CModifyAnswerDlg dlg(&m_exam, m_database, &Frame());
    dlg.InitDialogOnce();
    EXPECT_EQ(Texts(), std::vector<CString>{Text(38200)});
    EXPECT_EQ(dlg.Key().Rows()[0].answer, "C");  // still attached by position
}

TEST_F(KeyScreens, NoSubjectsOrTemplatesClose) {
    CExamination empty;
    CModifyAnswerDlg none(&empty, m_database, &Frame());
    // If the dialog fails to close by itself, the timer ends it with 99 after three seconds, so
    // the test fails instead of hanging. The dialog is the timer's context, so the timer cannot
    // fire once it is gone.
    QTimer::singleShot(3000, &none, [&] { none.EndDialog(99); });
    EXPECT_EQ(none.DoModal(), IDCANCEL);
    CExamination bare;
    bare.push_back(CCourse::New("語文", "yw", "理科", "lk"));
    CModifyAnswerDlg noTemplates(&bare, m_database, &Frame());
    QTimer::singleShot(3000, &noTemplates, [&] { noTemplates.EndDialog(99); });
    EXPECT_EQ(noTemplates.DoModal(), IDCANCEL);
    // This exam is local, so TearDown does not clear it.
    bare.clear_mem();
    EXPECT_EQ(Texts(), (std::vector<CString>{Text(61249), Text(61248)}));
}

TEST_F(KeyScreens, KeySheetListAssignsMovesAndShows) {
    keytest::CoursePtr course = keytest::TwoTemplateCourse();
    // A second page for each of the two templates gives four list rows plus the header.
    for (int t = 0; t < 2; ++t)
        course->item(t)->push_back(CPage::New("p2"));
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::white);
    const QString a = m_dir.path() + "/a.png", b = m_dir.path() + "/b.png", bad = m_dir.path() + "/bad.png";
    ASSERT_TRUE(wide.save(a));
    ASSERT_TRUE(wide.save(b));
    { std::ofstream(bad.toStdString()) << "not an image"; }
    CTemplateAnswerIdenDlg dlg(&Frame());
    // Must be set before InitDialogOnce, which fills the list from it.
    dlg.m_course = course.get();
    dlg.InitDialogOnce();
    dlg.show();
    CGridCtrl* grid = dlg.Grid();
    ASSERT_EQ(grid->GetRowCount(), 5);
    EXPECT_EQ(Column(grid, 1), (std::vector<CString>{"第1頁", "第2頁", "第1頁", "第2頁"}));
    for (int id : {1353, 1354, 1355})
        EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;

    // SelectRows and Column count from the first data row, while GetItemText counts the header
    // too: this is the second slot, which is grid row 2.
    SelectRows(grid, {1});
    SetKeyFileChooser([&](QWidget*, KeyFileMode, const QString&, const QString&) {
        return std::vector<CString>{CString(a.toStdString()), CString(b.toStdString()),
                                    CString(bad.toStdString())};
    });
    Click(dlg, 1350);
    EXPECT_EQ(Column(grid, 2), (std::vector<CString>{"", CString(a.toStdString()), CString(b.toStdString()),
                                                     CString(bad.toStdString())}));
    SelectRows(grid, {1});
    EXPECT_EQ(dlg.GetDlgItemText(1131), CString(a.toStdString()));
    EXPECT_TRUE(dlg.GetDlgItem(1353)->isEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(1354)->isEnabled());
    // The wide image makes the preview frame flatter, top left kept.
    EXPECT_LT(dlg.Preview()->height(), dlg.Preview()->width());
    // The large view does not block, so the test goes on and closes it itself.
    Click(dlg, 1353);
    ASSERT_NE(dlg.LargeView(), nullptr);
    EXPECT_TRUE(dlg.LargeView()->isVisible());
    dlg.LargeView()->close();

    // Up, then to the first row, where "up" is off.
    Click(dlg, 1354);
    // The selection moves along with the file, which is why "up" goes off once it reaches the
    // first row. The list now reads a, blank, b, bad.
    EXPECT_EQ(grid->GetItemText(1, 2), CString(a.toStdString()));
    EXPECT_FALSE(dlg.GetDlgItem(1354)->isEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(1355)->isEnabled());

    // An unreadable file: said so, no large view.
    SelectRows(grid, {3});
    EXPECT_EQ(Texts().back(), Text(61267));
    EXPECT_FALSE(dlg.GetDlgItem(1353)->isEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(1355)->isEnabled());
    // Called directly because the button is disabled; the slot has to cope with an unreadable file
    // by itself.
    dlg.OnLargeView();
    EXPECT_EQ(Texts().back(), Text(61267));

    Click(dlg, 1);
    // One entry per template, its pages joined by ";". The blank second page of A adds nothing,
    // and an unreadable file is still passed on.
    EXPECT_EQ(dlg.m_result, (std::vector<CString>{CString(a.toStdString()),
                                                  CString(b.toStdString() + ";" + bad.toStdString())}));
}

// Covers the whole path: sheets are drawn, chosen in the list, recognised, and their answers
// appear in the editor's grid.
TEST_F(KeyScreens, KeySheetsAssignedInTheListFillTheEditor) {
    // A subject whose saved templates are the generator's layout.
    sheetgen::Generator gen{150};
    fixture::Subject s(gen, fixture::TwoPageLayout(sheetgen::kAdmission), 2,
                       (m_dir.path() + "/cuts").toStdString());
    for (int t = 0; t < s.course->size(); ++t) {
        for (int p = 0; p < s.course->item(t)->size(); ++p) {
            const std::string file = (m_dir.path() + QString("/blank%1%2.png").arg(t).arg(p)).toStdString();
            ASSERT_TRUE(sheetgen::WriteImage(file, gen.RenderBlank(s.layout[p])));
            // The page images have to be set before the export, because the editor works from the
            // exported templates and not from this course.
            static_cast<CPage*>(s.course->item(t)->item(p))->SetImagePath(CString(file));
        }
    }
    ASSERT_EQ(ExportTemplateXml(s.course.get(), CString((m_dir.path() + "/gen").toStdString()), 1), 1);
    CCourse* english = CCourse::New("英語", "yy", "理科", "lk");
    english->SetTemplatePath(s.course->GetTemplatePath());
    m_exam.push_back(english);
    // The new subject is third in the exam, so index 2 makes the editor open on it.
    m_exam.SetCurrentCourseNum(2);
    SetKeyDatasetBuilder(keytest::LayoutBuilder(gen, s, 2));
    // The option indexes 3 and 1 are marked in turn, so the answers alternate D, B, D, B.
    const auto sheetB = keytest::DrawKeySheet(gen, s, (m_dir.path() + "/keyB").toStdString(), 'B', {3, 1});
    Open();

    ModalScript script;
    script.Then([&](CDialog& d) {
        auto& dlg = static_cast<CModifyAnswerDlg&>(d);
        EXPECT_EQ(dlg.Subject()->GetOtherName(), "yy");
        // Opens the list dialog and returns after the second step has confirmed it, so the rows
        // checked next already hold the sheet's answers.
        Click(dlg, 1347);
        int b = 0;
        for (const auto& row : dlg.Key().Rows()) {
            if (row.paperType == "A") {
                EXPECT_EQ(row.answer, "");
            } else if (b < 40) {
                EXPECT_EQ(row.answer, CString(b % 2 ? "B" : "D")) << b;
                ++b;
            }
        }
        // Proves that the loop really met 40 rows of paper B; with fewer rows its checks would
        // pass unnoticed.
        EXPECT_EQ(b, 40);
        EXPECT_EQ(dlg.Grid()->item(41, 6)->checkState(), Qt::Checked);  // B 01: D
        EXPECT_EQ(dlg.IsModified(), 1);
        m_responder->QueueAnswer(IDNO);
        Click(dlg, 2);
    });
    script.Then([&](CDialog& d) {
        auto& list = static_cast<CTemplateAnswerIdenDlg&>(d);
        ASSERT_EQ(list.Grid()->GetRowCount(), 5);
        // The slots are A1, A2, B1, B2, so index 2 places the two files on both pages of B and
        // leaves A without a sheet.
        SelectRows(list.Grid(), {2});  // B, page 1
        SetKeyFileChooser([&](QWidget*, KeyFileMode, const QString&, const QString&) {
            return std::vector<CString>{CString(sheetB[0]), CString(sheetB[1])};
        });
        Click(list, 1350);
        Click(list, 1);
    });
    Run(kCmdAnswerKey, script);
    // The question on leaving is the sole message, so reading the sheets reported no error.
    EXPECT_EQ(Texts(), std::vector<CString>{Text(61247)});
    // The builder was made from this test's own gen and s, so it is removed before they go out of
    // scope.
    SetKeyDatasetBuilder(nullptr);
}

// Each dialog is built anew after the language is set, so its texts are loaded in that language,
// and the inner blocks end it before the next one.
TEST_F(KeyScreens, Screenshots) {
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        {
            CModifyAnswerDlg dlg(&m_exam, m_database, &Frame());
            dlg.InitDialogOnce();
            dlg.Grid()->item(11, 3)->setCheckState(Qt::Checked);
            dlg.Grid()->item(11, 5)->setCheckState(Qt::Checked);
            dlg.resize(900, 560);
            Shot(dlg, "345", lang);
        }
        {
            CManageAnswerMultObjDlg dlg(&Frame());
            // Caption, answer and marks are normally supplied by the editor; here they are set by
            // hand, before InitDialogOnce reads them.
            dlg.m_caption = "A" + LoadStringById(61259) + "_" + LoadStringById(149) + "_" +
                            LoadStringById(61227) + "11" + LoadStringById(156);
            dlg.m_answer = "AC,A,C";
            dlg.m_fullMark = "2";
            dlg.m_partMark = "2,1,1";
            dlg.InitDialogOnce();
            Shot(dlg, "372", lang);
        }
        {
            keytest::CoursePtr course = keytest::TwoTemplateCourse();
            QImage page(210, 297, QImage::Format_RGB32);
            page.fill(Qt::white);
            QPainter p(&page);
            p.setPen(Qt::black);
            p.drawRect(20, 20, 170, 257);
            // Painting has to be finished before the image is saved.
            p.end();
            const QString file = m_dir.path() + "/sheet.png";
            ASSERT_TRUE(page.save(file));
            CTemplateAnswerIdenDlg dlg(&Frame());
            dlg.m_course = course.get();
            dlg.InitDialogOnce();
            dlg.show();
            SetKeyFileChooser([&](QWidget*, KeyFileMode, const QString&, const QString&) {
                return std::vector<CString>{CString(file.toStdString())};
            });
            Click(dlg, 1350);
            SelectRows(dlg.Grid(), {0});
            Shot(dlg, "370", lang);
        }
    }
    SetUiLanguage(kLangTraditional);
    // The ticks leave the editor with unsaved edits, but it is destroyed without its cancel
    // button, so no question may appear.
    EXPECT_TRUE(Texts().empty());
}

}  // namespace
