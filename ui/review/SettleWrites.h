// The database writes that end a settle: the student's result row (after
// the upload row of the number went, so the upload sends the sheet again),
// and the log step that removes the exception row and logs the decision.
// Values go to the database as arrays of fields.
#pragma once

#include <map>
#include <vector>

#include "afx/cstring.h"
#include "ui/review/ExceptionRows.h"

class CMySQLOperation;

// `op` has the result and upload table names set. Deletes the upload rows
// of the admission number, then inserts the fourteen values. false and
// *messageId (61391 or 104) when a statement fails.
bool WriteResultRow(CMySQLOperation& op, const CString& db, const std::vector<CString>& fields,
                    int* messageId);

// `op` has the error and log table names set. Deletes the exception row by
// id and writes one log row of the (new) page lists. false and *messageId:
// 61232 for a row without id, 61391 or 104 when a statement fails (the
// exception row then stays when the delete failed).
bool LogAndRemoveRow(CMySQLOperation& op, const CString& db, const ExceptionRow& row,
                     const CString& upperPages, const CString& lowerPages, bool repeatedPair,
                     const CString& time, int* messageId);

// Applies the admission check's decision once the sheet was read again:
// the stored result row of the number goes, and when the stored sheet was
// another one, a repeated-sheet error row records both page lists (this
// sheet's before "?"). `op` has the result and error table names set.
bool ApplyStoredSheetDecision(CMySQLOperation& op, const CString& db, const CString& admission,
                              bool deleteStored, const CString& pages, const CString& storedPages,
                              const CString& wayFlag, int* messageId);

// Deletes the result rows that name exactly this page list (the sheet was
// stored earlier under another number). `op` has the result table set.
bool DeleteResultRowsOfPages(CMySQLOperation& op, const CString& db, const CString& pages, int* messageId);

// Rewrites the error table's page lists after pages moved: each pair
// replaces its first path by its second inside every image_path, in order.
// `op` has the error table set. false (61391) when a statement fails; the
// pairs applied before it stay applied.
bool ReplaceErrorPaths(CMySQLOperation& op, const CString& db,
                       const std::vector<std::pair<CString, CString>>& replacements, int* messageId);

// The newest repeated-sheet row of the error table as the review lists it
// ("id,2,pages,way_flag"); false when there is none or it cannot be read.
bool NewestRepeatedRow(CMySQLOperation& op, const CString& db, CString* row);

// The admission number of the result row that names exactly this page
// list; empty when there is none. false when the lookup failed.
bool ReadStoredSheetAdmission(CMySQLOperation& op, const CString& db, const CString& pages,
                              CString* admission);

// The student's school; empty when there is none. false when the lookup
// failed.
bool ReadStudentSchool(CMySQLOperation& op, const CString& db, const CString& admission, CString* school);

// The pages of a multi-page sheet settled so far, per admission number.
struct PartSuccessEntry {
    std::vector<int> pageNumbers;
    CString admission;
    std::vector<CString> pagePaths;
};

// Records page `page` (page list `pages`) of the admission's sheet: a new
// part-success row for a new number, else the stored row lists every page
// number and page list so far and the upload row of the number goes.
// `op` has the part-success and upload table names set.
bool WritePartSuccess(CMySQLOperation& op, const CString& db, std::map<CString, PartSuccessEntry>* entries,
                      const CString& admission, int page, const CString& pages, int wayCode, int* messageId);

// Every row of the part-success table, the first row of a number winning;
// false when the table could not be read (a missing table holds no rows).
bool ReadPartSuccess(CMySQLOperation& op, const CString& db, std::map<CString, PartSuccessEntry>* entries);
