// The writes that end a settle, against the test server.
#include <gtest/gtest.h>

#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "ui/review/SettleFormats.h"
#include "ui/review/SettleWrites.h"

using karvelo_test::QueryRows;

namespace {

// SetUp stores the created database's name in m_db, and Op supplies a connection object whose
// table names carry the m_A_ prefix.
class SettleWritesTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp returns just from that function, so it has to be tested here
        // before a database is asked for.
        if (IsSkipped())
            return;
        m_db = CreatedDatabase();
    }
    // Returned by value, so a test can spoil one copy, as with port 1 below, and keep another
    // working. The exception table is named m_A_error_info here, while the queries in these tests
    // read it as m_a_error_info.
    CMySQLOperation Op() const {
        CMySQLOperation op = Operation();
        op.m_result_info = "m_A_result_info";
        op.m_error_info = "m_A_error_info";
        op.m_upload_info = "m_A_upload_info";
        op.m_error_operation_info = "m_A_error_operation_info";
        op.m_part_success_info = "m_A_part_success_info";
        return op;
    }
    CString m_db;
};

TEST_F(SettleWritesTest, ResultRowReplacesTheUploadRowAndLogRemovesTheExceptionRow) {
    CMySQLOperation op = Op();
    ASSERT_EQ(op.operate_info(m_db, std::vector<CString>{"1001", "a", "b"}, kTableUpload, kOpInsert), 1);
    ASSERT_EQ(op.operate_info(m_db, "1,/tmp/s/0001.jpg;/tmp/s/0002.jpg,1", kTableError, kOpInsert), 1);
    const std::string id = QueryRows("SELECT id FROM m_a_error_info", m_db.GetString()).at(0).at(0);

    std::vector<CString> fields;
    CString error;
    ASSERT_TRUE(BuildResultRow("1001", "Ann", "A_B,/s/1001_A.jpg;/s/1001_B.jpg,0,0,0,0,0,0,0", 0, "o", "s",
                               &fields, &error));
    int message = 0;
    ASSERT_TRUE(WriteResultRow(op, m_db, fields, &message));
    EXPECT_TRUE(QueryRows("SELECT * FROM m_A_upload_info", m_db.GetString()).empty());
    const auto result = QueryRows("SELECT stu_admission, image_path FROM m_A_result_info", m_db.GetString());
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0][1], "/s/1001_A.jpg;/s/1001_B.jpg");

    ExceptionRow row;
    ASSERT_TRUE(ExceptionRow::Parse(CString(id) + ",1,/tmp/s/0001.jpg;/tmp/s/0002.jpg,1", &row));
    ASSERT_TRUE(
        LogAndRemoveRow(op, m_db, row, "/s/1001_A.jpg;/s/1001_B.jpg", "", false, "2026/1/5 7:3:9", &message));
    EXPECT_TRUE(QueryRows("SELECT * FROM m_a_error_info", m_db.GetString()).empty());
    const auto log =
        QueryRows("SELECT error_type, image_path, way_flag, operation_time FROM m_A_error_operation_info",
                  m_db.GetString());
    ASSERT_EQ(log.size(), 1u);
    // The log takes its paths and flag from the arguments: the row holds the /tmp/s pages and flag
    // 1, but the log shows the /s pages and 0. The time is stored as given, without zero padding.
    EXPECT_EQ(log[0], (std::vector<std::string>{"1", "/s/1001_A.jpg;/s/1001_B.jpg", "0", "2026/1/5 7:3:9"}));
}

TEST_F(SettleWritesTest, FailuresAreReportedAndKeepTheExceptionRow) {
    CMySQLOperation op = Op();
    int message = 0;
    ExceptionRow row;
    // An empty id still parses; the refusal comes from LogAndRemoveRow, with message 61232.
    ASSERT_TRUE(ExceptionRow::Parse(",1,/a.jpg,0", &row));
    EXPECT_FALSE(LogAndRemoveRow(op, m_db, row, "/a.jpg", "", false, "t", &message));
    EXPECT_EQ(message, 61232);

    ASSERT_EQ(op.operate_info(m_db, "1,/a.jpg,0", kTableError, kOpInsert), 1);
    CMySQLOperation down = Op();
    // The test relies on nothing listening on port 1. The row count below goes through QueryRows,
    // which does not use this object.
    down.m_port = 1;
    ASSERT_TRUE(ExceptionRow::Parse("1,1,/a.jpg,0", &row));
    EXPECT_FALSE(LogAndRemoveRow(down, m_db, row, "/a.jpg", "", false, "t", &message));
    EXPECT_EQ(QueryRows("SELECT * FROM m_a_error_info", m_db.GetString()).size(), 1u);
    std::vector<CString> fields(14, CString("x"));
    EXPECT_FALSE(WriteResultRow(down, m_db, fields, &message));
}

TEST_F(SettleWritesTest, StoredSheetDecisionAndPartSuccessRows) {
    CMySQLOperation op = Op();
    ASSERT_EQ(op.operate_info(m_db, "1001,Ann,r,/s/old.jpg,A,0,0,0,0,0,0,1,o,s", kTableResult, kOpInsert), 1);
    int message = 0;
    // The true argument takes the stored sheet out of the results and files one exception of type
    // 2 holding the new path, "?" and the old path. Backslashes in the new path become slashes.
    ASSERT_TRUE(
        ApplyStoredSheetDecision(op, m_db, "1001", true, "C:\\s\\new.jpg", "/s/old.jpg", "1", &message));
    EXPECT_TRUE(QueryRows("SELECT * FROM m_A_result_info", m_db.GetString()).empty());
    const auto errors =
        QueryRows("SELECT error_type, image_path, way_flag FROM m_a_error_info", m_db.GetString());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], (std::vector<std::string>{"2", "C:/s/new.jpg?/s/old.jpg", "1"}));

    // The same map goes to both calls, so the second extends the first page's entry: pages 1 and 2
    // become "1_2" in a single row.
    std::map<CString, PartSuccessEntry> entries;
    ASSERT_TRUE(WritePartSuccess(op, m_db, &entries, "1001", 1, "/s/my_dir/1001_A.jpg", 0, &message));
    ASSERT_EQ(op.operate_info(m_db, std::vector<CString>{"1001", "a", "b"}, kTableUpload, kOpInsert), 1);
    ASSERT_TRUE(WritePartSuccess(op, m_db, &entries, "1001", 2, "/s/my_dir/1001_B.jpg", 0, &message));
    const auto rows =
        QueryRows("SELECT page_no, image_path, stu_remark FROM m_A_part_success_info", m_db.GetString());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1_2", "/s/my_dir/1001_A.jpg_/s/my_dir/1001_B.jpg", "1"}));
    // The joined text has five underscores, and cutting at all of them would give six pieces. Two
    // are expected, so names such as my_dir and 1001_A must survive the split.
    EXPECT_EQ(SplitPartPaths(CString(rows[0][1])).size(), 2u);
    EXPECT_TRUE(QueryRows("SELECT * FROM m_A_upload_info", m_db.GetString()).empty());
}

}  // namespace
