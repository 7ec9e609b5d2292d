/*
 * Checks the string class through literal inputs and results, covering field splitting, clamped
 * substrings, in-place editing, formatting and cutting to a byte capacity. The tokenizing tests
 * carry the read position between calls in a caller-owned int, which must start at 0 and turns to
 * -1 once no field is left.
 */
#include <gtest/gtest.h>

#include "afx/cstring.h"

TEST(CStringTokenize, SkipsRunsOfSeparatorsAndStaysExhausted) {
    const CString text("a__b_c__");
    int pos = 0;
    EXPECT_EQ(text.Tokenize("_", pos), "a");
    EXPECT_EQ(text.Tokenize("_", pos), "b");  // the empty field is skipped
    EXPECT_EQ(text.Tokenize("_", pos), "c");
    EXPECT_EQ(text.Tokenize("_", pos), "");
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(text.Tokenize("_", pos), "");  // every later read is empty too
    EXPECT_EQ(pos, -1);
}

TEST(CStringTokenize, Cases) {
    struct Case {
        const char* text;
        const char* seps;
        std::vector<std::string> fields;
    } cases[] = {
        {"", "_", {}},
        {"___", "_", {}},
        {"x", "_", {"x"}},
        {"_x_", "_", {"x"}},
        {"1!2,3", "!,", {"1", "2", "3"}},
        {"张三_李四", "_", {"张三", "李四"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        int pos = 0;
        // The loop ends on the position and not on an empty field. For "x" the first call must
        // return "x" with a position that is not negative, and the next call gives -1. A position
        // of -1 along with the last field would lose that field here.
        for (;;) {
            CString f = CString(c.text).Tokenize(c.seps, pos);
            if (pos < 0)
                break;
            got.push_back(f.str());
        }
        EXPECT_EQ(got, c.fields) << c.text;
    }
}

TEST(CString, PartsClampLikeTheClassLibrary) {
    const CString s("abcdef");
    EXPECT_EQ(s.Mid(2), "cdef");
    EXPECT_EQ(s.Mid(2, 2), "cd");
    EXPECT_EQ(s.Mid(10), "");
    // A negative start moves to 0 and the count stays whole: Mid(-3, 2) gives "ab", not an empty
    // string.
    EXPECT_EQ(s.Mid(-3, 2), "ab");
    EXPECT_EQ(s.Mid(4, 100), "ef");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Left(100), "abcdef");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.Right(100), "abcdef");
    EXPECT_EQ(s.Find("cd"), 2);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.Find('a', 1), -1);
    EXPECT_EQ(CString("a/b/c").ReverseFind('/'), 3);
}

TEST(CString, EditingMembers) {
    // The literal holds two backslashes, then b, then one backslash. Replacing the pair counts one
    // hit, which leaves two single backslashes for the next Replace.
    CString s("a\\\\b\\c");
    EXPECT_EQ(s.Replace("\\\\", "\\"), 1);
    EXPECT_EQ(s, "a\\b\\c");
    EXPECT_EQ(s.Replace('\\', '/'), 2);
    EXPECT_EQ(s, "a/b/c");
    EXPECT_EQ(s.Remove('/'), 2);
    EXPECT_EQ(s, "abc");
    s.Insert(1, "XY");
    EXPECT_EQ(s, "aXYbc");
    s.Delete(1, 2);
    EXPECT_EQ(s, "abc");
    // A count that runs past the end is cut to what is there, so only the "c" goes.
    s.Delete(2, 10);
    EXPECT_EQ(s, "ab");
    s = "  x y \t";
    s.Trim();
    EXPECT_EQ(s, "x y");
    s = "Ab1";
    // MakeUpper and MakeLower work on temporary copies, so s is still "Ab1" for the caseless
    // comparison.
    EXPECT_EQ(CString(s).MakeUpper(), "AB1");
    EXPECT_EQ(CString(s).MakeLower(), "ab1");
    EXPECT_EQ(s.CompareNoCase("aB1"), 0);
    s.Format("%s_%d_%.2f", "n", 7, 1.5);
    EXPECT_EQ(s, "n_7_1.50");
    s.AppendFormat("%05d", 42);
    EXPECT_EQ(s, "n_7_1.5000042");
    // A result of 1000 characters must arrive whole, whatever buffer the formatting starts with.
    CString longText;
    longText.Format("%s", std::string(1000, 'z').c_str());
    EXPECT_EQ(longText.GetLength(), 1000);
}

TEST(CString, CutToCapacityNeverSplitsACharacter) {
    struct Case {
        const char* text;
        int capacity;
        const char* expected;
    } cases[] = {
        {"abcdefghijk", 10, "abcdefghi"},
        {"abc", 10, "abc"},
        {"中文字", 10, "中文字"},  // 9 bytes fit in 9
        {"中文字", 9, "中文"},     // 8 bytes left: the third character would split
        {"a中", 3, "a"},
        {"abc", 1, ""},
        {"abc", 0, ""},
    };
    // The capacity counts a closing zero byte, so the text gets at most capacity - 1 bytes. For
    // "a中" and 3 there is room for 2 bytes, the whole text needs 4, and only "a" is kept.
    // Capacities 0 and 1 both leave nothing.
    for (const Case& c : cases) {
        CString s(c.text);
        EXPECT_EQ(s.CutToCapacity(c.capacity), c.expected) << c.text << " " << c.capacity;
    }
}
