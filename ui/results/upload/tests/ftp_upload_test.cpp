// The FTP side against the loopback FTP server (pyftpdlib) and the
// throwaway MariaDB server: the answer-key workbook in each remote layout,
// failures of the link, and the archive upload beside a recognition run.
#include <set>

#include "afx/testing/ServiceCheck.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "logic/Dataset.h"
#include "ui/results/upload/FtpLink.h"
#include "ui/results/upload/FtpObject.h"
#include "ui/results/upload/KeyUpload.h"
#include "ui/results/upload/RecognitionUpload.h"
#include "ui/results/upload/tests/UploadFixture.h"

namespace {

using namespace upload_test;

// Judges an FTP upload by what lies on the server's disk: tests read the files back under
// m_ftpRoot, past the link, so an upload that merely claims success is caught.
class FtpUploadTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        if (IsSkipped())
            return;
        if (m_ftpRoot.empty())
            KARVELO_SERVICE_MISSING("no loopback FTP server");
        // This comes before the paths below because it sets m_alias: with an empty alias the first
        // of them would name the FTP root itself, and TearDown removes each listed path with all
        // it holds.
        MakeExam();
        // Every test keeps its remote folders apart by its exam alias.
        m_remove.push_back(fs::path(m_ftpRoot) / m_alias.str());
        m_remove.push_back(fs::path(m_ftpRoot) / "exam" / "exam_pic" / m_alias.str());
    }

    // Each call puts a new recorder in m_recorder, so the checks after a run see that run's
    // messages alone; m_uploadDone is shared by the runs of a test.
    std::shared_ptr<CUploadThreadParam> KeyParam(const CUploadSettings& settings) {
        auto param = std::make_shared<CUploadThreadParam>();
        param->settings = settings;
        param->target = m_target;
        param->stop->store(0);
        param->uploadDone = &m_uploadDone;
        param->observer = m_recorder = std::make_shared<RunRecorder>();
        return param;
    }
    // Runs the upload on a thread of its own and waits for it, so rc and the recorder's fields can
    // be read afterwards without a lock. The result is 0 on success and 1 on a failure.
    int PutKey(const CUploadSettings& settings, const fs::path& key) {
        int rc = -1;
        auto param = KeyParam(settings);
        std::thread([&] { rc = KeyUploadThreadProc(param, CString(key.string())); }).join();
        return rc;
    }
};

TEST_F(FtpUploadTest, KeyWorkbookLandsAtTheLayoutPathOfEachTypeAndReplacesTheEarlierOne) {
    const std::string exam = m_alias.str();
    // Type 1 has no exam level: its subject folder is this test's alone.
    m_target.subjectAlias = CString("k" + m_paperId);
    const std::string subject = m_target.SubjectFolderName().str();
    // The folders SetUp lists for removal go by exam alias and do not cover this one, which lies
    // directly under the FTP root.
    m_remove.push_back(fs::path(m_ftpRoot) / subject);
    // The paths carry no leading slash, because an absolute path joined to m_ftpRoot would replace
    // the root.
    const struct {
        int type;
        std::string path;
    } cases[] = {{0, exam + "/" + subject + "/object/key.xls"},
                 {1, subject + "/object/key.xls"},
                 {2, "exam/exam_pic/" + exam + "/" + subject + "/object/key.xls"}};
    const fs::path key = m_dir / "key.xls";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CUploadSettings settings = Settings();
        settings.uploadPathType = c.type;
        EXPECT_EQ(RemoteKeyPath(c.type, m_target), CString("/" + c.path));
        WriteFile(key, "first workbook");
        ASSERT_EQ(PutKey(settings, key), 0) << m_recorder->ended;
        EXPECT_EQ(ReadFile(fs::path(m_ftpRoot) / c.path), "first workbook");
        WriteFile(key, "second, longer workbook");
        ASSERT_EQ(PutKey(settings, key), 0);
        EXPECT_EQ(ReadFile(fs::path(m_ftpRoot) / c.path), "second, longer workbook");
        EXPECT_EQ(m_recorder->ended, UploadText(kMsgUploadDone).str());
        EXPECT_EQ(m_recorder->positions, (std::vector<int>{0, 1, 2, 3}));
        // A flag and not a count: it reads 1 here after two, four and six uploads. It says that
        // the thread is over, and is set after a failed upload too.
        EXPECT_EQ(m_uploadDone.load(), 1);
        EXPECT_FALSE(GetFtpLink().IsConnected());
    }
}

TEST_F(FtpUploadTest, WrongPasswordBusyLinkAndMissingFileEndWithoutDone) {
    const fs::path key = m_dir / "key.xls";
    WriteFile(key, "workbook");
    CUploadSettings wrong = Settings();
    wrong.ftp.password = "not-the-password";
    EXPECT_EQ(PutKey(wrong, key), 1);
    EXPECT_EQ(m_recorder->ended, UploadText(kMsgFtpFailed).str());
    ASSERT_EQ(m_recorder->messages.size(), 1u);
    // 530 is the FTP reply for a login that failed; the server's own answer has to reach the user,
    // beside the general text in ended.
    EXPECT_NE(m_recorder->messages[0].find("530"), std::string::npos) << m_recorder->messages[0];
    EXPECT_EQ(m_uploadDone.load(), 1);

    // While one user holds the link, another is refused and the first keeps
    // its connection.
    {
        CFtpLinkUse first;
        ASSERT_TRUE(first.Held());
        const CUploadSettings s = Settings();
        // The link's calls answer 1 for success and 0 for an error, while the thread procedures
        // return 0 for success.
        ASSERT_EQ(first.Connect(s.ftp.serverAddress, s.ftp.userName, s.ftp.password, s.ftp.port), 1);
        // PutKey runs on another thread and is joined here, so a busy link has to be refused at
        // once: if it waited for its turn, it would wait for this very thread and the test would
        // hang.
        EXPECT_EQ(PutKey(Settings(), key), 1);
        EXPECT_EQ(m_recorder->ended, UploadText(kMsgFtpFailed).str());
        EXPECT_EQ(m_recorder->messages, std::vector<std::string>{UploadText(kMsgLinkBusy).str()});
        EXPECT_TRUE(first->IsConnected());
        // Making a folder needs a working connection, so this proves more than IsConnected: the
        // refused upload did not disturb the session.
        EXPECT_EQ(first->CreateRemoteDirectory(CString("/" + m_alias.str())), 1);
        EXPECT_EQ(first->CreateRemoteDirectory(CString("/" + m_alias.str())), 1);  // exists: no error
    }
    EXPECT_FALSE(GetFtpLink().IsConnected());

    // A key workbook that cannot be read is a failed put, never "done".
    EXPECT_EQ(PutKey(Settings(), m_dir / "no-such-key.xls"), 1);
    EXPECT_NE(m_recorder->ended.find("no-such-key.xls"), std::string::npos) << m_recorder->ended;
}

TEST_F(FtpUploadTest, LinkCallsWithoutAConnectionAreErrorsAndAFailedFolderClosesIt) {
    CFtpLinkUse use;
    ASSERT_TRUE(use.Held());
    EXPECT_EQ(use->CreateRemoteDirectory("/x"), 0);
    EXPECT_FALSE(use->GetLastError().IsEmpty());
    // The local file exists, so the failed put below can be blamed on the lack of a connection and
    // not on the file.
    WriteFile(m_dir / "f.bin", "x");
    EXPECT_EQ(use->PutFile(CString((m_dir / "f.bin").string()), "/x/f.bin"), 0);

    const CUploadSettings s = Settings();
    ASSERT_EQ(use.Connect(s.ftp.serverAddress, s.ftp.userName, s.ftp.password, s.ftp.port), 1);
    // A name that could end the command line is refused, and the link with it.
    EXPECT_EQ(use->CreateRemoteDirectory(CString("/" + m_alias.str() + "\r\nDELE x")), 0);
    // FTP ends a command at CR LF, so this name sent as it stands would have carried DELE x as a
    // second command.
    EXPECT_FALSE(use->IsConnected());
    ASSERT_EQ(use.Connect(s.ftp.serverAddress, s.ftp.userName, s.ftp.password, s.ftp.port), 1);
    // A file where the folder should be.
    WriteFile(fs::path(m_ftpRoot) / m_alias.str(), "a file");
    // A folder that is already there counts as made, as the test above shows with its second call;
    // a file of the same name does not, so the two cases have to be told apart.
    EXPECT_EQ(use->CreateRemoteDirectory(CString("/" + m_alias.str())), 0);
    EXPECT_FALSE(use->IsConnected());
    fs::remove(fs::path(m_ftpRoot) / m_alias.str());
}

TEST(FtpFileQueue, ClearingFreesEveryRecordAndTellsTheOwnerOnlyWhenItRemovedAny) {
    // Declared outside the block because the object may still post while it is destroyed; the
    // vector has to outlive it.
    std::vector<unsigned> posted;
    {
        CFtpObject object([&](unsigned message) { posted.push_back(message); });
        EXPECT_EQ(object.m_fileQueue.Clear(), 0);
        EXPECT_TRUE(posted.empty());
        for (int i = 0; i < 100000; ++i)
            object.m_fileQueue.Push("/l", "/r");
        object.m_deleteQueue.Push("/l", "/r");
        EXPECT_EQ(object.m_fileQueue.Size(), 100000);
        EXPECT_EQ(object.m_fileQueue.Clear(), 100000);
        EXPECT_EQ(posted, std::vector<unsigned>{1138});
        EXPECT_EQ(object.m_deleteQueue.Clear(), 1);
        EXPECT_TRUE(object.m_localName.IsEmpty());
        object.m_fileQueue.Push("/l", "/r");
    }
    // Since the check above one more message has come, from clearing the delete queue and
    // destroying the object with a record still queued, taken together.
    EXPECT_EQ(posted, (std::vector<unsigned>{1138, 1138}));
}

// The archive upload beside a recognition run.
class RecognitionUploadTest : public FtpUploadTest {
protected:
    void SetUp() override {
        FtpUploadTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, just as a skip does;
        // without both questions the lines below would run on a half-made exam.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The exam and course must name the same alias, cut folder and subject as m_target,
        // because the upload works from them while the tests work out the expected paths from
        // m_target.
        m_exam.SetOtherName(m_alias);
        m_exam.SetCutPath(m_target.cutPath, 0);
        m_course = CCourse::New("數學", "sx", "理科", "lk");
        m_param = std::make_shared<CRecognitionThreadParam>();
        m_param->exam = &m_exam;
        m_param->course = m_course;
        m_param->dataset = &m_dataset;
        // 0 means that the recognition run is still going; a test sets 1 when the upload should
        // finish what is left and return.
        m_param->flags->idle = 0;
        m_param->uploadMode = 1;
        m_context.settings = Settings();
        m_context.settings.compressionCount = 20;
        m_context.settings.uploadPathType = 1;
        m_context.uploadDone = &m_uploadDone;
        m_context.showMessage = [this](const CString& text) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(text.str());
        };
        m_context.recheckMs = 20;
    }
    void TearDown() override {
        CElement::Delete(m_course);
        FtpUploadTest::TearDown();
    }
    // A student's cut-image folder with one image.
    std::string Student(const std::string& centre, int n) {
        const std::string a = centre + "s" + std::to_string(1000 + n);
        WritePage(fs::path(m_target.StoreFolder().str()) / centre / a / "q1.png");
        return a;
    }
    std::vector<std::string> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // Holds for layout type 0, which has the exam level; SetUp chooses type 1, so a test that uses
    // this sets type 0 first.
    fs::path RemoteSubject() const { return fs::path(m_ftpRoot) / m_alias.str() / "sx_lk"; }

    CExamination m_exam;
    CCourse* m_course = nullptr;
    CTempletDataset m_dataset;
    RecognitionThreadParamPtr m_param;
    CResultUploadContext m_context;
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// 45 students at 20 to an archive make 20 + 20 + 5, and an archive bears the name of its last
// student: indexes 19, 39 and 44. The first two go out during the run; the part-filled third has
// to wait for its end.
TEST_F(RecognitionUploadTest, FortyFiveSheetsGoInArchivesOfTwentyWhileTheRunGoesAndTheRestAtItsEnd) {
    m_context.settings.uploadPathType = 0;
    std::vector<std::string> students;
    for (int i = 1; i <= 45; ++i)
        students.push_back(Student("001", i));
    // One student is recorded already: packed and put again, no second row.
    ASSERT_TRUE(
        karvelo_test::RunSql("CREATE TABLE sx_lk_upload_info (id INT AUTO_INCREMENT PRIMARY KEY, "
                             "stu_admission VARCHAR(50), local_path TEXT, net_path TEXT)",
                             m_alias.str()));
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO sx_lk_upload_info (stu_admission, local_path, net_path) "
                             "VALUES ('" +
                                 students[4] + "', 'earlier', 'earlier')",
                             m_alias.str()));
    int rc = -1;
    std::thread upload([&] { rc = ResultUploadThreadProc(m_param, m_context); });
    for (int i = 0; i < 45; ++i) {
        m_param->uploadQueue->Push(CString("001," + students[static_cast<size_t>(i)]));
        if (i == 39) {
            // Two archives go while the run is still going.
            const fs::path second = RemoteSubject() / "001" / (students[39] + ".zip");
            for (int t = 0; t < 500 && !fs::exists(second); ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(fs::exists(second));
            EXPECT_EQ(m_uploadDone.load(), 0);
        }
    }
    m_param->flags->idle = 1;  // the run is over
    // The flag is set first, so that the thread finds it when it wakes.
    m_context.flags->Wake();
    upload.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kUploadFinishedText});
    EXPECT_EQ(m_uploadDone.load(), 1);
    EXPECT_FALSE(GetFtpLink().IsConnected());

    std::set<std::string> archives;
    for (const auto& e : fs::directory_iterator(RemoteSubject() / "001"))
        archives.insert(e.path().filename().string());
    EXPECT_EQ(archives,
              (std::set<std::string>{students[19] + ".zip", students[39] + ".zip", students[44] + ".zip"}));
    const std::set<std::string> last = ArchiveFolders(RemoteSubject() / "001" / (students[44] + ".zip"));
    EXPECT_EQ(last, (std::set<std::string>(students.begin() + 40, students.end())));

    const auto rows = Rows("SELECT stu_admission, local_path, net_path FROM sx_lk_upload_info ORDER BY id");
    ASSERT_EQ(rows.size(), 45u);
    EXPECT_EQ(rows[0][1], "earlier");
    // The row put in beforehand has the lowest id, so the first new student comes second. A
    // student's row names the whole archive: the local zip and its path on the server, which
    // starts with a slash.
    EXPECT_EQ(rows[1], (std::vector<std::string>{
                           students[0], m_target.StoreFolder().str() + "/001/" + students[19] + ".zip",
                           "/" + m_alias.str() + "/sx_lk/001/" + students[19] + ".zip"}));
}

TEST_F(RecognitionUploadTest, TwoCentresNeverShareAnArchiveAndModeTwoDrainsTheQueue) {
    m_param->uploadMode = 2;
    // With the run already over, the call drains what was queued beforehand and returns, so it
    // needs no thread of its own.
    m_param->flags->idle = 1;
    m_context.settings.compressionCount = 3;
    // Layout type 1 from SetUp has no exam level: sx_lk lies directly under the FTP root, outside
    // the folders listed there for removal.
    m_remove.push_back(fs::path(m_ftpRoot) / "sx_lk");
    std::vector<std::string> a, b;
    for (int i = 1; i <= 4; ++i) {
        a.push_back(Student("A01", i));
        b.push_back(Student("B02", i));
        // The centres alternate in the queue, so archives of three filled in plain queue order
        // would mix them.
        m_param->uploadQueue->Push(CString("A01," + a.back()));
        m_param->uploadQueue->Push(CString("B02," + b.back()));
    }
    EXPECT_EQ(ResultUploadThreadProc(m_param, m_context), 0);
    EXPECT_EQ(m_param->uploadQueue->Size(), 0u);
    for (const char* centre : {"A01", "B02"}) {
        std::set<std::string> packed;
        for (const auto& e : fs::directory_iterator(fs::path(m_ftpRoot) / "sx_lk" / centre)) {
            for (const std::string& folder : ArchiveFolders(e.path())) {
                EXPECT_EQ(folder.substr(0, 3), centre) << e.path();
                packed.insert(folder);
            }
        }
        EXPECT_EQ(packed.size(), 4u) << centre;
    }
    // Nothing in this test creates the table, so the upload has done it; 2 centres times 4
    // students make 8 rows.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sx_lk_upload_info")[0][0], "8");
    EXPECT_EQ(Messages(), std::vector<std::string>{kUploadFinishedText});
}

TEST_F(RecognitionUploadTest, FailuresAreReportedAndRecordNothing) {
    // A count of 0 would never take an entry: the thread ends at once.
    m_context.settings.compressionCount = 0;
    m_param->uploadQueue->Push("001,x");
    EXPECT_EQ(ResultUploadThreadProc(m_param, m_context), 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{UploadText(kMsgBadCompressionCount).str()});
    EXPECT_EQ(m_uploadDone.load(), 1);
    EXPECT_EQ(m_param->uploadQueue->Size(), 1u);

    // The put fails (a folder holds the archive's name): no rows, and the
    // end says how many students did not go.
    m_messages.clear();
    m_param->uploadQueue->Clear();
    m_param->uploadMode = 2;
    m_context.settings.compressionCount = 2;
    m_context.settings.uploadPathType = 0;
    const std::string s1 = Student("001", 1), s2 = Student("001", 2);
    // The archive takes the name of its last student, s2, so a folder of that name on the server
    // makes the put fail.
    fs::create_directories(RemoteSubject() / "001" / (s2 + ".zip"));
    m_param->uploadQueue->Push(CString("001," + s1));
    m_param->uploadQueue->Push(CString("001," + s2));
    EXPECT_EQ(ResultUploadThreadProc(m_param, m_context), 1);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind(UploadText(kMsgPutFailed, "").str(), 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], UploadText(kMsgStudentsNotPut, 2).str());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sx_lk_upload_info")[0][0], "0");

    // The centre's folder cannot be made (a file holds its name): 235, the
    // link is closed and the thread ends.
    m_messages.clear();
    WriteFile(RemoteSubject() / "B02", "a file");
    m_param->uploadQueue->Push(CString("B02," + Student("B02", 1)));
    EXPECT_EQ(ResultUploadThreadProc(m_param, m_context), 1);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1], UploadText(kMsgFtpFailed).str());
    EXPECT_FALSE(GetFtpLink().IsConnected());
    EXPECT_EQ(m_uploadDone.load(), 1);

    // The database cannot be reached: said, and the link is given back.
    m_messages.clear();
    m_context.settings.database = [this] {
        CMySQLOperation op = Operation();
        op.m_passwd = "not-the-password";
        return op;
    };
    m_param->uploadQueue->Push(CString("001," + s1));
    EXPECT_EQ(ResultUploadThreadProc(m_param, m_context), 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{UploadText(kMsgDbConnectFailed).str()});
    EXPECT_FALSE(GetFtpLink().IsConnected());
    // A temporary user gets the link, so the failed run has let go of it and not merely
    // disconnected.
    EXPECT_TRUE(CFtpLinkUse().Held());
}

}  // namespace
