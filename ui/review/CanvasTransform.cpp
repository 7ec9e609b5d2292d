/*
 * Converts between page pixels, canvas pixels (page times zoom) and viewport pixels (canvas less
 * scroll), with every zoom change passing through ClampZoom so that m_zoom stays above zero and
 * ViewportToPage can divide by it.
 */
#include "ui/review/CanvasTransform.h"

#include <cmath>

double CReviewTransform::ClampZoom(double zoom) {
    if (!std::isfinite(zoom))
        return 1.0;
    // A zoom of 0.96 is 9.6 steps, which rounds to 10 and gives 1.0.
    zoom = std::round(zoom / kZoomStep) * kZoomStep;
    if (zoom < kMinZoom)
        return kMinZoom;
    if (zoom > kMaxZoom)
        return kMaxZoom;
    return zoom;
}

double CReviewTransform::SetZoom(double zoom) {
    m_zoom = ClampZoom(zoom);
    return m_zoom;
}

double CReviewTransform::StepZoom(int notches) {
    return SetZoom(m_zoom + notches * kZoomStep);
}

QSize CReviewTransform::ScaledSize(QSize page) const {
    if (page.isEmpty())
        return QSize();
    return QSize(static_cast<int>(page.width() * m_zoom), static_cast<int>(page.height() * m_zoom));
}

QRect CReviewTransform::ToCanvas(const QRect& page) const {
    const int left = static_cast<int>(page.left() * m_zoom);
    const int top = static_cast<int>(page.top() * m_zoom);
    // Scaling the far edge, not the width, keeps neighbours joined: at zoom 0.5, left 5 with width
    // 5 spans 2 to 5, where a rectangle starting at 10 begins.
    const int right = static_cast<int>((page.left() + page.width()) * m_zoom);
    const int bottom = static_cast<int>((page.top() + page.height()) * m_zoom);
    return QRect(left, top, right - left, bottom - top);
}

QPointF CReviewTransform::ViewportToPage(QPoint p) const {
    const QPoint c = ViewportToCanvas(p);
    return QPointF(c.x() / m_zoom, c.y() / m_zoom);
}

QPoint CReviewTransform::ScrollKeeping(QPointF page, QPoint at) const {
    return QPoint(static_cast<int>(page.x() * m_zoom) - at.x(), static_cast<int>(page.y() * m_zoom) - at.y());
}
