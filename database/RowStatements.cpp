/*
 * Turns a table kind, an operation code and a positional list of values into one SQL statement,
 * then runs it or collects the rows it returns. operate_table defines the value order of each kind
 * and answers an empty text for a combination or value count it does not accept. Members that take
 * a kind make sure its table exists first and build the statement while the connection is open,
 * because values are escaped on it. Members that take a database name open and close a connection
 * around these steps, while the "_null" members use the caller's.
 */
#include <mysqld_error.h>

#include "database/MySQLOperation.h"
#include "database/SqlText.h"
#include "database/TableLayouts.h"
#include "element/TextRules.h"

using karvelo_sql::JoinFields;
using karvelo_sql::JoinRow;
using karvelo_sql::QuoteIdentifier;
using karvelo_sql::SplitRow;
using namespace karvelo_db;

namespace {

// Builds statements with quoted names and escaped values; any invalid name
// makes the whole statement empty, so it is never sent.
class StatementBuilder {
public:
    StatementBuilder(MYSQL* mysql, const CString& table)
        : m_mysql(mysql), m_table(QuoteIdentifier(table)), m_ok(!m_table.IsEmpty()) {}

    // A bad name is recorded in m_ok instead of being reported here, so callers can go on
    // concatenating. The flag is not set back, which makes a builder useless for further
    // statements after one bad name.
    CString Name(const CString& name) {
        const CString quoted = QuoteIdentifier(name);
        if (quoted.IsEmpty())
            m_ok = false;
        return quoted;
    }
    CString Value(const CString& value) const { return karvelo_sql::QuoteValue(m_mysql, value); }

    // INSERT INTO t (c1, ...) VALUES (v1, ...).
    CString Insert(const std::vector<CString>& columns, const std::vector<CString>& values) {
        CString names, literals;
        // The loop runs over the columns and indexes values with the same counter, so values must
        // be at least as long as columns.
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) {
                names += ", ";
                literals += ", ";
            }
            names += Name(columns[i]);
            literals += Value(values[i]);
        }
        return Done("INSERT INTO " + m_table + " (" + names + ") VALUES (" + literals + ");");
    }
    CString DeleteWhere(const CString& column, const CString& value) {
        return Done("DELETE FROM " + m_table + " WHERE " + Name(column) + " = " + Value(value) + ";");
    }
    // UPDATE t SET c1 = v1, ... WHERE key = keyValue.
    CString Update(const std::vector<std::pair<CString, CString>>& sets, const CString& key,
                   const CString& keyValue) {
        CString assignments;
        for (size_t i = 0; i < sets.size(); ++i) {
            if (i)
                assignments += ", ";
            assignments += Name(sets[i].first) + " = " + Value(sets[i].second);
        }
        return Done("UPDATE " + m_table + " SET " + assignments + " WHERE " + Name(key) + " = " +
                    Value(keyValue) + ";");
    }
    CString SelectWhere(const CString& column, const CString& value) {
        return Done("SELECT * FROM " + m_table + " WHERE " + Name(column) + " = " + Value(value) + ";");
    }
    CString SelectAll() { return Done("SELECT * FROM " + m_table + ";"); }
    CString DeleteAll() { return Done("DELETE FROM " + m_table + ";"); }

private:
    // The argument is fully built before this body runs, so a bad name met during the
    // concatenation has already cleared m_ok.
    CString Done(const CString& sql) const { return m_ok ? sql : CString(); }

    MYSQL* m_mysql;
    CString m_table;
    // The constructor derives this from m_table, and members are initialised in declaration order,
    // so it has to stay declared after m_table.
    bool m_ok;
};

// Gives the first count names of a layout, or fewer when the layout is shorter.
std::vector<CString> Names(const std::vector<Column>& columns, size_t count) {
    std::vector<CString> names;
    for (size_t i = 0; i < count && i < columns.size(); ++i)
        names.push_back(columns[i].name);
    return names;
}

// Column names that hold file paths.
bool IsPathColumn(const CMySQLOperation& op, const CString& column) {
    // The net_path column of the upload rows is not in this list, so its value is stored as given.
    return column == op.m_image_path || column == "image_path" || column == "local_path";
}

}  // namespace

// Works on value positions, not names, and therefore mirrors the argument order that operate_table
// expects for each kind. A change of order there has to be repeated here. It must run before the
// statement is built, since afterwards the values are already part of the SQL text.
void CMySQLOperation::ApplyStoredPathRule(std::vector<CString>& v, int kind, int op) const {
    const size_t n = v.size();
    // Ignores a position beyond the list, because the value count is checked only later, in
    // operate_table.
    auto path = [&](size_t i) {
        if (i < n)
            v[i] = ToStoredPath(v[i]);
    };
    if (op == kOpInsert) {
        // The insert statements put values into the layout's columns in order,
        // except the percent and student rows, which hold no path.
        if (kind == kTablePercent || kind == kTableStudent)
            return;
        const std::vector<Column> columns = KindColumns(*this, kind);
        for (size_t i = 0; i < n && i < columns.size(); ++i) {
            if (IsPathColumn(*this, columns[i].name))
                path(i);
        }
        return;
    }
    if (op != kOpUpdate && op != kOpDeleteByKey)
        return;
    switch (kind) {
        case kTableResult:
        case kTablePartSuccess:
            // The values are admission number, column name and new value. With {1001, image_path,
            // p} only p is rewritten; with another column name in the middle nothing changes.
            if (op == kOpUpdate && n == 3 && IsPathColumn(*this, v[1]))
                path(2);
            break;
        // The path is part of the WHERE clause here. Left with other separators it would not equal
        // the stored text, and the update would match no row.
        case kTableError:
            if (op == kOpUpdate)
                path(1);  // the image path the update looks for
            break;
        case kTablePercent:
        case kTableCourseResult:
        case kTableKey:
        case kTableUpload:
            // Generic update: key column, key, column, value.
            if (op == kOpUpdate && n == 4) {
                // Either side can be a path: v[0] names the column searched with v[1], and v[2]
                // names the column that receives v[3]. The two are tested independently.
                if (IsPathColumn(*this, v[0]))
                    path(1);
                if (IsPathColumn(*this, v[2]))
                    path(3);
            }
            // Among the kinds handled here, only the answer key delete names its own column, so
            // only there can a delete compare with a path.
            if (kind == kTableKey && op == kOpDeleteByKey && n == 2 && IsPathColumn(*this, v[0]))
                path(1);
            break;
        default:
            break;
    }
}

CString CMySQLOperation::operate_table(std::vector<CString> values, int kind, int op) {
    const CString table = KindTable(*this, kind);
    const std::vector<Column> columns = KindColumns(*this, kind);
    if (table.IsEmpty() || columns.empty())
        return CString();
    // The builder takes m_mysql for escaping, so a statement meant for the server should be built
    // on the connection that will run it.
    StatementBuilder sql(m_mysql, table);
    const size_t n = values.size();
    const auto& v = values;

    if (op == kOpSelectAll)
        return n == 0 ? sql.SelectAll() : CString();
    // The list must be empty. A call that carries a key by mistake builds nothing instead of a
    // statement that clears the whole table.
    if (op == kOpDeleteAll)
        return n == 0 ? sql.DeleteAll() : CString();
    // Generic forms shared by several kinds.
    auto deleteBy = [&](const CString& column) { return n == 1 ? sql.DeleteWhere(column, v[0]) : CString(); };
    // The order is key column, key, column, value: {A, 7, B, x} becomes SET B = x WHERE A = 7.
    auto genericUpdate = [&]() { return n == 4 ? sql.Update({{v[2], v[3]}}, v[0], v[1]) : CString(); };
    // Demands the exact count, which also keeps Insert from reading past the end of values.
    auto insertInOrder = [&](size_t count) {
        return n == count ? sql.Insert(Names(columns, count), values) : CString();
    };

    // Every kind but the error-operation log is read by a key column and value.
    if (op == kOpSelectByKey)
        return n == 2 && kind != kTableErrorOperation ? sql.SelectWhere(v[0], v[1]) : CString();
    // An operation without a case in its kind's inner switch leaves both switches and ends at the
    // empty text at the bottom.
    switch (kind) {
        case kTablePercent:
            switch (op) {
                case kOpInsert:
                    // Callers pass the answer before the question number, and the two are swapped
                    // to fit the column list. {B, 12, 40, 60} stores question 12, answer B,
                    // selected 40 and right 60.
                    return n == 4 ? sql.Insert({m_qus_no, m_stu_answer, m_sel_percent, m_right_percent},
                                               {v[1], v[0], v[2], v[3]})
                                  : CString();
                case kOpDeleteByKey:
                    return deleteBy(m_qus_no);
                case kOpUpdate:
                    return genericUpdate();
            }
            break;
        case kTableCourseResult:
            switch (op) {
                case kOpInsert:
                    return insertInOrder(12);
                case kOpDeleteByKey:
                    return deleteBy(m_info_stu_admission);
                case kOpUpdate:
                    return genericUpdate();
            }
            break;
        case kTableResult:
        case kTablePartSuccess:
            switch (op) {
                case kOpInsert:
                    // The fourth value is optional. Passing n as the count makes three values fill
                    // just the first three columns of the layout.
                    if (kind == kTablePartSuccess)
                        return n == 3 || n == 4 ? insertInOrder(n) : CString();
                    return insertInOrder(14);
                case kOpDeleteByKey:
                    return deleteBy(m_stu_admission);
                case kOpUpdate:
                    // The admission number comes first, then the column to change, then its new
                    // value.
                    return n == 3 ? sql.Update({{v[1], v[2]}}, m_stu_admission, v[0]) : CString();
            }
            break;
        case kTableError:
            switch (op) {
                case kOpInsert:
                    return insertInOrder(3);
                case kOpDeleteByKey:
                    return deleteBy("id");
                case kOpUpdate:
                    // The new error type comes first and the image path that selects the rows
                    // second, so each row with that path is changed.
                    return n == 2 ? sql.Update({{m_error_type, v[0]}}, m_image_path, v[1]) : CString();
            }
            break;
        case kTableOperation:
            switch (op) {
                case kOpInsert:
                    return insertInOrder(4);
                case kOpDeleteByKey:
                    return deleteBy(m_stu_admission);
                case kOpUpdate:
                    // The key is the first value here, unlike in the student update below, where
                    // it is the second.
                    return n == 4 ? sql.Update({{"previously_status", v[1]},
                                                {m_operation_type, v[2]},
                                                {m_operation_time, v[3]}},
                                               m_stu_admission, v[0])
                                  : CString();
            }
            break;
        case kTableStudent:
            switch (op) {
                case kOpInsert: {
                    // Eight values are required, and the copy of the first eight below relies on
                    // that. The ninth fills two columns and the tenth one, so 8, 9 or 10 values
                    // write 8, 10 or 11 columns.
                    if (n < 8 || n > 10)
                        return CString();
                    std::vector<CString> names = Names(columns, 8);
                    std::vector<CString> row(v.begin(), v.begin() + 8);
                    if (n >= 9) {
                        // The centre text doubles as the centre number.
                        names.push_back(m_stu_center);
                        row.push_back(v[8]);
                        names.push_back(m_stu_center_no);
                        row.push_back(v[8]);
                    }
                    if (n == 10) {
                        names.push_back(m_stu_room_no);
                        row.push_back(v[9]);
                    }
                    return sql.Insert(names, row);
                }
                case kOpDeleteByKey:
                    return deleteBy(m_info_stu_admission);
                case kOpUpdate:
                    // The admission number is v[1], between the name and the grade, and serves
                    // only as the key. This form therefore cannot change an admission number.
                    return n == 8 ? sql.Update({{m_info_stu_name, v[0]},
                                                {m_stu_grade, v[2]},
                                                {m_stu_class, v[3]},
                                                {m_stu_school, v[4]},
                                                {m_stu_remark, v[5]},
                                                {m_stu_sex, v[6]},
                                                {m_stu_type, v[7]}},
                                               m_info_stu_admission, v[1])
                                  : CString();
            }
            break;
        case kTableKey:
            switch (op) {
                case kOpInsert:
                    return insertInOrder(6);
                case kOpDeleteByKey:
                    // Takes the column as well as the value, while the other kinds delete by a
                    // fixed column.
                    return n == 2 ? sql.DeleteWhere(v[0], v[1]) : CString();
                case kOpUpdate:
                    return genericUpdate();
            }
            break;
        case kTableUpload:
            switch (op) {
                case kOpInsert:
                    return n == 3 ? sql.Insert({m_info_stu_admission, "local_path", "net_path"}, values)
                                  : CString();
                case kOpDeleteByKey:
                    return deleteBy(m_info_stu_admission);
                case kOpUpdate:
                    return genericUpdate();
            }
            break;
        case kTableErrorOperation:
            // Rows of this log can be added one at a time but not changed or deleted by key;
            // reading all and deleting all were handled above.
            if (op == kOpInsert)
                return insertInOrder(4);
            break;
    }
    return CString();
}

bool CMySQLOperation::EnsureKindTable(int kind) {
    const CString table = KindTable(*this, kind);
    if (m_ensuredTables.count(table))
        return true;
    const CString sql = create_table(kind);
    if (sql.IsEmpty() || !Execute(sql))
        return false;
    const CString indexColumn = KindIndexColumn(*this, kind);
    // The result is ignored on purpose: the table can be used without the index, so a refused
    // index statement does not fail the call.
    if (!indexColumn.IsEmpty())
        Execute(StudentIndexStatement(table, indexColumn));  // usually exists already
    // Recorded only after the table statement succeeded, so a failed creation is tried again at
    // the next call.
    m_ensuredTables.insert(table);
    return true;
}

// The number of fields that come out of the split decides whether operate_table accepts the row.
int CMySQLOperation::operate_info(CString db, CString row, int kind, int op) {
    return operate_info(db, SplitRow(row), kind, op);
}

int CMySQLOperation::operate_info(CString db, std::vector<CString> values, int kind, int op) {
    // Reading operations are refused before a connection is opened, because this member has no way
    // to hand rows back; select_info does that.
    if (op == kOpSelectByKey || op == kOpSelectAll)
        return 0;
    if (!Open(db))
        return 0;
    // The && keeps the order: the table is ensured first, and the row statement is neither built
    // nor sent when that fails.
    const bool ok = EnsureKindTable(kind) && Execute(operate_table(std::move(values), kind, op));
    close();
    return ok ? 1 : 0;
}

int CMySQLOperation::operate_info_null(CString row, int kind, int op) {
    return operate_info_null(SplitRow(row), kind, op);
}

int CMySQLOperation::operate_info_null(std::vector<CString> values, int kind, int op) {
    if (op == kOpSelectByKey || op == kOpSelectAll)
        return 0;
    if (!m_mysql || !EnsureKindTable(kind))
        return 0;
    // Paths are stored with "/" separators; no other value is touched.
    ApplyStoredPathRule(values, kind, op);
    // Kept in a variable because the retry below sends the same text again, after values has been
    // moved away.
    const CString sql = operate_table(std::move(values), kind, op);
    if (sql.IsEmpty())
        return 0;
    if (Execute(sql))
        return 1;
    // The table went away since this connection created it: create it again.
    if (mysql_errno(m_mysql) != ER_NO_SUCH_TABLE)
        return 0;
    // Without clearing the set, EnsureKindTable would find the name there and return true without
    // creating anything. All names are forgotten, as other tables may have gone too. The statement
    // is repeated once, and a second failure is final.
    m_ensuredTables.clear();
    return EnsureKindTable(kind) && Execute(sql) ? 1 : 0;
}

// The list serves both ways: for a read by key it brings the column name and the value to look
// for, and on success it holds one text per row.
int CMySQLOperation::select_info(CString db, std::vector<CString>& values, int kind, int op) {
    if (op != kOpSelectByKey && op != kOpSelectAll)
        return 0;
    if (!Open(db))
        return 0;
    if (!EnsureKindTable(kind)) {
        close();
        return 0;
    }
    // Has to come before the clear below, which discards the key. For a read of all rows an empty
    // list is passed whatever the caller left in values, since operate_table refuses any value
    // there.
    const CString sql = operate_table(op == kOpSelectAll ? std::vector<CString>() : values, kind, op);
    values.clear();
    std::vector<std::vector<CString>> rows;
    if (!Query(sql, rows)) {
        close();
        return 0;
    }
    for (const auto& fields : rows) {
        if (kind == kTableError) {
            values.push_back(JoinRow(fields, 0));
        } else if (kind == kTableKey) {
            // Key rows are joined with a plain underscore instead of the row quoting rule, so
            // SplitRow does not take them apart again. A caller has to know the kind to read a
            // text back.
            values.push_back(JoinFields(fields, 1, "_"));
        } else {
            values.push_back(JoinRow(fields, 1));
        }
    }
    close();
    return 1;
}

// The clearing of rows happens inside the "_null" form, so rows keeps its former content when the
// database cannot be opened.
int CMySQLOperation::select_info(std::vector<CString>& rows, CString db, CString sql) {
    if (!Open(db))
        return 0;
    const int ok = select_info_null(rows, sql);
    close();
    return ok;
}

int CMySQLOperation::select_info(std::set<CString>& rows, CString db, CString sql) {
    if (!Open(db))
        return 0;
    const int ok = select_info_null(rows, sql);
    close();
    return ok;
}

int CMySQLOperation::select_info_null(std::vector<CString>& rows, CString sql) {
    rows.clear();
    std::vector<std::vector<CString>> result;
    // A query that matches nothing still ends in 1 with an empty list; 0 means that there was no
    // statement or that it failed. Callers have to check rows to tell found from not found.
    if (sql.IsEmpty() || !Query(sql, result))
        return 0;
    for (const auto& fields : result)
        rows.push_back(JoinRow(fields));
    return 1;
}

int CMySQLOperation::select_info_null(std::vector<CString>& rows, std::set<CString> filter, CString sql) {
    rows.clear();
    std::vector<std::vector<CString>> result;
    if (sql.IsEmpty() || !Query(sql, result))
        return 0;
    for (const auto& fields : result) {
        // The filter is compared with the second selected column, so the query must put the wanted
        // field there. Rows with a single column are dropped, and an empty filter lets nothing
        // through.
        if (fields.size() > 1 && filter.count(fields[1]))
            rows.push_back(JoinRow(fields));
    }
    return 1;
}

int CMySQLOperation::select_info_null(std::set<CString>& rows, CString sql) {
    rows.clear();
    std::vector<std::vector<CString>> result;
    if (sql.IsEmpty() || !Query(sql, result))
        return 0;
    for (const auto& fields : result)
        rows.insert(JoinRow(fields));
    return 1;
}
