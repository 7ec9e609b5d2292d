/*
 * Converts text between UTF-8 and GBK through one shared iconv loop, and adds two UTF-8 helpers
 * that work without iconv. Both public conversions hand their encodings, replacement text and skip
 * rule to Convert, which carries on past bad input and reports it through the optional flag. No
 * state outlives a call, since each conversion opens and closes its own descriptor.
 */
#include "afx/codepage.h"

#include <iconv.h>
#include <algorithm>
#include <cerrno>

namespace {

// One conversion with iconv; bad input is replaced and reported, never
// truncated.
std::string Convert(const char* to, const char* from, std::string_view in, const std::string& replacement,
                    int badInputStep, bool* lossless) {
    if (lossless)
        *lossless = true;
    iconv_t cd = iconv_open(to, from);
    // Without a converter the input comes back unconverted, and the flag is the only sign of it.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (lossless)
            *lossless = false;
        return std::string(in);
    }
    std::string out;
    out.reserve(in.size() * 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, sizeof buf - dstLeft);
        if (rc == static_cast<size_t>(-1)) {
            // A full buffer is no error: iconv has already moved src past what it converted, so
            // the next round resumes there.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one input character and mark the spot.
            if (lossless)
                *lossless = false;
            out += replacement;
            size_t step = 1;
            // The lead byte gives the length, so a 4-byte character starting with 0xF0 yields one
            // replacement, not four.
            if (badInputStep == 0 && srcLeft > 0) {  // UTF-8 input: skip the whole character
                unsigned char c = static_cast<unsigned char>(*src);
                step = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            }
            step = std::min(step, srcLeft);
            src += step;
            srcLeft -= step;
        }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, sizeof buf - dstLeft);
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8, bool* lossless) {
    return Convert("GBK", "UTF-8", utf8, "?", 0, lossless);
}

std::string GbkToUtf8(std::string_view gbk, bool* lossless) {
    return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", 1, lossless);
}

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        // n counts continuation bytes, with 9 marking an impossible lead byte. The bounds test
        // keeps text[i + k] in range: E4 BD alone gives 0 + 2 >= 2 and fails.
        if (n == 9 || i + n >= text.size())
            return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+4F60 becomes E4 BD A0, from its top 4, middle 6 and low 6 bits.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
