// COptExcel: workbook import and export for the program. Each object drives
// its own in-process workbook application (no outside program is started):
// it opens or creates one workbook, selects a worksheet, reads and writes
// cells by row and column (1-based) and saves as .xlsx or Excel 97-2003 .xls.
#pragma once

#include <memory>

#include "afx/cstring.h"
#include "excelapp/Application.h"
#include "excelapp/Range.h"
#include "excelapp/Value.h"

class COptExcel {
public:
    COptExcel();
    ~COptExcel();
    COptExcel(const COptExcel&) = default;
    COptExcel& operator=(const COptExcel&) = default;

    // Life cycle.
    bool InitExcel();

    // Workbooks and sheets.
    bool OpenExcelBook(CString path);
    void NewExcelBook();
    int GetSheetsCount();
    CString GetSheetName(int index);
    void SelectSheet(int index);
    void OpenExcelApp();

    // Reading.
    void GetRangeIndex(int& rows, int& columns);
    void GetAllValue();
    CString GetCellValue(int row, int col);
    int LastLineIndex();
    CString GetRowHeight(int row);
    CString GetColumnWidth(int col);

    // Writing.
    void SetCellValue(int row, int col, CString text, int);
    void SetRowHeight(int row, CString height);
    void SetColumnWidth(int col, CString width);
    void CreateSafeArray(int rows, int columns);
    void SafeArray2Sheet();
    void SetHyperlinks(int row, int col, CString text);

    // Saving. Each returns true when the file was written.
    bool SaveAsExcel(CString path);
    bool SaveCopyAs(CString path);
    void SaveExcel();

    static CString IndexToString(int row, int col);

    // Why the last open or save failed (empty after a success).
    CString GetLastErrorText() const { return m_lastError; }
    // True when the last open refused a sheet of more than m_maxRows rows.
    bool RefusedForRows() const { return m_refusedForRows; }

    int m_readAll = 0;  // 1: SelectSheet loads the whole used range at once
    // Rows a sheet of an opened workbook may use (0: no cap but the format's);
    // a workbook past it is refused before its cells are built.
    int m_maxRows = 0;
    excelapp::ValueArray m_values;

private:
    std::shared_ptr<excelapp::Application> m_app;
    std::shared_ptr<excelapp::Workbooks> m_workbooks;
    std::shared_ptr<excelapp::Workbook> m_workbook;
    std::shared_ptr<excelapp::Worksheets> m_worksheets;
    std::shared_ptr<excelapp::Worksheet> m_worksheet;
    excelapp::Range m_range;
    excelapp::Range m_cell;
    int m_usedRows = 0;
    int m_usedCols = 0;
    CString m_lastError;
    bool m_refusedForRows = false;

    excelapp::Range CellRange(int row, int col);
    void ComputeUsedSize();
};

// The read-all text of a number: rounded to two decimals, without trailing
// zeros or point (12.5 -> "12.5", 7.999 -> "8").
CString ReadAllNumberText(double value);
