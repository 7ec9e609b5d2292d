// Conversions between UTF-8 (our text) and GBK, the code page of the files
// and wire formats that carry the original Chinese code page.
#pragma once

#include <string>
#include <string_view>

#include "afx/cstring.h"

// UTF-8 -> GBK bytes. Characters GBK cannot hold become '?'; `lossless`
// (when given) tells whether that happened.
std::string Utf8ToGbk(std::string_view utf8, bool* lossless = nullptr);
// GBK bytes -> UTF-8. Invalid sequences become U+FFFD.
std::string GbkToUtf8(std::string_view gbk, bool* lossless = nullptr);
// Appends one code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(char32_t cp, std::string& out);
// True when the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view text);
