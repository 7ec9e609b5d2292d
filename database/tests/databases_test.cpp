#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "database/DatabaseNames.h"
#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "element/Element.h"

using karvelo_test::QueryRows;
using karvelo_test::RunSql;
using Rows = std::vector<std::vector<std::string>>;

namespace {

std::string SqlString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

class DatabasesTest : public karvelo_test::DatabaseTest {
protected:
    // Three tables with rows, one of them with an auto-increment id.
    CString MakeSource() {
        const CString db = NewDatabase("src");
        CMySQLOperation op = Operation();
        EXPECT_EQ(op.create_database(db), 1);
        RunSql(
            "CREATE TABLE a (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10));"
            "INSERT INTO a (v) VALUES ('x'), ('y');"
            "CREATE TABLE b (w INT); INSERT INTO b VALUES (7);"
            "CREATE TABLE c (t VARCHAR(10));",
            db.str());
        return db;
    }
    static Rows Tables(const CString& db) {
        return QueryRows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                         db.str() + "' ORDER BY TABLE_NAME");
    }
};

}  // namespace

TEST_F(DatabasesTest, CreateCheckAndDropDatabasesAndTables) {
    CMySQLOperation op = Operation();
    const CString db = NewDatabase();
    EXPECT_EQ(op.check_database(db), 0);
    EXPECT_EQ(op.check_database(""), 0);
    EXPECT_EQ(op.create_database(""), 0);
    EXPECT_EQ(op.create_database(db), 1);
    EXPECT_EQ(op.create_database(db), 1);  // already there
    EXPECT_EQ(op.check_database(db), 1);

    EXPECT_EQ(op.check_tables(db, "stu_info"), 0);
    EXPECT_EQ(op.create_table(db, "stu_info"), 1);
    EXPECT_EQ(op.check_tables(db, "stu_info"), 1);
    EXPECT_EQ(op.delete_table(db, ""), 1);
    EXPECT_EQ(op.delete_table(db, "stu_info"), 1);
    EXPECT_EQ(op.check_tables(db, "stu_info"), 0);
    EXPECT_EQ(op.delete_table(db, "stu_info"), 1);  // IF EXISTS

    EXPECT_EQ(op.delete_database(""), 1);
    EXPECT_EQ(op.delete_database(db), 1);
    EXPECT_EQ(op.check_database(db), 0);
    EXPECT_EQ(op.m_mysql, nullptr);
}

TEST_F(DatabasesTest, NamesWithQuotesAndBackticksNameExactlyThatDatabase) {
    CMySQLOperation op = Operation();
    for (const char* hint : {"we`ird", "it's", "back\\slash", "考試"}) {
        const CString db = NewDatabase(hint);
        EXPECT_EQ(op.create_database(db), 1) << db;
        EXPECT_EQ(op.check_database(db), 1) << db;
        EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " +
                            SqlString(db.str())),
                  (Rows{{"1"}}));
        EXPECT_EQ(op.operate_info(db, "1,a/b.tif,0", kTableError, kOpInsert), 1) << db;
        EXPECT_EQ(op.delete_database(db), 1);
        EXPECT_EQ(op.check_database(db), 0);
    }
    // Names the server cannot hold are refused before anything is sent.
    EXPECT_EQ(op.create_database(CString('n', 65)), 0);
    EXPECT_EQ(op.create_database("trailing "), 0);
}

TEST_F(DatabasesTest, CopyDatabaseKeepsRowsLayoutAndIds) {
    CMySQLOperation op = Operation();
    const CString src = MakeSource();
    const CString dst = NewDatabase("dst");

    EXPECT_EQ(op.copy_database(dst, NewDatabase("missing")), 0);
    EXPECT_EQ(op.check_database(dst), 0);  // nothing created for a missing source
    EXPECT_EQ(op.copy_database(src, src), 0);
    EXPECT_EQ(op.copy_database("", src), 0);

    ASSERT_EQ(op.copy_database(dst, src), 1);
    EXPECT_EQ(Tables(dst), (Rows{{"a"}, {"b"}, {"c"}}));
    EXPECT_EQ(QueryRows("SELECT id, v FROM a ORDER BY id", dst.str()), (Rows{{"1", "x"}, {"2", "y"}}));
    EXPECT_EQ(QueryRows("SELECT w FROM b", dst.str()), (Rows{{"7"}}));
    // New rows of a copied table still get ids of their own.
    RunSql("INSERT INTO a (v) VALUES ('z')", dst.str());
    EXPECT_EQ(QueryRows("SELECT id FROM a WHERE v = 'z'", dst.str()), (Rows{{"3"}}));

    // A copy into a database that holds a view of the same name fails and says so.
    const CString blocked = NewDatabase("blocked");
    ASSERT_EQ(op.create_database(blocked), 1);
    RunSql("CREATE VIEW b AS SELECT 1 AS one", blocked.str());
    EXPECT_EQ(op.copy_database(blocked, src), 0);
}

TEST_F(DatabasesTest, RenameDropsTheOldDatabaseOnlyAfterACompleteCopy) {
    CMySQLOperation op = Operation();
    const CString src = MakeSource();
    const CString renamed = NewDatabase("renamed");
    EXPECT_EQ(op.modify_database_name(src, src), 1);  // same name: nothing to do, nothing lost
    EXPECT_EQ(Tables(src).size(), 3u);

    ASSERT_EQ(op.modify_database_name(src, renamed), 1);
    EXPECT_EQ(op.check_database(src), 0);
    EXPECT_EQ(Tables(renamed), (Rows{{"a"}, {"b"}, {"c"}}));
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM a", renamed.str()), (Rows{{"2"}}));

    // The target exists already: refused, the old database stays.
    const CString blocked = NewDatabase("blocked");
    ASSERT_EQ(op.create_database(blocked), 1);
    RunSql("CREATE VIEW c AS SELECT 1 AS one", blocked.str());
    EXPECT_EQ(op.modify_database_name(renamed, blocked), 0);
    EXPECT_EQ(Tables(renamed).size(), 3u);
}

TEST(ExamDatabaseNames, SystemDatabasesAndTheExamListAreNeverExamDatabases) {
    struct Case {
        const char* name;
        const char* examList;
        bool exam;
    } cases[] = {
        {"p1024", "exam_libs", true},
        {"kt_libs_1", "exam_libs", true},
        {"mysql", "exam_libs", false},
        {"MySQL", "exam_libs", false},
        {"sys", "exam_libs", false},
        {"information_schema", "exam_libs", false},
        {"PERFORMANCE_SCHEMA", "exam_libs", false},
        {"exam_libs", "exam_libs", false},
        {"Exam_Libs", "other_libs", false},  // the usual list even where the settings point elsewhere
        {"other_libs", "other_libs", false},
        {"", "exam_libs", false},
        {"trailing ", "exam_libs", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(karvelo_db::IsExamDatabaseName(c.name, c.examList), c.exam) << c.name;
}

TEST_F(DatabasesTest, CopiesAndRenamesNeverMixOrReachTheExamList) {
    CMySQLOperation op = Operation();
    const CString src = MakeSource();
    // Another exam's database: refused as a target, neither side changes.
    const CString other = NewDatabase("other");
    ASSERT_EQ(op.create_database(other), 1);
    RunSql(
        "CREATE TABLE a (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10));"
        "INSERT INTO a (v) VALUES ('theirs');",
        other.str());
    EXPECT_EQ(op.modify_database_name(src, other), 0);
    EXPECT_EQ(op.copy_database(other, src), 0);
    EXPECT_EQ(QueryRows("SELECT v FROM a", other.str()), (Rows{{"theirs"}}));
    EXPECT_EQ(Tables(src), (Rows{{"a"}, {"b"}, {"c"}}));

    // The exam list (the settings' database) is neither target nor source.
    EXPECT_EQ(op.modify_database_name(src, m_libs), 0);
    EXPECT_EQ(op.copy_database(NewDatabase("fromlist"), m_libs), 0);
    EXPECT_EQ(Tables(m_libs), Rows{});
    EXPECT_EQ(Tables(src).size(), 3u);

    // What a copy cut off by a stopped server leaves (its marker still
    // there) is replaced by the next copy, which then checks out.
    const CString target = NewDatabase("target");
    ASSERT_EQ(op.create_database(target), 1);
    RunSql("CREATE TABLE karvelo_unfinished_copy (id INT); CREATE TABLE a (v INT); INSERT INTO a VALUES (1);",
           target.str());
    ASSERT_EQ(op.modify_database_name(src, target), 1);
    EXPECT_EQ(op.check_database(src), 0);
    EXPECT_EQ(Tables(target), (Rows{{"a"}, {"b"}, {"c"}}));
    EXPECT_EQ(QueryRows("SELECT v FROM a ORDER BY id", target.str()), (Rows{{"x"}, {"y"}}));
}

namespace {

// A session of its own on the test server, standing in for another program.
class Session {
public:
    Session() {
        m_mysql = mysql_init(nullptr);
        const auto env = [](const char* n) { return std::getenv(n) ? std::getenv(n) : ""; };
        if (!mysql_real_connect(m_mysql, env("KARVELO_TEST_DB_HOST"), env("KARVELO_TEST_DB_USER"),
                                env("KARVELO_TEST_DB_PASSWORD"), nullptr,
                                static_cast<unsigned>(std::atoi(env("KARVELO_TEST_DB_PORT"))), nullptr, 0))
            ADD_FAILURE() << mysql_error(m_mysql);
    }
    ~Session() { mysql_close(m_mysql); }
    std::string Value(const std::string& sql) {
        std::string value;
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0) {
            ADD_FAILURE() << sql << ": " << mysql_error(m_mysql);
            return value;
        }
        if (MYSQL_RES* res = mysql_store_result(m_mysql)) {
            if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0])
                value = row[0];
            mysql_free_result(res);
        }
        return value;
    }

private:
    MYSQL* m_mysql = nullptr;
};

}  // namespace

TEST_F(DatabasesTest, LeftoversOfAStoppedProgramGoAtTheNextLoadAndRunningWorkStays) {
    CMySQLOperation op = Operation();
    // Dictionary saves cut off: a staging table, and an old table whose drop
    // never came. A table that only looks like one stays.
    RunSql("CREATE TABLE `" + op.m_course_lib_info.str() + "__saving` (v INT);" + "CREATE TABLE `" +
               op.m_grade_lib_info.str() + "__replaced` (v INT); CREATE TABLE notes__saving (v INT);" +
               "CREATE TABLE `" + op.m_exam_info_table.str() + "` (id INT UNSIGNED AUTO_INCREMENT " +
               "PRIMARY KEY, `" + op.m_exam_info_column.str() + "` VARCHAR(500))",
           m_libs.str());
    // An exam copy whose program was killed (its session ended by the
    // server while it held the copy's lock).
    const CString cut = NewDatabase("cut");
    ASSERT_EQ(op.create_database(cut), 1);
    RunSql("CREATE TABLE karvelo_unfinished_copy (id INT); CREATE TABLE a (v INT); INSERT INTO a VALUES (1)",
           cut.str());
    {
        Session killed, admin;
        ASSERT_EQ(killed.Value("SELECT GET_LOCK('karvelo:copy:" + cut.str() + "', 0)"), "1");
        admin.Value("KILL " + killed.Value("SELECT CONNECTION_ID()"));
    }
    // Another station's copy, running now.
    const CString running = NewDatabase("running");
    ASSERT_EQ(op.create_database(running), 1);
    RunSql("CREATE TABLE karvelo_unfinished_copy (id INT)", running.str());
    Session station;
    ASSERT_EQ(station.Value("SELECT GET_LOCK('karvelo:copy:" + running.str() + "', 0)"), "1");
    // A finished exam database is never touched.
    const CString whole = NewDatabase("whole");
    ASSERT_EQ(op.create_database(whole), 1);
    RunSql("CREATE TABLE a (v INT)", whole.str());

    // The next start loads the exam list.
    CElement exams;
    ASSERT_EQ(op.select_exam(&exams), 1);
    EXPECT_EQ(Tables(m_libs), (Rows{{op.m_exam_info_table.str()}, {"notes__saving"}}));
    EXPECT_EQ(op.check_database(cut), 0);
    EXPECT_EQ(op.check_database(running), 1);
    EXPECT_EQ(Tables(whole), Rows{{"a"}});

    // Once that station is gone, its cut-off copy goes too; nothing else.
    station.Value("DO RELEASE_LOCK('karvelo:copy:" + running.str() + "')");
    EXPECT_EQ(op.drop_leftovers(), 1);
    EXPECT_EQ(op.check_database(running), 0);
    EXPECT_EQ(op.drop_leftovers(), 0);
    // A copy refuses to run into a database another station is copying into.
    ASSERT_EQ(station.Value("SELECT GET_LOCK('karvelo:copy:" + running.str() + "', 0)"), "1");
    EXPECT_EQ(op.copy_database(running, whole), 0);
    EXPECT_EQ(op.check_database(running), 0);
    // A lock held only for a moment (another start dropping a leftover
    // there) is waited for, and the copy then runs.
    std::thread brief([&station, &running] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        station.Value("DO RELEASE_LOCK('karvelo:copy:" + running.str() + "')");
    });
    EXPECT_EQ(op.copy_database(running, whole), 1);
    brief.join();
    EXPECT_EQ(Tables(running), Rows{{"a"}});
    exams.clear_mem();
}

TEST_F(DatabasesTest, InitDatabaseCreatesTheDefaultAccountOnce) {
    // A private account and private tables, so other tests sharing the
    // server's exam_libs are not disturbed.
    const CString account = karvelo_test::UniqueDatabaseName("acct");
    const auto ini = std::filesystem::temp_directory_path() / (account.str() + ".ini");
    std::ofstream(ini) << "[install]\ndefault_account=" << account << "\ndefault_account_password=s3cr'et\n";
    const char* oldIni = std::getenv("KARVELO_INSTALL_INI");
    const std::string saved = oldIni ? oldIni : "";
    ::setenv("KARVELO_INSTALL_INI", ini.c_str(), 1);

    CMySQLOperation op = Operation();
    op.m_user_info = account + "_users";
    op.m_exam_info_table = account + "_exams";
    EXPECT_EQ(op.init_database(), 1);
    EXPECT_EQ(op.m_database, "exam_libs");
    EXPECT_EQ(op.m_mysql, nullptr);
    EXPECT_EQ(op.check_tables("exam_libs", op.m_exam_info_table), 1);
    const Rows stored =
        QueryRows("SELECT user_name, user_passwd FROM `" + op.m_user_info.str() + "`", "exam_libs");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], account.str());
    EXPECT_NE(stored[0][1], "s3cr'et");  // a salted hash, not the password
    EXPECT_LT(stored[0][1].size(), 100u);

    EXPECT_EQ(op.init_database(), 0);  // already initialised: nothing changes
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM `" + op.m_user_info.str() + "`", "exam_libs"), (Rows{{"1"}}));

    EXPECT_EQ(op.check_user(account, "s3cr'et"), 1);
    EXPECT_EQ(op.check_user(account, "wrong"), 0);
    EXPECT_EQ(op.check_user("nobody", "s3cr'et"), 0);
    // Rows of earlier installations hold the plain password and still match.
    RunSql("INSERT INTO `" + op.m_user_info.str() + "` (user_name, user_passwd) VALUES ('old', 'plain')",
           "exam_libs");
    EXPECT_EQ(op.check_user("old", "plain"), 1);
    EXPECT_EQ(op.check_user("old", "Plain"), 0);

    RunSql("DROP TABLE `" + op.m_user_info.str() + "`; DROP TABLE `" + op.m_exam_info_table.str() + "`",
           "exam_libs");
    if (oldIni) {
        ::setenv("KARVELO_INSTALL_INI", saved.c_str(), 1);
    } else {
        ::unsetenv("KARVELO_INSTALL_INI");
    }
    std::filesystem::remove(ini);
}
