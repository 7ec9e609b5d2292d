// Score calculation speed: a total-score run over 20,000 students in six
// subjects and a correct-rate run over 100,000 sheets of 60 questions, each
// against a throwaway exam database, pages going to a sink that only counts.
//
// Server: KARVELO_TEST_DB_HOST/PORT/USER/PASSWORD (e.g. through
// tools/with-services.sh), else config.ini beside the program.
// Usage: results_bench [students] [sheets]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/MySQLOperation.h"
#include "ui/results/ResultSql.h"
#include "ui/results/ScoreRuns.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time since a point on the steady clock, so setting the system time during a run does not
// distort the figure.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The port, user and password variables are read only when the host variable is set, and fall back
// one by one to 3306, root and an empty password. Without the host variable the settings stay as
// the constructor left them.
CMySQLOperation Server() {
    CMySQLOperation op;
    if (const char* host = std::getenv("KARVELO_TEST_DB_HOST")) {
        op.m_server = host;
        op.m_port =
            std::atoi(std::getenv("KARVELO_TEST_DB_PORT") ? std::getenv("KARVELO_TEST_DB_PORT") : "3306");
        op.m_user = std::getenv("KARVELO_TEST_DB_USER") ? std::getenv("KARVELO_TEST_DB_USER") : "root";
        op.m_passwd = std::getenv("KARVELO_TEST_DB_PASSWORD") ? std::getenv("KARVELO_TEST_DB_PASSWORD") : "";
    }
    // Cleared in both cases; main creates its own database first and selects it by name
    // afterwards.
    op.m_database.Empty();
    return op;
}

// Hands out page handles 0, 1, 2 and so on, and throws the row contents away. The counters are
// plain integers without a lock, so calls must not overlap; main reads them after the run has
// returned.
class CountingSink : public results::ResultSink {
public:
    int OpenPage(int, const CString&, const std::vector<CString>&) override { return pages++; }
    void AddRow(int, std::vector<CString>) override { ++rows; }
    void SetCellText(int, int, int, const CString&) override { ++cells; }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void ShowMessage(const CString& text) override { std::printf("message: %s\n", text.GetString()); }
    int pages = 0;
    long rows = 0;
    long cells = 0;
};

const char* kAnswers[] = {"A", "B", "C", "D", "AB", "ABD"};

// Makes a repeatable sheet text. 7 and 13 both leave 1 when divided by 6, so the index equals
// (seed + q) % 6: seed 0 gives A_B_C_D_AB_ABD_A..., seed 1 starts at B. The 6 must stay the length
// of kAnswers.
std::string AnswerString(int seed, int questions) {
    std::string text;
    for (int q = 0; q < questions; ++q) {
        if (q)
            text += "_";
        text += kAnswers[(seed * 7 + q * 13) % 6];
    }
    return text;
}

// Fills one subject: its key of `questions` questions and `sheets` sheets.
bool FillSubject(CMySQLOperation& open, const std::string& alias, int questions, int sheets) {
    // The copy holds this subject's table names and builds the CREATE texts; the statements
    // themselves go through the caller's connection.
    CMySQLOperation op = open;
    op.m_key_info = results::SubjectTable(alias.c_str(), "t", "key_info");
    op.m_result_info = results::SubjectTable(alias.c_str(), "t", "result_info");
    if (!results::RunStatement(open, op.create_table(kTableKey)) ||
        !results::RunStatement(open, op.create_table(kTableResult)))
        return false;
    std::string sql = "INSERT INTO " + op.m_key_info.str() +
                      " (ab_type,qus_type,qus_no,answer,full_mark,part_mark) VALUES ";
    // Questions 1, 4, 7 and so on get the key ABD with part mark 1, the others A with part mark 0,
    // so both kinds of scoring are exercised.
    for (int q = 0; q < questions; ++q)
        sql += (q ? "," : "") + std::string("('A','1','") + std::to_string(q + 1) + "','" +
               (q % 3 == 0 ? "ABD" : "A") + "','2','" + (q % 3 == 0 ? "1" : "0") + "')";
    if (!results::RunStatement(open, sql.c_str()))
        return false;
    // Batches of 2000 keep a single INSERT from growing with the sheet count: 5000 sheets go out
    // as 2000, 2000 and 1000.
    for (int first = 0; first < sheets; first += 2000) {
        sql = "INSERT INTO " + op.m_result_info.str() + " (stu_admission,stu_result,stu_ab) VALUES ";
        // Admission numbers start at 100000, as in main's student rows, so sheet i belongs to
        // student i.
        for (int i = first; i < std::min(sheets, first + 2000); ++i)
            sql += (i > first ? "," : "") + std::string("('") + std::to_string(100000 + i) + "','" +
                   AnswerString(i, questions) + "','A')";
        if (!results::RunStatement(open, sql.c_str()))
            return false;
    }
    return true;
}

}  // namespace

// Returns 1 when the data cannot be set up, 2 when a run misses its time limit, and 0 otherwise.
// The limits stay the same when other counts are passed.
int main(int argc, char** argv) {
    const int students = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int sheets = argc > 2 ? std::atoi(argv[2]) : 100000;
    // The process id keeps benches running side by side on one server out of each other's
    // database.
    const CString db = ("score_bench_" + std::to_string(getpid())).c_str();
    CMySQLOperation open = Server();
    if (!open.connect() || !results::RunStatement(open, "CREATE DATABASE `" + db + "`") ||
        !open.select_db(db)) {
        std::fprintf(stderr, "cannot make the bench database\n");
        return 1;
    }
    // Has to run on each way out from here on, or the throwaway database stays on the server.
    auto cleanup = [&] {
        results::RunStatement(open, "DROP DATABASE IF EXISTS `" + db + "`");
        open.close();
    };
    const Clock::time_point fill = Clock::now();
    bool ok = results::RunStatement(open, open.create_table(kTableStudent));
    for (int first = 0; ok && first < students; first += 2000) {
        std::string sql = "INSERT INTO stu_info (stu_name,stu_admission,stu_class,stu_school) VALUES ";
        // 40 classes and 3 schools share no factor, so 120 students in a row cover each pairing
        // once.
        for (int i = first; i < std::min(students, first + 2000); ++i)
            sql += (i > first ? "," : "") + std::string("('s") + std::to_string(i) + "','" +
                   std::to_string(100000 + i) + "','" + std::to_string(i % 40) + "','" +
                   std::to_string(i % 3) + "')";
        ok = results::RunStatement(open, sql.c_str());
    }
    results::RunInput total;
    // The run is given fresh settings and the database name rather than the connection used for
    // filling.
    total.task = Server();
    total.db = db;
    for (int k = 0; ok && k < 6; ++k) {
        const std::string alias = "s" + std::to_string(k);
        ok = FillSubject(open, alias, 40, students);
        results::ChosenSubject subject;
        subject.name = alias.c_str();
        subject.found = true;
        subject.otherName = alias.c_str();
        subject.typeOtherName = "t";
        total.subjects.push_back(subject);
    }
    ok = ok && FillSubject(open, "rate", 60, sheets);
    if (!ok) {
        std::fprintf(stderr, "cannot fill the bench database\n");
        cleanup();
        return 1;
    }
    std::printf("filled in %.1f s\n", Seconds(fill));

    CountingSink totalSink;
    // The clock starts after filling, which is reported separately.
    Clock::time_point start = Clock::now();
    results::TotalScoreRun(total, totalSink);
    const double totalSeconds = Seconds(start);
    std::printf("total score: %d students x 6 subjects: %.2f s (%ld rows, %ld rank cells; target < 10 s)\n",
                students, totalSeconds, totalSink.rows, totalSink.cells);

    results::RunInput rate;
    rate.task = Server();
    rate.db = db;
    results::ChosenSubject subject;
    subject.name = "rate";
    subject.found = true;
    subject.otherName = "rate";
    subject.typeOtherName = "t";
    rate.subjects.push_back(subject);
    CountingSink rateSink;
    start = Clock::now();
    results::CorrectRateRun(rate, rateSink);
    const double rateSeconds = Seconds(start);
    std::printf("correct rate: %d sheets x 60 questions: %.2f s (%ld rows; target < 5 s)\n", sheets,
                rateSeconds, rateSink.rows);
    cleanup();
    return totalSeconds < 10.0 && rateSeconds < 5.0 ? 0 : 2;
}
