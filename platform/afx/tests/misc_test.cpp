/*
 * Checks several small helpers that do not depend on each other: code page conversion, rectangles,
 * path joining, the string table and install settings. The string table test changes the
 * process-wide interface language, while the other tests work on local values or read fixed data.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "afx/codepage.h"
#include "afx/geometry.h"
#include "afx/module.h"
#include "afx/stringtable.h"

TEST(CodePage, GbkRoundTripAndReplacement) {
    // The text mixes Chinese and ASCII, so its GBK bytes must differ from its UTF-8 bytes; equal
    // strings would mean that nothing was converted.
    const std::string text = "第1頁 考生 ABC";
    bool lossless = false;
    std::string gbk = Utf8ToGbk(text, &lossless);
    EXPECT_TRUE(lossless);
    EXPECT_NE(gbk, text);
    EXPECT_EQ(GbkToUtf8(gbk, &lossless), text);
    EXPECT_TRUE(lossless);
    // "中" in GBK is D6 D0.
    EXPECT_EQ(Utf8ToGbk("中"), "\xD6\xD0");
    // An emoji has no GBK form: replaced, and reported.
    EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80"
                        "b",
                        &lossless),
              "a?b");
    EXPECT_FALSE(lossless);
    // D6 D0 fails as UTF-8 because D6 opens a two-byte sequence and D0 is no continuation byte. E4
    // B8 fails because the third byte of its character is absent.
    EXPECT_TRUE(IsValidUtf8(text));
    EXPECT_FALSE(IsValidUtf8("\xD6\xD0"));
    EXPECT_FALSE(IsValidUtf8("abc\xE4\xB8"));
}

TEST(Geometry, RectNormalisationAndIntersection) {
    // Left 10 lies beyond right 0, and top 20 beyond bottom 5, so the rectangle counts as empty
    // until NormalizeRect swaps both pairs.
    CRect r(10, 20, 0, 5);
    EXPECT_TRUE(r.IsRectEmpty());
    r.NormalizeRect();
    EXPECT_EQ(r, CRect(0, 5, 10, 20));
    EXPECT_EQ(r.Width(), 10);
    EXPECT_TRUE(r.PtInRect({0, 5}));
    // The left and top edges belong to the rectangle, the right and bottom edges do not.
    EXPECT_FALSE(r.PtInRect({10, 5}));
    CRect i;
    EXPECT_TRUE(i.IntersectRect(r, CRect(5, 0, 50, 10)));
    EXPECT_EQ(i, CRect(5, 5, 10, 10));
    // i still holds the earlier overlap here, so the null check proves that a miss clears the
    // result.
    EXPECT_FALSE(i.IntersectRect(r, CRect(100, 100, 200, 200)));
    EXPECT_TRUE(i.IsRectNull());
}

TEST(Paths, SafeComponentsAndJoining) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {{"2024001", true}, {"考场_01", true}, {"", false},     {".", false},  {"..", false},
                 {"a/b", false},    {"a\\b", false},   {"a\nb", false}, {"..x", true}, {"x\x7f", false}};
    // Just the exact names "." and ".." are refused for their dots, so "..x" passes. Separators,
    // control bytes and the empty name fail.
    for (const Case& c : cases)
        EXPECT_EQ(IsSafePathComponent(c.name), c.safe) << c.name;
    EXPECT_EQ(JoinPath("/a/b/", "/c"), "/a/b/c");
    EXPECT_EQ(JoinPath("/", "c"), "/c");
    EXPECT_EQ(JoinPath("a", ""), "a");
    EXPECT_FALSE(GetModuleDirectory().IsEmpty());
    EXPECT_NE(GetModuleDirectory().Right(1), "/");
}

TEST(StringTable, LanguagesAndFallback) {
    EXPECT_EQ(LoadStringById(3001, kLangTraditional), "第");
    EXPECT_EQ(LoadStringById(3000, kLangTraditional), "頁");
    EXPECT_EQ(LoadStringById(3000, kLangSimplified), "页");
    EXPECT_EQ(LoadStringById(3001, kLangEnglish), "Page");
    EXPECT_EQ(LoadStringById(3000, kLangEnglish), " ");
    // An unknown id gives "", unlike the English entry 3000, whose text is a single blank.
    EXPECT_EQ(LoadStringById(999999, kLangEnglish), "");
    EXPECT_EQ(LanguageFromLocale("zh_TW.UTF-8"), kLangTraditional);
    EXPECT_EQ(LanguageFromLocale("zh_CN.UTF-8"), kLangSimplified);
    EXPECT_EQ(LanguageFromLocale("en_US.UTF-8"), kLangEnglish);
    EXPECT_EQ(LanguageFromLocale("C.UTF-8"), kLangTraditional);
    // The one-argument LoadStringById follows this setting, which outlives the test and is left at
    // Traditional.
    SetUiLanguage(kLangEnglish);
    EXPECT_EQ(LoadStringById(3001), "Page");
    SetUiLanguage(kLangTraditional);
    EXPECT_EQ(LoadStringById(3001), "第");
}

#include "afx/install.h"

TEST(InstallSettings, ShippedFileBesideTheProgram) {
    EXPECT_EQ(GetInstallSetting("database_password"), "qomvu");
    EXPECT_EQ(GetInstallSetting("no_such_key", "dflt"), "dflt");
}
