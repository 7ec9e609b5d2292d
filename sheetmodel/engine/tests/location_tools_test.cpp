/*
 * Checks the tools that fit rectangles to a scanned page: shrinking to the ink, averaging colour,
 * attaching sub-rectangles, and moving options onto timing rows. Pages are drawn with known
 * shapes, saved and loaded through the engine, so expected edges can be computed by hand.
 * Rectangles are left, top, right, bottom with both ends included, which makes the width right -
 * left + 1.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "sheetmodel/engine/LocationTools.h"

using namespace enginetest;
using namespace sheetmodel;

namespace {

std::vector<int> Four(const int* v) {
    return {v[0], v[1], v[2], v[3]};
}

}  // namespace

TEST_F(EngineTest, RefineLocationShrinksToTheInk) {
    int out[4];
    // Even when refused, the call copies the given rectangle to the output.
    EXPECT_EQ(ME_RefineLocation(0, 0, 10, 10, out), 0);  // nothing loaded
    EXPECT_EQ(Four(out), std::vector<int>({0, 0, 10, 10}));

    cv::Mat page(100, 120, CV_8UC1, cv::Scalar(255));
    // Covers columns 30 to 49 and rows 40 to 49. The single pixel below is addressed row first, so
    // it lies at x = 70, y = 80.
    cv::rectangle(page, cv::Rect(30, 40, 20, 10), 0, cv::FILLED);
    page.at<uchar>(80, 70) = 0;
    cv::imwrite(dir.File("p.png"), page);
    LoadPages({dir.File("p.png")});
    struct Case {
        std::vector<int> given, expected;
    } cases[] = {
        {{25, 35, 54, 54}, {30, 40, 49, 49}},    // 5-pixel white margin
        {{60, 80, 90, 80}, {70, 80, 70, 80}},    // one row holding one black pixel
        {{0, 0, 10, 10}, {0, 0, 10, 10}},        // no ink: unchanged
        {{-50, 30, 500, 60}, {30, 40, 49, 49}},  // beyond the page: clipped, still found
    };
    for (const Case& c : cases) {
        // The result is 1 even when no ink is found; it doesn't tell whether the rectangle shrank.
        EXPECT_EQ(ME_RefineLocation(c.given[0], c.given[1], c.given[2], c.given[3], out), 1);
        EXPECT_EQ(Four(out), c.expected);
    }
    EXPECT_EQ(ME_RefineLocation(10, 10, 5, 20, out), 0);
}

TEST_F(EngineTest, MeanColoursAndAttachedRects) {
    cv::Mat page(60, 80, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(page, cv::Rect(10, 10, 20, 20), cv::Scalar(0, 0, 255), cv::FILLED);  // red
    cv::imwrite(dir.File("c.png"), page);
    LoadPages({dir.File("c.png")});
    int r = 0, g = 0, b = 0;
    // OpenCV stores blue first, but the outputs come as red, green, blue. The result is their
    // mean, 255 / 3 = 85.
    EXPECT_EQ(ME_GetRectImageRGBMean(10, 10, 29, 29, &r, &g, &b), 85);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 0}));
    EXPECT_EQ(ME_GetRectImageRGBMean(70, 50, 89, 59, &r, &g, &b), 255);  // half outside counts as white
    EXPECT_EQ(ME_GetRectImageRGBMean(5, 5, 4, 9, &r, &g, &b), -1);

    BlockModel block = MakeBlock(7, BLOCK_SINGLE_CHOICE, 0, 0, 80, 60, 1, 2);
    const int rects[] = {10, 10, 29, 29, 40, 40, 49, 49};
    const int symbols[] = {101, 102};
    ASSERT_EQ(ME_BlockModelAttachSubRects(&block, rects, symbols, 2), 1);
    // The mean colour is packed as red * 1000000 + green * 1000 + blue.
    EXPECT_EQ(block.Options[0].Data, 255000000);
    EXPECT_EQ(block.Options[1].Data, 255255255);
    EXPECT_EQ(block.Options[1].Symbol, 102);
    EXPECT_EQ(block.Options[1].OwnerID, 7);
    EXPECT_EQ(block.Options[1].Index, 1);
    EXPECT_EQ(ME_BlockModelAttachSubRects(&block, rects, symbols, 0), 0);
    BlockModelFree(&block);

    LocationModel mark;
    LocationModelInit(&mark);
    mark.LocationID = 3;
    ASSERT_EQ(ME_LocationAttachSubRects(&mark, rects, 2), 1);
    EXPECT_EQ(mark.RectNum, 2);
    EXPECT_EQ(mark.LocationType, 1);
    EXPECT_EQ(mark.Rects[0].OwnerID, 3);
    LocationModelFree(&mark);
}

TEST_F(EngineTest, OptionRowsAlignToTimingMarks) {
    ME_CreateNewExamPaperInstance(1);
    ME_CreateNewPage(1);
    // A timing column: a tall mark of three rectangles centred on rows 105, 135, 165.
    LocationModel timing;
    LocationModelInit(&timing);
    timing.LocationID = 1;
    timing.Left = 10;
    timing.Right = 19;
    timing.Top = 100;
    timing.Bottom = 170;
    const int rows[] = {10, 100, 19, 110, 10, 130, 19, 140, 10, 160, 19, 170};
    ME_LocationAttachSubRects(&timing, rows, 3);
    // The page keeps its own copy of the rectangles, as the mark is freed before the alignment
    // uses them.
    PageModelAddLocation(StoredActivePage(), &timing);
    LocationModelFree(&timing);

    BlockModel block = MakeBlock(1, BLOCK_SINGLE_CHOICE, 0, 0, 1, 1, 1, 2);
    const int boxes[] = {50, 103, 59, 113, 70, 178, 79, 188};  // centres 108 (3 below 105) and 183
    const int symbols[] = {101, 102};
    ME_BlockModelAttachSubRects(&block, boxes, symbols, 2);
    ME_AddTempBlock(&block);
    BlockModelFree(&block);
    ASSERT_EQ(ME_ActivePageOptionRectAlign(), 1);
    const BlockModel* aligned = ME_GetBlockAtActivePageByID(1);
    // The whole box moves up by 108 - 105 = 3 rows, from 103..113 to 100..110, keeping its height.
    EXPECT_EQ(aligned->Options[0].Top, 100);
    EXPECT_EQ(aligned->Options[0].Bottom, 110);
    EXPECT_EQ(aligned->Options[1].Top, 178);  // 18 or more away from every row: stays
    // The block is refitted around both options: width 79 - 50 + 1 = 30 and height 188 - 100 + 1 =
    // 89.
    EXPECT_EQ(std::vector<int>({aligned->Left, aligned->Top, aligned->Width, aligned->Height}),
              std::vector<int>({50, 100, 30, 89}));

    // Without timing marks the options stay, and the block is still refitted.
    ME_RemoveLocationAtActivePageByID(1);
    // A wrong width shows that the refit really recomputes it. The pointer taken earlier is read
    // again below, so aligning must edit the block in place.
    ME_GetBlockAtActivePageByID(1)->Width = 999;
    ASSERT_EQ(ME_ActivePageOptionRectAlign(), 1);
    EXPECT_EQ(aligned->Options[0].Top, 100);
    EXPECT_EQ(aligned->Width, 30);
}
