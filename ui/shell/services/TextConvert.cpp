/*
 * Converts between narrow UTF-8 text and wide text, replacing malformed parts with U+FFFD.
 * DecodeOne does the checking for every narrow input; Repair re-encodes its results, and
 * Utf8ToWide stores them as wide characters.
 */
#include "ui/shell/services/TextConvert.h"

#include <cstdlib>
#include <cstring>

#include "afx/codepage.h"

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point or U+FFFD and
// advances i past what was consumed.
char32_t DecodeOne(const std::string& s, size_t& i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len = 0;
    // min is the lowest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
    // rejected as overlong.
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    size_t k = 1;
    for (; k < static_cast<size_t>(len); ++k) {
        if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80)
            break;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Only the bytes that fitted are consumed: E4 BD 41 gives one U+FFFD, then "A" is read on its
    // own. k is at least 1, so callers' loops always advance.
    if (k < static_cast<size_t>(len)) {
        i += k;
        return 0xFFFD;
    }
    i += len;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

std::string Repair(const std::string& text) {
    const std::string s(text.c_str());  // up to the first zero byte
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        AppendUtf8(DecodeOne(s, i), out);
    return out;
}

}  // namespace

std::string Utf8ToAnsi(const std::string& text) {
    return Repair(text);
}
std::string AnsiToUtf8(const std::string& text) {
    return Repair(text);
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();)
        out += static_cast<wchar_t>(DecodeOne(text, i));
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        const auto cp = static_cast<char32_t>(c);
        // Each wchar_t counts as a whole code point; surrogate halves are replaced, not joined
        // into pairs.
        AppendUtf8(cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp, out);
    }
    return out;
}

wchar_t* AnsiToWideAlloc(const char* text) {
    const std::wstring wide = Utf8ToWide(text ? text : "");
    // calloc zeroes the extra element, which becomes the terminator; a failed allocation returns
    // null.
    auto* out = static_cast<wchar_t*>(std::calloc(wide.size() + 1, sizeof(wchar_t)));
    if (out)
        std::memcpy(out, wide.data(), wide.size() * sizeof(wchar_t));
    return out;
}
