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

// Names of a workbook's sheets and the header row of one sheet.
struct WorkbookSheetInfo {
    std::vector<CString> sheetNames;
    // Texts of row 1, columns 1 to the column count, then "NULL".
    std::vector<CString> headers;
    int rows = 0;
    int columns = 0;
};

enum class WorkbookLoad { kNoPath, kOpenFailed, kLoaded };

// Opens `path`, selects sheet `sheetIndex` (0-based) and reads its sheet
// names, used range and header row.
WorkbookLoad LoadWorkbookSheet(const CString& path, int sheetIndex, WorkbookSheetInfo& info);

// The header a field list starts on: header field + 1 when there is one,
// else the last entry ("NULL").
int DefaultFieldChoice(int field, int headerCount);

// The mapping check over the ten lists' selections. The walk ends at the
// first list on `nullIndex` (the "NULL" entry): `mapped` then holds only
// the fields before it and no duplicate is reported.
struct MappingCheck {
    std::vector<int> mapped;
    bool hitNull = false;
    bool duplicate = false;
};
MappingCheck CheckMapping(const std::vector<int>& selections, int nullIndex);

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
    std::vector<int> mapped;   // 0-based column of each mapped field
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

struct ImportResult {
    // The message to show at the end: 183 done, 104/105 database, 184 empty
    // path, 185 not a workbook name, 181 the workbook cannot be opened; 0
    // when the rows were never reached and nothing needs saying.
    int messageId = 0;
    int correct = 0;  // rows stored in stu_info
    int errors = 0;   // rows sent to stu_error_info or not stored at all
    ImportProgress last;
};

// The import of one sheet. Commits every 5000 sheet rows and at the end.
ImportResult RunStudentImport(const ImportRequest& request, const ImportCallbacks& callbacks);

// Copies the students of the exam database `source` into `target`'s
// stu_info (the eight main columns). True on success.
bool CopyStudentsFromExam(CMySQLOperation database, const CString& target, const CString& source);

}  // namespace students
