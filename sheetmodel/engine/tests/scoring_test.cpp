/*
 * Checks how marked options are scored against an answer key, and how keys, totals and score
 * reports pass through the engine. The first test calls ScoreQuestion directly with a table of
 * cases. The others use a fixture with one page that holds a choice question and a subjective one,
 * load a key, set marks by hand in the blocks, score, and compare the report byte for byte. A key
 * has to be loaded before scoring, and scoring has to run before question lines appear in a
 * report.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "EngineFixture.h"
#include "platform/afx/testing/CommaDecimalLocale.h"
#include "sheetmodel/engine/Scoring.h"

using namespace enginetest;
using namespace sheetmodel;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a key item whose option array is allocated with malloc and belongs to the item, so each
// caller ends with KeyItemFree. Without options the pointer is null and the copy over the empty
// range does nothing.
KeyItem Item(int id, int type, std::vector<int> options, float full, float part) {
    KeyItem item;
    KeyItemInit(&item);
    item.QuestionID = id;
    item.QuestionType = type;
    item.FullScore = full;
    item.PartScore = part;
    item.KeyOptionNum = int(options.size());
    item.KeyOptions = options.empty() ? nullptr : static_cast<int*>(malloc(sizeof(int) * options.size()));
    std::copy(options.begin(), options.end(), item.KeyOptions);
    return item;
}

}  // namespace

// In a multiple choice each missed key option takes the part score off the full score, and a wrong
// mark gives 0. Missing one of {1, 3} with scores 4 and 2 leaves 4 - 2 = 2. With scores 2 and 5
// the result would be -3 and is held at 0. A key option beyond the block's four, such as 9, is
// ignored.
TEST(Scoring, MarksAgainstTheKey) {
    struct Case {
        const char* name;
        int function;
        std::vector<int> key;
        float full, part;
        std::vector<int> marked;  // option numbers from 1
        float score;
    } cases[] = {
        {"multiple, both", BLOCK_MULTIPLE_CHOICE, {1, 3}, 4, 2, {1, 3}, 4},
        {"multiple, one missed", BLOCK_MULTIPLE_CHOICE, {1, 3}, 4, 2, {1}, 2},
        {"multiple, one wrong", BLOCK_MULTIPLE_CHOICE, {1, 3}, 4, 2, {1, 2, 3}, 0},
        {"multiple, none", BLOCK_MULTIPLE_CHOICE, {1, 3}, 4, 2, {}, 0},
        {"single, right", BLOCK_SINGLE_CHOICE, {2}, 3, 0, {2}, 3},
        {"single, two marks", BLOCK_SINGLE_CHOICE, {2}, 3, 0, {2, 4}, 0},
        {"deduction beyond full", BLOCK_MULTIPLE_CHOICE, {1, 3}, 2, 5, {1}, 0},
        {"key value out of range", BLOCK_SINGLE_CHOICE, {2, 9}, 3, 0, {2}, 3},
        {"BCD block", BLOCK_BCD, {4}, 1, 0, {4}, 1},
    };
    for (const Case& c : cases) {
        BlockModel block = MakeBlock(1, c.function, 0, 0, 50, 20, 1, 4);
        block.QuestionID = 14;
        AddOptions(block);
        // The table counts options from 1 and the array from 0, so option 3 is Options[2].
        for (int m : c.marked)
            block.Options[m - 1].Mark = 12;
        // Option 4 gets a negative mark unless the case marks it. If any non-zero value counted,
        // the case "multiple, both" would see a wrong mark and score 0 instead of 4.
        if (std::find(c.marked.begin(), c.marked.end(), 4) == c.marked.end())
            block.Options[3].Mark = -5;  // suppressed marks never count
        KeyItem item = Item(14, 1, c.key, c.full, c.part);
        EXPECT_EQ(ScoreQuestion(&block, &item), c.score) << c.name;
        // The score is returned and also stored in the key item, where the totals and the report
        // can find it.
        EXPECT_EQ(item.Score, c.score) << c.name;
        KeyItemFree(&item);
        BlockModelFree(&block);
    }
    BlockModel written = MakeBlock(1, BLOCK_SUBJECTIVE, 0, 0, 5, 5, 1, 1);
    written.QuestionID = 14;
    KeyItem item = Item(14, 1, {1}, 1, 0);
    EXPECT_EQ(ScoreQuestion(&written, &item), -2.0f);  // not a choice block
    EXPECT_EQ(ScoreQuestion(nullptr, &item), -1.0f);
    // The block holds one question starting at 14, so it covers 14 alone and a key item for 15
    // does not match. The function is changed to a choice so that the number is the reason for the
    // refusal.
    item.QuestionID = 15;
    written.Function = BLOCK_SINGLE_CHOICE;
    EXPECT_EQ(ScoreQuestion(&written, &item), -2.0f);  // not covered
    KeyItemFree(&item);
    BlockModelFree(&written);
}

class ScoringTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ME_CreateNewExamPaperInstance(1);
        // The page gets ID 2, which is the first column of the report lines below.
        ME_CreateNewPage(2);
        BlockModel block = MakeBlock(1, BLOCK_MULTIPLE_CHOICE, 10, 10, 60, 20, 1, 4);
        block.QuestionID = 14;
        AddOptions(block);
        ME_AddTempBlock(&block);
        BlockModelFree(&block);
        BlockModel essay = MakeBlock(2, BLOCK_SUBJECTIVE, 10, 100, 60, 60, 1, 0);
        essay.QuestionID = 21;
        ME_AddTempBlock(&essay);
    }
    void LoadKey() {
        KeyData key;
        KeyDataInit(&key);
        // Question 14 is answered by options 1 and 3, question 21 is subjective with no options,
        // and question 30 lies on no page of the model.
        KeyItem items[] = {Item(14, 1, {1, 3}, 4, 2), Item(21, 2, {}, 10, 0), Item(30, 1, {1}, 1, 0)};
        for (KeyItem& item : items) {
            // Both the items and the key are freed within this function, so the tests rely on the
            // engine holding its own copies.
            KeyDataAddItem(&key, &item);
            KeyItemFree(&item);
        }
        ASSERT_EQ(ME_LoadKeyData(&key), 1);
        KeyDataFree(&key);
    }
    BlockModel* Block() { return ME_GetBlockAtActivePageByID(1); }
};

TEST_F(ScoringTest, LoadingAKeyFlagsItsBoxes) {
    // -1 means that no key has been applied yet; after loading, a box holds 1 if it belongs to the
    // key and 0 if not.
    EXPECT_EQ(Block()->Options[0].KeyFlag, -1);
    LoadKey();
    std::vector<int> flags;
    for (int o = 0; o < 4; ++o)
        flags.push_back(Block()->Options[o].KeyFlag);
    EXPECT_EQ(flags, std::vector<int>({1, 0, 1, 0}));
    // Type 1 adds questions 14 and 30, 4 + 1 = 5. Type 2 has question 21 with 10, and type 0 adds
    // every type to 15.
    EXPECT_EQ(ME_GetQuestionTypeScoreSum(1), 5.0);
    EXPECT_EQ(ME_GetQuestionTypeScoreSum(2), 10.0);
    EXPECT_EQ(ME_GetQuestionTypeScoreSum(0), 15.0);
    EXPECT_EQ(MarkKeyOptions(Block(), 15, 0, nullptr, 0), 0);
    EXPECT_EQ(MarkKeyOptions(nullptr, 14, 0, nullptr, 0), -1);
}

TEST_F(ScoringTest, ScoresAndTheirReport) {
    EXPECT_EQ(ME_ActivePageScore(), -1);  // no key yet
    LoadKey();
    const std::string report = dir.File("score.txt");
    // Before scoring: only the page totals.
    ASSERT_EQ(ME_ExamPaperScoreSave(1, report.c_str()), 1);
    EXPECT_EQ(ReadAll(report),
              "\xd2\xb3"
              "2"
              "\xba\xcf\xbc\xc6"
              "0"
              "\xcc\xe2"
              "\t  0.0/  0.0\n");

    // One of the two key options is marked, so question 14 earns 4 - 2 = 2.
    Block()->Options[0].Mark = 10;
    ASSERT_EQ(ME_ExamPaperScore(1), 1);
    // An unscored item stays at -1 and is added as such, which gives 2 - 1 = 1.
    EXPECT_EQ(ME_GetQuestionTypeTempScoreSum(1), 2.0 - 1.0);  // question 30 is on no page
    EXPECT_EQ(ME_GetQuestionTypeTempScoreSum(2), -1.0);       // subjective: never scored
    ASSERT_EQ(ME_ExamPaperScoreSave(1, report.c_str()), 1);
    EXPECT_EQ(ReadAll(report),
              "2\t14\t  2.0/  4.0\t\xb2\xbf\xb7\xd6\xd5\xfd\xc8\xb7\n"
              "\xd2\xb3"
              "2"
              "\xba\xcf\xbc\xc6"
              "1"
              "\xcc\xe2"
              "\t  2.0/  4.0\n");
    // Now both key options are marked and the score rises to 4. A mark of 3 counts just as a mark
    // of 10 does.
    Block()->Options[2].Mark = 3;
    ASSERT_EQ(ME_ActivePageScore(), 1);
    ASSERT_EQ(ME_ActivePageScoreSave(report.c_str()), 1);
    // The compared part has 21 bytes: 17 up to and including the last tab, then 4 for the verdict.
    EXPECT_EQ(ReadAll(report).substr(0, 21), "2\t14\t  4.0/  4.0\t\xd5\xfd\xc8\xb7");
    // Option 2 is not in the key, so this single wrong mark takes the score from 4 to 0.
    Block()->Options[1].Mark = 3;
    ME_ActivePageScore();
    ME_ActivePageScoreSave(report.c_str());
    EXPECT_NE(ReadAll(report).find("\t  0.0/  4.0\t\xb4\xed\xce\xf3\n"), std::string::npos);

    EXPECT_EQ(ME_ExamPaperScore(9), -1);
    EXPECT_EQ(ME_ExamPaperScore(-1), -1);
    EXPECT_EQ(ME_ExamPaperScoreSave(1, ""), -1);
    EXPECT_EQ(ME_ExamPaperScoreSave(1, dir.File("no/such.txt").c_str()), -1);
    EXPECT_EQ(ME_ActivePageScoreSave(nullptr), -1);
}

TEST_F(ScoringTest, TheReportUsesAPointUnderACommaDecimalLocale) {
    LoadKey();
    ASSERT_TRUE(karvelo_test::UseCommaDecimalLocale()) << "no comma-decimal locale could be had";
    Block()->Options[0].Mark = 10;
    ASSERT_EQ(ME_ExamPaperScore(1), 1);
    const std::string report = dir.File("score.txt");
    ASSERT_EQ(ME_ExamPaperScoreSave(1, report.c_str()), 1);
    // The C locale comes back before the file is checked, after the report has been written under
    // the comma locale.
    karvelo_test::UseCLocale();
    EXPECT_NE(ReadAll(report).find("2\t14\t  2.0/  4.0\t"), std::string::npos) << ReadAll(report);
    EXPECT_EQ(ReadAll(report).find(','), std::string::npos);
}

TEST_F(ScoringTest, KeyFilesLoadThroughTheEngine) {
    KeyData key;
    KeyDataInit(&key);
    KeyItem item = Item(14, 1, {2}, 3, 0);
    KeyDataAddItem(&key, &item);
    KeyItemFree(&item);
    const std::string path = dir.File("key.txt");
    ASSERT_EQ(KeyDataFileSave(&key, path.c_str()), 1);
    // The key in memory is gone before the file is loaded, so the flags checked below come from
    // the file.
    KeyDataFree(&key);
    EXPECT_EQ(ME_LoadKeyDataFile(path.c_str()), 1);
    EXPECT_EQ(Block()->Options[1].KeyFlag, 1);
    EXPECT_EQ(Block()->Options[0].KeyFlag, 0);
    // A file that cannot be found and a null path are told apart by their codes.
    EXPECT_EQ(ME_LoadKeyDataFile(dir.File("missing.txt").c_str()), -2);
    EXPECT_EQ(ME_LoadKeyDataFile(nullptr), -1);
}
