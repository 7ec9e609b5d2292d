/*
 * Turns a block of a sheet image into one rectangle per option box. The two exported calls clip
 * the block to the image, copy that area out and hand it to a segmenter; the first binarises the
 * copy beforehand, the second takes the pixels as they are. The segmenters work on projections,
 * the number of black pixels in each column or row, and look for filled and empty stretches there.
 * Their boxes are relative to the block area until Finish shifts them by the block's origin, so
 * Finish has to run once, after segmentation.
 */
#include "sheetmodel/engine/OptionExtraction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/Plintor.h"
#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

namespace {

// Only pixels equal to 0 count, so in a picture that has not been binarised dark grey is treated
// like paper.
std::vector<int> ColumnBlacks(const unsigned char* img, int w, int h) {
    std::vector<int> p(size_t(w), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(x)] += img[size_t(y) * size_t(w) + size_t(x)] == 0;
    return p;
}

std::vector<int> RowBlacks(const unsigned char* img, int w, int h) {
    std::vector<int> p(size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y)] += img[size_t(y) * size_t(w) + size_t(x)] == 0;
    return p;
}

// Clears entries at or below the midpoint between the average of the positive entries and the
// average of the low ones, where low means at most half the first average and includes zeros. For
// {0, 0, 2, 10, 12} the average is 24 / 3 = 8, the low average 2 / 3 = 0 and the cut 4, so the 2
// is cleared. An all-zero projection stays as it is.
void SuppressWeakProjection(std::vector<int>& p) {
    long long sum = 0, n = 0;
    for (int v : p)
        if (v > 0)
            sum += v, ++n;
    const int avg = n ? int(sum / n) : 0;
    long long lowSum = 0, lowN = 0;
    for (int v : p)
        if (v <= avg / 2)
            lowSum += v, ++lowN;
    const int low = lowN ? int(lowSum / lowN) : 0;
    for (int& v : p)
        if (v <= (low + avg) / 2)
            v = 0;
}

std::vector<int> Starts(double box, double gap, int count) {
    std::vector<int> s(size_t(count), 0);
    for (int i = 1; i < count; ++i)
        s[size_t(i)] = int(std::trunc((box + gap) * i - 0.5));
    return s;
}

}  // namespace

// {3, 1, 0, 0, 5} gives {2, 0, -2, 0, 1}. The result has the size of the input, so an index is
// also a cell position; RefineGrid and RunSegment rely on that to find where a run lies.
std::vector<int> SignedRunLengths(const std::vector<int>& p) {
    std::vector<int> runs(p.size(), 0);
    for (size_t i = 0; i < p.size();) {
        size_t j = i;
        const bool positive = p[i] > 0;
        while (j < p.size() && (p[j] > 0) == positive)
            ++j;
        runs[i] = positive ? int(j - i) : -int(j - i);
        i = j;
    }
    return runs;
}

// The score is the percentage of filled cells that the grid covers minus the percentage of the
// grid that lies on empty cells, so a perfect fit scores 100. For {1, 1, 0, 0, 1, 1} and two
// boxes, box and gap are both 2 and the starts 0 and 3; 3 of 4 filled cells are hit, giving 75 -
// 25 = 50. A count below 1 or an empty projection returns 0 and leaves starts and box untouched.
int EstimateGrid(const std::vector<int>& p, int count, std::vector<int>& starts, double& box) {
    if (count < 1 || p.empty())
        return 0;
    const int n = int(p.size());
    int filled = 0;
    for (int v : p)
        filled += v > 0;
    // The empty cells are shared out between the boxes only, with none for margins, so the
    // projection should begin and end on a filled cell. GridSegment trims it for this reason.
    const double gap = count > 1 ? double(n - filled) / (count - 1) : 0;
    box = double(filled) / count;
    starts = Starts(box, gap, count);
    long long total = 0;
    for (int i = 0; i < count; ++i)
        for (int off = 0; off < box; ++off) {
            const int cell = starts[size_t(i)] + off;
            if (cell >= 0 && cell < n && p[size_t(cell)] > 0)
                ++total;
        }
    const int coverage = filled > 0 ? int(total * 100 / filled) : 0;
    const double expected = count * box;
    const int emptiness = expected > 0 ? int(std::trunc((expected - double(total)) * 100 / expected)) : 0;
    return coverage - emptiness;
}

// Breaks in the print can split one box into several runs, which makes the plain estimate too
// narrow. When there are more filled runs than boxes, this closes short gaps and keeps the
// best-scoring grid. It returns 1 after writing starts and box; on -1 (empty projection) or 0
// (fewer than two boxes, or no empty run) the caller's values stand.
int RefineGrid(const std::vector<int>& p, int count, std::vector<int>& starts, double& box) {
    if (p.empty())
        return -1;
    if (count < 2)
        return 0;
    const std::vector<int> runs = SignedRunLengths(p);
    int emptyTotal = 0, emptyRuns = 0, positiveRuns = 0;
    for (int r : runs) {
        if (r < 0)
            emptyTotal -= r, ++emptyRuns;
        else if (r > 0)
            ++positiveRuns;
    }
    if (emptyRuns == 0)
        return 0;
    const int averageGap = emptyTotal / emptyRuns;
    std::vector<int> bestStarts;
    double bestBox = 0;
    int best = EstimateGrid(p, count, bestStarts, bestBox);
    if (positiveRuns > count) {
        // The limit stops at the average gap, so that the wider gaps, more likely to separate real
        // boxes, stay open.
        for (int k = 1; k <= averageGap; ++k) {
            // Each limit starts from the original projection, so the positions in runs stay valid
            // for the copy.
            std::vector<int> copy = p;
            bool filledAny = false;
            for (size_t i = 0; i < runs.size(); ++i)
                if (runs[i] < 0 && -runs[i] <= k) {
                    std::fill(copy.begin() + long(i), copy.begin() + long(i) + (-runs[i]), 1);
                    filledAny = true;
                }
            // With no gap this short the copy equals the original, whose score is already known.
            if (!filledAny)
                continue;
            std::vector<int> s;
            double b = 0;
            const int score = EstimateGrid(copy, count, s, b);
            // A strict comparison keeps the smallest amount of filling when scores tie.
            if (score > best) {
                best = score;
                bestStarts = s;
                bestBox = b;
            }
        }
    }
    starts = bestStarts;
    box = bestBox;
    return 1;
}

// Works in one of two ways. With a usable hint, the box size comes from the hint and the boxes are
// spread over the whole area; without one, size, gaps and outer bounds come from the projections.
// Both end in the same loops, which add questions in the outer loop and options in the inner one.
int GridSegment(const unsigned char* img, int W, int H, int rows, int columns, int alignment, const int* hint,
                std::vector<Box>& boxes) {
    boxes.clear();
    if (!img || W < 1 || H < 1 || rows < 1 || columns < 1)
        return 0;
    int bound[4] = {0, 0, W - 1, H - 1};
    double boxW, boxH, colGap, rowGap;
    std::vector<int> cols, rowsP;
    // The hint holds left, top, right, bottom with both ends included. One with no positive width
    // or height is ignored and the projections are used.
    const bool useHint = hint && hint[2] - hint[0] + 1 > 0 && hint[3] - hint[1] + 1 > 0;
    if (useHint) {
        const int bw = hint[2] - hint[0] + 1, bh = hint[3] - hint[1] + 1;
        // Capping the size at an equal share of the area keeps the gaps below from going negative.
        // For W 100, four columns and a hint width of 10 the gap is 60 / 3 = 20, the starts are 0,
        // 29, 59 and 89, and the last box ends at 99, the last column.
        boxW = std::min(bw, W / columns);
        boxH = std::min(bh, H / rows);
        colGap = columns > 1 ? std::trunc(W - columns * boxW) / (columns - 1) : 0;
        rowGap = rows > 1 ? std::trunc(H - rows * boxH) / (rows - 1) : 0;
    } else {
        cols = ColumnBlacks(img, W, H);
        rowsP = RowBlacks(img, W, H);
        // A column that passes through the boxes should meet ink in every grid row, so one with
        // fewer black pixels than rows is taken as noise. The same holds for rows against the
        // number of columns.
        for (int& v : cols)
            if (v < rows)
                v = 0;
        for (int& v : rowsP)
            if (v < columns)
                v = 0;
        auto first = [](const std::vector<int>& p) {
            return int(std::find_if(p.begin(), p.end(), [](int v) { return v > 0; }) - p.begin());
        };
        auto last = [](const std::vector<int>& p) {
            return int(p.rend() - std::find_if(p.rbegin(), p.rend(), [](int v) { return v > 0; })) - 1;
        };
        // When nothing is positive, the search returns the size of the projection. Stopping here
        // keeps the bounds below from being built out of an empty range.
        if (first(cols) >= W || first(rowsP) >= H)
            return 0;
        bound[0] = first(cols);
        bound[2] = last(cols);
        bound[1] = first(rowsP);
        bound[3] = last(rowsP);
        const int spanW = bound[2] - bound[0] + 1, spanH = bound[3] - bound[1] + 1;
        const int filledCols = int(std::count_if(cols.begin(), cols.end(), [](int v) { return v > 0; }));
        const int filledRows = int(std::count_if(rowsP.begin(), rowsP.end(), [](int v) { return v > 0; }));
        boxW = double(filledCols) / columns;
        boxH = double(filledRows) / rows;
        colGap = columns > 1 ? double(spanW - filledCols) / (columns - 1) : 0;
        rowGap = rows > 1 ? double(spanH - filledRows) / (rows - 1) : 0;
    }
    std::vector<int> xs = Starts(boxW, colGap, columns), ys = Starts(boxH, rowGap, rows);
    // The starts become relative to the trimmed range, and add puts the bounds back. A single row
    // or column keeps the values computed above, because RefineGrid returns without writing.
    if (!useHint) {
        RefineGrid(std::vector<int>(cols.begin() + bound[0], cols.begin() + bound[2] + 1), columns, xs, boxW);
        RefineGrid(std::vector<int>(rowsP.begin() + bound[1], rowsP.begin() + bound[3] + 1), rows, ys, boxH);
    }
    // Rounds to the nearest whole pixel: 9.4 gives 9 and 9.5 gives 10.
    const int bw = int(std::trunc(boxW + 0.5)), bh = int(std::trunc(boxH + 0.5));
    auto add = [&](int i, int j) {
        const int x = xs[size_t(i)] + bound[0], y = ys[size_t(j)] + bound[1];
        boxes.push_back({x, y, x + bw, y + bh});
    };
    // Alignment 1 has one question per grid row and alignment 0 one per grid column, as GridShape
    // sets it, so the outer loop differs. Another value adds no boxes.
    if (alignment == 1) {
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i)
                add(i, j);
    } else if (alignment == 0) {
        for (int i = 0; i < columns; ++i)
            for (int j = 0; j < rows; ++j)
                add(i, j);
    }
    return int(boxes.size());
}

// Takes the number of boxes from the image instead of from the block. Filled runs along the option
// direction (rows for alignment 0, columns otherwise) become boxes, and each box spans the full
// dark extent in the other direction.
int RunSegment(const unsigned char* img, int W, int H, int alignment, const int* hint,
               std::vector<Box>& boxes) {
    boxes.clear();
    if (!img || W < 1 || H < 1)
        return 0;
    std::vector<int> cols = ColumnBlacks(img, W, H), rows = RowBlacks(img, W, H);
    SuppressWeakProjection(cols);
    SuppressWeakProjection(rows);
    // For a projection without positive entries the span stays the full range.
    auto span = [](const std::vector<int>& p, int& a, int& b) {
        a = 0;
        b = int(p.size()) - 1;
        auto f = std::find_if(p.begin(), p.end(), [](int v) { return v > 0; });
        if (f == p.end())
            return;
        a = int(f - p.begin());
        b = int(p.rend() - std::find_if(p.rbegin(), p.rend(), [](int v) { return v > 0; })) - 1;
    };
    int left, right, top, bottom;
    span(cols, left, right);
    span(rows, top, bottom);
    if (hint) {
        const int bw = hint[2] - hint[0] + 1, bh = hint[3] - hint[1] + 1;
        const int cx = (left + right) / 2, cy = (top + bottom) / 2;
        // If the dark extent is shorter than one and a half hint boxes, there is room for one box
        // only, and a box of about the hint's size is centred on it. A hint width of 20 applies to
        // any extent below 30.
        if ((alignment == 1 && 1.5 * bw > right - left + 1) ||
            (alignment == 0 && 1.5 * bh > bottom - top + 1)) {
            boxes.push_back({cx - bw / 2, cy - bh / 2, cx + bw / 2, cy + bh / 2});
            return 1;
        }
    }
    const std::vector<int>& p = alignment == 0 ? rows : cols;
    const std::vector<int> runs = SignedRunLengths(p);
    long long sum = 0, n = 0;
    for (int r : runs)
        if (r > 0)
            sum += r, ++n;
    if (n == 0)
        return 0;
    const int average = int(sum / n);
    for (size_t i = 0; i < runs.size(); ++i) {
        // Skips empty runs, the zeros inside runs, and specks shorter than half the average. Runs
        // of 20, 22 and 3 average 15, so the limit is 7 and the 3 is dropped.
        if (runs[i] <= 0 || runs[i] < average / 2)
            continue;
        const int start = int(i), end = int(i) + runs[i] - 1;
        boxes.push_back(alignment == 0 ? Box{left, start, right, end} : Box{start, top, end, bottom});
    }
    return int(boxes.size());
}

// Picks the threshold from the darker lines only, so that wide blank paper does not dominate it. A
// line is a column or a row depending on byColumns, and the lambda maps both onto the same
// row-major buffer. Width and height must be positive, which BinarizeBlock checks, because the
// mean divides by the number of lines.
void ProjectionBinarize(const unsigned char* grey, int W, int H, unsigned char* out, bool byColumns,
                        int optionNum) {
    const int lines = byColumns ? W : H, length = byColumns ? H : W;
    auto at = [&](int line, int k) -> size_t {
        return byColumns ? size_t(k) * size_t(W) + size_t(line) : size_t(line) * size_t(W) + size_t(k);
    };
    std::vector<long long> sums(size_t(lines), 0);
    long long total = 0;
    for (int l = 0; l < lines; ++l) {
        for (int k = 0; k < length; ++k)
            sums[size_t(l)] += grey[at(l, k)];
        total += sums[size_t(l)];
    }
    const long long mean = total / lines;
    std::vector<unsigned char> dark;
    for (int l = 0; l < lines; ++l)
        if (sums[size_t(l)] <= mean)
            for (int k = 0; k < length; ++k)
                dark.push_back(grey[at(l, k)]);
    const int t = dark.empty() ? 0 : OtsuThreshold(dark.data(), int(dark.size()), 1);
    const size_t n = size_t(W) * size_t(H);
    // A pixel equal to the threshold turns black.
    for (size_t i = 0; i < n; ++i)
        out[i] = grey[i] > t ? 255 : 0;
    // A line that is black almost from end to end shows no gaps between boxes and would distort
    // the projections, so it is whitened. With length 40 and optionNum 4, that means 36 or more
    // black pixels.
    for (int l = 0; l < lines; ++l) {
        int black = 0;
        for (int k = 0; k < length; ++k)
            black += out[at(l, k)] == 0;
        if (black >= length - optionNum)
            for (int k = 0; k < length; ++k)
                out[at(l, k)] = 255;
    }
}

// Types 3 and 4 use the projection method, by columns and by rows; any other type goes to the
// general binarisation. Bad arguments return -1 and leave out unwritten.
int BinarizeBlock(const unsigned char* grey, int W, int H, unsigned char* out, const BlockModel* block) {
    if (!grey || !out || !block || W < 1 || H < 1)
        return -1;
    if (block->BinarizeType == 3 || block->BinarizeType == 4)
        ProjectionBinarize(grey, W, H, out, block->BinarizeType == 3, block->OptionNum);
    else
        BinarizeImage(grey, W, H, 1, out);
    return 1;
}

namespace {

// Rows and columns of the block's grid; false for a shape that is not read.
bool GridShape(const BlockModel* block, int& rows, int& columns) {
    if (block->OptionAlignment == 0) {
        rows = block->OptionNum;
        columns = block->QuestionNum;
    } else if (block->OptionAlignment == 1) {
        rows = block->QuestionNum;
        columns = block->OptionNum;
    } else {
        return false;
    }
    if (rows < 0 || columns < 0)
        return false;
    // With a zero count only 1 by 0 and 0 by 1 are accepted. They describe a single line of
    // unknown length, which RunSegment can read.
    if (rows == 0 || columns == 0)
        return (rows == 1 && columns == 0) || (rows == 0 && columns == 1);
    return true;
}

// Returns the number of boxes found even if room was smaller, so a caller can pass a null out to
// learn the count and then call again with enough space. Bound receives the rectangle around the
// boxes, or the whole unclipped block when there are none.
int Finish(const BlockModel* block, std::vector<Box>& boxes, int* out, int room, int* bound) {
    for (Box& b : boxes) {
        b[0] += block->Left;
        b[2] += block->Left;
        b[1] += block->Top;
        b[3] += block->Top;
    }
    for (size_t i = 0; out && i < boxes.size() && int(i) < room; ++i)
        memcpy(out + 4 * i, boxes[i].data(), sizeof(int) * 4);
    if (bound) {
        Box all{block->Left, block->Top, block->Left + block->Width - 1, block->Top + block->Height - 1};
        if (!boxes.empty()) {
            all = boxes[0];
            for (const Box& b : boxes)
                all = {std::min(all[0], b[0]), std::min(all[1], b[1]), std::max(all[2], b[2]),
                       std::max(all[3], b[3])};
        }
        memcpy(bound, all.data(), sizeof(int) * 4);
    }
    return int(boxes.size());
}

// The block area inside the image (the block's origin lies inside it):
// parts beyond the image would be white and are not copied or allocated.
bool ClippedArea(const BlockModel* block, int imageWidth, int imageHeight, int& w, int& h) {
    if (block->Left < 0 || block->Top < 0 || block->Left >= imageWidth || block->Top >= imageHeight ||
        block->Width < 1 || block->Height < 1)
        return false;
    // A block 30 wide at Left 90 in an image 100 wide keeps 10 columns.
    w = std::min(block->Width, imageWidth - block->Left);
    h = std::min(block->Height, imageHeight - block->Top);
    return true;
}

}  // namespace

}  // namespace sheetmodel

using namespace sheetmodel;

extern "C" {

// Reads the engine's grey copy and returns -1 if it is not there or the block starts outside it. A
// block shape that GridShape refuses is not an error: it yields 0 boxes, and bound still receives
// the block's rectangle.
int ME_ExtractOptionRects(BlockModel* block, const int* hint, int, int* out, int room, int* bound) {
    EngineState& e = Engine();
    if (!e.imagesLoaded || !block || !e.greyCopy || !(*e.greyCopy)->data)
        return -1;
    const ImageRecord& grey = *e.greyCopy->get();
    int w = 0, h = 0;
    if (!ClippedArea(block, grey.width, grey.height, w, h))
        return -1;
    int rows = 0, columns = 0;
    std::vector<Box> boxes;
    if (GridShape(block, rows, columns)) {
        std::vector<unsigned char> area(size_t(w) * size_t(h)), binary(area.size());
        CopyImageRect(area.data(), block->Left, block->Top, w, h, grey.data, grey.width, grey.height, 1);
        BinarizeBlock(area.data(), w, h, binary.data(), block);
        // A single box or a line of unknown length has no pitch to estimate, so it is read as
        // runs.
        if ((rows == 1 && columns <= 1) || (rows == 0 && columns == 1))
            RunSegment(binary.data(), w, h, block->OptionAlignment, hint, boxes);
        else
            GridSegment(binary.data(), w, h, rows, columns, block->OptionAlignment, hint, boxes);
    }
    return Finish(block, boxes, out, room, bound);
}

// Works on the caller's own single-channel image, without engine state, hint or binarisation, so
// ink has to be exactly 0 already. Shapes with a zero count give no boxes here.
int ME_ExtractOptionRectsForBlock(const unsigned char* image, int width, int height, BlockModel* block,
                                  int* out, int room, int* bound) {
    if (!image || !block)
        return -1;
    int w = 0, h = 0;
    if (!ClippedArea(block, width, height, w, h))
        return -1;
    int rows = 0, columns = 0;
    std::vector<Box> boxes;
    if (GridShape(block, rows, columns) && rows >= 1 && columns >= 1) {
        std::vector<unsigned char> area(size_t(w) * size_t(h), 255);
        CopyImageRect(area.data(), block->Left, block->Top, w, h, image, width, height, 1);
        GridSegment(area.data(), w, h, rows, columns, block->OptionAlignment, nullptr, boxes);
    }
    return Finish(block, boxes, out, room, bound);
}

}  // extern "C"
