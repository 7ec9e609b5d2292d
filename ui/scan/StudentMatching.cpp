/*
 * Decides whether a recognised sheet belongs to a student who has no stored sheet yet, and records
 * an error row when it does not. MatchStudent fills the cache from the database when it is empty,
 * looks the number up, and asks the result table once more before accepting. WriteErrorRowOnce
 * keeps a rerun from doubling error rows, and MarkFiled puts a filed sheet into the cache so that
 * a later one with the same number meets it. One mutex guards the students and the scope, and
 * MatchStudent holds it through its queries, so threads sharing a cache take turns.
 */
#include "ui/scan/StudentMatching.h"

#include <mysql.h>

#include <memory>

#include "afx/module.h"
#include "database/MySQLOperation.h"
#include "database/SqlText.h"
#include "element/IdenParms.h"
#include "element/TextRules.h"
#include "logic/LogicGlobalPtr.h"

using karvelo_sql::QuoteIdentifier;
using karvelo_sql::QuoteValue;

// An empty map is what makes MatchStudent query again, so this forces a refill at the next match.
// The scope is kept; ClearScope drops that separately.
void MatchedStudentCache::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_students.clear();
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// matching.
std::map<CString, CStudent> MatchedStudentCache::Students() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_students;
}

void MatchedStudentCache::ClearScope() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scope = MatchScope();
}

bool MatchedStudentCache::Empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_students.empty();
}

// Leaves out as it was when the number is not cached.
bool MatchedStudentCache::Find(const CString& admission, CStudent& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_students.find(admission);
    if (it == m_students.end())
        return false;
    out = it->second;
    return true;
}

// Changes a cached student only; an unknown number is ignored and adds no entry.
void MatchedStudentCache::MarkFiled(const CString& admission, const CString& imagePaths) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_students.find(admission);
    if (it == m_students.end())
        return;
    it->second.m_hasSheet = 1;
    it->second.m_sheetPath = imagePaths;
}

MatchScope MatchedStudentCache::Scope() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_scope;
}

namespace {

struct ResultDeleter {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

// Runs a query on the caller's connection; false when it fails. Null fields
// are empty texts; `nulls` (when given) marks them.
bool Query(MYSQL* mysql, const CString& sql, std::vector<std::vector<CString>>& rows,
           std::vector<std::vector<bool>>* nulls = nullptr) {
    // Cleared before anything can fail, so a failed query never leaves the rows of an earlier one.
    // nulls is only appended to, so the caller passes it empty to keep its indexes in step with
    // rows.
    rows.clear();
    if (!mysql || sql.IsEmpty() || mysql_real_query(mysql, sql.GetString(), sql.str().size()) != 0)
        return false;
    // A null result also comes from a statement that returns no result set, so this helper suits
    // SELECT only.
    std::unique_ptr<MYSQL_RES, ResultDeleter> result(mysql_store_result(mysql));
    if (!result)
        return false;
    const unsigned fields = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        // The lengths belong to the current row and must be fetched again after each
        // mysql_fetch_row.
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        std::vector<CString> values;
        std::vector<bool> isNull;
        for (unsigned i = 0; i < fields; ++i) {
            values.emplace_back(row[i] ? CString(std::string(row[i], lengths[i]).c_str()) : CString());
            isNull.push_back(row[i] == nullptr);
        }
        rows.push_back(std::move(values));
        if (nulls)
            nulls->push_back(std::move(isNull));
    }
    return true;
}

// " AND s.stu_type IN (type, contain-all type)" unless the subject takes
// every student.
CString TypeCondition(MYSQL* mysql, const CMySQLOperation& op, const SubjectStudentTypes& types,
                      const CString& alias) {
    if (types.containAll == 1)
        return CString();
    return " AND " + alias + QuoteIdentifier(op.m_stu_type) + " IN (" + QuoteValue(mysql, types.typeName) +
           ", " + QuoteValue(mysql, types.containAllTypeName) + ")";
}

// Fills the students of the scope; false when nothing was read.
bool FillCache(std::map<CString, CStudent>& students, MatchScope& scope, CMySQLOperation& op,
               const SubjectStudentTypes& types, const CString& admission, int mode) {
    MYSQL* mysql = op.m_mysql;
    const CString info = QuoteIdentifier(op.m_stu_info);
    const CString result = QuoteIdentifier(op.m_result_info);
    const CString infoAdmission = QuoteIdentifier(op.m_info_stu_admission);
    const CString centreNo = QuoteIdentifier(op.m_stu_center_no);
    const CString roomNo = QuoteIdentifier(op.m_stu_room_no);
    if (info.IsEmpty() || result.IsEmpty() || infoAdmission.IsEmpty() || centreNo.IsEmpty() ||
        roomNo.IsEmpty())
        return false;
    std::vector<std::vector<CString>> rows;
    // The number's own row supplies the scope: if 1001 sits in centre 012, room 03, mode 1 loads
    // all of centre 012 and mode 2 only room 03 there. When no row is found, the scope already in
    // the cache is used unchanged.
    if (mode == 1 || mode == 2) {
        const CString sql = "SELECT " + QuoteIdentifier(op.m_stu_center) + ", " + centreNo + ", " + roomNo +
                            " FROM " + info + " AS s WHERE " + infoAdmission + " = " +
                            QuoteValue(mysql, admission) + TypeCondition(mysql, op, types, "s.") + " LIMIT 1";
        if (Query(mysql, sql, rows) && !rows.empty() && rows[0].size() == 3)
            scope = {rows[0][0], rows[0][1], rows[0][2]};
    }
    // The order of these twelve columns fixes the row indexes 0 to 11 used below; the two result
    // columns follow as 12 and 13, which makes the 14 tested there. A new column means changing
    // all three places.
    CString columns;
    for (const CString* c : {&op.m_info_stu_name, &op.m_info_stu_admission, &op.m_stu_grade, &op.m_stu_class,
                             &op.m_stu_school, &op.m_stu_remark, &op.m_stu_type, &op.m_stu_sex,
                             &op.m_stu_center, &op.m_stu_center_no, &op.m_stu_room_no, &op.m_stu_seat_no})
        columns += "s." + QuoteIdentifier(*c) + ", ";
    // The LEFT JOIN keeps students without a stored result, with null in both r columns. WHERE 1=1
    // gives the optional conditions something to attach their AND to.
    CString sql = "SELECT " + columns + "r." + QuoteIdentifier(op.m_stu_admission) + ", r." +
                  QuoteIdentifier(op.m_image_path) + " FROM " + info + " AS s LEFT JOIN " + result +
                  " AS r ON s." + infoAdmission + " = r." + QuoteIdentifier(op.m_stu_admission) +
                  " WHERE 1=1";
    if (mode == 1 || mode == 2)
        sql += " AND s." + centreNo + " = " + QuoteValue(mysql, scope.centreNo);
    if (mode == 2)
        sql += " AND s." + roomNo + " = " + QuoteValue(mysql, scope.roomNo);
    sql += TypeCondition(mysql, op, types, "s.");
    std::vector<std::vector<bool>> nulls;
    if (!Query(mysql, sql, rows, &nulls))
        return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (row.size() != 14)
            continue;
        CStudent s;
        s.m_name = row[0];
        s.m_admission = row[1];
        s.m_grade = row[2];
        s.m_class = row[3];
        s.m_school = row[4];
        s.m_remark = row[5];
        s.m_type = row[6];
        s.m_sex = row[7];
        s.m_center = row[8];
        s.m_centerNo = row[9];
        s.m_roomNo = row[10];
        s.m_seatNo = row[11];
        // Only the null mark tells a student without a result row from one with empty text,
        // because Query turns both into an empty CString.
        s.m_hasSheet = nulls[i][12] ? 0 : 1;
        s.m_sheetPath = row[13];
        // Keyed by number, so if the join yields several rows for one student, the last one read
        // stays.
        students[s.m_admission] = s;
    }
    return !students.empty();
}

// The error table's path text: "\" written "/", then "//" written "/".
CString ErrorPath(CString path) {
    // The loop is needed because one pass over "///" still leaves "//". For example,
    // "D:\scan\\a.jpg" becomes "D:/scan//a.jpg" and then "D:/scan/a.jpg".
    path.Replace("\\", "/");
    while (path.Find("//") >= 0)
        path.Replace("//", "/");
    return path;
}

// The row gets the normalised path, while the on-screen list gets the text in shown as it came. A
// refused row is still listed, so the operator sees the sheet.
int WriteError(CMySQLOperation& op, std::vector<ScanErrorEntry>* errors, int type, const CString& path,
               const CString& shown, int wayFlag, int messageId) {
    const ErrorRowWrite written = WriteErrorRowOnce(op, type, ErrorPath(path), wayFlag);
    // The row of a sheet read again is there and listed already.
    if (written == ErrorRowWrite::Known)
        return kMatchErrorKnown;
    if (errors)
        errors->push_back({messageId, shown});
    // A refused row must not let the run count the sheet as done.
    return written == ErrorRowWrite::Written ? 0 : kMatchRowRefused;
}

// The stored row's result-table image path for the number, if any; false
// when the query failed.
bool StoredPath(CMySQLOperation& connection, const CString& admission, bool& found, CString& path) {
    // The return value says whether the look-up worked and found says what it saw; callers must
    // test the first before relying on the second.
    found = false;
    const CString table = QuoteIdentifier(connection.m_result_info);
    if (table.IsEmpty())
        return true;
    std::vector<std::vector<CString>> rows;
    if (!Query(connection.m_mysql,
               "SELECT " + QuoteIdentifier(connection.m_image_path) + " FROM " + table + " WHERE " +
                   QuoteIdentifier(connection.m_stu_admission) + " = " + QuoteValue(connection.m_mysql, admission) +
                   " LIMIT 1",
               rows))
        return mysql_errno(connection.m_mysql) == 1146;  // no table yet: nothing stored
    if (!rows.empty() && !rows[0].empty()) {
        found = true;
        path = rows[0][0];
    }
    return true;
}

}  // namespace

// A row counts as the same only when type, path and way_flag all agree, so one image can still
// have a row for each kind of error.
ErrorRowWrite WriteErrorRowOnce(CMySQLOperation& op, int type, const CString& path, int wayFlag) {
    CString typeText, way;
    typeText.Format("%d", type);
    way.Format("%d", wayFlag);
    // A run read again after a crash, a Stop or a restart meets the sheets
    // it recorded as errors once more: their rows are not written twice.
    // The error table is made by its first insert, so a failed look-up
    // (no table yet) only means there is nothing to find.
    const CString table = QuoteIdentifier(op.m_error_info);
    std::vector<std::vector<CString>> rows;
    if (!table.IsEmpty() &&
        Query(op.m_mysql,
              "SELECT 1 FROM " + table + " WHERE " + QuoteIdentifier(op.m_error_type) + " = " + typeText +
                  " AND " + QuoteIdentifier(op.m_image_path) + " = " +
                  QuoteValue(op.m_mysql, ToStoredPath(path)) + " AND `way_flag` = " + way + " LIMIT 1",
              rows) &&
        !rows.empty())
        return ErrorRowWrite::Known;
    const int stored = op.operate_info_null(std::vector<CString>{typeText, path, way}, kTableError, kOpInsert);
    return stored == 1 ? ErrorRowWrite::Written : ErrorRowWrite::Refused;
}

int MatchStudent(CString& name, CString& school, MatchedStudentCache& cache, CStudent* found,
                 const SubjectStudentTypes& types, std::vector<ScanErrorEntry>* errors, CString admission,
                 CString imageList, int matchStudent, int verificationMode, RecognitionCounters* counters,
                 int wayFlag, CMySQLOperation& connection, CString* centreNo,
                 const std::function<bool(const CString&)>& isThisSheet) {
    // std::mutex is not recursive and stays locked until return, so the isThisSheet callback must
    // not call back into this cache.
    std::lock_guard<std::mutex> lock(cache.m_mutex);
    CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    // Holds the number until a student is matched, so the error and same-sheet results return it
    // in place of a name.
    name = admission;
    // Returns 0 for a newly written error row, or the known or refused code from WriteError. The
    // counter rises in each case, even when the row was there before.
    auto abnormal = [&]() {
        parms.extra_code = "001";
        if (centreNo)
            *centreNo = "001";
        if (counters)
            ++counters->abnormal;
        return WriteError(connection, errors, 1, imageList, imageList, wayFlag, kMsgAdmissionAbnormal);
    };
    // Both paths go into one text, the stored sheet first: "a.jpg" met again as "b.jpg" gives
    // "a.jpg?b.jpg".
    auto duplicate = [&](const CString& stored) {
        if (centreNo)
            *centreNo = parms.extra_code;
        if (counters)
            ++counters->duplicate;
        return WriteError(connection, errors, 2, stored + "?" + imageList, stored + "?" + imageList, wayFlag,
                          kMsgAdmissionRepeated);
    };
    // A sheet read again (after a crash, or by a resumed run) is not a
    // repeat of itself.
    auto thisSheet = [&](const CString& stored) {
        return ErrorPath(stored) == ErrorPath(imageList) || (isThisSheet && isThisSheet(stored));
    };
    // An unread digit leaves a "."; a number that cannot name the sheet's
    // folder cannot be filed either.
    if (admission.IsEmpty() || admission.Find('.') >= 0 || !IsSafePathComponent(admission))
        return abnormal();
    // Without matching, the student cache is not touched: the result table alone decides, and
    // school and found stay as they were.
    if (matchStudent != 1) {
        bool stored = false;
        CString storedPath;
        // A failed query must not pass for "nothing stored", or a repeated sheet would be accepted
        // as new.
        if (!StoredPath(connection, admission, stored, storedPath))
            return kMatchRowRefused;
        if (stored)
            return thisSheet(storedPath) ? kMatchSameSheet : duplicate(storedPath);
        if (centreNo)
            *centreNo = parms.extra_code;
        return 1;
    }
    // Filled only while empty, so in modes 1 and 2 the first sheet fixes the centre or room for
    // those after it. A later number from outside that scope is not found and ends as abnormal
    // until the cache is cleared. A failed fill leaves the map empty, and the next sheet tries
    // again.
    if (cache.m_students.empty() &&
        !FillCache(cache.m_students, cache.m_scope, connection, types, admission, verificationMode))
        cache.m_students.clear();
    const auto it = cache.m_students.find(admission);
    if (it == cache.m_students.end())
        return abnormal();
    CStudent& student = it->second;
    // A student already marked in the cache needs no query.
    if (student.m_hasSheet != 1) {
        // Another station may have stored the student's sheet since the
        // cache was filled.
        bool stored = false;
        CString storedPath;
        if (!StoredPath(connection, admission, stored, storedPath))
            return kMatchRowRefused;
        if (stored) {
            // Kept in the cache, so the next sheet with this number is judged without another
            // query.
            student.m_hasSheet = 1;
            student.m_sheetPath = storedPath;
        }
    }
    if (student.m_hasSheet == 1) {
        // Tested before the repeat branch, since a resumed run finds its own stored path here and
        // would otherwise be reported as a duplicate.
        if (thisSheet(student.m_sheetPath)) {
            parms.extra_code = student.m_centerNo.IsEmpty() ? CString("001") : student.m_centerNo;
            if (centreNo)
                *centreNo = parms.extra_code;
            return kMatchSameSheet;
        }
        return duplicate(student.m_sheetPath);
    }
    // Reached only once no stored sheet is known. The student is not marked as having one here;
    // that waits for MarkFiled, so a match that is never filed does not block a later sheet.
    name = student.m_name;
    school = student.m_school;
    parms.extra_code = student.m_centerNo.IsEmpty() ? CString("001") : student.m_centerNo;
    if (centreNo)
        *centreNo = parms.extra_code;
    // A copy, so it stays valid after the lock is released and the cache is cleared.
    if (found)
        *found = student;
    return 1;
}
