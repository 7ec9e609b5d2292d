/*
 * Grades how strongly option boxes on a scanned sheet are filled, from 0 to 16, by comparing them
 * with the same boxes on a reference page. Both pages are cropped and binarised, then the grey
 * statistics of the sheet are calibrated against those of the reference. Each box is aligned by
 * its printed frame, and the ink that the print does not explain becomes the mark. Calibration and
 * alignment must come before the decision, which reads their results through references. From the
 * crop onwards all rectangles are in crop coordinates with inclusive ends.
 */
#include "recognisers/region/OmrRecogniser.h"

#include <algorithm>
#include <vector>

#include "recognisers/region/Binarise.h"

namespace recog {

namespace {

// Used both as the margin around the crop and as the slack of the search in Align, so the crop
// normally holds the pixels that the search needs.
constexpr int kMargin = 5;
constexpr int kMaxMark = 16;
constexpr int kColourSpreadLimit = 40;

Rect ReadRect(const int* p) {
    return {p[0], p[1], p[2], p[3]};
}

void WriteRect(int* p, const Rect& r) {
    p[0] = r.left;
    p[1] = r.top;
    p[2] = r.right;
    p[3] = r.bottom;
}

// The offsets are subtracted: this takes page coordinates to those of a crop that starts at (dx,
// dy).
Rect Shift(const Rect& r, int dx, int dy) {
    return {r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
}

// One side of the comparison: the unbinarised crop, its binarised form and
// the block's rectangles in crop coordinates.
struct Side {
    Image raw;
    Image bin;
    std::vector<Rect> rects;
    // Slots: 0 mean of the white pixels, 1 their minimum, 2 the threshold, 3 mean of the black
    // pixels, 4 their minimum, 6 the page darkness. Slots 5 and 7 stay 0 until CalibrateSheetStats
    // fills them, for the sheet only.
    GreyStats stats{};
};

int StatsGrey(const Image& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return img.channels == 3 ? GreyGRB(p[0], p[1], p[2]) : p[0];
}

// Cuts the union of the rectangles (plus a margin) out of `img`, binarises
// it and measures its statistics over the union.
Side Prepare(const Image& img, std::vector<Rect> rects, int darkness) {
    // At least one rectangle is required, as the union starts from the first.
    Rect u = rects[0];
    for (const Rect& r : rects)
        u = UnionRect(u, r);
    const Rect crop = Widen(u, kMargin, img);
    Side s;
    s.raw = Crop(img, crop);
    // The copy is binarised while `raw` keeps its grey or colour values for the later ink
    // weighing.
    s.bin = s.raw;
    const int t = BinariseOtsu(s.bin);
    for (Rect& r : rects)
        r = Shift(r, crop.left, crop.top);
    s.rects = std::move(rects);
    // The statistics leave out the margin but include the gaps between the boxes.
    const Rect su = Shift(u, crop.left, crop.top);

    long long whiteSum = 0, whiteN = 0, blackSum = 0, blackN = 0;
    int whiteMin = 255, blackMin = 255;
    for (int y = su.top; y <= su.bottom; ++y)
        for (int x = su.left; x <= su.right; ++x) {
            const int g = StatsGrey(s.raw, x, y);
            if (s.bin.v(x, y) == kWhite) {
                whiteSum += g;
                ++whiteN;
                whiteMin = std::min(whiteMin, g);
            } else {
                blackSum += g;
                ++blackN;
                blackMin = std::min(blackMin, g);
            }
        }
    // A class without pixels gets a fixed mean, 255 for white and 0 for black, which also avoids a
    // division by zero.
    s.stats = {whiteN ? static_cast<int>(whiteSum / whiteN) : 255,
               whiteMin,
               t,
               blackN ? static_cast<int>(blackSum / blackN) : 0,
               blackMin,
               0,
               darkness,
               0,
               0};
    return s;
}

Image CropBin(const Image& bin, const Rect& r) {
    return Crop(bin, r);
}

// Fraction of the template's black pixels that land on non-white pixels of
// `img` at the offset.
double Coverage(const Image& tmpl, int n, const Image& img, int ox, int oy) {
    int missed = 0;
    for (int y = 0; y < tmpl.height; ++y)
        for (int x = 0; x < tmpl.width; ++x)
            if (tmpl.v(x, y) != kWhite && img.v(ox + x, oy + y) == kWhite)
                ++missed;
    return 1.0 - static_cast<double>(missed) / n;
}

bool RowHasBlack(const Image& bin, int y, int left, int right) {
    for (int x = left; x <= right; ++x)
        if (bin.v(x, y) != kWhite)
            return true;
    return false;
}

// Finds the printed frame of the box on the reference and the same frame on
// the sheet; on success the two rectangles become the aligned ones.
bool Align(const Side& ref, const Side& sheet, Rect& model, Rect& sheetRect) {
    const int W = model.width(), H = model.height();
    // Content box of the model rectangle.
    int cl = model.right + 1, cr = model.left - 1, ct = model.bottom + 1, cb = model.top - 1;
    for (int y = model.top; y <= model.bottom; ++y)
        for (int x = model.left; x <= model.right; ++x)
            if (ref.bin.v(x, y) != kWhite) {
                cl = std::min(cl, x);
                cr = std::max(cr, x);
                ct = std::min(ct, y);
                cb = std::max(cb, y);
            }
    if (cl > cr)
        return false;
    Rect t;
    const int cropW = ref.bin.width, cropH = ref.bin.height;
    // The template keeps the size W x H but is centred on the ink. With W = 30 and ink in columns
    // 12 to 35, dw is 6 and t runs from 9 to 38.
    const int dw = W - (cr - cl + 1), dh = H - (cb - ct + 1);
    t.left = cl - dw / 2;
    t.right = cr + dw - dw / 2;
    // At a crop border the rectangle is moved, not cut, so its size stays W x H.
    if (t.left < 0) {
        t.left = 0;
        t.right = W - 1;
    } else if (t.right > cropW - 1) {
        t.left = cropW - W;
        t.right = cropW - 1;
    }
    t.top = ct - dh / 2;
    t.bottom = cb + dh - dh / 2;
    if (t.top < 0) {
        t.top = 0;
        t.bottom = H - 1;
    } else if (t.bottom > cropH - 1) {
        t.top = cropH - H;
        t.bottom = cropH - 1;
    }
    const Image tmpl = CropBin(ref.bin, t);
    const int n = CountDark(tmpl, {0, 0, W - 1, H - 1});
    // Too little print gives no reliable match: a box of 30 x 20 needs more than 20 black pixels.
    if (n <= std::min(W, H))
        return false;

    // Search window: the sheet rectangle with slack, grown over ink that
    // runs across its top and bottom edges.
    const Image& sb = sheet.bin;
    Rect win{std::max(sheetRect.left - kMargin, 0), sheetRect.top,
             std::min(sheetRect.right + kMargin, sb.width - 1), sheetRect.bottom};
    // Growth stops at the first edge row without ink, and after 5 rows at the latest.
    for (int k = 0; k < kMargin && win.top > 0 && RowHasBlack(sb, win.top, win.left, win.right); ++k)
        --win.top;
    for (int k = 0;
         k < kMargin && win.bottom < sb.height - 1 && RowHasBlack(sb, win.bottom, win.left, win.right); ++k)
        ++win.bottom;
    // The template must fit into the window at least once.
    if (win.width() < W || win.height() < H)
        return false;
    const Image window = CropBin(sb, win);
    const Image dilated = Dilate(window);

    int bx = -1, by = -1;
    double best = 0;
    // Coarse search on dilated ink, which forgives distortions of one pixel. On equal coverage the
    // first offset found is kept.
    for (int ox = 0; ox + W <= window.width; ++ox)
        for (int oy = 0; oy + H <= window.height; ++oy) {
            const double c = Coverage(tmpl, n, dilated, ox, oy);
            if (c > best) {
                best = c;
                bx = ox;
                by = oy;
            }
        }
    if (bx < 0)
        return false;
    // Dilation blurs the position by a pixel, so the neighbouring offsets are compared again on
    // the undilated window. If none covers anything, the coarse offset stands.
    best = 0;
    int fx = bx, fy = by;
    for (int ox = bx - 1; ox <= bx + 1; ++ox)
        for (int oy = by - 1; oy <= by + 1; ++oy) {
            if (ox < 0 || oy < 0 || ox + W > window.width || oy + H > window.height)
                continue;
            const double c = Coverage(tmpl, n, window, ox, oy);
            if (c > best) {
                best = c;
                fx = ox;
                fy = oy;
            }
        }
    // Both rectangles change only on success and then have the same size, on which the
    // pixel-by-pixel comparison in Decide relies.
    model = t;
    sheetRect = {win.left + fx, win.top + fy, win.left + fx + W - 1, win.top + fy + H - 1};
    return true;
}

// Holds only references, so both sides must outlive it, and the sheet statistics must be
// calibrated before Decide runs because s[7] is used as a divisor.
struct Decider {
    const Side& ref;
    const Side& sheet;
    const GreyStats& r;  // reference statistics
    const GreyStats& s;  // calibrated sheet statistics
    bool blackWhite;     // the sheet itself is black-and-white

    // Grey of a sheet pixel for the grey sums; false for coloured ink.
    bool SheetGrey(int x, int y, int& g) const {
        if (ColourSpread(sheet.raw, x, y) > kColourSpreadLimit)
            return false;
        const uint8_t* p = sheet.raw.at(x, y);
        g = sheet.raw.channels == 3 ? ToGrey(p[0], p[1], p[2]) : p[0];
        return true;
    }

    // Sum of (Otsu threshold - grey) over the pixels of the sheet rectangle
    // that are dark in `mask` (box coordinates, null = the binarised sheet).
    double InkSum(const Rect& sr, const Image* mask) const {
        double u = 0;
        for (int y = sr.top; y <= sr.bottom; ++y)
            for (int x = sr.left; x <= sr.right; ++x) {
                const bool dark =
                    mask ? mask->v(x - sr.left, y - sr.top) != kWhite : sheet.bin.v(x, y) != kWhite;
                int g;
                if (dark && SheetGrey(x, y, g))
                    u += s[2] - g;
            }
        return u;
    }

    // Measures the ink beyond the printed amount as sixteenths of the free area. With A = 400, dr
    // = 80 and ds = 160 the level is 80 * 16 / 320 = 4. It needs no alignment, so it also serves
    // boxes whose frame was not found.
    int CoverageLevel(const Rect& sr, const Rect& mr) const {
        const double A = static_cast<double>(sr.width()) * sr.height();
        const int ds = CountDark(sheet.bin, sr);
        const int dr = CountDark(ref.bin, mr);
        if (ds > 0.6 * A && dr > 0.6 * A)
            return kMaxMark;
        // A fully black reference box has no free area to divide by.
        if (A - dr == 0)
            return 0;
        int level = static_cast<int>((ds - dr) * 16.0 / (A - dr));
        if (!blackWhite) {
            const double u = InkSum(sr, nullptr);
            // On grey or colour sheets the level is capped by the weighted ink, so faint smudges
            // that cover much area do not score high. With A = 400, s[7] = 40 and u = 4000 the cap
            // is 4.
            const int g = static_cast<int>(16.0 * u / (A * s[7]) + 0.5);
            level = level > 0 ? std::min(level, g) : 0;
        }
        return std::clamp(level, 0, kMaxMark);
    }

    int PixelTest(const Rect& sr, const Rect& mr, int x, int y) const {
        int g;
        if (!SheetGrey(sr.left + x, sr.top + y, g))
            return 0;
        if (g > s[0])
            return 0;
        const int m =
            r[0] != r[6]
                ? static_cast<int>(static_cast<double>((g - r[6]) * s[0] + (r[0] - g) * s[6]) / (r[0] - r[6]))
                : g;
        int d = 0;
        for (int yy = y - 1; yy <= y + 1; ++yy)
            for (int xx = x - 1; xx <= x + 1; ++xx) {
                if (xx < 0 || yy < 0 || xx >= mr.width() || yy >= mr.height())
                    continue;
                const uint8_t* p = ref.raw.at(mr.left + xx, mr.top + yy);
                const int rg = ref.raw.channels == 3 ? GreyGRB(p[0], p[1], p[2]) : p[0];
                // A single reference neighbour darker than m gives 0, so print that lies one pixel
                // off is not taken for added ink.
                d = rg - m;
                if (d < 0)
                    return 0;
            }
        return std::min(2, d / 10);
    }

    int Decide(const Rect& sr, const Rect& mr, bool located, int fillType) const {
        int mark = 0;
        if (fillType == 0) {
            // For fill type 0 this level is the answer when the frame was not located; otherwise
            // only a full mark survives and the rest is recomputed below. Other fill types give 0
            // without a located frame.
            mark = CoverageLevel(sr, mr);
            if (mark >= kMaxMark)
                return kMaxMark;
        }
        if (!located)
            return mark;
        if (fillType < 0 || fillType > 4)
            return 0;
        const int W = sr.width(), H = sr.height();
        const Image SB = Crop(sheet.bin, sr);
        // The frame is widened by a pixel so that small shifts of the print on the sheet are still
        // masked.
        const Image frame = Dilate(Crop(ref.bin, mr));
        Image SBC = SB;
        int frameCount = 0;
        for (std::size_t i = 0; i < SBC.px.size(); ++i) {
            const bool inFrame = frame.px[i] != kWhite;
            frameCount += inFrame;
            if (inFrame && SB.px[i] != kWhite)
                SBC.px[i] = kWhite;
        }
        const int remaining = CountDark(SBC, {0, 0, W - 1, H - 1});
        if (fillType == 0) {
            // The box pixels that the widened frame does not cover.
            const int inside = W * H - frameCount;
            double L1 = 0;
            // Ink below a sixteenth of that area counts as none: with 320 pixels, 19 give 0 and 20
            // pass.
            if (inside > 0 && static_cast<int>(16.0 * remaining / inside) > 0) {
                // A black-and-white sheet has no grey to weigh: its ink share
                // inside the frame is the level, as in the coverage level.
                const double v = blackWhite ? remaining * static_cast<double>(s[7]) : InkSum(sr, &SBC);
                L1 = std::clamp(16.0 * v / (static_cast<double>(inside) * s[7]) + (blackWhite ? 0.0 : 0.5),
                                0.0, 16.0);
            }
            if (L1 > 0 && !blackWhite) {
                double L2 = 0;
                if (frameCount > 0) {
                    int L = 0;
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x)
                            if (frame.v(x, y) != kWhite && SB.v(x, y) != kWhite &&
                                PixelTest(sr, mr, x, y) != 0)
                                ++L;
                    // A frame pixel counts half, so a frame completely written over reaches 8.5 at
                    // most.
                    L2 = std::clamp(16.0 * L / (2.0 * frameCount) + 0.5, 0.0, 16.0);
                }
                // Ink on the frame can raise the level but not lower it. With 80 frame pixels of
                // 400, L1 = 2.5 and L2 = 7.5, combined is 3.5 and the mark becomes 3 instead of 2.
                const double combined = (L2 * frameCount + L1 * inside) / (static_cast<double>(W) * H);
                mark = combined > L1 ? static_cast<int>(combined) : static_cast<int>(L1);
            } else {
                mark = static_cast<int>(L1);
            }
        } else {
            const double Wm = mr.width();
            // Half the box width is allowed as leftover specks. At width 20, 10 pixels give 0, 11
            // give 1 and 40 give 10; in very narrow boxes more than 4 pixels are needed.
            if (remaining > std::max(0.5 * Wm, 4.0))
                mark = static_cast<int>((remaining - 0.5 * Wm) * 6.0 / Wm + 1.0);
        }
        return std::min(mark, kMaxMark);
    }
};

}  // namespace

// Carries the black levels of the reference over to the grey scale of the sheet, mapping r[6] to
// s[6] and r[0] to s[0]. With r[0] = 250, r[6] = 50, s[0] = 230 and s[6] = 70, a reference level
// of 100 becomes 110. Sheet values are only raised by this.
void CalibrateSheetStats(GreyStats& s, const GreyStats& r) {
    // Equal ends would make the scale divide by zero, so the mapping is skipped.
    if (r[0] != r[6]) {
        auto map = [&](int x) {
            return static_cast<int>(static_cast<double>((x - r[6]) * s[0] + (r[0] - x) * s[6]) /
                                    (r[0] - r[6]));
        };
        s[3] = std::max(s[3], map(r[3]));
        s[4] = std::max(s[4], map(r[4]));
    }
    s[4] = std::max(s[4], s[6]);
    // Uses s[3] after it was raised, so the order matters. With s[3] = 110 and s[6] = 70 it
    // becomes 120, and a threshold of 170 then gives s[7] = 50.
    s[5] = std::clamp(std::max(s[3] + 10, s[6]), 100, 150);
    // At least 1, because the levels are divided by it.
    s[7] = std::max(s[2] - s[5], 1);
    s[8] = 0;
}

// The rectangle arrays hold four ints per box: left, top, right, bottom. They are read and later
// overwritten.
int RecogniseOptionBoxes(const Page& page, int* sheetRects, int* modelRects, int count, int fillType,
                         int* marks) {
    std::fill(marks, marks + count, 0);
    std::vector<Rect> sheetBoxes(count), modelBoxes(count);
    for (int i = 0; i < count; ++i) {
        sheetBoxes[i] = ReadRect(sheetRects + 4 * i);
        modelBoxes[i] = ReadRect(modelRects + 4 * i);
        // All boxes are checked before any work, so a return of 0 leaves every mark at 0 and the
        // rectangles unchanged.
        if (!RectInside(sheetBoxes[i], *page.sheet) || !RectInside(modelBoxes[i], *page.reference))
            return 0;
    }
    Side ref = Prepare(*page.reference, modelBoxes, page.referenceDarkness);
    Side sheet = Prepare(*page.sheet, sheetBoxes, page.sheetDarkness);
    CalibrateSheetStats(sheet.stats, ref.stats);

    std::vector<bool> located(count);
    for (int i = 0; i < count; ++i)
        located[i] = Align(ref, sheet, ref.rects[i], sheet.rects[i]);

    // The kind is taken from the page because the binarised crop is black-and-white in either
    // case.
    const Decider decider{ref, sheet, ref.stats, sheet.stats, page.sheet->kind == kBlackWhite};
    for (int i = 0; i < count; ++i) {
        marks[i] = decider.Decide(sheet.rects[i], ref.rects[i], located[i], fillType);
        // The rectangles written back are relative to the crops, while those passed in were
        // relative to the pages. Boxes that were not located keep their original size and place
        // within the crop.
        WriteRect(sheetRects + 4 * i, sheet.rects[i]);
        WriteRect(modelRects + 4 * i, ref.rects[i]);
    }
    return 1;
}

}  // namespace recog
