// Excel 97-2003 workbooks (BIFF8 records in a compound file's "Workbook"
// stream): text, numbers, dates, truth values and errors, horizontal
// alignment, row heights, column widths, several sheets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <unordered_map>

#include "excelapp/CellName.h"
#include "excelapp/CompoundFile.h"
#include "excelapp/FileFormats.h"

namespace excelapp {

namespace {

// Limit for a record's payload; the four header bytes that Record adds are not counted in it.
constexpr size_t kMaxRecordData = 8224;
constexpr int kMaxTextUnits = 32767;  // characters a cell holds

enum : uint16_t {
    kEOF = 0x000A,
    kDateMode = 0x0022,
    kFont = 0x0031,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kCodePage = 0x0042,
    kDefColWidth = 0x0055,
    kColInfo = 0x007D,
    kBoundSheet = 0x0085,
    kMms = 0x00C1,
    kXF = 0x00E0,
    kInterfaceHdr = 0x00E1,
    kInterfaceEnd = 0x00E2,
    kSST = 0x00FC,
    kLabelSST = 0x00FD,
    kExtSST = 0x00FF,
    kDimensions = 0x0200,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kBoolErr = 0x0205,
    kRow = 0x0208,
    kDefaultRowHeight = 0x0225,
    kWindow2 = 0x023E,
    kStyle = 0x0293,
    kBOF = 0x0809,
};

// Builds a record payload in little-endian order whatever the host's own order: u16(0x0809)
// appends 09, then 08.
class Bytes {
public:
    std::string b;
    void u8(uint8_t v) { b += static_cast<char>(v); }
    void u16(uint16_t v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void f64(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void raw(const std::string& s) { b += s; }
};

// The length field has 16 bits and the size is cast without a check, so callers must split long
// data themselves, as the shared string table does.
void Record(std::string& out, uint16_t type, const std::string& data) {
    Bytes h;
    h.u16(type);
    h.u16(static_cast<uint16_t>(data.size()));
    out += h.b;
    out += data;
}

// True when each UTF-16 unit fits in one byte, which lets the text be stored at half size. An
// empty string counts as compressible.
bool Compressible(const std::u16string& s) {
    for (char16_t c : s) {
        if (c > 0xFF)
            return false;
    }
    return true;
}

// With compressed set the high byte of each unit is dropped, so callers pass it only after
// Compressible has accepted the whole string.
void PutChars(Bytes& b, const std::u16string& s, size_t from, size_t count, bool compressed) {
    for (size_t i = from; i < from + count; ++i) {
        if (compressed) {
            b.u8(static_cast<uint8_t>(s[i]));
        } else {
            b.u16(s[i]);
        }
    }
}

// 8-bit length string: sheet and font names.
std::string ShortString(const std::u16string& s) {
    Bytes b;
    bool compressed = Compressible(s);
    // The length counts UTF-16 units, not bytes, and has one byte, so the name may hold at most
    // 255 units. "Arial" gives 5, flag 0 and five character bytes.
    b.u8(static_cast<uint8_t>(s.size()));
    b.u8(compressed ? 0 : 1);
    PutChars(b, s, 0, s.size(), compressed);
    return b.b;
}

std::string Bof(uint16_t kind) {
    Bytes b;
    b.u16(0x0600);  // BIFF8
    b.u16(kind);    // 0x0005 workbook globals, 0x0010 worksheet
    b.u16(0x0DBB);
    b.u16(0x07CC);
    b.u32(0);
    b.u32(6);
    return b.b;
}

// Cell formats: 15 style formats, then one cell format per horizontal
// alignment, each plain and as a date.
constexpr int kAlignments[] = {xlGeneral, xlCenter, xlLeft, xlRight};
// Runs parallel to kAlignments: the entry at an index is the file's code for the alignment at the
// same index. Change both together.
constexpr uint8_t kAlignCodes[] = {0, 2, 1, 3};
constexpr uint16_t kDateFormat = 14;

// Returns the position of a cell format among the XF records, so it must agree with the order in
// which Globals writes them. Centre is index 1, so a centred date gives 15 + 2 * 1 + 1 = 18. An
// alignment that is not listed falls back to general.
uint16_t CellXF(int alignment, bool date) {
    int a = 0;
    for (int i = 0; i < 4; ++i) {
        if (kAlignments[i] == alignment)
            a = i;
    }
    return static_cast<uint16_t>(15 + 2 * a + (date ? 1 : 0));
}

std::string XF(uint16_t font, uint16_t format, bool style, uint8_t alignCode, uint8_t used) {
    Bytes b;
    b.u16(font);
    b.u16(format);
    b.u16(style ? 0xFFF5 : 0x0001);                // locked; style formats have no parent
    b.u8(static_cast<uint8_t>(0x20 | alignCode));  // bottom, horizontal
    b.u8(0);
    b.u8(0);
    b.u8(used);
    b.u32(0);
    b.u32(0);
    b.u16(0x20C0);  // automatic pattern colours
    return b.b;
}

// Builds the first part of the workbook stream. The sheet streams must already exist, since their
// sizes give the offsets stored here, and the caller must append them directly after the result in
// the same order as the sheets.
std::string Globals(const SheetList& sheets, const std::vector<std::u16string>& strings, uint32_t totalRefs,
                    const std::vector<uint32_t>& sheetSizes) {
    std::string g;
    Record(g, kBOF, Bof(0x0005));
    {
        Bytes b;
        b.u16(0x04B0);
        Record(g, kInterfaceHdr, b.b);
        Bytes m;
        m.u16(0);
        Record(g, kMms, m.b);
        Record(g, kInterfaceEnd, std::string());
        Bytes cp;
        cp.u16(0x04B0);  // UTF-16
        Record(g, kCodePage, cp.b);
    }
    {
        Bytes b;
        for (uint16_t v : {0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0x0000, 0x0000, 0x0001, 0x0258})
            b.u16(v);
        Record(g, kWindow1, b.b);
        Bytes d;
        d.u16(0);  // 1900 date system
        Record(g, kDateMode, d.b);
    }
    // XF records refer to fonts by position. The cell formats all use font 0; fonts 1 and 2 serve
    // only the style formats below.
    for (int i = 0; i < 4; ++i) {
        Bytes f;
        f.u16(200);  // 10 points
        f.u16(0);
        f.u16(0x7FFF);
        f.u16(i == 1 || i == 3 ? 700 : 400);
        f.u16(0);
        f.u8(0);
        f.u8(0);
        f.u8(0);
        f.u8(0);
        f.raw(ShortString(u"Arial"));
        Record(g, kFont, f.b);
    }
    // XF records have no number of their own and are found by position, so these 15 must stay
    // first and stay 15 in number for CellXF to hold.
    Record(g, kXF, XF(0, 0, true, 0, 0));
    for (int i = 1; i < 15; ++i)
        Record(g, kXF, XF(i <= 2 ? 1 : (i <= 4 ? 2 : 0), 0, true, 0, 0xF4));
    for (int a = 0; a < 4; ++a) {
        // The flags mark what a cell format sets itself instead of taking from its style: 0x10 for
        // alignment, 0x04 for the number format.
        uint8_t alignUsed = a == 0 ? 0 : 0x10;
        Record(g, kXF, XF(0, 0, false, kAlignCodes[a], alignUsed));
        Record(g, kXF, XF(0, kDateFormat, false, kAlignCodes[a], alignUsed | 0x04));
    }
    {
        Bytes s;
        s.u16(0x8000);  // built-in style on format 0
        s.u8(0);        // Normal
        s.u8(0xFF);
        Record(g, kStyle, s.b);
    }
    std::vector<size_t> offsetFields;
    for (const auto& sheet : sheets) {
        Bytes b;
        // Taken before Record appends anything: the 4 skips the record header, so this is where
        // the offset field, first in the payload, will land.
        offsetFields.push_back(g.size() + 4);
        b.u32(0);  // stream offset of the sheet, set below
        b.u8(0);   // visible
        b.u8(0);   // worksheet
        b.raw(ShortString(Utf8ToUtf16(sheet->Name())));
        Record(g, kBoundSheet, b.b);
    }

    // Shared strings, continued over CONTINUE records; a string's header is
    // never split, and its characters resume after a one-byte flag.
    const size_t bucket = std::max<size_t>(8, (strings.size() + 127) / 128);
    std::vector<std::pair<uint32_t, uint16_t>> anchors;  // stream offset, offset in record
    {
        // Position of the header of the record being collected in cur. It stays right because
        // nothing is added to g between flushes.
        size_t recordStart = g.size();
        bool first = true;
        Bytes cur;
        cur.u32(totalRefs);
        cur.u32(static_cast<uint32_t>(strings.size()));
        // Writes the collected payload, as SST the first time and as CONTINUE afterwards, then
        // starts an empty one.
        auto flush = [&]() {
            Record(g, first ? kSST : kContinue, cur.b);
            first = false;
            cur.b.clear();
            recordStart = g.size();
        };
        for (size_t i = 0; i < strings.size(); ++i) {
            const std::u16string& s = strings[i];
            bool compressed = Compressible(s);
            size_t unit = compressed ? 1 : 2;
            // Room is needed for the 3-byte string header and at least one character. With 8220
            // bytes collected a one-byte character still fits (8224); with 8221 the string starts
            // in a new record.
            if (cur.b.size() + 3 + unit > kMaxRecordData)
                flush();
            // Must come after the flush above, so that the anchor points into the record that
            // really holds the string. The first string follows two 4-byte counts, so its offset
            // in the record is 4 + 8 = 12.
            if (i % bucket == 0) {
                anchors.emplace_back(static_cast<uint32_t>(recordStart + 4 + cur.b.size()),
                                     static_cast<uint16_t>(4 + cur.b.size()));
            }
            cur.u16(static_cast<uint16_t>(s.size()));
            cur.u8(compressed ? 0 : 1);
            size_t done = 0;
            while (done < s.size()) {
                // Counts whole characters only, so a 16-bit character is never cut in half. After
                // a continuation flag, 8223 bytes are left, which is room for 4111 wide
                // characters.
                size_t room = (kMaxRecordData - cur.b.size()) / unit;
                size_t n = std::min(room, s.size() - done);
                // Keep a surrogate pair in one record.
                if (!compressed && n > 0 && done + n < s.size() && s[done + n - 1] >= 0xD800 &&
                    s[done + n - 1] <= 0xDBFF) {
                    // If this brings n down to 0, nothing is written in this round and the pair
                    // goes whole into the next record.
                    --n;
                }
                PutChars(cur, s, done, n, compressed);
                done += n;
                if (done < s.size()) {
                    flush();
                    cur.u8(compressed ? 0 : 1);
                }
            }
        }
        // Writes the last record. With no strings at all it still produces a table holding just
        // the two counts.
        flush();
    }
    {
        Bytes e;
        // Must be the same spacing as used for the anchors. The rounding up of bucket keeps them
        // to 128 at most, so this record stays small: 10000 strings give a bucket of 79 and 127
        // anchors.
        e.u16(static_cast<uint16_t>(bucket));
        for (const auto& [pos, inRecord] : anchors) {
            e.u32(pos);
            e.u16(inRecord);
            e.u16(0);
        }
        Record(g, kExtSST, e.b);
    }
    Record(g, kEOF, std::string());

    // Filling in the offsets does not change the length of g, so the first sheet starts exactly at
    // its end. With 1000 bytes here and sheets of 500 and 300, the offsets are 1000 and 1500.
    uint32_t offset = static_cast<uint32_t>(g.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
        for (int k = 0; k < 4; ++k)
            g[offsetFields[i] + k] = static_cast<char>((offset >> (8 * k)) & 0xFF);
        offset += sheetSizes[i];
    }
    return g;
}

// The result alone cannot show failure, because #NULL! has code 0 itself; callers must look at
// known. The match is exact, including case.
uint8_t ErrorCode(const std::string& text, bool& known) {
    static const std::pair<const char*, uint8_t> kCodes[] = {
        {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
        {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
    for (const auto& [name, code] : kCodes) {
        if (text == name) {
            known = true;
            return code;
        }
    }
    known = false;
    return 0;
}

// Each text that the sheet refers to must already be in sst, since at() throws for a missing key.
// WriteXls collects them by the same rule as writeCell uses.
std::string SheetStream(const Worksheet& sheet, const std::unordered_map<std::string, uint32_t>& sst,
                        bool selected) {
    std::string s;
    Record(s, kBOF, Bof(0x0010));
    {
        Bytes b;
        b.u16(0);
        b.u16(255);  // 12.75 points
        Record(s, kDefaultRowHeight, b.b);
        Bytes w;
        w.u16(8);
        Record(s, kDefColWidth, w.b);
    }
    for (const auto& [col, width] : sheet.ColumnWidths()) {
        Bytes b;
        b.u16(static_cast<uint16_t>(col - 1));
        b.u16(static_cast<uint16_t>(col - 1));
        // Widths are stored in 1/256 of a character, so a stored width of 10 becomes 2560.
        b.u16(static_cast<uint16_t>(std::lround(StoredColumnWidth(width) * 256)));
        b.u16(15);
        b.u16(0x0002);  // width set by the user
        b.u16(0);
        Record(s, kColInfo, b.b);
    }
    {
        Bytes b;
        if (sheet.IsEmpty()) {
            b.u32(0);
            b.u32(0);
            b.u16(0);
            b.u16(0);
        } else {
            CellBounds bounds = sheet.UsedBounds();
            // First row and column become zero-based, while the last ones are stored as one past
            // the end, which equals the one-based number. Rows 2 to 5 are written as 1 and 5.
            b.u32(static_cast<uint32_t>(bounds.firstRow - 1));
            b.u32(static_cast<uint32_t>(bounds.lastRow));
            b.u16(static_cast<uint16_t>(bounds.firstColumn - 1));
            b.u16(static_cast<uint16_t>(bounds.lastColumn));
        }
        b.u16(0);
        Record(s, kDimensions, b.b);
    }

    // Rows that hold cells or a height of their own, with their column span.
    std::map<int, std::pair<int, int>> rows;
    // Needs the cells of a row in ascending column order: the first one seen sets the start of the
    // span and each later one moves its end.
    sheet.ForEachCell([&](int row, int col, const Cell&) {
        auto it = rows.find(row);
        if (it == rows.end()) {
            rows.emplace(row, std::make_pair(col, col));
        } else {
            it->second.second = col;
        }
    });
    // emplace leaves rows that already have cells untouched. For the others the pair (1, 0) comes
    // out as 0 and 0 in the ROW record, an empty span.
    for (const auto& [row, height] : sheet.RowHeights())
        rows.emplace(row, std::make_pair(1, 0));

    std::string cells;
    // Appends to cells, not to s, because the ROW records of the whole block have to come before
    // its cells.
    auto writeCell = [&](int row, int col, const Cell& cell) {
        Bytes b;
        b.u16(static_cast<uint16_t>(row - 1));
        b.u16(static_cast<uint16_t>(col - 1));
        const Value& v = cell.value;
        b.u16(CellXF(cell.horizontalAlignment, v.type == ValueType::Date));
        switch (v.type) {
            case ValueType::Text:
                b.u32(sst.at(v.text));
                Record(cells, kLabelSST, b.b);
                return;
            case ValueType::Number:
            case ValueType::Date:
                b.f64(v.number);
                Record(cells, kNumber, b.b);
                return;
            case ValueType::Boolean:
                b.u8(v.number != 0 ? 1 : 0);
                b.u8(0);
                Record(cells, kBoolErr, b.b);
                return;
            case ValueType::Error: {
                bool known = false;
                uint8_t code = ErrorCode(v.text, known);
                // The second byte tells an error (1) from a truth value (0). An error text without
                // a code is kept as ordinary shared text.
                if (known) {
                    b.u8(code);
                    b.u8(1);
                    Record(cells, kBoolErr, b.b);
                } else {
                    b.u32(sst.at(v.text));
                    Record(cells, kLabelSST, b.b);
                }
                return;
            }
            // A cell without a value is still written, so that its alignment is kept.
            case ValueType::Empty:
                Record(cells, kBlank, b.b);
                return;
        }
    };

    // Blocks of 32 rows: their ROW records, then their cells.
    auto it = rows.begin();
    // A block starts at the first row present, not at a multiple of 32. Rows 1, 5 and 40 give one
    // block with 1 and 5 and another with 40.
    while (it != rows.end()) {
        auto blockEnd = it;
        int blockFirst = it->first;
        while (blockEnd != rows.end() && blockEnd->first < blockFirst + 32)
            ++blockEnd;
        cells.clear();
        for (auto r = it; r != blockEnd; ++r) {
            Bytes b;
            b.u16(static_cast<uint16_t>(r->first - 1));
            b.u16(static_cast<uint16_t>(r->second.first - 1 < 0 ? 0 : r->second.first - 1));
            b.u16(static_cast<uint16_t>(r->second.second));
            auto h = sheet.RowHeights().find(r->first);
            bool custom = h != sheet.RowHeights().end();
            // Heights are in twentieths of a point: 15 points become 300, and the default 255 is
            // 12.75 points.
            b.u16(custom ? static_cast<uint16_t>(std::lround(h->second * 20)) : 255);
            b.u16(0);
            b.u16(0);
            // The additional bit 0x0040 marks a height set by hand.
            b.u16(custom ? 0x0140 : 0x0100);
            b.u16(15);
            Record(s, kRow, b.b);
        }
        for (auto r = it; r != blockEnd; ++r) {
            // Cells of this row only.
            sheet.ForEachCellInRow(r->first, writeCell);
        }
        s += cells;
        it = blockEnd;
    }

    {
        Bytes b;
        b.u16(selected ? 0x06B6 : 0x00B6);
        b.u16(0);
        b.u16(0);
        b.u32(0x40);
        b.u16(0);
        b.u16(0);
        b.u32(0);
        Record(s, kWindow2, b.b);
    }
    Record(s, kEOF, std::string());
    return s;
}

}  // namespace

// Checks all sheets and builds the whole file in memory before opening the path, so a refused
// workbook leaves an existing file as it was. Each false return sets error.
bool WriteXls(const std::string& path, const SheetList& sheets, std::string& error) {
    if (sheets.empty()) {
        error = "a workbook needs at least one sheet";
        return false;
    }
    // Check the limits of the format and collect the shared strings.
    std::unordered_map<std::string, uint32_t> sst;
    std::vector<std::u16string> strings;
    uint32_t refs = 0;
    for (const auto& sheet : sheets) {
        if (!IsValidSheetName(sheet->Name())) {
            error = "sheet name not allowed: " + sheet->Name();
            return false;
        }
        if (!sheet->IsEmpty()) {
            CellBounds b = sheet->UsedBounds();
            if (b.lastRow > kMaxRowsXls || b.lastColumn > kMaxColumnsXls) {
                error = "sheet " + sheet->Name() + " is larger than an Excel 97-2003 sheet (65536 x 256)";
                return false;
            }
        }
        for (const auto& [row, h] : sheet->RowHeights()) {
            if (row > kMaxRowsXls) {
                error = "row height beyond row 65536";
                return false;
            }
        }
        for (const auto& [col, w] : sheet->ColumnWidths()) {
            if (col > kMaxColumnsXls) {
                error = "column width beyond column 256";
                return false;
            }
        }
        // A return inside the callback leaves only the callback, so the result is carried out in
        // this flag and tested after the loop.
        bool tooLong = false;
        sheet->ForEachCell([&](int, int, const Cell& cell) {
            const Value& v = cell.value;
            bool isText = v.type == ValueType::Text;
            // Must match the choice in writeCell: an error without a code is written as text there
            // and needs its entry in the table.
            if (v.type == ValueType::Error) {
                bool known = false;
                ErrorCode(v.text, known);
                isText = !known;
            }
            if (!isText)
                return;
            // Counts repeats too, while strings holds each text once: cells "a", "a" and "b" give
            // 3 references and 2 strings.
            ++refs;
            // The index is the current size of strings, so it names the slot filled just below.
            // The table is shared by all sheets.
            auto [pos, added] = sst.emplace(v.text, static_cast<uint32_t>(strings.size()));
            if (!added)
                return;
            strings.push_back(Utf8ToUtf16(v.text));
            // Measured in UTF-16 units, so a character stored as a surrogate pair counts as two.
            if (strings.back().size() > static_cast<size_t>(kMaxTextUnits))
                tooLong = true;
        });
        if (tooLong) {
            error = "a cell text is longer than 32767 characters";
            return false;
        }
    }

    std::vector<std::string> streams;
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < sheets.size(); ++i) {
        streams.push_back(SheetStream(*sheets[i], sst, i == 0));
        sizes.push_back(static_cast<uint32_t>(streams.back().size()));
    }
    // Globals comes last in building but first in the stream, because it needs the finished sizes
    // of all sheets.
    std::string workbook = Globals(sheets, strings, refs, sizes);
    for (const auto& s : streams)
        workbook += s;
    streams.clear();
    if (workbook.size() > 0x7FFFFFF0u) {
        error = "workbook too large for the Excel 97-2003 format";
        return false;
    }
    std::string file = BuildCompoundFile({{"Workbook", std::move(workbook)}});

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // Buffered data may reach the disk only on closing, so the stream is tested after this and not
    // just after write.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace excelapp
