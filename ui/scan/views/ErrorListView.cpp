/*
 * Lists failed sheets in a grid of three columns that fills the widget. The constructor builds it
 * through ResetGrid, and later calls of that method empty it down to the header. Row 0 is that
 * header, so data rows start at 1 and 0 can mean that nothing is selected. Both a reset and a
 * resize finish by giving the spare width to the last column.
 */
#include "ui/scan/views/ErrorListView.h"

#include <QCoreApplication>
#include <QResizeEvent>

#include "afx/stringtable.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/views/ListFormat.h"

CErrorListView::CErrorListView(QWidget* parent) : QWidget(parent) {
    ResetGrid();
}

void CErrorListView::ResetGrid() {
    if (!m_grid) {
        m_grid = new CGridCtrl(this);
        m_grid->setObjectName("errorGrid");
        SetUpListGrid(*m_grid);
        m_grid->setGeometry(rect());
        // Connected only when the grid is created; doing it on each reset would post several
        // events for one double-click. Posting lets the grid finish its own handling first.
        connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
            if (m_owner)
                QCoreApplication::postEvent(m_owner, new QEvent(kErrorListDoubleClickEvent));
        });
    }
    m_grid->DeleteAllItems();
    m_grid->SetRowCount(1);
    m_grid->SetColumnCount(3);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    const int headers[] = {162, 61432, 61433};
    const int widths[] = {40, 110, 200};
    for (int c = 0; c < 3; ++c)
        SetHeaderCell(*m_grid, c, LoadStringById(headers[c]), widths[c]);
    m_grid->SetRowHeight(0, 25);
    FitLastColumn();
}

void CErrorListView::AddErrorRow(const CString& description, const CString& imagePaths) {
    if (!m_grid)
        return;
    const int rows = m_grid->GetRowCount();
    int number = 1;
    if (rows > 1) {
        bool ok = false;
        // The number comes from the last line's text, not from the row count: after a line reading
        // 7 the next is 8.
        const int last = QString::fromUtf8(m_grid->GetItemText(rows - 1, 0).GetString()).trimmed().toInt(&ok);
        number = ok ? last + 1 : 1;
    }
    const int row = m_grid->InsertRow("");
    CString text;
    text.Format("%d", number);
    const CString cells[] = {text, description, imagePaths};
    for (int c = 0; c < 3; ++c) {
        m_grid->SetItemText(row, c, cells[c]);
        m_grid->SetItemFormat(row, c, kListCellFormat);
    }
    m_grid->SetRowHeight(row, 25);
    m_grid->EnsureVisible(row, 1);
    m_grid->Refresh();
}

CString CErrorListView::GetCellText(int row, int col) const {
    return m_grid ? m_grid->GetItemText(row, col) : CString();
}

int CErrorListView::GetSelectedRow() const {
    if (!m_grid)
        return 0;
    for (int row = 1; row < m_grid->GetRowCount(); ++row)
        if (m_grid->IsCellSelected(row, 1))
            return row;
    return 0;
}

void CErrorListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_grid) {
        m_grid->setGeometry(rect());
        FitLastColumn();
    }
}

void CErrorListView::FitLastColumn() {
    // The grid's own width: its viewport is resized only once it is shown.
    const int used = m_grid->GetColumnWidth(0) + m_grid->GetColumnWidth(1) + 2 * m_grid->frameWidth();
    m_grid->SetColumnWidth(2, std::max(200, width() - used));
}
