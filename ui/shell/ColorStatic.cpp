/*
 * Paints a short text label and answers questions about its background colour. The setters store
 * their value and call update(), which only schedules a repaint, so several changes in a row can
 * share one paintEvent. The painting reads the text and its colour when it runs.
 */
#include "ui/shell/ColorStatic.h"

#include <qdrawutil.h>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "afx/stringtable.h"
#include "qtafx/dialog.h"

CColorStatic::CColorStatic(QWidget* parent) : QFrame(parent) {}

void CColorStatic::SetText(const char* text) {
    m_text = text;
    update();
}

void CColorStatic::SetBkColor(COLORREF colour) {
    m_backgroundColour = colour;
    // A flag of its own is needed because 0, the initial colour, is also a valid one (black).
    // Until it is set, OnCtlColor answers with the palette's window colour.
    m_backgroundSet = 1;
    update();
}

void CColorStatic::SetFont(const QFont& font) {
    setFont(font);
    update();
}

void CColorStatic::SetFont(int pointSize, const char* faceName, bool redraw) {
    QFont f(QString::fromUtf8(faceName ? faceName : ""), pointSize);
    setFont(f);
    if (redraw)
        update();
}

QColor CColorStatic::OnCtlColor() const {
    if (!isEnabled())
        return ToQColor(m_disabledColour);
    return m_backgroundSet ? ToQColor(m_backgroundColour) : palette().color(QPalette::Window);
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect r = rect();
    painter.fillRect(r, QColor(0, 255, 0));
    qDrawShadePanel(&painter, r, palette(), false, 1);
    painter.setPen(ToQColor(m_textColour));
    // Centre the text on the height of one sample line, even when it wraps.
    const int lineHeight =
        painter.fontMetrics()
            .boundingRect(r, Qt::AlignCenter | Qt::TextWordWrap, ToQString(LoadStringById(61425)))
            .height();
    // In a label 60 high with a sample line of 20, shrink is 20 and the text starts 20 below the
    // top. A sample taller than the label gives 0, not a negative margin.
    const int shrink = std::max(0, (r.height() - lineHeight) / 2);
    r.adjust(0, shrink, 0, -shrink);
    painter.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, ToQString(m_text));
}
