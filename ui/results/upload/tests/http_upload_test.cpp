// The result upload over HTTP against the loopback marking platform and the
// throwaway MariaDB server: the lists the dialog shows, the multipart form
// as the platform received it (a golden file), the confirmation, and what
// is recorded and reported when the platform refuses, answers nonsense or
// goes away; with a compression count the archives go to the loopback FTP
// server and the results to the platform.
#include <sys/socket.h>
#include <unzip.h>

#include <set>

#include "afx/testing/ServiceCheck.h"
#include "ui/results/upload/tests/UploadFixture.h"
#include "ui/shell/services/Base64.h"

namespace {

using namespace upload_test;

// The form as recorded, with what changes from run to run taken out: the
// sequence, this test's paper id, and the file sizes (checked against the
// pages sent).
Json::Value Normalised(const fs::path& fieldsJson, const std::vector<fs::path>& pages) {
    Json::Value v = ParseJson(ReadFile(fieldsJson));
    v.removeMember("seq");
    v["paperid"] = "@paper@";
    for (size_t i = 0; i < pages.size(); ++i) {
        // The platform numbers the pages from 1, so imgfile_1 is pages[0]. A page that did not
        // arrive reads as null here, whose size is 0, and fails the check against the real size
        // before that size is blanked.
        Json::Value& file = v["files"]["imgfile_" + std::to_string(i + 1)];
        EXPECT_EQ(file["size"].asUInt64(), fs::file_size(pages[i])) << fieldsJson;
        file["size"] = 0;
    }
    return v;
}

// Accepts connections and closes each as soon as the request began.
class DroppingServer {
public:
    DroppingServer() {
        // The socket listens before the thread starts, so Url() can be used as soon as the object
        // exists.
        m_socket = ListenOnLoopback(m_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int c = accept(m_socket, nullptr, nullptr);
                if (c < 0 || m_done)
                    break;
                // One read and no reply: the client has begun its request and then finds the
                // connection closed.
                char buffer[512];
                (void)recv(c, buffer, sizeof buffer, 0);
                close(c);
            }
        });
    }
    ~DroppingServer() {
        // The order matters: m_done is set first so that a connection taken at the last moment
        // also ends the loop, shutdown wakes the thread out of accept, which close alone need not
        // do, and the join waits until it has left.
        m_done = true;
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        m_thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Runs the HTTP upload against the platform and reads what the platform recorded. The exam is left
// to each test, because one of them needs a fixed alias.
class HttpUploadTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        if (IsSkipped())
            return;
        if (m_url.empty() || m_record.empty())
            KARVELO_SERVICE_MISSING("no loopback platform");
    }
    // Writes a page image under the test's own folder and returns its path in the form a result
    // row stores it, ready to be joined with others by semicolons.
    std::string Page(const std::string& name, size_t bytes = 0) {
        const fs::path p = m_dir / "pages" / name;
        WritePage(p, bytes);
        return p.string();
    }
    // Waits for the upload thread, so the recorder and the row flags can be read afterwards
    // without a lock. 0 means that the whole upload went through, 1 that something failed.
    int Run(const std::shared_ptr<CUploadThreadParam>& param) {
        int rc = -1;
        std::thread([&] { rc = HttpUploadThreadProc(param); }).join();
        return rc;
    }
};

TEST_F(HttpUploadTest, ThreePendingStudentsArriveAsTheGoldenFormAndAreRecorded) {
    // The alias is fixed because the project id is the alias without its first letter, here 1024,
    // and is compared below.
    MakeExam("p1024");
    // Three pages and a trailing ";"; a discipline mark with absent "0";
    // absent with no centre number; a comma inside a value keeps its column.
    const std::vector<std::string> pagesA = {Page("a1.png"), Page("a2.png"), Page("a3.png")};
    const std::vector<std::string> pagesB = {Page("b1.png")};
    const std::vector<std::string> pagesC = {Page("c1.png"), Page("c2.png")};
    AddSheet({.admission = "20240001",
              .centre = "A01",
              .imagePath = pagesA[0] + ";" + pagesA[1] + ";" + pagesA[2] + ";",
              .discipline = "1",
              .nullFlag = "1",
              .option = "1",
              .skewings = "1.25"});
    AddSheet({.admission = "20240002",
              .centre = "A01",
              .imagePath = pagesB[0],
              .result = "B,D_C",
              .absent = "1",
              .options = "1_2",
              .mult = "1",
              .abFlag = "1",
              .way = "0"});
    // An empty centre is stored as NULL in stu_info, which is not the same as having no row there;
    // both cases end up in group 001.
    AddSheet({.admission = "20240003", .centre = "", .imagePath = pagesC[0] + ";" + pagesC[1], .ab = "B"});

    auto param = Param(Settings());
    // The groups come in the order of their codes, so 001 with the student added last goes first.
    // The order of confirmations, rows and marks further down follows from this.
    ASSERT_EQ(param->groups->size(), 2u);
    EXPECT_EQ((*param->groups)[0].schoolCode, "001");  // no centre number
    EXPECT_EQ((*param->groups)[1].schoolCode, "A01");
    EXPECT_EQ((*param->groups)[1].rows[1].Field(kColResult), "B,D_C");

    EXPECT_EQ(Run(param), 0);
    // Done, and where the results went.
    EXPECT_EQ(m_recorder->ended, std::string(kUploadFinishedText) + "\n" +
                                     Formatted(kMsgResultsSentTo, 3, m_url + "/exam/fileupload"));
    // The run leaves stop at 1; whoever uses the record for another run must put it back to 0
    // first, as the next test does.
    EXPECT_EQ(param->stop->load(), 1);
    EXPECT_EQ(m_uploadDone.load(), 1);

    // The forms, part by part, against the golden file.
    Json::Value got;
    const std::vector<std::pair<std::string, std::vector<std::string>>> sent = {
        {"20240001", pagesA}, {"20240002", pagesB}, {"20240003", pagesC}};
    for (const auto& [admission, pages] : sent)
        got[admission] = Normalised(UploadFolder(admission) / "fields.json",
                                    std::vector<fs::path>(pages.begin(), pages.end()));
    const Json::Value golden =
        ParseJson(ReadFile(fs::path(KARVELO_TEST_DIR) / "tests/golden/fileupload.json"));
    EXPECT_EQ(got, golden) << got.toStyledString();
    // The sizes were compared above; this compares one page byte by byte, the last one, which
    // stands before the trailing semicolon.
    EXPECT_EQ(ReadFile(UploadFolder("20240001") / "imgfile_3"), ReadFile(pagesA[2]));

    // Each POST confirmed with the Base64 values as they are.
    std::vector<std::string> targets;
    for (const Json::Value& r : Requests("/exam/uploadstatus"))
        targets.push_back(r["target"].asString());
    ASSERT_EQ(targets.size(), 3u);
    const std::string project = EncodeQueryIdentifier("1024").str();
    // 1024 in Base64, with both padding signs: the target carries them as they are, not as %3D.
    EXPECT_EQ(project, "MTAyNA==");
    EXPECT_EQ(targets[0], "/exam/uploadstatus?projectid=" + project +
                              "&paperid=" + EncodeQueryIdentifier(CString(m_paperId)).str() +
                              "&exam_num=" + EncodeQueryIdentifier("20240003").str());
    // Some HTTP clients announce a large body with Expect: 100-continue and wait for the server's
    // word before they send it; no form may do so.
    for (const Json::Value& r : Requests("/exam/fileupload"))
        EXPECT_FALSE(r["headers"].isMember("Expect")) << r;

    // upload_info rows with "/" paths, the rows marked and listed.
    const auto rows = Rows("SELECT stu_admission, local_path, net_path FROM sx_lk_upload_info ORDER BY id");
    ASSERT_EQ(rows.size(), 3u);
    // Row 0 is 20240003, whose group went first. Without archives local_path is the row's image
    // path, trailing semicolon included, and net_path is just 1.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"20240001",
                                                 pagesA[0] + ";" + pagesA[1] + ";" + pagesA[2] + ";", "1"}));
    EXPECT_EQ(m_recorder->marks,
              (std::vector<std::pair<std::string, int>>{{"20240003", 1}, {"20240001", 1}, {"20240002", 1}}));
    EXPECT_EQ(m_recorder->added.size(), 3u);
    // The sent flags are what a second run over the same groups goes by.
    for (const CPendingGroup& g : *param->groups)
        for (const CPendingRow& r : g.rows)
            EXPECT_TRUE(r.sent);

    // Loaded again, nothing is pending and the three are listed as uploaded.
    CUploadList list;
    ASSERT_EQ(LoadUploadList(Database(), m_target, list), 0);
    EXPECT_TRUE(list.groups.empty());
    EXPECT_EQ(list.uploadedCount, 3);
    ASSERT_EQ(list.shown.size(), 3u);
    EXPECT_EQ(list.shown[0].admission, "20240003");
}

TEST_F(HttpUploadTest, RefusedUnreadableAndDroppedUploadsStayPendingAndContinueSendsOnlyThem) {
    MakeExam();
    // The platform looks up its prepared replies by student, so the numbers must not meet those of
    // another run: they are made from the process id and the paper id. Process 1234 and paper
    // P1234x2 give 912341234x2, and the first student 912341234x201.
    const std::string base = "9" + std::to_string(getpid() % 100000) + m_paperId.substr(1);
    const std::string ok = base + "01", refused = base + "02", notJson = base + "03";
    for (const std::string& a : {ok, refused, notJson})
        AddSheet({.admission = a, .centre = "A01", .imagePath = Page(a + ".png")});
    // A file under uploadstatus is what the platform answers to that student's confirmation; a
    // student without one is accepted.
    PutData("uploadstatus/" + refused + ".json", R"({"codeid":"0002","message":"no"})");
    PutData("uploadstatus/" + notJson + ".json", "<html>busy</html>");

    auto param = Param(Settings());
    EXPECT_EQ(Run(param), 1);
    // How many did not go, how many went where, and why the last failed.
    EXPECT_EQ(m_recorder->ended, UploadText(kMsgStudentsNotSent, 2).str() + "\n" +
                                     Formatted(kMsgResultsSentTo, 1, m_url + "/exam/fileupload") + "\n" +
                                     UploadText(kMsgLastFailure, "uploadstatus did not answer in JSON").str());
    // A refusal does not end the run: the third student is tried after the second failed.
    EXPECT_EQ(m_recorder->marks,
              (std::vector<std::pair<std::string, int>>{{ok, 1}, {refused, 0}, {notJson, 0}}));
    EXPECT_EQ(Rows("SELECT stu_admission FROM sx_lk_upload_info"),
              (std::vector<std::vector<std::string>>{{ok}}));

    // The platform is gone: nothing is recorded.
    {
        DroppingServer dropping;
        CUploadSettings settings = Settings();
        settings.apiBase = CString(dropping.Url() + "/exam");
        // The copy shares the groups with param, and with them the sent flags, so this run starts
        // with the two students left. stop would be shared in the same way, hence a new one below.
        auto dropped = std::make_shared<CUploadThreadParam>(*param);
        dropped->settings = settings;
        dropped->stop = std::make_shared<std::atomic<int>>(0);
        dropped->observer = m_recorder = std::make_shared<RunRecorder>();
        EXPECT_EQ(Run(dropped), 1);
        EXPECT_EQ(m_recorder->marks, (std::vector<std::pair<std::string, int>>{{refused, 0}, {notJson, 0}}));
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM sx_lk_upload_info")[0][0], "1");
    }

    // The platform takes them now; a second run in the same window sends
    // only the two left.
    std::error_code ec;
    fs::remove(fs::path(m_data) / ("uploadstatus/" + refused + ".json"), ec);
    fs::remove(fs::path(m_data) / ("uploadstatus/" + notJson + ".json"), ec);
    param->stop->store(0);
    param->observer = m_recorder = std::make_shared<RunRecorder>();
    EXPECT_EQ(Run(param), 0);
    EXPECT_EQ(m_recorder->marks, (std::vector<std::pair<std::string, int>>{{refused, 1}, {notJson, 1}}));
    std::multiset<std::string> posted;
    for (const Json::Value& r : Requests("/exam/uploadstatus"))
        posted.insert(r["decoded"]["exam_num"].asString());
    EXPECT_EQ(posted.count(ok), 1u);
    // One confirmation from the first run and one from this; the run against the dropping server
    // never reached the platform.
    EXPECT_EQ(posted.count(refused), 2u);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sx_lk_upload_info")[0][0], "3");
}

TEST_F(HttpUploadTest, ListsShowTheLastThirtyUploadedAndGroupPendingRowsByCentre) {
    MakeExam();
    for (int i = 1; i <= 45; ++i)
        ASSERT_TRUE(
            karvelo_test::RunSql(i == 1 ? "CREATE TABLE sx_lk_upload_info (id INT AUTO_INCREMENT PRIMARY "
                                          "KEY, stu_admission VARCHAR(50), local_path TEXT, net_path TEXT)"
                                        : "SELECT 1",
                                 m_alias.str()));
    for (int i = 1; i <= 45; ++i)
        ASSERT_TRUE(
            karvelo_test::RunSql("INSERT INTO sx_lk_upload_info (stu_admission, local_path, net_path) "
                                 "VALUES ('u" +
                                     std::to_string(i) + "', '/p', '1')",
                                 m_alias.str()));
    // Pending: two centres, a student without a stu_info row, and an
    // uploaded one that is not listed again.
    AddSheet({.admission = "s3", .centre = "B02", .imagePath = "/x/3.png"});
    AddSheet({.admission = "s1", .centre = "A01", .imagePath = "/x/1.png"});
    AddSheet({.admission = "s2", .centre = "-", .imagePath = "/x/2.png"});
    // u5 is recorded but older than the thirty shown, so rows are kept out by the whole table and
    // not by the shown part.
    AddSheet({.admission = "u5", .centre = "A01", .imagePath = "/x/u.png"});

    CUploadList list;
    ASSERT_EQ(LoadUploadList(Database(), m_target, list), 0);
    EXPECT_EQ(list.uploadedCount, 45);
    ASSERT_EQ(list.shown.size(), 30u);
    // 45 recorded and 30 shown: the first has number 45 - 30 + 1 = 16.
    EXPECT_EQ(list.firstShownNumber, 16);
    EXPECT_EQ(list.shown.front().admission, "u16");
    EXPECT_EQ(list.shown.back().admission, "u45");
    std::vector<std::string> groups;
    for (const CPendingGroup& g : list.groups) {
        std::string names = g.schoolCode.str() + ":";
        for (const CPendingRow& r : g.rows)
            names += r.Admission().str() + " ";
        groups.push_back(names);
    }
    // Added as B02, A01 and one without a stu_info row, but listed in the order of the codes.
    EXPECT_EQ(groups, (std::vector<std::string>{"001:s2 ", "A01:s1 ", "B02:s3 "}));

    // Re-upload all empties the table: every result row is pending again.
    ASSERT_EQ(DeleteUploadedRows(Database(), m_target), 0);
    ASSERT_EQ(LoadUploadList(Database(), m_target, list), 0);
    EXPECT_EQ(list.uploadedCount, 0);
    EXPECT_TRUE(list.shown.empty());
    // Group A01, where u5 now stands beside s1.
    EXPECT_EQ(list.groups[1].rows.size(), 2u);

    // A database that does not exist leaves the lists empty with 105.
    CUploadTarget missing = m_target;
    missing.examAlias = "kt_no_such_db_x";
    // The list still holds the groups of the load before, so the check below proves that a failed
    // load empties it.
    EXPECT_EQ(LoadUploadList(Database(), missing, list), kMsgDbSelectFailed);
    EXPECT_TRUE(list.groups.empty());
}

TEST_F(HttpUploadTest, ArchiveModePutsArchivesOnTheFileServerAndSendsEveryStudentsResults) {
    // SetUp asks for the platform alone, so the tests that also need the FTP server check for it
    // themselves.
    ASSERT_FALSE(m_ftpRoot.empty()) << "no loopback FTP server";
    MakeExam();
    m_remove.push_back(fs::path(m_ftpRoot) / m_alias.str());
    const fs::path store = fs::path(m_target.StoreFolder().str());
    for (int i = 1; i <= 45; ++i) {
        // Names from z101 to z145: equal length keeps text order the same as number order, on
        // which the archive names and the first and last folder below depend.
        const std::string a = "z" + std::to_string(100 + i);
        // The page goes to the platform in the form, the cut image below into the archive.
        const std::string page = Page(a + ".png");
        AddSheet({.admission = a, .centre = "001", .imagePath = page});
        WritePage(store / "001" / a / "cut1.png");
    }
    CUploadSettings settings = Settings();
    settings.compressionCount = 20;
    auto param = Param(settings);
    EXPECT_EQ(Run(param), 0);
    const std::string remote = "/" + m_alias.str() + "/sx_lk";
    EXPECT_EQ(m_recorder->ended,
              std::string(kUploadFinishedText) + "\n" +
                  Formatted(kMsgResultsSentTo, 45, m_url + "/exam/fileupload") + "\n" +
                  Formatted(kMsgArchivesPutTo, 3,
                            "ftp://" + Env("KARVELO_TEST_FTP_HOST") + ":" + Env("KARVELO_TEST_FTP_PORT") + remote));

    // The archives at the file server, the first holding the first twenty.
    const fs::path remoteCentre = fs::path(m_ftpRoot) / m_alias.str() / "sx_lk" / "001";
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(remoteCentre))
        names.insert(e.path().filename().string());
    // 20 + 20 + 5 students, and an archive is named after the last one in it.
    EXPECT_EQ(names, (std::set<std::string>{"z120.zip", "z140.zip", "z145.zip"}));
    const std::set<std::string> folders = ArchiveFolders(remoteCentre / "z120.zip");
    EXPECT_EQ(folders.size(), 20u);
    // The set is sorted, so twenty names from z101 to z120 are just the first twenty students.
    EXPECT_EQ(*folders.begin(), "z101");
    EXPECT_EQ(*folders.rbegin(), "z120");

    // Every student's results at the platform, confirmed and recorded with
    // its archive.
    EXPECT_EQ(Requests("/exam/uploadstatus").size(), 45u);
    EXPECT_TRUE(fs::exists(UploadFolder("z133") / "fields.json"));
    const auto rows = Rows("SELECT stu_admission, local_path, net_path FROM sx_lk_upload_info ORDER BY id");
    ASSERT_EQ(rows.size(), 45u);
    // In contrast to the run without archives, the two paths name the archive and not the page,
    // and net_path is the place on the file server.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"z101", (store / "001" / "z120.zip").string(),
                                                 remote + "/001/z120.zip"}));
    EXPECT_EQ(m_recorder->marks.size(), 45u);
}

TEST_F(HttpUploadTest, ArchiveModeWithoutTheFileServerOrWithARefusalNeverSaysDone) {
    ASSERT_FALSE(m_ftpRoot.empty()) << "no loopback FTP server";
    MakeExam();
    m_remove.push_back(fs::path(m_ftpRoot) / m_alias.str());
    const fs::path store = fs::path(m_target.StoreFolder().str());
    const std::string base = "r" + std::to_string(getpid() % 100000) + m_paperId.substr(1);
    std::vector<std::string> students;
    for (int i = 1; i <= 3; ++i) {
        students.push_back(base + "_" + std::to_string(i));
        AddSheet({.admission = students.back(), .centre = "001", .imagePath = Page(students.back() + ".png")});
        WritePage(store / "001" / students.back() / "cut1.png");
    }
    // A wrong password: the connection's error, 235, nothing sent or marked.
    CUploadSettings settings = Settings();
    settings.compressionCount = 2;
    settings.ftp.password = "not-the-password";
    auto param = Param(settings);
    EXPECT_EQ(Run(param), 1);
    EXPECT_EQ(m_recorder->ended, UploadText(kMsgFtpFailed).str());
    ASSERT_EQ(m_recorder->messages.size(), 1u);
    EXPECT_NE(m_recorder->messages[0].find("530"), std::string::npos);
    // A student who was not tried gets no mark at all, unlike one who was refused, who is marked
    // 0. The connection to the file server comes before the first form.
    EXPECT_TRUE(m_recorder->marks.empty());
    EXPECT_TRUE(Requests("/exam/fileupload").empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sx_lk_upload_info")[0][0], "0");

    // The file server takes the archives; the platform refuses the second
    // student: it stays pending, the end names the failure, not "done".
    PutData("uploadstatus/" + students[1] + ".json", R"({"codeid":"0002","message":"closed"})");
    CUploadSettings good = Settings();
    good.compressionCount = 2;
    // Loads the lists again from the database: the failed run recorded nothing, so the three
    // students are still pending, and the recorder is new.
    param = Param(good);
    EXPECT_EQ(Run(param), 1);
    EXPECT_EQ(m_recorder->ended.find(kUploadFinishedText), std::string::npos);
    EXPECT_EQ(m_recorder->ended.rfind(UploadText(kMsgStudentsNotSent, 1).str(), 0), 0u) << m_recorder->ended;
    EXPECT_NE(m_recorder->ended.find("0002 closed"), std::string::npos) << m_recorder->ended;
    EXPECT_EQ(m_recorder->marks, (std::vector<std::pair<std::string, int>>{
                                     {students[0], 1}, {students[1], 0}, {students[2], 1}}));
    // At two to an archive the first two students share one. It was put, yet the second is not
    // recorded: the platform's confirmation decides for each student, not the put.
    EXPECT_EQ(Rows("SELECT stu_admission FROM sx_lk_upload_info ORDER BY id"),
              (std::vector<std::vector<std::string>>{{students[0]}, {students[2]}}));
}

// Replies to the confirmation that are not what the platform sends: each is
// a failed upload with its reason, never a crash and never a success.
TEST(UploadStatusReplies, OnlyATextCodeOfSuccessIsASuccess) {
    // Three kinds of failure: a proper reply with another code, whose code and message are the
    // reason; an object whose codeid or message is not text, even when the code itself is 0001;
    // and anything that is not a JSON object, be it valid JSON, cut short or nested 100000 deep.
    const struct {
        std::string reply;
        bool ok;
        const char* reason;
    } cases[] = {
        {R"({"codeid":"0001"})", true, ""},
        {R"({"codeid":"0001","message":"ok"})", true, ""},
        {R"({"codeid":"0002","message":"no"})", false, "0002 no"},
        {R"({"codeid":{"a":1},"message":"x"})", false, "wrong type"},
        {R"({"codeid":["0001"]})", false, "wrong type"},
        {R"({"codeid":1})", false, "wrong type"},
        {R"({"codeid":null})", false, "wrong type"},
        {R"({"message":"x"})", false, "wrong type"},
        {R"({"codeid":"0002","message":{"x":[1]}})", false, "wrong type"},
        {R"({"codeid":"0001","message":[1,2]})", false, "wrong type"},
        {R"(["0001"])", false, "JSON"},
        {"\"0001\"", false, "JSON"},
        {"", false, "JSON"},
        {"<html>busy</html>", false, "JSON"},
        {std::string(100000, '[') + std::string(100000, ']'), false, "JSON"},
        {R"({"codeid":"0001",)", false, "JSON"},
    };
    for (const auto& c : cases) {
        CString error;
        // The reply is cut to 60 characters in the output, as one of them is 200000 long.
        EXPECT_EQ(ReadUploadStatusReply(c.reply, error), c.ok) << c.reply.substr(0, 60);
        EXPECT_NE(error.str().find(c.reason), std::string::npos) << c.reply.substr(0, 60) << ": " << error.str();
    }
}

TEST_F(HttpUploadTest, HostileConfirmationsLeaveStudentsPendingWithTheirReason) {
    MakeExam();
    const std::string base = "h" + std::to_string(getpid() % 100000) + m_paperId.substr(1);
    // The third reply is 2 MiB of blanks, 2097152 of them, before a success. Leading blanks are
    // legal in JSON, so its size alone makes it a failure.
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"1", R"({"codeid":{"x":"0001"},"message":"m"})"},
        {"2", R"({"codeid":"0002","message":["a","b"]})"},
        {"3", std::string(2 << 20, ' ') + R"({"codeid":"0001"})"},  // above the reply cap
    };
    for (const auto& [n, reply] : replies) {
        AddSheet({.admission = base + n, .centre = "A01", .imagePath = Page(base + n + ".png")});
        PutData("uploadstatus/" + base + n + ".json", reply);
    }
    auto param = Param(Settings());
    EXPECT_EQ(Run(param), 1);
    EXPECT_EQ(m_recorder->ended.rfind(UploadText(kMsgStudentsNotSent, 3).str(), 0), 0u) << m_recorder->ended;
    // The end names the reason of the last failure, and the student with the oversized reply goes
    // last.
    EXPECT_NE(m_recorder->ended.find("larger than allowed"), std::string::npos) << m_recorder->ended;
    for (const auto& mark : m_recorder->marks)
        EXPECT_EQ(mark.second, 0) << mark.first;
    // Without this count the loop above would also pass with no marks at all.
    EXPECT_EQ(m_recorder->marks.size(), 3u);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sx_lk_upload_info")[0][0], "0");
}

}  // namespace
