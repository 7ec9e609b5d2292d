// A workbook and its worksheet collection, as the object model hands them
// out (Workbooks.Open/Add, Workbook.Worksheets, SaveAs, SaveCopyAs, Saved).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "excelapp/Worksheet.h"

namespace excelapp {

struct ReadLimits;

// File formats of SaveAs.
constexpr int xlOpenXMLWorkbook = 51;  // .xlsx
constexpr int xlExcel8 = 56;           // Excel 97-2003 .xls

using SheetList = std::vector<std::shared_ptr<Worksheet>>;

class Worksheets {
public:
    int Count() const { return static_cast<int>(m_sheets.size()); }
    // 1-based; null outside.
    std::shared_ptr<Worksheet> Item(int index) const;
    // Appends a sheet; an empty name gives "SheetN". Null when the name is
    // taken or not allowed.
    std::shared_ptr<Worksheet> Add(const std::string& name = std::string());
    SheetList& List() { return m_sheets; }
    const SheetList& List() const { return m_sheets; }

private:
    SheetList m_sheets;
};

class Workbook {
public:
    Workbook();

    const std::shared_ptr<Worksheets>& GetWorksheets() const { return m_worksheets; }
    // The file the workbook was opened from or last saved as (empty for a new one).
    const std::string& FullName() const { return m_fullName; }
    int FileFormat() const { return m_fileFormat; }
    bool Saved() const { return m_saved; }
    void SetSaved(bool saved) { m_saved = saved; }

    // Writes the workbook in the given format (51 or 56) and makes the file
    // its own. False, with the reason in LastError(), when nothing was
    // written; an existing file is replaced only by a complete new one.
    bool SaveAs(const std::string& path, int fileFormat);
    // Writes a copy; the format follows the extension (".xls" gives 56).
    bool SaveCopyAs(const std::string& path);
    const std::string& LastError() const { return m_lastError; }

    // Opens a workbook file of either format, told apart by its content,
    // within `limits` (the readers' defaults when null).
    static std::shared_ptr<Workbook> Load(const std::string& path, std::string& error,
                                          const ReadLimits* limits = nullptr);

private:
    bool Write(const std::string& path, int fileFormat);

    std::shared_ptr<Worksheets> m_worksheets;
    std::string m_fullName;
    int m_fileFormat = xlOpenXMLWorkbook;
    bool m_saved = false;
    std::string m_lastError;
};

// True when `name` can name a worksheet: 1 to 31 characters, none of
// : \ / ? * [ ], not starting or ending with an apostrophe.
bool IsValidSheetName(const std::string& name);
// Format 56 for a path ending in ".xls" (any case), otherwise 51.
int FileFormatForPath(const std::string& path);

}  // namespace excelapp
