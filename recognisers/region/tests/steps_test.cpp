// The building blocks of the region recognisers on small hand-made inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#include "recognisers/region/Binarise.h"
#include "recognisers/region/CellReader.h"
#include "recognisers/region/OmrRecogniser.h"
#include "recognisers/region/RecogSystem.h"
#include "recognisers/region/TextGrid.h"

using namespace recog;

namespace {

std::string BinFolder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

ImageRecord Record(std::vector<uint8_t>& px, int w, int h, int kind, int channels) {
    return ImageRecord{px.data(), w, h, kind, channels};
}

}  // namespace

TEST(RegionImage, GreyConversionsRoundOnlyInTheRecordForm) {
    // 0.59 * 101 + 0.30 * 11 + 0.11 * 3 = 63.22 -> 63 either way;
    // 0.59 * 1 + 0.30 * 1 + 0.11 * 1 = 1.0, and B=G=R=255 stays 255.
    EXPECT_EQ(ToGrey(3, 101, 11), 63);
    EXPECT_EQ(ToGrey(0, 1, 0), 0);  // 0.59 truncates
    std::vector<uint8_t> px = {0, 1, 0, 255, 255, 255, 10, 20, 30};
    Image img(3, 1, kColour, 3);
    img.px = px;
    ToGreyRecord(img);
    EXPECT_EQ(img.kind, kGrey);
    EXPECT_EQ(img.channels, 1);
    EXPECT_EQ(img.px, (std::vector<uint8_t>{1, 255, 22}));  // 0.59 rounds up; 11.8 + 9 + 1.1 = 21.9 -> 22
}

TEST(RegionImage, MarkDarknessCountsOnlyMostlyDarkMarks) {
    struct Case {
        std::vector<uint8_t> px;  // a 10-pixel mark
        int expected;
    } cases[] = {
        {{100, 100, 100, 255, 255, 255, 255, 255, 255, 255}, 100},  // 30 %, 100 counts as dark
        {{100, 100, 101, 255, 255, 255, 255, 255, 255, 255}, 50},   // 20 %: faint, default kept
        {{10, 21, 40, 60, 255, 255, 255, 255, 255, 255}, 32},       // (10+21+40+60)/4
        {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, 50},
    };
    for (const Case& c : cases) {
        Image img(10, 1, kGrey, 1);
        img.px = c.px;
        EXPECT_EQ(MarkDarkness(img, {{0, 0, 9, 0}}), c.expected);
    }
}

TEST(Binarise, OtsuAndHistogramRules) {
    Image img(10, 1, kGrey, 1);
    img.px = {20, 20, 20, 30, 30, 180, 190, 250, 250, 250};
    Image otsu = img;
    const int t = BinariseOtsu(otsu);
    EXPECT_EQ(otsu.kind, kBlackWhite);
    EXPECT_GT(t, 30);
    EXPECT_LT(t, 180);
    EXPECT_EQ(otsu.px, (std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 255, 255, 255, 255}));

    // A crop of one grey value: paper stays white, a solid mark stays black.
    Image paper(4, 4, kGrey, 1, 240), solid(4, 4, kGrey, 1, 30);
    BinariseOtsu(paper);
    BinariseOtsu(solid);
    EXPECT_EQ(CountDark(paper, {0, 0, 3, 3}), 0);
    EXPECT_EQ(CountDark(solid, {0, 0, 3, 3}), 16);

    // Histogram rule: dark strokes on paper split at the valley; a crop
    // without a second peak is all white.
    Image strokes(100, 1, kGrey, 1, 230);
    for (int x = 0; x < 20; ++x)
        strokes.px[x] = 40;
    BinariseByHistogram(strokes);
    EXPECT_EQ(CountDark(strokes, {0, 0, 99, 0}), 20);
    Image blank(100, 1, kGrey, 1, 230);
    BinariseByHistogram(blank);
    EXPECT_EQ(CountDark(blank, {0, 0, 99, 0}), 0);
}

TEST(Omr, CalibrationLimitsMarkThresholdAndGap) {
    struct Case {
        GreyStats sheet, ref;
        int markThreshold, gap;
    } cases[] = {
        // s3 = 80 -> 90, raised to 100; gap 160 - 100.
        {{230, 200, 160, 80, 60, 0, 50, 0, 7}, {230, 200, 160, 80, 60, 0, 50, 0, 0}, 100, 60},
        // s3 = 160 -> 170, lowered to 150; gap 155 - 150.
        {{230, 200, 155, 160, 150, 0, 50, 0, 0}, {230, 200, 155, 160, 150, 0, 50, 0, 0}, 150, 5},
        // gap 120 - 130 < 0 becomes 1.
        {{230, 200, 120, 120, 100, 0, 50, 0, 0}, {230, 200, 120, 120, 100, 0, 50, 0, 0}, 130, 1},
        // Reference white mean equal to its darkness: nothing is mapped.
        {{230, 200, 160, 95, 60, 0, 50, 0, 0}, {50, 40, 160, 200, 190, 0, 50, 0, 0}, 105, 55},
    };
    for (Case c : cases) {
        CalibrateSheetStats(c.sheet, c.ref);
        EXPECT_EQ(c.sheet[5], c.markThreshold);
        EXPECT_EQ(c.sheet[7], c.gap);
        EXPECT_EQ(c.sheet[8], 0);
        EXPECT_GE(c.sheet[4], c.sheet[6]);
    }
    // The mapping carries the reference's black mean onto the sheet's scale:
    // map(120) = ((120-50)*200 + (250-120)*40) / 200 = 96.
    GreyStats s{200, 180, 150, 60, 60, 0, 40, 0, 0};
    const GreyStats r{250, 230, 170, 120, 90, 0, 50, 0, 0};
    CalibrateSheetStats(s, r);
    EXPECT_EQ(s[3], 96);
    EXPECT_EQ(s[4], 72);  // map(90) = (40*200 + 160*40) / 200
    EXPECT_EQ(s[5], 106);
}

TEST(TextGrid, PeaksMergeWhenCloserThanFourAndFollowTies) {
    const std::vector<int> flat(20, 0);
    std::vector<int> v(20, 0);
    v[5] = v[8] = 10;  // 3 apart, equal: one line at (5 + 8) / 2
    EXPECT_EQ(FindPeaks(v, 5, 1, flat), (std::vector<int>{6}));
    v[8] = 0;
    v[9] = 10;  // 4 apart: two lines
    EXPECT_EQ(FindPeaks(v, 5, 1, flat), (std::vector<int>{5, 9}));
    // A run longer than the window is cut; the peak moves to a stronger tie.
    std::vector<int> run(12, 0), ties(12, 0);
    for (int i = 2; i <= 5; ++i)
        run[i] = 8;
    ties[3] = 5;
    EXPECT_EQ(FindPeaks(run, 5, 4, ties), (std::vector<int>{3}));
}

TEST(TextGrid, SpacingFilterDropsALineTooCloseToItsPredecessor) {
    // Expected spacing 40: the middle line 12 rows (0.3 x 40) below the top
    // is dropped and the bottom one compared with the top.
    EXPECT_EQ(FilterSpacing({10, 22, 50}, 40, 0.5, 1.5), (std::vector<int>{10, 50}));
    EXPECT_EQ(FilterSpacing({10, 50, 200}, 40, 0.5, 1.5), (std::vector<int>{10, 50}));
}

TEST(TextGrid, EqualSpacingFitFindsFaintLines) {
    // Three-pixel lines over a low background; the fit spaces k intervals
    // over last - first + 1 positions.
    std::vector<int> v(100, 1);
    for (int x : {4, 34, 64, 93})
        v[x - 1] = v[x] = v[x + 1] = 12;
    EXPECT_EQ(FitEqualSpacing(v, 3), (std::vector<int>{4, 34, 64, 93}));
}

// The equal-spacing fit as written: padded positions below 0 or beyond
// n + m - 1 are left out of both sums.
std::vector<int> FitAsWritten(const std::vector<int>& v, int k) {
    const int n = static_cast<int>(v.size());
    const int m = std::min(static_cast<int>(static_cast<double>(n) / k * 0.25), 8);
    std::vector<int> padded(n + 2 * m, 0);
    std::copy(v.begin(), v.end(), padded.begin() + m);
    auto lines = [&](int s, int e) {
        std::vector<int> l(k + 1);
        for (int j = 0; j <= k; ++j)
            l[j] = j == 0   ? s
                   : j == k ? e
                            : static_cast<int>(s + j * static_cast<double>(e - s + 1) / k + 0.5);
        return l;
    };
    auto counts = [&](int i) { return i >= 0 && i <= n + m - 1; };
    long long best = 0;
    int bestS = -1, bestE = -1;
    for (int s = 0; s <= 2 * m; ++s) {
        for (int e = n - m - 1; e <= n + m - 1; ++e) {
            long long a = 0;
            double b = 0;
            for (int line : lines(s, e)) {
                std::vector<int> window;
                for (int i = line - 5; i <= line + 5; ++i) {
                    if (counts(i))
                        window.push_back(padded[i]);
                    if (counts(i) && i >= line - 1 && i <= line + 1)
                        a += padded[i];
                }
                if (window.empty())
                    continue;
                long long sum = 0;
                for (int x : window)
                    sum += x;
                const long long mean = sum / static_cast<long long>(window.size());
                for (int x : window)
                    if (x < mean)
                        b += x;
            }
            const long long score = a - static_cast<long long>(0.5 + b);
            if (bestS < 0 || score > best) {
                best = score;
                bestS = s;
                bestE = e;
            }
        }
    }
    std::vector<int> out = lines(bestS, bestE);
    for (int& line : out)
        line -= m;
    return out;
}

TEST(TextGrid, EqualSpacingFitLeavesOutPaddingBeyondTheLastPosition) {
    // Synthetic box-row profiles: lines near equal spacing, some faint or
    // missing, over a noisy background; lines near both ends.
    std::mt19937 rng(20240613);
    for (int round = 0; round < 300; ++round) {
        const int k = 1 + static_cast<int>(rng() % 8);
        const int n = 20 + static_cast<int>(rng() % 200);
        std::vector<int> v(n);
        for (int& x : v)
            x = static_cast<int>(rng() % 4);
        const double pitch = static_cast<double>(n - 1) / k;
        for (int j = 0; j <= k; ++j) {
            const int at =
                std::clamp(static_cast<int>(j * pitch) + static_cast<int>(rng() % 5) - 2, 0, n - 1);
            const int strength = static_cast<int>(rng() % 30);
            for (int d = -1; d <= 1; ++d)
                if (at + d >= 0 && at + d < n)
                    v[at + d] += strength;
        }
        EXPECT_EQ(FitEqualSpacing(v, k), FitAsWritten(v, k))
            << "round " << round << ", k " << k << ", n " << n;
    }
}

TEST(CellReader, ComponentFilter) {
    // 30 x 40 cell: a 1 x 1 speck goes, a 1 x 9 bar stays (9 > 0.2 x 40).
    const int W = 30, H = 40;
    auto blank = [&] { return std::vector<uint8_t>(W * H, 0); };
    auto set = [&](std::vector<uint8_t>& c, int x, int y) { c[y * W + x] = 1; };

    std::vector<uint8_t> speck = blank();
    set(speck, 15, 20);
    EXPECT_FALSE(FilterComponents(speck, W, H));
    EXPECT_EQ(speck, blank());

    std::vector<uint8_t> bar = blank();
    for (int y = 10; y < 19; ++y)
        set(bar, 15, y);
    set(bar, 3, 3);
    std::vector<uint8_t> expected = blank();
    for (int y = 10; y < 19; ++y)
        set(expected, 15, y);
    EXPECT_TRUE(FilterComponents(bar, W, H));
    EXPECT_EQ(bar, expected);

    // A frame remnant along the left side, apart from the digit's columns,
    // goes with everything inside its bounding box.
    std::vector<uint8_t> cell = blank();
    for (int y = 5; y < 35; ++y) {
        set(cell, 10 + (y - 5) / 5, y);  // a slanted stroke, 6 columns wide
        set(cell, 0, y);
    }
    set(cell, 2, 20);
    set(cell, 1, 19);  // joins the remnant's box
    std::vector<uint8_t> digit = blank();
    for (int y = 5; y < 35; ++y)
        set(digit, 10 + (y - 5) / 5, y);
    EXPECT_TRUE(FilterComponents(cell, W, H));
    EXPECT_EQ(cell, digit);
}

TEST(CellReader, TailAcrossTheBottomLineIsRestoredAtMostFiveRowsBeyond) {
    // One box 20 wide between frame lines; a stroke runs from inside the box
    // down across the bottom line and 10 rows further.
    Image bin(30, 60, kBlackWhite, 1, kWhite);
    auto ink = [&](int x, int y) { bin.v(x, y) = kBlack; };
    for (int x = 5; x <= 25; ++x)
        ink(x, 5), ink(x, 40);  // top and bottom lines
    for (int y = 5; y <= 40; ++y)
        ink(5, y), ink(25, y);
    for (int y = 15; y <= 50; ++y)
        ink(15, y);
    Image reading = bin;
    const Image untouched = bin;
    std::vector<Rect> boxes{{5, 5, 25, 40}};
    const std::vector<Rect> grid = boxes;
    RemoveBoxLines(reading, bin, boxes);
    EXPECT_EQ(reading.v(15, 40), kWhite);  // the line is gone
    EXPECT_EQ(reading.v(10, 40), kWhite);
    RestoreStrokes(reading, untouched, boxes, grid);
    EXPECT_EQ(reading.v(15, 40), kBlack);  // the tail came back
    EXPECT_EQ(reading.v(15, 45), kBlack);
    EXPECT_EQ(reading.v(15, 46), kWhite);  // grid bottom + 5 is the limit
    EXPECT_EQ(reading.v(10, 40), kWhite);  // but not the line beside it
    EXPECT_EQ(boxes[0].bottom, 44);
}

TEST(RecogSystem, KeepsColourSheetsAndGreyReferences) {
    std::vector<uint8_t> colour(4 * 2 * 3, 200), grey(4 * 2, 90);
    const ImageRecord ref = Record(colour, 4, 2, kColour, 3);
    const ImageRecord* refs[] = {&ref, &ref};  // one instance, two pages
    // Page 0 has three marks, page 1 one: page 1's is the fourth rectangle.
    const int rects[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1};
    const int counts[] = {3, 1};
    const int* rectArrays[] = {rects};
    const int* countArrays[] = {counts};
    RecogSystem sys;
    ASSERT_EQ(sys.Set(refs, 1, 2, rectArrays, countArrays, BinFolder().c_str()), 1);

    const ImageRecord sheet = Record(colour, 4, 2, kColour, 3);
    ASSERT_EQ(sys.Input(&sheet, 0, 1, nullptr, 0), 1);
    Page page;
    ASSERT_TRUE(sys.CurrentPage(page));
    EXPECT_EQ(page.reference->kind, kGrey);
    EXPECT_EQ(page.reference->channels, 1);
    EXPECT_EQ(page.sheet->channels, 3);
    EXPECT_EQ(page.greySheet->channels, 1);
    EXPECT_EQ(page.referenceDarkness, 50);  // 200 is not dark
    EXPECT_EQ(page.sheetDarkness, 50);

    // The reference's own mark for page 1 is measured on page 1's rectangle.
    std::vector<uint8_t> darkRef(4 * 2, 255);
    darkRef[0 * 4 + 2] = darkRef[0 * 4 + 3] = darkRef[1 * 4 + 3] = 70;  // 3 of 8
    const ImageRecord dark = Record(darkRef, 4, 2, kGrey, 1);
    const ImageRecord* refs2[] = {&ref, &dark};
    ASSERT_EQ(sys.Set(refs2, 1, 2, rectArrays, countArrays, BinFolder().c_str()), 1);
    const int sheetMarks[] = {0, 0, 1, 1};
    const ImageRecord greySheet = Record(grey, 4, 2, kGrey, 1);
    ASSERT_EQ(sys.Input(&greySheet, 0, 1, sheetMarks, 1), 1);
    ASSERT_TRUE(sys.CurrentPage(page));
    EXPECT_EQ(page.referenceDarkness, 70);
    EXPECT_EQ(page.sheetDarkness, 90);
    EXPECT_EQ(page.greySheet, page.sheet);
    EXPECT_EQ(sys.Destroy(), 1);
    EXPECT_FALSE(sys.CurrentPage(page));
}

TEST(TextGrid, BrokenSheetLinesFallBackToTheEqualSpacingFit) {
    // Reference: two boxes 30 wide, 40 high, 5 pixels inside the crop as
    // the region is widened; clean lines.
    Image ref(71, 52, kBlackWhite, 1, kWhite);
    auto hline = [](Image& img, int y, bool broken) {
        for (int x = 5; x <= 65; ++x)
            if (!broken || x % 5 != 0)
                img.v(x, y) = img.v(x, y + 1) = kBlack;
    };
    auto vline = [](Image& img, int x) {
        for (int y = 5; y <= 46; ++y)
            img.v(x, y) = img.v(x + 1, y) = kBlack;
    };
    for (Image* img : {&ref}) {
        hline(*img, 5, false);
        hline(*img, 45, false);
        for (int x : {5, 35, 64})
            vline(*img, x);
    }
    Grid refGrid;
    ASSERT_TRUE(FindGrid(ref, kReferenceMode, {5, 5, 65, 46}, nullptr, 2, refGrid));
    EXPECT_EQ(refGrid.cells.front(), (Rect{5, 5, 35, 45}));
    EXPECT_NEAR(refGrid.hThickness, 2, 0.5);
    EXPECT_NEAR(refGrid.vThickness, 2, 0.5);

    // The sheet's horizontal lines miss every fifth column (80 % ink).
    Image sheet(71, 52, kBlackWhite, 1, kWhite);
    hline(sheet, 5, true);
    hline(sheet, 45, true);
    for (int x : {5, 35, 64})
        vline(sheet, x);
    Grid sheetGrid;
    EXPECT_FALSE(FindGrid(sheet, kSheetMode, {}, &refGrid, 2, sheetGrid));
    ASSERT_TRUE(FindGridFallback(sheet, kSheetMode, {}, &refGrid, 2, sheetGrid));
    ASSERT_EQ(sheetGrid.cells.size(), 2u);
    EXPECT_NEAR(sheetGrid.cells[0].top, 5, 1);
    EXPECT_NEAR(sheetGrid.cells[0].bottom, 45, 1);
    EXPECT_NEAR(sheetGrid.cells[1].left, 35, 1);
}
