// Decoding of page image files with bounds: a file larger than any page
// scan, or an image whose header claims more pixels than an A3 page at
// 600 dpi, is refused before anything is decoded. GIF images (first frame)
// are decoded here, as OpenCV has no GIF reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>

// An uncompressed A3 page at 600 dpi in colour is about 210 MB.
constexpr uint64_t kMaxImageFileBytes = uint64_t{256} << 20;
constexpr uint64_t kMaxImagePixels = uint64_t{7016} * 9921;  // 297 x 420 mm at 600 dpi

// The size an image's header states (BMP, JPEG, PNG, GIF, TIFF); false when
// the header is not one of these or cannot be read.
bool ReadImageHeaderSize(const uint8_t* data, size_t size, uint64_t& width, uint64_t& height);

// Decodes an encoded image held in memory (flags as cv::imdecode takes
// them); empty when the header is unreadable or claims too many pixels, or
// the data does not decode.
cv::Mat DecodeImageWithinBounds(const uint8_t* data, size_t size, int flags);
