// Paints the review canvas (page, bubbles, page caption) into any QPainter,
// clipped to the exposed rectangle, so that the canvas's paint handler and
// tests and benchmarks share one painter. It reads and never changes.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

#include "ui/review/CanvasTransform.h"
#include "ui/template/MarkDecoding.h"

struct CReviewColours {
    static QColor Background() { return QColor(203, 213, 228); }
    static QColor Normal() { return QColor(34, 177, 76); }
    static QColor Abnormal() { return QColor(237, 28, 36); }
    static QColor HoverNormal() { return QColor(221, 78, 179); }
    static QColor HoverAbnormal() { return QColor(18, 227, 219); }
    static QColor Caption() { return QColor(255, 0, 255); }
    static constexpr int kFillAlpha = 128;
};

struct CReviewScene {
    const QImage* page = nullptr;  // prepared for drawing; null or null image: background only
    const std::vector<CLumpMarkState>* states = nullptr;
    CReviewTransform transform;
    bool displayOnly = true;
    int hoveredState = -1;  // state and bubble under the mouse, -1 none
    int hoveredBubble = -1;
    QString caption;
    QFont captionFont;
};

// A bubble's rectangle on the viewport: inflated by the pen width 1, times
// the zoom, shifted by the scroll. Empty for an empty bubble.
QRect BubbleOnViewport(const CReviewScene& scene, const CRect& bubble);

// Paints the scene clipped to `exposed` (viewport coordinates).
void PaintReviewScene(QPainter& painter, const CReviewScene& scene, const QRect& exposed);

// The caption font: any sans-serif face, 100 pixels high.
QFont ReviewCaptionFont();
