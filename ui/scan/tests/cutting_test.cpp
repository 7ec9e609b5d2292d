// Result values, status bits and cut files of a sheet from scripted results.
#include <gtest/gtest.h>

#include <filesystem>

#include "ScriptedSheet.h"
#include "ui/scan/SheetCutting.h"
#include "ui/scan/SheetIdentification.h"

namespace {

// One region of a scripted sheet. The limits stay 0 unless given, and 0 as the upper limit means
// no limit: the value 15 passes with it.
struct Region {
    int type, items, options;
    int lower = 0, upper = 0;
};

// Items run on across the regions in the order of the list, so an entry's index is the item number
// in the whole sheet. The digits use the same index and need empty entries for the items before
// the one meant; the list may end early.
struct ReadCase {
    const char* name;
    std::vector<Region> regions;
    std::vector<std::string> items;        // mark bits per item ("" for whole and digit items)
    std::vector<std::vector<int>> digits;  // digit values per item, where given
    int statusIn;
    const char* result;
    int status;
};

// Items are joined by "_" and a blank one reads ".". In the first case "1000", "0000" and "0010"
// give A, "." and C, and the digits 1 and 5 give 15, so the text is A_._C_15. Absent and violation
// marks change the status but add nothing to the text.
TEST(ResultValues, ReadingRulesAndEndRules) {
    const Region single{kLumpSingleChoice, 3, 4}, multiple{kLumpMultipleChoice, 1, 4};
    const Region absent{kLumpAbsentTag, 1, 1}, violation{kLumpViolationTag, 1, 1};
    // The second figure takes two items of two digits up to 20. With 2 and 5 the value 25 is over
    // the limit and reads -1, while 0 and 3 stay 03. A value that was already used, as in 07 and
    // 07, reads -1 the second time.
    const Region figure{kLumpScoreDigits, 1, 2}, limited{kLumpScoreDigits, 2, 2, 0, 20};
    const Region subjective{kLumpSubjective, 1, 0};
    const Region decimal{kLumpDecimalScore, 1, 4}, enumerated{kLumpEnumeratedScore, 1, 4};
    // The end rules work on the status bits. Absent outranks violation and clears the paper-type
    // bit, so 0x20 becomes 0x01. A blank sheet swaps the borderline bit for the blank bit and
    // keeps the elective one: 0x18 is 0x10 + 0x08 and ends as 0x10 + 0x04, or 0x14. An unmarked
    // score region is borderline, not blank.
    const ReadCase cases[] = {
        {"answers and a figure eight",
         {single, figure},
         {"1000", "0000", "0010", ""},
         {{}, {}, {}, {1, 5}},
         0,
         "A_._C_15",
         0x08},
        {"nothing marked is blank only",
         {single, multiple},
         {"0000", "0000", "0000", "0000"},
         {},
         0,
         "._._._.",
         0x04},
        {"only subjective regions", {subjective}, {""}, {}, 0, ".", 0x04},
        {"two marks in a single choice", {single}, {"1100", "0100", "0001"}, {}, 0, "AB_B_D", 0x08},
        {"several marks in a multiple choice", {multiple}, {"1011"}, {}, 0, "ACD", 0},
        {"absent and violation",
         {absent, violation, single},
         {"1", "1", "1000", "0100", "0010"},
         {},
         0,
         "A_B_C",
         0x01},
        {"absent clears the paper-type doubt",
         {absent, single},
         {"1", "1000", "0100", "0010"},
         {},
         0x20,
         "A_B_C",
         0x01},
        {"violation", {violation, single}, {"1", "1000", "0100", "0010"}, {}, 0, "A_B_C", 0x02},
        {"an unread digit", {figure}, {""}, {{1, -1}}, 0, "1-1", 0x08},
        {"a repeated value under limits", {limited}, {"", ""}, {{0, 7}, {0, 7}}, 0, "07_-1", 0x08},
        {"a value past the upper limit", {limited}, {"", ""}, {{2, 5}, {0, 3}}, 0, "-1_03", 0x08},
        {"an unmarked decimal score is not blank", {decimal}, {"0000"}, {}, 0, "A", 0x08},
        {"an unmarked enumerated score is not blank", {enumerated}, {"0000"}, {}, 0, "0", 0x08},
        {"two marks in an enumerated score", {enumerated}, {"0110"}, {}, 0, "0", 0x08},
        {"a marked enumerated score",
         {enumerated, single},
         {"0010", "1000", "0100", "0010"},
         {},
         0,
         "C_A_B_C",
         0},
        {"blank clears the borderline bit of an elective",
         {single},
         {"0000", "0000", "0000"},
         {},
         0x18,
         "._._.",
         0x14},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoursePtr course = MakeCourse();
        CTemplate* tmpl = AddTemplate(course.get(), "T");
        CPage* page = AddPage(tmpl, "");
        for (const Region& r : c.regions) {
            CLump* lump = AddLump(page, r.type, CRect(), 1, r.items, r.options);
            // The label is picked by the index of the marked option, so "0010" reads C.
            lump->SetAnswerString("A,B,C,D");
            lump->SetLowerLimitValue(r.lower);
            lump->SetUpperLimitValue(r.upper);
        }
        // Has to follow the last AddLump, because the first item numbers are the regions' way into
        // the result.
        NumberItems(course.get());
        auto result = Scripted(c.items);
        // Replaces the empty digit list Scripted made for the item; there must be at least as many
        // items as digit lists.
        for (size_t i = 0; i < c.digits.size(); ++i)
            result->digitValues[i] = c.digits[i];
        CString stuResult;
        int status = c.statusIn;
        std::vector<ElectiveChoice> electives;
        // The cut is virtual, so the root need not exist and the items need no images. The status
        // goes in with the case's starting bits and comes out changed.
        EXPECT_EQ(SaveCutImages(&stuResult, &status, result.get(), tmpl, "1001", "/nonexistent", electives,
                                "", 1, ImageOutputSettings(), "001"),
                  1);
        EXPECT_EQ(stuResult, c.result);
        EXPECT_EQ(status, c.status);
        // None of the regions is an elective one, so the list stays empty and reads ".".
        EXPECT_EQ(ElectiveOptionsText(electives), ".");
    }
}

// Some states hide others. In 0x0C the blank bit 0x04 hides the borderline bit 0x08, and in 0x28
// the paper-type bit 0x20 does so. Others stand side by side: 0x1A is 0x10 + 0x08 + 0x02 and sets
// the option, mult and discipline columns. The counters follow the columns, one up for each column
// set.
TEST(ResultValues, StatusColumns) {
    struct {
        int status;
        const char* columns;  // null, mult, absent, discipline, option, ab
        RecognitionCounters counted;
    } cases[] = {
        {0x00, "000000", {}},
        {0x0C, "100000", {0, 1, 0, 0, 0, 0, 0, 0}},
        {0x08, "010000", {1, 0, 0, 0, 0, 0, 0, 0}},
        {0x28, "000001", {0, 0, 0, 0, 1, 0, 0, 0}},
        {0x01, "001000", {0, 0, 1, 0, 0, 0, 0, 0}},
        {0x1A, "010110", {1, 0, 0, 1, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        CString n, m, a, d, o, ab;
        // Made anew for each case, as the counters add up over calls.
        RecognitionCounters counters;
        EXPECT_EQ(StatusColumns(n, m, a, d, o, ab, c.status, "", "", "", &counters), 1);
        EXPECT_EQ(n + m + a + d + o + ab, c.columns) << "status " << c.status;
        EXPECT_EQ(counters.borderline, c.counted.borderline) << "status " << c.status;
        EXPECT_EQ(counters.blank, c.counted.blank);
        EXPECT_EQ(counters.absent, c.counted.absent);
        EXPECT_EQ(counters.violation, c.counted.violation);
        EXPECT_EQ(counters.abBorderline, c.counted.abBorderline);
        EXPECT_EQ(counters.electiveBorderline, c.counted.electiveBorderline);
        // The counters are optional, and the return value is the same without them.
        EXPECT_EQ(StatusColumns(n, m, a, d, o, ab, c.status, "", "", "", nullptr), 1);
    }
}

// Several bits may be set but one text is shown. Paper type comes before absent (0x21), violation
// before elective and borderline (0x1A), elective before borderline (0x18), and blank before
// borderline (0x0C).
TEST(ResultValues, StatusTextTakesTheFirstStateThatApplies) {
    struct {
        int status;
        const char* text;
    } cases[] = {
        {0x00, "正常"}, {0x0C, "空白"}, {0x08, "臨界"}, {0x18, "選臨"},
        {0x1A, "違紀"}, {0x01, "缺考"}, {0x21, "AB卷"}, {0x04, "空白"},
    };
    for (const auto& c : cases) {
        CString n, m, a, d, o, ab;
        StatusColumns(n, m, a, d, o, ab, c.status, "", "", "", nullptr);
        // The arguments are in another order than in StatusColumns, and as they are all strings a
        // swap would still compile.
        EXPECT_EQ(StatusText(ab, a, d, n, m, o), CString(c.text)) << "status " << c.status;
    }
}

// Each chain is one item with four options, two on either page. With the floor at 0.4, a fill of
// 0.35 does not count in a single choice and 0.45 does; the latter is the third option overall, so
// the answer is C. Two marks give AC for both choice types, but only the multiple choice calls
// that normal.
TEST(ResultValues, ReviewReadingFlagsEachItem) {
    // Fill values are set per test so that the thresholds of chained regions
    // decide; the sheet floor is (0 + 1) * 0.4.
    struct {
        const char* name;
        int type;
        std::vector<float> first, second;  // item 0 of the region and of its continuation
        const char* text;
        int normal;
    } cases[] = {
        // 614 takes the smaller of (max - single gap) and the floor: 0.35 counts.
        {"enumerated, below the floor but near the maximum",
         kLumpEnumeratedScore,
         {0.05f, 0.35f},
         {0.3f, 0.05f},
         "0",
         0},
        {"enumerated, one mark over both", kLumpEnumeratedScore, {0.05f, 0.05f}, {0.9f, 0.05f}, "C", 1},
        {"enumerated, nothing", kLumpEnumeratedScore, {0.05f, 0.05f}, {0.05f, 0.05f}, "0", 0},
        // 609 and 610 take the floor, no maximum.
        {"single, one over the floor", kLumpSingleChoice, {0.05f, 0.35f}, {0.45f, 0.05f}, "C", 1},
        {"single, two marks", kLumpSingleChoice, {0.9f, 0.05f}, {0.9f, 0.05f}, "AC", 0},
        {"single, nothing", kLumpSingleChoice, {0.05f, 0.05f}, {0.05f, 0.05f}, ".", 0},
        {"multiple, two marks", kLumpMultipleChoice, {0.9f, 0.05f}, {0.9f, 0.05f}, "AC", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoursePtr course = MakeCourse();
        CTemplate* tmpl = AddTemplate(course.get(), "T");
        CLump* first = AddLump(AddPage(tmpl, ""), c.type, CRect(), 1, 1, 2);
        CLump* second = AddLump(AddPage(tmpl, ""), c.type, CRect(), 1, 1, 2);
        first->SetAnswerString("A,B,C,D");
        second->SetAnswerString("C,D");
        first->SetNextLump(second);
        second->SetFrontLump(first);
        NumberItems(course.get());
        auto result = Scripted({"00", "00"});
        // Replaces only the fills. The marks stay 0 from the script, so any answer that comes out
        // was decided by the fill values and the thresholds.
        result->fillValues = {c.first, c.second};
        CElement list;
        ASSERT_EQ(ReadAnswersForReview(&list, result.get(), tmpl), 1);
        // The chain gives one entry; its answer and its flag are kept on the first region.
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(first->GetAnswer(0), c.text);
        EXPECT_EQ(first->GetIsNormal(0), c.normal);
        list.clear(0);
    }
    // Decimal scores keep a digit per part; figure-eight values are checked.
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "T");
    CPage* page = AddPage(tmpl, "");
    CLump* tens = AddLump(page, kLumpDecimalScore, CRect(), 1, 1, 3);
    CLump* units = AddLump(page, kLumpDecimalScore, CRect(), 1, 1, 3);
    tens->SetAnswerString("0,1,2");
    units->SetAnswerString("0,5,9");
    tens->SetNextLump(units);
    units->SetFrontLump(tens);
    CLump* figure = AddLump(page, kLumpScoreDigits, CRect(), 1, 2, 1);
    figure->SetUpperLimitValue(9);
    NumberItems(course.get());
    // Items 0 and 1 are the two parts of the decimal score, 2 and 3 the figure's. The units part
    // has two marks, which makes the whole score not normal, and that flag sits on the tens
    // region.
    auto result = Scripted({"010", "110", "", ""});
    result->digitValues[2] = {4};
    result->digitValues[3] = {4};
    CElement list;
    ASSERT_EQ(ReadAnswersForReview(&list, result.get(), tmpl), 1);
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(tens->GetAnswer(0), "1");
    EXPECT_EQ(units->GetAnswer(0), "0");
    EXPECT_EQ(tens->GetIsNormal(0), 0);
    EXPECT_EQ(figure->GetAnswer(0), "4");
    EXPECT_EQ(figure->GetIsNormal(0), 1);
    // The figure's second 4 repeats its first, so it is turned into -1 and flagged.
    EXPECT_EQ(figure->GetAnswer(1), "-1");
    EXPECT_EQ(figure->GetIsNormal(1), 0);
    list.clear(0);
    EXPECT_EQ(ReadAnswersForReview(&list, nullptr, tmpl), 0);
}

// Good names give a file under centre and admission, with blanks around the number trimmed; names
// with a separator, dots alone or nothing at all fail with 0.
TEST(ResultValues, CutsAreWrittenWhereTheyBelongOrTheSheetFails) {
    TempFolder dir("scan-cuts");
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "T");
    CLump* region = AddLump(AddPage(tmpl, ""), kLumpSubjective, CRect(), 1, 1, 0);
    region->SetImageNumber(3);
    NumberItems(course.get());
    auto result = Scripted({""});
    result->itemImages[0] = cv::Mat(40, 60, CV_8U, cv::Scalar(200));
    const ImageOutputSettings png{"png", -1};
    struct {
        const char* admission;
        const char* centre;
        int expect;
        const char* file;
    } cases[] = {{"1001", "001", 1, "001/1001/3.png"}, {" 1002 ", "002", 1, "002/1002/3.png"},
                 {"../x", "001", 0, nullptr},          {"..", "001", 0, nullptr},
                 {"1003", "a/b", 0, nullptr},          {"", "001", 0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.admission);
        CString stuResult;
        int status = 0;
        std::vector<ElectiveChoice> electives;
        EXPECT_EQ(SaveCutImages(&stuResult, &status, result.get(), tmpl, c.admission, dir.path.string(),
                                electives, "", 0, png, c.centre),
                  c.expect);
        if (c.file) {
            EXPECT_TRUE(std::filesystem::exists(dir.path / c.file));
        }
    }
    // Only the two good sheets wrote anything.
    int files = 0;
    // Counted over the whole root after all cases, so a file written to a wrong place would show
    // here too.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);
    // A cut that cannot be written fails the sheet.
    CString stuResult;
    int status = 0;
    std::vector<ElectiveChoice> electives;
    // A device file cannot hold a folder, so making the cut folder fails whatever rights the test
    // runs with.
    EXPECT_EQ(SaveCutImages(&stuResult, &status, result.get(), tmpl, "1001", "/dev/null/cuts", electives, "",
                            0, png, "001"),
              0);
}

// The first path that is not empty decides, whatever follows it, and upper or lower case in its
// ending makes no difference. TIFF pages give png with -1 and JPEG pages give jpg with 2; other
// endings keep the fallback. A dot in a folder name does not count as an ending, so "/a.jpg/p1"
// falls back as well.
TEST(ResultValues, OutputSettingsFollowTheFirstPage) {
    // Values that no rule yields, so a result of bmp and 7 can only be the fallback.
    const ImageOutputSettings fallback{"bmp", 7};
    struct {
        const char* pages;
        const char* format;
        int compression;
    } cases[] = {
        {"/a/p1.TIF;/a/p2.jpg", "png", -1},
        {"/a/p1.tiff", "png", -1},
        {"/a/p1.jpeg", "jpg", 2},
        {"C:\\scan\\P1.JPG", "jpg", 2},
        {"/a/p1.png", "bmp", 7},
        {"/a.jpg/p1", "bmp", 7},
        {";;/a/p1.jpg", "jpg", 2},
        {"", "bmp", 7},
    };
    for (const auto& c : cases) {
        const ImageOutputSettings s = ImageOutputForPages(c.pages, fallback);
        EXPECT_EQ(s.format, c.format) << c.pages;
        EXPECT_EQ(s.compression, c.compression) << c.pages;
    }
}

// Releasing frees what the dataset holds and deleting then frees the record itself, so the two
// calls belong in this order.
TEST(ResultValues, DeletingAReleasedDatasetFreesTheRecord) {
    auto* dataset = new CTempletDataset;
    // Long enough not to fit inside the string object, so its text has heap memory of its own that
    // is lost unless the string is destroyed with the record.
    dataset->folderPath = L"/some/folder/with/a/long/name/that/lives/on/the/heap/anyway";
    dataset->templateCount = 1;
    // The array has as many entries as templateCount says; the two must agree.
    dataset->templates = NewDatasetTemplates(1);
    releasing_dataset(dataset);
    DeleteTempletDataset(dataset);  // the leak checker sees what would be left
    DeleteTempletDataset(nullptr);
}

}  // namespace
