// The student-list fixtures of tools/workbook-fixtures, read as the student
// import reads them.
#include <gtest/gtest.h>

#include "excel/OptExcel.h"

TEST(WorkbookFixtures, StudentListsReadInBothFormatsAndModes) {
    // The scores have at most two decimals, so the rounding of read-all mode does not change them
    // and one table serves both modes. The numbers with leading zeros must come back complete,
    // which they would not as numeric cells.
    const char* expected[][5] = {
        {"准考證號", "姓名", "班級", "性別", "分數"},  {"0012023001", "王小明", "1", "男", "95.5"},
        {"0012023002", "李華", "1", "女", "88"},       {"", "", "", "", ""},
        {"0012023004", "歐陽 娜娜", "2", "女", "100"}, {"0012023005", "張三豐", "12", "男", "59.75"},
    };
    for (const char* name : {"students.xls", "students.xlsx"}) {
        for (int readAll = 0; readAll <= 1; ++readAll) {
            COptExcel excel;
            excel.m_readAll = readAll;
            ASSERT_TRUE(excel.InitExcel());
            ASSERT_TRUE(excel.OpenExcelBook(CString(KARVELO_TEST_DIR "/tests/data/") + name)) << name;
            ASSERT_EQ(excel.GetSheetsCount(), 1);
            EXPECT_EQ(excel.GetSheetName(1), "考生");
            excel.SelectSheet(1);
            int rows = 0, cols = 0;
            excel.GetRangeIndex(rows, cols);
            EXPECT_EQ(rows, 6);
            EXPECT_EQ(cols, 5);
            for (int r = 1; r <= rows; ++r) {
                for (int c = 1; c <= cols; ++c) {
                    EXPECT_EQ(excel.GetCellValue(r, c), expected[r - 1][c - 1])
                        << name << " " << r << "," << c;
                }
            }
            // Row 4 is blank, so the search stops there although rows 5 and 6 hold students.
            // GetRangeIndex above still counts all six.
            EXPECT_EQ(excel.LastLineIndex(), 4);
        }
    }
}
