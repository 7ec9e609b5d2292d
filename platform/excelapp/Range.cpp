/*
 * Gives access to a rectangle of cells on one worksheet for reading, writing and sizing. The
 * constructor puts the corners in order and checks them, and the other ways of making a range go
 * through it; a range that fails the check has no sheet, which the methods test before they touch
 * anything. Single-value getters read the top left cell, while the single-value setters go over
 * the whole rectangle. Values are written through Stored.
 */
#include "excelapp/Range.h"

#include <algorithm>

#include "excelapp/CellName.h"

namespace excelapp {

Range::Range(std::shared_ptr<Worksheet> sheet, int firstRow, int firstColumn, int lastRow, int lastColumn) {
    if (!sheet)
        return;
    if (firstRow > lastRow)
        std::swap(firstRow, lastRow);
    if (firstColumn > lastColumn)
        std::swap(firstColumn, lastColumn);
    if (firstRow < 1 || lastRow > kMaxRows || firstColumn < 1 || lastColumn > kMaxColumns)
        return;
    m_sheet = std::move(sheet);
    m_firstRow = firstRow;
    m_firstColumn = firstColumn;
    m_lastRow = lastRow;
    m_lastColumn = lastColumn;
}

Range Range::FromNames(std::shared_ptr<Worksheet> sheet, const std::string& cell1, const std::string& cell2) {
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (!ParseCellName(cell1, r1, c1) || !ParseCellName(cell2, r2, c2))
        return Range();
    return Range(std::move(sheet), r1, c1, r2, c2);
}

Range Range::Used(std::shared_ptr<Worksheet> sheet) {
    if (!sheet)
        return Range();
    // Must come before the move below, which empties sheet.
    CellBounds b = sheet->UsedBounds();
    return Range(std::move(sheet), b.firstRow, b.firstColumn, b.lastRow, b.lastColumn);
}

Range Range::Item(int row, int column) const {
    if (!m_sheet)
        return Range();
    // Item(1, 1) is the top left cell. The numbers are not held to the rectangle: in a range
    // starting at B3, Item(2, 3) is D4 whatever the range's size.
    int r = m_firstRow + row - 1;
    int c = m_firstColumn + column - 1;
    return Range(m_sheet, r, c, r, c);
}

Value Range::GetValue() const {
    if (!m_sheet)
        return Value();
    const Cell* cell = m_sheet->Find(m_firstRow, m_firstColumn);
    return cell ? cell->value : Value();
}

Value Range::GetValue2() const {
    Value v = GetValue();
    // Only the type tag changes; the rest of the value stays as it is.
    if (v.type == ValueType::Date)
        v.type = ValueType::Number;
    return v;
}

ValueArray Range::GetValues() const {
    if (!m_sheet)
        return ValueArray();
    ValueArray out(RowsCount(), ColumnsCount(), 1);
    // Walk the set cells, not the rectangle: a huge, sparse range stays cheap.
    m_sheet->ForEachCell([&](int row, int column, const Cell& cell) {
        if (row < m_firstRow || row > m_lastRow || column < m_firstColumn || column > m_lastColumn)
            return;
        // The array counts from 1: with a range starting at B3, cell D4 goes to (2, 3).
        out.Set(row - m_firstRow + 1, column - m_firstColumn + 1, cell.value);
    });
    return out;
}

namespace {
Value Stored(const Value& v) {
    return v.type == ValueType::Text ? ValueFromText(v.text) : v;
}
}  // namespace

void Range::SetValue2(const Value& value) {
    if (!m_sheet)
        return;
    Value stored = Stored(value);
    for (int r = m_firstRow; r <= m_lastRow; ++r) {
        for (int c = m_firstColumn; c <= m_lastColumn; ++c)
            m_sheet->At(r, c).value = stored;
    }
}

void Range::SetValues(const ValueArray& values) {
    if (!m_sheet)
        return;
    // Only the overlap is written; range cells beyond the array keep their values, and array items
    // beyond the range are ignored.
    int rows = std::min(RowsCount(), values.Rows());
    int cols = std::min(ColumnsCount(), values.Columns());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const Value& v = values.Get(values.Base() + r, values.Base() + c);
            int row = m_firstRow + r, col = m_firstColumn + c;
            // An empty item is skipped for a cell Find does not know, but still overwrites one
            // that is there.
            if (v.IsEmpty() && !m_sheet->Find(row, col))
                continue;
            m_sheet->At(row, col).value = Stored(v);
        }
    }
}

int Range::HorizontalAlignment() const {
    if (!m_sheet)
        return xlGeneral;
    const Cell* cell = m_sheet->Find(m_firstRow, m_firstColumn);
    return cell ? cell->horizontalAlignment : xlGeneral;
}

void Range::SetHorizontalAlignment(int alignment) {
    if (!m_sheet)
        return;
    for (int r = m_firstRow; r <= m_lastRow; ++r) {
        for (int c = m_firstColumn; c <= m_lastColumn; ++c)
            m_sheet->At(r, c).horizontalAlignment = alignment;
    }
}

double Range::RowHeight() const {
    return m_sheet ? m_sheet->RowHeight(m_firstRow) : 0;
}

// Negating the whole limit test refuses NaN too, since NaN fails every comparison. The test comes
// before the loop, so a refused height changes no row.
bool Range::SetRowHeight(double points) {
    // The limits a row height has in the workbook formats.
    if (!m_sheet || !(points >= 0 && points <= 409))
        return false;
    for (int r = m_firstRow; r <= m_lastRow; ++r)
        m_sheet->SetRowHeight(r, points);
    return true;
}

double Range::ColumnWidth() const {
    return m_sheet ? m_sheet->ColumnWidth(m_firstColumn) : 0;
}

bool Range::SetColumnWidth(double characters) {
    if (!m_sheet || !(characters >= 0 && characters <= 255))
        return false;
    for (int c = m_firstColumn; c <= m_lastColumn; ++c)
        m_sheet->SetColumnWidth(c, characters);
    return true;
}

}  // namespace excelapp
