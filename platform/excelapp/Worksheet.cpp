/*
 * Stores a sheet's cells as a map of rows, each a vector sorted by column, and converts column
 * widths to and from their file form. Lookups search a row by bisection, so whatever inserts cells
 * must keep that order. CellLoader sits on top for bulk reading: Add appends cells that arrive in
 * order and sets the others aside, and Finish sorts those and merges them row by row. Finish must
 * be called after the last Add, or the cells set aside never reach the sheet.
 */
#include "excelapp/Worksheet.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace excelapp {

namespace {
bool ColumnLess(const std::pair<int, Cell>& a, int column) {
    return a.first < column;
}
}  // namespace

double StoredColumnWidth(double characters) {
    if (characters <= 0)
        return 0;
    // 15 characters give 105 + 5 = 110 pixels; 110 / 7 cut down to 1/256 steps is 4022 / 256 =
    // 15.7109375. Below one character the scale is 12 pixels per character, which meets the other
    // formula at 1 (7 + 5 = 12).
    double pixels = characters < 1 ? std::floor(characters * 12 + 0.5) : std::floor(characters * 7 + 0.5) + 5;
    return std::floor(pixels / 7 * 256) / 256;
}

double ColumnWidthFromStored(double stored) {
    if (stored <= 0)
        return 0;
    // Rounding to whole pixels undoes the cut to 1/256: 15.7109375 * 7 is about 109.98, which
    // becomes 110 and then (110 - 5) / 7 = 15.
    double pixels = std::floor(stored * 7 + 0.5);
    double characters = pixels >= 12 ? (pixels - 5) / 7 : pixels / 12;
    return std::round(characters * 100) / 100;
}

const Cell* Worksheet::Find(int row, int column) const {
    auto r = m_rows.find(row);
    if (r == m_rows.end())
        return nullptr;
    auto it = std::lower_bound(r->second.begin(), r->second.end(), column, ColumnLess);
    if (it == r->second.end() || it->first != column)
        return nullptr;
    return &it->second;
}

// The reference lives in the row's vector, so adding another cell to the same row may invalidate
// it.
Cell& Worksheet::At(int row, int column) {
    Row& cells = m_rows[row];
    // Readers and writers mostly go left to right: append without a search.
    if (cells.empty() || cells.back().first < column) {
        cells.emplace_back(column, Cell());
        return cells.back().second;
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), column, ColumnLess);
    if (it == cells.end() || it->first != column)
        it = cells.emplace(it, column, Cell());
    return it->second;
}

void Worksheet::MergeRow(int row, std::vector<std::pair<int, Cell>> cells) {
    // Returning before m_rows[row] is touched avoids creating a row without cells, which would
    // make IsEmpty() false.
    if (cells.empty())
        return;
    Row& existing = m_rows[row];
    if (existing.empty()) {
        existing = std::move(cells);
        return;
    }
    if (cells.front().first > existing.back().first) {
        existing.insert(existing.end(), std::make_move_iterator(cells.begin()),
                        std::make_move_iterator(cells.end()));
        return;
    }
    Row merged;
    merged.reserve(existing.size() + cells.size());
    size_t a = 0, b = 0;
    while (a < existing.size() || b < cells.size()) {
        // Existing columns 1, 3, 5 merged with new 3, 4 give 1, new 3, 4, 5: on equal columns the
        // old cell is stepped over and the new one taken.
        if (b == cells.size() || (a < existing.size() && existing[a].first < cells[b].first)) {
            merged.push_back(std::move(existing[a++]));
        } else {
            if (a < existing.size() && existing[a].first == cells[b].first)
                ++a;  // replaced
            merged.push_back(std::move(cells[b++]));
        }
    }
    existing = std::move(merged);
}

size_t Worksheet::RowBytes(int row) const {
    // Uses the capacity, not the size, so spare room in the vector is counted; cell texts are not.
    auto it = m_rows.find(row);
    // The row's vector and its node in the map.
    return it == m_rows.end() ? 0 : it->second.capacity() * sizeof(std::pair<int, Cell>) + 64;
}

size_t CellLoader::Add(int row, int column, Cell cell) {
    // The comparison is strict, so a second value for the cell just added is set aside as well and
    // replaces the first in Finish.
    if (row > m_lastRow || (row == m_lastRow && column > m_lastColumn)) {
        // A row is counted once it is complete, at its real size.
        const size_t done = row != m_lastRow ? m_sheet.RowBytes(m_lastRow) : 0;
        m_sheet.At(row, column) = std::move(cell);
        m_lastRow = row;
        m_lastColumn = column;
        return done;
    }
    m_late.push_back({row, column, m_late.size(), std::move(cell)});
    // Counted double, which leaves room for the spare capacity of a growing vector.
    return 2 * sizeof(Late);
}

size_t CellLoader::Finish() {
    // Add reports a row when the next one begins, so the last row is still unreported here.
    size_t bytes = m_sheet.RowBytes(m_lastRow);
    // std::sort does not keep equal elements in order; the arrival number does, so the last entry
    // of a cell is its latest value.
    std::sort(m_late.begin(), m_late.end(), [](const Late& a, const Late& b) {
        return a.row != b.row         ? a.row < b.row
               : a.column != b.column ? a.column < b.column
                                      : a.order < b.order;
    });
    std::vector<std::pair<int, Cell>> cells;
    for (size_t i = 0; i < m_late.size(); ++i) {
        Late& l = m_late[i];
        const bool lastOfCell =
            i + 1 == m_late.size() || m_late[i + 1].row != l.row || m_late[i + 1].column != l.column;
        if (lastOfCell)
            cells.emplace_back(l.column, std::move(l.cell));
        if (i + 1 == m_late.size() || m_late[i + 1].row != l.row) {
            m_sheet.MergeRow(l.row, std::move(cells));
            // A moved-from vector has no specified contents, so it is cleared before the next row
            // uses it.
            cells.clear();
            bytes += m_sheet.RowBytes(l.row);
        }
    }
    m_late = {};
    return bytes;
}

CellBounds Worksheet::UsedBounds() const {
    CellBounds b;
    bool any = false;
    for (const auto& [row, cells] : m_rows) {
        if (cells.empty())
            continue;
        if (!any) {
            b = {row, cells.front().first, row, cells.back().first};
            any = true;
            continue;
        }
        // The map runs in ascending row order, so the current row is the last so far. Cells B2, A3
        // and D5 give rows 2 to 5 and columns 1 to 4.
        b.lastRow = row;
        b.firstColumn = std::min(b.firstColumn, cells.front().first);
        b.lastColumn = std::max(b.lastColumn, cells.back().first);
    }
    return b;
}

size_t Worksheet::CellCount() const {
    size_t n = 0;
    for (const auto& [row, cells] : m_rows)
        n += cells.size();
    return n;
}

double Worksheet::RowHeight(int row) const {
    auto it = m_rowHeights.find(row);
    // Rows never set have no entry, so RowHeights() lists just the heights given explicitly.
    return it == m_rowHeights.end() ? kStandardHeight : it->second;
}

void Worksheet::SetRowHeight(int row, double points) {
    m_rowHeights[row] = points;
}

double Worksheet::ColumnWidth(int column) const {
    auto it = m_columnWidths.find(column);
    return it == m_columnWidths.end() ? kStandardWidth : it->second;
}

void Worksheet::SetColumnWidth(int column, double characters) {
    m_columnWidths[column] = characters;
}

}  // namespace excelapp
