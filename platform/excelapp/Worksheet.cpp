#include "excelapp/Worksheet.h"

#include <algorithm>
#include <cmath>

namespace excelapp {

namespace {
bool ColumnLess(const std::pair<int, Cell>& a, int column) {
    return a.first < column;
}
}  // namespace

double StoredColumnWidth(double characters) {
    if (characters <= 0)
        return 0;
    double pixels = characters < 1 ? std::floor(characters * 12 + 0.5) : std::floor(characters * 7 + 0.5) + 5;
    return std::floor(pixels / 7 * 256) / 256;
}

double ColumnWidthFromStored(double stored) {
    if (stored <= 0)
        return 0;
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
