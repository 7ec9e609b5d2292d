// Readers and writers of the two workbook file formats.
#pragma once

#include <string>

#include "excelapp/Workbook.h"

namespace excelapp {

// Each returns false, with a short reason in `error`, on any failure; the
// sheet list is then left empty (never half filled).
bool ReadXls(const std::string& path, SheetList& sheets, std::string& error);
bool ReadXlsx(const std::string& path, SheetList& sheets, std::string& error);
bool WriteXlsx(const std::string& path, const SheetList& sheets, std::string& error);
bool WriteXls(const std::string& path, const SheetList& sheets, std::string& error);

}  // namespace excelapp
