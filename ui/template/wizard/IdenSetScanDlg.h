// CIdenSetScanDlg (dialog 394): the scanner settings a caller fills before
// showing it and reads back after OK: the resolution index (combo 1496:
// 150, 200 or 300 dpi, and the source's own value when it reports
// another), the sides (combo 1497: single-sided or duplex) and the save
// folder (edit 1490). Given a scanner control, it shows what the stored
// source ([scanner] ProductName) is set to, and button 1669 opens the
// source's own settings.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "qtafx/dialog.h"

class QComboBox;
class QLineEdit;
class CTwain1;

class CIdenSetScanDlg : public CDialog {
    Q_OBJECT
public:
    explicit CIdenSetScanDlg(QWidget* parent = nullptr);

    int m_resolution = 1;
    int m_sides = 1;
    CString m_saveFolder;
    // Optional: the scanner control (control 1714) and the config.ini that
    // names the source.
    std::shared_ptr<CTwain1> m_twain;
    CString m_iniPath;

    static int ResolutionDpi(int index);
    void OnBrowse();
    void OnSourceSettings();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    // The open source's resolution and sides into the lists.
    void ShowSourceValues();

    QComboBox* m_resolutionBox;
    QComboBox* m_sidesBox;
    QLineEdit* m_folder;
};

// How the browse button asks for a folder (tests answer it); by default
// the desktop's folder dialog. "" when cancelled.
void SetScanFolderChooser(
    std::function<CString(QWidget* owner, const CString& title, const CString& start)> chooser);

// The source's own settings window (resolution, mode, source) over an open
// source; the values are set on the source as they are chosen.
class CSourceSettingsDlg : public CDialog {
    Q_OBJECT
public:
    CSourceSettingsDlg(CTwain1& twain, QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CTwain1& m_twain;
    std::vector<std::pair<CString, QComboBox*>> m_boxes;
};
