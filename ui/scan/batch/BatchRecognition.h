// Batch re-recognition of one subject's sheets that ended in one category:
// a flagged status column of the result table (borderline, blank, absent,
// violation, A/B borderline, elective borderline) or an error category of
// the error table (repeated, abnormal admission number, anchor failure).
// The listed sheets are read again from their page files; a sheet from an
// error category that is recognised now gets its result row and loses its
// error row in the same transaction, a sheet from a status category has its
// listed row updated. Sheets that fail again keep their listed row and add
// none, so a second run does not multiply rows. No widgets: the run reports
// through the run observer, from its own thread.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/scan/run/RecognitionThreadParam.h"

class CExamination;
class CCourse;
class CTempletDataset;

// The categories in the order of the type list (0..8).
enum : int {
    kBatchBorderline = 0,  // status_mult
    kBatchBlank,           // status_null
    kBatchAbsent,          // status_absent
    kBatchViolation,       // status_discipline
    kBatchAbBorderline,    // status_ab
    kBatchElective,        // status_option
    kBatchRepeated,        // error rows of type 2
    kBatchAbnormal,        // error rows of type 1
    kBatchAnchorFailure,   // error rows of type 3
    kBatchTypeCount
};

// Messages of the run besides the run frame's.
enum : int {
    kMsgSheetRepeated = 61308,      // "試卷重複"
    kMsgNumberDiffers = 37210,      // the number read now is not the listed row's
    kMsgEntryShort = 37211,         // fewer page paths than the template has pages
    kMsgOtherSubject = 37212,       // the template data belongs to another subject
    kMsgBatchNotCommitted = 37213,  // the final commit failed
    kMsgBatchStopped = 37214,       // "%s": the run ended on an unexpected error
    kMsgListedRowGone = 37215,      // the listed row is no longer in the table
};

// The string id of a category's name; 0 outside 0..8.
int BatchTypeText(int type);
inline bool IsBatchErrorType(int type) {
    return type >= kBatchRepeated && type < kBatchTypeCount;
}

// One listed sheet.
class CSheetImageEntry {
public:
    // `paths` is the image_path column (page paths joined by ";"), `wayFlag`
    // the way_flag column as text.
    CSheetImageEntry(CString paths, CString wayFlag);

    CString paths;
    std::vector<CString> pages;  // paths split on ";", in order
    int wayFlag = 0;
    // The listed row: its id, and for the status categories the admission
    // number it is stored under. The run changes or deletes exactly this row.
    CString rowId;
    CString admission;
};

// "{subject alias}_{type alias}_result_info" and "..._error_info" (error
// tables are addressed in lower case).
struct BatchTables {
    CString result;
    CString error;
};
BatchTables BatchTablesOf(CCourse* course);

// Reads the sheets of category `type` from the exam database `examAlias`
// into `entries` (replaced only on success; repeated sheets take the paths
// after the first "?"). `settings` are connection settings; the function
// opens and closes its own connection. False when connecting, selecting
// the database or the query failed (a table not made yet is such a failure).
bool LoadBatchEntries(const CMySQLOperation& settings, const CString& examAlias, const BatchTables& tables,
                      int type, std::vector<CSheetImageEntry>& entries);

// What a run works on. The entries are the run's own copy; `stop` is
// shared with the screen (1 = stop after the current sheet).
struct CBatchRunParam {
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    CTempletDataset* dataset = nullptr;
    int type = 0;
    BatchTables tables;
    CMySQLOperation database;  // settings; the run opens its own connection
    std::vector<CSheetImageEntry> entries;
    void* barcodeModule = nullptr;
    // Threads that read sheets ahead of the committing one; 0 = one per core.
    int runThreads = 0;
    std::shared_ptr<std::atomic<int>> stop = std::make_shared<std::atomic<int>>(0);
    // AddErrorRow, AddResultRow, SetProgress ("%d/%d" after each sheet),
    // ShowMessage (refusals and the closing message) and RunEnded (always
    // last, on every path).
    RecognitionRunObserver* observer = nullptr;
};

// Runs every entry through the sheet road again. 0 after a run that ended
// with "完成" (all sheets done or the stop flag seen); 1 when it refused to
// start (61294, 61395, 104, 105) or ended early on the database or an
// unexpected error (a message said which). The stop flag is 1 afterwards.
int BatchRecognitionThreadProc(CBatchRunParam& param);
