// A rectangle of cells on one worksheet, as the object model hands it out
// (Worksheet.Range, UsedRange, Range.Item).
#pragma once

#include <memory>
#include <string>

#include "excelapp/Value.h"
#include "excelapp/Worksheet.h"

namespace excelapp {

class Range {
public:
    Range() = default;
    Range(std::shared_ptr<Worksheet> sheet, int firstRow, int firstColumn, int lastRow, int lastColumn);
    // Worksheet.Range("A1", "C3"); an invalid name gives an empty range.
    static Range FromNames(std::shared_ptr<Worksheet> sheet, const std::string& cell1,
                           const std::string& cell2);
    // Worksheet.UsedRange.
    static Range Used(std::shared_ptr<Worksheet> sheet);

    bool IsValid() const { return m_sheet != nullptr; }
    int Row() const { return m_firstRow; }
    int Column() const { return m_firstColumn; }
    int RowsCount() const { return m_sheet ? m_lastRow - m_firstRow + 1 : 0; }
    int ColumnsCount() const { return m_sheet ? m_lastColumn - m_firstColumn + 1 : 0; }

    // Cell (row, column) of the range, 1-based from its top-left corner.
    Range Item(int row, int column) const;

    // Value of the top-left cell: dates stay dates. Value2: dates as numbers.
    Value GetValue() const;
    Value GetValue2() const;
    // Value of the whole range as an array with lower bound 1.
    ValueArray GetValues() const;
    // Sets every cell of the range; a text that is a number's own text form
    // is stored as that number, one with a leading apostrophe as the text
    // after it (ValueFromText).
    void SetValue2(const Value& value);
    // Fills the range from the array's first element on; elements outside
    // the range are not written.
    void SetValues(const ValueArray& values);

    int HorizontalAlignment() const;
    void SetHorizontalAlignment(int alignment);

    // Height of the first row (points) and width of the first column (characters).
    double RowHeight() const;
    bool SetRowHeight(double points);
    double ColumnWidth() const;
    bool SetColumnWidth(double characters);

private:
    std::shared_ptr<Worksheet> m_sheet;
    int m_firstRow = 1, m_firstColumn = 1, m_lastRow = 1, m_lastColumn = 1;
};

}  // namespace excelapp
