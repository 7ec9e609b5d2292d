// Damaged Excel 97-2003 files: every one is refused as damaged (or read),
// never read outside the file; a fixed-seed set of mutations runs under the
// sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "TempDir.h"
#include "excelapp/CompoundFile.h"
#include "excelapp/FileFormats.h"

using namespace excelapp;

namespace {

// Binary mode keeps the bytes unchanged; a text mode could translate line ends inside the records.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two sheets with texts (one over several records), numbers, a date, truth
// values and an error.
std::string SampleFile(const TempDir& dir) {
    auto s1 = std::make_shared<Worksheet>("名單");
    // The 6000 characters take two bytes each in UTF-16, so 12,000 bytes, more than the 8224 that
    // one record of this format may hold.
    std::string longText;
    for (int i = 0; i < 6000; ++i)
        longText += "題";
    s1->At(1, 1).value = Value::MakeText("准考證號");
    s1->At(1, 2).value = Value::MakeText(longText);
    s1->At(2, 1).value = Value::MakeNumber(95.5);
    s1->At(2, 2).value = Value::MakeBoolean(true);
    s1->At(2, 3).value = Value::MakeBoolean(false);
    s1->At(3, 1).value = Value::MakeDate(45292);
    s1->At(3, 2).value = Value::MakeError("#N/A");
    auto s2 = std::make_shared<Worksheet>("Two");
    // The same text as in A1 of the first sheet, so that one shared string is named from two
    // sheets.
    s2->At(5, 5).value = Value::MakeText("准考證號");
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(WriteXls(dir / "sample.xls", {s1, s2}, error)) << error;
    return ReadFile(dir / "sample.xls");
}

// Takes the record stream out of the compound file. Tests can then alter single records and wrap
// the result again with BuildCompoundFile.
std::string Stream(const std::string& file) {
    std::string stream, error;
    EXPECT_TRUE(ReadCompoundStream(file, {u"Workbook"}, stream, error)) << error;
    return stream;
}

// Offset of the first record of `type` at or after `from`, walking records.
size_t FindRecord(const std::string& s, uint16_t type, size_t from = 0) {
    // A record is a two-byte type and a two-byte length, both low byte first, followed by that
    // many bytes of data. `from` must therefore be the start of a record, or the walk reads data
    // as headers.
    for (size_t at = from; at + 4 <= s.size();) {
        // Without the uint8_t casts, a byte of 0x80 or more would be sign-extended where char is
        // signed and spoil the upper half.
        uint16_t t =
            static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
        uint16_t len =
            static_cast<uint16_t>(static_cast<uint8_t>(s[at + 2]) | static_cast<uint8_t>(s[at + 3]) << 8);
        if (t == type)
            return at;
        at += 4 + len;
    }
    // The test is marked as failed but goes on, with offset 0 as the result.
    ADD_FAILURE() << "no record " << type;
    return 0;
}

}  // namespace

TEST(XlsBounds, ReadsTruthValuesErrorsAndTextsOverSeveralRecords) {
    TempDir dir;
    SampleFile(dir);
    SheetList sheets;
    std::string error;
    ASSERT_TRUE(ReadXls(dir / "sample.xls", sheets, error)) << error;
    ASSERT_EQ(sheets.size(), 2u);
    const Worksheet& s = *sheets[0];
    // The length counts UTF-8 bytes, three for each of the 6000 characters.
    EXPECT_EQ(s.Find(1, 2)->value.text.size(), 6000u * 3);
    EXPECT_EQ(s.Find(2, 2)->value, Value::MakeBoolean(true));
    EXPECT_EQ(s.Find(2, 3)->value, Value::MakeBoolean(false));
    EXPECT_EQ(s.Find(3, 1)->value, Value::MakeDate(45292));
    EXPECT_EQ(s.Find(3, 2)->value, Value::MakeError("#N/A"));
    // One shared string named twice is held once.
    EXPECT_EQ(&s.Find(1, 1)->value.text.str(), &sheets[1]->Find(5, 5)->value.text.str());
}

// An Excel 5.0/95 workbook: texts in the code page its CODEPAGE record names.
TEST(XlsBounds, ReadsExcel95WorkbooksInTheirCodePage) {
    // Builds one record: type, data length, then the data, with both numbers low byte first.
    auto record = [](uint16_t type, const std::string& data) {
        std::string r;
        for (uint16_t v : {type, static_cast<uint16_t>(data.size())}) {
            r += static_cast<char>(v & 0xFF);
            r += static_cast<char>(v >> 8);
        }
        return r + data;
    };
    auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    const std::string name("\xBF\xBC\xC9\xFA", 4);   // 考生 in code page 936
    const std::string label("\xD5\xC5\xC8\xFD", 4);  // 张三
    double n = 59.75;
    std::string number(8, '\0');
    std::memcpy(number.data(), &n, 8);
    // Records count rows and columns from 0 and Find counts from 1: the text at row 0, column 1 is
    // expected at Find(1, 2), and the truth value at row 1, column 2 at Find(2, 3).
    std::string sheet = record(0x0809, u16(0x0500) + u16(0x0010) + u16(0) + u16(0)) +
                        record(0x0204, u16(0) + u16(1) + u16(0) + u16(4) + label) +
                        record(0x0203, u16(1) + u16(0) + u16(0) + number) +
                        record(0x0205, u16(1) + u16(2) + u16(0) + std::string("\1\0", 2)) +
                        record(0x000A, "");
    // `at` is where the sheet's records start in the stream. Only its low two bytes are stored,
    // which is enough for a stream this short.
    auto globals = [&](uint32_t at) {
        std::string offset{static_cast<char>(at & 0xFF), static_cast<char>(at >> 8), 0, 0};
        return record(0x0809, u16(0x0500) + u16(0x0005) + u16(0) + u16(0)) + record(0x0042, u16(936)) +
               record(0x0085, offset + std::string("\0\0\4", 3) + name) + record(0x000A, "");
    };
    // The offset has a fixed width, so globals(0) is as long as the final version. Its size is
    // thus the position of the sheet that follows.
    const std::string stream = globals(static_cast<uint32_t>(globals(0).size())) + sheet;
    TempDir dir;
    // The stream is called "Book" here, while the Excel 97 samples use "Workbook".
    WriteFile(dir / "95.xls", BuildCompoundFile({{"Book", stream}}));
    SheetList sheets;
    std::string error;
    ASSERT_TRUE(ReadXls(dir / "95.xls", sheets, error)) << error;
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->Name(), "考生");
    EXPECT_EQ(sheets[0]->Find(1, 2)->value, Value::MakeText("张三"));
    EXPECT_EQ(sheets[0]->Find(2, 1)->value, Value::MakeNumber(59.75));
    EXPECT_EQ(sheets[0]->Find(2, 3)->value, Value::MakeBoolean(true));
}

TEST(XlsBounds, DamagedFilesAreReportedAsDamaged) {
    TempDir dir;
    const std::string good = SampleFile(dir);
    const std::string stream = Stream(good);
    auto withStream = [](std::string s) { return BuildCompoundFile({{"Workbook", std::move(s)}}); };
    // `s` is taken by value, so each case changes its own copy and `stream` stays intact for the
    // next.
    auto put16 = [](std::string s, size_t at, uint16_t v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
        return s;
    };
    // The allocation table's first entry (stream sector 0) pointing at itself.
    std::string loop = good;
    {
        // Bytes 76 and 77 of the header give the sector of the allocation table. Sectors are 512
        // bytes and start after the 512-byte header, so sector n begins at 512 * (n + 1).
        uint32_t fat0 = static_cast<uint8_t>(good[76]) | static_cast<uint8_t>(good[77]) << 8;
        size_t at = 512 * (size_t{fat0} + 1);
        loop.replace(at, 4, std::string("\0\0\0\0", 4));
    }
    const size_t sst = FindRecord(stream, 0x00FC);
    const size_t bound = FindRecord(stream, 0x0085);
    // The search starts just after the 0x000A record that ends the globals, so it finds a text
    // cell of the first sheet. Adding 4 steps over that record's header, as it has no data.
    const size_t label = FindRecord(stream, 0x00FD, FindRecord(stream, 0x000A) + 4);
    // The offsets count from the start of a record, whose header takes 4 bytes. Thus label + 10
    // skips the header and three two-byte fields to reach the text number, and bound + 6 is the
    // upper half of the sheet offset, which moves it about 2 GB out.
    const struct {
        const char* name;
        std::string data;
        const char* says;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "damaged"},
        {"header", good.substr(0, 30) + std::string(good.size() - 30, '\xFF'), "damaged"},
        {"chain loop", loop, "damaged"},
        {"record past the end", withStream(put16(stream, 2, 0xFFF0)), "damaged"},
        {"string count past the record", withStream(put16(stream, sst + 12, 0xFFFF)), "damaged"},
        {"sheet outside the stream", withStream(put16(stream, bound + 6, 0x7FFF)), "damaged"},
        {"text number outside the table", withStream(put16(stream, label + 10, 0x7FFF)), "damaged"},
        {"no end", withStream(stream.substr(0, sst)), "damaged"},
        {"Excel 5.0 globals before Excel 97 sheets", withStream(put16(stream, 4, 0x0500)), "damaged"},
        {"Excel 4.0 form", withStream(put16(stream, 4, 0x0400)), "Excel 5.0 to 2003"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "bad.xls", c.data);
        SheetList sheets;
        std::string error;
        EXPECT_FALSE(ReadXls(dir / "bad.xls", sheets, error)) << c.name;
        // A refused file must not leave half-read sheets behind.
        EXPECT_TRUE(sheets.empty()) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        // Damage must not be mistaken for an encrypted workbook, which would send the user looking
        // for a password.
        EXPECT_EQ(error.find("password"), std::string::npos) << c.name << ": " << error;
    }
}

// 400 files with bytes changed, records cut or lengths altered, from a fixed
// seed: each is read or refused with a reason, never read out of bounds.
TEST(XlsBounds, MutatedFilesAreReadOrRefused) {
    TempDir dir;
    const std::string good = SampleFile(dir);
    const std::string stream = Stream(good);
    std::mt19937 rng(14);
    // Gives 0 to n - 1, so n must not be 0. Plain remainders of mt19937 are the same on every
    // platform, whereas the standard distributions may differ between libraries.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    int read = 0, refused = 0;
    for (int i = 0; i < 400; ++i) {
        std::string data;
        // The four kinds of damage take turns, which gives 100 files of each.
        switch (i % 4) {
            case 0: {  // bytes of the whole file
                data = good;
                for (size_t k = 1 + pick(8); k > 0; --k)
                    data[pick(data.size())] = static_cast<char>(rng());
                break;
            }
            case 1: {  // bytes of the records (lengths, counts, offsets)
                std::string s = stream;
                // Makes one to four changes, all within the first 16,000 bytes of the stream.
                for (size_t k = 1 + pick(4); k > 0; --k)
                    s[pick(std::min<size_t>(s.size(), 16000))] = static_cast<char>(rng());
                data = BuildCompoundFile({{"Workbook", s}});
                break;
            }
            case 2: {  // records cut short
                // The cut may fall anywhere, also inside a record or its header, and can leave an
                // empty stream.
                data = BuildCompoundFile({{"Workbook", stream.substr(0, pick(stream.size()))}});
                break;
            }
            default: {  // the compound file's own tables
                data = good;
                size_t tables = data.size() - 1024;  // directory and allocation table at the end
                // The last round, k == 1, always hits the 512-byte header, and any earlier ones
                // hit the tables at the end. With k starting at 3, two changes go to the tables
                // and one to the header.
                for (size_t k = 1 + pick(3); k > 0; --k)
                    data[(k == 1 ? pick(512) : tables + pick(1024))] = static_cast<char>(rng());
                break;
            }
        }
        WriteFile(dir / "m.xls", data);
        SheetList sheets;
        std::string error;
        if (ReadXls(dir / "m.xls", sheets, error)) {
            ++read;
        } else {
            ++refused;
            EXPECT_FALSE(error.empty()) << i;
            EXPECT_TRUE(sheets.empty()) << i;
        }
    }
    // Both outcomes must occur; otherwise the mutations would be too mild or too harsh to exercise
    // both paths.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

// The row cap holds for the older format too.
TEST(XlsBounds, ARowCapRefusesLongerSheets) {
    TempDir dir;
    // Ten rows is exactly the cap and must still be read; eleven is the first count refused.
    for (int count : {10, 11}) {
        auto sheet = std::make_shared<Worksheet>("S");
        for (int r = 1; r <= count; ++r)
            sheet->At(r, 1).value = Value::MakeNumber(r);
        const std::string path = dir / (std::to_string(count) + ".xls").c_str();
        std::string error;
        ASSERT_TRUE(WriteXls(path, SheetList{sheet}, error)) << error;
        ReadLimits limits;
        limits.maxRows = 10;
        SheetList sheets;
        EXPECT_EQ(ReadXls(path, sheets, error, limits), count <= 10) << error;
        // The refusal must be recognisable as the row cap, so that callers can tell it from a
        // damaged file.
        EXPECT_EQ(IsTooManyRowsError(error), count > 10) << error;
    }
}
