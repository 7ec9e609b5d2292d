/*
 * Loads a workbook sheet's headings for column mapping, then writes its rows as students into the
 * exam database. LoadWorkbookSheet supplies the headings plus a closing "NULL" entry, CheckMapping
 * turns the chosen entries into zero-based columns, and RunStudentImport reads those columns row
 * by row. Complete rows go to stu_info and rejected ones to stu_error_info, inside transactions
 * committed in batches. The caller takes part through callbacks, which run on the importing
 * thread: duplicate questions, progress and the abandon flag. CopyStudentsFromExam is the separate
 * route that copies the table from another exam.
 */
#include "ui/project/students/StudentImport.h"

#include "afx/stringtable.h"

#include <mysql.h>

#include <set>

#include "excel/OptExcel.h"
#include "ui/project/students/StudentSql.h"

namespace students {

namespace {

// Compared with the sheet row, not the student count: the first batch commit comes at sheet row
// 5000, after 4999 students.
constexpr int kCommitEvery = 5000;
const char* const kCorrectTable = "stu_info";
const char* const kErrorTable = "stu_error_info";

bool EndsWith(const CString& text, const char* tail) {
    const CString t(tail);
    return text.GetLength() >= t.GetLength() && text.Right(t.GetLength()) == t;
}

CString Cell(COptExcel& excel, int row, int column) {
    // Rows and columns count from 1 here. Trimming makes a cell of blanks count as empty.
    CString value = excel.GetCellValue(row, column);
    value.Trim();
    return value;
}

// Inserts one student row into `table`; true when the server stored it.
bool InsertRow(CMySQLOperation& op, const char* table, const std::vector<CString>& values) {
    // The statement builder takes its table name from m_stu_info, so the name is switched for this
    // one statement and put back at once for the code that follows.
    op.m_stu_info = table;
    const CString sql = op.operate_table(values, kTableStudent, kOpInsert);
    op.m_stu_info = kCorrectTable;
    return ExecuteSql(op, sql);
}

}  // namespace

constexpr int kTextImportProgress = 39993;

CString ImportProgress::Text() const {
    // Errors are part of `done`, so the correct count is the difference: 10 done with 3 errors
    // shows 7 correct.
    CString text;
    // The wording differs by language; the numbers stay in this order.
    text.Format(LoadStringById(kTextImportProgress).GetString(), done, total, done - errors, errors);
    return text;
}

WorkbookLoad LoadWorkbookSheet(const CString& path, int sheetIndex, WorkbookSheetInfo& info) {
    // Reset first, so a failed load does not leave the previous workbook's sheets and headings
    // behind.
    info = WorkbookSheetInfo();
    COptExcel excel;
    if (path.IsEmpty() || !excel.InitExcel())
        return WorkbookLoad::kNoPath;
    if (!excel.OpenExcelBook(path))
        return WorkbookLoad::kOpenFailed;
    const int sheets = excel.GetSheetsCount();
    for (int s = 1; s <= sheets; ++s)
        info.sheetNames.push_back(excel.GetSheetName(s));
    // The caller counts sheets from 0, the workbook from 1.
    excel.SelectSheet(sheetIndex + 1);
    excel.GetRangeIndex(info.rows, info.columns);
    for (int c = 1; c <= info.columns; ++c)
        info.headers.push_back(excel.GetCellValue(1, c));
    // Added after the real columns, so its index equals info.columns and can stand for "no column
    // chosen".
    info.headers.push_back("NULL");
    return WorkbookLoad::kLoaded;
}

int DefaultFieldChoice(int field, int headerCount) {
    // Field 0 starts at the second column, and fields beyond the headings fall on the last entry,
    // "NULL". With 5 headings, field 2 gets index 3, while field 3 and field 9 both get 4.
    return field + 1 < headerCount ? field + 1 : headerCount - 1;
}

MappingCheck CheckMapping(const std::vector<int>& selections, int nullIndex) {
    MappingCheck check;
    for (int selection : selections) {
        // Stops at the first unmapped field, keeping the fields before it: {1, 2, 5, 3} with
        // nullIndex 5 gives mapped {1, 2}. Duplicates are not tested in that case.
        if (selection == nullIndex || selection < 0) {
            check.hitNull = true;
            return check;
        }
        check.mapped.push_back(selection);
    }
    // A set drops repeats, so a smaller size means one column was chosen twice: {1, 2, 2} leaves 2
    // of 3.
    const std::set<int> distinct(check.mapped.begin(), check.mapped.end());
    check.duplicate = distinct.size() != check.mapped.size();
    return check;
}

ImportResult RunStudentImport(const ImportRequest& request, const ImportCallbacks& callbacks) {
    ImportResult result;
    CMySQLOperation op = request.database;
    if (const int failed = OpenExamDatabase(op, request.alias)) {
        result.messageId = failed;
        return result;
    }
    op.m_stu_info = kCorrectTable;
    ExecuteSql(op, op.create_table(kTableStudent));
    // Fails harmlessly when the index exists already.
    ExecuteSql(op, "create index StudentID on " + Name(kCorrectTable) + "(stu_admission);");
    // create_table follows m_stu_info too, so switching the name gives the rejected rows a table
    // of the same layout.
    op.m_stu_info = kErrorTable;
    ExecuteSql(op, op.create_table(kTableStudent));
    op.m_stu_info = kCorrectTable;

    // Read once: rows of this import never count as existing students.
    std::set<CString> existing;
    op.select_info_null(existing, "select stu_admission from stu_info;");

    COptExcel excel;
    excel.m_readAll = 1;
    if (!excel.InitExcel()) {
        op.close();
        return result;
    }
    const CString& path = request.path;
    if (path.IsEmpty()) {
        op.close();
        result.messageId = 184;
        return result;
    }
    if (!EndsWith(path, ".xls") && !EndsWith(path, ".xlsx")) {
        op.close();
        result.messageId = 185;
        return result;
    }
    if (!excel.OpenExcelBook(path)) {
        op.close();
        result.messageId = 181;
        return result;
    }
    // Without the admission column no row can be checked or stored.
    if (request.mapped.size() <= kFieldAdmission) {
        op.close();
        result.messageId = 293;
        return result;
    }
    excel.SelectSheet(request.sheetIndex + 1);
    int rows = 0;
    int columns = 0;
    excel.GetRangeIndex(rows, columns);
    // Called after the refusals above, so the caller is not told of a start when the import cannot
    // run.
    if (callbacks.started)
        callbacks.started();

    // Without autocommit the rows are committed in batches, and the savepoints below need an open
    // transaction to work in.
    mysql_autocommit(op.m_mysql, 0);
    int errors = 0;
    // The starting value means "ask", not an answer already given. kReplace and kKeep apply to one
    // row and lead to a new question at the next duplicate; the two "all" answers stick for the
    // rest of the run.
    int remembered = kReplace;
    ImportProgress progress;
    // Sheet row 1 holds the headings, so 101 rows are 100 students; an empty sheet gives 0.
    progress.total = rows > 1 ? rows - 1 : 0;
    for (int i = 2; i <= rows; ++i) {
        // Checked between rows, so a student is not left half written; the rows already handled
        // are committed after the loop.
        if (callbacks.abandon && callbacks.abandon->load())
            break;
        const CString admission = Cell(excel, i, request.mapped[kFieldAdmission] + 1);
        bool errorRow = false;
        bool replace = false;
        if (existing.count(admission)) {
            if (remembered == kReplace || remembered == kKeep) {
                // With no callback, or an answer outside the enum's range, the existing student is
                // kept.
                int answer = callbacks.askDuplicate ? callbacks.askDuplicate(admission) : kKeep;
                if (answer < kReplace || answer > kKeepAll)
                    answer = kKeep;
                remembered = answer;
            }
            replace = remembered == kReplace || remembered == kReplaceAll;
            // Keeping the existing student sends the incoming row to the error table.
            errorRow = !replace;
        }
        std::vector<CString> values;
        values.reserve(request.mapped.size());
        for (size_t field = 0; field < request.mapped.size(); ++field) {
            CString value = Cell(excel, i, request.mapped[field] + 1);
            if (value.IsEmpty()) {
                // A blank in a field before the centre becomes the text "NULL" and rejects the
                // row. From the centre onwards a blank becomes "001" and the row can still count
                // as correct.
                if (field < kFieldCentre) {
                    value = "NULL";
                    errorRow = true;
                } else {
                    value = "001";
                }
            }
            values.push_back(value);
        }

        const char* table = errorRow ? kErrorTable : kCorrectTable;
        bool stored = false;
        if (replace) {
            // The old rows go only together with the new one being written.
            ExecuteSql(op, "SAVEPOINT replace_student;");
            stored = ExecuteSql(op, "DELETE FROM " + Name(kCorrectTable) +
                                        " WHERE stu_admission = " + Quote(op, admission) + ";") &&
                     InsertRow(op, table, values);
            if (!stored) {
                // Undoes this student's statements alone and leaves the earlier rows of the batch
                // in place.
                ExecuteSql(op, "ROLLBACK TO SAVEPOINT replace_student;");
                // Kept aside as a rejected row when the error table takes it.
                if (!errorRow)
                    InsertRow(op, kErrorTable, values);
                errorRow = true;
            }
            // Rolling back to a savepoint does not remove it, so it is released on both outcomes.
            ExecuteSql(op, "RELEASE SAVEPOINT replace_student;");
        } else {
            stored = InsertRow(op, table, values);
        }
        // A row that could not be stored is never counted as correct.
        if (errorRow || !stored)
            ++errors;
        else
            ++result.correct;

        if (i % kCommitEvery == 0) {
            mysql_commit(op.m_mysql);
            mysql_autocommit(op.m_mysql, 0);
        }
        if (i == rows)
            mysql_commit(op.m_mysql);
        // The heading row is not a student, so sheet row 2 reports 1 done, while `position` keeps
        // the sheet row.
        progress.done = i - 1;
        progress.errors = errors;
        progress.position = i;
        if (callbacks.progress)
            callbacks.progress(progress);
    }
    // Needed for an abandoned run, which leaves the loop without reaching the commit at the last
    // row.
    mysql_commit(op.m_mysql);
    mysql_autocommit(op.m_mysql, 1);
    op.close();
    result.errors = errors;
    result.last = progress;
    // Id 0 marks an abandoned run, even if the flag was raised after the last row.
    result.messageId = (callbacks.abandon && callbacks.abandon->load()) ? 0 : 183;
    return result;
}

bool CopyStudentsFromExam(CMySQLOperation database, const CString& target, const CString& source) {
    database.m_stu_info = kCorrectTable;
    database.m_database.Empty();  // both databases are named in the statement
    // The same table name is used on both sides; the copy counts as successful when the call
    // answers 1.
    return database.copy_insert_table(target, database.m_stu_info, source, database.m_stu_info) == 1;
}

}  // namespace students
