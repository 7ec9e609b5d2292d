// Templates, pages and regions.
#include <gtest/gtest.h>

#include "afx/stringtable.h"
#include "element/KarveloElement.h"

namespace {

// Converts each literal to a CString in the given order, so an expected list compares directly
// with m_optionLabels. An empty list gives an empty vector.
std::vector<CString> Labels(std::initializer_list<const char*> texts) {
    std::vector<CString> out;
    for (const char* t : texts)
        out.emplace_back(t);
    return out;
}

// Shows that New names the pages in the UI language set at that moment. The trailing space in
// "Page1 " and "Page2 " belongs to the expected English name.
TEST(Template, PagesNamedInTheLanguage) {
    struct Case {
        int language;
        const char* page1;
        const char* page2;
    };
    const Case cases[] = {
        {kLangTraditional, "第1頁", "第2頁"},
        {kLangSimplified, "第1页", "第2页"},
        {kLangEnglish, "Page1 ", "Page2 "},
    };
    // The loop changes the UI language for the whole process, so the old value is kept here and
    // set again after the loop.
    const int saved = GetUiLanguage();
    for (const Case& k : cases) {
        SetUiLanguage(k.language);
        CTemplate* tpl = CTemplate::New("Math", 2);
        ASSERT_NE(tpl, nullptr);
        ASSERT_EQ(tpl->size(), 2);
        EXPECT_EQ(tpl->item(0)->GetName(), k.page1);
        EXPECT_EQ(tpl->item(1)->GetName(), k.page2);
        EXPECT_EQ(tpl->item(0)->GetElementType(), kElementPage);
        tpl->clear_mem();
        CElement::Delete(tpl);
    }
    SetUiLanguage(saved);
    // A page count of zero or below gives a template without pages, so -3 acts like 0.
    CTemplate none("Math", 0), negative("Math", -3);
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(negative.size(), 0);
}

// SetName with an index appends an underscore and a letter counted from A: 0 gives "Math_A" and 1
// gives "Math_B". With the name alone, the text is stored as it stands.
TEST(Template, NamesAndStringForm) {
    CTemplate tpl;
    EXPECT_EQ(tpl.GetElementType(), kElementTemplate);
    tpl.SetName("Math", 0);
    EXPECT_EQ(tpl.GetName(), "Math_A");
    tpl.SetName("Math", 1);
    EXPECT_EQ(tpl.GetName(), "Math_B");
    tpl.SetName("Plain");
    EXPECT_EQ(tpl.GetName(), "Plain");
    tpl.SetOtherName("pl");
    // The string form joins the name and the other name with one underscore.
    EXPECT_EQ(tpl.GetString(), "Plain_pl");

    CTemplate back;
    // SetString returns 0 for an empty string and 1 once it has read one. "Math_A_extra" is cut at
    // the underscores: the first piece becomes the name, the second the other name, and the third
    // shows up in neither.
    EXPECT_EQ(back.SetString(""), 0);
    EXPECT_EQ(back.SetString("Math_A_extra"), 1);
    EXPECT_EQ(back.GetName(), "Math");
    EXPECT_EQ(back.GetOtherName(), "A");
}

TEST(Template, CopySharesPagesAndCopiesLists) {
    CTemplate* tpl = CTemplate::New("Math", 1);
    tpl->SetIsNew(1);
    tpl->m_examIdPages = {0};
    tpl->m_pageNumbers = {11};
    CTemplate copy(*tpl);
    // This compares pointers: the copy refers to the very same page object, not to a duplicate
    // with equal contents.
    EXPECT_EQ(copy.item(0), tpl->item(0));
    EXPECT_EQ(copy.GetIsNew(), 1);
    EXPECT_EQ(copy.m_examIdPages, std::vector<int>{0});
    EXPECT_EQ(copy.m_pageNumbers, std::vector<int>{11});
    // Copy and original hold the same page pointer, so clear_mem is called through the original
    // alone.
    tpl->clear_mem();
    CElement::Delete(tpl);
}

TEST(Page, ImagePath) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The image name is what follows the last slash: the whole path when it has no slash, and
    // empty when the path ends in one.
    const Case cases[] = {
        {"/srv/tpl/math/1.jpg", "1.jpg"},
        {"1.jpg", "1.jpg"},
        {"/srv/tpl/", ""},
        {"", ""},
    };
    for (const Case& k : cases) {
        CPage page("P");
        page.SetImagePath(k.path);
        EXPECT_EQ(page.GetImagePath(), k.path);
        EXPECT_EQ(page.GetImageName(), k.name) << k.path;
    }
    // The address of a local int serves as the image handle, since only the pointer value is
    // compared.
    int image = 0;
    CPage page;
    page.SetImage(&image);
    CPage copy(page);
    EXPECT_EQ(copy.GetImage(), &image);  // the handle is shared, never owned
    EXPECT_EQ(copy.GetElementType(), kElementPage);
}

TEST(Lump, DefaultsAndGeometry) {
    // The corners are given with the lower right one first. The region puts them in order, so (50,
    // 80) and (10, 20) become left 10, top 20, right 50, bottom 80.
    CLump* lump = CLump::New("q", CPoint(50, 80), CPoint(10, 20), kLumpSingleChoice);
    EXPECT_EQ(lump->GetCoordinate(), CRect(10, 20, 50, 80));
    EXPECT_EQ(lump->GetType(), kLumpSingleChoice);
    EXPECT_EQ(lump->GetIsRelation(), 0);
    EXPECT_EQ(lump->GetIsPuzzled(), 0);
    // -1 stands for "not set" in the region's own numbers and in those of the next region, while
    // the counts below start at 1.
    EXPECT_EQ(lump->GetPageNo(), -1);
    EXPECT_EQ(lump->GetLumpNo(), -1);
    EXPECT_EQ(lump->GetNextPageNo(), -1);
    EXPECT_EQ(lump->GetNextLumpNo(), -1);
    EXPECT_EQ(lump->GetArrayAspect(), 1);
    EXPECT_EQ(lump->GetAnswerCount(), 1);
    EXPECT_EQ(lump->GetSelectRegionCount(), 1);
    EXPECT_EQ(lump->GetDefaultValue(), 1);
    // SetCoordinate orders the corners too: 30, 40, 5, 6 is stored as 5, 6, 30, 40. The rectangle
    // constructor further down does the same.
    lump->SetCoordinate(CRect(30, 40, 5, 6));
    EXPECT_EQ(lump->GetCoordinate(), CRect(5, 6, 30, 40));
    CElement::Delete(lump);

    CLump fromRect("r", CRect(9, 9, 1, 1), kLumpSubjective);
    EXPECT_EQ(fromRect.GetCoordinate(), CRect(1, 1, 9, 9));
    EXPECT_EQ(fromRect.GetElementType(), kElementLump);
}

TEST(Lump, Numbering) {
    CLump lump;
    lump.SetType(kLumpSingleChoice);
    lump.SetStartNum(5);
    lump.SetItemsCount(4);
    // The end follows from start and count: 5 + 4 - 1 = 8.
    EXPECT_EQ(lump.GetEndNum(), 8);
    // Setting the end works out the count again from the current start: 10 - 5 + 1 = 6.
    lump.SetEndNum(10);
    EXPECT_EQ(lump.GetItemsCount(), 6);
    // Moving the start changes neither of the other two: the count stays 6 and the end stays 10.
    // Use SetItems to change the whole range consistently.
    lump.SetStartNum(1);
    EXPECT_EQ(lump.GetItemsCount(), 6);
    EXPECT_EQ(lump.GetEndNum(), 10);
    // SetItems sets both ends and the count together: 7 - 3 + 1 = 5.
    lump.SetItems(3, 7);
    EXPECT_EQ(lump.GetStartNum(), 3);
    EXPECT_EQ(lump.GetEndNum(), 7);
    EXPECT_EQ(lump.GetItemsCount(), 5);
}

TEST(Lump, ItemsCountByKind) {
    struct Case {
        int type;
        int expected;
    };
    // The same range 1..12 counts differently by type number: 602, 604, 609, 612 and 615 count all
    // twelve items, 603 and 605 count as one however long the range is, and the other types listed
    // count none.
    const Case cases[] = {{0, 0},    {596, 0}, {600, 0},  {601, 0},  {602, 12}, {603, 1},
                          {604, 12}, {605, 1}, {609, 12}, {612, 12}, {615, 12}};
    for (const Case& k : cases) {
        CLump lump;
        lump.SetType(k.type);
        lump.SetItems(1, 12);
        EXPECT_EQ(lump.GetItemsCount(), k.expected) << k.type;
    }
}

TEST(Lump, IsInArange) {
    struct Case {
        int type, start, end, first, last, expected;
    };
    // For type 609 the result is 1 when the two closed ranges share a number: 4..9 and 1..4 meet
    // at 4, while 5..9 and 1..4 do not meet. A reversed query such as 6..5 gives 0, and type 612
    // gives 0 even where the ranges overlap.
    const Case cases[] = {
        {609, 4, 9, 1, 4, 1}, {609, 5, 9, 1, 4, 0},  {609, 4, 9, 9, 20, 1}, {609, 4, 9, 10, 20, 0},
        {609, 4, 9, 5, 6, 1}, {609, 4, 9, 1, 20, 1}, {609, 4, 9, 6, 5, 0},  {612, 4, 9, 1, 20, 0},
    };
    for (const Case& k : cases) {
        CLump lump;
        lump.SetType(k.type);
        lump.SetItems(k.start, k.end);
        EXPECT_EQ(lump.IsInArange(k.first, k.last), k.expected) << k.first << ".." << k.last;
    }
    CLump lump;
    lump.SetType(609);
    lump.SetItems(1, 5);
    EXPECT_EQ(lump.IsInArange(3), 1);
    EXPECT_EQ(lump.IsInArange(6), 0);
    // Only the type changes here. Number 3 still lies within 1..5, yet the result drops to 0.
    lump.SetType(612);
    EXPECT_EQ(lump.IsInArange(3), 0);
}

TEST(Lump, PerItemAnswersAndFlags) {
    CLump lump;
    // Writing index 3 into an empty list grows it to four entries, with empty texts in 0 to 2.
    // Reads past the end or below zero give an empty text, and a write at a negative index changes
    // nothing.
    lump.SetAnswer(3, "x");
    ASSERT_EQ(lump.m_itemAnswers.size(), 4u);
    EXPECT_EQ(lump.GetAnswer(0), "");
    EXPECT_EQ(lump.GetAnswer(2), "");
    EXPECT_EQ(lump.GetAnswer(3), "x");
    EXPECT_EQ(lump.GetAnswer(7), "");
    EXPECT_EQ(lump.GetAnswer(-1), "");
    lump.SetAnswer(-1, "ignored");
    EXPECT_EQ(lump.m_itemAnswers.size(), 4u);

    // A flag that was never set reads as 1. Growing the list keeps that default: writing index 2
    // fills 0 and 1 with 1, not 0.
    EXPECT_EQ(lump.GetIsNormal(5), 1);
    lump.SetIsNormal(2, 0);
    ASSERT_EQ(lump.m_itemNormal.size(), 3u);
    EXPECT_EQ(lump.GetIsNormal(0), 1);
    EXPECT_EQ(lump.GetIsNormal(2), 0);
    EXPECT_EQ(lump.GetIsNormal(-1), 1);
    lump.SetIsNormal(-2, 0);
    EXPECT_EQ(lump.m_itemNormal.size(), 3u);
}

TEST(Lump, AnswerStrings) {
    struct Case {
        const char* text;
        std::vector<CString> labels;
    };
    // If the text has a comma, only commas separate, so "A_B,C" gives "A_B" and "C". Without a
    // comma, underscores separate. Empty pieces are dropped, but the text itself is kept
    // unchanged.
    const Case set[] = {
        {"A,B,C,D", Labels({"A", "B", "C", "D"})},
        {"A_B_C", Labels({"A", "B", "C"})},
        {"ABCD", Labels({"ABCD"})},
        {"A,,B,", Labels({"A", "B"})},
        {"A_B,C", Labels({"A_B", "C"})},
        {"", Labels({})},
    };
    for (const Case& k : set) {
        CLump lump;
        // Labels are already present when the tested text is set, so the check fails if old labels
        // stay behind, also for the empty text.
        lump.SetAnswerString("X,Y");
        lump.SetAnswerString(k.text);
        EXPECT_EQ(lump.GetAnswerString(), k.text);
        EXPECT_EQ(lump.m_optionLabels, k.labels) << k.text;
    }

    struct Push {
        const char* start;
        const char* pushed;
        const char* text;
        std::vector<CString> labels;
    };
    // "E" and "E,F" are joined to the text with a comma, but "EF" with an underscore. The new
    // labels are appended, not parsed again from the joined text: splitting "A,B,C,D_EF" at its
    // commas would leave "D_EF" as one label. An empty push changes nothing, and a push onto empty
    // text adds no separator.
    const Push pushes[] = {
        {"A,B,C,D", "E", "A,B,C,D,E", Labels({"A", "B", "C", "D", "E"})},
        {"A,B,C,D", "EF", "A,B,C,D_EF", Labels({"A", "B", "C", "D", "EF"})},
        {"A,B,C,D", "E,F", "A,B,C,D,E,F", Labels({"A", "B", "C", "D", "E", "F"})},
        {"A,B,C,D", "", "A,B,C,D", Labels({"A", "B", "C", "D"})},
        {"", "E", "E", Labels({"E"})},
        {"", "E_F", "E_F", Labels({"E", "F"})},
    };
    for (const Push& k : pushes) {
        CLump lump;
        lump.SetAnswerString(k.start);
        lump.PushBackAnswerString(k.pushed);
        EXPECT_EQ(lump.GetAnswerString(), k.text) << k.pushed;
        EXPECT_EQ(lump.m_optionLabels, k.labels) << k.pushed;
    }
}

TEST(Lump, AnswerStringVecPadsAndFollowsTheChain) {
    // The next pointers lead GetAnswerStringVec and GetPuzzledCount through the chain, while
    // GetIsPuzzled depends on the front pointer. Both directions are therefore linked here.
    CLump first, second, third;
    first.SetAnswerString("A,B");
    first.SetSelectionCount(4);
    second.SetAnswerString("X,Y");
    second.SetSelectionCount(4);  // not padded: taken as it stands
    third.SetAnswerString("Z");
    first.SetNextLump(&second);
    second.SetNextLump(&third);
    second.SetFrontLump(&first);
    third.SetFrontLump(&second);
    // Only the region the call is made on is padded to its selection count: "A,B" with 4 grows to
    // A..D, and the padded labels are stored in it. The labels of the later regions are added as
    // they are.
    EXPECT_EQ(first.GetAnswerStringVec(), Labels({"A", "B", "C", "D", "X", "Y", "Z"}));
    EXPECT_EQ(first.m_optionLabels, Labels({"A", "B", "C", "D"}));
    EXPECT_EQ(second.m_optionLabels, Labels({"X", "Y"}));
    // The count runs from the region itself to the end of the chain, so it is 3 from the first and
    // 2 from the second.
    EXPECT_EQ(first.GetPuzzledCount(), 3);
    EXPECT_EQ(second.GetPuzzledCount(), 2);
    EXPECT_EQ(first.GetIsPuzzled(), 0);
    EXPECT_EQ(second.GetIsPuzzled(), 1);

    CLump gap;
    gap.SetAnswerString("B,C");
    gap.SetSelectionCount(4);
    // Padding goes by position, not by the last label: positions 2 and 3 receive C and D, even
    // though C is already there.
    EXPECT_EQ(gap.GetAnswerStringVec(), Labels({"B", "C", "C", "D"}));
    CLump bare;
    bare.SetSelectionCount(4);
    EXPECT_EQ(bare.GetAnswerStringVec(), Labels({"A", "B", "C", "D"}));

    // A chain that loops back (damaged template file) still ends.
    third.SetNextLump(&first);
    EXPECT_EQ(first.GetPuzzledCount(), 3);
    // The first region already holds four labels from the earlier call, so padding adds nothing
    // and the result is the same.
    EXPECT_EQ(first.GetAnswerStringVec(), Labels({"A", "B", "C", "D", "X", "Y", "Z"}));
}

TEST(Lump, ChainRelationAndSelectItems) {
    CLump lump, next;
    lump.SetNextPageNo(2);
    lump.SetNextLumpNo(3);
    lump.SetNextLump(&next);
    EXPECT_EQ(lump.GetNextPageNo(), 2);
    EXPECT_EQ(lump.GetNextLumpNo(), 3);
    // Clearing the next region also resets its page and region numbers to -1. Setting a real
    // pointer above left them alone.
    lump.SetNextLump(nullptr);
    EXPECT_EQ(lump.GetNextLump(), nullptr);
    EXPECT_EQ(lump.GetNextPageNo(), -1);
    EXPECT_EQ(lump.GetNextLumpNo(), -1);

    lump.SetIsPuzzled(1);  // stored only; the answer comes from the front region
    EXPECT_EQ(lump.GetIsPuzzled(), 0);
    EXPECT_EQ(lump.m_isPuzzled, 1);

    // A relation counts only when its region number is set too: page 1 with region -1 is none.
    lump.SetRelation(1, -1);
    EXPECT_EQ(lump.GetIsRelation(), 0);
    lump.SetRelation(1, 2);
    EXPECT_EQ(lump.GetIsRelation(), 1);
    int page = 0;
    lump.GetRelation(page, 0);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(lump.GetRelationLumpNo(), 2);

    EXPECT_EQ(lump.GetIsSelectItem(), 0);
    lump.SetSelectItemNos({4, 5, 6});
    EXPECT_EQ(lump.GetIsSelectItem(), 1);
    EXPECT_EQ(lump.GetSelectItemNosCount(), 3);
    EXPECT_EQ(lump.GetSelectItemNo(2), 6);
    // An index outside the list gives 0 instead of failing.
    EXPECT_EQ(lump.GetSelectItemNo(3), 0);
    EXPECT_EQ(lump.GetSelectItemNo(-1), 0);
    std::vector<int> out;
    lump.GetSelectItemNos(out);
    EXPECT_EQ(out, (std::vector<int>{4, 5, 6}));

    // The value set here is read back through GetAnswerCount.
    lump.SetSelectedCount(3);
    EXPECT_EQ(lump.GetAnswerCount(), 3);
}

TEST(Lump, CopyKeepsFieldsAndChainPointers) {
    CLump front, lump("q", CRect(1, 2, 3, 4), kLumpMultipleChoice);
    lump.SetAnswerString("A,B");
    lump.SetAnswer(1, "B");
    lump.SetFrontLump(&front);
    lump.SetCurImageName("/srv/cut/1.jpg");
    lump.SetSelectItemNos({1});
    CLump copy(lump);
    EXPECT_EQ(copy.GetCoordinate(), CRect(1, 2, 3, 4));
    EXPECT_EQ(copy.GetType(), kLumpMultipleChoice);
    EXPECT_EQ(copy.GetAnswerString(), "A,B");
    EXPECT_EQ(copy.GetAnswer(1), "B");
    // The copy points at the same front region as the original; the neighbour is not duplicated.
    EXPECT_EQ(copy.GetFrontLump(), &front);
    EXPECT_EQ(copy.GetCurImageName(), "/srv/cut/1.jpg");
    copy.SetAnswer(1, "A");
    EXPECT_EQ(lump.GetAnswer(1), "B");  // lists are copied by value
}

}  // namespace
