// Paints the template canvas from its model into any QPainter: the hatched
// ground, the page image prepared at the zoom, the region being made and
// the page's saved regions, each shape only where the exposed rectangle
// needs it. The painter's origin is the page's top-left corner at the zoom.
#pragma once

#include <QImage>
#include <QRect>

class QPainter;
class CCanvasModel;

// `scaledPage` is the page image already scaled to the model's zoom (null
// image: no page). Returns the message id 61397 when the scaled page has no
// area, else 0.
int PaintCanvas(QPainter& painter, const CCanvasModel& model, const QImage& scaledPage, const QRect& exposed);

// The window rectangle a shape of `imageRect` covers at the zoom, with its
// pen width.
QRect ShapeArea(int left, int top, int right, int bottom, int penWidth, double zoom);
