/*
 * Checks what row inserts, updates, deletes and selects of CMySQLOperation do to each kind of
 * table, and how row strings are quoted and split. RowsTest gives each test its own database, Op
 * supplies an object with the table names set, and Select reads the rows back. The operate_info
 * and select_info calls open and close a connection of their own. Their _null forms need connect
 * and select_db first and leave the connection, and any open transaction, to the caller.
 */
#include <gtest/gtest.h>

#include "database/MySQLOperation.h"
#include "database/SqlText.h"
#include "database/testing/TestDatabase.h"

using karvelo_test::QueryRows;
using karvelo_test::RunSql;
using Rows = std::vector<std::vector<std::string>>;
using Values = std::vector<CString>;

namespace {

class RowsTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it must be checked here
        // before a database is created.
        if (IsSkipped())
            return;
        m_db = CreatedDatabase();
    }
    // Gives a fresh, unconnected object with subject-specific table names instead of defaults such
    // as result_info. The upload table keeps its default, and the test that needs another name
    // sets it itself.
    CMySQLOperation Op() {
        CMySQLOperation op = Operation();
        op.m_result_info = "m_A_result_info";
        op.m_error_info = "m_A_error_info";
        op.m_part_success_info = "m_A_part_success_info";
        op.m_key_info = "m_A_key_info";
        return op;
    }
    // Reads rows in the form that select_info gives for a kind. The vector works both ways: it
    // goes in with a column name and a value, such as stu_admission and A3, and comes out with the
    // matching rows. An empty key selects all rows.
    Values Select(int kind, Values key = {}) {
        CMySQLOperation op = Op();
        Values rows = key;
        EXPECT_EQ(op.select_info(m_db, rows, kind, key.empty() ? kOpSelectAll : kOpSelectByKey), 1);
        return rows;
    }
    CString m_db;
};

// Fourteen values in the column order of the result table, without id. The path holds single
// backslashes, which the owning calls keep and the caller-connection calls turn into slashes.
const char* kResultRow = "A001,張三,ABCD,D:\\img\\a.tif,A,0,0,0,0,0,0,1,x,0.5";

}  // namespace

// One row per (kind, operation): what the statement does to a table that
// holds the rows written before.
TEST_F(RowsTest, EveryKindAndOperation) {
    // Steps run in order on the same tables, so each after list depends on the earlier steps of
    // its kind. A step added in the middle changes what the later ones must expect.
    struct Step {
        int kind;
        int op;
        Values values;
        int result;
        Values after;  // select_info kind form afterwards
    };
    // Value order differs by kind. Percent, course result, key and upload updates take key column,
    // key, column and new value. Result and part-success updates take number, column and new
    // value, and the operation log takes the number and three new values. A refused step repeats
    // the previous contents as its after list.
    const std::vector<Step> steps = {
        // Percent table: the first value goes to stu_answer, the second to qus_no.
        {kTablePercent, kOpInsert, {"A", "1", "30%", "50%"}, 1, {"1,A,30%,50%"}},
        {kTablePercent, kOpInsert, {"B", "2", "10%", "20%"}, 1, {"1,A,30%,50%", "2,B,10%,20%"}},
        {kTablePercent,
         kOpUpdate,
         {"qus_no", "2", "right_percent", "99%"},
         1,
         {"1,A,30%,50%", "2,B,10%,99%"}},
        {kTablePercent, kOpDeleteByKey, {"1"}, 1, {"2,B,10%,99%"}},
        {kTablePercent, kOpInsert, {"A", "1", "30%"}, 0, {"2,B,10%,99%"}},
        {kTablePercent, kOpDeleteAll, {}, 1, {}},
        // Course results: 12 values in layout order.
        {kTableCourseResult,
         kOpInsert,
         {"n", "A1", "g", "c", "s", "r", "t", "m", "ab", "1|2", "3", "p"},
         1,
         {"n,A1,g,c,s,r,t,m,ab,1|2,3,p"}},
        {kTableCourseResult,
         kOpUpdate,
         {"stu_admission", "A1", "total_mark", "9"},
         1,
         {"n,A1,g,c,s,r,t,m,ab,1|2,9,p"}},
        {kTableCourseResult, kOpDeleteByKey, {"A1"}, 1, {}},
        // Result rows: update sets the column named by value 2.
        {kTableResult,
         kOpInsert,
         {"A1", "n", "r", "p", "A", "0", "0", "0", "0", "0", "0", "1", "o", "s"},
         1,
         {"A1,n,r,p,A,0,0,0,0,0,0,1,o,s"}},
        {kTableResult, kOpUpdate, {"A1", "stu_result", "BCD"}, 1, {"A1,n,BCD,p,A,0,0,0,0,0,0,1,o,s"}},
        {kTableResult, kOpUpdate, {"A1", "stu_result"}, 0, {"A1,n,BCD,p,A,0,0,0,0,0,0,1,o,s"}},
        {kTableResult, kOpDeleteByKey, {"A1"}, 1, {}},
        // Operation log.
        {kTableOperation, kOpInsert, {"A1", "old", "type", "t1"}, 1, {"A1,old,type,t1"}},
        {kTableOperation, kOpUpdate, {"A1", "older", "type2", "t2"}, 1, {"A1,older,type2,t2"}},
        {kTableOperation, kOpDeleteByKey, {"A1"}, 1, {}},
        // Answer key: delete by a named column; rows come back joined by "_".
        {kTableKey, kOpInsert, {"A", "1", "3", "B", "2", "1"}, 1, {"A_1_3_B_2_1"}},
        {kTableKey, kOpUpdate, {"qus_no", "3", "answer", "C"}, 1, {"A_1_3_C_2_1"}},
        {kTableKey, kOpDeleteByKey, {"qus_no", "3"}, 1, {}},
        // Upload log.
        {kTableUpload, kOpInsert, {"A1", "local", "net"}, 1, {"A1,local,net"}},
        {kTableUpload, kOpUpdate, {"stu_admission", "A1", "net_path", "net2"}, 1, {"A1,local,net2"}},
        {kTableUpload, kOpDeleteByKey, {"A1"}, 1, {}},
        // Part-success rows: three or four values; a NULL remark shows as nothing.
        {kTablePartSuccess, kOpInsert, {"A1", "1", "p1"}, 1, {"A1,1,p1,"}},
        {kTablePartSuccess, kOpInsert, {"A2", "2", "p2", "rem"}, 1, {"A1,1,p1,", "A2,2,p2,rem"}},
        {kTablePartSuccess, kOpUpdate, {"A1", "page_no", "3"}, 1, {"A1,3,p1,", "A2,2,p2,rem"}},
        {kTablePartSuccess, kOpDeleteByKey, {"A2"}, 1, {"A1,3,p1,"}},
        {kTablePartSuccess, kOpInsert, {"A1", "1"}, 0, {"A1,3,p1,"}},
        // Error-operation log: insert only.
        {kTableErrorOperation, kOpInsert, {"1", "p", "0", "t"}, 1, {"1,p,0,t"}},
        {kTableErrorOperation, kOpDeleteByKey, {"1"}, 0, {"1,p,0,t"}},
        {kTableErrorOperation, kOpUpdate, {"a", "b", "c", "d"}, 0, {"1,p,0,t"}},
        {kTableErrorOperation, kOpDeleteAll, {}, 1, {}},
        // Selects are refused by the writers; unknown codes and kinds too.
        {kTableError, kOpSelectAll, {}, 0, {}},
        {kTableError, kOpSelectByKey, {"id", "1"}, 0, {}},
        {kTableError, 0x4507, {"1", "p", "0"}, 0, {}},
        {0x4511, kOpInsert, {"1"}, 0, {}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        // std::hex stays in force on the stream, so a failure message shows both the kind and the
        // operation code in hexadecimal.
        SCOPED_TRACE(testing::Message() << "step " << i << " kind " << std::hex << s.kind << " op " << s.op);
        CMySQLOperation op = Op();
        EXPECT_EQ(op.operate_info(m_db, s.values, s.kind, s.op), s.result);
        // The connection must be closed after refused steps as well as successful ones.
        EXPECT_EQ(op.m_mysql, nullptr);
        // This kind has no table to read, while Select expects its query to succeed.
        if (s.kind == 0x4511)
            continue;
        EXPECT_EQ(Select(s.kind), s.after);
    }
}

TEST_F(RowsTest, ErrorRowsStartWithTheIdAndDeleteById) {
    CMySQLOperation op = Op();
    op.m_error_info = "M_A_Error_Info";  // always addressed in lower case
    // Writes the paths p0, p1 and p2 with error type 1, which get the ids 1 to 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(op.operate_info(m_db, "1,p" + CString('0' + i) + ",0", kTableError, kOpInsert), 1);
    // The call rewrites the member itself in lower case, not just the name inside the statement.
    EXPECT_EQ(op.m_error_info, "m_a_error_info");
    // Error rows have no student number, so the delete takes the id and removes p1.
    EXPECT_EQ(op.operate_info(m_db, "2", kTableError, kOpDeleteByKey), 1);
    // An error update takes the new type first and then the path that selects the row. The row
    // with p2 changes from type 1 to 3.
    EXPECT_EQ(op.operate_info(m_db, "3,p2", kTableError, kOpUpdate), 1);
    // In these strings the id comes first and the error type second, so "3,3,p2,0" is id 3 with
    // type 3.
    EXPECT_EQ(Select(kTableError), (Values{"1,1,p0,0", "3,3,p2,0"}));
    EXPECT_EQ(Select(kTableError, {"image_path", "p2"}), (Values{"3,3,p2,0"}));
}

TEST_F(RowsTest, StudentInsertAndUpdate) {
    CMySQLOperation op = Op();
    // An insert accepts eight, nine or ten values. The seven and eleven values tried below are
    // refused.
    EXPECT_EQ(op.operate_info(m_db, "n1,A1,g,c,s,r,t,m", kTableStudent, kOpInsert), 1);
    EXPECT_EQ(op.operate_info(m_db, "n2,A2,g,c,s,r,t,m,C9", kTableStudent, kOpInsert), 1);
    EXPECT_EQ(op.operate_info(m_db, "n3,A3,g,c,s,r,t,m,C9,R7", kTableStudent, kOpInsert), 1);
    EXPECT_EQ(op.operate_info(m_db, "n4,A4,g,c,s,r,t", kTableStudent, kOpInsert), 0);
    EXPECT_EQ(op.operate_info(m_db, "n4,A4,g,c,s,r,t,m,1,2,3", kTableStudent, kOpInsert), 0);
    // The ninth value fills both center columns and the tenth the room. The seat stays NULL for
    // all three accepted lengths.
    EXPECT_EQ(
        QueryRows("SELECT stu_center, stu_center_no, stu_room_no, stu_seat_no FROM stu_info ORDER BY id",
                  m_db.str()),
        (Rows{{"<NULL>", "<NULL>", "<NULL>", "<NULL>"},
              {"C9", "C9", "<NULL>", "<NULL>"},
              {"C9", "C9", "R7", "<NULL>"}}));
    // The update takes value 7 as sex and value 8 as type.
    EXPECT_EQ(op.operate_info(m_db, "N1,A1,G,C,S,R,male,T2", kTableStudent, kOpUpdate), 1);
    // An insert takes the type before the sex, so a row string made for an insert would swap the
    // two if used for an update.
    EXPECT_EQ(
        QueryRows("SELECT stu_name, stu_grade, stu_type, stu_sex FROM stu_info WHERE stu_admission='A1'",
                  m_db.str()),
        (Rows{{"N1", "G", "T2", "male"}}));
    EXPECT_EQ(op.operate_info(m_db, "A2", kTableStudent, kOpDeleteByKey), 1);
    // Student rows come back without the id. The final comma is followed by nothing because the
    // seat is NULL.
    EXPECT_EQ(Select(kTableStudent, {"stu_admission", "A3"}), (Values{"n3,A3,g,c,s,r,t,m,C9,C9,R7,"}));
    EXPECT_EQ(Select(kTableStudent).size(), 2u);
}

TEST_F(RowsTest, ValuesRoundTripUnchangedAndNamesAreQuoted) {
    CMySQLOperation op = Op();
    const Values tricky = {"O'Brien", "back\\slash", "tick`tick", "張三", "quote\"d", "a--b; DROP TABLE x"};
    for (const CString& value : tricky) {
        // Passing Values avoids splitting, so each text reaches the statement as one value,
        // whatever characters it contains.
        EXPECT_EQ(op.operate_info(m_db, Values{"1", value, "0"}, kTableError, kOpInsert), 1) << value;
    }
    EXPECT_EQ(
        QueryRows("SELECT image_path FROM m_a_error_info ORDER BY id", m_db.str()),
        (Rows{{"O'Brien"}, {"back\\slash"}, {"tick`tick"}, {"張三"}, {"quote\"d"}, {"a--b; DROP TABLE x"}}));
    // A column name taken from the values is an identifier, never SQL.
    EXPECT_EQ(op.operate_info(m_db, Values{"error_type = 5 WHERE 1=1; --", "x", "image_path", "y"}, kTableKey,
                              kOpUpdate),
              0);
    EXPECT_EQ(op.operate_info(m_db, Values{"image_path`", "O'Brien"}, kTableKey, kOpDeleteByKey), 0);
    // Without a connection the builder still escapes.
    EXPECT_EQ(
        op.operate_table({"1", "it's", "0"}, kTableError, kOpInsert),
        "INSERT INTO `m_a_error_info` (`error_type`, `image_path`, `way_flag`) VALUES ('1', 'it\\'s', '0');");
    // An empty string means that there is no statement for this kind and operation.
    EXPECT_EQ(op.operate_table({}, kTableErrorOperation, kOpDeleteByKey), "");
    EXPECT_EQ(op.operate_table({"x"}, kTableError, kOpSelectAll), "");
}

TEST_F(RowsTest, RowStringsThatDoNotSplitRightAreRefused) {
    CMySQLOperation op = Op();
    // An empty stu_options value: 13 pieces, nothing written.
    EXPECT_EQ(op.operate_info(m_db, "A001,n,r,p,A,0,0,0,0,0,0,1,,0.5", kTableResult, kOpInsert), 0);
    // Commas at the ends add no values either. This row has five values up to A, six zeros, then 1
    // and 0.5, which makes 13 instead of 14.
    EXPECT_EQ(op.operate_info(m_db, ",A001,n,r,p,A,0,0,0,0,0,0,1,0.5,", kTableResult, kOpInsert), 0);
    EXPECT_EQ(Select(kTableResult), Values{});
    // The owning form stores the path as given.
    EXPECT_EQ(op.operate_info(m_db, kResultRow, kTableResult, kOpInsert), 1);
    EXPECT_EQ(QueryRows("SELECT stu_name, image_path FROM m_A_result_info", m_db.str()),
              (Rows{{"張三", "D:\\img\\a.tif"}}));
}

TEST_F(RowsTest, CallerConnectionWritesStorePathsWithSlashesAndStayInTheCallersTransaction) {
    CMySQLOperation op = Op();
    // The caller-connection form does not connect by itself, so it fails here instead of opening a
    // connection.
    EXPECT_EQ(op.operate_info_null(kResultRow, kTableResult, kOpInsert), 0);  // not connected
    ASSERT_EQ(op.connect(), 1);
    ASSERT_EQ(op.select_db(m_db), 1);
    // The stored path starts with two backslashes after the drive and has a single one later. Both
    // become one slash, giving D:/img/b.tif.
    EXPECT_EQ(op.operate_info_null("A0,n,r,D:\\\\img\\b.tif,A,0,0,0,0,0,0,1,x,0.5", kTableResult, kOpInsert),
              1);
    // The table already exists from the row above. That matters because CREATE TABLE commits
    // implicitly in MySQL, and then the rollback below could not undo the rows before it.
    ASSERT_EQ(mysql_autocommit(op.m_mysql, 0), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(op.operate_info_null(kResultRow, kTableResult, kOpInsert), 1);
    // A refused row must not close the connection, or the caller's uncommitted rows would be lost
    // with it.
    EXPECT_EQ(op.operate_info_null("A1,n", kTableResult, kOpInsert), 0);  // refused, connection stays open
    EXPECT_EQ(op.operate_info_null("", kTableResult, kOpSelectAll), 0);
    ASSERT_NE(op.m_mysql, nullptr);
    // Rows since the switch are the caller's to commit or roll back.
    ASSERT_EQ(mysql_rollback(op.m_mysql), 0);
    // Only the row written before autocommit was switched off is left; the five later ones were
    // rolled back.
    EXPECT_EQ(QueryRows("SELECT image_path FROM m_A_result_info", m_db.str()), (Rows{{"D:/img/b.tif"}}));
    EXPECT_EQ(op.operate_info_null(kResultRow, kTableResult, kOpInsert), 1);
    ASSERT_EQ(mysql_commit(op.m_mysql), 0);
    EXPECT_EQ(QueryRows("SELECT image_path FROM m_A_result_info ORDER BY id", m_db.str()),
              (Rows{{"D:/img/b.tif"}, {"D:/img/a.tif"}}));

    // Someone drops the table during the run: the next row creates it again.
    RunSql("DROP TABLE m_A_result_info", m_db.str());
    ASSERT_EQ(mysql_autocommit(op.m_mysql, 1), 0);
    // The row that finds the table missing must not be lost: it is stored once the table is back,
    // hence the count of 1.
    EXPECT_EQ(op.operate_info_null(kResultRow, kTableResult, kOpInsert), 1);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM m_A_result_info", m_db.str()), (Rows{{"1"}}));
    // An update through the caller's connection.
    EXPECT_EQ(op.operate_info_null("A001,status_null,1", kTableResult, kOpUpdate), 1);
    EXPECT_EQ(QueryRows("SELECT status_null FROM m_A_result_info", m_db.str()), (Rows{{"1"}}));
    op.close();
}

TEST_F(RowsTest, WholeSqlRunners) {
    CMySQLOperation op = Op();
    // A2 is written before A1, so the order by id differs from the order by number and the two
    // cannot be confused.
    ASSERT_EQ(op.operate_info(m_db, "A2,1,p1", kTablePartSuccess, kOpInsert), 1);
    ASSERT_EQ(op.operate_info(m_db, "A1,2,p2,r", kTablePartSuccess, kOpInsert), 1);
    const CString sql = "SELECT * FROM m_A_part_success_info ORDER BY id";

    // The stale entry shows that the vector is cleared on success. The same is checked below for a
    // failed query and an empty statement.
    Values rows = {"stale"};
    EXPECT_EQ(op.select_info(rows, m_db, sql), 1);
    // With SELECT * the id is part of the row, unlike in the rows that the kind form gives for
    // this table.
    EXPECT_EQ(rows, (Values{"1,A2,1,p1,", "2,A1,2,p2,r"}));  // NULL remark: nothing after its comma
    EXPECT_EQ(op.select_info(rows, m_db, "SELECT nonsense FROM nowhere"), 0);
    EXPECT_TRUE(rows.empty());
    rows = {"stale"};
    EXPECT_EQ(op.select_info(rows, m_db, ""), 0);
    EXPECT_TRUE(rows.empty());
    // A statement without a result set counts as success and gives no rows.
    EXPECT_EQ(op.select_info(rows, m_db, "UPDATE m_A_part_success_info SET page_no = page_no"), 1);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(op.m_mysql, nullptr);

    std::set<CString> set;
    // UNION ALL delivers A1 twice, and the set keeps it once.
    EXPECT_EQ(
        op.select_info(set, m_db, "SELECT stu_admission FROM m_A_part_success_info UNION ALL SELECT 'A1'"),
        1);
    EXPECT_EQ(set, (std::set<CString>{"A1", "A2"}));

    ASSERT_EQ(op.connect(), 1);
    ASSERT_EQ(op.select_db(m_db), 1);
    EXPECT_EQ(op.select_info_null(rows, sql), 1);
    EXPECT_EQ(rows.size(), 2u);
    // The set acts as a filter on student numbers, so of the two rows only the one for A1 is kept.
    EXPECT_EQ(op.select_info_null(rows, std::set<CString>{"A1"}, sql), 1);
    EXPECT_EQ(rows, (Values{"2,A1,2,p2,r"}));
    // Several columns are joined by commas into one set entry, in the order in which the query
    // names them.
    EXPECT_EQ(op.select_info_null(set, "SELECT page_no, stu_admission FROM m_A_part_success_info"), 1);
    EXPECT_EQ(set, (std::set<CString>{"1,A2", "2,A1"}));
    EXPECT_EQ(op.select_info_null(rows, ""), 0);
    EXPECT_EQ(op.select_info_null(set, "SELECT broken"), 0);
    EXPECT_TRUE(set.empty());
    EXPECT_NE(op.m_mysql, nullptr);  // caller-connection members never close
    op.close();
}

// Quotes make commas part of a value, and a doubled quote inside them stands for one. Text after a
// closing quote still belongs to the same value, so "a"b gives ab, and an unclosed quote runs to
// the end of the row.
TEST(RowStrings, OneQuotingRuleBothWays) {
    struct Case {
        const char* row;
        Values values;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {",a,,b,", {"a", "b"}},  // bare empty pieces are skipped
        {"\"Smith, J\",x", {"Smith, J", "x"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"\"\",x", {"", "x"}},  // a quoted empty value counts
        {"http://x/y,a\\b", {"http://x/y", "a\\b"}},
        {"\"unclosed,x", {"unclosed,x"}},
        {"\"a\"b,c", {"ab", "c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(karvelo_sql::SplitRow(c.row), c.values) << c.row;
    // JoinRow has to quote whatever SplitRow would otherwise read differently, including a value
    // that is only a comma or already has quotes around it.
    for (const Values& values : {Values{"Smith, J", "x"}, Values{"\"quoted\"", "a\"b", ",", "plain"}}) {
        EXPECT_EQ(karvelo_sql::SplitRow(karvelo_sql::JoinRow(values)), values);
    }
    // Only values containing a comma or a quote get quotes, so a stays bare.
    EXPECT_EQ(karvelo_sql::JoinRow({"a", "b,c", "d\"e"}), "a,\"b,c\",\"d\"\"e\"");
}

TEST_F(RowsTest, ValuesKeepTheirCommasAndOnlyPathsGetTheStoredPathRule) {
    CMySQLOperation op = Op();
    op.m_upload_info = "m_A_upload_info";
    ASSERT_EQ(op.connect(), 1);
    ASSERT_EQ(op.select_db(m_db), 1);
    // The same row as a quoted row string and as values.
    const Values result = {"A001", "Smith, J", "a\\b", "D:\\\\img\\a.tif", "A",  "0", "0", "0", "0",
                           "0",    "0",        "1",    "http://x/y",       "0.5"};
    EXPECT_EQ(op.operate_info_null(karvelo_sql::JoinRow(result), kTableResult, kOpInsert), 1);
    EXPECT_EQ(op.operate_info_null(result, kTableResult, kOpInsert), 1);
    // The rule applies to local_path but not to net_path, where the double slash must survive.
    EXPECT_EQ(
        op.operate_info_null(Values{"U1", "D:\\up\\1.jpg", "http://host//a/b"}, kTableUpload, kOpInsert), 1);
    // An update that writes a path column, and one that writes another.
    EXPECT_EQ(op.operate_info_null(Values{"A001", "image_path", "E:\\new\\a.tif"}, kTableResult, kOpUpdate),
              1);
    EXPECT_EQ(op.operate_info_null(Values{"A001", "stu_options", "c:\\\\x"}, kTableResult, kOpUpdate), 1);
    op.close();
    const Rows stored = {{"Smith, J", "a\\b", "E:/new/a.tif", "c:\\\\x"}};
    // Both inserts must give the same stored row, which is why one expected row is listed twice.
    EXPECT_EQ(
        QueryRows("SELECT stu_name, stu_result, image_path, stu_options FROM m_A_result_info", m_db.str()),
        (Rows{stored[0], stored[0]}));
    EXPECT_EQ(QueryRows("SELECT local_path, net_path FROM m_A_upload_info", m_db.str()),
              (Rows{{"D:/up/1.jpg", "http://host//a/b"}}));
    // Rows read back split into the same values again.
    Values rows = Select(kTableResult);
    ASSERT_EQ(rows.size(), 2u);
    // The select quotes the name again because of its comma. Otherwise the split would give Smith
    // as value 1.
    EXPECT_EQ(karvelo_sql::SplitRow(rows[0]).at(1), "Smith, J");
}
