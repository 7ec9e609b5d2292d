// One worksheet of a workbook: its cells (stored sparsely, row by row), row
// heights and column widths.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "excelapp/Value.h"

namespace excelapp {

// Horizontal alignments, with the numbers the object model uses.
constexpr int xlGeneral = 1;
constexpr int xlCenter = -4108;
constexpr int xlLeft = -4131;
constexpr int xlRight = -4152;

struct Cell {
    Value value;
    int horizontalAlignment = xlGeneral;
};

struct CellBounds {
    int firstRow = 1, firstColumn = 1, lastRow = 1, lastColumn = 1;
};

// Files store a column width with the cell padding added, in 1/256 steps
// of a digit's width (7-pixel digits, 5 pixels of padding); ColumnWidth
// gives it without, rounded to two decimals (15 is stored as 15.7109375).
double StoredColumnWidth(double characters);
double ColumnWidthFromStored(double stored);

class Worksheet {
public:
    // Defaults of a new sheet, in points and in characters.
    static constexpr double kStandardHeight = 15.0;
    static constexpr double kStandardWidth = 8.43;

    explicit Worksheet(std::string name) : m_name(std::move(name)) {}

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // Null when the cell was never set.
    const Cell* Find(int row, int column) const;
    // The cell, created when missing. Row and column must be inside the sheet.
    Cell& At(int row, int column);

    // The smallest rectangle holding every set cell (A1 alone for an empty sheet).
    CellBounds UsedBounds() const;
    bool IsEmpty() const { return m_rows.empty(); }
    size_t CellCount() const;

    double RowHeight(int row) const;
    void SetRowHeight(int row, double points);
    double ColumnWidth(int column) const;
    void SetColumnWidth(int column, double characters);
    const std::map<int, double>& RowHeights() const { return m_rowHeights; }
    const std::map<int, double>& ColumnWidths() const { return m_columnWidths; }

    // Sets the cells of one row from `cells` (sorted by column, each column
    // once), replacing cells of the same columns; linear in the row's size.
    void MergeRow(int row, std::vector<std::pair<int, Cell>> cells);
    // The memory a row's cells take (0 for a row without cells).
    size_t RowBytes(int row) const;

    // Calls f(row, column, cell) for every set cell, row by row, left to right.
    template <class F>
    void ForEachCell(F&& f) const {
        for (const auto& [row, cells] : m_rows) {
            for (const auto& [column, cell] : cells)
                f(row, column, cell);
        }
    }

    // Calls f(row, column, cell) for the set cells of one row, left to right.
    template <class F>
    void ForEachCellInRow(int row, F&& f) const {
        auto it = m_rows.find(row);
        if (it == m_rows.end())
            return;
        for (const auto& [column, cell] : it->second)
            f(row, column, cell);
    }

private:
    using Row = std::vector<std::pair<int, Cell>>;  // sorted by column
    std::string m_name;
    std::map<int, Row> m_rows;
    std::map<int, double> m_rowHeights;
    std::map<int, double> m_columnWidths;
};

// Puts cells into a sheet in any order at a cost linear in their number:
// cells that come in row and column order are appended as they come, the
// others are gathered and merged into their rows once, by Finish. Of two
// values given for one cell the later wins.
class CellLoader {
public:
    explicit CellLoader(Worksheet& sheet) : m_sheet(sheet) {}
    // Each gives the bytes of memory taken since the last call (texts not
    // counted): rows as they are completed, cells held out of order.
    size_t Add(int row, int column, Cell cell);
    size_t Finish();

private:
    struct Late {
        int row, column;
        size_t order;
        Cell cell;
    };
    Worksheet& m_sheet;
    int m_lastRow = 0, m_lastColumn = 0;
    std::vector<Late> m_late;
};

}  // namespace excelapp
