// Zoom and scroll of the review canvas, without widgets: page-image pixels
// to viewport pixels and back. The zoom is kept within 0.1 to 2.0.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class CReviewTransform {
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 2.0;
    static constexpr double kZoomStep = 0.1;

    // The zoom clamped to the range and rounded to the step's grid, so that
    // repeated steps land on 1.0 again. Non-finite values give 1.0.
    static double ClampZoom(double zoom);

    double Zoom() const { return m_zoom; }
    // Sets the clamped zoom; returns it.
    double SetZoom(double zoom);
    // Steps the zoom by `notches` steps (negative: smaller).
    double StepZoom(int notches);

    QPoint Scroll() const { return m_scroll; }
    void SetScroll(QPoint scroll) { m_scroll = scroll; }

    // The page's size on the canvas (each side truncated); empty for an
    // empty page.
    QSize ScaledSize(QSize page) const;
    // A page rectangle times the zoom (edges truncated), in canvas
    // coordinates (scroll not applied).
    QRect ToCanvas(const QRect& page) const;
    // A page rectangle on the viewport: ToCanvas shifted by the scroll.
    QRect ToViewport(const QRect& page) const { return ToCanvas(page).translated(-m_scroll); }
    // A viewport point in canvas and in page coordinates.
    QPoint ViewportToCanvas(QPoint p) const { return p + m_scroll; }
    QPointF ViewportToPage(QPoint p) const;
    // The scroll that keeps page point `page` under viewport point `at`.
    QPoint ScrollKeeping(QPointF page, QPoint at) const;

private:
    double m_zoom = 1.0;
    QPoint m_scroll;
};
