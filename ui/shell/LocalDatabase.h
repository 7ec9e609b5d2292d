// The program's own MariaDB server, stopped and started through the two
// scripts of the program folder ("stopdatabase.sh", "mysql.sh"). The
// scripts run with /bin/sh and an argument list, never through a shell
// string; each is waited for with a bound, and the start is finished only
// when the server answers on its TCP port.
#pragma once

#include <atomic>

#include "afx/cstring.h"

class CLocalDatabase {
public:
    // The message of a port that another program holds (its port and the
    // config.ini path are filled in).
    static constexpr int kPortInUseMessage = 39145;

    struct Result {
        bool ok = false;
        int messageId = 0;       // string of the failure message, 0 when ok
        CString script;          // the script that failed
        CString detail;          // what failed (the script's output, the address)
        bool cancelled = false;  // the wait was given up on request
    };

    // `programFolder` holds the scripts; `port` is where the server listens.
    CLocalDatabase(const CString& programFolder, int port);

    // Stops a running server, starts it, and waits until it answers (at most
    // `waitSeconds`). Safe to call off the UI thread. When `cancel` becomes
    // true the running script is ended and the result says cancelled.
    Result Restart(int waitSeconds = 60, const std::atomic<bool>* cancel = nullptr);
    // Stops the server and waits for the script (at most `waitSeconds`).
    Result Stop(int waitSeconds = 60);
    // Starts the stop script without waiting for it.
    bool StopDetached();
    // True when a MariaDB server answers on 127.0.0.1:port.
    bool Answers() const;
    int GetPort() const { return m_port; }
    // Where the scripts keep the server's data and log.
    static CString GetDataFolder();

    // Reads [data_base] port of config.ini (default 3306).
    static int ConfiguredPort(const CString& programFolder);

private:
    Result RunScript(const char* name, int waitSeconds, const std::atomic<bool>* cancel = nullptr);

    CString m_folder;
    int m_port;
};
