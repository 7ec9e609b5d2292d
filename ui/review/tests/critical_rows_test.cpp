// The borderline review's lists without windows: the template a paper type
// names, the kind filter, the elective choices of a stored stu_options, the
// grid's items and what a grid edit may hold.
#include <gtest/gtest.h>

#include "element/Lump.h"
#include "ui/review/CriticalRows.h"
#include "ui/template/tests/TemplateTree.h"

namespace {

// A borrowed list of regions, as the dialog keeps them.
struct RegionList {
    CElement list;
    // The regions belong to the pages of a course, so the list is emptied before its own
    // destructor runs and would deal with its entries.
    ~RegionList() { list.clear(0); }
};

}  // namespace

TEST(CriticalRows, APaperTypeThatNamesNoTemplateGivesTheFirst) {
    // "A" is template 0 and "B" is template 1. "C" would be index 2, which two templates do not
    // have, so it falls back to 0, as do the empty, numeric and lower-case types.
    const struct {
        const char* type;
        int templates;
        int expected;
    } cases[] = {{"A", 2, 0},  {"B", 2, 1}, {"C", 2, 0}, {"B", 1, 0}, {"", 2, 0},
                 {"-1", 2, 0}, {"b", 2, 0}, {"1", 2, 0}, {"#", 3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TemplateForPaperType(c.type, c.templates), c.expected) << c.type << " of " << c.templates;
}

TEST(CriticalRows, EachKindTakesItsOwnRegionsAndNeverAContinuation) {
    CoursePtr course = MakeCourse();
    CPage* page = AddPage(AddTemplate(course.get(), "A"), "");
    CLump* ab = AddLump(page, kLumpPaperTypeTag, CRect(), 0, 1, 2);
    CLump* single = AddLump(page, kLumpSingleChoice, CRect(), 1, 5, 4);
    CLump* elective = AddLump(page, kLumpElectiveTag, CRect(), 6, 2, 1);
    CLump* subjective = AddLump(page, kLumpSubjective, CRect(), 0, 1, 0);
    // This is the second part of the single-choice region. It has a type the answer kinds accept,
    // so only its links can keep it out of the result.
    CLump* continued = AddLump(page, kLumpSingleChoice, CRect(), 6, 5, 4);
    single->SetNextLump(continued);
    continued->SetFrontLump(single);
    RegionList sheet, out;
    for (CLump* r : {ab, single, elective, subjective, continued})
        sheet.list.push_back(r);

    // The same output list serves each kind in turn. The exact results below therefore also show
    // that the filter replaces the old contents instead of adding to them.
    const auto taken = [&](int kind) {
        FilterKindRegions(&sheet.list, kind, &out.list);
        std::vector<CLump*> regions;
        for (int i = 0; i < out.list.size(); ++i)
            regions.push_back(static_cast<CLump*>(out.list.item(i)));
        return regions;
    };
    EXPECT_EQ(taken(kCriticalElective), std::vector<CLump*>{elective});
    EXPECT_EQ(taken(kCriticalPaperType), std::vector<CLump*>{ab});
    // Kinds 0 to 3 share the answer regions. The paper-type and elective regions appear only under
    // their own kinds.
    for (int kind : {0, 1, 2, 3})
        EXPECT_EQ(taken(kind), (std::vector<CLump*>{single, subjective})) << kind;
    single->SetNextLump(nullptr);
}

// The stored text is split at "_" into one piece for each elective region, taken through the pages
// of the template in order, and each digit of a piece is one choice.
TEST(CriticalRows, ElectiveChoicesComeFromTheStoredOptionsAndMissingPiecesGiveNone) {
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "A");
    CPage* first = AddPage(tmpl, "");
    CPage* second = AddPage(tmpl, "");
    // The region starts at item 22 and has three items, which gives the item numbers 22, 23 and 24
    // expected below.
    CLump* e1 = AddLump(first, kLumpElectiveTag, CRect(), 22, 3, 1);
    e1->SetAnswerCount(1);
    // A region that is not elective must not use up a piece, or "13" would miss the elective
    // region on the second page.
    AddLump(first, kLumpSingleChoice, CRect(), 1, 5, 4);
    CLump* e2 = AddLump(second, kLumpElectiveTag, CRect(), 30, 4, 1);
    e2->SetAnswerCount(2);

    // "2" goes to the first region and "13" to the second, where it becomes the digits 1 and 3.
    const std::vector<ElectiveChoice> two = ElectiveChoicesFromOptions(tmpl, "2_13");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].value, 0);
    EXPECT_EQ(two[0].count, 1);
    EXPECT_EQ(two[0].valid, 1);
    EXPECT_EQ(two[0].digits, std::vector<int>{2});
    EXPECT_EQ(two[0].itemNumbers, (std::vector<int>{22, 23, 24}));
    EXPECT_EQ(two[1].digits, (std::vector<int>{1, 3}));
    EXPECT_EQ(two[1].itemNumbers, (std::vector<int>{30, 31, 32, 33}));

    // With one piece for two regions the second still gets its entry, with its count of 2 but no
    // digits. Callers can therefore index the choices by region.
    const std::vector<ElectiveChoice> one = ElectiveChoicesFromOptions(tmpl, "3");
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].digits, std::vector<int>{3});
    EXPECT_TRUE(one[1].digits.empty());
    EXPECT_EQ(one[1].count, 2);
}

TEST(CriticalRows, TheGridListsItemsByModeAndLeavesNormalOnesOutWhenAsked) {
    CoursePtr course = MakeCourse();
    CPage* page = AddPage(AddTemplate(course.get(), "A"), "");
    CLump* single = AddLump(page, kLumpSingleChoice, CRect(), 1, 3, 4);
    CLump* elective = AddLump(page, kLumpElectiveTag, CRect(), 6, 2, 1);
    // Items are counted from 0 within the region, so only the middle one, the item numbered 2, is
    // marked as not normal.
    single->SetIsNormal(0, 1), single->SetIsNormal(1, 0), single->SetIsNormal(2, 1);
    elective->SetIsNormal(0, 0);
    RegionList regions;
    regions.list.push_back(single);
    regions.list.push_back(elective);

    EXPECT_EQ(ListedItems(&regions.list, false, false, false).size(), 3u);
    // The elective region is marked as not normal too, but it stays out because its own mode is
    // not asked for.
    const auto abnormal = ListedItems(&regions.list, false, false, true);
    ASSERT_EQ(abnormal.size(), 1u);
    EXPECT_EQ(abnormal[0].region, single);
    EXPECT_EQ(abnormal[0].item, 1);
    const auto electives = ListedItems(&regions.list, false, true, false);
    // The elective region has two items and still takes one line of the grid, while a
    // single-choice region takes one line for each item.
    ASSERT_EQ(electives.size(), 1u);
    EXPECT_EQ(electives[0].region, elective);
    EXPECT_TRUE(ListedItems(&regions.list, true, false, false).empty());
}

TEST(CriticalRows, AGridEditHoldsOnlyTheRegionsOwnLabels) {
    CoursePtr course = MakeCourse();
    CPage* page = AddPage(AddTemplate(course.get(), "A"), "");
    CLump* single = AddLump(page, kLumpSingleChoice, CRect(), 1, 3, 4);
    single->SetAnswerString("A,B,C,D");
    CLump* elective = AddLump(page, kLumpElectiveTag, CRect(), 6, 3, 1);

    // Typed letters are trimmed, turned to upper case and sorted, so "ca" gives "AC", and an empty
    // answer becomes ".". Separators, repeated letters and labels the region lacks are refused.
    // The elective region has three items, so 1 to 3 pass and 0 and 4 do not.
    const struct {
        const char* typed;
        bool elective;
        const char* expected;  // null: refused
    } cases[] = {{"AC", false, "AC"},     {"ca", false, "AC"},   {" B ", false, "B"},
                 {"", false, "."},        {".", false, "."},     {"A,C", false, nullptr},
                 {"A_C", false, nullptr}, {"E", false, nullptr}, {"AA", false, nullptr},
                 {"2", true, "2"},        {"31", true, "13"},    {"4", true, nullptr},
                 {"0", true, nullptr}};
    for (const auto& c : cases) {
        CString answer = "unchanged";
        const bool ok = NormaliseGridAnswer(c.typed, c.elective ? elective : single, c.elective, &answer);
        EXPECT_EQ(ok, c.expected != nullptr) << c.typed;
        if (c.expected) {
            EXPECT_EQ(answer, CString(c.expected)) << c.typed;
        }
    }
    // Unlike TemplateForPaperType, this accepts lower case and answers -1 for a type without a
    // template, so a wrong edit can be refused instead of becoming the first template.
    EXPECT_EQ(PaperTypeEditIndex("B", 2), 1);
    EXPECT_EQ(PaperTypeEditIndex("b", 2), 1);
    EXPECT_EQ(PaperTypeEditIndex("C", 2), -1);
    EXPECT_EQ(PaperTypeEditIndex("AB", 2), -1);
    EXPECT_EQ(PaperTypeEditIndex("", 2), -1);
}

TEST(CriticalRows, ARestoredRowComesFirstAndTheOthersKeepTheirOrder) {
    const std::vector<ResultRow> rows = {{"1", "a"}, {"2", "b"}, {"3", "c"}};
    EXPECT_EQ(OrderRestoredFirst(rows, {"3", "c"}),
              (std::vector<ResultRow>{{"3", "c"}, {"1", "a"}, {"2", "b"}}));
    // A row that is not in the list is not added to it, and an empty row, as a restore without a
    // result row returns, changes nothing.
    EXPECT_EQ(OrderRestoredFirst(rows, {"9", "z"}), rows);
    EXPECT_EQ(OrderRestoredFirst(rows, {}), rows);
    // Three separators make four pieces, the last one empty, which keeps each answer at its
    // position.
    EXPECT_EQ(SplitKeepingEmpty("A__#_", '_'), (std::vector<CString>{"A", "", "#", ""}));
    // Page paths are split the other way: the empty piece between the two semicolons is dropped.
    EXPECT_EQ(PagePathsOf("/a/1.jpg;;/a/2.jpg"), (std::vector<CString>{"/a/1.jpg", "/a/2.jpg"}));
}
