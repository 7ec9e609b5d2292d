/*
 * Checks the pure half of the query screens, where plain values go in and text, cells or row
 * ranges come out, so no server or file is needed. Result rows made by one helper go through the
 * statement builders, the list and export formatters, the paging arithmetic, the workbook sheets
 * and the cut file's header and data cells. The cut layout is tried both written by hand and read
 * from a small course tree. Expected strings are spelt out in full, so a changed comma, quote or
 * column order fails a test.
 */
#include <gtest/gtest.h>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "ui/results/queries/QueryCore.h"

using namespace queries;

namespace {

// Fields not set here, such as name, image path and options, stay empty. Flags default to "0", so
// a test names just the ones it is about.
ResultRow Row(const char* admission, const char* ab, const char* result, const char* statusNull = "0",
              const char* absent = "0", const char* discipline = "0") {
    ResultRow row(kResultFieldCount);
    row[kFieldId] = "1";
    row[kFieldAdmission] = admission;
    row[kFieldAb] = ab;
    row[kFieldResult] = result;
    row[kFieldStatusNull] = statusNull;
    row[kFieldStatusAbsent] = absent;
    row[kFieldStatusDiscipline] = discipline;
    return row;
}

}  // namespace

// Centre and room are looked up in stu_info through a subselect, while the status is a condition
// on the result table itself. Status 0 and the unknown 9 add no condition. An apostrophe in a
// value must come out escaped, even with a null first argument.
TEST(SearchStatements, EveryCentreRoomStatusShape) {
    struct Case {
        const char* centre;
        const char* room;
        int status;
        const char* expected;
    } cases[] = {
        {"", "", 0, "select * from `m_t_result_info`;"},
        {"", "", 1, "select * from `m_t_result_info` where status_absent='1';"},
        {"", "R1", 0,
         "select * from `m_t_result_info` where stu_admission in (select stu_admission from stu_info where "
         "stu_room_no='R1');"},
        {"C1", "", 3,
         "select * from `m_t_result_info` where stu_admission in (select stu_admission from stu_info where "
         "stu_center='C1') and status_null='1';"},
        {"C'1", "R1", 5,
         "select * from `m_t_result_info` where stu_admission in (select stu_admission from stu_info where "
         "stu_center='C\\'1' and stu_room_no='R1') and status_option='1';"},
        {"", "", 9, "select * from `m_t_result_info`;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchStatement(nullptr, "m_t_result_info", c.centre, c.room, c.status), c.expected)
            << c.centre;
    // Numbers 2 and 4 complete the mapping; the cases above cover 1, 3 and 5.
    EXPECT_EQ(CString(StatusColumn(2)), "status_discipline");
    EXPECT_EQ(CString(StatusColumn(4)), "status_mult");
}

// Name and admission are columns of the result table, so they are compared directly. An empty
// value drops its condition and, when both are empty, the "where" too.
TEST(ImageQueryStatements, FourShapes) {
    EXPECT_EQ(ImageQueryStatement(nullptr, "m_t_result_info", "", ""), "select * from `m_t_result_info`;");
    EXPECT_EQ(ImageQueryStatement(nullptr, "m_t_result_info", "O'Neil", ""),
              "select * from `m_t_result_info` where stu_name='O\\'Neil';");
    EXPECT_EQ(ImageQueryStatement(nullptr, "m_t_result_info", "", "007"),
              "select * from `m_t_result_info` where stu_admission='007';");
    EXPECT_EQ(ImageQueryStatement(nullptr, "m_t_result_info", "Ann", "007"),
              "select * from `m_t_result_info` where stu_name='Ann' and stu_admission='007';");
}

// The list shows one code: 3 for null, else 2 for discipline, else 1 for absent. The export flag
// leaves null out, so the row with null and absent both set lists as 3 but exports as '1'.
TEST(ListRows, TextAndFlagsByColumn) {
    struct Case {
        ResultRow row;
        const char* list;
        char exportFlag;
    } cases[] = {
        {Row("001", "A", "A_B", "0", "0", "0"), "7,001,A,A_B,0", '0'},
        {Row("001", "A", "A_B", "0", "1", "0"), "7,001,A,A_B,1", '1'},
        {Row("001", "A", "A_B", "0", "1", "1"), "7,001,A,A_B,2", '2'},
        {Row("001", "A", "A_B", "1", "1", "0"), "7,001,A,A_B,3", '1'},
        // An empty paper type keeps the flags in their columns.
        {Row("001", "", "", "0", "1", "0"), "7,001,,,1", '1'},
    };
    for (const Case& c : cases) {
        // The leading 7 is the number passed in, not the row's id field, which is "1".
        EXPECT_EQ(ListRowText(7, c.row), c.list);
        EXPECT_EQ(ExportFlag(c.row), c.exportFlag);
    }
}

TEST(Paging, ThirtyRowsAPageAndTheSecondPageIsRows31To60) {
    EXPECT_EQ(PageRows(0, 30, 70).first, 0);
    EXPECT_EQ(PageRows(0, 30, 70).count, 30);
    EXPECT_EQ(PageRows(1, 30, 70).first, 30);
    EXPECT_EQ(PageRows(1, 30, 70).count, 30);
    // Pages count from 0, so page 2 starts at row 60 and has 70 - 60 = 10 rows left.
    EXPECT_EQ(PageRows(2, 30, 70).count, 10);
    EXPECT_EQ(PageRows(3, 30, 70).count, 0);
    EXPECT_EQ(PageRows(0, 0, 70).count, 0);
    EXPECT_EQ(PageRows(0, -5, 70).count, 0);
    EXPECT_EQ(LastPage(30, 70), 2);
    // An exact multiple must not open an empty extra page: 60 rows fill pages 0 and 1.
    EXPECT_EQ(LastPage(30, 60), 1);
    EXPECT_EQ(LastPage(30, 0), 0);
}

TEST(Workbooks, ObjectSheetBothLayouts) {
    SetUiLanguage(kLangTraditional);
    const std::vector<ResultRow> rows = {Row("007", "A", "A_B_C", "0", "1", "1")};
    Sheet answer = ObjectSheet(rows, false, {});
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0][0], "學號");
    // The leading apostrophe makes a spreadsheet keep the cell as text, so 007 keeps its zeros.
    EXPECT_EQ(answer[1], (std::vector<CString>{"'007", "A_B_C", "'A", "'2"}));
    Sheet perQuestion = ObjectSheet(rows, true, {"1", "2"});
    EXPECT_EQ(perQuestion[0].size(), 6u);
    // The answers move behind the flag, one to a cell, and the name takes the second column. Three
    // answers are written although two titles were given, so this row has 7 cells under a header
    // of 6.
    EXPECT_EQ(perQuestion[1], (std::vector<CString>{"'007", "", "A", "'2", "A", "B", "C"}));
    EXPECT_TRUE(ObjectSheet({}, true, {"1"}).empty());
}

// Names starting with "pic" and .db files are left out in either letter case, and the rest are cut
// at their first dot, so a.b.jpg becomes a.
TEST(ImageNames, PictureListAndRestoredNames) {
    EXPECT_EQ(PictureList({"pic_1.jpg", "3.jpg", "3_s.jpg", "Thumbs.db", "X.DB", "a.b.jpg", "Pic2.tif"}),
              "3,3_s,a");
    EXPECT_EQ(PictureList({}), "");
    EXPECT_EQ(RestoredPageName(1, "/s/p1.tif"), "pic_1.tif");
    // The dot in the folder s.d is not taken for an extension.
    EXPECT_EQ(RestoredPageName(10, "/s.d/p10"), "pic_10");
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "x\ty"})
        EXPECT_FALSE(IsSafeComponent(bad)) << bad;
    EXPECT_TRUE(IsSafeComponent("001"));
    // Doubled and trailing backslashes become single slashes. A bad component or the text NULL
    // gives an empty path, which callers can test for.
    EXPECT_EQ(SubjectImageFolder("D:\\\\data\\\\", "ex", "m", "t"), "D:/data/exam/exam_pic/ex/m_t");
    EXPECT_EQ(SubjectImageFolder("/d", "ex", "../m", "t"), "");
    EXPECT_EQ(SubjectImageFolder("NULL", "ex", "m", "t"), "");
}

TEST(VirtualCut, HeaderAndDataCellsOfAnElectiveSingleChoiceRegion) {
    CutLayout layout;
    // The first region covers questions 5 to 7 for groups 1 and 2, six columns with the group
    // changing slowest. With no groups the question number stands alone.
    layout.columns = {
        {kLumpSingleChoice, 5, 3, {1, 2}}, {kLumpMultipleChoice, 8, 1, {}}, {kLumpElectiveTag, 1, 1, {}}};
    layout.pageCount = 2;
    EXPECT_EQ(
        CutLine(CutHeaderCells(layout, "數學")),
        "\"考号\",\"AB\",\"缺考\",\"单选5-1\",\"单选6-1\",\"单选7-1\",\"单选5-2\",\"单选6-2\",\"单选7-2\","
        "\"多选8\",\"选做1\",\"數學1\",\"數學2\"");
    EXPECT_EQ(QuestionTitles(layout), (std::vector<CString>{"5-1", "6-1", "7-1", "5-2", "6-2", "7-2", "8"}));
    ResultRow row = Row("007", "A", "A_B_C_D_E_F_AB", "0", "1", "1");
    row[kFieldOptions] = "2";
    // Six grouped answers, then AB for question 8, then the stored option 2 shown as 1. The page
    // columns of the header have no cells here; the run adds them.
    EXPECT_EQ(CutLine(CutDataCells(row, layout)),
              "\"007\",\"A\",\"2\",\"A\",\"B\",\"C\",\"D\",\"E\",\"F\",\"AB\",\"1\"");
    // Missing answers and elective values give empty cells; quotes double.
    ResultRow shortRow = Row("0\"7", "B", "A", "0", "1", "0");
    EXPECT_EQ(CutLine(CutDataCells(shortRow, layout)),
              "\"0\"\"7\",\"B\",\"1\",\"A\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"");
    EXPECT_EQ(CutImageName("007", 2, "數學", ".tif"), "007_00_2_數學2.tif");
}

TEST(VirtualCut, LayoutFromTheFirstTemplateSkipsContinuedRegions) {
    CCourse course;
    auto* tmpl = new CTemplate;
    course.push_back(tmpl);
    for (int p = 0; p < 2; ++p) {
        auto* page = new CPage;
        tmpl->push_back(page);
        auto* lump = new CLump;
        lump->SetType(p == 0 ? kLumpSingleChoice : kLumpElectiveTag);
        lump->SetStartNum(p == 0 ? 1 : 3);
        lump->SetItemsCount(p == 0 ? 4 : 1);
        page->push_back(lump);
    }
    // Columns are gathered across both pages in page order, and the elective region adds no
    // question title.
    const CutLayout layout = CutLayoutOf(&course);
    EXPECT_EQ(layout.pageCount, 2);
    ASSERT_EQ(layout.columns.size(), 2u);
    EXPECT_EQ(layout.columns[1].kind, kLumpElectiveTag);
    EXPECT_EQ(layout.columns[1].start, 3);
    EXPECT_EQ(QuestionTitles(layout), (std::vector<CString>{"1", "2", "3", "4"}));
    course.clear_mem();
}
