/*
 * Runs a MariaDB server as a child process of one test program. Start makes the temporary folder,
 * has mariadb-install-db fill the data folder, picks a port and goes through Launch and
 * WaitUntilAnswering before it sets up a root account for TCP logins. Kill and Restart keep that
 * folder and port, so the data outlives the process. The methods share m_pid: a positive value is
 * a child not yet reaped, and whoever reaps it sets -1. Restart, Use and Sql rely on a Start that
 * succeeded.
 */
#include "database/testing/PrivateServer.h"

#include <fcntl.h>
#include <mysql.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace karvelo_test {

namespace {

// Looks through PATH with two system folders added, so an unset PATH still leaves somewhere to
// search. Empty entries are skipped because they would turn into "/name" in the root folder.
bool FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(std::string(path ? path : "") + ":/usr/sbin:/usr/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// The zeroed address asks for port 0, which makes the kernel choose an unused port; getsockname
// then reads the choice back. A result of 0 means failure. The socket is closed again so that the
// server can bind the port itself.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

// Runs a program with arguments (no shell) and waits for it.
int RunProgram(const std::vector<std::string>& args, const std::string& log) {
    // The pointers refer into the strings of `args`, which must stay unchanged until the spawn is
    // done.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the log first and 2 is then made a copy of it,
    // so both streams land in one file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, like a failed spawn, so callers
    // need only compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty string, so an error message built from it merely
// lacks the log text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool PrivateServer::Available() {
    return FindProgram("mariadbd") && FindProgram("mariadb-install-db");
}

PrivateServer::~PrivateServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // Allows 200 polls of 50 ms, about 10 seconds, for an orderly shutdown before SIGKILL.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                // Marks the child as reaped, so the check after the loop does not signal a process
                // id that is no longer ours.
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_pid > 0)
            Kill();
    }
    // Comes after the server has ended, so nothing writes into the folder while it is removed. The
    // error_code overload reports failures without throwing, which a destructor must not do.
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool PrivateServer::Start(std::string& error) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/karvelo-db-XXXXXX";
    if (!::mkdtemp(folder)) {
        error = "cannot make a temporary folder";
        return false;
    }
    // Stored before the steps that can fail, so the destructor removes the folder even when Start
    // returns false.
    m_dir = folder;
    std::filesystem::create_directories(m_dir + "/data");
    std::filesystem::create_directories(m_dir + "/tmp");
    // Temporary tables go to a folder of this server alone: /tmp may be
    // shared with servers whose process ids repeat ours.
    std::vector<std::string> install = {"mariadb-install-db",
                                        "--no-defaults",
                                        "--datadir=" + m_dir + "/data",
                                        "--tmpdir=" + m_dir + "/tmp",
                                        "--auth-root-authentication-method=normal",
                                        "--skip-test-db"};
    // MariaDB refuses to run as root unless told to. Position 2 keeps --no-defaults as the first
    // option, where it has to stand.
    if (::geteuid() == 0)
        install.insert(install.begin() + 2, "--user=root");
    if (RunProgram(install, m_dir + "/install.log") != 0) {
        error = "mariadb-install-db failed: " + ReadFile(m_dir + "/install.log");
        return false;
    }
    m_port = FreePort();
    if (m_port == 0 || !Launch(error) || !WaitUntilAnswering(error))
        return false;
    // TCP logins from the loopback address, as the program makes them.
    MYSQL* mysql = mysql_init(nullptr);
    const std::string socket = m_dir + "/mysqld.sock";
    // A null host with a socket path logs in over the Unix socket. Multi-statement mode is needed
    // because one mysql_query call carries both statements.
    const bool ok =
        mysql &&
        mysql_real_connect(mysql, nullptr, "root", "", nullptr, 0, socket.c_str(), CLIENT_MULTI_STATEMENTS) &&
        mysql_query(mysql,
                    "CREATE OR REPLACE USER 'root'@'127.0.0.1';"
                    "GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;") == 0;
    // Has to read mysql_error before mysql_close frees the handle.
    if (!ok)
        error =
            std::string("cannot set up the private server: ") + (mysql ? mysql_error(mysql) : "no memory");
    if (mysql) {
        while (mysql_next_result(mysql) == 0) {
        }
        mysql_close(mysql);
    }
    return ok;
}

// Returns as soon as the child is forked, not when the server is ready. A failed exec shows up
// later, in WaitUntilAnswering, as a child that has ended.
bool PrivateServer::Launch(std::string& error) {
    std::vector<std::string> args = {"mariadbd",
                                     "--no-defaults",
                                     "--datadir=" + m_dir + "/data",
                                     "--bind-address=127.0.0.1",
                                     "--port=" + std::to_string(m_port),
                                     "--socket=" + m_dir + "/mysqld.sock",
                                     "--pid-file=" + m_dir + "/mysqld.pid",
                                     "--tmpdir=" + m_dir + "/tmp",
                                     "--skip-name-resolve",
                                     "--character-set-server=utf8mb4",
                                     "--collation-server=utf8mb4_unicode_ci",
                                     "--innodb-buffer-pool-size=64M",
                                     "--skip-log-bin",
                                     "--log-error=" + m_dir + "/error.log"};
    if (::geteuid() == 0)
        args.insert(args.begin() + 2, "--user=root");
    // Built before the fork, so the child need not allocate memory; in a threaded program, another
    // thread might have held the allocator's lock at the fork.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0) {
        error = "cannot start mariadbd";
        return false;
    }
    if (m_pid == 0) {
        // The server goes with the test program, even when that one is
        // killed or aborts before its destructors run.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; the changed
        // parent id reveals that case. _exit leaves out the exit handlers and stdio buffers
        // inherited from the test program.
        if (::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return true;
}

bool PrivateServer::WaitUntilAnswering(std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before each attempt, so a server that fails to start is reported at once and not
        // after the full 60 seconds. This call also reaps it, hence the reset of m_pid.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            error = "mariadbd stopped during start-up: " + ReadFile(m_dir + "/error.log");
            return false;
        }
        MYSQL* mysql = mysql_init(nullptr);
        const std::string socket = m_dir + "/mysqld.sock";
        // The socket lies in m_dir, so an answer comes from this server and not from another one
        // on the machine.
        const bool up =
            mysql && mysql_real_connect(mysql, nullptr, "root", "", nullptr, 0, socket.c_str(), 0);
        if (mysql)
            mysql_close(mysql);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The child may still be running here; m_pid is kept so that Kill or the destructor can end
    // it.
    error = "mariadbd did not answer within 60 s: " + ReadFile(m_dir + "/error.log");
    return false;
}

// The blocking waitpid returns only when the process is gone, so Restart can launch on the same
// files and port. A second call does nothing.
void PrivateServer::Kill() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

// The accounts need no new setup, since they are stored in the data folder.
bool PrivateServer::Restart(std::string& error) {
    Kill();
    return Launch(error) && WaitUntilAnswering(error);
}

// Leaves m_database alone, so the caller chooses the database.
void PrivateServer::Use(CMySQLOperation& op) const {
    op.m_server = "127.0.0.1";
    op.m_port = m_port;
    op.m_user = "root";
    op.m_passwd = "";
    op.m_character_set = "utf8mb4";
}

// Each result set replaces the previous one in `rows`: "SELECT 1; SELECT 2" leaves just {{"2"}}. A
// statement without a result set, such as an INSERT, leaves `rows` as it was. SQL NULL is stored
// as "<NULL>".
bool PrivateServer::Sql(const std::string& sql, const std::string& db,
                        std::vector<std::vector<std::string>>* rows) const {
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql)
        return false;
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    bool ok = mysql_real_connect(mysql, "127.0.0.1", "root", "", db.empty() ? nullptr : db.c_str(),
                                 static_cast<unsigned>(m_port), nullptr, CLIENT_MULTI_STATEMENTS) &&
              mysql_real_query(mysql, sql.data(), sql.size()) == 0;
    while (ok) {
        if (MYSQL_RES* res = mysql_store_result(mysql)) {
            if (rows) {
                rows->clear();
                const unsigned n = mysql_num_fields(res);
                while (MYSQL_ROW row = mysql_fetch_row(res)) {
                    std::vector<std::string> values;
                    for (unsigned i = 0; i < n; ++i)
                        values.emplace_back(row[i] ? row[i] : "<NULL>");
                    rows->push_back(std::move(values));
                }
            }
            mysql_free_result(res);
        }
        // 0 means another result follows, -1 that none is left, and a positive value that a later
        // statement failed; mysql_real_query reports on the first statement alone.
        const int next = mysql_next_result(mysql);
        if (next > 0)
            ok = false;
        if (next != 0)
            break;
    }
    mysql_close(mysql);
    return ok;
}

}  // namespace karvelo_test
