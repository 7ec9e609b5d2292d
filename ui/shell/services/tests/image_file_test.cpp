/*
 * Checks cutting a region out of an image file and turning an image file by 180 degrees, against
 * the same operation done in memory with OpenCV. Each test writes its inputs into its own
 * TestFolder, calls the function with paths there, then reads the files back and compares pixels
 * or raw bytes. Several refused calls are followed by checks that the source is unchanged and no
 * output appeared.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "afx/stringtable.h"
#include "ui/shell/services/ImageFileUtils.h"
#include "ui/shell/services/tests/TestFolder.h"

namespace {
// Neighbouring pixels differ, so a cut shifted by one row or column shows. No value wraps in a
// uchar: grey peaks at 39 * 5 + 29 = 224, colour at 195 and 203.
cv::Mat Gradient(int type) {
    cv::Mat m(30, 40, type);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            if (type == CV_8UC1)
                m.at<uchar>(y, x) = static_cast<uchar>(x * 5 + y);
            else
                m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 5), static_cast<uchar>(y * 7), 99);
        }
    return m;
}
// Size and type come first because cv::norm throws on arrays that do not match; && stops before it
// is reached.
bool Same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}
}  // namespace

TEST(ImageFile, SaveImageRegionKeepsPixelsAndFormat) {
    TestFolder t;
    const cv::Mat colour = Gradient(CV_8UC3), grey = Gradient(CV_8UC1);
    cv::imwrite((t / "colour.png").string(), colour);
    cv::imwrite((t / "grey.tif").string(), grey);

    // The numbers are left, top, right and bottom, with right and bottom exclusive: 5, 6, 15, 16
    // is the 10 x 10 rectangle at (5, 6).
    ASSERT_TRUE(SaveImageRegion(t.c("colour.png"), t.c("cut.png"), 5, 6, 15, 16));
    EXPECT_TRUE(
        Same(cv::imread((t / "cut.png").string(), cv::IMREAD_UNCHANGED), colour(cv::Rect(5, 6, 10, 10))));
    ASSERT_TRUE(SaveImageRegion(t.c("grey.tif"), t.c("cut.bmp"), 0, 0, 8, 4));
    const cv::Mat cutGrey = cv::imread((t / "cut.bmp").string(), cv::IMREAD_UNCHANGED);
    EXPECT_TRUE(Same(cutGrey, grey(cv::Rect(0, 0, 8, 4))));

    // Beyond the source's edge the cut is black.
    ASSERT_TRUE(SaveImageRegion(t.c("grey.tif"), t.c("edge.png"), 35, 25, 45, 35));
    // The source is 40 x 30, so a cut from (35, 25) to (45, 35) has only its upper left 5 x 5
    // pixels inside.
    const cv::Mat edge = cv::imread((t / "edge.png").string(), cv::IMREAD_UNCHANGED);
    EXPECT_TRUE(Same(edge(cv::Rect(0, 0, 5, 5)), grey(cv::Rect(35, 25, 5, 5))));
    EXPECT_EQ(cv::countNonZero(edge(cv::Rect(5, 5, 5, 5))), 0);

    std::vector<CString> messages;
    EXPECT_FALSE(SaveImageRegion(t.c("missing.png"), t.c("never.png"), 0, 0, 4, 4, &messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], LoadStringById(61296));
    EXPECT_FALSE(std::filesystem::exists(t / "never.png"));
    // Left equals right here, and a region of zero width is refused.
    EXPECT_FALSE(SaveImageRegion(t.c("colour.png"), t.c("flat.png"), 5, 5, 5, 9));
}

TEST(ImageFile, RotateKeepsTheLoadedFormatAndNeverDamagesTheFile) {
    TestFolder t;
    const cv::Mat colour = Gradient(CV_8UC3);
    cv::Mat turned;
    cv::rotate(colour, turned, cv::ROTATE_180);
    // PNG content under a .jpg name stays PNG (lossless, so pixels compare).
    std::vector<uchar> png;
    // Encoded in memory because cv::imwrite would pick JPEG from the .jpg name.
    cv::imencode(".png", colour, png);
    t.Put("page.jpg", std::string(png.begin(), png.end()));
    ASSERT_TRUE(RotateImageFile180(t.c("page.jpg")));
    const std::string bytes = ReadFile(t / "page.jpg");
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_TRUE(Same(cv::imread((t / "page.jpg").string(), cv::IMREAD_UNCHANGED), turned));

    cv::imwrite((t / "page.tif").string(), colour);
    ASSERT_TRUE(RotateImageFile180(t.c("page.tif")));
    EXPECT_TRUE(Same(cv::imread((t / "page.tif").string(), cv::IMREAD_UNCHANGED), turned));

    t.Put("broken.png", "\x89PNG not an image");
    EXPECT_FALSE(RotateImageFile180(t.c("broken.png")));
    EXPECT_EQ(ReadFile(t / "broken.png"), "\x89PNG not an image");
    EXPECT_FALSE(RotateImageFile180(t.c("missing.png")));
    // The three are page.jpg, page.tif and broken.png; the call on missing.png must not create a
    // file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path), {}), 3);  // no temp files left
}

TEST(ImageFile, PagesTooLargeToDecodeAreRefusedUntouched) {
    TestFolder t;
    // A small JPEG whose frame header claims 30000 x 30000 pixels, and an
    // 8 GB file (sparse) that starts like one.
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", cv::Mat(8, 8, CV_8U, cv::Scalar(128)), jpeg);
    // Starts after the two-byte start marker. FF C0 opens the frame header: two length bytes and
    // one precision byte follow, then height at i + 5 and width at i + 7, high byte first, so 75
    // 30 is 30000.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0x75;
            jpeg[i + 6] = jpeg[i + 8] = 0x30;
            break;
        }
    }
    const std::string bomb(jpeg.begin(), jpeg.end());
    t.Put("bomb.jpg", bomb);
    t.Put("huge.jpg", "\xFF\xD8\xFF\xE0");
    std::filesystem::resize_file(t / "huge.jpg", uint64_t{8} << 30);
    for (const char* name : {"bomb.jpg", "huge.jpg"}) {
        std::vector<CString> messages;
        EXPECT_FALSE(SaveImageRegion(t.c(name), t.c("cut.png"), 0, 0, 4, 4, &messages)) << name;
        EXPECT_EQ(messages.size(), 1u) << name;
        EXPECT_FALSE(RotateImageFile180(t.c(name))) << name;
    }
    EXPECT_EQ(ReadFile(t / "bomb.jpg"), bomb);
    EXPECT_EQ(std::filesystem::file_size(t / "huge.jpg"), uint64_t{8} << 30);
    EXPECT_FALSE(std::filesystem::exists(t / "cut.png"));
}
