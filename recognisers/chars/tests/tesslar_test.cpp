// Tesslar with the shipped dictionaries on held-out handwritten digits, and
// its answers to input it cannot classify.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "recognisers/chars/Tesslar.h"

namespace fs = std::filesystem;

namespace {

// The dictionaries are looked for beside the test executable, so the tests do not depend on the
// working directory. /proc/self/exe ties this to Linux.
fs::path BinFolder() {
    return fs::canonical("/proc/self/exe").parent_path();
}

// The defaults are values that none of the tests expects Recog to write. A '?' or -1 left over
// means that nothing was written, whereas '*' is a refusal.
struct Answer {
    char best = '?', accepted = '?';
    float score = -1;
};

// Recog takes the sizes by pointer, so it is given the addresses of the local copies.
Answer Classify(const std::vector<unsigned char>& px, int w, int h) {
    Answer a;
    Recog(px.data(), &w, &h, &a.best, &a.accepted, &a.score);
    return a;
}

TEST(Tesslar, ReadsHeldOutHandwrittenDigits) {
    // 10 rows of 50 cells of 40 x 40, one row per digit, black ink on white.
    const cv::Mat sheet = cv::imread(KARVELO_TEST_DIR "/tests/data/heldout_digits.png", cv::IMREAD_GRAYSCALE);
    // A sheet that cannot be loaded is an empty Mat and fails here, before the pixel loop reads
    // beyond its data.
    ASSERT_EQ(sheet.cols, 50 * 40);
    ASSERT_EQ(sheet.rows, 10 * 40);
    ASSERT_EQ(ReadDics(BinFolder().c_str()), 0);
    int right = 0, rejected = 0, wrongAccepted = 0, total = 0;
    for (int digit = 0; digit < 10; ++digit)
        for (int k = 0; k < 50; ++k) {
            std::vector<unsigned char> px(40 * 40);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    px[y * 40 + x] = sheet.at<uint8_t>(digit * 40 + y, k * 40 + x) < 128;
            // Each cell goes in as 1 for ink and 0 for paper, row by row.
            const Answer a = Classify(px, 40, 40);
            ++total;
            // The best guess counts as right even when it was rejected, so correct and rejected
            // can overlap in the printed shares.
            right += a.best == '0' + digit;
            rejected += a.accepted == '*';
            wrongAccepted += a.accepted != '*' && a.accepted != '0' + digit;
            EXPECT_GE(a.score, 0.0f);
            EXPECT_LE(a.score, 1.0f);
        }
    ReleaseDics();
    std::printf("held-out digits: %.1f%% correct, %.1f%% rejected, %.1f%% accepted but wrong\n",
                100.0 * right / total, 100.0 * rejected / total, 100.0 * wrongAccepted / total);
    // Whole-number form of 97 per cent: of the 500 cells at least 485 must be right.
    EXPECT_GE(right * 100, 97 * total);
}

TEST(Tesslar, RefusesWhatItCannotClassify) {
    // A bitmap 30 wide and 40 high with a stroke one pixel wide in column 15, rows 5 to 34.
    std::vector<unsigned char> px(30 * 40, 0);
    for (int y = 5; y < 35; ++y)
        px[y * 30 + 15] = 1;

    // Before the dictionaries are read: untrusted, no digit.
    Answer a = Classify(px, 30, 40);
    EXPECT_EQ(a.best, '*');
    EXPECT_EQ(a.accepted, '*');
    EXPECT_EQ(a.score, 0.0f);

    ReadDics(BinFolder().c_str());
    a = Classify(px, 30, 40);
    EXPECT_GE(a.best, '0');
    EXPECT_LE(a.best, '9');

    // An empty bitmap writes nothing.
    a = Classify(px, 0, 40);
    EXPECT_EQ(a.best, '?');
    EXPECT_EQ(a.score, -1);

    // Beyond the 16-bit counters, or no pixels: refused.
    std::vector<unsigned char> big(200 * 200, 0);
    // 40000 pixels exceed 32767, the largest signed 16-bit value.
    EXPECT_EQ(Classify(big, 200, 200).accepted, '*');
    int w = 30, h = 40;
    // A fresh Answer makes sure the '*' comes from this call and not from an earlier one.
    a = Answer{};
    Recog(nullptr, &w, &h, &a.best, &a.accepted, &a.score);
    EXPECT_EQ(a.accepted, '*');
    EXPECT_EQ(Classify(px, -30, 40).accepted, '*');

    // A second release must do no harm, and afterwards Recog must answer as it did before the
    // first reading.
    ReleaseDics();
    ReleaseDics();
    EXPECT_EQ(Classify(px, 30, 40).best, '*');
}

TEST(Tesslar, MissingDictionaryStopsTheReadingThere) {
    const fs::path dir = fs::temp_directory_path() / "tesslar-missing-dict";
    fs::create_directories(dir);
    // Number 003 is left out. ReadDics is still expected to return 0, so that value does not prove
    // that the whole set was read.
    for (const char* name : {"tessdict001.dic", "tessdict002.dic", "tessdict004.dic", "tessdict005.dic"})
        fs::copy_file(BinFolder() / name, dir / name, fs::copy_options::overwrite_existing);
    EXPECT_EQ(ReadDics(dir.c_str()), 0);
    std::vector<unsigned char> px(30 * 40, 0);
    for (int y = 5; y < 35; ++y)
        px[y * 30 + 15] = 1;
    // Combiner weights are zero: every output is 0.5 and the vote is flat.
    const Answer a = Classify(px, 30, 40);
    EXPECT_FLOAT_EQ(a.score, 0.5f);
    ReleaseDics();
    fs::remove_all(dir);
}

TEST(Tesslar, DamagedDictionariesNeverScoreNaN) {
    std::vector<unsigned char> px(30 * 40, 0);
    for (int y = 5; y < 35; ++y)
        px[y * 30 + 15] = 1;
    // Each shipped file in turn with one weight that is not a number, or is
    // infinite, or so large that the sums overflow.
    const float damage[] = {std::nanf(""), INFINITY, -INFINITY, 3e38f};
    for (int file = 1; file <= 5; ++file) {
        for (float bad : damage) {
            SCOPED_TRACE(testing::Message() << "file " << file << " weight " << bad);
            const fs::path dir = fs::temp_directory_path() / "tesslar-damaged-dict";
            // copy_file without options fails on an existing target, so leftovers of an aborted
            // run have to go first.
            fs::remove_all(dir);
            fs::create_directories(dir);
            for (int i = 1; i <= 5; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "tessdict%03d.dic", i);
                fs::copy_file(BinFolder() / name, dir / name);
                if (i == file) {
                    // Mode r+b overwrites in place and keeps the file length, so only the values
                    // are damaged, not the layout.
                    std::FILE* f = std::fopen((dir / name).c_str(), "r+b");
                    ASSERT_NE(f, nullptr);
                    for (long at = 0; at < 64; at += 4) {  // the first weights of the table
                        std::fseek(f, at, SEEK_SET);
                        std::fwrite(&bad, sizeof bad, 1, f);
                    }
                    // Closing flushes the damaged values to disk before ReadDics opens the file.
                    std::fclose(f);
                }
            }
            EXPECT_EQ(ReadDics(dir.c_str()), 0);
            const Answer a = Classify(px, 30, 40);
            EXPECT_FALSE(std::isnan(a.score));
            EXPECT_GE(a.score, 0.0f);
            EXPECT_LE(a.score, 1.0f);
            ReleaseDics();
            fs::remove_all(dir);
        }
    }
}

}  // namespace
