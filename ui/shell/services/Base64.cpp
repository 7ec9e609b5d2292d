/*
 * Converts bytes to Base64 and back by packing each group into a 24-bit number, three bytes on one
 * side and four 6-bit values on the other. Both directions return zero-filled buffers, so the text
 * is terminated without a further write. The query identifiers go through the encoder after a
 * change of code page.
 */
#include "ui/shell/services/Base64.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "afx/codepage.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void* ZeroedOrDie(size_t n) {
    void* p = std::calloc(n, 1);
    if (!p) {
        // Callers do not expect a null result; stop with a failure status.
        std::fputs("No enough memory.\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    return p;
}

// The zero character is ruled out first, since strchr would find the terminator and give 64, which
// does not fit in six bits.
int Sextet(char c) {
    const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
    return at ? static_cast<int>(at - kAlphabet) : 0;
}
}  // namespace

char* Base64Encode(const unsigned char* data, int length) {
    if (!data || length < 0)
        length = 0;
    const size_t groups = (static_cast<size_t>(length) + 2) / 3;
    char* out = static_cast<char*>(ZeroedOrDie(4 * groups + 1));
    char* p = out;
    for (int i = 0; i < length; i += 3) {
        const int n = length - i >= 3 ? 3 : length - i;
        // The single byte 0x4D gives 0x4D0000, whose top two sextets are 19 and 16, so the text is
        // "TQ==".
        unsigned v = static_cast<unsigned>(data[i]) << 16;
        if (n > 1)
            v |= static_cast<unsigned>(data[i + 1]) << 8;
        if (n > 2)
            v |= data[i + 2];
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        *p++ = n > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

char* Base64Decode(const char* text, int length) {
    return Base64Decode(text, length, nullptr);
}

char* Base64Decode(const char* text, int length, int* outLength) {
    if (!text || length < 0)
        length = 0;
    int pad = 0;
    for (int i = length - 1; i >= 0 && i >= length - 3; --i)
        if (text[i] == '=')
            ++pad;
    const size_t extra = pad <= 1 ? 4 : (pad == 2 ? 3 : 2);
    // Seven characters without padding get 3 + 4 = 7 bytes; five decoded bytes and the closing
    // zero fit.
    char* out = static_cast<char*>(ZeroedOrDie(static_cast<size_t>(length / 4) * 3 + extra));
    int n = length;
    while (n > 0 && text[n - 1] == '=')
        --n;
    int written = 0;
    for (int i = 0; i < n; i += 4) {
        const int chars = n - i >= 4 ? 4 : n - i;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 6) | static_cast<unsigned>(k < chars ? Sextet(text[i + k]) : 0);
        // Four characters complete three bytes, three complete two, two one.
        const int bytes = chars == 4 ? 3 : chars - 1;
        // A lone leftover character carries only six bits and yields no byte.
        for (int k = 0; k < bytes; ++k)
            out[written++] = static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
    }
    if (outLength)
        *outLength = written;
    return out;
}

CString EncodeQueryIdentifier(const CString& text) {
    const std::string gbk = Utf8ToGbk(text.str());
    char* b64 =
        Base64Encode(reinterpret_cast<const unsigned char*>(gbk.data()), static_cast<int>(gbk.size()));
    CString result(b64);
    // The buffer comes from calloc, so it is released with free and not delete.
    std::free(b64);
    return result;
}
