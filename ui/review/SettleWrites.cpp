/*
 * Carries the outcome of a settle into the subject's database and reads back the few rows a settle
 * depends on. Plain inserts, updates and deletes go through operate_info as arrays of fields,
 * while matches on a page list, path rewrites and lookups are built as SQL text and run inside
 * OnConnection. No transaction spans the statements, so the order within each function decides
 * what remains when a later one fails. Writers turn a failure into a string id for the caller to
 * show; readers report it only through their return value.
 */
#include "ui/review/SettleWrites.h"

#include "database/MySQLOperation.h"
#include "database/SqlText.h"
#include "ui/review/SettleFormats.h"

namespace {

// Lets a writer set the message and leave in one return statement. A null messageId is accepted,
// and the result is false either way.
bool Fail(int* messageId, int id) {
    if (messageId)
        *messageId = id;
    return false;
}

// Runs `work` on a connection to `db`; closes it on every path.
template <class Work>
bool OnConnection(CMySQLOperation& op, const CString& db, Work work) {
    // `work` needs all three: a connection, the selected database and a live m_mysql, because the
    // callbacks hand that handle straight to the MySQL client calls. When one is missing, `work`
    // is not run, and the caller sees the same false as for a failed statement.
    if (op.connect() != 1 || op.select_db(db) != 1 || !op.m_mysql) {
        op.close();
        return false;
    }
    // The result is kept so that the connection can be closed before returning. Anything that
    // depends on the handle, such as mysql_errno, therefore has to be read inside `work`.
    const bool ok = work();
    op.close();
    return ok;
}

// True means the server accepted the statement, not that it changed something: a DELETE or UPDATE
// that matches no row succeeds too. An empty statement counts as a failure and is not sent.
bool Run(CMySQLOperation& op, const CString& sql) {
    return !sql.IsEmpty() && mysql_real_query(op.m_mysql, sql.GetString(), sql.GetLength()) == 0;
}

}  // namespace

bool WriteResultRow(CMySQLOperation& op, const CString& db, const std::vector<CString>& fields,
                    int* messageId) {
    // Checked before the first statement, so a row of the wrong size or without its key in
    // fields[0] leaves the upload row in place.
    if (fields.size() != 14 || fields[0].IsEmpty())
        return Fail(messageId, 61391);
    if (op.operate_info(db, std::vector<CString>{fields[0]}, kTableUpload, kOpDeleteByKey) != 1)
        return Fail(messageId, 61391);
    if (op.operate_info(db, fields, kTableResult, kOpInsert) != 1)
        return Fail(messageId, 104);
    return true;
}

bool LogAndRemoveRow(CMySQLOperation& op, const CString& db, const ExceptionRow& row,
                     const CString& upperPages, const CString& lowerPages, bool repeatedPair,
                     const CString& time, int* messageId) {
    // The delete goes by id, so a row without one stops here before anything is deleted or logged.
    if (row.id.IsEmpty())
        return Fail(messageId, 61232);
    if (op.operate_info(db, std::vector<CString>{row.id}, kTableError, kOpDeleteByKey) != 1)
        return Fail(messageId, 61391);
    // A repeated pair is logged as one field: "a.tif" and "b.tif" become "a.tif?b.tif". For other
    // rows lowerPages is ignored.
    const CString pages = repeatedPair ? upperPages + "?" + lowerPages : upperPages;
    CString way;
    way.Format("%d", row.WayCode());
    if (op.operate_info(db, std::vector<CString>{row.errorType, pages, way, time}, kTableErrorOperation,
                        kOpInsert) != 1)
        return Fail(messageId, 104);
    return true;
}

bool ApplyStoredSheetDecision(CMySQLOperation& op, const CString& db, const CString& admission,
                              bool deleteStored, const CString& pages, const CString& storedPages,
                              const CString& wayFlag, int* messageId) {
    // With deleteStored false the delete is skipped and counts as fulfilled; the error row below
    // depends on storedPages alone.
    if (deleteStored &&
        op.operate_info(db, std::vector<CString>{admission}, kTableResult, kOpDeleteByKey) != 1)
        return Fail(messageId, 61391);
    // Empty storedPages means there is no other sheet to record. The leading "2" is the error type
    // that NewestRepeatedRow searches for, so a row written here can be found by it afterwards.
    if (!storedPages.IsEmpty() &&
        op.operate_info(db, std::vector<CString>{"2", SlashPath(pages + "?" + storedPages), wayFlag},
                        kTableError, kOpInsert) != 1)
        return Fail(messageId, 104);
    return true;
}

// Keeps the table and the `entries` map in step: the map is changed only after the matching
// statements succeeded. `entries` must not be null, and whether it already holds the number
// decides between insert and update, so it should reflect the table beforehand.
bool WritePartSuccess(CMySQLOperation& op, const CString& db, std::map<CString, PartSuccessEntry>* entries,
                      const CString& admission, int page, const CString& pages, int wayCode, int* messageId) {
    CString pageText;
    pageText.Format("%d", page);
    auto it = entries->find(admission);
    if (it == entries->end()) {
        // The last field is the reverse of a plain flag: way code 0 is stored as "1", any other
        // code as "0". This branch leaves the upload row alone.
        if (op.operate_info(db, std::vector<CString>{admission, pageText, pages, wayCode == 0 ? "1" : "0"},
                            kTablePartSuccess, kOpInsert) != 1)
            return Fail(messageId, 104);
        entries->emplace(admission, PartSuccessEntry{{page}, admission, {pages}});
        return true;
    }
    // The page is added to a copy, so a failing update leaves the map entry without it.
    PartSuccessEntry next = it->second;
    next.pageNumbers.push_back(page);
    next.pagePaths.push_back(pages);
    // Page numbers are joined by underscores in the order they were settled: 1, then 3, then 2
    // gives "1_3_2". The paths keep the same order, so position i in both lists means the same
    // page.
    CString numbers;
    for (size_t i = 0; i < next.pageNumbers.size(); ++i)
        numbers.AppendFormat(i ? "_%d" : "%d", next.pageNumbers[i]);
    if (op.operate_info(db, std::vector<CString>{admission, "image_path", JoinPartPaths(next.pagePaths)},
                        kTablePartSuccess, kOpUpdate) != 1 ||
        op.operate_info(db, std::vector<CString>{admission, "page_no", numbers}, kTablePartSuccess,
                        kOpUpdate) != 1)
        return Fail(messageId, 104);
    // Both columns are written by now, so the map follows before the upload row is deleted. If
    // that delete fails, map and table still agree.
    it->second = next;
    if (op.operate_info(db, std::vector<CString>{admission}, kTableUpload, kOpDeleteByKey) != 1)
        return Fail(messageId, 61391);
    return true;
}

bool DeleteResultRowsOfPages(CMySQLOperation& op, const CString& db, const CString& pages, int* messageId) {
    const CString table = karvelo_sql::QuoteIdentifier(op.m_result_info);
    const bool ok = OnConnection(op, db, [&] {
        // An empty quoted name means no usable table, so the work ends as a failure instead of
        // sending a statement without a table name.
        if (table.IsEmpty())
            return false;
        // The whole list is compared, not a part of it: "a.tif" does not match a row holding
        // "a.tif;b.tif". The error number is looked at only when the delete failed.
        return Run(op, "DELETE FROM " + table + " WHERE " + karvelo_sql::QuoteIdentifier(op.m_image_path) +
                           " = " + karvelo_sql::QuoteValue(op.m_mysql, SlashPath(pages))) ||
               mysql_errno(op.m_mysql) == 1146;  // no result table yet: nothing to delete
    });
    return ok || Fail(messageId, 61391);
}

bool ReplaceErrorPaths(CMySQLOperation& op, const CString& db,
                       const std::vector<std::pair<CString, CString>>& replacements, int* messageId) {
    const CString table = karvelo_sql::QuoteIdentifier(op.m_error_info);
    const CString column = karvelo_sql::QuoteIdentifier(op.m_image_path);
    const bool ok = OnConnection(op, db, [&] {
        if (table.IsEmpty())
            return false;
        // Each pair works on the text the earlier pairs left behind, so order matters: a to b
        // followed by b to c turns a stored "a" into "c".
        for (const auto& [from, to] : replacements) {
            // Both sides are equal once in slash form, so the statement would rewrite every row to
            // itself.
            if (SlashPath(from) == SlashPath(to))
                continue;
            // There is no WHERE clause: REPLACE runs over every row and changes each occurrence of
            // the text, including both halves of a "this?stored" pair.
            if (!Run(op, "UPDATE " + table + " SET " + column + " = REPLACE(" + column + ", " +
                             karvelo_sql::QuoteValue(op.m_mysql, SlashPath(from)) + ", " +
                             karvelo_sql::QuoteValue(op.m_mysql, SlashPath(to)) + ")"))
                return false;
        }
        return true;
    });
    return ok || Fail(messageId, 61391);
}

bool NewestRepeatedRow(CMySQLOperation& op, const CString& db, CString* row) {
    const CString table = karvelo_sql::QuoteIdentifier(op.m_error_info);
    std::vector<CString> rows;
    const bool ok = OnConnection(op, db, [&] {
        // The highest id counts as the newest row. select_info_null reports success with 1.
        return !table.IsEmpty() &&
               op.select_info_null(rows, "SELECT id, " + karvelo_sql::QuoteIdentifier(op.m_error_type) +
                                             ", " + karvelo_sql::QuoteIdentifier(op.m_image_path) +
                                             ", way_flag FROM " + table + " WHERE " +
                                             karvelo_sql::QuoteIdentifier(op.m_error_type) +
                                             " = 2 ORDER BY id DESC LIMIT 1") == 1;
    });
    // *row is left untouched when false is returned.
    if (!ok || rows.empty())
        return false;
    *row = rows.front();
    return true;
}

bool ReadStoredSheetAdmission(CMySQLOperation& op, const CString& db, const CString& pages,
                              CString* admission) {
    const CString table = karvelo_sql::QuoteIdentifier(op.m_result_info);
    std::vector<CString> rows;
    const bool ok = OnConnection(op, db, [&] {
        return !table.IsEmpty() &&
               op.select_info_null(
                   rows, "SELECT " + karvelo_sql::QuoteIdentifier(op.m_stu_admission) + " FROM " + table +
                             " WHERE " + karvelo_sql::QuoteIdentifier(op.m_image_path) + " = " +
                             karvelo_sql::QuoteValue(op.m_mysql, SlashPath(pages)) + " LIMIT 1") == 1;
    });
    // Cleared on failure as well, so an old value is not taken for an answer. An empty number
    // means "not stored" only when the function returns true.
    admission->Empty();
    if (ok && !rows.empty())
        *admission = rows.front();
    return ok;
}

bool ReadStudentSchool(CMySQLOperation& op, const CString& db, const CString& admission, CString* school) {
    std::vector<CString> rows;
    const bool ok = OnConnection(op, db, [&] {
        return op.select_info_null(rows,
                                   "SELECT " + karvelo_sql::QuoteIdentifier(op.m_stu_school) + " FROM " +
                                       karvelo_sql::QuoteIdentifier(op.m_stu_info) + " WHERE " +
                                       karvelo_sql::QuoteIdentifier(op.m_info_stu_admission) + " = " +
                                       karvelo_sql::QuoteValue(op.m_mysql, admission) + " LIMIT 1") == 1;
    });
    // An empty school with true means no student or no school on record; with false it means the
    // lookup failed.
    school->Empty();
    if (ok && !rows.empty())
        *school = rows.front();
    return ok;
}

bool ReadPartSuccess(CMySQLOperation& op, const CString& db, std::map<CString, PartSuccessEntry>* entries) {
    // Cleared before the read, so a failure leaves an empty map rather than the previous subject's
    // or run's entries.
    entries->clear();
    const CString table = karvelo_sql::QuoteIdentifier(op.m_part_success_info);
    std::vector<CString> joined;
    const bool ok = OnConnection(op, db, [&] {
        if (table.IsEmpty())
            return false;
        // ORDER BY id makes the row with the lowest id come first, which is the one the loop below
        // keeps for a number.
        if (op.select_info_null(joined, "SELECT " + karvelo_sql::QuoteIdentifier(op.m_stu_admission) +
                                            ", page_no, " + karvelo_sql::QuoteIdentifier(op.m_image_path) +
                                            " FROM " + table + " ORDER BY id") == 1)
            return true;
        return mysql_errno(op.m_mysql) == 1146;  // no table yet: no rows
    });
    if (!ok)
        return false;
    for (const CString& line : joined) {
        const std::vector<CString> f = karvelo_sql::SplitRow(line);
        // Later rows of a number are skipped, not merged into the first.
        if (f.empty() || entries->count(f[0]))
            continue;
        PartSuccessEntry e;
        e.admission = f[0];
        // A row with fewer fields still gets an entry; the lists it lacks stay empty.
        if (f.size() > 1)
            e.pageNumbers = SplitPageNumbers(f[1]);
        if (f.size() > 2)
            e.pagePaths = SplitPartPaths(f[2]);
        entries->emplace(f[0], e);
    }
    return true;
}
