/*
 * Exercises the editing interface of the engine on instances, pages, blocks and location marks.
 * Each test starts from the fixture's freshly initialised engine with no model, builds what it
 * needs through ME_ calls, and checks return values along with the engine state behind them. The
 * steps within a test build on each other, since the active instance, the active page and the
 * temporary page carry over from call to call.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

// Adds a block through the interface; the engine keeps its own copy.
int AddBlock(int id, int function, int questions, int options, int content = 0, const char* typeName = "") {
    // The ID also sets the position: block 1 covers x 10 to 59 and y 20 to 49, and block 2 starts
    // at x 20. The rectangle checks below depend on these numbers.
    BlockModel block = MakeBlock(id, function, 10 * id, 20, 50, 30, questions, options);
    block.Content = content;
    strcpy(block.FunctionTypeName, typeName);
    if (questions * options > 0)
        AddOptions(block);
    int result = ME_AddTempBlock(&block);
    BlockModelFree(&block);
    return result;
}

// Marks are 20 by 20 and start at x = 100 * id, so mark 1 covers x 100 to 119 and y 5 to 24.
int AddMark(int id, int questions, int options) {
    BlockModel block = MakeBlock(id, BLOCK_UNLABELLED, 100 * id, 5, 20, 20, questions, options);
    if (questions * options > 0)
        AddOptions(block);
    int result = ME_AddTempLocation(&block);
    BlockModelFree(&block);
    return result;
}

}  // namespace

// Pins the exact refusal values, which differ between calls: some give 0 and others -1.
// ME_SetExamPaperName gives 0 for a valid name without a model but -1 for a null name.
TEST_F(EngineTest, WithoutAModelTheInterfaceRefuses) {
    EXPECT_EQ(ME_GetLocTypeOfActivePage(), 2);
    EXPECT_EQ(ME_IsActivePageEmpty(), 1);
    EXPECT_EQ(ME_GetBlockNumOfActivePage(), 0);
    EXPECT_EQ(ME_GetInstanceNum(), 0);
    EXPECT_EQ(ME_CreateNewPage(1), -1);
    EXPECT_EQ(ME_SetActivePageID(1), -1);
    EXPECT_EQ(ME_ClearTempPage(), -1);
    EXPECT_EQ(ME_RemoveActivePage(), 0);
    EXPECT_EQ(ME_RemovePageAtID(1), 0);
    EXPECT_EQ(ME_RemoveInstanceAtID(1), 0);
    EXPECT_EQ(ME_SelectActivePage(0), -1);
    EXPECT_EQ(ME_SaveExamPaperModelFile(".", "x"), 0);
    EXPECT_EQ(ME_SetExamPaperName("x", nullptr), 0);
    EXPECT_EQ(ME_SetExamPaperName(nullptr, nullptr), -1);
    EXPECT_EQ(ME_AddExamPaperModel(), 0);
    // These four work on the temporary page even then.
    EXPECT_EQ(AddBlock(1, BLOCK_SINGLE_CHOICE, 1, 4), 1);
    EXPECT_EQ(AddMark(2, 0, 0), 1);
    EXPECT_EQ(ME_RemoveBlockAtActivePageByID(1), 1);
    EXPECT_EQ(ME_RemoveLocationAtActivePageByID(2), 1);
    EXPECT_EQ(ME_RemoveLocationAtActivePageByID(-1), -1);
    EXPECT_EQ(ME_AddTempBlock(nullptr), -1);
}

TEST_F(EngineTest, InstanceAndPageIdsHaveLimits) {
    // 28 and -1 are refused while 27 is accepted. A successful call returns the instance's index,
    // not its ID, hence 0 for the first one.
    EXPECT_EQ(ME_CreateNewExamPaperInstance(28), -1);
    EXPECT_EQ(ME_CreateNewExamPaperInstance(-1), -1);
    EXPECT_EQ(ME_CreateNewExamPaperInstance(27), 0);  // creates the model too
    EXPECT_EQ(ME_CreateNewExamPaperInstance(1), 1);
    EXPECT_EQ(ME_CreateNewExamPaperInstance(27), 0);  // selects, adds nothing
    EXPECT_EQ(ME_GetInstanceNum(), 2);
    int ids[4] = {};
    EXPECT_EQ(ME_GetInstanceIDList(ids, 4), 2);
    // The list keeps the order of creation, 27 and then 1, and is not sorted by ID.
    EXPECT_EQ(ids[1], 1);
    // The second argument is the room in the list: with two instances and room for one, one ID is
    // written.
    EXPECT_EQ(ME_GetInstanceIDList(ids, 1), 1);
    EXPECT_EQ(ME_GetInstanceIDList(nullptr, 4), 0);

    EXPECT_EQ(ME_CreateNewPage(21), -1);
    EXPECT_EQ(ME_CreateNewPage(1), 0);
    EXPECT_EQ(ME_CreateNewPage(2), 1);
    EXPECT_EQ(ME_CreateNewPage(1), 0);  // the existing page becomes active
    EXPECT_EQ(ME_GetPageNum(), 2);
    EXPECT_EQ(ME_GetPageIDList(ids, 4), 2);
    EXPECT_EQ(ids[1], 2);
    // A refused ID must leave the stored page alone, so its ID is still 1 afterwards; the accepted
    // 5 then renames that same page.
    EXPECT_EQ(ME_SetActivePageID(21), -1);
    EXPECT_EQ(ExamPaperInstanceGetPageAt(Engine().model->Instances[0], 0)->PageID, 1);
    EXPECT_EQ(ME_SetActivePageID(5), 1);
    EXPECT_EQ(ExamPaperInstanceGetPageAt(Engine().model->Instances[0], 0)->PageID, 5);

    // A failed selection does not keep the earlier instance active; the index drops to -1.
    EXPECT_EQ(ME_SelectActiveInstanceID(9), -1);
    EXPECT_EQ(Engine().activeInstance, -1);
    EXPECT_EQ(ME_SelectActiveInstance(5), -1);
    EXPECT_EQ(ME_SelectActiveInstance(1), 1);
    // The pages were added to the instance at index 0, so the one at index 1 has none.
    EXPECT_EQ(ME_GetPageNum(), 0);
    EXPECT_EQ(ME_RemoveInstanceAtID(1), 1);
    EXPECT_EQ(Engine().activePage, -1);
    EXPECT_EQ(ME_RemoveInstanceAtID(1), 0);
}

// Follows data between a stored page and the temporary page. While a stored page is active, added
// blocks go to it, and selecting the page copies it to the temporary page. With no active page,
// edits collect on the temporary page until ME_UpdateNewPage stores them.
TEST_F(EngineTest, SelectingAPageCopiesItIntoTheTemporaryPageAndBack) {
    ME_CreateNewExamPaperInstance(1);
    ASSERT_EQ(ME_CreateNewPage(1), 0);
    EXPECT_EQ(Engine().tempPage->PageID, 1);
    EXPECT_EQ(AddBlock(1, BLOCK_SINGLE_CHOICE, 1, 4), 1);  // straight onto the stored page
    EXPECT_EQ(ME_SelectActivePage(0), 0);
    EXPECT_EQ(Engine().tempPage->BlockNum, 1);
    // A failed page selection clears the temporary page and the page index, but the instance stays
    // selected.
    EXPECT_EQ(ME_SelectActivePage(3), -1);
    EXPECT_EQ(Engine().activePage, -1);
    EXPECT_EQ(Engine().tempPage->BlockNum, 0);
    EXPECT_EQ(Engine().activeInstance, 0);

    // Draw on the temporary page, then store it as a new page.
    ME_SetActivePageID(2);
    EXPECT_EQ(AddBlock(2, BLOCK_SUBJECTIVE, 0, 0), 1);
    EXPECT_EQ(ME_UpdateNewPage(), 1);
    EXPECT_EQ(ME_GetPageNum(), 2);
    EXPECT_EQ(Engine().activePage, 1);
    EXPECT_EQ(ME_SelectActivePageID(1), 0);
    EXPECT_EQ(ME_GetBlockNumOfActivePage(), 1);
    EXPECT_EQ(ME_RestoreTempPageData(), 1);
    // Selecting an unknown ID fails, yet the temporary page takes that ID. There is then no stored
    // page to restore from, so the restore two lines below gives -1.
    EXPECT_EQ(ME_SelectActivePageID(9), -1);
    EXPECT_EQ(Engine().tempPage->PageID, 9);
    EXPECT_EQ(ME_RestoreTempPageData(), -1);

    // Removing the active page keeps the index; the next page slides into it.
    ME_SelectActivePage(0);
    EXPECT_EQ(ME_RemoveActivePage(), 1);
    EXPECT_EQ(ME_GetPageNum(), 1);
    EXPECT_EQ(ME_GetBlockAtActivePageByIndex(0)->BlockID, 2);
    // This removes the last page, so there is no page left to slide in and the index becomes -1.
    EXPECT_EQ(ME_RemovePageAtID(2), 1);
    EXPECT_EQ(Engine().activePage, -1);
    EXPECT_EQ(ME_RemovePageAtID(2), 0);
    EXPECT_EQ(ME_RemoveActivePage(), 0);
}

TEST_F(EngineTest, BlocksAndMarksOfTheWorkingPage) {
    ME_CreateNewExamPaperInstance(1);
    ME_CreateNewPage(1);
    EXPECT_EQ(ME_IsActivePageEmpty(), 1);
    EXPECT_EQ(AddMark(1, 0, 0), 1);
    EXPECT_EQ(ME_IsActivePageEmpty(), 0);
    // A mark with option boxes returns 2. It appears in the ID list, but the count and the
    // rectangle lists below contain only mark 1.
    EXPECT_EQ(AddMark(2, 2, 2), 2);
    EXPECT_EQ(ME_GetLocNumOfActivePage(), 1);
    int ids[8] = {};
    EXPECT_EQ(ME_GetLocIDListOfActivePage(ids, 8), 2);
    int rects[40] = {};
    EXPECT_EQ(ME_GetLocRectsOfActivePage(rects, 8), 1);
    // Right and bottom are inclusive: 100 + 20 - 1 = 119 and 5 + 20 - 1 = 24.
    EXPECT_EQ(std::vector<int>(rects, rects + 4), std::vector<int>({100, 5, 119, 24}));
    RectModel models[8];
    EXPECT_EQ(ME_GetLocRectModelsOfActivePage(models, 8), 1);
    EXPECT_EQ(models[0].OwnerID, 1);
    EXPECT_NE(ME_GetLocationAtActivePageByID(2), nullptr);
    EXPECT_EQ(ME_GetLocationAtActivePageByID(-2), nullptr);

    EXPECT_EQ(AddBlock(1, BLOCK_SINGLE_CHOICE, 1, 4), 1);
    // Adding ID 1 again returns 2 and the block count stays at 1, so an ID is not held twice.
    EXPECT_EQ(AddBlock(1, BLOCK_SINGLE_CHOICE, 1, 4), 2);
    EXPECT_EQ(ME_GetBlockNumOfActivePage(), 1);
    EXPECT_EQ(AddBlock(2, BLOCK_MULTIPLE_CHOICE, 2, 2, 4), 1);
    EXPECT_EQ(AddBlock(3, BLOCK_CUSTOM, 0, 0, 0, "Essay"), 1);
    EXPECT_EQ(AddBlock(4, BLOCK_CUSTOM, 0, 0, 4, "Note"), 1);
    // Block 1 gives 1 * 4 boxes and block 2 gives 2 * 2, which makes 8.
    EXPECT_EQ(ME_GetOptionNumOfActivePage(), 8);
    EXPECT_EQ(ME_GetAllOptionRectsOfActivePage(rects, 5), 5);
    // Each rectangle takes four ints, so the fifth starts at index 16. Its left edge is the
    // block's 20 plus the 2 that AddOptions adds.
    EXPECT_EQ(rects[16], 22);  // fifth option: first of block 2
    EXPECT_EQ(ME_GetAllOptionRectModelsOfActivePage(models, 8), 8);
    EXPECT_EQ(models[7].OwnerID, 2);
    EXPECT_EQ(ME_GetBlockRectsOfActivePage(rects, 10), 4);
    EXPECT_EQ(std::vector<int>(rects, rects + 4), std::vector<int>({10, 20, 59, 49}));
    EXPECT_EQ(ME_GetBlockIDListOfActivePage(ids, 2), 2);
    EXPECT_EQ(ME_GetBlockIDListOfActivePage(ids, 0), 0);

    // Each row gives the filter arguments and the block IDs expected in page order. Kind 10 finds
    // blocks 3 and 4, and the name "Essay" narrows that to 3. Content -1 does not narrow, while 4
    // keeps blocks 2 and 4. The last row is empty because "Note" has content 4, not 0.
    struct Filter {
        int kind;
        const char* name;
        int exclude, content;
        std::vector<int> blocks;
    } filters[] = {
        {0, nullptr, 1, -1, {2, 3, 4}}, {256, nullptr, 0, -1, {1, 2, 3, 4}},
        {256, nullptr, 1, -1, {}},      {10, "Essay", 0, -1, {3}},
        {10, nullptr, 0, -1, {3, 4}},   {-1, nullptr, 7, 4, {2, 4}},
        {8, nullptr, 0, -1, {2}},       {8, nullptr, 2, -1, {}},
        {10, "Note", 0, 0, {}},
    };
    // The list, the count and the rectangle call must agree for every filter.
    for (const Filter& f : filters) {
        BlockModel* found[8] = {};
        int n = ME_GetTypeBlocksOfActivePage(f.kind, f.name, f.exclude, f.content, found, 8);
        std::vector<int> got;
        for (int i = 0; i < n; ++i)
            got.push_back(found[i]->BlockID);
        EXPECT_EQ(got, f.blocks) << f.kind << "/" << f.exclude << "/" << f.content;
        EXPECT_EQ(ME_GetTypeBlockNumOfActivePage(f.kind, f.name, f.exclude, f.content), int(f.blocks.size()));
        EXPECT_EQ(ME_GetTypeBlockRectsOfActivePage(f.kind, f.name, f.exclude, f.content, rects, 10),
                  int(f.blocks.size()));
    }

    // The pointer leads to the engine's own block, which is why the reset below shows through it.
    BlockModel* block = ME_GetBlockAtActivePageByID(2);
    block->Options[0].Mark = 9;
    // The move shifts block 2 from x 20 to 24. The reset clears the marks and the page offset but
    // does not move the block back.
    PageModelMove(sheetmodel::StoredActivePage(), 4, 4);
    EXPECT_EQ(ME_ResetActivePage(), 1);
    EXPECT_EQ(block->Options[0].Mark, 0);
    EXPECT_EQ(sheetmodel::StoredActivePage()->OffsetX, 0);
    EXPECT_EQ(block->Left, 24);  // coordinates stay
    EXPECT_EQ(ME_SetActivePageLocType(1), 1);
    EXPECT_EQ(ME_GetLocTypeOfActivePage(), 1);
    EXPECT_EQ(ME_RemoveBlockAtActivePageByID(2), 1);
    EXPECT_EQ(ME_RemoveBlockAtActivePageByID(2), 0);
    EXPECT_EQ(ME_GetBlockAtActivePageByIndex(-1), nullptr);
    EXPECT_EQ(ME_GetBlockAtActivePageByID(-1), nullptr);
}

// The block is passed in directly and never added to a page; only the temporary page's ID decides
// which loaded image is cut. The first image is grey and the second in colour, so the channel
// count shows which one was used.
TEST_F(EngineTest, BlockImagesAreCutFromThePageNamedByTheTemporaryPage) {
    LoadPages({WritePage("one.png", 200, 150), WritePage("two.png", 300, 200, true)});
    ME_CreateNewExamPaperInstance(1);
    ME_CreateNewPage(2);
    BlockModel block = MakeBlock(1, BLOCK_SUBJECTIVE, 10, 10, 40, 30);
    const std::string out = dir.File("block.jpg");
    EXPECT_EQ(ME_BlockImageSave(&block, out.c_str()), 1);
    // IMREAD_UNCHANGED keeps the stored channel count. The default mode would turn a grey file
    // into three channels, and the check below would prove nothing.
    cv::Mat saved = cv::imread(out, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.size(), cv::Size(40, 30));
    EXPECT_EQ(saved.channels(), 3);  // cut from the second, colour page

    // Two images are loaded, so page ID 3 has none to cut from.
    Engine().tempPage->PageID = 3;
    EXPECT_EQ(ME_BlockImageSave(&block, out.c_str()), 0);
    Engine().tempPage->PageID = 1;
    block.Left = 500;  // starts outside the page: no file, and said so
    EXPECT_EQ(ME_BlockImageSave(&block, dir.File("outside.jpg").c_str()), 0);
    EXPECT_FALSE(dir.Has("outside.jpg"));
    // Back inside the page, so that the missing folder is the sole reason for the failure that
    // follows.
    block.Left = 10;
    EXPECT_EQ(ME_BlockImageSave(&block, dir.File("no/such/dir.jpg").c_str()), 0);
}
