// CKarveloUIApp: the start-up and shutdown of KarveloUI: main frame and
// document, the restart of the program's own database server, the login,
// and the program-wide message-box convention.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QIcon>

#include "afx/cstring.h"
#include "ui/shell/ShellLinks.h"

class CMainFrame;
class CLocalDatabase;

// The message-box convention: type 0x01000000 asks Yes/No, 0x10000000
// shows OK only, and Yes comes back as IDOK (1).
int ShellDoMessageBox(const CString& prompt, unsigned type, unsigned helpId);
void InstallMessageBoxConvention();
// Qt's own dialogs (files, printing) in the interface language, from Qt's
// translations when the system has them; false when none was loaded.
bool InstallQtTranslations(int language);

// The product icon (resource 128): the windows' icon and the about box's.
QIcon ProductIcon();

// The master copy of the file-server settings, filled from config.ini.
CFtpServerSettings& GetMasterFtpSettings();

class CKarveloUIApp {
public:
    // Shows the login dialog over the main frame; returns IDOK when the
    // operator logged in.
    using LoginRunner = std::function<int(CMainFrame& frame)>;

    CKarveloUIApp();
    ~CKarveloUIApp();
    CKarveloUIApp(const CKarveloUIApp&) = delete;
    CKarveloUIApp& operator=(const CKarveloUIApp&) = delete;

    static CKarveloUIApp* Get();

    // The start-up sequence; false ends the program.
    bool InitInstance();
    CMainFrame* GetMainFrame() const { return m_mainFrame.get(); }
    CLocalDatabase* GetLocalDatabase() const { return m_database.get(); }

    // The login dialog's entry; until one is set the program opens without
    // a login (and says so).
    static void SetLoginRunner(LoginRunner runner);
    // Subsystems that add commands to the document: each plug runs once the
    // document exists, before the login.
    using DocumentPlug = std::function<void(CMainFrame& frame)>;
    static void AddDocumentPlug(DocumentPlug plug);
    // Runs every plug on `frame` (whose document exists), as start-up does.
    static void ApplyDocumentPlugs(CMainFrame& frame);
    // How long the start-up waits for the database server to answer.
    void SetDatabaseWaitSeconds(int seconds) { m_databaseWaitSeconds = seconds; }

    unsigned m_applicationLook = 213;
    bool m_highColourIcons = true;

private:
    // Restarts the database server, waiting with the window responsive; a
    // failure is reported. False when the window was closed during the wait.
    bool RestartDatabase();

    std::unique_ptr<CMainFrame> m_mainFrame;
    std::unique_ptr<CLocalDatabase> m_database;
    int m_databaseWaitSeconds = 60;
    bool m_waitingForDatabase = false;  // UI thread only
    std::atomic<bool> m_cancelStart{false};
};
