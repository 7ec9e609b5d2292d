/*
 * Lays out panes in a QSplitter whose slots exist from the start and are replaced one by one.
 * CreateView() and SetPane() both go through Place(), which records the initial size that the
 * first usable resizeEvent() applies. Panes should therefore be in place before the splitter gets
 * its room.
 */
#include "ui/shell/SplitterWnd.h"

#include <QResizeEvent>

#include "ui/shell/ViewFactory.h"

CSplitterWnd::CSplitterWnd(int rows, int cols, QWidget* parent)
    : QSplitter(rows > 1 ? Qt::Vertical : Qt::Horizontal, parent), m_rows(rows), m_cols(cols) {
    setChildrenCollapsible(false);
    // Panes are made without a parent and then placed: a splitter would take
    // in any child widget made on it as one more pane.
    for (int i = 0; i < rows * cols; ++i)
        addWidget(new QWidget);  // slots until filled
}

bool CSplitterWnd::Place(int row, int col, QWidget* pane, QSize initialSize) {
    if (!pane || row < 0 || col < 0 || row >= m_rows || col >= m_cols)
        return false;
    // Slots are counted row by row: in a grid of one row and three columns, pane (0, 2) is slot 2.
    const int index = row * m_cols + col;
    pane->setProperty("initialSize", initialSize);
    QWidget* old = replaceWidget(index, pane);
    // replaceWidget() hands the old pane back without a parent, so it must be deleted here.
    if (old)
        old->deleteLater();
    // The last row or column takes what the others leave.
    setStretchFactor(index, index == count() - 1 ? 1 : 0);
    return true;
}

bool CSplitterWnd::CreateView(int row, int col, const char* className, QSize initialSize,
                              CKarveloUIDoc* document) {
    CView* view = CreateViewByClassName(className, document, nullptr);
    if (!view)
        return false;
    view->SetInitialSize(initialSize);
    if (!Place(row, col, view, initialSize)) {
        // The view was made without a parent, so nothing else would delete it.
        delete view;
        return false;
    }
    return true;
}

bool CSplitterWnd::SetPane(int row, int col, QWidget* pane, QSize initialSize) {
    return Place(row, col, pane, initialSize);
}

QWidget* CSplitterWnd::GetPane(int row, int col) const {
    if (row < 0 || col < 0 || row >= m_rows || col >= m_cols)
        return nullptr;
    return widget(row * m_cols + col);
}

void CSplitterWnd::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    const int total = orientation() == Qt::Horizontal ? event->size().width() : event->size().height();
    if (m_sized || total <= 0 || count() < 2)
        return;
    // Done once, so later resizes keep the sizes the operator has dragged. With 1000 pixels,
    // handles of 5 and first panes of 200 and 300, used is 510 and the last pane gets 490.
    m_sized = true;
    QList<int> sizes;
    int used = 0;
    for (int i = 0; i < count() - 1; ++i) {
        const QSize s = widget(i)->property("initialSize").toSize();
        const int want = orientation() == Qt::Horizontal ? s.width() : s.height();
        sizes << want;
        used += want + handleWidth();
    }
    sizes << std::max(0, total - used);
    setSizes(sizes);
}
