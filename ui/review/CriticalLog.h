// The borderline decision log without windows: the search by the status
// before and after a decision, and the restore that puts a decided sheet's
// borderline flag back.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/review/CriticalDb.h"
#include "ui/review/CriticalRows.h"

// Entries of the two search lists.
enum : int {
    kLogBeforeAny = 5,  // "before" list: 0..3 the kinds 0..3, 4 the elective kind, 5 any
    kLogAfterAny = 4,   // "after" list: 0..3 the decisions, 4 any
};
// The kind an entry of the "before" list stands for; -1 for "any". The
// elective entry sits at position 4 but the log stores the elective kind as 5.
int LogBeforeEntryKind(int entry);

struct LogRow {
    CString id;
    CString admission;
    CString kind;    // previously_status
    CString action;  // operation_type
    CString time;
};

// The rows of the log table in id order: all when both entries are "any";
// by decision when only "before" is "any"; else by the kind the "before"
// entry stands for (whatever "after" says). false with *messageId (104,
// 105, or 61218 when the query fails).
bool SearchLog(const CMySQLOperation& settings, const CriticalTables& tables, int beforeEntry, int afterEntry,
               std::vector<LogRow>& rows, int* messageId);

// What a restore did.
struct RestoreOutcome {
    ResultRow restoredRow;        // the sheet's result row without its id; empty when not read
    int restoredKind = -1;        // the logged kind
    std::vector<int> messageIds;  // 104/105, 61342, 61343, 61344 for the steps that failed
};
// Clears the decision's column (actions 1..3) and sets the logged kind's
// column (kinds 0..5) of the admission's result row, then reads the row
// back. A failing step is recorded and the others still run. The log row,
// the result string, the upload state and the image files stay as they are.
RestoreOutcome RestoreDecision(const CMySQLOperation& settings, const CriticalTables& tables,
                               const LogRow& row);
