// CUploadServerSettingDlg (dialog 468, modal): the file server's address,
// port, account and remote layout, read from config.ini [server] and
// written back there (the password protected) on OK. The connection test
// runs on a thread of its own; the dialog stays responsive meanwhile.
#pragma once

#include <atomic>
#include <thread>

#include "qtafx/dialog.h"

class CMainFrame;
class QComboBox;
class QLabel;
class QLineEdit;

struct ServerEdits;

class CUploadServerSettingDlg : public CDialog {
    Q_OBJECT
public:
    explicit CUploadServerSettingDlg(CMainFrame& frame, QWidget* parent = nullptr);
    ~CUploadServerSettingDlg() override;

    void OnTestConnection();  // 1661
    // True while a connection test runs.
    bool IsTesting() const { return m_worker.joinable() && m_testing.load(); }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void TestEnded(bool connected, const CString& error);
    void SetBusy(bool busy);
    ServerEdits Edits() const;

    CMainFrame& m_frame;
    QLineEdit* m_serverAddress;
    QLineEdit* m_port;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QComboBox* m_pathType;
    QLabel* m_state;
    std::thread m_worker;
    std::atomic<bool> m_testing{false};
};
