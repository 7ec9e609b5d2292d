/*
 * Gives tests SQL access to the server named by the KARVELO_TEST_DB_* variables, and a fixture
 * that removes its databases afterwards. RunSql and QueryRows open a Connection for a single call,
 * so session state such as a USE does not reach the next call. SetUp creates m_libs, NewDatabase
 * records further names, and TearDown drops them all. SQL failures are recorded without ending the
 * test, so a caller that depends on a result has to check it.
 */
#include "afx/testing/ServiceCheck.h"
#include "database/testing/TestDatabase.h"

#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace karvelo_test {

namespace {

// Turns an unset variable into an empty string, as std::string cannot be built from a null
// pointer. Unset and empty look the same to callers.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A connection to the test server, closed on scope exit.
class Connection {
public:
    // A failed connect records a test failure and leaves get() null, so callers test it before
    // use.
    explicit Connection(const std::string& db) {
        m_mysql = mysql_init(nullptr);
        const unsigned protocol = MYSQL_PROTOCOL_TCP;
        mysql_options(m_mysql, MYSQL_OPT_PROTOCOL, &protocol);
        mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        // The temporary strings from Env live until this whole call ends, which keeps their
        // c_str() pointers valid.
        if (!mysql_real_connect(m_mysql, Env("KARVELO_TEST_DB_HOST").c_str(),
                                Env("KARVELO_TEST_DB_USER").c_str(), Env("KARVELO_TEST_DB_PASSWORD").c_str(),
                                db.empty() ? nullptr : db.c_str(),
                                static_cast<unsigned>(std::atoi(Env("KARVELO_TEST_DB_PORT").c_str())),
                                nullptr, CLIENT_MULTI_STATEMENTS)) {
            ADD_FAILURE() << "cannot connect to the test server: " << mysql_error(m_mysql);
            mysql_close(m_mysql);
            m_mysql = nullptr;
        }
    }
    ~Connection() {
        if (m_mysql)
            mysql_close(m_mysql);
    }
    // A copy would close the same handle twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    MYSQL* get() const { return m_mysql; }

private:
    MYSQL* m_mysql = nullptr;
};

// Doubles backticks inside the name, so we`ird becomes `we``ird` and stays a single identifier.
std::string Quote(const CString& name) {
    std::string out = "`";
    for (char c : name.str()) {
        if (c == '`')
            out += '`';
        out += c;
    }
    return out + "`";
}

}  // namespace

// User and password may be empty; just host and port decide.
bool HaveTestDatabase() {
    return !Env("KARVELO_TEST_DB_HOST").empty() && !Env("KARVELO_TEST_DB_PORT").empty();
}

void UseTestServer(CMySQLOperation& op) {
    op.m_server = Env("KARVELO_TEST_DB_HOST");
    op.m_port = std::atoi(Env("KARVELO_TEST_DB_PORT").c_str());
    op.m_user = Env("KARVELO_TEST_DB_USER");
    op.m_passwd = Env("KARVELO_TEST_DB_PASSWORD");
    op.m_character_set = "utf8mb4";
}

// The process id separates test programs running side by side and the counter separates calls
// within one: hint "src" in process 4711 gives kt_src_4711_1 if it is the first call. The counter
// is atomic, so threads get different numbers.
CString UniqueDatabaseName(const char* hint) {
    static std::atomic<int> counter{0};
    CString name;
    name.Format("kt_%s_%d_%d", hint, static_cast<int>(::getpid()), ++counter);
    return name;
}

// Appends the rows of successive result sets to one list. An empty list can also mean a failed
// connection or query, which is then recorded as a test failure.
std::vector<std::vector<std::string>> QueryRows(const std::string& sql, const std::string& db) {
    std::vector<std::vector<std::string>> rows;
    Connection c(db);
    if (!c.get())
        return rows;
    if (mysql_real_query(c.get(), sql.data(), sql.size()) != 0) {
        ADD_FAILURE() << "query failed: " << sql << ": " << mysql_error(c.get());
        return rows;
    }
    do {
        if (MYSQL_RES* res = mysql_store_result(c.get())) {
            const unsigned n = mysql_num_fields(res);
            while (MYSQL_ROW row = mysql_fetch_row(res)) {
                // The lengths belong to the row just fetched, so they are read anew each time.
                // They keep values with zero bytes whole.
                const unsigned long* lengths = mysql_fetch_lengths(res);
                std::vector<std::string> values;
                for (unsigned i = 0; i < n; ++i) {
                    values.push_back(row[i] ? std::string(row[i], lengths[i]) : std::string("<NULL>"));
                }
                rows.push_back(std::move(values));
            }
            mysql_free_result(res);
        }
    } while (mysql_next_result(c.get()) == 0);
    return rows;
}

bool RunSql(const std::string& sql, const std::string& db) {
    Connection c(db);
    if (!c.get())
        return false;
    bool ok = mysql_real_query(c.get(), sql.data(), sql.size()) == 0;
    if (!ok)
        ADD_FAILURE() << "statement failed: " << sql << ": " << mysql_error(c.get());
    // Steps through the results of all statements, since an error in the second or a later one
    // only appears from mysql_next_result.
    while (ok) {
        if (MYSQL_RES* res = mysql_store_result(c.get()))
            mysql_free_result(res);
        const int next = mysql_next_result(c.get());
        if (next > 0) {
            ADD_FAILURE() << "statement failed: " << sql << ": " << mysql_error(c.get());
            ok = false;
        }
        if (next != 0)
            break;
    }
    return ok;
}

void DatabaseTest::SetUp() {
    if (!HaveTestDatabase()) {
        KARVELO_SERVICE_MISSING("no test database server (KARVELO_TEST_DB_HOST/PORT unset)");
    }
    m_libs = UniqueDatabaseName("libs");
    RunSql("CREATE DATABASE " + Quote(m_libs));
}

// GoogleTest also runs this after a SetUp that was skipped or failed, hence the checks for a
// server and for an empty m_libs. IF EXISTS covers names that were never created or that the test
// has already dropped.
void DatabaseTest::TearDown() {
    if (!HaveTestDatabase())
        return;
    std::string sql;
    for (const CString& db : m_databases)
        sql += "DROP DATABASE IF EXISTS " + Quote(db) + ";";
    if (!m_libs.IsEmpty())
        sql += "DROP DATABASE IF EXISTS " + Quote(m_libs) + ";";
    if (!sql.empty())
        RunSql(sql);
}

CMySQLOperation DatabaseTest::Operation() const {
    CMySQLOperation op;
    UseTestServer(op);
    op.m_database = m_libs;
    return op;
}

// The name is recorded before anything is created, so a test that stops halfway is still cleaned
// up.
CString DatabaseTest::NewDatabase(const char* hint) {
    m_databases.push_back(UniqueDatabaseName(hint));
    return m_databases.back();
}

CString DatabaseTest::CreatedDatabase(const char* hint) {
    const CString db = NewDatabase(hint);
    RunSql("CREATE DATABASE " + Quote(db));
    return db;
}

}  // namespace karvelo_test
