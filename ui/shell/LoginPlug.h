// Where the login dialog and the database initialisation plug into the
// shell: the start-up's login runner and the handler of command 32979.
#pragma once

#include "ui/shell/login/LoginContext.h"

class CMainFrame;

// Makes the start-up show the login dialog (and gives the document the
// database initialisation command). Call before CKarveloUIApp::InitInstance.
void InstallLogin();

// The login dialog over the main frame; what it stored lands in the frame.
// IDOK when the operator logged in.
int RunLoginDialog(CMainFrame& frame);

// Command 32979: resets the database, reloads the lists, imports the
// operator's exam plans and opens project management.
void OnDatabaseInitialisation(CMainFrame& frame);

// The frame's shared state as the dialog sees it, and back.
CLoginContext MakeLoginContext(const CMainFrame& frame);
void StoreLoginContext(const CLoginContext& context, CMainFrame& frame);
