/*
 * Keeps one MySQL connection in m_mysql and builds on it the sign-in check, first-time setup and
 * the creating, copying, renaming and dropping of databases. Methods such as check_user connect,
 * work and close by themselves, while helpers such as TableExists, ListTables and CountRows need a
 * connection that is already open. SQL text runs through Execute or Query, with names quoted by
 * QuoteIdentifier or QualifiedName and values by Literal. Copying adds a server lock and a marker
 * table, which drop_leftovers later uses to tell a running copy from an abandoned one.
 */
#include "database/MySQLOperation.h"

#include <algorithm>
#include <cstdlib>

#include "afx/install.h"
#include "afx/module.h"
#include "afx/profile.h"
#include "afx/protect.h"
#include "database/DatabaseNames.h"
#include "database/PasswordHash.h"
#include "database/SqlText.h"

using karvelo_sql::QuoteIdentifier;

namespace {

// Closes the connection when an owning member leaves, on every path.
class CloseOnExit {
public:
    explicit CloseOnExit(CMySQLOperation& op) : m_op(op) {}
    // Closing twice does no harm, so the guard may also follow a failed select_db, which has
    // already closed the connection itself.
    ~CloseOnExit() { m_op.close(); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    CMySQLOperation& m_op;
};

// A connection attempt never hangs the caller for long.
constexpr unsigned kConnectTimeoutSeconds = 10;

// Marks a database copy as unfinished until every table has been checked.
constexpr const char* kUnfinishedCopyTable = "karvelo_unfinished_copy";
// How long a copy waits for another session to let go of its target.
constexpr int kCopyLockWaitSeconds = 3;

}  // namespace

// Fixes the table and column names that the SQL is built from, then reads the server settings. No
// connection is made here. The exam list's database does not come from the ini file.
CMySQLOperation::CMySQLOperation()
    : m_user_info("user_info"),
      m_user_name("user_name"),
      m_user_passwd("user_passwd"),
      m_course_lib_info("course_lib_info"),
      m_type_lib_info("type_lib_info"),
      m_grade_lib_info("grade_lib_info"),
      m_type("type"),
      m_name("name"),
      m_other_name("other_name"),
      m_type_name("type_name"),
      m_type_other_name("type_other_name"),
      m_exam_info_table("exam_info"),
      m_exam_info_column("exam_info"),
      m_course_info("course_info"),
      m_course_path("course_path"),
      m_type_info("type_info"),
      m_element_info("element_info"),
      m_result_info("result_info"),
      m_error_info("error_info"),
      m_operation_info("operation_info"),
      m_error_operation_info("error_operation_info"),
      m_error_type("error_type"),
      m_stu_admission("stu_admission"),
      m_stu_name("stu_name"),
      m_stu_result("stu_result"),
      m_image_path("image_path"),
      m_stu_ab("stu_ab"),
      m_status_null("status_null"),
      m_status_mult("status_mult"),
      m_status_absent("status_absent"),
      m_status_discipline("status_discipline"),
      m_status_option("status_option"),
      m_operation_type("operation_type"),
      m_operation_time("operation_time"),
      m_course_result_info("course_result_info"),
      m_course_percent_info("course_percent_info"),
      m_stu_answer("stu_answer"),
      m_sel_percent("sel_percent"),
      m_right_percent("right_percent"),
      m_qus_no("qus_no"),
      m_per_mark("per_mark"),
      m_total_mark("total_mark"),
      m_stu_info("stu_info"),
      m_info_stu_admission("stu_admission"),
      m_info_stu_name("stu_name"),
      m_stu_grade("stu_grade"),
      m_stu_class("stu_class"),
      m_stu_school("stu_school"),
      m_stu_remark("stu_remark"),
      m_stu_sex("stu_sex"),
      m_stu_type("stu_type"),
      m_stu_center("stu_center"),
      m_stu_center_no("stu_center_no"),
      m_stu_room_no("stu_room_no"),
      m_stu_seat_no("stu_seat_no"),
      m_key_info("key_info"),
      m_key_qus_no("qus_no"),
      m_ab_type("ab_type"),
      m_qus_type("qus_type"),
      m_answer("answer"),
      m_full_mark("full_mark"),
      m_part_mark("part_mark"),
      m_upload_info("upload_info"),
      m_part_success_info(""),
      m_database("exam_libs") {
    read_settings(JoinPath(GetModuleDirectory(), "config.ini"));
}

// Destruction does not close an open connection, because a copied object may still hold the same
// handle. Whoever connects has to call close.
CMySQLOperation::~CMySQLOperation() = default;

void CMySQLOperation::read_settings(CString iniFile) {
    const char* file = iniFile;
    m_server = GetPrivateProfileString("data_base", "server_name", "localhost", 20, file);
    m_user = GetPrivateProfileString("data_base", "user_name", "root", 10, file);
    // A protected password is read whole; a plain one is cut like the others.
    const CString defaultPassword = GetInstallSetting("database_password", "qomvu");
    CString stored = GetPrivateProfileString("data_base", "passwd", defaultPassword, 4096, file);
    // A protected value that cannot be opened leaves an empty password, so connect then tries to
    // sign in without one instead of sending the protected text.
    if (IsProtectedSecret(stored)) {
        if (!UnprotectSecret(stored, m_passwd))
            m_passwd.Empty();
    } else {
        m_passwd = stored.CutToCapacity(10);
    }
    // A port that is not a number becomes 0, which the client library takes as its own default
    // port.
    m_port = std::atoi(GetPrivateProfileString("data_base", "port", "3306", 10, file));
    m_character_set = GetPrivateProfileString("data_base", "character_set", "utf8mb4", 10, file);
}

int CMySQLOperation::connect() {
    // An open handle here may be shared with the object this one was copied
    // from, which still uses it: replace it without closing it.
    m_mysql = nullptr;
    // Cleared here and in close, so that nothing noted during one connection is relied on in the
    // next.
    m_ensuredTables.clear();
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql)
        return 0;
    // The program's texts are UTF-8, so the connection always speaks
    // utf8mb4; an older character_set (gbk) stays in config.ini unused.
    if (mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4") != 0) {
        // A handle from mysql_init has to be released even when it never connected. It stays in a
        // local variable until everything has worked, so a failed attempt leaves m_mysql null.
        mysql_close(mysql);
        return 0;
    }
    // "localhost" means the local server over TCP, not a socket file.
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
    // m_database becomes the default database of the session, which DATABASE() and unqualified
    // table names refer to. The sign-in fails when that database does not exist. The last argument
    // sets no client flags, so a call to Execute or Query carries a single statement.
    if (!mysql_real_connect(mysql, m_server, m_user, m_passwd,
                            m_database.IsEmpty() ? nullptr : m_database.GetString(),
                            static_cast<unsigned>(m_port), nullptr, 0)) {
        mysql_close(mysql);
        return 0;
    }
    m_mysql = mysql;
    return 1;
}

int CMySQLOperation::close() {
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    m_ensuredTables.clear();
    return 1;
}

bool CMySQLOperation::Execute(const CString& sql) {
    // Without a connection this fails quietly, so a caller can chain statements with && and test
    // only the end result.
    if (!m_mysql || sql.IsEmpty())
        return false;
    if (mysql_real_query(m_mysql, sql.GetString(), sql.GetLength()) != 0)
        return false;
    // Drain every result so the connection is ready for the next statement.
    do {
        if (MYSQL_RES* res = mysql_store_result(m_mysql))
            mysql_free_result(res);
    } while (mysql_next_result(m_mysql) == 0);
    return true;
}

// Returns whether the statement worked, which is not the same as finding something: a SELECT that
// matches nothing gives true, empty rows and hadResult true, while an UPDATE gives true and
// hadResult false. Only the first result set is kept. Values that rows held before the call are
// lost even on failure.
bool CMySQLOperation::Query(const CString& sql, std::vector<std::vector<CString>>& rows, bool* hadResult) {
    rows.clear();
    if (hadResult)
        *hadResult = false;
    if (!m_mysql || sql.IsEmpty())
        return false;
    if (mysql_real_query(m_mysql, sql.GetString(), sql.GetLength()) != 0)
        return false;
    MYSQL_RES* res = mysql_store_result(m_mysql);
    if (!res) {
        // No result set: a statement without rows, or a failed transfer.
        return mysql_field_count(m_mysql) == 0;
    }
    if (hadResult)
        *hadResult = true;
    const unsigned fields = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        // The lengths belong to the row just fetched and must be asked for again after each fetch.
        // They let a value contain zero bytes without being cut there.
        const unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<CString> values;
        values.reserve(fields);
        for (unsigned i = 0; i < fields; ++i) {
            // A NULL column arrives as an empty string, so callers cannot tell the two apart.
            values.emplace_back(row[i] ? CString(row[i], static_cast<int>(lengths[i])) : CString());
        }
        rows.push_back(std::move(values));
    }
    mysql_free_result(res);
    // Further results have to be taken off the connection, or the next statement on it would be
    // refused as out of order.
    while (mysql_next_result(m_mysql) == 0) {
        if (MYSQL_RES* more = mysql_store_result(m_mysql))
            mysql_free_result(more);
    }
    return true;
}

CString CMySQLOperation::Literal(const CString& value) const {
    // The quoting is given the current connection, so the methods here connect before they build a
    // literal.
    return karvelo_sql::QuoteValue(m_mysql, value);
}

bool CMySQLOperation::Open(const CString& db) {
    // After a failure nothing is left to close: connect keeps no handle then, and select_db closes
    // the one it was given.
    return connect() == 1 && select_db(db) == 1;
}

bool CMySQLOperation::InTransaction(const std::function<bool()>& work) {
    if (!Execute("START TRANSACTION"))
        return false;
    // A refused COMMIT is rolled back like failed work. The work must not create, alter or drop
    // ordinary tables, since MySQL commits the open transaction at such a statement and a later
    // ROLLBACK could no longer undo the earlier rows.
    if (work() && Execute("COMMIT"))
        return true;
    Execute("ROLLBACK");
    return false;
}

int CMySQLOperation::select_db(CString db) {
    // Selecting never creates: a mistyped exam name must not leave an empty
    // database behind that later counts as that exam.
    if (!m_mysql || !karvelo_sql::IsValidIdentifier(db) || mysql_select_db(m_mysql, db) != 0) {
        // The connection is given up on failure, so that later statements cannot run in whichever
        // database was selected before.
        close();
        return 0;
    }
    return 1;
}

// Gives 1 only when the default account was added and the exam table is in place. 0 stands for a
// failure and also for an account that is already set up, so callers cannot read it as an error
// alone.
int CMySQLOperation::init_database() {
    // On a new server the exam list's database does not exist yet and connecting to it would fail,
    // so the session starts in a database that the server always has. The member is set back on
    // both paths, because other methods use it for their own connections.
    m_database = "information_schema";
    if (!connect()) {
        m_database = "exam_libs";
        return 0;
    }
    CloseOnExit guard(*this);
    m_database = "exam_libs";
    if (!Execute("CREATE DATABASE IF NOT EXISTS " + QuoteIdentifier(m_database)) || !select_db(m_database))
        return 0;
    const CString users = QuoteIdentifier(m_user_info);
    const CString name = QuoteIdentifier(m_user_name);
    const CString passwd = QuoteIdentifier(m_user_passwd);
    if (users.IsEmpty() || name.IsEmpty() || passwd.IsEmpty())
        return 0;
    if (!Execute("CREATE TABLE IF NOT EXISTS " + users + " (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, " +
                 name + " VARCHAR(100), " + passwd + " VARCHAR(100));")) {
        return 0;
    }
    const CString account = GetInstallSetting("default_account", "wopel");
    const CString password = GetInstallSetting("default_account_password", "wopel");
    std::vector<std::vector<CString>> rows;
    if (!Query("SELECT " + passwd + " FROM " + users + " WHERE " + name + " = " + Literal(account), rows))
        return 0;
    // A name can have several rows, as the table puts no unique key on it, so each stored hash is
    // tried.
    for (const auto& row : rows) {
        if (!row.empty() && karvelo_db::VerifyStoredPassword(row[0], password))
            return 0;  // already set up
    }
    CString hash;
    if (!karvelo_db::HashPassword(password, hash))
        return 0;
    if (!Execute("INSERT INTO " + users + " (" + name + ", " + passwd + ") VALUES (" + Literal(account) +
                 ", " + Literal(hash) + ");")) {
        return 0;
    }
    const CString exams = QuoteIdentifier(m_exam_info_table);
    const CString column = QuoteIdentifier(m_exam_info_column);
    if (exams.IsEmpty() || column.IsEmpty())
        return 0;
    return Execute("CREATE TABLE IF NOT EXISTS " + exams + " (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, " +
                   column + " VARCHAR(500));")
               ? 1
               : 0;
}

// Gives 1 when any row of that name verifies against the password. An unknown user, a wrong
// password and an unreachable server all give 0.
int CMySQLOperation::check_user(CString user, CString passwd) {
    const CString users = QuoteIdentifier(m_user_info);
    const CString name = QuoteIdentifier(m_user_name);
    const CString stored = QuoteIdentifier(m_user_passwd);
    if (users.IsEmpty() || name.IsEmpty() || stored.IsEmpty())
        return 0;
    if (!connect())
        return 0;
    CloseOnExit guard(*this);
    std::vector<std::vector<CString>> rows;
    if (!Query("SELECT " + stored + " FROM " + users + " WHERE " + name + " = " + Literal(user), rows))
        return 0;
    for (const auto& row : rows) {
        if (!row.empty() && karvelo_db::VerifyStoredPassword(row[0], passwd))
            return 1;
    }
    return 0;
}

int CMySQLOperation::check_database(CString db) {
    if (db.IsEmpty())
        return 0;
    if (!connect())
        return 0;
    CloseOnExit guard(*this);
    std::vector<std::vector<CString>> rows;
    // The name is compared as a value here, so even one that could not be quoted as an identifier
    // can be asked about. A failed query gives 0, just as a missing database does.
    if (!Query("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " + Literal(db),
               rows)) {
        return 0;
    }
    return rows.empty() ? 0 : 1;
}

// The return value says whether the server answered, and exists carries the answer. Callers need
// both: ReadAllRowsIfTable treats a missing table as an empty list but a failed question as a
// failed load. The database need not be the selected one.
bool CMySQLOperation::TableExists(const CString& db, const CString& table, bool& exists) {
    exists = false;
    std::vector<std::vector<CString>> rows;
    if (!Query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + Literal(db) +
                   " AND TABLE_NAME = " + Literal(table),
               rows)) {
        return false;
    }
    exists = !rows.empty();
    return true;
}

int CMySQLOperation::check_tables(CString db, CString table) {
    if (!connect())
        return 0;
    CloseOnExit guard(*this);
    bool exists = false;
    // Here the two answers are merged, so 0 means either no such table or no reply.
    return TableExists(db, table, exists) && exists ? 1 : 0;
}

int CMySQLOperation::create_database(CString db) {
    const CString quoted = QuoteIdentifier(db);
    if (quoted.IsEmpty() || karvelo_db::IsSystemDatabase(db))
        return 0;
    if (!connect())
        return 0;
    CloseOnExit guard(*this);
    // A database that is already there also counts as success and keeps its contents;
    // copy_database is stricter and needs a new one.
    return Execute("CREATE DATABASE IF NOT EXISTS " + quoted) ? 1 : 0;
}

int CMySQLOperation::delete_database(CString db) {
    // An empty name means there is nothing to drop and counts as done, as does a database that
    // does not exist. A name that cannot be quoted is refused instead.
    if (db.IsEmpty())
        return 1;
    const CString quoted = QuoteIdentifier(db);
    if (quoted.IsEmpty() || karvelo_db::IsSystemDatabase(db))
        return 0;
    if (!connect())
        return 0;
    CloseOnExit guard(*this);
    return Execute("DROP DATABASE IF EXISTS " + quoted) ? 1 : 0;
}

int CMySQLOperation::delete_table(CString db, CString table) {
    if (db.IsEmpty() || table.IsEmpty())
        return 1;
    const CString quoted = QuoteIdentifier(table);
    if (quoted.IsEmpty())
        return 0;
    if (!Open(db))
        return 0;
    CloseOnExit guard(*this);
    return Execute("DROP TABLE IF EXISTS " + quoted) ? 1 : 0;
}

// Views are left out, and the names come sorted, so that copy_database can compare the lists of
// two databases directly.
bool CMySQLOperation::ListTables(const CString& db, std::vector<CString>& tables) {
    tables.clear();
    std::vector<std::vector<CString>> rows;
    if (!Query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + Literal(db) +
                   " AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME",
               rows)) {
        return false;
    }
    for (const auto& row : rows) {
        if (row.empty())
            return false;
        tables.push_back(row[0]);
    }
    return true;
}

bool CMySQLOperation::CountRows(const CString& db, const CString& table, CString& count) {
    std::vector<std::vector<CString>> rows;
    const CString name = karvelo_sql::QualifiedName(db, table);
    // COUNT(*) yields exactly one row even for an empty table, so any other shape is a failure.
    // The count stays text, which is enough for the equality test in copy_database.
    if (name.IsEmpty() || !Query("SELECT COUNT(*) FROM " + name, rows) || rows.size() != 1 || rows[0].empty())
        return false;
    count = rows[0][0];
    return true;
}

namespace {

// Server lock names are at most 64 characters.
CString WorkLockName(const char* kind, const CString& name) {
    // The prefix "karvelo:copy:" takes 13 of the 64 bytes and leaves 51 for the name. Names that
    // agree in their first 51 bytes therefore share one lock and wait for each other. Taking and
    // releasing both build the name here, so they cut it alike.
    std::string text = std::string("karvelo:") + kind + ":" + name.str();
    if (text.size() > 64)
        text.resize(64);
    return CString(text);
}

}  // namespace

bool CMySQLOperation::TakeWorkLock(const char* kind, const CString& name, int seconds) {
    std::vector<std::vector<CString>> rows;
    CString sql;
    sql.Format("SELECT GET_LOCK(%s, %d)", Literal(WorkLockName(kind, name)).GetString(), seconds);
    // GET_LOCK answers 1 when the lock is held, 0 when the wait ran out and NULL on an error,
    // which Query turns into an empty string; only 1 counts. The lock belongs to the session, so
    // it ends with the connection.
    return Query(sql, rows) && rows.size() == 1 && !rows[0].empty() && rows[0][0] == "1";
}

void CMySQLOperation::ReleaseWorkLock(const char* kind, const CString& name) {
    Execute("DO RELEASE_LOCK(" + Literal(WorkLockName(kind, name)) + ")");
}

int CMySQLOperation::copy_database(CString dst, CString src) {
    // Exam databases only, never onto itself, and never into a database that
    // is there already: that would mix two exams' rows.
    if (dst == src || !karvelo_db::IsExamDatabaseName(dst, m_database) ||
        !karvelo_db::IsExamDatabaseName(src, m_database)) {
        return 0;
    }
    const CString dstQuoted = QuoteIdentifier(dst);
    const CString srcQuoted = QuoteIdentifier(src);
    const CString marker = karvelo_sql::QualifiedName(dst, kUnfinishedCopyTable);
    // check_database opens and closes a connection of its own, so it has to come before the
    // connect whose session will hold the lock.
    if (check_database(src) != 1 || !connect())
        return 0;
    CloseOnExit guard(*this);
    // Held while the copy is made, so that a leftover cleaner (another
    // station's start) tells this copy from one that was cut off. A cleaner
    // holds it only while it drops a leftover: that is waited for, a copy
    // running from another station is not.
    if (!TakeWorkLock("copy", dst, kCopyLockWaitSeconds))
        return 0;
    bool exists = false;
    // The early returns from here to the CREATE DATABASE do not release the lock by name; the
    // guard closes the session, and the server frees it then.
    if (!TableExists(dst, kUnfinishedCopyTable, exists))
        return 0;
    // What an earlier copy cut off (by a stopped server, say) left behind
    // still carries its marker and goes; anything else there is kept.
    if (exists && !Execute("DROP DATABASE " + dstQuoted))
        return 0;
    // Without IF NOT EXISTS this fails on a finished database of that name and returns before the
    // clean-up below, which may therefore drop only what this call has created.
    if (!Execute("CREATE DATABASE " + dstQuoted + " DEFAULT CHARACTER SET utf8mb4"))
        return 0;
    // From here on a failure removes the half-made copy again.
    bool ok = Execute("CREATE TABLE " + marker + " (id INT)");
    // The marker is made before the first table is copied, so a copy cut off during the loop can
    // be recognised later.
    std::vector<CString> tables;
    ok = ok && ListTables(src, tables);
    // LIKE keeps the layout with its keys and auto-increment ids, so rows
    // added after the copy still get ids of their own.
    for (const CString& table : tables) {
        const CString to = karvelo_sql::QualifiedName(dst, table);
        const CString from = karvelo_sql::QualifiedName(src, table);
        // After the first failure ok stops the remaining statements. No transaction is used,
        // because each CREATE TABLE would commit it; undoing the work means dropping the whole
        // target.
        ok = ok && !to.IsEmpty() && !from.IsEmpty() && Execute("CREATE TABLE " + to + " LIKE " + from) &&
             Execute("INSERT INTO " + to + " SELECT * FROM " + from);
    }
    // The copy counts only when every table is there with every row.
    std::vector<CString> copied;
    ok = ok && ListTables(dst, copied);
    if (ok) {
        // With course_info and result_info in the source, the target lists course_info,
        // karvelo_unfinished_copy and result_info. Taking the marker out leaves two equal lists in
        // the same order.
        copied.erase(std::remove(copied.begin(), copied.end(), CString(kUnfinishedCopyTable)), copied.end());
        ok = copied == tables;
    }
    for (size_t i = 0; ok && i < tables.size(); ++i) {
        CString before, after;
        // A row added to or removed from the source between its copying and this count makes the
        // numbers differ, and the copy is then discarded.
        ok = CountRows(src, tables[i], before) && CountRows(dst, tables[i], after) && before == after;
    }
    // Dropping the marker is what declares the copy finished, so it comes after all checks. If the
    // drop fails, the copy is removed too, since the next cleaning would take it for a leftover.
    ok = ok && Execute("DROP TABLE " + marker);
    if (!ok)
        Execute("DROP DATABASE IF EXISTS " + dstQuoted);
    // Released only after the marker or the failed copy has gone, so that another station does not
    // meet a half-finished state with the lock free.
    ReleaseWorkLock("copy", dst);
    return ok ? 1 : 0;
}

// Gives the number of tables and databases dropped, or -1 when the server could not be asked, even
// if some staging tables had gone by then. An item that is locked or cannot be dropped is passed
// over without failing the whole run.
int CMySQLOperation::drop_leftovers() {
    if (!connect())
        return -1;
    CloseOnExit guard(*this);
    int dropped = 0;
    // Staging tables of dictionary saves: "<table>__saving" and
    // "<table>__replaced" of the three dictionary tables.
    std::vector<std::vector<CString>> rows;
    if (!Query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()", rows))
        return -1;
    const CString dictionaries[] = {m_course_lib_info, m_type_lib_info, m_grade_lib_info};
    for (const auto& row : rows) {
        const CString name = row.empty() ? CString() : row[0];
        for (const CString& table : dictionaries) {
            // Only exact names match, such as course_lib_info__saving, so other tables with a
            // similar ending stay.
            if (table.IsEmpty() || (name != table + "__saving" && name != table + "__replaced"))
                continue;
            // The lock name must be built just as save_lib builds it, from database, dot and
            // table. With a wait of 0 a save in progress is skipped at once instead of holding up
            // the exam list.
            if (!TakeWorkLock("save", m_database + "." + table, 0))
                continue;
            if (Execute("DROP TABLE IF EXISTS " + QuoteIdentifier(name)))
                ++dropped;
            ReleaseWorkLock("save", m_database + "." + table);
        }
    }
    // Exam databases whose copy never finished.
    rows.clear();
    // Looks for the marker across all databases the account can see, as an abandoned copy may have
    // any exam name.
    if (!Query("SELECT TABLE_SCHEMA FROM information_schema.TABLES WHERE TABLE_NAME = " +
                   Literal(kUnfinishedCopyTable),
               rows))
        return -1;
    for (const auto& row : rows) {
        const CString db = row.empty() ? CString() : row[0];
        // A marker table alone is not enough for a drop: the name must also pass the exam rule,
        // which keeps system databases and the exam list out. The kind and name of the lock match
        // those in copy_database.
        if (!karvelo_db::IsExamDatabaseName(db, m_database) || !TakeWorkLock("copy", db, 0))
            continue;
        if (Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db)))
            ++dropped;
        ReleaseWorkLock("copy", db);
    }
    return dropped;
}

// Renames by copying and then dropping, so the time it takes grows with the exam's data. Equal
// names succeed without asking the server.
int CMySQLOperation::modify_database_name(CString oldName, CString newName) {
    if (oldName == newName)
        return 1;
    // The old database goes only after a complete, verified copy.
    if (copy_database(newName, oldName) != 1)
        return 0;
    // When this drop fails the result is 0 although the copy is complete, so both names can exist
    // after a failed rename. A second try is then refused, because the new name is already taken
    // by a finished database.
    return delete_database(oldName);
}
