/*
 * Lets the operator set resolution, sides and save folder, and shows what the stored scanner is
 * set to when a scanner control is given. Both OnInitDialog and OnSourceSettings look the source
 * up by its product name, select it, open it and then call ShowSourceValues, which reads the open
 * source into the lists. OnSourceSettings also runs CSourceSettingsDlg, which writes its choices
 * straight to that source. The caller's members change on OK, except the folder, which browsing
 * updates at once.
 */
#include "ui/template/wizard/IdenSetScanDlg.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "scanner/Twain1.h"
#include "ui/scan/scanner/ScannerRules.h"
#include "ui/template/wizard/ScannerScreens.h"

namespace {

// Holds the folder question in a function-local static, made on first use. Returning a reference
// lets SetScanFolderChooser replace the function in place, for every dialog of the process.
std::function<CString(QWidget*, const CString&, const CString&)>& FolderChooser() {
    static std::function<CString(QWidget*, const CString&, const CString&)> chooser =
        [](QWidget* owner, const CString& title, const CString& start) {
            return FromQString(QFileDialog::getExistingDirectory(owner, ToQString(title), ToQString(start),
                                                                 QFileDialog::ShowDirsOnly));
        };
    return chooser;
}

}  // namespace

// The new chooser stays until the next call. It must hold a callable function, since OnBrowse
// calls it without a check and an empty std::function throws.
void SetScanFolderChooser(std::function<CString(QWidget*, const CString&, const CString&)> chooser) {
    FolderChooser() = std::move(chooser);
}

CIdenSetScanDlg::CIdenSetScanDlg(QWidget* parent)
    : CDialog(394, parent),
      m_saveFolder(FromQString(QDir::homePath())),
      m_resolutionBox(new QComboBox(this)),
      m_sidesBox(new QComboBox(this)),
      m_folder(new QLineEdit(this)) {
    setWindowTitle(ToQString(LoadStringById(39924)));
    SetControlId(m_resolutionBox, 1496);
    SetControlId(m_sidesBox, 1497);
    SetControlId(m_folder, 1490);
    QPushButton* browse = MakeButton(1500, LoadStringById(39643));
    QPushButton* source = MakeButton(1669, LoadStringById(37906));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(ToQString(LoadStringById(39925)), m_resolutionBox);
    form->addRow(ToQString(LoadStringById(39926)), m_sidesBox);
    form->addRow(ToQString(LoadStringById(39929)), folderRow);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(source);
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39632), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addLayout(buttons);
    setMinimumWidth(420);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(source, &QPushButton::clicked, this, [this] { OnSourceSettings(); });
}

// Turns a list position into dpi. Positions outside the table are clamped to its ends: -1 gives
// 150, 1 gives 200 and 5 gives 300.
int CIdenSetScanDlg::ResolutionDpi(int index) {
    static const int dpi[] = {150, 200, 300};
    return dpi[std::clamp(index, 0, 2)];
}

bool CIdenSetScanDlg::OnInitDialog() {
    m_resolutionBox->clear();
    m_resolutionBox->addItems({"150dpi", "200dpi", "300dpi"});
    // The stored index comes from the caller, so it is clamped to an entry that exists; it stays
    // in view unless a source supplies its own value below.
    m_resolutionBox->setCurrentIndex(std::clamp(m_resolution, 0, 2));
    m_sidesBox->clear();
    m_sidesBox->addItems({ToQString(LoadStringById(61436)), ToQString(LoadStringById(61437))});
    m_sidesBox->setCurrentIndex(std::clamp(m_sides, 0, 1));
    // Without a source manager or a source the stored values stay, unsaid.
    if (m_twain && m_twain->OpenSourceManager()) {
        if (m_twain->GetSourceCount() > 0) {
            const int index = FindSourceIndex(*m_twain, ReadScannerIni(m_iniPath).productName);
            if (index >= 0) {
                // The source is selected before it is opened, and its values are read only after
                // both conditions on the next line hold. A failure at any step is silent here,
                // while OnSourceSettings reports the same failures because the operator asked for
                // the source.
                m_twain->SetSourceIndex(index);
                if (m_twain->GetIntProperty21() == 1 && m_twain->InvokeBoolMethod22()) {
                    ShowSourceValues();
                    m_twain->InvokeBoolMethod25();
                }
            }
        }
        // Reached on every path once the manager has opened, whether or not a source was found.
        m_twain->CloseSourceManager();
    }
    m_folder->setText(ToQString(m_saveFolder));
    return true;
}

// Needs a source that is already open; both callers make sure of that first.
void CIdenSetScanDlg::ShowSourceValues() {
    const int dpi = m_twain->GetResolutionDpi();
    if (dpi == 150 || dpi == 200 || dpi == 300) {
        m_resolutionBox->setCurrentIndex(dpi == 150 ? 0 : dpi == 200 ? 1 : 2);
    } else {
        // A value outside the fixed three gets a fourth entry. With 240 the list ends in "240dpi"
        // and position 3 is selected. The list is rebuilt from empty so that a second read does
        // not add a fifth entry.
        m_resolutionBox->clear();
        m_resolutionBox->addItems({"150dpi", "200dpi", "300dpi", QString("%1dpi").arg(dpi)});
        m_resolutionBox->setCurrentIndex(3);
    }
    m_sidesBox->setCurrentIndex(m_twain->GetDuplexEnabled() ? 1 : 0);
}

void CIdenSetScanDlg::OnBrowse() {
    // The typed folder becomes the dialog's starting point and also survives a cancel, because an
    // empty answer leaves m_saveFolder alone.
    m_saveFolder = FromQString(m_folder->text());
    const CString chosen = FolderChooser()(window(), LoadStringById(61440), m_saveFolder);
    if (!chosen.IsEmpty())
        m_saveFolder = chosen;
    m_folder->setText(ToQString(m_saveFolder));
}

void CIdenSetScanDlg::OnSourceSettings() {
    if (!m_twain)
        return;
    if (!m_twain->OpenSourceManager()) {
        ShowScannerMessage(LoadStringById(39931), this);
        return;
    }
    if (m_twain->GetSourceCount() == 0) {
        ShowScannerMessage(LoadStringById(37901), this);
        return;
    }
    // The name is read from the ini file on each call, so a scanner chosen since the dialog opened
    // is picked up. A negative index means no source matched.
    const int index = FindSourceIndex(*m_twain, ReadScannerIni(m_iniPath).productName);
    if (index < 0) {
        ShowScannerMessage(LoadStringById(37902), this);
        return;
    }
    m_twain->SetSourceIndex(index);
    // The second call is skipped when the first value is not 1; either case ends in the message
    // with the control's last error text.
    if (m_twain->GetIntProperty21() != 1 || !m_twain->InvokeBoolMethod22()) {
        CString text;
        text.Format(LoadStringById(39937).GetString(), m_twain->GetLastError().GetString());
        AfxMessageBox(text.GetString());
        return;
    }
    CSourceSettingsDlg settings(*m_twain, this);
    // The result is ignored on purpose of the read-back: CSourceSettingsDlg sets options one at a
    // time, so even a cancelled window may have changed some of them after a refused OK.
    settings.DoModal();
    // The source's window closed: its values are read back.
    ShowSourceValues();
    m_twain->InvokeBoolMethod25();
}

void CIdenSetScanDlg::OnOK() {
    // List positions are stored, not dpi or a duplex flag: 1 in m_resolution stands for 200dpi,
    // and 1 in m_sides for duplex.
    m_resolution = m_resolutionBox->currentIndex();
    m_sides = m_sidesBox->currentIndex();
    m_saveFolder = FromQString(m_folder->text());
    EndDialog(IDOK);
}

// ------------------------------------------------------------------------

CSourceSettingsDlg::CSourceSettingsDlg(CTwain1& twain, QWidget* parent) : CDialog(0, parent), m_twain(twain) {
    setWindowTitle(ToQString(LoadStringById(37906)));
}

// Builds one combo box per option the source reports, so the window's rows depend on the device.
// The source must be open before this dialog is shown.
bool CSourceSettingsDlg::OnInitDialog() {
    auto* form = new QFormLayout;
    for (const CTwain1::SourceOption& option : m_twain.GetSourceOptions()) {
        auto* box = new QComboBox(this);
        box->setObjectName(ToQString(option.name));
        for (const CString& choice : option.choices)
            box->addItem(ToQString(choice));
        // The current value is added when the choices lack it. The box is not yet editable at this
        // point, and setCurrentText on such a box ignores a text that is not in its list.
        if (box->findText(ToQString(option.value)) < 0)
            box->addItem(ToQString(option.value));
        box->setCurrentText(ToQString(option.value));
        // Numbers between the range's ends may be typed.
        box->setEditable(option.name == "resolution");
        form->addRow(ToQString(option.title), box);
        // Keeps name and box together in the order shown, which is also the order in which OnOK
        // sets them. The boxes belong to the dialog; the vector just points to them.
        m_boxes.emplace_back(option.name, box);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39632), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addLayout(buttons);
    return true;
}

// Sets the options in row order and stops at the first one the source refuses, leaving the window
// open for another try. If the second of three is refused, the first stays set and the third is
// untouched; the next OK starts again from the first.
void CSourceSettingsDlg::OnOK() {
    for (const auto& [name, box] : m_boxes) {
        if (!m_twain.SetSourceOption(name, FromQString(box->currentText()))) {
            CString text;
            text.Format(LoadStringById(37907).GetString(), FromQString(box->currentText()).GetString(),
                        m_twain.GetLastError().GetString());
            AfxMessageBox(text.GetString());
            return;
        }
    }
    EndDialog(IDOK);
}
