/*
 * Connects the login dialog and the database initialisation with the main frame. Both work on a
 * CLoginContext filled from the frame; the login writes it back afterwards, the initialisation
 * does not. InstallLogin only registers a runner, and it is this runner that gives the document
 * its initialisation command before the dialog appears.
 */
#include "ui/shell/LoginPlug.h"

#include <string>

#include "database/MySQLOperation.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/messagebox.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/login/DatabaseInitialisation.h"
#include "ui/shell/login/LoadingInDlg.h"
#include "ui/shell/login/ResponsiveRequest.h"
#include "ui/shell/plans/DatabaseReset.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/HttpClient.h"

CLoginContext MakeLoginContext(const CMainFrame& frame) {
    CLoginContext context;
    context.configIni = frame.GetConfigIniPath();
    context.apiBase = frame.m_apiBase;
    context.dbServer = frame.m_dbServer;
    context.dbUser = frame.m_dbUser;
    context.dbPassword = frame.m_dbPassword;
    context.dbPort = frame.m_dbPort;
    context.dbCharacterSet = frame.m_dbCharacterSet;
    context.ftp = frame.m_ftpSettings;
    context.operatorName = frame.m_operatorName;
    context.operatorPassword = frame.m_operatorPassword;
    context.schoolDatabase = frame.m_schoolDatabase;
    context.groupId = frame.m_groupId;
    return context;
}

// Mirrors MakeLoginContext except for configIni and apiBase, which the frame keeps. A new field
// that the dialog may change has to be added to both functions, or the change is lost.
void StoreLoginContext(const CLoginContext& context, CMainFrame& frame) {
    frame.m_dbServer = context.dbServer;
    frame.m_dbUser = context.dbUser;
    frame.m_dbPassword = context.dbPassword;
    frame.m_dbPort = context.dbPort;
    frame.m_dbCharacterSet = context.dbCharacterSet;
    frame.m_ftpSettings = context.ftp;
    frame.m_operatorName = context.operatorName;
    frame.m_operatorPassword = context.operatorPassword;
    frame.m_schoolDatabase = context.schoolDatabase;
    frame.m_groupId = context.groupId;
}

int RunLoginDialog(CMainFrame& frame) {
    CLoginContext context = MakeLoginContext(frame);
    // A new server has no exam list yet: make it now rather than have the
    // first login fail until the operator initialises the database.
    CreateMissingLocalDatabase(MakeDatabaseOperation(context));
    int result = IDCANCEL;
    {
        CLoadingInDlg dialog(context, &frame);
        result = dialog.DoModal();
    }
    // Runs after the dialog is destroyed and whatever its result, so the frame takes over the
    // context after a cancelled login too.
    StoreLoginContext(context, frame);
    return result;
}

void OnDatabaseInitialisation(CMainFrame& frame) {
    CLoginContext context = MakeLoginContext(frame);
    const bool initialised = RunDatabaseInitialisation(MakeDatabaseOperation(context));
    // Done even when the initialisation did not finish. Freeing also clears the current exam, so
    // the reload finds no previous alias and chooses the current exam as at a fresh start.
    frame.FreeListsAndDictionaries();
    frame.LoadExamsAndDictionaries();
    // The first-run flag records a finished initialisation only.
    if (initialised)
        WriteDatabaseInitialised(context.configIni);

    CString url;
    // Encoding keeps characters such as & or = in the operator name from changing the query.
    url.Format("%s/getprojectinfo?userid=%s", frame.m_apiBase.GetString(),
               EncodeQueryIdentifier(frame.m_operatorName).GetString());
    std::string reply;
    {
        CHttpClient client;
        // A failed request leaves the reloaded lists in place and skips just the import and the
        // change to project management.
        if (ExecuteGetRequestResponsive(client, url, reply, &frame) != CHttpClient::kOk) {
            AfxMessageBox(39424, MB_OK | MB_ICONWARNING);
            return;
        }
    }
    {
        // The dialog object serves for its import alone here; DoModal is not called.
        CLoadingInDlg importer(context, &frame);
        importer.ImportProjects(CString(reply));
    }
    if (frame.GetDocument() && frame.GetDocument()->HasCommandHandler(32817))
        AfxPostCommand(32817);
}

void InstallLogin() {
    // The handler keeps a reference to the frame, so it must not run once the frame is gone.
    // Without a document the login still runs, but command 32979 gets no handler here.
    CKarveloUIApp::SetLoginRunner([](CMainFrame& frame) {
        if (CKarveloUIDoc* document = frame.GetDocument())
            document->SetCommandHandler(32979, [&frame] { OnDatabaseInitialisation(frame); });
        return RunLoginDialog(frame);
    });
}
