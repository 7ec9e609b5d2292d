/*
 * Measures and adjusts rectangles against the first loaded page. The measuring functions need
 * pages loaded through LoadPages: ME_RefineLocation scans the black-and-white copy, and MeanColour
 * reads the page's own record. Attaching boxes stores each one with its mean colour, and boxes
 * attached to a mark can later serve AlignOptionRectsToMarks as the rows onto which options are
 * moved. Rectangles include their right and bottom edges, so a width is right - left + 1.
 */
#include "sheetmodel/engine/LocationTools.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/Plintor.h"
#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

namespace {

struct Clip {
    int left, top, right, bottom;  // inclusive, inside the image
    bool empty;
};

Clip ClipTo(const ImageRecord& image, int left, int top, int right, int bottom) {
    Clip c{std::max(left, 0), std::max(top, 0), std::min(right, image.width - 1),
           std::min(bottom, image.height - 1), false};
    // A rectangle wholly past one edge ends up with its sides crossed: left 120 and right 150 on a
    // 100-wide image give 120 and 99.
    c.empty = c.left > c.right || c.top > c.bottom;
    return c;
}

// Mean colour of the rectangle, parts outside the page counting as white.
bool MeanColour(int left, int top, int right, int bottom, int* r, int* g, int* b) {
    EngineState& e = Engine();
    if (!e.imagesLoaded || e.pageRecords.empty() || right < left || bottom < top)
        return false;
    const ImageRecord& image = *e.pageRecords[0].get();
    // The top left corner must lie on the page; only the right and bottom edges may run past it.
    if (!image.data || left < 0 || top < 0 || left >= image.width || top >= image.height)
        return false;
    // Counted in 64 bits because both edges come from the caller and their product can exceed an
    // int. It is at least 1, so the divisions below are defined.
    const int64_t area = (int64_t{right} - left + 1) * (int64_t{bottom} - top + 1);
    const Clip c = ClipTo(image, left, top, right, bottom);
    const int channels = image.channels;
    int64_t sums[3] = {0, 0, 0};
    int64_t inside = 0;
    for (int y = c.top; y <= c.bottom; ++y) {
        const unsigned char* row = image.data + size_t(y) * size_t(image.width) * size_t(channels);
        for (int x = c.left; x <= c.right; ++x) {
            // At most three channels are summed, as `sums` has room for three.
            for (int k = 0; k < std::min(channels, 3); ++k)
                sums[k] += row[size_t(x) * size_t(channels) + size_t(k)];
            ++inside;
        }
    }
    // Each pixel off the page adds 255 per channel: with 50 of 100 pixels inside and all of them
    // 0, the mean is 50 * 255 / 100 = 127.
    const int64_t white = (area - inside) * 255;
    // Colour samples lie blue first, the order in which packed bitmaps store them, so sum 0 is
    // blue and sum 2 is red.
    if (channels == 1) {
        *r = *g = *b = int((sums[0] + white) / area);
    } else {
        *b = int((sums[0] + white) / area);
        *g = int((sums[1] + white) / area);
        *r = int((sums[2] + white) / area);
    }
    return true;
}

int PackedMean(const int* rect) {
    // A rectangle that cannot be measured gives 0 and does not stop the attaching.
    int r = 0, g = 0, b = 0;
    return MeanColour(rect[0], rect[1], rect[2], rect[3], &r, &g, &b) ? PackColour(r, g, b) : 0;
}

RectModel* AttachedRects(const int* rects, const int* symbols, int n, int owner) {
    // Comes from malloc because the block or mark that receives the array releases it with free.
    // `rects` holds four ints per box in the order left, top, right, bottom. Returns null when
    // memory runs out.
    auto* out = static_cast<RectModel*>(malloc(sizeof(RectModel) * size_t(n)));
    if (!out)
        return nullptr;
    for (int k = 0; k < n; ++k) {
        RectModelInit(&out[k]);
        out[k].Index = k;
        out[k].OwnerID = owner;
        if (symbols)
            out[k].Symbol = symbols[k];
        out[k].Left = rects[4 * k];
        out[k].Top = rects[4 * k + 1];
        out[k].Right = rects[4 * k + 2];
        out[k].Bottom = rects[4 * k + 3];
        out[k].Data = PackedMean(rects + 4 * k);
    }
    return out;
}

}  // namespace

void FitBlockToOptions(BlockModel* block) {
    // A block without options keeps its rectangle.
    int64_t n = block && block->Options ? OptionCount(block) : 0;
    if (n == 0)
        return;
    int left = block->Options[0].Left, top = block->Options[0].Top;
    int right = block->Options[0].Right, bottom = block->Options[0].Bottom;
    for (int64_t i = 1; i < n; ++i) {
        left = std::min(left, block->Options[i].Left);
        top = std::min(top, block->Options[i].Top);
        right = std::max(right, block->Options[i].Right);
        bottom = std::max(bottom, block->Options[i].Bottom);
    }
    block->Left = left;
    block->Top = top;
    // Both edges count: options reaching from 10 to 29 give a width of 20.
    block->Width = right - left + 1;
    block->Height = bottom - top + 1;
}

int AlignOptionRectsToMarks(PageModel* page) {
    if (!page)
        return -1;
    std::vector<int> rows;
    for (int i = 0; i < page->Locations.Count; ++i) {
        const LocationModel* mark = PageModelGetLocationAt(page, i);
        // Takes only marks of type 1 that hold several boxes and are not wider than they are tall,
        // so a horizontal strip of marks does not supply row positions.
        if (!mark || mark->LocationType != 1 || mark->RectNum <= 1 || !mark->Rects ||
            mark->Right - mark->Left > mark->Bottom - mark->Top)
            continue;
        for (int64_t r = 0; r < RectCount(mark); ++r)
            rows.push_back((mark->Rects[r].Top + mark->Rects[r].Bottom) / 2);
    }
    for (int i = 0; i < page->Blocks.Count; ++i) {
        BlockModel* block = PageModelGetBlockAt(page, i);
        int64_t n = block && block->Options ? OptionCount(block) : 0;
        if (n == 0)
            continue;
        for (int64_t o = 0; o < n; ++o) {
            RectModel& rect = block->Options[o];
            const int c = (rect.Top + rect.Bottom) / 2;
            for (int m : rows) {
                // The first row within one option height wins, not the nearest one, so the order
                // of the marks matters. An option from 100 to 119 has its centre at 109; a row at
                // 115 is 6 away, within 20, and moves it to 106 to 125.
                if (std::abs(c - m) <= rect.Bottom - rect.Top + 1) {
                    // Both edges move by the same amount, so the option keeps its height. Stopping
                    // after one match keeps a later row from moving it again.
                    rect.Top += m - c;
                    rect.Bottom += m - c;
                    break;
                }
            }
        }
        // Options may have moved by different amounts, so the block's own rectangle has to be
        // taken afresh.
        FitBlockToOptions(block);
    }
    return 1;
}

}  // namespace sheetmodel

using namespace sheetmodel;

extern "C" {

int ME_RefineLocation(int left, int top, int right, int bottom, int* out) {
    // Filled before any check, so the caller gets the input rectangle back when the call fails or
    // finds nothing to tighten.
    if (out) {
        out[0] = left;
        out[1] = top;
        out[2] = right;
        out[3] = bottom;
    }
    EngineState& e = Engine();
    if (!out || !e.imagesLoaded || !e.binaryCopy || !(*e.binaryCopy)->data || right < left || bottom < top)
        return 0;
    const ImageRecord& binary = *e.binaryCopy->get();
    const Clip c = ClipTo(binary, left, top, right, bottom);
    if (c.empty)
        return 1;  // wholly outside: all white, unchanged
    // Shrinks the rectangle to the bounding box of its black pixels. Rows are visited from the
    // top, so the first hit fixes the top edge and the latest one the bottom; columns need a
    // minimum and a maximum over all rows.
    int firstColumn = -1, lastColumn = -1, firstRow = -1, lastRow = -1;
    for (int y = c.top; y <= c.bottom; ++y) {
        const unsigned char* row = binary.data + size_t(y) * size_t(binary.width);
        for (int x = c.left; x <= c.right; ++x) {
            if (row[x] != 0)
                continue;
            if (firstRow < 0)
                firstRow = y;
            lastRow = y;
            if (firstColumn < 0 || x < firstColumn)
                firstColumn = x;
            lastColumn = std::max(lastColumn, x);
        }
    }
    // Without a black pixel the input stands. Otherwise the result lies inside the page, even if
    // the input ran over its edge.
    if (firstRow >= 0) {
        out[0] = firstColumn;
        out[1] = firstRow;
        out[2] = lastColumn;
        out[3] = lastRow;
    }
    return 1;
}

int ME_GetRectImageRGBMean(int left, int top, int right, int bottom, int* red, int* green, int* blue) {
    int r = 0, g = 0, b = 0;
    // On failure the three outputs are left untouched, and -1 cannot be mistaken for a mean, which
    // lies between 0 and 255.
    if (!MeanColour(left, top, right, bottom, &r, &g, &b))
        return -1;
    if (red)
        *red = r;
    if (green)
        *green = g;
    if (blue)
        *blue = b;
    return (r + g + b) / 3;
}

int ME_BlockModelAttachSubRects(BlockModel* block, const int* rects, const int* symbols, int n) {
    if (!block || !rects || !symbols || n < 1 || n > kMaxRectsPerRecord)
        return 0;
    // `symbols` needs one entry per box. The boxes take the block's id as owner, so that id should
    // be set before the call. No count is written to the block, unlike the RectNum that
    // ME_LocationAttachSubRects stores for a mark.
    RectModel* attached = AttachedRects(rects, symbols, n, block->BlockID);
    if (!attached)
        return 0;
    // The old array goes only after the new one is complete, so a failed call leaves the block as
    // it was.
    free(block->Options);
    block->Options = attached;
    return 1;
}

int ME_LocationAttachSubRects(LocationModel* location, const int* rects, int n) {
    if (!location || !rects || n < 1 || n > kMaxRectsPerRecord)
        return 0;
    RectModel* attached = AttachedRects(rects, nullptr, n, location->LocationID);
    if (!attached)
        return 0;
    free(location->Rects);
    location->Rects = attached;
    // Count and array must change together, as readers walk the boxes by the count. Type 1 is what
    // AlignOptionRectsToMarks looks for when it collects rows.
    location->RectNum = n;
    location->LocationType = 1;
    return 1;
}

int ME_ActivePageOptionRectAlign(void) {
    if (!Engine().tempPage)
        return -1;
    // Goes to the stored page directly instead of through WorkingPage, so the temporary page can
    // be aligned while no model exists.
    PageModel* stored = StoredActivePage();
    return AlignOptionRectsToMarks(stored ? stored : Engine().tempPage.get());
}

}  // extern "C"
