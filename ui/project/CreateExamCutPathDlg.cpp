/*
 * Shows the page on which the operator picks the place for an examination's cut path. OnOpenPage
 * asks the place source for the available roots and gives each a radio button, with
 * m_driveRoots[i] always belonging to m_drives[i]. ShowMembers copies the members to the controls
 * and ReadControls copies them back. Both Back and OK go through StoreCutPath, so the choice
 * reaches the examination whichever way the page is left, except by cancelling.
 */
#include "ui/project/CreateExamCutPathDlg.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Examination.h"
#include "qtafx/messagebox.h"
#include "ui/project/ProjectScreens.h"

namespace {
// Shared by the whole process and copied in the constructor, so a new source affects only dialogs
// created after it is set. While it is empty, ListCutPathPlaces is used.
std::function<CCutPathPlaces()> g_defaultSource;
// The control ids are not consecutive, so slot i takes its id from this table.
const int kDriveIds[kMaxCutPathPlaces] = {1710, 1711, 1511, 1518, 1519, 1520,
                                          1522, 1523, 1524, 1529, 1530, 1531};
}  // namespace

CCreateExamCutPathDlg::CCreateExamCutPathDlg(QWidget* parent)
    : CGuideDialog(319, parent),
      m_placeSource(g_defaultSource ? g_defaultSource : [] { return ListCutPathPlaces(); }),
      m_diskKind(new QRadioButton(ProjectText(39654), this)),
      m_networkKind(new QRadioButton(ProjectText(39655), this)),
      m_folderEdit(new QLineEdit(this)),
      m_networkEdit(new QLineEdit(this)) {
    setWindowTitle(ProjectText(39626));
    SetControlId(m_diskKind, 1058);
    SetControlId(m_networkKind, 1059);
    SetControlId(m_folderEdit, 1056);
    SetControlId(m_networkEdit, 1057);
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_diskKind, 0);
    kinds->addButton(m_networkKind, 1);
    m_browse = MakeButton(1054, LoadStringById(39643));
    // Kept, but hidden as in the layout: the path kind stays "disk".
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_diskKind, m_networkKind, m_folderEdit, m_networkEdit, m_browse})
        w->setVisible(false);
    m_networkEdit->setEnabled(false);

    auto* placesBox = new QGroupBox(ProjectText(39656), this);
    auto* places = new QVBoxLayout(placesBox);
    auto* drives = new QButtonGroup(this);
    for (int i = 0; i < kMaxCutPathPlaces; ++i) {
        m_drives[i] = new QRadioButton(placesBox);
        SetControlId(m_drives[i], kDriveIds[i]);
        // The slot index is the button's id in the group, and the group keeps at most one place
        // checked.
        drives->addButton(m_drives[i], i);
        places->addWidget(m_drives[i]);
    }
    places->addStretch();
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(m_diskKind);
    kindRow->addWidget(m_networkKind);
    kindRow->addWidget(m_folderEdit);
    kindRow->addWidget(m_networkEdit);
    kindRow->addWidget(m_browse);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_back = MakeButton(1055, LoadStringById(39650));
    buttons->addWidget(m_back);
    buttons->addWidget(MakeButton(1, LoadStringById(39651), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(kindRow);
    root->addWidget(placesBox);
    root->addLayout(buttons);
    setMinimumWidth(360);

    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    // The choice is stored before the page changes, as OK does, so going back does not lose it.
    connect(m_back, &QPushButton::clicked, this, [this] {
        StoreCutPath();
        ChangePage(-1);
    });
}

void CCreateExamCutPathDlg::SetDefaultPlaceSource(std::function<CCutPathPlaces()> source) {
    g_defaultSource = std::move(source);
}

// Rebuilds the place list on each opening, since the places may differ from the last time. Slots
// are hidden first, and only those with a root are shown again.
void CCreateExamCutPathDlg::OnOpenPage() {
    for (QRadioButton* radio : m_drives)
        radio->setVisible(false);
    m_driveRoots.clear();
    const CCutPathPlaces found = m_placeSource ? m_placeSource() : CCutPathPlaces();
    // Roots beyond the number of radio buttons are left out, which keeps m_driveRoots within the
    // range of m_drives.
    for (size_t i = 0; i < found.roots.size() && i < static_cast<size_t>(kMaxCutPathPlaces); ++i) {
        m_driveRoots.push_back(found.roots[i]);
        CString caption;
        caption.Format("%s %s", found.roots[i].GetString(), LoadStringById(278).GetString());
        m_drives[i]->setText(ToQString(caption));
        m_drives[i]->setVisible(true);
    }
    if (found.messageId == 294)
        AfxMessageBox(294);
    // Needs the fresh root list: the index is chosen from it, the examination's stored path and
    // the previous index.
    if (m_exam)
        m_driveIndex = ChooseCutPathPlace(m_driveRoots, m_exam->GetCutPath(), m_driveIndex);
    if (m_driveRoots.empty())
        AfxMessageBox(295);
    m_back->setVisible(m_wizardMode != 0);
    ShowMembers();
}

void CCreateExamCutPathDlg::ShowMembers() {
    m_diskKind->setChecked(m_pathKind == 0);
    m_networkKind->setChecked(m_pathKind == 1);
    m_folderEdit->setText(ToQString(m_folderPath));
    m_networkEdit->setText(ToQString(m_networkPath));
    // The index may lie outside the list, for example when no place was found, and then no button
    // is checked.
    if (m_driveIndex >= 0 && m_driveIndex < static_cast<int>(m_driveRoots.size()))
        m_drives[m_driveIndex]->setChecked(true);
}

void CCreateExamCutPathDlg::ReadControls() {
    m_pathKind = m_networkKind->isChecked() ? 1 : 0;
    m_folderPath = FromQString(m_folderEdit->text());
    m_networkPath = FromQString(m_networkEdit->text());
    // Only slots with a root are looked at. If none is checked, m_driveIndex keeps its earlier
    // value.
    for (int i = 0; i < static_cast<int>(m_driveRoots.size()); ++i) {
        if (m_drives[i]->isChecked())
            m_driveIndex = i;
    }
}

void CCreateExamCutPathDlg::StoreCutPath() {
    // The index must be read from the buttons first, or the place chosen before the last click
    // would be stored.
    ReadControls();
    // Without a place there is nothing to store.
    if (m_exam && m_driveIndex >= 0 && m_driveIndex < static_cast<int>(m_driveRoots.size()))
        m_exam->SetCutPath(m_driveRoots[m_driveIndex], m_pathKind);
}

void CCreateExamCutPathDlg::OnOK() {
    StoreCutPath();
    EndDialog(IDOK);
}

void CCreateExamCutPathDlg::OnBrowse() {
    // ShowMembers rewrites the controls below, so their current state is read first to keep the
    // other choices.
    ReadControls();
    const QString folder =
        QFileDialog::getExistingDirectory(this, ProjectText(61426), ToQString(m_folderPath));
    // An empty result means the folder dialog was cancelled, and the old folder stays.
    if (!folder.isEmpty())
        m_folderPath = FromQString(folder);
    ShowMembers();
}
