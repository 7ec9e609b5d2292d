// Sheets per second through the engine on one core: load (JPEG decode and
// deskew), register and review, and score, at 200 and 300 dpi, on rendered
// sheets with random answers, shifts, small turns, blur and noise. Also
// counts the answers that differ from what was rendered.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>

#include "../tests/DemoSheets.h"
#include "sheetmodel/engine/Plintor.h"

namespace fs = std::filesystem;
using namespace demosheets;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) {
    // The double keeps fractions of a millisecond, which the short scoring step needs.
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Segment q of an answer text.
std::string Segment(const char* text, int q) {
    // Steps past each earlier '[' before searching again, or strchr would find the same one: for
    // "[A][B,C]" and q = 1 it returns "[B,C]". With too few segments the result is empty, which
    // never equals an AnswerText, since that has at least its two brackets, so the answer counts
    // as wrong.
    const char* p = text;
    for (int i = 0; i <= q; ++i) {
        p = strchr(p, '[');
        if (!p)
            return {};
        if (i < q)
            ++p;
    }
    const char* end = strchr(p, ']');
    return end ? std::string(p, size_t(end - p + 1)) : std::string(p);
}

}  // namespace

int main() {
    // Keeps OpenCV from spreading work over threads, since the figures are given for one core.
    cv::setNumThreads(1);
    // The demo program is expected in the same directory as this executable, whatever the current
    // directory is.
    const fs::path demo = fs::read_symlink("/proc/self/exe").parent_path() / "sheetmodel-demo";
    // The fixed seed gives repeated runs of one build the same sheets, so their timings can be
    // compared.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> shift(-20, 20), turn(-0.6, 0.6), blur(0.3, 1.0);
    const int kSheets = 20;
    for (int dpi : {200, 300}) {
        const double scale = dpi / 150.0;
        const fs::path dir = fs::temp_directory_path() / ("sheet_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const cv::Mat barcode = Barcode(dir, scale);
        cv::imwrite((dir / "blank.png").string(), RenderSheet(scale, {}, barcode, false));
        std::ofstream(dir / "layout.txt") << LayoutText(scale, barcode.size());
        // The model is drawn by the demo in a process of its own; the engine in this process only
        // loads the stored files.
        if (RunProgram({demo.string(), "create", (dir / "work").string(), "Bench",
                        (dir / "blank.png").string(), (dir / "layout.txt").string()},
                       dir / "create.log") != 0 ||
            !WriteKey(dir / "key.txt")) {
            std::fprintf(stderr, "cannot draw the model at %d dpi\n", dpi);
            return 1;
        }
        std::vector<Answers> truth;
        std::vector<std::string> files;
        for (int s = 0; s < kSheets; ++s) {
            // Questions 1 to 5 get exactly one option. The other three get each option with even
            // chance, in rising order, and may stay blank, which AnswerText gives as "[]".
            Answers answers(8);
            for (int q = 0; q < 8; ++q)
                if (q < 5)
                    answers[size_t(q)] = {int(rng() % 4)};
                else
                    for (int o = 0; o < 4; ++o)
                        if (rng() % 2)
                            answers[size_t(q)].push_back(o);
            truth.push_back(answers);
            files.push_back((dir / ("sheet" + std::to_string(s) + ".jpg")).string());
            cv::imwrite(files.back(),
                        Degrade(RenderSheet(scale, answers, barcode, true), shift(rng) * scale,
                                shift(rng) * scale, turn(rng), blur(rng) * scale, 5, unsigned(s)),
                        {cv::IMWRITE_JPEG_QUALITY, 85});
        }

        ME_SystemInit();
        const std::string models = (dir / "work" / "models").string(),
                          images = (dir / "work" / "images").string();
        // The order matters: paths before the model list, the list before loading by index, and
        // model and key before the first review.
        ME_SetWorkPath(".", models.c_str(), images.c_str(), nullptr, dir.c_str(), "bench");
        ME_LoadExamPaperModelList();
        if (ME_LoadExamPaperModelByIndex(0) != 0 || ME_LoadKeyDataFile((dir / "key.txt").c_str()) != 1) {
            std::fprintf(stderr, "cannot load the model at %d dpi\n", dpi);
            return 1;
        }
        ME_SetOMRRecogThreshold(6);
        double load = 0, review = 0, score = 0;
        int failed = 0, wrong = 0, answers = 0;
        const auto start = Clock::now();
        for (int s = 0; s < kSheets; ++s) {
            const char* pages[] = {files[size_t(s)].c_str()};
            const int ids[] = {1};
            const auto t0 = Clock::now();
            ME_LoadImageFile(pages, 1, 1);
            const auto t1 = Clock::now();
            const int reviewed = ME_ReviewExamPaper(ids, 1, 0);
            const auto t2 = Clock::now();
            ME_ExamPaperScore(1);
            const auto t3 = Clock::now();
            // Times are added before the result is checked, so a sheet that fails to register
            // still counts in the averages.
            load += Ms(t0, t1);
            review += Ms(t1, t2);
            score += Ms(t2, t3);
            // The return value is the instance id plus one, as the demo's Review also reads it. 2
            // therefore means instance 1, the one scored above.
            if (reviewed != 2) {
                ++failed;
                continue;
            }
            for (int q = 0; q < 8; ++q) {
                // Block 1 holds questions 1 to 5 and block 2 the rest, each with its own
                // ResultText: q = 6 is segment 1 of block 2. The blocks are read from the active
                // page, so this has to happen before the next sheet is loaded.
                const BlockModel* block = ME_GetBlockAtActivePageByID(q < 5 ? 1 : 2);
                ++answers;
                wrong +=
                    Segment(block->ResultText, q < 5 ? q : q - 5) != AnswerText(truth[size_t(s)][size_t(q)]);
            }
        }
        // The total also covers the comparison of answers, so it is a little more than the three
        // stages added up.
        const double total = Ms(start, Clock::now());
        // Ends the engine session before the next resolution starts its own with ME_SystemInit.
        ME_SystemDestroy();
        std::printf(
            "%d dpi: %d sheets, %d not registered, %d of %d answers wrong; per sheet load %.1f ms, "
            "register+review %.1f ms, score %.2f ms: %.1f sheets/s on one core\n",
            dpi, kSheets, failed, wrong, answers, load / kSheets, review / kSheets, score / kSheets,
            1000.0 * kSheets / total);
        fs::remove_all(dir);
    }
    return 0;
}
