// Result upload over HTTP: 1,000 students with two 200 KB page images each,
// sent to the loopback marking platform and recorded in a throwaway
// MariaDB exam database (tools/bench.sh upload starts both).
#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/MySQLOperation.h"
#include "ui/results/upload/ResultUploadRun.h"

namespace fs = std::filesystem;

namespace {

// An unset variable reads as empty text; building a std::string from a null pointer would be
// undefined.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Returns an object that is not yet connected. No database is named, because the bench creates its
// own and selects it afterwards; the run also uses this as its connection factory.
CMySQLOperation Server() {
    CMySQLOperation op;
    op.m_server = Env("KARVELO_TEST_DB_HOST");
    op.m_port = std::atoi(Env("KARVELO_TEST_DB_PORT").c_str());
    op.m_user = Env("KARVELO_TEST_DB_USER");
    op.m_passwd = Env("KARVELO_TEST_DB_PASSWORD");
    op.m_character_set = "utf8mb4";
    op.m_database.Empty();
    return op;
}

bool Run(CMySQLOperation& op, const std::string& sql) {
    if (mysql_real_query(op.m_mysql, sql.data(), sql.size()) != 0) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), mysql_error(op.m_mysql));
        return false;
    }
    return true;
}

// Tallies the outcome of each student in place of a dialog. The counters are atomic, so reports
// may come from any thread.
struct Counter : CUploadRunObserver {
    std::atomic<int> sent{0}, failed{0};
    std::string ended;
    void SetProgressRange(int) override {}
    void SetProgress(int) override {}
    // The conditional yields one of the two counters itself, so the increment acts on that
    // counter: a nonzero value counts as sent, 0 as failed.
    void MarkPendingRow(const CString&, int uploaded) override { ++(uploaded ? sent : failed); }
    void AddUploadedRow(const CString&, const CString&, const CString&) override {}
    void RunEnded(const CString& message) override { ended = message.str(); }
};

}  // namespace

int main() {
    const int students = 1000;
    const size_t pageBytes = 200 * 1024;
    // Exit code 2 marks a missing environment, as distinct from 1 for a failed or slow run.
    if (Env("KARVELO_TEST_DB_HOST").empty() || Env("KARVELO_TEST_PLATFORM_URL").empty()) {
        std::fprintf(stderr,
                     "run through tools/bench.sh upload (it starts MariaDB and the loopback platform)\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("karvelo-upload-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Two pages per student; their bytes differ, so nothing is shared on the way.
    std::vector<std::string> pages;
    // Writes 2,000 files of 204,800 bytes, about 390 MiB in the temporary directory.
    for (int p = 0; p < 2 * students; ++p) {
        const fs::path page = dir / ("p" + std::to_string(p) + ".jpg");
        std::string bytes(pageBytes, '\0');
        // Each page starts from its own seed, and unsigned overflow simply wraps. The top byte is
        // used because the low bits of such a generator repeat after short periods.
        unsigned x = 2166136261u + static_cast<unsigned>(p);
        for (char& c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        // The temporary stream closes at the end of the statement, so the page is on file before
        // its path is listed.
        std::ofstream(page, std::ios::binary) << bytes;
        pages.push_back(page.string());
    }

    // The process id keeps benches that run at the same time on separate databases, as it does for
    // the directory.
    const std::string db = "bench_upload_" + std::to_string(getpid());
    CMySQLOperation op = Server();
    if (!op.connect() || !Run(op, "CREATE DATABASE " + db) || !op.select_db(CString(db)))
        return 1;
    op.m_result_info = "sx_lk_result_info";
    // All inserts share one transaction, which spares the server a commit for each row. Closing
    // without the commit below would lose them.
    mysql_autocommit(op.m_mysql, 0);
    for (int i = 0; i < students; ++i) {
        const CString admission(std::to_string(30000000 + i));
        // Student i owns pages 2i and 2i + 1, joined by a semicolon: student 3, admission
        // 30000003, gets p6.jpg;p7.jpg, and the last one gets p1998.jpg;p1999.jpg.
        const CString paths(pages[2 * i] + ";" + pages[2 * i + 1]);
        op.operate_info_null(std::vector<CString>{admission, admission, "A_B_C_D", paths, "A", "0", "0", "0",
                                                  "0", "0", "0", "1", ".", "0.1"},
                             kTableResult, kOpInsert);
    }
    mysql_commit(op.m_mysql);
    op.close();

    CUploadTarget target;
    target.examAlias = CString(db);
    // The two aliases have to match the sx_lk prefix of the result table filled above and of the
    // upload table counted below.
    target.subjectAlias = "sx";
    target.typeAlias = "lk";
    target.paperId = "BENCH1";
    CUploadSettings settings;
    settings.apiBase = CString(Env("KARVELO_TEST_PLATFORM_URL") + "/exam");
    settings.database = [] { return Server(); };

    CUploadList list;
    if (LoadUploadList(Server(), target, list) != 0)
        return 1;
    auto param = std::make_shared<CUploadThreadParam>();
    param->settings = settings;
    param->target = target;
    // The groups are moved out of the list, which is not used again.
    param->groups = std::make_shared<std::vector<CPendingGroup>>(std::move(list.groups));
    // 0 means running, the same convention as in the dialog.
    param->stop->store(0);
    auto counter = std::make_shared<Counter>();
    param->observer = counter;

    // The trace line of each confirmation goes to stderr; keep the figure readable.
    std::fflush(stderr);
    // A steady clock is immune to changes of the system time. The run is called directly on this
    // thread, so the figure covers the whole upload but not the preparation or the loading of the
    // list.
    const auto start = std::chrono::steady_clock::now();
    const int rc = HttpUploadThreadProc(param);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Counts on a fresh connection, so it sees what the run committed. The question mark stays if
    // the count cannot be read. The database is dropped only after counting.
    CMySQLOperation check = Server();
    std::string recorded = "?";
    if (check.connect() && check.select_db(CString(db))) {
        if (Run(check, "SELECT COUNT(*) FROM sx_lk_upload_info"))
            if (MYSQL_RES* r = mysql_store_result(check.m_mysql)) {
                if (MYSQL_ROW row = mysql_fetch_row(r))
                    recorded = row[0];
                mysql_free_result(r);
            }
        Run(check, "DROP DATABASE " + db);
        check.close();
    }
    fs::remove_all(dir);
    std::printf(
        "upload: %d students x 2 pages of %zu KB: %.1f s (%.0f students/s), sent %d, failed %d, "
        "upload_info rows %s, result %d (target: under 60 s)\n",
        students, pageBytes / 1024, seconds, students / seconds, counter->sent.load(), counter->failed.load(),
        recorded.c_str(), rc);
    // The exit status rests on the run's result and the time alone; the other figures are for the
    // reader. At 40 s, for example, the line shows 25 students/s and the status is 0 if rc is 0.
    return rc == 0 && seconds < 60 ? 0 : 1;
}
