/*
 * Counts and lists a page's location marks and blocks for callers that supply their own buffers.
 * The count functions and the matching list functions apply the same tests, so a buffer sized by
 * the count holds the full list. The list functions stop at capacity, return how many entries they
 * wrote, and return 0 for a null page or buffer.
 */
#include "sheetmodel/engine/PageQueries.h"

#include <cstring>

#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

namespace {

void PutRect(int* out, int left, int top, int right, int bottom) {
    out[0] = left;
    out[1] = top;
    out[2] = right;
    out[3] = bottom;
}

}  // namespace

// RectNum decides which marks count as single. With allRects, a mark without a rectangle array
// adds nothing.
int CountLocations(const PageModel* page, bool allRects) {
    if (!page)
        return 0;
    int count = 0;
    for (int i = 0; i < page->Locations.Count; ++i) {
        const LocationModel* mark = PageModelGetLocationAt(page, i);
        if (!mark)
            continue;
        if (allRects)
            count += mark->Rects ? int(RectCount(mark)) : 0;
        else if (mark->RectNum == 1)
            ++count;
    }
    return count;
}

// Capacity counts rectangles, not ints, so the buffer needs four ints for each. Capacity is tested
// in both loops because one mark can fill the buffer by itself.
int GetLocationRects(const PageModel* page, bool allRects, int* rects, int capacity) {
    if (!page || !rects || capacity < 1)
        return 0;
    int written = 0;
    for (int i = 0; i < page->Locations.Count && written < capacity; ++i) {
        const LocationModel* mark = PageModelGetLocationAt(page, i);
        if (!mark)
            continue;
        if (allRects) {
            int64_t n = mark->Rects ? RectCount(mark) : 0;
            for (int64_t r = 0; r < n && written < capacity; ++r, ++written) {
                const RectModel& rect = mark->Rects[r];
                PutRect(rects + 4 * written, rect.Left, rect.Top, rect.Right, rect.Bottom);
            }
        } else if (mark->RectNum == 1) {
            PutRect(rects + 4 * written++, mark->Left, mark->Top, mark->Right, mark->Bottom);
        }
    }
    return written;
}

// Copies the first entry of the rectangle array, not the mark's own edges. Single marks without an
// array are skipped, so the result can be smaller than CountLocations gives.
int GetLocationRectModels(const PageModel* page, RectModel* rects, int capacity) {
    if (!page || !rects || capacity < 1)
        return 0;
    int written = 0;
    for (int i = 0; i < page->Locations.Count && written < capacity; ++i) {
        const LocationModel* mark = PageModelGetLocationAt(page, i);
        if (mark && mark->RectNum == 1 && mark->Rects)
            rects[written++] = mark->Rects[0];
    }
    return written;
}

bool PassesTypeFilter(const BlockModel* block, int kind, const char* typeName, int exclude, int content) {
    if (!block)
        return false;
    bool passes;
    // The order of the tests matters. Kind -1 comes first and ignores exclude. A custom kind
    // compares names only with exclude 0 and a name given; otherwise it falls through to the plain
    // Function comparison. The name comparison is limited to the field's size, so a name filling
    // the whole field needs no terminator.
    if (kind == -1)
        passes = true;
    else if (kind == 256)
        passes = exclude == 0;
    else if (kind == BLOCK_CUSTOM && exclude == 0 && typeName)
        passes = strncmp(block->FunctionTypeName, typeName, sizeof block->FunctionTypeName) == 0;
    else if (exclude == 0)
        passes = block->Function == kind;
    else if (exclude == 1)
        passes = block->Function != kind;
    else
        passes = false;
    // The content test applies to every kind, including -1.
    return passes && (content == -1 || block->Content == content);
}

int CountTypeBlocks(const PageModel* page, int kind, const char* typeName, int exclude, int content) {
    if (!page)
        return 0;
    int count = 0;
    for (int i = 0; i < page->Blocks.Count; ++i)
        count += PassesTypeFilter(PageModelGetBlockAt(page, i), kind, typeName, exclude, content);
    return count;
}

// Right and bottom are the last pixels inside the block: Left 10 and Width 5 give right 14.
int GetTypeBlockRects(const PageModel* page, int kind, const char* typeName, int exclude, int content,
                      int* rects, int capacity) {
    if (!page || !rects || capacity < 1)
        return 0;
    int written = 0;
    for (int i = 0; i < page->Blocks.Count && written < capacity; ++i) {
        const BlockModel* block = PageModelGetBlockAt(page, i);
        if (PassesTypeFilter(block, kind, typeName, exclude, content))
            PutRect(rects + 4 * written++, block->Left, block->Top, block->Left + block->Width - 1,
                    block->Top + block->Height - 1);
    }
    return written;
}

// Hands out the pointers that the page lookup returns and makes no copies, so changes through them
// reach those blocks.
int GetTypeBlocks(const PageModel* page, int kind, const char* typeName, int exclude, int content,
                  BlockModel** blocks, int capacity) {
    if (!page || !blocks || capacity < 1)
        return 0;
    int written = 0;
    for (int i = 0; i < page->Blocks.Count && written < capacity; ++i) {
        BlockModel* block = PageModelGetBlockAt(page, i);
        if (PassesTypeFilter(block, kind, typeName, exclude, content))
            blocks[written++] = block;
    }
    return written;
}

}  // namespace sheetmodel
