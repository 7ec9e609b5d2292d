/*
 * Lists the names of a course's children in a combo box and hands back the row picked. SetCourse
 * has to come before OnInitDialog, which reads the list.
 */
#include "ui/review/ManageErrorSelectTmeplateDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"

CManageErrorSelectTmeplateDlg::CManageErrorSelectTmeplateDlg(QWidget* parent)
    : CDialog(388, parent), m_templates(new QComboBox(this)) {
    setWindowTitle(ToQString(LoadStringById(38300)));
    SetControlId(m_templates, 1453);
    m_templates->setMinimumWidth(220);
    auto* group = new QGroupBox(ToQString(LoadStringById(38301)), this);
    auto* inGroup = new QVBoxLayout(group);
    inGroup->addWidget(m_templates);
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    closing->addWidget(MakeButton(1, LoadStringById(39001), true));
    closing->addWidget(MakeButton(2, LoadStringById(39002)));
    auto* root = new QVBoxLayout(this);
    root->addWidget(group);
    root->addLayout(closing);
}

bool CManageErrorSelectTmeplateDlg::OnInitDialog() {
    m_templates->clear();
    if (!m_course)
        return true;
    for (int i = 0; i < m_course->size(); ++i) {
        CElement* t = m_course->item(i);
        // A null child still gets a blank row, so combo row i stays child position i.
        m_templates->insertItem(i, t ? ToQString(t->GetName()) : QString());
    }
    m_templates->setCurrentIndex(-1);  // nothing chosen until the operator chooses
    return true;
}

// With nothing picked the index is -1 and the dialog still ends with 1, so a caller has to check
// the index as well.
void CManageErrorSelectTmeplateDlg::OnOK() {
    m_index = m_templates->currentIndex();
    EndDialog(1);
}
