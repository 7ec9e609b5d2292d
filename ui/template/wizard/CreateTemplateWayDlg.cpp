/*
 * Runs the wizard step that asks whether the subject's templates start new or come from a saved
 * file. The answer lives in m_way and m_file: ShowMembers copies them to the controls,
 * ReadControls copies them back, and each handler that needs the operator's input calls
 * ReadControls first. EnableForWay fits the file row and the buttons to the chosen way. Nothing is
 * loaded or created here; the caller reads both members once the page has closed with OK.
 */
#include "ui/template/wizard/CreateTemplateWayDlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "ui/project/ProjectScreens.h"
#include "ui/template/wizard/WizardScreens.h"

CCreateTemplateWayDlg::CCreateTemplateWayDlg(QWidget* parent)
    : CGuideDialog(321, parent),
      m_new(new QRadioButton(WizardText(39901), this)),
      m_load(new QRadioButton(WizardText(39902), this)),
      m_fileLabel(new QLabel(WizardText(39903), this)),
      m_fileEdit(new QLineEdit(this)) {
    setWindowTitle(WizardText(39900));
    SetControlId(m_new, 1093);
    SetControlId(m_load, 1094);
    SetControlId(m_fileLabel, 1322);
    SetControlId(m_fileEdit, 1095);
    auto* group = new QButtonGroup(this);
    group->addButton(m_new, 0);
    group->addButton(m_load, 1);
    m_browse = MakeButton(1096, LoadStringById(39643));
    m_next = MakeButton(1097, LoadStringById(39649), true);
    m_finish = MakeButton(1, LoadStringById(39651));
    QPushButton* cancel = MakeButton(2, LoadStringById(39633));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_fileLabel);
    fileRow->addWidget(m_fileEdit, 1);
    fileRow->addWidget(m_browse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_next);
    buttons->addWidget(m_finish);
    buttons->addWidget(cancel);
    auto* root = new QVBoxLayout(this);
    root->addWidget(m_new);
    root->addWidget(m_load);
    root->addLayout(fileRow);
    root->addStretch();
    root->addLayout(buttons);
    setMinimumWidth(420);

    // The signal is clicked, which setChecked does not emit. Code that sets the radio buttons
    // itself must therefore call EnableForWay too, as OnOpenPage does.
    connect(m_new, &QRadioButton::clicked, this, [this] { EnableForWay(0); });
    connect(m_load, &QRadioButton::clicked, this, [this] { EnableForWay(1); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnOK(); });
}

void CCreateTemplateWayDlg::OnOpenPage() {
    // The controls start as laid out: a new template, the file row off.
    ShowMembers();
    EnableForWay(m_way);
}

void CCreateTemplateWayDlg::EnableForWay(int way) {
    const bool load = way == 1;
    for (QWidget* w : std::initializer_list<QWidget*>{m_fileEdit, m_browse, m_fileLabel, m_finish})
        w->setEnabled(load);
    // Way 0 shows Next and greys Finish; way 1 hides Next and enables Finish together with the
    // file row.
    m_next->setVisible(!load);
}

void CCreateTemplateWayDlg::ReadControls() {
    m_way = m_load->isChecked() ? 1 : 0;
    m_file = FromQString(m_fileEdit->text());
}

void CCreateTemplateWayDlg::ShowMembers() {
    m_new->setChecked(m_way == 0);
    m_load->setChecked(m_way == 1);
    m_fileEdit->setText(ToQString(m_file));
}

void CCreateTemplateWayDlg::OnBrowse() {
    // The radio choice is read before the file dialog opens. Without this, ShowMembers below would
    // set the buttons back to the way held before the operator's last click.
    ReadControls();
    m_file = ChooseFile(this, false, "XML Files (*.xml);;All Files (*)");
    ShowMembers();
}

void CCreateTemplateWayDlg::OnOK() {
    ReadControls();
    EndDialog(IDOK);
}
