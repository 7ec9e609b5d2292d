/*
 * Turns encoded files, encoded bytes and raw pixel rows into images that own 8-bit pixels, and
 * turns such images back into packed bitmaps or JPEG files. The three ways in end in ImageFromMat,
 * which bounds the pixel count, narrows the depth and settles the channel count. Failure comes
 * back as a null pointer, an empty vector or false; OpenCV exceptions raised while decoding or
 * encoding are caught here.
 */
#include "platform/imaging/Image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace imaging {

namespace {

constexpr size_t kInfoHeaderSize = 40;
// Decoding stops short of absurd sizes (a crafted file could ask for more).
constexpr int64_t kMaxPixels = int64_t{1} << 28;

// Low byte first, whatever the machine's own order: 1064 (0x428) is stored as 28 04 00 00.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

ImagePtr ImageFromMat(const cv::Mat& decoded) {
    if (decoded.empty() || int64_t(decoded.cols) * decoded.rows > kMaxPixels)
        return nullptr;
    // Shares the caller's pixels until a conversion or a clone below. The clones matter because
    // ImageFromPixels passes a view of memory it does not own.
    cv::Mat eight = decoded;
    if (decoded.depth() != CV_8U) {
        // 65535 / 257 is exactly 255, so full 16-bit white stays white. Other depths keep their
        // values, clamped to 0..255.
        double scale = decoded.depth() == CV_16U ? 1.0 / 257.0 : 1.0;
        decoded.convertTo(eight, CV_MAKETYPE(CV_8U, decoded.channels()), scale);
    }
    auto image = std::make_unique<Image>();
    switch (eight.channels()) {
        case 1:
            image->pixels = eight.clone();
            break;
        case 3:
            image->pixels = eight.clone();
            break;
        case 4:
            cv::cvtColor(eight, image->pixels, cv::COLOR_BGRA2BGR);
            break;
        default:
            return nullptr;
    }
    image->width = image->pixels.cols;
    image->height = image->pixels.rows;
    return image;
}

ImagePtr LoadImageFile(const char* path) {
    if (!path || !*path)
        return nullptr;
    try {
        // The flags keep 16-bit samples and grey files as they are, leaving the narrowing to
        // ImageFromMat. An unreadable file gives an empty matrix, which becomes null there.
        return ImageFromMat(cv::imread(path, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR));
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

ImagePtr LoadImageMemory(const void* data, size_t size) {
    // The byte count becomes a matrix's column count, which is an int.
    if (!data || size == 0 || size > size_t{INT32_MAX})
        return nullptr;
    try {
        cv::Mat bytes(1, static_cast<int>(size), CV_8UC1, const_cast<void*>(data));
        return ImageFromMat(cv::imdecode(bytes, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR));
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

ImagePtr ImageFromPixels(const unsigned char* pixels, int width, int height, int channels) {
    if (!pixels || width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
        int64_t(width) * height > kMaxPixels)
        return nullptr;
    cv::Mat view(height, width, CV_MAKETYPE(CV_8U, channels), const_cast<unsigned char*>(pixels),
                 size_t(width) * size_t(channels));
    return ImageFromMat(view);
}

std::vector<uint8_t> ImageToPackedDib(const Image& image) {
    const cv::Mat& m = image.pixels;
    if (m.empty() || (m.type() != CV_8UC1 && m.type() != CV_8UC3))
        return {};
    const bool grey = m.channels() == 1;
    // Rounds up to a multiple of four: 3 colour pixels take 9 bytes, stored as 12; 5 grey ones are
    // stored as 8.
    const size_t rowBytes = (size_t(m.cols) * size_t(m.channels()) + 3) & ~size_t{3};
    const size_t paletteBytes = grey ? 256 * 4 : 0;
    // The zero fill supplies the header fields not set below, the fourth byte of each palette
    // entry and the row padding.
    std::vector<uint8_t> dib(kInfoHeaderSize + paletteBytes + rowBytes * size_t(m.rows), 0);
    uint8_t* h = dib.data();
    PutU32(h, kInfoHeaderSize);
    PutU32(h + 4, static_cast<uint32_t>(m.cols));
    PutU32(h + 8, static_cast<uint32_t>(m.rows));  // positive: bottom-up
    PutU16(h + 12, 1);
    PutU16(h + 14, grey ? 8 : 24);
    PutU32(h + 20, static_cast<uint32_t>(rowBytes * size_t(m.rows)));
    PutU32(h + 32, grey ? 256 : 0);  // colours used
    uint8_t* palette = h + kInfoHeaderSize;
    for (size_t i = 0; i < paletteBytes / 4; ++i)
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
    uint8_t* bits = palette + paletteBytes;
    for (int y = 0; y < m.rows; ++y)
        memcpy(bits + size_t(m.rows - 1 - y) * rowBytes, m.ptr(y), size_t(m.cols) * size_t(m.channels()));
    return dib;
}

size_t PackedDibBitsOffset(const uint8_t* packed) {
    if (!packed)
        return 0;
    uint32_t headerSize = 0, colours = 0;
    uint16_t bitCount = 0;
    memcpy(&headerSize, packed, 4);
    memcpy(&bitCount, packed + 14, 2);
    memcpy(&colours, packed + 32, 4);
    // A zero count means a full palette at 8 bits or fewer: 8 bits give 256 entries and offset 40
    // + 1024 = 1064, while 24 bits give none and offset 40.
    if (colours == 0 && bitCount <= 8)
        colours = 1u << bitCount;
    return headerSize + size_t(colours) * 4;
}

bool SaveImageJpeg(const Image& image, const char* path, int quality) {
    if (!path || !*path || image.pixels.empty())
        return false;
    std::vector<uchar> encoded;
    try {
        if (!cv::imencode(".jpg", image.pixels, encoded, {cv::IMWRITE_JPEG_QUALITY, quality}))
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    // The temporary file sits beside the target, so the rename stays within one directory and
    // replaces the target in one step.
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp makes the file readable by its owner only.
    fchmod(fd, 0644);
    bool ok = true;
    // A write may take fewer bytes than asked, so the loop goes on from where the last one
    // stopped.
    for (size_t done = 0; ok && done < encoded.size();) {
        ssize_t n = write(fd, encoded.data() + done, encoded.size() - done);
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // The call stands before "&& ok" so that it runs even after a failed write; likewise close, or
    // the descriptor would leak.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

}  // namespace imaging
