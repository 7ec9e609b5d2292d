// Test helpers for code that talks to the throwaway MariaDB server that
// ./test.sh starts (tools/services/10-mariadb.sh). Its address comes from
// KARVELO_TEST_DB_HOST, _PORT, _USER and _PASSWORD.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/cstring.h"
#include "afx/testing/ServiceCheck.h"
#include "database/MySQLOperation.h"

namespace karvelo_test {

// True when the test server's address is in the environment.
bool HaveTestDatabase();

// Points the connection settings of `op` at the test server (character set
// utf8mb4); m_database is left as it is.
void UseTestServer(CMySQLOperation& op);

// A database name no other test (or test process) uses.
CString UniqueDatabaseName(const char* hint = "db");

// Runs statements / a query on a fresh connection to the test server
// (database `db`, or none). Failures make the test fail.
bool RunSql(const std::string& sql, const std::string& db = "");
std::vector<std::vector<std::string>> QueryRows(const std::string& sql, const std::string& db = "");

// Base fixture: fails (or skips, see ServiceCheck.h) without a server, gives each test its own "exam_libs"
// stand-in database (m_libs, which Operation() connects to) and drops every
// database made with NewDatabase() or m_libs at the end.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // True when SetUp ended early: skipped, or failed for a missing service
    // (see afx/testing/ServiceCheck.h). Fixtures built on this one call it
    // after the base SetUp.
    static bool IsSkipped() { return ::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure(); }

    // A CMySQLOperation connected to the test server, m_database = m_libs.
    CMySQLOperation Operation() const;
    // A fresh database name that TearDown drops (the database itself is not
    // created).
    CString NewDatabase(const char* hint = "exam");
    // The same, created empty.
    CString CreatedDatabase(const char* hint = "exam");

    CString m_libs;
    std::vector<CString> m_databases;
};

}  // namespace karvelo_test
