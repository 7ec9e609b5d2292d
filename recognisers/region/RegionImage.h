// The library's own image copies, the two grey conversions and the crops the
// region recognisers work on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recognisers/region/recog.h"

namespace recog {

enum ImageKind { kBlackWhite = 1, kGrey = 2, kColour = 3 };

// Owned pixels, rows top-down, width * channels bytes per row.
struct Image {
    int width = 0;
    int height = 0;
    int kind = kGrey;
    int channels = 1;
    std::vector<uint8_t> px;

    Image() = default;
    Image(int w, int h, int k, int ch, uint8_t fill = 0)
        : width(w), height(h), kind(k), channels(ch), px(static_cast<std::size_t>(w) * h * ch, fill) {}
    bool empty() const { return px.empty(); }
    std::size_t index(int x, int y) const { return (static_cast<std::size_t>(y) * width + x) * channels; }
    const uint8_t* at(int x, int y) const { return px.data() + index(x, y); }
    uint8_t* at(int x, int y) { return px.data() + index(x, y); }
    // One-channel images only.
    uint8_t v(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    uint8_t& v(int x, int y) { return px[static_cast<std::size_t>(y) * width + x]; }
};

struct Rect {
    int left = 0, top = 0, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool operator==(const Rect&) const = default;
};

// A record the library can copy: pixels, a positive size, and a kind that
// matches its channels (1 or 2 with one channel, 3 with three).
bool IsValidRecord(const ImageRecord* rec);
Image CopyRecord(const ImageRecord& rec);

// Pixel form: trunc(0.11 B + 0.59 G + 0.30 R).
int ToGrey(int b, int g, int r);
// The statistics' form: trunc(0.59 G + 0.30 R + 0.11 B).
int GreyGRB(int b, int g, int r);
// Colour (3 channels) becomes grey with rounding; any other image stays.
void ToGreyRecord(Image& img);
// Largest minus smallest of blue, green, red; 0 for one channel.
int ColourSpread(const Image& img, int x, int y);

// Inside the image: left and top at least 0, right below the width, bottom
// below the height, and not inverted.
bool RectInside(const Rect& r, const Image& img);
Rect UnionRect(const Rect& a, const Rect& b);
// `r` widened by `margin` on every side, kept inside the image.
Rect Widen(const Rect& r, int margin, const Image& img);
Image Crop(const Image& img, const Rect& r);

// Mean grey of the pixels at grey 100 or below in the rectangles, or
// `fallback` when fewer than 30 % of their pixels are that dark.
int MarkDarkness(const Image& img, const std::vector<Rect>& rects, int fallback = 50);

}  // namespace recog
