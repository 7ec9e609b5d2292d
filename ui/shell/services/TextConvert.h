// Text conversions of the shell. The program's text ("ANSI" in the original
// code page sense) is UTF-8 here, so the UTF-8 <-> ANSI conversions check and
// repair the text rather than change code pages.
#pragma once

#include <string>

// Reads `text` up to its first zero byte; invalid UTF-8 sequences become
// U+FFFD, as a conversion through UTF-16 would make them.
std::string Utf8ToAnsi(const std::string& text);
std::string AnsiToUtf8(const std::string& text);

// UTF-8 -> wide text (one wchar_t per code point); invalid sequences become
// U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Newly allocated (malloc) zero-terminated wide copy of `text`; the caller
// frees it with free. A null text gives the empty text.
wchar_t* AnsiToWideAlloc(const char* text);
