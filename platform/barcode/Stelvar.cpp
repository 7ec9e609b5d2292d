/*
 * Offers barcode reading through a plain C interface over the ZBar scanner. The setters change one
 * process-wide Reader, stScanBarCodeFromDIB decodes a bitmap with those settings and stores the
 * results, and the stGetBar functions read them by a number starting at 1. A scan turns the bitmap
 * into a grey picture, filters it if asked, lets ZBar decode it and has LocateBarcodes find a box
 * for each printed copy. Nothing here takes a lock, so callers must not overlap calls from several
 * threads.
 */
#include "platform/barcode/Stelvar.h"

#include <zbar.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/barcode/BarcodeLocator.h"

namespace {

// Switches are ints where 0 means off, as the C interface passes them. direction is a bit mask,
// and a colorThreshold of 0 means no fixed threshold.
struct Settings {
    int code128 = 1, code39 = 1, code25 = 1, extended39 = 0, multiple = 1, quietZone = 0, lineJump = 1;
    int direction = 15, skew = 0, colorThreshold = 0, minLength = 3, maxLength = 64, needStartStop = 1;
    int minSpaceBar = 1, duplicates = 1, checkDigit = 1, median = 0;
};

// One printed barcode. Two labels with the same text make two entries that differ in their box.
struct Found {
    std::string type;
    std::string text;
    cv::Rect box;
};

// The one process-wide reader of the single-instance interface.
struct Reader {
    Settings settings;
    std::vector<Found> results;
};

// Built on first use and kept until the program ends, so results outlast the call that made them.
Reader& TheReader() {
    static Reader reader;
    return reader;
}

// Handing back the old value lets a caller change a setting for one scan and then restore it.
int Swap(int& field, int value) {
    const int previous = field;
    field = value;
    return previous;
}

// Puts the value together byte by byte, lowest first, so p needs no alignment. The top byte is
// widened to unsigned before the shift, since a byte of 128 or more would not fit a signed int.
uint32_t Read32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The picture of an 8-bit palette bitmap as a top-down grey image.
bool DibToGrey(HGLOBAL dib, cv::Mat& grey) {
    // A successful lock is paired with the single unlock at the end, so a refused bitmap must fall
    // through to it and not return early.
    const auto* p = static_cast<const uint8_t*>(GlobalLock(dib));
    if (!p)
        return false;
    const size_t size = GlobalSize(dib);
    bool ok = false;
    // Asks for a 40-byte header and room for 256 palette entries of 4 bytes before a field is
    // read.
    if (size >= 40 + 1024) {
        const uint32_t headerSize = Read32(p);
        const int32_t width = static_cast<int32_t>(Read32(p + 4));
        const int32_t rawHeight = static_cast<int32_t>(Read32(p + 8));
        const uint16_t bits = Read16(p + 14);
        const uint32_t compression = Read32(p + 16);
        uint32_t colours = Read32(p + 32);
        // Zero stands for a full palette of 256 entries. A larger number is held to 256, the size
        // of lut.
        if (colours == 0 || colours > 256)
            colours = 256;
        // A negative height marks rows stored top-down. Widening before the minus keeps the
        // smallest 32-bit value from overflowing.
        const int64_t height = rawHeight < 0 ? -static_cast<int64_t>(rawHeight) : rawHeight;
        // Rows are padded to 4 bytes: a width of 10 gives (80 + 31) / 32 = 3 words, or 12 bytes.
        const int64_t stride = ((static_cast<int64_t>(width) * 8 + 31) / 32) * 4;
        const int64_t pixelsAt = headerSize + 4LL * colours;
        // The last condition keeps the pixel loop inside the memory block. With a 40-byte header,
        // 256 colours, stride 12 and 5 rows, 1064 + 60 = 1124 bytes must be there.
        if (headerSize >= 40 && bits == 8 && compression == 0 && width > 0 && height > 0 &&
            pixelsAt + stride * height <= static_cast<int64_t>(size)) {
            // Starts at zero, so a pixel whose index lies beyond the palette reads as black.
            uint8_t lut[256] = {};
            for (uint32_t i = 0; i < colours; ++i) {
                const uint8_t* e = p + headerSize + 4 * i;  // blue, green, red, reserved
                // The weights add up to 100 and the 50 rounds to nearest: white gives 25550 / 100
                // = 255, pure green 15095 / 100 = 150.
                lut[i] = static_cast<uint8_t>((e[0] * 11 + e[1] * 59 + e[2] * 30 + 50) / 100);
            }
            grey.create(static_cast<int>(height), width, CV_8U);
            for (int64_t r = 0; r < height; ++r) {
                // With a positive height the bottom row is stored first, so output row 0 comes
                // from stored row height - 1.
                const int64_t stored = rawHeight > 0 ? height - 1 - r : r;
                const uint8_t* src = p + pixelsAt + stored * stride;
                uint8_t* dst = grey.ptr<uint8_t>(static_cast<int>(r));
                for (int x = 0; x < width; ++x)
                    dst[x] = lut[src[x]];
            }
            ok = true;
        }
    }
    GlobalUnlock(dib);
    return ok;
}

// An empty name marks a kind this interface does not report; Decode skips such symbols.
const char* TypeName(zbar::zbar_symbol_type_t type) {
    switch (type) {
        case zbar::ZBAR_CODE128:
            return "CODE128";
        case zbar::ZBAR_CODE39:
            return "CODE39";
        case zbar::ZBAR_I25:
            return "CODE25";
        default:
            return "";
    }
}

// Ties the ZBar handle to a scope so each return in Decode frees it. A copy would free the handle
// twice. ZbarImage follows the same rule.
struct ZbarScanner {
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    ~ZbarScanner() { zbar::zbar_image_scanner_destroy(scanner); }
};

struct ZbarImage {
    zbar::zbar_image_t* image = zbar::zbar_image_create();
    ~ZbarImage() { zbar::zbar_image_destroy(image); }
};

void Configure(zbar::zbar_image_scanner_t* s, const Settings& st) {
    using namespace zbar;
    // Turns every kind off first; the loop below then enables the chosen ones. In the reverse
    // order this call would undo them.
    zbar_image_scanner_set_config(s, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    // A line jump below 1 is raised to 1, because a density of 0 means no passes at all.
    const int lines = st.lineJump < 1 ? 1 : st.lineJump;
    // Mask bits 1 and 2 switch the X density and bits 4 and 8 the Y density. A mask of 15 runs
    // both sets, a mask of 3 leaves Y at 0.
    zbar_image_scanner_set_config(s, ZBAR_NONE, ZBAR_CFG_X_DENSITY, (st.direction & 3) ? lines : 0);
    zbar_image_scanner_set_config(s, ZBAR_NONE, ZBAR_CFG_Y_DENSITY, (st.direction & 12) ? lines : 0);
    // Makes ZBar record the hit points, without which LocateBarcodes has nothing to work on.
    zbar_image_scanner_set_config(s, ZBAR_NONE, ZBAR_CFG_POSITION, 1);
    const struct {
        zbar_symbol_type_t type;
        int on;
    } kinds[] = {{ZBAR_CODE128, st.code128}, {ZBAR_CODE39, st.code39}, {ZBAR_I25, st.code25}};
    for (const auto& k : kinds) {
        zbar_image_scanner_set_config(s, k.type, ZBAR_CFG_ENABLE, k.on ? 1 : 0);
        if (!k.on)
            continue;
        zbar_image_scanner_set_config(s, k.type, ZBAR_CFG_MIN_LEN, st.minLength);
        zbar_image_scanner_set_config(s, k.type, ZBAR_CFG_MAX_LEN, st.maxLength);
        // Decides whether the check digit is part of the reported text.
        zbar_image_scanner_set_config(s, k.type, ZBAR_CFG_EMIT_CHECK, st.checkDigit ? 1 : 0);
    }
}

// Full-ASCII Code 39 writes every other byte as a pair ($A is 0x01, %A is
// ESC, /A is '!', +A is 'a'); a text that is not such a pairing stays as read.
std::string ExpandFullAscii(const std::string& text) {
    // Builds the result aside, so one bad pair can still return the text as read, with nothing
    // half expanded. "+A+B1" becomes "ab1", while "+A$1" stays as it is because $1 is no pair.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '$' && c != '%' && c != '/' && c != '+') {
            out += c;
            continue;
        }
        // A shift character at the very end has no partner, so the whole text counts as plain.
        if (i + 1 >= text.size())
            return text;
        const char n = text[++i];
        if (c == '$' && n >= 'A' && n <= 'Z')
            out += static_cast<char>(n - 'A' + 1);
        else if (c == '+' && n >= 'A' && n <= 'Z')
            out += static_cast<char>(n - 'A' + 'a');
        else if (c == '/' && n >= 'A' && n <= 'O')
            out += static_cast<char>(n - 'A' + '!');
        else if (c == '/' && n == 'Z')
            out += ':';
        else if (c == '%' && n >= 'A' && n <= 'E')
            out += static_cast<char>(n - 'A' + 27);
        else if (c == '%' && n >= 'F' && n <= 'J')
            out += static_cast<char>(n - 'F' + ';');
        else if (c == '%' && n >= 'K' && n <= 'O')
            out += static_cast<char>(n - 'K' + '[');
        else if (c == '%' && n >= 'P' && n <= 'T')
            out += static_cast<char>(n - 'P' + '{');
        else if (c == '%' && n == 'U')
            out += '\0';
        else if (c == '%' && n == 'V')
            out += '@';
        else if (c == '%' && n == 'W')
            out += '`';
        else if (c == '%' && n >= 'X' && n <= 'Z')
            out += '\x7f';
        else
            return text;
    }
    return out;
}

// One decoding pass; false when the decoder could not be set up.
bool Decode(const cv::Mat& grey, const Settings& st, std::vector<Found>& results) {
    ZbarScanner scanner;
    ZbarImage image;
    if (!scanner.scanner || !image.image)
        return false;
    Configure(scanner.scanner, st);
    // Y800 is one grey byte per pixel, the layout of a CV_8U picture.
    zbar::zbar_image_set_format(image.image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.image, grey.cols, grey.rows);
    // The null handler leaves the pixels with grey, which must outlive the ZBar image. ZBar reads
    // them as one unbroken block of cols * rows bytes.
    zbar::zbar_image_set_data(image.image, grey.data, grey.total(), nullptr);
    // Finding nothing is not a failure: results stay as they were and true is returned, which lets
    // the caller try a smoothed copy.
    if (zbar::zbar_scan_image(scanner.scanner, image.image) <= 0)
        return true;

    cv::Mat dark;
    // Otsu's method picks the threshold from the picture, so the 0 passed in is ignored. The
    // inverted form makes dark pixels 255, as LocateBarcodes expects.
    cv::threshold(grey, dark, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    for (const zbar::zbar_symbol_t* sym = zbar::zbar_image_first_symbol(image.image); sym;
         sym = zbar::zbar_symbol_next(sym)) {
        const zbar::zbar_symbol_type_t kind = zbar::zbar_symbol_get_type(sym);
        const char* type = TypeName(kind);
        if (!*type)
            continue;
        // Copies by length, as the data belongs to ZBar and goes away with the scanner and image.
        std::string text(zbar::zbar_symbol_get_data(sym), zbar::zbar_symbol_get_data_length(sym));
        if (kind == zbar::ZBAR_CODE39 && st.extended39)
            text = ExpandFullAscii(text);
        std::vector<cv::Point> hits;
        for (unsigned i = 0; i < zbar::zbar_symbol_get_loc_size(sym); ++i)
            hits.emplace_back(zbar::zbar_symbol_get_loc_x(sym, i), zbar::zbar_symbol_get_loc_y(sym, i));
        std::vector<cv::Rect> boxes = stelvar::LocateBarcodes(dark, hits);
        // Without a usable position the whole picture serves as the box, so a decoded text is not
        // lost.
        if (boxes.empty())
            boxes.emplace_back(0, 0, grey.cols, grey.rows);
        // Boxes is not empty here, so this only shortens it, to the topmost barcode.
        if (!st.duplicates)
            boxes.resize(1);
        for (const cv::Rect& b : boxes)
            results.push_back({type, text, b});
    }
    return true;
}

}  // namespace

extern "C" {

// The setters store the value as given, without a range check, and return the previous one. The
// next scan picks it up; results already stored do not change.
int stSetReadCode128(int on) {
    return Swap(TheReader().settings.code128, on);
}
int stSetReadCode39(int on) {
    return Swap(TheReader().settings.code39, on);
}
int stSetReadCode25(int on) {
    return Swap(TheReader().settings.code25, on);
}
// Affects Code 39 texts alone, which then pass through ExpandFullAscii.
int stSetExtendedCode39(int on) {
    return Swap(TheReader().settings.extended39, on);
}
// With 0, a scan keeps just its first result.
int stSetMultipleRead(int on) {
    return Swap(TheReader().settings.multiple, on);
}
int stSetQuietZoneSize(int size) {
    return Swap(TheReader().settings.quietZone, size);
}
int stSetLineJump(int lines) {
    return Swap(TheReader().settings.lineJump, lines);
}
int stSetScanDirection(int mask) {
    return Swap(TheReader().settings.direction, mask);
}
int stSetSkewTolerance(int level) {
    return Swap(TheReader().settings.skew, level);
}
// Levels 1 to 255 turn the picture black and white before decoding; other values leave the greys
// alone.
int stSetColorThreshold(int level) {
    return Swap(TheReader().settings.colorThreshold, level);
}
int stSetMinLength(int length) {
    return Swap(TheReader().settings.minLength, length);
}
int stSetMaxLength(int length) {
    return Swap(TheReader().settings.maxLength, length);
}
int stSetCode39NeedStartStop(int on) {
    return Swap(TheReader().settings.needStartStop, on);
}
int stSetMinSpaceBarWidth(int width) {
    return Swap(TheReader().settings.minSpaceBar, width);
}
// With 0, each decoded symbol is reported once, however many boxes carry its text.
int stSetAllowDuplicateValues(int on) {
    return Swap(TheReader().settings.duplicates, on);
}
int stSetShowCheckDigit(int on) {
    return Swap(TheReader().settings.checkDigit, on);
}
int stSetMedianFilter(int on) {
    return Swap(TheReader().settings.median, on);
}

// Returns the number of barcodes, 0 when none is found, or -1 when the bitmap is not supported or
// the decoder cannot be set up.
int stScanBarCodeFromDIB(HGLOBAL dib) {
    Reader& reader = TheReader();
    // Cleared before anything can fail, so a failed scan does not leave the results of an earlier
    // one. Pointers handed out by the getters end here.
    reader.results.clear();
    cv::Mat grey;
    if (!DibToGrey(dib, grey))
        return -1;
    const Settings& st = reader.settings;
    // The median runs before the threshold, so specks go while the grey values are still there.
    if (st.median)
        cv::medianBlur(grey, grey, 3);
    // THRESH_BINARY keeps values above its limit as white, so passing one less makes the level
    // itself white: with 128, 127 turns black and 128 white.
    if (st.colorThreshold > 0 && st.colorThreshold < 256)
        cv::threshold(grey, grey, st.colorThreshold - 1, 255, cv::THRESH_BINARY);

    if (!Decode(grey, st, reader.results))
        return -1;
    if (reader.results.empty()) {
        // Scanner noise breaks single scan lines; a lightly smoothed copy often reads.
        cv::Mat smooth;
        // Blurring keeps the picture size, so boxes found in the copy fit the original as well.
        cv::GaussianBlur(grey, smooth, cv::Size(3, 3), 0);
        if (!Decode(smooth, st, reader.results))
            return -1;
    }
    // Applied after the fallback pass, so the limit holds for either source.
    if (!st.multiple && reader.results.size() > 1)
        reader.results.resize(1);
    return static_cast<int>(reader.results.size());
}

// Returns 1 on success. For a number outside 1 to the result count it returns 0 and leaves the
// outputs untouched. A null output pointer is skipped.
int stGetBarStringPos(int n, int* left, int* top, int* right, int* bottom) {
    const Reader& reader = TheReader();
    if (n < 1 || n > static_cast<int>(reader.results.size()))
        return 0;
    const cv::Rect& b = reader.results[n - 1].box;
    if (left)
        *left = b.x;
    if (top)
        *top = b.y;
    // Right and bottom name the last pixel inside: x 10 with width 5 gives 14.
    if (right)
        *right = b.x + b.width - 1;
    if (bottom)
        *bottom = b.y + b.height - 1;
    return 1;
}

// The pointer belongs to the stored result and holds until the next scan; a caller that needs it
// longer must copy it. An unknown number gives "", not null.
const char* stGetBarStringType(int n) {
    const Reader& reader = TheReader();
    if (n < 1 || n > static_cast<int>(reader.results.size()))
        return "";
    return reader.results[n - 1].type.c_str();
}

const char* stGetBarString(int n) {
    const Reader& reader = TheReader();
    if (n < 1 || n > static_cast<int>(reader.results.size()))
        return "";
    // Numbers start at 1 and the vector at 0. The text lives as long as the type string does.
    return reader.results[n - 1].text.c_str();
}

}  // extern "C"
