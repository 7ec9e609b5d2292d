/*
 * Checks COptExcel mostly by writing workbooks into a temporary folder and reading them back with
 * a fresh object, in both file formats and both reading modes. Some workbooks are built directly
 * through the excelapp classes, to get cell types and sheet layouts that SetCellValue does not
 * produce, and one .xls is also read with FreeXL as an independent check. The remaining tests
 * cover the text helpers, broken files and calls made before anything is open. A reader sets
 * m_readAll before SelectSheet, since that call loads the array.
 */
#include <freexl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "afx/testing/CommaDecimalLocale.h"
#include "excel/OptExcel.h"
#include "excelapp/CellName.h"

namespace fs = std::filesystem;

namespace {

// Owns a new folder for one test and deletes it with all its contents at the end of the scope.
// Declare it before the objects that use its files, so that it is destroyed last.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/optexcel-XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(m_path); }
    CString operator/(const char* name) const { return CString(m_path + "/" + name); }

private:
    std::string m_path;
};

// Returns exactly four bytes, zero bytes included. A missing or shorter file leaves zeros in the
// rest, so the comparison fails instead of reading garbage.
std::string Magic(const CString& path) {
    std::ifstream in(path.GetString(), std::ios::binary);
    char b[4] = {};
    in.read(b, 4);
    return std::string(b, 4);
}

// The cells a test writes: texts as the program writes them (numbers too,
// as text), Chinese names, a leading zero, an empty row 3.
const char* kCells[][4] = {
    {"准考證號", "姓名", "分數", "備註"},   {"0012345", "王小明", "95.5", "缺考"},           {"", "", "", ""},
    {"2023000002", "李 華", "-3", "a,b;c"}, {"123456789012345678", "Zoë", "12.25", "1E+20"},
};
constexpr int kRows = 5, kCols = 4;

void WriteSample(COptExcel& excel) {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            // Empty texts are skipped, so row 3 is never written at all. The table counts from 0
            // and the sheet from 1.
            if (*kCells[r][c])
                excel.SetCellValue(r + 1, c + 1, kCells[r][c], 0);
        }
    }
    excel.SetRowHeight(1, "30");
    excel.SetColumnWidth(2, "20");
}

}  // namespace

TEST(OptExcel, IndexToString) {
    // The columns sit on the edges where the letters change: 26 is the last with one letter, 27
    // the first with two, 52 and 53 lie around the step from AZ to BA, and 702 is ZZ.
    const std::tuple<int, int, const char*> cases[] = {
        {1, 1, "A1"},   {5, 26, "Z5"},   {5, 27, "AA5"}, {2, 52, "AZ2"},
        {2, 53, "BA2"}, {9, 702, "ZZ9"}, {3, 28, "AB3"},
    };
    for (const auto& [row, col, name] : cases)
        EXPECT_EQ(COptExcel::IndexToString(row, col), name);
}

TEST(OptExcel, ReadAllNumberTexts) {
    // Covers rounding up to a whole number (7.999 to 8), a negative value that rounds to zero and
    // loses its sign, and values with more digits than "%g" keeps by default.
    const std::pair<double, const char*> cases[] = {
        {2, "2"},         {2.5, "2.5"},
        {2.567, "2.57"},  {-0.5, "-0.5"},
        {12.5, "12.5"},   {3, "3"},
        {0.25, "0.25"},   {7.999, "8"},
        {0, "0"},         {-0.001, "0"},
        {95.5, "95.5"},   {1234567.891, "1234567.89"},
        {-19.999, "-20"}, {1e20, "100000000000000000000"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(ReadAllNumberText(v), text) << v;
    // The same texts under a locale whose decimal point is ",".
    ASSERT_TRUE(karvelo_test::UseCommaDecimalLocale()) << "no comma-decimal locale could be had";
    for (const auto& [v, text] : cases)
        EXPECT_EQ(ReadAllNumberText(v), text) << v;
    // The locale belongs to the whole process, so it is set back for the tests that follow.
    karvelo_test::UseCLocale();
}

TEST(OptExcel, SaveFormatFollowsTheExtension) {
    TempDir dir;
    // The expected first four bytes tell the formats apart: "PK" opens a zip package, as .xlsx
    // files are. The extension counts in either letter case, other or no extensions give .xlsx,
    // and ".xls" in a folder name does not count.
    const std::pair<const char*, const char*> cases[] = {
        {"key.xls", "\xD0\xCF\x11\xE0"}, {"KEY2.XLS", "\xD0\xCF\x11\xE0"}, {"a.xlsx", "PK\x03\x04"},
        {"noext", "PK\x03\x04"},         {"a.txt", "PK\x03\x04"},          {"dot.xls.d/x", "PK\x03\x04"},
    };
    fs::create_directory((dir / "dot.xls.d").GetString());
    for (const auto& [name, magic] : cases) {
        COptExcel excel;
        ASSERT_TRUE(excel.InitExcel());
        excel.NewExcelBook();
        excel.SetCellValue(1, 1, "x", 0);
        EXPECT_TRUE(excel.SaveAsExcel(dir / name)) << name << excel.GetLastErrorText();
        EXPECT_EQ(Magic(dir / name), magic) << name;
    }
    // Replaces an existing file; a folder that does not exist fails and
    // says why.
    COptExcel excel;
    excel.InitExcel();
    excel.NewExcelBook();
    excel.SetCellValue(1, 1, "new", 0);
    // The loop already wrote key.xls with "x", so reading "new" at the end proves that the file
    // was replaced.
    EXPECT_TRUE(excel.SaveAsExcel(dir / "key.xls"));
    // Saving does not create the folder, so this fails.
    EXPECT_FALSE(excel.SaveAsExcel(dir / "missing/key.xls"));
    EXPECT_FALSE(excel.GetLastErrorText().IsEmpty());
    COptExcel reader;
    reader.InitExcel();
    ASSERT_TRUE(reader.OpenExcelBook(dir / "key.xls"));
    reader.SelectSheet(1);
    EXPECT_EQ(reader.GetCellValue(1, 1), "new");
}

TEST(OptExcel, RoundTripInBothFormats) {
    TempDir dir;
    for (const char* name : {"out.xls", "out.xlsx"}) {
        {
            // The writer lives in its own block, so it is closed before the file is opened again.
            COptExcel excel;
            ASSERT_TRUE(excel.InitExcel());
            excel.NewExcelBook();
            EXPECT_EQ(excel.GetSheetsCount(), 1);
            WriteSample(excel);
            EXPECT_EQ(excel.GetRowHeight(1), "30");
            EXPECT_EQ(excel.GetColumnWidth(2), "20");
            ASSERT_TRUE(excel.SaveAsExcel(dir / name)) << excel.GetLastErrorText();
        }
        for (int readAll = 0; readAll <= 1; ++readAll) {
            COptExcel excel;
            excel.m_readAll = readAll;
            ASSERT_TRUE(excel.InitExcel());
            ASSERT_TRUE(excel.OpenExcelBook(dir / name));
            ASSERT_EQ(excel.GetSheetsCount(), 1);
            EXPECT_EQ(excel.GetSheetName(1), "Sheet1");
            excel.SelectSheet(1);
            int rows = 0, cols = 0;
            excel.GetRangeIndex(rows, cols);
            EXPECT_EQ(rows, kRows);
            EXPECT_EQ(cols, kCols);
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 1; c <= kCols; ++c) {
                    // Read-all mode gives numbers in its own two-decimal form.
                    std::string expect = kCells[r - 1][c - 1];
                    // The text "1E+20" was stored as a number. Cell by cell it reads as "1E+20"
                    // again, while read-all mode writes out all its digits.
                    if (readAll && expect == "1E+20")
                        expect = "100000000000000000000";
                    EXPECT_EQ(excel.GetCellValue(r, c), expect) << name << " " << r << "," << c;
                }
            }
            // Row 3 is the blank one, so the search ends there even though the used range has five
            // rows.
            EXPECT_EQ(excel.LastLineIndex(), 3);
        }
    }
    // The .xlsx keeps row heights and column widths.
    COptExcel excel;
    excel.InitExcel();
    ASSERT_TRUE(excel.OpenExcelBook(dir / "out.xlsx"));
    excel.SelectSheet(1);
    EXPECT_EQ(excel.GetRowHeight(1), "30");
    EXPECT_EQ(excel.GetColumnWidth(2), "20");
    // Row 2 was never given a height and reads the default, 15.
    EXPECT_EQ(excel.GetRowHeight(2), "15");

    // The .xls read by FreeXL directly: the same cells, numbers as numbers.
    const void* h = nullptr;
    ASSERT_EQ(freexl_open((dir / "out.xls").GetString(), &h), FREEXL_OK);
    ASSERT_EQ(freexl_select_active_worksheet(h, 0), FREEXL_OK);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            // Blank cells match none of the types below, so their text stays empty, as the table
            // expects. Numbers may arrive as doubles or as integers, so both are turned into text.
            FreeXL_CellValue v;
            ASSERT_EQ(freexl_get_cell_value(h, r, c, &v), FREEXL_OK);
            std::string text;
            if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                text = v.value.text_value;
            if (v.type == FREEXL_CELL_DOUBLE)
                text = excelapp::NumberText(v.value.double_value);
            if (v.type == FREEXL_CELL_INT)
                text = std::to_string(v.value.int_value);
            EXPECT_EQ(text, kCells[r][c]) << r << "," << c;
            // These were passed to SetCellValue as texts, yet must be numeric in the file.
            // "0012345", in contrast, has to stay a text: as a number it would lose its zeros in
            // the comparison above.
            bool number = std::string(kCells[r][c]) == "95.5" || std::string(kCells[r][c]) == "-3";
            if (number) {
                EXPECT_TRUE(v.type == FREEXL_CELL_DOUBLE || v.type == FREEXL_CELL_INT);
            }
        }
    }
    freexl_close(h);
}

TEST(OptExcel, ApostrophePrefixWritesTheRestAsText) {
    // Exports write "'" + text so that a cell keeps its text as it stands;
    // the apostrophe itself is not part of the cell.
    TempDir dir;
    // Without the apostrophe "12.50" would be stored as a number and lose its last zero. An
    // apostrophe alone leaves an empty cell.
    const std::pair<const char*, const char*> cells[] = {
        {"'12.50", "12.50"}, {"'0012", "0012"}, {"'张三", "张三"}, {"'", ""}, {"'7", "7"},
    };
    for (const char* name : {"q.xls", "q.xlsx"}) {
        {
            COptExcel excel;
            ASSERT_TRUE(excel.InitExcel());
            excel.NewExcelBook();
            int col = 1;
            // Writes the cells side by side in row 1; the reading loop goes through the same list
            // in the same order. SetCellValue ignores its fourth argument, here -4131.
            for (const auto& [written, read] : cells)
                excel.SetCellValue(1, col++, written, -4131);
            ASSERT_TRUE(excel.SaveAsExcel(dir / name)) << excel.GetLastErrorText();
        }
        for (int readAll = 0; readAll <= 1; ++readAll) {
            COptExcel excel;
            excel.m_readAll = readAll;
            excel.InitExcel();
            ASSERT_TRUE(excel.OpenExcelBook(dir / name));
            excel.SelectSheet(1);
            int col = 1;
            // Texts, so read-all mode does not round them: "12.50" stays.
            for (const auto& [written, read] : cells)
                EXPECT_EQ(excel.GetCellValue(1, col++), read) << name << " " << written;
        }
    }
}

TEST(OptExcel, SheetsUsedRangeAndLastLine) {
    TempDir dir;
    // Three sheets of different sizes, made through the object model.
    {
        // The workbook class is used directly, because COptExcel has no call that adds sheets or
        // writes dates and truth values.
        excelapp::Workbook book;
        auto sheets = book.GetWorksheets();
        auto s1 = sheets->Add("一");
        auto s2 = sheets->Add("二");
        sheets->Add("三");
        // Rows 1-4 hold a value in one of A..E, row 5 is empty, row 7 again.
        for (int r = 1; r <= 4; ++r)
            s1->At(r, r).value = excelapp::Value::MakeText("v");
        s1->At(7, 1).value = excelapp::Value::MakeNumber(2.567);
        // The last cell of the first sheet is F8, which gives the 8 rows and 6 columns expected
        // below.
        s1->At(8, 6).value = excelapp::Value::MakeBoolean(true);
        s2->At(2, 3).value = excelapp::Value::MakeNumber(1);  // used range starts at C2
        s2->At(12, 9).value = excelapp::Value::MakeDate(45292);
        ASSERT_TRUE(book.SaveAs((dir / "three.xlsx").str(), excelapp::xlOpenXMLWorkbook));
        ASSERT_TRUE(book.SaveAs((dir / "three.xls").str(), excelapp::xlExcel8));
    }
    for (const char* name : {"three.xlsx", "three.xls"}) {
        for (int readAll = 0; readAll <= 1; ++readAll) {
            COptExcel excel;
            excel.m_readAll = readAll;
            excel.InitExcel();
            ASSERT_TRUE(excel.OpenExcelBook(dir / name));
            EXPECT_EQ(excel.GetSheetsCount(), 3);
            EXPECT_EQ(excel.GetSheetName(2), "二");
            // There are three sheets, so index 4 gives an empty name, not an error.
            EXPECT_EQ(excel.GetSheetName(4), "");
            excel.SelectSheet(1);
            int rows = 0, cols = 0;
            excel.GetRangeIndex(rows, cols);
            // Both sizes are packed into one number: 8 * 100 + 6 = 806.
            EXPECT_EQ(rows * 100 + cols, 806) << name;
            // Rows 1 to 4 have one value each, in A, B, C and D in turn, so the search must look
            // beyond column A. Row 5 is empty and ends it, although rows 7 and 8 hold values.
            EXPECT_EQ(excel.LastLineIndex(), 5);
            // Cell by cell a number reads in its display form, in read-all
            // mode rounded; truth values only cell by cell, in both formats.
            EXPECT_EQ(excel.GetCellValue(7, 1), readAll ? "2.57" : "2.567");
            EXPECT_EQ(excel.GetCellValue(8, 6), readAll ? "" : "TRUE") << name;
            excel.SelectSheet(2);
            excel.GetRangeIndex(rows, cols);
            // The used cells run from C2 to I12, but the size is counted from A1: 12 rows and 9
            // columns, not 11 and 7.
            EXPECT_EQ(rows * 100 + cols, 1209) << name;
            // Dates: their day number cell by cell, nothing in read-all mode.
            EXPECT_EQ(excel.GetCellValue(12, 9), readAll ? "" : "45292");
            excel.SelectSheet(3);
            excel.GetRangeIndex(rows, cols);
            // A sheet without cells still reports one row and one column.
            EXPECT_EQ(rows * 100 + cols, 101);
            EXPECT_EQ(excel.GetCellValue(1, 1), "");
            EXPECT_EQ(excel.LastLineIndex(), 1);
            excel.SelectSheet(9);  // no such sheet: stays on sheet 3
            // Row 0 and row 2,000,000 lie outside a sheet, and both modes read them as empty.
            EXPECT_EQ(excel.GetCellValue(0, 0), "");
            EXPECT_EQ(excel.GetCellValue(2000000, 1), "");
        }
    }
}

TEST(OptExcel, XlsCellWithATextOverSeveralRecordsReadsWhole) {
    TempDir dir;
    // 10,000 Chinese characters: 20,000 bytes of text, three records' worth.
    std::string text;
    // Two characters alternate, so a piece that is lost, repeated or joined at the wrong byte
    // changes the text.
    for (int i = 0; i < 10000; ++i)
        text += i % 2 ? "題" : "卷";
    {
        excelapp::Workbook book;
        auto sheet = book.GetWorksheets()->Add("S");
        sheet->At(1, 1).value = excelapp::Value::MakeText(text);
        ASSERT_TRUE(book.SaveAs((dir / "long.xls").str(), excelapp::xlExcel8));
    }
    for (int readAll = 0; readAll <= 1; ++readAll) {
        COptExcel excel;
        excel.m_readAll = readAll;
        excel.InitExcel();
        ASSERT_TRUE(excel.OpenExcelBook(dir / "long.xls")) << excel.GetLastErrorText();
        excel.SelectSheet(1);
        EXPECT_EQ(excel.GetCellValue(1, 1).str(), text);
    }
}

TEST(OptExcel, SafeArrayFillsFromA1) {
    TempDir dir;
    COptExcel excel;
    excel.InitExcel();
    excel.NewExcelBook();
    // Two rows by three columns, indexed from 0: element (0, 0) goes to A1 and element (1, 2) to
    // C2.
    excel.CreateSafeArray(2, 3);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            excel.m_values.Set(r, c, excelapp::Value::MakeText(std::to_string(r) + "-" + std::to_string(c)));
        }
    }
    // Replaces the last element by a text that looks like a number; it must read back as "7.5".
    excel.m_values.Set(1, 2, excelapp::Value::MakeText("7.5"));
    excel.SafeArray2Sheet();
    ASSERT_TRUE(excel.SaveAsExcel(dir / "a.xls"));
    COptExcel reader;
    reader.InitExcel();
    ASSERT_TRUE(reader.OpenExcelBook(dir / "a.xls"));
    reader.SelectSheet(1);
    int rows = 0, cols = 0;
    reader.GetRangeIndex(rows, cols);
    // Packs 2 rows and 3 columns into 23, so nothing outside A1:C2 was filled.
    EXPECT_EQ(rows * 10 + cols, 23);
    EXPECT_EQ(reader.GetCellValue(1, 1), "0-0");
    EXPECT_EQ(reader.GetCellValue(2, 2), "1-1");
    EXPECT_EQ(reader.GetCellValue(2, 3), "7.5");
}

TEST(OptExcel, BadFilesAndCallsOutOfOrder) {
    TempDir dir;
    std::ofstream(dir / "text.xls") << "not a workbook";
    std::ofstream(dir / "zip.xlsx") << "PK\x03\x04 broken";
    fs::create_directory((dir / "folder.xlsx").GetString());
    // Five ways to fail: no file, a text file, a zip signature with nothing valid behind it, a
    // folder named like a workbook, and the empty name, which makes the path the temporary folder
    // itself.
    for (const char* name : {"missing.xls", "text.xls", "zip.xlsx", "folder.xlsx", ""}) {
        COptExcel excel;
        ASSERT_TRUE(excel.InitExcel());
        EXPECT_FALSE(excel.OpenExcelBook(dir / name)) << name;
        EXPECT_FALSE(excel.GetLastErrorText().IsEmpty());
        // Nothing open: every member does nothing.
        EXPECT_EQ(excel.GetSheetsCount(), 0);
        excel.SelectSheet(1);
        EXPECT_EQ(excel.GetCellValue(1, 1), "");
        EXPECT_FALSE(excel.SaveAsExcel(dir / "x.xls"));
    }
    // Without InitExcel nothing is started and nothing breaks.
    COptExcel idle;
    // InitExcel was not called, so there is no application object and the calls below return at
    // their first check.
    EXPECT_FALSE(idle.OpenExcelBook(dir / "text.xls"));
    idle.NewExcelBook();
    idle.SetCellValue(1, 1, "x", 0);
    EXPECT_EQ(idle.GetCellValue(1, 1), "");
    int rows = -1, cols = -1;
    idle.GetRangeIndex(rows, cols);
    // GetRangeIndex leaves its arguments alone without a sheet, so the starting value -1 must
    // survive.
    EXPECT_EQ(rows, -1);
    EXPECT_FALSE(idle.SaveAsExcel(dir / "y.xlsx"));
    // The refused save must not leave a file behind, not even an empty one.
    EXPECT_FALSE(fs::exists((dir / "y.xlsx").GetString()));
}
