/*
 * Logs an operator in and edits the database connection, with the dialog's members and the
 * caller's context as shared state. Values go from config.ini into both in the constructor, from
 * members to controls in ShowValues() and back in TakeValues(). Login runs in a fixed order: a
 * probe of the stored database settings, the user check at the platform, then the project list,
 * whose plans become local exams. The connection test uses the values in the fields, while login
 * and import read config.ini again, so edits count there only once OnApply() has written them.
 */
#include "ui/shell/login/LoadingInDlg.h"

#include <json/json.h>

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <string>

#include "afx/stringtable.h"
#include "database/MySQLOperation.h"
#include "qtafx/messagebox.h"
#include "ui/shell/login/DatabaseInitialisation.h"
#include "ui/shell/login/ResponsiveRequest.h"
#include "ui/shell/plans/ExamPlan.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/HttpClient.h"

namespace {

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

QLineEdit* MakeEdit(QWidget* parent, int id, bool password = false) {
    auto* edit = new QLineEdit(parent);
    SetControlId(edit, id);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Keeps the wait cursor while the dialog talks to the platform and the
// database.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
    // supplies it on early returns too; a copy would pop one too many.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The parser's error text is dropped (the nullptr), so callers learn only whether it worked. A
// bare number or string can also parse, which is why OnOK() checks isObject() as well.
bool ParseJson(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
}

// Gives an empty string for a non-object, a missing member or a member that isn't a string.
// "schoolid":"12" yields "12", but "schoolid":12 yields "".
CString MemberText(const Json::Value& object, const char* name) {
    if (!object.isObject())
        return CString();
    const Json::Value& member = object[name];
    return member.isString() ? CString(member.asString()) : CString();
}

}  // namespace

CLoadingInDlg::CLoadingInDlg(CLoginContext& context, QWidget* parent)
    : CDialog(358, parent), m_context(context) {
    CDatabaseSettings db;
    m_storedPasswordUnreadable = !ReadDatabaseSettings(context.configIni, db);
    m_server = db.server;
    m_databaseUser = db.user;
    m_databasePassword = db.password;
    // Text that doesn't start with a number becomes port 0, which TakeValues() later refuses.
    m_port = std::atoi(db.port);
    m_cishu = db.cishu;
    m_characterSet = db.characterSet;
    // The context gets its own copy, which OnDatabaseMode() uses to refill the fields.
    context.dbServer = db.server;
    context.dbUser = db.user;
    context.dbPassword = db.password;
    context.dbPort = db.port;
    context.dbCharacterSet = db.characterSet;
    ReadServerSettings(context.configIni, context.ftp);

    // Default reset, used until SetDatabaseInitialiser() replaces it. Operation() runs at the
    // click, not here, so settings applied in the meantime are used.
    m_initialiser = [this] { return RunDatabaseInitialisation(Operation()); };
    BuildLayout();
}

void CLoadingInDlg::BuildLayout() {
    setWindowTitle(Text(39400));
    auto* root = new QVBoxLayout(this);
    // The dialog follows the layout's size hint, so it grows and shrinks as the settings group is
    // shown and hidden.
    root->setSizeConstraint(QLayout::SetFixedSize);

    auto* loginGroup = new QGroupBox(this);
    auto* login = new QGridLayout(loginGroup);
    m_databaseRadio = new QRadioButton(Text(39401), loginGroup);
    SetControlId(m_databaseRadio, 1544);
    m_serverRadio = new QRadioButton(Text(39402), loginGroup);
    SetControlId(m_serverRadio, 1545);
    // ShowValues() and TakeValues() derive m_mode from the radios. With both hidden and the server
    // one disabled, it stays 0 (database) unless code checks the server radio.
    m_databaseRadio->setChecked(true);
    m_databaseRadio->setVisible(false);
    m_serverRadio->setVisible(false);
    m_serverRadio->setEnabled(false);
    login->addWidget(m_databaseRadio, 0, 1);
    login->addWidget(m_serverRadio, 0, 2);
    login->addWidget(new QLabel(Text(39403), loginGroup), 1, 0);
    m_userEdit = MakeEdit(loginGroup, 1228);
    login->addWidget(m_userEdit, 1, 1, 1, 2);
    login->addWidget(new QLabel(Text(39404), loginGroup), 2, 0);
    m_passwordEdit = MakeEdit(loginGroup, 1132, true);
    login->addWidget(m_passwordEdit, 2, 1, 1, 2);
    auto* loginButtons = new QHBoxLayout;
    // Ids 1 and 2 are the Win32 IDOK and IDCANCEL. Neither button is connected below, so their
    // handling rests on the base dialog.
    loginButtons->addWidget(MakeButton(1, LoadStringById(39405), true));
    loginButtons->addWidget(MakeButton(2, LoadStringById(39406)));
    m_settingsButton = MakeButton(1229, LoadStringById(108));
    loginButtons->addWidget(m_settingsButton);
    login->addLayout(loginButtons, 3, 0, 1, 3);
    root->addWidget(loginGroup);

    m_settingsGroup = new QGroupBox(this);
    SetControlId(m_settingsGroup, 1234);
    auto* settings = new QGridLayout(m_settingsGroup);
    m_serverEdit = MakeEdit(m_settingsGroup, 1230);
    m_portEdit = MakeEdit(m_settingsGroup, 1231);
    // The validator lets 0 through while typing; TakeValues() sets the real range of 1 to 65535.
    m_portEdit->setValidator(new QIntValidator(0, 65535, m_portEdit));
    m_dbUserEdit = MakeEdit(m_settingsGroup, 1235);
    m_dbPasswordEdit = MakeEdit(m_settingsGroup, 1152, true);
    m_charsetEdit = MakeEdit(m_settingsGroup, 1236);
    const std::pair<int, QLineEdit*> rows[] = {{39407, m_serverEdit},
                                               {39408, m_portEdit},
                                               {39403, m_dbUserEdit},
                                               {39404, m_dbPasswordEdit},
                                               {39409, m_charsetEdit}};
    // Each pass places a label and its field on one line and then moves on. After the five entries
    // row is 5, the line where the buttons go.
    int row = 0;
    for (const auto& [label, edit] : rows) {
        settings->addWidget(new QLabel(Text(label), m_settingsGroup), row, 0);
        settings->addWidget(edit, row++, 1, 1, 2);
    }
    auto* settingButtons = new QHBoxLayout;
    QPushButton* initialise = MakeButton(1450, LoadStringById(39410));
    QPushButton* test = MakeButton(1232, LoadStringById(39411));
    m_applyButton = MakeButton(1233, LoadStringById(39412));
    m_applyButton->setEnabled(false);
    settingButtons->addWidget(initialise);
    settingButtons->addWidget(test);
    settingButtons->addWidget(m_applyButton);
    settings->addLayout(settingButtons, row, 0, 1, 3);
    root->addWidget(m_settingsGroup);

    connect(m_settingsButton, &QPushButton::clicked, this, [this] { OnSettings(); });
    connect(test, &QPushButton::clicked, this, [this] { OnTestConnection(); });
    connect(m_applyButton, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(initialise, &QPushButton::clicked, this, [this] { OnInitializeDatabase(); });
    connect(m_databaseRadio, &QRadioButton::clicked, this, [this] { OnDatabaseMode(); });
    connect(m_serverRadio, &QRadioButton::clicked, this, [this] { OnServerMode(); });
    // Only the operator's edits of the connection fields enable the apply
    // button (the character set alone does not).
    for (QLineEdit* edit : {m_serverEdit, m_portEdit, m_dbUserEdit, m_dbPasswordEdit})
        connect(edit, &QLineEdit::textEdited, this, [this] { m_applyButton->setEnabled(true); });
}

bool CLoadingInDlg::OnInitDialog() {
    m_settingsGroup->setVisible(false);
    layout()->activate();
    ShowValues();
    m_userEdit->setFocus();
    // One password box at most on opening: an unreadable database password comes first, and the
    // file server's is reported only when the database one could be read.
    if (m_storedPasswordUnreadable) {
        AskForStoredPassword();
    } else if (const int message = StoredPasswordMessage(m_context.configIni)) {
        // The file server's password: it reads as empty; say why.
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
    }
    return true;
}

void CLoadingInDlg::AskForStoredPassword() {
    // OnSettings() toggles, so calling it on an open group would close it and leave the focus on a
    // hidden field.
    if (!IsExpanded())
        OnSettings();
    m_dbPasswordEdit->setFocus();
    // Damaged, or sealed with a key this user does not have: say which.
    const int message = StoredPasswordMessage(m_context.configIni);
    AfxMessageBox(message ? message : 39430, MB_OK | MB_ICONWARNING);
}

bool CLoadingInDlg::IsExpanded() const {
    // isHidden() reads the group's own flag. isVisible() would also be false while the dialog
    // itself isn't on screen yet, and OnSettings() would then misjudge the state.
    return !m_settingsGroup->isHidden();
}

void CLoadingInDlg::OnSettings() {
    const bool expand = !IsExpanded();
    m_settingsGroup->setVisible(expand);
    m_settingsButton->setText(Text(expand ? 109 : 108));
    // Recomputes the layout at once, so the dialog takes its new size now instead of at a later
    // event.
    layout()->activate();
}

// setText() doesn't emit textEdited, so refilling the fields leaves the apply button as it was.
void CLoadingInDlg::ShowValues() {
    m_userEdit->setText(ToQString(m_userName));
    m_passwordEdit->setText(ToQString(m_password));
    m_serverEdit->setText(ToQString(m_server));
    m_portEdit->setText(QString::number(m_port));
    m_dbUserEdit->setText(ToQString(m_databaseUser));
    m_dbPasswordEdit->setText(ToQString(m_databasePassword));
    m_charsetEdit->setText(ToQString(m_characterSet));
    m_mode = m_serverRadio->isChecked() ? 1 : 0;
}

// The text members are taken before the port is checked. On false they already hold the new text,
// while m_port keeps its old value.
bool CLoadingInDlg::TakeValues() {
    m_userName = FromQString(m_userEdit->text());
    m_password = FromQString(m_passwordEdit->text());
    m_server = FromQString(m_serverEdit->text());
    m_databaseUser = FromQString(m_dbUserEdit->text());
    m_databasePassword = FromQString(m_dbPasswordEdit->text());
    m_characterSet = FromQString(m_charsetEdit->text());
    m_mode = m_serverRadio->isChecked() ? 1 : 0;
    bool ok = false;
    const int port = m_portEdit->text().toInt(&ok);
    // Empty text fails the conversion and "0" fails the range; both get the same message.
    if (!ok || port < 1 || port > 65535) {
        AfxMessageBox(39413, MB_OK | MB_ICONWARNING);
        m_portEdit->setFocus();
        return false;
    }
    m_port = port;
    return true;
}

CMySQLOperation CLoadingInDlg::Operation() const {
    return MakeDatabaseOperation(m_context);
}

void CLoadingInDlg::Warn(const CString& text) {
    ShowMessageBox(text, "Karvelo", MB_OK | MB_ICONWARNING, this);
}

// Tries the values as typed, without storing them, and does nothing in server mode.
void CLoadingInDlg::OnTestConnection() {
    if (!TakeValues() || m_mode == 1)
        return;
    CMySQLOperation op;
    op.m_server = m_server;
    op.m_user = m_databaseUser;
    op.m_passwd = m_databasePassword;
    op.m_port = m_port;
    // This schema exists on every MySQL server, so the test needs no exam database to be there
    // yet.
    op.m_database = "information_schema";
    op.m_character_set = "utf8mb4";
    int ok = 0;
    {
        WaitCursor wait;
        ok = op.connect();
        op.close();
    }
    AfxMessageBox(ok ? 110 : 104, ok ? MB_OK | MB_ICONINFORMATION : MB_OK | MB_ICONWARNING);
}

void CLoadingInDlg::OnApply() {
    if (!TakeValues())
        return;
    CString port;
    // Formatted from the checked number, not copied from the field: "03306" is stored as "3306".
    port.Format("%d", m_port);
    bool written = false;
    if (m_mode == 0) {
        m_context.dbServer = m_server;
        m_context.dbUser = m_databaseUser;
        m_context.dbPassword = m_databasePassword;
        m_context.dbPort = port;
        m_context.dbCharacterSet = m_characterSet;
        CDatabaseSettings db;
        db.server = m_server;
        db.user = m_databaseUser;
        db.password = m_databasePassword;
        db.port = port;
        db.characterSet = m_characterSet;
        written = WriteDatabaseSettings(m_context.configIni, db);
        // With a readable password stored, a later failed connection gets the general message in
        // OnOK() instead of the request to enter the password again.
        if (written)
            m_storedPasswordUnreadable = false;
    } else {
        CFtpServerSettings& ftp = m_context.ftp;
        // The server and local names have no field in this dialog, so they are passed back as they
        // were.
        ftp.Assign(ftp.serverName, m_server, m_port, m_databaseUser, m_databasePassword, ftp.localName,
                   m_characterSet);
        written = WriteServerSettings(m_context.configIni, ftp);
    }
    if (!written) {
        // The apply button stays enabled: nothing was stored.
        AfxMessageBox(39414, MB_OK | MB_ICONWARNING);
        return;
    }
    m_applyButton->setEnabled(false);
}

void CLoadingInDlg::OnInitializeDatabase() {
    // Calling an empty std::function would throw, so an unset initialiser counts as a reset that
    // didn't run.
    const bool ok = m_initialiser && m_initialiser();
    // A failed or declined reset leaves the first-run flag as it was.
    if (!ok)
        return;
    m_initialiseFlag = 1;
    WriteDatabaseInitialised(m_context.configIni);
}

void CLoadingInDlg::OnDatabaseMode() {
    // Keeps the typed operator name and password, which ShowValues() writes back below. The
    // connection values it takes are replaced from the context, so edits not yet applied are lost.
    TakeValues();
    m_server = m_context.dbServer;
    m_databaseUser = m_context.dbUser;
    m_databasePassword = m_context.dbPassword;
    m_port = std::atoi(m_context.dbPort);
    m_characterSet = m_context.dbCharacterSet;
    ShowValues();
}

void CLoadingInDlg::OnServerMode() {
    // As in OnDatabaseMode(), this saves the login fields; the connection fields then show the
    // file server's settings.
    TakeValues();
    m_server = m_context.ftp.serverAddress;
    m_databaseUser = m_context.ftp.userName;
    m_databasePassword = m_context.ftp.password;
    m_port = m_context.ftp.port;
    m_characterSet = m_context.ftp.characterSet;
    ShowValues();
}

void CLoadingInDlg::OnOK() {
    // The port is checked even while the settings are collapsed, so a bad stored port stops the
    // login here.
    if (!TakeValues())
        return;
    if (m_mode == 1) {
        EndDialog(IDOK);
        return;
    }
    WaitCursor wait;
    {
        // The stored settings count, not the edit fields.
        CMySQLOperation op = Operation();
        // Only a probe: the connection is closed at once, and ImportProjects() gets a fresh
        // operation later.
        const int connected = op.connect();
        op.close();
        if (!connected) {
            // A password that could not be opened explains the failure.
            if (m_storedPasswordUnreadable)
                AskForStoredPassword();
            else
                Warn(LoadStringById(39420));
            return;
        }
    }
    if (m_userName.IsEmpty()) {
        Warn(LoadStringById(39421));
        return;
    }
    if (m_password.IsEmpty()) {
        Warn(LoadStringById(39422));
        return;
    }
    m_context.operatorName = m_userName;
    m_context.operatorPassword = m_password;

    // Encoded once, because both requests put it in their query string.
    const CString user = EncodeQueryIdentifier(m_userName);
    CHttpClient client;
    client.SetMaxReplyBytes(CHttpClient::kShortReplyBytes);
    std::string reply;
    {
        CString url;
        url.Format("%s/checkuser?userid=%s&userpassword=%s", m_context.apiBase.GetString(), user.GetString(),
                   EncodeQueryIdentifier(m_password).GetString());
        // Waits in a local event loop while a worker thread does the request. The dialog is
        // disabled and refuses to close meanwhile, so the operator can't start a second login.
        const int result = ExecuteGetRequestResponsive(client, url, reply, this);
        url.Empty();
        if (result != CHttpClient::kOk) {
            Warn(LoadStringById(39423));
            return;
        }
    }
    Json::Value root;
    // The order matters: isMember() may only be asked of an object, and the parser also accepts
    // other roots.
    if (!ParseJson(reply, root) || !root.isObject() || !root.isMember("codeid")) {
        AfxMessageBox(39415, MB_OK | MB_ICONWARNING);
        return;
    }
    // Compared as text, so only the string "0001" passes; a numeric 1 reads as empty and is
    // refused.
    if (MemberText(root, "codeid") != "0001") {
        Warn(MemberText(root, "message"));
        return;
    }
    m_context.groupId = std::atoi(MemberText(root, "schoolid"));
    // "message" has two roles: the school's database name on success, the text shown to the
    // operator on refusal.
    m_context.schoolDatabase = MemberText(root, "message");

    CString url;
    url.Format("%s/getprojectinfo?userid=%s", m_context.apiBase.GetString(), user.GetString());
    // The limit stays with the client, so without this the project list would still be held to the
    // short-reply size.
    client.SetMaxReplyBytes(CHttpClient::kListReplyBytes);
    if (ExecuteGetRequestResponsive(client, url, reply, this) != CHttpClient::kOk) {
        Warn(LoadStringById(39424));
        return;
    }
    // Plans that fail are reported one by one but don't stop the login; the dialog closes with
    // IDOK either way.
    ImportProjects(CString(reply));
    EndDialog(IDOK);
}

void CLoadingInDlg::ImportProjects(const CString& reply) {
    ImportExamPlans(reply, Operation(), [this](const CExamPlan& plan) {
        CString text;
        // String 39425 serves as the format, so its one conversion must be a %s for the plan's
        // type name.
        text.Format(LoadStringById(39425).GetString(), plan.typeName.GetString());
        ShowMessageBox(text, LoadStringById(39426), MB_OK | MB_ICONWARNING, this);
    });
}
