/*
 * Converts between cell numbers and A1-style names in both directions, holding both to the same
 * sheet limits; an empty string or false marks a cell outside them.
 */
#include "excelapp/CellName.h"

namespace excelapp {

std::string ColumnName(int column) {
    if (column < 1 || column > kMaxColumns)
        return std::string();
    std::string s;
    while (column > 0) {
        // Letters run from 1 to 26 with no zero digit, hence the minus 1 before dividing: 28 gives
        // rest 1, 'B', then column 1 gives 'A', so "AB".
        int rest = (column - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + rest));
        column = (column - 1) / 26;
    }
    return s;
}

std::string CellName(int row, int column) {
    if (row < 1 || row > kMaxRows)
        return std::string();
    std::string c = ColumnName(column);
    if (c.empty())
        return c;
    return c + std::to_string(row);
}

bool ParseCellName(std::string_view name, int& row, int& column) {
    size_t i = 0;
    if (i < name.size() && name[i] == '$')
        ++i;
    long col = 0;
    size_t letters = 0;
    while (i < name.size()) {
        char ch = name[i];
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z')
            break;
        col = col * 26 + (ch - 'A' + 1);
        // Stopping at three letters, and at seven digits below, keeps both sums small; "XFE"
        // passes here but comes to 16385 and fails the range check.
        if (++letters > 3)
            return false;
        ++i;
    }
    if (letters == 0)
        return false;
    if (i < name.size() && name[i] == '$')
        ++i;
    long r = 0;
    size_t digits = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
        r = r * 10 + (name[i] - '0');
        if (++digits > 7)
            return false;
        ++i;
    }
    if (digits == 0 || i != name.size())
        return false;
    if (r < 1 || r > kMaxRows || col < 1 || col > kMaxColumns)
        return false;
    row = static_cast<int>(r);
    column = static_cast<int>(col);
    return true;
}

}  // namespace excelapp
