/*
 * Supplies the student screen with its data: it plans which slice of the correct and error tables
 * makes up a page, reads it, and carries out inserts, deletes, moves and searches. LoadStudentPage
 * and ReadColumnValues open and close their own connection. The edit and search functions work on
 * one the caller opened with OpenForEdits and must close. In the all view the two tables act as
 * one sequence, correct rows first, and the row where the error part begins is passed on for
 * colouring.
 */
#include "ui/project/students/StudentPages.h"

#include <algorithm>

namespace students {

// Both the SELECT list and the grid columns depend on this order: the id must stay at index 0, and
// fields 1 to 10 land in the grid column of the same index.
const char* const kPageColumns[11] = {"id",        "stu_name",   "stu_admission", "stu_grade",
                                      "stu_class", "stu_school", "stu_remark",    "stu_type",
                                      "stu_sex",   "stu_center", "stu_room_no"};

namespace {

CString ColumnList() {
    CString list;
    for (const char* column : kPageColumns) {
        if (!list.IsEmpty())
            list += ", ";
        list += Name(column);
    }
    return list;
}

// The fixed order by id is what makes offsets meaningful: without it, two pages could repeat or
// miss rows.
CString SelectPage(const char* table, int offset, int count) {
    CString sql;
    sql.Format("SELECT %s FROM %s ORDER BY `id` LIMIT %d,%d;", ColumnList().GetString(),
               Name(table).GetString(), offset, count);
    return sql;
}

}  // namespace

// Every view but the error view gives stu_info, the all view included, so callers that edit must
// rule that one out first.
const char* ViewTable(int view) {
    return view == kViewError ? "stu_error_info" : "stu_info";
}

int PageCount(int total, int pageSize) {
    if (pageSize < 1 || total <= 0)
        return 0;
    // Rounds up: with 50 per page, 100 rows give 149 / 50 = 2 pages and 101 rows give 150 / 50 =
    // 3.
    return (total + pageSize - 1) / pageSize;
}

std::vector<PageSegment> PlanPage(int view, int page, int pageSize, int correct, int error) {
    std::vector<PageSegment> segments;
    if (pageSize < 1 || page < 1)
        return segments;
    // Multiplied in 64 bits because a large page size and page number can exceed an int. An offset
    // that does not fit gives an empty plan.
    const long long offset = static_cast<long long>(pageSize) * (page - 1);
    if (offset > 0x7fffffff)
        return segments;
    const int o = static_cast<int>(offset);
    switch (view) {
        case kViewCorrect:
            segments.push_back({false, o, pageSize});
            break;
        case kViewError:
            segments.push_back({true, o, pageSize});
            break;
        default:
            if (o + static_cast<long long>(pageSize) <= correct) {
                segments.push_back({false, o, pageSize});
            } else if (o < correct) {
                // The page straddles both tables. With 120 correct rows, page 3 of 50 starts at
                // 100: 20 rows come from the correct table and 30 from the start of the error
                // table.
                const int fromCorrect = correct - o;
                segments.push_back({false, o, fromCorrect});
                segments.push_back({true, 0, pageSize - fromCorrect});
            } else {
                // Past the correct rows the offset counts within the error table: page 4 of the
                // same example starts at 150, so at error row 30.
                segments.push_back({true, o - correct, pageSize});
            }
            break;
    }
    (void)error;
    return segments;
}

// Returns 0 when the page was read, -1 when there is no stu_info table, or the code from
// OpenExamDatabase. The result is reset first, so a failed open leaves zero counts.
int LoadStudentPage(CMySQLOperation database, const CString& alias, int view, int page, int pageSize,
                    StudentPage& out) {
    out = StudentPage();
    pageSize = std::max(pageSize, 1);
    CMySQLOperation op = database;
    if (const int failed = OpenExamDatabase(op, alias))
        return failed;
    FieldRows exists;
    // The escaped underscore matches only itself; a bare one is a LIKE wildcard for any single
    // character.
    const bool haveTable = QueryRows(op, "SHOW TABLES LIKE 'stu\\_info';", exists) && !exists.empty();
    // A count that cannot be read (a missing table) is 0.
    if (view == kViewAll || view == kViewCorrect)
        out.correct = QueryInt(op, "select count(*) from stu_info;");
    // A table outside the view is not counted and stays 0.
    if (view == kViewAll || view == kViewError)
        out.error = QueryInt(op, "select count(*) from stu_error_info;");
    out.total = view == kViewCorrect ? out.correct : view == kViewError ? out.error : out.correct + out.error;
    out.pageCount = PageCount(out.total, pageSize);
    if (!haveTable) {
        op.close();
        return -1;
    }
    int correctRows = 0;
    for (const PageSegment& segment : PlanPage(view, page, pageSize, out.correct, out.error)) {
        FieldRows rows;
        // A segment that is empty or cannot be read is skipped, and the rest of the page is still
        // returned.
        if (segment.count <= 0 ||
            !QueryRows(op,
                       SelectPage(ViewTable(segment.errorTable ? kViewError : kViewCorrect), segment.offset,
                                  segment.count),
                       rows))
            continue;
        // Counts the correct rows really read, not those planned, so the red part starts at the
        // right row.
        if (!segment.errorTable)
            correctRows += static_cast<int>(rows.size());
        out.rows.insert(out.rows.end(), rows.begin(), rows.end());
    }
    op.close();
    out.numbered = view != kViewError;
    // Numbering runs on across pages: page 3 of 50 starts at 101.
    out.firstNumber = pageSize * (page - 1) + 1;
    out.redFrom = view == kViewAll       ? correctRows
                  : view == kViewCorrect ? static_cast<int>(out.rows.size())
                                         : 0;
    return 0;
}

// A field holding the text NULL counts as empty too. The returned count lets the caller tell a
// wholly empty entry from a partly filled one.
int NormaliseStudentValues(std::vector<CString>& values) {
    int nulls = 0;
    for (CString& value : values) {
        if (value.IsEmpty() || value == "NULL") {
            value = "NULL";
            ++nulls;
        }
    }
    return nulls;
}

int OpenForEdits(CMySQLOperation& op, const CString& alias) {
    return OpenExamDatabase(op, alias);
}

bool InsertStudent(CMySQLOperation& op, const std::vector<CString>& values) {
    op.m_stu_info = "stu_info";
    // A list of any other length than eight is refused before a statement is built.
    return values.size() == 8 && ExecuteSql(op, op.operate_table(values, kTableStudent, kOpInsert));
}

bool DeleteStudentById(CMySQLOperation& op, const char* table, const CString& id) {
    return ExecuteSql(op, "DELETE FROM " + Name(table) + " WHERE `id` = " + Quote(op, id) + ";");
}

// Inserts before deleting, so a failed insert leaves the error row in place and the student is not
// lost.
int MoveErrorRow(CMySQLOperation& op, const CString& id, const std::vector<CString>& values) {
    if (!InsertStudent(op, values))
        return 61418;
    return DeleteStudentById(op, "stu_error_info", id) ? 0 : 61391;
}

bool ClearViewTable(CMySQLOperation& op, int view) {
    return ExecuteSql(op, "delete from " + Name(ViewTable(view)) + ";");
}

// `condition` must be a complete SQL expression, as it becomes the whole WHERE part. There is no
// LIMIT, so every match comes back.
bool SearchStudents(CMySQLOperation& op, int view, const CString& condition, FieldRows& rows) {
    CString sql;
    sql.Format("SELECT %s FROM %s WHERE %s ORDER BY `id`;", ColumnList().GetString(),
               Name(ViewTable(view)).GetString(), condition.GetString());
    return QueryRows(op, sql, rows);
}

int ReadColumnValues(CMySQLOperation database, const CString& alias, const CString& column,
                     std::vector<CString>& values) {
    values.clear();
    CMySQLOperation op = database;
    if (const int failed = OpenExamDatabase(op, alias))
        return failed;
    FieldRows rows;
    // An empty column name skips the query, and the caller gets 0 with no values.
    if (!column.IsEmpty())
        QueryRows(op, "SELECT DISTINCT " + Name(column) + " FROM " + Name("stu_info") + ";", rows);
    op.close();
    for (const auto& row : rows)
        if (!row.empty())
            values.push_back(row[0]);
    return 0;
}

}  // namespace students
