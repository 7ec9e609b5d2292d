// Helpers that turn names and rows into statement text and back.
#pragma once

#include <mysql.h>

#include <vector>

#include "afx/cstring.h"

namespace karvelo_sql {

// True when `name` can be a database, table or column name: 1 to 64
// characters, valid UTF-8, no NUL byte, no trailing blank.
bool IsValidIdentifier(const CString& name);

// `name` as a backtick-quoted identifier (backticks doubled). Empty when the
// name is not valid; callers refuse the statement then.
CString QuoteIdentifier(const CString& name);

// `db`.`table`, both quoted; empty when either name is not valid.
CString QualifiedName(const CString& db, const CString& table);

// A quoted string literal: escaped on `mysql` when it is open, else with the
// escaping that is safe for UTF-8 text.
CString QuoteValue(MYSQL* mysql, const CString& value);

// Joins fields with `separator`; a null field adds nothing.
CString JoinFields(const std::vector<CString>& fields, size_t first, const char* separator);

// The one quoting rule of row strings (values joined by ","): a value that
// holds "," or a double quote is written in double quotes, with each double
// quote inside doubled. Splitting takes a piece that starts with a double
// quote as such a quoted value (which may be empty); other pieces end at the
// next "," and empty ones are skipped.
CString JoinRow(const std::vector<CString>& fields, size_t first = 0);
std::vector<CString> SplitRow(const CString& row);

}  // namespace karvelo_sql
