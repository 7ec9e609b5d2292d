// Reads of the score calculations: rows as arrays of fields, every field in
// its place (an empty or NULL field is an empty text, never dropped).
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "database/MySQLCloser.h"
#include "database/MySQLOperation.h"

namespace results {

using FieldRows = std::vector<std::vector<CString>>;

// "<subject alias>_<type alias>_<suffix>".
CString SubjectTable(const CString& otherName, const CString& typeOtherName, const char* suffix);

// On the caller's open connection: the named columns of `table` (rows in
// id order), optionally limited by `where` (SQL text the caller built with
// escaped values). False when the query fails (a missing table included).
bool SelectColumns(CMySQLOperation& open, const CString& table, const std::vector<CString>& columns,
                   const CString& where, FieldRows& rows);

// On its own connection (a copy of `task`): every row of the kind's table,
// the columns after id, creating the table when it is missing. False when
// the database cannot be reached or read.
bool ReadKindRows(const CMySQLOperation& task, const CString& db, int kind, FieldRows& rows);

// On its own connection: the distinct values of `column` in stu_info, in
// text order, optionally where `whereColumn` equals `whereValue`; empty when
// the table cannot be read.
std::vector<CString> ReadDistinct(const CMySQLOperation& task, const CString& db, const CString& column,
                                  const CString& whereColumn, const CString& whereValue);

// Runs one statement that returns nothing on the open connection.
bool RunStatement(CMySQLOperation& open, const CString& sql);

// Closes the connection of a task when the scope ends.
using ConnectionGuard = CMySQLCloser;

}  // namespace results
