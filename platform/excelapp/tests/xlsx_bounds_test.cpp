// Hostile .xlsx packages, generated here: each is refused with a reason or
// read whole, within bounded time and memory, never by an exception.
// The test below replaces operator new with one that can fail; GCC then sees
// its malloc paired with free across inlined code and warns for nothing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "TempDir.h"
#include "ZipParts.h"
#include "excelapp/Application.h"
#include "excelapp/CellName.h"
#include "excelapp/FileFormats.h"
#include "excelapp/Range.h"

using namespace excelapp;

// Allocations larger than this fail, to show how the readers take it.
static std::atomic<size_t> g_failAbove{SIZE_MAX};

void* operator new(size_t n) {
    if (n > g_failAbove.load())
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

// A package of `sheets` sheets whose parts are named by `partOf(i)`.
Parts Package(const std::vector<std::string>& sheetParts, const std::string& shared,
              const std::vector<int>& partOfSheet) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string wb = R"(<workbook xmlns:r="r"><sheets>)";
    std::string rels = "<Relationships>";
    for (size_t i = 0; i < partOfSheet.size(); ++i) {
        std::string id = "rId" + std::to_string(i + 1);
        wb += "<sheet name=\"S" + std::to_string(i + 1) + "\" sheetId=\"" + std::to_string(i + 1) +
              "\" r:id=\"" + id + "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet" +
                std::to_string(partOfSheet[i] + 1) + ".xml\"/>";
    }
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    Parts parts = {{"xl/workbook.xml", wb + "</sheets></workbook>"},
                   {"xl/_rels/workbook.xml.rels", rels + "</Relationships>"},
                   {"xl/sharedStrings.xml", shared}};
    for (size_t i = 0; i < sheetParts.size(); ++i)
        parts.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheetParts[i]});
    return parts;
}

Parts OneSheet(const std::string& sheetData, const std::string& shared = "<sst/>") {
    return Package({"<worksheet>" + sheetData + "</worksheet>"}, shared, {0});
}

}  // namespace

// Constructs left open at the end of a read chunk are resumed, not scanned
// again from their start, and may not grow past one element's bound.
TEST(XlsxBounds, OpenConstructsAreRefusedAtTheElementBound) {
    TempDir dir;
    const std::string filler(70u << 20, 'x');
    const struct {
        const char* name;
        std::string sheet;
    } cases[] = {
        {"attribute.xlsx", R"(<sheetData><row r="1" spans=")" + filler},
        {"comment.xlsx", "<sheetData><!-- " + filler},
        {"row.xlsx", R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)" + filler},
    };
    for (const auto& c : cases) {
        MakeZip(dir / c.name, OneSheet(c.sheet), 1);
        SheetList sheets;
        std::string error;
        EXPECT_FALSE(ReadXlsx(dir / c.name, sheets, error)) << c.name;
        EXPECT_NE(error.find("element too large"), std::string::npos) << c.name << ": " << error;
    }
}

TEST(XlsxBounds, ManyColumnRangesAndCellsOutOfOrderReadInLinearTime) {
    TempDir dir;
    // 100,000 whole-sheet column ranges: the last one wins.
    std::string cols = "<cols>";
    for (int i = 0; i < 100000; ++i) {
        cols += "<col min=\"1\" max=\"16384\" width=\"" +
                std::string(i == 99999 ? "20.7109375" : "10.7109375") + "\" customWidth=\"1\"/>";
    }
    cols += R"(<col min="5" max="5" width="30.7109375" customWidth="1"/></cols>)";
    // Rows of a full width, cells from the last column to the first; row 3
    // comes back later with one more cell, and B2 is given twice.
    const int kRows = 40;
    std::string data = "<sheetData>";
    for (int r = 1; r <= kRows; ++r) {
        data += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 16384; c >= 1; --c)
            data += "<c r=\"" + CellName(r, c) + "\"><v>" + std::to_string(c) + "</v></c>";
        if (r == 2)
            data += R"(<c r="B2"><v>-2</v></c>)";
        data += "</row>";
    }
    data += R"(<row r="3"><c r="XFD3"><v>7</v></c></row></sheetData>)";
    MakeZip(dir / "order.xlsx", OneSheet(cols + data), 1);
    SheetList sheets;
    std::string error;
    ASSERT_TRUE(ReadXlsx(dir / "order.xlsx", sheets, error)) << error;
    const Worksheet& s = *sheets[0];
    EXPECT_EQ(s.ColumnWidth(1), 20);
    EXPECT_EQ(s.ColumnWidth(5), 30);
    EXPECT_EQ(s.ColumnWidth(16384), 20);
    EXPECT_EQ(s.CellCount(), size_t{kRows} * 16384);
    EXPECT_EQ(s.Find(1, 1)->value, Value::MakeNumber(1));
    EXPECT_EQ(s.Find(kRows, 16384)->value, Value::MakeNumber(16384));
    EXPECT_EQ(s.Find(2, 2)->value, Value::MakeNumber(-2));
    EXPECT_EQ(s.Find(3, 16384)->value, Value::MakeNumber(7));
    int last = 0;
    bool ordered = true;
    s.ForEachCellInRow(5, [&](int, int col, const Cell&) {
        ordered = ordered && col == last + 1;
        last = col;
    });
    EXPECT_TRUE(ordered);
}

TEST(XlsxBounds, SharedStringsAreHeldOnceWhateverTheCellsNamingThem) {
    TempDir dir;
    // 8 MB of text named by 4000 cells: 32 GB if each cell had its own copy.
    std::string shared = "<sst><si><t>" + std::string(8u << 20, 'a') + "</t></si><si><t>b</t></si></sst>";
    std::string data = "<sheetData>";
    for (int r = 1; r <= 4000; ++r)
        data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
                (r == 7 ? "1" : "0") + "</v></c></row>";
    MakeZip(dir / "shared.xlsx", OneSheet(data + "</sheetData>", shared), 1);
    Workbooks books;
    std::string error;
    auto book = books.Open(dir / "shared.xlsx", &error);
    ASSERT_NE(book, nullptr) << error;
    auto ws = book->GetWorksheets()->Item(1);
    ASSERT_EQ(ws->CellCount(), 4000u);
    const std::string& first = ws->Find(1, 1)->value.text.str();
    EXPECT_EQ(first.size(), 8u << 20);
    EXPECT_EQ(&ws->Find(4000, 1)->value.text.str(), &first);
    EXPECT_EQ(ws->Find(7, 1)->value, Value::MakeText("b"));
    // Reading the sheet into an array copies no text either.
    ValueArray all = Range::Used(ws).GetValues();
    EXPECT_EQ(&all.Get(2, 1).text.str(), &first);
}

TEST(XlsxBounds, WorkbooksAboveTheByteBudgetAreRefused) {
    TempDir dir;
    // 2000 sheets that all name one part of 1000 cells.
    std::string data = "<sheetData><row r=\"1\">";
    for (int c = 1; c <= 1000; ++c)
        data += "<c><v>" + std::to_string(c) + "</v></c>";
    data += "</row></sheetData>";
    MakeZip(dir / "sheets.xlsx",
            Package({"<worksheet>" + data + "</worksheet>"}, "<sst/>", std::vector<int>(2000, 0)), 1);
    // One sheet of inline texts above the memory budget.
    std::string texts = "<sheetData><row r=\"1\">";
    for (int c = 1; c <= 40; ++c)
        texts += "<c t=\"inlineStr\"><is><t>" + std::string(100000, 'z') + "</t></is></c>";
    MakeZip(dir / "texts.xlsx", OneSheet(texts + "</row></sheetData>"), 1);
    // And a shared-string table above it.
    std::string shared = "<sst>";
    for (int i = 0; i < 40; ++i)
        shared += "<si><t>" + std::string(100000, 'y') + "</t></si>";
    MakeZip(dir / "strings.xlsx", OneSheet("<sheetData/>", shared + "</sst>"), 1);
    ReadLimits limits;
    limits.memoryBytes = 2u << 20;
    limits.inputBytes = 16u << 20;
    for (const char* name : {"sheets.xlsx", "texts.xlsx", "strings.xlsx"}) {
        SheetList sheets;
        std::string error;
        EXPECT_FALSE(ReadXlsx(dir / name, sheets, error, limits)) << name;
        EXPECT_TRUE(sheets.empty()) << name;
        EXPECT_NE(error.find("workbook"), std::string::npos) << name << ": " << error;
        // Within the default budget the same files read.
        EXPECT_TRUE(ReadXlsx(dir / name, sheets, error)) << name << ": " << error;
    }
    // The input budget counts a part each time a sheet names it.
    limits.memoryBytes = size_t{1} << 30;
    limits.inputBytes = 1u << 20;
    SheetList sheets;
    std::string error;
    EXPECT_FALSE(ReadXlsx(dir / "sheets.xlsx", sheets, error, limits));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST(XlsxBounds, AllocationFailuresRefuseTheFile) {
    TempDir dir;
    std::string data = R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)" +
                       std::string(3u << 20, 'q') + "</t></is></c></row></sheetData>";
    MakeZip(dir / "big.xlsx", OneSheet(data), 1);
    Workbooks books;
    std::string error;
    g_failAbove = 2u << 20;  // below what the 3 MB cell needs on the way
    auto book = books.Open(dir / "big.xlsx", &error);
    g_failAbove = SIZE_MAX;
    EXPECT_EQ(book, nullptr);
    EXPECT_NE(error.find("memory"), std::string::npos) << error;
    EXPECT_EQ(books.Count(), 0);
    // The same file reads once memory is there.
    EXPECT_NE(books.Open(dir / "big.xlsx", &error), nullptr) << error;
}

// A row cap refuses a sheet from its dimension before the shared strings or
// any cell are read, from its rows when it has no dimension or one that
// understates, and lets a sheet within the cap through.
TEST(XlsxBounds, ARowCapRefusesLongSheetsBeforeTheirCellsAreBuilt) {
    TempDir dir;
    auto rows = [](int count) {
        std::string data = "<sheetData>";
        for (int r = 1; r <= count; ++r)
            data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                    std::to_string(r) + "</v></c></row>";
        return data + "</sheetData>";
    };
    // Shared strings past the memory budget: reading them would fail otherwise.
    const std::string bigShared = "<sst><si><t>" + std::string(4u << 20, 'a') + "</t></si></sst>";
    const struct {
        const char* name;
        std::string sheet;
        std::string shared;
        bool refused;
    } cases[] = {
        {"dimension.xlsx", R"(<dimension ref="A1:J1000001"/>)" + rows(3), bigShared, true},
        {"no-dimension.xlsx", rows(12), "<sst/>", true},
        {"understated.xlsx", R"(<dimension ref="A1:A5"/>)" + rows(12), "<sst/>", true},
        {"gap.xlsx", R"(<sheetData><row r="1"/><row r="11"><c r="A11"><v>1</v></c></row></sheetData>)",
         "<sst/>", true},
        {"within.xlsx", R"(<dimension ref="A1:A10"/>)" + rows(10), "<sst/>", false},
    };
    ReadLimits limits;
    limits.maxRows = 10;
    limits.memoryBytes = 1u << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeZip(dir / c.name, OneSheet(c.sheet, c.shared), 1);
        SheetList sheets;
        std::string error;
        EXPECT_EQ(ReadXlsx(dir / c.name, sheets, error, limits), !c.refused) << error;
        EXPECT_EQ(IsTooManyRowsError(error), c.refused) << error;
        if (c.refused) {
            EXPECT_NE(error.find("more than 10 rows"), std::string::npos) << error;
            EXPECT_TRUE(sheets.empty());
        }
    }
    // Without a cap the same long sheet reads.
    SheetList sheets;
    std::string error;
    EXPECT_TRUE(ReadXlsx(dir / "no-dimension.xlsx", sheets, error)) << error;
}
