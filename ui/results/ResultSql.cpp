/*
 * Builds and runs the SQL behind the score runs and hands the rows back as field arrays.
 * SelectColumns and RunStatement work on a connection the caller has already opened, while
 * ReadKindRows and ReadDistinct copy the task, open a connection of their own and let a
 * ConnectionGuard close it. ReadKindRows is built from the other two: it first creates the table,
 * then selects its columns.
 */
#include "ui/results/ResultSql.h"

#include <cstring>

#include "database/SqlText.h"
#include "database/TableLayouts.h"

namespace results {

CString SubjectTable(const CString& otherName, const CString& typeOtherName, const char* suffix) {
    return otherName + "_" + typeOtherName + "_" + suffix;
}

bool SelectColumns(CMySQLOperation& open, const CString& table, const std::vector<CString>& columns,
                   const CString& where, FieldRows& rows) {
    rows.clear();
    const CString quotedTable = karvelo_sql::QuoteIdentifier(table);
    if (!open.m_mysql || quotedTable.IsEmpty() || columns.empty())
        return false;
    // Every field comes back behind a "=" so that an empty or NULL field
    // keeps its place when the row text is split again.
    CString sql = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
        // A name that cannot be quoted comes back empty and ends the call before any SQL is sent.
        const CString column = karvelo_sql::QuoteIdentifier(columns[i]);
        if (column.IsEmpty())
            return false;
        if (i)
            sql += ",";
        sql += "CONCAT('=',IFNULL(" + column + ",''))";
    }
    sql += " FROM " + quotedTable;
    if (!where.IsEmpty())
        sql += " WHERE " + where;
    sql += " ORDER BY id";
    std::vector<CString> texts;
    if (!open.select_info_null(texts, sql))
        return false;
    rows.reserve(texts.size());
    for (const CString& text : texts) {
        std::vector<CString> fields = karvelo_sql::SplitRow(text);
        for (CString& field : fields) {
            // Only the first "=" is the marker; "==5" becomes "=5", so a value that itself starts
            // with "=" survives.
            if (field.GetAt(0) == '=')
                field.Delete(0);
        }
        // Each row gets exactly one field per requested column, so callers may index fields
        // without checking the size.
        fields.resize(columns.size());
        rows.push_back(std::move(fields));
    }
    return true;
}

bool RunStatement(CMySQLOperation& open, const CString& sql) {
    if (!open.m_mysql || sql.IsEmpty())
        return false;
    if (mysql_real_query(open.m_mysql, sql.GetString(), static_cast<unsigned long>(sql.GetLength())) != 0)
        return false;
    // Drop any result the statement produced.
    if (MYSQL_RES* result = mysql_store_result(open.m_mysql))
        mysql_free_result(result);
    // mysql_store_result returns null both for a statement without a result and for a failed
    // fetch; the error number tells the two apart. A result left unread would make the next query
    // on this connection fail.
    return mysql_errno(open.m_mysql) == 0;
}

bool ReadKindRows(const CMySQLOperation& task, const CString& db, int kind, FieldRows& rows) {
    rows.clear();
    CMySQLOperation op = task;
    // The copied handle still belongs to `task`. Clearing it makes connect() work on a handle of
    // this copy, the one the guard closes.
    op.m_mysql = nullptr;
    if (!op.connect())
        return false;
    ConnectionGuard guard(op);
    if (!op.select_db(db))
        return false;
    if (!RunStatement(op, op.create_table(kind)))
        return false;
    std::vector<CString> columns;
    for (const karvelo_db::Column& column : karvelo_db::KindColumns(op, kind))
        columns.push_back(column.name);
    return SelectColumns(op, karvelo_db::KindTable(op, kind), columns, CString(), rows);
}

std::vector<CString> ReadDistinct(const CMySQLOperation& task, const CString& db, const CString& column,
                                  const CString& whereColumn, const CString& whereValue) {
    std::vector<CString> values;
    CMySQLOperation op = task;
    op.m_mysql = nullptr;
    if (!op.connect())
        return values;
    ConnectionGuard guard(op);
    if (!op.select_db(db))
        return values;
    CString sql = "SELECT DISTINCT " + karvelo_sql::QuoteIdentifier(column) + " FROM " +
                  karvelo_sql::QuoteIdentifier(op.m_stu_info);
    if (!whereColumn.IsEmpty())
        sql += " WHERE " + karvelo_sql::QuoteIdentifier(whereColumn) + "=" +
               karvelo_sql::QuoteValue(op.m_mysql, whereValue);
    // Sorts by the first selected column.
    sql += " ORDER BY 1";
    std::vector<CString> rows;
    if (!op.select_info_null(rows, sql))
        return values;
    for (const CString& row : rows) {
        std::vector<CString> fields = karvelo_sql::SplitRow(row);
        if (!fields.empty())
            values.push_back(fields[0]);
    }
    return values;
}

}  // namespace results
