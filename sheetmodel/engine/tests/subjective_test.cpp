/*
 * Checks how the image regions of subjective answers are cut from loaded pages, joined when a
 * question has several pieces, and saved as JPEG files. Cutting stores an image in each subjective
 * block, merging stacks the pieces of a question into its first block and empties the others, and
 * saving writes the blocks that still have an image. The first test joins hand-made images to pin
 * down the pixel layout; the others run the steps in that order on page files, first within one
 * page and then across pages.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "sheetmodel/engine/SubjectiveRegions.h"

using namespace enginetest;
using namespace sheetmodel;

namespace {

// A grey block image filled with one level.
void GiveImage(BlockModel& block, int width, int height, unsigned char level) {
    block.ImageData = static_cast<unsigned char*>(malloc(size_t(width * height)));
    memset(block.ImageData, level, size_t(width * height));
    block.ImageWidth = width;
    block.ImageHeight = height;
    block.ImageChannels = 1;
}

// Ties an exam instance to a scope, so its pages are released even when an ASSERT leaves the test
// early. The name is copied without a length check and must fit the fixed field.
struct Instance {
    ExamPaperInstance instance;
    Instance(int id, const char* name) {
        ExamPaperInstanceInit(&instance);
        instance.InstanceID = id;
        strcpy(instance.ExamPaperName, name);
    }
    ~Instance() { ExamPaperInstanceFree(&instance); }
    PageModel* AddPage(int pageId) {
        ExamPaperInstanceAddBlankPage(&instance);
        // The new blank page is the last one, so it sits at PageNum - 1. The pointer returned
        // refers to the page inside the instance, which stays its owner.
        PageModel* page = ExamPaperInstanceGetPageAt(&instance, instance.PageNum - 1);
        page->PageID = pageId;
        return page;
    }
};

}  // namespace

TEST(SubjectiveJoin, PiecesStackCentredAndGreyRepeatsIntoColour) {
    BlockModel top = MakeBlock(1, BLOCK_SUBJECTIVE, 0, 0, 100, 40);
    BlockModel bottom = MakeBlock(2, BLOCK_SUBJECTIVE, 0, 0, 80, 30);
    GiveImage(top, 100, 40, 10);
    GiveImage(bottom, 80, 30, 20);
    ASSERT_EQ(JoinBlockImages(&top, &bottom), 1);
    // The result takes the larger width, max(100, 80) = 100, and the sum of the heights, 40 + 30 =
    // 70.
    ASSERT_EQ(top.ImageWidth, 100);
    ASSERT_EQ(top.ImageHeight, 70);
    EXPECT_EQ(top.ImageChannels, 1);
    // The lower piece gives up its image and goes back to the blank state, in which the channel
    // count is 3.
    EXPECT_EQ(bottom.ImageData, nullptr);
    EXPECT_EQ(bottom.ImageWidth, 0);
    EXPECT_EQ(bottom.ImageChannels, 3);
    auto at = [&](int x, int y) { return top.ImageData[y * 100 + x]; };
    // Row 39 is the last row of the upper piece, and the lower one begins at row 40. It fills
    // columns 10 to 89, and the space beside it is white.
    EXPECT_EQ(at(0, 39), 10);
    EXPECT_EQ(at(9, 40), 255);  // 10-pixel margin each side
    EXPECT_EQ(at(10, 40), 20);
    EXPECT_EQ(at(89, 69), 20);
    EXPECT_EQ(at(90, 69), 255);

    BlockModel colour = MakeBlock(3, BLOCK_SUBJECTIVE, 0, 0, 2, 1);
    // 2 x 1 pixels with three channels take 6 bytes.
    colour.ImageData = static_cast<unsigned char*>(malloc(6));
    memset(colour.ImageData, 200, 6);
    colour.ImageWidth = 2;
    colour.ImageHeight = 1;
    colour.ImageChannels = 3;
    ASSERT_EQ(JoinBlockImages(&colour, &top), 1);
    EXPECT_EQ(colour.ImageChannels, 3);
    EXPECT_EQ(colour.ImageHeight, 71);
    // The colour piece takes row 0, so the grey picture starts at row 1, byte 1 * 100 * 3 = 300.
    // Its level 10 has to appear in all three channels.
    const unsigned char* firstGrey = colour.ImageData + (1 * 100 + 0) * 3;
    EXPECT_EQ(firstGrey[0], 10);
    EXPECT_EQ(firstGrey[2], 10);
    EXPECT_EQ(colour.ImageData[48 * 3], 255);  // the narrow piece is centred: (100 - 2) / 2
    EXPECT_EQ(colour.ImageData[49 * 3], 200);
    EXPECT_EQ(JoinBlockImages(nullptr, &top), 0);
    BlockModelFree(&top);
    BlockModelFree(&bottom);
    BlockModelFree(&colour);
}

TEST_F(EngineTest, OneQuestionOnOnePageMergesIntoOneJpeg) {
    LoadPages({WritePage("sheet.png", 400, 300)});
    Instance inst(1, "Math");
    PageModel* page = inst.AddPage(1);
    BlockModel a = MakeBlock(1, BLOCK_SUBJECTIVE, 10, 10, 100, 40);
    BlockModel b = MakeBlock(2, BLOCK_SUBJECTIVE, 10, 100, 80, 30);
    BlockModel choice = MakeBlock(3, BLOCK_SINGLE_CHOICE, 200, 10, 20, 20);
    // The shared question number is what makes the two blocks pieces of one answer, although a
    // choice block stands between them in the page's list.
    a.QuestionID = b.QuestionID = 21;
    PageModelAddBlock(page, &a);
    PageModelAddBlock(page, &choice);
    PageModelAddBlock(page, &b);

    ASSERT_EQ(CutSubjectiveRegions(page, &inst.instance), 1);
    EXPECT_EQ(PageModelGetBlockAt(page, 0)->ImageChannels, 1);
    EXPECT_EQ(PageModelGetBlockAt(page, 1)->ImageData, nullptr);  // not subjective
    ASSERT_EQ(MergeSubjectiveOnPage(page), 1);
    const BlockModel* merged = PageModelGetBlockAt(page, 0);
    // Block b, 80 x 30, was placed under block a, 100 x 40.
    EXPECT_EQ(merged->ImageWidth, 100);
    EXPECT_EQ(merged->ImageHeight, 70);
    EXPECT_EQ(merged->ImageData[15 * 100 + 15], 0);  // the corner mark's ink at (25, 25)
    // A null folder selects the engine's own regions folder, and the instance supplies the leading
    // part of the file name.
    ASSERT_EQ(SaveSubjectiveRegions(nullptr, page, &inst.instance), 1);
    cv::Mat saved = cv::imread(regions + "/Math_1_Region_1_1_1.jpg", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.size(), cv::Size(100, 70));
    EXPECT_EQ(saved.channels(), 1);
    EXPECT_FALSE(std::filesystem::exists(regions + "/Math_1_Region_1_1_2.jpg"));  // k = 2 counted, no file

    // With a prefix and no instance: "<prefix>_<page>_<k>.jpg" in the given folder.
    strcpy(Engine().paths[kRegionPrefix], "P");
    page->PageID = 3;
    ASSERT_EQ(SaveSubjectiveRegions(dir.path.c_str(), page, nullptr), 1);
    EXPECT_TRUE(dir.Has("P_3_1.jpg"));
    // A prefix becomes part of a file name, so one that would climb out of the folder is refused.
    strcpy(Engine().paths[kRegionPrefix], "../P");
    EXPECT_EQ(SaveSubjectiveRegions(dir.path.c_str(), page, nullptr), -2);
    EXPECT_EQ(SaveSubjectiveRegions(dir.File("gone").c_str(), page, &inst.instance), -2);

    // A page without blocks gives 0, which is not an error; a null page gives -1.
    Instance empty(2, "Math");
    EXPECT_EQ(CutSubjectiveRegions(empty.AddPage(1), nullptr), 0);
    EXPECT_EQ(MergeSubjectiveOnPage(nullptr), -1);
}

TEST_F(EngineTest, AQuestionContinuedOnTheNextPageIsAppendedWhateverTheListOrder) {
    LoadPages({WritePage("one.png", 400, 300), WritePage("two.png", 400, 300, true)});
    Instance inst(2, "Bio");
    PageModel* first = inst.AddPage(1);
    PageModel* second = inst.AddPage(2);
    BlockModel a = MakeBlock(1, BLOCK_SUBJECTIVE, 10, 10, 60, 20);
    BlockModel b = MakeBlock(1, BLOCK_SUBJECTIVE, 10, 10, 60, 30);
    // The loaded pages are 400 pixels wide, so a block starting at x = 500 has nothing to cut.
    BlockModel outside = MakeBlock(2, BLOCK_SUBJECTIVE, 500, 10, 60, 30);
    a.QuestionID = b.QuestionID = 21;
    a.QuestionNum = b.QuestionNum = 1;
    PageModelAddBlock(first, &a);
    PageModelAddBlock(second, &b);
    PageModelAddBlock(second, &outside);
    ASSERT_EQ(CutSubjectiveRegions(first, &inst.instance), 1);
    ASSERT_EQ(CutSubjectiveRegions(second, &inst.instance), 1);
    EXPECT_EQ(PageModelGetBlockAt(second, 0)->ImageChannels, 3);    // from the second, colour page
    EXPECT_EQ(PageModelGetBlockAt(second, 1)->ImageData, nullptr);  // starts outside the image
    // The pages are named in reverse, yet the result must land in the block on page 1 with the
    // piece of page 2 below it.
    const int ids[] = {2, 1};
    ASSERT_EQ(MergeSubjectiveAcrossPages(&inst.instance, ids, 2), 1);
    const BlockModel* merged = PageModelGetBlockAt(first, 0);
    // 20 rows from the first page and 30 from the second. One colour piece is enough to make the
    // joined image colour.
    EXPECT_EQ(merged->ImageHeight, 50);
    EXPECT_EQ(merged->ImageChannels, 3);
    EXPECT_EQ(PageModelGetBlockAt(second, 0)->ImageData, nullptr);
    EXPECT_TRUE(std::filesystem::exists(regions + "/Bio_2_Region_2_1_1.jpg"));
    EXPECT_EQ(MergeSubjectiveAcrossPages(nullptr, ids, 2), -1);

    // A page beyond the loaded images is skipped when several are loaded.
    PageModel* third = inst.AddPage(3);
    PageModelAddBlock(third, &a);
    EXPECT_EQ(CutSubjectiveRegions(third, &inst.instance), 1);
    EXPECT_EQ(PageModelGetBlockAt(third, 0)->ImageData, nullptr);
}
