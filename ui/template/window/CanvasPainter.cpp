/*
 * Draws the canvas back to front within the exposed rectangle: ground, page image, the region
 * being made, then the page's saved regions on top. PaintCanvas passes the shapes to DrawShape,
 * which uses ShapeArea to skip those outside the exposed part. The model is only read, and the
 * painter's state is saved and restored around the work.
 */
#include "ui/template/window/CanvasPainter.h"

#include <QPainter>

#include "ui/template/window/CanvasModel.h"

QRect ShapeArea(int left, int top, int right, int bottom, int penWidth, double zoom) {
    // Width 0 counts as 1 because Qt draws such a pen one pixel wide. The margin is added before
    // zooming, so (10, 10) to (20, 20) with width 0 first grows to (9, 9) to (21, 21) in image
    // pixels.
    const int w = penWidth == 0 ? 1 : penWidth;
    CRect r(left - w, top - w, right + w, bottom + w);
    r = ZoomRect(r, zoom);
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
}

namespace {

template <class Shape>
void DrawShape(QPainter& painter, Shape* shape, const CCanvasModel& model, const QRect& exposed) {
    const CRect& r = shape->rect;
    if (!ShapeArea(r.left, r.top, r.right, r.bottom, shape->penWidth, model.transform.zoom)
             .intersects(exposed))
        return;
    shape->DrawZoomed(painter, model.transform.zoom, model.hoverRect, 0);
}

}  // namespace

int PaintCanvas(QPainter& painter, const CCanvasModel& model, const QImage& scaledPage,
                const QRect& exposed) {
    painter.save();
    // The cross pattern leaves its gaps unpainted, so white goes down first.
    painter.fillRect(exposed, Qt::white);
    painter.setBrushOrigin(0, 0);
    painter.fillRect(exposed, QBrush(QColor(0xBF, 0xBF, 0xBF), Qt::DiagCrossPattern));
    if (!scaledPage.isNull()) {
        if (static_cast<double>(scaledPage.width()) * scaledPage.height() < 1e-6) {
            painter.restore();
            return 61397;
        }
        const QRect page(0, 0, scaledPage.width(), scaledPage.height());
        const QRect part = page.intersected(exposed);
        painter.fillRect(part, QColor(0xCB, 0xD5, 0xE4));
        // The page starts at the origin and is already scaled, so the same rectangle serves as
        // target and source.
        painter.drawImage(part.topLeft(), scaledPage, part);
    }
    for (const auto& s : model.outlines)
        DrawShape(painter, s.get(), model, exposed);
    for (const auto& s : model.outlineLines)
        DrawShape(painter, s.get(), model, exposed);
    if (model.bandRect)
        DrawShape(painter, model.bandRect.get(), model, exposed);
    if (model.pickedBubble)
        DrawShape(painter, model.pickedBubble.get(), model, exposed);
    if (model.drawingRect)
        DrawShape(painter, model.drawingRect.get(), model, exposed);
    for (const auto& s : model.pageShapes)
        DrawShape(painter, s.get(), model, exposed);
    for (const auto& s : model.pageLines)
        DrawShape(painter, s.get(), model, exposed);
    painter.restore();
    return 0;
}
