/*
 * Reads, fills, checks and copies student and result tables through the connection held by
 * CMySQLOperation. Most methods open the connection for the given database and close it again,
 * while check_stu_sheet_null and the two select methods ending in _null run on the connection as
 * they find it and leave it open. Table and column names come from members or arguments and are
 * quoted first, so a refused name ends the call before a statement is sent. A return of 1 means
 * success and 0 failure, except in the image path overload of check_admission, which has three
 * answers.
 */
#include <mysqld_error.h>

#include <filesystem>

#include "afx/module.h"
#include "database/MySQLOperation.h"
#include "database/SqlText.h"
#include "database/TableLayouts.h"

using karvelo_sql::QuoteIdentifier;

namespace {

// Closes the connection of an owning member on every path.
class CloseOnExitOf {
public:
    explicit CloseOnExitOf(CMySQLOperation& op) : m_op(op) {}
    ~CloseOnExitOf() { m_op.close(); }
    // A copy would close the same connection a second time. The guard holds a reference, so the
    // operation object must outlive it.
    CloseOnExitOf(const CloseOnExitOf&) = delete;
    CloseOnExitOf& operator=(const CloseOnExitOf&) = delete;

private:
    CMySQLOperation& m_op;
};

}  // namespace

// Returns 1 when the number is found. A 0 covers an empty number, a failed query and an unknown
// number alike, and leaves name and type untouched.
int CMySQLOperation::check_admission(CString db, CString admission, CString& name, CString& type) {
    if (admission.IsEmpty())
        return 0;
    const CString table = QuoteIdentifier(m_stu_info);
    const CString column = QuoteIdentifier(m_info_stu_admission);
    if (table.IsEmpty() || column.IsEmpty() || !Open(db))
        return 0;
    std::vector<std::vector<CString>> rows;
    const bool ok = Query("SELECT * FROM " + table + " WHERE " + column + " = " + Literal(admission), rows);
    close();
    if (!ok || rows.empty())
        return 0;
    const auto& row = rows.front();
    // SELECT * makes this depend on column order. In the student layout id is 0, the name is 1 and
    // the type is 7, so inserting a column before the type would shift what is read here.
    name = row.size() > 1 ? row[1] : CString();
    type = row.size() > 7 ? row[7] : CString();
    return 1;
}

// Returns 1 when no result row has the number, 0 when one has it and -1 when that can't be told.
// An empty number counts as free. The path comes from the first matching row and is set to empty
// in the other cases; imagePath may be null.
int CMySQLOperation::check_admission(CString db, CString admission, CString* imagePath) {
    CString found;
    int free = 1;
    if (!admission.IsEmpty()) {
        const CString table = QuoteIdentifier(m_result_info);
        const CString path = QuoteIdentifier(m_image_path);
        const CString column = QuoteIdentifier(m_stu_admission);
        // Without a connection nobody can tell whether the number is taken:
        // answer neither "free" nor "taken" then, but -1.
        if (table.IsEmpty() || path.IsEmpty() || column.IsEmpty() || !Open(db)) {
            free = -1;
        } else {
            std::vector<std::vector<CString>> rows;
            if (Query("SELECT " + path + " FROM " + table + " WHERE " + column + " = " + Literal(admission),
                      rows)) {
                if (!rows.empty()) {
                    found = rows.front().empty() ? CString() : rows.front()[0];
                    free = 0;
                }
            } else if (mysql_errno(m_mysql) != ER_NO_SUCH_TABLE) {
                free = -1;  // a missing result table holds no sheets; any other failure is unknown
            }
            // The error number is read above, before this close, while the handle still belongs to
            // the failed query.
            close();
        }
    }
    if (imagePath)
        *imagePath = found;
    return free;
}

// Runs the caller's statement as it stands and turns each record into one JoinRow string. A
// statement without a result set counts as failure, and rows keeps its old content on failure.
int CMySQLOperation::select_stu_info(std::vector<CString>& rows, CString db, CString sql) {
    if (!Open(db))
        return 0;
    std::vector<std::vector<CString>> result;
    bool hadResult = false;
    if (!Query(sql, result, &hadResult) || !hadResult) {
        close();
        return 0;
    }
    rows.clear();
    for (const auto& fields : result)
        rows.push_back(karvelo_sql::JoinRow(fields));
    close();
    return 1;
}

// Unlike select_stu_info, this empties rows before anything can fail, so a failed call leaves no
// old records behind.
int CMySQLOperation::select_stu_info_null(std::vector<CString>& rows, CString sql) {
    rows.clear();
    std::vector<std::vector<CString>> result;
    bool hadResult = false;
    if (sql.IsEmpty() || !Query(sql, result, &hadResult) || !hadResult)
        return 0;
    for (const auto& fields : result)
        rows.push_back(karvelo_sql::JoinRow(fields));
    return 1;
}

// ranges holds three first/last pairs, for centre number, room number and seat number, as 1-based
// inclusive positions in the admission number. The updates run one after another and stop at the
// first failure, without undoing those already done.
int CMySQLOperation::insert_stu_exam(std::vector<int> ranges, CString db) {
    if (ranges.size() != 6)
        return 0;
    const CString table = QuoteIdentifier(m_stu_info);
    const CString admission = QuoteIdentifier(m_info_stu_admission);
    const CString school = QuoteIdentifier(m_stu_school);
    const CString centre = QuoteIdentifier(m_stu_center);
    const CString centreNo = QuoteIdentifier(m_stu_center_no);
    const CString roomNo = QuoteIdentifier(m_stu_room_no);
    const CString seatNo = QuoteIdentifier(m_stu_seat_no);
    if (table.IsEmpty() || admission.IsEmpty() || school.IsEmpty() || centre.IsEmpty() ||
        centreNo.IsEmpty() || roomNo.IsEmpty() || seatNo.IsEmpty()) {
        return 0;
    }
    if (!Open(db))
        return 0;
    CloseOnExitOf guard(*this);
    // Every statement must work: a database without the student table (or
    // with other columns) is a failure, not a filled-in exam.
    bool exists = false;
    if (!TableExists(db, m_stu_info, exists) || !exists)
        return 0;
    auto substring = [&](const CString& column, int first, int last) {
        CString sql;
        // SUBSTR takes a start and a length: the range 3 to 5 becomes SUBSTR(column, 3, 3).
        sql.Format(" = SUBSTR(%s, %d, %d)", admission.GetString(), first, last - first + 1);
        return Execute("UPDATE " + table + " SET " + column + sql);
    };
    bool ok = Execute("UPDATE " + table + " SET " + centre + " = " + school);
    ok = ok && substring(centreNo, ranges[0], ranges[1]);
    ok = ok && substring(roomNo, ranges[2], ranges[3]);
    // The seat range is optional; a first or last position below 1 leaves the seat column as it
    // is.
    if (ranges[4] >= 1 && ranges[5] >= 1)
        ok = ok && substring(seatNo, ranges[4], ranges[5]);
    return ok ? 1 : 0;
}

// Empties the exam columns by dropping and re-adding them, which also creates those that were
// absent.
int CMySQLOperation::clear_stu_exam(CString db) {
    const CString table = QuoteIdentifier(m_stu_info);
    if (table.IsEmpty() || !Open(db))
        return 0;
    CloseOnExitOf guard(*this);
    bool exists = false;
    if (!TableExists(db, m_stu_info, exists) || !exists)
        return 0;
    // The new columns go to the end of the table in this order, so columns before them, such as
    // those check_admission reads by position, stay in place. A failure midway leaves the earlier
    // ones already replaced.
    for (const CString& name : {m_stu_center, m_stu_center_no, m_stu_room_no, m_stu_seat_no}) {
        const CString column = QuoteIdentifier(name);
        if (column.IsEmpty())
            return 0;
        // A column that is not there yet only needs adding.
        Execute("ALTER TABLE " + table + " DROP COLUMN " + column);
        if (!Execute("ALTER TABLE " + table + " ADD COLUMN " + column + " CHAR(100)"))
            return 0;
    }
    return 1;
}

// Collects the centre's students who have no row in resultTable. With checkFolders set, it adds
// those whose image folder is absent or empty. If the second query fails, the call returns 0 but
// missing already holds the first group.
int CMySQLOperation::check_stu_sheet_null(std::vector<CString>& missing, CString resultTable, CString centre,
                                          CString imageFolder, int checkFolders) {
    const CString students = QuoteIdentifier(m_stu_info);
    const CString admission = QuoteIdentifier(m_info_stu_admission);
    const CString type = QuoteIdentifier(m_stu_type);
    const CString centreColumn = QuoteIdentifier(m_stu_center);
    const CString results = QuoteIdentifier(resultTable);
    const CString resultAdmission = QuoteIdentifier(m_stu_admission);
    if (students.IsEmpty() || admission.IsEmpty() || type.IsEmpty() || centreColumn.IsEmpty() ||
        results.IsEmpty() || resultAdmission.IsEmpty()) {
        return 0;
    }
    const CString ofCentre = " FROM " + students + " WHERE " + centreColumn + " = " + Literal(centre);
    std::vector<std::vector<CString>> rows;
    // NULL admissions in the result table must not hide every student.
    if (!Query("SELECT " + admission + ", " + type + ofCentre + " AND " + admission + " NOT IN (SELECT " +
                   resultAdmission + " FROM " + results + " WHERE " + resultAdmission + " IS NOT NULL)",
               rows)) {
        return 0;
    }
    missing.clear();
    for (const auto& row : rows)
        missing.push_back(row.empty() ? CString() : row[0]);
    if (!checkFolders)
        return 1;

    if (!Query("SELECT " + admission + ofCentre, rows))
        return 0;
    // Numbers found by the first query are skipped in the folder pass, and each number added there
    // is recorded too, so that pass adds no number twice.
    std::set<CString> listed(missing.begin(), missing.end());
    for (const auto& row : rows) {
        const CString number = row.empty() ? CString() : row[0];
        if (listed.count(number))
            continue;
        bool hasImages = false;
        // The number becomes a folder name below imageFolder. One that is refused as a path
        // component is not looked up and counts as having no images.
        if (IsSafePathComponent(number)) {
            std::error_code ec;
            const std::filesystem::path folder(JoinPath(imageFolder, number).str());
            // With an error code these calls don't throw. An unreadable folder yields the end
            // iterator, so it is treated like an empty one.
            hasImages =
                std::filesystem::is_directory(folder, ec) &&
                std::filesystem::directory_iterator(folder, ec) != std::filesystem::directory_iterator();
        }
        if (!hasImages) {
            missing.push_back(number);
            listed.insert(number);
        }
    }
    return 1;
}

int CMySQLOperation::select_result_info_null(std::map<CString, CString>& values, CString column,
                                             CString table) {
    values.clear();
    const CString quotedTable = QuoteIdentifier(table);
    const CString quotedColumn = QuoteIdentifier(column);
    const CString admission = QuoteIdentifier(m_stu_admission);
    if (quotedTable.IsEmpty() || quotedColumn.IsEmpty() || admission.IsEmpty())
        return 0;
    std::vector<std::vector<CString>> rows;
    if (!Query("SELECT " + admission + ", " + quotedColumn + " FROM " + quotedTable, rows))
        return 0;
    for (const auto& row : rows) {
        if (row.size() >= 2)
            values.emplace(row[0], row[1]);  // the first row of a number stays
    }
    return 1;
}

// count changes only on success, so a caller must test the return value before using it.
int CMySQLOperation::GetTableItemCount(int& count, CString db, CString table) {
    if (table.IsEmpty() || db.IsEmpty())
        return 0;
    const CString quoted = QuoteIdentifier(table);
    if (quoted.IsEmpty() || !Open(db))
        return 0;
    std::vector<std::vector<CString>> rows;
    const bool ok = Query("SELECT COUNT(*) FROM " + quoted, rows);
    close();
    if (!ok)
        return 0;
    count = rows.empty() || rows.front().empty() ? 0 : std::atoi(rows.front()[0]);
    return 1;
}

// Both names carry their database, so a plain connect is enough and the two tables may be in
// different databases.
int CMySQLOperation::copy_create_table(CString dstDb, CString dstTable, CString srcDb, CString srcTable) {
    const CString to = karvelo_sql::QualifiedName(dstDb, dstTable);
    const CString from = karvelo_sql::QualifiedName(srcDb, srcTable);
    if (to.IsEmpty() || from.IsEmpty() || !connect())
        return 0;
    // LIKE keeps the id column's auto-increment and the index of the source.
    bool ok = Execute("CREATE TABLE " + to + " LIKE " + from);
    // SELECT * fits because LIKE gave both tables the same column order. The CREATE has no IF NOT
    // EXISTS and fails on an existing table, so the DROP below removes only a table made by this
    // call.
    if (ok && !Execute("INSERT INTO " + to + " SELECT * FROM " + from)) {
        Execute("DROP TABLE " + to);
        ok = false;
    }
    close();
    return ok ? 1 : 0;
}

// create_table opens and closes the connection itself, hence the separate connect further down. It
// keeps an existing table, so the copied rows are then added to those already there.
int CMySQLOperation::copy_insert_table(CString dstDb, CString dstTable, CString srcDb, CString srcTable) {
    if (create_table(dstDb, dstTable) != 1)
        return 0;
    const CString to = karvelo_sql::QualifiedName(dstDb, dstTable);
    const CString from = karvelo_sql::QualifiedName(srcDb, srcTable);
    if (to.IsEmpty() || from.IsEmpty())
        return 0;
    CString columns;
    // The same list names the target and source columns, which pairs them by name even if the
    // tables order them differently. id is left out, so the target numbers the rows itself.
    for (const CString& name : {m_info_stu_name, m_info_stu_admission, m_stu_grade, m_stu_class, m_stu_school,
                                m_stu_remark, m_stu_sex, m_stu_type}) {
        const CString quoted = QuoteIdentifier(name);
        if (quoted.IsEmpty())
            return 0;
        if (!columns.IsEmpty())
            columns += ", ";
        columns += quoted;
    }
    if (!connect())
        return 0;
    const bool ok = Execute("INSERT INTO " + to + " (" + columns + ") SELECT " + columns + " FROM " + from);
    close();
    return ok ? 1 : 0;
}
