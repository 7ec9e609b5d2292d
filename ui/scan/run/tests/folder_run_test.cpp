// The run over the page files of a folder against the throwaway server:
// listing order, rows with way_flag 0, files left in place, resume after
// Stop and a refusal without a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "LoopbackUpload.h"
#include "RunFixture.h"
#include "afx/stringtable.h"
#include "afx/testing/ServiceCheck.h"
#include "ui/scan/run/SheetAssembly.h"

using namespace runfixture;

namespace {

// Reads the file in binary mode, so two readings can be compared byte for byte. A file that cannot
// be opened gives an empty string, so a caller has to check separately that the file exists.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Expected messages are looked up by id, so the tests hold whatever wording the string table
// carries.
std::string Text(int id) {
    return LoadStringById(id).str();
}

// Adds a folder of page files to the run fixture. A test calls MakeSubject, then Place for each
// sheet, then Prepare, and calls the thread procedure directly on its own thread, so rows, flags
// and recorder can be read as soon as it returns.
class FolderRunTest : public RunTest {
protected:
    // Only the path is built here. Place creates the folder, so a test that puts files in without
    // Place has to create it first.
    std::string Folder() const { return (m_dir.path / "sheets").string(); }
    // A sheet's pages moved into the folder under the given names.
    std::vector<std::string> Place(const std::string& sub, const std::vector<std::string>& names,
                                   const std::string& admission, bool swapped = false, bool turned = false) {
        // WriteSheet returns the files in page order, and the names given here alone decide where
        // the pages fall in the listing.
        const std::vector<std::string> written = WriteSheet(admission, false, turned);
        const fs::path folder = fs::path(Folder()) / sub;
        fs::create_directories(folder);
        std::vector<std::string> placed;
        for (size_t p = 0; p < written.size(); ++p) {
            // The swap works for two-page sheets only: page 0 takes names[1] and page 1 takes
            // names[0]. With 3.jpg and 4.jpg the first page becomes 4.jpg, and the returned list
            // is 4.jpg, 3.jpg.
            const std::string target = (folder / names[swapped ? 1 - p : p]).string();
            fs::rename(written[p], target);
            placed.push_back(target);  // in page order
        }
        return placed;
    }
    // Switches student matching on. A test that wants it off has to set matchStudent to 0 after
    // this call, or it is overwritten.
    void Prepare() {
        m_param->folderPath = Folder().c_str();
        m_param->matchStudent = 1;
    }
};

TEST_F(FolderRunTest, ListingOrderRowsAndFilesLeftInPlace) {
    MakeSubject();
    // Number 20267004 gets no student, so the sheet at pages[4] is the one that must end as an
    // error row.
    for (int i = 0; i < 6; ++i)
        if (i != 4)
            AddStudent("S" + std::to_string(i), "2026700" + std::to_string(i), "North");
    // The subfolder's sheet first, then 1/2 .. 9/10 with 10 after 9: plain,
    // swapped, upside down, an unknown student, plain.
    std::vector<std::vector<std::string>> pages;
    pages.push_back(Place("sub", {"1.jpg", "2.jpg"}, "20267000"));
    // These names also exist in the subfolder, so only the full path tells the two sheets apart in
    // the rows.
    pages.push_back(Place("", {"1.jpg", "2.jpg"}, "20267001"));
    pages.push_back(Place("", {"3.jpg", "4.jpg"}, "20267002", true));
    pages.push_back(Place("", {"5.jpg", "6.jpg"}, "20267003", false, true));
    pages.push_back(Place("", {"7.jpg", "8.jpg"}, "20267004"));
    pages.push_back(Place("", {"9.jpg", "10.jpg"}, "20267005"));
    // Seven files for two-page sheets: the folder is left out with a message.
    fs::create_directories(fs::path(Folder()) / "odd");
    // The copies are of a readable page, so it is the count of seven, which two does not divide,
    // that rules the folder out and not what the files hold.
    for (int i = 0; i < 7; ++i)
        fs::copy_file(pages[0][0], fs::path(Folder()) / "odd" / (std::to_string(i) + ".jpg"));
    // Taken before the run, because an upside-down page is rewritten under its own name and its
    // old bytes are then gone.
    const std::string plainBytes = FileBytes(pages[1][0]);
    const std::string turnedBytes = FileBytes(pages[3][0]);
    Prepare();

    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    EXPECT_EQ(m_recorder.ended, 1);
    EXPECT_EQ(m_recorder.failed, 0);
    EXPECT_EQ(m_param->flags->idle, 1);
    EXPECT_EQ(m_param->flags->recognitionIdle, 1);

    // The paths are expected in page order, not in file order: the swapped sheet, i = 2, must give
    // 4.jpg;3.jpg. The last column is the way_flag.
    Rows expected;
    for (int i : {0, 1, 2, 3, 5})
        expected.push_back(
            {"2026700" + std::to_string(i), "S" + std::to_string(i), pages[i][0] + ";" + pages[i][1], "0"});
    EXPECT_EQ(ResultRows(), expected);
    const Rows errors = ErrorRows();
    // Stops the test here if the count is off, since the lines below index into the first row.
    // Type 1 goes with a number that is not on the student list.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][0], "1");
    EXPECT_EQ(errors[0][1], pages[4][0] + ";" + pages[4][1]);
    EXPECT_EQ(errors[0][2], "0");
    // The index counts from zero and names the last sheet dealt with. Six sheets end at 5, and the
    // error sheet counts like the others.
    EXPECT_EQ(m_param->flags->resumeIndex, 5);

    // Nothing moved; only the upside-down sheet was rewritten, turned.
    for (const auto& sheet : pages)
        for (const std::string& page : sheet)
            EXPECT_TRUE(fs::exists(page)) << page;
    EXPECT_EQ(FileBytes(pages[1][0]), plainBytes);
    EXPECT_NE(FileBytes(pages[3][0]), turnedBytes);
    // Turning a page must leave no scratch file behind: a leftover image in the folder would be
    // listed as a page by the next run and shift the pairs after it.
    for (const auto& entry : fs::recursive_directory_iterator(Folder()))
        EXPECT_EQ(entry.path().string().find(".turned"), std::string::npos) << entry.path();

    // Guards front() and back() below, which are undefined on an empty list.
    ASSERT_FALSE(m_recorder.boxes.empty());
    // The message about the left-out folder comes first. It is searched for and not compared
    // whole, as the box may hold more than the table's text.
    EXPECT_NE(m_recorder.boxes.front().find(Text(61303)), std::string::npos);
    EXPECT_EQ(m_recorder.boxes.back(), Text(183));
    // The total is six, not more: the seven files of the odd folder add no sheet to it. The count
    // starts at 0 before the first sheet, and the error sheet moves it on too.
    EXPECT_EQ(m_recorder.counters.front(), "0/6");
    EXPECT_EQ(m_recorder.counters.back(), "6/6");
    EXPECT_EQ(m_recorder.statuses.size(), 6u);
}

TEST_F(FolderRunTest, StopEndsAfterTheSheetAndStartResumesAtTheNext) {
    MakeSubject();
    std::vector<std::vector<std::string>> pages;
    // Sheet i takes files 2i+1 and 2i+2, so i = 2 gives 5.jpg and 6.jpg and the listing follows
    // the candidates' numbers.
    for (int i = 0; i < 3; ++i) {
        AddStudent("S" + std::to_string(i), "2026710" + std::to_string(i), "North");
        pages.push_back(Place("", {std::to_string(2 * i + 1) + ".jpg", std::to_string(2 * i + 2) + ".jpg"},
                              "2026710" + std::to_string(i)));
    }
    Prepare();
    // The request is raised from inside the run, when the first result is reported, so the stop
    // falls at the same sheet each time without any waiting.
    m_recorder.onResult = [this] { m_param->flags->stopRequest = 1; };
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    EXPECT_EQ(ResultRows().size(), 1u);
    // Sheet 0 is done, so the next Start begins at 1. The run also has to clear the request
    // itself, or that Start would end at once.
    EXPECT_EQ(m_param->flags->resumeIndex, 0);
    EXPECT_EQ(m_param->flags->stopRequest, 0);

    m_recorder.onResult = nullptr;
    // The second run takes sheets 1 and 2. With the one row from before that makes three, in
    // folder order.
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    const Rows rows = ResultRows();
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i][0], "2026710" + std::to_string(i));
    EXPECT_EQ(m_param->flags->resumeIndex, 2);

    // A Start after the last sheet takes nothing; an index past the end or
    // below -1 is no sheet to read.
    for (int resume : {2, 9}) {
        m_param->flags->resumeIndex = resume;
        ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
        EXPECT_EQ(ResultRows().size(), 3u);
    }
    // Anything below -1 has to act like -1, the value for a fresh start, and not be used as an
    // index.
    m_param->flags->resumeIndex = -5;
    // Without this the ended count and the error list would still hold the earlier runs, and the
    // checks below speak of this run alone.
    m_recorder.Clear();
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    // Read again from the first sheet (as after a restart): the stored rows
    // are these very files, not repeats of them.
    EXPECT_EQ(ResultRows().size(), 3u);
    EXPECT_TRUE(m_recorder.errors.empty());
    EXPECT_EQ(m_param->flags->resumeIndex, 2);
    EXPECT_EQ(m_recorder.ended, 1);
}

TEST_F(FolderRunTest, AStopAfterAnErrorSheetResumesPastIt) {
    MakeSubject();
    std::vector<std::vector<std::string>> pages;
    for (int i = 0; i < 3; ++i) {
        // The middle sheet's student is not on the list: an error row.
        if (i != 1)
            AddStudent("S" + std::to_string(i), "2026720" + std::to_string(i), "North");
        pages.push_back(Place("", {std::to_string(2 * i + 1) + ".jpg", std::to_string(2 * i + 2) + ".jpg"},
                              "2026720" + std::to_string(i)));
    }
    Prepare();
    // Raised when the middle sheet is reported as an error, after sheet 0 has already given its
    // result row.
    m_recorder.onError = [this] { m_param->flags->stopRequest = 1; };
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    EXPECT_EQ(ResultRows().size(), 1u);
    EXPECT_EQ(ErrorRows().size(), 1u);
    // An error sheet counts as done once its row is written, so the resume point moves onto it and
    // not just up to it.
    EXPECT_EQ(m_param->flags->resumeIndex, 1);

    m_recorder.onError = nullptr;
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    // Only the third sheet was read: results go from one to two, while the error count stays at
    // one.
    EXPECT_EQ(ResultRows().size(), 2u);
    EXPECT_EQ(ErrorRows().size(), 1u);
}

TEST_F(FolderRunTest, RefusalsWriteNothingAndLeaveTheScreenIdle) {
    // Each case breaks one thing the run needs and names the string table id of the single message
    // box that must follow.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        int message;
    } cases[] = {
        {"server down", [this] { m_param->database.m_port = 1; }, 104},
        {"no folder", [this] { m_param->folderPath = "/nonexistent/sheets"; }, 61396},
        {"no dataset", [this] { m_param->dataset = nullptr; }, 61294},
        // Last: the exam is replaced for good.
        {"no exam database",
         [this] {
             // The parameter holds a plain pointer to the exam, so it must be pointed at the new
             // object once reset has destroyed the old one. The cut path is set as well, so that
             // the missing database is the only thing wrong.
             m_exam.reset(new CExamination("Mock", "exam_missing_db", "G1"));
             m_exam->SetCutPath((m_dir.path / "cuts").string(), 0);
             m_param->exam = m_exam.get();
         },
         105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setup is made anew for each case. A port or dataset left spoiled would give the next
        // case the wrong message.
        MakeSubject();
        AddStudent("S", "20267200", "North");
        Place("", {"1.jpg", "2.jpg"}, "20267200");
        Prepare();
        m_recorder.boxes.clear();
        m_recorder.failed = 0;
        // Runs after Prepare, which would otherwise put the folder path back.
        c.spoil();
        m_param->uploadMode = 1;
        int uploads = 0;
        // Stands in for the real upload and only counts its calls. It refers to a local of this
        // pass, so it must not be called after the pass ends.
        m_param->startUpload = [&uploads](const RecognitionThreadParamPtr&) { ++uploads; };
        EXPECT_EQ(FolderRecognitionThreadProc(m_param), 1);
        EXPECT_EQ(m_recorder.failed, 1);
        ASSERT_EQ(m_recorder.boxes.size(), 1u);
        EXPECT_EQ(m_recorder.boxes[0], Text(c.message));
        EXPECT_EQ(m_param->flags->idle, 1);
        EXPECT_EQ(m_param->flags->recognitionIdle, 1);
        EXPECT_EQ(uploads, 0) << "the upload starts only after the checks";
        EXPECT_TRUE(m_recorder.results.empty());
        fs::remove_all(Folder());
    }
    // No run got as far as creating the result table.
    EXPECT_EQ(
        karvelo_test::QueryRows("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" +
                                m_db.str() + "'  AND table_name = 'sx_lk_result_info'"),
        Rows{{"0"}});
}

TEST_F(FolderRunTest, EverySheetIsCommittedBeforeTheListShowsIt) {
    // What a second connection sees after each result row: every sheet the
    // list shows is committed, also past the thousandth.
    struct Case {
        // The second case has 1002 sheets and a resume index of 998, so sheets 999, 1000 and 1001
        // are read. They lie on both sides of the thousandth sheet, index 999, and three counts
        // are expected.
        const char* what;
        int sheets, resume;
        std::vector<std::string> seen;
    } cases[] = {
        {"from the start", 2, -1, {"1", "2"}},
        {"around the thousandth", 1002, 998, {"1", "2", "3"}},
    };
    MakeSubject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder());
        // The counts start from one in each case, so the rows of the case before have to go.
        karvelo_test::QueryRows("DROP TABLE IF EXISTS sx_lk_result_info", m_db.str());
        // Only the sheets the run reads are drawn; the ones before stand in
        // as links to one page.
        std::string stand;
        // Draws from the last sheet down to the first one to be read. For the second case these
        // are files 1999.jpg to 2004.jpg, and stand ends as 1999.jpg, which exists in time for the
        // links.
        for (int i = c.sheets - 1; i > c.resume; --i) {
            const auto pages =
                Place("", {std::to_string(2 * i + 1) + ".jpg", std::to_string(2 * i + 2) + ".jpg"},
                      std::to_string(20269000 + i));
            stand = pages[0];
        }
        // Fills the places before the resume point: 1.jpg to 1998.jpg in the second case, none in
        // the first, where the bound is 0. They must exist because the index counts sheets over
        // the whole listing.
        for (int f = 1; f <= 2 * (c.resume + 1); ++f)
            fs::create_hard_link(stand, fs::path(Folder()) / (std::to_string(f) + ".jpg"));
        Prepare();
        // No students were added, so with matching on every sheet would be an error. Set after
        // Prepare, which switches it on.
        m_param->matchStudent = 0;
        m_param->flags->resumeIndex = c.resume;
        std::vector<std::string> seen;
        // Counts the rows at the moment a sheet is shown. A row still waiting for its commit would
        // be missing from the count, so 1, 2, 3 shows that each was committed first.
        m_recorder.onResult = [&] {
            seen.push_back(
                karvelo_test::QueryRows("SELECT COUNT(*) FROM sx_lk_result_info", m_db.str()).at(0).at(0));
        };
        ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(ResultRows().size(), c.seen.size());
        // The callback refers to the vector of this pass and must be gone before the vector is.
        m_recorder.onResult = nullptr;
    }
}

TEST_F(FolderRunTest, CutImagesTakeTheFormatOfTheirFolder) {
    MakeSubject();
    // Cut files are wanted on disk here, so virtual cutting is switched off both on the course
    // and, further down, in the run's parameter.
    m_subject->course->SetIsVirtualCut(0);
    // TIFF pages give PNG cuts, JPEG pages JPEG cuts, folder by folder.
    const struct {
        const char* sub;
        const char* ext;
        const char* admission;
        const char* cut;
    } sheets[] = {{"a", ".tif", "20269101", ".png"},
                  {"b", ".jpg", "20269102", ".jpg"},
                  {"c", ".tiff", "20269103", ".png"}};
    for (const auto& sheet : sheets) {
        // The drawn files keep their extension when moved. Each format gets a subfolder of its
        // own, because the cut format is chosen by folder.
        const std::vector<std::string> written = WriteSheet(sheet.admission, false, false, false, sheet.ext);
        fs::create_directories(fs::path(Folder()) / sheet.sub);
        for (size_t p = 0; p < written.size(); ++p)
            fs::rename(written[p], fs::path(Folder()) / sheet.sub / (std::to_string(p + 1) + sheet.ext));
    }
    Prepare();
    m_param->matchStudent = 0;
    m_param->virtualCut = 0;
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    ASSERT_EQ(ResultRows().size(), 3u);
    // The cuts lie in one folder for each admission number. The 001 level is the centre number
    // used when no student is matched.
    const fs::path cuts = m_dir.path / "cuts" / "subject" / "001";
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.admission);
        int files = 0;
        for (const auto& entry : fs::directory_iterator(cuts / sheet.admission)) {
            EXPECT_EQ(entry.path().extension(), sheet.cut) << entry.path();
            ++files;
        }
        // An empty folder would pass the loop without a single check, so at least one cut has to
        // be there.
        EXPECT_GT(files, 0);
    }
}

TEST_F(FolderRunTest, AnExceptionEndsTheRunWithAMessageAndKeepsTheRowsWritten) {
    MakeSubject();
    Place("", {"1.jpg", "2.jpg"}, "20269301");
    Place("", {"3.jpg", "4.jpg"}, "20269302");
    Prepare();
    m_param->matchStudent = 0;
    // Thrown while the first sheet is being shown, when its row is already committed. The
    // exception must be caught inside the run, for on a real thread it would end the program.
    m_recorder.onResult = [] { throw std::runtime_error("the screen went away"); };
    EXPECT_EQ(FolderRecognitionThreadProc(m_param), 1);
    EXPECT_EQ(m_recorder.failed, 1);
    EXPECT_EQ(m_recorder.boxes, std::vector<std::string>{Text(37100)});
    // Both flags have to be set on this way out too, or the screen would stay locked as if a run
    // were going on.
    EXPECT_EQ(m_param->flags->idle, 1);
    EXPECT_EQ(m_param->flags->recognitionIdle, 1);
    // The first sheet's row survives and the second sheet is never reached.
    EXPECT_EQ(ResultRows().size(), 1u);
}

TEST_F(FolderRunTest, UploadModesPutTheStudentsArchivesOnTheFileServerBesideOrAfterTheRun) {
    LoopbackUpload upload;
    if (!upload.Available())
        KARVELO_SERVICE_MISSING("no loopback FTP server");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        MakeSubject();
        fs::remove_all(Folder());
        // The screen's dataset writes the cut images where the upload packs them.
        m_subject->dataset->folderPath = Utf8ToWide(LoopbackUpload::StoreFolder(*m_exam, *m_subject->course));
        std::vector<std::string> students;
        for (int i = 0; i < 3; ++i) {
            // The mode is part of the number: 20269310 to 20269312 for mode 1, 20269320 to
            // 20269322 for mode 2. That lets the query below count the rows of one mode alone.
            students.push_back("202693" + std::to_string(mode) + std::to_string(i));
            Place("", {std::to_string(2 * i + 1) + ".jpg", std::to_string(2 * i + 2) + ".jpg"},
                  students.back());
        }
        Prepare();
        m_param->matchStudent = 0;
        m_param->uploadMode = mode;
        // The upload gets a function that makes database operations and not a shared object, so it
        // can work on a connection of its own while the run uses another.
        m_param->startUpload = upload.Starter(
            *m_exam, [this] { return Operation(); }, 2);
        ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
        // The run may return before the upload has finished, so messages, archives and rows are
        // looked at only after this wait.
        ASSERT_TRUE(upload.WaitDone());
        EXPECT_EQ(upload.TakeMessages(), std::vector<std::string>{kUploadFinishedText});
        // Centre "001" (no student matched): archives of two, then the last one.
        const std::set<std::string> archives = upload.Archives("sx_lk", "001");
        EXPECT_TRUE(archives.count(students[1] + ".zip")) << archives.size();
        EXPECT_TRUE(archives.count(students[2] + ".zip"));
        EXPECT_EQ(karvelo_test::QueryRows(
                      "SELECT COUNT(*) FROM sx_lk_upload_info WHERE stu_admission LIKE '202693" +
                          std::to_string(mode) + "%'",
                      m_db.GetString()),
                  Rows{{"3"}});
        EXPECT_EQ(m_param->uploadQueue->Size(), 0u);
    }
}

}  // namespace

namespace {

TEST_F(RunTest, PartRowsAreWrittenAndRefusalsCounted) {
    SheetAssembly assembly(2, 4);
    std::deque<CString> queue;
    // 0012 has both its leaves and 0007 only its second. A number gets one row however many leaves
    // it has.
    assembly.AddLeaf("0012", 1, "D:\\in\\1.jpg;D:\\in\\2.jpg", queue);
    assembly.AddLeaf("0012", 2, "D:\\in\\7.jpg;D:\\in\\8.jpg", queue);
    assembly.AddLeaf("0007", 2, "/in/5.jpg;/in/6.jpg", queue);

    CMySQLOperation db = Operation();
    // WritePartRows uses the connection as it is given, so connecting and choosing the database
    // come first.
    ASSERT_EQ(db.connect(), 1);
    ASSERT_EQ(db.select_db(m_db), 1);
    // The return value is the number of rows refused. The rows come out by number and not in the
    // order added: 0007 precedes 0012. Backslashes become slashes, and a low line joins codes and
    // leaves, as in 1_2.
    EXPECT_EQ(WritePartRows(db, assembly, "sx_lk_part_success_info"), 0);
    db.close();
    EXPECT_EQ(
        karvelo_test::QueryRows("SELECT stu_admission, page_no, image_path FROM sx_lk_part_success_info "
                                "ORDER BY id",
                                m_db.GetString()),
        (Rows{{"0007", "2", "/in/5.jpg;/in/6.jpg"},
              {"0012", "1_2", "D:/in/1.jpg;D:/in/2.jpg_D:/in/7.jpg;D:/in/8.jpg"}}));

    // Without a connection every row is refused and named.
    CMySQLOperation closed = Operation();
    std::vector<CString> refused;
    // This operation was never connected. Both rows fail, and a failure on the first must not keep
    // the second from being tried and named.
    EXPECT_EQ(WritePartRows(closed, assembly, "sx_lk_part_success_info", &refused), 2);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].str(), "0007");
}

}  // namespace

namespace {

// The walk reports its errors through ec, so a folder that cannot be opened gives an empty set
// instead of an exception.
std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            files.insert(it->path().string());
    return files;
}

TEST_F(FolderRunTest, AKilledRunKeepsEveryShownSheetAndARestartFinishesWithoutRepeats) {
    MakeSubject();
    for (int i = 0; i < 5; ++i) {
        AddStudent("S" + std::to_string(i), "2026730" + std::to_string(i), "North");
        Place("", {std::to_string(2 * i + 1) + ".jpg", std::to_string(2 * i + 2) + ".jpg"},
              "2026730" + std::to_string(i));
    }
    const std::set<std::string> files = FilesUnder(Folder());
    Prepare();
    {
        // The run goes on in a process of its own, which can be killed without ending the test.
        // Its changes in memory do not come back, so the log of shown sheets and the database are
        // what can be checked.
        ChildRun child(m_recorder, (m_dir.path / "shown.log").string(),
                       [this] { FolderRecognitionThreadProc(m_param); });
        // Waiting for two sheets makes sure that there is something to lose. More may be shown
        // before the kill lands, hence the check for at least two.
        child.WaitForShown(2);
        child.Kill();
        const std::vector<std::string> shown = child.Shown();
        ASSERT_GE(shown.size(), 2u);
        ExpectEachShownStored(shown, ResultRows(), "recorded");
    }
    // A restarted program knows no resume point: it reads the folder again.
    m_param->flags->resumeIndex = -1;
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    const Rows rows = ResultRows();
    ASSERT_EQ(rows.size(), 5u);
    // Five rows with five different numbers mean that each candidate has exactly one.
    std::set<std::string> admissions;
    for (const auto& r : rows)
        admissions.insert(r[0]);
    EXPECT_EQ(admissions.size(), 5u) << "no sheet doubled";
    // The text after the check is evaluated only when it fails, so errors[0] is not touched on an
    // empty list.
    EXPECT_TRUE(m_recorder.errors.empty()) << m_recorder.errors[0].description;
    EXPECT_EQ(FilesUnder(Folder()), files) << "no page lost, no scratch file left in the folder";
}

TEST_F(FolderRunTest, ARestartedRunWritesNoErrorRowTwice) {
    MakeSubject();
    AddStudent("S", "20267601", "North");
    Place("", {"1.jpg", "2.jpg"}, "20267601");
    Place("", {"3.jpg", "4.jpg"}, "20267609");  // not a student
    // Has the number of the first sheet but other files, so it is a true repeat and must give an
    // error row, unlike a second reading of the same files.
    Place("", {"5.jpg", "6.jpg"}, "20267601");  // the student's second sheet
    // Drawn without anchors, for a third kind of error. With the unknown number and the repeat
    // that makes three error rows and one result.
    const std::vector<std::string> noAnchors = WriteSheet("20267601", false, false, true);
    fs::rename(noAnchors[0], Folder() + "/7.jpg");
    fs::rename(noAnchors[1], Folder() + "/8.jpg");
    Prepare();
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    const Rows results = ResultRows(), errors = ErrorRows();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(errors.size(), 3u);
    ASSERT_EQ(m_recorder.errors.size(), 3u);

    // A restarted program knows no resume point: it reads the folder again.
    m_param->flags->resumeIndex = -1;
    // A new program starts with an empty cache; entries left from the first run would make this
    // restart easier than a real one.
    m_param->studentCache->Clear();
    m_recorder.Clear();
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    EXPECT_EQ(ResultRows(), results);
    EXPECT_EQ(ErrorRows(), errors) << "no error row written twice";
    EXPECT_TRUE(m_recorder.errors.empty()) << "the list had them from the table";
    // The second run went through to the last of the four sheets, though it had nothing new to
    // write for any of them.
    EXPECT_EQ(m_param->flags->resumeIndex, 3);
}

TEST_F(FolderRunTest, TwoStationsOnOneServerRecordEachCandidateOnce) {
    // Two programs, each over its own folder; candidates 2 and 3 were
    // scanned at both stations.
    MakeSubject();
    for (int i = 0; i < 6; ++i)
        AddStudent("S" + std::to_string(i), "2026740" + std::to_string(i), "North");
    const std::string folders[2] = {(m_dir.path / "station1").string(), (m_dir.path / "station2").string()};
    for (int station = 0; station < 2; ++station)
        for (int i = 2 * station; i < 2 * station + 4; ++i) {
            // The same two names serve every sheet, because the files are moved on at once.
            // Candidate 2 becomes 2_0.jpg and 2_1.jpg, which keeps its pages together and in order
            // in the listing.
            const auto pages = Place("", {"a.jpg", "b.jpg"}, "2026740" + std::to_string(i));
            fs::create_directories(folders[station]);
            for (size_t p = 0; p < pages.size(); ++p)
                fs::rename(pages[p], folders[station] + "/" + std::to_string(i) + "_" + std::to_string(p) + ".jpg");
        }
    Prepare();
    // Rows would go missing or double only when both check a number before
    // either stores it: both start at once.
    std::vector<std::unique_ptr<ChildRun>> stations;
    for (int station = 0; station < 2; ++station)
        stations.push_back(std::make_unique<ChildRun>(
            m_recorder, (m_dir.path / ("station" + std::to_string(station) + ".log")).string(),
            [this, folder = folders[station]] {
                // Changes only this process's copy of the parameter, so the stations do not
                // disturb each other. Leaving through _exit hands the run's outcome to Join and
                // skips the exit handlers and destructors inherited from the test.
                m_param->folderPath = folder.c_str();
                ::_exit(FolderRecognitionThreadProc(m_param) == 0 ? 0 : 1);
            }));
    // Joined only after both have been started; joining inside the loop above would run them one
    // after the other.
    for (auto& station : stations)
        EXPECT_TRUE(station->Join());
    std::map<std::string, int> stored;
    for (const auto& r : ResultRows())
        ++stored[r[0]];
    ASSERT_EQ(stored.size(), 6u);
    for (const auto& [admission, count] : stored)
        EXPECT_EQ(count, 1) << admission;
    // The later reading of 2 and 3 is a repeated sheet naming both files.
    const Rows errors = ErrorRows();
    // Which station comes second is left to chance, so the checks ask for both folder names in the
    // row and not for an order.
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& e : errors) {
        EXPECT_EQ(e[0], "2");
        EXPECT_NE(e[1].find("station1"), std::string::npos) << e[1];
        EXPECT_NE(e[1].find("station2"), std::string::npos) << e[1];
    }
}

TEST_F(FolderRunTest, EveryFailureOfASheetIsRecordedAndARefusedRowKeepsTheResumePoint) {
    struct Case {
        const char* what;
        std::string centre;  // the student's centre number
        bool refuseErrors;   // the error table takes no row
        int rc;
        int errorType;       // the error row written, 0 none
        int message;         // the list line
        int resume;          // the resume point afterwards
    } cases[] = {
        // The centre names the cut folder: it is refused, not followed.
        {"unsafe centre, cut fails", "../../..", false, 0, 4, 201, 0},
        {"error row refused", "07", true, 1, 0, 38401, -1},
    };
    MakeSubject();
    m_subject->course->SetIsVirtualCut(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder());
        karvelo_test::RunSql("DROP TABLE IF EXISTS sx_lk_result_info", m_db.str());
        karvelo_test::RunSql("DROP TABLE IF EXISTS sx_lk_error_info", m_db.str());
        // The run finds a table of the right name, but without the columns it writes to, so every
        // insert fails.
        if (c.refuseErrors)
            karvelo_test::RunSql("CREATE TABLE sx_lk_error_info (id INT PRIMARY KEY)", m_db.str());
        AddStudent("S", "20267501", "North");
        // There is no WHERE, so all students in the table get this centre.
        ASSERT_TRUE(karvelo_test::RunSql("UPDATE stu_info SET stu_center_no = '" + c.centre + "'", m_db.str()));
        // With the refusing table the sheet's student is unknown: an error row is due.
        Place("", {"1.jpg", "2.jpg"}, c.refuseErrors ? "20267509" : "20267501");
        Prepare();
        m_param->virtualCut = 0;  // cuts are due: the centre names their folder
        m_param->flags->resumeIndex = -1;
        // A student cached in the case before would still carry that case's centre.
        m_param->studentCache->Clear();
        m_recorder.Clear();
        // A failed cut is recorded as an error row, so the run succeeds and moves past the sheet.
        // When the error row itself is refused nothing records the sheet, so the run fails and the
        // resume point stays at -1 for it to be read again.
        EXPECT_EQ(FolderRecognitionThreadProc(m_param), c.rc);
        EXPECT_TRUE(m_recorder.results.empty());
        ASSERT_FALSE(m_recorder.errors.empty());
        EXPECT_EQ(m_recorder.errors.back().description, Text(c.message));
        // Skipped for the refusing table, which lacks the columns that ErrorRows reads.
        if (c.errorType) {
            const Rows errors = ErrorRows();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0][0], std::to_string(c.errorType));
            EXPECT_EQ(errors[0][1], Folder() + "/1.jpg;" + Folder() + "/2.jpg");
        }
        EXPECT_EQ(m_param->flags->resumeIndex, c.resume);
    }
    // "../../.." above the cut root would be the temp folder itself.
    EXPECT_FALSE(fs::exists(m_dir.path.parent_path() / "20267501")) << "nothing written outside the cut folder";
}

TEST_F(FolderRunTest, PngAndBmpSheetsAreReadAndOtherFilesNamed) {
    MakeSubject();
    const char* exts[] = {".png", ".bmp", ".jpg"};
    for (int i = 0; i < 3; ++i) {
        AddStudent("S" + std::to_string(i), "2026760" + std::to_string(i), "North");
        const auto written = WriteSheet("2026760" + std::to_string(i), false, false, false, exts[i]);
        fs::create_directories(Folder());
        // Numbers run on across the formats: sheet i = 1 becomes 3.bmp and 4.bmp, so one folder
        // holds all three kinds.
        for (size_t p = 0; p < written.size(); ++p)
            fs::rename(written[p], Folder() + "/" + std::to_string(2 * i + p + 1) + exts[i]);
    }
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the run lists the folder.
    std::ofstream(Folder() + "/notes.txt") << "not a page";
    Prepare();
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    EXPECT_EQ(ResultRows().size(), 3u);
    // The text file is left out before the pages are paired. Counted in, it would make seven
    // files, and two-page sheets could not be formed.
    EXPECT_EQ(m_recorder.counters.back(), "3/3");
    ASSERT_EQ(m_recorder.errors.size(), 1u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(38402));
    EXPECT_EQ(m_recorder.errors[0].paths, Folder() + "/notes.txt");
}

}  // namespace
