/*
 * Proves that number formatting and parsing keep the decimal point while the process locale uses a
 * comma. The fixture switches the locale before each test and returns to the C locale afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "afx/numbers.h"
#include "afx/testing/CommaDecimalLocale.h"

namespace {

class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(karvelo_test::UseCommaDecimalLocale()) << "no comma-decimal locale could be had";
        // Without this check the tests could pass under a locale that uses a point anyway, and
        // would prove nothing.
        ASSERT_EQ(std::atof("0.5"), 0.0);  // the C library now stops at the "."
    }
    void TearDown() override { karvelo_test::UseCLocale(); }
};

TEST_F(CommaLocale, FormatAndParseUseAPoint) {
    EXPECT_EQ(FormatFixed(0.4), "0.400000");
    EXPECT_EQ(FormatFixed(static_cast<double>(0.087266f)), "0.087266");
    EXPECT_EQ(FormatFixed(-10.0), "-10.000000");
    EXPECT_EQ(FormatFixed(2.25, 2), "2.25");

    // The atof rule: blanks, a sign, the longest number at the start, else 0.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"0.4", 0.4}, {" \t0.35abc", 0.35}, {"-1.5e2", -150}, {"+2", 2},       {".5", 0.5},
        {"5.", 5},    {"1,5", 1},           {"", 0},          {"abc", 0},      {"-", 0},
        {"+-1", 0},   {"1e999", 0},         {"007", 7},       {"1e-3", 0.001},
    };
    // "1,5" stops at the comma and gives 1 even though the locale takes a comma as decimal sign.
    // "+-1" has one sign too many and gives 0, and "1e999", too large for a double, gives 0 and
    // not infinity.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseDecimal(c.text), c.value) << c.text;
    EXPECT_EQ(ParseDecimal(nullptr), 0);
}

TEST_F(CommaLocale, ClassicNumbersHoldForTheThreadWhileTheyLive) {
    char text[32];
    {
        // The block bounds the object's life: inside it 1.5 prints as "1.50", and after its
        // destructor as "1,50" again.
        CClassicNumbers classic;
        std::snprintf(text, sizeof text, "%.2f", 1.5);
        EXPECT_STREQ(text, "1.50");
        EXPECT_DOUBLE_EQ(std::strtod("0.25", nullptr), 0.25);
        // Another thread still has the process locale.
        std::thread([] {
            char other[32];
            std::snprintf(other, sizeof other, "%.2f", 1.5);
            EXPECT_STREQ(other, "1,50");
        }).join();
    }
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1,50");

    // This comes last because it ends the comma formatting that the checks above rely on.
    UseClassicNumbersForProcess();
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");
}

}  // namespace
