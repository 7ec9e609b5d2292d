#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "sheetmodel/engine/OptionExtraction.h"

using namespace enginetest;
using namespace sheetmodel;

namespace {

// Outlined boxes of 20 x 12 pixels, 30 apart across and 24 apart down,
// starting at (100, 100); `rows` x `columns` of them.
cv::Mat GridPage(int rows, int columns) {
    cv::Mat page(400, 400, CV_8UC1, cv::Scalar(255));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            cv::rectangle(page, cv::Rect(100 + 30 * c, 100 + 24 * r, 20, 12), 0, 1);
    return page;
}

}  // namespace

class ExtractionTest : public EngineTest {
protected:
    void Load(const cv::Mat& page) {
        cv::imwrite(dir.File("grid.png"), page);
        LoadPages({dir.File("grid.png")});
    }
};

TEST_F(ExtractionTest, GridsComeOutQuestionByQuestion) {
    struct Case {
        int alignment, questions, options, rows, columns;
    } cases[] = {{1, 5, 4, 5, 4}, {0, 5, 4, 4, 5}};
    for (const Case& c : cases) {
        Load(GridPage(c.rows, c.columns));
        BlockModel block = MakeBlock(1, BLOCK_SINGLE_CHOICE, 90, 90, 170, 140, c.questions, c.options);
        block.OptionAlignment = c.alignment;
        int rects[4 * 20], bound[4];
        ASSERT_EQ(ME_ExtractOptionRects(&block, nullptr, 0, rects, 20, bound), 20) << c.alignment;
        for (int q = 0; q < c.questions; ++q)
            for (int o = 0; o < c.options; ++o) {
                const int* r = rects + 4 * (q * c.options + o);
                const int column = c.alignment == 1 ? o : q, row = c.alignment == 1 ? q : o;
                EXPECT_NEAR(r[0], 100 + 30 * column, 2) << q << "/" << o;
                EXPECT_NEAR(r[1], 100 + 24 * row, 2) << q << "/" << o;
                EXPECT_NEAR(r[2] - r[0], 20, 1);  // one wider than the box: right = left + width
            }
        EXPECT_EQ(bound[0], 100);
        EXPECT_EQ(bound[1], 100);

        // Room for five: five written, all twenty counted.
        int few[4 * 5 + 4] = {};
        few[20] = 777;
        EXPECT_EQ(ME_ExtractOptionRects(&block, nullptr, 0, few, 5, nullptr), 20);
        EXPECT_EQ(few[20], 777);
    }
}

TEST_F(ExtractionTest, OneRowOfUnknownLengthIsReadAsRuns) {
    Load(GridPage(1, 4));
    BlockModel block = MakeBlock(1, BLOCK_SINGLE_CHOICE, 90, 90, 200, 40, 1, 0);
    block.OptionAlignment = 1;
    int rects[4 * 8], bound[4];
    ASSERT_EQ(ME_ExtractOptionRects(&block, nullptr, 0, rects, 8, bound), 4);
    EXPECT_EQ(rects[0], 100);
    EXPECT_EQ(rects[2], 119);
    EXPECT_EQ(rects[4], 130);
    // A hint half as wide as the black span or more: one box in the middle.
    const int hint[4] = {0, 0, 79, 11};
    ASSERT_EQ(ME_ExtractOptionRects(&block, hint, 0, rects, 8, bound), 1);
    EXPECT_EQ(rects[0], 90 + (10 + 119) / 2 - 40);
}

TEST_F(ExtractionTest, RefusalsAndEmptyAreas) {
    BlockModel block = MakeBlock(1, BLOCK_SINGLE_CHOICE, 90, 90, 170, 140, 5, 4);
    int rects[80], bound[4];
    EXPECT_EQ(ME_ExtractOptionRects(&block, nullptr, 0, rects, 20, bound), -1);  // nothing loaded
    Load(cv::Mat(300, 300, CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(ME_ExtractOptionRects(&block, nullptr, 0, rects, 20, bound), 0);
    EXPECT_EQ(std::vector<int>(bound, bound + 4), std::vector<int>({90, 90, 259, 229}));
    block.Left = 300;
    EXPECT_EQ(ME_ExtractOptionRects(&block, nullptr, 0, rects, 20, bound), -1);
    block.Left = 10;
    block.Width = 2000000000;  // clipped to the image, nothing huge allocated
    block.Height = 2000000000;
    EXPECT_EQ(ME_ExtractOptionRects(&block, nullptr, 0, rects, 20, bound), 0);
    block.Width = 0;
    EXPECT_EQ(ME_ExtractOptionRects(&block, nullptr, 0, rects, 20, bound), -1);
    block.Width = 50;
    block.QuestionNum = 0;
    block.OptionNum = 3;
    EXPECT_EQ(ME_ExtractOptionRects(&block, nullptr, 0, rects, 20, bound), 0);  // unsupported shape
    EXPECT_EQ(ME_ExtractOptionRects(nullptr, nullptr, 0, rects, 20, bound), -1);

    // A caller's binary image: grid only.
    cv::Mat grid = GridPage(5, 4);
    cv::Mat binary;
    cv::threshold(grid, binary, 128, 255, cv::THRESH_BINARY);
    BlockModel mine = MakeBlock(1, BLOCK_SINGLE_CHOICE, 90, 90, 170, 140, 5, 4);
    mine.OptionAlignment = 1;
    EXPECT_EQ(ME_ExtractOptionRectsForBlock(binary.data, binary.cols, binary.rows, &mine, rects, 20, bound),
              20);
    mine.OptionNum = 0;
    mine.QuestionNum = 1;
    EXPECT_EQ(ME_ExtractOptionRectsForBlock(binary.data, binary.cols, binary.rows, &mine, rects, 20, bound),
              0);
}

TEST(ExtractionSteps, ProjectionBinarizeErasesFullRules) {
    // 40 x 30 grey area: a dark vertical rule at x = 5 and a box outline.
    cv::Mat area(30, 40, CV_8UC1, cv::Scalar(230));
    cv::line(area, cv::Point(5, 0), cv::Point(5, 29), 20, 1);
    cv::rectangle(area, cv::Rect(15, 10, 12, 8), 30, 1);
    std::vector<unsigned char> out(area.total());
    BlockModel block = MakeBlock(1, 0, 0, 0, 40, 30, 1, 2);
    block.BinarizeType = 3;
    ASSERT_EQ(BinarizeBlock(area.data, 40, 30, out.data(), &block), 1);
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(out[size_t(y * 40 + 5)], 255) << y;
    EXPECT_EQ(out[size_t(10 * 40 + 20)], 0);  // the box's top edge stays
    EXPECT_EQ(BinarizeBlock(nullptr, 40, 30, out.data(), &block), -1);

    EXPECT_EQ(SignedRunLengths({0, 3, 3, 0, 0, 1}), std::vector<int>({-1, 2, 0, -2, 0, 1}));
    std::vector<int> starts;
    double box = 0;
    // Starts are taken half a cell early: the second box is looked for from cell 3.
    EXPECT_EQ(EstimateGrid({1, 1, 0, 0, 1, 1}, 2, starts, box), 75 - 25);
    EXPECT_EQ(starts, std::vector<int>({0, 3}));
    EXPECT_EQ(box, 2.0);
}
