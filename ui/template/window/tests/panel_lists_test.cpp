// What the region property panels offer, driven without widgets: the
// option-label lists, the A/B entry, page-number values, the elective
// group's lists and the splicing rules.
#include <gtest/gtest.h>

#include "TemplateTree.h"
#include "afx/stringtable.h"
#include "element/Lump.h"
#include "ui/template/window/PanelLists.h"

namespace {

using namespace panel_lists;
using Texts = std::vector<CString>;

// Each row is checked through two functions. The letter entry comes first and runs from the given
// letter; the digit entries stand only for up to ten options, and the true/false pairs only for
// two. The digit entries do not depend on the first letter, so 4 from 'E' has the same ones as 4
// from 'A'.
TEST(PanelLists, OptionLabelEntriesByCountAndFirstLetter) {
    struct Case {
        int options;
        char first;
        Texts expected;
    } cases[] = {
        {4, 'A', {"A,B,C,D", "1,2,3,4", "0,1,2,3"}},
        {2, 'A', {"A,B", "1,2", "T,F", "t,f", "0,1"}},
        {10, 'A', {"A,B,C,D,E,F,G,H,I,J", "1,2,3,4,5,6,7,8,9,0", "0,1,2,3,4,5,6,7,8,9"}},
        {11, 'A', {"A,B,C,D,E,F,G,H,I,J,K"}},
        {1, 'A', {"A", "1", "0"}},
        {4, 'E', {"E,F,G,H", "1,2,3,4", "0,1,2,3"}},
        {26, 'A', {"A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,Z"}},
        {2, 'Y', {"Y,Z", "1,2", "T,F", "t,f", "0,1"}},
        // Letters past Z are refused, never punctuation.
        {3, 'Y', {}},
        {27, 'A', {}},
        {0, 'A', {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OptionLabelEntries(c.options, c.first), c.expected) << c.options << " from " << c.first;
        // An empty list is how a refusal shows, so LettersFit must be true for exactly the rows
        // that have entries: 2 from 'Y' ends at 'Z' and fits, 3 from 'Y' does not.
        EXPECT_EQ(LettersFit(c.options, c.first), !c.expected.empty()) << c.options << " from " << c.first;
    }
}

TEST(PanelLists, RegionLabelsAreChosenOrAppendedAndCutToTheirOwn) {
    Texts entries = OptionLabelEntries(4, 'A');
    // The result is an index into the list. A text already there is found and the list stays as it
    // is; an unknown one is added at the end, so the fourth entry gets index 3.
    EXPECT_EQ(ChooseOrAppend(entries, "0,1,2,3"), 2);
    EXPECT_EQ(ChooseOrAppend(entries, "W,X,Y,Z"), 3);
    EXPECT_EQ(entries.back(), "W,X,Y,Z");
    EXPECT_EQ(OwnLabels("A,B,C,D,E,F", 4), "A,B,C,D");
    // Labels are only cut, never padded: two labels stay two when four are allowed.
    EXPECT_EQ(OwnLabels("A,B", 4), "A,B");
    // Empty pieces between commas or after the last one are not counted.
    EXPECT_EQ(CountLabels("A,,B,C,"), 3);
    EXPECT_EQ(CountLabels(""), 0);
}

TEST(PanelLists, ABEntryPageValuesAndScoreLabels) {
    EXPECT_EQ(ABTypeEntry(3, 0), "A,B,C");
    EXPECT_EQ(ABTypeEntry(1, 0), "A");
    EXPECT_EQ(ABTypeEntry(1, 2), "C");  // the third paper type offers C alone
    // Ten bits hold 2^10 = 1024 values, offered as text from 0. The size is asserted first because
    // front and back need a list that is not empty.
    const Texts ten = PageNumberValues(10);
    ASSERT_EQ(ten.size(), 1024u);
    EXPECT_EQ(ten.front(), "0");
    EXPECT_EQ(ten.back(), "1023");
    EXPECT_EQ(PageNumberValues(3).size(), 8u);
    EXPECT_EQ(NumberOrZero("12"), 12);
    // Text that is no number gives 0, the same as a typed "0".
    EXPECT_EQ(NumberOrZero("two"), 0);
    EXPECT_EQ(NumberOrZero(""), 0);
    EXPECT_EQ(ScoreLabels(4), "0,1,2,3");
    EXPECT_EQ(QuestionText(7), LoadStringById(61227) + "7" + LoadStringById(156));
    EXPECT_EQ(QuestionTexts().size(), 400u);
}

TEST(PanelLists, ElectiveDefaultsAnswerCountsAndBlockCounts) {
    const Texts defaults = DefaultValueEntries(4, 2);
    // Entry 0 stands for no default. The pairs follow in rising order, six of them for two out of
    // four.
    EXPECT_EQ(defaults, (Texts{LoadStringById(256), "1,2", "1,3", "1,4", "2,3", "2,4", "3,4"}));
    // The item numbers become decimal digits: "1,3" is 1 * 10 + 3 = 13.
    EXPECT_EQ(PackDefaultValue(defaults[2], 2), 13);
    EXPECT_EQ(DefaultValueEntry(defaults, 13, 2), 2);
    EXPECT_EQ(DefaultValueEntry(defaults, 0, 2), 0);
    // A packed value that matches no entry falls back to entry 0, just as 0 itself does.
    EXPECT_EQ(DefaultValueEntry(defaults, 99, 2), 0);
    const Texts single = DefaultValueEntries(3, 1);
    EXPECT_EQ(single, (Texts{LoadStringById(256), "1", "2", "3"}));
    EXPECT_EQ(DefaultValueEntry(single, 2, 1), 2);
    EXPECT_EQ(PackDefaultValue(LoadStringById(256), 2), 0);
    // Item numbers above 9 cannot be packed as digits; one answer stores the number itself.
    EXPECT_EQ(PackDefaultValue("3,10", 2), -1);
    EXPECT_EQ(PackDefaultValue("12", 1), 12);
    EXPECT_EQ(FirstChoiceDefault(3), 123);
    EXPECT_EQ(FirstChoiceDefault(9), 123456789);
    // The tenth item would need two digits, so -1 is returned, as for "3,10" above.
    EXPECT_EQ(FirstChoiceDefault(10), -1);
    // The answer count stays below the number of items, so a single item leaves nothing to offer.
    EXPECT_EQ(AnswerCountEntries(4), (Texts{"1", "2", "3"}));
    EXPECT_TRUE(AnswerCountEntries(1).empty());

    // The entries are the answer count and the total, given once when both are 1; chosen is the
    // index of the wanted block count among them.
    struct Case {
        int answers, total, blocks;
        Texts entries;
        int chosen;
    } cases[] = {
        {1, 3, 3, {"1", "3"}, 1}, {1, 3, 1, {"1", "3"}, 0}, {1, 1, 1, {"1"}, 0},
        {2, 4, 4, {"2", "4"}, 1}, {2, 4, 2, {"2", "4"}, 0},
    };
    for (const Case& c : cases) {
        const CBlockCounts b = BlockCountEntries(c.answers, c.total, c.blocks);
        EXPECT_EQ(b.entries, c.entries) << c.answers << "/" << c.total;
        EXPECT_EQ(b.chosen, c.chosen) << c.answers << "/" << c.total << " blocks " << c.blocks;
    }
}

CLump* Region(CPage* page, int kind, int start, int end, const CString& labels = "") {
    CLump* l = CLump::New("", CRect(0, 0, 10, 10), kind);
    l->SetItems(start, end);
    l->SetAnswerString(labels);
    // The count is taken from the labels, so a region made without labels has a selection count of
    // 0.
    l->SetSelectionCount(CountLabels(labels));
    page->push_back(l);
    return l;
}

TEST(PanelLists, SplicingFindsChainsAndCandidates) {
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "A");
    CPage* p1 = AddPage(tmpl, "", "p1");
    CPage* p2 = AddPage(tmpl, "", "p2");
    CLump* head = Region(p1, 609, 1, 5, "A,B,C,D");
    CLump* tail = Region(p2, 609, 1, 5, "E,F");
    // The link is set from both sides, as the chain is followed both forwards and backwards.
    head->SetNextLump(tail);
    tail->SetFrontLump(head);
    CLump* other = Region(p2, 609, 6, 10, "A,B,C,D");
    CLump* written = Region(p2, 611, 11, 11);

    // A block starting at 1 continues the chain's last region, letters after F.
    EXPECT_EQ(RegionToContinue(tmpl, 1, {609, 610}), tail);
    // The region starting at 6 is of kind 609, which is not among the accepted kinds, so nothing
    // is found.
    EXPECT_EQ(RegionToContinue(tmpl, 6, {610}), nullptr);
    EXPECT_EQ(RegionToContinue(tmpl, 11, {611}), written);
    EXPECT_EQ(NextFirstLetter(tail), 'G');
    EXPECT_EQ(NextFirstLetter(other), 'E');
    EXPECT_EQ(NextFirstLetter(nullptr), 'A');

    // Candidates: regions of the kind that nothing continues, then the front.
    EXPECT_EQ(FrontCandidates(tmpl, 609, nullptr), (std::vector<CLump*>{tail, other}));
    const std::vector<CLump*> withFront = FrontCandidates(tmpl, 609, tail);
    // The front is added even though it is in the list already, so tail stands first and third.
    EXPECT_EQ(withFront, (std::vector<CLump*>{tail, other, tail}));
    // Entries count from 1, leaving 0 for no front; of the two places of tail the last one is
    // returned.
    EXPECT_EQ(FrontEntry(withFront, tail), 3);
    EXPECT_EQ(FrontEntry(withFront, nullptr), 0);
    EXPECT_EQ(FrontEntry(withFront, written), 0);

    // Elective tags: a chain that covers its total is complete.
    CLump* full = Region(p1, 612, 21, 22);
    full->SetTotalItemsCount(2);
    // This chain covers 23, 24 and 25, three of its four items, so its last region is still
    // offered. The one above covers 21 and 22, both of its two.
    CLump* part = Region(p1, 612, 23, 24);
    part->SetTotalItemsCount(4);
    CLump* partTail = Region(p2, 612, 25, 25);
    partTail->SetTotalItemsCount(4);
    part->SetNextLump(partTail);
    EXPECT_EQ(ElectiveFrontCandidates({full, part}, nullptr), (std::vector<CLump*>{partTail}));
    EXPECT_TRUE(ElectiveFrontCandidates({}, nullptr).empty());
    // A looping chain read from a damaged file ends.
    tail->SetNextLump(head);
    // With the link back to head there is no last region; the point is that the walk returns at
    // all.
    EXPECT_NE(ChainEnd(head), nullptr);
    tail->SetNextLump(nullptr);
}

}  // namespace
