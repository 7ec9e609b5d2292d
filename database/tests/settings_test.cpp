/*
 * Checks how CMySQLOperation takes its settings from an ini file and how its connection handle
 * behaves. The settings tests write a small file into the temp directory, call read_settings and
 * compare the public members, so they need no server. The connection tests follow m_mysql: connect
 * opens it, while close, a failed connect or a failed select_db leaves it null. The fixture tests
 * take their operation from Operation() and run against the test server.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "afx/protect.h"
#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"

namespace {

// The process id in front of the name keeps test processes that run at the same time from
// overwriting each other's files. Within one process the names themselves must differ.
std::filesystem::path TempFile(const char* name) {
    return std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a following read_settings sees the whole text. Opening truncates, so a second call
    // replaces the old content.
    std::ofstream(path) << text;
}

}  // namespace

TEST(DatabaseSettings, DefaultsWithoutDataBaseSection) {
    const auto ini = TempFile("no-section.ini");
    WriteFile(ini, "[server]\nport=21\n");
    CMySQLOperation op;
    op.read_settings(ini.c_str());
    EXPECT_EQ(op.m_server, "localhost");
    EXPECT_EQ(op.m_user, "root");
    EXPECT_EQ(op.m_passwd, "qomvu");  // install.ini beside the program
    EXPECT_EQ(op.m_port, 3306);
    EXPECT_EQ(op.m_character_set, "utf8mb4");
    EXPECT_EQ(op.m_database, "exam_libs");
    EXPECT_EQ(op.m_part_success_info, "");
    EXPECT_EQ(op.m_result_info, "result_info");
    EXPECT_EQ(op.m_mysql, nullptr);
    std::filesystem::remove(ini);
}

TEST(DatabaseSettings, ValuesAreCutToTheirBuffers) {
    const auto ini = TempFile("long.ini");
    WriteFile(ini,
              "[data_base]\nserver_name=abcdefghijklmnopqrstuvwxyz\nuser_name=administrator\n"
              "passwd=123456789012\nport=33x\ncharacter_set=utf8mb4\n");
    CMySQLOperation op;
    op.read_settings(ini.c_str());
    // Each text has its own limit: the 26 letters are cut to 19, the 13 of the user name to 9, and
    // the 12 password digits to 9. The port keeps its leading digits, so "33x" gives 33.
    EXPECT_EQ(op.m_server, "abcdefghijklmnopqrs");
    EXPECT_EQ(op.m_user, "administr");
    EXPECT_EQ(op.m_passwd, "123456789");
    EXPECT_EQ(op.m_port, 33);

    // A port key without digits gives 0, not the default 3306, which applies when the key is
    // absent. The second read on the same object also replaces the earlier 33.
    WriteFile(ini, "[data_base]\nport=abc\n");
    op.read_settings(ini.c_str());
    EXPECT_EQ(op.m_port, 0);
    std::filesystem::remove(ini);
}

TEST(DatabaseSettings, ProtectedPasswordIsReadWhole) {
    const auto home = TempFile("xdg");
    // The variable stays set until read_settings has returned, so protecting and reading run under
    // the same config directory. The 19-character password must come back uncut, although a plain
    // one is cut to 9.
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    CString stored;
    ASSERT_TRUE(ProtectSecret("a-long-password-123", stored));
    const auto ini = TempFile("protected.ini");
    WriteFile(ini, "[data_base]\npasswd=" + stored.str() + "\n");
    CMySQLOperation op;
    op.read_settings(ini.c_str());
    EXPECT_EQ(op.m_passwd, "a-long-password-123");
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(home);
    std::filesystem::remove(ini);
}

TEST(DatabaseConnection, CloseAndFailedConnect) {
    CMySQLOperation op;
    EXPECT_EQ(op.close(), 1);  // closed: nothing to do
    op.m_server = "127.0.0.1";
    op.m_port = 1;  // nothing listens there
    EXPECT_EQ(op.connect(), 0);
    EXPECT_EQ(op.m_mysql, nullptr);
    EXPECT_EQ(op.close(), 1);
    // These members connect for themselves with the same settings, so the unreachable port shows
    // up as 0 here too.
    EXPECT_EQ(op.check_database("x"), 0);
    EXPECT_EQ(op.operate_info("x", "a,b,c", kTableError, kOpInsert), 0);
}

class DatabaseConnectionTest : public karvelo_test::DatabaseTest {};

TEST_F(DatabaseConnectionTest, LocalhostGoesOverTcpAndSelectDbFailureCloses) {
    CMySQLOperation op = Operation();
    // The MySQL client library takes the name localhost as a request for the Unix socket, so this
    // connect succeeds only when TCP is chosen explicitly.
    op.m_server = "localhost";  // the test server has no socket file at the default place
    ASSERT_EQ(op.connect(), 1);
    ASSERT_NE(op.m_mysql, nullptr);
    EXPECT_EQ(op.select_db(CString('x', 80)), 0);  // too long for a database name
    EXPECT_EQ(op.m_mysql, nullptr);
    EXPECT_EQ(op.close(), 1);

    // Selecting never creates: a mistyped exam name leaves nothing behind.
    const CString db = NewDatabase();
    // The failed select_db above closed the handle, so a new connect is needed before the next
    // attempt.
    ASSERT_EQ(op.connect(), 1);
    EXPECT_EQ(op.select_db(db), 0);
    EXPECT_EQ(op.m_mysql, nullptr);
    EXPECT_EQ(op.check_database(db), 0);

    ASSERT_EQ(op.create_database(db), 1);
    ASSERT_EQ(op.connect(), 1);
    EXPECT_EQ(op.select_db(db), 1);
    // A copy shares the open connection; its owning members use their own
    // and leave the shared one alone.
    CMySQLOperation copy = op;
    EXPECT_EQ(copy.check_database(db), 1);
    EXPECT_EQ(copy.m_mysql, nullptr);
    // Runs on the original's handle after the copy has finished its own work, which proves that
    // the shared connection is still open.
    EXPECT_EQ(op.operate_info_null("1,p,0", kTableError, kOpInsert), 1);
    EXPECT_EQ(op.close(), 1);
}

class ConnectionCharacterSet : public karvelo_test::DatabaseTest {};

// The rows of a query on the open connection, as texts.
static std::vector<std::vector<std::string>> Rows(MYSQL* mysql, const char* sql) {
    std::vector<std::vector<std::string>> rows;
    if (mysql_query(mysql, sql) != 0) {
        ADD_FAILURE() << sql << ": " << mysql_error(mysql);
        return rows;
    }
    MYSQL_RES* res = mysql_store_result(mysql);
    // A statement without a result set, such as CREATE TABLE or INSERT, also gives null here; that
    // means no rows, not a failure.
    if (!res)
        return rows;
    const unsigned n = mysql_num_fields(res);
    // The column pointers belong to res, so the texts are copied into strings before
    // mysql_free_result. A NULL column becomes an empty text.
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        rows.emplace_back();
        for (unsigned i = 0; i < n; ++i)
            rows.back().push_back(row[i] ? row[i] : "");
    }
    mysql_free_result(res);
    return rows;
}

TEST_F(ConnectionCharacterSet, AnOldSettingIsKeptButTheConnectionSpeaksUtf8mb4) {
    // An installation's old config.ini names gbk; the program's texts are UTF-8.
    const auto ini = TempFile("gbk.ini");
    WriteFile(ini, "[data_base]\ncharacter_set=gbk\n");
    CMySQLOperation op = Operation();
    op.read_settings(ini.c_str());
    std::filesystem::remove(ini);
    EXPECT_EQ(op.m_character_set, "gbk");
    // read_settings has replaced the connection members, so the operation is pointed at the test
    // server again. The character set is assigned after that, so connect surely starts from gbk.
    karvelo_test::UseTestServer(op);
    op.m_character_set = "gbk";
    ASSERT_EQ(op.connect(), 1);
    const auto sets = Rows(
        op.m_mysql, "SELECT @@character_set_client, @@character_set_connection, @@character_set_results");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], (std::vector<std::string>{"utf8mb4", "utf8mb4", "utf8mb4"}));
    Rows(op.m_mysql, "CREATE TABLE names (v VARCHAR(20)) CHARACTER SET utf8mb4");
    // HEX shows the stored bytes, three for each of the two characters. Comparing the text alone
    // could miss two wrong conversions that cancel out.
    Rows(op.m_mysql, "INSERT INTO names VALUES ('張三')");
    // Stored as UTF-8 and read back unchanged, not re-encoded from gbk.
    EXPECT_EQ(Rows(op.m_mysql, "SELECT v, HEX(v) FROM names"),
              (std::vector<std::vector<std::string>>{{"張三", "E5BCB5E4B889"}}));
    op.close();
    EXPECT_EQ(op.m_character_set, "gbk");
}
