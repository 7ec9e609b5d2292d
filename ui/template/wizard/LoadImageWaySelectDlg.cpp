/*
 * Asks how several loaded images are spread over the pages and shows the page, blank page and
 * image counts. The caller fills the members before showing the dialog; OnInitDialog puts them
 * into the controls and OnOK writes the way and the start option back. The assignment itself is
 * left to the caller.
 */
#include "ui/template/wizard/LoadImageWaySelectDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "ui/template/wizard/WizardScreens.h"

CLoadImageWaySelectDlg::CLoadImageWaySelectDlg(QWidget* parent)
    : CDialog(343, parent), m_start(new QCheckBox(WizardText(39922), this)), m_counts(new QLabel(this)) {
    setWindowTitle(WizardText(39918));
    auto* group = new QButtonGroup(this);
    auto* root = new QVBoxLayout(this);
    // The position in both arrays is the way's number, also used as index into m_ways, so the
    // order must not change.
    const int ids[3] = {1161, 1162, 1163};
    const int texts[3] = {39919, 39920, 39921};
    for (int i = 0; i < 3; ++i) {
        m_ways[i] = new QRadioButton(WizardText(texts[i]), this);
        SetControlId(m_ways[i], ids[i]);
        group->addButton(m_ways[i], i);
        root->addWidget(m_ways[i]);
    }
    SetControlId(m_start, 1166);
    SetControlId(m_counts, 1167);
    root->addWidget(m_start);
    root->addWidget(m_counts);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39632), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    root->addLayout(buttons);
    setMinimumWidth(320);
}

bool CLoadImageWaySelectDlg::OnInitDialog() {
    m_ways[std::clamp(m_way, 0, 2)]->setChecked(true);
    m_start->setChecked(m_startAtSelection == 1);
    // The box can be used only when the caller passes 1. The operator may then clear it, but
    // cannot ask for a start at the selection when the caller offered none.
    m_start->setEnabled(m_startAtSelection == 1);
    CString counts;
    counts.Format("%s:\t%d\n%s:\t%d\n%s:\t%d", LoadStringById(61353).GetString(), m_totalPages,
                  LoadStringById(61354).GetString(), m_blankPages, LoadStringById(61355).GetString(),
                  m_images);
    m_counts->setText(ToQString(counts));
    return true;
}

void CLoadImageWaySelectDlg::OnOK() {
    // The button group keeps the three exclusive and OnInitDialog checks one, so exactly one match
    // is expected here.
    for (int i = 0; i < 3; ++i) {
        if (m_ways[i]->isChecked())
            m_way = i;
    }
    m_startAtSelection = m_start->isChecked() ? 1 : 0;
    EndDialog(IDOK);
}
