// Inserts result rows the way recognition does (one connection, autocommit
// off, operate_info_null per row, a commit every 1,000 rows) and compares the
// rate with the mariadb client loading the same rows with LOAD DATA.
//
// Server: KARVELO_TEST_DB_HOST/PORT/USER/PASSWORD (e.g. through
// tools/with-services.sh), else config.ini beside the program.
// Usage: database_insert_bench [rows]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/MySQLOperation.h"

// Handed to the child process in Run, which is how the client sees the MYSQL_PWD variable set in
// main.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Gives the 14 values of the result layout in order, without id. Row(7) starts with 00000007,學生7.
// No value holds a comma, so the row needs no quoting and main can turn the commas into tabs.
CString Row(int i) {
    CString row;
    row.Format(
        "%08d,學生%d,ABCDABCDABCDABCDABCDABCDABCDABCD,/data/exam/exam_pic/m/pic_%08d_1.tif;/data/exam/"
        "exam_pic/m/pic_%08d_2.tif,A,0,0,0,0,0,0,1,1|2|3|4,0.12",
        i, i, i, i);
    return row;
}

// Starts a program found through PATH and waits for it. Returns its exit code, or -1 when it could
// not be started or was ended by a signal.
int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay alive and unchanged until the
    // spawn. The list has to end with a null pointer.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Meant for statements without a result set: nothing is fetched here, and an unread result would
// block the next statement on this connection.
bool Sql(CMySQLOperation& op, const CString& sql) {
    return mysql_real_query(op.m_mysql, sql.GetString(), sql.GetLength()) == 0;
}

// Inserts `rows` rows into `table`; `literal` also sends the table's DDL
// before every row, as a builder without its table cache would.
double InsertRows(CMySQLOperation& op, const CString& table, int rows, bool literal) {
    // This must come before create_table, which takes the table name from the member. The inserts
    // below use the same kind.
    op.m_result_info = table;
    mysql_autocommit(op.m_mysql, 0);
    const CString ddl = op.create_table(kTableResult);
    const auto start = Clock::now();
    for (int i = 0; i < rows; ++i) {
        // CREATE TABLE commits implicitly on the server, so this run commits before every row as
        // well as sending the extra statement. Its rate reflects both costs.
        if (literal)
            Sql(op, ddl);
        if (!op.operate_info_null(Row(i), kTableResult, kOpInsert)) {
            std::fprintf(stderr, "insert %d failed: %s\n", i, mysql_error(op.m_mysql));
            return -1;
        }
        // With 2,500 rows this commits after 1,000 and 2,000; the commit behind the loop covers
        // the last 500 and is part of the measured time.
        if ((i + 1) % 1000 == 0)
            mysql_commit(op.m_mysql);
    }
    mysql_commit(op.m_mysql);
    const double s = Seconds(start);
    mysql_autocommit(op.m_mysql, 1);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    CMySQLOperation op;
    if (const char* host = std::getenv("KARVELO_TEST_DB_HOST")) {
        op.m_server = host;
        op.m_port =
            std::atoi(std::getenv("KARVELO_TEST_DB_PORT") ? std::getenv("KARVELO_TEST_DB_PORT") : "3306");
        op.m_user = std::getenv("KARVELO_TEST_DB_USER") ? std::getenv("KARVELO_TEST_DB_USER") : "root";
        op.m_passwd = std::getenv("KARVELO_TEST_DB_PASSWORD") ? std::getenv("KARVELO_TEST_DB_PASSWORD") : "";
        op.m_character_set = "utf8mb4";
    }
    op.m_database = "";
    CString db;
    // The process id gives each run its own database, so runs at the same time don't share tables.
    db.Format("bench_insert_%d", static_cast<int>(::getpid()));
    if (!op.connect() || !op.select_db(db)) {
        std::fprintf(stderr, "cannot reach the database server %s:%d\n", op.m_server.GetString(), op.m_port);
        return 1;
    }

    const double library = InsertRows(op, "bench_result_info", rows, false);
    if (library < 0)
        return 1;
    std::printf("library, operate_info_null, commit every 1000: %d rows in %.2f s = %.0f rows/s\n", rows,
                library, rows / library);

    // A tenth of the rows, 10,000 for the default 100,000, keeps the slower variant short. The
    // printed figures are rates, so they still compare.
    const int literalRows = rows / 10;
    const double literal = InsertRows(op, "bench_literal_result_info", literalRows, true);
    if (literal >= 0) {
        std::printf("same with the table statement before every row: %d rows in %.2f s = %.0f rows/s\n",
                    literalRows, literal, literalRows / literal);
    }

    // The same rows through the mariadb client's LOAD DATA LOCAL INFILE.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / (db.str() + ".tsv");
    {
        std::ofstream out(file);
        for (int i = 0; i < rows; ++i) {
            CString row = Row(i);
            // LOAD DATA expects tabs between fields and a newline after each row unless told
            // otherwise.
            row.Replace(',', '\t');
            out << row << '\n';
        }
    }
    op.m_result_info = "bench_load_result_info";
    // The client only loads rows, so the table is created first, outside the measured time.
    Sql(op, op.create_table(kTableResult));
    const std::string load =
        "LOAD DATA LOCAL INFILE '" + file.string() +
        "' INTO TABLE bench_load_result_info CHARACTER SET utf8mb4 (stu_admission, stu_name, stu_result, "
        "image_path, stu_ab, status_null, status_mult, status_absent, status_discipline, status_option, "
        "status_ab, "
        "way_flag, stu_options, skewings)";
    ::setenv("MYSQL_PWD", op.m_passwd.GetString(), 1);  // not on the command line
    const auto start = Clock::now();
    // --no-defaults is accepted only as the first option. The measured time includes starting the
    // client and its login, which weighs more with few rows.
    const int rc = Run({"mariadb", "--no-defaults", "--local-infile=1", "-h", op.m_server.str(), "-P",
                        std::to_string(op.m_port), "-u", op.m_user.str(), "--default-character-set=utf8mb4",
                        db.str(), "-e", load});
    const double client = Seconds(start);
    // Run has waited for the client, so the file is no longer being read.
    std::filesystem::remove(file);
    if (rc == 0) {
        std::printf("mariadb client, LOAD DATA LOCAL INFILE: %d rows in %.2f s = %.0f rows/s\n", rows, client,
                    rows / client);
    } else {
        std::printf("mariadb client LOAD DATA failed (exit %d)\n", rc);
    }
    // Removes the tables of all three runs together.
    Sql(op, "DROP DATABASE `" + db + "`");
    op.close();
    return 0;
}
