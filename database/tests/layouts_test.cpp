/*
 * Compares the tables that CMySQLOperation creates with a handwritten list of expected columns,
 * types and indexes. Layouts holds the expected side, while Columns and StudentIndex read the real
 * side from information_schema. The tests cause a table to be created, either by a row operation
 * or by name, and then compare the two sides. One test needs no server, because it looks only at
 * the statement text that create_table returns.
 */
#include <gtest/gtest.h>

#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"

using karvelo_test::QueryRows;
using karvelo_test::RunSql;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Describes one expected table. The id column is left out, so entry i of columns is column i + 1
// of the real table.
struct Layout {
    int kind;
    const char* table;
    std::vector<std::pair<const char*, const char*>> columns;  // after id: name, type
    // True where the table must have the index StudentID on stu_admission. Having that column is
    // not enough: the course result and operation tables have it without the index.
    bool studentIndex;
};

// These types are spelled as information_schema reports them, in lower case and with a width for
// integers, while the statements say VARCHAR(100) and INT. The server must therefore be one that
// reports integer widths.
const char* kV10 = "varchar(10)";
const char* kV100 = "varchar(100)";
const char* kV500 = "varchar(500)";
const char* kV1000 = "varchar(1000)";
const char* kInt = "int(11)";

// The list is built at the first call and shared afterwards. Table names here must match the names
// in the operation object, which are its defaults except for the part-success table.
const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {kTablePercent,
         "course_percent_info",
         {{"qus_no", kV100}, {"stu_answer", kV1000}, {"sel_percent", kV1000}, {"right_percent", kV100}},
         false},
        {kTableCourseResult,
         "course_result_info",
         {{"stu_name", kV100},
          {"stu_admission", kV100},
          {"stu_grade", kV100},
          {"stu_class", kV100},
          {"stu_school", kV100},
          {"stu_remark", kV1000},
          {"stu_type", kV10},
          {"stu_sex", kV10},
          {"stu_answer", kV1000},
          {"per_mark", kV1000},
          {"total_mark", kV100},
          {"image_path", kV1000}},
         false},
        {kTableResult,
         "result_info",
         {{"stu_admission", kV100},
          {"stu_name", kV100},
          {"stu_result", kV1000},
          {"image_path", kV1000},
          {"stu_ab", kV10},
          {"status_null", kV10},
          {"status_mult", kV10},
          {"status_absent", kV10},
          {"status_discipline", kV10},
          {"status_option", kV10},
          {"status_ab", kV10},
          {"way_flag", kInt},
          {"stu_options", kV1000},
          {"skewings", kV100}},
         true},
        {kTableError,
         "error_info",
         {{"error_type", kInt}, {"image_path", kV1000}, {"way_flag", kInt}},
         false},
        {kTableOperation,
         "operation_info",
         {{"stu_admission", kV100},
          {"previously_status", kV1000},
          {"operation_type", kV100},
          {"operation_time", kV100}},
         false},
        {kTableStudent,
         "stu_info",
         {{"stu_name", kV100},
          {"stu_admission", kV100},
          {"stu_grade", kV100},
          {"stu_class", kV100},
          {"stu_school", kV100},
          {"stu_remark", kV1000},
          {"stu_type", kV10},
          {"stu_sex", kV10},
          {"stu_center", kV100},
          {"stu_center_no", kV100},
          {"stu_room_no", kV100},
          {"stu_seat_no", kV100}},
         true},
        {kTableKey,
         "key_info",
         {{"ab_type", kV10},
          {"qus_type", kV10},
          {"qus_no", kV100},
          {"answer", kV500},
          {"full_mark", kV100},
          {"part_mark", kV500}},
         false},
        {kTableUpload,
         "upload_info",
         {{"stu_admission", kV100}, {"local_path", kV1000}, {"net_path", kV1000}},
         true},
        {kTablePartSuccess,
         "math_A_part_success_info",
         {{"stu_admission", kV100}, {"page_no", kV100}, {"image_path", kV1000}, {"stu_remark", kV1000}},
         true},
        {kTableErrorOperation,
         "error_operation_info",
         {{"error_type", kV10}, {"image_path", kV1000}, {"way_flag", kV10}, {"operation_time", kV100}},
         false},
    };
    return layouts;
}

// Gives one row per column with name, type, key, extra, nullability and default. Sorting by
// ORDINAL_POSITION makes the row index equal to the column's place in the table.
Rows Columns(const CString& db, const char* table) {
    return QueryRows(
        "SELECT COLUMN_NAME, COLUMN_TYPE, COLUMN_KEY, EXTRA, IS_NULLABLE, COLUMN_DEFAULT FROM "
        "information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
        db.str() + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION");
}

// Gives one row per column of the index StudentID, and no rows if the table has no such index.
Rows StudentIndex(const CString& db, const char* table) {
    return QueryRows("SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" +
                     db.str() + "' AND TABLE_NAME = '" + table + "' AND INDEX_NAME = 'StudentID'");
}

class LayoutsTest : public karvelo_test::DatabaseTest {};

}  // namespace

TEST(TableLayouts, KindsWithoutLayoutAndTheStatementText) {
    CMySQLOperation op;
    // An empty string is how create_table says that a kind has no layout.
    for (int kind : {0x4506, 0x450A, 0x450F, 0x4511, 0x4515, 0x4518, 0x451A, 0x451F, 0x4523, 0}) {
        EXPECT_EQ(op.create_table(kind), "") << std::hex << kind;
    }
    // The part-success table has no default name: on a fresh object the
    // statement names an empty table (callers set the name first).
    EXPECT_EQ(
        op.create_table(kTablePartSuccess),
        "CREATE TABLE IF NOT EXISTS `` (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, `stu_admission` "
        "VARCHAR(100), `page_no` VARCHAR(100), `image_path` VARCHAR(1000), `stu_remark` VARCHAR(1000));");
    EXPECT_EQ(
        op.create_table(kTableError),
        "CREATE TABLE IF NOT EXISTS `error_info` (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, `error_type` "
        "INT, `image_path` VARCHAR(1000), `way_flag` INT);");
    // Names come from the members at the time of the call, quoted.
    op.m_result_info = "ma`th_result_info";
    op.m_stu_name = "name";
    // Find gives -1 when the text does not occur, so these checks ask for its presence anywhere in
    // the statement.
    EXPECT_NE(op.create_table(kTableResult).Find("`ma``th_result_info` (id"), -1);
    EXPECT_NE(op.create_table(kTableResult).Find("`name` VARCHAR(100)"), -1);
}

TEST_F(LayoutsTest, EveryKindCreatesItsColumnsInOrder) {
    const CString db = NewDatabase();
    CMySQLOperation op = Operation();
    ASSERT_EQ(op.create_database(db), 1);
    // This name has to be set before the loop, because the part-success kind has no default table
    // name.
    op.m_part_success_info = "math_A_part_success_info";
    for (const Layout& layout : Layouts()) {
        SCOPED_TRACE(layout.table);
        // A row operation creates the table (and its index) on demand.
        EXPECT_EQ(op.operate_info(db, "", layout.kind, kOpDeleteAll), 1);
        const Rows columns = Columns(db, layout.table);
        // The extra one is id. This has to be an ASSERT, since the loop below indexes columns up
        // to that size.
        ASSERT_EQ(columns.size(), layout.columns.size() + 1);
        EXPECT_EQ(columns[0], (std::vector<std::string>{"id", "int(10) unsigned", "PRI", "auto_increment",
                                                        "NO", "<NULL>"}));
        for (size_t i = 0; i < layout.columns.size(); ++i) {
            // The key entry is MUL for an indexed column that may repeat, so several rows can
            // share a number. MariaDB reports the default of a nullable column as the text NULL,
            // whereas id has a real SQL NULL, which QueryRows shows as <NULL>.
            EXPECT_EQ(
                columns[i + 1],
                (std::vector<std::string>{
                    layout.columns[i].first, layout.columns[i].second,
                    layout.studentIndex && std::string(layout.columns[i].first) == "stu_admission" ? "MUL"
                                                                                                   : "",
                    "", "YES", "NULL"}));
        }
        EXPECT_EQ(StudentIndex(db, layout.table), layout.studentIndex ? Rows{{"stu_admission"}} : Rows{});
        // A second operation finds table and index present and still succeeds.
        EXPECT_EQ(op.operate_info(db, "", layout.kind, kOpDeleteAll), 1);
    }
}

TEST_F(LayoutsTest, CreateTableByNameKeepsAnExistingLayout) {
    const CString db = NewDatabase();
    CMySQLOperation op = Operation();
    EXPECT_EQ(op.create_table(db, "course_info"), 0);  // no such database
    ASSERT_EQ(op.create_database(db), 1);
    // Only names with a known layout are accepted. Any other name gives 0 although the database
    // exists by now.
    EXPECT_EQ(op.create_table(db, "other"), 0);
    EXPECT_EQ(op.create_table(db, "course_info"), 1);
    // The default course_info has id and two more columns. Index [2][1] below is the type of the
    // last one.
    EXPECT_EQ(Columns(db, "course_info").size(), 3u);
    EXPECT_EQ(Columns(db, "course_info")[2][1], "varchar(100)");
    EXPECT_EQ(op.create_table(db, "stu_info"), 1);
    // Creating the table by name must add the student index as well, just as a row operation does.
    EXPECT_EQ(StudentIndex(db, "stu_info"), (Rows{{"stu_admission"}}));

    // A course_info made by exam creation from a plan stays as it is.
    const CString plan = NewDatabase("plan");
    ASSERT_EQ(op.create_database(plan), 1);
    RunSql(
        "CREATE TABLE course_info (id INT AUTO_INCREMENT PRIMARY KEY, course_info VARCHAR(100), scan_config "
        "VARCHAR(1000), course_path VARCHAR(1000), ftpaddress VARCHAR(100)) ENGINE=InnoDB",
        plan.str());
    EXPECT_EQ(op.create_table(plan, "course_info"), 1);
    // Five columns, not the default three, show that the call reported success without rebuilding
    // or altering the table.
    EXPECT_EQ(Columns(plan, "course_info").size(), 5u);
    EXPECT_EQ(op.m_mysql, nullptr);
}

TEST_F(LayoutsTest, ARowForAnUnnamedPartSuccessTableFailsAndCreatesNothing) {
    const CString db = NewDatabase();
    ASSERT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + db.str() + "`"));
    CMySQLOperation op = Operation();
    // Three values are a valid part-success row, so the missing table name is the only reason for
    // the 0.
    EXPECT_EQ(op.operate_info(db, "A1,1,p1", kTablePartSuccess, kOpInsert), 0);
    EXPECT_TRUE(karvelo_test::QueryRows("SHOW TABLES", db.str()).empty());
}
