/*
 * Checks the text and number helpers: Base64, code page conversion, number words, identifier rules
 * and the enumeration of permutations and combinations. Most tests run a table of inputs and
 * expected results through one function. Functions that return a char or wchar_t buffer hand it to
 * the caller, who releases it with std::free. The number words depend on the UI language, which is
 * shared state, so that test sets it and puts it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "afx/codepage.h"
#include "afx/stringtable.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/Combinatorics.h"
#include "ui/shell/services/Identifier.h"
#include "ui/shell/services/NumberText.h"
#include "ui/shell/services/TextConvert.h"

namespace {
// Copies the result into a string and frees the buffer, so the tests can compare by value. Copying
// from p relies on the closing zero.
std::string Encode(const std::string& s) {
    char* p = Base64Encode(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    std::string out(p);
    std::free(p);
    return out;
}
}  // namespace

TEST(Base64, EncodesAndDecodesTheStandardAlphabet) {
    const struct {
        std::string plain, encoded;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="},           {"a", "YQ=="},
                 {"", ""},        {"\xff\xfe\xfd", "//79"}, {"hello world", "aGVsbG8gd29ybGQ="}};
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.plain), c.encoded) << c.plain;
        char* back = Base64Decode(c.encoded.c_str(), static_cast<int>(c.encoded.size()));
        EXPECT_EQ(std::string(back), c.plain);
        std::free(back);
    }
    // The length form keeps zero bytes.
    const std::string binary("a\0b\0", 4);
    const std::string enc = Encode(binary);
    int n = -1;
    char* back = Base64Decode(enc.c_str(), static_cast<int>(enc.size()), &n);
    EXPECT_EQ(std::string(back, n), binary);
    std::free(back);
}

TEST(Base64, QueryIdentifiersCarryGbkBytes) {
    EXPECT_EQ(EncodeQueryIdentifier("p1024"), CString(Encode("p1024")));
    const CString chinese = EncodeQueryIdentifier("教師");
    // Decoding gives GBK, not UTF-8: two bytes for each of these characters, where UTF-8 would
    // need six in all.
    char* raw = Base64Decode(chinese, chinese.GetLength());
    EXPECT_EQ(GbkToUtf8(raw), "教師");
    EXPECT_EQ(std::strlen(raw), 4u);  // two GBK characters
    std::free(raw);
}

TEST(TextConvert, ReadsUpToTheFirstZeroAndRepairsBrokenUtf8) {
    // The 11 bytes are six for the two characters, the zero, and four for "rest".
    EXPECT_EQ(Utf8ToAnsi(std::string("考試\0rest", 11)), "考試");
    // The byte FF is not valid anywhere in UTF-8 and becomes U+FFFD, which is EF BF BD. On the
    // next line E8 announces three bytes but only two are there; the pair gives one replacement,
    // not two.
    EXPECT_EQ(Utf8ToAnsi("ok\xff"), "ok\xEF\xBF\xBD");
    EXPECT_EQ(AnsiToUtf8("\xE8\x80"), "\xEF\xBF\xBD");  // cut sequence
    wchar_t* wide = AnsiToWideAlloc("a中");
    EXPECT_EQ(std::wstring(wide), L"a\u4E2D");
    std::free(wide);
    EXPECT_EQ(WideToUtf8(Utf8ToWide("路徑/頁1.tif")), "路徑/頁1.tif");
}

TEST(NumberText, DecimalTextAndNumberWords) {
    SetUiLanguage(kLangTraditional);
    EXPECT_EQ(IntToWString(0), L"0");
    EXPECT_EQ(IntToWString(-45), L"-45");
    EXPECT_EQ(IntToWString(1200), L"1200");
    EXPECT_EQ(IntToCString(-7), "-7");
    EXPECT_EQ(GetDigitWord(10), "");
    EXPECT_EQ(GetPowerWord(1), "");
    // Nine matches the number of digits in 100000000, not its exponent.
    EXPECT_EQ(GetPowerWord(9), "億");
    // Fifteen has no leading "一", but 110 keeps it before "十". A run of inner zeros gives one "零",
    // as in 1005, and trailing zeros give none, as in 1200. Negative numbers give an empty text.
    const struct {
        int value;
        const char* words;
    } cases[] = {{0, "零"},          {7, "七"},           {-3, ""},
                 {10, "十"},         {15, "十五"},        {20, "二十"},
                 {105, "一百零五"},  {110, "一百一十"},   {1200, "一千二百"},
                 {1005, "一千零五"}, {10005, "一萬零五"}, {12000, "一萬二千"},
                 {100000, "十萬"},   {100000000, "一億"}, {100010000, "一億零一萬"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumberWords(c.value), c.words) << c.value;
    SetUiLanguage(kLangEnglish);
    EXPECT_EQ(FormatNumberWords(7), "seven");
    EXPECT_EQ(FormatNumberWords(12), "12");
    SetUiLanguage(kLangTraditional);
}

TEST(Identifier, RuleAndReason) {
    // Thirty characters pass and 31 do not; an empty text gives the same reason as one that is too
    // long. A leading digit has its own reason, and a character outside letters, digits and
    // underscore has another.
    const struct {
        const char* text;
        int reason;
    } cases[] = {{"exam_2024", 0},
                 {"_a", 0},
                 {"", 61311},
                 {"abcdefghijabcdefghijabcdefghij", 0},
                 {"abcdefghijabcdefghijabcdefghijk", 61311},
                 {"2024exam", 61312},
                 {"exam-1", 61313},
                 {"exam中", 61313},
                 {"a b", 61313}};
    for (const auto& c : cases) {
        // Starts at -1, so an accepted text must really set the reason to 0.
        int reason = -1;
        EXPECT_EQ(ValidateIdentifier(c.text, &reason), c.reason == 0) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
    }
}

TEST(Combinatorics, PermutationsCombinationsAndTheCutItemRecord) {
    std::vector<std::vector<int>> out;
    EnumeratePermutations(out, {0, 1, 2});
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out.front(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(out.back(), (std::vector<int>{2, 1, 0}));
    out.clear();
    // This overload takes the input first, and from {1, 0} it lists only {1, 0}; the earlier order
    // {0, 1} is not added.
    EnumeratePermutations(std::vector<int>{1, 0}, out);
    EXPECT_EQ(out, (std::vector<std::vector<int>>{{1, 0}}));
    out.clear();
    // No items still have one arrangement, the empty one.
    EnumeratePermutations(out, {});
    EXPECT_EQ(out.size(), 1u);

    out.clear();
    EnumerateCombinations(out, 2, {1, 2, 3, 4});
    EXPECT_EQ(out, (std::vector<std::vector<int>>{{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}));
    out.clear();
    // Choosing more items than there are, or none, adds nothing, not even an empty combination.
    EnumerateCombinations(out, 5, {1, 2, 3});
    EnumerateCombinations(out, 0, {1, 2, 3});
    EXPECT_TRUE(out.empty());

    CutItemRecord record{5, 6, 7, {1}, {2}};
    InitCutItemRecord(record);
    EXPECT_EQ(record.value0, 0);
    EXPECT_EQ(record.value1, 1);
    EXPECT_EQ(record.value2, 1);
    EXPECT_TRUE(record.list0.empty() && record.list1.empty());
}
