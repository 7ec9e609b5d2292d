/*
 * Wraps one MySQL connection whose state decides what each call may do. The constructor connects
 * and selects the database, and if either fails m_ok stays false and Query refuses every
 * statement. Exec is Query with its rows thrown away, so table creation and the transaction calls
 * go through the same checks. m_inTransaction tells the destructor whether a rollback is still due
 * before closing.
 */
#include "ui/review/CriticalDb.h"

#include "database/SqlText.h"

CriticalTables MakeCriticalTables(const CString& db, const CString& subjectAlias, const CString& typeAlias) {
    const CString stem = subjectAlias + "_" + typeAlias + "_";
    return {db, stem + "result_info", stem + "critical_operation_info", stem + "upload_info"};
}

CCriticalDb::CCriticalDb(const CMySQLOperation& settings, const CString& db) : m_op(settings) {
    // The copied settings may carry another object's open handle; this object opens its own and
    // closes that one in the destructor.
    m_op.m_mysql = nullptr;
    if (m_op.connect() != 1) {
        m_failureId = 104;
        return;
    }
    if (m_op.select_db(db) != 1) {  // closes on failure
        m_failureId = 105;
        return;
    }
    m_ok = true;
}

CCriticalDb::~CCriticalDb() {
    if (m_inTransaction)
        Rollback();
    if (m_op.m_mysql)
        m_op.close();
}

CString CCriticalDb::Name(const CString& name) const {
    return karvelo_sql::QuoteIdentifier(name);
}

CString CCriticalDb::Value(const CString& value) const {
    return karvelo_sql::QuoteValue(m_op.m_mysql, value);
}

bool CCriticalDb::Exec(const CString& sql) {
    std::vector<std::vector<CString>> rows;
    return Query(sql, rows);
}

bool CCriticalDb::Query(const CString& sql, std::vector<std::vector<CString>>& rows) {
    rows.clear();
    if (!m_ok || !m_op.m_mysql || sql.IsEmpty())
        return false;
    if (mysql_real_query(m_op.m_mysql, sql.GetString(), sql.GetLength()) != 0)
        return false;
    MYSQL_RES* res = mysql_store_result(m_op.m_mysql);
    // No result set is normal for a statement such as UPDATE, which has no fields; with fields
    // expected, it means reading the result failed.
    if (!res)
        return mysql_field_count(m_op.m_mysql) == 0;
    const unsigned fields = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<CString> values;
        // The length keeps a value with zero bytes whole. NULL becomes an empty string, so callers
        // cannot tell the two apart.
        for (unsigned i = 0; i < fields; ++i)
            values.emplace_back(row[i] ? CString(row[i], static_cast<int>(lengths[i])) : CString());
        rows.push_back(std::move(values));
    }
    mysql_free_result(res);
    return true;
}

long long CCriticalDb::Affected() const {
    return m_op.m_mysql ? static_cast<long long>(mysql_affected_rows(m_op.m_mysql)) : -1;
}

bool CCriticalDb::EnsureTable(int kind, const CString& table) {
    // The table name is set on a copy, so the names held in m_op stay as they were.
    CMySQLOperation names = m_op;
    switch (kind) {
        case kTableResult:
            names.m_result_info = table;
            break;
        case kTableOperation:
            names.m_operation_info = table;
            break;
        case kTableUpload:
            names.m_upload_info = table;
            break;
        default:
            return false;
    }
    const CString sql = names.create_table(kind);
    return !sql.IsEmpty() && Exec(sql);
}

bool CCriticalDb::Begin() {
    m_inTransaction = Exec("START TRANSACTION");
    return m_inTransaction;
}

bool CCriticalDb::Commit() {
    if (!m_inTransaction)
        return false;
    // Cleared before the attempt, since a failed commit is rolled back right here and the
    // destructor must not do it again.
    m_inTransaction = false;
    if (Exec("COMMIT"))
        return true;
    Exec("ROLLBACK");
    return false;
}

void CCriticalDb::Rollback() {
    m_inTransaction = false;
    Exec("ROLLBACK");
}
