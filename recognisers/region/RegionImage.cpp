/*
 * Provides the pixel groundwork for the region recognisers: checking and copying caller records,
 * turning colour into grey, cutting crops and measuring mark darkness. A record has to pass
 * IsValidRecord before CopyRecord, which reads its data unchecked. Pixels are stored blue, green,
 * red, and rectangles include their right and bottom edges, which is why widths add 1 and loops
 * run to the edge itself.
 */
#include "recognisers/region/RegionImage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace recog {

bool IsValidRecord(const ImageRecord* rec) {
    if (!rec || !rec->data || rec->width <= 0 || rec->height <= 0)
        return false;
    if (rec->channels == 1) {
        if (rec->kind != kBlackWhite && rec->kind != kGrey)
            return false;
    } else if (rec->channels != 3 || rec->kind != kColour) {
        return false;
    }
    // The cast comes first so that the product is formed in size_t, not int: 30000 x 30000 x 3 is
    // 2,700,000,000, above the int limit, and is refused.
    const std::size_t bytes = static_cast<std::size_t>(rec->width) * rec->height * rec->channels;
    return bytes <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

Image CopyRecord(const ImageRecord& rec) {
    Image img;
    img.width = rec.width;
    img.height = rec.height;
    img.kind = rec.kind;
    img.channels = rec.channels;
    img.px.assign(rec.data, rec.data + static_cast<std::size_t>(rec.width) * rec.height * rec.channels);
    return img;
}

int ToGrey(int b, int g, int r) {
    return static_cast<int>(0.11 * b + 0.59 * g + 0.30 * r);
}

// Same weights as ToGrey in another order; floating-point sums depend on the order, so truncation
// may give a result one apart.
int GreyGRB(int b, int g, int r) {
    return static_cast<int>(0.59 * g + 0.30 * r + 0.11 * b);
}

void ToGreyRecord(Image& img) {
    if (img.kind != kColour || img.channels != 3)
        return;
    std::vector<uint8_t> grey(static_cast<std::size_t>(img.width) * img.height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const uint8_t* p = img.px.data() + i * 3;
        // Adding 0.5 rounds: blue 10, green 20, red 30 sum to 21.9 and give 22 here, 21 in ToGrey.
        // White reaches 255.5 at most and still fits a byte.
        grey[i] = static_cast<uint8_t>(0.59 * p[1] + 0.30 * p[2] + 0.11 * p[0] + 0.5);
    }
    img.px = std::move(grey);
    // Kind and channels must change together with the pixels, since index() multiplies by
    // channels.
    img.kind = kGrey;
    img.channels = 1;
}

int ColourSpread(const Image& img, int x, int y) {
    if (img.channels != 3)
        return 0;
    const uint8_t* p = img.at(x, y);
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
}

bool RectInside(const Rect& r, const Image& img) {
    return r.left >= 0 && r.top >= 0 && r.right < img.width && r.bottom < img.height && r.left <= r.right &&
           r.top <= r.bottom;
}

Rect UnionRect(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Near an edge the margin shrinks: with margin 5, left 3 becomes 0, not -2. Offsets into a crop
// must therefore use the widened rectangle, not the margin.
Rect Widen(const Rect& r, int margin, const Image& img) {
    return {std::max(r.left - margin, 0), std::max(r.top - margin, 0),
            std::min(r.right + margin, img.width - 1), std::min(r.bottom + margin, img.height - 1)};
}

// r must lie inside img, as nothing is checked here.
Image Crop(const Image& img, const Rect& r) {
    Image out(r.width(), r.height(), img.kind, img.channels);
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * img.channels;
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.at(0, y), img.at(r.left, r.top + y), rowBytes);
    return out;
}

int MarkDarkness(const Image& img, const std::vector<Rect>& rects, int fallback) {
    long long total = 0, dark = 0, sum = 0;
    for (const Rect& r : rects) {
        // Rectangles reach us from the caller's registration; parts outside
        // the image are not counted.
        const int top = std::max(r.top, 0), bottom = std::min(r.bottom, img.height - 1);
        const int left = std::max(r.left, 0), right = std::min(r.right, img.width - 1);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                ++total;
                const uint8_t* p = img.at(x, y);
                const int grey = img.channels == 3 ? ToGrey(p[0], p[1], p[2]) : p[0];
                if (grey <= 100) {
                    ++dark;
                    sum += grey;
                }
            }
    }
    // The first test also covers an empty list and keeps the division below off zero. Of 100
    // pixels, 29 dark ones give the fallback, 30 give their mean.
    if (dark == 0 || static_cast<double>(dark) < 0.3 * static_cast<double>(total))
        return fallback;
    return static_cast<int>(sum / dark);
}

}  // namespace recog
