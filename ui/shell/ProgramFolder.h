// The program folder: where config.ini, install.ini, the database scripts
// and libZebrin.so are found. It is the executable's folder; tests point it
// at a folder of their own.
#pragma once

#include "afx/cstring.h"

CString GetProgramFolder();
// An empty folder returns to the executable's folder.
void SetProgramFolder(const CString& folder);
