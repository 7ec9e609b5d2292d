// What the login dialog reads from and leaves in the program's shared state
// (the main frame): the marking platform's API base and config.ini going in;
// the operator, the school, and the database and file-server settings
// coming out.
#pragma once

#include "afx/cstring.h"
#include "ui/shell/services/ConfigIni.h"

class CMySQLOperation;

struct CLoginContext {
    // Settings file the dialog reads and writes, and the exam-list database
    // its database work uses.
    CString configIni;
    CString libsDatabase = "exam_libs";
    // API base of the marking platform (server base URL + "/exam").
    CString apiBase;

    // The main frame's database settings (read from [data_base], rewritten
    // by the apply button).
    CString dbServer, dbUser, dbPassword, dbPort, dbCharacterSet;
    // The main frame's file-server settings ([server]).
    CFtpServerSettings ftp;

    // Stored by a successful login.
    CString operatorName, operatorPassword, schoolDatabase;
    int groupId = 0;
};

// A database task on the connection settings stored in the context's
// config.ini and on its exam-list database.
CMySQLOperation MakeDatabaseOperation(const CLoginContext& context);
