// Installation settings: values an installation ships with (default
// passwords, the marking platform's address), read from install.ini in the
// program folder rather than built into the code.
#pragma once

#include "afx/cstring.h"

// [install] key of <program folder>/install.ini, or `defaultValue` when the
// file or key is missing. KARVELO_INSTALL_INI names another file (tests).
CString GetInstallSetting(const char* key, const char* defaultValue = "");
// The file the settings are read from.
CString GetInstallSettingsFile();
