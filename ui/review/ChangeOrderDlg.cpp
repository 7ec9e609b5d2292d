/*
 * Lets the user reorder a sheet's pages in a numbered list. OnInitDialog parses the page text into
 * m_order, which holds both the order and the selected page; the grid is just a drawing of it. A
 * move changes m_order first and then redraws the grid through Fill, while UpdateButtons follows
 * what m_order still allows. The text the opener reads back is replaced in OnOK alone.
 */
#include "ui/review/ChangeOrderDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"

CChangeOrderDlg::CChangeOrderDlg(QWidget* parent) : CDialog(406, parent), m_grid(new CGridCtrl(this)) {
    setWindowTitle(ToQString(LoadStringById(38302)));
    SetControlId(m_grid, 1470);
    m_grid->SetListMode(true);
    m_grid->SetSingleRowSelection(true);
    m_grid->SetEditable(false);
    m_grid->SetColumnCount(2);
    // The heading is an ordinary fixed row 0, with Qt's own headers hidden below. Page number i
    // therefore sits in grid row i, which Fill and OnGridClick both depend on.
    m_grid->SetRowCount(1);
    m_grid->SetFixedRowCount(1);
    m_grid->SetRowHeight(0, 25);
    const int headers[2] = {162, 61433};
    const int widths[2] = {40, 100};
    for (int col = 0; col < 2; ++col) {
        m_grid->SetItemText(0, col, LoadStringById(headers[col]));
        m_grid->SetItemFormat(0, col, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        m_grid->SetColumnWidth(col, widths[col]);
    }
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setVisible(false);
    CLogicGlobalPtr global;
    // Without the global parameters the grid keeps its default background.
    if (const CIdenParms* parms = global.GetGlobalPtr())
        m_grid->SetBkColor(RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
    m_grid->setMinimumSize(320, 200);

    m_up = MakeButton(1490, LoadStringById(38303));
    m_down = MakeButton(1491, LoadStringById(38304));
    auto* moves = new QVBoxLayout;
    moves->addWidget(m_up);
    moves->addWidget(m_down);
    moves->addStretch();
    moves->addWidget(MakeButton(1, LoadStringById(39001), true));
    moves->addWidget(MakeButton(2, LoadStringById(39002)));
    auto* root = new QHBoxLayout(this);
    root->addWidget(m_grid, 1);
    root->addLayout(moves);

    connect(m_up, &QPushButton::clicked, this, [this] { OnUp(); });
    connect(m_down, &QPushButton::clicked, this, [this] { OnDown(); });
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) { OnGridClick(row); });
}

bool CChangeOrderDlg::OnInitDialog() {
    m_order = CPageOrder(m_pageText);
    Fill();
    UpdateButtons();
    return true;
}

void CChangeOrderDlg::Fill() {
    m_grid->clearSelection();
    m_grid->DeleteNonFixedRows();
    for (int i = 1; i <= m_order.Count(); ++i) {
        CString number;
        number.Format("%d", i);
        const int row = m_grid->InsertRow(number);
        m_grid->SetRowHeight(row, 25);
        m_grid->SetItemText(row, 1, m_order.Pages()[static_cast<size_t>(i - 1)]);
        for (int col = 0; col < 2; ++col)
            m_grid->SetItemFormat(row, col, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        // The cell cuts a long path short with an ellipsis, so the tooltip carries the whole text.
        m_grid->item(row, 1)->setToolTip(ToQString(m_order.Pages()[static_cast<size_t>(i - 1)]));
    }
    // The highlight follows the selected page.
    if (m_order.Selected() > 0)
        m_grid->selectRow(m_order.Selected());
}

void CChangeOrderDlg::UpdateButtons() {
    m_up->setEnabled(m_order.CanMoveUp());
    m_down->setEnabled(m_order.CanMoveDown());
}

void CChangeOrderDlg::OnGridClick(int row) {
    if (row < m_grid->GetFixedRowCount())
        return;  // the header row
    // The page is taken from the grid's selection, not from the clicked row, so a click that
    // leaves nothing selected passes 0 to m_order.
    int first = 0;
    for (int r = 1; r < m_grid->GetRowCount() && !first; ++r)
        if (m_grid->IsCellSelected(r, 1))
            first = r;
    m_order.Select(first);
    UpdateButtons();
}

void CChangeOrderDlg::OnUp() {
    // The list is rebuilt only after a real move; Fill then selects the page's new row, so
    // repeated clicks carry the same page further.
    if (m_order.MoveUp())
        Fill();
    UpdateButtons();
}

void CChangeOrderDlg::OnDown() {
    if (m_order.MoveDown())
        Fill();
    UpdateButtons();
}

void CChangeOrderDlg::OnOK() {
    m_pageText = m_order.Text();
    EndDialog(1);
}
