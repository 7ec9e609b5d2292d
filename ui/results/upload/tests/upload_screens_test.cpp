// The upload dialog (432) and the file-server settings dialog (468) driven
// as a user would, against the throwaway MariaDB server, the loopback
// marking platform and the loopback FTP server; screenshots of both in the
// three languages.
#include <sys/socket.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "../../../project/tests/ScreenFixture.h"
#include "afx/profile.h"
#include "afx/testing/ServiceCheck.h"
#include "element/Course.h"
#include "element/IdenParms.h"
#include "qtafx/testing/Screenshot.h"
#include "ui/results/upload/UploadCommands.h"
#include "ui/results/upload/UploadDetailedDlg.h"
#include "ui/results/upload/UploadServerSettingDlg.h"
#include "ui/results/upload/tests/UploadFixture.h"

using namespace project_test;
namespace fs = std::filesystem;

namespace {

// The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the directory cannot be
// taken for a place marker. The second call then puts the language number in %3, as in
// "upload-468-1.png" for name "468" and language 1.
void Shot(QWidget& w, const QString& name, int lang) {
    karvelo_test::SaveCaptioned(w,
                                QString("%1/upload-%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, name).arg(lang));
}

// Takes connections and answers nothing, so a request stays in hand.
class SilentServer {
public:
    // The port is written in the constructor body, after both members have had their default
    // values. Moved to the initializer list, the call would run before m_port is set to 0, and the
    // port would be lost.
    SilentServer() { m_socket = upload_test::ListenOnLoopback(m_port); }
    ~SilentServer() { close(m_socket); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    // Owned by this object and closed in its destructor, so the object has to stay in scope for as
    // long as a request is meant to hang.
    int m_socket = -1;
    int m_port = 0;
};

// Gives the tests a database named after m_alias, an exam with a single course, and a dialog held
// in m_holder. The usual order in a test is AddStudents, UseTestFtp where the file server is
// needed, then Open, because the dialog takes its lists and settings from what is there by then.
class UploadScreens : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be asked for here
        // before any service is used.
        if (IsSkipped())
            return;
        m_url = upload_test::Env("KARVELO_TEST_PLATFORM_URL");
        if (m_url.empty())
            KARVELO_SERVICE_MISSING("no loopback platform");
        m_alias = NewAlias();
        ASSERT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + m_alias.str() + "`"));
        // Used just for the text of the CREATE TABLE statement; RunSql is what sends it.
        CMySQLOperation op;
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), m_alias.str()));
        ASSERT_TRUE(
            karvelo_test::RunSql("CREATE TABLE course_info (id INT AUTO_INCREMENT PRIMARY KEY, "
                                 "course_info VARCHAR(200), ftpaddress VARCHAR(100))",
                                 m_alias.str()));
        // Made from the process id and the last four characters of the alias, so that runs sharing
        // one platform keep separate records: process 4321 with an alias ending in 0007 gives
        // "S4321p0007". It goes in the ftpaddress column, and the archive test later finds it as a
        // folder name in the platform's record.
        m_paperId = "S" + std::to_string(getpid()) + "p" + m_alias.Right(4).str();
        // The course_info value is the four arguments of CCourse::New below joined by underscores,
        // so the two have to be changed together. Its second and fourth parts also make the
        // "sx_lk" of the table and folder names used in the tests.
        ASSERT_TRUE(
            karvelo_test::RunSql("INSERT INTO course_info (course_info, ftpaddress) VALUES "
                                 "('數學_sx_理科_lk', '" +
                                     m_paperId + "')",
                                 m_alias.str()));
        m_exam.SetName("Midterm");
        ASSERT_TRUE(m_exam.SetOtherName(m_alias));
        m_exam.SetCutPath(CString((m_dir.path() + "/cut").toStdString()), 0);
        m_course = CCourse::New("數學", "sx", "理科", "lk");
        m_exam.push_back(m_course);
        Frame();  // fetches the recognition parameters
        // The pointer is read on the next line, so a null has to end SetUp here.
        ASSERT_NE(g_pIdenParms, nullptr);
        // The count is global and would leak into later tests, so the old value is kept for
        // TearDown. Tests run with 0 unless they set their own, as the archive test does with 20.
        m_savedCount = g_pIdenParms->compression_count;
        g_pIdenParms->compression_count = 0;
    }
    // Runs after a skipped or failed SetUp too, hence the check of g_pIdenParms. The dialog goes
    // first because it was opened on the course in m_exam, which is cleared further down, and on
    // the frame, which belongs to the base fixture.
    void TearDown() override {
        m_holder.reset();
        if (g_pIdenParms)
            g_pIdenParms->compression_count = m_savedCount;
        m_exam.clear_mem();
        ScreenTest::TearDown();
    }

    // Numbers start at 101, and odd ones go to centre A01, even ones to B02. AddStudents(3, "v")
    // therefore gives v101 and v103 in A01 and v102 in B02. A student needs both a result row with
    // a page image and a stu_info row with the centre. Another call in the same test needs another
    // prefix to avoid repeating numbers.
    void AddStudents(int count, const std::string& prefix) {
        CMySQLOperation op = m_database();
        // The result table carries the course's name parts, so it has to be set before the insert.
        // The change stays on this local object.
        op.m_result_info = "sx_lk_result_info";
        for (int i = 1; i <= count; ++i) {
            const std::string a = prefix + std::to_string(100 + i);
            const fs::path page = fs::path(m_dir.path().toStdString()) / "pages" / (a + ".png");
            upload_test::WritePage(page);
            // The values are positional, so their order and number have to stay as they are. The
            // fourth is the path of the page just written, and the expected 1 is the result of one
            // insert.
            ASSERT_EQ(
                op.operate_info(m_alias,
                                std::vector<CString>{CString(a), CString(a), "A_B", CString(page.string()),
                                                     "A", "0", "0", "0", "0", "0", "0", "1", ".", "0"},
                                kTableResult, kOpInsert),
                1);
            ASSERT_TRUE(
                karvelo_test::RunSql("INSERT INTO stu_info (stu_name, stu_admission, stu_center_no) "
                                     "VALUES ('x', '" +
                                         a + "', '" + (i % 2 ? "A01" : "B02") + "')",
                                     m_alias.str()));
        }
    }

    // Sets the exam and the platform address anew at each call, so a test that wants another
    // address has to set it after Open, not before. The result is null when opening is refused;
    // otherwise m_holder owns the dialog, and tests take the pointer again after each further
    // call.
    CUploadDetailedDlg* Open() {
        Frame().m_currentExam = &m_exam;
        Frame().m_apiBase = CString(m_url + "/exam");
        return OpenUploadDetailedDlg(m_holder, Frame(), m_course, &Frame(), m_database);
    }
    // Waits up to 60 seconds for both signs of a finished run: nothing running and the start
    // button usable again. It is also true before a run begins, so it proves something only
    // because a click on start sets the running state before it returns.
    bool Idle(CUploadDetailedDlg* dlg) {
        return SpinUntil([dlg] { return !dlg->IsRunning() && dlg->GetDlgItem(1662)->isEnabled(); }, 60000);
    }
    CString ButtonText(CDialog* dlg, int id) { return dlg->GetDlgItemText(id); }
    // A run's end that says it completed.
    static bool Done(const CString& text) { return text.Find(kUploadFinishedText) == 0; }
    // Writes straight into the frame's settings through the reference. Tests call it before
    // opening a dialog so that the dialog starts with these values. An unset port variable becomes
    // 0, since atoi returns 0 for text without a number.
    void UseTestFtp() {
        CFtpServerSettings& s = Frame().m_ftpSettings;
        s.serverAddress = CString(upload_test::Env("KARVELO_TEST_FTP_HOST"));
        s.port = std::atoi(upload_test::Env("KARVELO_TEST_FTP_PORT").c_str());
        s.userName = CString(upload_test::Env("KARVELO_TEST_FTP_USER"));
        s.password = CString(upload_test::Env("KARVELO_TEST_FTP_PASSWORD"));
    }

    std::string m_url, m_paperId;
    CString m_alias;
    CExamination m_exam;
    CCourse* m_course = nullptr;
    std::unique_ptr<CUploadDetailedDlg> m_holder;
    // Starts at 20 so that TearDown has a usable value to write back even if SetUp ended before
    // the real one was saved.
    int m_savedCount = 20;
};

TEST_F(UploadScreens, StartListsEachUploadedStudentAndReuploadAsksFirst) {
    AddStudents(3, "v");
    CUploadDetailedDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // Rows are grouped by centre, not by number: v103 stands before v102 because it belongs to
    // A01.
    EXPECT_EQ(Column(dlg->PendingGrid(), 0), (std::vector<CString>{"A01", "A01", "B02"}));
    EXPECT_EQ(Column(dlg->PendingGrid(), 1), (std::vector<CString>{"v101", "v103", "v102"}));
    EXPECT_EQ(ButtonText(dlg, 1662), Text(267));
    EXPECT_FALSE(dlg->GetDlgItem(1660)->isEnabled());
    EXPECT_FALSE(dlg->GetDlgItem(1659)->isEnabled());

    // The platform refuses v102 first: its row stays, marked failed, and
    // "continue" sends only it.
    const fs::path refusal =
        fs::path(upload_test::Env("KARVELO_TEST_PLATFORM_DATA")) / "uploadstatus" / "v102.json";
    // The file has to be there before the click, since the platform looks at it while the run is
    // under way.
    upload_test::WriteFile(refusal, R"({"codeid":"0002"})");
    Click(*dlg, 1662);
    // Checked before Idle runs the event loop, so the buttons must have changed within the click
    // itself.
    EXPECT_FALSE(dlg->GetDlgItem(1662)->isEnabled());
    EXPECT_TRUE(dlg->GetDlgItem(1659)->isEnabled());
    ASSERT_TRUE(Idle(dlg));
    // Has to go before the second click, or v102 would be refused again and "continue" could never
    // finish.
    fs::remove(refusal);
    EXPECT_EQ(m_responder->LastText().Find(UploadText(kMsgStudentsNotSent, 1)), 0);
    EXPECT_FALSE(Done(m_responder->LastText()));
    EXPECT_EQ(Column(dlg->PendingGrid(), 1), std::vector<CString>{"v102"});
    EXPECT_EQ(Column(dlg->PendingGrid(), 2), std::vector<CString>{Text(262)});
    EXPECT_EQ(ButtonText(dlg, 1662), Text(268));
    Click(*dlg, 1662);
    ASSERT_TRUE(Idle(dlg));
    EXPECT_TRUE(Done(m_responder->LastText()));
    EXPECT_EQ(Column(dlg->UploadedGrid(), 1), (std::vector<CString>{"v101", "v103", "v102"}));
    // The numbering goes on across runs: two students from the first run, then v102 as number 3
    // from the second.
    EXPECT_EQ(Column(dlg->UploadedGrid(), 0), (std::vector<CString>{"1", "2", "3"}));
    EXPECT_EQ(Column(dlg->UploadedGrid(), 2), (std::vector<CString>{Text(260), Text(260), Text(260)}));
    // The header counts as a row, so 1 means that no student is left.
    EXPECT_EQ(dlg->PendingGrid()->GetRowCount(), 1);
    EXPECT_EQ(ButtonText(dlg, 1662), Text(268));
    EXPECT_TRUE(dlg->GetDlgItem(1660)->isEnabled());
    // Two runs have ended by now, one with a refusal and one complete, and the value is 1.
    EXPECT_EQ(Frame().m_uploadDone.load(), 1);

    // Continue with everything sent: a run that finds nothing and ends.
    Click(*dlg, 1662);
    ASSERT_TRUE(Idle(dlg));
    EXPECT_TRUE(Done(m_responder->LastText()));

    // Re-upload all: No changes nothing; Yes sends all three again.
    m_responder->Clear();
    m_responder->QueueAnswer(IDNO);
    Click(*dlg, 1660);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(264)});
    EXPECT_EQ(karvelo_test::QueryRows("SELECT COUNT(*) FROM sx_lk_upload_info", m_alias.str())[0][0], "3");
    m_responder->QueueAnswer(IDYES);
    Click(*dlg, 1660);
    ASSERT_TRUE(Idle(dlg));
    ASSERT_GE(m_responder->Texts().size(), 3u);
    EXPECT_EQ(m_responder->Texts()[1], Text(264));
    EXPECT_TRUE(Done(m_responder->LastText()));
    // Still 3 and not 6: sending everything again replaces the earlier records instead of adding
    // to them.
    EXPECT_EQ(karvelo_test::QueryRows("SELECT COUNT(*) FROM sx_lk_upload_info", m_alias.str())[0][0], "3");
    EXPECT_EQ(Column(dlg->UploadedGrid(), 0), (std::vector<CString>{"1", "2", "3"}));
}

TEST_F(UploadScreens, DefaultArchiveCountSendsResultsToThePlatformAndArchivesToTheFileServer) {
    // Undoes the 0 from SetUp, which TearDown would otherwise leave in force for this test; the
    // archives checked below depend on it.
    g_pIdenParms->compression_count = 20;  // as installed
    UseTestFtp();
    const fs::path ftpRoot = upload_test::Env("KARVELO_TEST_FTP_ROOT");
    const fs::path record = upload_test::Env("KARVELO_TEST_PLATFORM_RECORD_DIR");
    ASSERT_FALSE(ftpRoot.empty() || record.empty()) << "no loopback FTP server or platform";
    AddStudents(3, "d");
    // Below this folder come the centre and then the student, so the paths in the loop have to
    // match the centres AddStudents deals out, such as B02 for the even d102.
    const fs::path store = fs::path(m_exam.GetCutPath().str()) / "exam/exam_pic" / m_alias.str() / "sx_lk";
    for (const char* s : {"A01/d101", "B02/d102", "A01/d103"})
        upload_test::WritePage(store / s / "q1.png");
    CUploadDetailedDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    Click(*dlg, 1662);
    ASSERT_TRUE(Idle(dlg));
    // The end says it is done and where everything went.
    const CString said = m_responder->LastText();
    EXPECT_TRUE(Done(said)) << said.str();
    EXPECT_NE(said.Find((m_url + "/exam/fileupload").c_str()), -1) << said.str();
    EXPECT_NE(said.Find(("ftp://127.0.0.1:" + upload_test::Env("KARVELO_TEST_FTP_PORT") + "/" +
                         m_alias.str() + "/sx_lk")
                            .c_str()),
              -1)
        << said.str();
    // The platform has every student's results, the file server the archives.
    for (const char* a : {"d101", "d102", "d103"})
        EXPECT_TRUE(fs::exists(record / "fileupload" / m_alias.Mid(1).str() / m_paperId / a / "fields.json")) << a;
    const fs::path remote = ftpRoot / m_alias.str() / "sx_lk";
    // Three students stay below the count of 20, so there is one archive for each centre. It bears
    // the number of the last student in it: d103.zip holds d101 and d103, while d102.zip holds
    // d102 alone.
    EXPECT_EQ(upload_test::ArchiveFolders(remote / "A01" / "d103.zip"), (std::set<std::string>{"d101", "d103"}));
    EXPECT_EQ(upload_test::ArchiveFolders(remote / "B02" / "d102.zip"), (std::set<std::string>{"d102"}));
    EXPECT_EQ(Column(dlg->UploadedGrid(), 1), (std::vector<CString>{"d101", "d103", "d102"}));
    EXPECT_EQ(dlg->PendingGrid()->GetRowCount(), 1);

    // A student the platform refuses is not uploaded and nothing says done.
    AddStudents(4, "e");
    upload_test::WritePage(store / "B02/e104/q1.png");
    for (const char* s : {"A01/e101", "B02/e102", "A01/e103"})
        upload_test::WritePage(store / s / "q1.png");
    const fs::path refusal =
        fs::path(upload_test::Env("KARVELO_TEST_PLATFORM_DATA")) / "uploadstatus" / "e102.json";
    // Here codeid is an object, while the first test uses a plain string; the dialog has to take
    // both forms as a refusal.
    upload_test::WriteFile(refusal, R"({"codeid":{"0001":"0001"}})");
    // Opened again so that the pending list takes in the students just added to the database.
    dlg = Open();
    Click(*dlg, 1662);
    ASSERT_TRUE(Idle(dlg));
    fs::remove(refusal);
    EXPECT_FALSE(Done(m_responder->LastText())) << m_responder->LastText().str();
    EXPECT_EQ(m_responder->LastText().Find(UploadText(kMsgStudentsNotSent, 1)), 0);
    EXPECT_EQ(Column(dlg->PendingGrid(), 1), std::vector<CString>{"e102"});
    EXPECT_EQ(Column(dlg->PendingGrid(), 2), std::vector<CString>{Text(262)});
    // A refused student must leave no upload record, because such a record would make the next
    // opening treat the student as sent.
    EXPECT_EQ(karvelo_test::QueryRows("SELECT COUNT(*) FROM sx_lk_upload_info WHERE stu_admission = 'e102'",
                                      m_alias.str())[0][0],
              "0");
    // The FTP root outlives the test, so the whole folder of this alias is removed, one level
    // above the course folder.
    fs::remove_all(remote.parent_path());
}

TEST_F(UploadScreens, StopEndsARequestThePlatformNeverAnswers) {
    AddStudents(2, "t");
    CUploadDetailedDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    SilentServer silent;
    // Set after Open, which would have put the real platform's address back.
    Frame().m_apiBase = CString(silent.Url() + "/exam");
    Click(*dlg, 1662);
    EXPECT_TRUE(dlg->IsRunning());
    Click(*dlg, 1659);
    ASSERT_TRUE(Idle(dlg));
    EXPECT_FALSE(Done(m_responder->LastText())) << m_responder->LastText().str();
    // The header and both students: a stopped run leaves them pending, and the uploaded grid below
    // has its header alone.
    EXPECT_EQ(dlg->PendingGrid()->GetRowCount(), 3);
    EXPECT_EQ(dlg->UploadedGrid()->GetRowCount(), 1);
}

TEST_F(UploadScreens, OpeningNeedsAnExamAndCentreNumbersAndNothingPendingSaysSo) {
    // Calls the opening function directly, because Open would first set the frame's current exam
    // and so hide this case.
    EXPECT_EQ(OpenUploadDetailedDlg(m_holder, Frame(), m_course, &Frame(), m_database), nullptr);
    EXPECT_EQ(m_responder->LastText(), Text(174));
    // A student without a centre number is enough to keep the dialog from opening; the queued No
    // answers the question that comes up.
    ASSERT_TRUE(karvelo_test::RunSql("INSERT INTO stu_info (stu_name, stu_admission) VALUES ('x', 'w1')",
                                     m_alias.str()));
    m_responder->QueueAnswer(IDNO);
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(m_responder->LastText(), Text(61334));
    // With no students at all nothing lacks a centre number, so the dialog opens, and it is the
    // start button that reports there is nothing to send.
    ASSERT_TRUE(karvelo_test::RunSql("DELETE FROM stu_info", m_alias.str()));
    CUploadDetailedDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    Click(*dlg, 1662);
    EXPECT_EQ(m_responder->LastText(), Text(265));
    EXPECT_FALSE(dlg->IsRunning());
}

TEST_F(UploadScreens, KeyWorkbookButtonOffersTheEditorOrPutsTheWorkbook) {
    UseTestFtp();
    CUploadDetailedDlg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    int editorAsked = 0;
    Doc().SetCommandHandler(32876, [&] { ++editorAsked; });
    // No key.xls exists yet, so the click leads to a question instead of an upload, and Yes asks
    // for the editor through command 32876.
    m_responder->QueueAnswer(IDYES);
    Click(*dlg, 1669);
    EXPECT_EQ(m_responder->LastText(), Text(308));
    // The command may arrive after the click has returned, so the test runs the event loop until
    // the handler has counted it.
    EXPECT_TRUE(SpinUntil([&] { return editorAsked == 1; }, 5000));
    EXPECT_FALSE(dlg->isVisible());

    // The editor request hid the dialog; it is shown again to go on with the same one.
    dlg->show();
    const fs::path key =
        fs::path(m_exam.GetCutPath().str()) / "exam/exam_pic" / m_alias.str() / "sx_lk/object/key.xls";
    upload_test::WriteFile(key, "key workbook");
    // The panel as typed is what the upload uses: a wrong password fails.
    auto* password = dlg->GetDlgItem<QLineEdit>(1666);
    password->setText("wrong");
    Choose(*dlg, 1484, 2);
    Click(*dlg, 1669);
    ASSERT_TRUE(Idle(dlg));
    EXPECT_EQ(m_responder->LastText(), Text(235));
    // The choice made in the panel reaches the frame even though the upload itself failed.
    EXPECT_EQ(Frame().m_uploadPathType, 2);

    password->setText(upload_test::Env("KARVELO_TEST_FTP_PASSWORD").c_str());
    Click(*dlg, 1669);
    ASSERT_TRUE(Idle(dlg));
    EXPECT_EQ(m_responder->LastText(), Text(183));
    // With choice 2 the remote path repeats the local one below the cut path. The archive test
    // makes no choice and finds its files directly under the alias.
    const fs::path remote = fs::path(upload_test::Env("KARVELO_TEST_FTP_ROOT")) / "exam/exam_pic" /
                            m_alias.str() / "sx_lk/object/key.xls";
    EXPECT_EQ(upload_test::ReadFile(remote), "key workbook");
    fs::remove_all(fs::path(upload_test::Env("KARVELO_TEST_FTP_ROOT")) / "exam/exam_pic" / m_alias.str());
}

TEST_F(UploadScreens, SettingsRoundTripThroughConfigIni) {
    const CString ini = Frame().GetConfigIniPath();
    // Without the file the dialog has to show its defaults, which the first step checks.
    fs::remove(ini.GetString());
    ModalScript script;
    // Steps are queued before the dialog opens because the opening call does not return until the
    // dialog is closed. Done() afterwards shows that the step really ran, since its checks would
    // otherwise be missed in silence.
    script.Then([&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(1695), "administrator");
        EXPECT_EQ(d.GetDlgItemText(1694), "21");
        auto* combo = d.GetDlgItem<QComboBox>(1484);
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_EQ(FromQString(combo->currentText()), "/" + Text(283) + "/" + Text(284));
        Type(d, 1695, "somebody");
        Click(d, 2);
    });
    OpenUploadServerSettingDlg(Frame(), &Frame());
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(fs::exists(ini.GetString()));

    script.Then([&](CDialog& d) {
        Type(d, 1693, "ftp.example.org");
        // Above 65535, the highest port number, so OK must refuse it and leave the dialog open for
        // the correction that follows in the same step.
        Type(d, 1694, "70000");
        Type(d, 1695, "uploader");
        Type(d, 1696, "s3cret");
        Choose(d, 1484, 2);
        Click(d, 1);  // the port is refused; the dialog stays
        EXPECT_EQ(m_responder->LastText(), Text(37507));
        Type(d, 1694, "2121");
        Click(d, 1);
    });
    EXPECT_EQ(OpenUploadServerSettingDlg(Frame(), &Frame()), IDOK);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(GetPrivateProfileString("server", "upload_path_type", "", 10, ini), "2");
    EXPECT_EQ(GetPrivateProfileString("server", "port", "", 10, ini), "2121");
    EXPECT_EQ(GetPrivateProfileString("server", "user_name", "", 60, ini), "uploader");
    // The password must not stand in the file as typed, though the frame holds it in plain form
    // and the next opening shows it again.
    EXPECT_EQ(upload_test::ReadFile(ini.GetString()).find("s3cret"), std::string::npos);
    EXPECT_EQ(Frame().m_uploadPathType, 2);
    EXPECT_EQ(Frame().m_ftpSettings.password, "s3cret");

    // Cancel after editing leaves the file as it was; an over-long user
    // name cannot be typed.
    const std::string before = upload_test::ReadFile(ini.GetString());
    script.Then([&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(1696), "s3cret");
        // Sixty characters are typed and 49 stay, so the limit acts during typing and not on OK.
        Type(d, 1695, QString(60, 'u'));
        EXPECT_EQ(d.GetDlgItemText(1695).GetLength(), 49);
        Choose(d, 1484, 1);
        Click(d, 2);
    });
    OpenUploadServerSettingDlg(Frame(), &Frame());
    EXPECT_EQ(upload_test::ReadFile(ini.GetString()), before);
}

TEST_F(UploadScreens, ConnectionTestRunsBesideTheDialog) {
    UseTestFtp();
    const CString ini = Frame().GetConfigIniPath();
    CFtpServerSettings s = Frame().m_ftpSettings;
    // The server's settings are now in both the frame and the file, so the first connection test
    // can run with nothing typed.
    ASSERT_TRUE(WriteUploadServerSettings(ini, s, 1));
    ModalScript script;
    script.Then([&](CDialog& d) {
        auto& dlg = static_cast<CUploadServerSettingDlg&>(d);
        Click(d, 1661);
        EXPECT_TRUE(SpinUntil([&] { return !dlg.IsTesting(); }, 30000));
        // The message can come a little after the test has ended, so it gets its own wait. The
        // result is not checked here because the next line compares the text and shows it on
        // failure.
        SpinUntil([&] { return m_responder->LastText() == Text(257); }, 5000);
        EXPECT_EQ(m_responder->LastText(), Text(257));
        Type(d, 1696, "wrong");
        Click(d, 1661);
        EXPECT_FALSE(d.GetDlgItem(1)->isEnabled());  // busy while it tests
        EXPECT_TRUE(SpinUntil([&] { return m_responder->LastText() == Text(235); }, 30000));
        // The server's own reply, with FTP code 530 for a failed login, comes just before the
        // final message. The size is checked first because size() - 2 on a shorter list would wrap
        // round to a huge index.
        const auto texts = m_responder->Texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_NE(texts[texts.size() - 2].Find("530"), -1) << texts[texts.size() - 2].GetString();
        Click(d, 2);
    });
    OpenUploadServerSettingDlg(Frame(), &Frame());
    EXPECT_TRUE(script.Done());
}

TEST_F(UploadScreens, ScreenshotsInThreeLanguages) {
    AddStudents(6, "g");
    UseTestFtp();
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        InstallMessageBoxConvention();
        // Records left by the previous language would shorten the pending list, so the table is
        // dropped and the idle picture shows all six students each time.
        ASSERT_TRUE(karvelo_test::RunSql("DROP TABLE IF EXISTS sx_lk_upload_info", m_alias.str()));
        // Idle, then four students uploaded and the rest in hand.
        CUploadDetailedDlg* dlg = Open();
        ASSERT_NE(dlg, nullptr);
        Shot(*dlg, "432-idle", lang);
        ASSERT_TRUE(
            karvelo_test::RunSql("CREATE TABLE IF NOT EXISTS sx_lk_upload_info (id INT AUTO_INCREMENT "
                                 "PRIMARY KEY, stu_admission VARCHAR(50), local_path TEXT, net_path TEXT)",
                                 m_alias.str()));
        // Marks the first four result rows as sent by copying their number and image path. Four of
        // the six students then count as uploaded, and g105 and g106 stay pending.
        ASSERT_TRUE(
            karvelo_test::RunSql("INSERT INTO sx_lk_upload_info (stu_admission, local_path, net_path) "
                                 "SELECT stu_admission, image_path, '1' FROM sx_lk_result_info "
                                 "WHERE id <= 4",
                                 m_alias.str()));
        // The dialog reads the records when it opens, so it has to be opened again to show the
        // four.
        dlg = Open();
        SilentServer silent;
        Frame().m_apiBase = CString(silent.Url() + "/exam");
        Click(*dlg, 1662);
        // The silent server holds the first request open, so the picture catches the run midway
        // however fast the machine is.
        Shot(*dlg, "432-uploading", lang);
        EXPECT_TRUE(dlg->GetDlgItem(1659)->isEnabled());
        // Done while the silent server is still in scope and before the settings dialog opens, so
        // no run is left going behind it.
        m_holder.reset();  // ends the request in hand

        ModalScript script;
        script.Then([&](CDialog& d) {
            Shot(d, "468", lang);
            Click(d, 2);
        });
        OpenUploadServerSettingDlg(Frame(), &Frame());
        EXPECT_TRUE(script.Done());
    }
}

}  // namespace
