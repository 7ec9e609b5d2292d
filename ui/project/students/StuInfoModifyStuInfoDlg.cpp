/*
 * Edits eight text values of one student. OnInitDialog copies m_values into the edits; OnOK copies
 * them back trimmed and closes if m_accept is unset or agrees.
 */
#include "ui/project/students/StuInfoModifyStuInfoDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"

// Index i ties together the control id, m_values[i] and the label string 39734 + i, so the three
// orders must change together.
const int CStuInfoModifyStuInfoDlg::kFieldIds[8] = {1421, 1132, 1133, 1134, 1135, 1136, 1137, 1138};

CStuInfoModifyStuInfoDlg::CStuInfoModifyStuInfoDlg(QWidget* parent) : CDialog(377, parent) {
    auto* form = new QFormLayout;
    for (int i = 0; i < 8; ++i) {
        auto* edit = new QLineEdit(this);
        SetControlId(edit, kFieldIds[i]);
        edit->setMinimumWidth(200);
        form->addRow(ToQString(LoadStringById(39734 + i)), edit);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(MakeButton(1, LoadStringById(39742), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39706)));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

bool CStuInfoModifyStuInfoDlg::OnInitDialog() {
    setWindowTitle(ToQString(m_caption));
    for (int i = 0; i < 8; ++i)
        SetDlgItemText(kFieldIds[i], m_values[i]);
    return true;
}

void CStuInfoModifyStuInfoDlg::OnOK() {
    // m_values is overwritten before m_accept is asked, so after a refusal it already holds the
    // typed values. It must keep at least eight entries.
    for (int i = 0; i < 8; ++i) {
        m_values[i] = GetDlgItemText(kFieldIds[i]);
        m_values[i].Trim();
    }
    if (m_accept && !m_accept(m_values))
        return;
    EndDialog(IDOK);
}
