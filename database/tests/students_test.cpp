/*
 * Runs the student, result and table-copy members of CMySQLOperation against a real server and
 * checks both their return values and the rows they leave. The tests start from a new exam
 * database with three students, whose ids are 1 to 3. Members ending in _null work on the
 * connection the test has opened with connect and select_db; the others used here are given the
 * database name instead. QueryRows and RunSql take no operation object, so they look at the tables
 * independently of the member under test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"

using karvelo_test::QueryRows;
using karvelo_test::RunSql;
using Rows = std::vector<std::vector<std::string>>;
using Values = std::vector<CString>;

namespace {

class StudentsTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be checked
        // here before the database is used.
        if (IsSkipped())
            return;
        m_db = CreatedDatabase();
        CMySQLOperation op = Operation();
        // The admission numbers are built for the later splitting: 0102031 is 01, 02 and 031. Ann
        // and Bob share North while O'Neil is in South, and his name carries a quote that must
        // survive the insert.
        for (const char* row : {"Ann,0102031,G1,C1,North,r,science,F", "Bob,0102042,G1,C1,North,r,arts,M",
                                "O'Neil,0203051,G1,C2,South,r,arts,M"}) {
            ASSERT_EQ(op.operate_info(m_db, row, kTableStudent, kOpInsert), 1);
        }
    }
    CString m_db;
};

}  // namespace

TEST_F(StudentsTest, CheckAdmissionByName) {
    CMySQLOperation op = Operation();
    CString name = "keep", type = "keep";
    EXPECT_EQ(op.check_admission(m_db, "", name, type), 0);
    EXPECT_EQ(op.check_admission(m_db, "0999", name, type), 0);
    // A number that is not found leaves both output texts as they were, so a caller can't detect a
    // miss by looking for empty ones.
    EXPECT_EQ(name, "keep");
    EXPECT_EQ(op.check_admission(m_db, "0203051", name, type), 1);
    EXPECT_EQ(name, "O'Neil");
    EXPECT_EQ(type, "arts");
    // The quotes must reach the server as part of the value. Pasted in raw they would end the
    // literal and make the condition true for every row.
    EXPECT_EQ(op.check_admission(m_db, "' OR '1'='1", name, type), 0);
    EXPECT_EQ(op.m_mysql, nullptr);
}

// The return value is the reverse of the lookup by name: 1 means that no sheet carries the number,
// 0 that one does, and -1 that the question could not be answered. The path is emptied unless a
// sheet is found.
TEST_F(StudentsTest, CheckAdmissionByImagePath) {
    CMySQLOperation op = Operation();
    op.m_result_info = "m_A_result_info";
    CString path = "stale";
    // No result table yet: no sheet carries the number.
    EXPECT_EQ(op.check_admission(m_db, "0102031", &path), 1);
    EXPECT_EQ(path, "");
    // This insert succeeds although the result table did not exist a moment ago, so operate_info
    // creates it on demand.
    ASSERT_EQ(op.operate_info(m_db, "0102031,Ann,r,first.tif,A,0,0,0,0,0,0,1,o,s", kTableResult, kOpInsert),
              1);
    ASSERT_EQ(op.operate_info(m_db, "0102031,Ann,r,second.tif,A,0,0,0,0,0,0,1,o,s", kTableResult, kOpInsert),
              1);
    // Two sheets now carry the number; the path of the first one inserted is reported.
    EXPECT_EQ(op.check_admission(m_db, "0102031", &path), 0);
    EXPECT_EQ(path, "first.tif");
    EXPECT_EQ(op.check_admission(m_db, "0102042", &path), 1);
    EXPECT_EQ(path, "");
    EXPECT_EQ(op.check_admission(m_db, "", &path), 1);

    // A failing server never answers "free".
    op.m_port = 1;
    path = "stale";
    EXPECT_EQ(op.check_admission(m_db, "0102042", &path), -1);
    EXPECT_EQ(path, "");
    // Here the server is reachable but the query names a column that does not exist. That must
    // also give -1 and leave no connection open.
    CMySQLOperation broken = Operation();
    broken.m_result_info = "m_A_result_info";
    broken.m_image_path = "no_such_column";
    EXPECT_EQ(broken.check_admission(m_db, "0102042", &path), -1);
    EXPECT_EQ(broken.m_mysql, nullptr);
}

TEST_F(StudentsTest, SelectStudentsAsRowsAndAsRecords) {
    CMySQLOperation op = Operation();
    Values rows = {"stale"};
    EXPECT_EQ(op.select_stu_info(rows, m_db, "SELECT stu_name, stu_center FROM stu_info ORDER BY id"), 1);
    // Columns are joined with commas. The centre is still NULL, so it adds an empty text after the
    // comma: "Ann,".
    EXPECT_EQ(rows, (Values{"Ann,", "Bob,", "O'Neil,"}));
    rows = {"stale"};
    EXPECT_EQ(op.select_stu_info(rows, m_db, "SELECT broken"), 0);
    EXPECT_EQ(rows, Values{"stale"});  // emptied only after a successful query
    // An UPDATE yields no result set, which counts as a failure. Assigning the column to itself
    // keeps the data the same in either case.
    EXPECT_EQ(op.select_stu_info(rows, m_db, "UPDATE stu_info SET stu_grade = stu_grade"), 0);

    ASSERT_EQ(op.connect(), 1);
    ASSERT_EQ(op.select_db(m_db), 1);
    EXPECT_EQ(op.select_stu_info_null(rows, "SELECT id, stu_admission FROM stu_info ORDER BY id"), 1);
    EXPECT_EQ(rows, (Values{"1,0102031", "2,0102042", "3,0203051"}));
    EXPECT_EQ(op.select_stu_info_null(rows, ""), 0);
    op.close();
}

TEST_F(StudentsTest, DeriveCentreRoomAndSeatFromTheAdmissionNumber) {
    CMySQLOperation op = Operation();
    // The six numbers are three pairs of first and last position, counted from 1, for centre, room
    // and seat. Five numbers do not make three pairs and are refused.
    EXPECT_EQ(op.insert_stu_exam({1, 2, 3, 4, 5}, m_db), 0);
    // The pair 0, 0 means that there is no seat part, so that column stays NULL. Positions 1 to 2
    // and 3 to 4 of 0203051 give centre 02 and room 03.
    EXPECT_EQ(op.insert_stu_exam({1, 2, 3, 4, 0, 0}, m_db), 1);
    EXPECT_EQ(
        QueryRows("SELECT stu_center, stu_center_no, stu_room_no, stu_seat_no FROM stu_info ORDER BY id",
                  m_db.str()),
        (Rows{{"North", "01", "02", "<NULL>"},
              {"North", "01", "02", "<NULL>"},
              {"South", "02", "03", "<NULL>"}}));
    // Positions 5 to 7 now supply the seat, so 0102031 gives 031.
    EXPECT_EQ(op.insert_stu_exam({1, 2, 3, 4, 5, 7}, m_db), 1);
    EXPECT_EQ(QueryRows("SELECT stu_seat_no FROM stu_info ORDER BY id", m_db.str()),
              (Rows{{"031"}, {"042"}, {"051"}}));

    EXPECT_EQ(op.clear_stu_exam(m_db), 1);
    const Rows columns =
        QueryRows("SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                  m_db.str() + "' AND TABLE_NAME = 'stu_info' ORDER BY ORDINAL_POSITION");
    // Clearing must keep the table's layout: still 13 columns, with stu_center tenth and
    // stu_seat_no last. The three students remain and only lose their values.
    ASSERT_EQ(columns.size(), 13u);
    EXPECT_EQ(columns[9], (std::vector<std::string>{"stu_center", "char(100)"}));
    EXPECT_EQ(columns[12], (std::vector<std::string>{"stu_seat_no", "char(100)"}));
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM stu_info WHERE stu_center IS NULL AND stu_seat_no IS NULL",
                        m_db.str()),
              (Rows{{"3"}}));
}

TEST_F(StudentsTest, CentreMembersFailWithoutTheStudentTable) {
    // An exam database without stu_info, a missing database and an
    // unreachable server are failures, never a filled-in exam.
    const CString empty = CreatedDatabase("nostu");
    CMySQLOperation unreachable = Operation();
    unreachable.m_port = 1;
    struct Case {
        CMySQLOperation op;
        // The last case uses the valid database, so only the unreachable port can make it fail.
        CString db;
    } cases[] = {{Operation(), empty}, {Operation(), NewDatabase("missing")}, {unreachable, m_db}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.db.str());
        EXPECT_EQ(c.op.insert_stu_exam({1, 2, 3, 4, 0, 0}, c.db), 0);
        EXPECT_EQ(c.op.clear_stu_exam(c.db), 0);
        EXPECT_EQ(c.op.m_mysql, nullptr);
    }
    // Neither call may have created a table in the empty database on its way to failing.
    EXPECT_EQ(QueryRows("SHOW TABLES", empty.str()), Rows{});
}

TEST_F(StudentsTest, StudentsWithoutSheets) {
    CMySQLOperation op = Operation();
    // Fills stu_center, which the search for "North" below depends on. O'Neil belongs to South and
    // so never appears in the list.
    ASSERT_EQ(op.insert_stu_exam({1, 2, 3, 4, 0, 0}, m_db), 1);
    op.m_result_info = "m_A_result_info";
    ASSERT_EQ(op.operate_info(m_db, "0102042,Bob,r,p,A,0,0,0,0,0,0,1,o,s", kTableResult, kOpInsert), 1);
    // A result row without an admission number must not disturb the list of missing students;
    // select_result_info_null files it under an empty key.
    RunSql("INSERT INTO m_A_result_info (stu_name) VALUES ('no number')", m_db.str());
    // The image folder holds one subfolder per admission number. Ann gets an image but no result
    // row, Bob a result row but no image.
    const auto folder = std::filesystem::temp_directory_path() / ("kt_images_" + m_db.str());
    std::filesystem::create_directories(folder / "0102031");
    std::ofstream(folder / "0102031" / "pic_1.tif") << "x";

    ASSERT_EQ(op.connect(), 1);
    ASSERT_EQ(op.select_db(m_db), 1);
    Values missing = {"stale"};
    // With a last argument of 0 only the result rows count, so Ann is missing despite her image.
    // With 1 the folder is checked as well, which adds Bob.
    EXPECT_EQ(op.check_stu_sheet_null(missing, op.m_result_info, "North", folder.c_str(), 0), 1);
    EXPECT_EQ(missing, Values{"0102031"});
    // Bob has a result row but no images on disk: listed after the others.
    EXPECT_EQ(op.check_stu_sheet_null(missing, op.m_result_info, "North", folder.c_str(), 1), 1);
    EXPECT_EQ(missing, (Values{"0102031", "0102042"}));
    EXPECT_EQ(op.check_stu_sheet_null(missing, "no_such_table", "North", folder.c_str(), 1), 0);

    std::map<CString, CString> values;
    EXPECT_EQ(op.select_result_info_null(values, "stu_name", op.m_result_info), 1);
    EXPECT_EQ(values, (std::map<CString, CString>{{"", "no number"}, {"0102042", "Bob"}}));
    EXPECT_EQ(op.select_result_info_null(values, "no_column", op.m_result_info), 0);
    // On failure this member empties its output, unlike select_stu_info, which keeps the old rows.
    EXPECT_TRUE(values.empty());
    op.close();
    std::filesystem::remove_all(folder);
}

TEST_F(StudentsTest, CountsAndCopiesBetweenExams) {
    CMySQLOperation op = Operation();
    int count = -1;
    EXPECT_EQ(op.GetTableItemCount(count, m_db, ""), 0);
    EXPECT_EQ(op.GetTableItemCount(count, "", "stu_info"), 0);
    EXPECT_EQ(op.GetTableItemCount(count, m_db, "stu_info"), 1);
    EXPECT_EQ(count, 3);
    RunSql("CREATE TABLE empty_one (x INT)", m_db.str());
    // An empty table is a success with count 0; only the return value tells it from a failure.
    EXPECT_EQ(op.GetTableItemCount(count, m_db, "empty_one"), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(op.GetTableItemCount(count, m_db, "missing"), 0);

    const CString other = NewDatabase("other");
    ASSERT_EQ(op.create_database(other), 1);
    EXPECT_EQ(op.copy_create_table(other, "stu_copy", m_db, "stu_info"), 1);
    EXPECT_EQ(op.copy_create_table(other, "stu_copy", m_db, "stu_info"), 0);  // exists already
    EXPECT_EQ(op.copy_create_table(other, "x", m_db, "missing"), 0);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM stu_copy", other.str()), (Rows{{"3"}}));
    // Getting id 4 shows that the copy kept the auto-increment on id and goes on after 1 to 3. A
    // plain CREATE TABLE ... SELECT would lose that attribute.
    RunSql("INSERT INTO stu_copy (stu_name) VALUES ('new')", other.str());
    EXPECT_EQ(QueryRows("SELECT id FROM stu_copy WHERE stu_name = 'new'", other.str()), (Rows{{"4"}}));

    // Gives the source rows a centre, so that the NULLs expected below prove copy_insert_table
    // leaves the centre behind.
    ASSERT_EQ(op.insert_stu_exam({1, 2, 3, 4, 0, 0}, m_db), 1);
    EXPECT_EQ(op.copy_insert_table(other, "not_students", m_db, "stu_info"), 0);
    EXPECT_EQ(op.copy_insert_table(other, "stu_info", m_db, "stu_info"), 1);
    EXPECT_EQ(
        QueryRows("SELECT stu_name, stu_admission, stu_sex, stu_type, stu_center FROM stu_info ORDER BY id",
                  other.str()),
        (Rows{{"Ann", "0102031", "F", "science", "<NULL>"},
              {"Bob", "0102042", "M", "arts", "<NULL>"},
              {"O'Neil", "0203051", "M", "arts", "<NULL>"}}));
}
