/*
 * Converts between window and image pixels and keeps the shapes shown on the template canvas.
 * Regions become shapes through AddRegionShapes, from the current page into pageShapes or from
 * pendingLump into outlines, and ShapeAt then finds a shape under an image point. hoverRect points
 * at these shapes without owning them, so the clearing methods drop it before its target is
 * destroyed. pendingLump is a raw owning pointer: the region is either deleted here or handed over
 * by TakePendingLump.
 */
#include "ui/template/window/CanvasModel.h"

#include <algorithm>
#include <cmath>

#include "element/Lump.h"
#include "element/Page.h"

namespace {

// A zoom such as 0.1 is not exact in binary: 3 / 0.1 comes out just below
// 30. Results within this much of a whole number count as that number.
constexpr double kSnap = 1e-9;

int Floor(double v) {
    return static_cast<int>(std::floor(v + kSnap));
}

int Ceil(double v) {
    return static_cast<int>(std::ceil(v - kSnap));
}

}  // namespace

CPoint CCanvasTransform::WindowToImage(CPoint p) const {
    if (zoom <= 0)
        return {};
    return {Floor((p.x + scroll.x) / zoom), Floor((p.y + scroll.y) / zoom)};
}

CRect CCanvasTransform::WindowToImage(const CRect& r) const {
    return CRect(WindowToImage(r.TopLeft()), WindowToImage(r.BottomRight()));
}

CPoint CCanvasTransform::ImageToWindow(CPoint p) const {
    // Rounding up here pairs with rounding down in WindowToImage: at zoom 1.5 image pixel 3 gives
    // 4.5, so 5, and 5 / 1.5 = 3.33 goes back to 3. Rounding down would give 4 and come back as 2.
    return {Ceil(p.x * zoom) - scroll.x, Ceil(p.y * zoom) - scroll.y};
}

CRect CCanvasTransform::ImageToWindow(const CRect& r) const {
    return CRect(ImageToWindow(r.TopLeft()), ImageToWindow(r.BottomRight()));
}

double CCanvasTransform::FitZoom(int clientWidth, int clientHeight, int imageWidth, int imageHeight) {
    if (clientWidth <= 0 || clientHeight <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return 0;
    const double clientRatio = static_cast<double>(clientWidth) / clientHeight;
    const double imageRatio = static_cast<double>(imageWidth) / imageHeight;
    // The larger of the two ratios is taken, so the image covers the client and may run past it in
    // the other direction: a 1000 x 2000 image in an 800 x 600 client gives 0.8 and is 1600 pixels
    // high. The result is not held to kMinZoom and kMaxZoom.
    return clientRatio > imageRatio ? static_cast<double>(clientWidth) / imageWidth
                                    : static_cast<double>(clientHeight) / imageHeight;
}

double CCanvasTransform::ZoomIn(double zoom) {
    // Rounding is to hundredths, so a fitted zoom keeps its odd digits: 0.43 goes to 0.53, while
    // 1.95 stops at 2.0.
    return std::min(kMaxZoom, std::round((zoom + 0.1) * 100) / 100);
}

double CCanvasTransform::ZoomOut(double zoom) {
    return std::max(kMinZoom, std::round((zoom - 0.1) * 100) / 100);
}

CCanvasModel::~CCanvasModel() {
    DeletePendingLump();
}

void CCanvasModel::DeletePendingLump() {
    if (!pendingLump)
        return;
    pendingLump->clear_mem();
    CElement::Delete(pendingLump);
    pendingLump = nullptr;
}

CLump* CCanvasModel::TakePendingLump() {
    CLump* lump = pendingLump;
    pendingLump = nullptr;
    return lump;
}

void CCanvasModel::ResetDrawState() {
    hoverRect = nullptr;
    drawingRect.reset();
    DeletePendingLump();
    hitCode = kHitNone;
    isResizing = bandDone = isDrawing = bubbleMode = relabelPending = 0;
    ClearRectangles();
}

void CCanvasModel::AddRegionShapes(CLump* region, int kind, ShapeList& rects, LineList& lines,
                                   bool withOutline) {
    const CRect area = region->GetCoordinate();
    if (withOutline)
        rects.push_back(std::make_unique<CRectangle>(area.left, area.top, area.right, area.bottom));
    for (int i = 0; i < region->size(); ++i) {
        auto* child = dynamic_cast<CLump*>(region->item(i));
        if (!child)
            continue;
        CRect r = child->GetCoordinate();
        // Children are placed relative to their region: with the region at (100, 200), a child
        // from (10, 5) to (30, 15) moves to (110, 205) to (130, 215), and in a line anchor it
        // becomes a line at y = 210.
        r.OffsetRect(area.left, area.top);
        if (kind == kLumpLineAnchor) {
            const int y = (r.top + r.bottom) / 2;
            lines.push_back(std::make_unique<CLine>(r.left, y, r.right, y));
        } else {
            rects.push_back(std::make_unique<CRectangle>(r.left, r.top, r.right, r.bottom));
        }
    }
}

void CCanvasModel::ShowPageRegions() {
    ClearPageShapes();
    if (!currentPage)
        return;
    for (int i = 0; i < currentPage->size(); ++i) {
        auto* region = dynamic_cast<CLump*>(currentPage->item(i));
        if (!region)
            continue;
        const int kind = region->GetType();
        const bool outline = showSearchArea == 1 || kind == kLumpExamIdQrCode || kind == kLumpExamIdBarcode ||
                             kind == kLumpSubjective;
        AddRegionShapes(region, kind, pageShapes, pageLines, outline);
    }
}

void CCanvasModel::ShowLumpRegions() {
    for (const auto& s : outlines)
        if (s.get() == hoverRect)
            hoverRect = nullptr;
    outlines.clear();
    outlineLines.clear();
    if (!pendingLump)
        return;
    const bool outline = showSearchArea == 1 || currentKind == kLumpExamIdQrCode ||
                         currentKind == kLumpExamIdBarcode || currentKind == kLumpSubjective;
    AddRegionShapes(pendingLump, currentKind, outlines, outlineLines, outline);
}

void CCanvasModel::ClearRectangles() {
    for (const auto& s : outlines)
        if (s.get() == hoverRect)
            hoverRect = nullptr;
    if (hoverRect == bandRect.get() || hoverRect == pickedBubble.get())
        hoverRect = nullptr;
    outlines.clear();
    outlineLines.clear();
    bandRect.reset();
    pickedBubble.reset();
}

void CCanvasModel::ClearPageShapes() {
    for (const auto& s : pageShapes)
        if (s.get() == hoverRect)
            hoverRect = nullptr;
    pageShapes.clear();
    pageLines.clear();
}

CRectangle* CCanvasModel::AddDrawnRectangle(std::unique_ptr<CRectangle> rect) {
    CRectangle* r = rect.get();
    // A band that exists is kept and the new rectangle replaces the picked bubble, so a new band
    // needs the old one cleared first.
    if (bandRect) {
        if (hoverRect && hoverRect == pickedBubble.get())
            hoverRect = nullptr;
        pickedBubble = std::move(rect);
    } else
        bandRect = std::move(rect);
    return r;
}

CRectangle* CCanvasModel::ShapeAt(CPoint p) const {
    auto contains = [&p](const CRectangle* r) {
        const CRect& a = r->rect;
        return p.x >= a.left && p.x <= a.right && p.y >= a.top && p.y <= a.bottom;
    };
    // The order of the tests settles overlaps, with the band before the bubble and both before the
    // outlines. Points on the edges count as inside, and drawingRect and the lines are not tested.
    if (bandRect && contains(bandRect.get()))
        return bandRect.get();
    if (pickedBubble && contains(pickedBubble.get()))
        return pickedBubble.get();
    for (const auto& s : outlines)
        if (contains(s.get()))
            return s.get();
    if (bubbleMode)
        for (const auto& s : pageShapes)
            if (contains(s.get()))
                return s.get();
    return nullptr;
}
