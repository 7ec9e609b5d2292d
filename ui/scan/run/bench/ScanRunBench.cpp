// The scanner-fed run over generated two-page sheets at 200 dpi with the
// MariaDB server: every sheet is queued before the clock starts, then the
// run identifies, matches, files, cuts and records them. Goal: 25 sheets/s.
//
// Server: see BenchCommon.h.
// Usage: scanrun_bench [sheets]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../../tests/SheetFixture.h"
#include "element/Examination.h"
#include "ui/scan/run/ScannedSheetsRun.h"
#include "ui/scan/run/bench/BenchCommon.h"

namespace fs = std::filesystem;

using runbench::Counter;

// Fills a spool folder and the run's queue with rendered sheets, closes the queue, then times one
// call of ScannedSheetsThreadProc on this thread. Drawing and JPEG writing are done before the
// clock starts, so the rate covers the run alone. The process id goes into both the folder name
// and the database name, which keeps two benches started together apart. Database and folder are
// removed after the run has returned.
int main(int argc, char** argv) {
    // Text that is not a number becomes 0: nothing is queued and the goal is missed.
    const int sheets = argc > 1 ? std::atoi(argv[1]) : 2000;
    const fs::path root = fs::temp_directory_path() / ("karvelo-scanrun-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "cuts");
    fs::create_directories(root / "save" / "temp");

    CMySQLOperation op;
    CString db;
    db.Format("bench_scanrun_%d", static_cast<int>(::getpid()));
    if (!runbench::CreateBenchDatabase(op, db))
        return 1;

    sheetgen::Generator gen(200);
    fixture::Subject subject(gen, fixture::TwoPageLayout(sheetgen::kAdmission), 1,
                             (root / "cuts" / "subject").string());
    CScanConfig config;
    config.m_saveFolder = (root / "save").string();
    subject.course->SetScanConfig(config);
    subject.course->SetIsVirtualCut(0);
    CExamination exam("Bench", db, "G1");
    exam.SetCutPath((root / "cuts").string(), 0);

    Counter counter;
    // The record borrows plain pointers to the exam, subject and counter on this stack frame. That
    // works because the run is called below and returns before they go out of scope.
    auto param = std::make_shared<CRecognitionThreadParam>();
    param->exam = &exam;
    param->course = subject.course.get();
    param->dataset = subject.dataset.get();
    param->database = op;
    param->resultTable = "sx_lk_result_info";
    param->errorTable = "sx_lk_error_info";
    param->virtualCut = 0;
    param->observer = &counter;
    param->flags->idle = 0;

    std::printf("writing %d sheets ...\n", sheets);
    // The fixed seed gives the same random sequence on each start, so rates can be compared.
    std::mt19937 rng(2027);
    sheetgen::PageTruth truth;
    const fs::path temp = root / "save" / "temp";
    // Rendered once and copied for each sheet, as no admission number is drawn on it; just the
    // first page differs.
    const cv::Mat second = gen.RenderFilled(subject.layout[1], rng, sheetgen::Degradation(), truth, "", 0.0);
    sheetgen::WriteImage((root / "second.jpg").string(), second, 85);
    for (int i = 0; i < sheets; ++i) {
        // Gives each sheet its own eight-digit number: sheet 0 gets 40000000, sheet 1999 gets
        // 40001999.
        const std::string admission = std::to_string(40000000 + i);
        const cv::Mat first =
            gen.RenderFilled(subject.layout[0], rng, sheetgen::Degradation(), truth, admission, 0.0);
        const fs::path a = temp / ("T" + std::to_string(i) + "_1.jpg"),
                       b = temp / ("T" + std::to_string(i) + "_2.jpg");
        sheetgen::WriteImage(a.string(), first, 85);
        fs::copy_file(root / "second.jpg", b);
        // The two pages of a sheet go in next to each other, first page first.
        param->scanQueue->Push(a.string().c_str());
        param->scanQueue->Push(b.string().c_str());
    }
    // Has to come before the run, since this thread is busy inside it and could not close the
    // queue later.
    param->scanQueue->MarkAcquisitionOver();

    const auto start = std::chrono::steady_clock::now();
    const int rc = ScannedSheetsThreadProc(param);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = sheets / seconds;
    // 2000 sheets in 80 s make exactly 25.0 and still count as reaching the goal.
    std::printf("scanner-fed run: %d sheets (%d results, %d errors) in %.2f s = %.1f sheets/s (goal 25) %s\n",
                sheets, counter.results.load(), counter.errors.load(), seconds, rate,
                rc == 0 && rate >= 25 && counter.results == sheets ? "ok" : "BELOW GOAL OR FAILED");

    runbench::DropBenchDatabase(op, db);
    fs::remove_all(root);
    return rc == 0 && rate >= 25 ? 0 : 1;
}
