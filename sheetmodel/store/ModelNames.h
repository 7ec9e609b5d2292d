// Model names become file names. A name is taken only when it is one safe
// path component of text: not empty, not "." or "..", no "/" or "\", no
// control characters, and every byte above 0x7F part of a GBK character.
#pragma once

#include <cstddef>
#include <cstring>

namespace sheetmodel {

inline bool IsSafeModelName(const char* name, size_t capacity = 260) {
    if (!name)
        return false;
    size_t n = strnlen(name, capacity);
    if (n == 0 || n >= capacity || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
        if (c < 0x80)
            continue;
        // A GBK double-byte character: lead 0x81-0xFE, trail 0x40-0xFE except 0x7F.
        if (c == 0x80 || c == 0xFF || i + 1 >= n)
            return false;
        auto trail = static_cast<unsigned char>(name[i + 1]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
        ++i;
    }
    return true;
}

}  // namespace sheetmodel
