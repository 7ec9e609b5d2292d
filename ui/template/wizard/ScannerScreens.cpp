/*
 * Shows the message boxes shared by the scanning screens; an aborted run gets its reason appended
 * on a new line when there is one.
 */
#include "ui/template/wizard/ScannerScreens.h"

#include "afx/stringtable.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"

void ShowScannerMessage(const CString& text, QWidget* parent) {
    ShowMessageBox(text, LoadStringById(39932), MB_OK | MB_ICONERROR, parent);
}

void OnScanAborted(const QString& reason) {
    CString text = LoadStringById(39936);
    if (!reason.isEmpty())
        text += "\n" + FromQString(reason);
    AfxMessageBox(text.GetString());
}
