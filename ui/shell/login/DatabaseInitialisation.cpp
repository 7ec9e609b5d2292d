/*
 * Runs the local database reset under a wait cursor and turns its outcome into one message box and
 * the returned bool.
 */
#include "ui/shell/login/DatabaseInitialisation.h"

#include <QApplication>
#include <QCursor>

#include "afx/stringtable.h"
#include "database/MySQLOperation.h"
#include "qtafx/messagebox.h"
#include "ui/shell/plans/DatabaseReset.h"

bool RunDatabaseInitialisation(const CMySQLOperation& settings) {
    // Every exam database goes: Enter must not confirm it.
    if (AfxMessageBox(111, MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDOK)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ResetLocalDatabase(settings);
    // Restored before the result box opens, so the operator doesn't answer it under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        AfxMessageBox(39428, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    AfxMessageBox(141);
    return true;
}
