// Answer-key questions: key groups and the mark of one student answer.
#include <gtest/gtest.h>

#include "element/KarveloElement.h"

namespace {

CQuestion MakeQuestion(const char* key, const char* full, const char* part) {
    // The order the answer-key loader uses.
    CQuestion q("1");
    q.SetAnswer(key);
    q.SetFullMark(full);
    q.SetMark(part);
    return q;
}

TEST(Question, GetMark) {
    struct Case {
        const char *key, *full, *part, *answer, *mark;
    };
    const Case cases[] = {
        {"AC", "2", "1", "AC", "2"},     {"AC", "2", "1", "A", "1"},
        {"AC", "2", "1", "C", "1"},      {"AC", "2", "1", "AB", "0"},
        {"AC", "2", "1", "CA", "2"},  // the answer is sorted like the key
        {"CA", "2", "1", "AC", "2"},  // the key is sorted
        {"AC", "2", "0", "AC", "2"},     {"AC", "2", "0", "A", "0"},
        {"AC", "2", "1", "ac", "0"},  // case-sensitive
        {"AC", "2", "1", "", "1"},    // an empty answer passes the subset test
        {"A,B", "2", "1,1", "A", "1"},   {"A,B", "2", "1,1", "A,B", "0"},
        {"A,B", "2", "1", "A", "0"},  // counts differ
        {"", "2", "", "A", "0"},      // no key groups
        {"*", "3", "1", "ABC", "3"},     {"*", "3", "1", "", "3"},
        {"*", "3", "1,1", "A", "0"},  // the counts still have to match
        {"B", "1.5", "0.5", "B", "1.5"},
    };
    for (const Case& k : cases) {
        const CQuestion q = MakeQuestion(k.key, k.full, k.part);
        EXPECT_EQ(q.GetMark(k.answer), k.mark) << k.key << " " << k.part << " <" << k.answer << ">";
    }
}

TEST(Question, IsRightAnswer) {
    const CQuestion q = MakeQuestion("AC", "2", "1");
    EXPECT_EQ(q.GetIsRigthAnswer("AC"), 1);
    EXPECT_EQ(q.GetIsRigthAnswer("A"), 0);
    EXPECT_EQ(q.GetIsRigthAnswer("B"), 0);
}

TEST(Question, FullMarkAndPartMarkOrder) {
    CQuestion q;
    q.SetAnswer("A");
    q.SetMark("1");
    q.SetFullMark("3");  // replaces the single part mark
    EXPECT_EQ(q.GetMark("A"), "3");
    EXPECT_EQ(q.GetMark(), "1");  // the text as passed to SetMark
    EXPECT_EQ(q.GetFullMark(), "3");

    CQuestion r;
    r.SetAnswer("AB");
    r.SetFullMark("3");
    r.SetMark("1");
    EXPECT_EQ(r.GetMark("A"), "1");

    CQuestion s;
    s.SetAnswer("A,B");
    s.SetMark("1,,2");   // empty fields skipped: two part marks
    s.SetFullMark("3");  // two part marks: none replaced
    EXPECT_EQ(s.GetMark(), "1,,2");
    EXPECT_EQ(s.GetMark("A"), "1");
    EXPECT_EQ(s.GetMark("B"), "2");
}

TEST(Question, PartialScoreKeys) {
    // One group keyed ABD (full 4, part 2), and a key of several groups with
    // one part mark each: an answer earns the mark of the group it equals.
    struct Case {
        const char *key, *full, *part, *answer, *mark;
    };
    const Case cases[] = {
        {"ABD", "4", "2", "ABD", "4"},       {"ABD", "4", "2", "AB", "2"},
        {"ABD", "4", "2", "BD", "2"},        {"ABD", "4", "2", "DA", "2"},
        {"ABD", "4", "2", "ABC", "0"},       {"ABD", "4", "2", "DBA", "4"},
        {"ABD", "4", "0", "DBA", "4"},       {"ABD", "4", "0", "AB", "0"},
        {"*", "4", "2", "C", "4"},           {"AC,A,C", "2", "2,1,1", "AC", "2"},
        {"AC,A,C", "2", "2,1,1", "CA", "2"}, {"AC,A,C", "2", "2,1,1", "A", "1"},
        {"AC,A,C", "2", "2,1,1", "C", "1"},  {"AC,A,C", "2", "2,1,1", "AB", "0"},
        {"AC,A,C", "2", "2,1,1", "", "0"},   {"AC,A", "2", "2,0", "A", "0"},
    };
    for (const Case& k : cases) {
        const CQuestion q = MakeQuestion(k.key, k.full, k.part);
        EXPECT_EQ(q.GetMark(k.answer), k.mark) << k.key << " " << k.part << " <" << k.answer << ">";
    }
}

TEST(Question, KeyGroups) {
    // GetAnswer returns the key group at the position of a one-character part
    // mark whose code is the full mark; that shows the stored groups.
    struct Case {
        const char* key;
        int position;
        const char* group;
    };
    const Case cases[] = {
        {"D,CB", 0, "D"}, {"D,CB", 1, "BC"}, {"CB,,D", 0, "BC"}, {"CB,,D", 1, "D"}, {",DBA,", 0, "ABD"},
    };
    for (const Case& k : cases) {
        CQuestion q;
        q.SetAnswer(k.key);
        q.SetMark(k.position == 0 ? "1,x" : "x,1");
        q.SetFullMark("49");  // '1'
        EXPECT_EQ(q.GetAnswer(), k.group) << k.key;
    }
    // Marks written as digits never match: the key text comes back.
    const CQuestion plain = MakeQuestion("D,CB", "2", "1,1");
    EXPECT_EQ(plain.GetAnswer(), "D,CB");
    const CQuestion zero = MakeQuestion("CB", "0", "1");
    EXPECT_EQ(zero.GetAnswer(), "CB");
    // A matching part mark beyond the key groups falls back to the key text.
    CQuestion shortKey;
    shortKey.SetAnswer("A");
    shortKey.SetMark("x,1");
    shortKey.SetFullMark("49");
    EXPECT_EQ(shortKey.GetAnswer(), "A");
}

TEST(Question, CheckOrder) {
    struct Case {
        const char *text, *sorted;
    };
    const Case order[] = {
        {"CB,,DA", "BC,,AD"}, {"DBA", "ABD"},   {"", ""},
        {",", ","},           {"B,A,", "B,A,"}, {"ZY,XW,VU", "YZ,WX,UV"},
    };
    const CQuestion q;
    for (const Case& k : order)
        EXPECT_EQ(q.CheckOrder(k.text), k.sorted) << k.text;

    const Case bytes[] = {
        {"DBA", "ABD"},
        {"CA B", " ABC"},
        {"A", "A"},
        {"", ""},
        {"b\x80\xC3"
         "A",
         "\x80\xC3"
         "Ab"},  // bytes from 128 up sort before the ASCII range
    };
    for (const Case& k : bytes)
        EXPECT_EQ(q.CheckStringOrder(k.text), k.sorted) << k.text;
}

TEST(Question, CopyKeepsEveryField) {
    const CQuestion q = MakeQuestion("AC", "2", "1");
    CQuestion copy(q);
    EXPECT_EQ(copy.GetElementType(), kElementQuestion);
    EXPECT_EQ(copy.GetName(), "1");
    EXPECT_EQ(copy.GetMark("A"), "1");
    EXPECT_EQ(copy.GetAnswer(), "AC");
    CQuestion* made = CQuestion::New("7");
    *made = q;
    EXPECT_EQ(made->GetFullMark(), "2");
    CElement::Delete(made);
}

}  // namespace
