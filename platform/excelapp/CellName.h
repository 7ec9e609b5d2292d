// A1-style cell names and the size limits of a worksheet.
#pragma once

#include <string>
#include <string_view>

namespace excelapp {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// The Excel 97-2003 format holds less.
constexpr int kMaxRowsXls = 65536;
constexpr int kMaxColumnsXls = 256;

// "A".."XFD" for columns 1..16384; empty outside.
std::string ColumnName(int column);
// "B3" for row 3, column 2; empty outside the sheet.
std::string CellName(int row, int column);
// Parses "B3" or "$B$3" (letters in any case); false for anything else or
// a cell outside the sheet.
bool ParseCellName(std::string_view name, int& row, int& column);

}  // namespace excelapp
