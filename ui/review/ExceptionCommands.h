// The review's commands beyond the settle, without widgets: the batch kind
// of an error type, the export of the listed sheets' pages, and "<<", in
// which the repeated sheet takes the saved sheet's place.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/review/FileMoves.h"
#include "ui/review/SettleFormats.h"

class CMySQLOperation;

// The batch dialog's kind for the rows of type combo entry `typeIndex`:
// error_type 2 -> 6, 1 -> 7, 3 -> 8; the part-success entries 3-5 give
// 9-11, for which the batch finds no rows.
int BatchKindForTypeIndex(int typeIndex);

struct ExportOutcome {
    std::vector<CString> written;  // the copies made, in order
    std::vector<CString> failed;   // pages that could not be copied
};
// Copies every page of the rows ("id,error_type,pages,way_flag"; the pages
// after "?" for repeated sheets) to "<folder>/<%05d><ext>", the extension
// being that of the row's first page. The number runs from 0 over all
// pages; a name that exists already is skipped by taking the next number.
// A page that cannot be copied for another reason is listed and the
// export goes on with the next page.
ExportOutcome ExportRowPages(const std::vector<CString>& rows, bool repeatedType, const CString& folder);

struct OverwriteRequest {
    CString admission;  // the saved sheet's student
    CString studentName;
    CString upperPages;  // the saved sheet's pages
    CString lowerPages;  // the repeated sheet's pages
    CString rest;        // the repeated sheet read for the student
    CString options;
    CString skewings;
    int wayCode = 1;
    bool recover = false;
    ImageStoreParts store;  // where recovery copies go
};
struct OverwriteOutcome {
    bool done = false;
    CString message;  // why it stopped
    CString rest;     // the rest as written
};
// Scanner-fed pairs: the saved pages are set aside, each repeated page is
// moved to the saved page's name at its position (extra repeated pages
// stay where they are), recovery copies are made when asked; then the
// admission's result row is replaced in one transaction. Any failing step
// puts every file back, so the saved sheet and its row stay whole; once
// the row is written the set-aside pages are removed. `op` has the result,
// upload and error table names set.
OverwriteOutcome OverwriteSavedSheet(CMySQLOperation& op, const CString& db, const OverwriteRequest& req,
                                     CFileMoves& moves);
