// CCreateExamCutPathDlg (dialog 319): where the exam's cut answer images go.
// It offers the places this user can write to (the home folder, then the
// mounted writable file systems, at most twelve) as radio buttons and stores
// the chosen one as the exam's cut path. Last page of the new-exam wizard,
// and alone the path management of the current exam.
#pragma once

#include <functional>
#include <vector>

#include "afx/cstring.h"
#include "ui/project/CutPathPlaces.h"
#include "ui/project/GuideDialog.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

class CCreateExamCutPathDlg : public CGuideDialog {
    Q_OBJECT
public:
    explicit CCreateExamCutPathDlg(QWidget* parent = nullptr);

    int m_pathKind = 0;
    CString m_folderPath;
    CString m_networkPath;
    int m_driveIndex = 1;
    std::vector<CString> m_driveRoots;
    int m_wizardMode = 1;

    // Where the places come from: this machine's, unless a test gives pages
    // made from now on (or this page) its own. An empty source restores it.
    static void SetDefaultPlaceSource(std::function<CCutPathPlaces()> source);
    void SetPlaceSource(std::function<CCutPathPlaces()> source) { m_placeSource = std::move(source); }
    QRadioButton* DriveRadio(int index) const { return m_drives[index]; }

    void OnBrowse();

protected:
    void OnOpenPage() override;
    void OnOK() override;

private:
    void ReadControls();
    void ShowMembers();
    // The exam's cut path := the chosen place.
    void StoreCutPath();

    std::function<CCutPathPlaces()> m_placeSource;
    QRadioButton* m_drives[kMaxCutPathPlaces] = {};
    QRadioButton* m_diskKind;
    QRadioButton* m_networkKind;
    QLineEdit* m_folderEdit;
    QLineEdit* m_networkEdit;
    QPushButton* m_browse = nullptr;
    QPushButton* m_back = nullptr;
};
