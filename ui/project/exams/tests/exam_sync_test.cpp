// Making an exam current against the loopback platform and the test server:
// subject rows with their templates, students in pages, elective students,
// and replies that must be refused without touching what is stored.
#include "SyncFixture.h"

#include <QFile>
#include <QStandardPaths>

#include "afx/stringtable.h"
#include "ui/shell/services/Base64.h"

using namespace exam_test;

namespace {

class ExamSync : public SyncTest {
protected:
    // A stored reply for one student page.
    void PutStudentPage(int page, const std::string& body, int status = 0) {
        const std::string name = "students/" + Alias() + "." + std::to_string(page);
        PutData(name + ".json", body);
        if (status)
            PutData(name + ".status", std::to_string(status));
    }
    std::vector<std::string> Admissions() {
        std::vector<std::string> out;
        for (const auto& row : Rows("SELECT stu_admission FROM stu_info ORDER BY id"))
            out.push_back(row[0]);
        return out;
    }
    // True when a message holds the longest fixed piece of string `id`.
    bool Said(int id) {
        CString text = LoadStringById(id);
        text.Replace("%d", "%s");
        CString piece;
        for (int start = 0; start <= text.GetLength();) {
            int end = text.Find("%s", start);
            if (end < 0)
                end = text.GetLength();
            if (end - start > piece.GetLength())
                piece = text.Mid(start, end - start);
            start = end + 2;
        }
        for (const CString& m : m_messages)
            if (m.Find(piece) >= 0)
                return true;
        return false;
    }
};

TEST_F(ExamSync, SetCurrentWritesSubjectsTemplatesStudentsAndElectives) {
    const std::string url = PutTemplateArchive("sx.zip", {"甲卷", "乙卷"});
    Json::Value papers(Json::arrayValue);
    papers.append(Paper("數學", "理科", "9001", url));
    papers.append(Paper("語文", "文科", "9002", ""));
    PutPapers(papers);
    PutStudents(237, "S");
    PutStudents(5, "X", true);

    ASSERT_TRUE(Sync()) << (m_messages.empty() ? "" : m_messages[0].str());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_asked, 1);

    const auto subjects = Rows(
        "SELECT course_info, scan_config, course_path, ftpaddress, ftpuser FROM course_info ORDER BY id");
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0][0], "數學_sx_理科_lk");
    EXPECT_EQ(subjects[0][1], "1!1!0!1!0!4!128!4!D:/!1!0!0!0");
    // The nested info.xml, stored with "/".
    EXPECT_EQ(subjects[0][2], (ExamFolder() / "數學_理科/tpl/paper/info.xml").string());
    EXPECT_TRUE(fs::exists(subjects[0][2]));
    EXPECT_EQ(subjects[0][3], "9001");
    EXPECT_EQ(subjects[1][0], "語文_yw_文科_wk");
    EXPECT_EQ(subjects[1][2], "");
    EXPECT_FALSE(fs::exists(ExamFolder() / "語文_文科"));
    // No download leftovers beside the subject folders.
    for (const auto& e : fs::directory_iterator(ExamFolder()))
        EXPECT_EQ(e.path().filename().string().rfind(".sync", 0), std::string::npos) << e.path();

    // 100 + 100 + 37, then the empty page: four requests.
    EXPECT_EQ(Count("stu_info"), 237);
    const auto pages = Requests("/exam/getstudentinfo");
    ASSERT_EQ(pages.size(), 4u);
    for (size_t i = 0; i < pages.size(); ++i) {
        // Identifiers travel as Base64, the page as a number.
        EXPECT_EQ(pages[i]["query"]["pageid"].asString(), std::to_string(i));
        EXPECT_EQ(pages[i]["decoded"]["userid"].asString(), "demo");
        EXPECT_EQ(pages[i]["query"]["proid"].asString(), EncodeQueryIdentifier(m_alias).str());
    }
    EXPECT_EQ(Requests("/exam/getstudentinfoxk").size(), 2u);
    const auto first = Rows(
        "SELECT stu_name, stu_admission, stu_grade, stu_class, stu_school, stu_remark, stu_type, stu_sex, "
        "stu_center, stu_center_no, stu_room_no FROM stu_info WHERE stu_admission = 'S1000'");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (std::vector<std::string>{"學生0", "S1000", "高三", "1班", "示範中學",
                                                  "O'Neil, \"備註\"", "理科", "男", "A01", "A01", "000"}));
    EXPECT_EQ(Count("stu_info_xk"), 5);
    EXPECT_EQ(Rows("SELECT stu_subject FROM stu_info_xk WHERE stu_admission = 'X1001'")[0][0], "歷史");

    // Again: one row per paper, the new template in place of the old one.
    const fs::path marker = ExamFolder() / "數學_理科" / "old-marker";
    WriteFile(marker, "x");
    ASSERT_TRUE(Sync());
    EXPECT_EQ(Count("course_info"), 2);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(ExamFolder() / "數學_理科/tpl/paper/info.xml"));
    EXPECT_EQ(Count("stu_info"), 237);
    // The old folder went to the trash, not away.
    const fs::path trash = fs::path(m_dir.path().toStdString()) / "data/Trash/files";
    bool found = false;
    for (const auto& e : fs::recursive_directory_iterator(trash))
        found = found || e.path().filename() == "old-marker";
    EXPECT_TRUE(found);
}

TEST_F(ExamSync, AnsweringNoSendsNoStudentRequest) {
    PutPapers(Json::Value(Json::arrayValue));
    PutStudents(3, "S");
    ASSERT_TRUE(Sync(false));
    EXPECT_EQ(m_asked, 1);
    EXPECT_TRUE(Requests("/exam/getstudentinfo").empty());
    EXPECT_TRUE(Requests("/exam/getstudentinfoxk").empty());
    EXPECT_EQ(Count("stu_info"), 0);
}

TEST_F(ExamSync, TemplateFileNamesCountExactlyAndTheLastOneWins) {
    Json::Value papers(Json::arrayValue);
    papers.append(Paper("數學", "理科", "1", PutArchive("caps.zip", {{"tpl/INFO.XML", "<x/>"}})));
    papers.append(
        Paper("語文", "文科", "2", PutArchive("two.zip", {{"a/info.xml", "1"}, {"b/c/info.xml", "2"}})));
    PutPapers(papers);
    ASSERT_TRUE(Sync(false));
    const auto rows = Rows("SELECT course_path FROM course_info ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "");
    EXPECT_EQ(rows[1][0], (ExamFolder() / "語文_文科/b/c/info.xml").string());
    // An archive without a template file does not replace the template there.
    const fs::path kept = ExamFolder() / "語文_文科/b/c/info.xml";
    papers[1]["mobanurl"] = PutArchive("none.zip", {{"readme.txt", "x"}});
    PutPapers(papers);
    ASSERT_TRUE(Sync(false));
    EXPECT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(ReadFile(kept), "2");
    EXPECT_EQ(Rows("SELECT course_path FROM course_info ORDER BY id")[1][0], kept.string());
}

// Each hostile reply is refused with a message; the neighbours of the exam
// folder and the stored students stay as they were.
TEST_F(ExamSync, HostileRepliesAreRefusedAndTouchNothingElse) {
    const fs::path neighbour = m_program / "neighbour" / "keep.txt";
    WriteFile(neighbour, "keep");
    const fs::path outside = m_program.parent_path() / "x";
    // Stored students the refused runs must keep.
    PutPapers(Json::Value(Json::arrayValue));
    PutStudents(3, "OLD");
    ASSERT_TRUE(Sync());
    ASSERT_EQ(Admissions(), (std::vector<std::string>{"OLD1000", "OLD1001", "OLD1002"}));

    struct Case {
        const char* what;
        std::function<void()> setUp;
        bool result;
        int message;
    };
    const std::string good = PutTemplateArchive("good.zip", {"甲卷"});
    const Case cases[] = {
        {"reply of another exam", [&] { PutPapers(Json::Value(Json::arrayValue), "otherexam"); }, false,
         kMsgReplyOfOtherExam},
        {"subject name ../x",
         [&] {
             Json::Value p(Json::arrayValue);
             p.append(Paper("../x", "理科", "1", good));
             PutPapers(p);
         },
         true, kMsgUnsafePaperName},
        {"subject name /etc",
         [&] {
             Json::Value p(Json::arrayValue);
             p.append(Paper("/etc", "理科", "1", good));
             PutPapers(p);
         },
         true, kMsgUnsafePaperName},
        {"subject type ..",
         [&] {
             Json::Value p(Json::arrayValue);
             p.append(Paper("數學", "..", "1", good));
             PutPapers(p);
         },
         true, kMsgUnsafePaperName},
        {"archive with ../ entries",
         [&] {
             Json::Value p(Json::arrayValue);
             p.append(Paper("數學", "理科", "1",
                            PutArchive("evil.zip", {{"info.xml", "x"}, {"../../x/evil.txt", "boom"}})));
             PutPapers(p);
         },
         true, kMsgTemplateArchiveRefused},
        {"empty download",
         [&] {
             Json::Value p(Json::arrayValue);
             p.append(Paper("數學", "理科", "1", PutArchive("empty.zip", {})));
             PutData("files/" + Alias() + "/empty.zip", "");
             PutPapers(p);
         },
         true, kMsgTemplateDownloadFailed},
        {"missing download",
         [&] {
             Json::Value p(Json::arrayValue);
             p.append(Paper("數學", "理科", "1", "D:/files/" + Alias() + "/none.zip"));
             PutPapers(p);
         },
         true, kMsgTemplateDownloadFailed},
        {"paper reply not JSON", [&] { PutData("papers/" + Alias() + ".json", "<html>oops</html>"); }, false,
         kMsgPlatformRefused},
        {"paper codeid not 0001", [&] { PutPapers(Json::Value(Json::arrayValue), "", "0002"); }, false,
         kMsgPlatformRefused},
        {"paper reply with status 500",
         [&] {
             PutPapers(Json::Value(Json::arrayValue));
             PutData("papers/" + Alias() + ".status", "500");
         },
         false, kMsgPapersRequestFailed},
        {"student page 2 not JSON",
         [&] {
             PutPapers(Json::Value(Json::arrayValue));
             PutStudents(237, "NEW");
             PutStudentPage(1, "{\"students\": [");
         },
         false, kMsgStudentPageUnreadable},
        {"student page 2 with codeid 0002",
         [&] {
             PutStudents(237, "NEW");
             PutStudentPage(1, "{\"codeid\":\"0002\",\"message\":\"busy\",\"proid\":\"" + Alias() + "\"}");
         },
         false, kMsgPlatformRefused},
        {"student page 2 of another exam",
         [&] {
             PutStudents(237, "NEW");
             PutStudentPage(1, "{\"codeid\":\"0001\",\"proid\":\"other\",\"students\":[]}");
         },
         false, kMsgReplyOfOtherExam},
        {"student page 2 fails",
         [&] {
             PutStudents(237, "NEW");
             PutStudentPage(1, "{\"codeid\":\"0001\"}", 500);
         },
         false, kMsgStudentsRequestFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        EXPECT_EQ(Sync(), c.result);
        EXPECT_TRUE(Said(c.message)) << (m_messages.empty() ? "no message" : m_messages[0].str());
        EXPECT_EQ(ReadFile(neighbour), "keep");
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(m_program / "etc"));
        EXPECT_EQ(Admissions(), (std::vector<std::string>{"OLD1000", "OLD1001", "OLD1002"}));
        for (const auto& e : fs::recursive_directory_iterator(m_program))
            EXPECT_NE(e.path().filename(), "evil.txt") << e.path();
        // A refused template never becomes a subject's template path.
        for (const auto& row : Rows("SELECT course_path FROM course_info"))
            EXPECT_EQ(row[0].find("evil"), std::string::npos);
        fs::remove(fs::path(m_data) / "papers" / (Alias() + ".status"));
        for (int page = 0; page < 3; ++page) {
            fs::remove(fs::path(m_data) / "students" / (Alias() + "." + std::to_string(page) + ".json"));
            fs::remove(fs::path(m_data) / "students" / (Alias() + "." + std::to_string(page) + ".status"));
        }
    }
    // An unsafe name never makes a subject row either.
    EXPECT_TRUE(
        Rows("SELECT 1 FROM course_info WHERE course_info LIKE '../x%' OR course_info LIKE '/etc%'").empty());
}

TEST_F(ExamSync, AnOldTemplateThatCannotBeTrashedIsKeptAndReported) {
    Json::Value papers(Json::arrayValue);
    papers.append(Paper("數學", "理科", "1", PutTemplateArchive("a.zip", {"甲卷"})));
    PutPapers(papers);
    ASSERT_TRUE(Sync(false));
    const std::string first = Rows("SELECT course_path FROM course_info")[0][0];
    const fs::path marker = ExamFolder() / "數學_理科" / "old-marker";
    WriteFile(marker, "x");
    // A trash that refuses (a full disk or a trash on another device).
    SetRecycleBinForTesting([](const char*) { return false; });
    Sync(false);
    EXPECT_TRUE(Said(kMsgOldTemplateKept));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(Rows("SELECT course_path FROM course_info")[0][0], first);
    for (const auto& e : fs::directory_iterator(ExamFolder()))
        EXPECT_EQ(e.path().filename().string().rfind(".sync", 0), std::string::npos) << e.path();
    SetRecycleBinForTesting(nullptr);
}

TEST_F(ExamSync, DownloadsReadTheWholeBodyAndFailOnEmptyOrErrorReplies) {
    const fs::path target = fs::path(m_dir.path().toStdString()) / "d.bin";
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/big?bytes=300000"), CString(target.string())), 0);
    EXPECT_EQ(fs::file_size(target), 300000u + std::string("考試結束").size());
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/empty"), CString(target.string())), -8);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/status?code=404"), CString(target.string())), -4);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(DownloadFile("", CString(target.string())), -5);
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/empty"), ""), -6);
    EXPECT_EQ(DownloadFile("ftp://127.0.0.1/x", CString(target.string())), -1);
    EXPECT_EQ(DownloadUrlToFile(CString(m_url + "\\test\\big?bytes=10"), CString(target.string())), 0);
    // The self-signed loopback certificate is not trusted without its CA.
    const std::string https = Env("KARVELO_TEST_PLATFORM_HTTPS_URL");
    if (!https.empty()) {
        EXPECT_EQ(DownloadFile(CString(https + "/test/big?bytes=10"), CString(target.string())), -1);
    }
}

}  // namespace
