// Page image files that are too large, or claim to be, are refused before
// they are decoded; GIF images load (first frame). Large files are made
// here, sparse on disk.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "logic/CxImage.h"
#include "logic/Dataset.h"
#include "logic/Engine.h"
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

namespace {

// A page-like grey image: paper, a gradient, print and noise, of a size
// that is no multiple of the JPEG block.
cv::Mat PageLike(int rows, int cols) {
    cv::Mat page(rows, cols, CV_8U);
    cv::RNG rng(7);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            page.at<uchar>(y, x) = cv::saturate_cast<uchar>(230 - y / 8 + rng.gaussian(6));
    cv::rectangle(page, cv::Rect(cols / 5, rows / 4, cols / 3, rows / 3), cv::Scalar(20), 3);
    cv::circle(page, cv::Point(cols / 2, rows / 2), rows / 6, cv::Scalar(60), cv::FILLED);
    return page;
}

std::vector<uchar> WithExifOrientation(std::vector<uchar> jpeg, uint8_t orientation) {
    const std::vector<uchar> app1 = {0xFF, 0xE1, 0x00, 34, 'E', 'x', 'i', 'f', 0, 0,
                                     'I', 'I', 42, 0, 8, 0, 0, 0,               // TIFF header
                                     1, 0,                                      // one entry
                                     0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0,
                                     0, 0, 0, 0};                               // no next IFD
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// Sets the sampling factors of a grey baseline JPEG's one component. A scan
// of one component is coded block by block whatever they are, so the pixels
// stay the same; the decoder then works in rows of blocks that many high.
void SetGreySampling(std::vector<uchar>& jpeg, uint8_t factors) {
    for (size_t i = 2; i + 11 < jpeg.size(); i += 2u + (jpeg[i + 2] << 8 | jpeg[i + 3])) {
        ASSERT_EQ(jpeg[i], 0xFF);
        if (jpeg[i + 1] == 0xC0) {
            ASSERT_EQ(jpeg[i + 9], 1);  // one component
            jpeg[i + 11] = factors;
            return;
        }
    }
    FAIL() << "no frame header";
}

struct Decoded {
    cv::Mat image;
    bool banded = false;
    PageGreys greys;
};

Decoded DecodeGrey(const std::vector<uchar>& bytes, bool paddedRows = false) {
    Decoded d;
    const DecodedRowsFn count = [](const cv::Mat& image, int from, int to, void* greys) {
        CountPageGreyRows(image, from, to, *static_cast<PageGreys*>(greys));
    };
    d.image = DecodeImageWithinBounds(bytes.data(), bytes.size(), cv::IMREAD_GRAYSCALE, count, &d.greys,
                                      &d.banded, paddedRows);
    return d;
}

bool SamePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

}  // namespace

// Grey JPEGs are decoded band by band, to the very pixels of OpenCV's
// decoder, with the whole-page counts of the finished page; anything else
// (colour, a turned page, damaged data) is decoded the general way.
TEST(ImageBounds, GreyJpegDecodesBandByBandToOpenCvsPixels) {
    const cv::Mat page = PageLike(397, 283);
    struct Case {
        const char* name;
        std::vector<int> options;
        bool twoByTwo = false;  // rows of blocks decoded two at a time
    };
    const Case cases[] = {
        {"quality 30", {cv::IMWRITE_JPEG_QUALITY, 30}},
        {"sampled two by two", {cv::IMWRITE_JPEG_QUALITY, 80}, true},
        {"quality 95", {cv::IMWRITE_JPEG_QUALITY, 95}},
        {"progressive", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        {"restart markers", {cv::IMWRITE_JPEG_RST_INTERVAL, 3}},
        {"optimised tables", {cv::IMWRITE_JPEG_OPTIMIZE, 1}},
    };
    for (const Case& c : cases)
        for (const bool padded : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (padded ? ", padded rows" : ""));
            std::vector<uchar> bytes;
            ASSERT_TRUE(cv::imencode(".jpg", page, bytes, c.options));
            if (c.twoByTwo)
                SetGreySampling(bytes, 0x22);
            const Decoded d = DecodeGrey(bytes, padded);
            EXPECT_TRUE(d.banded);
            EXPECT_TRUE(SamePixels(d.image, cv::imdecode(bytes, cv::IMREAD_GRAYSCALE)));
            PageGreys whole;
            CountPageGreys(d.image, whole);
            EXPECT_EQ(d.greys.rows, d.image.rows);
            EXPECT_EQ(std::vector<int>(d.greys.every8, d.greys.every8 + 256),
                      std::vector<int>(whole.every8, whole.every8 + 256));
            EXPECT_EQ(std::vector<int>(d.greys.every4, d.greys.every4 + 256),
                      std::vector<int>(whole.every4, whole.every4 + 256));
            EXPECT_EQ(std::vector<int>(d.greys.steps, d.greys.steps + 256),
                      std::vector<int>(whole.steps, whole.steps + 256));
            EXPECT_EQ(d.greys.pairs, whole.pairs);
        }

    std::vector<uchar> grey;
    ASSERT_TRUE(cv::imencode(".jpg", page, grey));
    cv::Mat colourPage;
    cv::cvtColor(page, colourPage, cv::COLOR_GRAY2BGR);
    colourPage(cv::Rect(10, 10, 50, 50)).setTo(cv::Scalar(0, 0, 255));
    std::vector<uchar> colour;
    ASSERT_TRUE(cv::imencode(".jpg", colourPage, colour));
    std::vector<uchar> damaged = grey;
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 40; ++i)
        damaged[i] = static_cast<uchar>(damaged[i] * 7 + 3);
    struct Other {
        const char* name;
        std::vector<uchar> bytes;
        bool general;  // must be decoded the general way
    };
    const Other others[] = {{"colour", colour, true},
                            {"turned by its orientation tag", WithExifOrientation(grey, 6), true},
                            {"damaged data", damaged, false}};
    for (const Other& o : others) {
        SCOPED_TRACE(o.name);
        const Decoded d = DecodeGrey(o.bytes);
        if (o.general) {
            EXPECT_FALSE(d.banded);
        }
        EXPECT_TRUE(SamePixels(d.image, cv::imdecode(o.bytes, cv::IMREAD_GRAYSCALE)));
    }
    EXPECT_EQ(DecodeGrey(WithExifOrientation(grey, 6)).image.size(), cv::Size(page.rows, page.cols));
}

// The whole-page counts sample the very pixels GreyPercentile does, and the
// steps each 4th pixel of each 8th row makes to its right neighbour.
TEST(ImageBounds, PageCountsSampleGreyPercentilesGrids) {
    for (const cv::Size size : {cv::Size(283, 397), cv::Size(1, 9), cv::Size(17, 4), cv::Size(64, 64)}) {
        SCOPED_TRACE(testing::Message() << size);
        const cv::Mat page = PageLike(size.height, size.width);
        PageGreys g;
        CountPageGreys(page, g);
        int every4[256];
        for (int v = 0; v < 256; ++v)
            every4[v] = g.every4[v] + g.every8[v];
        for (double f : {0.0005, 0.1, 0.5, 0.9, 0.999}) {
            EXPECT_EQ(HistogramPercentile(g.every8, g.total8, f), GreyPercentile(page, f, 8)) << f;
            EXPECT_EQ(HistogramPercentile(every4, g.total4, f), GreyPercentile(page, f, 4)) << f;
        }
        long pairs = 0;
        std::vector<int> steps(256, 0);
        for (int y = 0; y < page.rows; y += 8)
            for (int x = 0; x + 1 < page.cols; x += 4) {
                ++pairs;
                ++steps[std::abs(page.at<uchar>(y, x) - page.at<uchar>(y, x + 1))];
            }
        EXPECT_EQ(g.pairs, pairs);
        EXPECT_EQ(std::vector<int>(g.steps, g.steps + 256), steps);
    }
}

// The page checks' sample places come back exactly, in order, whether their
// list fits 16-bit offsets or spans a page wider or taller than that (such
// a page is within the pixel cap when long and narrow).
TEST(ImageBounds, SamplePlacesKeepEveryPlace) {
    const std::vector<std::vector<cv::Point>> lists = {
        {},
        {{1653, 2338}},
        {{40, 900}, {43, 900}, {41, 901}, {2, 2000}, {1600, 3}},
        {{0, 5}, {65535, 7}},          // the widest span that fits
        {{0, 5}, {65536, 7}},          // one wider
        {{70000, 0}, {3, 65540}, {9, 9}},
    };
    for (const std::vector<cv::Point>& at : lists) {
        SCOPED_TRACE(testing::Message() << at.size() << " places");
        const SamplePlaces places(at);
        ASSERT_EQ(places.size(), at.size());
        for (size_t i = 0; i < at.size(); ++i)
            EXPECT_EQ(places[i], at[i]) << i;
    }
    EXPECT_FALSE(SamplePlaces(std::vector<cv::Point>{{0, 5}, {65535, 7}}).near.empty());
    EXPECT_FALSE(SamplePlaces(std::vector<cv::Point>{{0, 5}, {65536, 7}}).wide.empty());
}
