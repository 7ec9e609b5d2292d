/*
 * Shows the answer groups of one question beside an editable score column and gives the scores
 * back by position. The caller fills the public strings before running the dialog, since
 * OnInitDialog reads them once. OnOK checks the whole column and only then replaces m_scores,
 * which the caller reads after IDOK.
 */
#include "ui/results/keys/ManageAnswerMultObjDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/results/keys/AnswerKey.h"
#include "ui/results/keys/KeyScreens.h"

CManageAnswerMultObjDlg::CManageAnswerMultObjDlg(QWidget* parent)
    : CDialog(372, parent), m_grid(new CGridCtrl(this)), m_captionEdit(new QLineEdit(this)) {
    setWindowTitle(KeyText(38220));
    SetControlId(m_grid, 1471);
    SetControlId(m_captionEdit, 1373);
    m_captionEdit->setReadOnly(true);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setVisible(false);
    m_grid->setMinimumSize(220, 220);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(38221), true));
    buttons->addWidget(MakeButton(2, LoadStringById(38214)));
    auto* root = new QVBoxLayout(this);
    root->addWidget(m_captionEdit);
    root->addWidget(m_grid);
    root->addLayout(buttons);
}

bool CManageAnswerMultObjDlg::OnInitDialog() {
    m_captionEdit->setText(ToQString(m_caption));
    const CPartialScores scores = OpenPartialScores(m_answer, m_partMark, m_fullMark);
    m_groups = scores.groups;
    m_scores = scores.scores;
    // Row 0 is the header, so group i sits in row i + 1. The fill below indexes the scores the
    // same way and needs at least as many scores as groups.
    const int rows = static_cast<int>(m_groups.size()) + 1;
    m_grid->SetEditable(true);
    m_grid->SetColumnCount(2);
    m_grid->SetRowCount(rows);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    m_grid->SetColumnWidth(0, 40);
    m_grid->SetColumnWidth(1, 120);
    SetKeyGridColour(*m_grid);
    m_grid->SetItemText(0, 0, LoadStringById(kMsgKeyAnswer));
    m_grid->SetItemText(0, 1, LoadStringById(61281));
    for (int r = 0; r < rows; ++r) {
        m_grid->SetRowHeight(r, 25);
        if (r == 0)
            continue;
        m_grid->SetItemText(r, 0, m_groups[r - 1]);
        m_grid->SetItemText(r, 1, m_scores[r - 1]);
    }
    return true;
}

void CManageAnswerMultObjDlg::OnOK() {
    // Gathered apart first, so a refused cell leaves m_scores as it was and the dialog open on
    // that cell.
    std::vector<CString> cells;
    for (int r = 1; r < m_grid->GetRowCount(); ++r) {
        const CString text = m_grid->GetItemText(r, 1).Trim();
        if (!IsScoreText(text)) {
            AfxMessageBox(38228, MB_OK | MB_ICONWARNING);
            m_grid->setCurrentCell(r, 1);
            return;
        }
        cells.push_back(text);
    }
    m_scores.clear();
    // An empty cell passes the check and counts as zero: "5", "" and "2" become "5", "0" and "2",
    // which keeps one score per group.
    for (const CString& cell : cells)
        m_scores.push_back(cell.IsEmpty() ? CString("0") : cell);
    EndDialog(IDOK);
}
