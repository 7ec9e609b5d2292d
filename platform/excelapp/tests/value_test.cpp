/*
 * Checks how cell values turn into text and back, how cell names map to row and column numbers,
 * and how ranges read and write a sheet. The first tests are tables of input and expected result,
 * run in a loop that prints the failing input. The range test instead builds up one sheet step by
 * step, so its later checks depend on the cells stored before them.
 */
#include <gtest/gtest.h>

#include "excelapp/CellName.h"
#include "excelapp/Range.h"
#include "excelapp/Value.h"

using namespace excelapp;

// The switch to exponent form lies between 123456789012345, shown in full, and 1e15, shown as
// 1E+15. Rounding hides binary noise, so 0.1 + 0.2 shows as 0.3, and negative zero loses its sign.
TEST(ExcelValue, NumberTextIsTheCellDisplayForm) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {2, "2"},
        {2.5, "2.5"},
        {-0.5, "-0.5"},
        {0.1 + 0.2, "0.3"},
        {1234567.891, "1234567.891"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E+15"},
        {-2.5e20, "-2.5E+20"},
        {0.001, "0.001"},
        {1e-10, "1E-10"},
        {44927, "44927"},
        {12.75, "12.75"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(NumberText(v), text) << v;
}

// A text counts as a number only when the number would show as that same text. "12.50" would come
// back as 12.5 and "0012" as 12, so both stay text, while "1E+20" comes back unchanged.
TEST(ExcelValue, StoredTextBecomesANumberOnlyWhenNothingIsLost) {
    struct Case {
        const char* text;
        ValueType type;
        const char* shown = nullptr;  // when it differs from `text`
    };
    const Case cases[] = {
        {"12.5", ValueType::Number},
        {"-3", ValueType::Number},
        {"1E+20", ValueType::Number},
        {"0012", ValueType::Text},
        {"12.50", ValueType::Text},
        {"123456789012345678", ValueType::Text},
        {" 5", ValueType::Text},
        {"+5", ValueType::Text},
        {"-0", ValueType::Text},
        {"5e3", ValueType::Text},
        {"abc", ValueType::Text},
        {"", ValueType::Empty},
        {"張三", ValueType::Text},
        // A leading apostrophe forces text and is not kept.
        {"'12.5", ValueType::Text, "12.5"},
        {"'0012", ValueType::Text, "0012"},
        {"'A", ValueType::Text, "A"},
        {"''x", ValueType::Text, "'x"},
        {"'", ValueType::Empty},
        {"a'b", ValueType::Text},
    };
    for (const auto& c : cases) {
        Value v = ValueFromText(c.text);
        EXPECT_EQ(v.type, c.type) << c.text;
        // The empty text and a lone apostrophe both give an Empty value, so there is no text to
        // compare.
        if (v.type != ValueType::Empty) {
            EXPECT_EQ(DisplayText(v), c.shown ? c.shown : c.text);
        }
    }
    EXPECT_EQ(DisplayText(Value::MakeBoolean(true)), "TRUE");
    EXPECT_EQ(DisplayText(Value::MakeError("#N/A")), "#N/A");
}

// Column letters count in base 26 without a zero: AZ is 1 * 26 + 26 = 52, BA is 2 * 26 + 1 = 53,
// and AAA follows ZZ at 703.
TEST(ExcelValue, CellNames) {
    const std::tuple<int, int, const char*> cases[] = {
        {1, 1, "A1"},   {5, 26, "Z5"},   {5, 27, "AA5"},   {2, 52, "AZ2"},
        {2, 53, "BA2"}, {9, 702, "ZZ9"}, {9, 703, "AAA9"}, {1048576, 16384, "XFD1048576"},
    };
    for (const auto& [row, col, name] : cases) {
        EXPECT_EQ(CellName(row, col), name);
        int r = 0, c = 0;
        ASSERT_TRUE(ParseCellName(name, r, c)) << name;
        EXPECT_EQ(r, row);
        EXPECT_EQ(c, col);
    }
    int r = 0, c = 0;
    EXPECT_TRUE(ParseCellName("$b$3", r, c));
    // Row and column are checked in one number: row 3, column 2 gives 302.
    EXPECT_EQ(r * 100 + c, 302);
    // XFE1 and A1048577 lie one past the last column and the last row.
    for (const char* bad : {"", "A0", "XFE1", "A1048577", "1A", "A", "AAAA1", "A1B", "A-1"}) {
        EXPECT_FALSE(ParseCellName(bad, r, c)) << bad;
    }
    EXPECT_EQ(CellName(0, 1), "");
    EXPECT_EQ(CellName(1, 16385), "");
}

TEST(ExcelRange, UsedRangeValuesAndSparseArrays) {
    auto sheet = std::make_shared<Worksheet>("S");
    EXPECT_EQ(Range::Used(sheet).RowsCount(), 1);  // an empty sheet: A1 alone
    Range::FromNames(sheet, "B3", "B3").SetValue2(Value::MakeText("7"));
    Range::FromNames(sheet, "D2", "D2").SetValue2(Value::MakeText("x"));
    // The used range is the box around both cells, not a list of them: B3 and D2 span rows 2 to 3
    // and columns B to D.
    Range used = Range::Used(sheet);
    EXPECT_EQ(used.Row(), 2);
    EXPECT_EQ(used.Column(), 2);
    EXPECT_EQ(used.RowsCount(), 2);
    EXPECT_EQ(used.ColumnsCount(), 3);
    // The text "7" was stored through SetValue2 and comes back as a number.
    EXPECT_EQ(Range::FromNames(sheet, "B3", "B3").GetValue(), Value::MakeNumber(7));

    // A range as large as the sheet reads without a dense copy.
    Range::FromNames(sheet, "XFD1048576", "XFD1048576").SetValue2(Value::MakeText("far"));
    // The whole sheet is 1,048,576 * 16,384, or about 17 billion, cells.
    ValueArray all = Range(sheet, 1, 1, kMaxRows, kMaxColumns).GetValues();
    EXPECT_EQ(all.Rows(), kMaxRows);
    EXPECT_EQ(all.Get(3, 2), Value::MakeNumber(7));
    EXPECT_EQ(all.Get(kMaxRows, kMaxColumns).text, "far");
    EXPECT_TRUE(all.Get(kMaxRows + 1, 1).IsEmpty());

    // Date cells: Value keeps the date, Value2 gives the day number.
    sheet->At(1, 1).value = Value::MakeDate(45000.5);
    EXPECT_EQ(Range(sheet, 1, 1, 1, 1).GetValue().type, ValueType::Date);
    EXPECT_EQ(Range(sheet, 1, 1, 1, 1).GetValue2(), Value::MakeNumber(45000.5));

    EXPECT_FALSE(Range::FromNames(sheet, "A0", "B2").IsValid());
    EXPECT_FALSE(Range(sheet, 1, 1, 1, 1).SetRowHeight(410));
    EXPECT_FALSE(Range(sheet, 1, 1, 1, 1).SetColumnWidth(-1));
}
