// Excel 97-2003 files: our writer checked against FreeXL (an independent
// reader) and against the compound-file layout itself; bad files refused.
#include <freexl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "TempDir.h"
#include "excelapp/Application.h"
#include "excelapp/CellName.h"
#include "excelapp/CompoundFile.h"
#include "excelapp/FileFormats.h"

using namespace excelapp;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte as stored. A file that can't be opened gives an empty string, not
// an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before a reader opens it.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Every cell of every sheet as "A1=text" lines, read straight through FreeXL.
using Dump = std::map<std::string, std::string>;
// Each value carries a prefix for its kind (n: number, t: text, d: date), so the text "12" and the
// number 12 can't compare equal. If names is given, the sheet names are appended to it in file
// order.
Dump FreeXLDump(const std::string& path, std::vector<std::string>* names = nullptr) {
    Dump out;
    const void* h = nullptr;
    int rc = freexl_open(path.c_str(), &h);
    EXPECT_EQ(rc, FREEXL_OK);
    if (rc != FREEXL_OK) {
        freexl_close(h);
        return out;
    }
    unsigned count = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned s = 0; s < count; ++s) {
        const char* name = nullptr;
        freexl_get_worksheet_name(h, s, &name);
        if (names)
            names->push_back(name);
        EXPECT_EQ(freexl_select_active_worksheet(h, s), FREEXL_OK);
        unsigned rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(h, &rows, &cols);
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                EXPECT_EQ(freexl_get_cell_value(h, r, c, &v), FREEXL_OK);
                // FreeXL counts sheets, rows and columns from 0, the model from 1. So s=0, r=4,
                // c=0 becomes "1!A5", the same key ModelDump makes.
                std::string key = std::to_string(s + 1) + "!" + CellName(r + 1, c + 1);
                switch (v.type) {
                    // FreeXL tells integers from doubles but the model has one number type, so
                    // both get "n:". The match relies on NumberText writing 42.0 as "42", just as
                    // to_string writes the integer.
                    case FREEXL_CELL_INT:
                        out[key] = "n:" + std::to_string(v.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        out[key] = "n:" + NumberText(v.value.double_value);
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                        out[key] = std::string("t:") + v.value.text_value;
                        break;
                    // FreeXL hands a date over as text such as "2024-01-01", not as a serial
                    // number.
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                        out[key] = std::string("d:") + v.value.text_value;
                        break;
                    // Blank cells leave no key, so an empty sheet adds nothing to the dump, just
                    // as in ModelDump.
                    default:
                        break;
                }
            }
        }
    }
    freexl_close(h);
    return out;
}

// The same dump from our own sheet model.
Dump ModelDump(const SheetList& sheets) {
    // Only texts and numbers get a line. A test whose sheets hold a date must add the expected
    // "d:" line itself.
    Dump out;
    for (size_t s = 0; s < sheets.size(); ++s) {
        sheets[s]->ForEachCell([&](int row, int col, const Cell& cell) {
            std::string key = std::to_string(s + 1) + "!" + CellName(row, col);
            const Value& v = cell.value;
            if (v.type == ValueType::Text)
                out[key] = "t:" + v.text.str();
            if (v.type == ValueType::Number)
                out[key] = "n:" + NumberText(v.number);
        });
    }
    return out;
}

// The cells are picked for what could go wrong: text outside ASCII, an emoji that takes two UTF-16
// units, digits that must stay text ("0012"), a tab, a skipped row and a sheet without cells.
SheetList SampleSheets() {
    SheetList sheets;
    auto s1 = std::make_shared<Worksheet>("考生名單");
    const char* texts[] = {"准考證號", "姓名", "分數", "Grüße", "emoji 😀 end", "0012", "tab\there"};
    for (int c = 0; c < 7; ++c)
        s1->At(1, c + 1).value = Value::MakeText(texts[c]);
    s1->At(2, 1).value = Value::MakeText("2023000001");
    s1->At(2, 2).value = Value::MakeText("王小明");
    s1->At(2, 3).value = Value::MakeNumber(95.5);
    s1->At(2, 3).horizontalAlignment = xlCenter;
    // Row 3 empty; row 4 with numbers of every kind.
    const double numbers[] = {0, -1, 123456789, 0.125, -2.5e20, 1e-7, 42};
    for (int c = 0; c < 7; ++c)
        s1->At(4, c + 1).value = Value::MakeNumber(numbers[c]);
    s1->At(5, 1).value = Value::MakeDate(45292);     // 2024-01-01
    s1->At(5, 2).value = Value::MakeText("王小明");  // shared string used twice
    s1->SetRowHeight(1, 30);
    s1->SetColumnWidth(2, 20);
    sheets.push_back(s1);
    auto s2 = std::make_shared<Worksheet>("Sheet2");
    // Column 256 (IV) is the last one an Excel 97-2003 sheet has.
    s2->At(3, 256).value = Value::MakeText("last column");
    sheets.push_back(s2);
    sheets.push_back(std::make_shared<Worksheet>("Empty"));
    return sheets;
}

}  // namespace

// The file is checked twice, by FreeXL and by ReadXls, because a mistake shared by our writer and
// our reader would cancel out in a plain round trip.
TEST(XlsWriter, FreeXLReadsEveryCellAndSheet) {
    TempDir dir;
    SheetList sheets = SampleSheets();
    std::string error;
    ASSERT_TRUE(WriteXls(dir / "a.xls", sheets, error)) << error;
    std::vector<std::string> names;
    Dump expected = ModelDump(sheets);
    // Serial day 45292 is 2024-01-01. FreeXL shows it as a date only if the writer gave the cell a
    // date format, so this line checks the format too.
    expected["1!A5"] = "d:2024-01-01";
    EXPECT_EQ(FreeXLDump(dir / "a.xls", &names), expected);
    EXPECT_EQ(names, (std::vector<std::string>{"考生名單", "Sheet2", "Empty"}));

    // Our reader gives the same model back, the date as a date.
    SheetList back;
    ASSERT_TRUE(ReadXls(dir / "a.xls", back, error)) << error;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(ModelDump(back), ModelDump(sheets));
    // ModelDump writes no "d:" line, so the date needs its own comparison.
    EXPECT_EQ(back[0]->Find(5, 1)->value, Value::MakeDate(45292));
    EXPECT_TRUE(back[2]->IsEmpty());
}

TEST(XlsWriter, LongStringTablesContinueAcrossRecords) {
    TempDir dir;
    auto sheet = std::make_shared<Worksheet>("S");
    // Many short strings, and a Latin and a CJK string each longer than a
    // record, with characters outside the basic plane.
    for (int r = 1; r <= 3000; ++r)
        sheet->At(r, 1).value = Value::MakeText("考生" + std::to_string(r));
    // A record holds at most 8224 bytes of data. At one byte a character this text takes 12000, so
    // it has to continue in a further record.
    std::string latin(12000, 'x');
    std::string cjk;
    // Every seventh character is an emoji, 572 of the 4000. That makes 3428 + 2 * 572 = 4572
    // UTF-16 units or 9144 bytes, again more than one record holds.
    for (int i = 0; i < 4000; ++i)
        cjk += (i % 7 == 0) ? "😀" : "題";
    sheet->At(1, 2).value = Value::MakeText(latin);
    sheet->At(2, 2).value = Value::MakeText(cjk);
    SheetList sheets{sheet};
    std::string error;
    ASSERT_TRUE(WriteXls(dir / "b.xls", sheets, error)) << error;
    EXPECT_EQ(FreeXLDump(dir / "b.xls"), ModelDump(sheets));
    SheetList back;
    ASSERT_TRUE(ReadXls(dir / "b.xls", back, error)) << error;
    EXPECT_EQ(ModelDump(back), ModelDump(sheets));
}

// A minimal compound-file reader: the named stream's bytes, following the
// header's and the DIFAT sectors' FAT list.
std::string ReadStream(const std::string& file, const std::string& want) {
    // Copying with memcpy allows any offset, aligned or not. The file's numbers are little-endian
    // and are taken as they are, so the host must be little-endian too.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    // The 512-byte header comes before sector 0, hence the + 1: sector 0 starts at 512 and sector
    // 3 at 2048.
    auto sector = [](uint32_t s) { return 512 * (static_cast<size_t>(s) + 1); };
    std::vector<uint32_t> fatSectors;
    // Header fields used here: 44 is the number of FAT sectors, 48 the first directory sector, 68
    // the first DIFAT sector, and 76 the start of the 109 FAT sector numbers kept in the header.
    uint32_t nFat = u32(44);
    for (uint32_t i = 0; i < 109 && i < nFat; ++i)
        fatSectors.push_back(u32(76 + 4 * i));
    // A DIFAT sector holds 127 FAT sector numbers, then the number of the next DIFAT sector at
    // offset 508. 0xFFFFFFFE ends a chain. Stopping at nFat keeps the unused entries of the last
    // sector out of the list.
    for (uint32_t d = u32(68); d != 0xFFFFFFFE && fatSectors.size() < nFat; d = u32(sector(d) + 508)) {
        for (uint32_t k = 0; k < 127 && fatSectors.size() < nFat; ++k)
            fatSectors.push_back(u32(sector(d) + 4 * k));
    }
    // One FAT sector has 128 entries of 4 bytes. The successor of sector 300 is entry 44 of the
    // third FAT sector (300 / 128 = 2, 300 % 128 = 44).
    auto next = [&](uint32_t s) { return u32(sector(fatSectors.at(s / 128)) + 4 * (s % 128)); };
    std::string dir;
    for (uint32_t s = u32(48); s != 0xFFFFFFFE; s = next(s))
        dir += file.substr(sector(s), 512);
    for (size_t e = 0; e + 128 <= dir.size(); e += 128) {
        std::string name;
        // The byte at 64 is the name's length in bytes, with its two-byte terminator. "Workbook"
        // gives 18, so k runs from 0 to 14 and picks 8 characters. Only the low byte of each
        // UTF-16 unit is kept, which is enough for ASCII names.
        for (size_t k = 0; k + 2 < static_cast<size_t>(static_cast<uint8_t>(dir[e + 64])); k += 2)
            name += dir[e + k];
        if (name != want)
            continue;
        uint32_t size, start;
        std::memcpy(&start, dir.data() + e + 116, 4);
        std::memcpy(&size, dir.data() + e + 120, 4);
        std::string data;
        // The chain is followed in the main FAT whatever the size, so this reader can't find a
        // stream kept in the mini stream.
        for (uint32_t s = start; s != 0xFFFFFFFE; s = next(s))
            data += file.substr(sector(s), 512);
        // The chain yields whole sectors; the size from the directory entry cuts off the padding
        // of the last one.
        return data.substr(0, size);
    }
    return "<missing>";
}

TEST(CompoundFile, LargeStreamsUseExtraFatListSectors) {
    // 9 MB needs more FAT sectors than the header lists.
    std::string big(9u << 20, '\0');
    // i * 7 alone repeats every 256 bytes, which would make all sectors alike. Adding i / 4096
    // makes neighbouring 4096-byte blocks differ, so blocks joined in the wrong order show up.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 4096);
    std::string file = BuildCompoundFile({{"Workbook", big}, {"Small", "abc"}, {"Other", "xyz"}});
    // 9 MB is 18432 sectors, and at 128 entries per FAT sector they need 144 FAT sectors, more
    // than the header's 109.
    EXPECT_GT(*reinterpret_cast<const uint32_t*>(file.data() + 44), 109u);
    EXPECT_EQ(ReadStream(file, "Workbook"), big);
    // Streams below 4096 bytes belong in the mini stream. The builder pads short ones to 4096
    // instead (3 + 4093), so they stay in ordinary sectors.
    EXPECT_EQ(ReadStream(file, "Small"), "abc" + std::string(4093, '\0'));
    EXPECT_EQ(ReadStream(file, "Other").substr(0, 3), "xyz");
}

TEST(XlsWriter, FullSizeSheetReadsBackThroughFreeXL) {
    TempDir dir;
    auto sheet = std::make_shared<Worksheet>("Big");
    for (int r = 1; r <= kMaxRowsXls; ++r) {
        // With c at most 8, r * 10 + c differs for every cell (row 2, column 3 holds 23), so a
        // shifted row or column would be seen.
        for (int c = 1; c <= 8; ++c)
            sheet->At(r, c).value = Value::MakeNumber(r * 10 + c);
    }
    std::string error;
    ASSERT_TRUE(WriteXls(dir / "big.xls", {sheet}, error)) << error;
    SheetList back;
    ASSERT_TRUE(ReadXls(dir / "big.xls", back, error)) << error;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->CellCount(), static_cast<size_t>(kMaxRowsXls) * 8);
    EXPECT_EQ(back[0]->Find(kMaxRowsXls, 8)->value, Value::MakeNumber(kMaxRowsXls * 10.0 + 8));

    // One row more does not fit the format: nothing is written, and an
    // existing file stays as it was.
    sheet->At(kMaxRowsXls + 1, 1).value = Value::MakeNumber(1);
    Workbook book;
    book.GetWorksheets()->List().push_back(sheet);
    std::string before = ReadFile(dir / "big.xls");
    EXPECT_FALSE(book.SaveAs(dir / "big.xls", xlExcel8));
    EXPECT_NE(book.LastError().find("65536"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "big.xls"), before);
    // Only big.xls may be in the directory: the refused save must not leave a temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(dir / "")), fs::directory_iterator()), 1);
}

TEST(XlsReader, RefusesFilesThatAreNotReadableWorkbooks) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteXls(dir / "good.xls", SampleSheets(), error)) << error;
    std::string good = ReadFile(dir / "good.xls");
    WriteFile(dir / "truncated.xls", good.substr(0, good.size() / 2));
    // The header is genuine and only the sectors behind it are junk, so checking the signature
    // alone would not refuse this file.
    WriteFile(dir / "garbage.xls", good.substr(0, 512) + std::string(4096, '\x5A'));
    WriteFile(dir / "text.xls", "name,score\nA,1\n");
    WriteFile(dir / "empty.xls", "");
    // An encrypted Office document: a compound file without a Workbook stream.
    WriteFile(dir / "encrypted.xlsx",
              BuildCompoundFile({{"EncryptionInfo", std::string(200, '\1')}, {"EncryptedPackage", "x"}}));
    // A workbook whose globals start with a password record.
    {
        std::string stream = ReadStream(good, "Workbook");
        // After BOF (4 + 16 bytes), FILEPASS (XOR obfuscation, 10 bytes) and
        // an interface record (6 bytes) replace INTERFACEHDR, MMS and
        // INTERFACEEND (16 bytes), so every later offset stays right.
        ASSERT_EQ(stream.substr(20, 2), std::string("\xE1\x00", 2));
        // The length is passed because the literal contains zero bytes, at which the string would
        // otherwise end.
        std::string splice(
            "\x2F\x00\x06\x00\x00\x00\x34\x12\x78\x56"
            "\xE1\x00\x02\x00\xB0\x04",
            16);
        stream.replace(20, 16, splice);
        WriteFile(dir / "password.xls", BuildCompoundFile({{"Workbook", stream}}));
    }
    for (const char* name : {"missing.xls", "truncated.xls", "garbage.xls", "text.xls", "empty.xls",
                             "encrypted.xlsx", "password.xls"}) {
        Workbooks books;
        // A message left from the previous name would let the check for a non-empty error pass
        // wrongly.
        error.clear();
        EXPECT_EQ(books.Open(dir / name, &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_EQ(books.Count(), 0);
        // Only the file that is protected says so.
        EXPECT_EQ(error.find("password") != std::string::npos, std::string(name) == "password.xls") << error;
    }
}
