// The figures of the scan summary: expected, scanned and missing students of
// the hall, sheets per status flag and error rows per type, counted in the
// exam database when the summary opens.
#pragma once

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/scan/screen/ScreenStrings.h"

struct ScanSummaryQuery {
    CString resultTable, errorTable;
    int matchStudent = 0;      // the subject matches sheets to students
    int containAll = 0;        // the subject's type contains all subjects
    int verificationMode = 0;  // 1 by centre, 2 by room, else none
    CString centreNo, roomNo;
    CString typeName;      // the subject's type name
    CString allTypesName;  // the type that contains all subjects ("" none)
};

struct ScanSummaryCounts {
    int total = 0, actual = 0, notScanned = 0;
    int blank = 0, borderline = 0, absent = 0, discipline = 0, electiveBorderline = 0;
    int numberAbnormal = 0, numberRepeated = 0, anchorAbnormal = 0;
};

// 0 with the counts; 104 / 105 when the database cannot be reached and
// kMsgSummaryNotCounted when a count query fails (the counts are then not
// figures to show). A student counts once however many result rows carry
// the number. A subject without rows yet (no tables) counts 0.
int CountScanSummary(const CMySQLOperation& settings, const CString& examDb, const ScanSummaryQuery& query,
                     ScanSummaryCounts& counts);
