// The column layouts of the table kinds, with the names taken from the
// members of a CMySQLOperation at the time of the call.
#pragma once

#include <vector>

#include "afx/cstring.h"

class CMySQLOperation;

namespace karvelo_db {

struct Column {
    CString name;
    const char* type;
};

// Table name of a kind ("" for a kind without layout).
CString KindTable(CMySQLOperation& op, int kind);
// Columns after id in layout order (empty for a kind without layout).
std::vector<Column> KindColumns(const CMySQLOperation& op, int kind);
// The admission column the StudentID index covers, "" for kinds without it.
CString KindIndexColumn(const CMySQLOperation& op, int kind);
// CREATE TABLE IF NOT EXISTS for `table` with an id column and `columns`;
// "" when a name is not a valid identifier.
CString CreateTableStatement(const CString& table, const std::vector<Column>& columns);
// CREATE INDEX StudentID on `table` (`column`); "" for invalid names.
CString StudentIndexStatement(const CString& table, const CString& column);

}  // namespace karvelo_db
