// The batch-scanning screen's table and file work against the throwaway
// server and a real image tree: statistics, error lines, spool names and the
// clearing commands, which must never delete what is not theirs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "ui/scan/batchscan/BatchCommands.h"

namespace {

namespace fs = std::filesystem;
using karvelo_test::QueryRows;
using karvelo_test::RunSql;

// Gives each test a database of its own and a temporary folder tree: save/temp and
// save/scans/sx_lk are the roots whose pages the commands may delete, and own stands for the
// operator's folder, which lies outside both. The helpers insert rows straight through SQL, so the
// commands are checked against data they did not write themselves.
class BatchCommandsTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for
        // here. m_dir then stays empty, which TearDown relies on.
        if (IsSkipped())
            return;
        m_db = CreatedDatabase("batch");
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array and
        // not a literal.
        char pattern[] = "/tmp/karvelo-batch-XXXXXX";
        m_dir = mkdtemp(pattern);
        m_roots.spoolFolder = (m_dir / "save" / "temp").c_str();
        m_roots.scanImageFolder = (m_dir / "save" / "scans" / "sx_lk").c_str();
        fs::create_directories(m_roots.spoolFolder.GetString());
        fs::create_directories(m_roots.scanImageFolder.GetString());
        fs::create_directories(m_dir / "own");
    }
    void TearDown() override {
        // With an error code remove_all reports a failure without throwing, so the base TearDown
        // still gets its turn.
        std::error_code ec;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ec);
        DatabaseTest::TearDown();
    }
    // The two table names set here are spelled out again in Result, Error and the tests, and have
    // to stay the same. A failed ASSERT in a helper like this one ends the helper only; the test
    // is marked failed but runs on.
    void CreateTables() {
        CMySQLOperation op = Operation();
        op.m_result_info = "sx_lk_result_info";
        op.m_error_info = "sx_lk_error_info";
        ASSERT_TRUE(RunSql(op.create_table(kTableResult).str(), m_db.str()));
        ASSERT_TRUE(RunSql(op.create_table(kTableError).str(), m_db.str()));
    }
    // Makes a small file below m_dir, with its parent folders, and returns the absolute path as
    // the rows store it. The temporary stream is closed at the end of its statement, so the
    // content is on disk before a command looks for it.
    std::string File(const fs::path& relative) {
        const fs::path file = m_dir / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "page";
        return file.string();
    }
    // Values are pasted into the SQL as they stand, so a quote in the admission must come already
    // doubled, as in O''3. status needs all six characters, one per column.
    void Result(const std::string& admission, const std::string& paths, const std::string& status,
                const char* way = "1") {
        // status: the six columns null, mult, absent, discipline, option, ab.
        ASSERT_TRUE(
            RunSql("INSERT INTO sx_lk_result_info (stu_admission,stu_name,stu_result,image_path,stu_ab,"
                   "status_null,status_mult,status_absent,status_discipline,status_option,status_ab,"
                   "way_flag,stu_options,skewings) VALUES ('" +
                       admission + "','n','A','" + paths + "','A','" + status.substr(0, 1) + "','" +
                       status.substr(1, 1) + "','" + status.substr(2, 1) + "','" + status.substr(3, 1) +
                       "','" + status.substr(4, 1) + "','" + status.substr(5, 1) + "','" + way + "','.','0')",
                   m_db.str()));
    }
    void Error(int type, const std::string& paths, const char* way) {
        ASSERT_TRUE(RunSql("INSERT INTO sx_lk_error_info (error_type,image_path,way_flag) VALUES ('" +
                               std::to_string(type) + "','" + paths + "','" + way + "')",
                           m_db.str()));
    }
    // Returns the count as the text of the first cell, which is why the tests compare it with
    // strings such as "0".
    std::string Count(const char* table) {
        return QueryRows(std::string("SELECT count(*) FROM ") + table, m_db.str())[0][0];
    }

    CString m_db;
    fs::path m_dir;
    BatchFileRoots m_roots;
};

TEST_F(BatchCommandsTest, StatisticsAreZeroWithoutTablesAndCountEachRowKind) {
    EXPECT_EQ(ReadBatchStatistics(Operation(), m_db, "sx_lk_result_info", "sx_lk_error_info"), BatchCounts{});
    // A server that cannot be reached on port 1 gives the same zeros as the missing tables above,
    // not an error.
    CMySQLOperation away = Operation();
    away.m_port = 1;
    EXPECT_EQ(ReadBatchStatistics(away, m_db, "sx_lk_result_info", "sx_lk_error_info"), BatchCounts{});
    CreateTables();
    Result("1", "/a", "000000");
    Result("2", "/a", "110000");
    Result("3", "/a", "001001");
    Result("4", "/a", "000110");
    Result("5", "/a", "010000");
    for (int type : {1, 2, 2, 3, 3, 3, 4})
        Error(type, "/e", "1");
    // Five result rows, then 2 for the rows with status_mult set (the second and the fifth); the
    // other five status columns are set once each. The 7 is the number of error rows, among them
    // two of type 2 and three of type 3.
    const BatchCounts expected = {5, 2, 1, 1, 1, 1, 1, 7, 2, 1, 3};
    EXPECT_EQ(ReadBatchStatistics(Operation(), m_db, "sx_lk_result_info", "sx_lk_error_info"), expected);

    std::vector<ErrorListLine> lines;
    ASSERT_TRUE(ReadErrorListLines(Operation(), m_db, "sx_lk_error_info", lines));
    ASSERT_EQ(lines.size(), 7u);
    // Lines come in the order of insertion, so index 0 is type 1, index 1 the first type 2 and
    // index 6 the type 4.
    EXPECT_EQ(lines[0].description, LoadStringById(61237));
    EXPECT_EQ(lines[1].description, LoadStringById(214));
    EXPECT_EQ(lines[6].description, LoadStringById(201));
    EXPECT_EQ(lines[6].imagePath, CString("/e"));
    // A missing table counts as an empty list: the call succeeds and must also drop the seven
    // lines left in the vector by the call before.
    EXPECT_TRUE(ReadErrorListLines(Operation(), m_db, "none_error_info", lines));
    EXPECT_TRUE(lines.empty());
}

TEST_F(BatchCommandsTest, SpoolNamesAndPageRules) {
    // Only the milliseconds are padded, 42 becoming 042; month, day and time keep their single
    // digits. The page number closes the name, and a trailing slash on the folder makes no
    // difference.
    BatchClock clock{2026, 3, 7, 9, 5, 4, 42};
    EXPECT_EQ(BatchSpoolName("/data/save", clock, 2), CString("/data/save/temp/Y2026M3D7H9M5S4MS042_2.tif"));
    EXPECT_EQ(BatchSpoolName("/data/save/", clock, 11),
              CString("/data/save/temp/Y2026M3D7H9M5S4MS042_11.tif"));
    // Of a duplicate's paths only those after the '?' belong to the new sheet; the ones before it
    // are the pages already stored.
    EXPECT_EQ(NewSheetPages("/s/a_A.tif;/s/a_B.tif?/t/x_1.tif;/t/x_2.tif"),
              (std::vector<CString>{"/t/x_1.tif", "/t/x_2.tif"}));
    // Without a '?' the whole list is the new sheet. Backslashes become slashes and the empty
    // entry between two semicolons is dropped.
    EXPECT_EQ(NewSheetPages("\\t\\x_1.tif;;/t/x_2.tif"), (std::vector<CString>{"/t/x_1.tif", "/t/x_2.tif"}));
    const BatchFileRoots roots{"/data/save/temp", "/data/save/scans/sx_lk/"};
    // A path counts only when it lies below a root once its dots are resolved: the third one comes
    // out as /data/own/a.tif. Comparing bare prefixes would wrongly accept tempx, and neither a
    // relative path nor the root folder itself is a page file.
    struct Case {
        const char* path;
        bool ours;
    } cases[] = {{"/data/save/temp/Y1_1.tif", true},
                 {"/data/save/scans/sx_lk/S/1_A.tif", true},
                 {"/data/save/temp/../../own/a.tif", false},
                 {"/data/save/tempx/a.tif", false},
                 {"/data/own/a.tif", false},
                 {"temp/a.tif", false},
                 {"/data/save/temp", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsBatchPageFile(c.path, roots), c.ours) << c.path;
}

TEST_F(BatchCommandsTest, ClearingErrorsKeepsFolderPagesAndTheStoredHalfOfADuplicate) {
    CreateTables();
    const std::string spoolA = File("save/temp/Y1_1.tif"), spoolB = File("save/temp/Y1_2.tif");
    const std::string stored = File("save/scans/sx_lk/S/7_A.tif");
    const std::string dupNew = File("save/temp/Y2_1.tif");
    const std::string own = File("own/sheet_1.jpg"), ownScanned = File("own/scanned_1.tif");
    Error(3, spoolA + ";" + spoolB, "1");
    // The stored page lies below the scan image root, so the folder rule alone would let it be
    // deleted; its place before the '?' is what keeps it.
    Error(2, stored + "?" + dupNew, "1");
    Error(1, own, "0");
    Error(1, ownScanned, "1");  // way_flag 1 but in the operator's folder
    const ClearOutcome outcome = ClearBatchErrors(Operation(), m_db, "sx_lk_error_info", m_roots);
    EXPECT_EQ(outcome.messageId, 0);
    EXPECT_EQ(Count("sx_lk_error_info"), "0");
    EXPECT_FALSE(fs::exists(spoolA));
    EXPECT_FALSE(fs::exists(spoolB));
    EXPECT_FALSE(fs::exists(dupNew));
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::exists(ownScanned));
    CMySQLOperation away = Operation();
    away.m_port = 1;
    // The two failures are told apart: 104 when the server cannot be reached, 105 when the
    // database does not exist.
    EXPECT_EQ(ClearBatchErrors(away, m_db, "sx_lk_error_info", m_roots).messageId, 104);
    EXPECT_EQ(ClearBatchErrors(Operation(), "no_such_db_x", "sx_lk_error_info", m_roots).messageId, 105);
}

TEST_F(BatchCommandsTest, ClearingARoomTouchesOnlyItsStudentsAndNothingOutsideTheSubject) {
    CreateTables();
    // The doubled quote is for SQL only: the row, the map key and the folder on disk all read O'3.
    for (const char* admission : {"101", "102", "O''3", "201"})
        Result(admission, "/p", "000000");
    const fs::path room = m_dir / "cut" / "sx_lk";
    for (const char* student : {"C1/101", "C1/102", "C1/O'3", "C1/201"})
        File(room / student / "1.png");
    const std::string outside = File("cut/x/keep.png");
    auto student = [](const char* centre) {
        CStudent s;
        s.m_centerNo = centre;
        return s;
    };
    const std::map<CString, CStudent> roomStudents = {
        {"101", student("C1")}, {"102", student("C1")}, {"O'3", student("C1")}};
    // Keys and centres become parts of a folder path. The centre ".." with student x would lead
    // from sx_lk to cut/x, where keep.png lies; such entries are passed over and the command still
    // reports 0.
    const std::map<CString, CStudent> hostile = {{"../x", student("C1")}, {"x", student("..")}};
    const CString roomFolder = room.c_str();

    // The cases share one set of rows and folders and so depend on their order. "objective only"
    // takes the three rows of the room, and the 1 expected after "subjective" is the row of 201
    // still left from then.
    struct Case {
        const char* name;
        const std::map<CString, CStudent>* students;
        bool objective, subjective;
        std::string rowsLeft;
        size_t foldersDeleted;
    } cases[] = {
        {"empty room", nullptr, true, true, "4", 0},
        {"no and no", &roomStudents, false, false, "4", 0},
        {"a map entry naming another folder", &hostile, false, true, "4", 0},
        {"objective only", &roomStudents, true, false, "1", 0},
        {"subjective", &roomStudents, false, true, "1", 3},
    };
    const std::map<CString, CStudent> none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClearOutcome outcome =
            ClearRoomResults(Operation(), m_db, "sx_lk_result_info", roomFolder,
                             c.students ? *c.students : none, c.objective, c.subjective);
        EXPECT_EQ(outcome.messageId, 0);
        EXPECT_EQ(Count("sx_lk_result_info"), c.rowsLeft);
        EXPECT_EQ(outcome.deletedFolders.size(), c.foldersDeleted);
        EXPECT_TRUE(fs::exists(outside));
        // Student 201 has the same centre as the room's students but is missing from the map, so
        // the row and folder must outlast every case.
        EXPECT_TRUE(fs::exists(room / "C1" / "201" / "1.png"));
    }
    EXPECT_FALSE(fs::exists(room / "C1" / "O'3"));
    EXPECT_EQ(QueryRows("SELECT stu_admission FROM sx_lk_result_info", m_db.str())[0][0], "201");
}

// Runs the command three times over one tree: with no tables yet, for the subjective part, then
// for the objective part. CreateTables is not called, since making the tables is part of what is
// checked.
TEST_F(BatchCommandsTest, ClearingEverythingDeletesRowsBeforeFilesAndKeepsWhatStays) {
    const fs::path subject = m_dir / "cut" / "sx_lk";
    File(subject / "object" / "object.xls");
    File(subject / "C1" / "101" / "1.png");
    const std::string page = File("save/scans/sx_lk/S/101_A.tif");
    const std::string own = File("own/101_A.jpg");
    const std::string errPage = File("save/temp/Y9_1.tif");
    // The tables are made when missing: nothing to clear yet.
    EXPECT_EQ(ClearAllBatchResults(Operation(), m_db, "sx_lk_result_info", "sx_lk_error_info",
                                   subject.c_str(), m_roots, true, false)
                  .messageId,
              0);
    // These inserts succeed only because the call above made both tables. The page file was on
    // disk during that call and is still expected below, as no row named it: files are deleted by
    // the paths in the rows, not by emptying the folders.
    Result("101", page, "000000");
    Result("102", own, "000000", "0");
    Error(3, errPage, "1");

    // Subjective only: the cut folders go, the rows and their pages stay.
    ClearOutcome outcome = ClearAllBatchResults(Operation(), m_db, "sx_lk_result_info", "sx_lk_error_info",
                                                subject.c_str(), m_roots, false, true);
    EXPECT_EQ(outcome.messageId, 0);
    EXPECT_FALSE(fs::exists(subject / "C1"));
    // The object folder sits beside the centre folders but holds no student's cuts, so it has to
    // survive when C1 goes.
    EXPECT_TRUE(fs::exists(subject / "object" / "object.xls"));
    EXPECT_TRUE(fs::exists(page));
    EXPECT_EQ(Count("sx_lk_result_info"), "2");

    outcome = ClearAllBatchResults(Operation(), m_db, "sx_lk_result_info", "sx_lk_error_info",
                                   subject.c_str(), m_roots, true, false);
    EXPECT_EQ(outcome.messageId, 0);
    EXPECT_EQ(Count("sx_lk_result_info"), "0");
    EXPECT_EQ(Count("sx_lk_error_info"), "0");
    EXPECT_FALSE(fs::exists(page));
    EXPECT_FALSE(fs::exists(errPage));
    EXPECT_TRUE(fs::exists(own));
    // Pages of result rows are listed before those of error rows. The operator's own file is not
    // in the list, as its row has way_flag 0 and its path is outside the roots.
    EXPECT_EQ(outcome.deletedFiles, (std::vector<CString>{page.c_str(), errPage.c_str()}));
}

TEST_F(BatchCommandsTest, ASettledErrorRowGoesByItsIdWithItsScannedPagesOnly) {
    CreateTables();
    const std::string a = File("save/temp/Y1_1.tif"), b = File("save/temp/Y1_2.tif");
    const std::string stored = File("save/scans/sx_lk/S/5_A.tif");
    const std::string own = File("own/x.jpg");
    Error(3, a + ";" + b, "1");
    Error(3, a + ";" + b, "1");  // the same sheet listed twice: one row per settle
    Error(2, stored + "?" + own, "1");
    std::vector<CString> deleted;
    // Two rows match this text and one goes, leaving 2 of 3. The twin stays listed although the
    // pages it names are now deleted.
    ASSERT_TRUE(DeleteSettledErrorRow(Operation(), m_db, "sx_lk_error_info", a + ";" + b, m_roots, &deleted));
    EXPECT_EQ(Count("sx_lk_error_info"), "2");
    EXPECT_EQ(deleted, (std::vector<CString>{a.c_str(), b.c_str()}));
    // Neither file goes here: one stands before the '?', the other lies outside the roots. The
    // list of deleted files may be left out.
    ASSERT_TRUE(DeleteSettledErrorRow(Operation(), m_db, "sx_lk_error_info", stored + "?" + own, m_roots));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::exists(stored));
    // A text that matches no row is reported as false and leaves the table alone, so the twin is
    // the 1 still counted.
    EXPECT_FALSE(DeleteSettledErrorRow(Operation(), m_db, "sx_lk_error_info", "/not/listed", m_roots));
    EXPECT_EQ(Count("sx_lk_error_info"), "1");
}

TEST_F(BatchCommandsTest, TheSettingsUpdateSaysWhetherItWasStored) {
    ASSERT_TRUE(
        RunSql("CREATE TABLE course_info (course_info VARCHAR(100), scan_config VARCHAR(200), "
               "course_path VARCHAR(300))",
               m_db.str()));
    ASSERT_TRUE(RunSql("INSERT INTO course_info VALUES ('數學_sx','old','/t/it''s/info.xml')", m_db.str()));
    // The caller names the column to match and then its value. Quotes in the setting and in the
    // path must both get through the SQL unchanged.
    EXPECT_TRUE(UpdateSubjectScanConfig(Operation(), m_db, "a'b_1", "course_path", "/t/it's/info.xml"));
    EXPECT_EQ(QueryRows("SELECT scan_config FROM course_info", m_db.str())[0][0], "a'b_1");
    // The same row is now found by its name; the non-ASCII text must reach the server in the same
    // encoding as the insert, or no row would match.
    EXPECT_TRUE(UpdateSubjectScanConfig(Operation(), m_db, "c", "course_info", "數學_sx"));
    EXPECT_EQ(QueryRows("SELECT scan_config FROM course_info", m_db.str())[0][0], "c");
    EXPECT_FALSE(UpdateSubjectScanConfig(Operation(), "no_such_db_x", "c", "course_path", "/t"));
}

}  // namespace
