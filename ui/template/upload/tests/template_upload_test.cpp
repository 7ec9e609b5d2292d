// Saving and uploading a subject's templates against the loopback platform
// and a real exam database; exporting and reading the export back.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "SyncFixture.h"
#include "TemplateTree.h"
#include "afx/stringtable.h"
#include "element/Examination.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/ZipFolder.h"
#include "ui/template/upload/TemplateUpload.h"

namespace {

using namespace exam_test;

// Exams are released through CElement::Delete, so a plain unique_ptr would use the wrong way to
// free them.
struct ExamDeleter {
    void operator()(CExamination* exam) const { CElement::Delete(exam); }
};

// Uses the same encoder as the upload code, so comparing with it shows how a value was placed in
// the request, not that the encoding is right.
std::string B64(const std::string& text) {
    return EncodeQueryIdentifier(CString(text)).str();
}

// Every file below the folder, by its path relative to it.
std::set<std::string> FilesUnder(const fs::path& folder) {
    // Folders are not listed, so an empty one would go unnoticed. The set makes the comparison
    // independent of the order the disk returns.
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), folder).generic_string());
    return files;
}

// Gives each test a fresh exam with one subject of two templates, plus a database row for it. Save
// runs the real CTemplateUpload with callbacks that write what happened into the members below,
// and the tests compare those with the platform's record, the database and the folders.
class TemplateUploadTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before its members are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Mirrors Save, which drops the first character of the alias.
        m_projectId = m_alias.str().substr(1);
        // The subject's row as the exam sync makes it, with the paper id.
        CMySQLOperation settings;
        karvelo_test::UseTestServer(settings);
        // The names must yield the same key as SubjectKey, or ReadPaperId would find no row. P77
        // is the paper id the tests expect in requests, archive names and record folders.
        ASSERT_TRUE(AddCourseInfoRow(settings, m_alias, "數學", "理科", "sx", "lk", "", "P77", "", ""));
        RemoveAfter(fs::path(m_record) / "modelfileupload" / m_projectId);
        m_cut = fs::path(m_dir.path().toStdString()) / "cut";
        m_images = fs::path(m_dir.path().toStdString()) / "images";
        fs::create_directories(m_images);
        m_exam.reset(CExamination::New("期中考試", m_alias, "高三"));
        // Without a cut path ObjectFolderOf returns empty and every save would end with
        // kMsgNoImageStore.
        ASSERT_TRUE(m_exam->SetCutPath(CString(m_cut.string()), 0));
        m_course = MakeCourse();
        // Two templates of one page each, with two subjective questions.
        for (int t = 0; t < 2; ++t) {
            // Real image files are needed because the template folder receives a copy of each
            // page: two templates of one page give 1.jpg and 2.jpg.
            const fs::path image = m_images / ("blank" + std::to_string(t) + ".jpg");
            ASSERT_TRUE(cv::imwrite(image.string(), cv::Mat(300, 200, CV_8UC1, cv::Scalar(230))));
            CTemplate* tmpl = AddTemplate(m_course.get(), t == 0 ? "A卷" : "B卷");
            CPage* page = AddPage(tmpl, CString(image.string()));
            AddLump(page, kLumpSubjective, CRect(10, 10, 190, 100), 1, 1, 1);
            AddLump(page, kLumpSubjective, CRect(10, 120, 190, 280), 2, 1, 1);
        }
    }

    // Returns a new copy each time, so a test can change one setting, as the unreachable platform
    // test does. The timeouts keep their defaults.
    CTemplateUploadSettings UploadSettings() {
        CTemplateUploadSettings s;
        s.apiBase = CString(m_url + "/exam");
        s.operatorName = "demo";
        s.programFolder = CString(m_program.string());
        // Hands out a new object per call, since the save opens and closes a connection twice: to
        // read the paper id and to record the subject.
        s.database = [] {
            CMySQLOperation op;
            karvelo_test::UseTestServer(op);
            return op;
        };
        return s;
    }

    // Messages, question count, stages and percent start afresh on each run. m_changed, m_rebuilt
    // and m_saved carry over, so a test that saves repeatedly must reset them if it relies on
    // them. changeTemplates is left unset, so the preparation runs inline.
    CTemplateSaveResult Save(CTemplateUploadSettings settings) {
        m_messages.clear();
        m_asked = 0;
        CTemplateUploadCallbacks c;
        c.notify = [this](const CString& text) { m_messages.push_back(text); };
        c.confirmReplace = [this] {
            ++m_asked;
            return m_replace;
        };
        c.subjectChanged = [this] { ++m_changed; };
        c.rebuildDataset = [this] { ++m_rebuilt; };
        c.setSaved = [this](bool saved) { m_saved = saved ? 1 : 0; };
        m_stages.clear();
        m_lastSent = -1;
        c.progress = [this](CTemplateSaveStage stage, int percent) {
            // Consecutive reports of one stage are folded, because the upload reports each new
            // percent: 0, 37 and 100 leave a single kUpload entry.
            if (m_stages.empty() || m_stages.back() != stage)
                m_stages.push_back(stage);
            if (stage == CTemplateSaveStage::kUpload)
                m_lastSent = percent;
        };
        CTemplateUpload upload(std::move(settings), c);
        const CTemplateSaveResult result = upload.Save(m_exam.get(), m_course.get());
        // The upload object ends with this function, so what the tests look at later is copied
        // out.
        m_archive = upload.ArchivePath().str();
        m_uploaded = upload.Uploaded();
        return result;
    }
    CTemplateSaveResult Save() { return Save(UploadSettings()); }

    // Index 0 is scan_config and index 1 is course_path; the fixture adds a single row.
    std::vector<std::string> CourseRow() {
        const auto rows = Rows("SELECT scan_config, course_path FROM course_info");
        return rows.empty() ? std::vector<std::string>() : rows[0];
    }
    // Emptied so that a path found afterwards proves that the save in question wrote it.
    void ClearCoursePath() { karvelo_test::RunSql("UPDATE course_info SET course_path = ''", Alias()); }
    // Reads what the loopback platform stored for the last upload of this project and paper.
    // Without a stored file the value stays null.
    Json::Value UploadFields() {
        Json::Value v;
        std::ifstream in(fs::path(m_record) / "modelfileupload" / m_projectId / "P77" / "fields.json");
        Json::CharReaderBuilder b;
        std::string errors;
        Json::parseFromStream(b, in, &v, &errors);
        return v;
    }
    // Spelled out instead of asking ObjectFolderOf, so a change of the layout there shows up as a
    // failure. The same holds for TemplateFolder.
    fs::path ObjectFolder() const { return m_cut / "exam" / "exam_pic" / m_alias.str() / "sx_lk" / "object"; }
    fs::path TemplateFolder() const { return m_program / m_alias.str() / "數學_理科"; }
    // The detail put in for "%s" is not known here, so the text before it is compared as a prefix
    // of each message.
    bool Said(int id) const {
        CString text = LoadStringById(id);
        if (text.Find("%s") >= 0)
            text = text.Left(text.Find("%s"));
        for (const CString& m : m_messages)
            if (m.Find(text) == 0)
                return true;
        return false;
    }

    std::string m_projectId;
    fs::path m_cut, m_images;
    std::unique_ptr<CExamination, ExamDeleter> m_exam;
    CoursePtr m_course;
    bool m_replace = true;
    // For m_saved, -1 means setSaved was not called, 0 that it was called with false and 1 with
    // true.
    int m_changed = 0, m_rebuilt = 0, m_saved = -1;
    bool m_uploaded = false;
    std::string m_archive;
    std::vector<CTemplateSaveStage> m_stages;
    int m_lastSent = -1;
};

// The full run against a platform that does not hold the subject yet: no question is asked and
// every stage appears once, in order.
TEST_F(TemplateUploadTest, SaveSendsStatusThenUploadAndRecordsTheSubject) {
    ASSERT_EQ(Save(), CTemplateSaveResult::kDone);
    EXPECT_EQ(m_messages, std::vector<CString>{LoadStringById(183)});
    EXPECT_EQ(m_asked, 0);
    EXPECT_TRUE(m_uploaded);
    EXPECT_EQ(m_saved, 1);
    EXPECT_EQ(m_changed, 1);
    EXPECT_EQ(m_rebuilt, 1);
    using S = CTemplateSaveStage;
    EXPECT_EQ(m_stages, (std::vector<S>{S::kTemplate, S::kPlatform, S::kArchive, S::kUpload, S::kRecord,
                                        S::kImages, S::kDataset, S::kObjects}));
    EXPECT_EQ(m_lastSent, 100);

    // paperstatus with the Base64 values as they are in the query.
    std::vector<Json::Value> status;
    {
        std::ifstream in(m_record + "/requests.jsonl");
        std::string line;
        // The log holds one JSON object per line and may contain other requests, so lines are
        // picked by path and decoded project id.
        while (std::getline(in, line)) {
            Json::Value v;
            std::istringstream text(line);
            Json::CharReaderBuilder b;
            std::string errors;
            if (Json::parseFromStream(b, text, &v, &errors) && v["path"].asString() == "/exam/paperstatus" &&
                v["decoded"]["proid"].asString() == m_projectId)
                status.push_back(v);
        }
    }
    ASSERT_EQ(status.size(), 1u);
    // The raw target shows that the Base64 values are not escaped again; the decoded field shows
    // that they carry the right id.
    EXPECT_EQ(status[0]["target"].asString(),
              "/exam/paperstatus?proid=" + B64(m_projectId) + "&subid=" + B64("P77"));
    EXPECT_EQ(status[0]["decoded"]["subid"].asString(), "P77");

    // The upload: fields in order, the ids plain, the operator in Base64, no Expect.
    const Json::Value fields = UploadFields();
    // Checked with ASSERT because the loop below indexes four parts.
    ASSERT_EQ(fields["parts"].size(), 4u);
    const char* order[] = {"projectid", "paperid", "userid", "zipfile"};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(fields["parts"][i]["name"].asString(), order[i]);
    EXPECT_EQ(fields["projectid"].asString(), m_projectId);
    EXPECT_EQ(fields["paperid"].asString(), "P77");
    EXPECT_EQ(fields["userid"].asString(), B64("demo"));
    const std::string archiveName = fs::path(m_archive).filename().string();
    EXPECT_EQ(fields["files"]["zipfile"]["filename"].asString(), archiveName);
    // The time differs on each run, so only the length is compared: 4 for "P77_", 17 digits and 4
    // for ".zip" make 25.
    EXPECT_EQ(archiveName.size(), std::string("P77_20261214102030123.zip").size()) << archiveName;
    EXPECT_EQ(archiveName.rfind("P77_", 0), 0u);
    EXPECT_EQ(fs::path(m_archive).parent_path(), m_program / m_alias.str());
    std::ifstream requests(m_record + "/requests.jsonl");
    std::string line, uploadLine;
    // The last matching line is kept. It must not be empty, or the search for the Expect header
    // would pass without having looked at anything.
    while (std::getline(requests, line))
        if (line.find("/exam/modelfileupload") != std::string::npos)
            uploadLine = line;
    ASSERT_FALSE(uploadLine.empty());
    EXPECT_EQ(uploadLine.find("\"Expect\""), std::string::npos) << uploadLine;

    // The archive as received: info.xml and the page images of the folder.
    const fs::path received = fs::path(m_dir.path().toStdString()) / "received";
    CZipFolder zip;
    ASSERT_TRUE(zip.UnzipToFolder(
        CString((fs::path(m_record) / "modelfileupload" / m_projectId / "P77" / "zipfile").string()),
        CString(received.string())));
    // The paths begin with the template folder's own name, and there are no subject images among
    // them.
    EXPECT_EQ(FilesUnder(received),
              (std::set<std::string>{"數學_理科/info.xml", "數學_理科/1.jpg", "數學_理科/2.jpg"}));

    // The subject's row, the object files and the subject images.
    const auto row = CourseRow();
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], m_course->GetScanConfigString().str());
    EXPECT_EQ(row[1], (TemplateFolder() / "info.xml").string());
    // The path is set in the course in memory as well as in the database, and the two must agree.
    EXPECT_EQ(m_course->GetTemplatePath().str(), (TemplateFolder() / "info.xml").string());
    EXPECT_TRUE(fs::is_regular_file(ObjectFolder() / "objectA.xml"));
    EXPECT_TRUE(fs::is_regular_file(ObjectFolder() / "objectB.xml"));
    // Two templates make exactly A and B, so a third file would mean the loop ran too far.
    EXPECT_FALSE(fs::exists(ObjectFolder() / "objectC.xml"));
    // The images exist here though the archive lacks them, because they are made after packing.
    EXPECT_TRUE(fs::is_directory(TemplateFolder() / "subjectA"));
}

// The first save puts the subject on the platform, so the following ones meet the question. It
// covers both answers.
TEST_F(TemplateUploadTest, PlatformHoldingTheSubjectAsksFirst) {
    ASSERT_EQ(Save(), CTemplateSaveResult::kDone);
    ASSERT_TRUE(fs::is_directory(TemplateFolder() / "subjectA"));
    // Declined: saved and recorded here, nothing sent.
    fs::remove(ObjectFolder() / "objectA.xml");
    // With the object file and the path gone, their return after a declined upload shows that the
    // local steps still ran.
    ClearCoursePath();
    m_replace = false;
    // The record's sequence value changes with a new upload, so an equal value means nothing was
    // sent.
    const Json::Value uploadBefore = UploadFields()["seq"];
    ASSERT_EQ(Save(), CTemplateSaveResult::kDone);
    EXPECT_EQ(m_asked, 1);
    EXPECT_FALSE(m_uploaded);
    EXPECT_EQ(UploadFields()["seq"], uploadBefore);
    EXPECT_EQ(CourseRow()[1], (TemplateFolder() / "info.xml").string());
    EXPECT_TRUE(fs::is_regular_file(ObjectFolder() / "objectA.xml"));

    // Confirmed: the subject image folders go before packing; a file whose
    // name holds "subject" stays.
    WriteFile(TemplateFolder() / "subject_note.txt", "kept");
    m_replace = true;
    ASSERT_EQ(Save(), CTemplateSaveResult::kDone);
    // Save resets the counter, so 1 is the count of this run alone.
    EXPECT_EQ(m_asked, 1);
    EXPECT_TRUE(m_uploaded);
    const fs::path received = fs::path(m_dir.path().toStdString()) / "received2";
    CZipFolder zip;
    ASSERT_TRUE(zip.UnzipToFolder(CString(m_archive), CString(received.string())));
    // The note is packed because only folders are removed; the subject folders left by the earlier
    // saves are missing.
    EXPECT_EQ(FilesUnder(received), (std::set<std::string>{"數學_理科/info.xml", "數學_理科/1.jpg",
                                                           "數學_理科/2.jpg", "數學_理科/subject_note.txt"}));
}

TEST_F(TemplateUploadTest, FailedRepliesEndWithAnErrorAndARetrySucceeds) {
    // A null status writes no status file, so the platform's usual one applies. The message is the
    // outer text naming the failed request, not the inner reason.
    struct Case {
        const char* what;
        std::string file;  // stored reply of the loopback platform
        std::string body;
        const char* status;
        int message;
    };
    // The two 500 cases carry a body that would be accepted by itself, so the HTTP status alone
    // must fail them.
    const std::vector<Case> cases = {
        {"status not JSON", "paperstatus/" + m_projectId, "<html>busy</html>", nullptr,
         kMsgPaperStatusFailed},
        {"status refused", "paperstatus/" + m_projectId, R"({"codeid":"0002","message":"x"})", nullptr,
         kMsgPaperStatusFailed},
        {"status 500", "paperstatus/" + m_projectId, R"({"codeid":"0001","ishave":"no"})", "500",
         kMsgPaperStatusFailed},
        {"upload not JSON", "modelfileupload/" + m_projectId, "OK", nullptr, kMsgTemplateUploadFailed},
        {"upload refused", "modelfileupload/" + m_projectId, R"({"codeid":"0002","message":"full"})", nullptr,
         kMsgTemplateUploadFailed},
        {"upload 500", "modelfileupload/" + m_projectId, R"({"codeid":"0001"})", "500",
         kMsgTemplateUploadFailed},
    };
    // Each round breaks one reply, checks that the save stopped there, then repairs it and saves
    // again. From the second round on the platform already holds the subject, and m_replace being
    // true lets the upload go ahead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearCoursePath();
        fs::remove_all(ObjectFolder());
        PutData(c.file + ".json", c.body);
        if (c.status)
            PutData(c.file + ".status", c.status);
        // Set back so that the 0 expected below can only come from this save.
        m_saved = -1;
        EXPECT_EQ(Save(), CTemplateSaveResult::kFailed);
        EXPECT_TRUE(Said(c.message));
        EXPECT_FALSE(Said(183));
        EXPECT_FALSE(m_uploaded);
        EXPECT_EQ(m_saved, 0);
        // The row and the object files come after the upload, so they must be untouched whichever
        // request failed.
        EXPECT_EQ(CourseRow()[1], "");
        EXPECT_FALSE(fs::exists(ObjectFolder() / "objectA.xml"));
        // The platform recovers.
        fs::remove(fs::path(m_data) / (c.file + ".json"));
        fs::remove(fs::path(m_data) / (c.file + ".status"));
        EXPECT_EQ(Save(), CTemplateSaveResult::kDone);
        // One message and no more: nothing of the failed run may leak into the retry.
        EXPECT_EQ(m_messages, std::vector<CString>{LoadStringById(183)});
        EXPECT_TRUE(m_uploaded);
        EXPECT_EQ(m_saved, 1);
        EXPECT_EQ(CourseRow()[1], (TemplateFolder() / "info.xml").string());
    }
}

TEST_F(TemplateUploadTest, UnreachablePlatformAndLocalFailuresStopTheSave) {
    CTemplateUploadSettings away = UploadSettings();
    away.apiBase = "http://127.0.0.1:9/exam";
    EXPECT_EQ(Save(away), CTemplateSaveResult::kFailed);
    EXPECT_TRUE(Said(kMsgPaperStatusFailed));
    // The template folder is written before the platform is asked, so it exists although the row
    // still has no path.
    EXPECT_TRUE(fs::is_regular_file(TemplateFolder() / "info.xml"));
    EXPECT_EQ(CourseRow()[1], "");

    // An object folder that cannot be made.
    WriteFile(ObjectFolder(), "not a folder");
    EXPECT_EQ(Save(), CTemplateSaveResult::kFailed);
    EXPECT_TRUE(Said(kMsgObjectFileNotWritten)) << (m_messages.empty() ? "" : m_messages[0].str());
    EXPECT_FALSE(Said(183));
    EXPECT_EQ(m_saved, 0);
    fs::remove(ObjectFolder());

    // A subject whose name cannot be a folder name is not saved anywhere.
    CoursePtr odd(CCourse::New("..", "sx", "理科", "lk"));
    // The name ".." is refused by itself, although joined with the type name it would make an
    // ordinary leaf.
    EXPECT_EQ(CTemplateUpload::TemplateFolderOf(CString(m_program.string()), m_exam.get(), odd.get()), "");
    EXPECT_EQ(ExportTemplates(odd.get(), CString(m_program.string())), kMsgUnsafeTemplateName);
    // The proper subject still gets its folder, so the empty result above comes from the name and
    // not from the exam.
    EXPECT_EQ(CTemplateUpload::ObjectFolderOf(m_exam.get(), m_course.get()),
              CString(ObjectFolder().string()));
}

// Exports, imports into a second course and compares the two region by region.
TEST_F(TemplateUploadTest, ExportReadsBackAsTheSameTemplates) {
    const fs::path chosen = fs::path(m_dir.path().toStdString()) / "chosen";
    fs::create_directories(chosen);
    ASSERT_EQ(ExportTemplates(m_course.get(), CString(chosen.string())), 183);
    // An export is a copy: the course must not start to treat the chosen folder as its own
    // template path.
    EXPECT_EQ(m_course->GetTemplatePath(), "");
    // Name and alias, where a save would use name and type name: 數學_sx here, 數學_理科 there.
    const fs::path folder = chosen / "數學_sx";
    EXPECT_EQ(FilesUnder(folder), (std::set<std::string>{"info.xml", "1.jpg", "2.jpg"}));
    CoursePtr back = MakeCourse();
    ASSERT_EQ(ImportTemplateXml(back.get(), CString((folder / "info.xml").string())), 1);
    // The sizes are asserted at each level, because the loops index both trees with the first
    // one's counts.
    ASSERT_EQ(back->size(), m_course->size());
    for (int t = 0; t < m_course->size(); ++t) {
        EXPECT_EQ(back->item(t)->GetName(), m_course->item(t)->GetName());
        ASSERT_EQ(back->item(t)->size(), m_course->item(t)->size());
        for (int p = 0; p < m_course->item(t)->size(); ++p) {
            CElement* a = m_course->item(t)->item(p);
            CElement* b = back->item(t)->item(p);
            ASSERT_EQ(b->size(), a->size());
            for (int r = 0; r < a->size(); ++r) {
                auto* la = dynamic_cast<CLump*>(a->item(r));
                auto* lb = dynamic_cast<CLump*>(b->item(r));
                EXPECT_EQ(lb->GetType(), la->GetType());
                EXPECT_EQ(lb->GetCoordinate(), la->GetCoordinate());
                EXPECT_EQ(lb->GetStartNum(), la->GetStartNum());
                EXPECT_EQ(lb->GetImageNumber(), la->GetImageNumber());
            }
        }
    }
    // An existing export is written over.
    EXPECT_EQ(ExportTemplates(m_course.get(), CString(chosen.string())), 183);
}

// The process id in the folder name keeps parallel runs apart, and the first removal clears what
// an aborted run left.
TEST(DeleteDirectory, RemovesTheTreeButNotWhatLinksPointAt) {
    const fs::path root = fs::temp_directory_path() / ("karvelo-deldir-" + std::to_string(::getpid()));
    fs::remove_all(root);
    WriteFile(root / "outside" / "keep.txt", "x");
    WriteFile(root / "subject_1" / "a" / "b.jpg", "x");
    // The link leads out of the tree being deleted, so following it would remove keep.txt.
    fs::create_directory_symlink(root / "outside", root / "subject_1" / "link");
    EXPECT_TRUE(DeleteDirectory((root / "subject_1").string().c_str()));
    EXPECT_FALSE(fs::exists(root / "subject_1"));
    EXPECT_TRUE(fs::exists(root / "outside" / "keep.txt"));
    // Null and empty paths give false without touching the disk.
    EXPECT_FALSE(DeleteDirectory(nullptr));
    EXPECT_FALSE(DeleteDirectory(""));
    fs::remove_all(root);
}

}  // namespace
