// CManageErrorView: the scrolling canvas of the review dialogs. It shows one
// page image of a flagged sheet at a zoom, with the page number in the top
// left corner; in interactive mode it overlays the bubbles of the sheet's
// regions, highlights the bubble under the mouse and toggles a bubble on a
// left click, rewriting the region's answer and telling its owner.
//
// The page is decoded when it is set, never while painting. The mark states
// point into the owner's region nodes, which the canvas never frees: the
// owner rebuilds or clears the states whenever those nodes change.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

#include "afx/cstring.h"
#include "ui/review/CanvasTransform.h"
#include "ui/review/MarkStates.h"
#include "ui/review/ReviewPainter.h"

class CElement;
class CLump;

class CManageErrorView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CManageErrorView(QWidget* parent = nullptr);

    // The page from a loaded sheet: the matrix is copied and a display copy
    // prepared. An empty matrix leaves an empty page (background only).
    void SetImage(const cv::Mat& page);
    // The page from a file (format from the file); the matrix is left as it
    // was. An empty or unreadable path leaves an empty page. The second
    // argument has no effect.
    void SetImagePath(const CString& path, int keepMatrix = 0);
    // Fills the matrix from the image path (grey); the drawn page stays.
    // false when there is no path or the file cannot be read.
    bool ReloadImageMatrix();
    const cv::Mat& ImageMatrix() const { return m_matrix; }
    const CString& ImagePath() const { return m_imagePath; }
    bool HasImage() const { return !m_page.isNull(); }

    // Builds the mark states of page `page` from the regions (the CLump
    // children of `regions`, which must outlive the states) with the
    // placement set below, and repaints.
    void BuildMarkStates(int page, int modeFlags, CElement* regions);
    void ClearMarkStates();
    // Display-only rectangles that point at no region (landmark tips).
    void SetRectStates(const std::vector<CRect>& rects);
    // Scrolls so that page point `page` sits at the middle of the viewport
    // (as near as the scroll range allows).
    void CentreOn(QPoint page);
    QPoint ScrollPosition() const { return m_transform.Scroll(); }
    const std::vector<CLumpMarkState>& MarkStates() const { return m_states; }
    int ModeFlags() const { return m_modeFlags; }

    // Zoom 0.1..2.0 in steps of 0.1; a value outside is clamped (a zoom of 0
    // or below is reported once in the log).
    void SetZoom(double zoom);
    double Zoom() const { return m_transform.Zoom(); }
    void SetPageIndex(int index);
    int PageIndex() const { return m_pageIndex; }
    // 1: display only (no hover, no toggling, red outlines); 0: interactive.
    void SetDisplayOnly(int displayOnly);
    int DisplayOnly() const { return m_displayOnly ? 1 : 0; }
    void SetPlacement(const CMarkPlacement& placement) { m_placement = placement; }
    const CMarkPlacement& Placement() const { return m_placement; }

    // Called after every left click that toggled a bubble, with the region
    // and item whose answer changed.
    std::function<void(CLump*, int)> OnMarkChanged;

    // The scene as painted now, and the viewport rectangle of a bubble.
    CReviewScene Scene() const;
    QRect BubbleRect(int state, int bubble) const;
    // The hovered bubble; -1 when none.
    int HoveredState() const { return m_hoveredState; }
    int HoveredBubble() const { return m_hoveredBubble; }
    // The area last repainted for a hover change or a toggle.
    QRect LastInvalidated() const { return m_lastInvalidated; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateScrollBars();
    void SyncScroll();
    void SetHover(int state, int bubble);

    CString m_imagePath;
    QImage m_page;
    cv::Mat m_matrix;
    QPoint m_panAnchor;
    bool m_panning = false;
    CReviewTransform m_transform;
    int m_hoveredState = -1;
    int m_hoveredBubble = -1;
    int m_pageIndex = 0;
    QFont m_captionFont;
    std::vector<CLumpMarkState> m_states;
    int m_modeFlags = 0;
    bool m_displayOnly = true;
    QRect m_lastInvalidated;
    CElement* m_regions = nullptr;  // not owned
    CMarkPlacement m_placement;
    bool m_zoomReported = false;
};

// A display copy of a page matrix (8-bit grey, BGR or BGRA; other depths are
// scaled to 8 bits). Empty for an empty matrix.
QImage PageImageFromMat(const cv::Mat& page);
