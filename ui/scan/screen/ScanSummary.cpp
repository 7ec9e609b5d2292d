/*
 * Counts the figures of the scan summary straight from the exam database. CountScanSummary
 * connects, checks which of the subject's two tables exist, and then runs up to three count
 * queries whose columns Counts writes into the result fields by position. A missing table leaves
 * its figures at 0, while a failing query ends the count with a message id.
 */
#include "ui/scan/screen/ScanSummary.h"

#include <mysql.h>

#include <cstdlib>

#include "ui/scan/screen/SubjectData.h"

using namespace screen_sql;

namespace {

// Asking first keeps a subject without tables apart from a real query failure. DATABASE() is the
// exam database that Open selected, and exists is set only when the query worked.
bool TableExists(MYSQL* m, const CString& table, bool& exists) {
    std::vector<std::vector<CString>> rows;
    if (!Rows(m,
              "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME "
              "= " +
                  Quote(m, table),
              rows))
        return false;
    exists = !rows.empty() && !rows[0].empty() && std::atoi(rows[0][0].GetString()) > 0;
    return true;
}

// Runs a count query and reads its one row into the given fields.
bool Counts(MYSQL* m, const CString& sql, std::initializer_list<int*> fields) {
    std::vector<std::vector<CString>> rows;
    if (!Rows(m, sql, rows))
        return false;
    if (rows.empty())
        return true;
    size_t i = 0;
    for (int* field : fields) {
        if (i < rows[0].size())
            *field = std::atoi(rows[0][i].GetString());
        ++i;
    }
    return true;
}

}  // namespace

int CountScanSummary(const CMySQLOperation& settings, const CString& examDb, const ScanSummaryQuery& query,
                     ScanSummaryCounts& counts) {
    // Resets the figures, so nothing from an earlier call survives an early return.
    counts = ScanSummaryCounts();
    CMySQLOperation op;
    if (const int rc = Open(op, settings, examDb); rc != 0)
        return rc;
    Closer closer(op);
    MYSQL* m = op.m_mysql;
    const CString result = Name(query.resultTable), error = Name(query.errorTable);
    bool hasResult = false, hasError = false;
    if (result.IsEmpty() || error.IsEmpty() || !TableExists(m, query.resultTable, hasResult) ||
        !TableExists(m, query.errorTable, hasError))
        return kMsgSummaryNotCounted;

    // The left join keeps students without a sheet, with a NULL on the result side that
    // count(distinct) skips. With 30 students, 28 of them scanned and one of those twice, this
    // gives total 30, actual 28 and notScanned 2.
    if (query.matchStudent == 1) {
        // A student with two result rows counts once.
        CString sql =
            "select count(distinct a.stu_admission),count(distinct b.stu_admission) from stu_info a ";
        // Without a result table the join condition is never true, so the students are still
        // counted as expected and the scanned figure is 0.
        sql += hasResult ? "left join " + result + " b on a.stu_admission=b.stu_admission"
                         : CString("left join (select null as stu_admission) b on 1=0");
        const CString centre = Quote(m, query.centreNo), room = Quote(m, query.roomNo);
        const CString types = Quote(m, query.typeName) + "," + Quote(m, query.allTypesName);
        // A subject whose type contains all subjects expects every student, narrowed only by
        // centre or room. Otherwise the student's type must be the subject's own or the
        // all-subjects type.
        if (query.containAll == 1) {
            if (query.verificationMode == 1)
                sql += " where a.stu_center_no=" + centre;
            else if (query.verificationMode == 2)
                sql += " where a.stu_center_no=" + centre + " and a.stu_room_no=" + room;
        } else {
            if (query.verificationMode == 1)
                sql += " where a.stu_center_no=" + centre + " and a.stu_type in(" + types + ")";
            else if (query.verificationMode == 2)
                sql += " where a.stu_center_no=" + centre + " and a.stu_room_no=" + room +
                       " and a.stu_type in(" + types + ")";
            else
                sql += " where a.stu_type=" + Quote(m, query.typeName) +
                       " or a.stu_type=" + Quote(m, query.allTypesName);
        }
        if (!Counts(m, sql + ";", {&counts.total, &counts.actual}))
            return kMsgSummaryNotCounted;
        // Without student matching this is never reached: actual is then the plain number of
        // result rows, repeats included, and total and notScanned stay 0.
        counts.notScanned = counts.total - counts.actual;
    } else if (hasResult && !Counts(m, "select count(*) from " + result + " ;", {&counts.actual})) {
        return kMsgSummaryNotCounted;
    }

    // A case without else gives NULL, which count skips, so each column counts the rows with its
    // flag set. A sheet with two flags appears in two figures.
    if (hasResult &&
        !Counts(m,
                "select count(case when status_null=1 then 1 end),count(case when status_mult=1 then 1 end),"
                "count(case when status_absent=1 then 1 end),count(case when status_discipline=1 then 1 end),"
                "count(case when status_option=1 then 1 end) from " +
                    result + ";",
                {&counts.blank, &counts.borderline, &counts.absent, &counts.discipline,
                 &counts.electiveBorderline}))
        return kMsgSummaryNotCounted;
    if (hasError &&
        !Counts(m,
                "select count(case when error_type=1 then 1 end),count(case when error_type=2 then 1 "
                "end),count(case when error_type=3 then 1 end) from " +
                    error + ";",
                {&counts.numberAbnormal, &counts.numberRepeated, &counts.anchorAbnormal}))
        return kMsgSummaryNotCounted;
    return 0;
}
