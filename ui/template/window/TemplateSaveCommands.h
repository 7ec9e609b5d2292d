// Commands 32903 (save the current subject's templates and upload them to
// the marking platform) and 32904 (export them to a folder the operator
// picks), as the template window's buttons send them.
#pragma once

#include <functional>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

class CMainFrame;
class QWidget;

void OnSaveTemplates(CMainFrame& frame);
void OnExportTemplates(CMainFrame& frame);

// Where the save connects (default: the program's config.ini) and how the
// export folder is asked for (default: the folder browser; empty = cancel).
// Tests put their own in.
void SetTemplateSaveDatabase(std::function<CMySQLOperation()> database);
void SetExportFolderChooser(std::function<CString(QWidget* parent, const CString& title)> choose);
