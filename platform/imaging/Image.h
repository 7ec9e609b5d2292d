// Image: the page images of the sheet-model engine. An image is grey (one
// channel) or colour (three channels, blue green red), 8 bits per channel.
// Images are loaded from files or encoded bytes in memory, made from raw
// pixels, handed out as packed device-independent bitmaps, deskewed and
// written as JPEG files (deskewing is in Deskew.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

namespace imaging {

struct Image {
    // Kept first: callers test these two words to tell a usable image.
    int32_t width = 0;
    int32_t height = 0;
    cv::Mat pixels;  // CV_8UC1 or CV_8UC3
};
using ImagePtr = std::unique_ptr<Image>;

// Wraps decoded pixels (any depth and channel count) as an 8-bit grey or
// colour image; null when the matrix is empty.
ImagePtr ImageFromMat(const cv::Mat& decoded);
// Any format OpenCV reads (JPEG, PNG, TIFF, BMP, ...); null when unreadable.
ImagePtr LoadImageFile(const char* path);
// An image file's bytes held in memory; null when they do not decode.
ImagePtr LoadImageMemory(const void* data, size_t size);
// Rows top-down, width x channels bytes per row, no padding; channels 1 or 3.
ImagePtr ImageFromPixels(const unsigned char* pixels, int width, int height, int channels);

// A packed bitmap: the 40-byte information header, a 256-entry grey palette
// for grey images (colour count 256) or none for colour ones (colour count 0,
// 24 bits), then the rows bottom-up, each padded to 4 bytes. Empty on failure.
std::vector<uint8_t> ImageToPackedDib(const Image& image);
// Offset of the pixel bits in a packed bitmap made above.
size_t PackedDibBitsOffset(const uint8_t* packed);

// Writes a JPEG file through a temporary file renamed over the target.
bool SaveImageJpeg(const Image& image, const char* path, int quality = 92);

}  // namespace imaging
