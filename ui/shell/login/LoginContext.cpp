/*
 * Loads a connection task from config.ini, if one is named, then points it at libsDatabase.
 */
#include "ui/shell/login/LoginContext.h"

#include "database/MySQLOperation.h"

CMySQLOperation MakeDatabaseOperation(const CLoginContext& context) {
    CMySQLOperation op;
    if (!context.configIni.IsEmpty())
        op.read_settings(context.configIni);
    op.m_database = context.libsDatabase;
    return op;
}
