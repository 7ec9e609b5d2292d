// .xlsx files: libxlsxwriter's output read back by our reader, hand-made
// packages with the forms other producers write, and bad packages refused.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "ZipParts.h"
#include "afx/testing/CommaDecimalLocale.h"
#include "excelapp/Application.h"
#include "excelapp/CellName.h"
#include "excelapp/FileFormats.h"
#include "excelapp/Range.h"

using namespace excelapp;
namespace fs = std::filesystem;

namespace {

// The target starts with a slash, so it counts from the package root and must lead to the part
// named "xl/workbook.xml".
const char* kRootRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/xl/workbook.xml"/></Relationships>)";

// A package in the forms other producers use: prefixed elements, inline
// strings, rich text with phonetic runs, cells without references, escapes.
Parts HandMadePackage(const std::string& sheetXml, const std::string& sharedXml) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Cells name a style by its position in cellXfs: 0 is general, 1 the built-in date format 14,
    // 2 a custom date, 3 a number with a quoted "d", 4 centred. In the workbook the chart sheet
    // stands between the two worksheets, and the target of sheet 2 contains "..", which has to be
    // resolved before the part is found. Sheet 2 has no element prefixes, so both spellings are
    // read in one package.
    return {
        {"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels", kRootRels},
        {"xl/workbook.xml",
         R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<x:sheets><x:sheet name="名單" sheetId="1" r:id="rId1"/><x:sheet name="Chart1" sheetId="2" r:id="rId9"/><x:sheet name="Two" sheetId="3" r:id="rId2"/></x:sheets></x:workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
             "worksheet\" Target=\"worksheets/sheet1.xml\"/>" + "<Relationship Id=\"rId2\" Type=\"" + rel +
             "worksheet\" Target=\"/xl/worksheets/../worksheets/sheet2.xml\"/>" +
             "<Relationship Id=\"rId9\" Type=\"" + rel + "chartsheet\" Target=\"chartsheets/sheet1.xml\"/>" +
             "<Relationship Id=\"rId3\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>" +
             "<Relationship Id=\"rId4\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/styles.xml",
         R"(<x:styleSheet xmlns:x="s"><x:numFmts count="1"><x:numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;"/><x:numFmt numFmtId="165" formatCode="0.00&quot;d&quot;"/></x:numFmts>)"
         R"(<x:cellXfs count="5"><x:xf numFmtId="0"/><x:xf numFmtId="14"/><x:xf numFmtId="164"/><x:xf numFmtId="165"/>)"
         R"(<x:xf numFmtId="0" applyAlignment="1"><x:alignment horizontal="center"/></x:xf></x:cellXfs></x:styleSheet>)"},
        {"xl/sharedStrings.xml", sharedXml},
        {"xl/worksheets/sheet1.xml", sheetXml},
        {"xl/worksheets/sheet2.xml",
         R"(<worksheet><sheetData><row r="2"><c r="B2"><v>5</v></c></row></sheetData></worksheet>)"},
    };
}

// String 0 is plain. String 1 joins two runs into "王小明 ", keeping the space at its end and leaving
// out the phonetic run. String 2 holds XML escapes and _x000D_, which stands for a carriage
// return, so it reads as "a&b<c\rd".
const char* kShared =
    R"(<x:sst xmlns:x="s" count="3" uniqueCount="3"><x:si><x:t>姓名</x:t></x:si>)"
    R"(<x:si><x:r><x:t>王</x:t></x:r><x:r><x:rPr/><x:t xml:space="preserve">小明 </x:t></x:r><x:rPh><x:t>おう</x:t></x:rPh></x:si>)"
    R"(<x:si><x:t>a&amp;b&lt;c_x000D_d</x:t></x:si></x:sst>)";

// The second cell of row 1 has no reference and takes the column after A1. Row 3 is absent, and
// the row 9 inside the comment must not be seen. D4 and E4 both lack a value, but only D4 has a
// style other than the default.
const char* kSheet =
    R"(<?xml version="1.0" encoding="UTF-8"?><x:worksheet xmlns:x="s"><x:dimension ref="A1:E4"/>)"
    R"(<x:cols><x:col min="2" max="3" width="20.7109375" customWidth="1"/></x:cols><x:sheetData>)"
    R"(<x:row r="1" ht="30" customHeight="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c><x:c t="s"><x:v>1</x:v></x:c><x:c r="C1" t="s" s="4"><x:v>2</x:v></x:c></x:row>)"
    R"(<x:row r="2"><x:c r="A2"><x:v>12.5</x:v></x:c><x:c r="B2" t="b"><x:v>1</x:v></x:c><x:c r="C2" t="e"><x:v>#N/A</x:v></x:c>)"
    R"(<x:c r="D2" t="inlineStr"><x:is><x:t>內聯</x:t></x:is></x:c><x:c r="E2" t="str"><x:f>A1</x:f><x:v>公式</x:v></x:c></x:row>)"
    R"(<!-- a comment with <x:row r="9"> inside -->)"
    R"(<x:row r="4"><x:c r="A4" s="1"><x:v>45292</x:v></x:c><x:c r="B4" s="2"><x:v>45292.5</x:v></x:c><x:c r="C4" s="3"><x:v>7</x:v></x:c><x:c r="D4" s="4"/><x:c r="E4" s="0"/></x:row>)"
    R"(</x:sheetData></x:worksheet>)";

}  // namespace

TEST(XlsxReader, ReadsTheFormsOtherProducersWrite) {
    TempDir dir;
    MakeZip(dir / "hand.xlsx", HandMadePackage(kSheet, kShared));
    SheetList sheets;
    std::string error;
    ASSERT_TRUE(ReadXlsx(dir / "hand.xlsx", sheets, error)) << error;
    ASSERT_EQ(sheets.size(), 2u);  // the chart sheet is not a worksheet
    EXPECT_EQ(sheets[0]->Name(), "名單");
    EXPECT_EQ(sheets[1]->Name(), "Two");
    const Worksheet& s = *sheets[0];
    EXPECT_EQ(s.Find(1, 1)->value, Value::MakeText("姓名"));
    // This is the cell without a reference, so the line checks its place as well as the joined
    // runs.
    EXPECT_EQ(s.Find(1, 2)->value, Value::MakeText("王小明 "));
    EXPECT_EQ(s.Find(1, 3)->value, Value::MakeText("a&b<c\rd"));
    EXPECT_EQ(s.Find(1, 3)->horizontalAlignment, xlCenter);
    EXPECT_EQ(s.Find(2, 1)->value, Value::MakeNumber(12.5));
    EXPECT_EQ(s.Find(2, 2)->value, Value::MakeBoolean(true));
    EXPECT_EQ(s.Find(2, 3)->value, Value::MakeError("#N/A"));
    EXPECT_EQ(s.Find(2, 4)->value, Value::MakeText("內聯"));
    EXPECT_EQ(s.Find(2, 5)->value, Value::MakeText("公式"));
    // A row missing from the file makes no cells, and Find gives null for it.
    EXPECT_EQ(s.Find(3, 1), nullptr);
    // The file stores plain numbers here. Styles 1 and 2 are what make them dates, and the .5 in
    // the next cell is noon.
    EXPECT_EQ(s.Find(4, 1)->value, Value::MakeDate(45292));
    EXPECT_EQ(s.Find(4, 2)->value, Value::MakeDate(45292.5));
    EXPECT_EQ(s.Find(4, 3)->value, Value::MakeNumber(7));  // "d" in quotes is no date
    EXPECT_TRUE(s.Find(4, 4)->value.IsEmpty());            // formatted, no value
    // With neither a value nor a format, E4 is not stored at all, unlike D4 above.
    EXPECT_EQ(s.Find(4, 5), nullptr);
    EXPECT_EQ(s.RowHeight(1), 30);
    // The file's width includes cell padding. With digits 7 pixels wide and 5 pixels of padding,
    // 20 characters are 145 / 7, cut down to a multiple of 1/256: 20.7109375. The reader must turn
    // that back into 20.
    EXPECT_EQ(s.ColumnWidth(3), 20);
    // The column range ends at 3, so column 4 keeps the standard width.
    EXPECT_EQ(s.ColumnWidth(4), Worksheet::kStandardWidth);
    EXPECT_EQ(sheets[1]->Find(2, 2)->value, Value::MakeNumber(5));
}

TEST(XlsxReader, OversizedSheetStaysWithinMemory) {
    TempDir dir;
    // Claims the whole sheet and uses its two far corners; rows arrive in
    // small pieces across many read chunks.
    std::string sheet = R"(<worksheet><dimension ref="A1:XFD1048576"/><sheetData>)";
    sheet += R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
    // These rows are empty and must add no cells; the count below stays at 2.
    for (int r = 2; r < 60000; ++r)
        sheet += "<row r=\"" + std::to_string(r) + "\"/>";
    sheet +=
        R"(<row r="1048576"><c r="XFD1048576" t="inlineStr"><is><t>far</t></is></c></row></sheetData></worksheet>)";
    // The only text is inline, so an empty shared-string table is enough.
    MakeZip(dir / "big.xlsx", HandMadePackage(sheet, "<sst/>"));
    Workbooks books;
    std::string error;
    auto book = books.Open(dir / "big.xlsx", &error);
    ASSERT_NE(book, nullptr) << error;
    auto ws = book->GetWorksheets()->Item(1);
    EXPECT_EQ(ws->CellCount(), 2u);
    Range used = Range::Used(ws);
    // The used range runs from A1 to XFD1048576 although just two cells exist in it.
    EXPECT_EQ(used.RowsCount(), kMaxRows);
    EXPECT_EQ(used.ColumnsCount(), kMaxColumns);
    // The range covers 1048576 * 16384 positions, about 17 billion. An array with room for each of
    // them would not fit in memory, so the result has to be held sparsely.
    ValueArray all = used.GetValues();
    EXPECT_EQ(all.Get(kMaxRows, kMaxColumns).text, "far");
}

TEST(XlsxWriter, RoundTripThroughOurReader) {
    TempDir dir;
    Workbook book;
    auto s1 = book.GetWorksheets()->Add("成績");
    auto s2 = book.GetWorksheets()->Add();
    ASSERT_TRUE(s1 && s2);
    // A sheet added without a name is called Sheet2 here although the book has no Sheet1.
    EXPECT_EQ(s2->Name(), "Sheet2");
    // A name already in use and a name with a slash are both refused with null. Neither attempt
    // may leave a sheet behind, which the count of 2 after reading back confirms.
    EXPECT_EQ(book.GetWorksheets()->Add("成績"), nullptr);
    EXPECT_EQ(book.GetWorksheets()->Add("a/b"), nullptr);
    s1->At(1, 1).value = Value::MakeText("姓名 & <名>");
    s1->At(1, 1).horizontalAlignment = xlCenter;
    s1->At(1, 2).value = Value::MakeNumber(-0.125);
    s1->At(2, 3).value = Value::MakeBoolean(false);
    s1->At(3, 1).value = Value::MakeDate(45000);
    s1->At(3, 2).horizontalAlignment = xlRight;  // formatted, empty
    // Digits stored as text must come back as text, with their leading zeros.
    s1->At(4, 1).value = Value::MakeText("0012");
    s1->SetRowHeight(2, 24.75);
    // The width has to survive the padding that is added on writing and taken off on reading.
    s1->SetColumnWidth(1, 15);
    s2->At(100, 30).value = Value::MakeText("x");
    ASSERT_TRUE(book.SaveAs(dir / "out.xlsx", xlOpenXMLWorkbook)) << book.LastError();
    // A successful save marks the book as saved and makes the new path its full name.
    EXPECT_TRUE(book.Saved());
    EXPECT_EQ(book.FullName(), dir / "out.xlsx");

    SheetList back;
    std::string error;
    ASSERT_TRUE(ReadXlsx(dir / "out.xlsx", back, error)) << error;
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < back.size(); ++i) {
        // Item counts sheets from 1, the list read back from 0.
        const Worksheet& a = *book.GetWorksheets()->Item(static_cast<int>(i) + 1);
        const Worksheet& b = *back[i];
        EXPECT_EQ(a.Name(), b.Name());
        // Equal counts, together with finding every written cell below, mean that no cell was lost
        // and none was added.
        EXPECT_EQ(a.CellCount(), b.CellCount());
        // A failing ASSERT in here only leaves the lambda for that one cell; the loop goes on with
        // the next.
        a.ForEachCell([&](int row, int col, const Cell& cell) {
            const Cell* other = b.Find(row, col);
            ASSERT_NE(other, nullptr) << row << "," << col;
            EXPECT_EQ(other->value, cell.value) << row << "," << col;
            EXPECT_EQ(other->horizontalAlignment, cell.horizontalAlignment) << row << "," << col;
        });
        EXPECT_EQ(a.RowHeights(), b.RowHeights());
        EXPECT_EQ(a.ColumnWidths(), b.ColumnWidths());
    }
}

TEST(XlsxWriter, NumbersKeepTheirPointUnderACommaDecimalLocale) {
    TempDir dir;
    // The locale is set before anything is written and stays set while the file is read, so both
    // directions are tested under it. C formatting functions would then write 2.5 as "2,5", which
    // is not a number in XML.
    ASSERT_TRUE(karvelo_test::UseCommaDecimalLocale()) << "no comma-decimal locale could be had";
    // The destructor brings the C locale back on every way out, also when an ASSERT returns early.
    // Otherwise later tests in this process would run with the comma.
    struct Restore {
        ~Restore() { karvelo_test::UseCLocale(); }
    } restore;
    Workbook book;
    auto sheet = book.GetWorksheets()->Add("分數");
    ASSERT_TRUE(sheet);
    // Each number has a fractional part, so none could pass without a decimal point being handled.
    const double numbers[] = {-0.125, 2.5, 95.75, 1234567.891, 1e-7};
    for (int i = 0; i < 5; ++i)
        sheet->At(i + 1, 1).value = Value::MakeNumber(numbers[i]);
    // Heights and widths are written as decimal numbers too, apart from the cell values.
    sheet->SetRowHeight(2, 24.75);
    sheet->SetColumnWidth(1, 15);
    ASSERT_TRUE(book.SaveAs(dir / "comma.xlsx", xlOpenXMLWorkbook)) << book.LastError();

    SheetList back;
    std::string error;
    ASSERT_TRUE(ReadXlsx(dir / "comma.xlsx", back, error)) << error;
    ASSERT_EQ(back.size(), 1u);
    for (int i = 0; i < 5; ++i) {
        const Cell* cell = back[0]->Find(i + 1, 1);
        // Stops before the pointer is used if the cell is missing.
        ASSERT_NE(cell, nullptr) << i;
        EXPECT_EQ(cell->value, Value::MakeNumber(numbers[i])) << numbers[i];
    }
    EXPECT_EQ(back[0]->RowHeights(), sheet->RowHeights());
    EXPECT_EQ(back[0]->ColumnWidths(), sheet->ColumnWidths());
}

TEST(XlsxReader, RefusesBrokenPackages) {
    TempDir dir;
    std::string error;
    MakeZip(dir / "good.xlsx", HandMadePackage(kSheet, kShared));
    std::ifstream in(dir / "good.xlsx", std::ios::binary);
    // Without the extra parentheses this would declare a function instead of a string.
    std::string good((std::istreambuf_iterator<char>(in)), {});
    // A zip file is found through the end record of its central directory, the last 22 bytes when
    // there is no comment. Cutting 100 bytes removes it.
    std::ofstream(dir / "truncated.xlsx", std::ios::binary) << good.substr(0, good.size() - 100);
    // The root relationship points to xl/workbook.xml, which this package does not contain.
    MakeZip(dir / "noworkbook.xlsx", {{"_rels/.rels", kRootRels}, {"word/document.xml", "<w/>"}});
    // The v element is closed by the end tag of c. The package's other parts are sound here and in
    // the cases below, so the refusal can only come from sheet 1.
    MakeZip(
        dir / "badxml.xlsx",
        HandMadePackage(
            R"(<worksheet><sheetData><row r="1"><c r="A1"><v>1</c></row></sheetData></worksheet>)", kShared));
    // The shared-string table has entries 0 to 2, so index 7 names nothing.
    MakeZip(
        dir / "badindex.xlsx",
        HandMadePackage(
            R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>7</v></c></row></sheetData></worksheet>)",
            kShared));
    // 1048576 is the last row of a sheet; this one is a single row too far.
    MakeZip(dir / "badrow.xlsx",
            HandMadePackage(
                R"(<worksheet><sheetData><row r="1048577"><c><v>1</v></c></row></sheetData></worksheet>)",
                kShared));
    // The cell says row 3 but sits inside row 2.
    MakeZip(dir / "badcell.xlsx",
            HandMadePackage(
                R"(<worksheet><sheetData><row r="2"><c r="A3"><v>1</v></c></row></sheetData></worksheet>)",
                kShared));
    // A comma is not a decimal point in the file format, so "1,5" must be refused, not read as 1.
    MakeZip(dir / "badnumber.xlsx",
            HandMadePackage(
                R"(<worksheet><sheetData><row r="2"><c r="A2"><v>1,5</v></c></row></sheetData></worksheet>)",
                kShared));
    // Every tag up to here is well formed; the input simply ends with the row still open.
    MakeZip(dir / "unclosed.xlsx",
            HandMadePackage(R"(<worksheet><sheetData><row r="2"><c r="A2"><v>1</v></c>)", kShared));
    for (const char* name : {"truncated.xlsx", "noworkbook.xlsx", "badxml.xlsx", "badindex.xlsx",
                             "badrow.xlsx", "badcell.xlsx", "badnumber.xlsx", "unclosed.xlsx"}) {
        SheetList sheets;
        error.clear();
        EXPECT_FALSE(ReadXlsx(dir / name, sheets, error)) << name;
        // A refused file must hand over no sheets, not even those read before the error was met.
        EXPECT_TRUE(sheets.empty()) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}
