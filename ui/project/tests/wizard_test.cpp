// The new-exam wizard driven as a user would, against the test server; and
// the subject and path management commands built on its pages.
#include <unistd.h>

#include <QCheckBox>
#include <QRadioButton>

#include "ScreenFixture.h"
#include "afx/profile.h"
#include "element/Course.h"
#include "element/Dictionary.h"
#include "element/TextRules.h"
#include "ui/project/CreateExamCutPathDlg.h"
#include "ui/project/CreateExamInfoDlg.h"
#include "ui/project/CreateExamSelectCourseDlg.h"
#include "ui/project/students/CreateExamStudentInfoDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/services/ConfigIni.h"

using namespace project_test;
using karvelo_test::QueryRows;
using karvelo_test::RunSql;

namespace {

// Drives the real commands through scripted dialogs. Each step of a ModalScript handles one
// dialog, in the order they open, and Run starts the command with that script. SetUp gives the
// main frame its dictionaries and one current exam with a database of its own; the tests then
// compare the frame's lists with what the server holds.
class Wizard : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped())
            return;
        CMainFrame& f = Frame();
        // The order matters: the tests choose by row, so subject rows 0, 1 and 2 are 語文, 數學 and
        // 物理, and grade 1 is 高二.
        f.m_subjectDictionary.push_back(CCourse::New("語文", "yuwen", "綜合", "zh"));
        f.m_subjectDictionary.push_back(CCourse::New("數學", "shuxue", "綜合", "zh"));
        f.m_subjectDictionary.push_back(CCourse::New("物理", "wuli", "理科", "lk"));
        f.m_gradeDictionary.push_back(CGrade::New("高一", "gaoyi"));
        f.m_gradeDictionary.push_back(CGrade::New("高二", "gaoer"));
        f.m_typeDictionary.push_back(CType::New("綜合", "zh"));
        f.m_typeDictionary.push_back(CType::New("理科", "lk"));
        m_existing = NewAlias();
        RunSql("CREATE DATABASE " + m_existing.str());
        // A table of the test's own inside the existing exam's database. If a cancelled wizard
        // dropped that database, even to make it again, this table would be gone.
        RunSql("CREATE TABLE keep (v INT)", m_existing.str());
        auto* exam = CExamination::New("已有考試", m_existing, "高一");
        // The flag on the exam and the frame's m_currentExam pointer both mark the current exam,
        // so they are set together. The exam is only in memory here; no exam_info row is written
        // for it.
        exam->SetIsCurrent(1);
        f.m_examList.push_back(exam);
        f.m_currentExam = exam;
    }

    // Page 1: the three fields, then a button.
    static ModalScript::Step Basic(const QString& name, const QString& alias, int grade, int button) {
        // Captured by value, because the step runs later, when the dialog is open and the
        // arguments of this call are gone.
        return [=](CDialog& d) {
            EXPECT_EQ(d.GetTemplateId(), 313);
            Type(d, 1016, name);
            Type(d, 1017, alias);
            Choose(d, 1018, grade);
            Click(d, button);
        };
    }
    // The template id is checked before the click, so a page that opens out of order is reported
    // at the step that met it. The same button id can mean different things on different pages:
    // 1019 is Next on page 313 but adds the selected subjects on page 314.
    static ModalScript::Step Press(int templateId, int button) {
        return [=](CDialog& d) {
            EXPECT_EQ(d.GetTemplateId(), templateId);
            Click(d, button);
        };
    }
    // The cut-path page offers these places.
    void UsePlaces(std::vector<CString> roots) { m_places = std::move(roots); }
    void SetPlaceSourceForNextPages() {
        // The command builds the cut-path page itself, so a test cannot reach the object
        // beforehand and sets the default source instead. The lambda reads m_places when the page
        // asks, so UsePlaces may be called before or after this.
        CCreateExamCutPathDlg::SetDefaultPlaceSource([this] {
            CCutPathPlaces places;
            places.roots = m_places;
            return places;
        });
    }
    // A negative place leaves the page's own choice alone. Button 1055 goes back to the student
    // page, 1 finishes and 2 cancels.
    ModalScript::Step CutPath(int place, int button) {
        return [=](CDialog& d) {
            // Casting to a reference throws if another page is open, so the step cannot go on with
            // the wrong one.
            auto& page = dynamic_cast<CCreateExamCutPathDlg&>(d);
            EXPECT_EQ(page.GetTemplateId(), 319);
            if (place >= 0)
                ClickRadio(page.DriveRadio(place));
            Click(d, button);
        };
    }
    // Databases made since `before` under the names this test can type
    // (other test programs make their own at the same time).
    std::vector<std::string> NewDatabases(const std::vector<std::string>& before) {
        const std::string ours = "ktscr" + std::to_string(::getpid());
        std::vector<std::string> added;
        for (const std::string& db : Databases()) {
            // rfind with position 0 matches only at the start, so this tests for a prefix. Names
            // in `before` are left out, which removes the existing exam's database made in SetUp.
            if (db.rfind(ours, 0) == 0 && std::find(before.begin(), before.end(), db) == before.end())
                added.push_back(db);
        }
        return added;
    }

    CString m_existing;
    std::vector<CString> m_places;
};

TEST_F(Wizard, FinishMakesOneExamDatabaseOneRowTheSubjectsAndTheCurrentExam) {
    CMainFrame& f = Frame();
    const CString alias = NewAlias();
    // Taken before the wizard runs, so that the only difference afterwards is what the wizard
    // made.
    const auto before = Databases();
    // A work screen whose caption follows the current exam.
    ASSERT_TRUE(Doc().OpenChildView(kViewStudentInfo, "x"));
    ModalScript script;
    script.Then(Basic("期末考試", ToQString(alias), 1, 1019))
        .Then([](CDialog& d) {
            auto& page = dynamic_cast<CCreateExamSelectCourseDlg&>(d);
            EXPECT_FALSE(page.GetDlgItem(1)->isVisible());
            // Rows 0 and 2 are 語文 and 物理; leaving out the middle one shows that the selection is
            // followed rather than the whole dictionary taken.
            SelectRows(page.DictionaryGrid(), {0, 2});
            Click(d, 1019);
            EXPECT_EQ(Column(page.ExamGrid(), 0), (std::vector<CString>{"語文", "物理"}));
            Click(d, 1023);
        })
        .Then(Press(315, 1040))
        .Then([this](CDialog& d) {
            auto& page = dynamic_cast<CCreateExamCutPathDlg&>(d);
            // A new exam's cut path is the home folder, offered first.
            EXPECT_TRUE(page.DriveRadio(0)->isVisible());
            EXPECT_TRUE(page.DriveRadio(0)->isChecked());
            EXPECT_EQ(page.DriveRadio(0)->text(), ToQString(m_places[0] + " " + Text(278)));
            // Two places are offered, so the third radio button stays hidden.
            EXPECT_FALSE(page.DriveRadio(2)->isVisible());
            // The second place is chosen because the first is already checked; the saved path then
            // proves that the click counted.
            ClickRadio(page.DriveRadio(1));
            Click(d, 1);
        });
    UsePlaces({DefaultDriveRoot(), "/media/usb/"});
    SetPlaceSourceForNextPages();
    Run(32803, script);

    EXPECT_TRUE(Texts().empty()) << (Texts().empty() ? "" : Texts().front().str());
    EXPECT_EQ(NewDatabases(before), std::vector<std::string>{alias.str()});
    EXPECT_EQ(QueryRows("SELECT course_info FROM course_info ORDER BY id", alias.str()),
              (std::vector<std::vector<std::string>>{{"語文_yuwen_綜合_zh"}, {"物理_wuli_理科_lk"}}));
    const auto rows = QueryRows("SELECT exam_info FROM exam_info ORDER BY id", m_libs.str());
    // Two rows although SetUp stored none: finishing writes the whole exam list, the existing exam
    // first and the new one after it.
    ASSERT_EQ(rows.size(), 2u);
    // The row begins with name, alias and grade, and the cut path stands near its end. The field
    // between them is left unchecked.
    EXPECT_EQ(rows[1][0].rfind("期末考試_" + alias.str() + "_高二_", 0), 0u) << rows[1][0];
    EXPECT_NE(rows[1][0].find("_/media/usb/_0"), std::string::npos) << rows[1][0];
    ASSERT_EQ(f.m_examList.size(), 2);
    auto* exam = dynamic_cast<CExamination*>(f.m_examList.item(1));
    // The current exam has to be the very object in the list, not a copy, and the flag of the
    // earlier exam has to be cleared.
    EXPECT_EQ(f.m_currentExam, exam);
    EXPECT_EQ(exam->GetIsCurrent(), 1);
    EXPECT_EQ(dynamic_cast<CExamination*>(f.m_examList.item(0))->GetIsCurrent(), 0);
    EXPECT_EQ(exam->size(), 2);
    EXPECT_EQ(exam->GetCutPath(), "/media/usb/");
    EXPECT_EQ(f.GetActiveChild()->windowTitle(), "期末考試");
}

TEST_F(Wizard, TheStudentPageIsTheThirdPageAndWorksOnTheWizardsExam) {
    CMainFrame& f = Frame();
    const CString alias = NewAlias();
    // Another exam to copy students from; the student page reaches the
    // server through the program folder's config.ini.
    CDatabaseSettings settings;
    // Pairs each settings field with the environment variable that holds its value. The file has
    // to be written before the wizard opens the student page, which reads it.
    for (auto [field, name] : {std::pair{&settings.server, "KARVELO_TEST_DB_HOST"},
                               {&settings.port, "KARVELO_TEST_DB_PORT"},
                               {&settings.user, "KARVELO_TEST_DB_USER"},
                               {&settings.password, "KARVELO_TEST_DB_PASSWORD"}})
        *field = qgetenv(name).toStdString();
    ASSERT_TRUE(WriteDatabaseSettings(GetProgramFolder() + "/config.ini", settings));
    const CString other = NewAlias();
    RunSql("CREATE DATABASE " + other.str());
    CMySQLOperation op;
    // The table name is set before create_table so that the table made is the stu_info the insert
    // below fills.
    op.m_stu_info = "stu_info";
    RunSql(op.create_table(kTableStudent).str(), other.str());
    RunSql("INSERT INTO stu_info (stu_name, stu_admission) VALUES ('乙', '2')", other.str());
    // Takes index 1 of the list, behind the existing exam; the wizard's exam then makes the third
    // entry checked at the end.
    f.m_examList.push_back(CExamination::New("另一考試", other, "高一"));
    ModalScript script;
    script.Then(Basic("期末考試", ToQString(alias), 0, 1019))
        .Then(Press(314, 1023))
        .Then([&](CDialog& d) {
            auto& page = dynamic_cast<CCreateExamStudentInfoDlg&>(d);
            EXPECT_EQ(page.GetTemplateId(), 315);
            // The wizard's exam, whose database the first page made.
            ASSERT_NE(page.m_exam, nullptr);
            EXPECT_EQ(page.m_exam->GetOtherName(), alias);
            EXPECT_TRUE(Exists(alias));
            EXPECT_TRUE(d.GetDlgItem(1029)->isVisible());
            EXPECT_TRUE(d.GetDlgItem(1040)->isVisible());
            // Copying is disabled until there is something to copy; the step then selects an exam
            // and ticks 1027 before it clicks 1039.
            EXPECT_FALSE(d.GetDlgItem(1039)->isEnabled());
            // The grid offers the exams that are not current; the students
            // of the one chosen go into the wizard's exam.
            auto* grid = d.GetDlgItem<CGridCtrl>(1470);
            ASSERT_EQ(grid->GetRowCount(), 2);
            // The existing exam is current and so not offered, which makes row 0 the other exam
            // with its single student.
            SelectRows(grid, {0});
            d.GetDlgItem<QCheckBox>(1027)->click();
            Click(d, 1039);
            EXPECT_EQ(Texts(), std::vector<CString>{Text(183)});
            // Goes back to the subject page, so that the next steps enter the student page a
            // second time.
            Click(d, 1029);
        })
        .Then(Press(314, 1023))
        .Then([](CDialog& d) {
            // Shown again: its opening steps ran again.
            EXPECT_EQ(d.GetTemplateId(), 315);
            EXPECT_TRUE(d.GetDlgItem(1040)->isVisible());
            Click(d, 1040);
        })
        .Then(CutPath(-1, 1055))
        .Then([](CDialog& d) {
            EXPECT_EQ(d.GetTemplateId(), 315);
            // Finishing from the student page finishes the wizard.
            Click(d, 1);
        });
    UsePlaces({"/home/jo/"});
    SetPlaceSourceForNextPages();
    Run(32803, script);
    ASSERT_EQ(f.m_examList.size(), 3);
    EXPECT_EQ(f.m_currentExam->GetOtherName(), alias);
    // One row only: going back and forth after the copy neither lost the student nor copied it
    // twice.
    EXPECT_EQ(QueryRows("SELECT stu_name, stu_admission FROM stu_info", alias.str()),
              (std::vector<std::vector<std::string>>{{"乙", "2"}}));
}

// The first Next already makes a database under the first alias. Going back, changing the alias
// and pressing Next again must leave only the second one. The later steps walk from the cut-path
// page back to the subjects and forward again, to show that passing the pages twice makes nothing
// more.
TEST_F(Wizard, BackRenameNextLeavesOneDatabaseUnderTheNewNameAndKeepsTheChoices) {
    CMainFrame& f = Frame();
    const CString first = NewAlias();
    const CString second = NewAlias();
    const auto before = Databases();
    ModalScript script;
    script.Then(Basic("期中考試", ToQString(first), 0, 1019))
        .Then([](CDialog& d) {
            auto& page = dynamic_cast<CCreateExamSelectCourseDlg&>(d);
            SelectRows(page.DictionaryGrid(), {1});
            Click(d, 1019);
            Click(d, 1024);
        })
        .Then([&](CDialog& d) {
            // The page shows what was written; the alias changes.
            EXPECT_EQ(d.GetDlgItemText(1016), "期中考試");
            EXPECT_EQ(d.GetDlgItemText(1017), first);
            Type(d, 1017, ToQString(second));
            Click(d, 1019);
        })
        .Then([](CDialog& d) {
            auto& page = dynamic_cast<CCreateExamSelectCourseDlg&>(d);
            // The subject chosen before the rename is still there, so the renamed exam is the same
            // one and not a fresh start.
            EXPECT_EQ(Column(page.ExamGrid(), 0), std::vector<CString>{"數學"});
            Click(d, 1023);
        })
        .Then(Press(315, 1040))
        .Then(CutPath(-1, 1055))
        .Then(Press(315, 1029))
        .Then(Press(314, 1023))
        .Then(Press(315, 1040))
        .Then(CutPath(0, 1));
    UsePlaces({"/home/jo/"});
    SetPlaceSourceForNextPages();
    Run(32803, script);
    EXPECT_TRUE(Texts().empty()) << (Texts().empty() ? "" : Texts().front().str());
    EXPECT_EQ(NewDatabases(before), std::vector<std::string>{second.str()});
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(QueryRows("SELECT course_info FROM course_info", second.str()),
              (std::vector<std::vector<std::string>>{{"數學_shuxue_綜合_zh"}}));
    EXPECT_EQ(f.m_currentExam->GetOtherName(), second);
    EXPECT_EQ(f.m_currentExam->GetCutPath(), "/home/jo/");
}

TEST_F(Wizard, CancelOnEveryPageLeavesNoNewDatabaseAndDropsNoOtherOne) {
    CMainFrame& f = Frame();
    UsePlaces({"/home/jo/"});
    const auto before = Databases();
    const CString alias = NewAlias();
    struct Case {
        const char* name;
        std::vector<ModalScript::Step> steps;
    };
    // All cases use the same alias. A database left behind by one case would not only show in its
    // own check but also get the alias refused in the next one.
    const Case cases[] = {
        {"first page", {Basic("期末", ToQString(alias), 0, 2)}},
        {"second page", {Basic("期末", ToQString(alias), 0, 1019), Press(314, 2)}},
        {"student page", {Basic("期末", ToQString(alias), 0, 1019), Press(314, 1023), Press(315, 2)}},
        {"cut-path page",
         {Basic("期末", ToQString(alias), 0, 1019), Press(314, 1023), Press(315, 1040), CutPath(-1, 2)}},
        {"back on the first page",
         {Basic("期末", ToQString(alias), 0, 1019), Press(314, 1024), Press(313, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalScript script;
        for (const auto& step : c.steps)
            script.Then(step);
        SetPlaceSourceForNextPages();
        Run(32803, script);
        EXPECT_EQ(NewDatabases(before), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(f.m_examList.size(), 1);
    }
    // Aliases of what exists already are refused before anything is made,
    // and cancelling then drops nothing.
    for (const QString& taken : {ToQString(m_existing), QString("exam_libs"), QString("mysql")}) {
        SCOPED_TRACE(taken.toStdString());
        // Clears the messages of the round before, so that the count below is for this alias
        // alone.
        m_responder->Clear();
        ModalScript script;
        script.Then([&](CDialog& d) {
            Type(d, 1016, "期末");
            Type(d, 1017, taken);
            Click(d, 1019);
            EXPECT_EQ(d.GetEndCode(), 0);  // still open
            // The refused page is still open, so the same step has to close it; a second step
            // would wait for a new dialog.
            Click(d, 2);
        });
        Run(32803, script);
        EXPECT_EQ(Texts().size(), 1u);
    }
    EXPECT_TRUE(Exists(m_existing));
    // The answer "0" can only come from a table that still exists, so this shows the database was
    // left alone.
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM keep", m_existing.str())[0][0], "0");
    EXPECT_TRUE(Exists(m_libs));
    EXPECT_EQ(f.m_currentExam->GetOtherName(), m_existing);
}

// Both commands show a wizard page on its own, for the current exam: the buttons that move between
// pages are hidden, and button 1 saves at once.
TEST_F(Wizard, SubjectManagementSavesTheCurrentExamsSubjectsAndPathManagementItsCutPath) {
    CMainFrame& f = Frame();
    ModalScript subjects;
    subjects.Then([](CDialog& d) {
        auto& page = dynamic_cast<CCreateExamSelectCourseDlg&>(d);
        EXPECT_FALSE(page.GetDlgItem(1023)->isVisible());
        EXPECT_FALSE(page.GetDlgItem(1024)->isVisible());
        Click(d, 1171);
        Click(d, 1171);  // twice: each subject once
        EXPECT_EQ(Column(page.ExamGrid(), 0), (std::vector<CString>{"語文", "數學", "物理"}));
        SelectRows(page.ExamGrid(), {0});
        // Takes the selected 語文 out again, which leaves the two subjects checked in memory and in
        // the database.
        Click(d, 1020);
        Click(d, 1);
    });
    Run(32808, subjects);
    EXPECT_EQ(f.m_currentExam->size(), 2);
    EXPECT_EQ(QueryRows("SELECT course_info FROM course_info ORDER BY id", m_existing.str()),
              (std::vector<std::vector<std::string>>{{"數學_shuxue_綜合_zh"}, {"物理_wuli_理科_lk"}}));

    UsePlaces({"/home/jo/", "/media/usb/", "/mnt/share/"});
    ModalScript path;
    path.Then([](CDialog& d) {
        auto& page = dynamic_cast<CCreateExamCutPathDlg&>(d);
        EXPECT_FALSE(page.GetDlgItem(1055)->isVisible());
        // The third of three places, so the saved path cannot be the one offered first.
        ClickRadio(page.DriveRadio(2));
        Click(d, 1);
    });
    SetPlaceSourceForNextPages();
    Run(32872, path);
    EXPECT_EQ(f.m_currentExam->GetCutPath(), "/mnt/share/");
    const auto rows = QueryRows("SELECT exam_info FROM exam_info", m_libs.str());
    // The list holds one exam, so saving it gives one row, now with the new path.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0][0].find("_/mnt/share/_0"), std::string::npos) << rows[0][0];
    EXPECT_TRUE(Texts().empty());
}

}  // namespace

namespace {

TEST_F(Wizard, TheProjectCommandsAreWiredAndTheOthersStillSaySo) {
    for (unsigned id : {32796u, 32798u, 32803u, 32808u, 32810u, 32872u})
        EXPECT_TRUE(Doc().HasCommandHandler(id)) << id;
    // Template and project management are the exam commands' own.
    for (unsigned id : {32819u, 32817u}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Doc().HasCommandHandler(id));
        m_responder->Clear();
        // Sent through the router as a menu choice would be; a command without a handler answers
        // with message 39144 instead of doing nothing.
        Frame().Router().SendCommand(id);
        EXPECT_EQ(Texts(), std::vector<CString>{Text(39144)});
    }
}

TEST_F(Wizard, TheBasicPageInModifyModeChecksTheAliasAndTouchesNoDatabase) {
    CMainFrame& f = Frame();
    const CString alias = NewAlias();
    // The page is built directly, without a command. The mode and the exam have to be set before
    // ShowPage, whose opening steps fill the fields from them.
    CCreateExamInfoDlg page(&f.m_gradeDictionary, &f.m_examList, m_database);
    page.m_modifyMode = 1;
    page.m_exam = f.m_currentExam;
    ModalScript script;
    script.Then([&](CDialog& d) {
        EXPECT_FALSE(d.GetDlgItem(1019)->isVisible());
        EXPECT_EQ(d.GetDlgItemText(1017), m_existing);
        // Refused with 61313, the same reason the workbook import gives for this alias. The end
        // code stays 0, so the page is still open for the second try.
        Type(d, 1017, "x;drop");
        Click(d, 1);
        EXPECT_EQ(d.GetEndCode(), 0);
        Type(d, 1017, ToQString(alias));
        Click(d, 1);
    });
    EXPECT_EQ(page.ShowPage(), IDOK);
    EXPECT_EQ(Texts(), std::vector<CString>{Text(61313)});
    // The page hands its results back in its own members. The exam keeps its old alias, as checked
    // below, so applying the change is left to the caller. The grade was not touched in the script
    // and comes from the exam.
    EXPECT_EQ(page.m_alias, alias);
    EXPECT_EQ(page.m_grade, "高一");
    EXPECT_FALSE(Exists(alias));
    EXPECT_EQ(f.m_currentExam->GetOtherName(), m_existing);
}

}  // namespace

namespace {

TEST_F(Wizard, NoCommandSavesTheListsAfterTheyCouldNotBeRead) {
    // Two exams are stored; the program's read of them fails (nothing
    // answers on port 1), so its lists are empty.
    ASSERT_TRUE(karvelo_test::RunSql(
        "CREATE TABLE exam_info (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, exam_info VARCHAR(500));"
        "INSERT INTO exam_info (exam_info) VALUES ('A_a_G_t_/p/_0'), ('B_b_G_t_/p/_0')",
        m_libs.str()));
    const CString ini = CString(m_dir.path().toStdString()) + "/config.ini";
    // Sends the program to a port where nothing listens, while the test's own queries still reach
    // the real server.
    WritePrivateProfileString("data_base", "server_name", "127.0.0.1", ini);
    WritePrivateProfileString("data_base", "port", "1", ini);
    EXPECT_FALSE(Frame().LoadExamsAndDictionaries());
    ASSERT_TRUE(Frame().m_listsReadFailed);
    // With a current exam in place, the commands cannot stop for want of one; what stops them has
    // to be the failed read.
    Frame().m_currentExam = CExamination::New("Current", "cur", "G");
    Frame().m_examList.push_back(Frame().m_currentExam);
    // Has no steps; it is here to record any dialog that opens, and the check after the loop
    // expects none.
    ModalScript script;
    for (unsigned id : {32796u, 32798u, 32803u, 32808u, 32872u}) {
        SCOPED_TRACE(id);
        m_responder->Clear();
        Frame().Router().SendCommand(id);
        EXPECT_EQ(Texts(), std::vector<CString>{Text(kMsgListsNotRead)});
    }
    EXPECT_TRUE(script.Shown().empty());
    // Both stored exams are still there. Saving the list in memory, which holds only the exam
    // added above, would have replaced them.
    EXPECT_EQ(karvelo_test::QueryRows("SELECT COUNT(*) FROM exam_info", m_libs.str()),
              (std::vector<std::vector<std::string>>{{"2"}}));
}

}  // namespace
