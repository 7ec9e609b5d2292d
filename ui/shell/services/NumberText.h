// Numbers as decimal text and as number words for captions.
#pragma once

#include <string>

#include "afx/cstring.h"

std::wstring IntToWString(int value);
CString IntToCString(int value);  // Format("%d")

// String 217 + digit for 0 to 9, else empty.
CString GetDigitWord(int digit);
// String 225 + place for places 2 to 9 (tens to hundred millions), else empty.
CString GetPowerWord(int place);

// The number in words: digit words for 0 to 9; from 10 on the Chinese
// reading built from the digit and place words (15 "十五", 105 "一百零五",
// 12000 "一萬二千"), or decimal digits in English; empty for a negative value.
CString FormatNumberWords(int value);
