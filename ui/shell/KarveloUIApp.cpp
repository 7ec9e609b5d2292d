#include "ui/shell/KarveloUIApp.h"

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QMdiArea>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <thread>
#include <vector>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/ContextMenus.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/LocalDatabase.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"

namespace {
CKarveloUIApp* g_app = nullptr;
CKarveloUIApp::LoginRunner g_loginRunner;
std::vector<CKarveloUIApp::DocumentPlug> g_documentPlugs;
}  // namespace

int ShellDoMessageBox(const CString& prompt, unsigned type, unsigned helpId) {
    (void)helpId;
    if (type == 0x01000000)
        type = MB_YESNO;
    else if (type == 0x10000000)
        type = MB_OK;
    const int answer = ShowMessageBox(prompt, GetMessageBoxCaption(), type);
    return answer == IDYES ? IDOK : answer;
}

void InstallMessageBoxConvention() {
    SetMessageBoxCaption(LoadStringById(128));
    SetDoMessageBoxHook(&ShellDoMessageBox);
}

bool InstallQtTranslations(int language) {
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const char* name = language == kLangTraditional ? "qtbase_zh_TW"
                       : language == kLangSimplified ? "qtbase_zh_CN"
                                                     : nullptr;
    if (!name)
        return false;  // English: Qt's own texts
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

QIcon ProductIcon() {
    // The shell's resources are compiled into its static library.
    Q_INIT_RESOURCE(shell);
    return QIcon(":/icons/128.png");
}

CFtpServerSettings& GetMasterFtpSettings() {
    static CFtpServerSettings master;
    return master;
}

CKarveloUIApp::CKarveloUIApp() {
    g_app = this;
}

CKarveloUIApp::~CKarveloUIApp() {
    m_mainFrame.reset();
    if (g_app == this)
        g_app = nullptr;
}

CKarveloUIApp* CKarveloUIApp::Get() {
    return g_app;
}

void CKarveloUIApp::SetLoginRunner(LoginRunner runner) {
    g_loginRunner = std::move(runner);
}

void CKarveloUIApp::AddDocumentPlug(DocumentPlug plug) {
    g_documentPlugs.push_back(std::move(plug));
}

void CKarveloUIApp::ApplyDocumentPlugs(CMainFrame& frame) {
    for (const DocumentPlug& plug : g_documentPlugs)
        plug(frame);
}

bool CKarveloUIApp::InitInstance() {
    QCoreApplication::setOrganizationName("Karvelo");
    QCoreApplication::setApplicationName("KarveloUI");
    InstallMessageBoxConvention();
    InstallQtTranslations(GetUiLanguage());
    QApplication::setWindowIcon(ProductIcon());

    m_mainFrame = std::make_unique<CMainFrame>();
    m_applicationLook = m_mainFrame->GetApplicationLook();
    if (m_mainFrame->OnCreate() != 0)
        return false;
    // Not logged in yet: no command may run until the login succeeds.
    m_mainFrame->Router().SetCommandsEnabled(false);
    // The edit menu for the views' context menus.
    GetContextMenuManager().AddMenu(LoadStringById(306), CContextMenuManager::kEditMenu, m_mainFrame.get());
    auto* document = new CKarveloUIDoc(m_mainFrame.get());
    m_mainFrame->SetDocument(document);
    ApplyDocumentPlugs(*m_mainFrame);

    // The new document's first window: the start page.
    if (!m_mainFrame->OpenStartPage(ToQString(document->GetTitle())))
        return false;
    m_mainFrame->resize(1280, 800);
    m_mainFrame->show();

    const CString folder = GetProgramFolder();
    m_database = std::make_unique<CLocalDatabase>(folder, CLocalDatabase::ConfiguredPort(folder));
    m_mainFrame->SetCloseHook([this] {
        // Closed while start-up waits for the server: the wait ends and the
        // start stops there; later the server is stopped as the window goes.
        if (m_waitingForDatabase)
            m_cancelStart = true;
        else
            m_database->StopDetached();
    });
    if (!RestartDatabase()) {
        // The window was closed during the wait: end without a login, and
        // leave no server behind (the start script may have started one).
        m_database->Stop(m_databaseWaitSeconds);
        return false;
    }

    int login = IDOK;
    if (g_loginRunner) {
        login = g_loginRunner(*m_mainFrame);
    } else {
        AfxMessageBox(39143);
        m_mainFrame->Router().SetCommandsEnabled(true);
        return true;  // open, but nobody logged in: nothing is loaded
    }
    if (login != IDOK) {
        m_mainFrame->close();
        return false;
    }
    m_mainFrame->Router().SetCommandsEnabled(true);
    m_mainFrame->LoadExamsAndDictionaries();
    // Straight on to project management, when this build has that screen.
    if (m_mainFrame->GetDocument()->HasCommandHandler(32817))
        AfxPostCommand(32817);
    return true;
}

bool CKarveloUIApp::RestartDatabase() {
    CMainFrame& frame = *m_mainFrame;
    const CStatusBridge::Snapshot before = frame.Status().Get();
    frame.Status().SetStateText(LoadStringById(39140));
    frame.RefreshStatus();

    // The wait runs off the UI thread so the window keeps painting.
    std::atomic<bool> done{false};
    CLocalDatabase::Result result;
    QEventLoop loop;
    m_cancelStart = false;
    m_waitingForDatabase = true;
    std::thread worker([&] {
        result = m_database->Restart(m_databaseWaitSeconds, &m_cancelStart);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done)
        loop.exec();
    worker.join();
    m_waitingForDatabase = false;

    frame.Status().SetStateText(before.stateText);
    frame.RefreshStatus();
    if (result.cancelled || m_cancelStart)
        return false;
    if (result.ok)
        return true;
    CString message;
    if (result.messageId == CLocalDatabase::kPortInUseMessage) {
        message.Format(LoadStringById(result.messageId).GetString(), m_database->GetPort(),
                       JoinPath(GetProgramFolder(), "config.ini").GetString());
    } else if (result.messageId == 39141) {
        message.Format(LoadStringById(39141).GetString(), m_databaseWaitSeconds, "127.0.0.1",
                       m_database->GetPort(), CLocalDatabase::GetDataFolder().GetString());
    } else {
        message.Format(LoadStringById(39142).GetString(), result.script.GetString(),
                       result.detail.GetString());
    }
    // The login reports the failed connection next; nothing else stops here.
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
    return true;
}
