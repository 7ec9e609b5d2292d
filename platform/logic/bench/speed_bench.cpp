// Speed of sheet reading on one thread, decode included: A4 sheets per
// second at 200 and 300 dpi, greyscale JPEG and TIFF and 1-bit TIFF, and the
// memory a reading thread holds; beside it the rate of decoding the same
// files alone (read and decode to grey), and reading's share of it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <unistd.h>

#include "SheetGen.h"
#include "logic/KarveloLogic.h"

namespace {

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == field) {
            in >> value;
            return value;
        }
        in.ignore(1 << 20, '\n');
    }
    return 0;
}

long RssKb() {
    return StatusKb("VmRSS:");
}

// Resets the peak resident size, so that each case measures its own peak.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Row {
    double decodesPerSecond;
    double sheetsPerSecond;
    double msPerSheet;
    long rssGrowthKb;
};

// bilevel: the threshold of a 1-bit scan (0: grey).
Row Measure(int dpi, const std::string& format, bool allAnchors, int bilevel, int sheets) {
    const long base = RssKb();
    ResetPeak();
    sheetgen::Generator gen(dpi);
    const auto layout = sheetgen::StandardLayout(1, allAnchors, 120);
    CTempletDataset ds;
    gen.BuildDataset(&ds, {layout}, {{gen.RenderBlank(layout[0])}});
    templet_processing(&ds, 0);
    std::mt19937 rng(dpi);
    const auto dir = std::filesystem::temp_directory_path() / ("karvelo-speed-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const int distinct = 8;
    std::vector<std::wstring> files;
    for (int i = 0; i < distinct; ++i) {
        sheetgen::PageTruth truth;
        auto d = sheetgen::Degradation::Random(rng, 0.6);
        if (bilevel > 0) {
            // 1-bit scanners threshold an evenly lit page.
            d.bilevel = bilevel;
            d.lighting = 0;
        }
        cv::Mat page = gen.RenderFilled(layout[0], rng, d, truth, "12345678");
        char name[32];
        std::snprintf(name, sizeof name, "s%d.%s", i, format.c_str());
        const std::string file = (dir / name).string();
        sheetgen::WriteImage(file, page, 85);
        files.emplace_back(file.begin(), file.end());
    }
    // Decoding alone: the file read and decoded to grey, as a reading does first.
    long decodedPixels = 0;
    auto decode = [&](int n) {
        std::vector<uchar> bytes;
        for (int s = 0; s < n; ++s) {
            const std::string path(files[s % distinct].begin(), files[s % distinct].end());
            std::ifstream in(path, std::ios::binary | std::ios::ate);
            bytes.resize(static_cast<size_t>(in.tellg()));
            in.seekg(0);
            in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            decodedPixels += cv::imdecode(bytes, cv::IMREAD_GRAYSCALE).total();
        }
    };
    int failures = 0;
    auto run = [&](int n) {
        for (int s = 0; s < n; ++s) {
            auto* paths = new std::wstring[1];
            paths[0] = files[s % distinct];
            if (dataset_loading_sheets(&ds, 1, paths) != 0)
                ++failures;
            delete[] paths;
            ds.loadedSheets->templateIndex = 0;
            if (sheet_processing(&ds, 0, L"") != 0)
                ++failures;
            dataset_releasing_sheets(&ds);
        }
    };
    // One warm-up pass, then the timed runs, the two taking turns so that
    // a change in the machine's load falls on both alike.
    decode(distinct);
    run(distinct);
    double decodeSeconds = 0, seconds = 0;
    for (int done = 0; done < sheets; done += distinct) {
        const int n = std::min(distinct, sheets - done);
        const auto t0 = std::chrono::steady_clock::now();
        decode(n);
        const auto t1 = std::chrono::steady_clock::now();
        run(n);
        const auto t2 = std::chrono::steady_clock::now();
        decodeSeconds += std::chrono::duration<double>(t1 - t0).count();
        seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // Peak of the case less what the process held before it: the dataset,
    // the prepared template and one loaded sheet, i.e. what a reading
    // thread needs (the generator's own pages are counted too).
    const long growth = StatusKb("VmHWM:") - base;
    releasing_dataset(&ds);
    std::filesystem::remove_all(dir);
    if (failures)
        std::printf("  (%d failed readings)\n", failures);
    if (decodedPixels == 0)
        std::printf("  (no page decoded)\n");
    return {sheets / decodeSeconds, sheets / seconds, 1000.0 * seconds / sheets, growth};
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments: sheets per case (400), a case name filter.
    const int sheets = argc > 1 ? std::atoi(argv[1]) : 400;
    const std::string only = argc > 2 ? argv[2] : "";
    cv::setNumThreads(1);
    std::printf("%-34s %10s %10s %10s %10s %14s\n", "case (one core, 120 questions)", "decode/s", "sheets/s",
                "of decode", "ms/sheet", "peak MB/thread");
    struct Case {
        const char* name;
        int dpi;
        const char* format;
        bool allAnchors;
        int bilevel = 0;
    };
    const Case cases[] = {{"200 dpi grey JPEG, corner anchors", 200, "jpg", false},
                          {"200 dpi grey JPEG, all anchor kinds", 200, "jpg", true},
                          {"300 dpi grey JPEG, corner anchors", 300, "jpg", false},
                          {"200 dpi TIFF, corner anchors", 200, "tif", false},
                          {"300 dpi TIFF, corner anchors", 300, "tif", false},
                          {"200 dpi 1-bit TIFF, corner anchors", 200, "tif", false, 170}};
    const long start = RssKb();
    for (const Case& c : cases) {
        if (std::string(c.name).find(only) == std::string::npos)
            continue;
        const Row r = Measure(c.dpi, c.format, c.allAnchors, c.bilevel, sheets);
        std::printf("%-34s %10.1f %10.1f %10.2f %10.2f %14.1f\n", c.name, r.decodesPerSecond,
                    r.sheetsPerSecond, r.sheetsPerSecond / r.decodesPerSecond, r.msPerSheet,
                    r.rssGrowthKb / 1024.0);
    }
    std::printf("process RSS after all cases: %.1f MB (%.1f MB at start)\n", RssKb() / 1024.0,
                start / 1024.0);
    return 0;
}
