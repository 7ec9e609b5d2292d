/*
 * Works on the digit ranges that cut centre and room codes out of admission numbers.
 * ReadDigitCount supplies the digit limit that ValidateAdmissionRanges checks against, and
 * RunAdmissionLayout takes ranges that have passed that check, since it does not test them again.
 * Both database functions work on copies of the connection they are given and return the failure
 * code at once when the exam database cannot be opened.
 */
#include "ui/project/students/AdmissionLayout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "ui/project/students/StudentSql.h"

namespace students {

int ReadDigitCount(CMySQLOperation database, const CString& alias, int& digits) {
    digits = 0;
    CMySQLOperation op = database;
    if (const int failed = OpenExamDatabase(op, alias))
        return failed;
    FieldRows rows;
    QueryRows(
        op,
        "SELECT DISTINCT(LENGTH(" + Name(op.m_info_stu_admission) + ")) FROM " + Name(op.m_stu_info) + ";",
        rows);
    op.close();
    // INT_MAX stands for "no length seen": empty values are skipped, and if nothing else turns up
    // the result is 0.
    int shortest = INT_MAX;
    for (const auto& row : rows)
        if (!row.empty() && !row[0].IsEmpty())
            shortest = std::min(shortest, std::atoi(row[0].GetString()));
    digits = shortest == INT_MAX ? 0 : shortest;
    return 0;
}

int ValidateAdmissionRanges(const AdmissionRanges& r, int digits) {
    // A centre start of 0 makes both products 0 and gives 61357. Centre 1 to 0 with a room end of
    // 5 gives products 0 and 5, so it passes here and is refused below as 61358.
    if (r.centreStart * r.centreEnd == 0 && r.centreStart * r.roomEnd == 0)
        return 61357;
    if (!(r.centreStart >= 1 && r.centreStart <= r.centreEnd && r.centreEnd >= 1 && r.centreEnd <= digits))
        return 61358;
    // Unlike the centre, the room may stay at 0 to 0.
    if (!(r.roomStart >= 0 && r.roomEnd >= 0 && r.roomStart <= r.roomEnd && r.roomEnd <= digits &&
          r.roomStart <= digits))
        return 61359;
    if (!(r.remarkStart >= 0 && r.remarkEnd >= 0 && r.remarkStart <= r.remarkEnd && r.remarkEnd <= digits &&
          r.remarkStart <= digits))
        return 61360;
    return 0;
}

int RunAdmissionLayout(CMySQLOperation database, const CString& alias, const AdmissionRanges& r,
                       const std::atomic<int>& stop, const std::function<void(const CentreCount&)>& onLine) {
    CMySQLOperation op = database;
    if (const int failed = OpenExamDatabase(op, alias))
        return failed;
    const CString table = Name(op.m_stu_info);
    const CString admission = Name(op.m_info_stu_admission);
    CString centreCode;
    // SUBSTR takes a start and a length: digits 3 to 5 become SUBSTR(x,3,3).
    centreCode.Format("SUBSTR(%s,%d,%d)", admission.GetString(), r.centreStart,
                      r.centreEnd - r.centreStart + 1);
    CString roomCode;
    roomCode.Format("SUBSTR(%s,%d,%d)", admission.GetString(), r.roomStart, r.roomEnd - r.roomStart + 1);

    // School and centre code as two fields, so a comma in a school's name
    // stays in the name.
    FieldRows centres;
    QueryRows(op, "SELECT DISTINCT " + Name(op.m_stu_school) + ", " + centreCode + " FROM " + table + ";",
              centres);
    for (const auto& row : centres) {
        // Looked at between lines, so a line once begun is still counted and handed over.
        if (stop.load() == 1)
            break;
        CentreCount line;
        line.school = row.size() > 0 ? row[0] : CString();
        line.centre = row.size() > 1 ? row[1] : CString();
        const CString where =
            " FROM " + table + " WHERE " + centreCode + " = " + Quote(op, line.centre) + ";";
        line.rooms = QueryInt(op, "SELECT COUNT(DISTINCT " + roomCode + ")" + where);
        line.students = QueryInt(op, "SELECT COUNT(*)" + where);
        if (onLine)
            onLine(line);
    }
    op.close();

    // Written whether or not the counting was stopped.
    CMySQLOperation writer = database;
    writer.m_database.Empty();
    writer.insert_stu_exam({r.centreStart, r.centreEnd, r.roomStart, r.roomEnd, r.remarkStart, r.remarkEnd},
                           alias);
    return 0;
}

}  // namespace students
