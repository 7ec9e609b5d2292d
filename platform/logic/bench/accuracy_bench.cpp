// Accuracy of the bubble reading over generated sheets: every bubble counted
// as read right, doubtful (fill inside the doubt band) or silent error (wrong
// and outside the band), for clean and degraded sheets.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>

#include "SheetGen.h"
#include "logic/KarveloLogic.h"
#include "logic/Params.h"

namespace {

struct Tally {
    long right = 0, doubtful = 0, silent = 0, digitsRight = 0, digitsUnread = 0, digitsWrong = 0,
         failedSheets = 0, sheets = 0;
    long byStyle[5][3] = {};  // style x {right, doubtful, silent}
    void Add(const Tally& o) {
        right += o.right, doubtful += o.doubtful, silent += o.silent, digitsRight += o.digitsRight,
            digitsUnread += o.digitsUnread, digitsWrong += o.digitsWrong, failedSheets += o.failedSheets,
            sheets += o.sheets;
        for (int s = 0; s < 5; ++s)
            for (int k = 0; k < 3; ++k)
                byStyle[s][k] += o.byStyle[s][k];
    }
    long Bubbles() const { return right + doubtful + silent; }
};

void RunSheets(int dpi, double strength, int count, unsigned seed, const std::string& format, Tally& tally) {
    sheetgen::Generator gen(dpi);
    const auto layout = sheetgen::StandardLayout(2, true, 60);
    std::vector<cv::Mat> blanks = {gen.RenderBlank(layout[0]), gen.RenderBlank(layout[1])};
    CTempletDataset ds;
    gen.BuildDataset(&ds, {layout}, {blanks});
    if (templet_processing(&ds, 0) != 0) {
        std::fprintf(stderr, "template preparation failed\n");
        std::exit(1);
    }
    const LogicParams params = CurrentLogicParams();
    std::mt19937 rng(seed);
    const auto dir = std::filesystem::temp_directory_path() / ("karvelo-acc-" + std::to_string(seed));
    std::filesystem::create_directories(dir);
    for (int s = 0; s < count; ++s) {
        const auto d = sheetgen::Degradation::Random(rng, strength);
        char admission[16];
        std::snprintf(admission, sizeof admission, "%08u", static_cast<unsigned>(rng() % 100000000));
        sheetgen::SheetTruth truth;
        auto* paths = new std::wstring[2];
        for (int p = 0; p < 2; ++p) {
            sheetgen::PageTruth pt;
            cv::Mat page = gen.RenderFilled(layout[p], rng, d, pt, admission);
            truth.pages.push_back(pt);
            char name[32];
            std::snprintf(name, sizeof name, "p%d.%s", p, format.c_str());
            const std::string file = (dir / name).string();
            sheetgen::WriteImage(file, page, 80);
            paths[p] = std::wstring(file.begin(), file.end());
        }
        ++tally.sheets;
        if (dataset_loading_sheets(&ds, 2, paths) != 0 ||
            (ds.loadedSheets->templateIndex = 0, sheet_processing(&ds, 0, L"")) != 0) {
            ++tally.failedSheets;
            delete[] paths;
            dataset_releasing_sheets(&ds);
            continue;
        }
        delete[] paths;
        const CSheetResult& res = *ds.loadedSheets->sheetResult;
        const auto items = truth.AllItems();
        for (size_t i = 0; i < items.size() && static_cast<int>(i) < res.itemCount; ++i) {
            const auto& it = items[i];
            if (it.regionKind == 2) {
                for (size_t c = 0; c < it.digits.size(); ++c) {
                    const int got = c < res.digitValues[i].size() ? res.digitValues[i][c] : -1;
                    if (got == it.digits[c])
                        ++tally.digitsRight;
                    else if (got < 0)
                        ++tally.digitsUnread;
                    else
                        ++tally.digitsWrong;
                }
                continue;
            }
            for (size_t o = 0; o < it.marked.size(); ++o) {
                const float f = res.fillValues[i][o];
                const bool inBand =
                    f >= params.objective_min_threshold && f <= params.objective_max_threshold;
                const bool marked = res.marks[i][o] != 0;
                int k = inBand ? 1 : (marked == (it.marked[o] != 0) ? 0 : 2);
                (k == 0 ? tally.right : k == 1 ? tally.doubtful : tally.silent)++;
                tally.byStyle[it.styles[o]][k]++;
            }
        }
        dataset_releasing_sheets(&ds);
    }
    releasing_dataset(&ds);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    const long target = argc > 1 ? std::atol(argv[1]) : 500000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 2;
    cv::setNumThreads(1);
    struct Condition {
        const char* name;
        int dpi;
        double strength;
        const char* format;
        double share;
    };
    const Condition conditions[] = {{"clean 200dpi jpg", 200, 0.0, "jpg", 0.25},
                                    {"degraded 200dpi jpg", 200, 1.0, "jpg", 0.30},
                                    {"degraded 150dpi jpg", 150, 1.0, "jpg", 0.15},
                                    {"degraded 300dpi tif", 300, 1.0, "tif", 0.15},
                                    {"mild 200dpi tif", 200, 0.5, "tif", 0.15},
                                    // Beyond the specified range (4.5 degrees, heavier blur and noise).
                                    {"harsh 200dpi jpg", 200, 1.5, "jpg", 0.05}};
    const long perSheet = 80 + 2 + 2 + 240 + 300;
    std::printf("%-22s %7s %9s %9s %9s %8s %7s %9s %8s\n", "condition", "sheets", "bubbles", "right",
                "doubtful", "silent", "failed", "digits ok", "digit?/x");
    Tally total;
    const char* styles[] = {"blank", "filled", "light", "erased", "dot"};
    Tally styleTotal;
    for (const Condition& c : conditions) {
        const int sheets = static_cast<int>(target * c.share / perSheet) + 1;
        std::vector<Tally> parts(threads);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                RunSheets(c.dpi, c.strength, sheets / threads + (t < sheets % threads),
                          1000 * c.dpi + 17 * t + static_cast<unsigned>(c.strength * 10), c.format, parts[t]);
            });
        for (auto& th : pool)
            th.join();
        Tally sum;
        for (const Tally& p : parts)
            sum.Add(p);
        std::printf("%-22s %7ld %9ld %9ld %8.3f%% %8ld %7ld %9ld %4ld/%ld\n", c.name, sum.sheets,
                    sum.Bubbles(), sum.right, 100.0 * sum.doubtful / std::max(1L, sum.Bubbles()), sum.silent,
                    sum.failedSheets, sum.digitsRight, sum.digitsUnread, sum.digitsWrong);
        total.Add(sum);
    }
    std::printf("%-22s %7ld %9ld %9ld %8.3f%% %8ld %7ld %9ld %4ld/%ld\n", "total", total.sheets,
                total.Bubbles(), total.right, 100.0 * total.doubtful / std::max(1L, total.Bubbles()),
                total.silent, total.failedSheets, total.digitsRight, total.digitsUnread, total.digitsWrong);
    std::printf("\nby mark style (all conditions): right / doubtful / silent\n");
    for (int s = 0; s < 5; ++s)
        std::printf("  %-7s %9ld %9ld %9ld\n", styles[s], total.byStyle[s][0], total.byStyle[s][1],
                    total.byStyle[s][2]);
    return total.silent == 0 ? 0 : 1;
}
