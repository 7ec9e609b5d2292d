// Student import and paging speed: imports 50,000 students from an .xlsx
// workbook the way the student page does, then reads single pages of the
// student screen over 100,000 students.
//
// Server: KARVELO_TEST_DB_HOST/PORT/USER/PASSWORD (e.g. through
// tools/with-services.sh), else config.ini beside the program.
// Usage: student_bench [import rows] [paging rows]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/MySQLOperation.h"
#include "excelapp/FileFormats.h"
#include "ui/project/students/StudentImport.h"
#include "ui/project/students/StudentPages.h"
#include "ui/project/students/StudentSql.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of system time cannot distort a measurement.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Returns settings only; nothing connects here. The other variables are read only when the host is
// set, each with its own default.
CMySQLOperation Server() {
    CMySQLOperation op;
    if (const char* host = std::getenv("KARVELO_TEST_DB_HOST")) {
        op.m_server = host;
        op.m_port =
            std::atoi(std::getenv("KARVELO_TEST_DB_PORT") ? std::getenv("KARVELO_TEST_DB_PORT") : "3306");
        op.m_user = std::getenv("KARVELO_TEST_DB_USER") ? std::getenv("KARVELO_TEST_DB_USER") : "root";
        op.m_passwd = std::getenv("KARVELO_TEST_DB_PASSWORD") ? std::getenv("KARVELO_TEST_DB_PASSWORD") : "";
        op.m_character_set = "utf8mb4";
    }
    // Start with no database selected: the benchmark's own one does not exist until MakeExam has
    // run.
    op.m_database.Empty();
    return op;
}

// Opens and closes a connection per statement, so no selected database carries over between calls.
// An empty `db` selects none, as CREATE and DROP DATABASE need.
bool Run(const CString& sql, const CString& db = CString()) {
    CMySQLOperation op = Server();
    if (!op.connect())
        return false;
    // A failed selection skips the statement but still reaches close().
    bool ok = db.IsEmpty() || op.select_db(db);
    ok = ok && students::ExecuteSql(op, sql);
    op.close();
    return ok;
}

bool MakeExam(const CString& db) {
    CMySQLOperation op = Server();
    Run("DROP DATABASE IF EXISTS `" + db + "`");
    if (!Run("CREATE DATABASE `" + db + "`"))
        return false;
    // Both tables share the kTableStudent layout; the name set in m_stu_info before each
    // create_table call tells them apart. This `op` never connects, as Run uses its own.
    op.m_stu_info = "stu_info";
    bool ok = Run(op.create_table(kTableStudent), db);
    op.m_stu_info = "stu_error_info";
    return ok && Run(op.create_table(kTableStudent), db);
}

}  // namespace

int main(int argc, char** argv) {
    const int importRows = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int pagingRows = argc > 2 ? std::atoi(argv[2]) : 100000;
    // The process id keeps simultaneous runs on one machine apart, in the database name and in the
    // folder named after it.
    const CString db = CString("karvelo_student_bench_") + CString(std::to_string(getpid()));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / db.str();
    std::filesystem::create_directories(folder);
    const std::string workbook = (folder / "students.xlsx").string();

    // The workbook: a header and one student per row, ten fields.
    auto sheet = std::make_shared<excelapp::Worksheet>("考生");
    const char* header[] = {"姓名", "准考證號", "年級", "班級", "學校",
                            "備註", "文理",     "性別", "考點", "考場"};
    // Cells count from 1: the header fills row 1, so student i goes to row i + 2.
    for (int c = 0; c < 10; ++c)
        sheet->At(1, c + 1).value = excelapp::Value::MakeText(header[c]);
    for (int i = 0; i < importRows; ++i) {
        // Student 61, for example, gets admission number 10000061, class 1 (61 % 20) and room 2
        // (61 / 30). Admission numbers are unique, so the import meets no duplicates within the
        // workbook.
        const std::string n = std::to_string(i);
        const std::string fields[10] = {
            "學生" + n, std::to_string(10000000 + i), "高中一年級", std::to_string(i % 20), "第一中學", "無",
            "理科",     i % 2 ? "男" : "女",          "北區",       std::to_string(i / 30)};
        for (int c = 0; c < 10; ++c)
            sheet->At(i + 2, c + 1).value = excelapp::Value::MakeText(fields[c]);
    }
    std::string error;
    if (!excelapp::WriteXlsx(workbook, {sheet}, error)) {
        std::fprintf(stderr, "cannot write the workbook: %s\n", error.c_str());
        return 1;
    }
    if (!MakeExam(db)) {
        std::fprintf(stderr, "cannot reach the database server\n");
        return 1;
    }

    students::ImportRequest request;
    request.path = workbook;
    // An identity mapping, since the sheet's ten columns were written in field order.
    request.mapped = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    request.alias = db;
    request.database = Server();
    // Timing starts here so that writing the workbook and creating the tables are not counted.
    const auto started = Clock::now();
    const students::ImportResult result = students::RunStudentImport(request, {});
    // The rate printed below divides the rows requested, not the rows stored, by this time.
    const double importSeconds = Seconds(started);
    std::printf(
        "import of %d students from .xlsx: %.2f s, %.0f rows/s (target 5000), %d correct, %d errors\n",
        importRows, importSeconds, importRows / importSeconds, result.correct, result.errors);

    // Paging: top the table up to the paging size, then time pages.
    for (int have = importRows; have < pagingRows; have *= 2) {
        // Each pass at most doubles the table. Starting from 30,000 with a goal of 100,000, it
        // adds 30,000, then 40,000, and stops. The count assumes that the import stored every row.
        const int add = std::min(have, pagingRows - have);
        CString sql;
        // The 'x' prefix gives each copy a different admission number from the row it was made
        // from.
        sql.Format(
            "INSERT INTO stu_info (stu_name, stu_admission, stu_grade, stu_class, stu_school, stu_remark, "
            "stu_type, stu_sex, stu_center, stu_center_no, stu_room_no) SELECT stu_name, "
            "CONCAT('x', stu_admission), stu_grade, stu_class, stu_school, stu_remark, stu_type, stu_sex, "
            "stu_center, stu_center_no, stu_room_no FROM stu_info ORDER BY id LIMIT %d;",
            add);
        Run(sql, db);
    }
    // Gives the error view rows to read: 1,000 rows make 20 pages of 50.
    Run("INSERT INTO stu_error_info (stu_name, stu_admission) SELECT stu_name, stu_admission FROM stu_info "
        "ORDER BY id LIMIT 1000;",
        db);
    const int pageSize = 50;
    std::vector<double> times;
    double worst = 0;
    for (int view : {students::kViewAll, students::kViewCorrect, students::kViewError}) {
        // The default sizes give pages 1, 1000, 2000 and 2010. If all rows were stored, page 2010
        // falls among the error rows in the all view and past the end in the correct view; the
        // error view has only page 1 of these.
        for (int page : {1, pagingRows / pageSize / 2, pagingRows / pageSize, pagingRows / pageSize + 10}) {
            students::StudentPage out;
            const auto t = Clock::now();
            // Receives settings rather than an open connection, so each time includes connecting.
            students::LoadStudentPage(Server(), db, view, page, pageSize, out);
            const double ms = Seconds(t) * 1000.0;
            times.push_back(ms);
            worst = std::max(worst, ms);
        }
    }
    // Sorted for the median: three views by four pages give 12 times, and index 6 is the upper of
    // the two middle ones.
    std::sort(times.begin(), times.end());
    std::printf(
        "one page of %d over %d students (+1000 error rows): median %.1f ms, worst %.1f ms (target < 100)\n",
        pageSize, pagingRows, times[times.size() / 2], worst);

    // Cleanup waits until here because the paging reads need the database. The result of the drop
    // is ignored and does not change the exit code.
    Run("DROP DATABASE `" + db + "`");
    std::filesystem::remove_all(folder);
    return 0;
}
