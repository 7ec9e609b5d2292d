// Batch re-recognition against the throwaway server, with sheets drawn by the
// sheet generator: what each category writes, keeps and deletes, the
// listed row as the only row a status sheet may change, and the refusals.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "../../run/tests/RunFixture.h"
#include "afx/stringtable.h"
#include "ui/scan/batch/BatchRecognition.h"

using namespace runfixture;

namespace {

std::string Text(int id) {
    return LoadStringById(id).str();
}

// The form in which a two-page sheet's files are stored in an image path column.
std::string Joined(const std::vector<std::string>& files) {
    return files[0] + ";" + files[1];
}

// Each test puts rows into the two tables through m_op, lets Run list and process them over the
// run's own connection settings, and then compares the tables with what m_recorder heard as the
// run's observer.
class BatchTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be checked
        // before the database is used.
        if (IsSkipped())
            return;
        MakeSubject();
        // With matching on, the name in a new result row comes from the student list; the first
        // test turns it off to see the other case.
        m_subject->course->SetIsMatchStuInfo(1);
        // The two tables as a run leaves them.
        m_op = Operation();
        ASSERT_EQ(m_op.connect(), 1);
        ASSERT_EQ(m_op.select_db(m_db), 1);
        // These must be the names BatchTablesOf gives for the subject, or the run would list other
        // tables than the ones filled here.
        m_op.m_result_info = "sx_lk_result_info";
        m_op.m_error_info = "sx_lk_error_info";
        const CString create = m_op.create_table(kTableResult);
        ASSERT_TRUE(karvelo_test::RunSql(create.str(), m_db.str()));
        // The row only serves to have the error table in use once; it is deleted at once so that
        // tests start with no error rows.
        InsertError("3", "/none.jpg;/none2.jpg", "1");
        karvelo_test::RunSql("DELETE FROM sx_lk_error_info", m_db.str());
    }
    void TearDown() override {
        m_op.close();
        RunTest::TearDown();
    }

    // The name is "N" plus the number, unlike any student's name in these tests, so a rewritten
    // name would show. A mult of "1" puts the row into the borderline category, "0" keeps it out.
    // A failed ASSERT leaves only this helper, not the test that called it.
    void InsertResult(const std::string& admission, const std::string& paths, const std::string& mult = "0",
                      const std::string& result = "A_B") {
        const std::vector<CString> row{admission.c_str(),
                                       ("N" + admission).c_str(),
                                       result.c_str(),
                                       paths.c_str(),
                                       "A",
                                       "0",
                                       mult.c_str(),
                                       "0",
                                       "0",
                                       "0",
                                       "0",
                                       "1",
                                       ".",
                                       "0"};
        ASSERT_EQ(m_op.operate_info_null(row, kTableResult, kOpInsert), 1);
    }
    // The types used here are "1" for abnormal, "2" for repeated and "3" for anchor failure. The
    // way flag is expected to reach the result row when the sheet is read.
    void InsertError(const std::string& type, const std::string& paths, const std::string& way = "1") {
        ASSERT_EQ(m_op.operate_info_null(std::vector<CString>{type.c_str(), paths.c_str(), way.c_str()},
                                         kTableError, kOpInsert),
                  1);
    }
    // A sheet whose first admission column holds two marks.
    std::vector<std::string> SheetWithTwoMarks(const std::string& admission) {
        const auto files = WriteSheet(admission);
        cv::Mat page = cv::imread(files[0], cv::IMREAD_GRAYSCALE);
        // Marks one more cell in the column of the first digit. Callers pass numbers beginning
        // with 2, so the cell is not the one already filled.
        fixture::Fill(page, fixture::CellPx(*m_gen, m_subject->layout[0].blocks[1], 0, 5));
        EXPECT_TRUE(sheetgen::WriteImage(files[0], page, 92));
        return files;
    }

    // The run over what category `type` lists now.
    int Run(int type, const std::function<void(CBatchRunParam&)>& change = nullptr) {
        // Fresh parameters for each call: a finished run leaves its stop flag at 1, and the next
        // must not start with it.
        m_param = {};
        m_param.exam = m_exam.get();
        m_param.course = m_subject->course.get();
        m_param.dataset = m_subject->dataset.get();
        m_param.type = type;
        m_param.tables = BatchTablesOf(m_subject->course.get());
        m_param.database = Operation();
        m_param.observer = &m_recorder;
        // The list is read here, before `change` is called, so a change to the tables made there
        // happens behind the back of an already listed entry.
        EXPECT_TRUE(LoadBatchEntries(m_param.database, m_db, m_param.tables, type, m_param.entries));
        m_recorder.errors.clear();
        m_recorder.results.clear();
        m_recorder.boxes.clear();
        m_recorder.counters.clear();
        m_recorder.ended = 0;
        // A callback left from an earlier run could refer to locals of that run.
        m_recorder.onResult = nullptr;
        // Lets the whole suite be run with another thread count without rebuilding.
        if (const char* threads = std::getenv("KARVELO_TEST_RUN_THREADS"))
            m_param.runThreads = std::atoi(threads);
        // Last before the start, so a test can override anything set above, the thread count from
        // the environment included.
        if (change)
            change(m_param);
        return BatchRecognitionThreadProc(m_param);
    }
    // Columns by index: 0 number, 1 name, 2 result, 3 paths, 4 status_mult, 5 way flag. Ordering
    // by id gives the order of insertion.
    Rows Results() {
        return karvelo_test::QueryRows(
            "SELECT stu_admission, stu_name, stu_result, image_path, status_mult, way_flag "
            "FROM sx_lk_result_info ORDER BY id",
            m_db.str());
    }

    CMySQLOperation m_op;
    CBatchRunParam m_param;
    CTempletDataset m_empty;
};

TEST_F(BatchTest, AnchorFailuresReadNowAreRecordedAndTheirErrorRowsDeleted) {
    AddStudent("Lin", "20268001", "North");
    AddStudent("Wu", "20268002", "North");
    const auto fixed = WriteSheet("20268001");
    // Still no anchors on its first page: it keeps its row and adds none.
    const auto broken = WriteSheet("20268002", false, false, true);
    // Way flag 0 here and 1 on the broken sheet, so the check on the result row shows that the
    // flag came from its own listed row.
    InsertError("3", Joined(fixed), "0");
    InsertError("3", Joined(broken), "1");

    ASSERT_EQ(Run(kBatchAnchorFailure), 0);
    Rows results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0][0], "20268001");
    EXPECT_EQ(results[0][1], "Lin");
    EXPECT_EQ(results[0][3], Joined(fixed));
    EXPECT_EQ(results[0][5], "0");  // the listed row's way flag
    const Rows kept = {{"3", Joined(broken), "1"}};
    EXPECT_EQ(ErrorRows(), kept);
    ASSERT_EQ(m_recorder.errors.size(), 1u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(61305));
    ASSERT_EQ(m_recorder.results.size(), 1u);
    // One call before the first sheet, then one for each sheet, failed ones included. The dialog
    // relies on this when it removes a grid row for every position above 0.
    EXPECT_EQ(m_recorder.counters, (std::vector<std::string>{"0/2", "1/2", "2/2"}));
    EXPECT_EQ(m_recorder.boxes, std::vector<std::string>{Text(183)});
    EXPECT_EQ(m_recorder.ended, 1);
    // The run raises the flag itself when it ends, without anyone asking it to stop.
    EXPECT_EQ(*m_param.stop, 1);

    // Again: only the broken sheet is listed, and it still adds nothing.
    ASSERT_EQ(Run(kBatchAnchorFailure), 0);
    EXPECT_EQ(m_param.entries.size(), 1u);
    EXPECT_EQ(Results().size(), 1u);
    EXPECT_EQ(ErrorRows(), kept);

    // A subject that does not match students records a number nobody
    // holds, under the number itself.
    m_subject->course->SetIsMatchStuInfo(0);
    const auto unknown = WriteSheet("20268009");
    InsertError("3", Joined(unknown), "1");
    // Two sheets are listed now, the broken one and the new one; only the new one adds a row,
    // making two with the one from the first run.
    ASSERT_EQ(Run(kBatchAnchorFailure), 0);
    results = Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1][0], "20268009");
    EXPECT_EQ(results[1][1], "20268009");
    EXPECT_EQ(results[1][5], "1");
}

// A sheet that fails for the same reason must be reported again without a second error row and
// without a result row. Both cases run twice, since a duplicate or lost row would change what the
// second run lists.
TEST_F(BatchTest, SheetsThatFailAgainKeepTheirOneErrorRow) {
    AddStudent("Lin", "20268101", "North");
    AddStudent("Wu", "20268102", "North");
    const auto twoMarks = SheetWithTwoMarks("20268101");
    const auto stored = WriteSheet("20268102");
    const auto repeated = WriteSheet("20268102");
    // The stored row is what makes the other sheet of 20268102 a repeat.
    InsertResult("20268102", Joined(stored));
    InsertError("1", Joined(twoMarks));
    // A repeated row holds the stored sheet's pages, a question mark, then the new sheet's pages.
    InsertError("2", Joined(stored) + "?" + Joined(repeated));
    struct Case {
        // `line` and `paths` are what the error list must show, and `readFrom` is the first page
        // the entry must be read from. For the repeated sheet the shown paths keep both halves.
        int type;
        std::string line, paths, readFrom;
    } cases[] = {
        {kBatchAbnormal, Text(61307), Joined(twoMarks), twoMarks[0]},
        {kBatchRepeated, Text(61308), Joined(stored) + "?" + Joined(repeated), repeated[0]},
    };
    // Taken before any run, so each pass is compared with the untouched table.
    const Rows errors = ErrorRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(Run(c.type), 0);
            ASSERT_EQ(m_param.entries.size(), 1u);
            // A repeated sheet is read from the new sheet's pages.
            EXPECT_EQ(m_param.entries[0].pages.front().str(), c.readFrom);
            ASSERT_EQ(m_recorder.errors.size(), 1u);
            EXPECT_EQ(m_recorder.errors[0].description, c.line);
            EXPECT_EQ(m_recorder.errors[0].paths, c.paths);
            EXPECT_TRUE(m_recorder.results.empty());
            EXPECT_EQ(ErrorRows(), errors);
            EXPECT_EQ(Results().size(), 1u);
        }
    }
    // Two marks in a column under another category: a line without text.
    karvelo_test::RunSql("UPDATE sx_lk_error_info SET error_type = 3 WHERE error_type = 1", m_db.str());
    // The two-mark sheet is now listed as an anchor failure. It still fails and is still reported,
    // but with an empty description.
    ASSERT_EQ(Run(kBatchAnchorFailure), 0);
    ASSERT_EQ(m_recorder.errors.size(), 1u);
    EXPECT_EQ(m_recorder.errors[0].description, "");
}

// Rows with mult 1, Lin's and Ma's, are listed; Wu's is not. Lin's is read and updated in place.
// Ma's pages carry Wu's number, so the run must report the difference and leave both Ma's row and
// Wu's alone, although Wu's row would match the number read.
TEST_F(BatchTest, AStatusSheetUpdatesOnlyTheRowItWasListedUnder) {
    AddStudent("Lin", "20268201", "North");
    AddStudent("Wu", "20268202", "North");
    AddStudent("Ma", "20268203", "North");
    const auto lin = WriteSheet("20268201");
    const auto wu = WriteSheet("20268202");
    // Ma's row names Wu's pages: the number read now is Wu's.
    InsertResult("20268201", Joined(lin), "1", "old");
    InsertResult("20268202", Joined(wu), "0", "wu");
    InsertResult("20268203", Joined(wu), "1", "ma");
    const Rows before = Results();

    ASSERT_EQ(Run(kBatchBorderline), 0);
    const Rows after = Results();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0][0], "20268201");
    EXPECT_EQ(after[0][1], "N20268201");  // the name is not rewritten
    // The old answers were replaced by what was read, and the status went from 1 to 0, which takes
    // the row off the borderline list.
    EXPECT_NE(after[0][2], "old");
    EXPECT_EQ(after[0][4], "0");
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    ASSERT_EQ(m_recorder.errors.size(), 1u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(kMsgNumberDiffers));
    EXPECT_TRUE(ErrorRows().empty());  // a status sheet that fails writes no error row
    ASSERT_EQ(m_recorder.results.size(), 1u);
    EXPECT_EQ(m_recorder.results[0][0], "20268201");

    // A listed row removed after it was listed is not made again.
    karvelo_test::RunSql("UPDATE sx_lk_result_info SET status_mult = '1' WHERE stu_admission = '20268201'",
                         m_db.str());
    // The delete runs inside `change`, after the listing, so the entry names a row that no longer
    // exists. Two error lines are expected: Lin's missing row first, then Ma's differing number
    // again.
    ASSERT_EQ(Run(kBatchBorderline,
                  [this](CBatchRunParam&) {
                      karvelo_test::RunSql("DELETE FROM sx_lk_result_info WHERE stu_admission = '20268201'",
                                           m_db.str());
                  }),
              0);
    EXPECT_EQ(Results().size(), 2u);
    ASSERT_EQ(m_recorder.errors.size(), 2u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(kMsgListedRowGone));
    EXPECT_TRUE(m_recorder.results.empty());
}

TEST_F(BatchTest, ARefusedWriteUndoesTheSheetAndEndsTheRun) {
    AddStudent("Lin", "20268301", "North");
    const auto sheet = WriteSheet("20268301");
    InsertError("3", Joined(sheet));
    // SQLSTATE 45000 is MySQL's general user-raised error. The trigger makes each delete from the
    // error table fail while inserts into the result table still work, so the failure falls in the
    // middle of a sheet's writes.
    ASSERT_TRUE(
        karvelo_test::RunSql("CREATE TRIGGER keep_errors BEFORE DELETE ON sx_lk_error_info FOR EACH ROW "
                             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'kept'",
                             m_db.str()));
    // 1 means the run broke off; a run that finishes or is stopped returns 0.
    EXPECT_EQ(Run(kBatchAnchorFailure), 1);
    // The result row inserted before the refused delete is gone with it.
    EXPECT_TRUE(Results().empty());
    EXPECT_EQ(ErrorRows().size(), 1u);
    ASSERT_EQ(m_recorder.errors.size(), 1u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(38401));
    EXPECT_TRUE(m_recorder.results.empty());
    // The same text appears as the sheet's error line and as the closing box, and no usual end
    // message follows.
    EXPECT_EQ(m_recorder.boxes, std::vector<std::string>{Text(38401)});
    EXPECT_EQ(m_recorder.ended, 1);
}

// Stops a run of three sheets from within its first result callback, then counts what was kept.
TEST_F(BatchTest, StopCommitsWhatWasDoneAndTheFirstSheetIsCommittedAtOnce) {
    std::vector<std::vector<std::string>> sheets;
    for (int i = 0; i < 3; ++i) {
        const std::string number = "2026840" + std::to_string(i);
        AddStudent("S" + std::to_string(i), number, "North");
        sheets.push_back(WriteSheet(number));
        InsertError("3", Joined(sheets.back()));
    }
    std::string seenFromOutside;
    ASSERT_EQ(Run(kBatchAnchorFailure,
                  [&](CBatchRunParam& p) {
                      // Set through `change` because Run clears onResult first. The stop flag is
                      // captured as a copy of the shared pointer, so it stays valid for as long as
                      // the callback does.
                      m_recorder.onResult = [&, stop = p.stop] {
                          // Sheet 0 is committed before it is listed.
                          seenFromOutside = karvelo_test::QueryRows("SELECT COUNT(*) FROM sx_lk_result_info",
                                                                    m_db.str())[0][0];
                          *stop = 1;
                      };
                  }),
              0);
    EXPECT_EQ(seenFromOutside, "1");
    EXPECT_EQ(Results().size(), 1u);
    // One of three sheets was done, so 3 - 1 = 2 error rows remain for the next run.
    EXPECT_EQ(ErrorRows().size(), 2u);
    // A stopped run closes with the same message as a complete one.
    EXPECT_EQ(m_recorder.boxes, std::vector<std::string>{Text(183)});
}

// The order of rows, lines and counters is part of the result, so a threaded run must give the
// very sequence a single thread gives, not just the same set.
TEST_F(BatchTest, SeveralThreadsWriteAndListWhatOneThreadDoes) {
    // Sheets read now, one still broken, one candidate listed twice (the
    // second is a repeat of the first only once that is written) and one
    // number with two marks.
    std::vector<std::string> listed;
    for (int i = 0; i < 6; ++i) {
        const std::string number = "2026870" + std::to_string(i);
        AddStudent("S" + std::to_string(i), number, "North");
        // Only sheet 2 is drawn without anchors on its first page.
        listed.push_back(Joined(WriteSheet(number, false, false, i == 2)));
    }
    // A second sheet for number 4. It becomes a repeat only after the first one is written, so it
    // shows whether that check respects the order of the list.
    listed.push_back(Joined(WriteSheet("20268704")));
    listed.push_back(Joined(SheetWithTwoMarks("20268705")));
    struct Outcome {
        Rows results, errors;
        std::vector<std::vector<std::string>> shown;
        std::vector<std::string> lines, counters;
        // Compares every member in turn, so a difference in any of the five makes the outcomes
        // unequal.
        bool operator==(const Outcome&) const = default;
    };
    // Empties both tables and lists the same eight sheets again, so each thread count starts from
    // the same state.
    auto run = [&](int threads) {
        karvelo_test::RunSql("DELETE FROM sx_lk_result_info", m_db.str());
        karvelo_test::RunSql("DELETE FROM sx_lk_error_info", m_db.str());
        for (const std::string& paths : listed)
            InsertError("3", paths);
        EXPECT_EQ(Run(kBatchAnchorFailure, [&](CBatchRunParam& p) { p.runThreads = threads; }), 0);
        Outcome o{Results(), ErrorRows(), m_recorder.results, {}, m_recorder.counters};
        for (const auto& line : m_recorder.errors)
            o.lines.push_back(line.description + "|" + line.paths);
        return o;
    };
    const Outcome one = run(1);
    // Numbers 0, 1, 3, 4 and 5 are read, which gives five rows. The three errors left are the
    // sheet without anchors, the repeat of number 4 and the two-mark sheet.
    EXPECT_EQ(one.results.size(), 5u);
    EXPECT_EQ(one.errors.size(), 3u);
    ASSERT_EQ(one.lines.size(), 3u);
    // rfind with position 0 can only match at the start, so this checks that the line begins with
    // the repeat message. Index 1 is the repeat because lines follow the list: sheet 2 comes
    // before it and the two-mark sheet after.
    EXPECT_EQ(one.lines[1].rfind(Text(kMsgSheetRepeated), 0), 0u) << one.lines[1];
    for (int threads : {4, 0}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(run(threads) == one);
    }
}

// Three ways to make a run impossible, each applied after the listing succeeded, and then a sheet
// that is refused on its own.
TEST_F(BatchTest, RefusalsAndShortEntriesWriteNothing) {
    AddStudent("Lin", "20268501", "North");
    const auto sheet = WriteSheet("20268501");
    InsertError("3", Joined(sheet));
    struct Case {
        const char* what;
        std::function<void(CBatchRunParam&)> spoil;
        int message;
    } cases[] = {
        {"no dataset", [](CBatchRunParam& p) { p.dataset = nullptr; }, 61294},
        {"server down", [](CBatchRunParam& p) { p.database.m_port = 1; }, 104},
        {"no template", [this](CBatchRunParam& p) { p.dataset = &m_empty; }, 61395},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(kBatchAnchorFailure, c.spoil), 1);
        EXPECT_EQ(m_recorder.boxes, std::vector<std::string>{Text(c.message)});
        // A refused run still reports its end once; the dialog needs that call to join the thread
        // and enable its buttons again.
        EXPECT_EQ(m_recorder.ended, 1);
        EXPECT_EQ(*m_param.stop, 1);
        EXPECT_TRUE(Results().empty());
    }
    // One page listed for a two-page template.
    ASSERT_EQ(Run(kBatchAnchorFailure,
                  [&](CBatchRunParam& p) { p.entries[0] = CSheetImageEntry(sheet[0].c_str(), "1"); }),
              0);
    ASSERT_EQ(m_recorder.errors.size(), 1u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(kMsgEntryShort));
    EXPECT_TRUE(Results().empty());
    EXPECT_EQ(ErrorRows().size(), 1u);
}

TEST_F(BatchTest, ListingReadsTheCategoryAndLeavesTheListOnFailure) {
    // Only the half after the question mark is listed, as paths and as separate pages, together
    // with the row's way flag of 0.
    InsertError("2", "/a/old1.jpg;/a/old2.jpg?/b/new1.jpg;/b/new2.jpg", "0");
    InsertError("1", "/c/1.jpg;/c/2.jpg", "1");
    InsertResult("20268601", "/d/1.jpg;/d/2.jpg", "1");
    InsertResult("20268602", "/e/1.jpg;/e/2.jpg", "0");
    const BatchTables tables = BatchTablesOf(m_subject->course.get());
    std::vector<CSheetImageEntry> entries;
    ASSERT_TRUE(LoadBatchEntries(Operation(), m_db, tables, kBatchRepeated, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].paths, "/b/new1.jpg;/b/new2.jpg");
    EXPECT_EQ(entries[0].pages, (std::vector<CString>{"/b/new1.jpg", "/b/new2.jpg"}));
    EXPECT_EQ(entries[0].wayFlag, 0);
    // `entries` is passed in again on purpose: its size stays 1, so a successful load replaces the
    // list instead of adding to it.
    ASSERT_TRUE(LoadBatchEntries(Operation(), m_db, tables, kBatchBorderline, entries));
    ASSERT_EQ(entries.size(), 1u);
    // Of the two result rows only the one with mult 1 is listed, and its number comes along so
    // that the run can find the row again.
    EXPECT_EQ(entries[0].admission, "20268601");
    EXPECT_EQ(entries[0].wayFlag, 1);
    // A table that is not there: the list stays as it was.
    EXPECT_FALSE(LoadBatchEntries(Operation(), m_db, {"sx_lk_result_info", "no_such_error_info"},
                                  kBatchAbnormal, entries));
    // The size alone would also fit a new one-row list, but the call above returned false, so this
    // is the borderline entry kept.
    EXPECT_EQ(entries.size(), 1u);
}

}  // namespace
