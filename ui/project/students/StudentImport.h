// Student import without widgets: reading a workbook's sheets and header
// row, checking the field mapping, and the import itself, which reads every
// data row of a sheet into an exam's stu_info table and sends rows with
// missing fields, or refused duplicates, to stu_error_info. The import runs
// on whatever thread calls it; it asks the operator and reports progress
// only through the callbacks it is given.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

namespace students {

// The ten student fields in mapping order; a stored row holds them in
// this order.
enum StudentField : int {
    kFieldName = 0,
    kFieldAdmission,
    kFieldGrade,
    kFieldClass,
    kFieldSchool,
    kFieldRemark,
    kFieldType,
    kFieldSex,
    kFieldCentre,
    kFieldRoom,
    kFieldCount
};

// The most students one sheet may bring: far more than a school's exam has.
// A sheet with more data rows is refused before its cells are built.
constexpr int kMaxImportStudents = 100000;

// Names of a workbook's sheets and the header row of one sheet.
struct WorkbookSheetInfo {
    std::vector<CString> sheetNames;
    // Texts of row 1, columns 1 to the column count, then "NULL".
    std::vector<CString> headers;
    int rows = 0;
    int columns = 0;
};

enum class WorkbookLoad { kNoPath, kOpenFailed, kTooManyRows, kLoaded };

// Opens `path`, selects sheet `sheetIndex` (0-based) and reads its sheet
// names, used range and header row. A sheet of more than
// kMaxImportStudents data rows gives kTooManyRows.
WorkbookLoad LoadWorkbookSheet(const CString& path, int sheetIndex, WorkbookSheetInfo& info);

// The header a field list starts on: the column whose header names the
// field (for example "姓名", "准考證號", "考點"), else the last entry
// ("NULL": the sheet has no such column).
int DefaultFieldChoice(int field, const std::vector<CString>& headers);

// The mapping check over the ten lists' selections. A list on `nullIndex`
// (the "NULL" entry) leaves its field out of the import; name and
// admission number must be mapped (`missingRequired` otherwise). `mapped`
// holds one entry per field: the column, or -1.
struct MappingCheck {
    std::vector<int> mapped;
    bool missingRequired = false;
    bool duplicate = false;
};
MappingCheck CheckMapping(const std::vector<int>& selections, int nullIndex);

// Why a student value may not be stored: 0 when it may, else the string id
// of the reason (39769 a character that cannot stand in a folder name,
// 39770 a control character). The same rules hold for typed and imported
// students; `field` is a StudentField.
int CheckStudentValue(int field, const CString& value);
// The reason for the first refused value of a row of fields in mapping
// order ("NULL" and empty values pass), as a text naming the field and
// value; empty when every value may be stored.
CString RefusedValueText(const std::vector<CString>& values);

// Answers of the duplicate prompt.
enum DuplicateAnswer : int { kReplace = 0, kReplaceAll = 1, kKeep = 2, kKeepAll = 3 };

struct ImportProgress {
    int done = 0;      // data rows handled
    int total = 0;     // data rows of the sheet
    int errors = 0;    // rows not stored as correct students
    int position = 0;  // sheet row reached (the progress bar's position)
    // "導入進度:done/total  正確:correct 錯誤:errors", in the interface language
    CString Text() const;
};

struct ImportRequest {
    CString path;
    int sheetIndex = 0;
    // 0-based column of each field in mapping order, -1 (or missing at the
    // end) for a field the sheet does not have.
    std::vector<int> mapped;
    CString alias;             // the exam's database
    CMySQLOperation database;  // connection settings; closed
};

struct ImportCallbacks {
    // Asked for an admission number already stored; returns a
    // DuplicateAnswer. Unset: keep.
    std::function<int(const CString& admission)> askDuplicate;
    // After each stored row.
    std::function<void(const ImportProgress&)> progress;
    // Set once the workbook is open and rows are about to be read.
    std::function<void()> started;
    // Set when the import must end early (the window is going away).
    const std::atomic<bool>* abandon = nullptr;
};

// A sheet row not stored as a correct student, and why.
struct RefusedRow {
    int row = 0;  // 1-based sheet row
    CString reason;
};

struct ImportResult {
    // The message to show at the end: 183 done, 104/105 database, 184 empty
    // path, 185 not a workbook name, 181 the workbook cannot be opened,
    // 39765 too many rows, 39766 no name or admission column; 0 when the
    // rows were never reached and nothing needs saying.
    int messageId = 0;
    int correct = 0;  // rows stored in stu_info
    int errors = 0;   // rows sent to stu_error_info or not stored at all
    std::vector<RefusedRow> refused;
    ImportProgress last;
};

// The text shown when an import ends: the message, then each refused row
// with its reason (the first `maxLines`, then how many more).
CString ImportResultText(const ImportResult& result, size_t maxLines = 20);

// The import of one sheet. Commits every 5000 sheet rows and at the end.
ImportResult RunStudentImport(const ImportRequest& request, const ImportCallbacks& callbacks);

// Copies the students of the exam database `source` into `target`'s
// stu_info (the eight main columns). True on success.
bool CopyStudentsFromExam(CMySQLOperation database, const CString& target, const CString& source);

}  // namespace students
