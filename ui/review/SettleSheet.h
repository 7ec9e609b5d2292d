// Settling one exception sheet as normal, absent or violating, in the order
// that loses nothing: the admission check decides, the sheet is read again
// for the student, and only then are its pages given their names, the
// stored sheet replaced or set aside, the error table's page lists moved
// along and the result (or part-success) row written. A step that fails
// puts the files and page lists back and leaves the exception row as it
// was. No widgets: the review dialog drives it, tests drive it headless.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/review/ExceptionRows.h"
#include "ui/review/SettleFormats.h"
#include "ui/review/SettleWrites.h"

class CCourse;
class CExamination;
class CTempletDataset;

struct SettleContext {
    CMySQLOperation op;  // server settings and the subject's table names
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    CTempletDataset* dataset = nullptr;
    // Whether a student of this type may sit the subject's paper.
    std::function<bool(const CString& studentType)> typeFits;
    // Asked when the number already has another stored sheet; true goes on.
    std::function<bool()> askRepeat;
    std::map<CString, PartSuccessEntry>* partSuccess = nullptr;
    // Recognition flags as the settle starts (copied, never written back).
    bool absentFlag = true;
    bool recoverFlag = false;
    CString centreNo;  // the current centre number, used when students are not matched
};

struct SettleRequest {
    SettleAction action = SettleAction::Normal;
    int typeIndex = 0;  // entry of the type combo (0-5)
    ExceptionRow row;
    CString pages;  // the sheet's page list (the upper one of a repeated pair)
    CString admission;
    CString pageNumber;           // types 3-5: the page typed beside the number
    CString savedSheetAdmission;  // repeated pairs: the number the saved sheet holds
};

struct SettleOutcome {
    bool done = false;
    // Texts to show, in order (a failing step's message, or warnings).
    std::vector<CString> messages;
    CString studentName;
    CString rest;
    CString options;
    CString skewings;
    CString newPages;     // the page names after the move (way code 0)
    CString appendedRow;  // the repeated-sheet row the check added (type index 2)
};

// The message of a failing move: the path and the text of the button's
// table (string 301, or the fixed text).
CString MoveFailureText(SettleAction action, int step, const CString& path);

SettleOutcome SettleSheet(SettleContext& ctx, const SettleRequest& req);

// Where scanned pages are filed: the scan folder, with a drive root or an
// empty setting standing for the home folder.
CString ScanSaveFolder(const CString& configured);
// The exam's cut path with "" and "NULL" meaning none.
CString CutPathOf(const CExamination* exam);
