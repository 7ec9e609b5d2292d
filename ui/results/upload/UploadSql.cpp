/*
 * Runs SQL through the C client on the handle in op.m_mysql and reports failure by return value.
 * OpenExam comes first, since the other calls need a connection with a database selected; Query
 * builds on Exec, and TableExists on Query.
 */
#include "ui/results/upload/UploadSql.h"

#include <mysql.h>

#include "database/SqlText.h"
#include "ui/results/upload/UploadCommon.h"

namespace upload_sql {

// A missing connection or an empty statement counts as failure. The length is passed explicitly,
// so a statement may contain zero bytes.
bool Exec(CMySQLOperation& op, const CString& sql) {
    return op.m_mysql && !sql.IsEmpty() &&
           mysql_real_query(op.m_mysql, sql.GetString(), static_cast<unsigned long>(sql.GetLength())) == 0;
}

bool Query(CMySQLOperation& op, const CString& sql, Rows& rows) {
    rows.clear();
    if (!Exec(op, sql))
        return false;
    // The client also returns null for a statement without a result set, so Query suits only
    // statements that yield one.
    MYSQL_RES* result = mysql_store_result(op.m_mysql);
    if (!result)
        return false;
    const unsigned count = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths belong to the row just fetched and must be read anew for each; they keep
        // field values with zero bytes whole.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        std::vector<CString> fields;
        fields.reserve(count);
        for (unsigned f = 0; f < count; ++f)
            fields.push_back(row[f] ? CString(std::string(row[f], lengths[f])) : CString());
        rows.push_back(std::move(fields));
    }
    mysql_free_result(result);
    return true;
}

// The return value tells whether the question could be answered; `exists` is set only when it is
// true.
bool TableExists(CMySQLOperation& op, const CString& table, bool& exists) {
    Rows rows;
    if (!Query(op,
               "SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
                   karvelo_sql::QuoteValue(op.m_mysql, table),
               rows))
        return false;
    exists = !rows.empty();
    return true;
}

// Connects `op` to the exam database; 0 or the message id.
int OpenExam(CMySQLOperation& op, const CString& alias) {
    // Drops the pointer without closing it, so a connection shared with the object this one was
    // copied from stays open.
    op.m_mysql = nullptr;
    if (!op.connect())
        return kMsgDbConnectFailed;
    if (!op.select_db(alias))
        return kMsgDbSelectFailed;  // select_db closed the connection
    return 0;
}

// The subject's upload_info with its StudentID index, on the open connection.
bool EnsureUploadTable(CMySQLOperation& op, const CUploadTarget& target) {
    op.m_upload_info = target.Table("upload_info");
    const CString table = karvelo_sql::QuoteIdentifier(op.m_upload_info);
    // An empty quoted name stops the chain before any statement is sent. The index follows the
    // table it needs, and IF NOT EXISTS, which MariaDB accepts here, lets the call be repeated.
    return !table.IsEmpty() && Exec(op, op.create_table(kTableUpload)) &&
           Exec(op, "CREATE INDEX IF NOT EXISTS StudentID ON " + table + " (stu_admission)");
}

}  // namespace upload_sql
