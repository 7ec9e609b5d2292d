// The page order the page-order dialog edits.
#include <gtest/gtest.h>

#include "ui/review/PageOrder.h"

namespace {

TEST(PageOrder, SplitsSkippingEmptyPiecesAndJoinsBack) {
    struct Case {
        const char* in;
        int count;
        const char* out;
    };
    // The first entry names Case because the list's element type is deduced from it; the bare
    // braces after it could not supply one.
    for (const Case& c : {Case{"a.jpg;b.jpg;c.jpg", 3, "a.jpg;b.jpg;c.jpg"},
                          {";a;;b;", 2, "a;b"},
                          {"", 0, ""},
                          {";;", 0, ""},
                          {"one", 1, "one"}}) {
        CPageOrder order(c.in);
        EXPECT_EQ(order.Count(), c.count) << c.in;
        EXPECT_EQ(order.Text(), CString(c.out)) << c.in;
    }
}

TEST(PageOrder, MovesFollowTheSelectedPage) {
    CPageOrder order("p1;p2;p3");
    EXPECT_FALSE(order.CanMoveUp());
    // Positions count from one and 0 means no selection, so a fresh order cannot move anything.
    EXPECT_FALSE(order.MoveDown());  // nothing selected
    order.Select(3);
    EXPECT_TRUE(order.CanMoveUp());
    EXPECT_FALSE(order.CanMoveDown());
    EXPECT_TRUE(order.MoveUp());
    EXPECT_EQ(order.Selected(), 2);
    EXPECT_TRUE(order.MoveUp());
    EXPECT_EQ(order.Selected(), 1);
    EXPECT_FALSE(order.CanMoveUp());
    EXPECT_FALSE(order.MoveUp());
    // The selection travels with p3: the order becomes p1;p3;p2 and then p3;p1;p2.
    EXPECT_EQ(order.Text(), CString("p3;p1;p2"));
    EXPECT_TRUE(order.MoveDown());
    EXPECT_EQ(order.Text(), CString("p1;p3;p2"));
    // A position past the last page clears the selection instead of stopping at the end.
    order.Select(4);
    EXPECT_EQ(order.Selected(), 0);
    CPageOrder single("only");
    single.Select(1);
    EXPECT_FALSE(single.CanMoveUp());
    EXPECT_FALSE(single.CanMoveDown());
}

}  // namespace
