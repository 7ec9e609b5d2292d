// Excel 97-2003 workbooks (BIFF8, and the BIFF5 of Excel 5.0/95), read by our
// own reader of the few records that hold sheets and cell values. Every length and offset is checked
// against the record that holds it, so a damaged file is refused as damaged.
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

#include "excelapp/CellName.h"
#include "excelapp/CompoundFile.h"
#include "excelapp/FileFormats.h"

namespace excelapp {

namespace {

// Bigger than any workbook the format can hold in practice.
constexpr size_t kMaxFileBytes = size_t{1} << 30;

// Record types the reader acts on. Others are stepped over by the length in their header, and
// CONTINUE is joined to its predecessor in Records::Next.
enum : uint16_t {
    kFormula = 0x0006,
    kEOF = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXF = 0x00E0,
    kSST = 0x00FC,
    kLabelSST = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBOF = 0x0809,
};

// Thrown where the contents contradict themselves. It is a type of its own so that ReadXls can
// word such files differently from unsupported versions and exhausted limits.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Text in a Windows code page, as UTF-8; bytes that do not convert become
// U+FFFD.
std::string FromCodePage(const std::string& bytes, uint16_t codePage) {
    std::string name;
    switch (codePage) {
        case 65001:
            return bytes;
        case 367:
            name = "ASCII";
            break;
        case 10000:
        case 0x8000:
            name = "MACINTOSH";
            break;
        case 874:
        case 932:
        case 936:
        case 949:
        case 950:
        case 1250:
        case 1251:
        case 1252:
        case 1253:
        case 1254:
        case 1255:
        case 1256:
        case 1257:
        case 1258:
            name = "CP" + std::to_string(codePage);
            break;
        // An unlisted code page is read as Western European text instead of failing the whole
        // workbook.
        default:
            name = "CP1252";
            break;
    }
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    // Without a converter for the code page the bytes are returned unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return bytes;
    std::string out;
    std::vector<char> buffer(4 * bytes.size() + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* to = buffer.data();
        size_t toLeft = buffer.size();
        const size_t rc = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buffer.data(), buffer.size() - toLeft);
        // E2BIG only means that the buffer is full; it has just been emptied into out, so the loop
        // goes on. Other errors skip one byte: A, a bad byte and B give A, U+FFFD, B. Each round
        // thus consumes input or produces output.
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";  // U+FFFD for the byte that does not convert
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

// One record with the CONTINUE records after it: its data in pieces, read
// as one sequence of bytes, except that a text's characters start each new
// piece with a byte telling their width.
class RecordData {
public:
    void Clear() {
        m_pieces.clear();
        m_piece = m_at = 0;
    }
    // Keeps a view, not a copy, so the workbook stream must outlive the data read from it.
    void Add(std::string_view piece) { m_pieces.push_back(piece); }

    // Counts the first piece alone, without the CONTINUE records, and does not shrink as data is
    // read.
    size_t Size() const { return m_pieces.empty() ? 0 : m_pieces[0].size(); }

    uint8_t U8() {
        uint8_t v = 0;
        Bytes(&v, 1);
        return v;
    }
    uint16_t U16() {
        uint8_t b[2];
        Bytes(b, 2);
        // The format stores the low byte first.
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    uint32_t U32() {
        // The low half is read in a statement of its own, because C++ does not fix which operand
        // of | is evaluated first.
        uint32_t lo = U16();
        return lo | static_cast<uint32_t>(U16()) << 16;
    }
    double F64() {
        uint8_t b[8];
        Bytes(b, 8);
        uint64_t bits = 0;
        // Building the bits from the highest byte down gives the same double on hosts of either
        // byte order.
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | b[i];
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A null target makes Bytes advance without copying, with the same check against the end of
    // the record.
    void Skip(size_t n) { Bytes(nullptr, n); }

    // A text of `count` characters, compressed (one byte each) or not.
    std::u16string Chars(size_t count, bool wide) {
        std::u16string out;
        while (count > 0) {
            if (m_piece >= m_pieces.size())
                throw Damaged("text past the end of its record");
            std::string_view p = m_pieces[m_piece];
            // The width can change at a piece boundary: a text may start with one byte per
            // character and go on with two. The flag byte is not a character, so count stays as it
            // is.
            if (m_at == p.size()) {
                NextPiece();
                wide = (U8() & 1) != 0;
                continue;
            }
            size_t unit = wide ? 2 : 1;
            // With 10 characters left and 7 bytes in a wide piece, 3 characters are taken. The odd
            // byte then gives take 0 on the next round, which is refused.
            size_t take = std::min(count, (p.size() - m_at) / unit);
            if (take == 0)
                throw Damaged("character cut by a record boundary");
            for (size_t i = 0; i < take; ++i) {
                auto lo = static_cast<unsigned char>(p[m_at + i * unit]);
                auto hi = wide ? static_cast<unsigned char>(p[m_at + i * unit + 1]) : 0;
                out += static_cast<char16_t>(lo | hi << 8);
            }
            m_at += take * unit;
            count -= take;
        }
        return out;
    }

    // A text with a 16-bit (or 8-bit) count and its flags, its rich-text
    // runs and phonetic block skipped.
    std::string Text(bool shortCount) {
        // The sizes of the runs and the phonetic block stand before the characters, their contents
        // after them. Count 3 with flags 0x09 and 2 runs means 6 bytes of wide text, then 8 bytes
        // to skip. Skipping is needed even though the contents are unused, since in the string
        // table the next text starts right behind.
        size_t count = shortCount ? U8() : U16();
        uint8_t flags = U8();
        size_t runs = 0, phonetic = 0;
        if (flags & 0x08)
            runs = U16();
        if (flags & 0x04)
            phonetic = U32();
        std::string text = Utf16ToUtf8(Chars(count, (flags & 1) != 0));
        Skip(4 * runs);
        Skip(phonetic);
        return text;
    }

    // A text of 8-bit characters in the workbook's code page (Excel 5.0/95).
    std::string ByteText(bool shortCount, uint16_t codePage) {
        // The count has at most 16 bits, so a false one costs at most 65535 bytes before Bytes
        // finds the record too short. Pieces are joined here without a width byte.
        size_t count = shortCount ? U8() : U16();
        std::string bytes(count, '\0');
        Bytes(reinterpret_cast<uint8_t*>(bytes.data()), count);
        return FromCodePage(bytes, codePage);
    }

    // Being at the end of a piece that has another after it does not count as the end, as the next
    // read moves on to it.
    bool AtEnd() const {
        return m_piece >= m_pieces.size() ||
               (m_piece + 1 == m_pieces.size() && m_at == m_pieces[m_piece].size());
    }

private:
    void NextPiece() {
        ++m_piece;
        m_at = 0;
    }
    void Bytes(uint8_t* out, size_t n) {
        while (n > 0) {
            if (m_piece >= m_pieces.size())
                throw Damaged("record shorter than its contents");
            std::string_view p = m_pieces[m_piece];
            // The move to the next piece waits until more bytes are wanted. Were it done right
            // after the last byte of a piece, Chars would not notice the boundary and would take
            // the width byte for a character.
            if (m_at == p.size()) {
                NextPiece();
                continue;
            }
            size_t take = std::min(n, p.size() - m_at);
            if (out) {
                std::memcpy(out, p.data() + m_at, take);
                out += take;
            }
            m_at += take;
            n -= take;
        }
    }

    std::vector<std::string_view> m_pieces;
    size_t m_piece = 0, m_at = 0;
};

// Walks the records of the workbook stream from an offset.
class Records {
public:
    // Keeps a reference to the stream, which must therefore outlive this object.
    Records(const std::string& stream, size_t at) : m_stream(stream), m_at(at) {}

    // The next record with its CONTINUE records; false at the end of the stream.
    bool Next(uint16_t& type, RecordData& data) {
        // Fewer than four bytes cannot hold a header, so leftovers at the end of the stream count
        // as its end.
        if (m_at + 4 > m_stream.size())
            return false;
        type = Header(m_at, m_len);
        data.Clear();
        data.Add(Body());
        // CONTINUE records belong to the record before them.
        uint16_t nextLen = 0;
        // The header is only peeked at; m_at moves in Body, so a record of another type is still
        // there for the next call.
        while (m_at + 4 <= m_stream.size() && Header(m_at, nextLen) == kContinue) {
            m_len = nextLen;
            data.Add(Body());
        }
        return true;
    }

private:
    // Reads four bytes without a check; both callers make sure first that they are there.
    uint16_t Header(size_t at, uint16_t& len) const {
        auto b = [&](size_t i) { return static_cast<unsigned char>(m_stream[at + i]); };
        len = static_cast<uint16_t>(b(2) | b(3) << 8);
        return static_cast<uint16_t>(b(0) | b(1) << 8);
    }
    std::string_view Body() {
        // Expects m_len to hold the length of the record at m_at, then steps past header and body.
        if (m_at + 4 + m_len > m_stream.size())
            throw Damaged("record past the end of the workbook stream");
        std::string_view body(m_stream.data() + m_at + 4, m_len);
        m_at += 4 + m_len;
        return body;
    }

    const std::string& m_stream;
    size_t m_at;
    uint16_t m_len = 0;
};

// An RK number: 30 bits of an integer or the high bits of a double, maybe
// divided by 100.
double RkNumber(uint32_t rk) {
    double d;
    // Bit 1 selects the integer form, bit 0 the division by 100. 4939 is 1234 * 4 + 3, so it gives
    // 1234 / 100 = 12.34. The shift is done on a signed value to keep negative numbers negative.
    if (rk & 2) {
        d = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        // The 30 bits kept become the top of a double whose lower bits are zero: 0x3FF00000 gives
        // 1.0.
        uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    return (rk & 1) ? d / 100 : d;
}

// What the sheets need from the workbook part: where they start, the shared texts, and the formats
// that tell dates from numbers. ReadGlobals fills it once and ReadSheet takes it as const.
struct Globals {
    struct Sheet {
        std::string name;
        uint32_t offset;
    };
    std::vector<Sheet> sheets;
    std::vector<CellText> strings;
    // Number format of each XF record in file order; cells refer to an XF by its position here.
    std::vector<uint16_t> xfFormats;
    std::map<uint16_t, bool> dateFormats;
    bool date1904 = false;
    bool encrypted = false;
    bool biff8 = true;
    uint16_t codePage = 1252;  // texts of an Excel 5.0/95 workbook

    std::string Text(RecordData& data, bool shortCount) const {
        return biff8 ? data.Text(shortCount) : data.ByteText(shortCount, codePage);
    }

    bool IsDate(uint16_t xf) const {
        if (xf >= xfFormats.size())
            return false;
        uint16_t f = xfFormats[xf];
        // A format defined in the workbook decides before the built-in meaning of the same number.
        // An XF index outside the table counts as no date.
        auto it = dateFormats.find(f);
        return it != dateFormats.end() ? it->second : IsBuiltInDateFormat(f);
    }
};

// Reads a part's start record; true for Excel 97-2003 (BIFF8), false for
// Excel 5.0/95 (BIFF5, texts in a code page).
bool CheckBof(Records& records, RecordData& data, uint16_t kind) {
    uint16_t type = 0;
    if (!records.Next(type, data) || type != kBOF)
        throw Damaged("no start record");
    uint16_t version = data.U16();
    uint16_t dt = data.U16();
    // An unsupported version is not damage, so it gets another exception type and ReadXls passes
    // the advice on without calling the file damaged.
    if (version != 0x0600 && version != 0x0500)
        throw std::invalid_argument(
            "only workbooks of Excel 5.0 to 2003 can be read; save it as an Excel 97-2003 workbook");
    if (kind && dt != kind)
        throw Damaged("unexpected part");
    // The result decides how texts are decoded from here on, see Globals::Text.
    return version == 0x0600;
}

Globals ReadGlobals(const std::string& stream, size_t& budget) {
    Globals g;
    Records records(stream, 0);
    RecordData data;
    g.biff8 = CheckBof(records, data, 0x0005);
    uint16_t type = 0;
    while (records.Next(type, data)) {
        switch (type) {
            case kFilePass:
                // What follows this record is encrypted, so reading stops at once and the caller
                // has to test the flag before it uses the rest.
                g.encrypted = true;
                return g;
            case kDateMode:
                g.date1904 = data.U16() == 1;
                break;
            case kCodePage:
                g.codePage = data.U16();
                break;
            case kFormat: {
                uint16_t id = data.U16();
                // Format texts have an 8-bit count in Excel 5.0/95 and a 16-bit one in BIFF8,
                // hence the negated flag.
                g.dateFormats[id] = IsDateNumberFormat(g.Text(data, !g.biff8));
                break;
            }
            case kXF:
                // Two bytes come before the format number. Each XF record must add one entry, or
                // later indexes would point at the wrong format.
                data.Skip(2);
                g.xfFormats.push_back(data.U16());
                break;
            case kBoundSheet: {
                uint32_t offset = data.U32();
                // The value is dropped, so hidden sheets are loaded like visible ones.
                data.U8();  // visibility
                uint8_t kind = data.U8();
                std::string name = g.Text(data, true);
                if (kind == 0)  // worksheets only, not charts or macro sheets
                    g.sheets.push_back({std::move(name), offset});
                break;
            }
            case kSST: {
                if (!g.biff8)
                    break;
                data.U32();  // total references
                uint32_t unique = data.U32();
                // Ends at the stated count or at the end of the data, whichever comes first. A
                // table that turns out shorter shows up when a cell names a missing text.
                for (uint32_t i = 0; i < unique && !data.AtEnd(); ++i) {
                    g.strings.push_back(data.Text(false));
                    size_t cost = g.strings.back().size() + sizeof(CellText) + sizeof(std::string);
                    // Compared before subtracting, because the budget is unsigned and would wrap
                    // around to a huge value.
                    if (cost > budget)
                        throw std::length_error("the workbook holds more data than can be read");
                    budget -= cost;
                }
                break;
            }
            case kEOF:
                return g;
            default:
                break;
        }
    }
    throw Damaged("the workbook part has no end");
}

std::shared_ptr<Worksheet> ReadSheet(const std::string& stream, const Globals& g, const Globals::Sheet& ref,
                                     size_t& budget) {
    // The offset comes from the file and counts from the start of the workbook stream.
    if (ref.offset >= stream.size())
        throw Damaged("sheet outside the workbook stream");
    Records records(stream, ref.offset);
    RecordData data;
    // Texts are decoded by the version in Globals, so a sheet of the other version would be
    // misread.
    if (CheckBof(records, data, 0x0010) != g.biff8)
        throw Damaged("sheet of another version");
    auto sheet = std::make_shared<Worksheet>(ref.name);
    CellLoader loader(*sheet);
    auto add = [&](int row, int col, Value value) {
        // Empty texts are not stored, so they do not widen UsedBounds.
        if (value.IsEmpty() || (value.type == ValueType::Text && value.text.empty()))
            return;
        // Checked here for the record types that go through add; a MULRK record can count its
        // columns past the last one.
        if (col >= kMaxColumnsXls)
            throw Damaged("cell outside the sheet");
        // A shared string's text is held once, by the table.
        size_t cost = loader.Add(row + 1, col + 1, Cell{std::move(value), xlGeneral});
        // The cost is the memory reported by the loader, often 0 while a row is still growing,
        // since a row is charged when the next one starts.
        if (cost > budget)
            throw std::length_error("the workbook holds more data than can be read");
        budget -= cost;
    };
    auto number = [&](uint16_t xf, double d) {
        // Dates and plain numbers are stored alike; the cell's XF alone tells them apart. Day 0 of
        // the 1904 system is day 1462 of the 1900 system, so adding 1462 brings both to one scale.
        if (g.IsDate(xf))
            return Value::MakeDate(g.date1904 ? d + 1462 : d);
        return Value::MakeNumber(d);
    };
    // A formula whose result is a text takes it from the STRING record after it.
    bool stringPending = false;
    uint16_t pendingRow = 0, pendingCol = 0;
    uint16_t type = 0;
    bool ended = false;
    while (!ended && records.Next(type, data)) {
        if (stringPending && type != kString) {
            stringPending = false;
        }
        switch (type) {
            case kLabelSST: {
                // Declarators in one statement are evaluated left to right, so row is read before
                // col, as the record stores them.
                uint16_t row = data.U16(), col = data.U16();
                data.U16();
                uint32_t index = data.U32();
                // The index is taken from the file and must be checked before it is used on the
                // vector.
                if (index >= g.strings.size())
                    throw Damaged("text number outside the string table");
                // The value shares the table's buffer, so a text used by many cells is charged
                // once, in ReadGlobals.
                add(row, col, Value::MakeText(g.strings[index]));
                break;
            }
            case kLabel:
            case kRString: {
                uint16_t row = data.U16(), col = data.U16();
                data.U16();
                // These texts are not in the shared table and are charged here. The subtraction
                // stops at 0 instead of wrapping; the next cell cost above 0 then ends the
                // reading.
                budget -= std::min(budget, data.Size() + 64);  // the text's own bytes
                add(row, col, Value::MakeText(g.Text(data, false)));
                break;
            }
            case kNumber: {
                uint16_t row = data.U16(), col = data.U16(), xf = data.U16();
                add(row, col, number(xf, data.F64()));
                break;
            }
            case kRk: {
                uint16_t row = data.U16(), col = data.U16(), xf = data.U16();
                add(row, col, number(xf, RkNumber(data.U32())));
                break;
            }
            case kMulRk: {
                // The record is row, first column, n pairs of XF and RK at 6 bytes each, and a
                // last column: 6 + 6n bytes. One of 24 bytes holds 3 cells.
                if (data.Size() < 6 || (data.Size() - 6) % 6 != 0)
                    throw Damaged("damaged number record");
                uint16_t row = data.U16(), col = data.U16();
                size_t count = (data.Size() - 6) / 6;
                for (size_t i = 0; i < count; ++i) {
                    uint16_t xf = data.U16();
                    // Column numbers are not stored per cell but follow from the position of the
                    // pair.
                    add(row, static_cast<int>(col + i), number(xf, RkNumber(data.U32())));
                }
                break;
            }
            case kBoolErr: {
                uint16_t row = data.U16(), col = data.U16();
                data.U16();
                // The same byte is a truth value or an error code; the one after it says which.
                uint8_t v = data.U8(), isError = data.U8();
                static const std::map<uint8_t, const char*> kErrors = {
                    {0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"}, {0x17, "#REF!"},
                    {0x1D, "#NAME?"}, {0x24, "#NUM!"},   {0x2A, "#N/A"}};
                if (!isError) {
                    add(row, col, Value::MakeBoolean(v != 0));
                } else if (auto it = kErrors.find(v); it != kErrors.end()) {
                    add(row, col, Value::MakeError(it->second));
                }
                break;
            }
            case kFormula: {
                uint16_t row = data.U16(), col = data.U16(), xf = data.U16();
                // The stored result of the formula is taken; the formula itself is not evaluated.
                uint8_t r[8];
                for (auto& b : r)
                    b = data.U8();
                // 0xFFFF in the top two bytes marks a result that is not a number. As a double it
                // would be a NaN, so no finite result is mistaken for it.
                if (r[6] != 0xFF || r[7] != 0xFF) {
                    double d;
                    std::memcpy(&d, r, sizeof d);
                    add(row, col, number(xf, d));
                } else if (r[0] == 0) {
                    stringPending = true;
                    // The text is not in this record, so the position is kept for add.
                    pendingRow = row;
                    pendingCol = col;
                } else if (r[0] == 1) {
                    add(row, col, Value::MakeBoolean(r[2] != 0));
                }
                break;
            }
            case kString:
                if (stringPending)
                    add(pendingRow, pendingCol, Value::MakeText(g.Text(data, false)));
                stringPending = false;
                break;
            case kBOF:
                // A start record before the sheet's end would begin a nested part, whose cells
                // must not be mixed into this sheet.
                throw Damaged("unexpected part inside a sheet");
            case kEOF:
                ended = true;
                break;
            default:
                break;
        }
    }
    // Running out of records before the end mark means the stream was cut, so the cells read so
    // far are not passed off as a whole sheet.
    if (!ended)
        throw Damaged("sheet without an end");
    // Cells that came out of order are still held by the loader and reach the sheet here, and the
    // last row is charged.
    const size_t rows = loader.Finish();
    if (rows > budget)
        throw std::length_error("the workbook holds more data than can be read");
    budget -= rows;
    return sheet;
}

bool ReadFileBytes(const std::string& path, std::string& out, std::string& error) {
    struct stat st;
    // Directories, pipes and devices are turned down, since their size does not tell how much can
    // be read.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot open " + path;
        return false;
    }
    // Checked before the resize, so an oversized file is refused without allocating memory for it.
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        error = "the workbook is too large to read: " + path;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out.resize(static_cast<size_t>(st.st_size));
    // A file that became shorter since stat makes read fail, so out is not used with a tail of
    // zeros.
    if (!in || !in.read(out.data(), static_cast<std::streamsize>(out.size()))) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

// On failure sheets is left empty and error holds the reason with the path.
bool ReadXls(const std::string& path, SheetList& sheets, std::string& error, const ReadLimits& limits) {
    sheets.clear();
    try {
        std::string file, stream;
        if (!ReadFileBytes(path, file, error))
            return false;
        std::string why;
        // Excel 97-2003 names the stream Workbook, Excel 5.0/95 names it Book.
        if (!ReadCompoundStream(file, {u"Workbook", u"Book"}, stream, why)) {
            error = "damaged Excel 97-2003 workbook (" + why + "): " + path;
            return false;
        }
        file = {};
        // One budget serves the whole workbook: the shared texts draw on it first, then the sheets
        // one after the other.
        size_t budget = limits.memoryBytes;
        Globals g = ReadGlobals(stream, budget);
        // Must come before the test for sheets, as reading stopped at the password record and the
        // list may be incomplete.
        if (g.encrypted) {
            error = "the workbook is protected by a password: " + path;
            return false;
        }
        if (g.sheets.empty()) {
            error = "the workbook has no sheet: " + path;
            return false;
        }
        SheetList result;
        for (const auto& ref : g.sheets) {
            result.push_back(ReadSheet(stream, g, ref, budget));
            // The format holds at most 65536 rows, so the sheet is checked once read.
            if (limits.maxRows > 0 && result.back()->UsedBounds().lastRow > limits.maxRows) {
                error = std::string(kTooManyRowsError) + ": sheet " + result.back()->Name() +
                        " has more than " + std::to_string(limits.maxRows) + " rows: " + path;
                return false;
            }
        }
        // Handed over once all sheets are read, so the caller does not see part of a workbook.
        sheets = std::move(result);
        return true;
    } catch (const Damaged& e) {
        error = std::string("damaged Excel 97-2003 workbook (") + e.what() + "): " + path;
    } catch (const std::invalid_argument& e) {
        error = std::string(e.what()) + ": " + path;
    } catch (const std::length_error& e) {
        // The exception's own text is not used, as the standard library throws the same type with
        // wording of its own.
        error = "the workbook holds more data than can be read: " + path;
    } catch (const std::bad_alloc&) {
        error = "not enough memory to read the workbook: " + path;
    }
    // Exceptions of other types are not caught here and go on to the caller.
    sheets.clear();
    return false;
}

}  // namespace excelapp
