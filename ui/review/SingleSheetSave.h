// Saving the single exception sheet for the student picked: the sheet is
// read again for that student, its pages move into the scanned-pages
// folder ("<adm>_A", "<adm>_B", ...) with "pic_" copies in the image store,
// and the result row is written. When the student already has a result
// (asked again of the database, since the dialog's student list is a copy)
// and the operator chooses to replace it, the old pages go to the scan
// folder's "temp" and a repeated-sheet error row records both sheets.
// The connection is tried before any file moves; a failing move, copy or
// write puts every file back and writes nothing. No widgets.
#pragma once

#include <functional>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "element/Student.h"

class CCourse;
class CExamination;
class CTempletDataset;

// The batch-scanning screen's counters, in its order, and its scanned and
// unscanned counts.
struct ScanScreenCounters {
    int results = 0, mult = 0, nullAnswers = 0, absent = 0, discipline = 0, ab = 0, option = 0;
    int errors = 0, repeated = 0, admissionErrors = 0, anchorErrors = 0;
    int scanned = 0, unscanned = 0;
    bool operator==(const ScanScreenCounters&) const = default;
};

struct SingleSheetSaveInput {
    CMySQLOperation op;  // server settings and the subject's table names
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    CTempletDataset* dataset = nullptr;  // the dialog's own
    CStudent student;
    CString pages;                // ";"-joined
    int errorKind = 0;            // 0 admission number, 1 repeated sheet, 2 anchors
    bool countForScreen = false;  // a batch-scanning screen takes the counter changes
    CString centreNo;             // names the image-store folder
    // Asked when the student already has a result; true replaces it.
    std::function<bool()> askReplace;
};

struct SingleSheetSaveOutcome {
    bool done = false;
    std::vector<CString> messages;  // what stopped it
    bool replaced = false;
    CString newPages;           // the pages' new names, ";"-joined
    CString setAside;           // replacement: where the old pages went
    ScanScreenCounters change;  // to add to the screen's counters
};

SingleSheetSaveOutcome SaveSingleSheet(const SingleSheetSaveInput& in);

// The counter changes of a save by error kind and mode.
ScanScreenCounters SaveCounterChange(int errorKind, bool replaced);
