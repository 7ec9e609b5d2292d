/*
 * Builds a grey bitmap in one global memory block: a 40-byte header, 256 palette entries of 4
 * bytes, then the padded rows. BuildGreyDib takes the row length from DibStride, checks the total
 * before it allocates, and returns the unlocked handle, which the caller must free with
 * GlobalFree.
 */
#include "recognisers/barcode/GreyDib.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace zebrin {
namespace {
// Writes byte by byte, lowest first, so neither alignment nor the machine's byte order matters.
void Put32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
}  // namespace

int DibStride(int width) {
    return ((width * 8 + 31) / 32) * 4;
}

HGLOBAL BuildGreyDib(const unsigned char* grey8, int width, int height) {
    // The header's 32-bit fields must hold the sizes.
    if (width <= 0 || height <= 0 || width > (INT_MAX - 31) / 8)
        return nullptr;
    const int stride = DibStride(width);
    // Multiplied in 64 bits, so that the check below sees the true size.
    const long long image = static_cast<long long>(stride) * height;
    if (image > INT_MAX - kDibHeaderBytes - kDibPaletteBytes)
        return nullptr;
    // GHND zero-fills the block; the header fields not set below, the fourth palette bytes and the
    // row padding rely on it.
    HGLOBAL mem = GlobalAlloc(GHND, static_cast<size_t>(image) + kDibHeaderBytes + kDibPaletteBytes);
    if (!mem)
        return nullptr;
    auto* p = static_cast<unsigned char*>(GlobalLock(mem));
    if (!p) {
        GlobalFree(mem);
        return nullptr;
    }
    Put32(p + 0, kDibHeaderBytes);
    Put32(p + 4, static_cast<uint32_t>(width));
    Put32(p + 8, static_cast<uint32_t>(height));
    Put16(p + 12, 1);
    Put16(p + 14, 8);
    Put32(p + 16, 0);
    Put32(p + 20, static_cast<uint32_t>(image));
    Put32(p + 32, 256);
    for (int i = 0; i < 256; ++i) {
        unsigned char* e = p + kDibHeaderBytes + 4 * i;
        e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
    }
    unsigned char* pixels = p + kDibHeaderBytes + kDibPaletteBytes;
    for (int r = 0; r < height; ++r)
        std::memcpy(pixels + static_cast<size_t>(height - 1 - r) * stride,
                    grey8 + static_cast<size_t>(r) * width, static_cast<size_t>(width));
    GlobalUnlock(mem);
    return mem;
}

}  // namespace zebrin
