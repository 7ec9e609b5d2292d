// The runs over a folder with the MariaDB server, on generated sheets at
// 200 dpi written before the clock starts:
// - the folder run over two-page sheets, every tenth with its pages swapped
//   on one reading thread and on one per core, side by side (goal: 20
//   sheets/s on one thread, 5x that on 8 cores);
// - the page-code run over one six-page sheet of three two-page leaves lying
//   in the order 3, 1, 2, which it puts in order and reads (goal: 2 s).
//
// Server: see BenchCommon.h.
// Usage: folderrun_bench [sheets [threads,threads,...]]
//   (default: one thread, then one per core; the scaling is last over first)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "../../tests/SheetFixture.h"
#include "../tests/LeafSubject.h"
#include "element/Examination.h"
#include "ui/scan/run/PageCodeRun.h"
#include "ui/scan/run/ScannedSheetsRun.h"
#include "ui/scan/run/SheetPool.h"
#include "ui/scan/run/bench/BenchCommon.h"

namespace fs = std::filesystem;

namespace {

using runbench::Counter;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

RecognitionThreadParamPtr Param(CExamination& exam, CCourse* course, CTempletDataset* dataset,
                                const CMySQLOperation& op, Counter& counter, const fs::path& folder) {
    auto param = std::make_shared<CRecognitionThreadParam>();
    param->exam = &exam;
    param->course = course;
    param->dataset = dataset;
    param->database = op;
    param->resultTable = "sx_lk_result_info";
    param->errorTable = "sx_lk_error_info";
    param->virtualCut = 0;
    param->observer = &counter;
    param->folderPath = folder.string().c_str();
    param->flags->idle = 0;
    return param;
}

// The folder run over `sheets` two-page sheets. True when it met its goal.
bool FolderRun(int sheets, std::vector<int> threadCounts, const fs::path& root, CExamination& exam,
               const CMySQLOperation& op) {
    sheetgen::Generator gen(200);
    fixture::Subject subject(gen, fixture::TwoPageLayout(sheetgen::kAdmission), 1,
                             (root / "cuts" / "folder").string());
    subject.course->SetIsVirtualCut(0);
    const fs::path folder = root / "folder";
    fs::create_directories(folder);
    std::printf("writing %d sheets ...\n", sheets);
    std::mt19937 rng(2028);
    sheetgen::PageTruth truth;
    const cv::Mat second = gen.RenderFilled(subject.layout[1], rng, sheetgen::Degradation(), truth, "", 0.0);
    sheetgen::WriteImage((root / "second.jpg").string(), second, 85);
    for (int i = 0; i < sheets; ++i) {
        const cv::Mat first = gen.RenderFilled(subject.layout[0], rng, sheetgen::Degradation(), truth,
                                               std::to_string(41000000 + i), 0.0);
        const bool swapped = i % 10 == 9;
        const fs::path a = folder / (std::to_string(2 * i + (swapped ? 2 : 1)) + ".jpg");
        const fs::path b = folder / (std::to_string(2 * i + (swapped ? 1 : 2)) + ".jpg");
        sheetgen::WriteImage(a.string(), first, 85);
        fs::copy_file(root / "second.jpg", b);
    }
    // The same folder on one reading thread and on one per core, each into
    // tables of its own, side by side.
    const int cores = scanrun::RunThreadCount(0);
    if (threadCounts.empty())
        threadCounts = {1, cores};
    struct Pass {
        int threads;
        double seconds = 0, rate = 0;
        bool ok = false;
    };
    std::vector<Pass> passes;
    for (int threads : threadCounts)
        passes.push_back({threads});
    for (Pass& pass : passes) {
        Counter counter;
        RecognitionRunCounts counts;
        auto param = Param(exam, subject.course.get(), subject.dataset.get(), op, counter, folder);
        param->runThreads = pass.threads;
        param->resultTable.Format("sx_lk_t%d_result_info", pass.threads);
        param->errorTable.Format("sx_lk_t%d_error_info", pass.threads);
        const auto start = std::chrono::steady_clock::now();
        const int rc = FolderRecognitionThreadProc(param, &counts);
        pass.seconds = Seconds(start);
        pass.rate = sheets / pass.seconds;
        pass.ok = rc == 0 && counter.results == sheets;
        std::printf("folder run, %d thread%s: %d sheets, a tenth swapped (%d results, %d errors) in %.2f s = "
                    "%.1f sheets/s %s\n",
                    pass.threads, pass.threads == 1 ? "" : "s", sheets, counter.results.load(),
                    counter.errors.load(), pass.seconds, pass.rate, pass.ok ? "" : "FAILED");
        // Milliseconds a sheet, by stage.
        const auto ms = [&](const std::atomic<long long>& ns) { return ns.load() / 1e6 / sheets; };
        std::printf("  per sheet: read %.2f ms CPU (%.2f wall) on the readers; committing thread %.2f ms CPU, "
                    "waiting for reads %.2f, lock %.2f, match %.2f, cut %.2f (%.2f CPU), row and commit %.2f\n",
                    ms(counts.readCpu), ms(counts.readWall), ms(counts.commitCpu), ms(counts.waitWall),
                    ms(counts.lockWall), ms(counts.matchWall), ms(counts.cutWall), ms(counts.cutCpu),
                    ms(counts.rowWall));
    }
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    const Pass& first = passes.front();
    const Pass& last = passes.back();
    const double scaling = last.rate / first.rate;
    // The goal: 20 sheets/s on one thread, 5x that on 8 threads (in proportion on fewer).
    const int most = std::min(last.threads, cores);
    const double goal = most >= 8 ? 5.0 : 5.0 * most / 8.0;
    bool ok = first.rate >= 20 && scaling >= goal;
    for (const Pass& pass : passes)
        ok = ok && pass.ok;
    std::printf("folder run: %d thread%s %.1f sheets/s, %d threads %.1f sheets/s, scaling %.2fx (goal 20 "
                "sheets/s and %.2fx on %d threads; load average %.2f %.2f %.2f) %s\n",
                first.threads, first.threads == 1 ? "" : "s", first.rate, last.threads, last.rate, scaling, goal,
                most, load[0], load[1], load[2], ok ? "ok" : "BELOW GOAL OR FAILED");
    return ok;
}

// The page-code run over one scrambled six-page sheet. True when it met its goal.
bool ScrambledSheet(const fs::path& root, CExamination& exam, const CMySQLOperation& op) {
    sheetgen::Generator gen(200);
    leafsubject::LeafSubject subject(gen, sheetgen::kAdmission, 3, root / "template",
                                     (root / "cuts" / "leaves").string());
    if (!subject.failure.empty()) {
        std::fprintf(stderr, "template not drawn: %s\n", subject.failure.c_str());
        return false;
    }
    const fs::path folder = root / "leaves";
    fs::create_directories(folder);
    std::mt19937 rng(2029);
    int file = 0;
    for (int code : {3, 1, 2}) {
        subject.WriteLeaf(gen, rng, {"42000001", code}, folder,
                          {std::to_string(file + 1) + ".jpg", std::to_string(file + 2) + ".jpg"});
        file += 2;
    }
    Counter counter;
    auto param = Param(exam, subject.course.get(), subject.dataset.get(), op, counter, folder);
    const auto start = std::chrono::steady_clock::now();
    RecognitionRunCounts counts;
    const int rc = FolderPageCodeRecognitionThreadProc(param, &counts);
    const double seconds = Seconds(start);
    const bool ok = rc == 0 && seconds <= 2.0 && counter.results == 1;
    std::printf(
        "page-code run: one six-page sheet, leaves 3,1,2 (%d results, %d errors, %d reads) in %.2f s "
        "(goal 2 s) %s\n",
        counter.results.load(), counter.errors.load(), counts.sheetLoads.load(), seconds,
        ok ? "ok" : "ABOVE GOAL OR FAILED");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int sheets = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::vector<int> threadCounts;
    if (argc > 2) {
        std::stringstream list(argv[2]);
        for (std::string item; std::getline(list, item, ',');)
            if (const int n = std::atoi(item.c_str()); n > 0)
                threadCounts.push_back(n);
    }
    const fs::path root =
        fs::temp_directory_path() / ("karvelo-folderrun-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "cuts");

    CMySQLOperation op;
    CString db;
    db.Format("bench_folderrun_%d", static_cast<int>(::getpid()));
    if (!runbench::CreateBenchDatabase(op, db))
        return 1;

    CExamination exam("Bench", db, "G1");
    exam.SetCutPath((root / "cuts").string(), 0);
    const bool folder = FolderRun(sheets, threadCounts, root, exam, op);
    const bool scrambled = ScrambledSheet(root, exam, op);

    runbench::DropBenchDatabase(op, db);
    fs::remove_all(root);
    return folder && scrambled ? 0 : 1;
}
