/*
 * Reads a row of boxed characters by finding the box grid on the reference, then the matching grid
 * on the sheet, and passing the sheet's cells to ReadCells. Each image is cropped with a small
 * margin and binarised before the search, and each grid gets a peak search with an equal-spacing
 * fit behind it. All coordinates after cropping are relative to the crop.
 */
#include "recognisers/region/TextRecogniser.h"

#include <cstring>

#include "recognisers/region/Binarise.h"
#include "recognisers/region/CellReader.h"
#include "recognisers/region/TextGrid.h"

namespace recog {

namespace {

constexpr int kMargin = 5;

Rect Shift(const Rect& r, const Rect& crop) {
    return {r.left - crop.left, r.top - crop.top, r.right - crop.left, r.bottom - crop.top};
}

// With pitch 40 and line thickness 2, reference cells may be 36 to 44 wide, sheet cells 34 to 46.
bool CellsFit(const Grid& g, double pitch, double lo, double hi) {
    for (const Rect& c : g.cells)
        if (c.width() < pitch - lo || c.width() > pitch + hi)
            return false;
    return true;
}

}  // namespace

void ResetTextResult(TextRecogResult& out) {
    out.count = 0;
    std::memset(out.text, ' ', sizeof out.text);
    std::memset(out.boxes, 0, sizeof out.boxes);
}

int RecogniseTextRegion(const Page& page, const Rect& sheetRect, const Rect& refRect, int layout,
                        int charCount, TextRecogResult& out) {
    if (!RectInside(sheetRect, *page.sheet) || !RectInside(refRect, *page.reference))
        return 0;
    // A rectangle outside its image returns before this and leaves out untouched; the later
    // refusals return it cleared.
    ResetTextResult(out);
    if (layout != kBoxRowLayout || charCount < 1 || charCount > RECOG_MAX_CHARS)
        return 0;

    const Rect refCrop = Widen(refRect, kMargin, *page.reference);
    Image ref = Crop(*page.reference, refCrop);
    BinariseByHistogram(ref);
    const Rect region = Shift(refRect, refCrop);

    const Rect sheetCrop = Widen(sheetRect, kMargin, *page.greySheet);
    Image scanning = Crop(*page.greySheet, sheetCrop);
    // Two binary forms of one crop: the grid is searched in scanning, and ReadCells receives both.
    Image reading = scanning;
    BinariseOtsu(reading);
    BinariseByHistogram(scanning);

    Grid refGrid;
    if (!FindGrid(ref, kReferenceMode, region, nullptr, charCount, refGrid) &&
        !FindGridFallback(ref, kReferenceMode, region, nullptr, charCount, refGrid))
        return 0;
    const double vt = refGrid.vThickness;
    if (!CellsFit(refGrid, refGrid.pitch, vt + 2, vt + 2))
        return 0;

    Grid sheetGrid;
    if (!FindGrid(scanning, kSheetMode, region, &refGrid, charCount, sheetGrid) &&
        !FindGridFallback(scanning, kSheetMode, region, &refGrid, charCount, sheetGrid))
        return 0;
    if (!CellsFit(sheetGrid, sheetGrid.pitch, 2 * vt + 2, 2 * (vt + 1)))
        return 0;
    // Thickness is measured in reference mode only, so the sheet grid takes it over.
    sheetGrid.hThickness = refGrid.hThickness;
    sheetGrid.vThickness = refGrid.vThickness;

    const Image untouched = reading;
    std::vector<Rect> boxes = sheetGrid.cells;
    boxes.front().left = std::max(boxes.front().left, 0);
    boxes.back().right = std::min(boxes.back().right, reading.width - 1);
    ReadCells(reading, scanning, untouched, boxes, sheetGrid.cells, out);
    return out.count > 0 ? 1 : 0;
}

}  // namespace recog
