/*
 * Draws a review scene in layers: background, the visible part of the page, bubbles, then the
 * caption. The transform in the scene places everything, so page, bubbles and caption move
 * together when the view scrolls. Without a usable page only the background appears, because
 * bubbles and caption are positioned relative to it.
 */
#include "ui/review/ReviewPainter.h"

#include <QPainter>

#include "element/Lump.h"

QRect BubbleOnViewport(const CReviewScene& scene, const CRect& bubble) {
    if (bubble.IsRectEmpty())
        return QRect();
    // One page pixel is added on every side before scaling: a bubble 10 wide starting at 50
    // becomes 12 wide starting at 49.
    const QRect page(bubble.left - 1, bubble.top - 1, bubble.Width() + 2, bubble.Height() + 2);
    return scene.transform.ToViewport(page);
}

QFont ReviewCaptionFont() {
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily("Sans Serif");
    font.setPixelSize(100);
    font.setWeight(QFont::Normal);
    return font;
}

namespace {

void PaintBubble(QPainter& painter, const QRect& r, const QColor& colour, bool hovered, bool filled) {
    QPen pen(colour, 1, hovered ? Qt::DashLine : Qt::SolidLine);
    painter.setPen(pen);
    if (filled) {
        QColor fill = colour;
        fill.setAlpha(CReviewColours::kFillAlpha);
        painter.setBrush(fill);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    // With a 1-pixel pen drawRect covers one pixel more than the rectangle's width and height, so
    // shrinking by one keeps the outline inside r, the area tested against the exposed region.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

void PaintReviewScene(QPainter& painter, const CReviewScene& scene, const QRect& exposed) {
    painter.save();
    painter.setClipRect(exposed);
    painter.fillRect(exposed, CReviewColours::Background());
    const QImage* page = scene.page;
    const QSize size = page && !page->isNull() ? scene.transform.ScaledSize(page->size()) : QSize();
    if (size.isEmpty()) {
        painter.restore();
        return;
    }
    // Only the exposed part of the page is drawn.
    const QRect target = QRect(QPoint(0, 0), size).translated(-scene.transform.Scroll());
    const QRect part = target.intersected(exposed);
    if (!part.isEmpty()) {
        const double zoom = scene.transform.Zoom();
        // Maps the visible part back to page pixels. At zoom 0.5 and scroll 100 the target starts
        // at -100; an exposed area starting at 0 therefore reads the page from (0 + 100) / 0.5 =
        // 200.
        const QRectF source((part.left() - target.left()) / zoom, (part.top() - target.top()) / zoom,
                            part.width() / zoom, part.height() / zoom);
        painter.drawImage(QRectF(part), *page, source);
    }
    if (scene.states) {
        const auto& states = *scene.states;
        for (size_t s = 0; s < states.size(); ++s) {
            const CLumpMarkState& st = states[s];
            if (!scene.displayOnly) {
                // Outside display-only mode a lump without an answer, or with "-1", shows no
                // bubbles. A null lump counts as having no answer.
                const CString answer = st.lump ? st.lump->GetAnswer(0) : CString();
                if (answer.IsEmpty() || answer == "-1")
                    continue;
            }
            for (size_t b = 0; b < st.bubbles.size(); ++b) {
                const QRect r = BubbleOnViewport(scene, st.bubbles[b]);
                if (r.isEmpty() || !r.intersects(exposed))
                    continue;
                const bool hovered =
                    static_cast<int>(s) == scene.hoveredState && static_cast<int>(b) == scene.hoveredBubble;
                // Display-only bubbles ignore isNormal and the marks: they use the abnormal
                // colours and are not filled.
                if (scene.displayOnly) {
                    PaintBubble(painter, r,
                                hovered ? CReviewColours::HoverAbnormal() : CReviewColours::Abnormal(),
                                hovered, false);
                    continue;
                }
                const bool normal = st.isNormal != 0;
                const QColor colour =
                    hovered ? (normal ? CReviewColours::HoverNormal() : CReviewColours::HoverAbnormal())
                            : (normal ? CReviewColours::Normal() : CReviewColours::Abnormal());
                // The size test comes first because marks may be shorter than bubbles; a bubble
                // without a mark entry is drawn unfilled.
                PaintBubble(painter, r, colour, hovered, b < st.marks.size() && st.marks[b] == 1);
            }
        }
    }
    if (!scene.caption.isEmpty()) {
        painter.setFont(scene.captionFont);
        painter.setPen(CReviewColours::Caption());
        painter.setBrush(Qt::NoBrush);
        const QPoint origin = -scene.transform.Scroll();
        // The caption starts at the page's top left corner and scrolls with it, but its size does
        // not follow the zoom.
        painter.drawText(QRect(origin, QSize(4000, 200)), Qt::AlignLeft | Qt::AlignTop, scene.caption);
    }
    painter.restore();
}
