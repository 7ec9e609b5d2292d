// A MariaDB server of one test program alone, for tests that stop the server
// (or touch the system databases) and so must not share the one that
// ./test.sh starts. It lives in a temporary folder with a fresh data folder
// and listens on a free loopback port; root has no password there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

namespace karvelo_test {

class PrivateServer {
public:
    PrivateServer() = default;
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Whether the server programs are installed.
    static bool Available();

    // Makes the data folder and starts the server; false with `error` set.
    bool Start(std::string& error);
    // Stops the server at once (SIGKILL), as a crash or a pulled plug would.
    void Kill();
    // Starts it again on the same data folder and port (crash recovery
    // included); false with `error` set.
    bool Restart(std::string& error);

    // The folder a database's files live in.
    std::string DatabaseFolder(const std::string& db) const { return m_dir + "/data/" + db; }
    // Points the connection settings of `op` at this server.
    void Use(CMySQLOperation& op) const;
    // Runs statements on a fresh connection (database `db`, or none); the
    // rows of the last result, or false when a statement fails.
    bool Sql(const std::string& sql, const std::string& db = "",
             std::vector<std::vector<std::string>>* rows = nullptr) const;

private:
    bool Launch(std::string& error);
    bool WaitUntilAnswering(std::string& error);

    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace karvelo_test
