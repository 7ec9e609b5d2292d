#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "afx/protect.h"
#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"

namespace {

std::filesystem::path TempFile(const char* name) {
    return std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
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
    EXPECT_EQ(op.m_server, "abcdefghijklmnopqrs");
    EXPECT_EQ(op.m_user, "administr");
    EXPECT_EQ(op.m_passwd, "123456789");
    EXPECT_EQ(op.m_port, 33);

    WriteFile(ini, "[data_base]\nport=abc\n");
    op.read_settings(ini.c_str());
    EXPECT_EQ(op.m_port, 0);
    std::filesystem::remove(ini);
}

TEST(DatabaseSettings, ProtectedPasswordIsReadWhole) {
    const auto home = TempFile("xdg");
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
    EXPECT_EQ(op.check_database("x"), 0);
    EXPECT_EQ(op.operate_info("x", "a,b,c", kTableError, kOpInsert), 0);
}

class DatabaseConnectionTest : public karvelo_test::DatabaseTest {};

TEST_F(DatabaseConnectionTest, LocalhostGoesOverTcpAndSelectDbFailureCloses) {
    CMySQLOperation op = Operation();
    op.m_server = "localhost";  // the test server has no socket file at the default place
    ASSERT_EQ(op.connect(), 1);
    ASSERT_NE(op.m_mysql, nullptr);
    EXPECT_EQ(op.select_db(CString('x', 80)), 0);  // too long for a database name
    EXPECT_EQ(op.m_mysql, nullptr);
    EXPECT_EQ(op.close(), 1);

    // Selecting never creates: a mistyped exam name leaves nothing behind.
    const CString db = NewDatabase();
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
    EXPECT_EQ(op.operate_info_null("1,p,0", kTableError, kOpInsert), 1);
    EXPECT_EQ(op.close(), 1);
}
