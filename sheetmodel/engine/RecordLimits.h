// Sizes derived from record fields, computed in 64 bits and bounded, so that
// a crafted count never turns into a huge or negative allocation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

// Most rectangles one block or location mark may own.
constexpr int64_t kMaxRectsPerRecord = 1 << 16;
// Most bytes of one pixel buffer (a 600 dpi A3 colour page is about 210 MB).
constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 30;

// Option rectangles a block owns: QuestionNum x OptionNum, 0 when either is
// not positive or the product is beyond the bound.
inline int64_t OptionCount(const BlockModel* block) {
    if (!block || block->QuestionNum <= 0 || block->OptionNum <= 0)
        return 0;
    int64_t n = int64_t{block->QuestionNum} * block->OptionNum;
    return n <= kMaxRectsPerRecord ? n : 0;
}

inline int64_t RectCount(const LocationModel* location) {
    if (!location || location->RectNum <= 0 || location->RectNum > kMaxRectsPerRecord)
        return 0;
    return location->RectNum;
}

// width x height x channels, 0 when any is not positive or beyond the bound.
inline size_t PixelBytes(int width, int height, int channels) {
    if (width <= 0 || height <= 0 || channels <= 0)
        return 0;
    uint64_t n = uint64_t(width) * uint64_t(height) * uint64_t(channels);
    return n <= kMaxPixelBytes ? static_cast<size_t>(n) : 0;
}

// A mean colour packed as R x 1000000 + G x 1000 + B.
inline int PackColour(int r, int g, int b) {
    auto level = [](int v) { return std::clamp(v, 0, 255); };
    return level(r) * 1000000 + level(g) * 1000 + level(b);
}

// The leading decimal number of a text; stops before it could overflow.
inline int LeadingNumber(const char* text) {
    int value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        if (value > 99999999)
            break;
        value = value * 10 + (*p - '0');
    }
    return value;
}

// The reference-image array of an instance (see ModelRecords.cpp).
ImageRecord** NewRefImageArray(int entries);
int RefImageArrayCount(ImageRecord* const* array);
void FreeRefImageArray(ImageRecord** array);

}  // namespace sheetmodel
