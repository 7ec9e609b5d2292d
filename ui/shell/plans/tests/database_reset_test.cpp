/*
 * Runs the exam-list parsing, the reset of the local database and its creation when missing,
 * mostly against a live MySQL server. The first test is plain text work: it decides which database
 * a row may name, and the reset drops databases on the strength of that answer. The others share a
 * fixture whose settings come from Operation() and whose exam-list database is m_libs. They plant
 * databases, tables or rows by hand, call the function, and then read the server's own catalogue
 * instead of relying on the return value alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "afx/stringtable.h"
#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "element/Element.h"
#include "ui/shell/plans/DatabaseReset.h"

using karvelo_test::QueryRows;
using karvelo_test::RunSql;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// A row reads name, alias, grade, date, cut path, type. The alias counts only when the whole row
// fits that shape, since a shifted field could name somebody else's database.
TEST(ExamDatabaseOfRowTest, OnlyWellFormedRowsNameADatabase) {
    // The second argument of the call below is "libs", so the row with that alias is refused as
    // the exam list itself. The rows ending in "_x" and "/h/" fail on the type field, although
    // their alias p1 is usable.
    struct Case {
        const char* row;
        const char* alias;
    } cases[] = {
        {"期中_p1024_高三_2024-06-01_/home/u/_0", "p1024"},
        {"a_b_victim_g_2024_/home/u/_0", ""},  // "_" in the name shifts the alias
        {"n_p1_g_d_/home/my_user/_0", "p1"},   // "_" in the cut path moves nothing
        {"a_b_victim_g_2024_/home/my_user/_0", ""},
        {"n_p1_g_d_/h/_x", ""},
        {"n_mysql_g_d_/h/_0", ""},
        {"n_INFORMATION_SCHEMA_g_d_/h/_0", ""},
        {"n_libs_g_d_/h/_0", ""},
        {"n_x`y_g_d_/h/_0", ""},
        {"n_p1_g_d_/h/", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExamDatabaseOfRow(c.row, "libs"), c.alias) << c.row;
    // The malformed middle row is skipped without stopping the walk, and the order of the rows is
    // kept.
    EXPECT_EQ(ExamDatabasesOfRows({"n_a_g_d_/h/_0", "x_y_z", "n_b_g_d_/h/_0"}, "libs"),
              (std::vector<CString>{"a", "b"}));
}

class DatabaseResetTest : public karvelo_test::DatabaseTest {
protected:
    // The process id keeps parallel test runs apart and the counter keeps calls within one run
    // apart: process 42 asking first for "exam" gets ktexam42n1. The name has no "_", because it
    // is also used as the alias inside "_"-separated exam rows.
    CString Unique(const char* hint) {
        static int counter = 0;
        CString name;
        name.Format("kt%s%dn%d", hint, static_cast<int>(::getpid()), ++counter);
        return name;
    }
    bool DatabaseExists(const CString& name) {
        return !QueryRows("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + name.str() +
                          "'")
                    .empty();
    }
};

// Plants three exam rows of which only one may cause a drop, then checks both what is gone and
// what was written afresh.
TEST_F(DatabaseResetTest, DropsOnlyExamDatabasesAndWritesTheDefaults) {
    CMySQLOperation op = Operation();
    // The account and exam tables that init_database makes in the shared
    // exam_libs get names of this test alone.
    op.m_user_info = Unique("users");
    op.m_exam_info_table = Unique("exams");
    const CString exam = Unique("exam");
    const CString victim = Unique("victim");
    // Names in m_databases are dropped at the end. They are listed before the databases are made,
    // so a failure in between leaves nothing behind.
    m_databases.push_back(exam);
    m_databases.push_back(victim);
    RunSql("CREATE DATABASE " + exam.str() + "; CREATE DATABASE " + victim.str());
    // The first row is well formed and names the exam. In the second the extra "_" pushes the
    // victim's name into the third field, and the third row names the exam-list database itself.
    RunSql("CREATE TABLE " + op.m_exam_info_table.str() +
               " (id INT AUTO_INCREMENT PRIMARY KEY, exam_info TEXT);"
               "INSERT INTO " +
               op.m_exam_info_table.str() + " (exam_info) VALUES ('A_" + exam.str() + "_g_d_/h/_0'), ('x_y_" +
               victim.str() + "_g_d_/h/_0'), ('n_" + m_libs.str() + "_g_d_/h/_0')",
           m_libs.str());

    EXPECT_TRUE(ResetLocalDatabase(op));

    EXPECT_FALSE(DatabaseExists(exam));
    EXPECT_TRUE(DatabaseExists(victim));
    // The exam-list database was made again: an empty exam list and the
    // dictionaries are in it.
    EXPECT_EQ(
        QueryRows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + m_libs.str() +
                  "' ORDER BY TABLE_NAME"),
        (Rows{{"course_lib_info"}, {"grade_lib_info"}, {op.m_exam_info_table.str()}, {"type_lib_info"}}));
    // Zero rows although three were inserted above, so the table was made anew and not merely
    // kept.
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM " + op.m_exam_info_table.str(), m_libs.str()), (Rows{{"0"}}));
    const Rows courses = QueryRows(
        "SELECT name, other_name, type_name, type_other_name FROM course_lib_info "
        "ORDER BY id",
        m_libs.str());
    // Stops the test on a wrong count, because the rows 0 and 12 are indexed below. With ORDER BY
    // id these are the first and last courses, so their order of insertion is checked too.
    ASSERT_EQ(courses.size(), 13u);
    EXPECT_EQ(courses[0], (std::vector<std::string>{LoadStringById(112).str(), "yuwen",
                                                    LoadStringById(131).str(), "zh"}));
    EXPECT_EQ(courses[12], (std::vector<std::string>{LoadStringById(129).str(), "lishu",
                                                     LoadStringById(133).str(), "lk"}));
    EXPECT_EQ(QueryRows("SELECT other_name FROM type_lib_info ORDER BY id", m_libs.str()),
              (Rows{{"lk"}, {"wk"}, {"zh"}}));
    EXPECT_EQ(QueryRows("SELECT name, other_name FROM grade_lib_info ORDER BY id", m_libs.str()).size(), 6u);
    EXPECT_FALSE(LoadStringById(135).IsEmpty());

    // The tables in exam_libs lie outside this test's own databases, so they are removed by hand.
    RunSql("DROP TABLE IF EXISTS " + op.m_user_info.str() + "; DROP TABLE IF EXISTS " +
               op.m_exam_info_table.str(),
           "exam_libs");
}

// The creation reports -1 here, which keeps a failure apart from 0 (nothing was missing) and 1
// (something was made).
TEST_F(DatabaseResetTest, UnreachableServerFails) {
    CMySQLOperation op = Operation();
    op.m_port = 1;  // nothing listens there
    EXPECT_FALSE(ResetLocalDatabase(op));
    EXPECT_EQ(CreateMissingLocalDatabase(op), -1);
}

TEST_F(DatabaseResetTest, FirstStartMakesTheMissingExamListOnce) {
    CMySQLOperation op = Operation();
    op.m_user_info = Unique("users");
    op.m_exam_info_table = Unique("exams");
    // The fixture has already made this database, so it must go first to stand for a server that
    // was never used.
    RunSql("DROP DATABASE IF EXISTS " + m_libs.str());
    ASSERT_FALSE(DatabaseExists(m_libs));

    EXPECT_EQ(CreateMissingLocalDatabase(op), 1);
    EXPECT_TRUE(DatabaseExists(m_libs));
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM grade_lib_info", m_libs.str()), (Rows{{"6"}}));

    // A server that has it keeps what it holds.
    RunSql("DELETE FROM grade_lib_info WHERE id = 1", m_libs.str());
    EXPECT_EQ(CreateMissingLocalDatabase(op), 0);
    // Five rows, not six: the second call did not refill a dictionary from which a row had been
    // deleted.
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM grade_lib_info", m_libs.str()), (Rows{{"5"}}));

    RunSql("DROP TABLE IF EXISTS " + op.m_user_info.str() + "; DROP TABLE IF EXISTS " +
               op.m_exam_info_table.str(),
           "exam_libs");
}

TEST_F(DatabaseResetTest, AnExamListWithoutItsTablesGetsThemAndKeepsWhatItHolds) {
    // The database is there (made by hand, or a first start that stopped),
    // its tables are not: the login must still find an exam list.
    CMySQLOperation op = Operation();
    op.m_exam_info_table = Unique("exams");
    ASSERT_TRUE(DatabaseExists(m_libs));
    const auto tables = [&] {
        return QueryRows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                         m_libs.str() + "' ORDER BY TABLE_NAME");
    };
    // The result is 1 although the database itself existed: making missing tables counts as well.
    EXPECT_EQ(CreateMissingLocalDatabase(op), 1);
    EXPECT_EQ(
        tables(),
        (Rows{{"course_lib_info"}, {"grade_lib_info"}, {op.m_exam_info_table.str()}, {"type_lib_info"}}));
    CElement exams, courses;
    // An empty exam list is still a successful read, told apart by the size and not by the result.
    EXPECT_EQ(op.select_exam(&exams), 1);
    EXPECT_EQ(exams.size(), 0);
    EXPECT_EQ(op.select_lib(kElementCourse, &courses), 1);
    EXPECT_EQ(courses.size(), 13);
    courses.clear_mem();

    // One table gone again: only it is made; the others keep their rows.
    RunSql("INSERT INTO " + op.m_exam_info_table.str() + " (exam_info) VALUES ('kept'); " +
               "DELETE FROM grade_lib_info WHERE id = 1; DROP TABLE type_lib_info",
           m_libs.str());
    // Only the dropped type_lib_info is made and filled again. The grade table, one row short,
    // stays at five, so the defaults go only into a table that was just made.
    EXPECT_EQ(CreateMissingLocalDatabase(op), 1);
    EXPECT_EQ(QueryRows("SELECT exam_info FROM " + op.m_exam_info_table.str(), m_libs.str()),
              (Rows{{"kept"}}));
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM grade_lib_info", m_libs.str()), (Rows{{"5"}}));
    EXPECT_EQ(QueryRows("SELECT other_name FROM type_lib_info ORDER BY id", m_libs.str()),
              (Rows{{"lk"}, {"wk"}, {"zh"}}));
    EXPECT_EQ(CreateMissingLocalDatabase(op), 0);
}

}  // namespace
