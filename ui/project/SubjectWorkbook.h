// The subject dictionary and workbooks: the export of the subjects to an
// Excel 97-2003 workbook, and the import of subjects and subject types from
// a sheet whose columns the operator maps to the four subject fields.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/project/PendingJournal.h"

class CElement;

enum : int {
    kMsgRowsNotImported = 39611,
    kMsgRefusedRow = 39612,
    kMsgExportFailed = 39613,
};

// Writes a header row (162, 163, 164, 169, 166 in the current language) and
// one row per subject of `subjects`: running number, name, alias, type name,
// type alias. A path without the .xls extension gets it. False (with the
// reason in `error`) when the file could not be written; a failed save
// leaves an existing file as it was.
bool ExportSubjects(CElement& subjects, CString path, CString& error, CString* writtenPath = nullptr);

// What the import dialog shows of a workbook: its sheet names and the texts
// of the chosen sheet's first row, followed by "NULL".
struct CWorkbookColumns {
    std::vector<CString> sheets;
    std::vector<CString> headers;
    int rows = 0;
    int columns = 0;
};
// 0, or 181 when the workbook cannot be opened.
int LoadWorkbookColumns(const CString& path, int sheetIndex, CWorkbookColumns& out);

// The mapping check over the field lists (their selected positions, in the
// order name, alias, type name, type alias): a list on "NULL" (position
// `nullIndex`) ends the mapping there.
struct CMappingCheck {
    std::vector<int> mapped;
    bool endedAtNull = false;
    bool duplicate = false;
};
CMappingCheck CheckMapping(const std::vector<int>& selections, int nullIndex);

// One sheet row that was not imported, and why (string id).
struct CRefusedRow {
    int row = 0;
    CString alias;
    int reasonId = 0;
};
struct CSubjectImportResult {
    int messageId = 0;  // 184 no path, 185 not a workbook, 181 cannot be opened; 0 when rows were read
    int subjectsAdded = 0;
    int typesAdded = 0;
    std::vector<CRefusedRow> refused;
};

// Reads rows 2.. of sheet `sheetIndex` (0-based) with the four mapped
// columns (0-based) and appends a type and a subject record for every row
// whose fields pass the dictionary rules and whose type / subject is not yet
// in `types` / `subjects` (as handed in) or earlier in the sheet. Rows with
// an empty or refused field are reported in `refused` and add nothing.
CSubjectImportResult ImportSubjects(const CString& path, int sheetIndex,
                                    const std::vector<int>& mappedColumns, CElement* subjects,
                                    CElement* types, CPendingJournal& subjectJournal,
                                    CPendingJournal& typeJournal);

// The message listing refused rows (39611 with a line 39612 per row).
CString DescribeRefusedRows(const std::vector<CRefusedRow>& refused);
