// Registration: how far a scanned page lies from its model page, found either
// from the page's location marks or from a reduced reference image of the
// model page. Offsets are in page pixels: positive x is to the right,
// positive y downwards (where the sheet's content lies against the model's).
#pragma once

#include <opencv2/core.hpp>
#include <optional>

namespace imaging {

// Raw pixels, rows top-down, width x channels bytes per row (channels 1 or 3).
struct PixelView {
    const unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 1;
};

enum class ReferenceKind {
    Plain = 1,  // the page reduced to a third: grey levels
    Edges = 2,  // the reduced page's edge strength: steady under changes of paper tone and light
};

// The reference of a page: grey, a third of its width and height (integer
// division), written into `out` (outWidth x outHeight bytes). False when the
// page is empty or the sizes do not fit.
bool MakeReference(const PixelView& page, ReferenceKind kind, unsigned char* out, int outWidth,
                   int outHeight);

// Offset of the sheet against the model, found from the sheet's dark
// single-rectangle marks. `rects` holds `count` rectangles (left, top, right,
// bottom, inclusive) at their model positions; each is taken as the mark's
// extent. Empty when too few marks agree.
std::optional<cv::Point2d> FindMarkOffset(const PixelView& sheet, const int* rects, int count);

// Offset of the sheet against the model whose reference is given (made by
// MakeReference with the same kind). Empty when the two do not match.
std::optional<cv::Point2d> FindReferenceOffset(const PixelView& reference, ReferenceKind kind,
                                               const PixelView& sheet);

}  // namespace imaging
