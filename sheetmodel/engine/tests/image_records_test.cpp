/*
 * Checks how pixel data becomes an ImageRecord and what is then done with it: unpacking bitmaps,
 * cropping, turning grey and splitting into black and white. Inputs are built byte by byte so that
 * each expected pixel can be worked out by hand. OwnedRecord holds the record, and several tests
 * reuse one to show what a refused call leaves in it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sheetmodel/engine/ImageRecords.h"

using namespace sheetmodel;

namespace {

// Writes in the machine's own byte order, which matches the little-endian bitmap format on a
// little-endian host. The vector must already reach to at + 4.
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    memcpy(&b[at], &v, 4);
}

// A packed bitmap header for width x height with the given colour count.
std::vector<uint8_t> DibHeader(int width, int height, uint32_t colours, int bits) {
    // A 40-byte header, then 4 bytes per palette entry: 256 colours give 1064 bytes. Fields not
    // set below stay 0, and the tests append the pixel rows.
    std::vector<uint8_t> dib(40 + colours * 4, 0);
    Put32(dib, 0, 40);
    Put32(dib, 4, width);
    Put32(dib, 8, height);
    dib[12] = 1;
    dib[14] = uint8_t(bits);
    Put32(dib, 32, int32_t(colours));
    return dib;
}

}  // namespace

TEST(ImageRecord, PackedBitmapsBecomeTopDownRecords) {
    // 3 x 2 colour, bottom-up: rows of 9 bytes padded to 12.
    std::vector<uint8_t> dib = DibHeader(3, 2, 0, 24);
    // The first stored row holds 10 to 18 and the second 20 to 28. Bottom-up order puts the second
    // one on top, and no 0xEE padding may reach the record.
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 12; ++i)
            dib.push_back(uint8_t(i < 9 ? 10 * (row + 1) + i : 0xEE));
    OwnedRecord record;
    ASSERT_EQ(ImageRecordFromPackedDib(record.get(), dib.data(), dib.size()), 1);
    EXPECT_EQ(record->width, 3);
    EXPECT_EQ(record->height, 2);
    EXPECT_EQ(record->channels, 3);
    EXPECT_EQ(record->kind, 3);
    const std::vector<uint8_t> expected = {20, 21, 22, 23, 24, 25, 26, 27, 28,
                                           10, 11, 12, 13, 14, 15, 16, 17, 18};
    EXPECT_EQ(std::vector<uint8_t>(record->data, record->data + 18), expected);

    // Negative height: top-down, rows in order. A palette makes it grey.
    std::vector<uint8_t> grey = DibHeader(2, -2, 256, 8);
    // Two 8-bit pixels are padded to a 4-byte row, so the zeros must be skipped.
    for (uint8_t v : {1, 2, 0, 0, 3, 4, 0, 0})
        grey.push_back(v);
    ASSERT_EQ(ImageRecordFromPackedDib(record.get(), grey.data(), grey.size()), 1);
    EXPECT_EQ(record->channels, 1);
    EXPECT_EQ(record->kind, 2);
    EXPECT_EQ(std::vector<uint8_t>(record->data, record->data + 4), std::vector<uint8_t>({1, 2, 3, 4}));

    // Shorter than its header says, or nonsense sizes: refused.
    EXPECT_EQ(ImageRecordFromPackedDib(record.get(), dib.data(), dib.size() - 1), 0);
    // These sizes call for 30,000,000,000 bytes of pixels, which overflows 32-bit arithmetic; a
    // wrapped product could pass the length check.
    std::vector<uint8_t> huge = DibHeader(100000, 100000, 0, 24);
    EXPECT_EQ(ImageRecordFromPackedDib(record.get(), huge.data(), huge.size()), 0);
    std::vector<uint8_t> zero = DibHeader(0, 5, 0, 24);
    EXPECT_EQ(ImageRecordFromPackedDib(record.get(), zero.data(), zero.size()), 0);
    EXPECT_EQ(record->width, 2);  // a refused bitmap leaves the record as it was

    imaging::Image image;  // zero size: not a usable image
    EXPECT_EQ(ImageRecordFromImage(record.get(), &image), 0);
    EXPECT_EQ(ImageRecordFromImage(record.get(), nullptr), 0);
}

TEST(ImageRecord, CropKeepsWhiteOutsideTheSource) {
    OwnedRecord source;
    ASSERT_EQ(ImageRecordCreate(source.get(), 10, 10, 1), 1);
    // Each pixel holds its own index, y * 10 + x, so a value tells where it was copied from.
    for (int i = 0; i < 100; ++i)
        source->data[i] = uint8_t(i);
    OwnedRecord out;
    ASSERT_EQ(ImageRecordCrop(source.get(), out.get(), 8, 8, 5, 5), 1);
    ASSERT_EQ(out->width, 5);
    EXPECT_EQ(out->kind, 2);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // Just the 2 x 2 corner overlaps the source, giving 88, 89 and 98, 99; the other 21
            // pixels are white.
            int expected = x < 2 && y < 2 ? (8 + y) * 10 + 8 + x : 255;
            EXPECT_EQ(out->data[y * 5 + x], expected) << x << "," << y;
        }
    // The start must lie inside the source and both sizes must be positive. Running past the far
    // edge is allowed, as above.
    struct Bad {
        int x, y, w, h;
    } bad[] = {{10, 0, 1, 1}, {0, 10, 1, 1}, {-1, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, -2}};
    for (const Bad& b : bad)
        EXPECT_EQ(ImageRecordCrop(source.get(), out.get(), b.x, b.y, b.w, b.h), 0);
    EXPECT_EQ(ImageRecordCrop(source.get(), source.get(), 2, 2, 3, 3), 1);  // onto itself
    // Pixel (2,2) held 22. The crop has to finish reading the old pixels before it replaces them.
    EXPECT_EQ(source->data[0], 22);

    unsigned char buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(CopyImageRect(buffer, 20, 0, 2, 2, out->data, 5, 5, 1), 0);
    // Unlike ImageRecordCrop, this leaves pixels outside the source alone, so buffer[1] keeps its
    // 9.
    EXPECT_EQ(CopyImageRect(buffer, 4, 4, 2, 2, out->data, 5, 5, 1), 1);  // only (4,4) lies inside
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(buffer[1], 9);
    EXPECT_EQ(CopyImageRect(buffer, 0, 0, 2, 0, out->data, 5, 5, 1), 1);
}

TEST(ImageRecord, CreateGreyAndOtsu) {
    OwnedRecord r;
    EXPECT_EQ(ImageRecordCreate(r.get(), -1, 2, 1), -1);
    EXPECT_EQ(ImageRecordCreate(r.get(), 2, 2, 0), -1);
    EXPECT_EQ(ImageRecordCreate(r.get(), 100000, 100000, 3), -1);  // beyond the bounds
    EXPECT_EQ(ImageRecordCreate(nullptr, 2, 2, 1), -1);
    ASSERT_EQ(ImageRecordCreate(r.get(), 2, 1, 3), 1);
    EXPECT_EQ(r->kind, 3);
    const uint8_t colour[6] = {10, 20, 31, 255, 255, 255};
    memcpy(r->data, colour, 6);
    EXPECT_EQ(ImageRecordToGrey(r.get()), 1);
    EXPECT_EQ(r->channels, 1);
    // The plain mean, (10 + 20 + 31) / 3 = 20 rounded down; the usual brightness weights would
    // give 18 or 22.
    EXPECT_EQ(r->data[0], 20);
    EXPECT_EQ(ImageRecordToGrey(r.get()), 0);  // already grey
    OwnedRecord empty;
    EXPECT_EQ(ImageRecordToGrey(empty.get()), -1);

    // The threshold is the highest value that still counts as black. In the last case the dark
    // group is 9 to 12, so it is 12.
    struct OtsuCase {
        std::vector<uint8_t> pixels;
        int threshold;
    } cases[] = {
        {{0, 0, 255, 255}, 0},         // two levels with black: split after 0
        {{50, 50, 50, 200, 200}, 50},  // two levels: the darker one is black
        {{128, 128, 128, 128}, 0},     // constant: nothing to split
        {{255, 255}, 0},               // all white
        {{10, 12, 11, 240, 250, 245, 9, 241}, 12},
    };
    for (const OtsuCase& c : cases) {
        EXPECT_EQ(OtsuThreshold(c.pixels.data(), int(c.pixels.size()), 1), c.threshold);
        std::vector<uint8_t> out(c.pixels.size());
        // BinarizeImage finds its threshold itself, so this also checks that it agrees with
        // OtsuThreshold. A constant 128 gets threshold 0 and turns all white.
        BinarizeImage(c.pixels.data(), int(c.pixels.size()), 1, 1, out.data());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], c.pixels[i] > c.threshold ? 255 : 0);
    }
}
