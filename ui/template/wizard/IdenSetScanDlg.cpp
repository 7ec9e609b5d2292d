#include "ui/template/wizard/IdenSetScanDlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"

CIdenSetScanDlg::CIdenSetScanDlg(QWidget* parent)
    : CDialog(394, parent),
      m_resolutionBox(new QComboBox(this)),
      m_sidesBox(new QComboBox(this)),
      m_folder(new QLineEdit(this)) {
    setWindowTitle(ToQString(LoadStringById(39924)));
    SetControlId(m_resolutionBox, 1496);
    SetControlId(m_sidesBox, 1497);
    SetControlId(m_folder, 1490);
    m_resolutionBox->addItems({"150dpi", "200dpi", "300dpi"});
    m_sidesBox->addItems({ToQString(LoadStringById(39927)), ToQString(LoadStringById(39928))});
    QPushButton* browse = MakeButton(1491, LoadStringById(39643));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(ToQString(LoadStringById(39925)), m_resolutionBox);
    form->addRow(ToQString(LoadStringById(39926)), m_sidesBox);
    form->addRow(ToQString(LoadStringById(39929)), folderRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39632), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addLayout(buttons);
    setMinimumWidth(380);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

int CIdenSetScanDlg::ResolutionDpi(int index) {
    static const int dpi[] = {150, 200, 300};
    return dpi[std::clamp(index, 0, 2)];
}

bool CIdenSetScanDlg::OnInitDialog() {
    m_resolutionBox->setCurrentIndex(std::clamp(m_resolution, 0, 2));
    m_sidesBox->setCurrentIndex(std::clamp(m_sides, 0, 1));
    m_folder->setText(ToQString(m_saveFolder));
    return true;
}

void CIdenSetScanDlg::OnBrowse() {
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), m_folder->text());
    if (!folder.isEmpty())
        m_folder->setText(folder);
}

void CIdenSetScanDlg::OnOK() {
    m_resolution = m_resolutionBox->currentIndex();
    m_sides = m_sidesBox->currentIndex();
    m_saveFolder = FromQString(m_folder->text());
    EndDialog(IDOK);
}
