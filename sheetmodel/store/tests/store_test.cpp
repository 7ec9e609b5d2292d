/*
 * Exercises the model list and the model files through the store's C functions, working on real
 * files in temporary directories. One fixture model is saved, compared byte for byte with a
 * literal XML text, and read back field by field. Input that the fixture does not produce, such as
 * missing rectangles, repeated page numbers or huge counts, is written by hand as XML and given to
 * the reader. Return codes are checked along with what is left on disk or in the model.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sheetmodel/engine/ModelRecords.h"
#include "sheetmodel/store/ModelStore.h"
#include "sheetmodel/store/Uuid.h"

namespace fs = std::filesystem;

namespace {

// "数学" in GB2312.
const char kMaths[] = "\xca\xfd\xd1\xa7";

// The process id keeps parallel test runs apart and the counter keeps two directories of one
// process apart, as when a test holds both `dir` and `empty`. The destructor deletes the directory
// with all its content, so paths from File() are useful only while the object lives.
struct TempDir {
    fs::path path;
    TempDir() {
        static int n = 0;
        path = fs::temp_directory_path() /
               ("store_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
};

// Binary mode keeps line ends and GB2312 bytes unchanged for exact comparison. A file that cannot
// be opened gives an empty string, which then fails the comparison in the caller.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller reads it.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Fields not passed in keep what RectModelInit gives them. The expected XML depends on this: marks
// are saved with Flag 0 and options with Data 0, though neither is set by the fixture.
RectModel Rect(int l, int t, int r, int b) {
    RectModel rect;
    RectModelInit(&rect);
    rect.Left = l;
    rect.Top = t;
    rect.Right = r;
    rect.Bottom = b;
    return rect;
}

// A model with instance B: one page, two location marks, three option blocks.
struct SampleModel {
    ExamPaperModel model;
    // The values chosen here are repeated in the expected text of SavedBytesAreFixedAndStable and
    // in the checks of ReadsBackWhatWasSaved; a change here needs the same change there.
    SampleModel() {
        memset(&model, 0, sizeof model);
        ExamPaperModelInit(&model);
        strcpy(model.ExamPaperName, kMaths);
        strcpy(model.Description, "mid-term");
        sheetmodel::UuidFromText("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff", model.ID);
        ExamPaperModelAddBlankInstance(&model);
        ExamPaperInstance* instance = model.Instances[0];
        // Instance 2 is the one saved with the letter B in its Flag attribute.
        instance->InstanceID = 2;
        strcpy(instance->Description, "variant");
        PageModel page;
        PageModelInit(&page);
        page.PageID = 1;
        page.PageLocationType = 0;
        strcpy(page.ImageFileName, "p1.jpg");
        // Mark 0 spans 5 to 24 with one rectangle, mark 1 spans 105 to 124 with two. Different
        // rectangle counts show that RectNum is followed for the mark at hand.
        for (int m = 0; m < 2; ++m) {
            LocationModel mark;
            LocationModelInit(&mark);
            mark.LocationID = 10 + m;
            mark.Left = 5 + 100 * m;
            mark.Top = 6;
            mark.Right = mark.Left + 19;
            mark.Bottom = 25;
            mark.RectNum = m + 1;
            mark.Rects = new RectModel[2];
            // Fills exactly RectNum entries, m + 1 of the two allocated; for mark 1 the tops are 6
            // and 16.
            for (int r = 0; r <= m; ++r) {
                mark.Rects[r] = Rect(mark.Left, 6 + 10 * r, mark.Right, 15 + 10 * r);
                mark.Rects[r].Data = 255255255;
            }
            PageModelAddLocation(&page, &mark);
            // The array goes away here while the model is saved much later, so the fixture relies
            // on the page holding its own rectangles by now. The same goes for the local `options`
            // array below.
            delete[] mark.Rects;
        }
        // Blocks hold two questions, so their first question numbers are 1, 3 and 5, and their
        // tops are 50, 90 and 130. Only the last is a custom block and carries a type name.
        for (int b = 0; b < 3; ++b) {
            BlockModel block;
            BlockModelInit(&block);
            block.BlockID = b + 1;
            block.Page = 1;
            block.QuestionID = 1 + 2 * b;
            block.Function = b == 2 ? BLOCK_CUSTOM : BLOCK_SINGLE_CHOICE;
            if (b == 2)
                strcpy(block.FunctionTypeName, "Essay");
            block.OMRSymbol = SYMBOL_UPPER_BASE;
            block.Left = 40;
            block.Top = 50 + 40 * b;
            block.Width = 60;
            block.Height = 30;
            block.QuestionNum = 2;
            block.QuestionNumPerLine = 1;
            block.OptionNum = 2;
            block.FillType = 1;
            RectModel options[4];
            // Options run question by question: o / 2 picks the row and o % 2 the column. In the
            // first block option 3 gets left 60, top 65, right 75 and bottom 75.
            for (int o = 0; o < 4; ++o) {
                options[o] = Rect(40 + 20 * (o % 2), block.Top + 15 * (o / 2), 55 + 20 * (o % 2),
                                  block.Top + 10 + 15 * (o / 2));
                options[o].Symbol = 101 + o % 2;
                // Different in all four options, so a changed order would show in the saved text.
                options[o].Type = o;
                options[o].Flag = 7;
            }
            block.Options = options;
            PageModelAddBlock(&page, &block);
        }
        ExamPaperInstanceAddPage(instance, &page);
        PageModelFree(&page);
    }
    ~SampleModel() { ExamPaperModelFree(&model); }
};

// The memory is zeroed before the init call, so that call sees no indeterminate values. The caller
// has to release the result with ExamPaperModelFree after reading into it.
ExamPaperModel EmptyModel() {
    ExamPaperModel model;
    memset(&model, 0, sizeof model);
    ExamPaperModelInit(&model);
    return model;
}

}  // namespace

TEST(ModelList, RegistersANameOnceAndListsIt) {
    TempDir dir;
    EXPECT_EQ(GetModelFileNum(dir.path.c_str()), 0);  // no Management.xml yet
    ModelUuid first{}, second{};
    ASSERT_EQ(AddModelInfo(dir.path.c_str(), kMaths, "desc", &first), 1);
    // A repeated name yields the UUID of the first call. The new description is dropped: the list
    // compared below still says "desc".
    ASSERT_EQ(AddModelInfo(dir.path.c_str(), kMaths, "other", &second), 0);
    EXPECT_EQ(memcmp(&first, &second, sizeof first), 0);
    EXPECT_EQ(GetModelFileNum(dir.path.c_str()), 1);

    // Name and FileName both hold the registered name, without the .xml extension that the file on
    // disk has. The UUID is random, so its text is taken from the first call.
    const std::string expected =
        std::string("<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?>\n<xmlRoot>\n") +
        "    <ModelFile Name=\"" + kMaths + "\" FileName=\"" + kMaths + "\" Description=\"desc\" ID=\"" +
        sheetmodel::UuidToText(first) + "\"/>\n</xmlRoot>\n";
    EXPECT_EQ(ReadAll(dir.File("Management.xml")), expected);
    EXPECT_EQ(ReadAll(dir.File(std::string(kMaths) + ".xml")),
              "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?>\n<xmlRoot/>\n");

    ModelUuid other{};
    // A null description is accepted.
    ASSERT_EQ(AddModelInfo(dir.path.c_str(), "Physics", nullptr, &other), 1);
    char names[3][128], files[3][256], descriptions[3][1024];
    char* n[3] = {names[0], names[1], names[2]};
    char* f[3] = {files[0], files[1], files[2]};
    char* d[3] = {descriptions[0], descriptions[1], descriptions[2]};
    // Three buffers are offered but two models are registered, so the result is 2 and the third
    // set is not looked at.
    EXPECT_EQ(GetModelFileInfoList(dir.path.c_str(), n, f, d, 3), 2);
    EXPECT_STREQ(names[1], "Physics");
    EXPECT_STREQ(files[0], kMaths);
    EXPECT_STREQ(descriptions[0], "desc");
    // Here the count is the limit: two models are registered, one is returned.
    EXPECT_EQ(GetModelFileInfoList(dir.path.c_str(), n, f, d, 1), 1);

    EXPECT_EQ(RemoveModelInfo(dir.path.c_str(), kMaths), 1);
    // Removing an unknown name counts as success and leaves the other entry, so the number stays
    // 1.
    EXPECT_EQ(RemoveModelInfo(dir.path.c_str(), "nobody"), 1);
    EXPECT_EQ(GetModelFileNum(dir.path.c_str()), 1);
    EXPECT_EQ(RemoveModelInfo(dir.path.c_str(), nullptr), -1);
    TempDir empty;
    EXPECT_EQ(RemoveModelInfo(empty.path.c_str(), "x"), -1);  // no list to load
    EXPECT_EQ(AddModelInfo(dir.path.c_str(), "x", "", nullptr), -1);
}

TEST(ModelList, UnsafeNamesAreRefused) {
    TempDir dir;
    SampleModel sample;
    // Covers the empty name, the two dot names, both kinds of path separator, a control character
    // and broken double-byte text: 0xff cannot lead a GB2312 pair, 0xb0 stands at the end without
    // its second byte, and 0x80 lies below the range of GB2312 pairs.
    const char* refused[] = {"",      ".",         "..",          "a/b",     "a\\b",
                             "../up", "tab\there", "bad\xff\xa1", "cut\xb0", "\x80x"};
    for (const char* name : refused) {
        ModelUuid id{};
        EXPECT_EQ(AddModelInfo(dir.path.c_str(), name, "", &id), -1) << name;
        EXPECT_EQ(SaveModelFile(&sample.model, dir.path.c_str(), name), -1) << name;
    }
    // Refusal has to come before any writing: neither a list, a model file nor a leftover
    // temporary file may exist.
    EXPECT_TRUE(fs::is_empty(dir.path));
    ModelUuid id{};
    // Spaces, digits and parentheses are allowed, and so are complete GB2312 pairs in the next
    // call.
    EXPECT_EQ(AddModelInfo(dir.path.c_str(), "Math 1 (A)", "", &id), 1);
    EXPECT_EQ(SaveModelFile(&sample.model, dir.path.c_str(), kMaths), 1);
}

TEST(ModelList, FailedWritesAreReported) {
    TempDir dir;
    SampleModel sample;
    // The path is only put together, never created, and the store is expected not to create it.
    // The two functions report this differently: -1 for the list, 0 for the model file, whose -1
    // stands for bad arguments.
    std::string missing = dir.File("no/such/folder");
    ModelUuid id{};
    EXPECT_EQ(AddModelInfo(missing.c_str(), "M", "", &id), -1);
    EXPECT_EQ(SaveModelFile(&sample.model, missing.c_str(), "M"), 0);
    EXPECT_EQ(SaveModelFile(nullptr, dir.path.c_str(), "M"), -1);
    EXPECT_EQ(SaveModelFile(&sample.model, dir.path.c_str(), nullptr), -1);
}

TEST(ModelFile, SavedBytesAreFixedAndStable) {
    TempDir dir;
    SampleModel sample;
    ASSERT_EQ(SaveModelFile(&sample.model, dir.path.c_str(), "exam"), 1);
    const std::string bytes = ReadAll(dir.File("exam.xml"));
    const std::string m = kMaths;
    // Template for the opening tag of a block. The five attributes that differ between blocks are
    // BlockID, which is put in front, and the four %-marks; the rest is the same for all three.
    const std::string block =
        "Page=\"1\" QuestionID=\"%Q\" Function=\"%F\" FunctionTypeName=\"%N\" Content=\"0\" "
        "OMRSymbol=\"100\" "
        "Left=\"40\" Top=\"%T\" Width=\"60\" Height=\"30\" QuestionNum=\"2\" QuestionNumPerLine=\"1\" "
        "OptionNum=\"2\" QuestionAlignment=\"0\" OptionAlignment=\"0\" FillType=\"1\" LocationType=\"0\" "
        "LocRectNum=\"0\">\n";
    auto blockLine = [&](int b) {
        std::string s = block;
        // Replaces the first match only, which is enough because a mark occurs once in the
        // template. A mark that is not there would make replace throw std::out_of_range.
        auto put = [&](const std::string& key, const std::string& value) {
            s.replace(s.find(key), key.size(), value);
        };
        put("%Q", std::to_string(1 + 2 * b));
        put("%F", b == 2 ? "10" : "0");
        put("%N", b == 2 ? "Essay" : "");
        put("%T", std::to_string(50 + 40 * b));
        std::string out = "                <Block BlockID=\"" + std::to_string(b + 1) + "\" " + s;
        // Repeats the fixture's option arithmetic: for block 1, option 3 this gives top 105,
        // bottom 115, left 60 and right 75. Option rectangles carry Type and Symbol, which the
        // rectangles of location marks below do not.
        for (int o = 0; o < 4; ++o) {
            int top = 50 + 40 * b + 15 * (o / 2);
            out += "                    <Rect Top=\"" + std::to_string(top) + "\" Bottom=\"" +
                   std::to_string(top + 10) + "\" Left=\"" + std::to_string(40 + 20 * (o % 2)) +
                   "\" Right=\"" + std::to_string(55 + 20 * (o % 2)) + "\" Type=\"" + std::to_string(o) +
                   "\" Flag=\"7\" Symbol=\"" + std::to_string(101 + o % 2) + "\" Data=\"0\"/>\n";
        }
        return out + "                </Block>\n";
    };
    // Attribute order, indentation and line ends are all part of the comparison. FileName is the
    // name passed to SaveModelFile, and the instance repeats the paper name of its model.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?>\n"
        "<xmlRoot>\n"
        "    <ExamPaperModel ExamPaperName=\"" +
        m +
        "\" InstanceNum=\"1\" Description=\"mid-term\" "
        "ID=\"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff\">\n"
        "        <ExamPaperInstance InstanceID=\"2\" ExamPaperName=\"" +
        m +
        "\" Flag=\"B\" FileName=\"exam\" "
        "PageNum=\"1\" Description=\"variant\">\n"
        "            <Page PageID=\"1\" BlockNum=\"3\" PageLocationType=\"0\" LocationNum=\"2\" "
        "ImageFileName=\"p1.jpg\">\n"
        "                <Location LocationID=\"10\" Top=\"6\" Bottom=\"25\" Left=\"5\" Right=\"24\" "
        "LocationType=\"0\" RectNum=\"1\">\n"
        "                    <Rect Top=\"6\" Bottom=\"15\" Left=\"5\" Right=\"24\" Flag=\"0\" "
        "Data=\"255255255\"/>\n"
        "                </Location>\n"
        "                <Location LocationID=\"11\" Top=\"6\" Bottom=\"25\" Left=\"105\" Right=\"124\" "
        "LocationType=\"0\" RectNum=\"2\">\n"
        "                    <Rect Top=\"6\" Bottom=\"15\" Left=\"105\" Right=\"124\" Flag=\"0\" "
        "Data=\"255255255\"/>\n"
        "                    <Rect Top=\"16\" Bottom=\"25\" Left=\"105\" Right=\"124\" Flag=\"0\" "
        "Data=\"255255255\"/>\n"
        "                </Location>\n" +
        blockLine(0) + blockLine(1) + blockLine(2) +
        "            </Page>\n"
        "        </ExamPaperInstance>\n"
        "    </ExamPaperModel>\n"
        "</xmlRoot>\n";
    EXPECT_EQ(bytes, expected);

    // Saving again over the file keeps its declaration and gives the same bytes.
    ASSERT_EQ(SaveModelFile(&sample.model, dir.path.c_str(), "exam"), 1);
    EXPECT_EQ(ReadAll(dir.File("exam.xml")), bytes);

    // An instance without a letter writes an empty Flag.
    sample.model.Instances[0]->InstanceID = 0;
    ASSERT_EQ(SaveModelFile(&sample.model, dir.path.c_str(), "exam"), 1);
    EXPECT_NE(ReadAll(dir.File("exam.xml")).find("InstanceID=\"0\" ExamPaperName=\"" + m + "\" Flag=\"\""),
              std::string::npos);
}

TEST(ModelFile, ReadsBackWhatWasSaved) {
    TempDir dir;
    SampleModel sample;
    ASSERT_EQ(SaveModelFile(&sample.model, dir.path.c_str(), "exam"), 1);
    ExamPaperModel back = EmptyModel();
    ASSERT_EQ(ReadModelFile(&back, dir.File("exam.xml").c_str()), 1);
    EXPECT_STREQ(back.ExamPaperName, kMaths);
    EXPECT_STREQ(back.Description, "mid-term");
    EXPECT_EQ(sheetmodel::UuidToText(back.ID), "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff");
    ASSERT_EQ(back.InstanceNum, 1);
    ExamPaperInstance* instance = back.Instances[0];
    EXPECT_EQ(instance->InstanceID, 2);
    EXPECT_STREQ(instance->Description, "variant");
    ASSERT_EQ(instance->PageNum, 1);
    PageModel* page = ExamPaperInstanceGetPageAt(instance, 0);
    EXPECT_STREQ(page->ImageFileName, "p1.jpg");
    ASSERT_EQ(page->LocationNum, 2);
    ASSERT_EQ(page->BlockNum, 3);
    LocationModel* mark = PageModelGetLocationAt(page, 1);
    ASSERT_EQ(mark->RectNum, 2);
    EXPECT_EQ(mark->Rects[1].Top, 16);
    // OwnerID and Index are not in the saved XML. The reader has to derive them from the enclosing
    // mark, here LocationID 11, and from the rectangle's position.
    EXPECT_EQ(mark->Rects[1].OwnerID, 11);
    EXPECT_EQ(mark->Rects[1].Index, 1);
    for (int b = 0; b < 3; ++b) {
        BlockModel* block = PageModelGetBlockAt(page, b);
        EXPECT_EQ(block->BlockID, b + 1);
        // Also absent from the file: the single-choice blocks come back with 1, the custom block
        // with 0.
        EXPECT_EQ(block->SingleMark, b == 2 ? 0 : 1);
        ASSERT_NE(block->Options, nullptr);
        EXPECT_EQ(block->Options[3].Symbol, 102);
        EXPECT_EQ(block->Options[3].OwnerID, b + 1);
        EXPECT_EQ(block->Options[3].Index, 3);
        EXPECT_EQ(block->Options[3].Mark, -1);
    }
    EXPECT_STREQ(PageModelGetBlockAt(page, 2)->FunctionTypeName, "Essay");
    ExamPaperModelFree(&back);
}

TEST(ModelFile, ReadingCutsLongTextsAndFillsMissingRects) {
    TempDir dir;
    // The text "junk" is no valid UUID, yet the file must still be read with result 1.
    WriteAll(dir.File("m.xml"),
             "<?xml version=\"1.0\"?><xmlRoot><ExamPaperModel ExamPaperName=\"M\" ID=\"junk\">"
             "<ExamPaperInstance InstanceID=\"1\" Description=\"12345678901234567890\">"
             "<Page PageID=\"1\"><Block BlockID=\"4\" QuestionNum=\"2\" OptionNum=\"2\"><Rect "
             "Top=\"3\"/></Block></Page>"
             "<Page PageID=\"1\" ImageFileName=\"second\"/>"
             "</ExamPaperInstance></ExamPaperModel></xmlRoot>");
    ExamPaperModel model = EmptyModel();
    ASSERT_EQ(ReadModelFile(&model, dir.File("m.xml").c_str()), 1);
    ExamPaperInstance* instance = model.Instances[0];
    // The first 15 of the 20 characters remain.
    EXPECT_STREQ(instance->Description, "123456789012345");
    ASSERT_EQ(instance->PageNum, 1);  // the same PageID twice: the second replaces the first
    EXPECT_STREQ(ExamPaperInstanceGetPageAt(instance, 0)->ImageFileName, "second");
    ExamPaperModelFree(&model);

    // The block announces 2 x 2 = 4 options but holds one Rect. All four must exist after reading,
    // the last three with default values.
    WriteAll(dir.File("short.xml"),
             "<xmlRoot><ExamPaperModel><ExamPaperInstance><Page PageID=\"1\">"
             "<Block BlockID=\"4\" QuestionNum=\"2\" OptionNum=\"2\"><Rect Top=\"3\"/></Block>"
             "</Page></ExamPaperInstance></ExamPaperModel></xmlRoot>");
    // The old content was freed just above, so the variable can be overwritten with a fresh model.
    model = EmptyModel();
    ASSERT_EQ(ReadModelFile(&model, dir.File("short.xml").c_str()), 1);
    BlockModel* block = PageModelGetBlockAt(ExamPaperInstanceGetPageAt(model.Instances[0], 0), 0);
    EXPECT_EQ(block->Options[0].Top, 3);
    EXPECT_EQ(block->Options[0].OwnerID, 4);
    // An option without a Rect in the file has no owner, unlike option 0, which got the BlockID 4.
    EXPECT_EQ(block->Options[1].OwnerID, -1);
    EXPECT_EQ(block->Options[3].Mark, -1);
    ExamPaperModelFree(&model);
}

TEST(ModelFile, RefusesMissingRootlessAndCraftedFiles) {
    TempDir dir;
    ExamPaperModel model = EmptyModel();
    EXPECT_EQ(ReadModelFile(&model, dir.File("missing.xml").c_str()), -1);
    EXPECT_EQ(ReadModelFile(nullptr, dir.File("missing.xml").c_str()), -1);
    EXPECT_EQ(ReadModelFile(&model, nullptr), -1);
    WriteAll(dir.File("noroot.xml"), "<?xml version=\"1.0\"?><other/>");
    // Well-formed XML with a different root element gives 0, while a file that cannot be loaded
    // gives -1.
    EXPECT_EQ(ReadModelFile(&model, dir.File("noroot.xml").c_str()), 0);

    // Three ways to announce too much: a huge single count, two counts whose product of
    // 10,000,000,000 exceeds a 32-bit int, and a number that is itself beyond 2,147,483,647. None
    // of them may lead to an allocation of that size.
    struct Crafted {
        const char* name;
        const char* element;
    } crafted[] = {
        {"rects", "<Location LocationID=\"1\" RectNum=\"2000000000\"/>"},
        {"options", "<Block BlockID=\"1\" QuestionNum=\"100000\" OptionNum=\"100000\"/>"},
        {"wide", "<Block BlockID=\"1\" QuestionNum=\"9999999999\" OptionNum=\"1\"/>"},
    };
    for (const Crafted& c : crafted) {
        std::string path = dir.File(std::string(c.name) + ".xml");
        WriteAll(path, std::string("<xmlRoot><ExamPaperModel ExamPaperName=\"X\"><ExamPaperInstance><Page>") +
                           c.element + "</Page></ExamPaperInstance></ExamPaperModel></xmlRoot>");
        EXPECT_EQ(ReadModelFile(&model, path.c_str()), -1) << c.name;
        // The bad element sits deep inside an instance of a paper named "X". Neither the name nor
        // the instance may remain after the refusal, which also lets the next round use the same
        // model.
        EXPECT_EQ(model.InstanceNum, 0) << c.name;
        EXPECT_STREQ(model.ExamPaperName, "") << c.name;
    }
    ExamPaperModelFree(&model);
}
