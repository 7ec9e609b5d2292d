// Paper type, elective choices, admission numbers and page codes read from
// scripted recognition results.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "ScriptedSheet.h"
#include "element/IdenParms.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/AdmissionReading.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/SheetMarks.h"

namespace {

// Subject with `templates` templates of one page each; each page holds an
// anchor and an A/B region of `selections` bubbles (none when 0), then one
// single-choice block of two items.
CoursePtr AbSubject(int templates, int selections) {
    // Order matters here: scripted strings are matched to regions in the order they are added.
    // With a tag, a template takes one string for the tag and two for the single-choice items; the
    // anchor takes none.
    CoursePtr course = MakeCourse();
    for (int t = 0; t < templates; ++t) {
        CTemplate* tmpl = AddTemplate(course.get(), "T");
        CPage* page = AddPage(tmpl, "");
        AddLump(page, kLumpRectAnchor, CRect());
        // Without a tag region there must be no string for it either, which is why the trial
        // lambda in the test makes the same check on selections.
        if (selections > 0)
            AddLump(page, kLumpPaperTypeTag, CRect(), 0, 1, selections);
        AddLump(page, kLumpSingleChoice, CRect(), 1, 2, 4);
    }
    // Numbering comes last, when the regions of all templates are in place.
    NumberItems(course.get());
    return course;
}

// One row of the paper type table. abBits and codes are indexed by template, not by the order of
// the trials, and the lambda reads them unchecked, so a row needs an entry for each template it
// declares.
struct AbCase {
    const char* name;
    int templates, selections;
    std::vector<std::string> abBits;  // per template trial t (index t); "fail" = the library refuses
    std::vector<int> codes;           // library code per template when it fails
    int expectResult;
    // Compared only when expectResult is 0; rows that fail leave it empty.
    const char* expectLetter;
    int expectDoubt;
    int expectTemplate;  // the last template tried
};

// Runs the decision against a lambda that plays the recognition library. Trials go from the last
// template down and stop at the first that claims the sheet. With two templates and "01", template
// 1 finds its own bubble B marked and ends the search; with "10" it does not, so template 0 is
// tried and gives "A". Both bubbles or none also end at template 0 with "A", but raise the doubt
// flag. If all trials are refused, the code of the last one tried comes back: codes {3, 1} give 3,
// from template 0.
TEST(PaperType, DecidedByTheAbRegionOverTheTrials) {
    const AbCase cases[] = {
        {"one template, no tag", 1, 0, {""}, {0}, 0, "A", 0, 0},
        {"one template, tag read B", 1, 2, {"01"}, {0}, 0, "B", 0, 0},
        {"one template, tag blank", 1, 2, {"00"}, {0}, 0, "A", 1, 0},
        {"two templates, marked B", 2, 2, {"01", "01"}, {0, 0}, 0, "B", 0, 1},
        {"two templates, marked A", 2, 2, {"10", "10"}, {0, 0}, 0, "A", 0, 0},
        {"two templates, marked A and B", 2, 2, {"11", "11"}, {0, 0}, 0, "A", 1, 0},
        {"two templates, nothing marked", 2, 2, {"00", "00"}, {0, 0}, 0, "A", 1, 0},
        {"own bubble marked on template 1", 2, 1, {"0", "1"}, {0, 0}, 0, "B", 0, 1},
        {"own bubble marked on template 0", 2, 1, {"1", "0"}, {0, 0}, 0, "A", 0, 0},
        {"template 1 refused, 0 read", 2, 2, {"10", "fail"}, {0, 1}, 0, "A", 0, 0},
        {"every template refused", 2, 2, {"fail", "fail"}, {3, 1}, 3, "", 0, 0},
        {"no tag, two templates", 2, 0, {"", ""}, {0, 0}, 0, "A", 0, 0},
    };
    for (const AbCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoursePtr course = AbSubject(c.templates, c.selections);
        // Owns the sheet that the trial hands out as a raw pointer. It lives outside the lambda so
        // the pointer stays valid after the trial returns, but the next successful trial replaces
        // it and frees the previous sheet.
        std::unique_ptr<CSheetResult> result;
        std::vector<int> tried;
        const SheetTrial trial = [&](int t, const CSheetResult** out) {
            tried.push_back(t);
            // A refused trial returns its code before touching the out pointer, so the caller has
            // no new sheet to look at.
            if (c.abBits[t] == "fail")
                return c.codes[t];
            std::vector<std::string> items;
            // Pushing a string for a missing tag would shift the two item strings by one region.
            if (c.selections > 0)
                items.push_back(c.abBits[t]);
            items.push_back("1000");
            items.push_back("0100");
            result = Scripted(items);
            *out = result.get();
            return 0;
        };
        int doubt = 0;
        // No row expects "?", so a successful decision that forgets to set the letter is noticed.
        CString letter = "?";
        EXPECT_EQ(DecidePaperType(doubt, letter, c.templates, course.get(), trial), c.expectResult);
        if (c.expectResult == 0) {
            EXPECT_EQ(letter, c.expectLetter);
        }
        EXPECT_EQ(doubt, c.expectDoubt);
        // Stops the test before front() and back() would be called on an empty vector.
        ASSERT_FALSE(tried.empty());
        EXPECT_EQ(tried.front(), c.templates - 1);  // the last template is tried first
        // Shows where the search ended, which the letter alone does not: in a two-template row
        // that reads "B" it must stop at 1 and never reach template 0.
        EXPECT_EQ(tried.back(), c.expectTemplate);
    }
}

// The strings belong, in order, to the two tags of the first page, the number column of the second
// page and the tag behind it; "-" makes a region unread. In the first call the unread tag is
// skipped and the next one, "01", matches index 1 and gives "B". In the second call both first
// tags are unread and only the last tag is marked B, yet the result is 0 because the number region
// ended that page's search.
TEST(PaperType, UnreadTagIsPassedOverAndTypesAboveTheTagEndThePage) {
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "T");
    CPage* page = AddPage(tmpl, "");
    AddLump(page, kLumpPaperTypeTag, CRect(), 0, 1, 2);  // unread
    AddLump(page, kLumpPaperTypeTag, CRect(), 0, 1, 2);  // read: B
    CPage* second = AddPage(tmpl, "");
    AddLump(second, kLumpExamIdBubbles, CRect(), 0, 1, 10);
    AddLump(second, kLumpPaperTypeTag, CRect(), 0, 1, 2);  // behind a type above the tag
    NumberItems(course.get());
    auto result = Scripted({"-", "01", "0000000000", "10"});
    CString letter;
    EXPECT_EQ(TakeTemplateByAbRegion(result.get(), tmpl, 1, 2, letter), 1);
    EXPECT_EQ(letter, "B");
    auto secondOnly = Scripted({"-", "-", "0000000000", "01"});
    // The first call left "B" here; clearing it lets the last check show that a failed match does
    // not write the letter.
    letter = "";
    EXPECT_EQ(TakeTemplateByAbRegion(secondOnly.get(), tmpl, 1, 2, letter), 0);
    EXPECT_EQ(letter, "");
}

// The result list gets one region per template, holding the letter for the template whose mark was
// found and "-1" for the other. The list is handed in again without being cleared and must still
// have two entries, so a call replaces the old contents instead of adding to them.
TEST(PaperType, ReadAbTypeWritesTheLoadedTemplatesLetter) {
    CoursePtr course = AbSubject(2, 1);
    CTempletDataset dataset;
    CLoadedSheets sheets;
    dataset.loadedSheets = &sheets;
    sheets.templateIndex = 1;
    // The field is a raw pointer, so the sheet is released from its unique_ptr here. The loop
    // below deletes the current sheet itself before it stores another.
    sheets.sheetResult = Scripted({"1", "1000", "0100"}).release();
    CElement* list = CElement::New();
    EXPECT_EQ(ReadAbType(list, &dataset, course.get()), 0);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(static_cast<CLump*>(list->item(0))->GetAnswer(0), "-1");
    EXPECT_EQ(static_cast<CLump*>(list->item(1))->GetAnswer(0), "B");
    // Nothing marked on the loaded template: the first region reads "A".
    sheets.sheetResult->marks[0][0] = 0;
    EXPECT_EQ(ReadAbType(list, &dataset, course.get()), 0);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(static_cast<CLump*>(list->item(0))->GetAnswer(0), "A");
    EXPECT_EQ(static_cast<CLump*>(list->item(1))->GetAnswer(0), "-1");
    list->clear(0);

    // One template: anything but one letter reads "A".
    CoursePtr one = AbSubject(1, 2);
    // The next subject has a single template, so the index has to return to 0 before it is read.
    sheets.templateIndex = 0;
    // One clear mark decides the letter; two marks and no mark both fall back to "A".
    for (const auto& [bits, letter] : {std::pair{"01", "B"}, {"11", "A"}, {"00", "A"}}) {
        delete sheets.sheetResult;
        sheets.sheetResult = Scripted({bits, "1000", "0100"}).release();
        EXPECT_EQ(ReadAbType(list, &dataset, one.get()), 0);
        ASSERT_EQ(list->size(), 1);
        EXPECT_EQ(static_cast<CLump*>(list->item(0))->GetAnswer(0), letter) << bits;
    }
    list->clear(0);
    CElement::Delete(list);
    // Locals are destroyed in reverse order, so sheets goes before dataset. Detaching it keeps the
    // dataset from holding a pointer to a destroyed object.
    dataset.loadedSheets = nullptr;
}

// An elective region over questions 21..23 asking for `count` of them.
struct ElectiveCase {
    const char* name;
    int count, defaultValue;
    std::vector<float> fills;
    // The value is the chosen positions written as decimal digits, counted from 1 within the
    // region, not the question numbers: positions 1 and 3 give 13. In these rows status is 0x10
    // exactly when valid is 0.
    int value, valid, status;
    std::vector<int> digits;
};

// A region with the wrong number of marks still yields a value, flagged as not valid. Surplus
// marks are cut from the end: three marks for two answers give 12. A missing digit comes from the
// default, and in these rows it is the last default digit not already chosen: with default 13, a
// lone 2 becomes 23, but a lone 3 becomes 31. Default 0 supplies a 0, so a lone 2 becomes 20.
TEST(ElectiveChoices, ValuesAndCorrections) {
    const float f = kFilled, b = kBlank;
    const ElectiveCase cases[] = {
        {"1 and 3 of 3", 2, 13, {f, b, f}, 13, 1, 0, {1, 3}},
        {"only 2, default 13", 2, 13, {b, f, b}, 23, 0, 0x10, {2, 3}},
        {"only 3, default 13", 2, 13, {b, b, f}, 31, 0, 0x10, {3, 1}},
        {"only 2, default 0", 2, 0, {b, f, b}, 20, 0, 0x10, {2, 0}},
        {"all three", 2, 13, {f, f, f}, 12, 0, 0x10, {1, 2}},
        {"one of three, 1 and 2 marked", 1, 0, {f, f, b}, 1, 0, 0x10, {1}},
        {"nothing marked takes the default", 2, 12, {b, b, b}, 12, 0, 0x10, {1, 2}},
        // The threshold is the sheet floor (0.4) here, and a value equal to it counts.
        {"value equal to the threshold", 2, 0, {0.45f, 0.4f, 0.1f}, 12, 1, 0, {1, 2}},
    };
    CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    // The last row depends on this value: 0.4 must count as marked next to 0.45 while 0.1 does
    // not. A different default would make that row meaningless, so the test stops here.
    ASSERT_FLOAT_EQ(parms.objective_entry_value, 0.4f);
    for (const ElectiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoursePtr course = MakeCourse();
        CTemplate* tmpl = AddTemplate(course.get(), "T");
        CPage* page = AddPage(tmpl, "");
        CLump* region = AddLump(page, kLumpElectiveTag, CRect(), 21, 1, 3);
        // Questions 21 to 23 have to agree with the three bubbles of the region, since the item
        // numbers expected below come from this range.
        region->SetEndNum(23);
        region->SetAnswerCount(c.count);
        region->SetDefaultValue(c.defaultValue);
        NumberItems(course.get());
        // The bits mark nothing on purpose. The choices expected in the table can then come only
        // from the fill values set on the next line.
        auto result = Scripted({"000"});
        result->fillValues[0] = c.fills;
        int status = 0;
        // Starts with three empty entries; the size check below proves that the reading drops them
        // rather than appending.
        std::vector<ElectiveChoice> out(3);
        ReadElectiveChoices(status, result.get(), tmpl, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].value, c.value);
        EXPECT_EQ(out[0].valid, c.valid);
        EXPECT_EQ(out[0].digits, c.digits);
        EXPECT_EQ(out[0].count, c.count);
        EXPECT_EQ(out[0].itemNumbers, (std::vector<int>{21, 22, 23}));
        EXPECT_EQ(status, c.status);
    }
}

// Twelve marked positions would not fit an int when written side by side. The value stops after
// position 9 at 123456789, because adding 10 would make 12345678910, above the int limit of
// 2147483647. The default is set to that limit so it is covered too.
TEST(ElectiveChoices, ManyPositionsNeverOverflow) {
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "T");
    CLump* region = AddLump(AddPage(tmpl, ""), kLumpElectiveTag, CRect(), 1, 1, 12);
    region->SetAnswerCount(12);
    region->SetDefaultValue(2147483647);
    NumberItems(course.get());
    auto result = Scripted({"111111111111"});
    int status = 0;
    std::vector<ElectiveChoice> out;
    ReadElectiveChoices(status, result.get(), tmpl, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value, 123456789);
    // Null result or template: the list stays as it was.
    ReadElectiveChoices(status, nullptr, tmpl, out);
    EXPECT_EQ(out.size(), 1u);
}

// The lookup answers which position of a region a block of questions fills, and in which choice.
// Question 22 is position 2 of the first region and 2 was chosen, so it gives 2 and choice 0.
// Question 32 is position 2 of the second region, where only 1 and 3 were chosen, so it gives 0
// and -1.
TEST(ElectiveChoices, FindAndPlace) {
    ElectiveChoice one;
    one.value = 2;
    one.count = 1;
    one.digits = {2};
    one.itemNumbers = {21, 22, 23};
    ElectiveChoice two;
    two.value = 13;
    two.count = 2;
    two.digits = {1, 3};
    two.itemNumbers = {31, 32, 33};
    const std::vector<ElectiveChoice> choices = {one, two};
    struct {
        // Picks among the chosen digits when the block covers the whole region: index 1 of {1, 3}
        // gives 3. Index 2 is past the end and gives 0, though the choice is still reported.
        int answerIndex;
        std::vector<int> itemNos;
        int expect, expectChoice;
    } cases[] = {
        {0, {22}, 2, 0},  {0, {21}, 0, -1},        {0, {33}, 3, 1},
        {0, {32}, 0, -1}, {1, {31, 32, 33}, 3, 1}, {2, {31, 32, 33}, 0, 1},  // past the digits: none
        {0, {99}, 0, -1}, {-1, {21}, 0, -1},       {0, {}, 0, -1},
    };
    for (const auto& c : cases) {
        // Reset for each row, since an unmatched lookup is expected to leave or return -1.
        int choice = -1;
        EXPECT_EQ(FindElectiveChoice(choices, c.answerIndex, c.itemNos, choice), c.expect)
            << "answer " << c.answerIndex << " first " << (c.itemNos.empty() ? 0 : c.itemNos[0]);
        EXPECT_EQ(choice, c.expectChoice);
    }
    // The last parameter needs an int it can write to. The temporary unique_ptr lives until the
    // end of the full expression, so the reference holds during the call.
    EXPECT_EQ(FindElectiveChoice({}, 0, {22}, *std::make_unique<int>(0)), 0);

    // Three questions answered in one region, two answers each: the chosen
    // third block gets the answers.
    std::vector<CString> target = {"X", "#", "#", "#", "#", "#", "#"};
    // Digit index 1 of the second choice is 3. The answers start after the "X" at index 1 and each
    // block takes two, so the third block begins at 1 + 2 * 2 = 5 and fills 5 and 6.
    EXPECT_EQ(PlaceElectiveAnswers(1, 1, choices, {31, 32, 33}, {"A", "B"}, target), 3);
    EXPECT_EQ(target, (std::vector<CString>{"X", "#", "#", "#", "#", "A", "B"}));
    // Question 21 is position 1, but the first choice holds only 2, so nothing is placed and the
    // result is 0.
    std::vector<CString> untouched = {"#", "#"};
    EXPECT_EQ(PlaceElectiveAnswers(0, 0, choices, {21}, {"C"}, untouched), 0);
    EXPECT_EQ(untouched, (std::vector<CString>{"#", "#"}));
}

// A page with an 8-column admission block (digits 0..9).
CLump* AddAdmissionBlock(CPage* page, int columns) {
    CLump* block = AddLump(page, kLumpExamIdBubbles, CRect(), 0, columns, 10);
    // Gives bubble d of a column the character d, so a string from Digit(d) reads as that digit.
    // Each column takes one scripted string.
    block->SetAnswerString("0,1,2,3,4,5,6,7,8,9");
    return block;
}

// Builds a column with a single mark: Digit(4) is "0000100000". The index is not checked, so d
// must be 0 to 9.
std::string Digit(int d) {
    std::string bits(10, '0');
    bits[d] = '1';
    return bits;
}

// A blank column becomes "." so later digits keep their places. A column with two marks writes
// both digits, lowest first, which makes the number one character longer (202761214) and sets
// single to 0. A blank column alone leaves single at 1.
TEST(AdmissionNumber, BubbleColumns) {
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "T");
    CPage* first = AddPage(tmpl, "");
    AddLump(first, kLumpRectAnchor, CRect());
    AddAdmissionBlock(first, 8);
    CPage* second = AddPage(tmpl, "");
    AddAdmissionBlock(second, 2);  // a later page's admission regions are not read
    NumberItems(course.get());
    std::string both(10, '0');
    both[2] = both[7] = '1';
    struct {
        const char* name;
        std::vector<std::string> columns;
        const char* expect;
        int single;
    } cases[] = {
        {"all read",
         {Digit(2), Digit(0), Digit(2), Digit(6), Digit(1), Digit(2), Digit(1), Digit(4)},
         "20261214",
         1},
        {"third column blank",
         {Digit(2), Digit(0), std::string(10, '0'), Digit(6), Digit(1), Digit(2), Digit(1), Digit(4)},
         "20.61214",
         1},
        {"2 and 7 in one column",
         {Digit(2), Digit(0), both, Digit(6), Digit(1), Digit(2), Digit(1), Digit(4)},
         "202761214",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> items = c.columns;
        // These two strings feed the block on the second page. If it were read, the numbers would
        // end in 99.
        items.push_back(Digit(9));
        items.push_back(Digit(9));
        auto result = Scripted(items);
        // Differs from both expected values, so the check fails if the call does not set it.
        int single = -1;
        // No barcode module: bubble numbers are still read.
        EXPECT_EQ(ReadAdmissionNumber(single, result.get(), tmpl, nullptr), c.expect);
        EXPECT_EQ(single, c.single);
    }
    int single = -1;
    EXPECT_EQ(ReadAdmissionNumber(single, nullptr, tmpl, nullptr), "");
    EXPECT_EQ(single, 1);
}

// Letters, digits, "-" and "_" pass in these rows; separators, quotes, tabs, an empty text and
// names made only of dots do not.
TEST(AdmissionNumber, AcceptableCodeTexts) {
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"20261214", true}, {"A-1029_x", true}, {"", false},     {".", false},    {"..", false},
        {"../x", false},    {"a/b", false},     {"a\\b", false}, {"12,3", false}, {"1;2", false},
        {"a?b", false},     {"a\"b", false},    {"a'b", false},  {"a\tb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptableAdmission(c.text), c.ok) << c.text;
    // The length limit lies somewhere from 64 to 79 characters; these two checks do not fix the
    // exact number.
    EXPECT_TRUE(IsAcceptableAdmission(CString('7', 64)));
    EXPECT_FALSE(IsAcceptableAdmission(CString('7', 80)));
}

// Page bubbles are read as binary with the first bubble highest: "101" is 4 + 1 = 5 and "110" is 4
// + 2 = 6. The return value is 0 for success, 1 for a page number failure, 2 for an admission
// failure and 3 for a missing result. Reading stops at the first failure, so the row with a blank
// admission column keeps code 5 but never gets the 6 of the second page.
TEST(PageCodes, PageNumberRegionsAndBubbleAdmissions) {
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "T");
    CPage* first = AddPage(tmpl, "");
    AddLump(first, kLumpPageNumber, CRect(), 0, 1, 3);
    AddAdmissionBlock(first, 2);
    CPage* second = AddPage(tmpl, "");
    AddLump(second, kLumpPageNumber, CRect(), 0, 1, 3);
    NumberItems(course.get());
    struct {
        const char* name;
        std::vector<std::string> items;
        int expect;
        std::vector<int> codes;
        std::vector<CString> admissions;
    } cases[] = {
        {"101 and 110", {"101", Digit(4), Digit(2), "110"}, 0, {5, 6}, {"42"}},
        {"no page bubble marked", {"000", Digit(4), Digit(2), "110"}, 1, {}, {}},
        {"blank admission column", {"101", Digit(4), std::string(10, '0'), "110"}, 2, {5}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = Scripted(c.items);
        // Old contents in both lists show that they are emptied even when the call fails.
        std::vector<CString> admissions = {"stale"};
        std::vector<int> codes = {99};
        EXPECT_EQ(ReadPageCodesAndAdmissions(result.get(), tmpl, nullptr, admissions, codes), c.expect);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(admissions, c.admissions);
    }
    std::vector<CString> admissions;
    std::vector<int> codes;
    EXPECT_EQ(ReadPageCodesAndAdmissions(nullptr, tmpl, nullptr, admissions, codes), 3);
    // A barcode region without a barcode module is an admission failure.
    AddLump(second, kLumpExamIdBarcode, CRect(), 0, 1, 0);
    auto result = Scripted({"101", Digit(4), Digit(2), "110", "0"});
    EXPECT_EQ(ReadPageCodesAndAdmissions(result.get(), tmpl, nullptr, admissions, codes), 2);
}

}  // namespace

namespace {

// Holds the scripted barcode library open for one test and closes it at the end of the scope. The
// same handle serves the code under test and the two control functions, so both work on the same
// counters.
struct FakeModule {
    // The relative path needs the library in the working directory. RTLD_LOCAL keeps its symbols
    // out of the program's global scope; otherwise the lookup through the program's own handle in
    // the test below could find the export.
    void* handle = dlopen("./libscan_fake_barcode.so", RTLD_NOW | RTLD_LOCAL);
    ~FakeModule() {
        if (handle)
            dlclose(handle);
    }
    // The cast must agree with the extern "C" signature, and the handle must have been checked
    // first. The mode stays in force until the next call.
    void Script(int mode) const { reinterpret_cast<void (*)(int)>(dlsym(handle, "FakeBarcodeScript"))(mode); }
    int Overlaps() const { return reinterpret_cast<int (*)()>(dlsym(handle, "FakeBarcodeOverlaps"))(); }
};

// Mode 0 claims 40 characters, but the text ends at its NUL after "12345". Mode 1 has no NUL and a
// length of 200, so it is refused as an admission failure (2). Mode 2 finds no barcode, which
// gives an empty number but is not a failure (0).
TEST(BarcodeModule, ItsRecordIsTrustedOnlyAsFarAsTheTextReaches) {
    FakeModule fake;
    ASSERT_NE(fake.handle, nullptr) << dlerror();
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "T");
    CPage* page = AddPage(tmpl, "");
    AddLump(page, kLumpExamIdBarcode, CRect(), 0, 1, 0);
    NumberItems(course.get());
    auto result = Scripted({""});
    // Gives the barcode region a white picture 30 wide and 20 high. The fake never looks at the
    // pixels, so only the mode decides the outcome.
    result->itemImages[0] = cv::Mat(20, 30, CV_8U, cv::Scalar(255));
    struct {
        int mode;
        const char* expect;
        int read;
    } cases[] = {{0, "12345", 0}, {1, "", 2}, {2, "", 0}};
    for (const auto& c : cases) {
        fake.Script(c.mode);
        int single = 0;
        EXPECT_EQ(ReadAdmissionNumber(single, result.get(), tmpl, fake.handle), c.expect)
            << "mode " << c.mode;
        std::vector<CString> admissions;
        std::vector<int> codes;
        EXPECT_EQ(ReadPageCodesAndAdmissions(result.get(), tmpl, fake.handle, admissions, codes), c.read)
            << "mode " << c.mode;
    }
    // A module without the export reads nothing.
    void* self = dlopen(nullptr, RTLD_NOW);
    int single = 0;
    EXPECT_EQ(ReadAdmissionNumber(single, result.get(), tmpl, self), "");
    std::vector<CString> admissions;
    std::vector<int> codes;
    // A missing export counts as an admission failure, just like having no module at all.
    EXPECT_EQ(ReadPageCodesAndAdmissions(result.get(), tmpl, self, admissions, codes), 2);
    dlclose(self);
}

// Three threads, the main one included, make 20 calls each on one shared sheet. The fake sleeps a
// millisecond inside each call and counts an entry while another call is still inside, so a
// missing lock around the module would very likely show up as an overlap.
TEST(BarcodeModule, NeverCalledFromTwoThreadsAtOnce) {
    FakeModule fake;
    ASSERT_NE(fake.handle, nullptr) << dlerror();
    fake.Script(0);
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "T");
    AddLump(AddPage(tmpl, ""), kLumpExamIdBarcode, CRect(), 0, 1, 0);
    NumberItems(course.get());
    auto result = Scripted({""});
    result->itemImages[0] = cv::Mat(20, 30, CV_8U, cv::Scalar(255));
    auto read = [&] {
        for (int i = 0; i < 20; ++i) {
            int single = 0;
            EXPECT_EQ(ReadAdmissionNumber(single, result.get(), tmpl, fake.handle), "12345");
        }
    };
    std::thread a(read), b(read);
    read();
    // Both threads must be finished before the counter is read, and before the locals that the
    // lambda captured by reference go away.
    a.join();
    b.join();
    EXPECT_EQ(fake.Overlaps(), 0);
}

}  // namespace
