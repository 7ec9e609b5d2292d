// Page image files that are too large, or claim to be, are refused before
// they are decoded; GIF images load (first frame). Large files are made
// here, sparse on disk.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "logic/CxImage.h"
#include "logic/Dataset.h"
#include "logic/ImageDecoding.h"
#include "logic/KarveloLogic.h"
#include "logic/SheetResult.h"

namespace fs = std::filesystem;

namespace {

fs::path TempDir() {
    auto dir = fs::temp_directory_path() / ("karvelo-image-bounds-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

void WriteBytes(const fs::path& path, const std::vector<uchar>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uchar> Encode(const char* ext, const cv::Mat& image) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(ext, image, bytes));
    return bytes;
}

// A small JPEG whose frame header is changed to claim width x height.
std::vector<uchar> JpegClaiming(uint16_t width, uint16_t height) {
    std::vector<uchar> b = Encode(".jpg", cv::Mat(8, 8, CV_8U, cv::Scalar(128)));
    for (size_t i = 2; i + 9 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = height >> 8;
            b[i + 6] = height & 0xFF;
            b[i + 7] = width >> 8;
            b[i + 8] = width & 0xFF;
            return b;
        }
    }
    ADD_FAILURE() << "no frame header";
    return b;
}

bool Loads(const fs::path& path) {
    cv::Mat image;
    const bool plain = load_image_file(image, path.c_str(), nullptr, 0) == 0;
    EXPECT_EQ(plain, !image.empty());
    CxImage cx;
    EXPECT_EQ(cx.Load(path.c_str()), plain) << path;
    return plain;
}

// Writes a GIF of `frames` frames (palette indices), the first placed at
// (left, top) on a screen of screenW x screenH.
void WriteGif(const fs::path& path, int screenW, int screenH, int left, int top, bool interlace,
              const std::vector<cv::Mat>& frames) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colours[4] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, screenW, screenH, 2, 0, map), GIF_OK);
    for (const cv::Mat& f : frames) {
        ASSERT_EQ(EGifPutImageDesc(gif, left, top, f.cols, f.rows, interlace, nullptr), GIF_OK);
        std::vector<int> rows;
        if (interlace) {
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p) {
                for (int y = start[p]; y < f.rows; y += step[p])
                    rows.push_back(y);
            }
        } else {
            for (int y = 0; y < f.rows; ++y)
                rows.push_back(y);
        }
        for (int y : rows)
            ASSERT_EQ(EGifPutLine(gif, const_cast<uchar*>(f.ptr<uchar>(y)), f.cols), GIF_OK);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
}

}  // namespace

TEST(ImageBounds, OversizedFilesAndPixelBombsGiveTheUnreadableResult) {
    const fs::path dir = TempDir();
    // An A3 page at 600 dpi loads; one row more is refused unread.
    WriteBytes(dir / "a3.jpg", Encode(".jpg", cv::Mat(9921, 7016, CV_8U, cv::Scalar(255))));
    WriteBytes(dir / "a3plus.png", Encode(".png", cv::Mat(9922, 7016, CV_8U, cv::Scalar(255))));
    WriteBytes(dir / "bomb.jpg", JpegClaiming(30000, 30000));  // 1 KB claiming 900 megapixels
    // A BMP and a TIFF header claiming 20000 x 20000.
    std::vector<uchar> bmp = Encode(".bmp", cv::Mat(4, 4, CV_8U, cv::Scalar(0)));
    bmp[18] = bmp[22] = 0x20;
    bmp[19] = bmp[23] = 0x4E;
    WriteBytes(dir / "bomb.bmp", bmp);
    std::vector<uchar> tif = {'I', 'I', 42, 0, 8, 0, 0, 0, 2,    0,           //
                              0,   1,   4,  0, 1, 0, 0, 0, 0x20, 0x4E, 0, 0,  // width 20000
                              1,   1,   4,  0, 1, 0, 0, 0, 0x20, 0x4E, 0, 0,  // height 20000
                              0,   0,   0,  0};
    WriteBytes(dir / "bomb.tif", tif);
    // A GIF whose frame claims 30000 x 30000 on a 10 x 10 screen.
    std::vector<uchar> gif = {'G',  'I', 'F', '8',  '9',  'a',  10,   0,    10,   0,    0, 0,   0,  //
                              0x2C, 0,   0,   0,    0,    0x30, 0x75, 0x30, 0x75, 0x80,             //
                              0,    0,   0,   0xFF, 0xFF, 0xFF, 2,    2,    0x4C, 0x01, 0, 0x3B};
    WriteBytes(dir / "bomb.gif", gif);
    // An 8 GB file (sparse) that starts like a JPEG.
    {
        std::ofstream(dir / "huge.jpg", std::ios::binary) << "\xFF\xD8\xFF\xE0";
        fs::resize_file(dir / "huge.jpg", uint64_t{8} << 30);
    }
    const struct {
        const char* name;
        bool loads;
    } cases[] = {{"a3.jpg", true},    {"a3plus.png", false}, {"bomb.jpg", false}, {"bomb.bmp", false},
                 {"bomb.tif", false}, {"bomb.gif", false},   {"huge.jpg", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Loads(dir / c.name), c.loads) << c.name;
    // The recognition's page loader gives the same pages as unreadable.
    WriteBytes(dir / "small.png", Encode(".png", cv::Mat(30, 20, CV_8U, cv::Scalar(9))));
    CTempletDataset dataset;
    auto* paths = new std::wstring[3]{(dir / "bomb.jpg").wstring(), (dir / "huge.jpg").wstring(),
                                      (dir / "small.png").wstring()};
    ASSERT_EQ(dataset_loading_sheets(&dataset, 3, paths), 0);
    delete[] paths;
    ASSERT_NE(dataset.loadedSheets, nullptr);
    EXPECT_TRUE(dataset.loadedSheets->pages[0].image.empty());
    EXPECT_TRUE(dataset.loadedSheets->pages[1].image.empty());
    EXPECT_EQ(dataset.loadedSheets->pages[2].image.size(), cv::Size(20, 30));
    dataset_releasing_sheets(&dataset);
    fs::remove_all(dir);
}

TEST(ImageBounds, GifFirstFrameDecodes) {
    const fs::path dir = TempDir();
    // Index 1 (black) in a 6 x 4 block at (3, 2) of a 12 x 9 frame; the
    // second frame, all red, is not read.
    cv::Mat first(9, 12, CV_8U, cv::Scalar(0));
    first(cv::Rect(3, 2, 6, 4)).setTo(1);
    first.at<uchar>(8, 11) = 3;  // blue
    cv::Mat second(9, 12, CV_8U, cv::Scalar(2));
    for (bool interlace : {false, true}) {
        const fs::path path = dir / (interlace ? "i.gif" : "p.gif");
        WriteGif(path, 20, 15, 4, 5, interlace, {first, second});
        cv::Mat colour = load_image_file(path.c_str(), nullptr, 0);
        ASSERT_EQ(colour.size(), cv::Size(20, 15)) << path;
        ASSERT_EQ(colour.type(), CV_8UC3);
        EXPECT_EQ(colour.at<cv::Vec3b>(5 + 2, 4 + 3), cv::Vec3b(0, 0, 0));
        EXPECT_EQ(colour.at<cv::Vec3b>(5 + 8, 4 + 11), cv::Vec3b(255, 0, 0));  // blue, as BGR
        EXPECT_EQ(colour.at<cv::Vec3b>(5 + 1, 4 + 3), cv::Vec3b(255, 255, 255));
        EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));  // screen outside the frame
        cv::Mat grey = load_image_file(path.c_str(), nullptr, 1);
        ASSERT_EQ(grey.type(), CV_8U);
        EXPECT_EQ(grey.at<uchar>(5 + 3, 4 + 5), 0);
        EXPECT_EQ(grey.at<uchar>(5 + 1, 4 + 5), 255);
        CxImage cx;
        ASSERT_TRUE(cx.Load(path.c_str()));
        EXPECT_EQ(cx.GetType(), static_cast<uint32_t>(CXIMAGE_FORMAT_GIF));
        EXPECT_EQ(cx.GetWidth(), 20u);
    }
    // Cut short inside the pixel data: unreadable, not half an image.
    std::ifstream in(dir / "p.gif", std::ios::binary);
    std::vector<uchar> whole((std::istreambuf_iterator<char>(in)), {});
    WriteBytes(dir / "cut.gif", std::vector<uchar>(whole.begin(), whole.begin() + 40));
    EXPECT_FALSE(Loads(dir / "cut.gif"));
    fs::remove_all(dir);
}
