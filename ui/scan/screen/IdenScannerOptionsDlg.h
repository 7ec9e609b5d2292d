// CIdenScannerOptionsDlg (dialog 431): the recognition switches of a
// subject's runs. The opener sets the three values before DoModal and reads
// them after IDOK. The student-matching, virtual-cut, upload and
// verification controls are shown as the form has them; the dialog neither
// fills nor reads them.
#pragma once

#include "qtafx/dialog.h"

class CIdenScannerOptionsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CIdenScannerOptionsDlg(QWidget* parent = nullptr);

    int m_fineAdjustment = 0;   // check box 1626
    int m_pageOrderTrials = 0;  // check box 1618
    int m_rotationRetry = 0;    // check box 1619

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
