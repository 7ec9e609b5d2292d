/*
 * Paints a push button across a grid cell and tracks whether it is held down. Draw records the
 * rectangle it was given, and the click handlers use that record both to test the point and to
 * repaint, so their geometry is that of the latest paint. They only change the pushed state and
 * request an update; the next Draw shows the result.
 */
#include "grid/GridCellButton.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "qtafx/dialog.h"

namespace {
int ArrowWidth() {
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}
}  // namespace

bool CGridCellButton::Draw(QPainter& painter, CGridCtrl& grid, int row, int col, const QRect& rect) {
    // QRect's right and bottom are inclusive while CRect's are exclusive, hence the + 1: left 100
    // and width 50 give right() 149 and a stored right of 150.
    m_rect = CRect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
    QRect r = rect.adjusted(GetMargin(), 0, -GetMargin(), 0);
    painter.setFont(grid.font());
    QStyleOptionButton option;
    option.initFrom(&grid);
    option.rect = r;
    option.state = QStyle::State_Enabled | (m_pushed ? QStyle::State_Sunken : QStyle::State_Raised);
    grid.style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, &grid);
    painter.setPen(grid.palette().color(QPalette::ButtonText));
    const QString text =
        painter.fontMetrics().elidedText(ToQString(grid.GetItemText(row, col)), Qt::ElideRight, r.width());
    painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
    return true;
}

QSize CGridCellButton::GetCellExtent(CGridCtrl& grid, int row, int col) const {
    const QSize base = CGridCellBase::GetCellExtent(grid, row, col);
    const int extra = 2 * GetMargin() + ArrowWidth();
    return {base.width() + extra, base.height() + extra};
}

QRect CGridCellButton::GetTextRect(const QRect& cellRect) const {
    QRect r = cellRect;
    // Capped at the right edge, so a cell narrower than the indent keeps a one-pixel rectangle
    // instead of an inverted one.
    r.setLeft(std::min(r.left() + 2 * GetMargin() + ArrowWidth(), r.right()));
    return r;
}

bool CGridCellButton::HitsButton(QPoint point) const {
    // The button's face: the cell less 2 pixels left and right, 1 at the top
    // and bottom.
    const CRect face(2, 1, m_rect.Width() - 2, m_rect.Height() - 1);
    return face.PtInRect(CPoint(point.x(), point.y()));
}

void CGridCellButton::OnClickDown(CGridCtrl& grid, QPoint point) {
    if (!HitsButton(point))
        return;
    m_pushed = 1;
    grid.viewport()->update(QRect(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height()));
}

void CGridCellButton::OnClick(CGridCtrl& grid, QPoint point) {
    if (!HitsButton(point))
        return;
    m_pushed = 0;
    grid.viewport()->update(QRect(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height()));
}
