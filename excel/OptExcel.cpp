/*
 * Opens or creates one workbook in an application object held by the class, and moves cell values
 * between its sheets and the caller. InitExcel must come first, then opening or creating a
 * workbook, then SelectSheet for an opened one; methods called too early return empty values or
 * false, or do nothing. Reading has two paths, chosen by m_readAll: straight from the selected
 * sheet, or from m_values, which SelectSheet then fills in one go. The same array serves bulk
 * writing. Failed opens and saves leave their reason in m_lastError.
 */
#include "excel/OptExcel.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

#include "afx/numbers.h"
#include "excelapp/CellName.h"
#include "excelapp/FileFormats.h"

using excelapp::Range;
using excelapp::Value;
using excelapp::ValueType;

COptExcel::COptExcel() = default;

COptExcel::~COptExcel() {
    if (m_workbooks)
        m_workbooks->Close();
    if (m_app)
        m_app->Quit();
}

bool COptExcel::InitExcel() {
    m_usedRows = 0;
    m_usedCols = 0;
    // The workbook application runs in process: starting it cannot fail.
    m_app = std::make_shared<excelapp::Application>();
    return true;
}

bool COptExcel::OpenExcelBook(CString path) {
    if (!m_app)
        return false;
    struct stat st;
    // A folder also passes stat, so the file type is checked as well.
    if (path.IsEmpty() || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_lastError = "file not found: " + path;
        return false;
    }
    auto workbooks = m_app->GetWorkbooks();
    std::string error;
    excelapp::ReadLimits limits;
    // Zero or a negative m_maxRows means no cap.
    limits.maxRows = m_maxRows > 0 ? m_maxRows : 0;
    m_refusedForRows = false;
    auto book = workbooks->Open(path.str(), &error, &limits);
    if (!book) {
        m_lastError = error;
        m_refusedForRows = excelapp::IsTooManyRowsError(error);
        return false;
    }
    m_lastError.Empty();
    // The members change only once the open has succeeded, so a failed open leaves an earlier
    // workbook in place. No sheet is selected yet; SelectSheet must follow.
    m_workbooks = workbooks;
    m_workbook = book;
    m_worksheets = book->GetWorksheets();
    m_worksheet.reset();
    m_usedRows = m_usedCols = 0;
    return true;
}

void COptExcel::NewExcelBook() {
    if (!m_app)
        return;
    m_workbooks = m_app->GetWorkbooks();
    m_workbook = m_workbooks->Add();
    m_worksheets = m_workbook->GetWorksheets();
    // Unlike after an open, the first sheet is selected at once, so cells can be written directly.
    m_worksheet = m_worksheets->Item(1);
}

int COptExcel::GetSheetsCount() {
    return m_worksheets ? m_worksheets->Count() : 0;
}

CString COptExcel::GetSheetName(int index) {
    if (!m_worksheets)
        return CString();
    auto sheet = m_worksheets->Item(index);
    return sheet ? CString(sheet->Name()) : CString();
}

void COptExcel::ComputeUsedSize() {
    Range used = Range::Used(m_worksheet);
    // The counts are read from A1 on, so they reach the last used row and
    // column even when the sheet's first rows or columns are empty.
    m_usedRows = used.IsValid() ? used.Row() + used.RowsCount() - 1 : 0;
    // For a used range C2:I12 this gives 3 + 7 - 1 = 9 columns, and the line above 2 + 11 - 1 = 12
    // rows.
    m_usedCols = used.IsValid() ? used.Column() + used.ColumnsCount() - 1 : 0;
    m_range = used;
}

// An index without a sheet keeps the current selection. m_readAll must be set before this call,
// because the array is loaded here.
void COptExcel::SelectSheet(int index) {
    if (!m_worksheets)
        return;
    auto sheet = m_worksheets->Item(index);
    if (!sheet)
        return;
    m_worksheet = sheet;
    ComputeUsedSize();
    if (m_readAll == 1)
        GetAllValue();
}

void COptExcel::OpenExcelApp() {
    if (!m_app)
        return;
    m_app->visible = true;
    m_app->userControl = true;
}

// Without a selected sheet the arguments keep their values, so callers should initialize them. A
// size that is not zero is reused until a sheet is selected or a workbook opened.
void COptExcel::GetRangeIndex(int& rows, int& columns) {
    if (m_usedRows == 0 || m_usedCols == 0) {
        if (!m_worksheet)
            return;
        ComputeUsedSize();
    }
    rows = m_usedRows;
    columns = m_usedCols;
}

void COptExcel::GetAllValue() {
    if (!m_worksheet)
        return;
    // Starting at A1 keeps array indexes equal to sheet rows and columns. An empty sheet still
    // reads one cell.
    m_range = Range(m_worksheet, 1, 1, std::max(m_usedRows, 1), std::max(m_usedCols, 1));
    try {
        m_values = m_range.GetValues();
    } catch (const std::bad_alloc&) {
        // Cells then read as empty; the caller sees why.
        m_values.Clear();
        m_lastError = "not enough memory to read the sheet";
    }
}

CString ReadAllNumberText(double value) {
    // The largest double has 309 integer digits; with sign, point and two decimals it fits.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc())
        return CString();
    *res.ptr = '\0';
    CString text(buf);
    int point = text.Find('.');
    if (point > 0) {
        // Keep the digits before the last integer digit; shorten the rest
        // ("d.dd") the way "%g" writes it.
        CString head = text.Left(point - 1);
        // Six significant digits would turn 1234567.89 into 1.23457e+06, so only the tail is
        // shortened: "123456" stays and "7.89" is formatted. Likewise 12.5 goes from "12.50" to
        // "1" plus "2.5".
        double rest = ParseDecimal(text.Mid(point - 1));
        char g[32];
        auto r = std::to_chars(g, g + sizeof g - 1, rest, std::chars_format::general, 6);
        *r.ptr = '\0';
        text = head + g;
    }
    // A value that rounds to zero reads as 0, not "-0".
    if (text == "-0")
        text = "0";
    return text;
}

CString COptExcel::GetCellValue(int row, int col) {
    if (m_readAll == 1) {
        const Value& v = m_values.Get(row, col);
        // Only texts and numbers have a read-all form; dates and truth values read as empty here,
        // unlike in the cell-by-cell path.
        switch (v.type) {
            case ValueType::Text:
                return CString(v.text);
            case ValueType::Number:
                return ReadAllNumberText(v.number);
            default:
                return CString();
        }
    }
    if (!m_worksheet)
        return CString();
    Range cell = CellRange(row, col);
    if (!cell.IsValid())
        return CString();
    m_range = cell;
    return CString(excelapp::DisplayText(cell.GetValue2()));
}

// Returns the first row whose columns A to E are all empty, so a blank row in the middle ends the
// search even if data follows. Rows beyond the data read as empty, which ends the loop.
int COptExcel::LastLineIndex() {
    int row = 1;
    for (;;) {
        bool empty = true;
        for (int col = 1; col <= 5 && empty; ++col)
            empty = GetCellValue(row, col).IsEmpty();
        if (empty)
            return row;
        ++row;
    }
}

namespace {
CString Number(double v) {
    return CString(excelapp::NumberText(v));
}
bool ParseNumberText(const CString& text, double& v) {
    CString t = text;
    t.Trim();
    return excelapp::ParseNumber(t.str(), v);
}
}  // namespace

CString COptExcel::GetRowHeight(int row) {
    Range r = CellRange(row, 1);
    if (!r.IsValid())
        return CString();
    m_range = r;
    return Number(r.RowHeight());
}

CString COptExcel::GetColumnWidth(int col) {
    Range r = CellRange(1, col);
    if (!r.IsValid())
        return CString();
    m_range = r;
    return Number(r.ColumnWidth());
}

// Gives an invalid range when no sheet is selected or the position is outside the sheet; callers
// test IsValid before using it.
Range COptExcel::CellRange(int row, int col) {
    if (!m_worksheet)
        return Range();
    std::string name = excelapp::CellName(row, col);
    return Range::FromNames(m_worksheet, name, name);
}

void COptExcel::SetCellValue(int row, int col, CString text, int) {
    Range r = CellRange(row, col);
    if (!r.IsValid())
        return;
    m_range = r;
    m_range.SetValue2(Value::MakeText(text.str()));
    m_cell = m_range.Item(1, 1);
    m_cell.SetHorizontalAlignment(excelapp::xlCenter);
}

void COptExcel::SetRowHeight(int row, CString height) {
    Range r = CellRange(row, 1);
    double v = 0;
    // Text that is not a number leaves the height unchanged.
    if (!r.IsValid() || !ParseNumberText(height, v))
        return;
    m_range = r;
    m_range.SetRowHeight(v);
}

void COptExcel::SetColumnWidth(int col, CString width) {
    Range r = CellRange(1, col);
    double v = 0;
    if (!r.IsValid() || !ParseNumberText(width, v))
        return;
    m_range = r;
    m_range.SetColumnWidth(v);
}

void COptExcel::CreateSafeArray(int rows, int columns) {
    // The old array is released before the new one is allocated. If that fails, the array stays
    // empty and SafeArray2Sheet returns early.
    m_values.Clear();
    try {
        // The last argument makes indexes start at 0, so element (0, 0) lands in A1.
        m_values = excelapp::ValueArray(rows, columns, 0);
    } catch (const std::bad_alloc&) {
        m_lastError = "not enough memory for the array";
    }
}

void COptExcel::SafeArray2Sheet() {
    if (!m_worksheet || m_values.Rows() == 0 || m_values.Columns() == 0)
        return;
    Range r(m_worksheet, 1, 1, m_values.Rows(), m_values.Columns());
    if (!r.IsValid())
        return;
    m_range = r;
    try {
        m_range.SetValues(m_values);
    } catch (const std::bad_alloc&) {
        m_lastError = "not enough memory to write the sheet";
    }
}

void COptExcel::SetHyperlinks(int, int, CString) {}

bool COptExcel::SaveAsExcel(CString path) {
    if (!m_workbook || !m_app)
        return false;
    // Replace an existing file without asking.
    m_app->alertBeforeOverwriting = false;
    m_app->displayAlerts = false;
    int format = excelapp::FileFormatForPath(path.str());
    if (!m_workbook->SaveAs(path.str(), format)) {
        m_lastError = m_workbook->LastError();
        return false;
    }
    m_lastError.Empty();
    return true;
}

bool COptExcel::SaveCopyAs(CString path) {
    if (!m_workbook)
        return false;
    if (!m_workbook->SaveCopyAs(path.str())) {
        m_lastError = m_workbook->LastError();
        return false;
    }
    m_lastError.Empty();
    m_workbook->SetSaved(true);
    return true;
}

// Only marks the workbook as saved; SaveAsExcel and SaveCopyAs do the writing.
void COptExcel::SaveExcel() {
    if (m_workbook)
        m_workbook->SetSaved(true);
}

CString COptExcel::IndexToString(int row, int col) {
    CString name;
    if (col <= 26) {
        name.Format("%c%d", 'A' + col - 1, row);
    } else {
        // Column 27 gives 26 / 26 = 1 and 26 % 26 = 0, hence "AA"; 702 gives 26 and 25, hence
        // "ZZ", the last name with two letters.
        name.Format("%c%c%d", 'A' + (col - 1) / 26 - 1, 'A' + (col - 1) % 26, row);
    }
    return name;
}
