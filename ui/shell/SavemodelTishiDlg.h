// CSavemodelTishiDlg: before a template the marking platform already uses is
// replaced, the operator confirms with the password of the login.
#pragma once

#include <optional>

#include "qtafx/dialog.h"

class QLineEdit;

class CSavemodelTishiDlg : public CDialog {
    Q_OBJECT
public:
    // Checks against the password of the current login, as the main frame
    // holds it when OK is pressed.
    explicit CSavemodelTishiDlg(QWidget* parent = nullptr);
    // Checks against `operatorPassword`.
    CSavemodelTishiDlg(const CString& operatorPassword, QWidget* parent = nullptr);

protected:
    void OnOK() override;

private:
    void Build();
    CString ExpectedPassword() const;

    std::optional<CString> m_operatorPassword;
    QLineEdit* m_password;
};
