// The student screen without widgets: which rows of stu_info and
// stu_error_info make up one page of a view, reading that page, and the
// screen's edits (add, move an error row, delete, clear, search). Rows are
// arrays of fields; field 0 is always the row's id.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/project/students/StudentSql.h"

namespace students {

enum StudentView : int { kViewAll = 0, kViewCorrect = 1, kViewError = 2 };

// The fields a page shows, in grid column order after the id.
extern const char* const kPageColumns[11];

// One stretch of a page: `count` rows of one table from `offset`.
struct PageSegment {
    bool errorTable = false;
    int offset = 0;
    int count = 0;
    bool operator==(const PageSegment&) const = default;
};

// The segments of page `page` (1-based) of `view`, pages of `pageSize`
// rows (at least 1), for the given table sizes. The all view shows the
// stu_info rows first, then those of stu_error_info.
std::vector<PageSegment> PlanPage(int view, int page, int pageSize, int correct, int error);
// Pages needed for `total` rows; at least 1 is never promised (0 rows, 0 pages).
int PageCount(int total, int pageSize);

struct StudentPage {
    int correct = 0;  // rows of stu_info, counted for views 0 and 1
    int error = 0;    // rows of stu_error_info, counted for views 0 and 2
    int total = 0;
    int pageCount = 0;
    FieldRows rows;
    // Rows from this index on are shown in red (rows.size() for none).
    int redFrom = 0;
    // Column 0 shows firstNumber + index when numbered, else the id.
    bool numbered = true;
    int firstNumber = 1;
};

// Reads one page. Returns 0, 104/105, or -1 when the exam database has no
// stu_info table (the page is then left empty but counted).
int LoadStudentPage(CMySQLOperation database, const CString& alias, int view, int page, int pageSize,
                    StudentPage& out);

// Eight values of an added or edited student (name, admission, grade,
// class, school, remark, type, sex): empty values and "NULL" become
// "NULL". Returns how many are "NULL".
int NormaliseStudentValues(std::vector<CString>& values);

// The table a view edits: stu_error_info in the error view, else stu_info.
const char* ViewTable(int view);

// Opens the exam database on `op` and keeps it open for the edits below;
// 0, 104 or 105.
int OpenForEdits(CMySQLOperation& op, const CString& alias);

// Inserts a student into stu_info; true on success.
bool InsertStudent(CMySQLOperation& op, const std::vector<CString>& values);
// Deletes the row of `table` with this id; true when the statement ran.
bool DeleteStudentById(CMySQLOperation& op, const char* table, const CString& id);
// Moves an error row: inserts the values into stu_info and, only then,
// deletes the stu_error_info row `id`. Returns 0, 61418 (insert failed,
// nothing changed) or 61391 (inserted but the error row stays).
int MoveErrorRow(CMySQLOperation& op, const CString& id, const std::vector<CString>& values);
// Deletes every row of the view's table; true on success.
bool ClearViewTable(CMySQLOperation& op, int view);

// The rows of the view's table that meet `condition` (a WHERE condition
// built by BuildWhereClause), with the page's columns. False when the
// query fails.
bool SearchStudents(CMySQLOperation& op, int view, const CString& condition, FieldRows& rows);

// The distinct values of `column` in stu_info, in the server's order, for
// the search's value picker. Returns 0, 104 or 105; a failed query (or an
// empty column name) leaves the list empty.
int ReadColumnValues(CMySQLOperation database, const CString& alias, const CString& column,
                     std::vector<CString>& values);

}  // namespace students
