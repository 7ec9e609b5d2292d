#include "ui/review/CanvasTransform.h"

#include <cmath>

double CCanvasTransform::ClampZoom(double zoom) {
    if (!std::isfinite(zoom))
        return 1.0;
    zoom = std::round(zoom / kZoomStep) * kZoomStep;
    if (zoom < kMinZoom)
        return kMinZoom;
    if (zoom > kMaxZoom)
        return kMaxZoom;
    return zoom;
}

double CCanvasTransform::SetZoom(double zoom) {
    m_zoom = ClampZoom(zoom);
    return m_zoom;
}

double CCanvasTransform::StepZoom(int notches) {
    return SetZoom(m_zoom + notches * kZoomStep);
}

QSize CCanvasTransform::ScaledSize(QSize page) const {
    if (page.isEmpty())
        return QSize();
    return QSize(static_cast<int>(page.width() * m_zoom), static_cast<int>(page.height() * m_zoom));
}

QRect CCanvasTransform::ToCanvas(const QRect& page) const {
    const int left = static_cast<int>(page.left() * m_zoom);
    const int top = static_cast<int>(page.top() * m_zoom);
    const int right = static_cast<int>((page.left() + page.width()) * m_zoom);
    const int bottom = static_cast<int>((page.top() + page.height()) * m_zoom);
    return QRect(left, top, right - left, bottom - top);
}

QPointF CCanvasTransform::ViewportToPage(QPoint p) const {
    const QPoint c = ViewportToCanvas(p);
    return QPointF(c.x() / m_zoom, c.y() / m_zoom);
}

QPoint CCanvasTransform::ScrollKeeping(QPointF page, QPoint at) const {
    return QPoint(static_cast<int>(page.x() * m_zoom) - at.x(), static_cast<int>(page.y() * m_zoom) - at.y());
}
