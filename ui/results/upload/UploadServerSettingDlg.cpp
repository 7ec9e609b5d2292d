/*
 * Edits the frame's file-server settings and tries them out before they are saved. OnInitDialog
 * loads config.ini into the frame and the fields; OnOK checks the port, updates the frame and
 * writes the file. OnTestConnection uses the typed values without storing them, connects on a
 * worker thread and reports through TestEnded on the UI thread. From the start of a test until
 * TestEnded, m_testing blocks a second test and both ways of closing.
 */
#include "ui/results/upload/UploadServerSettingDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "ui/results/upload/FtpLink.h"
#include "ui/results/upload/ServerPanel.h"
#include "ui/results/upload/UploadCommon.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/services/ConfigIni.h"

namespace {

enum : int {
    kIdServerAddress = 1693,
    kIdPort = 1694,
    kIdUser = 1695,
    kIdPassword = 1696,
    kIdPathType = 1484,
    kIdTest = 1661,
};

constexpr int kMsgConfigNotWritten = 39414;  // "設置無法寫入config.ini！"

}  // namespace

CUploadServerSettingDlg::CUploadServerSettingDlg(CMainFrame& frame, QWidget* parent)
    : CDialog(468, parent),
      m_frame(frame),
      m_serverAddress(new QLineEdit(this)),
      m_port(new QLineEdit(this)),
      m_user(new QLineEdit(this)),
      m_password(new QLineEdit(this)),
      m_pathType(new QComboBox(this)),
      m_state(new QLabel(this)) {
    setWindowTitle(ToQString(LoadStringById(kMsgServerSettingsCaption)));
    SetUpServerEdits(Edits(), {kIdServerAddress, kIdPort, kIdUser, kIdPassword, kIdPathType});
    m_serverAddress->setMinimumWidth(240);

    QPushButton* test = MakeButton(kIdTest, LoadStringById(kMsgTestConnectionButton));
    QPushButton* ok = MakeButton(1, LoadStringById(kMsgDoneButton), true);
    QPushButton* cancel = MakeButton(2, LoadStringById(kMsgCancelButton));
    connect(test, &QPushButton::clicked, this, [this] { OnTestConnection(); });

    auto* form = new QFormLayout;
    AddServerRows(form, Edits());
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(test);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_state);
    layout->addLayout(buttons);
}

// A test in progress cannot be cut short, so destruction waits until its connection attempt
// returns. Leaving the thread joinable would terminate the program.
CUploadServerSettingDlg::~CUploadServerSettingDlg() {
    if (m_worker.joinable())
        m_worker.join();
}

bool CUploadServerSettingDlg::OnInitDialog() {
    const CString ini = m_frame.GetConfigIniPath();
    // A failed read does not stop the dialog: a message appears only if StoredPasswordMessage has
    // one for this file, and the fields then show whatever the frame holds.
    if (!ReadServerSettings(ini, m_frame.m_ftpSettings)) {
        if (const int id = StoredPasswordMessage(ini))
            AfxMessageBox(id);
    }
    m_frame.m_uploadPathType = ReadUploadPathType(ini);
    const CFtpServerSettings& s = m_frame.m_ftpSettings;
    ShowServerSettings(Edits(), s, m_frame.m_uploadPathType);
    return true;
}

void CUploadServerSettingDlg::SetBusy(bool busy) {
    // 1 and 2 are the OK and Cancel buttons. The cast gives the list a single element type,
    // without which the loop would not compile.
    for (int id : {static_cast<int>(kIdTest), 1, 2})
        GetDlgItem(id)->setEnabled(!busy);
    m_state->setText(busy ? ToQString(LoadStringById(kMsgConnecting)) : QString());
}

void CUploadServerSettingDlg::OnTestConnection() {
    if (m_testing.load())
        return;
    const int port = ParsePort(FromQString(m_port->text()));
    if (!port) {
        AfxMessageBox(kMsgBadPort);
        return;
    }
    // The last test has reported its end, but its thread is still joinable, and assigning a new
    // thread over it would terminate the program.
    if (m_worker.joinable())
        m_worker.join();
    // The fields are read here because widgets may be used only on the UI thread; the worker gets
    // copies.
    const CString server = FromQString(m_serverAddress->text()), user = FromQString(m_user->text()),
                  password = FromQString(m_password->text());
    m_testing = true;
    SetBusy(true);
    QPointer<CUploadServerSettingDlg> self(this);
    m_worker = std::thread([self, server, user, password, port] {
        bool connected = false;
        // The inner block ends the use of the link before the result is posted, so a new test
        // started after TestEnded does not find it still held by this one.
        CString error;
        {
            CFtpLinkUse use;
            // When the link is in use elsewhere no attempt is made, and the test ends as failed
            // with the busy text.
            if (!use.Held()) {
                error = UploadText(kMsgLinkBusy);
            } else {
                connected = use.Connect(server, user, password, port) == 1;
                error = use->GetLastError();
            }
        }  // the link is released here
        RunOnUiThread([self, connected, error] {
            if (self)
                self->TestEnded(connected, error);
        });
    });
}

// Clears the flag and the busy state before any message box opens. A failed test may show two
// messages: the link's own error text, if it has one, and then the general result.
void CUploadServerSettingDlg::TestEnded(bool connected, const CString& error) {
    m_testing = false;
    SetBusy(false);
    if (!connected && !error.IsEmpty())
        AfxMessageBox(error.GetString());
    AfxMessageBox(connected ? kMsgFtpConnected : kMsgFtpFailed);
}

void CUploadServerSettingDlg::OnOK() {
    if (m_testing.load())
        return;
    const CString portText = FromQString(m_port->text());
    const int port = ParsePort(portText);
    if (!port) {
        AfxMessageBox(kMsgBadPort);
        return;
    }
    // The frame takes the new values before the file is written. If writing fails, they stay in
    // the frame and the dialog remains open, so OK can be pressed again. The server name, local
    // name and character set have no field here and are passed through unchanged.
    CFtpServerSettings& s = m_frame.m_ftpSettings;
    s.Assign(s.serverName, FromQString(m_serverAddress->text()), port, FromQString(m_user->text()),
             FromQString(m_password->text()), s.localName, s.characterSet);
    m_frame.m_uploadPathType = std::max(0, m_pathType->currentIndex());
    if (!WriteUploadServerSettings(m_frame.GetConfigIniPath(), s, m_frame.m_uploadPathType)) {
        AfxMessageBox(kMsgConfigNotWritten);
        return;
    }
    CDialog::OnOK();
}

void CUploadServerSettingDlg::OnCancel() {
    // Tested here as well as disabling the button, so a request to close that arrives another way
    // during a test is ignored too.
    if (m_testing.load())
        return;
    CDialog::OnCancel();
}

ServerEdits CUploadServerSettingDlg::Edits() const {
    return {m_serverAddress, m_port, m_user, m_password, m_pathType};
}
