/*
 * Reads borderline decisions back from the log table and reverses one on the sheet's result row. A
 * search turns the two list positions into at most one condition and hands back log rows; such a
 * row, passed to the restore, supplies the admission, kind and action as text. Each of the two
 * opens its own connection and reports trouble as message ids.
 */
#include "ui/review/CriticalLog.h"

#include <cstdlib>

int LogBeforeEntryKind(int entry) {
    if (entry >= 0 && entry <= 3)
        return entry;
    if (entry == 4)
        return kCriticalElective;
    return -1;
}

bool SearchLog(const CMySQLOperation& settings, const CriticalTables& tables, int beforeEntry, int afterEntry,
               std::vector<LogRow>& rows, int* messageId) {
    rows.clear();
    CCriticalDb db(settings, tables.db);
    if (!db.Ok()) {
        if (messageId)
            *messageId = db.FailureId();
        return false;
    }
    if (!db.EnsureTable(kTableOperation, tables.log)) {
        if (messageId)
            *messageId = 61218;
        return false;
    }
    // The kind takes precedence over the decision: entries 4 and 2 give previously_status = '5'
    // and leave operation_type out, while 5 and 2 give operation_type = '2'.
    const int kind = LogBeforeEntryKind(beforeEntry);
    CString where;
    if (kind >= 0)
        where.Format(" WHERE previously_status = '%d'", kind);
    else if (afterEntry >= 0 && afterEntry < kLogAfterAny)
        where.Format(" WHERE operation_type = '%d'", afterEntry);
    std::vector<std::vector<CString>> found;
    if (!db.Query("SELECT id, stu_admission, previously_status, operation_type, operation_time FROM " +
                      db.Name(tables.log) + where + " ORDER BY id",
                  found)) {
        if (messageId)
            *messageId = 61218;
        return false;
    }
    for (const auto& f : found)
        if (f.size() == 5)
            rows.push_back({f[0], f[1], f[2], f[3], f[4]});
    return true;
}

namespace {

// Writes *value before the range test, so "7" against 0..5 returns false yet leaves 7 behind; the
// value counts only after a true result.
bool IsDigitText(const CString& text, int low, int high, int* value) {
    if (text.GetLength() != 1 || text[0] < '0' || text[0] > '9')
        return false;
    *value = text[0] - '0';
    return *value >= low && *value <= high;
}

}  // namespace

RestoreOutcome RestoreDecision(const CMySQLOperation& settings, const CriticalTables& tables,
                               const LogRow& row) {
    RestoreOutcome out;
    int kind = -1, action = -1;
    const bool hasKind = IsDigitText(row.kind, 0, 5, &kind);
    const bool hasAction = IsDigitText(row.action, 0, 3, &action);
    out.restoredKind = hasKind ? kind : -1;
    CCriticalDb db(settings, tables.db);
    if (!db.Ok()) {
        out.messageIds.push_back(db.FailureId());
        return out;
    }
    const CString where = " WHERE stu_admission = " + db.Value(row.admission);
    const CString table = db.Name(tables.result);
    // Clearing has to come before setting because both may name one column: kind 2 with action 2
    // clears status_absent and then sets it, and the reverse order would leave '0'.
    if (hasAction && action >= 1 &&
        !db.Exec("UPDATE " + table + " SET " + db.Name(DecisionColumn(action)) + " = '0'" + where))
        out.messageIds.push_back(61342);
    if (hasKind &&
        !db.Exec("UPDATE " + table + " SET " + db.Name(CriticalKindColumn(kind)) + " = '1'" + where))
        out.messageIds.push_back(61343);
    std::vector<std::vector<CString>> rows;
    // Read after both updates so that the flags are current, and in ResultRow's column order,
    // since OrderRestoredFirst finds a row by comparing whole rows. No matching row adds no
    // message.
    if (!db.Query(
            "SELECT stu_admission, stu_name, stu_result, image_path, stu_ab, status_null, status_mult, "
            "status_absent, status_discipline, status_option, status_ab, way_flag, stu_options, skewings "
            "FROM " +
                table + where + " ORDER BY id LIMIT 1",
            rows))
        out.messageIds.push_back(61344);
    else if (!rows.empty())
        out.restoredRow = rows[0];
    return out;
}
