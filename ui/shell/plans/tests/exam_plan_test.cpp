/*
 * Follows a plan from the platform's reply to a finished exam: the JSON is read into plans, a plan
 * becomes an exam-list row, its typeid is checked as a database name, and the exam is created on a
 * live MySQL server. The first three tests need no server. The rest share a fixture that puts an
 * empty exam list into m_libs, and they compare the catalogue and the list rows after each call.
 * Several of them check what must not happen: no second row, no leftover database, no damage to
 * another one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "element/Examination.h"
#include "element/TextRules.h"
#include "ui/shell/plans/ExamPlan.h"

using karvelo_test::QueryRows;
using karvelo_test::RunSql;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Tells a reply that is not JSON, which gives false, from valid JSON without usable plans, which
// gives true and an empty list.
TEST(ReadExamPlansTest, RepliesOfEveryShape) {
    std::vector<CExamPlan> plans;
    EXPECT_FALSE(ReadExamPlans("<html>502</html>", plans));
    EXPECT_TRUE(plans.empty());

    struct Case {
        const char* reply;
        size_t count;
    } cases[] = {
        {R"({"codeid":"0001","plans":[]})", 0},
        {R"([{"typeid":"a"}])", 0},
        {R"({"plans":"none"})", 0},
        {R"({"other":[]})", 0},
        {R"({"plans":[{"typeid":"a"},{"typeid":"b"}]})", 2},
        {R"({"plans":{"x":{"typeid":"a"}}})", 1},
    };
    for (const Case& c : cases) {
        // The same vector serves every case, so the count also shows that a call replaces the
        // earlier result: after the reply with two plans, the next one must give 1, not 3.
        EXPECT_TRUE(ReadExamPlans(c.reply, plans)) << c.reply;
        EXPECT_EQ(plans.size(), c.count) << c.reply;
    }

    ASSERT_TRUE(ReadExamPlans(
        R"({"plans":[{"grade":"高三","typeid":"p1","typename":"期中","examdate":"2024-06-01","x":1},
                     {"grade":3,"typeid":12,"typename":null},
                     "not an object"]})",
        plans));
    // The string element still takes a place as an empty plan, so the positions match those in the
    // reply. The unknown member "x" is ignored.
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].grade, "高三");
    EXPECT_EQ(plans[0].typeId, "p1");
    EXPECT_EQ(plans[0].typeName, "期中");
    EXPECT_EQ(plans[0].examDate, "2024-06-01");
    EXPECT_EQ(plans[1].grade, "");  // numbers are no text
    EXPECT_EQ(plans[1].typeId, "");
    EXPECT_EQ(plans[2].typeName, "");
}

// Builds the row and parses it with CExamination, the reader the exam list uses, so writer and
// reader must agree on the order of the fields.
TEST(ExamRowOfPlanTest, ReadsBackFieldByField) {
    CExamination exam;
    // Grade and name each hold a "_" that would otherwise split them in two and shift every later
    // field. The apostrophe must come through unchanged, as quoting for SQL is no part of the row.
    ASSERT_EQ(exam.SetString(ExamRowOfPlan({"高_三", "p1", "期中_考試 O'Neil", "2024/06/01 08:00:00"})), 1);
    EXPECT_EQ(exam.GetName(), "期中＿考試 O'Neil");
    EXPECT_EQ(exam.GetOtherName(), "p1");
    EXPECT_EQ(exam.GetGrade(), "高＿三");
    EXPECT_EQ(exam.GetCreateTime(), "2024/06/01 08:00:00");
    EXPECT_EQ(exam.GetCutPath(), DefaultDriveRoot());
    EXPECT_EQ(exam.GetCutPathType(), 0);

    // No date: the exam gets the current time rather than shifted fields.
    ASSERT_EQ(exam.SetString(ExamRowOfPlan({"g", "p1", "n", ""})), 1);
    EXPECT_EQ(exam.GetCutPath(), DefaultDriveRoot());
    EXPECT_FALSE(exam.GetCreateTime().IsEmpty());

    // An empty name or grade gives no row at all, even when the other fields are filled.
    EXPECT_EQ(ExamRowOfPlan({"", "p1", "n", "d"}), "");
    EXPECT_EQ(ExamRowOfPlan({"g", "p1", "", "d"}), "");
}

TEST(UsablePlanTypeIdTest, OnlyPlainIdentifiers) {
    EXPECT_TRUE(IsUsablePlanTypeId("p1024"));
    EXPECT_TRUE(IsUsablePlanTypeId("Exam2024"));
    // Each entry breaks the rule in its own way, such as an empty text, a "_", a leading digit, a
    // backtick, a space or non-ASCII letters. The last is 31 plain letters and fails on its length
    // alone.
    for (const char* bad : {"", "a_b", "_x", "1abc", "x`; DROP DATABASE y; --", "a b", "中文", "a/b",
                            "abcdefghijabcdefghijabcdefghijk"}) {
        EXPECT_FALSE(IsUsablePlanTypeId(bad)) << bad;
    }
}

// Gives each test an empty exam list in m_libs and settings that point at it. Typeids come from
// NewTypeId, which also books their databases for removal.
class ExamPlanDbTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // statements below would still run with no server to take them.
        if (IsSkipped())
            return;
        RunSql("CREATE TABLE exam_info (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, exam_info VARCHAR(500))",
               m_libs.str());
        m_settings = Operation();
    }
    // A typeid no other test uses; dropped at the end. No "_": plans
    // refuse it.
    CString NewTypeId() {
        // Static because every test gets a new fixture object; a plain member would start again at
        // 1 and repeat names. Process 42 gets ktplan42n1 first, which starts with a letter and
        // stays well under the refused 31 characters.
        static int counter = 0;
        CString id;
        id.Format("ktplan%dn%d", static_cast<int>(::getpid()), ++counter);
        m_databases.push_back(id);
        return id;
    }
    // Ordered by id, so the rows come back in the order in which the plans were stored.
    Rows ExamRows() { return QueryRows("SELECT exam_info FROM exam_info ORDER BY id", m_libs.str()); }
    bool DatabaseExists(const CString& name) {
        return !QueryRows("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + name.str() +
                          "'")
                    .empty();
    }

    CMySQLOperation m_settings;
};

// Pins the tables, columns and keys of a new exam database, then its list row, and last that
// importing the same typeid again changes nothing.
TEST_F(ExamPlanDbTest, CreatesTheExamDatabaseWithItsLayouts) {
    const CString id = NewTypeId();
    ASSERT_TRUE(CreateExamFromPlan({"高三", id, "期中 'A'", "2024-06-01"}, m_settings));

    const Rows tables = QueryRows(
        "SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
        id.str() + "' ORDER BY TABLE_NAME");
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0][0], "course_info");
    EXPECT_EQ(tables[1][0], "stu_info");
    EXPECT_EQ(tables[2][0], "stu_info_xk");
    for (const auto& t : tables) {
        EXPECT_EQ(t[1], "InnoDB");
        // Finding the prefix at position 0 means "starts with", so any utf8mb4 collation passes,
        // whichever one the server picks by default.
        EXPECT_EQ(t[2].rfind("utf8mb4", 0), 0u) << t[2];
    }
    // Sorting by ORDINAL_POSITION makes the order of the columns part of the check, not just their
    // names and types.
    const auto columns = [&](const char* table) {
        return QueryRows(
            "SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
            id.str() + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION");
    };
    EXPECT_EQ(columns("course_info"), (Rows{{"id", "int(10) unsigned"},
                                            {"course_info", "varchar(200)"},
                                            {"scan_config", "varchar(1000)"},
                                            {"course_path", "varchar(1000)"},
                                            {"ftpaddress", "varchar(100)"},
                                            {"ftpuser", "varchar(200)"},
                                            {"ftppassword", "varchar(200)"}}));
    Rows student{
        {"id", "int(10) unsigned"},      {"stu_name", "varchar(100)"},      {"stu_admission", "varchar(100)"},
        {"stu_grade", "varchar(100)"},   {"stu_class", "varchar(100)"},     {"stu_school", "varchar(100)"},
        {"stu_remark", "varchar(1000)"}, {"stu_type", "varchar(100)"},      {"stu_sex", "varchar(10)"},
        {"stu_center", "varchar(100)"},  {"stu_center_no", "varchar(100)"}, {"stu_room_no", "varchar(100)"},
        {"stu_seat_no", "varchar(100)"}};
    EXPECT_EQ(columns("stu_info"), student);
    // stu_info_xk has the columns of stu_info and one more at the end, so the same expected list
    // is extended.
    student.push_back({"stu_subject", "varchar(100)"});
    EXPECT_EQ(columns("stu_info_xk"), student);

    // The catalogue holds one row per indexed column; GROUP_CONCAT folds them into one row per
    // index, with the columns in key order. NON_UNIQUE 0 marks a unique index: a course_info value
    // may occur once, while students may share a StudentID key.
    const auto keys = [&](const char* table) {
        return QueryRows(
            "SELECT INDEX_NAME, NON_UNIQUE, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM "
            "information_schema.STATISTICS WHERE TABLE_SCHEMA = '" +
            id.str() + "' AND TABLE_NAME = '" + table +
            "' GROUP BY INDEX_NAME, NON_UNIQUE ORDER BY INDEX_NAME");
    };
    EXPECT_EQ(keys("course_info"), (Rows{{"course_info", "0", "course_info"}, {"PRIMARY", "0", "id"}}));
    EXPECT_EQ(keys("stu_info"),
              (Rows{{"PRIMARY", "0", "id"}, {"StudentID", "1", "stu_admission,stu_grade,stu_type"}}));
    EXPECT_EQ(keys("stu_info_xk"), (Rows{{"PRIMARY", "0", "id"},
                                         {"StudentID", "1", "stu_admission,stu_grade,stu_type"},
                                         {"stu_subject", "1", "stu_subject"}}));

    // The exam list row reads back as the plan's exam.
    Rows rows = ExamRows();
    ASSERT_EQ(rows.size(), 1u);
    CExamination exam;
    ASSERT_EQ(exam.SetString(rows[0][0]), 1);
    EXPECT_EQ(exam.GetName(), "期中 'A'");
    EXPECT_EQ(exam.GetOtherName(), id);
    EXPECT_EQ(exam.GetGrade(), "高三");
    EXPECT_EQ(exam.GetCreateTime(), "2024-06-01");

    // A later plan with the same typeid finds the database: no second row,
    // and nothing else of the plan is looked at.
    EXPECT_TRUE(CreateExamFromPlan({"x", id, "other", "d"}, m_settings));
    // An empty grade and name would be refused for a new exam, so this passes only because the
    // existing database is found before the row is built.
    EXPECT_TRUE(CreateExamFromPlan({"", id, "", ""}, m_settings));
    EXPECT_EQ(ExamRows().size(), 1u);
}

// Refused typeids, names and grades must leave neither a database nor a list row, and a bystander
// database must survive.
TEST_F(ExamPlanDbTest, RefusedPlansCreateNothing) {
    const CString victim = NewTypeId();
    RunSql("CREATE DATABASE " + victim.str());
    // The first entry would close a backtick-quoted name and drop the victim if it reached the
    // server as SQL. The second is the victim's name behind a "_".
    const CString hostile[] = {"x`; DROP DATABASE " + victim + "; --", "a_" + victim, "", "9lives",
                               "中文考試"};
    for (const CString& typeId : hostile) {
        EXPECT_FALSE(CreateExamFromPlan({"g", typeId, "n", "d"}, m_settings)) << typeId;
        // These texts hold no single quote, so they can be put into the quoted literal of this
        // lookup as they are.
        EXPECT_FALSE(DatabaseExists(typeId)) << typeId;
    }
    // Empty name or grade would shift the row's fields.
    const CString id = NewTypeId();
    EXPECT_FALSE(CreateExamFromPlan({"", id, "n", "d"}, m_settings));
    EXPECT_FALSE(CreateExamFromPlan({"g", id, "", "d"}, m_settings));
    EXPECT_FALSE(DatabaseExists(id));
    EXPECT_TRUE(ExamRows().empty());
    EXPECT_TRUE(DatabaseExists(victim));
}

TEST_F(ExamPlanDbTest, FailedExamRowLeavesNoDatabase) {
    // Without the list table the exam row cannot be stored. The plan itself is valid, so the
    // failure comes after the database was made and tests its removal.
    RunSql("DROP TABLE exam_info", m_libs.str());
    const CString id = NewTypeId();
    EXPECT_FALSE(CreateExamFromPlan({"g", id, "n", "d"}, m_settings));
    EXPECT_FALSE(DatabaseExists(id));
}

// Four plans, one failure and two rows: the first creates exam a, bad_id is refused for its "_",
// the third finds a already there and counts as a success, and the fourth is still handled after
// the failure.
TEST_F(ExamPlanDbTest, ImportReportsOnlyTheFailedPlans) {
    const CString a = NewTypeId();
    const CString b = NewTypeId();
    CString reply;
    reply.Format(R"({"codeid":"0001","plans":[
        {"grade":"g","typeid":"%s","typename":"A","examdate":"d"},
        {"grade":"g","typeid":"bad_id","typename":"Bad","examdate":"d"},
        {"grade":"g","typeid":"%s","typename":"A again","examdate":"d"},
        {"grade":"g","typeid":"%s","typename":"B","examdate":"d"}]})",
                 a.GetString(), a.GetString(), b.GetString());
    std::vector<CString> failed;
    ImportExamPlans(reply, m_settings, [&](const CExamPlan& plan) { failed.push_back(plan.typeName); });
    EXPECT_EQ(failed, std::vector<CString>{"Bad"});
    EXPECT_EQ(ExamRows().size(), 2u);
    EXPECT_TRUE(DatabaseExists(a));
    EXPECT_TRUE(DatabaseExists(b));

    // Neither a reply that cannot be parsed nor an empty plan list may call the failure handler or
    // touch the rows stored above.
    failed.clear();
    ImportExamPlans("not json", m_settings, [&](const CExamPlan& plan) { failed.push_back(plan.typeName); });
    ImportExamPlans(R"({"codeid":"0001","plans":[]})", m_settings,
                    [&](const CExamPlan& plan) { failed.push_back(plan.typeName); });
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(ExamRows().size(), 2u);
}

}  // namespace
