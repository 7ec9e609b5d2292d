/*
 * Tests answer keys in memory and as text files. Helpers build items and hand them to a KeyData,
 * which keeps them sorted by question; KeyDataFileSave writes that list, and KeyDataFileRead loads
 * it into a fresh Key for comparison. Further tests cover the option-string parser, files whose
 * contents don't match their stated count, and number formatting under another locale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Fixtures.h"
#include "platform/afx/testing/CommaDecimalLocale.h"
#include "sheetmodel/engine/AnswerKeys.h"

using namespace enginetest;

namespace {

// GB2312 words of the key file, as bytes.
#define TOTAL "\xd7\xdc\xcc\xe2\xc4\xbf\xca\xfd\xa3\xba"
// Escaped bytes keep the text independent of the encoding of this source. Digits that follow a
// word must stand in a literal of their own: a hex escape swallows every hex digit after it, so
// "\xba" and "5" can't be joined by hand.
#define QUESTION "\xcc\xe2\xc4\xbf"
#define OBJECTIVE "\xbf\xcd\xb9\xdb\xcc\xe2"
#define SUBJECTIVE "\xd6\xf7\xb9\xdb\xcc\xe2"
#define BY_NUMBER "\xd0\xf2\xba\xc5\xb4\xf0\xb0\xb8"
#define BY_SYMBOL "\xb7\xfb\xba\xc5\xb4\xf0\xb0\xb8"
#define SINGLE "\xb5\xa5\xd1\xa1\xcc\xe2"
#define MULTIPLE "\xb6\xe0\xd1\xa1\xcc\xe2"
#define NOTES "\xca\xd4\xbe\xed\xc6\xc0\xc5\xd0\xcb\xb5\xc3\xf7\xa3\xba"

// Frees the key on scope exit, also when a fatal assertion leaves the test early.
struct Key {
    KeyData key;
    Key() { KeyDataInit(&key); }
    ~Key() { KeyDataFree(&key); }
};

// The returned item owns a malloc'd option array, to be released with KeyItemFree; Add does that.
// No options means a null array and a count of 0.
KeyItem Objective(int id, std::vector<int> options, float full, float part, int mode = 0) {
    KeyItem item;
    KeyItemInit(&item);
    item.QuestionID = id;
    item.QuestionType = 1;
    item.AnswerMode = mode;
    item.FullScore = full;
    item.PartScore = part;
    item.KeyOptions = options.empty() ? nullptr : static_cast<int*>(malloc(sizeof(int) * options.size()));
    item.KeyOptionNum = int(options.size());
    std::copy(options.begin(), options.end(), item.KeyOptions);
    return item;
}

KeyItem Subjective(int id, const char* answer, float full) {
    KeyItem item;
    KeyItemInit(&item);
    item.QuestionID = id;
    item.QuestionType = 2;
    item.FullScore = full;
    strcpy(item.AnswerText, answer);
    return item;
}

// The parameter is a shallow copy that shares KeyOptions with the caller's item, so that item must
// not be used after this call. The key needs its own copy of the options, since the original is
// freed here.
void Add(KeyData& key, KeyItem item) {
    KeyDataAddItem(&key, &item);
    KeyItemFree(&item);
}

// Binary mode avoids newline translation, so the comparison sees the exact bytes.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(Keys, ItemsStayInQuestionOrderAndAnyCanBeRemoved) {
    Key k;
    for (int id : {5, 2, 9})
        Add(k.key, Objective(id, {1}, 1, 0));
    // A second item for question 5 replaces the first: the count stays 3 and the options become 2
    // and 3.
    Add(k.key, Objective(5, {2, 3}, 4, 1));
    ASSERT_EQ(k.key.ItemNum, 3);
    EXPECT_EQ(k.key.Items[0].QuestionID, 2);
    EXPECT_EQ(k.key.Items[1].QuestionID, 5);
    EXPECT_EQ(k.key.Items[1].KeyOptionNum, 2);
    EXPECT_EQ(k.key.Items[2].QuestionID, 9);
    // The first item goes like any other (it used to be kept).
    EXPECT_EQ(KeyDataRemoveItemAtQuestionID(&k.key, 2), 1);
    EXPECT_EQ(k.key.Items[0].QuestionID, 5);
    EXPECT_EQ(KeyDataRemoveItemAtQuestionID(&k.key, 4), -1);
    EXPECT_EQ(KeyDataRemoveItemAtQuestionID(&k.key, -1), -1);
    // Two items are left, so index 2 is one past the end.
    EXPECT_EQ(KeyDataRemoveItemAt(&k.key, 2), -1);
    EXPECT_EQ(KeyDataRemoveItemAt(&k.key, 1), 1);
    EXPECT_EQ(KeyDataRemoveItemAt(&k.key, 0), 1);
    // Removing the last item also clears the array pointer, and a removal from the empty key is
    // then refused.
    EXPECT_EQ(k.key.Items, nullptr);
    EXPECT_EQ(KeyDataRemoveItemAtQuestionID(&k.key, 5), -1);
    EXPECT_EQ(KeyItemCopy(nullptr, nullptr), -1);
}

// Commas and semicolons both separate values, empty pieces are dropped, and the last value needs
// no terminator. Letters of either case read as digits: A is 1, B is 2 and J is 0, so "AB" gives 1
// * 10 + 2 = 12.
TEST(Keys, OptionStrings) {
    struct Case {
        const char* text;
        std::vector<int> values;
    } cases[] = {{"1,3;", {1, 3}}, {"A,C;", {1, 3}}, {";", {}},         {"1,,2;", {1, 2}}, {"AB;", {12}},
                 {"a;b", {1, 2}},  {"J", {0}},       {"10,2", {10, 2}}, {"", {}}};
    for (const Case& c : cases) {
        // Counting and converting are separate passes that must agree, because a caller can size
        // its array from the count.
        EXPECT_EQ(KeyOptionNumInString(c.text), int(c.values.size())) << c.text;
        int out[8] = {};
        int n = KeyOptionStringToArray(c.text, out, 8);
        EXPECT_EQ(std::vector<int>(out, out + n), c.values) << c.text;
    }
    int one[1];
    // The result is the number written, not the number present: three values, room for one, gives
    // 1.
    EXPECT_EQ(KeyOptionStringToArray("1,2,3", one, 1), 1);
    EXPECT_EQ(KeyOptionNumInString(nullptr), 0);
}

TEST(Keys, FileBytesAndRoundTrip) {
    TempDir dir;
    Key k;
    Add(k.key, Objective(3, {1, 3}, 4, 2));
    Add(k.key, Subjective(21, "answer", 10));
    Add(k.key, Objective(1, {2}, 2, 0, 1));
    // Question 1 was added third but sorts to the front, so index 0 is that question.
    strcpy(k.key.Items[0].Remark, "easy");
    Add(k.key, Objective(7, {3, 4}, 5, 0));
    Add(k.key, Objective(8, {}, 1, 0));
    strcpy(k.key.Description, "term");
    const std::string path = dir.File("key.txt");
    ASSERT_EQ(KeyDataFileSave(&k.key, path.c_str()), 1);
    // Single or multiple follows from the option count: questions 1 and 8 have at most one option,
    // 3 and 7 have two. Scores are padded to four characters, and an empty remark is written as
    // "--", which reads back as empty.
    const std::string expected =
        TOTAL "5\n" QUESTION "1\t" OBJECTIVE "\t" BY_SYMBOL "\t2;\t 2.0\t 0.0\t" SINGLE "\teasy\n" QUESTION
              "3\t" OBJECTIVE "\t" BY_NUMBER "\t1,3;\t 4.0\t 2.0\t" MULTIPLE "\t--\n" QUESTION "7\t" OBJECTIVE
              "\t" BY_NUMBER "\t3,4;\t 5.0\t 0.0\t" MULTIPLE "\t--\n" QUESTION "8\t" OBJECTIVE "\t" BY_NUMBER
              "\t;\t 1.0\t 0.0\t" SINGLE "\t--\n" QUESTION "21\t" SUBJECTIVE
              "\nanswer\n\t10.0\t--\t--\n"
              "\n" NOTES "\nterm\n";
    EXPECT_EQ(ReadAll(path), expected);

    Key back;
    // A result of 0 doesn't mean an empty key: all five items are loaded and compared below.
    EXPECT_EQ(KeyDataFileRead(&back.key, path.c_str()), 0);  // question 8 has no option
    ASSERT_EQ(back.key.ItemNum, 5);
    for (int i = 0; i < 5; ++i) {
        const KeyItem &a = k.key.Items[i], &b = back.key.Items[i];
        EXPECT_EQ(b.QuestionID, a.QuestionID);
        EXPECT_EQ(b.QuestionType, a.QuestionType);
        EXPECT_EQ(b.AnswerMode, a.AnswerMode);
        EXPECT_EQ(b.FullScore, a.FullScore);
        EXPECT_EQ(b.PartScore, a.PartScore);
        EXPECT_EQ(std::vector<int>(b.KeyOptions, b.KeyOptions + b.KeyOptionNum),
                  std::vector<int>(a.KeyOptions, a.KeyOptions + a.KeyOptionNum));
        EXPECT_STREQ(b.AnswerText, a.AnswerText);
        EXPECT_STREQ(b.Remark, a.Remark);
        // The awarded score isn't in the file, so each item read back has -1.
        EXPECT_EQ(b.Score, -1.0f);
    }
    EXPECT_STREQ(back.key.Description, "term");
    KeyDataRemoveItemAtQuestionID(&k.key, 8);
    ASSERT_EQ(KeyDataFileSave(&k.key, path.c_str()), 1);
    Key whole;
    EXPECT_EQ(KeyDataFileRead(&whole.key, path.c_str()), 1);

    // A file that can't be opened gives -2, a null key -1.
    EXPECT_EQ(KeyDataFileSave(&k.key, dir.File("no/such/key.txt").c_str()), -2);
    EXPECT_EQ(KeyDataFileRead(&whole.key, dir.File("missing.txt").c_str()), -2);
    EXPECT_EQ(KeyDataFileRead(nullptr, path.c_str()), -1);
    EXPECT_EQ(KeyDataFileSave(nullptr, path.c_str()), -1);
}

// The count in the file is not taken on trust. One that promises 1000000 items but delivers one
// gives result 0 and drops even the good line, while an overlong remark is merely cut to 127
// characters and the load succeeds.
TEST(Keys, CraftedFilesAreBounded) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        int result, items;
    } cases[] = {
        {"lying count",
         TOTAL "1000000\n" QUESTION "1\t" OBJECTIVE "\t" BY_NUMBER "\t1;\t 1.0\t 0.0\t" SINGLE "\t--\n", 0,
         0},
        {"huge count", TOTAL "2000000000\n", 0, 0},
        {"no count", "nonsense\n", 0, 0},
        {"zero", TOTAL "0\n", 0, 0},
        {"long remark",
         TOTAL "1\n" QUESTION "1\t" OBJECTIVE "\t" BY_NUMBER "\t1;\t 1.0\t 0.0\t" SINGLE "\t" +
             std::string(9000, 'r') + "\n",
         1, 1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("k.txt");
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the read.
        std::ofstream(path, std::ios::binary) << c.text;
        Key k;
        EXPECT_EQ(KeyDataFileRead(&k.key, path.c_str()), c.result) << c.name;
        EXPECT_EQ(k.key.ItemNum, c.items) << c.name;
        if (c.items) {
            EXPECT_EQ(strlen(k.key.Items[0].Remark), 127u);
        }
    }
}

TEST(Keys, NumbersUseAPointUnderACommaDecimalLocale) {
    ASSERT_TRUE(karvelo_test::UseCommaDecimalLocale()) << "no comma-decimal locale could be had";
    // The caller's own printf does write "2,5" now.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5");
    TempDir dir;
    struct Case {
        float full, part;
        const char* written;
    };
    // Halves are exact in binary, so the floats can be compared for equality. Nonzero fractions
    // matter too: a reader that expects a comma would stop at the point and turn 2.5 into 2.
    const Case cases[] = {
        {2.5f, 1.5f, "\t 2.5\t 1.5\t"},
        {0.5f, 0.0f, "\t 0.5\t 0.0\t"},
        {12.5f, 2.5f, "\t12.5\t 2.5\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Key k;
        Add(k.key, Objective(1, {1, 2}, c.full, c.part));
        Add(k.key, Subjective(2, "a", c.full));
        const std::string path = dir.File("key.txt");
        ASSERT_EQ(KeyDataFileSave(&k.key, path.c_str()), 1);
        const std::string bytes = ReadAll(path);
        EXPECT_NE(bytes.find(c.written), std::string::npos) << bytes;
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ','), 1);  // the options' "1,2;" only
        Key back;
        ASSERT_EQ(KeyDataFileRead(&back.key, path.c_str()), 1);
        ASSERT_EQ(back.key.ItemNum, 2);
        EXPECT_EQ(back.key.Items[0].FullScore, c.full);
        EXPECT_EQ(back.key.Items[0].PartScore, c.part);
        EXPECT_EQ(back.key.Items[1].FullScore, c.full);
    }
    // The caller's locale is as it was.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5");
    // The locale holds for the whole process, so it is put back for the tests that follow.
    karvelo_test::UseCLocale();
}
