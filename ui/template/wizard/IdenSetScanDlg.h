// CIdenSetScanDlg (dialog 394): the scanner settings a caller fills before
// showing it and reads back after OK: the resolution index (combo 1496:
// 150, 200 or 300 dpi), the sides (combo 1497: single-sided or duplex) and
// the save folder (edit 1490).
#pragma once

#include "afx/cstring.h"
#include "qtafx/dialog.h"

class QComboBox;
class QLineEdit;

class CIdenSetScanDlg : public CDialog {
    Q_OBJECT
public:
    explicit CIdenSetScanDlg(QWidget* parent = nullptr);

    int m_resolution = 1;
    int m_sides = 1;
    CString m_saveFolder;

    static int ResolutionDpi(int index);
    void OnBrowse();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QComboBox* m_resolutionBox;
    QComboBox* m_sidesBox;
    QLineEdit* m_folder;
};
