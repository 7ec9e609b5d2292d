/*
 * Runs the local MariaDB server through two shell scripts and tests over TCP that it answers. A
 * restart goes through the stop script, the start script and then a polling loop on the port, and
 * each step reports in the same Result. The port given to the constructor reaches the scripts in
 * the environment variable KARVELO_DB_PORT and is also the one the probe connects to. A cancelled
 * wait comes back with ok false and message id 0, so callers have to look at cancelled before they
 * show a message.
 */
#include "ui/shell/LocalDatabase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "afx/module.h"
#include "afx/profile.h"
#include "qtafx/dialog.h"

namespace {

// A MariaDB server greets every new connection with a handshake packet
// (protocol 10) or an error packet (0xFF, e.g. "host not allowed"): either
// way it answers.
bool ServerGreets(int port, int timeoutMs) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        pollfd p{fd, POLLIN, 0};
        // A packet starts with a three-byte length and a one-byte sequence number, so header[4] is
        // the first byte of its content.
        unsigned char header[5];
        size_t got = 0;
        // TCP may deliver the five bytes in pieces. The time limit holds for each poll, not for
        // the loop as a whole.
        while (got < sizeof header && poll(&p, 1, timeoutMs) == 1) {
            ssize_t n = read(fd, header + got, sizeof header - got);
            // 0 means that the peer closed the connection, a negative value a read error; both
            // leave got short and the result false.
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        ok = got == sizeof header && (header[4] == 10 || header[4] == 0xFF);
    }
    close(fd);
    return ok;
}

}  // namespace

CLocalDatabase::CLocalDatabase(const CString& programFolder, int port)
    : m_folder(programFolder), m_port(port) {}

int CLocalDatabase::ConfiguredPort(const CString& programFolder) {
    const CString text =
        GetPrivateProfileString("data_base", "port", "3306", 10, JoinPath(programFolder, "config.ini"));
    const int port = atoi(text);
    // atoi gives 0 for text that is no number, so "abc", 0 and 70000 all end up as 3306.
    return port > 0 && port < 65536 ? port : 3306;
}

CString CLocalDatabase::GetDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const CString base = (xdg && *xdg) ? CString(xdg) : JoinPath(GetHomeFolder(), ".local/share");
    return JoinPath(base, "Karvelo/mysql");
}

// Polls in steps of 100 ms so that the deadline and the cancel flag are both noticed while the
// script runs. Starting the shell has a limit of its own, 10 seconds, before waitSeconds begins to
// count.
CLocalDatabase::Result CLocalDatabase::RunScript(const char* name, int waitSeconds,
                                                 const std::atomic<bool>* cancel) {
    Result result;
    result.script = name;
    const CString script = JoinPath(m_folder, name);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KARVELO_DB_PORT", QString::number(m_port));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(ToQString(m_folder));
    // With merged channels the one readAll below yields the script's error output together with
    // its normal output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("/bin/sh", {ToQString(script)});
    if (!process.waitForStarted(10000)) {
        result.messageId = 39142;
        result.detail = FromQString(process.errorString());
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (!process.waitForFinished(100)) {
        const bool cancelled = cancel && cancel->load();
        if (!cancelled && std::chrono::steady_clock::now() < deadline &&
            process.state() != QProcess::NotRunning)
            continue;
        // waitForFinished also returns false for a process that has already ended. Such a script
        // must go on to the exit code check instead of being reported as a time-out.
        if (process.state() == QProcess::NotRunning)
            break;
        process.kill();
        process.waitForFinished(2000);
        result.cancelled = cancelled;
        result.messageId = cancelled ? 0 : 39142;
        result.detail = cancelled ? "cancelled" : "time-out";
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // mysql.sh exits with 7 when another program holds the port.
        const bool portTaken = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 7 &&
                               CString(name) == "mysql.sh";
        result.messageId = portTaken ? kPortInUseMessage : 39142;
        result.detail = FromQString(QString::fromUtf8(process.readAll()).trimmed().right(400));
        return result;
    }
    result.ok = true;
    return result;
}

CLocalDatabase::Result CLocalDatabase::Stop(int waitSeconds) {
    return RunScript("stopdatabase.sh", waitSeconds);
}

// The script outlives this object, so its output goes to the null device. True says that the shell
// was launched, not that the server has stopped.
bool CLocalDatabase::StopDetached() {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KARVELO_DB_PORT", QString::number(m_port));
    process.setProcessEnvironment(env);
    process.setProgram("/bin/sh");
    process.setArguments({ToQString(JoinPath(m_folder, "stopdatabase.sh"))});
    process.setWorkingDirectory(ToQString(m_folder));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

bool CLocalDatabase::Answers() const {
    return ServerGreets(m_port, 1000);
}

CLocalDatabase::Result CLocalDatabase::Restart(int waitSeconds, const std::atomic<bool>* cancel) {
    // A stop script that is missing or fails must not block the start:
    // mysql.sh's own checks say what is wrong (a server still running, a
    // port held by another program).
    Result stopped = RunScript("stopdatabase.sh", waitSeconds, cancel);
    // Cancelling is the one outcome of the stop that ends the restart: going on would start a
    // server that the caller no longer waits for.
    if (stopped.cancelled)
        return stopped;
    Result started = RunScript("mysql.sh", waitSeconds, cancel);
    if (!started.ok)
        return started;
    // The start script may succeed before the server accepts connections. A new deadline begins
    // here, so stop, start and this wait each have their own waitSeconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cancel && cancel->load()) {
            Result given;
            given.cancelled = true;
            given.detail = "cancelled";
            return given;
        }
        if (ServerGreets(m_port, 1000))
            return {true, 0, "", ""};
        // A refused connection fails at once; without the pause the loop would spin until the
        // server is up.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Result late;
    late.messageId = 39141;
    late.detail.Format("127.0.0.1:%d", m_port);
    return late;
}
