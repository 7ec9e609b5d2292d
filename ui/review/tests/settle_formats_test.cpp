// The rows, log texts and page names a settled exception sheet leaves.
#include <gtest/gtest.h>

#include "ui/review/SettleFormats.h"

namespace {

TEST(SettleFormats, ReplaceCommaFieldKeepsEmptyFieldsInPlace) {
    struct Case {
        const char* text;
        int index;
        const char* value;
        const char* out;
    };
    // Fields count from zero and empty ones count too: in "a,,c,,e" index 3 is the second empty
    // field. An index outside the row changes nothing, and an empty text has no field 0 to
    // replace.
    for (const Case& c : {Case{"a,b,c", 1, "X", "a,X,c"},
                          {"a,,c,,e", 3, "1", "a,,c,1,e"},
                          {"a,b,c", 3, "X", "a,b,c"},
                          {"a,b,c", -1, "X", "a,b,c"},
                          {"a,b,c", 0, "", "a,b,c"},
                          {"", 0, "X", ""}}) {
        CString text = c.text;
        ReplaceCommaField(&text, c.index, c.value);
        EXPECT_EQ(text, CString(c.out)) << c.text << " " << c.index;
    }
}

TEST(SettleFormats, AbsentAndViolationEditsOfTheRest) {
    // Each part between underscores becomes one dot whatever its length, so BC gives a single dot
    // and the number of questions stays the same.
    EXPECT_EQ(AbsentAnswers("A_BC_D"), CString("._._."));
    EXPECT_EQ(AbsentAnswers("A__D"), CString("._._."));
    CString rest = "A_B_C,/s/x_A.jpg,0,0,0,0,0,0,0";
    ReplaceCommaField(&rest, 0, AbsentAnswers("A_B_C"));
    // Field 0 holds the answers and field 5 is the absent flag, the same two fields that
    // AdjustRest changes for an absent sheet.
    ReplaceCommaField(&rest, 5, "1");
    EXPECT_EQ(rest, CString("._._.,/s/x_A.jpg,0,0,0,1,0,0,0"));
}

TEST(SettleFormats, EachActionChangesOnlyItsFields) {
    const CString rest = "A_B_C,D:\\s\\1_A.jpg,x,0,0,0,0,0,0";
    // Backslashes in the path are turned even when nothing else changes. Absent blanks the answers
    // and sets field 5, while Violation keeps the answers and sets field 6.
    EXPECT_EQ(AdjustRest(rest, SettleAction::Normal), CString("A_B_C,D:/s/1_A.jpg,x,0,0,0,0,0,0"));
    EXPECT_EQ(AdjustRest(rest, SettleAction::Absent), CString("._._.,D:/s/1_A.jpg,x,0,0,1,0,0,0"));
    EXPECT_EQ(AdjustRest(rest, SettleAction::Violation), CString("A_B_C,D:/s/1_A.jpg,x,0,0,0,1,0,0"));
}

TEST(SettleFormats, GoldenRowsAndLogTexts) {
    // A run of slashes shrinks to one, in each path of the list.
    EXPECT_EQ(SlashPath("D:\\scan\\\\a.jpg;x//y"), CString("D:/scan/a.jpg;x/y"));
    // Commas part the columns and semicolons the pages of a sheet, so a question mark parts the
    // two sheets that share one column.
    EXPECT_EQ(DuplicateErrorRow("C:\\s\\a.jpg", "/t//b.jpg", "1"), CString("2,C:/s/a.jpg?/t/b.jpg,1"));
    EXPECT_EQ(DuplicateListRow("42", "a", "b", "0"), CString("42,2,a?b,0"));
    std::tm t{};
    // std::tm counts years from 1900 and months from zero, so January is 0. LogTime puts both
    // right and pads nothing with zeros.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 9;
    const CString time = LogTime(t);
    EXPECT_EQ(time, CString("2026/1/5 7:3:9"));
    EXPECT_EQ(LogRow("1", "a;b", 0, time), CString("1,a;b,0,2026/1/5 7:3:9"));
    EXPECT_EQ(LogRowPair("2", "a", "b", 1, time), CString("2,a?b,1,2026/1/5 7:3:9"));
}

TEST(SettleFormats, ResultRowHasFourteenValuesAndRefusesCommas) {
    std::vector<CString> f;
    CString error;
    ASSERT_TRUE(
        BuildResultRow("1001", "Ann", "A_B,/s/a.jpg;/s/b.jpg,,0,0,0,0,,0", 0, "opt", "sk", &f, &error));
    // Admission number and name, the nine fields of the rest, then the flag and the two last
    // texts: 2 + 9 + 3 = 14.
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[0], CString("1001"));
    EXPECT_EQ(f[2], CString("A_B"));
    EXPECT_EQ(f[4], CString(""));  // an empty value holds its column
    // The flag is turned round on its way into the row: 0 passed in is written as "1", and 1 as
    // "0".
    EXPECT_EQ(f[11], CString("1"));
    EXPECT_EQ(f[13], CString("sk"));
    ASSERT_TRUE(BuildResultRow("1001", "Ann", "A,b,c,0,0,0,0,0,0", 1, "", "", &f, &error));
    EXPECT_EQ(f[11], CString("0"));
    // A comma inside a value would shift the columns after it, so the row is refused and the error
    // text filled.
    EXPECT_FALSE(BuildResultRow("10,01", "Ann", "A,b,c,0,0,0,0,0,0", 1, "", "", &f, &error));
    EXPECT_FALSE(error.IsEmpty());
    // The rest has three fields here instead of nine, which is refused as well.
    EXPECT_FALSE(BuildResultRow("1001", "Ann", "A,b,c", 1, "", "", &f, &error));
}

TEST(SettleFormats, PageNamesUnderTheScanFolderAndTheImageStore) {
    NamedPageParts p{"/home/u/scan/", "Scan Image", "Mid", "Maths", "Sci", "North", "1001"};
    EXPECT_EQ(NamedPagePath(p, 0, ".jpg"), CString("/home/u/scan/Scan Image/Mid/Maths_Sci/North/1001_A.jpg"));
    EXPECT_EQ(NamedPagePath(p, 1, ".tif"), CString("/home/u/scan/Scan Image/Mid/Maths_Sci/North/1001_B.tif"));
    // Letters cover indexes 0 to 25. From 26 on, the one-based page number is used, hence 27.
    EXPECT_EQ(NamedPagePath(p, 26, ".tif"),
              CString("/home/u/scan/Scan Image/Mid/Maths_Sci/North/1001_27.tif"));
    p.school = "";
    EXPECT_EQ(NamedPagePath(p, 0, ".jpg"), CString("/home/u/scan/Scan Image/Mid/Maths_Sci/1001_A.jpg"));
    for (const char* bad : {"..", "a/b", "a\\b", ""}) {
        NamedPageParts q = p;
        q.admission = bad;
        EXPECT_TRUE(NamedPagePath(q, 0, ".jpg").IsEmpty()) << bad;
        q = p;
        q.school = bad;
        // An empty school is allowed and only drops its folder, so it is left out of this check.
        // An empty admission number would leave the file without a name.
        if (*bad) {
            EXPECT_TRUE(NamedPagePath(q, 0, ".jpg").IsEmpty()) << bad;
        }
    }

    // The folder comes from the stored page and the file name from the new scan, with F- in front.
    EXPECT_EQ(SetAsidePath("/s/N/1001_A.jpg", "/tmp/scan/0003.jpg"), CString("/s/N/F-0003.jpg"));
    // Once the slashes are turned both arguments are the same path, which comes back without the
    // prefix.
    EXPECT_EQ(SetAsidePath("/s/N/1001_A.jpg", "\\s\\N\\1001_A.jpg"), CString("/s/N/1001_A.jpg"));

    ImageStoreParts s{"/home/u/cut/", "e1", "c1", "t1", "001", "1001"};
    EXPECT_EQ(ImageStoreFolder(s), CString("/home/u/cut/exam/exam_pic/e1/c1_t1/001/1001"));
    EXPECT_EQ(RecoveryCopyPath(s, 1, ".jpg"),
              CString("/home/u/cut/exam/exam_pic/e1/c1_t1/001/1001/pic_2.jpg"));
    s.centre = "..";
    // One bad part empties the folder path, and the recovery path built on it is empty too.
    EXPECT_TRUE(ImageStoreFolder(s).IsEmpty());
    EXPECT_TRUE(RecoveryCopyPath(s, 0, ".jpg").IsEmpty());
}

TEST(SettleFormats, PartSuccessPathsSplitOnlyAfterAnImageExtension) {
    // The joining underscore also occurs inside names. Those in 1001_A and my_dir do not follow an
    // image extension and are kept; the one after 1001_B.jpg does, and splits the text.
    const std::vector<CString> lists = {"/s/1001_A.jpg;/s/1001_B.jpg", "/s/my_dir/1001_C.TIF"};
    const CString joined = JoinPartPaths(lists);
    EXPECT_EQ(joined, CString("/s/1001_A.jpg;/s/1001_B.jpg_/s/my_dir/1001_C.TIF"));
    EXPECT_EQ(SplitPartPaths(joined), lists);
    EXPECT_TRUE(SplitPartPaths("").empty());
    EXPECT_EQ(SplitPageNumbers("2_3"), (std::vector<int>{2, 3}));
}

}  // namespace
