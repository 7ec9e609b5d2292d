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

// Rows [from, to) of a page being decoded, just written.
using DecodedRowsFn = void (*)(const cv::Mat& image, int from, int to, void* context);

// Decodes an encoded image held in memory (flags as cv::imdecode takes
// them); empty when the header is unreadable or claims too many pixels, or
// the data does not decode. A grey JPEG read to grey is decoded band by
// band, each band handed to onRows (when given) while still in cache;
// *banded (when given) tells whether the image returned came that way.
// With paddedRows such an image may be a view into rows and columns padded
// past its size (not continuous), which spares a copy of the page.
cv::Mat DecodeImageWithinBounds(const uint8_t* data, size_t size, int flags, DecodedRowsFn onRows = nullptr,
                                void* context = nullptr, bool* banded = nullptr, bool paddedRows = false);

// An 8-bit one-channel JPEG decoded straight into a grey image, the very
// pixels cv::imdecode gives, handing each band of rows to onRows (when not
// null) while it is still in cache. Empty when the file is anything else
// (colour, an orientation tag, a warning or an error on the way): the
// general decoding then decides. paddedRows as for DecodeImageWithinBounds.
cv::Mat DecodeGreyJpeg(const uint8_t* data, size_t size, DecodedRowsFn onRows, void* context,
                       bool paddedRows = false);
