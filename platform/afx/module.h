// The program folder and safe path building.
#pragma once

#include "afx/cstring.h"

// Folder of the running executable, without a trailing separator.
CString GetModuleDirectory();

// True when `name` can be used as one component of a path: not empty, not
// "." or "..", no "/" or "\", no control characters. Every path piece that
// comes from data (admission numbers, aliases, names from a server, zip
// entries) passes this check before it is joined to a folder.
bool IsSafePathComponent(const char* name);

// Joins a folder and a relative part with exactly one "/".
CString JoinPath(const CString& folder, const CString& part);

// The system temp folder (TMPDIR or /tmp), and the user's home folder; they
// stand in for fixed Windows folders and drive roots.
CString GetTempFolder();
CString GetHomeFolder();
