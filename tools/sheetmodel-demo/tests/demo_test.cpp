// The engine end to end through sheetmodel-demo and the real recognisers:
// a model drawn over a rendered blank, a key file, then filled sheets that
// were moved, turned, blurred and saved as noisy JPEG files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "DemoSheets.h"

namespace fs = std::filesystem;
using namespace demosheets;

namespace {

// The process id keeps test runs side by side apart, and the destructor removes the folder even
// when an ASSERT leaves the test early.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("sheetmodel_demo_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// A file that is missing reads as an empty string, so the test fails on the comparison and shows
// what it expected. Binary mode keeps the bytes as written.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The demo is run as a separate program, once to create the model and twice to review the same
// three sheets, and its files are then compared with what was drawn.
TEST(SheetModelDemo, DrawsReviewsAndScoresRenderedSheets) {
    TempDir dir;
    const cv::Mat barcode = Barcode(dir.path, 1.0);
    // Without zint the barcode is empty and the test fails here, before a sheet with no barcode
    // could confuse the later checks.
    ASSERT_FALSE(barcode.empty());
    cv::imwrite((dir.path / "blank.png").string(), RenderSheet(1.0, {}, barcode, false));
    std::ofstream(dir.path / "layout.txt") << LayoutText(1.0, barcode.size());
    // The program is looked for in the current directory, so the test has to be started from where
    // it was built.
    const std::string demo = (fs::current_path() / "sheetmodel-demo").string();
    ASSERT_EQ(RunProgram({demo, "create", (dir.path / "work").string(), "Maths",
                          (dir.path / "blank.png").string(), (dir.path / "layout.txt").string()},
                         dir.path / "create.log"),
              0)
        << ReadAll(dir.path / "create.log");
    ASSERT_TRUE(WriteKey(dir.path / "key.txt"));

    struct Sheet {
        Answers answers;
        double dx, dy, degrees;
    } sheets[] = {
        {KeyAnswers(), 7, 5, 0.5},
        {{{1}, {2}, {}, {3}, {0}, {0}, {1, 2}, {1, 2, 3}}, -12, 9, -0.5},
        {{{0, 1}, {2}, {1}, {3}, {}, {0, 2}, {}, {2, 3}}, 3, -8, 0.3},
    };
    std::vector<std::string> args = {demo,
                                     "review",
                                     (dir.path / "work").string(),
                                     "Maths",
                                     (dir.path / "key.txt").string(),
                                     (dir.path / "out").string(),
                                     "6"};
    for (size_t s = 0; s < std::size(sheets); ++s) {
        const fs::path path = dir.path / ("sheet" + std::to_string(s + 1) + ".jpg");
        const cv::Mat page = RenderSheet(1.0, sheets[s].answers, barcode, true);
        cv::imwrite(path.string(),
                    Degrade(page, sheets[s].dx, sheets[s].dy, sheets[s].degrees, 0.8, 5, unsigned(s + 1)),
                    {cv::IMWRITE_JPEG_QUALITY, 80});
        args.push_back(path.string());
    }
    // Once as the sheets come, once with each grid block corrected on its own.
    std::vector<std::string> refined = args;
    // Index 5 is the output directory, counting the program name as 0. The flag goes in at 7,
    // right after the threshold and before the first sheet, the one place where the demo looks for
    // it.
    refined[5] = (dir.path / "refined").string();
    refined.insert(refined.begin() + 7, "--refine");
    // Exit code 0 also shows that no sheet failed to load or to be recognised, so the files read
    // below belong to this run.
    ASSERT_EQ(RunProgram(args, dir.path / "review.log"), 0) << ReadAll(dir.path / "review.log");
    ASSERT_EQ(RunProgram(refined, dir.path / "refined.log"), 0) << ReadAll(dir.path / "refined.log");

    for (const char* outDir : {"out", "refined"})
        for (size_t s = 0; s < std::size(sheets); ++s) {
            const std::string stem = "sheet" + std::to_string(s + 1);
            const std::string result = ReadAll(dir.path / outDir / (stem + ".result.txt"));
            SCOPED_TRACE(std::string(outDir) + "/" + stem + "\n" + result);
            // A single-choice question keeps one mark: of two equally filled boxes, the first.
            Answers kept = sheets[s].answers;
            // For the third sheet {0, 1} becomes {0}, which is also the key, so question 1 earns
            // full marks. The multiple-choice questions keep all their marks, and the scores
            // further down are worked out from the same shortened list.
            for (int q = 0; q < 5; ++q)
                if (kept[size_t(q)].size() > 1)
                    kept[size_t(q)].resize(1);
            for (int q = 0; q < 8; ++q) {
                const std::string answer = AnswerText(kept[size_t(q)]);
                // The tabs around the number keep question 1 from matching inside a longer number,
                // and the "(" ties the match to the end of the answer text.
                EXPECT_NE(result.find("\t" + std::to_string(q + 1) + "\t" + answer + "("), std::string::npos)
                    << "question " << q + 1 << " " << answer;
            }
            EXPECT_NE(result.find("BARCODE:K2026X"), std::string::npos);
            EXPECT_TRUE(
                fs::exists(dir.path / "out" / (stem + "_1_1_1.jpg")));  // the written answer, cut and saved

            // The score report, computed here from the key's rules.
            float total = 0, full = 0;
            std::string expected;
            char line[128];
            for (int q = 0; q < 8; ++q) {
                const float score = ExpectedScore(q, kept[size_t(q)]), itemFull = q < 5 ? 2.f : 4.f;
                // Three cases: full marks, part of them, none. The words are given as raw bytes
                // because the report is compared byte for byte.
                const char* verdict = score >= itemFull ? "\xd5\xfd\xc8\xb7"
                                      : score > 0       ? "\xb2\xbf\xb7\xd6\xd5\xfd\xc8\xb7"
                                                        : "\xb4\xed\xce\xf3";
                snprintf(line, sizeof line, "1\t%d\t%5.1f/%5.1f\t%s\n", q + 1, double(score),
                         double(itemFull), verdict);
                expected += line;
                total += score;
                full += itemFull;
            }
            // The buffer is used again for the closing line with the sums, where full is 5 * 2 + 3
            // * 4 = 22.
            snprintf(line, sizeof line, "\xd2\xb3%d\xba\xcf\xbc\xc6%d\xcc\xe2\t%5.1f/%5.1f\n", 1, 8,
                     double(total), double(full));
            // The whole file is compared, so an extra line, another order of questions or a change
            // in number width fails the test.
            EXPECT_EQ(ReadAll(dir.path / outDir / (stem + ".score.txt")), expected + line);
        }
}
