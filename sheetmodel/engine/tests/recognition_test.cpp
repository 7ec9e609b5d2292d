/*
 * Checks how option marks become answer texts, how barcode and text blocks reach their readers,
 * and how finished blocks are printed as result lines. Marked builds blocks with chosen mark
 * strengths, so no scanned image is needed for the answer rules. For the readers, fake functions
 * are placed in the engine's recogniser table and record their arguments in the shared variable
 * captured. The table, the threshold and the choice flags outlive a single test, so the fixture
 * puts them back afterwards.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "sheetmodel/engine/BlockRecognition.h"
#include "sheetmodel/engine/ResultFiles.h"

using namespace enginetest;
using namespace sheetmodel;

namespace {

// A choice block of one or more questions whose boxes carry the given marks.
BlockModel Marked(int function, std::vector<std::vector<int>> marks, int symbol = SYMBOL_UPPER_BASE) {
    // The first row sets the option count for the whole block, so marks must not be empty and no
    // row may be shorter than the first.
    int options = int(marks[0].size());
    BlockModel block = MakeBlock(1, function, 0, 0, 100, 20, int(marks.size()), options);
    AddOptions(block);
    for (size_t q = 0; q < marks.size(); ++q)
        for (int o = 0; o < options; ++o) {
            // Options lie in one array, question after question: with 4 options, question 1 and
            // option 2 land at index 6.
            block.Options[q * size_t(options) + size_t(o)].Mark = marks[q][size_t(o)];
            block.Options[q * size_t(options) + size_t(o)].Symbol = symbol;
        }
    // The returned record carries the array filled by AddOptions, so the caller has to release it
    // with BlockModelFree.
    return block;
}

// Written by the fake readers and not reset between calls, so a check is meaningful only after the
// reader has run.
struct Captured {
    int width = 0, height = 0, charCount = 0, charClass = 0;
    RecogRect sheet{}, model{};
} captured;

// Returns 0 for a successful read, while FakeText returns 1; the two reader types use different
// success values.
int FakeBarcode(const unsigned char*, int width, int height, BarcodeResult* out) {
    captured.width = width;
    captured.height = height;
    strcpy(out->text, "K-2026");
    out->length = 6;
    return 0;
}

int FakeText(RecogRect sheet, RecogRect model, int charClass, int, int, int charCount, TextRecogResult* out) {
    captured.sheet = sheet;
    captured.model = model;
    captured.charClass = charClass;
    captured.charCount = charCount;
    out->count = 2;
    // Copies four bytes for a count of 2 and writes no terminator. The blanks belong to the result
    // and are expected again in ResultText.
    memcpy(out->text, " 4 7", 4);
    return 1;
}

class RecognitionTest : public EngineTest {
protected:
    // Restores the engine-wide settings changed by the tests before the base fixture cleans up, so
    // the next test does not start with fake readers or another threshold.
    void TearDown() override {
        ActiveRecognisers() = DefaultRecognisers();
        ME_SetOMRRecogThreshold(1);
        ME_SetChoiceQuestionFlag(1, 1);
        EngineTest::TearDown();
    }
};

}  // namespace

TEST_F(RecognitionTest, SuppressionAndAnswerTexts) {
    // A suppressed mark keeps its strength with a minus sign, so {5, 0, 12, 0} becomes {-5, 0, 12,
    // 0} when only C may stay. In the BCD case the options weigh 1, 2, 4 and 8: {7, 0, 7, 0} gives
    // 1 + 4 = 5, while {0, 7, 7, 7} gives 14, which is no single digit and is shown as 0.
    struct Case {
        const char* name;
        int function, threshold, single, relative;
        std::vector<std::vector<int>> marks;
        const char* text;
        std::vector<int> after;  // marks of the first question afterwards
    } cases[] = {
        {"single, defaults", BLOCK_SINGLE_CHOICE, 1, 1, 1, {{5, 0, 12, 0}}, "[C]", {-5, 0, 12, 0}},
        {"multiple, relative T=4", BLOCK_MULTIPLE_CHOICE, 4, 1, 1, {{5, 0, 12, 3}}, "[C]", {-5, 0, 12, -3}},
        {"multiple, T=1 keeps all", BLOCK_MULTIPLE_CHOICE, 1, 1, 1, {{5, 0, 12, 0}}, "[A,C]", {5, 0, 12, 0}},
        {"single flag off", BLOCK_SINGLE_CHOICE, 1, 0, 1, {{5, 0, 12, 0}}, "[A,C]", {5, 0, 12, 0}},
        {"candidate number keeps the strongest",
         BLOCK_ADMISSION,
         1,
         0,
         0,
         {{3, 9, 0}, {0, 0, 0}},
         "[B][]",
         {-3, 9, 0}},
        {"below T: single rule idle", BLOCK_SINGLE_CHOICE, 10, 1, 0, {{5, 0, 8, 0}}, "[]", {5, 0, 8, 0}},
        {"BCD 2+4+8", BLOCK_BCD, 1, 0, 0, {{0, 7, 7, 7}, {7, 0, 7, 0}}, "[0][5]", {0, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        ME_SetOMRRecogThreshold(c.threshold);
        ME_SetChoiceQuestionFlag(c.single, c.relative);
        BlockModel block = Marked(c.function, c.marks);
        // Each case draws on a fresh instance and removes it at the end of the loop, so block 1 is
        // the one from the current case.
        ME_CreateNewExamPaperInstance(1);
        ME_CreateNewPage(1);
        ME_AddTempBlock(&block);
        BlockModelFree(&block);
        ASSERT_EQ(MarksToAnswers(sheetmodel::StoredActivePage()), 1);
        const BlockModel* done = ME_GetBlockAtActivePageByID(1);
        EXPECT_STREQ(done->ResultText, c.text) << c.name;
        std::vector<int> after;
        // OptionNum counts the options of one question, so the loop reads the first question only.
        for (int o = 0; o < done->OptionNum; ++o)
            after.push_back(done->Options[o].Mark);
        EXPECT_EQ(after, c.after) << c.name;
        ME_RemoveInstanceAtID(1);
    }
}

TEST_F(RecognitionTest, AnswerTextsUseSymbolsAndStayInTheirField) {
    BlockModel block = Marked(BLOCK_MULTIPLE_CHOICE, {{3, 3, 0}});
    // Number symbols start at 1001 for "0", so "12" is 1001 + 12 = 1013.
    block.Options[0].Symbol = 1013;  // "12"
    block.Options[1].Symbol = 0;     // no symbol: a blank
    BuildAnswerText(&block, 1);
    EXPECT_STREQ(block.ResultText, "[12, ]");
    BlockModelFree(&block);

    std::vector<std::vector<int>> many(120, std::vector<int>{4, 0});
    BlockModel big = Marked(BLOCK_MULTIPLE_CHOICE, many);
    BuildAnswerText(&big, 1);
    // 120 answers of three characters would need 360; the text stops at 255, which is 85 whole
    // "[A]" entries.
    EXPECT_EQ(strlen(big.ResultText), 255u);
    EXPECT_EQ(std::string(big.ResultText).substr(0, 6), "[A][A]");
    BlockModelFree(&big);
    EXPECT_EQ(BuildAnswerText(nullptr, 1), 0);
    BlockModel plain = MakeBlock(1, BLOCK_SINGLE_CHOICE, 0, 0, 1, 1);
    EXPECT_EQ(BuildBcdAnswerText(&plain, 1), 0);
    EXPECT_EQ(SuppressMarks(&plain, 1), 0);
}

TEST_F(RecognitionTest, BarcodeAndTextBlocksGoToTheirReaders) {
    LoadPages({WritePage("a.png", 200, 150), WritePage("b.png", 300, 200)});
    ActiveRecognisers().barcode = FakeBarcode;
    ActiveRecognisers().text = FakeText;
    BlockModel code = MakeBlock(4, BLOCK_ADMISSION, 10, 20, 300, 40);
    code.Content = 1;
    ASSERT_EQ(ReadBlockBarcode(&code, 2), 1);  // index = image count: image 0
    EXPECT_STREQ(code.ResultText, "K-2026");
    // 300 is the width of the block; image 0 is only 200 pixels wide.
    EXPECT_EQ(captured.width, 300);
    ReadBlockBarcode(&code, 1);
    EXPECT_EQ(captured.width, 300);

    BlockModel text = MakeBlock(5, BLOCK_CANDIDATE_INFO, 10, 20, 60, 30);
    text.Content = 6;
    text.OffsetX = 3;
    ASSERT_EQ(RecogniseTextBlock(nullptr, &text), 1);
    EXPECT_EQ(captured.charCount, 1);  // LocRectNum 0 asks for one character
    EXPECT_EQ(captured.charClass, 3);
    // The sheet rectangle uses the block's present place, 10 + 60 = 70. The model rectangle takes
    // the offset back out, 10 - 3 = 7.
    EXPECT_EQ(captured.sheet.right, 70);
    EXPECT_EQ(captured.model.left, 7);
    EXPECT_STREQ(text.ResultText, " 4 7");
}

TEST(ResultFile, LinesOfEachBlockKind) {
    BlockModel choice = Marked(BLOCK_SINGLE_CHOICE, {{0, 12, 0, 0}});
    choice.BlockID = 3;
    choice.QuestionID = 5;
    strcpy(choice.FunctionTypeName, "name");
    strcpy(choice.ResultText, "[B]");
    // The option index counts from 0 but the key is printed from 1, so index 1 appears as
    // "Key:2;".
    choice.Options[1].KeyFlag = 1;
    EXPECT_EQ(FormatBlockResult(&choice, 1),
              "1\t3\t\xb5\xa5\xd1\xa1\xcc\xe2(name)\t5\t[B](0,12,0,0)\tKey:2;\n");
    choice.Options[2].Mark = -4;  // a suppressed mark shows its strength
    EXPECT_EQ(FormatBlockResult(&choice, 1),
              "1\t3\t\xb5\xa5\xd1\xa1\xcc\xe2(name)\t5\t[B](0,12,4,0)\tKey:2;\n");
    choice.Options[1].KeyFlag = 0;
    strcpy(choice.ResultText, "");
    EXPECT_EQ(FormatBlockResult(&choice, 1), "1\t3\t\xb5\xa5\xd1\xa1\xcc\xe2(name)\t5\t(0,12,4,0)\n");
    BlockModelFree(&choice);

    BlockModel marks = Marked(BLOCK_ABSENCE, {{9}, {0}});
    // The text breaks off inside the second answer. The first question still gets "[A]", and the
    // second gets the remaining "[" followed by its strength.
    strcpy(marks.ResultText, "[A][");
    EXPECT_EQ(FormatBlockResult(&marks, 2),
              "2\t1\t\xc8\xb1\xbf\xbc\xb1\xea\xd6\xbe\t1\t[A](9)\n"
              "2\t1\t\xc8\xb1\xbf\xbc\xb1\xea\xd6\xbe\t2\t[(0)\n");
    BlockModelFree(&marks);

    BlockModel code = MakeBlock(6, BLOCK_ADMISSION, 0, 0, 10, 10, 3, 0);
    code.Content = 2;
    strcpy(code.ResultText, "12345");
    const std::string line = "1\t6\t\xbf\xbc\xc9\xfa\xbf\xbc\xba\xc5\t/\tBARCODE:12345\n";
    // Without options, the same line is repeated once per question, here three times, with "/" in
    // place of a question number.
    EXPECT_EQ(FormatBlockResult(&code, 1), line + line + line);
    code.Content = 6;
    EXPECT_EQ(FormatBlockResult(&code, 1), "");
    code.Content = 4;
    code.QuestionNum = 1;
    code.Function = BLOCK_CUSTOM;
    // For a custom block this name is the label itself, not an addition in brackets as for the
    // choice block above.
    strcpy(code.FunctionTypeName, "Seat");
    EXPECT_EQ(FormatBlockResult(&code, 1), "1\t6\tSeat\t/\tTEXT:12345\n");
    // With no questions there is no line to repeat, so the result is empty even though ResultText
    // is filled.
    code.QuestionNum = 0;
    EXPECT_EQ(FormatBlockResult(&code, 1), "");
    code.Function = BLOCK_UNLABELLED;
    code.QuestionNum = 1;
    EXPECT_EQ(FormatBlockResult(&code, 1), "");
}
