// Readers and writers of the two workbook file formats.
#pragma once

#include <cstddef>
#include <string>

#include "excelapp/Workbook.h"

namespace excelapp {

// Bounds on what reading one workbook may take: decompressed bytes over all
// the parts of an .xlsx file, and the memory the cells and texts hold.
struct ReadLimits {
    size_t inputBytes = size_t{4} << 30;
    size_t memoryBytes = size_t{1} << 30;
    // Rows a sheet may use (0: as many as the format holds). An .xlsx sheet
    // whose dimension says more is refused before any cell is built.
    long maxRows = 0;
};

// The reason a read refused for maxRows starts with.
inline constexpr const char kTooManyRowsError[] = "too many rows";
inline bool IsTooManyRowsError(const std::string& error) {
    return error.rfind(kTooManyRowsError, 0) == 0;
}

// Each returns false, with a short reason in `error`, on any failure; the
// sheet list is then left empty (never half filled).
bool ReadXls(const std::string& path, SheetList& sheets, std::string& error, const ReadLimits& limits = {});
bool ReadXlsx(const std::string& path, SheetList& sheets, std::string& error, const ReadLimits& limits = {});
bool WriteXlsx(const std::string& path, const SheetList& sheets, std::string& error);
bool WriteXls(const std::string& path, const SheetList& sheets, std::string& error);

// Whether a number format shows dates or times: a format code, or the
// number of a built-in format.
bool IsDateNumberFormat(const std::string& code);
bool IsBuiltInDateFormat(int id);

}  // namespace excelapp
