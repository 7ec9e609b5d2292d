// A static splitter: a fixed grid of rows x columns of panes (one row or one
// column here, as every screen uses). Each pane is created with an initial
// size; every row or column but the last keeps that size when the splitter
// first gets its room, the last one takes the rest.
#pragma once

#include <QSplitter>

class CKarveloUIDoc;
class CView;

class CSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    CSplitterWnd(int rows, int cols, QWidget* parent);

    int GetRowCount() const { return m_rows; }
    int GetColumnCount() const { return m_cols; }
    // Creates the view of class `className` as pane (row, col).
    bool CreateView(int row, int col, const char* className, QSize initialSize, CKarveloUIDoc* document);
    // Puts another widget (an inner splitter) as pane (row, col).
    bool SetPane(int row, int col, QWidget* pane, QSize initialSize);
    QWidget* GetPane(int row, int col) const;
    // Pane id as the class library numbers them: 0xE900 + 16 * row + col.
    static int IdFromRowCol(int row, int col) { return 0xE900 + 16 * row + col; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Place(int row, int col, QWidget* pane, QSize initialSize);
    int m_rows;
    int m_cols;
    bool m_sized = false;
};
