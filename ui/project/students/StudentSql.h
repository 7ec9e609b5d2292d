// The student screens' own statements on an exam database: rows come back
// as arrays of fields, so a comma inside a value never moves the columns
// after it, and every value goes in as an escaped string literal.
#pragma once

#include <vector>

#include "afx/cstring.h"

class CMySQLOperation;

namespace students {

using FieldRows = std::vector<std::vector<CString>>;

// Opens `op` on the exam database `alias`. Returns 0, or the id of the
// message to show: 104 (no connection) or 105 (no such database; the
// connection is closed again).
int OpenExamDatabase(CMySQLOperation& op, const CString& alias);

// Runs a query on the open connection; a NULL field reads as empty text.
// False (and no rows) when the statement fails or returns no result set.
bool QueryRows(CMySQLOperation& op, const CString& sql, FieldRows& rows);
// Runs a statement on the open connection; true when the server took it.
bool ExecuteSql(CMySQLOperation& op, const CString& sql);
// The first field of the first row read as a whole number; `fallback` when
// the query fails or returns no row.
int QueryInt(CMySQLOperation& op, const CString& sql, int fallback = 0);

// A value as a quoted, escaped string literal for the open connection.
CString Quote(CMySQLOperation& op, const CString& value);
// A column or table name as a quoted identifier.
CString Name(const CString& name);

}  // namespace students
