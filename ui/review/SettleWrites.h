// The database writes that end a settle: the student's result row (after
// the upload row of the number went, so the upload sends the sheet again),
// and the log step that removes the exception row and logs the decision.
// Values go to the database as arrays of fields.
#pragma once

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
