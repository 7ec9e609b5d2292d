/*
 * Finds the settings file, named by the environment or else beside the executable, and reads
 * single values from its "install" section. The path is worked out again on each call.
 */
#include "afx/install.h"

#include <cstdlib>

#include "afx/module.h"
#include "afx/profile.h"

CString GetInstallSettingsFile() {
    if (const char* env = std::getenv("KARVELO_INSTALL_INI"); env && *env)
        return env;
    return JoinPath(GetModuleDirectory(), "install.ini");
}

CString GetInstallSetting(const char* key, const char* defaultValue) {
    return GetPrivateProfileString("install", key, defaultValue, 1024, GetInstallSettingsFile());
}
