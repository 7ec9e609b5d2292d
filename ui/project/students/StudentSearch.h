// The student search without widgets: the eight criteria of the search
// dialog, the column each one tests, and the WHERE condition built from the
// dialog's criteria text ("name:values;name:values").
#pragma once

#include <vector>

#include "afx/cstring.h"

namespace students {

// The criterion names in the order of the dialog's box (string table
// texts of the current language).
std::vector<CString> CriterionNames();
// The string id of each criterion, in the same order.
extern const int kCriterionStringIds[8];

// The column a criterion tests; empty for a name that is none of the eight.
CString CriterionColumn(const CString& name);

// The WHERE condition of a criteria text. Items are joined with AND, the
// values of one item with OR; the admission number item is a text range
// (BETWEEN). Every value is an escaped string literal and every column one
// of the table's own. An empty text, an item without values and an item
// whose name is no criterion give conditions that find nothing.
CString BuildWhereClause(const CString& conditions);

}  // namespace students
