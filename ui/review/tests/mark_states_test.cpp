// Mark states over small region trees: where the bubbles land on the page,
// which bubbles an answer marks, and what a click does to the answers.
#include <gtest/gtest.h>

#include <memory>

#include "element/Lump.h"
#include "ui/review/MarkStates.h"

namespace {

// The root comes from CElement::New, so it goes back through CElement::Delete rather than plain
// delete. clear_mem has to run first, while the root still exists to be emptied.
struct TreeDeleter {
    void operator()(CElement* root) const {
        root->clear_mem();
        CElement::Delete(root);
    }
};
using Tree = std::unique_ptr<CElement, TreeDeleter>;

Tree NewList() {
    return Tree(CElement::New());
}

// A region at rect on page 0 with items x selections bubbles of 10 x 8 on a
// 20-pixel grid (relative to the region).
CLump* AddRegion(CElement* list, int kind, CRect rect, int items, int selections,
                 const CString& labels = "") {
    // The list holds this same element, not a copy, so a test can go on changing the region
    // through the returned pointer after it has been added.
    CLump* r = CLump::New("", rect, kind);
    r->SetPageNo(0);
    r->SetItemsCount(items);
    r->SetSelectionCount(selections);
    // With no labels given, the answer string stays unset, and the tests still expect such a
    // region to answer in letters: bubbles 0 and 2 read "AC".
    if (!labels.IsEmpty())
        r->SetAnswerString(labels);
    // An elective item has one bubble and the items run along a single row. For the other kinds an
    // item is a row of its own with one bubble per selection.
    const int perItem = kind == kLumpElectiveTag ? 1 : selections;
    for (int i = 0; i < items; ++i)
        for (int a = 0; a < perItem; ++a) {
            const int col = kind == kLumpElectiveTag ? i : a, row = kind == kLumpElectiveTag ? 0 : i;
            // Bubbles are added item by item, so bubble a of item i is child i x selections + a in
            // a choice region. With 4 selections, bubble 2 of item 1 is child 6 and lies at (40,
            // 20, 50, 28).
            r->push_back(CLump::New("", CRect(col * 20, row * 20, col * 20 + 10, row * 20 + 8), 0));
        }
    list->push_back(r);
    return r;
}

// The preprocessor splits macro arguments at commas inside bare braces. The parentheses of this
// call keep a list such as {0, 0, 1, 0} in one piece within EXPECT_EQ.
std::vector<int> Marks(std::initializer_list<int> m) {
    return std::vector<int>(m);
}

TEST(AnswerToMarks, MarksLabelsInOnePass) {
    const std::vector<CString> abcd{"A", "B", "C", "D"};
    struct Case {
        const char* answer;
        int count;
        int mode;
        std::vector<int> marks;
    };
    // The plain mode walks the labels once while stepping through the answer. For "DB" it passes
    // A, B and C, marks D, and has no label left for B. The elective mode looks up each digit by
    // itself, counting from one, so "31" and "13" mark the same two bubbles.
    const Case cases[] = {
        {"A", 4, 0, {1, 0, 0, 0}},
        {"BD", 4, 0, {0, 1, 0, 1}},
        {".", 4, 0, {0, 0, 0, 0}},
        {"", 4, 0, {0, 0, 0, 0}},
        {"DB", 4, 0, {0, 0, 0, 1}},  // out of label order: the pass ends at B
        {"AX", 4, 0, {1, 0, 0, 0}},  // no such label
        {"D", 2, 0, {0, 0}},         // a label beyond the bubbles
        {"13", 3, kMarkModeElective, {1, 0, 1}},
        {"31", 3, kMarkModeElective, {1, 0, 1}},
        {"4", 3, kMarkModeElective, {0, 0, 0}},
        {"0", 3, kMarkModeElective, {0, 0, 0}},
        {".", 3, kMarkModeElective, {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnswerToMarks(c.answer, c.count, abcd, c.mode), c.marks) << c.answer << " mode " << c.mode;
    // The result has one entry per bubble, so a count of zero or below gives an empty vector.
    EXPECT_TRUE(AnswerToMarks("A", 0, abcd, 0).empty());
    EXPECT_TRUE(AnswerToMarks("A", -3, abcd, 0).empty());
}

TEST(BuildMarkStates, OneStatePerItemWithItsBubblesAndMarks) {
    Tree list = NewList();
    CLump* single = AddRegion(list.get(), kLumpSingleChoice, CRect(100, 200, 300, 300), 2, 4, "A,B,C,D");
    single->SetAnswer(0, "C");
    // "-1" matches no label, so the item still gets its state, with all four marks at zero.
    single->SetAnswer(1, "-1");
    single->SetIsNormal(1, 0);
    CLump* other = AddRegion(list.get(), kLumpMultipleChoice, CRect(0, 0, 50, 50), 1, 3);
    // The call below asks for page 0, so this region adds no third state.
    other->SetPageNo(1);  // another page
    const auto states = BuildMarkStates(0, 0, list.get(), {});
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].lump, single);
    EXPECT_EQ(states[0].index, 0);
    EXPECT_EQ(states[0].kind, kLumpSingleChoice);
    EXPECT_EQ(states[0].isNormal, 1);
    ASSERT_EQ(states[0].bubbles.size(), 4u);
    // Bubble 2 is two grid steps right of the region's left edge: 100 + 2 x 20 = 140. The top
    // stays at 200 because item 0 is the first row.
    EXPECT_EQ(states[0].bubbles[2], CRect(140, 200, 150, 208));
    EXPECT_EQ(states[0].marks, Marks({0, 0, 1, 0}));
    EXPECT_EQ(states[1].index, 1);
    EXPECT_EQ(states[1].isNormal, 0);
    EXPECT_EQ(states[1].bubbles[0], CRect(100, 220, 110, 228));
    EXPECT_EQ(states[1].marks, Marks({0, 0, 0, 0}));

    // Abnormal only: the normal first item is left out.
    const auto abnormal = BuildMarkStates(0, kMarkModeAbnormalOnly, list.get(), {});
    ASSERT_EQ(abnormal.size(), 1u);
    EXPECT_EQ(abnormal[0].index, 1);
    // A missing list is accepted and gives no states.
    EXPECT_TRUE(BuildMarkStates(0, 0, nullptr, {}).empty());
}

TEST(BuildMarkStates, ScaleAndOffsetPlaceEveryBubbleOnThePage) {
    // Page = template x 0.5 - (7, -3), for the region's frame and its bubbles
    // in every mode.
    Tree list = NewList();
    CLump* single = AddRegion(list.get(), kLumpSingleChoice, CRect(100, 200, 300, 300), 2, 4);
    CLump* elective = AddRegion(list.get(), kLumpElectiveTag, CRect(400, 40, 500, 60), 3, 1);
    // The offset is subtracted after scaling, so a negative one moves things down: the region's
    // corner (100, 200) lands at (50 - 7, 100 + 3) = (43, 103). A 10 x 8 bubble shrinks to 5 x 4.
    const CMarkPlacement half{7, -3, 0.5f, 0.5f};
    const auto states = BuildMarkStates(0, 0, list.get(), half);
    // Both states come from the two items of the choice region. The elective region is passed over
    // in mode 0 and turns up only in the elective mode below.
    ASSERT_EQ(states.size(), 2u);
    for (const auto& st : states)
        for (int k = 0; k < 4; ++k) {
            // The region's corner and the bubble's place inside it are scaled separately and then
            // added. For item 1, bubble 3 this gives x = 50 - 7 + 30 = 73 and y = 100 + 3 + 10 =
            // 113.
            const int x = static_cast<int>(100 * 0.5f) - 7 + static_cast<int>(k * 20 * 0.5f);
            const int y = static_cast<int>(200 * 0.5f) + 3 + static_cast<int>(st.index * 20 * 0.5f);
            EXPECT_EQ(st.bubbles[k], CRect(x, y, x + 5, y + 4)) << st.index << "/" << k;
        }
    EXPECT_EQ(states[0].lump, single);
    const auto electives = BuildMarkStates(0, kMarkModeElective, list.get(), half);
    // An elective region gives one state for the whole region, its three items becoming the three
    // bubbles of that state.
    ASSERT_EQ(electives.size(), 1u);
    EXPECT_EQ(electives[0].lump, elective);
    ASSERT_EQ(electives[0].bubbles.size(), 3u);
    EXPECT_EQ(electives[0].bubbles[1], CRect(200 - 7 + 10, 20 + 3, 200 - 7 + 15, 20 + 3 + 4));
}

TEST(BuildMarkStates, ContinuationChainsAddTheirBubbles) {
    Tree list = NewList();
    CLump* first = AddRegion(list.get(), kLumpMultipleChoice, CRect(0, 0, 100, 50), 1, 2, "A,B");
    CLump* second = AddRegion(list.get(), kLumpMultipleChoice, CRect(500, 500, 600, 550), 1, 2, "C,D");
    // The parts are linked in both directions: the next link leads on to the further bubbles, and
    // the front link tells a continuation from a first part.
    first->SetNextLump(second);
    second->SetFrontLump(first);
    // Labels and bubbles count on through the chain: A and B are places 0 and 1 of the first part,
    // C and D places 2 and 3 from the second. "AD" therefore marks places 0 and 3, in different
    // regions.
    first->SetAnswer(0, "AD");
    const auto states = BuildMarkStates(0, 0, list.get(), {});
    ASSERT_EQ(states.size(), 1u);  // the continuation is reached through the first part
    ASSERT_EQ(states[0].bubbles.size(), 4u);
    // Place 3 is the second part's own bubble 1, measured from that part's corner: 500 + 20 = 520.
    EXPECT_EQ(states[0].bubbles[3], CRect(520, 500, 530, 508));
    EXPECT_EQ(states[0].marks, Marks({1, 0, 0, 1}));

    // A chain that loops back on itself ends instead of hanging.
    second->SetNextLump(first);
    EXPECT_EQ(BuildMarkStates(0, 0, list.get(), {}).size(), 1u);
    // The loop is opened again before the tree goes out of scope and is cleared.
    second->SetNextLump(nullptr);
}

TEST(BuildMarkStates, MissingAndTinyBubblesStayEmptyPlaces) {
    Tree list = NewList();
    CLump* region = AddRegion(list.get(), kLumpSingleChoice, CRect(0, 0, 100, 100), 1, 3, "A,B,C");
    region->SetSelectionCount(4);  // one bubble more than the region holds
    // Bubble 1 shrinks to 2 x 2, too small to be shown.
    static_cast<CLump*>(region->item(1))->SetCoordinate(CRect(20, 0, 22, 2));
    region->SetAnswer(0, "D");
    const auto states = BuildMarkStates(0, 0, list.get(), {});
    ASSERT_EQ(states.size(), 1u);
    ASSERT_EQ(states[0].bubbles.size(), 4u);
    // The tiny bubble and the missing one keep their index with an empty rectangle. Dropping them
    // would shift the later bubbles against their labels, and a click would then write the wrong
    // letter.
    EXPECT_TRUE(states[0].bubbles[1].IsRectEmpty());
    EXPECT_TRUE(states[0].bubbles[3].IsRectEmpty());
    // "D" still marks place 3 although no bubble exists there, since marks follow the labels and
    // not the rectangles.
    EXPECT_EQ(states[0].marks, Marks({0, 0, 0, 1}));
}

TEST(BuildMarkStates, PaperTypeLettersMarkTheirBubbles) {
    Tree list = NewList();
    CLump* ab = AddRegion(list.get(), kLumpPaperTypeTag, CRect(0, 0, 100, 20), 1, 2);
    CLump* one = AddRegion(list.get(), kLumpPaperTypeTag, CRect(0, 50, 100, 70), 1, 1);
    ab->SetAnswer(0, "B");
    one->SetAnswer(0, "C");
    const auto states = BuildMarkStates(0, kMarkModePaperType, list.get(), {});
    ASSERT_EQ(states.size(), 2u);
    // With two bubbles the letter picks the place: "B" is place 1.
    EXPECT_EQ(states[0].marks, Marks({0, 1}));
    EXPECT_EQ(states[1].marks, Marks({1}));  // a single bubble takes any letter
    // "-1" stands for no paper type chosen, and neither bubble is marked.
    ab->SetAnswer(0, "-1");
    EXPECT_EQ(BuildMarkStates(0, kMarkModePaperType, list.get(), {})[0].marks, Marks({0, 0}));
}

// One click on a bubble: the answer it leaves and the marks shown.
struct ToggleCase {
    const char* name;
    int kind;
    int mode;
    // For an elective region this is also the number of items, as each item there has one bubble.
    int bubbles;
    // How many subjects may be chosen at once in an elective region. With 2, a third click changes
    // nothing: "14" stays "14".
    int answerCount;
    // Read digit by digit, each digit being a one-based bubble: 24 means bubbles 2 and 4, not the
    // number twenty-four.
    int defaultValue;
    const char* before;
    // Counted from zero, unlike the digits of an elective answer: clicking bubble 2 writes "3".
    int click;
    const char* after;
    std::vector<int> marks;
};

TEST(ToggleMark, RewritesTheAnswerAsTheModeAsks) {
    // A choice region of either kind toggles bubbles freely and falls back to "." when none is
    // left. An elective region never ends up empty in these cases: with one subject a click
    // replaces the choice, and unmarking the last one brings back the defaults. For default 39
    // over three bubbles the 9 is dropped and "3" remains.
    const ToggleCase cases[] = {
        {"single: mark", kLumpSingleChoice, 0, 4, 1, 1, "A", 2, "AC", {1, 0, 1, 0}},
        {"multi: emptied", kLumpMultipleChoice, 0, 4, 1, 1, "B", 1, ".", {0, 0, 0, 0}},
        {"multi: from empty", kLumpMultipleChoice, 0, 4, 1, 1, ".", 3, "D", {0, 0, 0, 1}},
        {"elective n=1: mark", kLumpElectiveTag, kMarkModeElective, 3, 1, 1, "1", 2, "3", {0, 0, 1}},
        {"elective n=1: unmark gives default",
         kLumpElectiveTag,
         kMarkModeElective,
         3,
         1,
         2,
         "3",
         2,
         "2",
         {0, 1, 0}},
        {"elective n=1: default 1", kLumpElectiveTag, kMarkModeElective, 3, 1, 1, "2", 1, "1", {1, 0, 0}},
        {"elective n=2: second", kLumpElectiveTag, kMarkModeElective, 4, 2, 12, "1", 3, "14", {1, 0, 0, 1}},
        {"elective n=2: capped", kLumpElectiveTag, kMarkModeElective, 4, 2, 12, "14", 2, "14", {1, 0, 0, 1}},
        {"elective n=2: none gives defaults",
         kLumpElectiveTag,
         kMarkModeElective,
         4,
         2,
         24,
         "3",
         2,
         "24",
         {0, 1, 0, 1}},
        {"elective n=2: defaults outside ignored",
         kLumpElectiveTag,
         kMarkModeElective,
         3,
         2,
         39,
         "1",
         0,
         "3",
         {0, 0, 1}},
        {"paper A/B: unmark B gives A", kLumpPaperTypeTag, kMarkModePaperType, 2, 1, 1, "B", 1, "A", {1, 0}},
        {"paper A/B: unmark A gives B", kLumpPaperTypeTag, kMarkModePaperType, 2, 1, 1, "A", 0, "B", {0, 1}},
        {"paper A/B: mark B", kLumpPaperTypeTag, kMarkModePaperType, 2, 1, 1, "A", 1, "B", {0, 1}},
    };
    for (const ToggleCase& c : cases) {
        Tree list = NewList();
        const int items = c.kind == kLumpElectiveTag ? c.bubbles : 1;
        CLump* region = AddRegion(list.get(), c.kind, CRect(0, 0, 200, 100), items, c.bubbles);
        region->SetAnswerCount(c.answerCount);
        region->SetDefaultValue(c.defaultValue);
        region->SetAnswer(0, c.before);
        auto states = BuildMarkStates(0, c.mode, list.get(), {});
        ASSERT_EQ(states.size(), 1u) << c.name;
        // ToggleMark changes two things together, the answer in the region and the marks in the
        // states passed in, so both are checked below.
        const CMarkToggle t = ToggleMark(states, 0, c.click, c.mode, list.get());
        EXPECT_EQ(t.region, region) << c.name;
        EXPECT_EQ(t.item, 0) << c.name;
        // In mode 0 a click touches one item. In the other modes it can change marks elsewhere, so
        // the caller is told to redraw everything.
        EXPECT_EQ(t.wholeCanvas, c.mode != 0) << c.name;
        EXPECT_EQ(region->GetAnswer(0), CString(c.after)) << c.name;
        EXPECT_EQ(states[0].marks, c.marks) << c.name;
    }
}

TEST(ToggleMark, OutOfRangeChangesNothing) {
    Tree list = NewList();
    CLump* region = AddRegion(list.get(), kLumpSingleChoice, CRect(0, 0, 200, 100), 1, 2);
    region->SetAnswer(0, "A");
    auto states = BuildMarkStates(0, 0, list.get(), {});
    // The pairs are state and bubble. With one state of two bubbles, they try one below and one
    // past the end of each index.
    for (auto [s, b] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 2}})
        EXPECT_EQ(ToggleMark(states, s, b, 0, list.get()).region, nullptr) << s << "," << b;
    EXPECT_EQ(region->GetAnswer(0), CString("A"));
    EXPECT_EQ(states[0].marks, Marks({1, 0}));
}

TEST(ToggleMark, PaperTypeOverSeveralRegionsKeepsExactlyOneChosen) {
    Tree list = NewList();
    CLump* a = AddRegion(list.get(), kLumpPaperTypeTag, CRect(0, 0, 20, 20), 1, 1);
    CLump* b = AddRegion(list.get(), kLumpPaperTypeTag, CRect(0, 50, 20, 70), 1, 1);
    CLump* c = AddRegion(list.get(), kLumpPaperTypeTag, CRect(0, 100, 20, 120), 1, 1);
    // The letter follows the place in the list and not the page, so this third region is "C" even
    // though it has no state here.
    c->SetPageNo(1);  // on another page: no state, still in the list
    a->SetAnswer(0, "A");
    b->SetAnswer(0, "-1");
    c->SetAnswer(0, "-1");
    auto states = BuildMarkStates(0, kMarkModePaperType, list.get(), {});
    ASSERT_EQ(states.size(), 2u);
    ToggleMark(states, 1, 0, kMarkModePaperType, list.get());  // choose b
    // Choosing b clears a, since the regions together form one question.
    EXPECT_EQ(a->GetAnswer(0), CString("-1"));
    EXPECT_EQ(b->GetAnswer(0), CString("B"));
    EXPECT_EQ(states[0].marks, Marks({0}));
    EXPECT_EQ(states[1].marks, Marks({1}));
    // Something must stay chosen, and the search for the next region runs over the list rather
    // than the states. It can therefore land on c, where this page has no mark to show it.
    ToggleMark(states, 1, 0, kMarkModePaperType, list.get());  // unchoose b: moves on to c
    EXPECT_EQ(b->GetAnswer(0), CString("-1"));
    EXPECT_EQ(c->GetAnswer(0), CString("C"));
    EXPECT_EQ(states[1].marks, Marks({0}));
}

TEST(DefaultElectivePositions, DigitsAreOneBasedAndKeptInside) {
    EXPECT_EQ(DefaultElectivePositions(1, 1, 3), std::vector<int>({0}));
    EXPECT_EQ(DefaultElectivePositions(4, 1, 3), std::vector<int>());
    EXPECT_EQ(DefaultElectivePositions(0, 1, 3), std::vector<int>());
    // The digits keep their order, and the 2 passed as second argument does not cut the list to
    // two positions.
    EXPECT_EQ(DefaultElectivePositions(132, 2, 3), std::vector<int>({0, 2, 1}));
    // Zero and digits past the last bubble are dropped one by one, so only the leading 1 of 1099
    // survives.
    EXPECT_EQ(DefaultElectivePositions(1099, 2, 3), std::vector<int>({0}));
}

}  // namespace
