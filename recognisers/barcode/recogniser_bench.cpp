// Throughput of the recognisers: barcodes read per second (Zebrin through
// dlopen, on a 1000 x 400 page) and digits classified per second (Tesslar on
// the held-out digit fixture).  Run by hand from the bin folder.
#include <dlfcn.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recognisers/barcode/Zebrin.h"
#include "recognisers/chars/Tesslar.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures each recogniser for about three seconds, with the preparation of its input kept outside
// the timed loop. Returns 1 when the library, the encoder or the digit sheet is not available.
int main() {
    // The program's own folder, so the library is found whatever the working directory is.
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    void* zebrin = dlopen((bin / "libZebrin.so").c_str(), RTLD_NOW);
    if (!zebrin) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto read = reinterpret_cast<BarcodeReadFn>(dlsym(zebrin, "BarcodeRead"));
    // The process number keeps two runs at the same time from sharing a file.
    const fs::path png = fs::temp_directory_path() / ("bench-barcode-" + std::to_string(getpid()) + ".png");
    const std::string cmd = "zint -b 20 --notext --quietzones --scale=1 -d 'KV2024-08150042' -o '" +
                            png.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "zint failed\n");
        return 1;
    }
    const cv::Mat symbol = cv::imread(png.string(), cv::IMREAD_GRAYSCALE);
    fs::remove(png);
    cv::Mat page(400, 1000, CV_8U, cv::Scalar(255));
    // page(...) is a view, so the copy lands in the page itself. The symbol must fit: at most 800
    // wide and 300 high from this corner.
    symbol.copyTo(page(cv::Rect(200, 100, symbol.cols, symbol.rows)));
    cv::GaussianBlur(page, page, cv::Size(3, 3), 0.8);

    int reads = 0, ok = 0;
    auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(3)) {
        BarcodeResult r{};
        // Adds 1 for a successful read and 0 otherwise; the rate counts all reads, and the printed
        // "of" shows how many succeeded.
        ok += read(page.data, page.cols, page.rows, &r) == ZEBRIN_READ;
        ++reads;
    }
    // Measured again, because the last read runs past the three seconds; dividing by a flat 3
    // would overstate the rate.
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("barcodes: %.1f reads/s on a %dx%d page (%d of %d read)\n", reads / secs, page.cols,
                page.rows, ok, reads);

    const cv::Mat sheet = cv::imread(KARVELO_SOURCE_DIR "/recognisers/chars/tests/data/heldout_digits.png",
                                     cv::IMREAD_GRAYSCALE);
    if (sheet.empty())
        return 1;
    // Loads the dictionaries from the program's folder before the first Recog call and outside the
    // timing.
    ReadDics(bin.c_str());
    std::vector<std::vector<unsigned char>> cells;
    // Cuts 500 cells of 40 x 40 from the sheet, one row of 50 for each digit: digit 3, sample 2
    // starts at row 120, column 80.
    for (int d = 0; d < 10; ++d)
        for (int k = 0; k < 50; ++k) {
            std::vector<unsigned char> px(40 * 40);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    px[y * 40 + x] = sheet.at<uint8_t>(d * 40 + y, k * 40 + x) < 128;
            cells.push_back(std::move(px));
        }
    long digits = 0;
    start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(3)) {
        for (const auto& px : cells) {
            // Size and results go by pointer, so each call gets its own fresh variables.
            int w = 40, h = 40;
            char best, accepted;
            float score;
            Recog(px.data(), &w, &h, &best, &accepted, &score);
        }
        // The clock is asked after each full pass, so the count grows in steps of 500.
        digits += static_cast<long>(cells.size());
    }
    secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("digits: %.0f classified/s (40x40 cells)\n", digits / secs);
    ReleaseDics();
    dlclose(zebrin);
    return 0;
}
