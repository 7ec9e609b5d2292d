// The recognition screen's database and file work, headless against the test
// server: the clears over a seeded exam and image tree, the student reload,
// the scan summary's figures, the stored options and the upload lookup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "ui/scan/screen/ResultClears.h"
#include "ui/scan/screen/ScanSummary.h"
#include "ui/scan/screen/SubjectData.h"
#include "ui/template/tests/TemplateTree.h"

namespace fs = std::filesystem;
using karvelo_test::QueryRows;
using karvelo_test::RunSql;

namespace {

void Touch(const fs::path& file) {
    // The clears are judged by whether a file still exists, so a single character is content
    // enough.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// Gives each test a new database with the subject's result, error and operation tables and an
// empty student list. course_info and stu_info_xk are left out; tests that need them create them.
class ScreenLogic : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // seeding would go on with no database.
        if (IsSkipped())
            return;
        m_db = CreatedDatabase("screen");
        m_course = MakeCourse();  // 數學 sx / 理科 lk
        m_tables = TablesOfSubject(*m_course);
        // create_table takes the table names from these members, so they are set before the loop.
        // The names must agree with the sx_lk_ literals in the helpers below.
        CMySQLOperation op;
        op.m_result_info = m_tables.result;
        op.m_error_info = m_tables.error;
        op.m_error_operation_info = m_tables.errorOperation;
        for (int kind : {kTableResult, kTableError, kTableErrorOperation, kTableStudent})
            ASSERT_TRUE(RunSql(op.create_table(kind).str(), Db()));
    }
    std::string Db() const { return m_db.str(); }
    // Reads the first cell without a check, so the table has to exist.
    int Count(const std::string& table) {
        return std::stoi(QueryRows("SELECT COUNT(*) FROM " + table, Db())[0][0]);
    }
    // The status sets at most one column: 1 status_null, 2 status_mult, 3 status_absent, and 0
    // none of them. Status 2 thus writes 0,1,0. Ids follow the order of the calls, which the start
    // counts in the clears rely on.
    void AddResult(const std::string& admission, const std::string& paths, int wayFlag, int status = 0) {
        ASSERT_TRUE(
            RunSql("INSERT INTO sx_lk_result_info (stu_admission,stu_name,stu_result,image_path,stu_ab,"
                   "status_null,status_mult,status_absent,status_discipline,status_option,way_flag) "
                   "VALUES ('" +
                       admission + "','n','A','" + paths + "','A'," + std::to_string(status == 1) + "," +
                       std::to_string(status == 2) + "," + std::to_string(status == 3) + ",0,0," +
                       std::to_string(wayFlag) + ")",
                   Db()));
    }
    // Several paths share one column: ";" joins the pages of a sheet, and "?" parts the stored
    // sheet from the one that repeats it.
    void AddError(int type, const std::string& paths, int wayFlag) {
        ASSERT_TRUE(RunSql("INSERT INTO sx_lk_error_info (error_type,image_path,way_flag) VALUES (" +
                               std::to_string(type) + ",'" + paths + "'," + std::to_string(wayFlag) + ")",
                           Db()));
    }
    // The subject column is named only when a subject is given, because stu_info has no
    // stu_subject; just the stu_info_xk table of the reload test does.
    void AddStudent(const std::string& admission, const std::string& centre, const std::string& type = "理科",
                    const std::string& table = "stu_info", const std::string& subject = "") {
        ASSERT_TRUE(RunSql("INSERT INTO " + table +
                               " (stu_name,stu_admission,stu_type,stu_center_no,stu_room_no" +
                               (subject.empty() ? "" : ",stu_subject") + ") VALUES ('s" + admission + "','" +
                               admission + "','" + type + "','" + centre + "','R1'" +
                               (subject.empty() ? "" : ",'" + subject + "'") + ")",
                           Db()));
    }

    CString m_db;
    CoursePtr m_course;
    SubjectTables m_tables;
};

// The image tree and rows of a subject with two old sheets and three new
// ones (one of them an unsafe admission number), and new error rows.
class Clears : public ScreenLogic {
protected:
    void SetUp() override {
        ScreenLogic::SetUp();
        if (IsSkipped())
            return;
        m_picture = fs::path(SubjectPictureFolder((m_dir.path / "cut").string(), m_db, *m_course).str());
        // Scanned pages lie below the save folder that Request turns into page roots. m_outside
        // lies beside that folder, so no root covers it.
        m_spool = m_dir.path / "save" / "temp";
        m_outside = m_dir.path / "elsewhere.jpg";
        Touch(m_outside);
        Touch(m_picture / "object" / "model.xml");
        // Only 1001 is a listed student, with centre 07. The cuts of the other three go under 001,
        // so both kinds of centre folder are present.
        AddStudent("1001", "07");
        for (const char* a : {"1001", "1002", "1003", "1004"}) {
            Touch(Page(a));
            Touch(m_picture / (std::string(a) == "1001" ? "07" : "001") / a / "1.png");
        }
        // The order of the inserts matters: 1001 and 1002 get the ids 1 and 2 and count as old,
        // and the old-error row is the first error row.
        AddResult("1001", Page("1001"), 1);
        AddResult("1002", Page("1002"), 0);
        AddError(3, Page("old-error"), 1);
        Touch(Page("old-error"));
        // Taken as the start counts: 2 result rows, 1 error row.
        AddResult("1003", Page("1003"), 1);
        AddResult("1004", Page("1004"), 1);
        // A stored admission number that climbs out of the subject folder.
        Touch(m_picture / "x" / "keep.png");
        // "../x" leads to two places: from a centre folder such as 001 to x inside the subject
        // folder, and from the subject folder to x beside it. A file in each shows whether either
        // was deleted.
        Touch(m_picture.parent_path() / "x" / "keep.png");
        AddResult("../x", m_outside.string(), 1);
        Touch(Page("new-error"));
        Touch(Page("stored"));
        AddError(1, Page("new-error"), 1);
        // The first half of a repeat is the page of a sheet already stored and has to survive;
        // only the second half came with the repeat.
        AddError(2, Page("stored") + "?" + Page("dup"), 1);
        Touch(Page("dup"));
    }
    std::string Page(const std::string& name) const { return (m_spool / (name + ".jpg")).string(); }
    ClearRequest Request(bool objective, bool subjective) {
        ClearRequest r;
        r.settings = Operation();
        r.examDb = m_db;
        r.pictureFolder = m_picture.string();
        r.pageRoots = ScannedPageRoots((m_dir.path / "save").string(), "期中", *m_course);
        r.tables = m_tables;
        // Both starts must equal the number of old rows seeded in SetUp, 2 results and 1 error;
        // everything after them counts as the latest run.
        r.resultStart = 2;
        r.errorStart = 1;
        r.objective = objective;
        r.subjective = subjective;
        return r;
    }
    bool Has(const fs::path& p) const { return fs::exists(p); }

    // A member, so it lives through the extra TearDown and SetUp calls a test makes between its
    // cases.
    TempFolder m_dir{"screen-clears"};
    fs::path m_picture, m_spool, m_outside;
};

TEST_F(Clears, LatestClearsActOnlyOnWhatWasConfirmed) {
    struct Case {
        const char* name;
        bool objective, subjective;
        int results, errors;     // rows left
        bool newCuts, newPages;  // the new sheets' cut folders and pages still there
    };
    const Case cases[] = {
        {"both cancelled", false, false, 5, 3, true, true},
        // The rows stay, so the pages they point at stay too.
        {"subjective only", false, true, 5, 3, false, true},
        {"objective only", true, false, 2, 1, true, false},
        {"both", true, true, 2, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from newly seeded rows and files. The folder itself is kept, but SetUp
        // touches again whatever the case before deleted. The framework's own TearDown then ends
        // the last case.
        TearDown();
        SetUp();
        const ClearOutcome outcome = ClearLatestResults(Request(c.objective, c.subjective));
        EXPECT_EQ(outcome.messageId, 0);
        // Clearing the objective part takes the 3 result rows after the start count of 2 and the 2
        // error rows after the start of 1, leaving 2 and 1.
        EXPECT_EQ(Count("sx_lk_result_info"), c.results);
        EXPECT_EQ(Count("sx_lk_error_info"), c.errors);
        // 1003 is not in the student list, so its cuts are looked for under 001.
        EXPECT_EQ(Has(m_picture / "001" / "1003"), c.newCuts);
        EXPECT_EQ(Has(Page("1003")), c.newPages);
        EXPECT_EQ(Has(Page("new-error")), c.newPages);
        EXPECT_EQ(Has(Page("dup")), c.newPages);
        // Never touched: old sheets, the stored half of a repeat, anything a
        // "../x" admission or a page path outside the subject names.
        EXPECT_TRUE(Has(m_picture / "07" / "1001"));
        EXPECT_TRUE(Has(Page("1001")));
        EXPECT_TRUE(Has(Page("stored")));
        EXPECT_TRUE(Has(Page("old-error")));
        EXPECT_TRUE(Has(m_outside));
        EXPECT_TRUE(Has(m_picture / "x" / "keep.png"));
        EXPECT_TRUE(Has(m_picture.parent_path() / "x" / "keep.png"));
    }
}

TEST_F(Clears, ObjectiveWithoutNewResultsStillClearsNewErrorRows) {
    // Rows 1 and 2 are the old ones, so the result count now equals the start count, as after a
    // run that stored nothing but errors.
    ASSERT_TRUE(RunSql("DELETE FROM sx_lk_result_info WHERE id > 2", Db()));
    const ClearOutcome outcome = ClearLatestResults(Request(true, false));
    EXPECT_EQ(outcome.messageId, 0);
    EXPECT_EQ(Count("sx_lk_result_info"), 2);
    // Type 3 is the old row; the new rows of types 1 and 2 are gone.
    EXPECT_EQ(QueryRows("SELECT error_type FROM sx_lk_error_info", Db()),
              (std::vector<std::vector<std::string>>{{"3"}}));
    EXPECT_FALSE(Has(Page("new-error")));
    EXPECT_FALSE(Has(Page("dup")));
    EXPECT_TRUE(Has(Page("stored")));
}

TEST_F(Clears, FirstNewRowIsTakenInIdOrder) {
    // Rows read back in another order must not move the cut between old and new.
    ASSERT_TRUE(
        RunSql("ALTER TABLE sx_lk_result_info ADD INDEX by_admission_desc (stu_admission DESC)", Db()));
    // By descending admission the rows read 1004, 1003, 1002, 1001, "../x". A cut after the first
    // two in that order would keep 1004 and 1003 in place of the two old sheets.
    ClearLatestResults(Request(true, false));
    EXPECT_EQ(QueryRows("SELECT stu_admission FROM sx_lk_result_info ORDER BY id", Db()),
              (std::vector<std::vector<std::string>>{{"1001"}, {"1002"}}));
}

TEST_F(Clears, ClearAllKeepsTheObjectFolderAndFilesOutsideTheSubject) {
    // The request still carries the starts 2 and 1, but clearing everything also takes the rows
    // before them.
    const ClearOutcome outcome = ClearAllResults(Request(true, true));
    EXPECT_EQ(outcome.messageId, 0);
    EXPECT_EQ(Count("sx_lk_result_info"), 0);
    EXPECT_EQ(Count("sx_lk_error_info"), 0);
    // The object folder lies beside the centre folders and is the part of the subject folder that
    // must survive.
    EXPECT_TRUE(Has(m_picture / "object" / "model.xml"));
    EXPECT_FALSE(Has(m_picture / "07"));
    EXPECT_FALSE(Has(m_picture / "001"));
    EXPECT_FALSE(Has(Page("1001")));
    EXPECT_TRUE(Has(Page("1002"))) << "way_flag 0: the operator's own file";
    EXPECT_TRUE(Has(Page("stored")));
    // The repeat row splits here as in the latest clear: its own page goes, while the page of the
    // stored sheet stays.
    EXPECT_FALSE(Has(Page("dup")));
    EXPECT_TRUE(Has(m_outside));
}

TEST_F(Clears, RefusedDeleteLeavesRowsAndFiles) {
    // The error table cannot be written: nothing is deleted, files included.
    ASSERT_TRUE(
        RunSql("CREATE TRIGGER refuse BEFORE DELETE ON sx_lk_error_info FOR EACH ROW "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'",
               Db()));
    const ClearOutcome outcome = ClearAllResults(Request(true, true));
    EXPECT_EQ(outcome.messageId, 61391);
    // The trigger guards only the error table, yet the result rows are all there too: one refused
    // delete must leave both tables whole, and files may go only once the rows are gone.
    EXPECT_EQ(Count("sx_lk_result_info"), 5);
    EXPECT_TRUE(Has(Page("1001")));
    EXPECT_TRUE(Has(m_picture / "07" / "1001"));
    // The server answers but the database cannot be selected, which is reported as 105.
    ClearRequest gone = Request(true, false);
    gone.examDb = "no_such_exam_db";
    EXPECT_EQ(ClearLatestResults(gone).messageId, 105);
}

TEST_F(ScreenLogic, StudentReloadReplacesOrKeepsTheList) {
    const CMySQLOperation settings = Operation();
    AddStudent("9001", "01");
    // No per-subject lists in this exam: unchanged.
    EXPECT_EQ(ReloadSubjectStudents(settings, m_db, "數學"), StudentReload::Unchanged);
    ASSERT_TRUE(RunSql("CREATE TABLE stu_info_xk LIKE stu_info", Db()));
    // LIKE copies the columns of stu_info, so the subject column is added here. The wider stu_type
    // lets this table hold a type name that stu_info refuses, which the failing reload below
    // needs.
    ASSERT_TRUE(
        RunSql("ALTER TABLE stu_info_xk ADD stu_subject VARCHAR(100), MODIFY stu_type VARCHAR(100)", Db()));
    AddStudent("1001", "01", "理科", "stu_info_xk", "數學");
    AddStudent("1002", "01", "理科", "stu_info_xk", "數學");
    AddStudent("2001", "01", "理科", "stu_info_xk", "英語");
    EXPECT_EQ(ReloadSubjectStudents(settings, m_db, "數學"), StudentReload::Replaced);
    // 9001 was in the old list and is gone, and 2001 belongs to another subject and is not taken
    // over.
    EXPECT_EQ(QueryRows("SELECT stu_admission FROM stu_info ORDER BY stu_admission", Db()),
              (std::vector<std::vector<std::string>>{{"1001"}, {"1002"}}));
    // A subject without rows in stu_info_xk must not empty the list; the two students stay.
    EXPECT_EQ(ReloadSubjectStudents(settings, m_db, "物理"), StudentReload::Unchanged);
    // A subject row stu_info cannot hold (type too long): the insert fails
    // and the previous list stays whole.
    AddStudent("3001", "01", "理科", "stu_info_xk", "化學");
    // 3001 would fit and 3002 does not. The server refuses the long value only in strict SQL mode;
    // otherwise it would shorten it and the reload would succeed.
    AddStudent("3002", "01", "a-type-name-far-too-long", "stu_info_xk", "化學");
    EXPECT_EQ(ReloadSubjectStudents(settings, m_db, "化學"), StudentReload::Failed);
    // The two students are those of the earlier reload. Without a rollback the table would hold
    // none, or just 3001.
    EXPECT_EQ(Count("stu_info"), 2);
}

TEST_F(ScreenLogic, SummaryCountsTheHallOnce) {
    const CMySQLOperation settings = Operation();
    // Forty students of centre 07, of whom the first 38 have a sheet: 5000 to 5002 blank, 5003 and
    // 5004 borderline, 5005 absent. The last two are the ones not scanned.
    for (int i = 0; i < 40; ++i) {
        const std::string a = std::to_string(5000 + i);
        AddStudent(a, "07");
        if (i < 38)
            AddResult(a, "/p/" + a, 0, i < 3 ? 1 : (i < 5 ? 2 : (i == 5 ? 3 : 0)));
    }
    AddResult("5000", "/p/again", 0);  // a second row of one student
    // Five students of another centre and one of another type, there to be left out of the first
    // count and let in one group at a time by the later ones.
    for (int i = 0; i < 5; ++i)
        AddStudent(std::to_string(6000 + i), "08");
    AddStudent("7000", "07", "文科");
    AddError(1, "/e1", 0);
    AddError(2, "/e2", 0);
    AddError(2, "/e3", 0);
    AddError(3, "/e4", 0);
    AddError(5, "/e5", 0);

    ScanSummaryQuery q;
    q.resultTable = m_tables.result;
    q.errorTable = m_tables.error;
    q.matchStudent = 1;
    q.containAll = 0;
    q.verificationMode = 1;
    q.centreNo = "07";
    q.typeName = "理科";
    q.allTypesName = "全科";
    ScanSummaryCounts c;
    ASSERT_EQ(CountScanSummary(settings, m_db, q, c), 0);
    EXPECT_EQ(c.total, 40);
    // There are 39 result rows, but the two of student 5000 count once, and 40 less 38 gives the 2
    // not scanned.
    EXPECT_EQ(c.actual, 38);
    EXPECT_EQ(c.notScanned, 2);
    EXPECT_EQ(c.blank, 3);
    EXPECT_EQ(c.borderline, 2);
    EXPECT_EQ(c.absent, 1);
    EXPECT_EQ(c.numberAbnormal, 1);
    // One for each of the two error rows of type 2.
    EXPECT_EQ(c.numberRepeated, 2);
    EXPECT_EQ(c.anchorAbnormal, 1);

    q.containAll = 1;
    ASSERT_EQ(CountScanSummary(settings, m_db, q, c), 0);
    // The 40 students and 7000, who sits in the same centre with another type.
    EXPECT_EQ(c.total, 41) << "every type of the centre";
    q.verificationMode = 0;
    q.containAll = 0;
    ASSERT_EQ(CountScanSummary(settings, m_db, q, c), 0);
    // Without verification the centre no longer limits the count: 40 and the 5 of centre 08. 7000
    // is out again because containAll is back to 0.
    EXPECT_EQ(c.total, 45);
    q.matchStudent = 0;
    ASSERT_EQ(CountScanSummary(settings, m_db, q, c), 0);
    EXPECT_EQ(c.total, 0);
    // 38 sheets and the second one of student 5000; without matching, rows are counted and not
    // students.
    EXPECT_EQ(c.actual, 39) << "result rows, when sheets are not matched";

    // A failed count is said as such, not shown as zeros.
    q.matchStudent = 1;
    ASSERT_TRUE(RunSql("DROP TABLE stu_info", Db()));
    EXPECT_EQ(CountScanSummary(settings, m_db, q, c), kMsgSummaryNotCounted);
    // Selecting the database fails before any count is tried, so this gives 105 and not the
    // message for a failed count.
    EXPECT_EQ(CountScanSummary(settings, "no_such_exam_db", q, c), 105);
}

TEST_F(ScreenLogic, StoredOptionsUploadLookupAndSettledRows) {
    const CMySQLOperation settings = Operation();
    ASSERT_TRUE(
        RunSql("CREATE TABLE course_info (course_info VARCHAR(100), scan_config VARCHAR(1000), "
               "course_path VARCHAR(1000), ftpaddress VARCHAR(100), ftpuser VARCHAR(100), "
               "ftppassword VARCHAR(100))",
               Db()));
    // The table exists but is empty, so the update runs without error and matches nothing.
    EXPECT_EQ(StoreSubjectOptions(settings, m_db, *m_course), OptionsStore::NoRow);
    ASSERT_TRUE(RunSql("INSERT INTO course_info VALUES ('" + m_course->GetString().str() +
                           "', 'old', '', 'P88', 'u', 'secret')",
                       Db()));
    // Changes an option first, so the string written is that of a course with a setting altered.
    m_course->SetIsAdjustment(1);
    EXPECT_EQ(StoreSubjectOptions(settings, m_db, *m_course), OptionsStore::Stored);
    EXPECT_EQ(QueryRows("SELECT scan_config FROM course_info", Db())[0][0],
              m_course->GetScanConfigString().str());
    // MySQL by default reports 0 affected rows when an update writes the value already there, the
    // same as for a missing row. The store has to tell the two apart and must not answer NoRow
    // here.
    EXPECT_EQ(StoreSubjectOptions(settings, m_db, *m_course), OptionsStore::Stored) << "same value again";

    UploadLookup lookup = LookUpUpload(settings, m_db, *m_course);
    EXPECT_EQ(lookup.messageId, 0);
    // The student table is empty at this point; the student added next has centre 07 and turns the
    // flag on.
    EXPECT_FALSE(lookup.admissionDefined);
    AddStudent("1001", "07");
    lookup = LookUpUpload(settings, m_db, *m_course);
    EXPECT_TRUE(lookup.admissionDefined);
    EXPECT_EQ(lookup.paperId, "P88");
    EXPECT_EQ(LookUpUpload(settings, "no_such_exam_db", *m_course).messageId, 105);

    // The settled sheet's row goes by its id; a row of the same paths stays
    // once the newest is gone.
    AddError(1, "/s/a.jpg;/s/b.jpg", 1);
    AddError(2, "/s/old.jpg?/s/new.jpg", 1);
    // The row is found by its whole path text, both halves with the "?". The type 1 row has other
    // paths and stays.
    EXPECT_EQ(DeleteSettledErrorRow(settings, m_db, m_tables.error, "/s/old.jpg?/s/new.jpg"), 0);
    EXPECT_EQ(QueryRows("SELECT error_type FROM sx_lk_error_info", Db()),
              (std::vector<std::vector<std::string>>{{"1"}}));
    // No row has this path, and that is reported with a message of its own, not as success.
    EXPECT_EQ(DeleteSettledErrorRow(settings, m_db, m_tables.error, "/s/none.jpg"), kMsgSettledRowKept);
}

// Needs no database, hence a plain TEST. The list shows an error as text, and its kind is found
// again from that text, so the match has to hold in each language.
TEST(ScreenTexts, ErrorKindFollowsTheDescriptionInEveryLanguage) {
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        SCOPED_TRACE(lang);
        EXPECT_EQ(ErrorKindOfListText(LoadStringById(61305)), 2);
        EXPECT_EQ(ErrorKindOfListText(LoadStringById(214)), 1);
        // Other descriptions, and the empty text below, are neither kind and give 0.
        for (int other : {61237, 61307, 201, 202, 203})
            EXPECT_EQ(ErrorKindOfListText(LoadStringById(other)), 0) << other;
        EXPECT_EQ(ErrorKindOfListText(""), 0);
    }
    // The language is a global setting, so it is put back for the tests that follow.
    SetUiLanguage(kLangTraditional);
    // Types 1 to 6 have a description; 0 and 7, just outside the range, must give 0.
    for (int type = 0; type <= 7; ++type)
        EXPECT_EQ(ErrorDescriptionId(type) != 0, type >= 1 && type <= 6);
}

}  // namespace
