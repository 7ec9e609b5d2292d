/*
 * Reduces a character bitmap to four byte vectors of stroke counts. ComputeFeatures drives the
 * rest: it smooths and crops the input once, then scales it three ways and smooths again. Two of
 * the results are thinned before counting; the contour one keeps its stroke width and gets coded
 * edges. The steps edit a Bitmap in place and depend on their order: Thin and GridDensity look for
 * ink of exactly 1, which Normalise writes whatever non-zero bytes came in.
 */
#include "recognisers/chars/CharFeatures.h"

#include <algorithm>

namespace tesslar {

bool IsBitmapSizeSupported(int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    // The cast keeps large sizes from wrapping. The line term limits narrow shapes: one pixel wide
    // and h high totals h + 6h, so 9362 rows pass (65534) and 9363 do not (65541).
    const long long pixels = static_cast<long long>(width) * height;
    // Positions are 16-bit; the weight totals (ink + 6 per line) must fit too.
    return pixels < 32768 && pixels + 6LL * std::max(width, height) <= 65535;
}

void Smooth(Bitmap& bmp) {
    // Decisions look at the bitmap as it was before the pass; reading the
    // partly changed copy would eat every one-pixel stroke from its first end.
    const Bitmap src = bmp;
    for (int y = 0; y < bmp.height; ++y) {
        for (int x = 0; x < bmp.width; ++x) {
            const bool U = src.at(x, y - 1), D = src.at(x, y + 1), L = src.at(x - 1, y), R = src.at(x + 1, y);
            if (!src.at(x, y)) {
                if (U + D + L + R >= 3)
                    bmp.ref(x, y) = 1;
                continue;
            }
            const bool UL = src.at(x - 1, y - 1), UR = src.at(x + 1, y - 1);
            const bool DL = src.at(x - 1, y + 1), DR = src.at(x + 1, y + 1);
            // Ink stays if it links opposite sides. The left end of a thin horizontal line has R
            // alone, which fills half of either pair, so it goes; a block's top-left corner has R
            // and D, which completes the second pair, so it stays.
            const bool keep = ((U || UL || L) && (R || D || DR)) || ((R || UR || U) && (L || DL || D));
            if (!keep)
                bmp.ref(x, y) = 0;
        }
    }
}

void CropToInk(Bitmap& bmp) {
    int top = -1, bottom = -1, left = bmp.width, right = -1;
    for (int y = 0; y < bmp.height; ++y) {
        for (int x = 0; x < bmp.width; ++x) {
            if (!bmp.at(x, y))
                continue;
            if (top < 0)
                top = y;
            bottom = y;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (top < 0)
        return;  // no ink: the box is the whole bitmap
    if (top == 0 && left == 0 && bottom == bmp.height - 1 && right == bmp.width - 1)
        return;
    const int w = right - left + 1, h = bottom - top + 1;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        std::copy_n(&bmp.px[static_cast<size_t>(y + top) * bmp.width + left], w,
                    &out[static_cast<size_t>(y) * w]);
    // The copy above uses the old width as its row stride, so the width changes after it.
    bmp.width = w;
    bmp.height = h;
    bmp.px = std::move(out);
}

// Places source lines by running weight, not by position: a row or column weighs 6 plus its ink
// count, so lines rich in ink get more of the target. In a 1x2 bitmap full of ink both rows weigh
// 7; the scale to 50 rows is 49 / 14 = 3.5, and they land on 24 (24.5 cut) and 49. The base of 6
// also keeps the totals above zero when there is no ink.
void Normalise(Bitmap& bmp, int tw, int th) {
    const int w = bmp.width, h = bmp.height;
    std::vector<uint16_t> rowW(h, 6), colW(w, 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bmp.at(x, y)) {
                ++rowW[y];
                ++colW[x];
            }
    uint16_t rowTotal = 0, colTotal = 0;
    for (uint16_t v : rowW)
        rowTotal = static_cast<uint16_t>(rowTotal + v);
    for (uint16_t v : colW)
        colTotal = static_cast<uint16_t>(colTotal + v);
    const float rowScale = static_cast<float>(th - 1) / rowTotal;
    const float colScale = static_cast<float>(tw - 1) / colTotal;

    Bitmap out(tw, th);
    auto set = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < tw && y < th)
            out.ref(x, y) = 1;
    };
    int rowSum = 0;
    for (int r = 0; r < h; ++r) {
        rowSum += rowW[r];
        const int tr = static_cast<int>(static_cast<float>(rowSum) * rowScale);
        // m is the target column just after the previous ink pixel of this row. It survives a gap,
        // so it is used only when run shows that the two pixels are adjacent.
        int colSum = 0, run = 0, m = 0;
        for (int c = 0; c < w; ++c) {
            colSum += colW[c];
            const int tc = static_cast<int>(static_cast<float>(colSum) * colScale);
            if (!bmp.at(c, r)) {
                run = 0;
                continue;
            }
            ++run;
            set(tc, tr);
            if (r < h - 1 && bmp.at(c, r + 1)) {
                const uint16_t next = static_cast<uint16_t>(rowSum + rowW[r + 1]);
                const int trn = static_cast<int>(static_cast<float>(next) * rowScale);
                // The next row lands more than one line lower, so the rows between are filled to
                // keep a vertical stroke whole: 25 to 48 in the 1x2 example.
                if (trn - tr > 1) {
                    int c0 = tc;
                    // With ink under the left neighbour too, the filling reaches back to m, so a
                    // solid area is not split into separate vertical lines.
                    if (bmp.at(c - 1, r + 1) && run > 1)
                        c0 = m;
                    for (int yy = tr + 1; yy <= trn - 1; ++yy)
                        for (int xx = c0; xx <= tc; ++xx)
                            set(xx, yy);
                }
            }
            if (run > 1 && m < tc)
                for (int xx = m; xx < tc; ++xx)
                    set(xx, tr);
            m = tc + 1;
        }
    }
    bmp = std::move(out);
}

namespace {
// Non-zero, so at() still counts a marked pixel as ink, yet not 1, so is1 takes it as gone. The
// rules below rely on both readings until Thin clears the marks.
constexpr uint8_t kMarked = 42;

// One sub-pass of the thinning. `turned` selects the second, quarter-turned rule set.
bool ThinSubPass(Bitmap& b, bool turned) {
    const int w = b.width, h = b.height;
    bool marked = false;
    auto is1 = [&](int x, int y) { return b.at(x, y) == 1; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (b.at(x, y) != 1)
                continue;
            const bool firstCol = x == 0, lastCol = x == w - 1, firstRow = y == 0, lastRow = y == h - 1;
            bool mark = false;
            if (!turned) {
                // Ink on both sides, marks included, is the inside of a row. Counting marks here
                // stops one scan from eating its way along the row.
                if (!lastCol && !firstCol && b.at(x + 1, y) && b.at(x - 1, y))
                    continue;
                bool tryThird = true;
                if (!lastCol && is1(x + 1, y) &&
                    ((!firstRow && (is1(x, y - 1) || is1(x + 1, y - 1))) ||
                     (!lastRow && (is1(x, y + 1) || is1(x + 1, y + 1))))) {
                    // The left side is open. The pixel may go unless it is the link to a diagonal
                    // neighbour on that side, which must be absent or also touch the pixel above
                    // or below.
                    mark = (firstRow || is1(x, y - 1) || firstCol || !is1(x - 1, y - 1)) &&
                           (lastRow || is1(x, y + 1) || firstCol || !is1(x - 1, y + 1));
                    tryThird = !mark;
                }
                // The mirror case. In a stroke two pixels wide the left column is marked first, so
                // the right one no longer sees a 1 beside it and survives.
                if (tryThird && !firstCol && is1(x - 1, y) &&
                    ((!lastRow && (is1(x - 1, y + 1) || is1(x, y + 1))) ||
                     (!firstRow && (is1(x, y - 1) || is1(x - 1, y - 1))))) {
                    mark = (lastRow || is1(x, y + 1) || lastCol || !is1(x + 1, y + 1)) &&
                           (firstRow || is1(x, y - 1) || lastCol || !is1(x + 1, y - 1));
                }
            } else {
                if (!firstRow && !lastRow && b.at(x, y - 1) && b.at(x, y + 1))
                    continue;
                bool tryThird = true;
                if (!lastRow && is1(x, y + 1) &&
                    ((!lastCol && (is1(x + 1, y + 1) || is1(x + 1, y))) ||
                     (!firstCol && (is1(x - 1, y) || is1(x - 1, y + 1))))) {
                    mark = (is1(x + 1, y) || firstRow || lastCol || !is1(x + 1, y - 1)) &&
                           (is1(x - 1, y) || firstRow || firstCol || !is1(x - 1, y - 1));
                    tryThird = !mark;
                }
                if (tryThird && !firstRow && is1(x, y - 1) &&
                    ((!firstCol && (is1(x - 1, y - 1) || is1(x - 1, y))) ||
                     (!lastCol && (is1(x + 1, y) || is1(x + 1, y - 1))))) {
                    mark = (is1(x - 1, y) || lastRow || firstCol || !is1(x - 1, y + 1)) &&
                           (is1(x + 1, y) || lastRow || lastCol || !is1(x + 1, y + 1));
                }
            }
            if (mark) {
                b.ref(x, y) = kMarked;
                marked = true;
            }
        }
    }
    return marked;
}
}  // namespace

void Thin(Bitmap& bmp) {
    for (;;) {
        bool marked = ThinSubPass(bmp, false);
        // The call stands left of || so that the second sub-pass runs even when the first has
        // marked something.
        marked = ThinSubPass(bmp, true) || marked;
        if (!marked)
            return;
        for (uint8_t& p : bmp.px)
            if (p == kMarked)
                p = 0;
    }
}

void DirectionFlags(const Bitmap& b, int x, int y, uint8_t f[4]) {
    f[0] = b.at(x - 1, y) || b.at(x + 1, y);
    f[1] = b.at(x, y - 1) || b.at(x, y + 1);
    f[2] = b.at(x - 1, y + 1) || b.at(x + 1, y - 1);
    f[3] = b.at(x - 1, y - 1) || b.at(x + 1, y + 1);
}

void GridDensity(const Bitmap& b, uint8_t out[kGridFeatures]) {
    std::fill_n(out, kGridFeatures, 0);
    const double ch = b.height * 0.125, cw = b.width * 0.125;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y) == 1) {
                // At 32x32 a cell is 4x4 pixels, so a count stays within 16. The pixel at x 10, y
                // 5 falls in row 1, column 2, which is slot 10.
                const int cell = static_cast<int>(y / ch) * 8 + static_cast<int>(x / cw);
                if (cell >= 0 && cell < kGridFeatures)
                    ++out[cell];
            }
}

// Codes are written during the scan without upsetting later neighbour tests: they are non-zero and
// still read as ink, and a pixel is cleared only when none of its eight neighbours has ink.
void MarkContourCodes(Bitmap& b) {
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            if (!b.at(x, y))
                continue;
            const bool U = b.at(x, y - 1), D = b.at(x, y + 1), L = b.at(x - 1, y), R = b.at(x + 1, y);
            const int missing = !U + !D + !L + !R;
            int code = -1;
            switch (missing) {
                case 0:
                    continue;
                case 1:
                    code = (!U || !D) ? 0 : 1;
                    break;
                case 2:
                    // Opposite gaps mean a thin straight line. Otherwise the remaining pair
                    // decides: R with D or L with U gives 3, R with U or L with D gives 2.
                    if (!U && !D)
                        code = 0;
                    else if (!L && !R)
                        code = 1;
                    else
                        code = ((R || U) && (L || D)) ? 3 : 2;
                    break;
                case 3:
                    code = (L || R) ? 0 : 1;
                    break;
                default: {
                    const bool UL = b.at(x - 1, y - 1), UR = b.at(x + 1, y - 1);
                    const bool DL = b.at(x - 1, y + 1), DR = b.at(x + 1, y + 1);
                    if (UR || DL)
                        code = 2;
                    else if (UL || DR)
                        code = 3;
                }
            }
            b.ref(x, y) = code < 0 ? 0 : static_cast<uint8_t>(code + 2);
        }
    }
}

void ContourFeature(const Bitmap& b, uint8_t out[kContourFeatures]) {
    std::fill_n(out, kContourFeatures, 0);
    const float cw = b.width * 0.33333334f, rh = b.height * 0.2f;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const int v = b.at(x, y);
            if (v <= 1)
                continue;
            // Slots run by code, then by three columns, then by five rows. At 30x50 the cells are
            // 10x10, so value 3 at x 12, y 25 goes to 4 + 24 + 1 = 29.
            const int e = static_cast<int>(x / cw) * 4 + static_cast<int>(y / rh) * 12 + v - 2;
            if (e >= 0 && e < kContourFeatures)
                ++out[e];
        }
}

// Looks in from the four sides: the first ink met in a row or column gives its direction flags,
// which are summed over bands. A line without ink adds zeros. The 16 bands of four flags fill the
// 64 slots.
void PeripheralDirections(const Bitmap& b, uint8_t out[kPeripheralFeatures]) {
    std::fill_n(out, kPeripheralFeatures, 0);
    const int w = b.width, h = b.height;
    std::vector<uint8_t> left(4 * h, 0), right(4 * h, 0), top(4 * w, 0), bottom(4 * w, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            if (b.at(x, y) == 1) {
                DirectionFlags(b, x, y, &left[4 * y]);
                break;
            }
        for (int x = w - 1; x >= 0; --x)
            if (b.at(x, y)) {
                DirectionFlags(b, x, y, &right[4 * y]);
                break;
            }
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            if (b.at(x, y)) {
                DirectionFlags(b, x, y, &top[4 * x]);
                break;
            }
        for (int y = h - 1; y >= 0; --y)
            if (b.at(x, y)) {
                DirectionFlags(b, x, y, &bottom[4 * x]);
                break;
            }
    }
    const float rowBand = h * 0.2f, colBand = w * 0.33333334f;
    auto sumBands = [&](const std::vector<uint8_t>& flags, int bands, float size, int limit, int slot0) {
        for (int i = 0; i < bands; ++i) {
            // A band ends where the next begins. With 36 rows the size is 7.2, so bands start at
            // 0, 7, 14, 21 and 28, and the last has 8 rows.
            const int from = static_cast<int>(size * i),
                      to = std::min(static_cast<int>(size * (i + 1)), limit);
            for (int line = from; line < to; ++line)
                for (int f = 0; f < 4; ++f)
                    out[(slot0 + i) * 4 + f] += flags[4 * line + f];
        }
    };
    sumBands(left, 5, rowBand, h, 0);
    sumBands(right, 5, rowBand, h, 5);
    sumBands(top, 3, colBand, w, 10);
    sumBands(bottom, 3, colBand, w, 13);
}

void SkeletonDirections(const Bitmap& b, uint8_t out[kSkeletonFeatures]) {
    std::fill_n(out, kSkeletonFeatures, 0);
    const float cw = b.width * 0.33333334f, rh = b.height * 0.2f;
    uint8_t f[4];
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            if (!b.at(x, y))
                continue;
            // Cells run along the three columns, then down. At 24x36 the pixel at x 10, y 20 is in
            // cell 1 + 2 * 3 = 7, slots 28 to 31.
            const int cell = static_cast<int>(x / cw) + static_cast<int>(y / rh) * 3;
            if (cell < 0 || cell >= 15)
                continue;
            DirectionFlags(b, x, y, f);
            for (int k = 0; k < 4; ++k)
                out[cell * 4 + k] += f[k];
        }
}

// The size must already have passed IsBitmapSizeSupported, as in Recog, and pixels must hold width
// * height bytes.
Features ComputeFeatures(const uint8_t* pixels, int width, int height) {
    Features feat;
    Bitmap work(width, height);
    std::copy_n(pixels, work.px.size(), work.px.begin());
    // Smoothing comes before the crop so that a stray speck does not stretch the ink box.
    Smooth(work);
    CropToInk(work);

    Bitmap grid = work;
    Normalise(grid, 32, 32);
    Smooth(grid);
    Thin(grid);
    GridDensity(grid, feat.grid);

    Bitmap contour = work;
    Normalise(contour, 30, 50);
    Smooth(contour);
    MarkContourCodes(contour);
    ContourFeature(contour, feat.contour);

    Bitmap skeleton = std::move(work);
    Normalise(skeleton, 24, 36);
    Smooth(skeleton);
    Thin(skeleton);
    PeripheralDirections(skeleton, feat.peripheral);
    SkeletonDirections(skeleton, feat.skeleton);
    return feat;
}

}  // namespace tesslar
