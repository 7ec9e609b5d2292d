// CLoadingInDlg (dialog 358): the operator logs in against the marking
// platform; the lower half, shown on demand, edits, tests and applies the
// database connection of config.ini and can initialise the database. A
// successful login leaves the operator and the school in the context and
// creates a local exam for every exam plan of the operator.
#pragma once

#include <functional>

#include "afx/cstring.h"
#include "qtafx/dialog.h"
#include "ui/shell/login/LoginContext.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CLoadingInDlg : public CDialog {
    Q_OBJECT
public:
    // Reads [data_base] and [server] of context.configIni into the dialog and
    // the context. The context must outlive the dialog.
    explicit CLoadingInDlg(CLoginContext& context, QWidget* parent = nullptr);

    // Creates the exams of the plans of a getprojectinfo reply; each plan
    // that fails is reported in its own box.
    void ImportProjects(const CString& reply);

    // The database reset behind the initialise button (the main frame's);
    // true when it ran and succeeded.
    void SetDatabaseInitialiser(std::function<bool()> initialiser) { m_initialiser = std::move(initialiser); }

    bool IsExpanded() const;
    int GetInitialiseFlag() const { return m_initialiseFlag; }

    // Handlers, public so that the program and tests can drive them.
    void OnSettings();
    void OnTestConnection();
    void OnApply();
    void OnInitializeDatabase();
    void OnDatabaseMode();
    void OnServerMode();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void BuildLayout();
    // Control values into the members; false (after saying why) when the
    // port is not a number.
    bool TakeValues();
    void ShowValues();
    void Warn(const CString& text);
    // Says that the stored database password cannot be opened and opens the
    // settings at its field.
    void AskForStoredPassword();
    CMySQLOperation Operation() const;

    CLoginContext& m_context;
    std::function<bool()> m_initialiser;

    CString m_userName;
    CString m_password;
    CString m_server = "localhost";
    int m_port = 3306;
    CString m_databaseUser = "root";
    CString m_databasePassword;
    CString m_cishu = "1";
    CString m_characterSet = "utf8mb4";
    int m_initialiseFlag = 0;
    // The stored database password could not be opened (protected for
    // another user, or changed); cleared once a new one is applied.
    bool m_storedPasswordUnreadable = false;
    int m_mode = 0;

    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLineEdit* m_serverEdit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QLineEdit* m_dbUserEdit = nullptr;
    QLineEdit* m_dbPasswordEdit = nullptr;
    QLineEdit* m_charsetEdit = nullptr;
    QRadioButton* m_databaseRadio = nullptr;
    QRadioButton* m_serverRadio = nullptr;
    QGroupBox* m_settingsGroup = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_applyButton = nullptr;
};
