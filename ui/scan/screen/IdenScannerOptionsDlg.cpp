/*
 * Lays out the recognition switches of a subject and moves three of them between check boxes and
 * members. OnInitDialog copies the members to the boxes and OnOK copies them back, so a cancelled
 * dialog leaves the opener's values untouched.
 */
#include "ui/scan/screen/IdenScannerOptionsDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"

namespace {

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

QCheckBox* Check(QWidget* owner, int id, int text) {
    auto* box = new QCheckBox(Text(text), owner);
    SetControlId(box, id);
    return box;
}

}  // namespace

CIdenScannerOptionsDlg::CIdenScannerOptionsDlg(QWidget* parent) : CDialog(431, parent) {
    setWindowTitle(Text(37455));
    auto* layout = new QVBoxLayout(this);
    auto* switches = new QGridLayout;
    switches->addWidget(Check(this, 1626, 37456), 0, 0);
    switches->addWidget(Check(this, 1618, 37457), 0, 1);
    switches->addWidget(Check(this, 1619, 37458), 0, 2);
    auto* matching = Check(this, 1616, 37459);
    auto* virtualCut = Check(this, 1617, 37460);
    matching->setEnabled(false);
    virtualCut->setEnabled(false);
    switches->addWidget(matching, 1, 0);
    switches->addWidget(virtualCut, 1, 1);
    layout->addLayout(switches);
    // Upload and verification are fixed for this screen (both 0).
    const auto group = [this](int title, std::initializer_list<std::pair<int, int>> radios) {
        auto* box = new QGroupBox(Text(title), this);
        auto* row = new QHBoxLayout(box);
        bool first = true;
        for (const auto& [id, text] : radios) {
            auto* radio = new QRadioButton(Text(text), box);
            SetControlId(radio, id);
            radio->setChecked(first);
            radio->setEnabled(false);
            first = false;
            row->addWidget(radio);
        }
        return box;
    };
    layout->addWidget(group(37461, {{1620, 37462}, {1621, 37463}, {1622, 37464}}));
    layout->addWidget(group(37465, {{1623, 37466}, {1624, 37467}, {1625, 37468}}));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(37469), true));
    buttons->addWidget(MakeButton(2, LoadStringById(37470)));
    layout->addLayout(buttons);
}

// The boxes are found by control id, so the ids here must match those given in the constructor.
bool CIdenScannerOptionsDlg::OnInitDialog() {
    GetDlgItem<QCheckBox>(1626)->setChecked(m_fineAdjustment != 0);
    GetDlgItem<QCheckBox>(1618)->setChecked(m_pageOrderTrials != 0);
    GetDlgItem<QCheckBox>(1619)->setChecked(m_rotationRetry != 0);
    return true;
}

// Values come back as 0 or 1 whatever they were before: a member preset to 5 shows as checked and
// returns as 1.
void CIdenScannerOptionsDlg::OnOK() {
    m_fineAdjustment = GetDlgItem<QCheckBox>(1626)->isChecked() ? 1 : 0;
    m_pageOrderTrials = GetDlgItem<QCheckBox>(1618)->isChecked() ? 1 : 0;
    m_rotationRetry = GetDlgItem<QCheckBox>(1619)->isChecked() ? 1 : 0;
    EndDialog(1);
}
