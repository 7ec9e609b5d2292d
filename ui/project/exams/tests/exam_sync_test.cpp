// Making an exam current against the loopback platform and the test server:
// subject rows with their templates, students in pages, elective students,
// and replies that must be refused without touching what is stored.
#include "SyncFixture.h"

#include <QFile>
#include <QStandardPaths>
#include <chrono>
#include <thread>

#include "afx/stringtable.h"
#include "element/TextRules.h"
#include "ui/shell/services/Base64.h"

using namespace exam_test;

namespace {

// A test stores the platform's replies as files with PutPapers, PutStudents, PutStudentPage or
// PutData, then calls Sync() to make the exam current. It then compares the messages, the rows in
// the exam's database, the folders on disk and the requests the platform logged. Stored replies
// stay until they are overwritten or removed, so tests that run several cases clear them in
// between. Sync(false) answers No to the question about students and leaves the student lists out
// of the run.
class ExamSync : public SyncTest {
protected:
    // A stored reply for one student page.
    void PutStudentPage(int page, const std::string& body, int status = 0) {
        const std::string name = "students/" + Alias() + "." + std::to_string(page);
        PutData(name + ".json", body);
        if (status)
            PutData(name + ".status", std::to_string(status));
    }
    // Ordering by id gives the rows in the order they were stored, so comparisons check the order
    // of the students as well as their number.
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
            // Stepping over the two characters of the placeholder also ends the loop: after the
            // last piece, end is the length and start passes it.
            start = end + 2;
        }
        for (const CString& m : m_messages)
            if (m.Find(piece) >= 0)
                return true;
        return false;
    }
    // Takes the finished text with its arguments filled in, for checks where the page, the record
    // or the subject in the message matters.
    bool SaidText(const CString& text) {
        for (const CString& m : m_messages)
            if (m.Find(text) >= 0)
                return true;
        return false;
    }
    std::string AllMessages() const {
        std::string all;
        for (const CString& m : m_messages)
            all += m.str() + " | ";
        return all;
    }
    // Stored students the refused runs below must keep.
    void StoreOldStudents() {
        PutPapers(Json::Value(Json::arrayValue));
        PutStudents(3, "OLD");
        ASSERT_TRUE(Sync()) << AllMessages();
        ASSERT_EQ(Admissions(), kOld);
    }
    // Clears pages 0 to 2 of both lists, so that a case with fewer pages does not read those of
    // the case before. Removing a file that is not there is no error for fs::remove, so the number
    // of pages written does not matter. Status files and the unpaged Alias() + ".json" stay.
    void RemoveStudentPages() {
        for (int page = 0; page < 3; ++page) {
            fs::remove(fs::path(m_data) / "students" / (Alias() + "." + std::to_string(page) + ".json"));
            fs::remove(fs::path(m_data) / "students_xk" / (Alias() + "." + std::to_string(page) + ".json"));
        }
    }
    // A student page holding these records.
    std::string Page(const Json::Value& records) {
        Json::Value reply;
        reply["codeid"] = "0001";
        reply["proid"] = Alias();
        reply["students"] = records;
        return JsonText(reply);
    }

    // The numbers PutStudents(3, "OLD") gives out: the prefix followed by a count from 1000. A
    // change there has to be made here too.
    const std::vector<std::string> kOld{"OLD1000", "OLD1001", "OLD1002"};
};

TEST_F(ExamSync, SetCurrentWritesSubjectsTemplatesStudentsAndElectives) {
    const std::string url = PutTemplateArchive("sx.zip", {"甲卷", "乙卷"});
    Json::Value papers(Json::arrayValue);
    papers.append(Paper("數學", "理科", "9001", url));
    // A paper without a template URL still gets its subject row, but with an empty template path
    // and no folder.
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
    // Name, short name, type and short type are joined with "_", which is why none of the four may
    // contain that character.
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
        // The identifier is compared in its encoded form in the raw query, while "decoded" above
        // holds the plain text.
        EXPECT_EQ(pages[i]["query"]["proid"].asString(), EncodeQueryIdentifier(m_alias).str());
    }
    // Five electives fit on one page, and the empty page after it ends the list: two requests.
    EXPECT_EQ(Requests("/exam/getstudentinfoxk").size(), 2u);
    const auto first = Rows(
        "SELECT stu_name, stu_admission, stu_grade, stu_class, stu_school, stu_remark, stu_type, stu_sex, "
        "stu_center, stu_center_no, stu_room_no FROM stu_info WHERE stu_admission = 'S1000'");
    ASSERT_EQ(first.size(), 1u);
    // The remark holds an apostrophe, double quotes and a comma, and must come back unchanged; put
    // into a statement without escaping, the apostrophe would end the SQL text early.
    EXPECT_EQ(first[0], (std::vector<std::string>{"學生0", "S1000", "高三", "1班", "示範中學",
                                                  "O'Neil, \"備註\"", "理科", "男", "A01", "A01", "000"}));
    EXPECT_EQ(Count("stu_info_xk"), 5);
    EXPECT_EQ(Rows("SELECT stu_subject FROM stu_info_xk WHERE stu_admission = 'X1001'")[0][0], "歷史");

    // Again: one row per paper, the new template in place of the old one.
    const fs::path marker = ExamFolder() / "數學_理科" / "old-marker";
    // The archive has no such file, so it disappears only when the whole folder is replaced;
    // unpacking over the old folder would leave it.
    WriteFile(marker, "x");
    ASSERT_TRUE(Sync());
    // The same papers and students are sent a second time, so unchanged counts show that rows are
    // replaced or updated and not added again.
    EXPECT_EQ(Count("course_info"), 2);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(ExamFolder() / "數學_理科/tpl/paper/info.xml"));
    EXPECT_EQ(Count("stu_info"), 237);
    // The old folder went to the trash, not away.
    const fs::path trash = fs::path(m_dir.path().toStdString()) / "data/Trash/files";
    bool found = false;
    // The search goes into subfolders because the marker lies inside the trashed folder, and a
    // trash may rename what it takes in when the name is already in use.
    for (const auto& e : fs::recursive_directory_iterator(trash))
        found = found || e.path().filename() == "old-marker";
    EXPECT_TRUE(found);
}

// An exam the school made itself has its subject rows before the platform
// knows its papers: a later synchronisation records the paper id there,
// template or not, and keeps the school's own template path.
TEST_F(ExamSync, ASubjectTheSchoolMadeGetsThePaperIdOfItsPaper) {
    Json::Value papers(Json::arrayValue);
    papers.append(Paper("語文", "文科", "9002", ""));
    PutPapers(papers);
    ASSERT_TRUE(Sync(false)) << AllMessages();
    // Turns the row the first run wrote into one as the school would have it: a path of its own
    // and no paper id. The next run has to fill in 9002 again and, having no template to offer,
    // leave the path alone.
    ASSERT_TRUE(karvelo_test::RunSql("UPDATE course_info SET course_path = 'D:/school/info.xml', "
                                     "ftpaddress = NULL, ftpuser = NULL",
                                     Alias()));
    ASSERT_TRUE(Sync(false)) << AllMessages();
    EXPECT_EQ(Rows("SELECT course_info, course_path, ftpaddress FROM course_info"),
              (std::vector<std::vector<std::string>>{{"語文_yw_文科_wk", "D:/school/info.xml", "9002"}}));
}

TEST_F(ExamSync, AnsweringNoSendsNoStudentRequest) {
    PutPapers(Json::Value(Json::arrayValue));
    // Students are ready on the platform, so an empty table at the end comes from the answer and
    // not from a lack of data.
    PutStudents(3, "S");
    ASSERT_TRUE(Sync(false));
    EXPECT_EQ(m_asked, 1);
    EXPECT_TRUE(Requests("/exam/getstudentinfo").empty());
    EXPECT_TRUE(Requests("/exam/getstudentinfoxk").empty());
    EXPECT_EQ(Count("stu_info"), 0);
}

TEST_F(ExamSync, TemplateFileNamesCountExactlyAndTheLastOneWins) {
    Json::Value papers(Json::arrayValue);
    // The match on the file name minds upper and lower case: INFO.XML does not count as a template
    // file, so this subject's path stays empty.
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
    // Just the second paper changes. Its subject already has a template from two.zip, and the
    // content "2" checked below shows that this file is still the one in place.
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
    // The subject name ../x and the archive entry ../../x/evil.txt both lead upwards to a folder
    // called x; one beside m_program must not appear.
    const fs::path outside = m_program.parent_path() / "x";
    // Stored students the refused runs must keep.
    PutPapers(Json::Value(Json::arrayValue));
    PutStudents(3, "OLD");
    ASSERT_TRUE(Sync());
    ASSERT_EQ(Admissions(), (std::vector<std::string>{"OLD1000", "OLD1001", "OLD1002"}));

    // A refused paper or template still gives the result true, because the run carries on without
    // it. A refused paper or student reply ends the run with false.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        bool result;
        int message;
    };
    // A good archive is used in the cases about names, so a refusal there can come from the name
    // alone.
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
             // The archive also holds a proper info.xml, so it is the second entry that gets it
             // refused, and the good file is not used either.
             p.append(Paper("數學", "理科", "1",
                            PutArchive("evil.zip", {{"info.xml", "x"}, {"../../x/evil.txt", "boom"}})));
             PutPapers(p);
         },
         true, kMsgTemplateArchiveRefused},
        {"empty download",
         [&] {
             Json::Value p(Json::arrayValue);
             p.append(Paper("數學", "理科", "1", PutArchive("empty.zip", {})));
             // PutArchive supplies a URL that works; overwriting the stored file then leaves a
             // download that succeeds with an empty body.
             PutData("files/" + Alias() + "/empty.zip", "");
             PutPapers(p);
         },
         true, kMsgTemplateDownloadFailed},
        {"missing download",
         [&] {
             Json::Value p(Json::arrayValue);
             // The URL has the same form as that of a stored archive, but no file of that name was
             // written.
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
             // The first page is good and has been read when the second one fails. That the OLD
             // students are still stored afterwards shows that the list is not replaced page by
             // page.
             PutStudents(237, "NEW");
             PutStudentPage(1, "{\"students\": [");
         },
         false, kMsgStudentPageUnreadable},
        {"student page 2 with codeid 0002",
         [&] {
             // The paper reply is still the empty list stored by the case before, so this case and
             // the two after it depend on their place in the table.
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
             // The body carries the accepted codeid, so the HTTP status alone decides, and the
             // message is that of a failed request and not of a refusal.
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
        // What a case stored must not reach the next one: a leftover status of 500 would make the
        // paper request fail in the cases that follow, and a leftover page would stand in for the
        // one they mean to test.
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
    // The stub has to go, or later tests would find a trash that refuses. The checks above are
    // EXPECTs for that reason too: a failed ASSERT would return before this line.
    SetRecycleBinForTesting(nullptr);
}

TEST_F(ExamSync, DownloadsReadTheWholeBodyAndFailOnEmptyOrErrorReplies) {
    const fs::path target = fs::path(m_dir.path().toStdString()) / "d.bin";
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/big?bytes=300000"), CString(target.string())), 0);
    // The body is 300000 bytes followed by a closing text of four characters, 12 bytes in UTF-8,
    // so the file must have 300012 bytes. A download that loses its end shows up here.
    EXPECT_EQ(fs::file_size(target), 300000u + std::string("考試結束").size());
    // The target still exists from the download before, so its absence on the next line shows that
    // a failed download leaves no old file behind that could pass for a new one.
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/empty"), CString(target.string())), -8);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/status?code=404"), CString(target.string())), -4);
    EXPECT_FALSE(fs::exists(target));
    // Missing arguments have codes of their own: -5 for an empty URL and -6 for an empty target
    // name.
    EXPECT_EQ(DownloadFile("", CString(target.string())), -5);
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/empty"), ""), -6);
    EXPECT_EQ(DownloadFile("ftp://127.0.0.1/x", CString(target.string())), -1);
    // This entry point also takes a URL whose path is written with backslashes.
    EXPECT_EQ(DownloadUrlToFile(CString(m_url + "\\test\\big?bytes=10"), CString(target.string())), 0);
    // The self-signed loopback certificate is not trusted without its CA.
    const std::string https = Env("KARVELO_TEST_PLATFORM_HTTPS_URL");
    // The check runs only when the environment names an HTTPS address; without one the test passes
    // over it.
    if (!https.empty()) {
        EXPECT_EQ(DownloadFile(CString(https + "/test/big?bytes=10"), CString(target.string())), -1);
    }
}

TEST_F(ExamSync, StudentPagingIsBoundedAndCanBeCancelled) {
    StoreOldStudents();
    // Makes the platform answer page after page without an end. With "fresh" the pages bring new
    // students, with "same" the first page comes back each time. Five students a page keep the
    // replies small, so that a run gets through many requests quickly.
    auto endless = [&](const char* how) {
        Json::Value data;
        data["page_size"] = 5;
        data["endless"] = how;
        data["students"] = Students(5, "E", false);
        PutData("students/" + Alias() + ".json", JsonText(data));
    };
    // StoreOldStudents has already sent requests, and the log keeps them, so the cases below count
    // differences and not totals.
    const size_t before = Requests("/exam/getstudentinfo").size();
    struct Case {
        const char* what;
        const char* endless;
        CSyncLimits limits;
        bool cancelAtPage4;
        int message;
        size_t maxRequests;
    };
    CSyncLimits pages, bytes, time, plenty;
    pages.maxPages = 20;
    bytes.maxListBytes = 20000;
    time.deadlineMs = 1500;
    // The page limit is raised out of reach here, so that the deadline, the cancel or the repeated
    // page ends the run and not the number of pages.
    time.maxPages = plenty.maxPages = 1000000;
    const Case cases[] = {
        {"pages never end", "fresh", pages, false, kMsgTooManyPages, 20},
        {"pages pass the byte cap", "fresh", bytes, false, kMsgTooManyBytes, 100},
        {"pages outlast the time", "fresh", time, false, kMsgSyncTimeUp, 100000},
        {"the operator cancels", "fresh", plenty, true, kMsgSyncCancelled, 5},
        {"every page is the first again", "same", plenty, false, kMsgPageRepeats, 2},
    };
    size_t sent = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        endless(c.endless);
        const auto start = std::chrono::steady_clock::now();
        // The callback runs inside the synchronisation as each step is shown, so Cancel() arrives
        // while the run is under way and has to stop it before the list is stored.
        const bool done = Sync(true, c.limits, [&](CExamSync& sync, const CString& step) {
            if (c.cancelAtPage4 && step == SyncText(kMsgProgressStudents, "4"))
                sync.Cancel();
        });
        EXPECT_FALSE(done);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_TRUE(Said(c.message)) << AllMessages();
        if (c.message != kMsgPageRepeats) {
            EXPECT_TRUE(Said(kMsgStudentsKept)) << AllMessages();
        }
        EXPECT_EQ(Admissions(), kOld);
        const size_t now = Requests("/exam/getstudentinfo").size();
        EXPECT_LE(now - sent, c.maxRequests);
        // At least two requests show that the run did go on to a second page and was not refused
        // at the first.
        EXPECT_GE(now - sent, 2u);
        // The next case starts counting from here; without this its difference would include the
        // requests of the cases before.
        sent = now;
        // Each page was shown as the run's step.
        EXPECT_NE(std::find(m_steps.begin(), m_steps.end(), SyncText(kMsgProgressStudents, "2")), m_steps.end());
    }
}

TEST_F(ExamSync, TemplateDownloadsAreBoundedInTimeAndSize) {
    Json::Value papers(Json::arrayValue);
    papers.append(Paper("數學", "理科", "1", PutTemplateArchive("a.zip", {"甲卷"})));
    PutPapers(papers);
    ASSERT_TRUE(Sync(false)) << AllMessages();
    // The state after one good run. The cases below must leave this path and its file as they are,
    // whatever ends their download.
    const auto stored = Rows("SELECT course_info, course_path, ftpaddress FROM course_info");
    ASSERT_EQ(stored.size(), 1u);
    const fs::path info = stored[0][1];
    ASSERT_TRUE(fs::exists(info));

    struct Case {
        const char* what;
        std::string url;
        CSyncLimits limits;
        bool cancel;
        int message;
    };
    CSyncLimits slow, small;
    slow.archiveDeadlineMs = 1500;
    // The cap is 100000 bytes against a body of more than 300000, so the limit is passed in the
    // middle of the download.
    small.maxArchiveBytes = 100000;
    const Case cases[] = {
        // Two bytes a second: the low-speed limit alone never ends it.
        {"a trickling server", "D:/test/drip/100000/500/x.zip?piece=1", slow, false, kMsgDownloadTimeUp},
        {"an archive past the cap", "D:/test/big?bytes=300000", small, false, kMsgDownloadTooLarge},
        {"the operator cancels", "D:/test/drip/100000/500/x.zip?piece=1", CSyncLimits(), true,
         kMsgSyncCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value p(Json::arrayValue);
        // The same subject with another URL, so the run tries to replace a template that is in
        // use, which is where a broken download could do harm.
        p.append(Paper("數學", "理科", "2", c.url));
        PutPapers(p);
        const auto start = std::chrono::steady_clock::now();
        Sync(false, c.limits, [&](CExamSync& sync, const CString& step) {
            // The step is compared by its beginning, so text after the subject's name, such as a
            // progress figure, does not keep the cancel from happening.
            if (c.cancel && step.Find(SyncText(kMsgProgressTemplate, "數學", "理科")) == 0)
                sync.Cancel();
        });
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_TRUE(Said(c.message)) << AllMessages();
        // After a cancel the message about the cancel is enough; the failed-download message is
        // expected just for the two limits.
        if (!c.cancel) {
            EXPECT_TRUE(Said(kMsgTemplateDownloadFailed)) << AllMessages();
        }
        // The subject keeps its template; the next run's folder is gone.
        const auto after = Rows("SELECT course_info, course_path, ftpaddress FROM course_info");
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0][1], stored[0][1]);
        EXPECT_TRUE(fs::exists(info));
        for (const auto& e : fs::directory_iterator(ExamFolder()))
            EXPECT_EQ(e.path().filename().string().rfind(".sync", 0), std::string::npos) << e.path();
    }

    // The function itself, with its result codes.
    const fs::path target = fs::path(m_dir.path().toStdString()) / "d.bin";
    CDownloadOptions quick;
    quick.deadlineMs = 1000;
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/drip/100000/500/x?piece=1"), CString(target.string()), quick),
              kDownloadTimedOut);
    // The bytes that arrived before the deadline must not stay as a file, or a partial archive
    // could be taken for a whole one.
    EXPECT_FALSE(fs::exists(target));
    CDownloadOptions capped;
    capped.maxBytes = 1000;
    EXPECT_EQ(DownloadFile(CString(m_url + "/test/big?bytes=5000"), CString(target.string()), capped),
              kDownloadTooLarge);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ExamSync, StudentRecordsAreCheckedBeforeTheStoredListIsReplaced) {
    StoreOldStudents();
    // A valid student with the given admission number. Each case spoils one thing in it, so the
    // reason reported can be tied to that change.
    auto record = [](const std::string& examid) {
        Json::Value s = Students(1, "N", false)[0];
        s["examid"] = examid;
        return s;
    };
    struct Case {
        const char* what;
        std::function<Json::Value()> records;  // page 1; page 2 holds one good record
        // Page and record as the message names them, both counted from 1. The admission number
        // follows in brackets when it could be read, as in "1 (N1)"; when that number is itself
        // the trouble, the position stands alone.
        std::string page, which;
        int reason;
    };
    const Case cases[] = {
        {"admission number as a number",
         [&] {
             Json::Value l(Json::arrayValue);
             l.append(record("N1"));
             Json::Value bad = record("N2");
             // A JSON number is refused and not turned into text. The good record before it makes
             // this one the second, hence "2".
             bad["examid"] = 2024001;
             l.append(bad);
             return l;
         },
         "1", "2", kMsgMemberNotText},
        {"name as a list",
         [&] {
             Json::Value l(Json::arrayValue);
             Json::Value bad = record("N1");
             bad["stuname"] = Json::Value(Json::arrayValue);
             l.append(bad);
             return l;
         },
         "1", "1 (N1)", kMsgMemberNotText},
        {"a record that is text",
         [&] {
             Json::Value l(Json::arrayValue);
             l.append("N1");
             return l;
         },
         "1", "1", kMsgRecordNotObject},
        {"no admission number",
         [&] {
             Json::Value l(Json::arrayValue);
             l.append(record(""));
             return l;
         },
         "1", "1", kMsgAdmissionMissing},
        {"centre ../../..",
         [&] {
             Json::Value l(Json::arrayValue);
             Json::Value bad = record("N1");
             bad["kaodian"] = "../../..";
             l.append(bad);
             return l;
         },
         "1", "1 (N1)", kMsgNotAFolderName},
        {"school a/b",
         [&] {
             Json::Value l(Json::arrayValue);
             Json::Value bad = record("N1");
             bad["school"] = "a/b";
             l.append(bad);
             return l;
         },
         "1", "1 (N1)", kMsgNotAFolderName},
        {"class ..",
         [&] {
             Json::Value l(Json::arrayValue);
             Json::Value bad = record("N1");
             bad["klass"] = "..";
             l.append(bad);
             return l;
         },
         "1", "1 (N1)", kMsgNotAFolderName},
        {"admission number with a NUL",
         [&] {
             Json::Value l(Json::arrayValue);
             // The length is given because the text contains a NUL: N, 1, NUL and ../x make 7
             // characters. Without it the string would end at "N1", a valid number.
             l.append(record(std::string("N1\0../x", 7)));
             return l;
         },
         "1", "1", kMsgNulInMember},
        {"sex longer than its column",
         [&] {
             Json::Value l(Json::arrayValue);
             Json::Value bad = record("N1");
             bad["xingbie"] = "男男男男男男男男男男男";
             l.append(bad);
             return l;
         },
         "1", "1 (N1)", kMsgMemberTooLong},
        {"an admission number again with other data",
         [&] {
             Json::Value l(Json::arrayValue);
             Json::Value again = record("N0");  // page 2 holds N0
             again["stuname"] = "別人";
             l.append(again);
             return l;
         },
         "2", "1", kMsgStudentConflict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value second(Json::arrayValue);
        second.append(record("N0"));
        // The conflict is reported where the number appears for the second time, so that case
        // needs the good N0 on the first page. In the other cases the spoiled page comes first.
        if (c.page == "2") {
            PutStudentPage(0, Page(second));
            PutStudentPage(1, Page(c.records()));
        } else {
            PutStudentPage(0, Page(c.records()));
            PutStudentPage(1, Page(second));
        }
        EXPECT_FALSE(Sync());
        // The full text is compared here, so a refusal that names the wrong page or record fails;
        // the reason is checked separately on the next line.
        EXPECT_TRUE(SaidText(SyncText(kMsgStudentRefused, CString(c.page), CString(c.which))))
            << AllMessages();
        EXPECT_TRUE(Said(c.reason)) << AllMessages();
        EXPECT_TRUE(Said(kMsgStudentsKept)) << AllMessages();
        EXPECT_EQ(Admissions(), kOld);
        RemoveStudentPages();
    }

    // "students" that is not a list refuses the page.
    PutStudentPage(0, "{\"codeid\":\"0001\",\"proid\":\"" + Alias() + "\",\"students\":{\"a\":1}}");
    EXPECT_FALSE(Sync());
    EXPECT_TRUE(Said(kMsgStudentsNotList)) << AllMessages();
    EXPECT_EQ(Admissions(), kOld);
    RemoveStudentPages();

    // An elective subject is a folder name too.
    {
        Json::Value bad = Students(1, "X", true);
        bad[0]["subject"] = "../x";
        Json::Value data;
        data["students"] = bad;
        PutData("students_xk/" + Alias() + ".json", JsonText(data));
        // The ordinary list is good, so the refusal has to come from the elective subject, and no
        // elective row may be stored.
        PutStudents(3, "OLD");
        EXPECT_FALSE(Sync());
        EXPECT_TRUE(Said(kMsgNotAFolderName)) << AllMessages();
        EXPECT_EQ(Count("stu_info_xk"), 0);
        // This reply is stored without a page number, so RemoveStudentPages does not reach it.
        fs::remove(fs::path(m_data) / "students_xk" / (Alias() + ".json"));
    }

    // The same record on two pages is stored once; null members are empty.
    Json::Value first(Json::arrayValue), again(Json::arrayValue);
    first.append(record("M1"));
    first.append(record("M2"));
    // M2 comes again with the same data, which is no conflict: four records on two pages give the
    // three rows M1, M2 and M3. A repeat with other data is refused, as the case with N0 shows.
    again.append(record("M2"));
    Json::Value third = record("M3");
    // A null member, unlike a number or a list, is accepted.
    third["beizhu"] = Json::Value();
    again.append(third);
    PutStudentPage(0, Page(first));
    PutStudentPage(1, Page(again));
    PutStudentPage(2, Page(Json::Value(Json::arrayValue)));
    EXPECT_TRUE(Sync()) << AllMessages();
    EXPECT_EQ(Admissions(), (std::vector<std::string>{"M1", "M2", "M3"}));
    RemoveStudentPages();
}

// The four fields are stored as one string with "_" between them and split again on reading. A "_"
// inside a field would shift the fields after it: 數學, s_x, 理科 and lk would read back as five
// parts. "!" does not separate these fields, so names that contain it are stored.
TEST_F(ExamSync, SubjectNamesEitherReadBackAsSentOrAreRefused) {
    struct Case {
        const char* name;
        const char* other;
        const char* type;
        const char* typeOther;
        int reason;  // 0: stored
    };
    const Case cases[] = {
        {"A_B!C", "ab", "T_1", "t1", kMsgFieldSeparator},
        {"數學", "s_x", "理科", "lk", kMsgFieldSeparator},
        {"數學", "sx", "理科", "l_k", kMsgFieldSeparator},
        {"數學", "", "理科", "lk", kMsgPaperNameEmpty},
        {"A!B", "a!b", "T!1", "t!1", 0},
        {"物理", "wl", "理科", "lk", 0},
    };
    Json::Value papers(Json::arrayValue);
    for (const Case& c : cases) {
        // Built by hand because Paper() takes no short names, and these are what some of the cases
        // are about.
        Json::Value p;
        p["subname"] = c.name;
        p["subothername"] = c.other;
        p["subtype"] = c.type;
        p["typeothername"] = c.typeOther;
        p["paperid"] = "1";
        p["mobanurl"] = "";
        papers.append(p);
    }
    PutPapers(papers);
    EXPECT_TRUE(Sync(false));
    std::vector<std::string> keys;
    for (const auto& row : Rows("SELECT course_info FROM course_info ORDER BY id"))
        keys.push_back(row[0]);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CString subject = CString(c.name) + "_" + c.type;
        // Three cases share the subject 數學_理科, so the reason is part of the text searched for; it
        // tells the empty short name from the ones with a separator.
        const CString refused = SyncText(kMsgPaperRefused, subject) + "\n" + LoadStringById(c.reason);
        if (c.reason) {
            EXPECT_TRUE(SaidText(refused)) << AllMessages();
            continue;
        }
        EXPECT_FALSE(SaidText(SyncText(kMsgPaperRefused, subject))) << AllMessages();
        // Read back through the subject's own string form.
        const std::string key = std::string(c.name) + "_" + c.other + "_" + c.type + "_" + c.typeOther;
        expected.push_back(key);
        // Splitting the stored key must give back the four values that were sent, each in its own
        // field.
        CCourse* back = CCourse::New();
        back->SetString(CString(key));
        EXPECT_EQ(back->GetName(), c.name);
        EXPECT_EQ(back->GetOtherName(), c.other);
        EXPECT_EQ(back->GetTypeName(), c.type);
        EXPECT_EQ(back->GetTypeOtherName(), c.typeOther);
        CElement::Delete(back);
    }
    // Rows come in the order of the papers, so one comparison shows that the accepted subjects are
    // stored in sequence and that no refused one has a row.
    EXPECT_EQ(keys, expected);
}

}  // namespace
