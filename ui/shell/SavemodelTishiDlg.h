// CSavemodelTishiDlg: before a template the marking platform already uses is
// replaced, the operator confirms with the password of the login.
#pragma once

#include "qtafx/dialog.h"

class QLineEdit;

class CSavemodelTishiDlg : public CDialog {
    Q_OBJECT
public:
    // `operatorPassword` is the password of the current login.
    CSavemodelTishiDlg(const CString& operatorPassword, QWidget* parent = nullptr);

protected:
    void OnOK() override;

private:
    CString m_operatorPassword;
    QLineEdit* m_password;
};
