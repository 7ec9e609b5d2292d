// The query screens as a user drives them, against the test server, with
// screenshots in the three languages.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "afx/testing/ServiceCheck.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "grid/GridCtrl.h"
#include "ui/results/queries/QueryViews.h"
#include "ui/results/tests/TemplateFolder.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/services/ConfigIni.h"
#include "ui/shell/tests/ExamDatabase.h"
#include "ui/shell/tests/ShellFixture.h"
#include "ui/template/TemplateXml.h"

namespace {

// A template folder whose one page holds a single-choice region 1..3.
CString WriteChoiceTemplate(const CString& folder) {
    // The names and codes repeat those of the course made in SetUp. The region is created inside
    // the callback and handed over to the helper. An empty path means the template was not
    // written, which SetUp checks.
    return WriteOneRegionTemplate(folder, "數學", "sx", "文", "t", [] {
        CLump* choice = CLump::New("", CRect(10, 10, 90, 60), kLumpSingleChoice);
        choice->SetStartNum(1);
        choice->SetItemsCount(3);
        return choice;
    });
}

// Opens the shell on an exam with 70 students and two subjects. 數學 has a template and 69 sheets,
// while 英語 has neither a readable template nor a result table, so the refusals can be tried too.
// Centre 東區 has students 1 to 40 and 西區 has 41 to 70; every tenth student is marked absent.
class QueryScreen : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        CreateExamDatabase(m_folder, "queryui", m_exam);
        if (IsSkipped())
            return;
        CMySQLOperation op;
        std::string students =
            "INSERT INTO stu_info (stu_name,stu_admission,stu_center,stu_center_no,stu_room_no,"
            "stu_type) VALUES ";
        std::string results =
            "INSERT INTO sx_t_result_info (stu_admission,stu_name,stu_result,image_path,stu_ab,"
            "status_absent,status_discipline,status_null) VALUES ";
        for (int i = 1; i <= 70; ++i) {
            char buf[200];
            // Odd numbers go to room R2 and even ones to R1, so both centres have both rooms.
            snprintf(buf, sizeof buf, "%s('生%d','%03d','%s','%s','R%d','')", i > 1 ? "," : "", i, i,
                     i <= 40 ? "東區" : "西區", i <= 40 ? "01" : "02", i % 2 + 1);
            students += buf;
            if (i == 3)
                continue;  // 003 has no sheet
            // The text ends in a space only before the first tuple, so the comma depends on what
            // was written and not on the number. Skipping a student cannot leave a stray comma.
            snprintf(buf, sizeof buf,
                     "%s('%03d','生%d','A_B_C','/img/%03d_1.jpg;/img/%03d_2.jpg','A','%d','0','0')",
                     results.back() == ' ' ? "" : ",", i, i, i, i, i % 10 == 0 ? 1 : 0);
            results += buf;
        }
        ASSERT_TRUE(karvelo_test::RunSql(students, m_exam.str()));
        // The table name must be set first, because create_table takes it from here.
        op.m_result_info = "sx_t_result_info";
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableResult).str(), m_exam.str()));
        ASSERT_TRUE(karvelo_test::RunSql(results, m_exam.str()));
        RegisterQueryViews();
        CExamination* exam = CExamination::New("期中考試", m_exam, "高中一年級");
        Frame().m_examList.push_back(exam);
        exam->SetIsCurrent(1);
        Frame().m_currentExam = exam;
        // Exports of the screens land below this folder, apart from the template.
        exam->SetCutPath(m_folder + "/cut/", 0);
        CCourse* course = CCourse::New("數學", "sx", "文", "t");
        const CString tpl = WriteChoiceTemplate(m_folder + "/tpl");
        ASSERT_FALSE(tpl.IsEmpty());
        course->SetTemplatePath(tpl);
        exam->push_back(course);
        CCourse* other = CCourse::New("英語", "yy", "文", "t");
        other->SetTemplatePath(m_folder + "/none/info.xml");
        exam->push_back(other);
    }
    // Runs even when SetUp skipped or stopped half way, so the database may not exist; hence IF
    // EXISTS. The shell is taken down before its database is dropped.
    void TearDown() override {
        ShellTest::TearDown();
        karvelo_test::RunSql("DROP DATABASE IF EXISTS `" + m_exam.str() + "`");
    }
    // Opens a query window and picks its form and list out of the frame's views by type, so the
    // order of the views does not matter. The checks are EXPECT because an ASSERT cannot be used
    // in a function that returns a value; a null pointer may therefore come back.
    template <class Form, class List>
    std::pair<Form*, List*> Open(int kind) {
        EXPECT_TRUE(Doc().OpenChildView(kind, "query"));
        const std::vector<CView*> views = Doc().GetLastOpenedFrame()->GetViews();
        Form* form = nullptr;
        List* list = nullptr;
        for (CView* v : views) {
            if (auto* f = dynamic_cast<Form*>(v))
                form = f;
            if (auto* l = dynamic_cast<List*>(v))
                list = l;
        }
        EXPECT_NE(form, nullptr);
        EXPECT_NE(list, nullptr);
        return {form, list};
    }
    void Shot(const char* name, int lang) {
        Frame().resize(1280, 800);
        // Lets the resize and pending paints be handled before the picture is taken.
        SpinEvents(50);
        const QImage image = Doc().GetLastOpenedFrame()->grab().toImage();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(KARVELO_SCREENSHOT_DIR);
        ASSERT_TRUE(image.save(QString("%1/%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, name).arg(lang)));
    }
    // click() does nothing on a disabled button, just as with a user, and one test depends on
    // that.
    static void Click(QWidget* form, int id) { FindControl<QPushButton>(form, id)->click(); }
    // Searches and waits for the worker's rows.
    static void Search(CFindCharFormView* form) {
        // The button returns at once and the rows come later, so events must be handled until the
        // form stops searching. Reading the grid straight after the click would show the old rows.
        Click(form, 1334);
        EXPECT_TRUE(SpinUntil([&] { return !form->Searching(); }, 60000));
    }
    static bool Enabled(QWidget* form, int id) { return FindControl(form, id)->isEnabled(); }

    CString m_exam;
};

TEST_F(QueryScreen, ResultQuerySearchPagesClearsAndExports) {
    // One long session: each step starts from the rows, page or selection the step before it left
    // behind.
    auto [form, list] = Open<CFindCharFormView, CFindCharListView>(705);
    QTreeWidget* tree = FindControl<QTreeWidget>(form, 1110);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
    Click(form, 1334);
    EXPECT_TRUE(m_responder->Texts().empty());  // disabled until a subject is chosen
    // A subject whose templates cannot be read keeps every button as it was.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(0)->child(1)).center());
    EXPECT_EQ(m_responder->Texts(), (std::vector<CString>{Text(61376)}));
    EXPECT_FALSE(Enabled(form, 1334));
    m_responder->Clear();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText();
    EXPECT_EQ(form->QuestionTitles(), (std::vector<CString>{"1", "2", "3"}));
    ASSERT_TRUE(Enabled(form, 1334));
    // Deleting the rows found stays off until a search has found some.
    EXPECT_FALSE(Enabled(form, 1340));

    Search(form);
    // 70 students less 003, who has no sheet.
    EXPECT_EQ(FindControl<QLineEdit>(form, 1699)->text(), "69");
    CGridCtrl* grid = list->GetGrid();
    // A page of 30 rows and the heading row.
    ASSERT_EQ(grid->GetRowCount(), 31);
    EXPECT_EQ(grid->GetItemText(1, 0), "1");
    EXPECT_EQ(grid->GetItemText(1, 1), "001");
    EXPECT_EQ(grid->GetItemText(9, 4), "1");  // 010 is absent
    EXPECT_FALSE(Enabled(form, 1488));
    ASSERT_TRUE(Enabled(form, 1489));
    Click(form, 1489);
    // The row number goes on across pages, so page two starts at 31.
    EXPECT_EQ(grid->GetItemText(1, 0), "31");
    Click(form, 1489);
    // The last page holds rows 61 to 69: nine rows and the heading.
    EXPECT_EQ(grid->GetRowCount(), 10);
    EXPECT_FALSE(Enabled(form, 1489));
    Click(form, 1488);
    EXPECT_EQ(grid->GetItemText(1, 0), "31");

    // Centre 西區, status 缺考: 050, 060, 070.
    auto* centres = FindControl<QComboBox>(form, 1483);
    // One more entry than there are centres.
    ASSERT_EQ(centres->count(), 3);
    centres->setCurrentIndex(centres->findText("西區"));
    // Qt sends activated for a user's choice and not for setCurrentIndex, so the test sends it as
    // a pick from the list would.
    emit centres->activated(centres->currentIndex());
    EXPECT_EQ(FindControl<QComboBox>(form, 1484)->count(), 3);
    // Index 1 is the absent status, as in the search statement. No activated is sent here: the
    // search reads the box when it starts.
    FindControl<QComboBox>(form, 1485)->setCurrentIndex(1);
    Search(form);
    EXPECT_EQ(FindControl<QLineEdit>(form, 1699)->text(), "3");
    ASSERT_EQ(grid->GetRowCount(), 4);
    EXPECT_EQ(grid->GetItemText(3, 1), "070");

    // Export of the rows found, then clear-current deleting exactly them.
    Click(form, 1344);
    ASSERT_TRUE(form->WaitForRuns(60000));
    // "Done" says where the workbook went.
    const QString said = ToQString(m_responder->LastText());
    // The path is the last line of the message, after the done text and a line of explanation.
    EXPECT_TRUE(said.startsWith(ToQString(Text(183)) + "\n" + ToQString(Text(39990)))) << said.toStdString();
    const QString objectXls = ToQString(m_folder + "/cut/exam/exam_pic/" + m_exam + "/sx_t/object/object.xls");
    EXPECT_TRUE(QFile::exists(objectXls));
    // Compared in canonical form because the same file can be spelt in several ways.
    // canonicalFilePath is empty for a file that does not exist, so the check that it exists has
    // to come first.
    EXPECT_EQ(QFileInfo(said.section('\n', -1)).canonicalFilePath(), QFileInfo(objectXls).canonicalFilePath());
    // Enter on either question (its default, No) deletes nothing.
    for (int button : {1340, 1336}) {
        m_responder->Clear();
        Click(form, button);
        ASSERT_TRUE(form->WaitForRuns(60000));
        EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(button == 1340 ? 296 : 285)});
        EXPECT_EQ(grid->GetRowCount(), 4);
    }
    EXPECT_EQ(karvelo_test::QueryRows("SELECT count(*) FROM sx_t_result_info", m_exam.str())[0][0], "69");
    // Answers just the next question with Yes. The three rows found are deleted, 69 - 3 = 66, and
    // the grid keeps nothing but its heading.
    m_responder->QueueAnswer(IDYES);
    Click(form, 1340);
    ASSERT_TRUE(form->WaitForRuns(60000));
    EXPECT_EQ(m_responder->LastText(), Text(183));
    EXPECT_EQ(grid->GetRowCount(), 1);
    EXPECT_FALSE(Enabled(form, 1340));
    EXPECT_EQ(karvelo_test::QueryRows("SELECT count(*) FROM sx_t_result_info", m_exam.str())[0][0], "66");
}

// The search reads on its worker: the screen's timers keep running while
// 100,000 rows come in, and the rows are all there at the end.
TEST_F(QueryScreen, SearchOfManyRowsLeavesTheUiRunning) {
    // The ten digits of d are joined five times, giving i from 0 to 99999. The admissions start
    // with 9 and have seven digits, so they cannot meet the 001 to 070 of SetUp.
    ASSERT_TRUE(karvelo_test::RunSql(
        "INSERT INTO sx_t_result_info (stu_admission,stu_name,stu_result,image_path,stu_ab,status_absent,"
        "status_discipline,status_null) WITH d(x) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL "
        "SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL "
        "SELECT 8 UNION ALL SELECT 9), n(i) AS (SELECT a.x + 10 * b.x + 100 * c.x + 1000 * e.x + 10000 * f.x "
        "FROM d a, d b, d c, d e, d f) SELECT CONCAT('9', LPAD(i, 6, '0')), CONCAT('生', i), 'A_B_C', "
        "CONCAT('/img/', i, '.jpg'), 'A', '0', '0', '0' FROM n",
        m_exam.str()));
    auto [form, list] = Open<CFindCharFormView, CFindCharListView>(705);
    QTreeWidget* tree = FindControl<QTreeWidget>(form, 1110);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
    int ticksWhileSearching = 0;
    QTimer timer;
    // The timer shares the thread of the screen. If the read blocked that thread, no tick could
    // arrive while the form says it is searching, and the count would stay 0.
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (form->Searching())
            ++ticksWhileSearching;
    });
    timer.start();
    Click(form, 1334);
    // Checked before any event is handled, so the click must have returned with the search still
    // open.
    EXPECT_TRUE(form->Searching());
    EXPECT_FALSE(Enabled(form, 1334));  // one search at a time
    ASSERT_TRUE(SpinUntil([&] { return !form->Searching(); }, 120000));
    EXPECT_GT(ticksWhileSearching, 0);
    // 100,000 new rows and the 69 of SetUp. The grid below still holds one page, whatever the
    // number found.
    EXPECT_EQ(FindControl<QLineEdit>(form, 1699)->text(), "100069");
    EXPECT_EQ(list->GetGrid()->GetRowCount(), 31);
    EXPECT_TRUE(Enabled(form, 1334));
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText();
}

TEST_F(QueryScreen, ImageQueryOpensEveryPageThroughTheLauncher) {
    auto [form, list] = Open<CFindImageFormView, CFindImageListView>(708);
    std::vector<QStringList> launched;
    // Replaces the launch of a viewer with a record of the command, so no program starts. The
    // recording vector is captured by reference and must outlive the clicks below.
    list->m_launch = [&](const QString& program, const QStringList& args) {
        launched.push_back(QStringList{program} + args);
        return true;
    };
    EXPECT_EQ(FindControl<QComboBox>(form, 1483)->currentText(), "期中考試");
    EXPECT_EQ(FindControl<QComboBox>(form, 1484)->count(), 2);
    FindControl<QComboBox>(form, 1492)->setEditText("005");
    Click(form, 1488);
    // Read without waiting: unlike the result search, this query has filled the grid by the time
    // the click returns.
    CGridCtrl* grid = list->GetGrid();
    ASSERT_EQ(grid->GetRowCount(), 2);
    EXPECT_EQ(grid->GetItemText(1, 2), "生5");
    // The cell is made current before the signal is sent, as with a real double click.
    grid->setCurrentCell(1, 3);
    emit grid->cellDoubleClicked(1, 3);
    // The sheet's image path holds two pages joined by a semicolon, and each is opened by a
    // command of its own.
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0], (QStringList{"xdg-open", "/img/005_1.jpg"}));
    EXPECT_EQ(launched[1], (QStringList{"xdg-open", "/img/005_2.jpg"}));
    // A subject without a result table says so.
    FindControl<QComboBox>(form, 1484)->setCurrentIndex(1);
    Click(form, 1488);
    EXPECT_EQ(m_responder->LastText(), Text(38707));
}

TEST_F(QueryScreen, HeadCountListsMissingStudentsByCentre) {
    auto [form, counts] = Open<CVerificationNumFormView, CVerificationNumListView>(704);
    // The window has a second list, for the students. Open returns one list, so this one is looked
    // up separately.
    CVerificationNumStuListView* students = nullptr;
    for (CView* v : Doc().GetLastOpenedFrame()->GetViews())
        if (auto* s = dynamic_cast<CVerificationNumStuListView*>(v))
            students = s;
    ASSERT_NE(students, nullptr);
    // With no subject chosen, the run is refused with a message.
    Click(form, 1368);
    EXPECT_EQ(m_responder->LastText(), Text(61422));
    auto* tree = FindControl<CMyTreeCtrl>(form, 1110);
    QTreeWidgetItem* maths = tree->topLevelItem(0)->child(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(maths).center());
    auto* centres = FindControl<CMyTreeCtrl>(form, 1112);
    // Choosing the subject filled the centre tree. The test picks no centre, and the run still
    // covers both.
    ASSERT_EQ(centres->topLevelItem(0)->childCount(), 2);
    m_responder->Clear();
    Click(form, 1368);
    ASSERT_TRUE(form->WaitForRuns(60000));
    EXPECT_EQ(m_responder->LastText(), Text(183));
    EXPECT_TRUE(Enabled(form, 1368));
    QTableWidget* c = counts->List();
    ASSERT_EQ(c->rowCount(), 2);
    EXPECT_EQ(c->item(0, 1)->text(), "東區");
    // 東區 has 40 students, and the next column counts those missing, here 003 alone. 西區 has none
    // missing.
    EXPECT_EQ(c->item(0, 3)->text(), "40");
    EXPECT_EQ(c->item(0, 4)->text(), "1");
    EXPECT_EQ(c->item(1, 4)->text(), "0");
    QTableWidget* s = students->List();
    ASSERT_EQ(s->rowCount(), 1);
    EXPECT_EQ(s->item(0, 1)->text(), "003");
    EXPECT_EQ(s->item(0, 5)->text(), Text(61351));

    // A server that cannot be reached ends the run with 104; "核查" comes back.
    CDatabaseSettings bad;
    // Port 1 on the local machine normally has no listener, so the connection is refused quickly.
    // Only the settings file changes between the two clicks, so the second run has to read it
    // again.
    bad.server = "127.0.0.1";
    bad.port = "1";
    bad.user = "nobody";
    ASSERT_TRUE(WriteDatabaseSettings(m_folder + "/config.ini", bad));
    m_responder->Clear();
    Click(form, 1368);
    ASSERT_TRUE(form->WaitForRuns(60000));
    EXPECT_EQ(m_responder->Texts(), (std::vector<CString>{Text(104)}));
    EXPECT_TRUE(Enabled(form, 1368));
    // A failed run must end like a finished one, or the button would stay disabled and the form
    // would think it is still busy.
    EXPECT_FALSE(form->Running());
}

TEST_F(QueryScreen, ScreenshotsInThreeLanguages) {
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        // Set before the windows are opened, so that their labels are built in this language.
        SetUiLanguage(lang);
        auto [form, list] = Open<CFindCharFormView, CFindCharListView>(705);
        QTreeWidget* tree = FindControl<QTreeWidget>(form, 1110);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
        Search(form);
        Shot("query-results", lang);
        auto [imageForm, imageList] = Open<CFindImageFormView, CFindImageListView>(708);
        // Both filters are empty, so the whole subject is listed.
        Click(imageForm, 1488);
        Shot("query-images", lang);
        auto [headForm, headList] = Open<CVerificationNumFormView, CVerificationNumListView>(704);
        auto* subjects = FindControl<CMyTreeCtrl>(headForm, 1110);
        QTest::mouseClick(subjects->viewport(), Qt::LeftButton, {},
                          subjects->visualItemRect(subjects->topLevelItem(0)->child(0)).center());
        Click(headForm, 1368);
        // The picture has to show the finished lists, not a run half way.
        ASSERT_TRUE(headForm->WaitForRuns(60000));
        Shot("query-headcount", lang);
        m_responder->Clear();
    }
    // The language belongs to the whole process, so it is put back for tests that compare
    // Traditional Chinese texts.
    SetUiLanguage(kLangTraditional);
}

}  // namespace
