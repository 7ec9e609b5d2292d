// Key rows, combinations, ranges and partial scores on subjects built in memory.
#include <gtest/gtest.h>

#include "ui/results/keys/AnswerKey.h"
#include "ui/results/keys/tests/KeyFixture.h"

using namespace keytest;

namespace {

// Checks how a subject's templates become one flat list of key rows, and how that list is edited,
// stored and read back, without a dialog or a database. A test builds a course, calls BuildKeyRows
// and then works on Rows() by index. Rows run paper by paper, so with 20 questions a paper,
// question 3 of paper B is record 20 + 2 = 22. The tests outside the fixture cover the text rules
// behind a row: the answer combinations, how much of them is stored and the scores that go with
// them. The fixture sets the UI language first, because row kinds are loaded as text in the
// current language.
class KeyRows : public ::testing::Test {
protected:
    void SetUp() override { SetUiLanguage(kLangTraditional); }
};

TEST_F(KeyRows, TwoTemplatesGiveFortyRowsPaperAThenB) {
    CoursePtr course = TwoTemplateCourse();
    CAnswerKey key;
    key.BuildKeyRows(course.get());
    const auto& rows = key.Rows();
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[0].number, "01");
    EXPECT_EQ(rows[0].paperType, "A");
    EXPECT_EQ(rows[0].kind, LoadStringById(148));
    EXPECT_EQ(rows[10].kind, LoadStringById(149));
    EXPECT_EQ(rows[19].number, "20");
    EXPECT_EQ(rows[20].number, "01");
    EXPECT_EQ(rows[20].paperType, "B");
    EXPECT_EQ(rows[39].paperType, "B");
    EXPECT_EQ(rows[5].partMark, "0");
    EXPECT_EQ(rows[5].optionCount, 4);
    EXPECT_EQ(rows[5].labels, (std::vector<CString>{"A", "B", "C", "D"}));
    EXPECT_EQ(key.WidestOptionCount(), 4);
    EXPECT_EQ(key.QuestionCount(), 20);

    // The argument is a template index, and the index just past the last template, here 2, stands
    // for all of them.
    EXPECT_EQ(key.ShownRows(2).size(), 40u);  // all templates
    const std::vector<int> shownB = key.ShownRows(1);
    ASSERT_EQ(shownB.size(), 20u);
    EXPECT_EQ(shownB[2], 22);  // grid row 3 of template B
}

// Paper A has 20 rows and paper B has 5, so B's records start at 20. Working from QuestionCount,
// which is 5 here, would give 1 * 5 + 2 = 7, question 8 of paper A, instead of record 22.
TEST_F(KeyRows, OneTemplateViewFindsItsOwnRecordWhenTemplatesDiffer) {
    CoursePtr course = TwoTemplateCourse(1);
    CTemplate* small = CTemplate::New("small", 1);
    course->push_back(small);
    AddRegion(small->item(0), kLumpSingleChoice, 1, 5, 4);
    CAnswerKey key;
    key.BuildKeyRows(course.get());
    ASSERT_EQ(key.Rows().size(), 25u);
    EXPECT_EQ(key.QuestionCount(), 5);
    const std::vector<int> shownB = key.ShownRows(1);
    ASSERT_EQ(shownB.size(), 5u);
    EXPECT_EQ(key.Rows()[shownB[2]].paperType, "B");
    EXPECT_EQ(key.Rows()[shownB[2]].number, "03");
}

TEST_F(KeyRows, PaperTypeTagCopiesEveryRowPerLetter) {
    CoursePtr course = TwoTemplateCourse(1);
    // The tag's three options become the letters A to C, and the 20 questions are repeated for
    // each: record 45 is letter 45 / 20 = 2, "C", and repeats record 5.
    AddRegion(course->item(0)->item(0), kLumpPaperTypeTag, 1, 1, 3);
    CAnswerKey key;
    key.BuildKeyRows(course.get());
    ASSERT_EQ(key.Rows().size(), 60u);
    const char* letters = "ABC";
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(key.Rows()[i].paperType, CString(letters[i / 20])) << i;
        EXPECT_EQ(key.Rows()[i].number, key.Rows()[i % 20].number) << i;
    }
}

// Expected rows: 2 for the first region, 2 questions times 2 items for the second and 1 for the
// continued pair, 7 in all. Rows of one elective item stay together, so the numbers run 03, 04,
// 03, 04.
TEST_F(KeyRows, ElectivesAndContinuedRegions) {
    CoursePtr course(CCourse::New("Maths", "sx", "Senior", "gz"));
    CTemplate* tpl = CTemplate::New("sheet", 2);
    course->push_back(tpl);
    // One elective item: a plain region with a suffixed kind.
    CLump* one = AddRegion(tpl->item(0), kLumpSingleChoice, 1, 2, 4);
    one->SetSelectItemNos({3});
    // Two elective items: rows per item, own option count.
    CLump* two = AddRegion(tpl->item(0), kLumpMultipleChoice, 3, 2, 5);
    two->SetSelectItemNos({1, 2});
    // A region continued on the next page: options of both, one set of rows.
    CLump* first = AddRegion(tpl->item(0), kLumpSingleChoice, 5, 1, 3);
    CLump* rest = AddRegion(tpl->item(1), kLumpSingleChoice, 5, 1, 4);
    // The link is set in both directions. The continuation also starts at question 5 but must add
    // no row of its own; its options are added to the first part's, 3 + 4 = 7.
    first->SetNextLump(rest);
    rest->SetFrontLump(first);

    CAnswerKey key;
    key.BuildKeyRows(course.get());
    const auto& rows = key.Rows();
    ASSERT_EQ(rows.size(), 7u);
    const CString single = LoadStringById(148), multiple = LoadStringById(149);
    struct Expect {
        const char* number;
        CString kind;
        int options;
    } expected[] = {{"01", single + "S3", 4},   {"02", single + "S3", 4},   {"03", multiple + "S1", 5},
                    {"04", multiple + "S1", 5}, {"03", multiple + "S2", 5}, {"04", multiple + "S2", 5},
                    {"05", single, 7}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].number, expected[i].number) << i;
        EXPECT_EQ(rows[i].kind, expected[i].kind) << i;
        EXPECT_EQ(rows[i].optionCount, expected[i].options) << i;
    }
    EXPECT_EQ(key.WidestOptionCount(), 7);
    // The kind test has to see past the elective suffix, here "S1" and "S3".
    EXPECT_TRUE(IsMultipleChoiceKind(rows[2].kind));
    EXPECT_FALSE(IsMultipleChoiceKind(rows[0].kind));
}

TEST_F(KeyRows, KindIsStoredInTheDefaultLanguageWhateverTheUi) {
    SetUiLanguage(kLangEnglish);
    CoursePtr course = TwoTemplateCourse(1);
    CAnswerKey key;
    key.BuildKeyRows(course.get());
    EXPECT_EQ(key.Rows()[0].kind, LoadStringById(148, kLangEnglish));
    // Column 1 of the stored values is the kind. Storing it in one fixed language keeps a saved
    // key independent of the UI language it was edited in.
    EXPECT_EQ(key.StoredValues()[0][1], LoadStringById(148, kLangTraditional));
    EXPECT_EQ(key.StoredValues()[10][1], LoadStringById(149, kLangTraditional));
    EXPECT_TRUE(IsMultipleChoiceKind(key.Rows()[10].kind));
    SetUiLanguage(kLangTraditional);
}

// Groups go by length first and by letter position within a length. A set of n letters gives 2^n -
// 1 groups, so four letters give 1 + 4 + 6 + 4 = 15.
TEST(KeyCombinations, LongestFirstInPositionOrder) {
    const struct {
        const char* letters;
        const char* combos;
    } cases[] = {
        {"", ""},
        {"A", "A"},
        {"AC", "AC,A,C"},
        {"ABC", "ABC,AB,AC,BC,A,B,C"},
        {"ABCD", "ABCD,ABC,ABD,ACD,BCD,AB,AC,AD,BC,BD,CD,A,B,C,D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnswerCombinations(c.letters), c.combos) << c.letters;
}

// A part mark of "0" means no partial scores, so the first group, the whole answer, is enough.
// With a score list every group is kept, since scores match groups by position.
TEST(KeyStoredAnswer, WholeOnlyWithPartMarks) {
    EXPECT_EQ(StoredAnswer("AC,A,C", "0"), "AC");
    EXPECT_EQ(StoredAnswer("AC,A,C", "2,1,1"), "AC,A,C");
    EXPECT_EQ(StoredAnswer("*", "0"), "*");
    EXPECT_EQ(StoredAnswer("", "0"), "");
}

TEST_F(KeyRows, SubmitRanges) {
    CoursePtr course = TwoTemplateCourse();
    CAnswerKey key;
    key.BuildKeyRows(course.get());
    int start = 0;
    // With start 0 and end -1 the mark goes to every row, and start is left as it was.
    EXPECT_EQ(key.SubmitFullMark(start, -1, "1"), 0);
    EXPECT_EQ(start, 0);
    for (const auto& row : key.Rows())
        EXPECT_EQ(row.fullMark, "1");

    start = 1;
    // The range is in question numbers, not records, so 1 to 10 changes both papers. On success
    // start moves to end + 1, ready for the next range.
    EXPECT_EQ(key.SubmitFullMark(start, 10, "2"), 0);
    EXPECT_EQ(start, 11);
    for (const auto& row : key.Rows())
        EXPECT_EQ(row.fullMark, atoi(row.number) <= 10 ? "2" : "1") << row.paperType << row.number;

    start = 12;
    // A start beyond the end is refused before any row changes, so question 12 keeps its "1".
    EXPECT_EQ(key.SubmitFullMark(start, 11, "5"), kMsgKeyBadRange);
    EXPECT_EQ(start, 12);
    EXPECT_EQ(key.Rows()[11].fullMark, "1");
}

TEST_F(KeyRows, FullMarkCheckText) {
    CoursePtr course = TwoTemplateCourse();
    CAnswerKey key;
    key.BuildKeyRows(course.get());
    int start = 0;
    key.SubmitFullMark(start, -1, "2.5");
    // An empty mark counts as zero in the sum: paper A has 20 * 2.5 = 50, paper B 19 * 2.5 = 47.5.
    key.Rows()[39].fullMark = "";
    int message = 0;
    EXPECT_EQ(key.FullMarkCheckText("", message), "");
    EXPECT_EQ(message, kMsgKeyEnterObjectiveFull);
    const CString full = LoadStringById(61245), paper = LoadStringById(61246);
    // The typed total is shown beside the sums and not judged against them: paper B falls short,
    // yet message is 0.
    EXPECT_EQ(key.FullMarkCheckText("50", message), full + ":50" + paper + "A:50.00" + paper + "B:47.50");
    EXPECT_EQ(message, 0);
}

TEST_F(KeyRows, StoredRowsAttachByPosition) {
    CoursePtr course = TwoTemplateCourse(1);
    CAnswerKey key;
    key.BuildKeyRows(course.get());
    key.Rows()[10].answer = "AC,A,C";
    key.Rows()[10].partMark = "2,1,1";
    key.Rows()[11].answer = "AC,A,C";
    key.Rows()[12].answer = "*";
    const auto values = key.StoredValues();
    ASSERT_EQ(values.size(), 20u);
    // Field order is paper, kind, number, answer, full mark, part mark. An empty answer is written
    // as "#" and an empty full mark as "0".
    EXPECT_EQ(values[0], (std::vector<CString>{"A", LoadStringById(148), "01", "#", "0", "0"}));
    EXPECT_EQ(values[10][3], "AC,A,C");
    EXPECT_EQ(values[11][3], "AC");
    EXPECT_EQ(values[12][3], "*");

    CAnswerKey reopened;
    reopened.BuildKeyRows(course.get());
    // The result is true when a stored question number differs from the row at that position. The
    // kind "x" matches no row here and still raises nothing, and "#" comes back as an empty
    // answer.
    EXPECT_FALSE(reopened.ApplyStoredRows({"A_x_01_#_1_0", "A_x_02_B_1_0"}));
    EXPECT_EQ(reopened.Rows()[0].answer, "");
    EXPECT_EQ(reopened.Rows()[0].fullMark, "1");
    EXPECT_EQ(reopened.Rows()[1].answer, "B");
    EXPECT_EQ(reopened.Rows()[2].answer, "");  // beyond the stored rows
    EXPECT_EQ(reopened.Rows()[2].partMark, "0");
    // A stored row for another question means the templates changed.
    EXPECT_TRUE(reopened.ApplyStoredRows({"A_x_01_#_1_0", "A_x_07_B_1_0"}));
    // More stored rows than generated ones are ignored.
    std::vector<CString> many(30, "A_x_01_C_1_0");
    reopened.ApplyStoredRows(many);
    EXPECT_EQ(reopened.Rows().size(), 20u);
}

TEST_F(KeyRows, SheetAnswersFillTheirPaperTypeInOrder) {
    CoursePtr course = TwoTemplateCourse();
    CAnswerKey key;
    key.BuildKeyRows(course.get());
    key.Rows()[22].answer = "D";
    // The first argument is the paper's index, so 1 addresses the records from 20 on.
    key.ApplySheetAnswers(1, {"A", "B"});
    EXPECT_EQ(key.Rows()[0].answer, "");
    EXPECT_EQ(key.Rows()[20].answer, "A");
    EXPECT_EQ(key.Rows()[21].answer, "B");
    EXPECT_EQ(key.Rows()[22].answer, "D");  // fewer answers leave the rest
}

TEST(KeyPartialScores, OpenAndJoin) {
    // With no scores stored yet, the whole answer starts with the full mark and the smaller groups
    // stay blank. Joining writes each blank as "0", so the list keeps one entry per group.
    CPartialScores s = OpenPartialScores("AC,A,C", "0", "2");
    EXPECT_EQ(s.groups, (std::vector<CString>{"AC", "A", "C"}));
    EXPECT_EQ(s.scores, (std::vector<CString>{"2", "", ""}));
    EXPECT_EQ(JoinPartialScores(s.scores), "2,0,0");

    s = OpenPartialScores("ABD,AB,AD,BD,A,B,D", "3,2,2,2,1,1,1", "3");
    EXPECT_EQ(JoinPartialScores(s.scores), "3,2,2,2,1,1,1");
    // Index 4 is the group "A", after ABD, AB, AD and BD.
    s.scores[4] = "0";
    EXPECT_EQ(JoinPartialScores(s.scores), "3,2,2,2,0,1,1");

    s = OpenPartialScores("", "0", "2");
    EXPECT_TRUE(s.groups.empty());
    EXPECT_EQ(JoinPartialScores(s.scores), "");

    for (const char* good : {"", "0", "2", "1.5"})
        EXPECT_TRUE(IsScoreText(good)) << good;
    // "nan" and "inf" are refused although C number parsing accepts them, and "1,5" because the
    // comma separates scores in a joined list.
    for (const char* bad : {"x", "1,5", "2a", "nan", "inf"})
        EXPECT_FALSE(IsScoreText(bad)) << bad;
}

}  // namespace
