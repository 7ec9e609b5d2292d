/*
 * Lists scanner names and turns the chosen row into a source index. m_names fills the list while
 * m_sourceIndices translates the row in OnOK, so both vectors must have the same order and length.
 * The caller sets them before showing the dialog and reads m_chosen and m_result afterwards.
 */
#include "ui/template/wizard/Selectscanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"

CSelectscanner::CSelectscanner(QWidget* parent) : CDialog(482, parent), m_list(new QListWidget(this)) {
    setWindowTitle(ToQString(LoadStringById(39913)));
    SetControlId(m_list, 1649);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39632), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(ToQString(LoadStringById(39930)), this));
    root->addWidget(m_list);
    root->addLayout(buttons);
    setMinimumSize(320, 240);
    // A double click counts as choosing the row and pressing OK.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

bool CSelectscanner::OnInitDialog() {
    m_list->clear();
    for (const CString& name : m_names)
        m_list->addItem(ToQString(name));
    // A position outside the list, such as -1, selects nothing here.
    if (m_preselected >= 0 && m_preselected < m_list->count())
        m_list->setCurrentRow(m_preselected);
    m_result = m_preselected;
    return true;
}

void CSelectscanner::OnOK() {
    const int row = m_list->currentRow();
    // The row is checked against the index vector, not the list. With indices {0, 2}, row 1 gives
    // m_result 2. Without a valid row m_result falls back to m_preselected, which is a list
    // position, so m_chosen tells the two cases apart.
    m_chosen = row >= 0 && row < static_cast<int>(m_sourceIndices.size());
    m_result = m_chosen ? m_sourceIndices[static_cast<size_t>(row)] : m_preselected;
    EndDialog(IDOK);
}
