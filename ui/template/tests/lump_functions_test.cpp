// Region captions, hand-laid bubble grids and mark decoding.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "SheetGen.h"
#include "afx/stringtable.h"
#include "element/Lump.h"
#include "logic/CxImage.h"
#include "ui/template/ArrayLayout.h"
#include "ui/template/LumpCaption.h"
#include "ui/template/MarkDecoding.h"

// googletest finds PrintTo through argument-dependent lookup, so it has to stand in the namespace
// of CRect, the global one here. Inside the unnamed namespace below it would not be found, and a
// failed comparison would no longer show the four edges in the order left, top, right, bottom.
inline void PrintTo(const CRect& r, std::ostream* os) {
    *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// Lets a unique_ptr own a region. clear_mem has to run while the node still exists, so it comes
// before CElement::Delete; unique_ptr does not call the deleter for a null pointer, so neither
// call needs a check.
struct LumpDeleter {
    void operator()(CLump* lump) const {
        lump->clear_mem();
        CElement::Delete(lump);
    }
};
using LumpPtr = std::unique_ptr<CLump, LumpDeleter>;

// Sets only the five values the captions and grids depend on; what else a test needs (answers,
// elective numbers, totals) it sets itself on the returned region. In the caption table
// arrangement 1 reads as across and 0 as down.
LumpPtr MakeLump(int kind, int start, int items, int selections, int arrangement) {
    LumpPtr lump(CLump::New());
    lump->SetType(kind);
    lump->SetStartNum(start);
    lump->SetItemsCount(items);
    lump->SetSelectionCount(selections);
    lump->SetArrayAspect(arrangement);
    return lump;
}

// Gives the rectangles in child order, which for a built grid is item by item: option j of item i
// stands at i * options + j. They are relative to the region's own corner, not to the page. The
// cast is unchecked, so the children must be CLump nodes.
std::vector<CRect> ChildRects(CLump* lump) {
    std::vector<CRect> rects;
    for (int i = 0; i < lump->size(); ++i)
        rects.push_back(static_cast<CLump*>(lump->item(i))->GetCoordinate());
    return rects;
}

// Starts each caption test in traditional Chinese. There is no TearDown, so a test that switches
// the language has to put it back itself.
class Captions : public ::testing::Test {
protected:
    void SetUp() override { SetUiLanguage(kLangTraditional); }
};

TEST_F(Captions, EveryKindInTheDefaultLanguage) {
    struct Case {
        int kind, start, items, selections, arrangement;
        std::vector<int> electives;
        const char* answers;
        int letterIndex;
        const char* caption;
    };
    // Numbered kinds show start to start + items - 1: start 6 with 3 items gives [6-8], and a
    // single item shows one number, [21]. The pair in brackets is items x options. Kind 602 names
    // the letter at letterIndex when it has one option (index 1 gives B) and lists A,B,C when it
    // has three. Arrangement 7, which has no word of its own, reads like 0, while 2 reads from top
    // to bottom. Kind 595 has no caption and gives the empty string.
    const Case cases[] = {
        {596, 0, 0, 0, 1, {}, "", 0, "定位拉伸"},
        {597, 0, 0, 0, 1, {}, "", 0, "定位(自動定位)"},
        {598, 0, 0, 0, 1, {}, "", 0, "定位(直線糾偏)"},
        {599, 0, 0, 0, 1, {}, "", 0, "定位(矩形定位)"},
        {600, 0, 0, 0, 1, {}, "", 0, "定位(文字定位)"},
        {601, 0, 0, 0, 1, {}, "", 0, "定位(快照定位)"},
        {602, 0, 1, 1, 1, {}, "", 1, "AB卷(B 橫向)"},
        {602, 0, 1, 3, 1, {}, "", 0, "AB卷(A,B,C 橫向)"},
        {603, 0, 1, 0, 1, {}, "", 0, "准考證號(二維碼)"},
        {604, 0, 8, 10, 0, {}, "", 0, "准考證號(8x10 豎向)"},
        {605, 0, 1, 0, 1, {}, "", 0, "准考證號(條形碼)"},
        {606, 0, 1, 4, 1, {}, "2", 0, "頁碼(4 橫向 2)"},
        {607, 0, 1, 1, 1, {}, "", 0, "缺考"},
        {608, 0, 1, 1, 1, {}, "", 0, "違紀"},
        {609, 1, 5, 4, 1, {}, "", 0, "單擇題[1-5](5x4 橫向)"},
        {610, 6, 3, 5, 0, {6, 7}, "", 0, "多選題[6-8](3x5 豎向)(選做6,7)"},
        {611, 21, 1, 0, 1, {21, 22}, "", 0, "非選題[21](選做21,22)"},
        {611, 3, 1, 0, 1, {}, "", 0, "非選題[3]"},
        {613, 30, 1, 2, 1, {}, "", 0, "8字碼[30](2位 橫向)"},
        {614, 31, 1, 10, 2, {}, "", 0, "列舉分數[31](10位 從上到下)"},
        {614, 31, 1, 10, 7, {}, "", 0, "列舉分數[31](10位 豎向)"},
        {615, 32, 1, 3, 1, {}, "", 0, "十進制分數[32](3位 橫向)"},
        {595, 0, 0, 0, 1, {}, "", 0, ""},
    };
    for (const Case& c : cases) {
        // A new region for each row, so electives or answers of one row cannot show up in the next
        // caption.
        LumpPtr lump = MakeLump(c.kind, c.start, c.items, c.selections, c.arrangement);
        lump->SetSelectItemNos(c.electives);
        lump->SetAnswerString(c.answers);
        EXPECT_EQ(GetLumpCaption(lump.get(), c.letterIndex), c.caption) << c.kind;
    }
    // A null region is accepted and has the empty caption.
    EXPECT_EQ(GetLumpCaption(nullptr, 0), "");
}

TEST_F(Captions, ElectiveTagUsesNumberWords) {
    // Total 4 and answer count 2 become the two number words, 四 and 二; the list counts up from the
    // start number, 21 to 24.
    LumpPtr lump = MakeLump(612, 21, 4, 1, 1);
    lump->SetTotalItemsCount(4);
    lump->SetAnswerCount(2);
    EXPECT_EQ(GetLumpCaption(lump.get(), 0), "四選二[21,22,23,24]");
    SetUiLanguage(kLangEnglish);
    // The temporary region lives until the end of the whole expression, so the raw pointer stays
    // valid while the caption is made.
    EXPECT_EQ(GetLumpCaption(MakeLump(609, 1, 5, 4, 1).get(), 0), "Single choice[1-5](5x4 across)");
    // A failed EXPECT does not leave the function, so this line is reached even then and the
    // language does not leak into later tests.
    SetUiLanguage(kLangTraditional);
}

TEST(TemplateStrings, EveryMessageAndWordInTheThreeLanguages) {
    const int ids[] = {144,   145,   146,   147,   148,   149,   150,   152,   157,   199,   215,   61256,
                       61267, 61269, 61272, 61273, 61274, 61275, 61276, 61277, 61278, 61279, 61280, 61282,
                       61283, 61284, 61285, 61286, 61287, 61288, 61289, 61290, 61291, 61292, 61293, 61294,
                       61295, 61297, 61300, 61302, 39560, 39561, 39562, 39563, 39564, 39565,
                       39566, 39567, 39568, 39569};
    // English must differ from traditional for each id, which also catches an id whose text is
    // missing in both. Simplified is only checked for being there, because its characters can be
    // the same as the traditional ones.
    for (int id : ids) {
        EXPECT_TRUE(HasStringId(id)) << id;
        EXPECT_FALSE(LoadStringById(id, kLangSimplified).IsEmpty()) << id;
        EXPECT_NE(LoadStringById(id, kLangEnglish), LoadStringById(id, kLangTraditional)) << id;
    }
    const CTemplateMessage damaged{kMsgTemplateFileDamaged, "A / 2 / 3"};
    SetUiLanguage(kLangEnglish);
    // Where the detail goes depends on the message: this one has it after the colon on the same
    // line, 61256 puts the path on a line of its own.
    EXPECT_EQ(TemplateMessageText(damaged), "The template file is damaged: A / 2 / 3");
    EXPECT_EQ(TemplateMessageText({61256, "/x/info.xml"}), "The file does not exist.\n/x/info.xml");
    SetUiLanguage(kLangTraditional);
}

TEST(BuildArrayItems, EvenDivisionInEveryDirection) {
    // With the third layout field at 1 the region is cut into equal cells. Direction 0 runs
    // options from left to right, 1 runs backwards from the bottom right corner, 2 runs options
    // down, 3 runs them up from the bottom right. For direction 2 a height of 50 over 4 options
    // has edges at 0, 12, 25, 37 and 50, with 12.5 and 37.5 cut down; direction 3 mirrors them to
    // 38, 25, 13 and 0. An unknown direction such as 9 still makes the eight children, but with
    // empty rectangles.
    struct Case {
        int direction;
        std::vector<CRect> firstFour;
    };
    // Region 100 x 50, 2 items of 4 options.
    const Case cases[] = {
        {0, {{0, 0, 25, 25}, {25, 0, 50, 25}, {50, 0, 75, 25}, {75, 0, 100, 25}}},
        {1, {{75, 25, 100, 50}, {50, 25, 75, 50}, {25, 25, 50, 50}, {0, 25, 25, 50}}},
        {2, {{0, 0, 50, 12}, {0, 12, 50, 25}, {0, 25, 50, 37}, {0, 37, 50, 50}}},
        {3, {{50, 38, 100, 50}, {50, 25, 100, 38}, {50, 13, 100, 25}, {50, 0, 100, 13}}},
        {9, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        LumpPtr lump = MakeLump(609, 1, 2, 4, 1);
        // The corners are given in reverse, as when a region is drawn from bottom right to top
        // left; the region must come out as (10,200,110,250). Equal division needs no bubble, so
        // the last field is left empty.
        CArrayLayout layout{2, 4, 1, CRect(110, 250, 10, 200), CRect()};
        ASSERT_EQ(BuildArrayItems(layout, lump.get(), c.direction), 0);
        EXPECT_EQ(lump->GetCoordinate(), CRect(10, 200, 110, 250));
        const auto rects = ChildRects(lump.get());
        // ASSERT rather than EXPECT, because the loop below indexes the vector.
        ASSERT_EQ(rects.size(), 8u) << c.direction;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rects[k], c.firstFour[k]) << "direction " << c.direction << " child " << k;
    }
}

TEST(BuildArrayItems, BubbleGridFromThePickedBubble) {
    LumpPtr lump = MakeLump(609, 1, 2, 4, 1);
    // Region 100 x 40 with a 10 x 10 bubble: gaps 20 and 20.
    ASSERT_EQ(BuildArrayItems({2, 4, 0, CRect(0, 0, 100, 40), CRect(55, 5, 65, 15)}, lump.get(), 1), 0);
    // Only the size of the picked bubble counts: it was picked at (55,5), yet the grid starts at
    // 0,0. Across, (100 - 4 * 10) / 3 = 20 makes a step of 30. With the third field at 0,
    // direction 1 means options across and 0 options down, unlike the directions of equal
    // division.
    auto rects = ChildRects(lump.get());
    ASSERT_EQ(rects.size(), 8u);
    const int xs[] = {0, 30, 60, 90};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(rects[i * 4 + j], CRect(xs[j], i * 30, xs[j] + 10, i * 30 + 10));
    // Items down the columns: region 40 x 100, options down.
    ASSERT_EQ(BuildArrayItems({2, 4, 0, CRect(0, 0, 40, 100), CRect(0, 0, 10, 10)}, lump.get(), 0), 0);
    rects = ChildRects(lump.get());
    // Still 8 and not 16: building again on the same region replaces the earlier children.
    ASSERT_EQ(rects.size(), 8u);
    // Child 1 is the second option of item 1, one step down; child 4 is the first option of item
    // 2, one step to the right.
    EXPECT_EQ(rects[1], CRect(0, 30, 10, 40));
    EXPECT_EQ(rects[4], CRect(30, 0, 40, 10));
    // One option and one item: no gap, the bubble at the corner.
    ASSERT_EQ(BuildArrayItems({1, 1, 0, CRect(0, 0, 40, 40), CRect(3, 3, 13, 13)}, lump.get(), 1), 0);
    // With a single bubble the count of gaps is zero, so the gap must not be worked out by
    // dividing by it.
    EXPECT_EQ(ChildRects(lump.get()), std::vector<CRect>{CRect(0, 0, 10, 10)});
}

// A block drawn loosely, with its first bubble drawn loosely too (as a hand
// does at a zoom that fits the page), gives each printed bubble exactly.
TEST(FitBubbleGrid, LooseRectanglesGiveThePrintedBubbles) {
    struct Case {
        sheetgen::BubbleStyle style;
        int arrangement;  // 1 options across
        int items, options;
        double marginMm;  // how loosely the block is drawn
        int dpi;
    } cases[] = {
        {sheetgen::kEllipse, 1, 20, 4, 5.0, 150},  {sheetgen::kEllipse, 1, 20, 4, 1.5, 200},
        {sheetgen::kCircle, 1, 10, 5, 4.0, 200},   {sheetgen::kRectangle, 0, 6, 4, 3.0, 150},
        {sheetgen::kRoundedRectangle, 1, 15, 4, 4.0, 200},
    };
    // A fixed seed, so a run can be repeated with the same jitter.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        sheetgen::Generator gen(c.dpi);
        sheetgen::PageLayout layout;
        layout.print.bubbles = c.style;
        sheetgen::Block block;
        block.x = 40, block.y = 40;
        block.items = c.items, block.options = c.options, block.arrangement = c.arrangement;
        block.labels = "ABCDE";
        // The block's default pitch and bubble size are for options across; with options down both
        // are turned by a quarter so that the wide side follows the options.
        if (c.arrangement != 1)
            std::swap(block.pitchX, block.pitchY), std::swap(block.bubbleW, block.bubbleH);
        layout.blocks.push_back(block);
        const cv::Mat page = gen.RenderBlank(layout);
        cv::Mat ink;
        // Otsu picks the level from the page itself. The result is not inverted: paper becomes 255
        // and print 0, which is the form FitBubbleGrid is given.
        cv::threshold(page, ink, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        const cv::Rect first = gen.CellRect(block, 0, 0);
        const cv::Rect last = gen.CellRect(block, c.items - 1, c.options - 1);
        const int m = cvRound(gen.px(c.marginMm));
        // br() lies one past the last pixel, which matches the right and bottom of a CRect, so
        // nothing is added. A margin of 5 mm at 150 dpi is about 30 pixels.
        const CRect band(first.x - m, first.y - m, last.br().x + m, last.br().y + m);
        // Both ends are included. With the 2 pixels added around the bubble, each edge of the
        // picked rectangle falls between 5 pixels outside and 1 pixel inside the printed one.
        std::uniform_int_distribution<int> jitter(-3, 3);
        const CRect picked(first.x - 2 + jitter(rng), first.y - 2 + jitter(rng), first.br().x + 2 + jitter(rng),
                           first.br().y + 2 + jitter(rng));
        const bool across = c.arrangement == 1;
        CRect region, bubble;
        // FitBubbleGrid counts in columns and rows, not in items and options, so the two counts
        // change places with the arrangement.
        ASSERT_TRUE(FitBubbleGrid(ink, band, picked, across ? c.options : c.items, across ? c.items : c.options,
                                  &region, &bubble))
            << sheetgen::BubbleStyleName(c.style);
        LumpPtr lump = MakeLump(609, 1, c.items, c.options, c.arrangement);
        // The fitted region and bubble go straight into the builder, so this checks that both
        // agree on the grid and not only that the fit succeeds.
        ASSERT_EQ(BuildArrayItems({c.items, c.options, 0, region, bubble}, lump.get(), c.arrangement), 0);
        const auto rects = ChildRects(lump.get());
        ASSERT_EQ(static_cast<int>(rects.size()), c.items * c.options);
        for (int i = 0; i < c.items; ++i)
            for (int o = 0; o < c.options; ++o) {
                CRect got = rects[i * c.options + o];
                // Children are relative to the region, while CellRect answers in page pixels.
                got.OffsetRect(region.left, region.top);
                const cv::Rect want = gen.CellRect(block, i, o);
                // Within the one pixel that rounding millimetres to pixels moves a bubble.
                EXPECT_NEAR(got.left, want.x, 1) << sheetgen::BubbleStyleName(c.style) << " " << i << "/" << o;
                EXPECT_NEAR(got.top, want.y, 1) << sheetgen::BubbleStyleName(c.style) << " " << i << "/" << o;
                EXPECT_NEAR(got.right, want.br().x, 1) << sheetgen::BubbleStyleName(c.style) << " " << i;
                EXPECT_NEAR(got.bottom, want.br().y, 1) << sheetgen::BubbleStyleName(c.style) << " " << i;
            }
    }
}

TEST(FitBubbleGrid, WhatCannotBeMadeOutIsLeftToTheDrawnRectangle) {
    sheetgen::Generator gen(150);
    sheetgen::PageLayout layout;
    sheetgen::Block block;
    block.x = 40, block.y = 40, block.items = 5, block.options = 4, block.labels = "ABCD";
    layout.blocks.push_back(block);
    cv::Mat ink;
    cv::threshold(gen.RenderBlank(layout), ink, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const cv::Rect first = gen.CellRect(block, 0, 0), last = gen.CellRect(block, 4, 3);
    const CRect band(first.x - 20, first.y - 20, last.br().x + 20, last.br().y + 20);
    const CRect picked(first.x - 2, first.y - 2, first.br().x + 2, first.br().y + 2);
    // Marker values: a fit that fails has to leave both outputs untouched, so the caller can go on
    // with the rectangle as drawn. All rows share these two variables, so a stray write would also
    // show in the rows after it.
    CRect region(1, 2, 3, 4), bubble(5, 6, 7, 8);
    // The block is printed with 4 columns and 5 rows. It begins 40 mm from the paper's edges, so a
    // rectangle at (5,5,30,20) holds only paper. The last row ends the band 40 pixels below the
    // first bubble while all 5 rows are still asked for.
    struct Case {
        const char* what;
        cv::Mat image;
        CRect band, picked;
        int columns, rows;
    } cases[] = {
        {"no image", cv::Mat(), band, picked, 4, 5},
        {"blank paper picked", ink, band, CRect(5, 5, 30, 20), 4, 5},
        {"more rows asked than printed", ink, band, picked, 4, 8},
        {"more columns asked than printed", ink, band, picked, 6, 5},
        {"a band that cuts the block", ink, CRect(band.left, band.top, band.right, first.br().y + 40), picked, 4, 5},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(FitBubbleGrid(c.image, c.band, c.picked, c.columns, c.rows, &region, &bubble)) << c.what;
        EXPECT_EQ(region, CRect(1, 2, 3, 4)) << c.what;
        EXPECT_EQ(bubble, CRect(5, 6, 7, 8)) << c.what;
    }
}

TEST(BuildArrayItems, EachErrorLeavesNoChildren) {
    struct Case {
        CArrayLayout layout;
        int direction;
        int result;
        int message;
        const char* what;
    };
    // Four bubbles of 10 need a width of 40, so 30 is too wide a demand (6); five rows need 50 of
    // the 40 available (7). With direction 0 the counts change places: 5 options down need 50 in
    // height, 20 items across need 200 in width.
    const CRect region(0, 0, 100, 40), bubble(0, 0, 10, 10);
    const Case cases[] = {
        {{2, 4, 0, CRect(5, 5, 5, 40), bubble}, 1, 2, 61287, "empty region"},
        {{2, 4, 0, region, CRect()}, 1, 3, 61290, "no bubble"},
        {{2, 4, 0, region, CRect(4, 4, 4, 9)}, 1, 3, 61290, "empty bubble"},
        {{0, 4, 0, region, bubble}, 1, 4, 61288, "no items"},
        {{2, 0, 1, region, bubble}, 1, 5, 61289, "no options"},
        {{2, 4, 0, CRect(0, 0, 30, 40), bubble}, 1, 6, 61291, "too wide"},
        {{5, 4, 0, region, bubble}, 1, 7, 61292, "too high"},
        {{2, 5, 0, CRect(0, 0, 100, 40), bubble}, 0, 7, 61292, "options down too high"},
        {{20, 1, 0, CRect(0, 0, 100, 40), bubble}, 0, 6, 61291, "items across too wide"},
    };
    for (const Case& c : cases) {
        LumpPtr lump = MakeLump(609, 1, 2, 4, 1);
        // A child from before, so that a size of 0 afterwards shows that a refused layout also
        // clears the old children.
        lump->push_back(CLump::New());
        CTemplateMessages messages;
        EXPECT_EQ(BuildArrayItems(c.layout, lump.get(), c.direction, &messages), c.result) << c.what;
        EXPECT_EQ(lump->size(), 0) << c.what;
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].id, c.message) << c.what;
    }
    CTemplateMessages messages;
    // A null region is refused with code 1 and a message of its own, although the layout itself
    // would do.
    EXPECT_EQ(BuildArrayItems({2, 4, 1, region, bubble}, nullptr, 0, &messages), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 61286);
}

TEST(MarkDecoding, OptionsLettersAndNumbers) {
    // Each mark is matched with the label at its position: marks at 1 and 3 give B and D. Marks
    // beyond the last label are ignored, so 1111 over two labels gives AB.
    EXPECT_EQ(DecodeMarkedOptions("0101", {"A", "B", "C", "D"}), "BD");
    EXPECT_EQ(DecodeMarkedOptions("1111", {"A", "B"}), "AB");
    EXPECT_EQ(DecodeMarkedOptions("", {"A"}), "");
    // A mark at position n gives the character base + n, so 1001 from A gives A and D, and a base
    // of '0' gives digits. A base beyond one byte is cut to its low byte, as 'A' + 256 shows.
    EXPECT_EQ(DecodeMarkedLetters("1001", 'A'), "AD");
    EXPECT_EQ(DecodeMarkedLetters("011", '0'), "12");
    EXPECT_EQ(DecodeMarkedLetters("1", 'A' + 256), "A");
    struct Case {
        const char* bits;
        int value;
    };
    // The marks are read as a binary number with the highest bit first, so 101 is 4 + 1. The limit
    // is the value, not the length of the string: 31 ones are the largest int, and anything above
    // gives -1. The last row ends in a one, so an int that wrapped round would come out as 1
    // instead of -1.
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"101", 5},
        {"1111111111111111111111111111111", 2147483647},           // 31 bits
        {"0000000001111111111111111111111111111111", 2147483647},  // leading zeros do not count
        {"10000000000000000000000000000000", -1},                  // 2^31 does not fit
        {"1000000000000000000000000000000000000000000000000000000000000000000001", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkBitsToNumber(c.bits), c.value) << c.bits;
}

TEST(MarkDecoding, ConcatImagesOnWhite) {
    const cv::Mat a(10, 20, CV_8UC1, cv::Scalar(0)), b(5, 30, CV_8UC1, cv::Scalar(100));
    // Direction 0 stacks the images: the heights add up to 15 and the wider one sets the width,
    // 30. Row 12 is row 2 of the second image.
    cv::Mat below = ConcatImages(a, b, 0);
    ASSERT_EQ(below.rows, 15);
    ASSERT_EQ(below.cols, 30);
    EXPECT_EQ(below.at<uchar>(0, 0), 0);
    EXPECT_EQ(below.at<uchar>(5, 25), 255);  // right of the first image
    EXPECT_EQ(below.at<uchar>(12, 29), 100);
    // Direction 1 sets them side by side: 20 + 30 wide and as high as the taller one. cv::Size
    // takes width first, at() takes the row first.
    cv::Mat beside = ConcatImages(a, b, 1);
    EXPECT_EQ(beside.size(), cv::Size(50, 10));
    EXPECT_EQ(beside.at<uchar>(7, 25), 255);  // below the second image
    EXPECT_EQ(beside.at<uchar>(2, 25), 100);
    EXPECT_TRUE(ConcatImages(cv::Mat(), cv::Mat(), 0).empty());
    // An empty image adds nothing, so the result has the size of the other one.
    EXPECT_EQ(ConcatImages(cv::Mat(), b, 0).size(), b.size());
    const cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
    // The result is single-channel even when the first image has colour.
    EXPECT_EQ(ConcatImages(colour, a, 1).type(), CV_8UC1);
}

TEST(MarkDecoding, MatToCxImageMakesABmpImage) {
    CxImage out;
    cv::Mat m(7, 9, CV_8UC1, cv::Scalar(50));
    EXPECT_EQ(MatToCxImage(&out, m), 1);
    EXPECT_TRUE(out.IsValid());
    EXPECT_EQ(out.GetWidth(), 9u);
    EXPECT_EQ(out.GetHeight(), 7u);
    EXPECT_EQ(out.GetType(), static_cast<uint32_t>(CXIMAGE_FORMAT_BMP));
    // An empty matrix is no error: the call returns 1 and drops the picture the target held
    // before, so callers have to ask IsValid and not the return value.
    EXPECT_EQ(MatToCxImage(&out, cv::Mat()), 1);
    EXPECT_FALSE(out.IsValid());
    EXPECT_EQ(MatToCxImage(nullptr, m), 1);
    // Declared without braces, so its pointer and numbers are null and zero only through the
    // type's own initialisers.
    CLumpMarkState state;
    EXPECT_EQ(state.lump, nullptr);
    EXPECT_TRUE(state.bubbles.empty());
    EXPECT_EQ(state.isNormal + state.kind + state.index, 0);
}

}  // namespace
