/*
 * Writes integers as digits or as words from the string table. For words, the value is split into
 * groups of four decimal digits, ReadGroup reads each group, and the place word of the group
 * follows it.
 */
#include "ui/shell/services/NumberText.h"

#include "afx/stringtable.h"

std::wstring IntToWString(int value) {
    return std::to_wstring(value);
}

CString IntToCString(int value) {
    CString s;
    s.Format("%d", value);
    return s;
}

CString GetDigitWord(int digit) {
    return digit >= 0 && digit <= 9 ? LoadStringById(217 + digit) : CString();
}

CString GetPowerWord(int place) {
    // Places start at 2, so ids 227 to 234 follow directly on the digit words 217 to 226.
    return place >= 2 && place <= 9 ? LoadStringById(225 + place) : CString();
}

namespace {

// One group of four digits (1 to 9999); inner runs of zeros read as one
// zero word.
CString ReadGroup(int group) {
    CString out;
    bool zero = false;
    const int divisors[] = {1000, 100, 10, 1};
    for (int k = 0; k < 4; ++k) {
        const int digit = group / divisors[k] % 10;
        if (digit == 0) {
            // Leading zeros are skipped, and trailing ones set a flag that is never used: 105
            // reads its inner zero, 150 reads none.
            if (!out.IsEmpty())
                zero = true;
            continue;
        }
        if (zero)
            out += GetDigitWord(0);
        zero = false;
        out += GetDigitWord(digit);
        if (k < 3)
            out += GetPowerWord(4 - k);  // thousands, hundreds, tens
    }
    return out;
}

}  // namespace

CString FormatNumberWords(int value) {
    if (value < 0)
        return CString();
    if (value <= 9)
        return GetDigitWord(value);
    if (GetUiLanguage() == kLangEnglish)
        return IntToCString(value);
    // 12000 splits into 0, 1 and 2000.
    const int groups[] = {value / 100000000, value / 10000 % 10000, value % 10000};
    const CString words[] = {GetPowerWord(9), GetPowerWord(5), CString()};
    CString out;
    bool gap = false;
    for (int k = 0; k < 3; ++k) {
        if (groups[k] == 0) {
            if (!out.IsEmpty())
                gap = true;
            continue;
        }
        // A zero word marks skipped places between groups: 10005 has groups 1 and 5, and 5 is
        // below 1000.
        if (!out.IsEmpty() && (gap || groups[k] < 1000))
            out += GetDigitWord(0);
        gap = false;
        out += ReadGroup(groups[k]) + words[k];
    }
    // 10 to 19 at the front read without the leading "one".
    const CString oneTen = GetDigitWord(1) + GetPowerWord(2);
    // These ranges are the values whose first group is 10 to 19.
    if (out.Find(oneTen) == 0 &&
        (value < 100 || (value >= 100000 && value < 200000) || (value >= 1000000000 && value < 2000000000)))
        out = out.Mid(GetDigitWord(1).GetLength());
    return out;
}
