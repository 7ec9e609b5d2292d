/*
 * Drives the ME_ interface against the one engine object that Engine() returns, then reads that
 * object's fields to see what each call left behind. A load fills one record per page plus a grey
 * and a binary working copy of the first page, and the later steps work from those. The tests
 * cover settings, loading from files and from memory, deskewing, teardown, and a load in which no
 * page has pixels. Threshold and flags outlive ME_SystemInit, so a test that changes them has to
 * set them again itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "EngineFixture.h"

using namespace enginetest;
using sheetmodel::kRegionPrefix;

TEST_F(EngineTest, SettingsKeepTheirRules) {
    EXPECT_EQ(ME_SetOMRRecogThreshold(0), 0);
    // The setter returns its argument, not what it stored: 0 comes back as 0, yet the getter then
    // reads 1.
    EXPECT_EQ(ME_GetOMRRecogThreshold(), 1);
    EXPECT_EQ(ME_SetOMRRecogThreshold(7), 7);
    EXPECT_EQ(ME_GetOMRRecogThreshold(), 7);
    EXPECT_EQ(ME_SetChoiceQuestionFlag(0, 2), 0);
    int first = -1, second = -1;
    // The return value is the second flag, and both out pointers are optional.
    EXPECT_EQ(ME_GetChoiceQuestionFlag(&first, &second), 2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ME_GetChoiceQuestionFlag(nullptr, nullptr), 2);

    ME_SystemInit();  // leaves the threshold and flags as they were
    EXPECT_EQ(ME_GetOMRRecogThreshold(), 7);
    EXPECT_STREQ(Engine().paths[kRegionPrefix], "");
    ME_SetWorkPath(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(Engine().paths[i], ".") << i;
    // A path of 400 characters is cut to its first 259 rather than refused.
    std::string longPath(400, 'p');
    ME_SetWorkPath(longPath.c_str(), "a", "b", "c", "d", "e");
    EXPECT_EQ(strlen(Engine().paths[0]), 259u);
    ME_SetOMRRecogThreshold(1);
    ME_SetChoiceQuestionFlag(1, 1);
}

TEST_F(EngineTest, LoadingPagesReplacesTheSheetAndCopesWithMissingFiles) {
    const std::string grey = WritePage("grey.png", 200, 150);
    const std::string colour = WritePage("colour.png", 120, 90, true);
    LoadPages({grey, colour});
    // This is a flag, not a count: it is 1 with two pages loaded.
    EXPECT_EQ(Engine().imagesLoaded, 1);
    ASSERT_EQ(Engine().PageImageCount(), 2);
    EXPECT_EQ(Engine().pageRecords[0]->channels, 1);
    EXPECT_EQ(Engine().pageRecords[1]->channels, 3);
    EXPECT_EQ(Engine().pageRecords[1]->width, 120);
    const ImageRecord* binary = Engine().binaryCopy->get();
    // The binary copy comes from the first page, hence 200 and not 120. The check is fatal because
    // the pixel lookups below use 200 as the row length.
    ASSERT_EQ(binary->width, 200);
    EXPECT_EQ(binary->kind, 1);
    EXPECT_EQ(binary->data[25 * 200 + 25], 0);     // inside a corner mark
    EXPECT_EQ(binary->data[60 * 200 + 100], 255);  // paper

    // A null path among three: refused, the loaded sheet stays.
    const char* withNull[] = {grey.c_str(), nullptr, grey.c_str()};
    // One null path refuses the whole call before anything is released, so the two pages loaded
    // above are still there afterwards.
    EXPECT_EQ(ME_LoadImageFile(withNull, 3, 0), 0);
    EXPECT_EQ(ME_LoadImageFile(nullptr, 1, 0), 0);
    EXPECT_EQ(ME_LoadImageFile(withNull, 0, 0), 0);
    EXPECT_EQ(Engine().PageImageCount(), 2);

    // The first file missing: still 1, with empty records and working copies.
    LoadPages({dir.File("missing.png"), grey});
    // A file that can't be opened keeps its slot, so page numbers still match the caller's list.
    // The working copies follow page 0 and are empty although page 1 did load.
    EXPECT_EQ(Engine().pageRecords[0]->data, nullptr);
    EXPECT_EQ(Engine().pageRecords[0]->width, 0);
    EXPECT_EQ(Engine().pageRecords[1]->width, 200);
    EXPECT_EQ(Engine().greyCopy->get()->data, nullptr);
    EXPECT_EQ(Engine().binaryCopy->get()->width, 0);
    // Steps after it refuse clearly rather than crash.
    ASSERT_EQ(ME_CreateExamPaperModel(), 1);
    BlockModel block = MakeBlock(1, BLOCK_SUBJECTIVE, 0, 0, 10, 10);
    EXPECT_EQ(ME_BlockImageSave(&block, dir.File("b.jpg").c_str()), 0);
    EXPECT_EQ(ME_ImageDeskew(), 1);
}

TEST_F(EngineTest, PagesLoadFromMemoryAndDeskew) {
    cv::Mat page(600, 800, CV_8UC1, cv::Scalar(255));
    // One line lies at y = 300, level with the centre of the rotation below, so straightening must
    // bring it back to its old height.
    for (int y = 100; y < 550; y += 40)
        cv::line(page, cv::Point(80, y), cv::Point(720, y), 0, 3);
    cv::Mat turned;
    // At 1.5 degrees a point 300 pixels from the centre moves about 8 rows, more than the 3-pixel
    // line is thick. The checks at x = 100 and x = 700 therefore fail on a page left turned.
    cv::warpAffine(page, turned, cv::getRotationMatrix2D(cv::Point2f(400, 300), 1.5, 1.0), page.size(),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT, 255);
    std::vector<uchar> png;
    cv::imencode(".png", turned, png);
    const unsigned char junk[] = {1, 2, 3};
    MemoryImage pages[] = {{png.data(), int(png.size())}, {junk, 3}, {nullptr, 0}};
    // The last argument is 1 here, and the page must come out level without a separate
    // ME_ImageDeskew call. Undecodable and null entries keep their slots like missing files.
    ASSERT_EQ(ME_LoadImageData(pages, 3, 1), 1);
    ASSERT_EQ(Engine().PageImageCount(), 3);
    EXPECT_EQ(Engine().pageRecords[1]->data, nullptr);
    const ImageRecord* first = Engine().pageRecords[0].get();
    ASSERT_EQ(first->width, 800);
    // Straightened: the line at y = 300 runs level again across the page.
    auto dark = [&](int x, int y) { return first->data[y * 800 + x] < 128; };
    EXPECT_TRUE(dark(100, 300) || dark(100, 301) || dark(100, 299));
    EXPECT_TRUE(dark(700, 300) || dark(700, 301) || dark(700, 299));
    EXPECT_EQ(ME_LoadImageData(nullptr, 1, 0), 0);
    EXPECT_EQ(ME_LoadImageData(pages, 0, 0), 0);

    void* none = nullptr;
    EXPECT_EQ(ME_FunctionDeskewImage(&none), -1);
    EXPECT_EQ(ME_FunctionDeskewImage(nullptr), -1);
}

TEST_F(EngineTest, DestroyReleasesEverythingAndLeavesNoTemporaryPage) {
    LoadPages({WritePage("p.png", 100, 80)});
    ASSERT_EQ(ME_CreateNewExamPaperInstance(1), 0);
    ASSERT_EQ(ME_CreateNewPage(1), 0);
    EXPECT_EQ(ME_SystemDestroy(), 1);
    EXPECT_EQ(Engine().imagesLoaded, 0);
    EXPECT_EQ(Engine().tempPage, nullptr);
    EXPECT_EQ(Engine().activeInstance, -1);
    EXPECT_STREQ(Engine().paths[1], ".");
    // With nothing loaded this returns 0, whereas a loaded sheet without pixels gives 1.
    EXPECT_EQ(ME_ImageDeskew(), 0);
    // Without a temporary page the editing calls refuse.
    BlockModel block = MakeBlock(1, 0, 0, 0, 5, 5);
    EXPECT_EQ(ME_AddTempBlock(&block), 0);
    EXPECT_EQ(ME_RemoveBlockAtActivePageByID(1), -1);
    EXPECT_EQ(ME_UpdateNewPage(), -1);
}

// Every page failed to open: the load still succeeds as asked, and each later
// step refuses clearly instead of touching missing pixels.
TEST_F(EngineTest, LaterStepsCopeWhenNoPageOpened) {
    LoadPages({dir.File("gone1.png"), dir.File("gone2.png")});
    // The flag is 1 even now, so it doesn't prove that a page has pixels; later steps must look at
    // the record itself.
    ASSERT_EQ(Engine().imagesLoaded, 1);
    ME_CreateNewExamPaperInstance(1);
    ME_CreateNewPage(1);
    BlockModel mark = MakeBlock(1, BLOCK_UNLABELLED, 10, 10, 20, 20);
    ME_AddTempLocation(&mark);
    BlockModel grid = MakeBlock(2, BLOCK_SINGLE_CHOICE, 50, 50, 100, 40, 2, 4);
    AddOptions(grid);
    ME_AddTempBlock(&grid);
    BlockModelFree(&grid);
    BlockModel essay = MakeBlock(3, BLOCK_SUBJECTIVE, 50, 200, 100, 40);
    ME_AddTempBlock(&essay);

    int out[4];
    // The refusal codes differ from call to call (-2, 0, -1, -100), and callers can't test for one
    // common value.
    EXPECT_EQ(ME_RegisterActivePage(1), -2);
    EXPECT_EQ(ME_RefineLocation(0, 0, 10, 10, out), 0);
    EXPECT_EQ(ME_GetRectImageRGBMean(0, 0, 10, 10, &out[0], &out[1], &out[2]), -1);
    EXPECT_EQ(ME_ExtractOptionRects(ME_GetBlockAtActivePageByID(2), nullptr, 0, out, 1, nullptr), -1);
    EXPECT_EQ(ME_ReviewActivePage(), 0);
    EXPECT_EQ(ME_ReviewActivePage_ExtSubjQuest(), -100);
    EXPECT_EQ(ME_BlockImageSave(&essay, dir.File("e.jpg").c_str()), 0);
    EXPECT_EQ(ME_ImageDeskew(), 1);
    const int pages[] = {1};
    EXPECT_EQ(ME_ReviewExamPaper(pages, 1, 0), -100);
    // The paper gets a name first, so the -1 below can't come from a missing one.
    ASSERT_EQ(ME_SetExamPaperName("Empty", nullptr), 1);
    EXPECT_EQ(ME_AddExamPaperModel(), -1);
}
