// Dialog 417 driven offscreen as an operator uses it, against the throwaway
// server and sheets drawn by the sheet generator.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "../../run/tests/RunFixture.h"
#include "afx/stringtable.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "ui/scan/batch/ManageBatchProcessingDlg.h"
#include "ui/scan/views/ErrorListView.h"
#include "ui/scan/views/ResultListView.h"

using namespace runfixture;

namespace {

// Joins the two pages of a sheet with ';', the separator used in image_path. Both entries are read
// unchecked, so the vector needs at least two.
std::string Joined(const std::vector<std::string>& files) {
    return files[0] + ";" + files[1];
}

// Owns the subjects, the message responder and the dialog of one test. SetUp() makes only the
// result table, so a test calls CreateErrorTable() before ListSheets() inserts rows, and Open()
// after that. The exam is given raw pointers to courses held here, so the dialog that uses the
// exam is destroyed first in TearDown().
class BatchDialogTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // A skip in the base SetUp() ends only that function, so this one must return by itself.
        if (IsSkipped())
            return;
        EnsureTestApplication();
        SetUiLanguage(kLangTraditional);
        m_responder = std::make_unique<CMessageBoxResponder>();
        MakeSubject();
        m_subject->course->SetIsMatchStuInfo(1);
        m_subject->course->SetTemplatePath("/templates/數學_理科/info.xml");
        m_other->SetTemplatePath("/templates/英語_理科/info.xml");
        // Subjects of the exam: one without a template is not offered.
        m_exam->push_back(m_noTemplate.get());
        m_exam->push_back(m_subject->course.get());
        m_exam->push_back(m_other.get());
        CMySQLOperation op = Operation();
        ASSERT_EQ(op.connect(), 1);
        ASSERT_EQ(op.select_db(m_db), 1);
        // create_table() is told only the kind of table, so the names are set beforehand.
        op.m_result_info = "sx_lk_result_info";
        op.m_error_info = "sx_lk_error_info";
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableResult).str(), m_db.str()));
        op.close();
    }
    void TearDown() override {
        // The dialog goes first, while the responder is still there to take a message box raised
        // during its destruction.
        m_dlg.reset();
        m_responder.reset();
        SetUiLanguage(kLangTraditional);
        RunTest::TearDown();
    }

    // Sheets of students listed as anchor failures; `broken` ones still are.
    void ListSheets(int count, int broken = 0) {
        // m_listed runs on across calls while i restarts. After ListSheets(6), a call of
        // ListSheets(4) adds S6 to S9 with numbers 20269006 to 20269009, so no student is
        // repeated; `broken` counts from the first sheet of each call.
        for (int i = 0; i < count; ++i) {
            const std::string number = "2026900" + std::to_string(m_listed);
            AddStudent("S" + std::to_string(m_listed), number, "North");
            ++m_listed;
            const auto sheet = WriteSheet(number, false, false, i < broken);
            // Type 3 is the error type counted as an anchor failure. A failed assertion here
            // leaves only this helper, not the calling test.
            ASSERT_TRUE(karvelo_test::RunSql(
                "INSERT INTO sx_lk_error_info (error_type, image_path, way_flag) VALUES (3, '" +
                    Joined(sheet) + "', 1)",
                m_db.str()));
        }
    }
    void CreateErrorTable() {
        CMySQLOperation op = Operation();
        ASSERT_EQ(op.connect(), 1);
        ASSERT_EQ(op.select_db(m_db), 1);
        op.m_error_info = "sx_lk_error_info";
        // One row is inserted through the program's own operation and then deleted, which leaves
        // an empty table with the layout the program uses.
        ASSERT_EQ(op.operate_info_null(std::vector<CString>{"9", "/x.jpg", "1"}, kTableError, kOpInsert), 1);
        op.close();
        karvelo_test::RunSql("DELETE FROM sx_lk_error_info", m_db.str());
    }

    // The dialog gets its exam, subject, type, tables and connection settings before show(). The
    // short wait lets pending events run before a test looks at the controls.
    void Open(int type) {
        m_dlg = std::make_unique<CManageBatchProcessingDlg>();
        m_dlg->SetExam(m_exam.get());
        m_dlg->SetCourse(m_subject->course.get());
        m_dlg->SetDataset(m_subject->dataset.get());
        m_dlg->SetTypeIndex(type);
        m_dlg->SetTables("sx_lk_result_info", "sx_lk_error_info");
        m_dlg->SetDatabase(Operation());
        m_dlg->show();
        QTest::qWait(20);
    }
    template <class T>
    T* Control(int id) {
        return m_dlg->GetDlgItem<T>(id);
    }
    CGridCtrl* Grid() { return Control<CGridCtrl>(1470); }
    void Click(int id) { QTest::mouseClick(Control<QPushButton>(id), Qt::LeftButton); }
    // Row 0 of the grid is the header, hence the minus one here and in ErrorLines().
    int ResultLines() { return m_dlg->Lists()->Results()->Grid()->GetRowCount() - 1; }
    int ErrorLines() { return m_dlg->Lists()->Errors()->Grid()->GetRowCount() - 1; }
    std::string Count(const std::string& table) {
        return karvelo_test::QueryRows("SELECT COUNT(*) FROM " + table, m_db.str())[0][0];
    }
    void Screenshot(const std::string& name) {
        // Saving does not create folders, so the path is made first.
        QDir().mkpath(KARVELO_SCREENSHOT_DIR);
        EXPECT_TRUE(m_dlg->grab().save(QString(KARVELO_SCREENSHOT_DIR) + "/" + QString::fromStdString(name)));
    }

    std::unique_ptr<CMessageBoxResponder> m_responder;
    std::unique_ptr<CManageBatchProcessingDlg> m_dlg;
    CoursePtr m_other{CCourse::New("英語", "yy", "理科", "lk")};
    CoursePtr m_noTemplate{CCourse::New("物理", "wl", "理科", "lk")};
    int m_listed = 0;
};

TEST_F(BatchDialogTest, OpensOnItsCategoryRunsAndRunsAgainOnWhatIsLeft) {
    CreateErrorTable();
    ListSheets(3, 1);
    Open(kBatchAnchorFailure);

    auto* subjects = Control<QComboBox>(1484);
    // Three subjects are in the exam, and the one without a template was added first. Two entries
    // starting with 數學 show that it was left out.
    ASSERT_EQ(subjects->count(), 2);
    EXPECT_EQ(subjects->currentText(), "數學");
    auto* types = Control<QComboBox>(1483);
    ASSERT_EQ(types->count(), kBatchTypeCount);
    EXPECT_EQ(types->currentIndex(), kBatchAnchorFailure);
    EXPECT_EQ(types->currentText().toStdString(), LoadStringById(204).str());
    // One header row and three listed sheets.
    ASSERT_EQ(Grid()->GetRowCount(), 4);
    EXPECT_EQ(Grid()->GetItemText(0, 0), LoadStringById(61364));
    EXPECT_EQ(Grid()->GetItemText(0, 1), LoadStringById(245));
    EXPECT_EQ(Grid()->GetItemText(2, 0), "2");
    EXPECT_EQ(Grid()->GetItemText(1, 1).str(), m_dlg->Entries()[0].paths.str());
    // The two lists share static 1570 two thirds to one third.
    CBatchListsFrame* frame = m_dlg->Lists();
    EXPECT_EQ(frame->objectName(), "1570");
    // With a height of 300 the split is 200: the upper list ends at 198 and the lower starts at
    // 201. QRect::bottom() is the last row inside, so rows 199 and 200 lie between them.
    const int split = frame->height() * 2 / 3;
    EXPECT_EQ(frame->Results()->geometry().bottom(), split - 2);
    EXPECT_EQ(frame->Errors()->geometry().top(), split + 1);
    EXPECT_TRUE(m_dlg->isMaximized());

    // A timer of the dialog's thread keeps running while the sheets are read.
    int ticks = 0;
    // The timer fires only when this thread handles events, so a tick count above zero shows that
    // the run did not block it.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    Click(1568);
    EXPECT_TRUE(m_dlg->IsRunning());
    EXPECT_FALSE(Control<QPushButton>(1568)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(1569)->isEnabled());
    EXPECT_FALSE(subjects->isEnabled());
    ASSERT_TRUE(m_dlg->WaitForRun(120000));
    timer.stop();
    EXPECT_GT(ticks, 0);
    // Comparing the whole vector also proves that exactly one box appeared.
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(183)});
    EXPECT_EQ(ResultLines(), 2);
    EXPECT_EQ(ErrorLines(), 1);
    EXPECT_EQ(Control<QProgressBar>(1567)->format(), "3/3");
    EXPECT_EQ(Count("sx_lk_result_info"), "2");
    // What is left to do: the sheet that still fails.
    EXPECT_EQ(Grid()->GetRowCount(), 2);
    EXPECT_TRUE(Control<QPushButton>(1568)->isEnabled());
    Screenshot("batch_417_1028.png");

    // A second Start works on what is left.
    m_responder->Clear();
    Click(1568);
    ASSERT_TRUE(m_dlg->WaitForRun(120000));
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(183)});
    // The list keeps the line of the first run and gains one for the same sheet, while the table
    // still holds a single row for it.
    EXPECT_EQ(ErrorLines(), 2);
    EXPECT_EQ(Count("sx_lk_error_info"), "1");
}

TEST_F(BatchDialogTest, StopEndsEarlyStartGoesOnAndClosingWaitsForTheRun) {
    CreateErrorTable();
    ListSheets(6);
    Open(kBatchAnchorFailure);
    Click(1568);
    // Stop follows Start at once, so how many sheets get read depends on timing. The test
    // therefore checks that fewer than six were read and that the grid holds the rest: with first
    // = 1, five sheets remain.
    Click(1569);
    ASSERT_TRUE(m_dlg->WaitForRun(120000));
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(183)});
    const int first = std::stoi(Count("sx_lk_result_info"));
    EXPECT_LT(first, 6);
    EXPECT_EQ(Grid()->GetRowCount() - 1, 6 - first);

    // Start clears the stop request and reads the rest.
    Click(1568);
    ASSERT_TRUE(m_dlg->WaitForRun(120000));
    EXPECT_EQ(Count("sx_lk_result_info"), "6");
    EXPECT_EQ(Grid()->GetRowCount(), 1);

    // Closed during a run: the thread is stopped and waited for, no box after.
    ListSheets(4);
    // Rows inserted after the dialog opened are listed once the category changes. Setting the
    // index it already has would emit no change signal, so the test goes to another category and
    // back.
    Control<QComboBox>(1483)->setCurrentIndex(kBatchAbnormal);
    Control<QComboBox>(1483)->setCurrentIndex(kBatchAnchorFailure);
    ASSERT_EQ(Grid()->GetRowCount(), 5);
    m_responder->Clear();
    Click(1568);
    m_dlg->reject();
    EXPECT_FALSE(m_dlg->IsRunning());
    EXPECT_FALSE(m_dlg->isVisible());
    // Leaves time for events still queued by the ended run, so that a late box would be recorded.
    QTest::qWait(50);
    EXPECT_TRUE(m_responder->Texts().empty());
    m_dlg.reset();
}

TEST_F(BatchDialogTest, AnotherSubjectsSheetsAreNotReadWithThisTemplate) {
    CreateErrorTable();
    ListSheets(1);
    Open(kBatchAnchorFailure);
    // Index 1 is 英語, while the listed sheets belong to 數學, the course passed to SetCourse().
    Control<QComboBox>(1484)->setCurrentIndex(1);
    Click(1568);
    EXPECT_FALSE(m_dlg->IsRunning());
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(kMsgOtherSubject)});
    EXPECT_EQ(Count("sx_lk_result_info"), "0");
}

TEST_F(BatchDialogTest, AKindBeyondTheCategoriesListsNothingUntilOneIsChosen) {
    // The exception review's page-code types ask for kinds 9 to 11.
    CreateErrorTable();
    ListSheets(1);
    // kBatchTypeCount is one past the last category, so the combo box has no entry to select and
    // the grid keeps only its header.
    Open(kBatchTypeCount);
    EXPECT_EQ(Control<QComboBox>(1483)->currentIndex(), -1);
    EXPECT_EQ(Grid()->GetRowCount(), 1);
    Click(1568);
    EXPECT_FALSE(m_dlg->IsRunning());
    EXPECT_EQ(Count("sx_lk_result_info"), "0");
    Control<QComboBox>(1483)->setCurrentIndex(kBatchAnchorFailure);
    EXPECT_EQ(Grid()->GetRowCount(), 2);
}

TEST_F(BatchDialogTest, ScreenshotsInTheThreeLanguages) {
    CreateErrorTable();
    for (int language : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SCOPED_TRACE(language);
        SetUiLanguage(language);
        // The error table is kept between passes and each leaves its broken sheet behind, so the
        // dialog opens on 2, then 3, then 4 sheets.
        ListSheets(2, 1);
        Open(kBatchAnchorFailure);
        EXPECT_EQ(m_dlg->windowTitle().toStdString(), LoadStringById(37220).str());
        Click(1568);
        ASSERT_TRUE(m_dlg->WaitForRun(120000));
        Screenshot("batch_417_run_" + std::to_string(language) + ".png");
        // The next pass needs a dialog built after the language was switched.
        m_dlg.reset();
    }
}

}  // namespace
