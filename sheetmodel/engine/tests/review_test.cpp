/*
 * Runs the review of a scanned exam page with a fake mark recogniser and checks return codes,
 * recognised text, cut regions and result files. BuildModel creates one exam instance per ID, sets
 * up the recogniser and loads a scan that is the same picture as the model page. The tests then
 * steer the outcome through g_flagBox, which FakeOmr reads when it is asked about the paper flag.
 * The single-page steps need a selected and registered page before they succeed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "EngineFixture.h"
#include "sheetmodel/engine/BlockRecognition.h"
#include "sheetmodel/engine/RecogSetup.h"
#include "sheetmodel/engine/RecordLimits.h"

using namespace enginetest;
using namespace sheetmodel;

namespace {

// The paper-flag box the fake recogniser reports marked (0: none), and the
// marks it gives every question of other blocks.
int g_flagBox = 2;

// Clears the marks first, so values left in the caller's array cannot reach a result. Mode 2
// answers from g_flagBox, which counts boxes from 1: with g_flagBox 2 and count 2 the marks become
// {0, 14}. Any other mode marks the second option with 11. The two strengths differ, so the result
// text shows which branch a mark came from.
int FakeOmr(int*, int*, int count, OMRRecogParam param, int* marks) {
    for (int i = 0; i < count; ++i)
        marks[i] = 0;
    if (param.mode == 2) {
        if (g_flagBox > 0 && g_flagBox <= count)
            marks[g_flagBox - 1] = 14;
    } else if (count > 1) {
        marks[1] = 11;
    }
    return 1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ReviewTest : public EngineTest {
protected:
    std::string sheet;

    void SetUp() override {
        EngineTest::SetUp();
        // The recogniser table is shared state, so the fake stays in force until TearDown puts the
        // defaults back.
        ActiveRecognisers().omr = FakeOmr;
        // Tests change this global, so it has to be reset for each of them.
        g_flagBox = 2;
        sheet = WritePage("sheet.png", 300, 400);
    }
    void TearDown() override {
        ActiveRecognisers() = DefaultRecognisers();
        EngineTest::TearDown();
    }
    // Instances with the given IDs, one page each: corner marks, a paper flag
    // of two boxes, a single-choice block and a subjective block.
    void BuildModel(std::vector<int> ids) {
        for (int id : ids) {
            ME_CreateNewExamPaperInstance(id);
            ME_CreateNewPage(1);
            // c runs over the corners as two bits: 0 gives (20, 20), 1 gives (260, 20), 2 gives
            // (20, 360) and 3 gives (260, 360). With 20 x 20 marks they all end inside the 300 x
            // 400 page.
            for (int c = 0; c < 4; ++c) {
                BlockModel mark =
                    MakeBlock(10 + c, BLOCK_UNLABELLED, c % 2 ? 260 : 20, c / 2 ? 360 : 20, 20, 20);
                ME_AddTempLocation(&mark);
            }
            BlockModel flag = MakeBlock(1, BLOCK_PAPER_VARIANT, 60, 80, 40, 20, 1, 2);
            AddOptions(flag);
            ME_AddTempBlock(&flag);
            BlockModelFree(&flag);
            BlockModel choice = MakeBlock(2, BLOCK_SINGLE_CHOICE, 60, 120, 60, 30, 2, 4);
            choice.QuestionID = 1;
            AddOptions(choice);
            // Two questions of four options make eight entries. The symbol base is what lets a
            // marked second option print as B; the flag block gets none.
            for (int o = 0; o < 8; ++o)
                choice.Options[o].Symbol = SYMBOL_UPPER_BASE;
            ME_AddTempBlock(&choice);
            BlockModelFree(&choice);
            BlockModel essay = MakeBlock(3, BLOCK_SUBJECTIVE, 60, 200, 100, 50);
            essay.QuestionID = 21;
            ME_AddTempBlock(&essay);
            // The model page image, so that the recogniser can be set up.
            ExamPaperInstance* instance = ActiveInstance();
            instance->RefImages = NewRefImageArray(2);
            cv::Mat page = cv::imread(sheet, cv::IMREAD_GRAYSCALE);
            auto* record = static_cast<ImageRecord*>(calloc(1, sizeof(ImageRecord)));
            ImageRecordCreate(record, page.cols, page.rows, 1);
            // total() counts pixels, which equals bytes here because the page was read as
            // one-channel grey: 300 x 400 gives 120000.
            memcpy(record->data, page.data, page.total());
            instance->RefImages[0] = record;
        }
        // Runs after the loop because the set-up needs the page images stored there. A failing
        // ASSERT here leaves BuildModel but does not stop the calling test.
        ASSERT_EQ(SetupRecogSys(Engine().model.get()), 1);
        ASSERT_EQ(Engine().recogReady, 1);
        LoadPages({sheet});
    }
};

}  // namespace

TEST_F(ReviewTest, ThePaperFlagChoosesTheInstance) {
    BuildModel({1, 2});
    const int pages[] = {1};
    // The successful codes in these tests are the chosen instance's ID plus one: 3 for ID 2, 2 for
    // ID 1 and 1 for ID 0.
    EXPECT_EQ(ME_ReviewExamPaper(pages, 1, 0), 3);  // instance 1 refused (-2), instance 2 taken
    EXPECT_EQ(Engine().activeInstance, 1);
    EXPECT_EQ(Engine().tempPage->PageID, 1);
    const BlockModel* choice = ME_GetBlockAtActivePageByID(2);
    EXPECT_STREQ(choice->ResultText, "[B][B]");
    EXPECT_EQ(ME_GetBlockAtActivePageByID(3)->ImageWidth, 100);
    EXPECT_TRUE(std::filesystem::exists(regions + "/_2_Region_2_1_1.jpg"));

    const std::string path = dir.File("result.txt");
    ASSERT_EQ(ME_ExamPaperReviewResultWriteFile(2, path.c_str(), 0), 2);
    const std::string text = ReadAll(path);
    const std::string header =
        "\xd2\xb3\xba\xc5\t\xbf\xe9\xba\xc5\t\xc0\xe0\xd0\xcd\t\xcc\xe2\xba\xc5\t\xca\xb6\xb1\xf0\xbd\xe1\xb9"
        "\xfb\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    // The flag boxes carry no symbols: a blank stands for the marked one.
    EXPECT_NE(text.find("1\t1\t\xca\xd4\xbe\xed\xb1\xea\xd6\xbe\t1\t[ ](0,14)\n"), std::string::npos);
    // The choice block starts at question 1, so its second row is question 2.
    EXPECT_NE(text.find("\t2\t[B](0,11,0,0)\n"), std::string::npos);
    EXPECT_LT(text.find("\xca\xd4\xbe\xed"), text.find("\xb5\xa5\xd1\xa1"));  // other kinds before choices
    // An unknown instance is refused only after the file has been started, which is why the header
    // alone is left in it.
    EXPECT_EQ(ME_ExamPaperReviewResultWriteFile(9, path.c_str(), 0), -1);
    EXPECT_EQ(ReadAll(path), header);
    EXPECT_EQ(ME_ActivePageReviewResultSave(path.c_str(), 0), 1);
    EXPECT_EQ(ME_ActivePageReviewResultSave(dir.File("no/such.txt").c_str(), 0), -1);
}

TEST_F(ReviewTest, RefusalsOfTheReview) {
    BuildModel({1, 2});
    const int pages[] = {1};
    g_flagBox = 0;
    EXPECT_EQ(ME_ReviewExamPaper(pages, 1, 0), -1);  // no flag box marked in any instance
    const int two[] = {1, 1};
    // A usable flag is set again, so the next refusals come from the page list and not from the
    // flag.
    g_flagBox = 1;
    EXPECT_EQ(ME_ReviewExamPaper(two, 2, 0), -100);  // longer than the pages
    const int unknown[] = {5};
    EXPECT_EQ(ME_ReviewExamPaper(unknown, 1, 0), -100);
    EXPECT_EQ(ME_ReviewExamPaper(nullptr, 1, 0), -100);
    EXPECT_EQ(ME_ReviewExamPaper(pages, 1, 0), 2);  // box 1: instance 1
}

TEST_F(ReviewTest, AnInstanceWithoutIdTakesAnyFlag) {
    // ID 0 stands for no particular variant: box 2 is marked, yet the instance is accepted.
    BuildModel({0});
    const int pages[] = {1};
    g_flagBox = 2;
    EXPECT_EQ(ME_ReviewExamPaper(pages, 1, 0), 1);
}

TEST_F(ReviewTest, ActivePageSteps) {
    // No model exists yet, and the two calls report that with different codes.
    EXPECT_EQ(ME_ReviewActivePage(), -1);
    EXPECT_EQ(ME_ReviewActivePage_ObjQuest(), -3);
    BuildModel({2});
    ME_SelectActivePage(0);
    ASSERT_EQ(ME_RegisterActivePage(0), 1);
    EXPECT_EQ(ME_ReviewActivePage_ObjQuest(), 1);
    EXPECT_STREQ(ME_GetBlockAtActivePageByID(2)->ResultText, "[B][B]");
    // The subjective regions are cut first and saved afterwards, since saving works on the images
    // that cutting stored in the blocks.
    EXPECT_EQ(ME_ReviewActivePage_ExtSubjQuest(), 1);
    EXPECT_EQ(ME_ReviewActivePage_SaveSubjQuest(dir.path.c_str()), 1);
    EXPECT_TRUE(dir.Has("Region_1_1.jpg"));
    EXPECT_EQ(ME_ReviewActivePage(), 1);
    // The active instance has ID 2, so a mark in box 1 contradicts it.
    g_flagBox = 1;
    EXPECT_EQ(ME_ReviewActivePage_ObjQuest(), -2);

    // Without a recogniser the page is not handed over, and the review says so.
    RecogSysDestroy();
    Engine().recogReady = 0;
    EXPECT_EQ(ME_ReviewActivePage(), 0);
    EXPECT_EQ(ME_ReviewActivePage_ObjQuest(), -100);
}
