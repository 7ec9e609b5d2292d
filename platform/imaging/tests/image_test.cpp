/*
 * Checks loading, wrapping of raw pixels, bitmap packing, JPEG saving and deskewing, using tiny
 * images made on the spot and pages from PageRenderer. Tests that need files work in a TempDir,
 * which is removed when the test ends. Pixel values are picked so that a wrong channel order, row
 * order or padding changes an expected byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PageRenderer.h"
#include "platform/imaging/Deskew.h"
#include "platform/imaging/Image.h"

namespace fs = std::filesystem;
using namespace imaging;

namespace {

// The name depends only on the process, so two of these alive at once would share a directory and
// the first to go would delete it for both.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("imaging_test_" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Copied bytewise because a header field inside a byte buffer need not be aligned for a 32-bit
// read.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Centre of the dark blob inside `area` of a page.
cv::Point2d BlobCentre(const cv::Mat& grey, cv::Rect area) {
    // Moments are counted from the area's corner, which is added back to give page coordinates.
    // The area must therefore start inside the page, and it must hold some ink or the division is
    // by zero.
    cv::Mat ink;
    cv::threshold(grey(area & cv::Rect(0, 0, grey.cols, grey.rows)), ink, 128, 255, cv::THRESH_BINARY_INV);
    cv::Moments m = cv::moments(ink, true);
    return {area.x + m.m10 / m.m00, area.y + m.m01 / m.m00};
}

}  // namespace

TEST(Image, LoadsFilesAndMemoryInTheirOwnChannelCount) {
    TempDir dir;
    cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(77));
    // Blue, green, red, alpha; PNG is lossless, so the exact colour can be expected back.
    cv::Mat colour(20, 30, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    cv::imwrite((dir.path / "g.png").string(), grey);
    cv::imwrite((dir.path / "c.png").string(), colour);

    ImagePtr g = LoadImageFile((dir.path / "g.png").c_str());
    ImagePtr c = LoadImageFile((dir.path / "c.png").c_str());
    ASSERT_TRUE(g && c);
    EXPECT_EQ(g->width, 30);
    EXPECT_EQ(g->height, 20);
    EXPECT_EQ(g->pixels.type(), CV_8UC1);
    EXPECT_EQ(c->pixels.type(), CV_8UC3);  // alpha dropped
    EXPECT_EQ(c->pixels.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));

    std::vector<uchar> bytes;
    cv::imencode(".png", grey, bytes);
    ImagePtr m = LoadImageMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pixels.at<uchar>(5, 5), 77);

    // These bytes reach the decoder and fail there, while the null pointers below are turned away
    // before any decoding.
    const char junk[] = "not an image";
    EXPECT_FALSE(LoadImageFile((dir.path / "missing.png").c_str()));
    EXPECT_FALSE(LoadImageFile(nullptr));
    EXPECT_FALSE(LoadImageMemory(junk, sizeof junk));
    EXPECT_FALSE(LoadImageMemory(nullptr, 10));
}

TEST(Image, PixelsBecomeAnImageOnlyWithSoundArguments) {
    // Exactly 2 x 1 pixels of three bytes, so the second pixel starts at byte 3 and reads 4, 5, 6.
    const unsigned char px[6] = {1, 2, 3, 4, 5, 6};
    ImagePtr ok = ImageFromPixels(px, 2, 1, 3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->pixels.at<cv::Vec3b>(0, 1), cv::Vec3b(4, 5, 6));
    EXPECT_FALSE(ImageFromPixels(nullptr, 2, 1, 3));
    EXPECT_FALSE(ImageFromPixels(px, 0, 1, 3));
    EXPECT_FALSE(ImageFromPixels(px, 2, -1, 1));
    EXPECT_FALSE(ImageFromPixels(px, 2, 1, 2));
}

TEST(Image, PackedBitmapHasTheHeaderPaletteAndPaddedBottomUpRows) {
    // 3 x 2 colour: 9 bytes a row, padded to 12.
    cv::Mat colour(2, 3, CV_8UC3);
    // The blue value names the position: 10 is the start of row 1 and 0 the start of row 0, which
    // shows the order of the stored rows.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            colour.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(10 * y + x), uchar(100 + x), 7);
    Image image{3, 2, colour};
    std::vector<uint8_t> dib = ImageToPackedDib(image);
    ASSERT_EQ(dib.size(), 40u + 2 * 12);
    EXPECT_EQ(U32(&dib[0]), 40u);
    EXPECT_EQ(U32(&dib[4]), 3u);
    EXPECT_EQ(int32_t(U32(&dib[8])), 2);  // positive height: bottom-up
    EXPECT_EQ(dib[14], 24);
    EXPECT_EQ(U32(&dib[32]), 0u);
    EXPECT_EQ(PackedDibBitsOffset(dib.data()), 40u);
    EXPECT_EQ(dib[40], 10);      // first stored row is the image's last
    EXPECT_EQ(dib[40 + 12], 0);  // then the first
    EXPECT_EQ(dib[40 + 9], 0);   // padding

    cv::Mat grey(2, 5, CV_8UC1, cv::Scalar(9));
    std::vector<uint8_t> g = ImageToPackedDib(Image{5, 2, grey});
    // Each 5-byte row is padded to 8, so the whole is 40 + 1024 + 16 = 1080 bytes.
    ASSERT_EQ(g.size(), 40u + 1024 + 2 * 8);
    EXPECT_EQ(U32(&g[32]), 256u);
    EXPECT_EQ(g[14], 8);
    EXPECT_EQ(g[40 + 4 * 200], 200);  // grey palette
    EXPECT_EQ(PackedDibBitsOffset(g.data()), 40u + 1024);
    EXPECT_TRUE(ImageToPackedDib(Image{}).empty());
}

TEST(Image, JpegSaveReportsFailureAndLeavesNoTemporaryFile) {
    TempDir dir;
    cv::Mat grey(40, 60, CV_8UC1, cv::Scalar(128));
    Image image{60, 40, grey};
    fs::path target = dir.path / "out.jpg";
    ASSERT_TRUE(SaveImageJpeg(image, target.c_str()));
    ImagePtr back = LoadImageFile(target.c_str());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels.channels(), 1);
    // JPEG is lossy, so the grey level may move slightly.
    EXPECT_NEAR(back->pixels.at<uchar>(20, 30), 128, 2);

    // The parent directory does not exist, so the temporary file cannot be created and the save
    // stops there.
    EXPECT_FALSE(SaveImageJpeg(image, (dir.path / "no" / "such" / "dir.jpg").c_str()));
    EXPECT_FALSE(SaveImageJpeg(Image{}, target.c_str()));
    // One entry is left, the first save's out.jpg: neither failed save removed it or added
    // anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(Deskew, BringsTurnedPagesBackUnderATenthOfADegree) {
    pagetest::RenderedPage page = pagetest::RenderPage(1240, 1754, true);
    for (double degrees : {1.0, -1.0, 2.5, 0.3}) {
        cv::Mat turned = pagetest::Transform(page.grey, 0, 0, degrees);
        Image image{turned.cols, turned.rows, turned};
        double found = 0;
        ImagePtr straight = DeskewImage(image, &found);
        ASSERT_TRUE(straight);
        EXPECT_EQ(straight->pixels.size(), turned.size());
        // The residual angle, measured independently from the two top marks.
        auto area = [&](const std::array<int, 4>& m) {
            // Grows the inclusive rectangle by 40 pixels on each side, hence 81. The top left mark
            // spans 49 to 85, so its area starts at 9 and is 85 - 49 + 81 = 117 wide.
            return cv::Rect(m[0] - 40, m[1] - 40, m[2] - m[0] + 81, m[3] - m[1] + 81);
        };
        cv::Point2d left = BlobCentre(straight->pixels, area(page.marks[0]));
        cv::Point2d right = BlobCentre(straight->pixels, area(page.marks[1]));
        // Both marks were drawn at the same height, so a straight page gives zero. They lie 1105
        // pixels apart, so the limit of 0.1 degrees allows a height difference of just under 2
        // pixels.
        double residual = std::atan2(right.y - left.y, right.x - left.x) * 180 / CV_PI;
        EXPECT_LT(std::abs(residual), 0.1) << "turned " << degrees << ", found " << found;
    }
    EXPECT_FALSE(DeskewImage(Image{}));
    // A page without print still yields an image, with angle zero. The variable starts at 1 to
    // prove that the angle was written.
    cv::Mat blank(100, 100, CV_8UC1, cv::Scalar(255));
    double none = 1;
    EXPECT_TRUE(DeskewImage(Image{100, 100, blank}, &none));
    EXPECT_EQ(none, 0.0);
}
