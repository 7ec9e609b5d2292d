/*
 * Runs the recognition library on a rubber band and copies what it recorded in the dataset into a
 * region. Both entry points go the same way: call the library, look up the page, take the last
 * record in its list, then clear the region and refill it. Every check that can return an error
 * comes before the clearing, so that order must be kept. The helpers turn the records' position
 * and size into normalized rectangles and append them as children.
 */
#include "ui/template/LumpLabeling.h"

#include "element/Lump.h"
#include "logic/KarveloLogic.h"

namespace {

// Gives a pointer into the dataset's own arrays, not a copy, or null when an array is missing or
// an index is out of range.
CDatasetPage* PageOf(CTempletDataset* ds, int t, int p) {
    if (!ds || !ds->templates || t < 0 || t >= ds->templateCount)
        return nullptr;
    CDatasetTemplate& tmpl = ds->templates[t];
    if (!tmpl.pages || p < 0 || p >= tmpl.pageCount)
        return nullptr;
    return &tmpl.pages[p];
}

// A negative width or height is accepted: x 50 with width -20 gives edges 50 and 30, which
// normalizing swaps to 30 and 50.
CRect FromRecord(int x, int y, int width, int height) {
    CRect r(x, y, x + width, y + height);
    r.NormalizeRect();
    return r;
}

CRect FromRecord(const CDatasetRect& d) {
    return FromRecord(d.x, d.y, d.width, d.height);
}

void AddChild(CLump* region, const CRect& rect) {
    CLump* child = CLump::New();
    if (!child)
        return;
    child->SetCoordinate(rect);
    region->push_back(child);
}

// A null array or a count of 0 adds no children.
void AddChildren(CLump* region, const CDatasetRect* rects, int count) {
    for (int i = 0; rects && i < count; ++i)
        AddChild(region, FromRecord(rects[i]));
}

}  // namespace

// The old children are freed only after the library succeeded, so that a
// failed labelling leaves the region as the operator had it.
int LabelLumpLandmark(CTempletDataset* dataset, CLump* region, int templateIndex, int pageIndex, int code,
                      int x, int y, int width, int height) {
    if (!region)
        return 1;
    const int rc = templet_landmark_labeling(dataset, templateIndex, pageIndex, code, x, y, width, height);
    if (rc != 0)
        return rc;
    CDatasetPage* page = PageOf(dataset, templateIndex, pageIndex);
    // Reached after the library reported success, so 1 here means that there is no record to read;
    // the region is still untouched.
    if (!page || page->landmarkCount < 1 || !page->landmarks)
        return 1;
    // The last entry is taken as the mark found by this call.
    const CDatasetLandmark& l = page->landmarks[page->landmarkCount - 1];
    region->clear_mem();
    region->SetCoordinate(FromRecord(l.x, l.y, l.width, l.height));
    switch (l.kind) {
        case kLandmarkLine:
            if (l.lines && l.lines->lines)
                for (int i = 0; i < l.lines->count; ++i) {
                    // Lines are stored as four parallel arrays holding left, top, right and bottom
                    // of line i. These are edges, not a position and size, so FromRecord does not
                    // fit.
                    CRect r(l.lines->lines[0][i], l.lines->lines[1][i], l.lines->lines[2][i],
                            l.lines->lines[3][i]);
                    r.NormalizeRect();
                    AddChild(region, r);
                }
            break;
        case kLandmarkRect:
            if (l.rects)
                AddChildren(region, l.rects->rects, l.rects->count);
            break;
        case kLandmarkText:
            if (l.texts)
                AddChildren(region, l.texts->rects, l.texts->count);
            break;
        case kLandmarkStretch:
            if (l.stretch)
                AddChildren(region, l.stretch->rects, l.stretch->count);
            break;
        case kLandmarkSnapshot:
            if (l.snapshot)
                for (int i = 0; i < l.snapshot->count; ++i)
                    AddChild(region,
                             FromRecord(l.snapshot->x, l.snapshot->y, l.snapshot->width, l.snapshot->height));
            break;
        // Any other kind keeps the rectangle set above but gets no children, and the call still
        // succeeds.
        default:
            break;
    }
    return 0;
}

int LabelLumpItems(CTempletDataset* dataset, CLump* region, int templateIndex, int pageIndex, int mode,
                   int arrangement, int items, int selections, int x, int y, int width, int height) {
    if (!region)
        return 1;
    const int rc = templet_item_labeling(dataset, templateIndex, pageIndex, mode, x, y, width, height,
                                         arrangement, items, selections);
    if (rc != 0)
        return rc;
    CDatasetPage* page = PageOf(dataset, templateIndex, pageIndex);
    if (!page || page->regionCount < 1 || !page->regions)
        return 1;
    const CDatasetRegion& r = page->regions[page->regionCount - 1];
    region->clear_mem();
    // Only the low byte is stored, so 0x101 becomes 1; the library was given the full value.
    region->SetArrayAspect(arrangement & 0xFF);
    region->SetItemsCount(items);
    region->SetSelectionCount(selections);
    region->SetCoordinate(FromRecord(r.x, r.y, r.width, r.height));
    // In mode 2 each item's array holds one more rectangle after its cells, so 7 selections make 8
    // children per item. The children form one flat list: with 8 per item and no item's array
    // null, item 2 starts at child 16.
    const int perItem = r.selectionCount + (mode == 2 ? 1 : 0);
    for (int i = 0; r.itemRects && i < r.itemsCount; ++i)
        AddChildren(region, r.itemRects[i], perItem);
    return 0;
}
