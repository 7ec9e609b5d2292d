/*
 * Tests the plain record functions beneath the engine: adding, replacing, copying, moving and
 * removing blocks, location marks, pages and instances, plus the translation between symbols and
 * their numbers. The records nest, with a model holding instances, an instance holding pages and
 * reference images, and a page holding blocks and marks. Much of the checking concerns ownership:
 * a container keeps its own copy, so a test frees its local record after adding it. Page and Model
 * release their records when a test ends, also when an ASSERT leaves it early.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Fixtures.h"
#include "sheetmodel/engine/ModelRecords.h"
#include "sheetmodel/engine/RecordLimits.h"

using namespace enginetest;

namespace {

// Pass this by reference only: a plain copy would share the record's pointers, and both
// destructors would then free them.
struct Page {
    PageModel page;
    Page() { PageModelInit(&page); }
    ~Page() { PageModelFree(&page); }
};

struct Model {
    ExamPaperModel model;
    Model() {
        // Clears the stack memory first, so no pointer in the record is indeterminate when the
        // init function runs.
        memset(&model, 0, sizeof model);
        ExamPaperModelInit(&model);
    }
    ~Model() { ExamPaperModelFree(&model); }
};

// Builds a one-channel image filled with a single value, so a copy can be recognised by its first
// byte. The memory comes from calloc and malloc, and the instance it is attached to takes over
// releasing it.
ImageRecord* NewImage(int width, int height, unsigned char value) {
    auto* record = static_cast<ImageRecord*>(calloc(1, sizeof(ImageRecord)));
    record->width = width;
    record->height = height;
    record->channels = 1;
    record->kind = 2;
    record->data = static_cast<unsigned char*>(malloc(size_t(width * height)));
    memset(record->data, value, size_t(width * height));
    return record;
}

}  // namespace

TEST(Records, BlocksWithTheSameIdReplaceEachOther) {
    Page p;
    BlockModel first = MakeBlock(5, BLOCK_SINGLE_CHOICE, 10, 10, 50, 20, 2, 4);
    BlockModel second = MakeBlock(5, BLOCK_MULTIPLE_CHOICE, 30, 40, 60, 25, 2, 4);
    EXPECT_EQ(PageModelAddBlock(&p.page, &first), 1);
    // Replacing also returns 1, because the page still holds one block; the result does not tell
    // adding from replacing.
    EXPECT_EQ(PageModelAddBlock(&p.page, &second), 1);
    EXPECT_EQ(p.page.BlockNum, 1);
    EXPECT_EQ(PageModelGetBlockAt(&p.page, 0)->Function, BLOCK_MULTIPLE_CHOICE);
    EXPECT_EQ(PageModelGetBlockAt(&p.page, 0)->Left, 30);
    ASSERT_NE(PageModelGetBlockAt(&p.page, 0)->Options, nullptr);  // initialised options of its own
    // Neither block brought options, so the page made its own 2 x 4 set. Index 7 is the last one,
    // and -1 is the owner value of an option not yet assigned.
    EXPECT_EQ(PageModelGetBlockAt(&p.page, 0)->Options[7].OwnerID, -1);

    // Same counts: attributes change, options stay; different counts: a full copy.
    AddOptions(second);
    second.Left = 99;
    // PageModelAddBlock2 returns 2 when the ID was already there and 1 for a new block. Left
    // changes to 99, while the page's options keep owner -1 although the passed block now has
    // options of its own.
    EXPECT_EQ(PageModelAddBlock2(&p.page, &second), 2);
    EXPECT_EQ(PageModelGetBlockAt(&p.page, 0)->Left, 99);
    EXPECT_EQ(PageModelGetBlockAt(&p.page, 0)->Options[7].OwnerID, -1);
    BlockModel wider = MakeBlock(5, BLOCK_SINGLE_CHOICE, 1, 2, 3, 4, 1, 2);
    // The counts differ, 1 x 2 against 2 x 4, so the attribute update refuses and leaves Left at
    // 99. PageModelAddBlock2 meets the same mismatch with a full copy.
    EXPECT_EQ(BlockModelModifyAttr(PageModelGetBlockAt(&p.page, 0), &wider), 0);
    EXPECT_EQ(PageModelGetBlockAt(&p.page, 0)->Left, 99);
    EXPECT_EQ(PageModelAddBlock2(&p.page, &wider), 2);
    EXPECT_EQ(PageModelGetBlockAt(&p.page, 0)->OptionNum, 2);
    EXPECT_EQ(PageModelGetBlockAt(&p.page, 0)->Left, 1);
    BlockModel other = MakeBlock(6, BLOCK_SUBJECTIVE, 0, 0, 5, 5);
    EXPECT_EQ(PageModelAddBlock2(&p.page, &other), 1);
    EXPECT_EQ(PageModelModifyBlockAttr(&p.page, &other), 1);
    other.BlockID = 77;
    // Changing attributes never adds: block 6 is on the page and gives 1, the unknown ID 77 gives
    // 0.
    EXPECT_EQ(PageModelModifyBlockAttr(&p.page, &other), 0);
    EXPECT_EQ(PageModelModifyBlockAttr(nullptr, &other), 0);
    EXPECT_EQ(PageModelRemoveBlockAtID(&p.page, -1), 0);
    EXPECT_EQ(PageModelRemoveBlockAtID(&p.page, 5), 1);
    EXPECT_EQ(p.page.BlockNum, 1);
    // Only this block was given options through AddOptions, so it is the only local one to
    // release.
    BlockModelFree(&second);
}

TEST(Records, InstancesAreRemovedInOrder) {
    Model m;
    strcpy(m.model.ExamPaperName, "Math");
    for (int id : {1, 2, 3}) {
        // The result is the new number of instances. A blank instance is numbered by the caller,
        // which the next line does.
        ASSERT_EQ(ExamPaperModelAddBlankInstance(&m.model), id);
        m.model.Instances[id - 1]->InstanceID = id;
    }
    EXPECT_STREQ(m.model.Instances[0]->ExamPaperName, "Math");
    // Removes by position, not by ID: index 1 holds instance 2, and instance 3 moves down into its
    // place.
    EXPECT_EQ(ExamPaperModelRemoveInstanceAt(&m.model, 1), 1);
    ASSERT_EQ(m.model.InstanceNum, 2);
    EXPECT_EQ(m.model.Instances[0]->InstanceID, 1);
    EXPECT_EQ(m.model.Instances[1]->InstanceID, 3);
    EXPECT_EQ(ExamPaperModelRemoveInstanceAt(&m.model, 2), 0);
    EXPECT_EQ(ExamPaperModelRemoveInstanceAtID(&m.model, 2), 0);
    EXPECT_EQ(ExamPaperModelGetInstanceAtID(&m.model, -1), nullptr);
    EXPECT_EQ(ExamPaperModelRemoveInstanceAtID(&m.model, 1), 1);
    EXPECT_EQ(ExamPaperModelRemoveInstanceAtID(&m.model, 3), 1);
    EXPECT_EQ(m.model.InstanceNum, 0);
    // Removing the last instance also clears the array pointer, and the adds below then start from
    // this empty state.
    EXPECT_EQ(m.model.Instances, nullptr);

    // Adding an instance with an ID already present replaces it.
    ExamPaperInstance instance;
    ExamPaperInstanceInit(&instance);
    instance.InstanceID = 4;
    strcpy(instance.Description, "first");
    EXPECT_EQ(ExamPaperModelAddInstance(&m.model, &instance), 1);
    strcpy(instance.Description, "second");
    // The result is 1 again because the count has not grown; the changed description shows that
    // the stored copy was replaced.
    EXPECT_EQ(ExamPaperModelAddInstance(&m.model, &instance), 1);
    EXPECT_STREQ(m.model.Instances[0]->Description, "second");
    ExamPaperInstanceFree(&instance);
}

TEST(Records, TitlesNameTheLetterOrZero) {
    // The title is the name, an underscore and the instance ID, but only IDs 1 to 26 are used as
    // they are. Values outside that range, such as 27 or -1, give 0.
    struct Case {
        int id;
        const char* title;
    } cases[] = {{3, "Math_3"}, {0, "Math_0"}, {27, "Math_0"}, {26, "Math_26"}, {-1, "Math_0"}};
    for (const Case& c : cases) {
        ExamPaperInstance instance;
        ExamPaperInstanceInit(&instance);
        strcpy(instance.ExamPaperName, "Math");
        instance.InstanceID = c.id;
        char title[SM_TITLE_SIZE];
        EXPECT_EQ(ExamPaperInstanceGetTitle(&instance, title), 1);
        EXPECT_STREQ(title, c.title) << c.id;
    }
    // A name filling its whole field without a terminator is still cut safely.
    ExamPaperInstance full;
    ExamPaperInstanceInit(&full);
    memset(full.ExamPaperName, 'x', sizeof full.ExamPaperName);
    full.InstanceID = 26;
    char title[SM_TITLE_SIZE];
    EXPECT_EQ(ExamPaperInstanceGetTitle(&full, title), 1);
    // 127 characters of the name are kept and "_26" adds three, so the title buffer needs at least
    // 131 bytes with the terminator.
    EXPECT_EQ(strlen(title), 127u + 3);
    EXPECT_EQ(ExamPaperInstanceGetTitle(nullptr, title), -1);
    EXPECT_EQ(ExamPaperInstanceGetTitle(&full, nullptr), -1);
}

TEST(Records, SymbolsTranslateBothWays) {
    // Capital letters count from 101, small letters from 201 and numbers from 1001, so "Z" is 126
    // and "12" is 1013. A long run of digits is capped at 999999999 before 1001 is added, which
    // keeps the sum within int. Text that is no symbol gives 0 and is emptied in place.
    struct ToId {
        const char* text;
        int id;
        const char* after;
    } toId[] = {
        {"12", 1013, "12"}, {"0", 1001, "0"}, {"A", 101, "A"},
        {"Z", 126, "Z"},    {"a", 201, "a"},  {"z", 226, "z"},
        {"?x", 0, ""},      {"", 0, ""},      {"99999999999999999", 1001 + 999999999, "99999999999999999"}};
    for (const ToId& c : toId) {
        char text[32];
        // The function may change its argument, so the literal is copied into a writable buffer
        // first.
        strcpy(text, c.text);
        EXPECT_EQ(SymbolCharToSymbolID(text), c.id) << c.text;
        EXPECT_STREQ(text, c.after) << c.text;
    }
    EXPECT_EQ(SymbolCharToSymbolID(nullptr), -1);

    // The base values 100, 200 and 1000 take their symbol from the ordinal: 100 with 2 gives "B",
    // 1000 with 1 gives "1". A base needs an ordinal of at least 1. An ID above its base names the
    // symbol itself and ignores the ordinal, so 1002 with 9 is still "1". IDs between the ranges,
    // such as 127, give no text.
    struct ToText {
        int id, ordinal, result;
        const char* text;
    } toText[] = {{100, 2, 1, "B"},  {100, 0, 0, ""},    {1000, 0, 0, ""}, {1000, 1, 1, "1"},
                  {1002, 9, 1, "1"}, {1013, 0, 1, "12"}, {126, 0, 1, "Z"}, {200, 1, 1, "a"},
                  {226, 5, 1, "z"},  {300, 1, 0, ""},    {127, 1, 0, ""},  {200, -3, 0, ""}};
    for (const ToText& c : toText) {
        // The old content shows that a failed translation empties the buffer instead of leaving it
        // alone.
        char text[12] = "junk";
        EXPECT_EQ(SymbolIDToSymbolChar(c.id, c.ordinal, text), c.result) << c.id << "/" << c.ordinal;
        EXPECT_STREQ(text, c.text) << c.id << "/" << c.ordinal;
    }
    EXPECT_EQ(SymbolIDToSymbolChar(101, 0, nullptr), -1);
}

TEST(Records, LocationMarksMadeFromBlocks) {
    Page p;
    BlockModel one = MakeBlock(3, BLOCK_UNLABELLED, 10, 20, 1, 1, 1, 1);
    one.MeanR = one.MeanG = one.MeanB = 255;
    EXPECT_EQ(PageModelAddLocationBlock(&p.page, &one), 1);
    LocationModel* mark = PageModelGetLocationAtID(&p.page, 3);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->LocationType, 0);
    // Right and Bottom are inclusive: a mark at 10 with width 1 ends at 10 + 1 - 1 = 10.
    EXPECT_EQ(mark->Right, 10);
    EXPECT_EQ(mark->Bottom, 20);
    ASSERT_EQ(mark->RectNum, 1);
    // The three colour means are packed as groups of three decimal digits, so 255, 255 and 255
    // become 255255255.
    EXPECT_EQ(mark->Rects[0].Data, 255255255);
    EXPECT_EQ(mark->Rects[0].OwnerID, 3);
    EXPECT_EQ(mark->Rects[0].Left, 10);
    EXPECT_EQ(mark->Rects[0].Mark, -1);

    BlockModel grid = MakeBlock(4, BLOCK_UNLABELLED, 100, 100, 60, 30, 2, 4);
    AddOptions(grid);
    // A foreign owner is planted here to show that the mark's rectangles take the block's ID, 4,
    // and not the owner of the option they come from.
    grid.Options[5].OwnerID = 99;
    EXPECT_EQ(PageModelAddLocationBlock(&p.page, &grid), 2);
    mark = PageModelGetLocationAtID(&p.page, 4);
    ASSERT_EQ(mark->RectNum, 8);
    EXPECT_EQ(mark->Rects[5].OwnerID, 4);
    EXPECT_EQ(mark->Rects[5].Left, grid.Options[5].Left);
    // Released only now, because the check above still reads the position of the block's own
    // option.
    BlockModelFree(&grid);

    // A mark with the same ID replaces the earlier one.
    one.BlockID = 4;
    // Still 2: mark 3 stays, and mark 4 shrinks from eight rectangles to one.
    EXPECT_EQ(PageModelAddLocationBlock(&p.page, &one), 2);
    EXPECT_EQ(PageModelGetLocationAtID(&p.page, 4)->RectNum, 1);
}

TEST(Records, BorderRectMoveAndQuestionSearch) {
    Page p;
    int l, t, r, b;
    EXPECT_EQ(PageModelGetBorderRect(&p.page, &l, &t, &r, &b), 1);
    // An empty page still returns 1 and leaves the starting bounds. Left is then greater than
    // right, which is how a caller can recognise that nothing was found.
    EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({10000, 10000, -1, -1}));

    BlockModel q = MakeBlock(1, BLOCK_SINGLE_CHOICE, 50, 60, 100, 40, 3, 4);
    q.QuestionID = 5;
    AddOptions(q);
    // Has five questions but no QuestionID, and is added first, so a search has to pass over it
    // before it reaches block 1.
    BlockModel zero = MakeBlock(2, BLOCK_SINGLE_CHOICE, 20, 300, 10, 10, 5, 1);
    PageModelAddBlock(&p.page, &zero);
    PageModelAddBlock(&p.page, &q);
    BlockModel markBlock = MakeBlock(9, BLOCK_UNLABELLED, 5, 7, 10, 10);
    PageModelAddLocationBlock(&p.page, &markBlock);
    PageModelGetBorderRect(&p.page, &l, &t, &r, &b);
    // The bounds cover blocks and marks: left 5 and top 7 come from the mark, right 50 + 100 - 1 =
    // 149 from block 1 and bottom 300 + 10 - 1 = 309 from block 2.
    EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({5, 7, 149, 309}));

    // QuestionID 0 is never found; 5..7 are block 1.
    struct Search {
        int question;
        int block;
    } searches[] = {{0, 0}, {1, 0}, {4, 0}, {5, 1}, {7, 1}, {8, 0}};
    for (const Search& s : searches) {
        BlockModel* found = PageModelGetBlockAtQuestionID(&p.page, s.question);
        EXPECT_EQ(found ? found->BlockID : 0, s.block) << s.question;
    }

    EXPECT_EQ(PageModelMove(&p.page, 3, -2), 1);
    BlockModel* moved = PageModelGetBlockAtID(&p.page, 1);
    EXPECT_EQ(moved->Left, 53);
    EXPECT_EQ(moved->OffsetY, -2);
    // The local block was not moved, so it serves as the reference for the last of the 3 x 4
    // options and must stay alive until here.
    EXPECT_EQ(moved->Options[11].Right, q.Options[11].Right + 3);
    EXPECT_EQ(PageModelGetLocationAtID(&p.page, 9)->Rects[0].Top, 5);
    EXPECT_EQ(p.page.OffsetX, 3);
    // A move is added to the present offset and does not set it, so moving by 0 leaves 3 in place.
    EXPECT_EQ(PageModelMove(&p.page, 0, 0), 1);
    EXPECT_EQ(p.page.OffsetX, 3);
    BlockModelFree(&q);
}

TEST(Records, DeepCopyOfATwoInstanceModelOwnsEverything) {
    Model source;
    strcpy(source.model.ExamPaperName, "Copy");
    for (int id = 1; id <= 2; ++id) {
        ExamPaperModelAddBlankInstance(&source.model);
        ExamPaperInstance* instance = source.model.Instances[id - 1];
        instance->InstanceID = id;
        for (int pageId = 1; pageId <= 2; ++pageId) {
            PageModel page;
            PageModelInit(&page);
            page.PageID = pageId;
            BlockModel block = MakeBlock(1, BLOCK_SUBJECTIVE, 1, 1, 4, 4, 2, 2);
            AddOptions(block);
            // 4 x 4 pixels with three bytes each make 48. The block owns this memory, and
            // BlockModelFree releases it after the page has taken its copy.
            block.ImageData = static_cast<unsigned char*>(malloc(48));
            block.ImageWidth = block.ImageHeight = 4;
            PageModelAddBlock(&page, &block);
            BlockModelFree(&block);
            BlockModel markBlock = MakeBlock(2, BLOCK_UNLABELLED, 0, 0, 3, 3);
            PageModelAddLocationBlock(&page, &markBlock);
            ExamPaperInstanceAddPage(instance, &page);
            PageModelFree(&page);
        }
        // Two pages with two image slots each need four entries, at page * 2 + slot. Entry 0 is
        // the page picture of the first page, entry 3 the reference image of the second.
        instance->RefImages = sheetmodel::NewRefImageArray(4);
        instance->RefImages[0] = NewImage(6, 3, 10);
        instance->RefImages[3] = NewImage(2, 1, 20);
    }
    Model copy;
    ASSERT_EQ(ExamPaperModelCopy(&copy.model, &source.model), 1);
    ASSERT_EQ(copy.model.InstanceNum, 2);
    ExamPaperInstance* c = copy.model.Instances[1];
    ASSERT_EQ(c->PageNum, 2);
    // Page 1, slot 1 is entry 1 * 2 + 1 = 3, the image filled with 20. Slot 0 of that page was
    // left empty, and page 2 does not exist, so both give null.
    ImageRecord* image = ExamPaperInstanceGetRefImage(c, 1, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data[0], 20);
    EXPECT_EQ(ExamPaperInstanceGetRefImage(c, 1, 0), nullptr);
    EXPECT_EQ(ExamPaperInstanceGetRefImage(c, 2, 0), nullptr);
    EXPECT_NE(image->data, ExamPaperInstanceGetRefImage(source.model.Instances[1], 1, 1)->data);
    BlockModel* block = PageModelGetBlockAt(ExamPaperInstanceGetPageAt(c, 0), 0);
    EXPECT_NE(block->Options,
              PageModelGetBlockAt(ExamPaperInstanceGetPageAt(source.model.Instances[1], 0), 0)->Options);
    EXPECT_NE(block->ImageData, nullptr);

    // Pages added after the images were attached: releasing still stops at
    // the array's own end.
    ExamPaperInstanceAddBlankPage(c);
    ExamPaperInstanceGetPageAt(c, 2)->PageID = 3;
    // The third page would need entry 5, but the array was made for four, so the lookup has to go
    // by the array's size and not by the page count.
    EXPECT_EQ(ExamPaperInstanceGetRefImage(c, 2, 1), nullptr);
    EXPECT_EQ(ExamPaperInstanceFreeRefImage(c), 1);
    EXPECT_EQ(ExamPaperModelCopy(&copy.model, &copy.model), 1);  // copying onto itself keeps it
    EXPECT_EQ(copy.model.InstanceNum, 2);
}

TEST(Records, NullRecordsAndOutOfRangeIndexes) {
    // Null records are answered by kind: -1 from the init and add calls, a null pointer from the
    // lookups, 0 from the attribute update.
    EXPECT_EQ(ExamPaperModelInit(nullptr), -1);
    EXPECT_EQ(PageModelAddBlock(nullptr, nullptr), -1);
    EXPECT_EQ(PageModelGetBlockAt(nullptr, 0), nullptr);
    EXPECT_EQ(ExamPaperInstanceGetBlockAtQuestionID(nullptr, 1), nullptr);
    EXPECT_EQ(BlockModelAttrUpdate(nullptr), 0);
    Page p;
    EXPECT_EQ(PageModelRemoveBlockAt(&p.page, 0), 0);
    EXPECT_EQ(PageModelRemoveLocationAt(&p.page, -1), 0);
    EXPECT_EQ(PageModelGetLocationAt(&p.page, 0), nullptr);

    // The flag follows from the function number alone: 1 for 0 and 2 to 7, and 0 for 1, 8 to 11
    // and the invalid -1.
    struct SingleMark {
        int function, expected;
    } table[] = {{0, 1}, {1, 0}, {2, 1}, {3, 1},  {4, 1},  {5, 1}, {6, 1},
                 {7, 1}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {-1, 0}};
    for (const SingleMark& s : table) {
        BlockModel block = MakeBlock(1, s.function, 0, 0, 1, 1);
        BlockModelAttrUpdate(&block);
        EXPECT_EQ(block.SingleMark, s.expected) << s.function;
    }
    BoxAttribute box;
    BoxAttributeInit(&box);
    EXPECT_EQ(box.Values[1], -1);
    EXPECT_EQ(box.Values[0] + box.Values[2] + box.Values[6], 0);
}
