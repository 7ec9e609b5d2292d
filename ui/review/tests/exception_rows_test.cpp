// The exception row list the review dialog walks.
#include <gtest/gtest.h>

#include "ui/review/ExceptionRows.h"

namespace {

// Checks the mapping from type combo entries to error types, the parsing of comma-separated
// exception rows, and the index rules of the row list. Parsed rows split their page field into
// upper and lower lists, while the list test follows one index through stepping, wrapping and
// removal, so its calls depend on the order they run in.
TEST(ExceptionRows, TypeComboEntriesLoadTheirErrorTypes) {
    // Entries 1 and 2 are swapped against numeric order: index 1 gives type 3 and index 2 gives
    // type 2.
    const int expected[] = {1, 3, 2, 4, 5, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ErrorTypeForIndex(i), expected[i]) << i;
    EXPECT_EQ(ErrorTypeForIndex(-1), -1);
    EXPECT_EQ(ErrorTypeForIndex(6), -1);
    EXPECT_EQ(TypeEntryCount(1), 3);
    EXPECT_EQ(TypeEntryCount(0), 6);
    EXPECT_EQ(TypeEntryCount(2), 6);
}

TEST(ExceptionRows, ParsesRowsWithOneOrTwoPageLists) {
    ExceptionRow r;
    ASSERT_TRUE(ExceptionRow::Parse("17,1,/s/a.jpg;/s/b.jpg,1", &r));
    EXPECT_EQ(r.id, CString("17"));
    EXPECT_EQ(r.errorType, CString("1"));
    EXPECT_EQ(r.UpperPages(), CString("/s/a.jpg;/s/b.jpg"));
    EXPECT_EQ(r.LowerPages(), CString(""));
    // The last field is inverted: "1" gives code 0, and "0" in the next row gives 1.
    EXPECT_EQ(r.WayCode(), 0);
    EXPECT_EQ(SplitPages(r.UpperPages()).size(), 2u);

    // The question mark divides upper pages from lower ones; semicolons separate pages within a
    // list.
    ASSERT_TRUE(ExceptionRow::Parse("4,2,/x/1.jpg?/y/2.jpg;/y/3.jpg,0", &r));
    EXPECT_EQ(r.UpperPages(), CString("/x/1.jpg"));
    EXPECT_EQ(r.LowerPages(), CString("/y/2.jpg;/y/3.jpg"));
    EXPECT_EQ(r.WayCode(), 1);

    ASSERT_TRUE(ExceptionRow::Parse("5,1,,1", &r));  // a row without pages
    EXPECT_TRUE(SplitPages(r.pages).empty());
    for (const char* bad : {"", "5", "5,1", "5,1,a"})
        EXPECT_FALSE(ExceptionRow::Parse(bad, &r)) << bad;
}

TEST(ExceptionRows, NextWrapsAndStaysAfterAnUpperSettle) {
    CExceptionRowList list;
    EXPECT_EQ(list.Next(), -1);
    EXPECT_EQ(list.StatusFigures(0, 0).rows, 0);

    list.Assign({"1,1,a,1", "2,1,b,1", "3,1,c,1"});
    EXPECT_EQ(list.CurrentIndex(), -1);
    EXPECT_EQ(list.Next(), 0);
    EXPECT_EQ(list.Next(), 1);
    EXPECT_EQ(list.Next(), 2);
    EXPECT_EQ(list.Next(), 0);  // wraps

    // Settling row 1 removes it; "next" then shows the row that followed.
    list.Next();
    // The index is 1 here, so id 2 goes and id 3 slides into its place.
    list.RemoveCurrent();
    // Makes the following Next stay at index 1; a plain step would pass the end and skip id 3.
    list.SetUpperSettled(true);
    EXPECT_EQ(list.Next(), 1);
    ExceptionRow r;
    ASSERT_TRUE(list.Current(&r));
    EXPECT_EQ(r.id, CString("3"));

    // Settling the last row leaves the index past the end: next wraps to 0.
    list.RemoveCurrent();
    list.SetUpperSettled(true);
    EXPECT_EQ(list.Next(), 0);
    // Page and row go in zero-based and come out one-based: page 1 of 2 shows as 2.
    const auto s = list.StatusFigures(1, 2);
    EXPECT_EQ(s.page, 2);
    EXPECT_EQ(s.pages, 2);
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.rows, 1);
}

}  // namespace
