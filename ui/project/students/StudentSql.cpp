/*
 * Sends SQL text through the MySQL C API on a connection that the caller's CMySQLOperation holds.
 * OpenExamDatabase must succeed first; the caller then closes the connection when done. QueryRows
 * and ExecuteSql refuse a null handle or empty text, and QueryInt builds on QueryRows.
 */
#include "ui/project/students/StudentSql.h"

#include <mysql.h>

#include <cstdlib>

#include "database/MySQLOperation.h"
#include "database/SqlText.h"

namespace students {

int OpenExamDatabase(CMySQLOperation& op, const CString& alias) {
    // The exam database is selected by name below, never the configured one.
    op.m_database.Empty();
    if (!op.connect())
        return 104;
    if (!op.select_db(alias)) {
        op.close();
        return 105;
    }
    return 0;
}

bool QueryRows(CMySQLOperation& op, const CString& sql, FieldRows& rows) {
    rows.clear();
    if (!op.m_mysql || sql.IsEmpty())
        return false;
    if (mysql_real_query(op.m_mysql, sql.GetString(), static_cast<unsigned long>(sql.GetLength())) != 0)
        return false;
    // Fetches the whole result to the client, so the connection is free for the next statement
    // while the rows are copied.
    MYSQL_RES* result = mysql_store_result(op.m_mysql);
    if (!result)
        return false;
    const unsigned fieldCount = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths belong to the row just fetched, so they must be read again after each fetch.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        std::vector<CString> fields;
        fields.reserve(fieldCount);
        for (unsigned f = 0; f < fieldCount; ++f)
            fields.push_back(row[f] ? CString(std::string(row[f], lengths[f])) : CString());
        rows.push_back(std::move(fields));
    }
    mysql_free_result(result);
    return true;
}

bool ExecuteSql(CMySQLOperation& op, const CString& sql) {
    if (!op.m_mysql || sql.IsEmpty())
        return false;
    if (mysql_real_query(op.m_mysql, sql.GetString(), static_cast<unsigned long>(sql.GetLength())) != 0)
        return false;
    // Drop any result set so the connection stays usable.
    if (MYSQL_RES* result = mysql_store_result(op.m_mysql))
        mysql_free_result(result);
    // A null result is normal for statements such as INSERT, so it does not count as failure.
    return true;
}

int QueryInt(CMySQLOperation& op, const CString& sql, int fallback) {
    FieldRows rows;
    if (!QueryRows(op, sql, rows) || rows.empty() || rows.front().empty())
        return fallback;
    // A NULL or non-numeric field gives 0 here, not the fallback.
    return std::atoi(rows.front().front().GetString());
}

CString Quote(CMySQLOperation& op, const CString& value) {
    return karvelo_sql::QuoteValue(op.m_mysql, value);
}

CString Name(const CString& name) {
    return karvelo_sql::QuoteIdentifier(name);
}

}  // namespace students
