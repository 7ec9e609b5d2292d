/*
 * Allocates the dataset's nested arrays and frees those that hang on a page. The records are plain
 * structs without destructors of their own, so ownership follows the raw pointers: a page owns its
 * landmarks and regions, and these own their child arrays. Each release therefore works from the
 * innermost arrays outwards, and relies on the counts still matching what was allocated.
 */
#include "logic/Dataset.h"

#include <algorithm>

CDatasetTemplate* NewDatasetTemplates(int count) {
    return count > 0 ? new CDatasetTemplate[count]() : nullptr;
}

CDatasetPage* NewDatasetPages(int count) {
    return count > 0 ? new CDatasetPage[count]() : nullptr;
}

CDatasetLandmark* AppendDatasetLandmark(CDatasetPage* page) {
    if (!page)
        return nullptr;
    const int count = std::max(page->landmarkCount, 0);
    // Every call moves the records to a new array, so a pointer returned by an earlier call is
    // dangling after the next one. With 3 landmarks, 103 entries are made, the new one is at index
    // 3 and the count becomes 4.
    auto* grown = new CDatasetLandmark[count + 100]();
    std::copy(page->landmarks, page->landmarks + count, grown);
    delete[] page->landmarks;
    page->landmarks = grown;
    page->landmarkCount = count + 1;
    return &grown[count];
}

CDatasetRegion* AppendDatasetRegion(CDatasetPage* page) {
    if (!page)
        return nullptr;
    const int count = std::max(page->regionCount, 0);
    auto* grown = new CDatasetRegion[count + 100]();
    // Copies the itemRects pointers, not the rectangles; deleting the old array frees only the
    // records, so the rectangles pass to the new one.
    std::copy(page->regions, page->regions + count, grown);
    delete[] page->regions;
    page->regions = grown;
    page->regionCount = count + 1;
    return &grown[count];
}

CDatasetLines* NewDatasetLines(int count) {
    auto* lines = new CDatasetLines;
    lines->count = std::max(count, 0);
    lines->lines = new int*[4];
    // At least one entry is made even for a count of 0, so the four pointers can be relied on to
    // be non-null.
    for (int i = 0; i < 4; ++i)
        lines->lines[i] = new int[std::max(count, 1)]();
    return lines;
}

CDatasetRects* NewDatasetRects(int count) {
    auto* rects = new CDatasetRects;
    rects->count = std::max(count, 0);
    rects->rects = new CDatasetRect[std::max(count, 1)]();
    return rects;
}

CDatasetTexts* NewDatasetTexts(int count) {
    auto* texts = new CDatasetTexts;
    texts->count = std::max(count, 0);
    texts->rects = new CDatasetRect[std::max(count, 1)]();
    texts->images = new cv::Mat[std::max(count, 1)];
    return texts;
}

CDatasetStretch* NewDatasetStretch(int count) {
    auto* stretch = new CDatasetStretch;
    stretch->count = std::max(count, 0);
    stretch->rects = new CDatasetRect[std::max(count, 1)]();
    stretch->offsets = new CDatasetOffset[std::max(count, 1)]();
    return stretch;
}

CDatasetRect** NewItemRects(int itemsCount, int rectsPerItem) {
    if (itemsCount <= 0)
        return nullptr;
    auto** items = new CDatasetRect*[itemsCount];
    for (int i = 0; i < itemsCount; ++i)
        items[i] = new CDatasetRect[std::max(rectsPerItem, 1)]();
    return items;
}

static void ReleaseLandmark(CDatasetLandmark& l) {
    if (l.lines) {
        if (l.lines->lines) {
            for (int i = 0; i < 4; ++i)
                delete[] l.lines->lines[i];
            delete[] l.lines->lines;
        }
        delete l.lines;
    }
    if (l.rects) {
        delete[] l.rects->rects;
        delete l.rects;
    }
    if (l.texts) {
        delete[] l.texts->rects;
        delete[] l.texts->images;
        delete l.texts;
    }
    delete l.snapshot;
    if (l.stretch) {
        delete[] l.stretch->rects;
        delete[] l.stretch->offsets;
        delete l.stretch;
    }
    // Clears the pointers just freed, so that releasing the same record again does nothing.
    l = CDatasetLandmark();
}

void ReleaseDatasetPageArrays(CDatasetPage* page) {
    if (!page)
        return;
    for (int i = 0; i < page->landmarkCount && page->landmarks; ++i)
        ReleaseLandmark(page->landmarks[i]);
    delete[] page->landmarks;
    page->landmarks = nullptr;
    page->landmarkCount = 0;
    for (int i = 0; i < page->regionCount && page->regions; ++i) {
        CDatasetRegion& r = page->regions[i];
        if (r.itemRects) {
            // itemsCount must still be the number given to NewItemRects: a smaller one leaks
            // arrays, a larger one reads past the end.
            for (int k = 0; k < r.itemsCount; ++k)
                delete[] r.itemRects[k];
            delete[] r.itemRects;
            r.itemRects = nullptr;
        }
    }
    delete[] page->regions;
    page->regions = nullptr;
    page->regionCount = 0;
}
