// Image files, the image classes and the handle dragging of the canvas.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "logic/CxImage.h"
#include "logic/KarveloLogic.h"
#include "logic/ModifyRect.h"

namespace {

// The process id in the name keeps test programs running at the same time out of each other's
// folder. Each test using it removes the folder at its end, and the next call makes it again.
std::filesystem::path TempDir() {
    auto dir = std::filesystem::temp_directory_path() / ("karvelo-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// The dark block covers columns 5 to 24 and rows 5 to 14 of a light 60 x 40 page. It sits off
// centre, so a half turn moves it.
cv::Mat Pattern() {
    cv::Mat m(40, 60, CV_8U, cv::Scalar(240));
    cv::rectangle(m, cv::Rect(5, 5, 20, 10), cv::Scalar(20), cv::FILLED);
    return m;
}

TEST(ImageFiles, SaveCreatesFoldersAndLoadReadsBackOrGivesEmpty) {
    const auto dir = TempDir();
    const cv::Mat m = Pattern();
    for (const char* ext : {"png", "jpg", "tif"}) {
        const std::string path = (dir / "a" / "b" / (std::string("cut.") + ext)).string();
        // On the first pass neither "a" nor "b" exists, so the save has to create both.
        ASSERT_EQ(save_image_file(path.c_str(), m, std::string(ext) == "png" ? -1 : 2), 0) << ext;
        cv::Mat back = load_image_file(path.c_str(), nullptr, 1);
        // The size is asserted first because cv::norm throws on images of different sizes.
        ASSERT_EQ(back.size(), m.size()) << ext;
        // NORM_INF is the largest difference at one pixel. A limit of 40 leaves room for JPEG
        // loss, while block and paper lie 220 apart.
        EXPECT_LT(cv::norm(back, m, cv::NORM_INF), 40) << ext;
        cv::Mat out;
        EXPECT_EQ(load_image_file(out, path.c_str(), nullptr, 1), 0);
    }
    EXPECT_TRUE(load_image_file((dir / "missing.png").string().c_str(), nullptr, 1).empty());
    { std::ofstream(dir / "junk.png") << "junk"; }
    cv::Mat out;
    // This overload reports failure by a nonzero code and an empty output; the one above has only
    // the empty image to show it.
    EXPECT_NE(load_image_file(out, (dir / "junk.png").string().c_str(), nullptr, 1), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(save_image_file((dir / "noext").string().c_str(), m, 2), 0);
    EXPECT_NE(save_image_file((dir / "empty.png").string().c_str(), cv::Mat(), 2), 0);
    std::filesystem::remove_all(dir);
}

TEST(CxImageClass, LoadsByContentRotatesEncodesAndCopiesDeep) {
    const auto dir = TempDir();
    const std::string path = (dir / "page.jpg").string();
    // A PNG under a .jpg name: the type comes from the content.
    std::vector<uchar> png;
    cv::imencode(".png", Pattern(), png);
    { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size()); }
    CxImage image;
    ASSERT_TRUE(image.Load(path.c_str(), CXIMAGE_FORMAT_UNKNOWN));
    EXPECT_EQ(image.GetType(), static_cast<uint32_t>(CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(image.GetWidth(), 60u);
    EXPECT_EQ(image.GetHeight(), 40u);
    ASSERT_TRUE(image.Rotate180());
    // A half turn sends (x, y) to (59 - x, 39 - y). Point (7, 7) of the dark block lands at column
    // 52, row 32, which was paper before.
    EXPECT_LT(image.GetMat().at<uchar>(39 - 7, 59 - 7), 60);

    CxMemFile memory;
    ASSERT_TRUE(image.Encode(memory, CXIMAGE_FORMAT_BMP));
    CxImage fromMemory(memory.GetBuffer(), static_cast<uint32_t>(memory.Size()), CXIMAGE_FORMAT_BMP);
    ASSERT_TRUE(fromMemory.IsValid());
    // BMP stores these pixels without loss, so the round trip through memory must match exactly.
    EXPECT_EQ(cv::norm(fromMemory.GetMat(), image.GetMat(), cv::NORM_INF), 0);

    CxImage copy = image;
    // Had both objects shared one buffer turned in place, they would still be equal afterwards.
    copy.Rotate180();
    EXPECT_NE(cv::norm(copy.GetMat(), image.GetMat(), cv::NORM_INF), 0);
    image.Destroy();
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.Load((dir / "missing.bmp").string().c_str()));
    std::filesystem::remove_all(dir);
}

TEST(CxImageClass, DrawsScaledAndStaysInsideTheClipRectangle) {
    CxImage image;
    image.SetMat(cv::Mat(10, 10, CV_8U, cv::Scalar(0)));
    QImage canvas(40, 40, QImage::Format_Grayscale8);
    canvas.fill(255);
    {
        // The inner scope ends this painter before the pixels are read and before another one
        // opens on the same canvas.
        QPainter painter(&canvas);
        const QRect clip(0, 0, 20, 40);
        // The 10 x 10 image is stretched to 40 x 40 but clipped to columns 0 to 19: (5, 35) turns
        // black, (30, 5) stays white.
        ASSERT_TRUE(image.Draw(&painter, 0, 0, 40, 40, &clip, false));
        EXPECT_FALSE(painter.hasClipping());  // the painter is left as it was
    }
    EXPECT_EQ(qGray(canvas.pixel(5, 35)), 0);
    EXPECT_EQ(qGray(canvas.pixel(30, 5)), 255);
    QPainter painter(&canvas);
    EXPECT_TRUE(image.Draw(&painter, 0, 0, 40, 40));
    painter.end();
    EXPECT_EQ(qGray(canvas.pixel(30, 5)), 0);
    CxImage empty;
    QPainter again(&canvas);
    EXPECT_FALSE(empty.Draw(&again, 0, 0, 40, 40, nullptr, false));
}

TEST(ModifyRect, DragsHandlesAndTurnsOverPastTheOppositeEdge) {
    struct Case {
        int hit;
        CPoint move;
        CRect want;
        int wantHit;
    };
    const CRect start(10, 10, 50, 40);
    // Dragging hitLeft by 50 takes the left edge from 10 to 60, past the right edge at 50. The
    // sides swap to 50 and 60 and the handle becomes hitRight. A corner can cross both ways, as
    // hitTopRight does.
    const Case cases[] = {
        {CModifyRect::hitBottomRight, {5, 6}, {10, 10, 55, 46}, CModifyRect::hitBottomRight},
        {CModifyRect::hitTopLeft, {-2, 3}, {8, 13, 50, 40}, CModifyRect::hitTopLeft},
        {CModifyRect::hitLeft, {50, 0}, {50, 10, 60, 40}, CModifyRect::hitRight},
        {CModifyRect::hitTop, {0, 40}, {10, 40, 50, 50}, CModifyRect::hitBottom},
        {CModifyRect::hitTopRight, {-50, 40}, {0, 40, 10, 50}, CModifyRect::hitBottomLeft},
        {CModifyRect::hitMiddle, {3, -4}, {13, 6, 53, 36}, CModifyRect::hitMiddle},
        {CModifyRect::hitNothing, {3, -4}, {10, 10, 50, 40}, CModifyRect::hitNothing},
    };
    for (const Case& c : cases) {
        // ChangeRectSize rewrites the handle through its argument, so the constant case is copied
        // first.
        int hit = c.hit;
        const CRect got = CModifyRect::ChangeRectSize(hit, start, c.move);
        EXPECT_EQ(got, c.want) << "hit " << c.hit;
        EXPECT_EQ(hit, c.wantHit) << "hit " << c.hit;
    }
}

}  // namespace
