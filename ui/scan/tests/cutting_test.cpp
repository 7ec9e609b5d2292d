// Result values, status bits and cut files of a sheet from scripted results.
#include <gtest/gtest.h>

#include <filesystem>

#include "ScriptedSheet.h"
#include "ui/scan/SheetCutting.h"
#include "ui/scan/SheetIdentification.h"

namespace {

struct Region {
    int type, items, options;
    int lower = 0, upper = 0;
};

struct ReadCase {
    const char* name;
    std::vector<Region> regions;
    std::vector<std::string> items;        // mark bits per item ("" for whole and digit items)
    std::vector<std::vector<int>> digits;  // digit values per item, where given
    int statusIn;
    const char* result;
    int status;
};

TEST(ResultValues, ReadingRulesAndEndRules) {
    const Region single{kLumpSingleChoice, 3, 4}, multiple{kLumpMultipleChoice, 1, 4};
    const Region absent{kLumpAbsentTag, 1, 1}, violation{kLumpViolationTag, 1, 1};
    const Region figure{kLumpScoreDigits, 1, 2}, limited{kLumpScoreDigits, 2, 2, 0, 20};
    const Region subjective{kLumpSubjective, 1, 0};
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
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoursePtr course = MakeCourse();
        CTemplate* tmpl = AddTemplate(course.get(), "T");
        CPage* page = AddPage(tmpl, "");
        for (const Region& r : c.regions) {
            CLump* lump = AddLump(page, r.type, CRect(), 1, r.items, r.options);
            lump->SetAnswerString("A,B,C,D");
            lump->SetLowerLimitValue(r.lower);
            lump->SetUpperLimitValue(r.upper);
        }
        NumberItems(course.get());
        auto result = Scripted(c.items);
        for (size_t i = 0; i < c.digits.size(); ++i)
            result->digitValues[i] = c.digits[i];
        CString stuResult;
        int status = c.statusIn;
        std::vector<ElectiveChoice> electives;
        EXPECT_EQ(SaveCutImages(&stuResult, &status, result.get(), tmpl, "1001", "/nonexistent", electives,
                                "", 1, ImageOutputSettings(), "001"),
                  1);
        EXPECT_EQ(stuResult, c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ElectiveOptionsText(electives), ".");
    }
}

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
        RecognitionCounters counters;
        EXPECT_EQ(StatusColumns(n, m, a, d, o, ab, c.status, "", &counters), 1);
        EXPECT_EQ(n + m + a + d + o + ab, c.columns) << "status " << c.status;
        EXPECT_EQ(counters.borderline, c.counted.borderline) << "status " << c.status;
        EXPECT_EQ(counters.blank, c.counted.blank);
        EXPECT_EQ(counters.absent, c.counted.absent);
        EXPECT_EQ(counters.violation, c.counted.violation);
        EXPECT_EQ(counters.abBorderline, c.counted.abBorderline);
        EXPECT_EQ(counters.electiveBorderline, c.counted.electiveBorderline);
        EXPECT_EQ(StatusColumns(n, m, a, d, o, ab, c.status, "", nullptr), 1);
    }
}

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
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);
    // A cut that cannot be written fails the sheet.
    CString stuResult;
    int status = 0;
    std::vector<ElectiveChoice> electives;
    EXPECT_EQ(SaveCutImages(&stuResult, &status, result.get(), tmpl, "1001", "/dev/null/cuts", electives, "",
                            0, png, "001"),
              0);
}

TEST(ResultValues, OutputSettingsFollowTheFirstPage) {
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

TEST(ResultValues, DeletingAReleasedDatasetFreesTheRecord) {
    auto* dataset = new CTempletDataset;
    dataset->folderPath = L"/some/folder/with/a/long/name/that/lives/on/the/heap/anyway";
    dataset->templateCount = 1;
    dataset->templates = NewDatasetTemplates(1);
    releasing_dataset(dataset);
    DeleteTempletDataset(dataset);  // the leak checker sees what would be left
    DeleteTempletDataset(nullptr);
}

}  // namespace
