// Query speed: a search of 100,000 result rows up to its first page shown,
// and a head count of 20,000 students x 6 subjects x 40 centres with the
// image check, against a throwaway exam database and a temporary image store.
//
// Server: KARVELO_TEST_DB_HOST/PORT/USER/PASSWORD (e.g. through
// tools/with-services.sh), else config.ini beside the program.
// Usage: query_bench [rows] [students]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/MySQLOperation.h"
#include "ui/results/ResultSql.h"
#include "ui/results/queries/HeadCount.h"
#include "ui/results/queries/QueryRuns.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time, so a span measured with it cannot
// jump or turn negative.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The other variables are looked at only when the host is set; without it the object keeps the
// settings it was constructed with.
CMySQLOperation Server() {
    CMySQLOperation op;
    if (const char* host = std::getenv("KARVELO_TEST_DB_HOST")) {
        op.m_server = host;
        op.m_port =
            std::atoi(std::getenv("KARVELO_TEST_DB_PORT") ? std::getenv("KARVELO_TEST_DB_PORT") : "3306");
        op.m_user = std::getenv("KARVELO_TEST_DB_USER") ? std::getenv("KARVELO_TEST_DB_USER") : "root";
        op.m_passwd = std::getenv("KARVELO_TEST_DB_PASSWORD") ? std::getenv("KARVELO_TEST_DB_PASSWORD") : "";
    }
    // The bench database does not exist yet at the first connect, so no database may be named
    // here; main selects it after creating it.
    op.m_database.Empty();
    return op;
}

// Tallies the reports and drops the messages, so the head count is timed without the cost of
// showing anything.
struct Counter : queries::HeadCountSink {
    void ReportMissing(const queries::MissingStudent&, int) override { ++missing; }
    void SetMissingCount(const CString&, int, int) override { ++counts; }
    void ShowMessage(const CString&) override {}
    long missing = 0;
    long counts = 0;
};

// Result rows of `alias` for admissions [0, n) except every `gap`-th.
bool FillResults(CMySQLOperation& open, const std::string& alias, int n, int gap) {
    // The copy only builds SQL text, so setting its table name leaves the caller's object alone;
    // the statements themselves run on `open`.
    CMySQLOperation op = open;
    op.m_result_info = queries::ResultTable(alias.c_str(), "t");
    if (!results::RunStatement(open, op.create_table(kTableResult)))
        return false;
    for (int first = 0; first < n; first += 2000) {
        std::string sql = "INSERT INTO " + op.m_result_info.str() +
                          " (stu_admission,stu_name,stu_result,image_path,stu_ab,status_absent) VALUES ";
        // The first row of a batch may be skipped, so the comma depends on whether a row was
        // written, not on i > first.
        bool any = false;
        for (int i = first; i < std::min(n, first + 2000); ++i) {
            // Testing gap first makes 0 mean "leave none out" and avoids a modulo by zero. A gap
            // of 50 over 20,000 students skips 0, 50, 100 and so on, 400 in all.
            if (gap > 0 && i % gap == 0)
                continue;
            // Admissions wrap after 20,000, so row 20005 gets 100005 again, and 100,000 rows give
            // each number five times.
            sql += std::string(any ? "," : "") + "('" + std::to_string(100000 + i % 20000) + "','s" +
                   std::to_string(i) + "','A_B_C_D_AB_ABD_C_D','/img/" + std::to_string(i) + "_1.jpg','A','" +
                   (i % 17 == 0 ? "1" : "0") + "')";
            any = true;
        }
        // With no row written, the statement would end at VALUES and be invalid SQL.
        if (any && !results::RunStatement(open, sql.c_str()))
            return false;
    }
    return true;
}

}  // namespace

// Exit codes: 0 when both targets are met, 1 when the setup fails, 2 when a run is too slow.
int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int students = argc > 2 ? std::atoi(argv[2]) : 20000;
    // The process id keeps the names apart when two benches run at once on one machine.
    const CString db = ("query_bench_" + std::to_string(getpid())).c_str();
    const fs::path store = fs::temp_directory_path() / ("query_bench_" + std::to_string(getpid()));
    CMySQLOperation open = Server();
    if (!open.connect() || !results::RunStatement(open, "CREATE DATABASE `" + db + "`") ||
        !open.select_db(db)) {
        std::fprintf(stderr, "cannot make the bench database\n");
        return 1;
    }
    // The drop needs the connection, so it comes before close. The error_code form of remove_all
    // does not throw on failure.
    auto cleanup = [&] {
        results::RunStatement(open, "DROP DATABASE IF EXISTS `" + db + "`");
        open.close();
        std::error_code ec;
        fs::remove_all(store, ec);
    };
    const Clock::time_point fill = Clock::now();
    bool ok = results::RunStatement(open, open.create_table(kTableStudent));
    for (int first = 0; ok && first < students; first += 2000) {
        std::string sql =
            "INSERT INTO stu_info (stu_name,stu_admission,stu_center,stu_center_no,stu_room_no,"
            "stu_type) VALUES ";
        for (int i = first; i < std::min(students, first + 2000); ++i)
            sql += (i > first ? "," : "") + std::string("('s") + std::to_string(i) + "','" +
                   std::to_string(100000 + i) + "','C" + std::to_string(i % 40) + "','" +
                   std::to_string(i % 40) + "','R" + std::to_string(i % 30) + "','All')";
        ok = results::RunStatement(open, sql.c_str());
    }
    ok = ok && FillResults(open, "big", rows, 0);
    queries::HeadCountInput input;
    // Server() leaves the database name empty, so the name is passed separately in input.db.
    input.task = Server();
    input.db = db;
    input.containAllTypeName = "All";
    input.imageRoot = CString(store.string());
    input.imageCheck = true;
    // These names must match the stu_center values written above, C0 to C39.
    for (int c = 0; c < 40; ++c)
        input.centres.push_back(CString(("C" + std::to_string(c)).c_str()));
    for (int k = 0; ok && k < 6; ++k) {
        const std::string alias = "s" + std::to_string(k);
        // Each subject gets its own gap, so different students are missing: with 20,000 students
        // s0 lacks 400 and s5, with a gap of 55, lacks 364.
        ok = FillResults(open, alias, students, 50 + k);
        input.subjects.push_back({alias.c_str(), alias.c_str(), "t", "All", true});
    }
    // Image folders of the first subject: most students have a page.
    for (int i = 0; ok && i < students; ++i) {
        // The path is subject and type, centre number, admission: student 41 gets s0_t/1/100041.
        const fs::path folder = store / "s0_t" / std::to_string(i % 40) / std::to_string(100000 + i);
        fs::create_directories(folder);
        // Each seventh student, from 0 on, keeps an empty folder, so the image check also meets
        // folders without a page.
        if (i % 7)
            std::ofstream(folder / "1.jpg") << "x";
    }
    if (!ok) {
        std::fprintf(stderr, "cannot fill the bench database\n");
        cleanup();
        return 1;
    }
    std::printf("filled in %.1f s\n", Seconds(fill));

    queries::SubjectContext ctx;
    ctx.task = Server();
    ctx.db = db;
    ctx.otherName = "big";
    ctx.typeOtherName = "t";
    Clock::time_point start = Clock::now();
    const queries::RowSnapshot found = queries::SearchResults(ctx, "", "", 0);
    const queries::PageSpan span = queries::PageRows(0, 30, static_cast<int>(found->size()));
    std::vector<CString> page;
    // The span indexes the snapshot from zero while the shown row numbers start at 1.
    for (int i = 0; i < span.count; ++i)
        page.push_back(queries::ListRowText(i + 1, (*found)[static_cast<size_t>(span.first + i)]));
    const double searchSeconds = Seconds(start);
    std::printf("search: %zu rows, first page of %zu: %.2f s (target < 1 s)\n", found->size(), page.size(),
                searchSeconds);
    start = Clock::now();
    // C3 and R3 meet where i % 40 and i % 30 are both 3, that is at 3, 123, 243 and so on: 167 of
    // 20,000 students, or 835 of the default rows before the status narrows them.
    const queries::RowSnapshot narrowed = queries::SearchResults(ctx, "C3", "R3", 1);
    std::printf("search by centre, room and status: %zu rows: %.2f s\n", narrowed->size(), Seconds(start));

    Counter counter;
    start = Clock::now();
    queries::HeadCountRun(input, counter);
    const double headSeconds = Seconds(start);
    std::printf(
        "head count: %d students x 6 subjects x 40 centres with the image check: %.2f s "
        "(%ld missing reported; target < 30 s)\n",
        students, headSeconds, counter.missing);
    cleanup();
    return searchSeconds < 1.0 && headSeconds < 30.0 ? 0 : 2;
}
