// The application object of our workbook layer: the root the automation
// code starts from. It runs in process; nothing is started or shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "excelapp/Workbook.h"

namespace excelapp {

class Workbooks {
public:
    // Null (with the reason in `error`) when the file is missing, unreadable
    // or not a workbook, or goes past `limits` (the readers' defaults when null).
    std::shared_ptr<Workbook> Open(const std::string& path, std::string* error = nullptr,
                                   const ReadLimits* limits = nullptr);
    // A new workbook with one empty sheet, "Sheet1".
    std::shared_ptr<Workbook> Add();
    int Count() const { return static_cast<int>(m_books.size()); }
    // Closes every workbook without saving.
    void Close() { m_books.clear(); }

private:
    std::vector<std::shared_ptr<Workbook>> m_books;
};

class Application {
public:
    const std::shared_ptr<Workbooks>& GetWorkbooks() const { return m_workbooks; }
    void Quit() { m_workbooks->Close(); }

    // Kept for callers that set them; the layer never asks anything.
    bool visible = false;
    bool userControl = false;
    bool displayAlerts = true;
    bool alertBeforeOverwriting = true;

private:
    std::shared_ptr<Workbooks> m_workbooks = std::make_shared<Workbooks>();
};

}  // namespace excelapp
