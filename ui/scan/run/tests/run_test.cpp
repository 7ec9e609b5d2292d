// The run over scanned pages against the throwaway server: rows, filing,
// trials, upload entries and the faults that must lose nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <fstream>
#include <functional>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "LoopbackUpload.h"
#include "RunFixture.h"
#include "afx/stringtable.h"
#include "afx/testing/ServiceCheck.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/run/ImageStore.h"

using namespace runfixture;

namespace {

// Works on its own copy of the path, so the caller's string keeps its form. Expected error rows
// pass through here because the table is expected to hold forward slashes: "a\b.jpg" becomes
// "a/b.jpg".
std::string Slashes(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// Binary mode keeps the bytes as stored, which the before-and-after comparisons rely on. A file
// that cannot be opened gives an empty string, so a match between two results does not prove that
// either file exists.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Text(int id) {
    return LoadStringById(id).str();
}

// Feeds twenty sheets, three of them spoiled in different ways, and checks the outcome from every
// side: both tables, the recorder's lists, the filed pages, the upload queue and the load count.
// 20 sheets less numbers 7, 9 and 11 leaves 17 result rows and 3 error rows.
TEST_F(RunTest, TwentySheetsGiveTheirResultAndErrorRows) {
    MakeSubject();
    m_param->matchStudent = 1;
    for (int i = 0; i < 20; ++i)
        if (i != 7)
            AddStudent("S" + std::to_string(i), "2026" + std::to_string(1000 + i), i % 2 ? "North" : "South");
    // Sheet 3 swapped, 5 upside down, 7 not a student, 9 a second sheet of
    // student 2, 11 with a page that has no anchors.
    std::vector<std::vector<std::string>> sheets;
    std::vector<std::string> admissions;
    for (int i = 0; i < 20; ++i) {
        // Sheet 9 takes the number of sheet 2: 1000 + 2 gives "20261002" for both. The other
        // sheets get 1000 + i, so nothing else repeats.
        const std::string admission = "2026" + std::to_string(1000 + (i == 9 ? 2 : i));
        admissions.push_back(admission);
        sheets.push_back(WriteSheet(admission, i == 3, i == 5, i == 11));
        Feed(sheets.back());
    }
    // Read before the run, because a good sheet's pages leave their scanned place during it and
    // this path is gone afterwards.
    const std::string turnedBefore = FileBytes(sheets[5][0]);
    const std::string anchorBefore = FileBytes(sheets[11][1]);
    RecognitionRunCounts counts;
    ASSERT_EQ(RunToEnd(&counts), 0);
    EXPECT_EQ(m_recorder.ended, 1);
    EXPECT_EQ(m_recorder.failed, 0);
    EXPECT_EQ(m_param->flags->idle, 1);
    EXPECT_EQ(m_param->flags->recognitionIdle, 1);

    const Rows results = ResultRows();
    std::vector<std::string> expectedUploads;
    // Index of the next result row. It moves on only for sheets expected to be stored, so from
    // sheet 8 onwards it lags behind i: sheet 8 is row 7, sheet 10 is row 8 and sheet 12 is row 9.
    size_t r = 0;
    for (int i = 0; i < 20; ++i) {
        if (i == 7 || i == 9 || i == 11)
            continue;
        SCOPED_TRACE("sheet " + std::to_string(i));
        ASSERT_LT(r, results.size());
        // Matches the third argument given to AddStudent: odd numbers go to North, even ones to
        // South. Sheet 3 is thus expected at North/20261003_A.jpg and _B.jpg, front page first
        // although it was fed swapped.
        const std::string folder = ScanFolder() + (i % 2 ? "North" : "South") + "/";
        EXPECT_EQ(results[r][0], admissions[i]);
        EXPECT_EQ(results[r][1], "S" + std::to_string(i));
        EXPECT_EQ(results[r][2], folder + admissions[i] + "_A.jpg;" + folder + admissions[i] + "_B.jpg");
        EXPECT_EQ(results[r][3], "1");
        EXPECT_TRUE(fs::exists(folder + admissions[i] + "_A.jpg"));
        EXPECT_FALSE(fs::exists(sheets[i][0]));
        expectedUploads.push_back("001," + admissions[i]);
        ++r;
    }
    EXPECT_EQ(results.size(), 17u);
    // The upside-down sheet was filed turned; the anchor failure stayed as scanned.
    EXPECT_NE(FileBytes(ScanFolder() + "North/" + admissions[5] + "_A.jpg"), turnedBefore);
    EXPECT_EQ(FileBytes(sheets[11][1]), anchorBefore);

    // The repeat's row names both sheets: first the pages of sheet 2 where they were filed, then,
    // after the question mark, the pages of sheet 9 where they were scanned. Student 2 is even,
    // hence South.
    const std::string sheet2 = ScanFolder() + "South/" + admissions[2];
    const Rows errors = ErrorRows();
    const Rows expectedErrors = {
        {"1", Slashes(sheets[7][0] + ";" + sheets[7][1]), "1"},
        {"2", sheet2 + "_A.jpg;" + sheet2 + "_B.jpg?" + Slashes(sheets[9][0] + ";" + sheets[9][1]), "1"},
        {"3", Slashes(sheets[11][0] + ";" + sheets[11][1]), "1"},
    };
    // Compared as an ordered list, so the rows must also come in feeding order: 7, then 9, then
    // 11.
    EXPECT_EQ(errors, expectedErrors);
    ASSERT_EQ(m_recorder.errors.size(), 3u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(61237));
    EXPECT_EQ(m_recorder.errors[1].description, Text(214));
    EXPECT_EQ(m_recorder.errors[2].description, Text(61305));
    EXPECT_EQ(m_recorder.results.size(), 17u);
    EXPECT_EQ(m_recorder.results[0][0], admissions[0]);
    // An entry is expected for each stored sheet, in row order, and none for the three error
    // sheets. They are still queued because nothing in this test takes them out.
    EXPECT_EQ(m_param->uploadQueue->Snapshot(),
              std::vector<CString>(expectedUploads.begin(), expectedUploads.end()));
    CString last;
    // The closing status carries the two totals, 17 stored and 3 in error. It has to be the last
    // of 20 status lines, as many as there were sheets.
    last.Format(LoadStringById(272).GetString(), 17, 3);
    EXPECT_EQ(m_recorder.statuses.back(), last.str());
    EXPECT_EQ(m_recorder.statuses.size(), 20u);
    // One load per sheet, plus: the swapped sheet one more order; the
    // upside-down sheet its one pruned order, then the turned copy; the
    // anchor failure stops at its unreadable page and tries the turned copy.
    EXPECT_EQ(counts.sheetLoads, 20 + 1 + 2 + 1);
}

}  // namespace

namespace {

// Puts a different obstacle in the way of each of three sheets and adds a page without a partner.
// The run must still end normally, and every page must be named at the place where it really lies.
TEST_F(RunTest, FaultsEndAsToldAndLoseNothing) {
    MakeSubject();
    m_param->virtualCut = 0;
    // This flag sits in a global object and not in m_param. The page copies whose failures are
    // checked below are expected with it on.
    CLogicGlobalPtr().GetGlobalPtr()->recover_flag = true;
    // A file where the sheet's picture folder in the exam tree would go; a
    // file where the second sheet's cut folder would go; a folder where the
    // third sheet's first page would be filed.
    std::ofstream(m_dir.path / "cuts" / "exam") << "x";
    // The folder has to exist before the next line, since opening an output stream does not create
    // missing parent folders.
    fs::create_directories(m_dir.path / "cuts" / "subject" / "001");
    std::ofstream(m_dir.path / "cuts" / "subject" / "001" / "20262002") << "x";
    // The inner folder keeps the obstacle from being empty, so a plain remove of the target name
    // would fail as well as a move onto it.
    fs::create_directories(ScanFolder() + "20262003_A.jpg/inside");
    const auto first = WriteSheet("20262001");
    const auto second = WriteSheet("20262002");
    const auto third = WriteSheet("20262003");
    const auto spare = WriteSheet("20262004");
    Feed(first);
    Feed(second);
    Feed(third);
    // One page only, while the other sheets have two: when acquisition ends it still has no
    // partner.
    Feed({spare[0]});
    ASSERT_EQ(RunToEnd(), 0);

    const std::string folder = ScanFolder();
    // The page copies could not be made: shown once at the end, rows written.
    // The cut failure is an error row of type 4 naming the filed pages.
    // The page that could not be moved is named where it really is.
    const Rows results = ResultRows();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0][0], "20262001");
    EXPECT_EQ(results[1][0], "20262003");
    // The two halves of one row may point to different folders. Page one could not be moved and
    // keeps its scanned path, while page two was filed as usual.
    EXPECT_EQ(results[1][2], Slashes(third[0]) + ";" + folder + "20262003_B.jpg");
    EXPECT_TRUE(fs::exists(third[0]));
    const Rows errors = ErrorRows();
    const Rows expectedErrors = {{"4", folder + "20262002_A.jpg;" + folder + "20262002_B.jpg", "1"}};
    EXPECT_EQ(errors, expectedErrors);
    EXPECT_TRUE(fs::exists(folder + "20262002_A.jpg"));
    // Compared whole, so exactly one failed move may be noted: the admission number, a space, and
    // the target that could not be reached.
    EXPECT_EQ(FileBytes(folder + "移动失败图片.txt"), "20262003 " + folder + "20262003_A.jpg");

    // Two entries in the list against one row in the table: the sheet that failed to cut is in
    // both, the spare page in the list alone.
    ASSERT_EQ(m_recorder.errors.size(), 2u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(201));
    // The spare page is named and stays in the spool folder.
    EXPECT_EQ(m_recorder.errors[1].description, Text(38400));
    EXPECT_EQ(m_recorder.errors[1].paths, spare[0]);
    EXPECT_TRUE(fs::exists(spare[0]));

    const std::string copies = m_dir.path.string() + "/cuts/exam/exam_pic/" + m_db.str() + "/sx_lk/001/";
    const std::vector<std::string> expectedMessages = {
        copies + "20262001/pic_1.jpg 图片还原失败！", copies + "20262001/pic_2.jpg 图片还原失败！",
        copies + "20262002/pic_1.jpg 图片还原失败！", copies + "20262002/pic_2.jpg 图片还原失败！",
        folder + "20262003_A.jpg 移动失败！",         copies + "20262003/pic_2.jpg 图片还原失败！"};
    // The order is part of the check: sheet by sheet, page by page. The third sheet's first page
    // reports its failed move and no failed copy; its second page was moved, so only the copy
    // failure is told.
    EXPECT_EQ(m_recorder.messages, expectedMessages);
    EXPECT_EQ(m_recorder.ended, 1);
}

// With turning allowed, a sheet that still cannot be read must end with its scanned bytes
// unchanged and no ".turned" file left in the spool folder. The good sheet shows that the page
// copy equals the filed page byte for byte.
TEST_F(RunTest, PageCopiesGoBesideTheCutsAndTurnedFailuresKeepTheirBytes) {
    MakeSubject();
    m_param->rotationRetry = 1;
    CLogicGlobalPtr().GetGlobalPtr()->recover_flag = true;
    const auto good = WriteSheet("20263001");
    const auto blank = WriteSheet("20263002", false, false, true);
    Feed(good);
    Feed(blank);
    const std::string before0 = FileBytes(blank[0]), before1 = FileBytes(blank[1]);
    ASSERT_EQ(RunToEnd(), 0);
    const std::string copies =
        m_dir.path.string() + "/cuts/exam/exam_pic/" + m_db.str() + "/sx_lk/001/20263001/";
    EXPECT_EQ(FileBytes(copies + "pic_1.jpg"), FileBytes(ScanFolder() + "20263001_A.jpg"));
    EXPECT_TRUE(fs::exists(copies + "pic_2.jpg"));
    EXPECT_EQ(FileBytes(blank[0]), before0);
    EXPECT_EQ(FileBytes(blank[1]), before1);
    for (const auto& entry : fs::directory_iterator(m_dir.path / "save" / "temp"))
        EXPECT_EQ(entry.path().string().find(".turned"), std::string::npos) << entry.path();
    EXPECT_TRUE(m_recorder.messages.empty());
}

// The counterpart of the swapped sheet among the twenty, which was stored after one extra load.
// With both kinds of retry off, the sheet is loaded once and ends as an error row of type 3.
TEST_F(RunTest, WithoutTrialsASwappedSheetIsAnAnchorFailure) {
    MakeSubject();
    m_param->pageOrderTrials = 0;
    m_param->rotationRetry = 0;
    const auto swapped = WriteSheet("20264001", true);
    Feed(swapped);
    RecognitionRunCounts counts;
    ASSERT_EQ(RunToEnd(&counts), 0);
    EXPECT_EQ(counts.sheetLoads, 1);
    const Rows expected = {{"3", swapped[0] + ";" + swapped[1], "1"}};
    EXPECT_EQ(ErrorRows(), expected);
}

// Takes away one precondition at a time. A refused start must return 1, report one failure and
// leave the idle flag set, so that another start is possible.
TEST_F(RunTest, RunRefusesToStartWithoutItsFolderOrDatabase) {
    MakeSubject();
    struct Case {
        const char* what;
        std::function<void(CRecognitionThreadParam&)> spoil;
    } cases[] = {
        {"cut path missing",
         [this](CRecognitionThreadParam&) { m_exam->SetCutPath("/nonexistent/cuts", 0); }},
        {"no dataset", [](CRecognitionThreadParam& p) { p.dataset = nullptr; }},
        {"no database",
         [this](CRecognitionThreadParam&) {
             m_exam.reset(new CExamination("Mock", "exam_missing_db", "G1"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set up again for each case, so that what one case spoils does not decide the result of
        // the next.
        MakeSubject();
        c.spoil(*m_param);
        // Has to follow the spoiling: the last case replaces the examination object, and the
        // pointer in the parameters must be that of the new one. The count below is zeroed because
        // one recorder serves all the cases.
        m_param->exam = m_exam.get();
        m_recorder.failed = 0;
        EXPECT_EQ(RunToEnd(), 1);
        EXPECT_EQ(m_recorder.failed, 1);
        EXPECT_EQ(m_param->flags->idle, 1);
    }
}

// The run gets its own thread so that the test can cut the connection between two sheets: the
// first is stored while it is up, the second is fed once it is gone.
TEST_F(RunTest, ALostConnectionStopsTheRunAndNamesTheSheet) {
    MakeSubject();
    const auto first = WriteSheet("20265001");
    const auto second = WriteSheet("20265002");
    Feed(first);
    int rc = -1;
    std::thread run([&] { rc = ScannedSheetsThreadProc(m_param); });
    // Waits up to 600 times 50 ms, or 30 seconds, for the first sheet to be listed. The lock is
    // needed because the run's thread fills the same recorder.
    for (int i = 0; i < 600; ++i) {
        {
            std::lock_guard lock(m_recorder.mutex);
            if (!m_recorder.results.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The server drops the run's connection.
    const Rows ids = karvelo_test::QueryRows("SELECT id FROM information_schema.processlist WHERE db = '" +
                                             m_db.str() + "' AND id <> CONNECTION_ID()");
    // Exactly one other connection to this database may be open, otherwise the KILL below could
    // hit something other than the run.
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(karvelo_test::RunSql("KILL " + ids[0][0]));
    Feed(second);
    m_param->scanQueue->MarkAcquisitionOver();
    // The join comes before any check: rc is a plain int and the recorder is read without its lock
    // from here on.
    run.join();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(m_recorder.failed, 1);
    EXPECT_EQ(m_recorder.ended, 0);
    ASSERT_FALSE(m_recorder.errors.empty());
    const auto& last = m_recorder.errors.back();
    EXPECT_EQ(last.description, Text(38401));
    // The refused sheet's pages stay in the spool folder, where the list
    // says and where the next Start reads them.
    for (const std::string& page : second) {
        EXPECT_NE(last.paths.find(page), std::string::npos);
        EXPECT_TRUE(fs::exists(page));
    }
    EXPECT_EQ(m_recorder.results.size(), 1u);
}

// Rows must become visible to others while the run is still going. Acquisition is not marked over
// until the first thousand have been counted from a separate query, so the end of the run cannot
// be what made them visible.
TEST_F(RunTest, ASecondConnectionSeesTheFirstThousandRowsBeforeTheEnd) {
    MakeSubject();
    std::vector<std::vector<std::string>> sheets;
    for (int i = 0; i < 1001; ++i)
        sheets.push_back(WriteSheet(std::to_string(30000000 + i)));
    for (int i = 0; i < 1000; ++i)
        Feed(sheets[i]);
    int rc = -1;
    std::thread run([&] { rc = ScannedSheetsThreadProc(m_param); });
    for (;;) {
        {
            std::lock_guard lock(m_recorder.mutex);
            // Errors count towards the thousand too. A sheet that fails unexpectedly then shows up
            // in the check after the loop, where waiting for results alone would go on forever.
            if (m_recorder.results.size() + m_recorder.errors.size() >= 1000)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(m_recorder.errors.size(), 0u);
    EXPECT_EQ(karvelo_test::QueryRows("SELECT COUNT(*) FROM sx_lk_result_info", m_db.GetString())[0][0],
              "1000");
    Feed(sheets[1000]);
    m_param->scanQueue->MarkAcquisitionOver();
    run.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(karvelo_test::QueryRows("SELECT COUNT(*) FROM sx_lk_result_info", m_db.GetString())[0][0],
              "1001");
}

}  // namespace

namespace {

// Fills a second cell in an admission column of a sheet that is otherwise good. The row has type
// 1, as for an unknown student, so the description is what tells the two cases apart.
TEST_F(RunTest, SeveralMarksInAnAdmissionColumnAreAnAbnormalNumber) {
    MakeSubject();
    const auto files = WriteSheet("20266001");
    cv::Mat page = cv::imread(files[0], cv::IMREAD_GRAYSCALE);
    const sheetgen::Block& admission = m_subject->layout[0].blocks[1];
    // The block is picked by its position in the layout; this stops the test if that position no
    // longer holds the admission grid.
    ASSERT_EQ(admission.kind, sheetgen::kAdmission);
    fixture::Fill(page, fixture::CellPx(*m_gen, admission, 0, 5));
    ASSERT_TRUE(sheetgen::WriteImage(files[0], page, 92));
    Feed(files);
    ASSERT_EQ(RunToEnd(), 0);
    const Rows expected = {{"1", files[0] + ";" + files[1], "1"}};
    EXPECT_EQ(ErrorRows(), expected);
    ASSERT_EQ(m_recorder.errors.size(), 1u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(61307));
    EXPECT_TRUE(ResultRows().empty());
}

TEST_F(RunTest, UploadModesPutTheSheetsArchiveBesideOrAfterTheRun) {
    LoopbackUpload upload;
    if (!upload.Available())
        KARVELO_SERVICE_MISSING("no loopback FTP server");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        MakeSubject();
        m_subject->dataset->folderPath = Utf8ToWide(LoopbackUpload::StoreFolder(*m_exam, *m_subject->course));
        m_param->uploadMode = mode;
        m_param->startUpload = upload.Starter(
            *m_exam, [this] { return Operation(); }, 20);
        // A number for each mode, 20267001 and 20267002, so the archive found in the second round
        // cannot be the one left by the first.
        const std::string admission = "2026700" + std::to_string(mode);
        Feed(WriteSheet(admission));
        ASSERT_EQ(RunToEnd(), 0);
        // The run's return does not mean the upload is over, so the messages, the archive and the
        // queue are looked at only after this wait.
        ASSERT_TRUE(upload.WaitDone());
        EXPECT_EQ(upload.TakeMessages(), std::vector<std::string>{kUploadFinishedText});
        EXPECT_TRUE(upload.Archives("sx_lk", "001").count(admission + ".zip"));
        EXPECT_EQ(m_param->uploadQueue->Size(), 0u);
    }
}

}  // namespace

// Kills a run part way through five sheets, then starts again from what the spool holds. Sheets
// already shown must be in the table, and after the second run each of the five has one row, with
// its pages filed.
TEST_F(RunTest, AKilledScannerRunKeepsEveryShownSheetAndTheNextStartReadsTheRest) {
    MakeSubject();
    std::vector<std::vector<std::string>> sheets;
    for (int i = 0; i < 5; ++i) {
        AddStudent("S" + std::to_string(i), "2026520" + std::to_string(i), "North");
        sheets.push_back(WriteSheet("2026520" + std::to_string(i)));
    }
    m_param->matchStudent = 1;
    const std::string spool = (m_dir.path / "save" / "temp").string();
    {
        ChildRun child(m_recorder, (m_dir.path / "shown.log").string(), [&] {
            for (const auto& sheet : sheets)
                Feed(sheet);
            RunToEnd();
        });
        child.WaitForShown(2);
        child.Kill();
        const std::vector<std::string> shown = child.Shown();
        // At least two, not exactly two: the child may show more sheets between the wait and the
        // kill.
        ASSERT_GE(shown.size(), 2u);
        ExpectEachShownStored(shown, ResultRows(), "recorded");
    }
    // The next Start: what the spool still holds is read first.
    const SpoolRecovery recovery = RecoverSpool(spool.c_str(), 2);
    EXPECT_TRUE(recovery.leftover.empty());
    for (const CString& page : recovery.requeue)
        m_param->scanQueue->Push(page);
    ASSERT_EQ(RunToEnd(), 0);
    const Rows rows = ResultRows();
    // Five rows with five different numbers, checked through the set below, rule out both a lost
    // sheet and one stored twice.
    ASSERT_EQ(rows.size(), 5u);
    std::set<std::string> admissions;
    for (const auto& r : rows) {
        admissions.insert(r[0]);
        for (const CString& page : SplitPageList(r[2].c_str()))
            EXPECT_TRUE(fs::exists(page.GetString())) << page.GetString();
    }
    EXPECT_EQ(admissions.size(), 5u);
    EXPECT_TRUE(ErrorRows().empty());
    EXPECT_TRUE(m_recorder.errors.empty());
    // Every page is filed; the spool holds none of them any more.
    for (const auto& sheet : sheets)
        for (const std::string& page : sheet)
            EXPECT_FALSE(fs::exists(page)) << page;
}

// Covers three kinds of error sheet: an unknown student, a repeated candidate and a page without
// anchors. Reading them a second time must add nothing to the table or the list.
TEST_F(RunTest, ErrorSheetsReadAgainAfterACrashGetNoSecondRow) {
    MakeSubject();
    m_param->matchStudent = 1;
    AddStudent("S", "20267701", "North");
    const auto good = WriteSheet("20267701");
    const auto stranger = WriteSheet("20267709");
    const auto repeat = WriteSheet("20267701");
    const auto noAnchors = WriteSheet("20267701", false, false, true);
    for (const auto* sheet : {&good, &stranger, &repeat, &noAnchors})
        Feed(*sheet);
    ASSERT_EQ(RunToEnd(), 0);
    const Rows errors = ErrorRows();
    ASSERT_EQ(errors.size(), 3u);

    // The spool's notes lost (a kill or a power cut before they were
    // written): the next Start reads the error sheets' pages again.
    const std::string spool = (m_dir.path / "save" / "temp").string();
    // Without these notes the recovery hands back the pages that are still in the spool: three
    // error sheets of two pages, hence 6. The good sheet's pages were filed and are not among
    // them.
    fs::remove(fs::path(spool) / ".filed");
    const SpoolRecovery recovery = RecoverSpool(spool.c_str(), 2);
    ASSERT_EQ(recovery.requeue.size(), 6u);
    // Queue, student cache and recorder start empty, as after a restart. What is known of the
    // earlier sheets has to come from the table and the disk.
    m_param->scanQueue = std::make_shared<ScanQueue>();
    m_param->studentCache->Clear();
    m_recorder.Clear();
    for (const CString& page : recovery.requeue)
        m_param->scanQueue->Push(page);
    ASSERT_EQ(RunToEnd(), 0);
    EXPECT_EQ(ErrorRows(), errors) << "no error row written twice";
    EXPECT_TRUE(m_recorder.errors.empty()) << "the list had them from the table";
    EXPECT_EQ(ResultRows().size(), 1u);
    // The second run must have written the notes anew, or every later start would read the same
    // six pages again.
    EXPECT_TRUE(RecoverSpool(spool.c_str(), 2).requeue.empty()) << "the pages are noted as done";
}

TEST_F(RunTest, ASheetCommittedJustBeforeAKillIsNotARepeatOfItself) {
    // The row is stored and the pages linked, but the spool pages were not
    // let go yet: reading them again finishes the filing and writes nothing.
    MakeSubject();
    AddStudent("S", "20265301", "North");
    const auto sheet = WriteSheet("20265301");
    Feed(sheet);
    ASSERT_EQ(RunToEnd(), 0);
    const Rows before = ResultRows();
    ASSERT_EQ(before.size(), 1u);
    const std::vector<CString> stored = SplitPageList(before[0][2].c_str());
    ASSERT_EQ(stored.size(), 2u);
    // Copies the filed pages back under their spool names, which gives the state between storing
    // the row and letting the pages go: both places hold them.
    for (size_t p = 0; p < 2; ++p)
        fs::copy_file(stored[p].GetString(), sheet[p]);
    // The notes go as well, so that recovery offers the two pages for reading again.
    fs::remove(fs::path(sheet[0]).parent_path() / ".filed");
    m_param->studentCache->Clear();
    m_param->scanQueue->Reset();
    m_recorder.Clear();
    const SpoolRecovery recovery = RecoverSpool((m_dir.path / "save" / "temp").string().c_str(), 2);
    ASSERT_EQ(recovery.requeue.size(), 2u);
    for (const CString& page : recovery.requeue)
        m_param->scanQueue->Push(page);
    ASSERT_EQ(RunToEnd(), 0);
    // The same number read again would normally be a repeat, with an error row of type 2. Here the
    // pages are the stored sheet's own, so both tables stay as they were and only the spool copies
    // disappear.
    EXPECT_EQ(ResultRows(), before);
    EXPECT_TRUE(ErrorRows().empty());
    EXPECT_TRUE(m_recorder.errors.empty());
    for (const std::string& page : sheet)
        EXPECT_FALSE(fs::exists(page));
}
