// What the template canvas holds without its window: the zoom and scroll
// (image <-> window coordinates), the tool, the rubber band and picked
// bubble, the outlines of the region being made and the shapes of the
// page's saved regions, and the region labelled but not yet saved. The
// canvas widget, the editing commands and the tests share it.
#pragma once

#include <memory>
#include <vector>

#include "afx/geometry.h"
#include "ui/template/window/ElementForm.h"

class CLump;
class CPage;

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 2.0;

// Window pixels <-> image pixels at a zoom and a scroll position (the
// window pixel of the page's origin is minus the scroll). Whichever side
// has the finer pixels comes back unchanged from a round trip at any zoom:
// window -> image -> window below 1.0, image -> window -> image above it.
class CCanvasTransform {
public:
    double zoom = 1.0;
    CPoint scroll;

    // (point + scroll) / zoom, rounded down; (0, 0) for a zoom of 0 or less.
    CPoint WindowToImage(CPoint p) const;
    CRect WindowToImage(const CRect& r) const;
    // The first window pixel that starts at or after the image pixel's
    // start: image * zoom rounded up, minus the scroll.
    CPoint ImageToWindow(CPoint p) const;
    CRect ImageToWindow(const CRect& r) const;
    // The zoom at which an image fills the client in one direction: width
    // decides when the client is relatively wider than the image. 0 for an
    // empty image or client.
    static double FitZoom(int clientWidth, int clientHeight, int imageWidth, int imageHeight);
    // One zoom step (+0.1 / -0.1) inside [0.1, 2.0], rounded to the step.
    static double ZoomIn(double zoom);
    static double ZoomOut(double zoom);
};

// Owned shape lists.
using ShapeList = std::vector<std::unique_ptr<CRectangle>>;
using LineList = std::vector<std::unique_ptr<CLine>>;

class CCanvasModel {
public:
    CCanvasModel() = default;
    ~CCanvasModel();
    CCanvasModel(const CCanvasModel&) = delete;
    CCanvasModel& operator=(const CCanvasModel&) = delete;

    CPage* currentPage = nullptr;
    int currentKind = 0;
    CCanvasTransform transform;
    int showSearchArea = 0;
    int bubbleMode = 0;
    int isDrawing = 0;
    int isResizing = 0;
    int bandDone = 0;
    int relabelPending = 0;
    int hitCode = kHitNone;
    CPoint startPoint;  // window pixels plus scroll
    CPoint endPoint;

    // The shapes of the region being made and of the page. The rubber band
    // and the picked bubble are drawn with the outlines but live apart, so
    // showing a labelled region's shapes keeps them.
    ShapeList outlines;
    ShapeList pageShapes;
    LineList pageLines;     // items of horizontal-line anchors among the page's regions
    LineList outlineLines;  // the same for the region being made
    std::unique_ptr<CRectangle> drawingRect;
    std::unique_ptr<CRectangle> bandRect;
    std::unique_ptr<CRectangle> pickedBubble;
    CRectangle* hoverRect = nullptr;  // one of the shapes above, or null

    // The labelled region not yet saved (owned here until the save takes it).
    CLump* pendingLump = nullptr;

    // Deletes the pending region with its children.
    void DeletePendingLump();
    // Gives the pending region away.
    CLump* TakePendingLump();

    // hover, drawing, band, picked and pending cleared, hit code none, the
    // flags 0, outlines deleted; tool, zoom and page shapes stay (a page
    // zoomed to fit the screen stays fitted when another tool is taken).
    void ResetDrawState();
    // The page shapes from the current page's regions.
    void ShowPageRegions();
    // The outlines from the pending region, by the current tool.
    void ShowLumpRegions();
    // Deletes the outlines, the rubber band and the picked bubble.
    void ClearRectangles();
    void ClearPageShapes();
    // A finished drawing rectangle becomes the rubber band, or the picked
    // bubble when a band exists. Returns it.
    CRectangle* AddDrawnRectangle(std::unique_ptr<CRectangle> rect);
    // The first outline containing the image point; in bubble mode then the
    // first page shape. Null when none does.
    CRectangle* ShapeAt(CPoint imagePoint) const;
    // True when the canvas holds work not yet saved.
    bool HasUnsavedWork() const { return pendingLump || bandRect || !outlines.empty(); }

private:
    void AddRegionShapes(CLump* region, int kind, ShapeList& rects, LineList& lines, bool withOutline);
};
