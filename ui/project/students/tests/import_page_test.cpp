/*
 * Works the student import page as a user would, by control id, and checks its messages, its end
 * code and the stored students. OpenPage shows the page without a modal loop so a test can keep
 * acting on it, and Workbook writes the file that LoadWorkbook then reads. An import from a
 * workbook runs on after the button click, so those tests use WaitForDone; a copy from another
 * exam is complete when the click returns. The exams have to exist before the page is built,
 * except where their absence is the point.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "ScreenFixture.h"
#include "grid/GridCtrl.h"
#include "ui/project/students/CreateExamStudentInfoDlg.h"

using namespace students_test;

namespace {

// Column 0 is a running number that belongs to no field, so the ten fields begin at column 1.
const std::vector<std::string> kHeader = {"序號", "姓名", "准考證號", "年級", "班級", "學校",
                                          "備註", "文理", "性別",     "考點", "考場"};

// Builds a row in the order of kHeader, with every column filled, so that a test varies only the
// name and the admission number.
std::vector<std::string> Student(const std::string& name, const std::string& admission) {
    return {"1", name, admission, "高一", "一班", "一中", "無", "理", "男", "北區", "05"};
}

class ImportPageTest : public StudentScreenTest {
protected:
    // The page as the data-import command shows it, not yet modal.
    std::unique_ptr<CCreateExamStudentInfoDlg> OpenPage() {
        auto page = std::make_unique<CCreateExamStudentInfoDlg>(&Frame(), nullptr, &Frame());
        page->m_wizardMode = 0;
        page->show();
        SpinEvents(20);
        return page;
    }
    std::string Workbook(const std::string& name, const Table& rows) {
        Table sheet{kHeader};
        sheet.insert(sheet.end(), rows.begin(), rows.end());
        const std::string path = m_dir.path().toStdString() + "/" + name;
        EXPECT_TRUE(WriteWorkbook(path, {{"考生", sheet}}));
        return path;
    }
    // Needs both signs of the end: the page is idle again and message 183 has been shown. Idle
    // alone would also hold before a run has started. Other messages may have come first, so the
    // text is searched for anywhere in the list.
    bool WaitForDone(CCreateExamStudentInfoDlg& page) {
        return SpinUntil(
            [&] {
                const auto texts = m_responder->Texts();
                return page.IsIdle() == 1 && std::find(texts.begin(), texts.end(), Text(183)) != texts.end();
            },
            20000);
    }
};

TEST_F(ImportPageTest, WithoutAnExamThePageSaysSoAndCloses) {
    CCreateExamStudentInfoDlg page(&Frame(), nullptr, &Frame());
    page.m_wizardMode = 0;
    // No exam was made, so DoModal comes back by itself with IDCANCEL and nobody has to close the
    // page.
    EXPECT_EQ(page.DoModal(), IDCANCEL);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(174)});
}

TEST_F(ImportPageTest, ImportCommandOpensThePageWithoutWizardButtons) {
    MakeExams();
    InstallStudentScreens(Frame());
    bool seen = false;
    // The command blocks in the page's modal loop until the page closes. The timer is therefore
    // set up first and fires inside that loop, where it inspects the page and presses button 2 to
    // let the command return.
    QTimer::singleShot(0, [&] {
        auto* page = qobject_cast<CCreateExamStudentInfoDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(page, nullptr);
        seen = true;
        EXPECT_FALSE(page->GetDlgItem(1029)->isVisible());
        EXPECT_FALSE(page->GetDlgItem(1040)->isVisible());
        EXPECT_FALSE(page->GetDlgItem(1039)->isEnabled());
        EXPECT_FALSE(page->GetDlgItem(1026)->isVisible());
        page->GetDlgItem<QPushButton>(2)->click();
    });
    Frame().Router().SendCommand(32810);
    // Without this the test would pass even if no page had opened, because the checks above sit in
    // the callback.
    EXPECT_TRUE(seen);
}

TEST_F(ImportPageTest, PromptsAreAnsweredOnTheUiThreadAndThePageRefusesToLeaveMeanwhile) {
    MakeExams();
    Seed("stu_info", 2, "old");
    auto page = OpenPage();
    page->LoadWorkbook(
        Workbook("list.xlsx", {Student("甲", "old1"), Student("乙", "new1"), Student("丙", "old2")}).c_str());
    EXPECT_EQ(page->GetDlgItem<QComboBox>(1025)->currentText(), QString("考生"));
    EXPECT_EQ(page->GetDlgItem<QComboBox>(1028)->currentText(), QString("姓名"));
    EXPECT_EQ(page->GetDlgItem<QComboBox>(1038)->currentText(), QString("考場"));
    ASSERT_TRUE(page->GetDlgItem(1039)->isEnabled());

    // While the first prompt is open the import is running: finishing,
    // changing page, closing and a second start (the button enabled again by choosing the
    // file once more) are refused.
    const std::string path = page->m_path.str();
    int refusals = 0;
    // The answers are used in turn: 1690 is the "否" button for old1 and 0 stands for the close box
    // on old2. The callback runs at each prompt, so it returns early unless this is the first one.
    AnswerPrompts({1690, 0}, [&] {
        if (m_asked.size() != 1)
            return;
        page->GetDlgItem<QPushButton>(1)->click();
        page->GetDlgItem<QPushButton>(1040)->click();
        page->close();
        page->LoadWorkbook(path.c_str());
        EXPECT_TRUE(page->GetDlgItem(1039)->isEnabled());
        page->GetDlgItem<QPushButton>(1039)->click();
        const std::vector<CString> texts = m_responder->Texts();
        // Four attempts are refused with the same text: finish, change page, close and the second
        // start. Loading the file again is not refused.
        refusals = static_cast<int>(std::count(texts.begin(), texts.end(), Text(177)));
        EXPECT_TRUE(page->isVisible());
    });
    QTest::mouseClick(page->GetDlgItem<QPushButton>(1039), Qt::LeftButton);
    ASSERT_TRUE(WaitForDone(*page));
    EXPECT_EQ(m_asked, (std::vector<std::string>{"old1", "old2"}));
    EXPECT_EQ(refusals, 4);
    // "否" and the close box both keep the stored student.
    EXPECT_EQ(Stored("stu_info").size(), 3u);
    EXPECT_EQ(Stored("stu_error_info").size(), 2u);
    EXPECT_EQ(page->GetProgressText(), CString("導入進度:3/3  正確:1 錯誤:2"));
    EXPECT_EQ(page->GetDlgItem<QLabel>(1305)->text(), QString::fromUtf8("導入進度:3/3  正確:1 錯誤:2"));
    // The bar stands at the four rows of the sheet, heading included, while the text counts only
    // the three students.
    EXPECT_EQ(page->GetDlgItem<QProgressBar>(1026)->value(), 4);
    page->GetDlgItem<QPushButton>(1)->click();
    EXPECT_EQ(page->GetEndCode(), IDOK);
}

TEST_F(ImportPageTest, SameColumnTwiceAsksAndNoStartsNothing) {
    MakeExams();
    auto page = OpenPage();
    page->LoadWorkbook(Workbook("dup.xls", {Student("甲", "1")}).c_str());
    // The entries of each list follow the sheet's columns from 0, so index 1 is the name column,
    // which the name field already uses.
    page->GetDlgItem<QComboBox>(1034)->setCurrentIndex(1);  // grade on the name column
    // The answer is queued before the click because the question is asked, and answered, inside
    // it.
    m_responder->QueueAnswer(IDNO);
    page->GetDlgItem<QPushButton>(1039)->click();
    // Gives a run that was started by mistake time to store something, so that the empty table
    // below proves there was none.
    SpinEvents(100);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(176)});
    EXPECT_TRUE(Stored("stu_info").empty());
}

TEST_F(ImportPageTest, NullOnTheRoomListStoresNineValues) {
    MakeExams();
    auto page = OpenPage();
    page->LoadWorkbook(Workbook("nine.xlsx", {Student("甲", "1")}).c_str());
    auto* room = page->GetDlgItem<QComboBox>(1038);
    // The last entry of each list is "NULL", which leaves the field out. With the room gone only
    // nine values remain, and the page shows message 293 before it goes on to import.
    room->setCurrentIndex(room->count() - 1);
    page->GetDlgItem<QPushButton>(1039)->click();
    ASSERT_TRUE(WaitForDone(*page));
    EXPECT_EQ(m_responder->Texts(), (std::vector<CString>{Text(293), Text(183)}));
    EXPECT_EQ(Stored("stu_info"),
              (Table{{"甲", "1", "高一", "一班", "一中", "無", "理", "男", "北區", "北區", "-"}}));
}

// The grid leaves the current exam out, so its rows and the exam list do not run in step: row 1 is
// list entry 0, but row 2 is entry 2. Choosing the last row catches a page that turns a row into
// an entry by a fixed offset.
TEST_F(ImportPageTest, SecondExamThatIsNotCurrentIsCopied) {
    const CString second = NewExamDatabase("second");
    ASSERT_TRUE(karvelo_test::RunSql("INSERT INTO stu_info (stu_name, stu_admission) VALUES ('乙', '2')",
                                     second.str()));
    // The list: first, current, second; the grid shows first and second.
    CExamination* current = MakeExams({"first_exam_x", second.str()}, 1);
    ASSERT_NE(current, nullptr);
    auto page = OpenPage();
    auto* grid = page->GetDlgItem<CGridCtrl>(1470);
    ASSERT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetItemText(2, 0), second);
    grid->selectRow(2);
    // Selecting a row from code does not send the click signal, so it is emitted by hand for the
    // page to learn of the choice.
    emit grid->cellClicked(2, 0);
    page->GetDlgItem<QCheckBox>(1027)->click();
    EXPECT_FALSE(page->GetDlgItem(1038)->isVisible());
    EXPECT_TRUE(page->GetDlgItem(1026)->isVisible());
    page->GetDlgItem<QPushButton>(1039)->click();
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(183)});
    EXPECT_EQ(Stored("stu_info"), (Table{{"乙", "2", "-", "-", "-", "-", "-", "-", "-", "-", "-"}}));
}

// The first start has the box ticked but no exam chosen, which gives message 182. The second has a
// chosen exam whose students cannot be copied, which gives 39764.
TEST_F(ImportPageTest, OtherExamImportWithoutAChoiceAsksForOneAndAFailedCopySaysSo) {
    MakeExams({"other_exam_without_students"});
    auto page = OpenPage();
    page->GetDlgItem<QCheckBox>(1027)->click();
    page->GetDlgItem<QPushButton>(1039)->click();
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(182)});

    m_responder->Clear();
    auto* grid = page->GetDlgItem<CGridCtrl>(1470);
    grid->selectRow(1);
    emit grid->cellClicked(1, 0);
    page->GetDlgItem<QCheckBox>(1027)->click();
    page->GetDlgItem<QCheckBox>(1027)->click();  // set again: the button is enabled again
    page->GetDlgItem<QPushButton>(1039)->click();
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(39764)});
}

TEST_F(ImportPageTest, OtherExamImportWithoutACurrentExamNamesTheExamNotTheSubject) {
    MakeExams({"other_exam"});
    auto page = OpenPage();
    auto* grid = page->GetDlgItem<CGridCtrl>(1470);
    grid->selectRow(1);
    emit grid->cellClicked(1, 0);
    // The current exam is taken away only after the page is open and a row is chosen, so the
    // missing exam is all that can stop the start.
    Frame().m_currentExam = nullptr;
    page->GetDlgItem<QCheckBox>(1027)->click();
    page->GetDlgItem<QPushButton>(1039)->click();
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(174)});
}

// Here the exam is given to the constructor and the wizard mode is left as it was built, so the
// wizard buttons show. The page is not modal, so its result is read from the end code, and m_step
// tells the caller which way to move.
TEST_F(ImportPageTest, WizardPageChangesPageWithItsStep) {
    CExamination* exam = MakeExams();
    CCreateExamStudentInfoDlg page(&Frame(), exam, &Frame());
    page.show();
    SpinEvents(20);
    EXPECT_TRUE(page.GetDlgItem(1029)->isVisible());
    page.GetDlgItem<QPushButton>(1040)->click();
    EXPECT_EQ(page.GetEndCode(), CCreateExamStudentInfoDlg::kChangePage);
    EXPECT_EQ(page.m_step, 1);
}

}  // namespace
