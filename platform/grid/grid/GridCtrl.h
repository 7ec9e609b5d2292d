// CGridCtrl: the grid control of every table on screen, over QTableWidget.
// Rows and columns count from 0 and include the fixed (header) rows and
// columns, which are grey, never selected and never edited. A cell may have
// its own type (CGridCellBase subclass) that draws it and sees its clicks;
// clicks reach the owner as the table's cellClicked/cellDoubleClicked.
#pragma once

#include <QTableWidget>
#include <memory>

#include "afx/cstring.h"
#include "qtafx/colorref.h"

// Text format flags of a cell (the DrawText flags the grid understands).
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_BOTTOM = 0x8;
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;

class CGridCtrl;

// A cell type. The cell's item owns it, so it moves and dies with its row.
class CGridCellBase {
public:
    virtual ~CGridCellBase() = default;
    virtual const char* GetRuntimeClassName() const = 0;
    // Paints the cell into `rect` (grid viewport coordinates); true when
    // painted.
    virtual bool Draw(QPainter& painter, CGridCtrl& grid, int row, int col, const QRect& rect) = 0;
    // Mouse button pressed / released; `point` is relative to the cell.
    virtual void OnClickDown(CGridCtrl& grid, QPoint point) { (void)grid, (void)point; }
    virtual void OnClick(CGridCtrl& grid, QPoint point) { (void)grid, (void)point; }
    // Width and height the cell needs for its text.
    virtual QSize GetCellExtent(CGridCtrl& grid, int row, int col) const;
    // Where the text goes inside `cellRect`.
    virtual QRect GetTextRect(const QRect& cellRect) const { return cellRect; }
    int GetMargin() const { return m_margin; }

private:
    int m_margin = 2;
};

struct CCellID {
    int row = -1;
    int col = -1;
    bool IsValid() const { return row >= 0 && col >= 0; }
};

class CGridCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CGridCtrl(QWidget* parent = nullptr);
    ~CGridCtrl() override;

    bool SetRowCount(int rows);
    bool SetColumnCount(int cols);
    int GetRowCount() const { return rowCount(); }
    int GetColumnCount() const { return columnCount(); }
    bool SetFixedRowCount(int rows);
    bool SetFixedColumnCount(int cols);
    int GetFixedRowCount() const { return m_fixedRows; }
    int GetFixedColumnCount() const { return m_fixedCols; }
    bool IsFixed(int row, int col) const { return row < m_fixedRows || col < m_fixedCols; }

    bool SetItemText(int row, int col, const CString& text);
    CString GetItemText(int row, int col) const;
    bool SetItemFormat(int row, int col, unsigned format);
    unsigned GetItemFormat(int row, int col) const;
    bool SetItemBkColour(int row, int col, COLORREF colour);
    bool SetItemFgColour(int row, int col, COLORREF colour);
    QColor GetItemBkColour(int row, int col) const;
    // Background of the grid and of cells without their own colour.
    void SetBkColor(COLORREF colour);
    void SetDefCellBkColour(COLORREF colour) { SetBkColor(colour); }
    bool SetColumnWidth(int col, int width);
    bool SetRowHeight(int row, int height);
    int GetColumnWidth(int col) const { return columnWidth(col); }
    int GetRowHeight(int row) const { return rowHeight(row); }

    // List mode: a click selects whole rows.
    void SetListMode(bool on = true);
    void SetSingleRowSelection(bool on = true);
    void SetEditable(bool on = true);
    bool IsEditable() const { return m_editable; }
    bool IsCellSelected(int row, int col) const;
    // Selected non-fixed rows, ascending.
    std::vector<int> GetSelectedRows() const;
    CCellID GetFocusCell() const;

    // Appends a row (or inserts it before `before`) whose first cell reads
    // `heading`; returns its index or -1.
    int InsertRow(const CString& heading, int before = -1);
    bool DeleteRow(int row);
    bool DeleteAllItems();
    void DeleteNonFixedRows();

    // Gives a cell its own type; the grid owns it. Null makes it plain.
    bool SetCellType(int row, int col, std::unique_ptr<CGridCellBase> cell);
    template <class T>
    bool SetCellType(int row, int col) {
        return SetCellType(row, col, std::make_unique<T>());
    }
    CGridCellBase* GetCell(int row, int col) const;
    // Rectangle of a cell in viewport coordinates.
    QRect GetCellRect(int row, int col) const { return visualRect(model()->index(row, col)); }
    void RedrawCell(int row, int col);

    void Refresh() { viewport()->update(); }
    void AutoSizeColumns() { resizeColumnsToContents(); }
    void EnsureVisible(int row, int col);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyCellFlags(int row, int col);
    QTableWidgetItem* Item(int row, int col) const;
    QTableWidgetItem* EnsureItem(int row, int col);

    int m_fixedRows = 0;
    int m_fixedCols = 0;
    bool m_editable = true;
    QColor m_background;
    CCellID m_pressed;

    friend class CGridDelegate;
};
