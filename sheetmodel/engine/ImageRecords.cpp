/*
 * Manages the malloc'd pixel buffers of ImageRecord and converts, crops and thresholds them. A
 * page image arrives as a packed bitmap, which ImageRecordFromPackedDib checks and unpacks into
 * top-down rows without padding; the other steps count on that layout. BinarizeImage averages
 * colour to grey where needed, asks OtsuThreshold for the level and writes 0 or 255. Functions
 * that replace a record's pixels free the old buffer, so a record must have gone through
 * ImageRecordInit before its first use.
 */
#include "sheetmodel/engine/ImageRecords.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

namespace {

// Copied byte by byte because the header may sit at an unaligned address. The value is read in the
// machine's byte order, so this needs a little-endian machine, as bitmap headers are.
int32_t I32(const uint8_t* p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

void ImageRecordInit(ImageRecord* record) {
    if (!record)
        return;
    // Drops the pointer without freeing it. That suits raw memory and a record whose buffer has
    // just passed to another owner; to release pixels, call ImageRecordFree.
    record->data = nullptr;
    record->width = 0;
    record->height = 0;
    record->kind = 2;
    record->channels = 1;
}

void ImageRecordFree(ImageRecord* record) {
    if (!record)
        return;
    free(record->data);
    // Resetting the pointer makes a second call harmless, as free accepts null.
    ImageRecordInit(record);
}

int ImageRecordCreate(ImageRecord* record, int width, int height, int channels) {
    if (!record || width < 0 || height < 0 || channels < 1)
        return -1;
    size_t bytes = PixelBytes(width, height, channels);
    // Zero bytes for a positive width and height means that the size was refused. A zero width or
    // height is allowed and gives a record without pixels. At this point the old buffer is still
    // untouched.
    if (bytes == 0 && width > 0 && height > 0)
        return -1;  // beyond the bounds
    free(record->data);
    record->data = nullptr;
    if (bytes > 0) {
        record->data = static_cast<unsigned char*>(malloc(bytes));
        if (!record->data) {
            // The old buffer is already gone, so the record goes back to the empty state and does
            // not keep a size without pixels.
            ImageRecordInit(record);
            return -1;
        }
        memset(record->data, 255, bytes);
    }
    record->width = width;
    record->height = height;
    record->channels = channels;
    // Other channel counts leave the kind as it was.
    if (channels == 3)
        record->kind = 3;
    else if (channels == 1)
        record->kind = 2;
    return 1;
}

int ImageRecordCopy(ImageRecord* dst, const ImageRecord* src) {
    if (!dst || !src)
        return -1;
    if (dst == src)
        return 1;
    size_t bytes = src->data ? PixelBytes(src->width, src->height, src->channels) : 0;
    unsigned char* copy = nullptr;
    if (bytes > 0) {
        // Allocated before the old buffer is freed, so a failure leaves `dst` as it was.
        copy = static_cast<unsigned char*>(malloc(bytes));
        if (!copy)
            return -1;
        memcpy(copy, src->data, bytes);
    }
    free(dst->data);
    dst->data = copy;
    // A source without pixels gives a 0 x 0 copy, whatever size it states, but its kind and
    // channel count still carry over.
    dst->width = copy ? src->width : 0;
    dst->height = copy ? src->height : 0;
    dst->kind = src->kind;
    dst->channels = src->channels;
    return 1;
}

int ImageRecordCrop(const ImageRecord* src, ImageRecord* dst, int x, int y, int width, int height) {
    if (!src || !dst || !src->data || src->width < 1 || src->height < 1 || x < 0 || x >= src->width ||
        y < 0 || y >= src->height || width < 1 || height < 1)
        return 0;
    // Built aside, so `dst` keeps its content on failure and may even be the same record as `src`.
    // The top left corner must lie inside the source, but the size may run past it: 20 columns
    // from x = 90 of a 100-wide image give 10 copied and 10 white.
    OwnedRecord out;
    if (ImageRecordCreate(out.get(), width, height, src->channels) != 1)
        return 0;
    out->kind = src->kind;
    CopyImageRect(out->data, x, y, width, height, src->data, src->width, src->height, src->channels);
    ImageRecordFree(dst);
    *dst = *out.get();
    // The buffer now belongs to `dst`; without this the destructor of `out` would free it.
    ImageRecordInit(out.get());
    return 1;
}

int ImageRecordFromPackedDib(ImageRecord* record, const uint8_t* dib, size_t size) {
    if (!record || !dib || size < 40)
        return 0;
    uint32_t headerSize = U32(dib);
    int32_t width = I32(dib + 4), height = I32(dib + 8);
    uint32_t colours = U32(dib + 32);
    // INT32_MIN is refused because the negation below would overflow. Limiting the colours to 256
    // bounds the size of the colour table.
    if (headerSize < 40 || headerSize > size || width <= 0 || height == 0 || height == INT32_MIN ||
        colours > 256)
        return 0;
    const int channels = colours != 0 ? 1 : 3;
    const int rows = height < 0 ? -height : height;
    const size_t rowBytes = size_t(width) * size_t(channels);
    // Rounds up to a multiple of 4: 5 colour pixels take 15 bytes, and (15 + 3) with the low two
    // bits cleared is 16.
    const size_t stride = (rowBytes + 3) & ~size_t{3};
    // Each colour table entry takes 4 bytes, so a 40-byte header with 256 colours puts the pixels
    // at 40 + 1024 = 1064.
    const size_t bitsOffset = size_t(headerSize) + size_t(colours) * 4;
    const size_t bytes = PixelBytes(width, rows, channels);
    // The order matters: the offset is compared first so that the subtraction cannot wrap, and
    // dividing by the stride avoids a product of stride and rows that could overflow.
    if (bytes == 0 || bitsOffset > size || (size - bitsOffset) / stride < size_t(rows))
        return 0;
    auto* pixels = static_cast<unsigned char*>(malloc(bytes));
    if (!pixels)
        return 0;
    const uint8_t* bits = dib + bitsOffset;
    for (int r = 0; r < rows; ++r) {
        // Turns bottom-up rows over: with 3 rows, output row 0 is read from stored row 2.
        int source = height < 0 ? r : rows - 1 - r;
        memcpy(pixels + size_t(r) * rowBytes, bits + size_t(source) * stride, rowBytes);
    }
    // The old pixels go only once the new ones are complete, so a refused bitmap leaves the record
    // unchanged.
    free(record->data);
    record->data = pixels;
    record->width = width;
    record->height = rows;
    record->channels = channels;
    record->kind = channels == 1 ? 2 : 3;
    return 1;
}

int ImageRecordFromImage(ImageRecord* record, const imaging::Image* image) {
    if (!record || !image || image->width == 0 || image->height == 0)
        return 0;
    std::vector<uint8_t> dib = imaging::ImageToPackedDib(*image);
    if (dib.empty())
        return 0;
    return ImageRecordFromPackedDib(record, dib.data(), dib.size());
}

int ImageRecordToGrey(ImageRecord* record) {
    if (!record || !record->data)
        return -1;
    if (record->kind == 1 || record->kind == 2 || record->channels != 3)
        return 0;
    const size_t n = size_t(record->width) * size_t(record->height);
    unsigned char* p = record->data;
    // Works in place, since pixel i is written at index i and read from 3 * i onwards, so no write
    // reaches a sample still to be read. The buffer keeps its old, larger allocation.
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>((p[3 * i] + p[3 * i + 1] + p[3 * i + 2]) / 3);
    record->channels = 1;
    record->kind = 2;
    return 1;
}

int OtsuThreshold(const unsigned char* pixels, int width, int height) {
    if (!pixels || width < 1 || height < 1)
        return 0;
    // Picks the level that best separates dark from light. With half the pixels at 0 and half at
    // 200, mu is 100; at t = 0, w is 0.5, d is 50 and s is 2500 / 0.25 = 10000. Levels 1 to 199
    // score the same and do not replace it, so the result is 0.
    const size_t total = size_t(width) * size_t(height);
    size_t histogram[256] = {};
    for (size_t i = 0; i < total; ++i)
        ++histogram[pixels[i]];
    double p[256];
    double mu = 0;
    for (int i = 0; i < 256; ++i) {
        p[i] = double(histogram[i]) / double(total);
        mu += i * p[i];
    }
    int t0 = 0;
    // Skips the empty levels at the dark end, where w would be 0 and the division below undefined.
    if (histogram[0] == 0)
        while (t0 < 256 && histogram[t0] == 0)
            ++t0;
    if (t0 >= 255)
        return 0;
    double w = 0, mt = 0, best = 0.0;
    int threshold = 0;
    for (int t = t0; t <= 254; ++t) {
        w += p[t];
        mt += t * p[t];
        // All pixels are at or below t, so 1 - w is 0 and cannot divide. An image of one single
        // level stops here with threshold 0.
        if (w == 1.0)
            break;
        // Cut to a whole number, so slight contrast counts as none: equal shares of levels 10 and
        // 11 give 5.25 - 5 = 0.25, which becomes 0, and the threshold stays 0.
        double d = double(static_cast<long long>(w * mu - mt));
        double s = d * d / ((1 - w) * w);
        if (s > best) {
            best = s;
            threshold = t;
        }
    }
    return threshold;
}

int BinarizeImage(const unsigned char* pixels, int width, int height, int channels, unsigned char* out) {
    if (!pixels || !out || width < 1 || height < 1 || channels < 1)
        return 1;
    // `out` must hold width x height bytes, one per pixel whatever the channel count.
    const size_t n = size_t(width) * size_t(height);
    std::vector<unsigned char> greyBuffer;
    const unsigned char* grey = pixels;
    if (channels != 1) {
        greyBuffer.resize(n);
        for (size_t i = 0; i < n; ++i) {
            int sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += pixels[i * size_t(channels) + size_t(c)];
            greyBuffer[i] = static_cast<unsigned char>(sum / channels);
        }
        grey = greyBuffer.data();
    }
    const int t = OtsuThreshold(grey, width, height);
    // A pixel equal to the threshold turns black. With threshold 0 everything but pure 0 turns
    // white, so an evenly grey page comes out blank.
    for (size_t i = 0; i < n; ++i)
        out[i] = grey[i] > t ? 255 : 0;
    return 1;
}

int CopyImageRect(unsigned char* out, int x, int y, int width, int height, const unsigned char* src,
                  int srcWidth, int srcHeight, int channels) {
    if (!out || !src || x < 0 || y < 0 || x >= srcWidth || y >= srcHeight)
        return 0;
    if (height < 1 || width < 1 || channels < 1)
        return 1;
    const size_t c = size_t(channels);
    // The corner lies inside the source, so at least one column remains. Output rows keep the full
    // requested width, and cells beyond the source are not written; callers fill the buffer with
    // 255 beforehand to make them white.
    const int columns = std::min(width, srcWidth - x);
    for (int r = 0; r < height; ++r) {
        if (y + r >= srcHeight)
            break;
        memcpy(out + size_t(r) * size_t(width) * c, src + (size_t(y + r) * size_t(srcWidth) + size_t(x)) * c,
               size_t(columns) * c);
    }
    return 1;
}

}  // namespace sheetmodel
