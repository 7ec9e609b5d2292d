// CIdenScannerTipsDlg (dialog 470): the question that closes every batch:
// next room (1), this room again (2) or stop (3). Moving on while a student
// of the room has no sheet yet asks 290 first.
#pragma once

#include <map>

#include "afx/cstring.h"
#include "element/Student.h"
#include "qtafx/dialog.h"

class CIdenScannerTipsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CIdenScannerTipsDlg(QWidget* parent = nullptr);

    std::map<CString, CStudent> m_students;  // the room's students, a copy
    int m_result = -1;

    void OnNextRoom();
    void OnContinueRoom();

protected:
    bool OnInitDialog() override;
    void OnOK() override { OnNextRoom(); }
    void OnCancel() override;
};
