// Keys, marks, ranks and page layouts without a database.
#include <gtest/gtest.h>

#include "afx/stringtable.h"
#include "ui/results/ResultPages.h"
#include "ui/results/ResultSql.h"
#include "ui/results/ScoreCore.h"

using namespace results;

namespace {

// Feeds literal rows, answer strings and scores to the scoring and layout functions and compares
// the exact results. MakeKey turns field rows into the SubjectKey that the key tests query by
// paper type and score against. The ranking tests cover ordering, ties and class grouping, and the
// page tests cover column titles, widths, folders and file names. The layout test changes the UI
// language, which is shared state, and puts it back at the end.
SubjectKey MakeKey(const FieldRows& rows) {
    SubjectKey key;
    BuildSubjectKey(rows, key);
    return key;
}

TEST(ScoreKey, RowsBecomeQuestionsPerPaperType) {
    const SubjectKey key = MakeKey({{"A", "1", "3", "ABD", "4", "2"},
                                    {"B", "1", "1", "C", "2", "0"},
                                    {"A", "1", "4", "AC,A,C", "2", "2,1,1"},
                                    {"A", "1", "5", "", "3"}});  // short of fields
    // Papers stand in order of first appearance, and a paper's rows need not be adjacent: A's
    // three questions are collected although a B row comes between them.
    ASSERT_EQ(key.papers.size(), 2u);
    const PaperKey& a = key.papers[0];
    ASSERT_EQ(a.questions.size(), 3u);
    EXPECT_EQ(a.questions[0]->GetName(), CString("3"));
    // BD is an incomplete but otherwise correct pick from ABD, so it earns the part mark 2 instead
    // of the full 4.
    EXPECT_EQ(a.questions[0]->GetMark("BD"), CString("2"));
    // Comma-separated answers are alternatives paired by position with the part marks: AC earns 2,
    // A earns 1, C earns 1.
    EXPECT_EQ(a.questions[1]->GetMark("C"), CString("1"));
    // The empty answer keeps its place: question 5 has no key and scores 0.
    EXPECT_EQ(a.questions[2]->GetName(), CString("5"));
    EXPECT_EQ(a.questions[2]->GetMark("A"), CString("0"));
    // ForPaper returns a pointer into key.papers, so the result is usable only while the key lives
    // and its papers are not changed.
    EXPECT_EQ(key.ForPaper("A"), &key.papers[0]);
    EXPECT_EQ(key.ForPaper("B"), &key.papers[1]);
    EXPECT_EQ(key.ForPaper("C"), nullptr);  // no key for that paper type
    EXPECT_EQ(key.ForPaper(""), nullptr);

    // A key of one paper type serves every sheet.
    const SubjectKey one = MakeKey({{"A", "1", "1", "A", "1", "0"}});
    EXPECT_EQ(one.ForPaper("B"), &one.papers[0]);
    EXPECT_EQ(one.ForPaper(""), &one.papers[0]);
    // Without papers there is nothing to fall back on, so a caller must be ready for a null
    // pointer even though a single paper serves all types.
    EXPECT_EQ(MakeKey({}).ForPaper("A"), nullptr);
}

TEST(ScoreKey, AnswerStringsScoreAnswerByAnswer) {
    const SubjectKey key = MakeKey(
        {{"A", "1", "1", "A", "1.5", "0"}, {"A", "1", "2", "B", "2", "0"}, {"A", "2", "3", "ABD", "4", "2"}});
    const PaperKey& paper = key.papers[0];
    struct Case {
        const char* answers;
        float score;
        std::vector<CString> marks;
    };
    // Answers are split at underscores, empty pieces are dropped, and the rest meet the questions
    // by position. "_A_C_DA_" gives A, C and DA, hence 1.5 + 0 + 2 = 3.5; DA is a partial ABD
    // whatever the order of its letters. A "." is not an empty piece: it holds its place and
    // scores 0. The marks list has one entry per question answered, so it can be shorter than the
    // key.
    const Case cases[] = {
        {"A_B_ABD", 7.5f, {"1.5", "2", "4"}},
        {"A__B", 3.5f, {"1.5", "2"}},  // doubled separator: two answers
        {"_A_C_DA_", 3.5f, {"1.5", "0", "2"}},
        {"A_B_ABD_A_A", 7.5f, {"1.5", "2", "4"}},  // answers beyond the key are ignored
        {"", 0.0f, {}},
        {"._._.", 0.0f, {"0", "0", "0"}},
    };
    for (const Case& c : cases) {
        std::vector<CString> marks;
        EXPECT_FLOAT_EQ(ScoreAnswerString(paper, c.answers, &marks), c.score) << c.answers;
        EXPECT_EQ(marks, c.marks) << c.answers;
    }
}

TEST(ScoreKey, MarksReadAsNumbers) {
    // The leading number counts and the rest is ignored, so "0.5.5" reads as 0.5; text that does
    // not start with a number reads as 0 and raises no error.
    const std::pair<const char*, double> cases[] = {{"2", 2.0}, {" 1.5", 1.5}, {"3x", 3.0},   {"x", 0.0},
                                                    {"", 0.0},  {"-1", -1.0},  {"0.5.5", 0.5}};
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(MarkValue(text), value) << text;
    // Scores are shown with exactly one decimal, rounded: 79.46 becomes 79.5, and zero keeps its
    // decimal.
    EXPECT_EQ(FormatScore(79.46f), CString("79.5"));
    EXPECT_EQ(FormatScore(0.0f), CString("0.0"));
}

TEST(Ranks, CompetitionRanksKeepReadingOrder) {
    const auto ranked = AssignRanks({{80.0f, 0}, {79.5f, 1}, {60.0f, 2}, {80.0f, 3}, {79.5f, 4}});
    // Pairs of row and rank. The two 80.0 scores share rank 1, so the next score takes rank 3, not
    // 2, and 60.0 takes rank 5. Within a tie the earlier row comes first, which is why row 0
    // precedes row 3 and row 1 precedes row 4.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {3, 1}, {1, 3}, {4, 3}, {2, 5}};
    ASSERT_EQ(ranked.size(), expected.size());
    for (size_t i = 0; i < ranked.size(); ++i) {
        EXPECT_EQ(ranked[i].row, expected[i].first) << i;
        EXPECT_EQ(ranked[i].rank, expected[i].second) << i;
    }
    EXPECT_TRUE(AssignRanks({}).empty());
    // A zero score is ranked like any other, so two zeros tie for first.
    const auto zeros = AssignRanks({{0.0f, 0}, {0.0f, 1}});
    EXPECT_EQ(zeros[0].rank, 1);
    EXPECT_EQ(zeros[1].rank, 1);
}

TEST(Ranks, ClassSetsAreKeyedBySchoolAndClass) {
    RankingSets sets;
    sets.Add(ClassKey("North", "1"), 90.0f, 0);
    sets.Add(ClassKey("South", "1"), 80.0f, 1);
    sets.Add(ClassKey("North", "1"), 70.0f, 2);
    // Keys are listed in order of first use, and classes[i] belongs to classKeys[i]. Class "1" of
    // North and class "1" of South stay apart, while all collects the three entries together.
    EXPECT_EQ(sets.classKeys, (std::vector<CString>{"North_1", "South_1"}));
    ASSERT_EQ(sets.classes.size(), 2u);
    EXPECT_EQ(sets.classes[0].size(), 2u);
    EXPECT_EQ(sets.classes[1].size(), 1u);
    EXPECT_EQ(sets.all.size(), 3u);
    EXPECT_EQ(ClassKey("NULL", "NULL"), CString("NULL_NULL"));
}

TEST(Pages, LayoutsPerKind) {
    SetUiLanguage(kLangTraditional);
    struct Case {
        int kind;
        std::vector<CString> headers;
        std::vector<CString> titles;
        std::vector<int> widths;
    };
    // Kinds 0 and 1 put four fixed columns before the headers and three after them: three headers
    // make 4 + 3 + 3 = 10 columns. Kind 2 has only the question number before and the rate after.
    // Titles and widths must have equal length, so a new column needs an entry in both.
    const Case cases[] = {
        {0,
         {},
         {"序號", "姓名", "准考證號", "班級", "總分", "班級名次", "年級名次"},
         {35, 50, 90, 50, 60, 0, 0}},
        {0,
         {"語文", "班級名次", "年級名次"},
         {"序號", "姓名", "准考證號", "班級", "語文", "班級名次", "年級名次", "總分", "班級名次", "年級名次"},
         {35, 50, 90, 50, 60, 60, 60, 60, 0, 0}},
        {1,
         {"1", "2"},
         {"序號", "姓名", "准考證號", "班級", "1", "2", "成績", "班級名次", "年級名次"},
         {35, 50, 90, 50, 50, 50, 50, 50, 50}},
        {2, {}, {"題號", "正答率"}, {35, 50}},
        {2, {"A", "AB"}, {"題號", "A", "AB", "正答率"}, {35, 50, 50, 50}},
    };
    for (const Case& c : cases) {
        const PageLayout layout = MakePageLayout(c.kind, c.headers);
        EXPECT_EQ(layout.titles, c.titles) << c.kind;
        EXPECT_EQ(layout.widths, c.widths) << c.kind;
    }
    SetUiLanguage(kLangEnglish);
    EXPECT_EQ(MakePageLayout(2, {}).titles, (std::vector<CString>{"Question", "Correct rate"}));
    // The rank columns have Chinese texts only.
    EXPECT_EQ(MakePageLayout(0, {}).titles[5], CString("班級名次"));
    // Later tests in the same process would otherwise inherit English; the checks above are
    // EXPECTs, so a failed one still reaches this line.
    SetUiLanguage(kLangTraditional);
}

TEST(Pages, ExportNames) {
    EXPECT_EQ(ResultFolder("/data/cut/", "exam1"), CString("/data/cut/exam/exam_pic/exam1/result/"));
    // The literal holds two backslashes after the colon and one at the end; runs of separators
    // collapse to a single forward slash, and a trailing one is not doubled.
    EXPECT_EQ(ResultFolder("D:\\\\cut\\", "e"), CString("D:/cut/exam/exam_pic/e/result/"));
    // Each character that cannot stand in a file name becomes one underscore, control characters
    // included, while Chinese text passes through. A name of only dots would mean a folder, so
    // ".." turns into "_".
    const std::pair<const char*, const char*> names[] = {{"總成績計算", "總成績計算"},
                                                         {"語文/數學", "語文_數學"},
                                                         {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
                                                         {"..", "_"},
                                                         {"x\ty", "x_y"}};
    for (const auto& [caption, name] : names)
        EXPECT_EQ(SafeFileName(caption), CString(name)) << caption;
    EXPECT_EQ(PercentText(3, 8), CString("37.50%"));
    EXPECT_EQ(PercentText(1, 3), CString("33.33%"));
    // A total of zero yields 0.00% instead of a division by zero.
    EXPECT_EQ(PercentText(0, 0), CString("0.00%"));
}

}  // namespace
