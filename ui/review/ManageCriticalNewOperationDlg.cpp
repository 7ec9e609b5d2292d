/*
 * Searches a decision log by two status lists and lists the hits in a five-column grid. Opening
 * the dialog fills the lists and runs one search; the button runs it again with the current
 * choices. The rows of the last search stay in m_rows in grid order, and a double click uses that
 * order to find the log row to undo. A successful undo leaves its row and kind in members before
 * the dialog ends.
 */
#include "ui/review/ManageCriticalNewOperationDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/messagebox.h"

namespace {

constexpr int kRowHeight = 25;

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

// The name of a logged kind or decision; empty for anything else.
CString NameOf(const CString& value, int (*nameId)(int)) {
    // Exactly one digit is accepted: "3" asks nameId for 3, while an empty text or "12" gives no
    // name. An id of 0 from nameId also leaves the name empty.
    if (value.GetLength() != 1 || value[0] < '0' || value[0] > '9')
        return CString();
    const int id = nameId(value[0] - '0');
    return id ? LoadStringById(id) : CString();
}

}  // namespace

CManageCriticalNewOperationDlg::CManageCriticalNewOperationDlg(CCourse* course, const CriticalTables& tables,
                                                               QWidget* parent)
    : CDialog(399, parent), m_course(course), m_tables(tables) {
    setWindowTitle(Text(37615));
    m_before = new QComboBox(this);
    SetControlId(m_before, 1483);
    m_after = new QComboBox(this);
    SetControlId(m_after, 1484);
    m_grid = new CGridCtrl(this);
    SetControlId(m_grid, 1470);
    m_grid->SetEditable(false);
    m_grid->SetListMode(true);
    m_grid->SetSingleRowSelection(true);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(Text(37616), this));
    filters->addWidget(m_before);
    filters->addSpacing(12);
    filters->addWidget(new QLabel(Text(37617), this));
    filters->addWidget(m_after);
    filters->addSpacing(12);
    QPushButton* search = MakeButton(1488, LoadStringById(37615), true);
    filters->addWidget(search);
    filters->addStretch();
    auto* root = new QVBoxLayout(this);
    root->addLayout(filters);
    root->addWidget(m_grid, 1);
    resize(560, 420);

    connect(search, &QPushButton::clicked, this, [this] { SearchLog(); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { RestoreDecision(row); });
}

bool CManageCriticalNewOperationDlg::OnInitDialog() {
    // SearchLog passes on the position in each list, not the text, as the filter, so the order of
    // these ids has to stay in step with the kLog constants and the search.
    for (int id : {61222, 61223, 146, 147, 61224, 61341})
        m_before->addItem(Text(id));
    m_before->setCurrentIndex(kLogBeforeAny);
    for (int id : {61309, 61223, 146, 147, 61341})
        m_after->addItem(Text(id));
    m_after->setCurrentIndex(kLogAfterAny);
    SearchLog();
    return true;
}

void CManageCriticalNewOperationDlg::SearchLog() {
    int message = 0;
    // The :: picks the free function, which the member of the same name would otherwise hide. A
    // failure only adds a message; the grid is still rebuilt from m_rows.
    if (!::SearchLog(m_settings, m_tables, m_before->currentIndex(), m_after->currentIndex(), m_rows,
                     &message))
        AfxMessageBox(message);
    const CIdenParms& p = *CLogicGlobalPtr().GetGlobalPtr();
    m_grid->SetDefCellBkColour(RGB(p.RGB_RED, p.RGB_GREEN, p.RGB_BLUE));
    m_grid->DeleteAllItems();
    // The header row has to exist before row 0 can be fixed and captioned; log rows are inserted
    // below it.
    m_grid->SetRowCount(1);
    m_grid->SetColumnCount(5);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    const int widths[5] = {35, 135, 60, 60, 200};
    const int heads[5] = {162, 145, 61345, 61346, 61347};
    const unsigned format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    m_grid->SetRowHeight(0, kRowHeight);
    for (int c = 0; c < 5; ++c) {
        m_grid->SetColumnWidth(c, widths[c]);
        m_grid->SetItemText(0, c, LoadStringById(heads[c]));
        m_grid->SetItemFormat(0, c, format);
    }
    int n = 0;
    for (const LogRow& r : m_rows) {
        CString number;
        number.Format("%d", ++n);
        const int row = m_grid->InsertRow(number);
        m_grid->SetRowHeight(row, kRowHeight);
        const CString cells[5] = {number, r.admission, NameOf(r.kind, CriticalKindNameId),
                                  NameOf(r.action, DecisionNameId), r.time};
        for (int c = 0; c < 5; ++c) {
            m_grid->SetItemText(row, c, cells[c]);
            m_grid->SetItemFormat(row, c, format);
        }
    }
    m_grid->Refresh();
    // A count of 1 is the header alone. Otherwise the view moves to the last row listed.
    if (m_grid->GetRowCount() > 1)
        m_grid->EnsureVisible(m_grid->GetRowCount() - 1, 0);
}

void CManageCriticalNewOperationDlg::RestoreDecision(int row) {
    // The header takes grid row 0, so grid row 3 is m_rows[2] and the last valid row equals the
    // size.
    if (row <= 0 || row > static_cast<int>(m_rows.size()))
        return;
    const RestoreOutcome out = ::RestoreDecision(m_settings, m_tables, m_rows[static_cast<size_t>(row - 1)]);
    for (int id : out.messageIds)
        AfxMessageBox(id);
    // A negative kind means there is nothing to hand back: the messages have been shown and the
    // dialog stays open.
    if (out.restoredKind < 0)
        return;
    m_restoredRow = out.restoredRow;
    m_restoredKind = out.restoredKind;
    EndDialog(IDOK);
}
