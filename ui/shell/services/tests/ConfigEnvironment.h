// Points the user's key folder and the installation settings at a test
// folder, so tests never touch real ones.
#pragma once

#include <cstdlib>

#include "ui/shell/services/tests/TestFolder.h"

struct ConfigEnvironment : TestFolder {
    ConfigEnvironment() {
        setenv("XDG_CONFIG_HOME", (path / "xdg").c_str(), 1);
        Put("install.ini",
            "[install]\ndatabase_password=qomvu\nfile_server_address=10.1.2.3\nfile_server_password=579\n");
        setenv("KARVELO_INSTALL_INI", (path / "install.ini").c_str(), 1);
    }
    ~ConfigEnvironment() {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("KARVELO_INSTALL_INI");
    }
    CString ini() const { return c("config.ini"); }
};
