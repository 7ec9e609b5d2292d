/*
 * Keeps every cell's text, colours and format in table items and layers fixed areas and
 * self-drawing cells on top. The setters go through EnsureItem, which creates a missing item on
 * demand, while the getters only look items up and fall back to a default. ApplyCellFlags derives
 * what the user may do with a cell from the fixed counts, the editable switch and the presence of
 * a typed cell, so it has to run again whenever one of these changes. Painting and mouse events
 * both ask GetCell first and then use either the typed cell or the stock table behaviour.
 */
#include "grid/GridCtrl.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "qtafx/dialog.h"

namespace {

// Holds the raw DT_ flags beside Qt's own alignment role, because the alignment cannot carry
// DT_END_ELLIPSIS, which the delegate needs when painting.
constexpr int kFormatRole = Qt::UserRole + 1;

// The unique_ptr ties a typed cell's life to its item: when the table deletes the item, the cell
// goes with it. GetCell and SetCellType recognise this class by dynamic_cast.
class CGridItem : public QTableWidgetItem {
public:
    CGridItem() : QTableWidgetItem(UserType) {}
    std::unique_ptr<CGridCellBase> cell;
};

// DT_LEFT is 0 and cannot be tested for, so left is what remains when neither centre nor right is
// set; top is likewise the vertical fallback. Centre wins over right, and vertical centre over
// bottom. For example, 0x1 | 0x4 gives AlignHCenter | AlignVCenter, and 0 gives AlignLeft |
// AlignTop.
Qt::Alignment AlignmentOf(unsigned format) {
    Qt::Alignment a = (format & DT_CENTER)  ? Qt::AlignHCenter
                      : (format & DT_RIGHT) ? Qt::AlignRight
                                            : Qt::AlignLeft;
    a |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    return a;
}

}  // namespace

// Typed cells draw themselves; plain cells are drawn the usual way, with
// the ellipsis when their format asks for it.
class CGridDelegate : public QStyledItemDelegate {
public:
    explicit CGridDelegate(CGridCtrl* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (CGridCellBase* cell = m_grid->GetCell(index.row(), index.column())) {
            // Typed cells change the font and pen freely; the painter is shared with the cells
            // painted next, so its state is restored afterwards.
            painter->save();
            cell->Draw(*painter, *m_grid, index.row(), index.column(), option.rect);
            painter->restore();
            return;
        }
        QStyleOptionViewItem opt(option);
        // An index without an item yields an invalid variant, which reads as format 0 and so as no
        // ellipsis.
        const unsigned format = index.data(kFormatRole).toUInt();
        opt.textElideMode = (format & DT_END_ELLIPSIS) ? Qt::ElideRight : Qt::ElideNone;
        if (m_grid->IsFixed(index.row(), index.column()))
            opt.state &= ~QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    CGridCtrl* m_grid;
};

// Measures the text in the grid's font and adds the margin on both sides: text of 40 by 15 with a
// margin of 2 needs 44 by 19.
QSize CGridCellBase::GetCellExtent(CGridCtrl& grid, int row, int col) const {
    const QFontMetrics fm(grid.font());
    const QSize text = fm.size(0, ToQString(grid.GetItemText(row, col)));
    return {text.width() + 2 * m_margin, text.height() + 2 * m_margin};
}

CGridCtrl::CGridCtrl(QWidget* parent) : QTableWidget(parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
    // setItemDelegate does not take ownership; the delegate is freed because the grid is its
    // QObject parent.
    setItemDelegate(new CGridDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
}

CGridCtrl::~CGridCtrl() = default;

QTableWidgetItem* CGridCtrl::Item(int row, int col) const {
    return item(row, col);
}

// Returns the item at a position, creating it with the default format if needed, or null when the
// position is outside the table. The setters rely on that null to report failure.
QTableWidgetItem* CGridCtrl::EnsureItem(int row, int col) {
    if (row < 0 || col < 0 || row >= rowCount() || col >= columnCount())
        return nullptr;
    QTableWidgetItem* it = item(row, col);
    if (!it) {
        it = new CGridItem;
        it->setData(kFormatRole, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        it->setTextAlignment(AlignmentOf(DT_LEFT | DT_VCENTER));
        // The table takes ownership here. This has to come before ApplyCellFlags, which finds the
        // item through the table and does nothing if it is not there yet.
        setItem(row, col, it);
        ApplyCellFlags(row, col);
    }
    return it;
}

// Rebuilds the flags from scratch, so earlier flags do not linger. A fixed cell is only enabled;
// other cells are also selectable, and editable when the grid is and the cell has no type of its
// own.
void CGridCtrl::ApplyCellFlags(int row, int col) {
    QTableWidgetItem* it = item(row, col);
    if (!it)
        return;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (IsFixed(row, col)) {
        // The button colour is only a default: a background that was already set on the item is
        // kept.
        if (!it->data(Qt::BackgroundRole).isValid())
            it->setBackground(palette().color(QPalette::Button));
    } else {
        flags |= Qt::ItemIsSelectable;
        if (m_editable && !GetCell(row, col))
            flags |= Qt::ItemIsEditable;
    }
    it->setFlags(flags);
}

bool CGridCtrl::SetRowCount(int rows) {
    if (rows < 0)
        return false;
    const int old = rowCount();
    setRowCount(rows);
    // Fills just the added rows; when the table shrinks, the loop does not run. With no columns
    // yet nothing is created, and SetColumnCount later fills every row, so the two may be called
    // in either order.
    for (int r = old; r < rows; ++r)
        for (int c = 0; c < columnCount(); ++c)
            EnsureItem(r, c);
    return true;
}

bool CGridCtrl::SetColumnCount(int cols) {
    if (cols < 0)
        return false;
    const int old = columnCount();
    setColumnCount(cols);
    for (int r = 0; r < rowCount(); ++r)
        for (int c = old; c < cols; ++c)
            EnsureItem(r, c);
    return true;
}

bool CGridCtrl::SetFixedRowCount(int rows) {
    if (rows < 0)
        return false;
    if (rows > rowCount())
        SetRowCount(rows);
    m_fixedRows = rows;
    // All cells are revisited because the new count can turn existing cells fixed or free, not
    // only those added above.
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            ApplyCellFlags(r, c);
    return true;
}

bool CGridCtrl::SetFixedColumnCount(int cols) {
    if (cols < 0)
        return false;
    if (cols > columnCount())
        SetColumnCount(cols);
    m_fixedCols = cols;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            ApplyCellFlags(r, c);
    return true;
}

bool CGridCtrl::SetItemText(int row, int col, const CString& text) {
    QTableWidgetItem* it = EnsureItem(row, col);
    if (!it)
        return false;
    it->setText(ToQString(text));
    return true;
}

CString CGridCtrl::GetItemText(int row, int col) const {
    QTableWidgetItem* it = Item(row, col);
    return it ? FromQString(it->text()) : CString();
}

bool CGridCtrl::SetItemFormat(int row, int col, unsigned format) {
    QTableWidgetItem* it = EnsureItem(row, col);
    if (!it)
        return false;
    // The role and the alignment are two views of the same format and must be set together:
    // painting takes the ellipsis from one and the placement from the other.
    it->setData(kFormatRole, format);
    it->setTextAlignment(AlignmentOf(format));
    return true;
}

unsigned CGridCtrl::GetItemFormat(int row, int col) const {
    QTableWidgetItem* it = Item(row, col);
    return it ? it->data(kFormatRole).toUInt() : 0;
}

bool CGridCtrl::SetItemBkColour(int row, int col, COLORREF colour) {
    QTableWidgetItem* it = EnsureItem(row, col);
    if (!it)
        return false;
    it->setBackground(ToQColor(colour));
    return true;
}

bool CGridCtrl::SetItemFgColour(int row, int col, COLORREF colour) {
    QTableWidgetItem* it = EnsureItem(row, col);
    if (!it)
        return false;
    it->setForeground(ToQColor(colour));
    return true;
}

// The item's own background comes first, then the colour given to SetBkColor, then the palette's
// base colour.
QColor CGridCtrl::GetItemBkColour(int row, int col) const {
    QTableWidgetItem* it = Item(row, col);
    if (it && it->data(Qt::BackgroundRole).isValid())
        return it->background().color();
    return m_background.isValid() ? m_background : palette().color(QPalette::Base);
}

void CGridCtrl::SetBkColor(COLORREF colour) {
    m_background = ToQColor(colour);
    QPalette p = palette();
    p.setColor(QPalette::Base, m_background);
    p.setColor(QPalette::Window, m_background);
    setPalette(p);
}

bool CGridCtrl::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= columnCount() || width < 0)
        return false;
    setColumnWidth(col, width);
    return true;
}

bool CGridCtrl::SetRowHeight(int row, int height) {
    if (row < 0 || row >= rowCount() || height < 0)
        return false;
    setRowHeight(row, height);
    return true;
}

void CGridCtrl::SetListMode(bool on) {
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void CGridCtrl::SetSingleRowSelection(bool on) {
    setSelectionMode(on ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

void CGridCtrl::SetEditable(bool on) {
    m_editable = on;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            ApplyCellFlags(r, c);
}

bool CGridCtrl::IsCellSelected(int row, int col) const {
    QTableWidgetItem* it = Item(row, col);
    return it && it->isSelected();
}

std::vector<int> CGridCtrl::GetSelectedRows() const {
    std::vector<int> rows;
    // Starts past the fixed rows and columns, so a selection has to include an ordinary cell to
    // count. The break adds each row once, however many of its cells are selected.
    for (int r = m_fixedRows; r < rowCount(); ++r) {
        for (int c = m_fixedCols; c < columnCount(); ++c) {
            if (IsCellSelected(r, c)) {
                rows.push_back(r);
                break;
            }
        }
    }
    return rows;
}

CCellID CGridCtrl::GetFocusCell() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? CCellID{i.row(), i.column()} : CCellID{};
}

int CGridCtrl::InsertRow(const CString& heading, int before) {
    // A negative or too large position means the end: with 4 rows, -1 and 9 both give 4, while 2
    // inserts before row 2 and 4 appends.
    const int at = (before < 0 || before > rowCount()) ? rowCount() : before;
    insertRow(at);
    for (int c = 0; c < columnCount(); ++c)
        EnsureItem(at, c);
    if (columnCount() > 0)
        SetItemText(at, 0, heading);
    return at;
}

bool CGridCtrl::DeleteRow(int row) {
    if (row < 0 || row >= rowCount())
        return false;
    removeRow(row);
    // Keeps the fixed count within the table: with 2 rows, both fixed, deleting one lowers it to
    // 1.
    if (m_fixedRows > rowCount())
        m_fixedRows = rowCount();
    return true;
}

bool CGridCtrl::DeleteAllItems() {
    clear();
    setRowCount(0);
    setColumnCount(0);
    m_fixedRows = m_fixedCols = 0;
    return true;
}

void CGridCtrl::DeleteNonFixedRows() {
    while (rowCount() > m_fixedRows)
        removeRow(rowCount() - 1);
}

// Replaces and destroys the previous typed cell, so pointers obtained earlier from GetCell become
// invalid. It fails outside the table, or when the item there is not a CGridItem; the cell passed
// in is then destroyed.
bool CGridCtrl::SetCellType(int row, int col, std::unique_ptr<CGridCellBase> cell) {
    auto* it = dynamic_cast<CGridItem*>(EnsureItem(row, col));
    if (!it)
        return false;
    it->cell = std::move(cell);
    // Has to follow the assignment, since the editable flag depends on what GetCell now returns.
    ApplyCellFlags(row, col);
    RedrawCell(row, col);
    return true;
}

CGridCellBase* CGridCtrl::GetCell(int row, int col) const {
    auto* it = dynamic_cast<CGridItem*>(Item(row, col));
    return it ? it->cell.get() : nullptr;
}

void CGridCtrl::RedrawCell(int row, int col) {
    viewport()->update(GetCellRect(row, col));
}

void CGridCtrl::EnsureVisible(int row, int col) {
    if (QTableWidgetItem* it = Item(row, col))
        scrollToItem(it);
}

void CGridCtrl::mousePressEvent(QMouseEvent* event) {
    const QModelIndex i = indexAt(event->position().toPoint());
    // Forgets any earlier press first, so a release can only reach the cell hit by the latest one.
    m_pressed = {};
    if (i.isValid() && event->button() == Qt::LeftButton) {
        if (CGridCellBase* cell = GetCell(i.row(), i.column())) {
            m_pressed = {i.row(), i.column()};
            cell->OnClickDown(*this,
                              event->position().toPoint() - GetCellRect(i.row(), i.column()).topLeft());
        }
    }
    QTableWidget::mousePressEvent(event);
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressed.IsValid() && event->button() == Qt::LeftButton) {
        // The release goes to the cell that was pressed, wherever the pointer is now. The cell is
        // looked up again by position rather than kept as a pointer, because it may have been
        // replaced or removed in between.
        if (CGridCellBase* cell = GetCell(m_pressed.row, m_pressed.col))
            cell->OnClick(*this,
                          event->position().toPoint() - GetCellRect(m_pressed.row, m_pressed.col).topLeft());
        // Cleared before the base class runs, since that call can emit cellClicked and so enter
        // the owner's code.
        m_pressed = {};
    }
    QTableWidget::mouseReleaseEvent(event);
}
