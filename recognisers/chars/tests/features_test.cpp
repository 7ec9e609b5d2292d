// The feature pipeline's own rules, on bitmaps small enough to check by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognisers/chars/CharFeatures.h"
#include "recognisers/chars/CharNetwork.h"

using namespace tesslar;

namespace {

// Needs at least one row, and rows of equal length. Ink becomes 1, the value Thin looks for.
Bitmap FromRows(const std::vector<std::string>& rows) {
    Bitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            b.ref(x, y) = rows[y][x] == '#';
    return b;
}

std::vector<std::string> ToRows(const Bitmap& b) {
    std::vector<std::string> rows;
    for (int y = 0; y < b.height; ++y) {
        std::string r;
        for (int x = 0; x < b.width; ++x)
            r += b.at(x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

// The speck has no neighbours and the ends of the line have ink on one side, so they go; the hole
// has ink on four sides and fills, while the ring's corners stay.
TEST(CharFeatures, SmoothingRemovesSpecksAndStrokeEndsAndFillsHoles) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {{".....", "..#..", "....."}, {".....", ".....", "....."}},
        {{".......", ".#####.", "......."}, {".......", "..###..", "......."}},
        {{"###", "#.#", "###"}, {"###", "###", "###"}},
    };
    for (const Case& c : cases) {
        Bitmap b = FromRows(c.in);
        Smooth(b);
        EXPECT_EQ(ToRows(b), c.out);
    }
}

TEST(CharFeatures, CroppingKeepsOnlyTheInkBox) {
    Bitmap b = FromRows({"....", ".##.", "..#.", "...."});
    CropToInk(b);
    EXPECT_EQ(ToRows(b), (std::vector<std::string>{"##", ".#"}));
    // Two corner pixels already touch the four borders, so nothing is cut; without ink the size
    // stays as well.
    Bitmap full = FromRows({"#..", "...", "..#"});
    CropToInk(full);
    EXPECT_EQ(full.width, 3);
    EXPECT_EQ(full.height, 3);
    Bitmap empty(4, 5);
    CropToInk(empty);
    EXPECT_EQ(empty.width, 4);
    EXPECT_EQ(empty.height, 5);
}

TEST(CharFeatures, NormalisationFillsTheRowsBetweenVerticalNeighbours) {
    Bitmap b = FromRows({"#", "#"});
    Normalise(b, 30, 50);
    ASSERT_EQ(b.width, 30);
    ASSERT_EQ(b.height, 50);
    // The single column weighs 8, and 8 * 29 / 8 puts it on 29. The rows weigh 7 each and land on
    // 24 and 49, with the rows between filled.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(b.at(x, y), (x == 29 && y >= 24) ? 1 : 0) << x << "," << y;

    // Without ink the totals are still 42 and 54, so the scales stay finite.
    Bitmap blank(7, 9);
    Normalise(blank, 32, 32);
    for (uint8_t p : blank.px)
        EXPECT_EQ(p, 0);
}

TEST(CharFeatures, ThinningLeavesOnePixelStrokes) {
    Bitmap b = FromRows({"..........", ".########.", ".########.", ".########.", ".........."});
    Thin(b);
    int ink = 0;
    // Stopping one short keeps the 2x2 window inside. The last row and column hold no ink, so the
    // count misses nothing.
    for (int y = 0; y + 1 < b.height; ++y)
        for (int x = 0; x + 1 < b.width; ++x) {
            EXPECT_FALSE(b.at(x, y) && b.at(x + 1, y) && b.at(x, y + 1) && b.at(x + 1, y + 1));
            ink += b.at(x, y) != 0;
        }
    // Catches a thinning that erases the stroke, which the 2x2 test alone would let through.
    EXPECT_GE(ink, 4);
}

TEST(CharFeatures, EmptyBitmapGivesZeroFeatures) {
    const std::vector<uint8_t> blank(20 * 30, 0);
    const Features f = ComputeFeatures(blank.data(), 20, 30);
    for (uint8_t v : f.grid)
        EXPECT_EQ(v, 0);
    for (uint8_t v : f.contour)
        EXPECT_EQ(v, 0);
    for (uint8_t v : f.peripheral)
        EXPECT_EQ(v, 0);
    for (uint8_t v : f.skeleton)
        EXPECT_EQ(v, 0);
}

TEST(CharNetwork, SortIsAscendingAndDecisionRejectsAFlatVote) {
    ScoredClass p[10];
    // 0.5 stands twice to cover equal scores, hence LE below; the largest, 0.9, belongs to '1'.
    const float scores[10] = {0.3f, 0.9f, 0.1f, 0.5f, 0.5f, 0.0f, 0.7f, 0.2f, 0.8f, 0.4f};
    for (int i = 0; i < 10; ++i)
        p[i] = {scores[i], static_cast<char>('0' + i)};
    SortScoredClasses(p, 0, 9);
    for (int i = 1; i < 10; ++i)
        EXPECT_LE(p[i - 1].score, p[i].score);
    EXPECT_EQ(p[9].cls, '1');

    // Each digit gets the same combined sum of 2 against a limit of 9, so the verdict is '*'.
    FeatureOutputs flat;
    Outputs half;
    half.fill(0.5f);
    flat.a = flat.b = flat.c = flat.d = half;
    EXPECT_EQ(Decide(flat, half).accepted, '*');

    FeatureOutputs sure;
    Outputs seven{};
    seven[7] = seven[17] = 0.95f;
    sure.a = sure.b = sure.c = sure.d = seven;
    const Decision d = Decide(sure, seven);
    EXPECT_EQ(d.best, '7');
    EXPECT_EQ(d.accepted, '7');
    // The score is the larger output of the pair, not their sum of 1.9.
    EXPECT_FLOAT_EQ(d.score, 0.95f);
}

}  // namespace
