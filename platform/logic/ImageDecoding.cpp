/*
 * Turns encoded image bytes in memory into a cv::Mat, refusing sizes beyond the page limits before
 * the pixels are decoded. DecodeImageWithinBounds reads the stated size first, then takes one of
 * three paths: giflib for a GIF, libjpeg straight to grey for a one-component JPEG, or
 * cv::imdecode. The grey JPEG path gives an empty image whenever it meets something it does not
 * handle, and the general path then decodes the same bytes afresh. By then onRows may already have
 * seen rows, so a caller must rely on them only when banded comes back true.
 */
#include "logic/ImageDecoding.h"

#include <gif_lib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

// Put together byte by byte, so neither alignment nor the machine's byte order matters: 0x34 0x12
// gives 0x1234. These four readers check no bounds; the caller does.
uint32_t Le16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}
uint32_t Be16(const uint8_t* p) {
    return p[0] << 8 | p[1];
}
uint32_t Be32(const uint8_t* p) {
    return Be16(p) << 16 | Be16(p + 2);
}

// How a walk over a JPEG's markers before its first scan ended.
enum class JpegWalk { Stopped, Scan, NotUnderstood };

// Calls seen(marker, at, length) for each marker segment before the first
// scan, at the segment's 0xFF, until seen returns true.
template <class Seen>
JpegWalk WalkJpegMarkers(const uint8_t* b, size_t n, Seen seen) {
    // Both callers have checked the two-byte start-of-image marker, so the walk begins behind it.
    size_t i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF)
            return JpegWalk::NotUnderstood;
        const uint8_t marker = b[i + 1];
        if (marker == 0xFF) {  // fill byte
            // Only one byte is skipped, as the second 0xFF may itself begin the marker: FF FF E1
            // is read as FF E1.
            ++i;
            continue;
        }
        // These markers stand alone with no length field; reading one would take the next marker's
        // bytes for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return JpegWalk::Scan;  // image data or the end
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // is followed by one at 20. A value below 2 is therefore malformed.
        const size_t len = Be16(b + i + 2);
        if (len < 2)
            return JpegWalk::NotUnderstood;
        // Only the marker and length are known to lie within n here; seen must check the bounds of
        // whatever else it reads.
        if (seen(marker, i, len))
            return JpegWalk::Stopped;
        i += 2 + len;
    }
    return JpegWalk::NotUnderstood;  // cut short
}

bool JpegSize(const uint8_t* b, size_t n, uint64_t& w, uint64_t& h) {
    bool found = false;
    WalkJpegMarkers(b, n, [&](uint8_t marker, size_t at, size_t) {
        // Frame headers share the range C0 to CF with three other markers: C4 (Huffman tables), C8
        // (reserved) and CC (arithmetic coding conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Nine bytes reach the end of the width: marker 2, length 2, precision 1, height 2, width
        // 2. Height comes before width.
        if (frame && at + 9 <= n) {
            h = Be16(b + at + 5);
            w = Be16(b + at + 7);
            found = true;
        }
        // The walk ends at the first frame header even if it is cut short; found then stays false.
        return frame;
    });
    return found;
}

// Reads the size from the first image directory. The caller has checked the byte-order mark and
// that the eight header bytes are there.
bool TiffSize(const uint8_t* b, size_t n, uint64_t& w, uint64_t& h) {
    const bool le = b[0] == 'I';
    auto u16 = [&](size_t at) { return le ? Le16(b + at) : Be16(b + at); };
    auto u32 = [&](size_t at) { return le ? Le32(b + at) : Be32(b + at); };
    size_t ifd = u32(4);
    if (ifd + 2 > n)
        return false;
    size_t count = u16(ifd);
    bool haveW = false, haveH = false;
    for (size_t k = 0; k < count; ++k) {
        // An entry takes 12 bytes: tag 2, type 2, count 4, value 4. With the directory at 8,
        // entries start at 10, 22, 34.
        size_t at = ifd + 2 + 12 * k;
        if (at + 12 > n)
            return false;
        uint32_t tag = u16(at), type = u16(at + 2);
        // A 16-bit value (type 3) sits in the first two bytes of the value field in either byte
        // order, so reading four would be wrong for big-endian files. Any other type but 4 leaves
        // the size unknown.
        uint64_t value = type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : 0;
        if (tag == 256) {
            w = value;
            haveW = type == 3 || type == 4;
        } else if (tag == 257) {
            h = value;
            haveH = type == 3 || type == 4;
        }
    }
    return haveW && haveH;
}

// Each side is compared before the product is formed: both are then below 2^27, so w * h cannot
// overflow. A negative int cast by a caller becomes huge and fails the same comparison.
bool WithinPage(uint64_t w, uint64_t h) {
    return w > 0 && h > 0 && w <= kMaxImagePixels && h <= kMaxImagePixels && w * h <= kMaxImagePixels;
}

// Read position over bytes it does not own. at never passes size, so size - at cannot wrap round.
struct GifReader {
    const uint8_t* data;
    size_t size, at = 0;
};

// Copies what is left when less than want remains; the short count is how giflib learns that the
// data has run out.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int want) {
    auto* r = static_cast<GifReader*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(std::max(want, 0)), r->size - r->at);
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

// Lets unique_ptr close the giflib handle on each early return of DecodeGif.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The first frame, drawn at its place on the logical screen.
cv::Mat DecodeGif(const uint8_t* data, size_t size) {
    // Declared before the handle, so it outlives it: giflib keeps the pointer as UserData.
    GifReader reader{data, size};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadGifBytes, &error));
    if (!gif)
        return {};
    GifRecordType type;
    do {
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return {};
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR)
                return {};
            // An extension is a chain of sub-blocks; all must be read, up to the null one, before
            // the next record can be.
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR)
                    return {};
            }
        }
    } while (type != IMAGE_DESC_RECORD_TYPE && type != TERMINATE_RECORD_TYPE);
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return {};
    const GifImageDesc& d = gif->Image;
    if (d.Left < 0 || d.Top < 0 ||
        !WithinPage(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height)))
        return {};
    // The canvas grows to hold the frame: a 0 x 0 screen with a 100 x 50 frame at (10, 5) gives
    // 110 x 55. The offset can push it past the limit, hence the second check.
    const int width = std::max(gif->SWidth, d.Left + d.Width);
    const int height = std::max(gif->SHeight, d.Top + d.Height);
    if (!WithinPage(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return {};
    // A frame's own colour table takes precedence over the screen's.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors)
        return {};
    auto colour = [&](int index) {
        // An index past the table gives black instead of reading beyond it.
        if (index < 0 || index >= map->ColorCount)
            return cv::Vec3b(0, 0, 0);
        const GifColorType& c = map->Colors[index];
        return cv::Vec3b(c.Blue, c.Green, c.Red);
    };
    cv::Vec3b background(255, 255, 255);
    if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        background = cv::Vec3b(c.Blue, c.Green, c.Red);
    }
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(background[0], background[1], background[2]));
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Interlaced frames store rows in four passes.
    std::vector<int> rows;
    if (d.Interlace) {
        // For a height of 10 the rows arrive as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p) {
            for (int y = start[p]; y < d.Height; y += step[p])
                rows.push_back(y);
        }
    } else {
        for (int y = 0; y < d.Height; ++y)
            rows.push_back(y);
    }
    for (int y : rows) {
        // One failed row discards the whole image, so a partly drawn page is not returned.
        if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR)
            return {};
        auto* out = image.ptr<cv::Vec3b>(d.Top + y) + d.Left;
        for (int x = 0; x < d.Width; ++x)
            out[x] = colour(line[static_cast<size_t>(x)]);
    }
    return image;
}

// Whether the markers before the first scan hold an Exif block: cv::imdecode
// turns the page by its orientation tag.
bool JpegHasExif(const uint8_t* b, size_t n) {
    // What is not understood is left to the general decoding.
    return WalkJpegMarkers(b, n, [&](uint8_t marker, size_t at, size_t len) {
               // Ten bytes cover marker, length, "Exif" and its two closing zeros. Only a walk
               // that reaches the scan without a match counts as having no Exif.
               return marker == 0xE1 && len >= 8 && at + 10 <= n && std::memcmp(b + at + 4, "Exif", 4) == 0;
           }) != JpegWalk::Scan;
}

struct JpegErrors {
    // Must stay the first member: libjpeg hands back a pointer to mgr, which the handlers cast to
    // JpegErrors.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    int warnings = 0;
};

// libjpeg requires error_exit not to return, and its default ends the process.
void JpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void JpegMessage(j_common_ptr cinfo, int level) {
    // A negative level marks a warning about damaged data; trace messages are dropped.
    if (level < 0)
        ++reinterpret_cast<JpegErrors*>(cinfo->err)->warnings;
}

struct JpegDecompress {
    jpeg_decompress_struct cinfo{};
    JpegDecompress(JpegErrors& errors) {
        // jpeg_std_error fills in all handlers, so the two replacements must come after it.
        cinfo.err = jpeg_std_error(&errors.mgr);
        errors.mgr.error_exit = JpegFail;
        errors.mgr.emit_message = JpegMessage;
        jpeg_create_decompress(&cinfo);
    }
    ~JpegDecompress() { jpeg_destroy_decompress(&cinfo); }
    JpegDecompress(const JpegDecompress&) = delete;
    JpegDecompress& operator=(const JpegDecompress&) = delete;
};

// The decoding proper; libjpeg's errors jump back here, over its own frames
// only, so this frame holds nothing that needs destroying.
bool ReadGreyJpeg(jpeg_decompress_struct* cinfo, JpegErrors* errors, const uint8_t* data, size_t size,
                  cv::Mat* out, DecodedRowsFn onRows, void* context, bool paddedRows) {
    // Returns 0 when first called, and 1 when JpegFail jumps here.
    if (setjmp(errors->jump))
        return false;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || cinfo->num_components != 1 ||
        cinfo->jpeg_color_space != JCS_GRAYSCALE || cinfo->data_precision != 8 || errors->warnings > 0)
        return false;
    cinfo->out_color_space = JCS_GRAYSCALE;
    // The one component's samples are the grey pixels themselves: taken raw,
    // the inverse transform writes them into the page, with no copy after.
    cinfo->raw_data_out = paddedRows ? TRUE : FALSE;
    jpeg_start_decompress(cinfo);
    const int width = static_cast<int>(cinfo->output_width), height = static_cast<int>(cinfo->output_height);
    if (cinfo->output_components != 1 || !WithinPage(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return false;
    if (paddedRows) {
        // It writes whole blocks, a whole row of them each time: the page
        // is a view into rows and columns rounded up to them.
        const int lines = cinfo->max_v_samp_factor * DCTSIZE;
        // For a width of 1654, 207 blocks give 1656, rounded up to 1664 columns; with 8 lines a
        // band, a height of 1003 gives 1008 rows.
        const int blocks = static_cast<int>(cinfo->comp_info[0].width_in_blocks) * DCTSIZE;
        const int cols = (std::max(blocks, width) + 31) / 32 * 32;
        const int rows = (height + lines - 1) / lines * lines;
        // band has 32 entries, enough for the largest sampling factor, 4 times 8 lines.
        if (lines > 32)
            return false;
        cv::Mat padded(rows, cols, CV_8UC1);
        *out = padded(cv::Rect(0, 0, width, height));
        JSAMPROW band[32];
        JSAMPARRAY planes[1] = {band};
        // The last band may write into the padding, but onRows is told only of real rows: at
        // height 1003, 1000 to 1003.
        while (static_cast<int>(cinfo->output_scanline) < height) {
            const int from = static_cast<int>(cinfo->output_scanline);
            for (int k = 0; k < lines; ++k)
                band[k] = padded.ptr<uchar>(from + k);
            if (jpeg_read_raw_data(cinfo, planes, static_cast<JDIMENSION>(lines)) == 0)
                return false;
            if (onRows)
                onRows(*out, from, std::min(from + lines, height), context);
        }
        jpeg_finish_decompress(cinfo);
        return errors->warnings == 0;
    }
    out->create(height, width, CV_8UC1);
    JSAMPROW rows[16];
    while (static_cast<int>(cinfo->output_scanline) < height) {
        const int from = static_cast<int>(cinfo->output_scanline);
        const int want = std::min(16, height - from);
        for (int k = 0; k < want; ++k)
            rows[k] = out->ptr<uchar>(from + k);
        // libjpeg may deliver fewer rows than asked, so the band reported is got rows long.
        const int got = static_cast<int>(jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(want)));
        if (got <= 0)
            return false;
        if (onRows)
            onRows(*out, from, from + got, context);
    }
    jpeg_finish_decompress(cinfo);
    // Warnings are tested last, as damage may show only during decoding.
    return errors->warnings == 0;
}

}  // namespace

cv::Mat DecodeGreyJpeg(const uint8_t* data, size_t size, DecodedRowsFn onRows, void* context,
                       bool paddedRows) {
    if (!data || size < 4 || size > kMaxImageFileBytes || data[0] != 0xFF || data[1] != 0xD8 ||
        data[2] != 0xFF || JpegHasExif(data, size))
        return {};
    // Must precede decompress, whose destructor still uses it through cinfo.err.
    JpegErrors errors;
    JpegDecompress decompress(errors);
    cv::Mat image;
    if (!ReadGreyJpeg(&decompress.cinfo, &errors, data, size, &image, onRows, context, paddedRows))
        return {};
    return image;
}

// Tells formats apart by their leading bytes. True means only that a size was read; it may be zero
// or huge, and the caller must check it.
bool ReadImageHeaderSize(const uint8_t* b, size_t n, uint64_t& width, uint64_t& height) {
    if (!b)
        return false;
    if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
        uint32_t header = Le32(b + 14);
        // The 12-byte header stores 16-bit sizes, the later ones signed 32-bit sizes.
        if (header == 12) {
            width = Le16(b + 18);
            height = Le16(b + 20);
            return true;
        }
        int32_t w = static_cast<int32_t>(Le32(b + 18)), h = static_cast<int32_t>(Le32(b + 22));
        // A negative height marks rows stored top to bottom. Widening first matters because the
        // lowest int32_t has no positive counterpart.
        width = static_cast<uint64_t>(std::abs(static_cast<int64_t>(w)));
        height = static_cast<uint64_t>(std::abs(static_cast<int64_t>(h)));
        return true;
    }
    if (n >= 24 && std::memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
        width = Be32(b + 16);
        height = Be32(b + 20);
        return true;
    }
    if (n >= 10 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) {
        width = Le16(b + 6);
        height = Le16(b + 8);
        return true;
    }
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return JpegSize(b, n, width, height);
    if (n >= 8 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)))
        return TiffSize(b, n, width, height);
    return false;
}

cv::Mat DecodeImageWithinBounds(const uint8_t* data, size_t size, int flags, DecodedRowsFn onRows,
                                void* context, bool* banded, bool paddedRows) {
    if (banded)
        *banded = false;
    uint64_t width = 0, height = 0;
    if (!data || size == 0 || size > kMaxImageFileBytes || !ReadImageHeaderSize(data, size, width, height))
        return {};
    // A GIF's screen may be 0 x 0; its frame is checked as it is decoded.
    const bool gif = data[0] == 'G';
    if (!gif && !WithinPage(width, height))
        return {};
    try {
        if (gif) {
            cv::Mat image = DecodeGif(data, size);
            if (!image.empty() && flags == cv::IMREAD_GRAYSCALE)
                cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
            return image;
        }
        if (flags == cv::IMREAD_GRAYSCALE) {
            cv::Mat image = DecodeGreyJpeg(data, size, onRows, context, paddedRows);
            if (!image.empty()) {
                if (banded)
                    *banded = true;
                return image;
            }
        }
        // Wraps the caller's bytes without copying them. The file size limit of 2^28 keeps the
        // cast to int in range.
        cv::Mat raw(1, static_cast<int>(size), CV_8U, const_cast<uint8_t*>(data));
        return cv::imdecode(raw, flags);
    } catch (const cv::Exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}
