// Zebrin read through dlopen, as the program loads it, on barcodes made by
// an independent encoder (zint) and spoiled the way scans are.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/barcode/Stelvar.h"
#include "recognisers/barcode/GreyDib.h"
#include "recognisers/barcode/Zebrin.h"

namespace fs = std::filesystem;

namespace {

fs::path BinFolder() {
    return fs::canonical("/proc/self/exe").parent_path();
}

// Loads the library once for all tests of the suite and gives them a work folder for the encoder's
// images.
class ZebrinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string path = (BinFolder() / "libZebrin.so").string();
        // RTLD_NOW resolves every function at loading, so an unresolved one fails here with
        // dlerror's text instead of in the middle of a test.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        read_ = reinterpret_cast<BarcodeReadFn>(dlsym(handle_, "BarcodeRead"));
        ASSERT_NE(read_, nullptr);
        // Named after the process, so test programs running side by side do not delete each
        // other's images.
        workDir_ = fs::temp_directory_path() / ("zebrin-test-" + std::to_string(getpid()));
        fs::create_directories(workDir_);
    }
    static void TearDownTestSuite() {
        if (handle_)
            dlclose(handle_);
        fs::remove_all(workDir_);
    }

    // zint's symbol: -b 20 Code 128, 8 Code 39, 3 Interleaved 2 of 5; `scale` 1 gives 2 pixels a module.
    static cv::Mat Encode(int symbology, const std::string& data, double scale, bool escapes = false) {
        static int counter = 0;
        // The counter gives every symbol its own file within the run.
        const fs::path out = workDir_ / ("b" + std::to_string(counter++) + ".png");
        // The data stands in single quotes in a shell command, so a case must not contain one
        // itself.
        std::string cmd = "zint -b " + std::to_string(symbology) +
                          " --notext --quietzones --scale=" + std::to_string(scale) +
                          (escapes ? " --esc" : "") + " -o '" + out.string() + "' -d '" + data +
                          "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        cv::Mat img = cv::imread(out.string(), cv::IMREAD_GRAYSCALE);
        EXPECT_FALSE(img.empty());
        return img;
    }

    int Read(const cv::Mat& page, BarcodeResult& r) {
        // BarcodeRead takes no row length and expects the rows without gaps, so a view cut from a
        // wider image would be misread.
        EXPECT_TRUE(page.isContinuous());
        return read_(page.data, page.cols, page.rows, &r);
    }

    static inline void* handle_ = nullptr;
    static inline BarcodeReadFn read_ = nullptr;
    static inline fs::path workDir_;
};

// The box around all pixels of 128 or darker. The inverted threshold turns ink into the non-zero
// pixels that boundingRect looks for.
cv::Rect DarkBox(const cv::Mat& page) {
    cv::Mat dark;
    cv::threshold(page, dark, 128, 255, cv::THRESH_BINARY_INV);
    return cv::boundingRect(dark);
}

// Puts the symbol on a white page. page(...) is a view into the page, and the symbol must fit
// there completely, or OpenCV throws.
cv::Mat Place(const cv::Mat& symbol, cv::Size size, cv::Point at) {
    cv::Mat page(size, CV_8U, cv::Scalar(255));
    symbol.copyTo(page(cv::Rect(at, symbol.size())));
    return page;
}

TEST_F(ZebrinTest, ReadsSpoiltBarcodesOfTheThreeSymbologies) {
    struct Case {
        int symbology;
        const char* data;
        int type;
        double scale;
        double angle;
        bool blur;
        double noise;
    };
    // Each symbology is tried straight and turned, with blur, noise or both in some cases. Scale
    // 0.5 is the tightest, with one pixel a module.
    const Case cases[] = {
        {20, "KV2024-0815", ZEBRIN_CODE128, 0.5, 0, false, 0},
        {20, "KV2024-0815", ZEBRIN_CODE128, 1, 3, true, 0},
        {20, "7730011234", ZEBRIN_CODE128, 1.5, -4, false, 14},
        {20, "abcXYZ", ZEBRIN_CODE128, 2, 2, true, 10},
        {8, "EXAM42", ZEBRIN_CODE39, 1, 0, false, 0},
        {8, "ROOM-7 B", ZEBRIN_CODE39, 1.5, -3, true, 0},
        {8, "A1B2C3", ZEBRIN_CODE39, 2, 4, false, 14},
        {3, "12345678", ZEBRIN_CODE25, 1, 0, false, 0},
        {3, "2024081512", ZEBRIN_CODE25, 1.5, 3, true, 10},
        {3, "00112233", ZEBRIN_CODE25, 2, -3, false, 14},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " scale " + std::to_string(c.scale) + " angle " +
                     std::to_string(c.angle));
        const cv::Mat symbol = Encode(c.symbology, c.data, c.scale);
        // An odd page width: rows are padded to the bitmap's stride inside.
        const cv::Size size(symbol.cols + 121, symbol.rows + 90);
        // Leaves 57 pixels at the left, 64 at the right, 41 above and 49 below, as room for the
        // turned symbol.
        cv::Mat page = Place(symbol, size, {57, 41});
        if (c.angle != 0) {
            const cv::Mat m =
                cv::getRotationMatrix2D(cv::Point2f(size.width / 2.0f, size.height / 2.0f), c.angle, 1);
            // The corners laid bare by the turn are filled with white; black ones would count as
            // ink in DarkBox and spoil the expected box.
            cv::warpAffine(page, page, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
        }
        // Taken after the turn, which moves the box, but before blur and noise change the edges.
        const cv::Rect truth = DarkBox(page);
        if (c.blur)
            cv::GaussianBlur(page, page, cv::Size(3, 3), 0.8);
        if (c.noise > 0) {
            // Signed 16-bit values, since half of the noise is negative. The conversion back
            // clamps to 0..255, so 250 + 20 ends as 255 and does not wrap round to black.
            cv::Mat noise(size, CV_16S);
            cv::randn(noise, 0, c.noise);
            cv::Mat wide;
            page.convertTo(wide, CV_16S);
            cv::add(wide, noise, wide);
            wide.convertTo(page, CV_8U);
        }
        // Zeroed for each case, so nothing from the case before can pass as a result.
        BarcodeResult r{};
        ASSERT_EQ(Read(page, r), ZEBRIN_READ);
        EXPECT_STREQ(r.text, c.data);
        EXPECT_EQ(r.length, static_cast<int>(std::strlen(c.data)));
        EXPECT_EQ(r.type, c.type);
        // The allowance grows with the module size: 4 pixels at scale 0.5, 6 at 1 and 12 at 2.
        const int tol = std::max(4, static_cast<int>(6 * c.scale));
        EXPECT_NEAR(r.left, truth.x, tol);
        EXPECT_NEAR(r.top, truth.y, tol + 2);
        // x + width is one past the last dark column, while the reported right edge is expected on
        // it, hence the - 1.
        EXPECT_NEAR(r.right, truth.x + truth.width - 1, tol);
        EXPECT_NEAR(r.bottom, truth.y + truth.height - 1, tol + 2);
    }
}

TEST_F(ZebrinTest, LargestBoxWinsAndEqualTextsAreSeparateBarcodes) {
    const cv::Mat small = Encode(20, "SMALL01", 1);
    const cv::Mat large = Encode(20, "LARGE02", 2);
    // High enough for both symbols with 20 pixels above, between and below them; the wider one
    // sets the width.
    cv::Mat page(small.rows + large.rows + 60, std::max(small.cols, large.cols) + 40, CV_8U, cv::Scalar(255));
    small.copyTo(page(cv::Rect(20, 20, small.cols, small.rows)));
    large.copyTo(page(cv::Rect(20, 40 + small.rows, large.cols, large.rows)));
    BarcodeResult r{};
    ASSERT_EQ(Read(page, r), ZEBRIN_READ);
    // The small symbol lies higher on the page, so its position must not decide.
    EXPECT_STREQ(r.text, "LARGE02");

    // Two barcodes with equal text side by side: both reported, each with its own box.
    const cv::Mat twin = Encode(8, "TWIN77", 1);
    cv::Mat pair(twin.rows + 40, 2 * twin.cols + 60, CV_8U, cv::Scalar(255));
    twin.copyTo(pair(cv::Rect(20, 20, twin.cols, twin.rows)));
    twin.copyTo(pair(cv::Rect(40 + twin.cols, 20, twin.cols, twin.rows)));
    // Asks the toolkit directly, because BarcodeRead returns one barcode and could not show that
    // two were found.
    HGLOBAL dib = zebrin::BuildGreyDib(pair.data, pair.cols, pair.rows);
    ASSERT_NE(dib, nullptr);
    stSetAllowDuplicateValues(1);
    ASSERT_EQ(stScanBarCodeFromDIB(dib), 2);
    int l1, t1, r1, b1, l2, t2, r2, b2;
    stGetBarStringPos(1, &l1, &t1, &r1, &b1);
    stGetBarStringPos(2, &l2, &t2, &r2, &b2);
    // Number 1 is the left twin: it ends before the second begins, so the boxes do not overlap.
    EXPECT_LT(r1, l2);
    EXPECT_NEAR(r1 - l1, r2 - l2, 4);
    GlobalFree(dib);

    // Equal areas: the first barcode the toolkit numbers is the one returned.
    ASSERT_EQ(Read(pair, r), ZEBRIN_READ);
    int l, t, rr, b;
    // The toolkit's latest scan is of the same pair, so its number 1 can be compared with the
    // record.
    stGetBarStringPos(1, &l, &t, &rr, &b);
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.right, rr);
}

TEST_F(ZebrinTest, LeadingControlCharacterIsDroppedOnlyForCode128) {
    // The doubled backslash hands zint the text \x01, which its --esc option turns into the single
    // byte.
    const cv::Mat c128 = Encode(20, "\\x01ABC123", 1, true);
    cv::Mat page = Place(c128, {c128.cols + 40, c128.rows + 40}, {20, 20});
    BarcodeResult r{};
    ASSERT_EQ(Read(page, r), ZEBRIN_READ);
    EXPECT_EQ(r.type, ZEBRIN_CODE128);
    EXPECT_STREQ(r.text, "ABC123");
    // Seven characters are encoded; the length has to shrink along with the text.
    EXPECT_EQ(r.length, 6);

    // Full-ASCII Code 39 (zint 9) carries the same byte; it is kept.
    const cv::Mat c39 = Encode(9, "\\x01AB", 1, true);
    page = Place(c39, {c39.cols + 40, c39.rows + 40}, {20, 20});
    ASSERT_EQ(Read(page, r), ZEBRIN_READ);
    EXPECT_EQ(r.type, ZEBRIN_CODE39);
    // Written as two literals because a hex escape takes in every hex digit that follows: in one
    // piece, A and B would become part of the number.
    EXPECT_STREQ(r.text,
                 "\x01"
                 "AB");
    EXPECT_EQ(r.length, 3);
}

TEST_F(ZebrinTest, NothingFoundOrRefusedLeavesTheRecordUntouched) {
    BarcodeResult before;
    // A non-zero pattern in every byte, so that even a field set to 0 would show up in the
    // comparison.
    std::memset(&before, 0x5A, sizeof before);
    BarcodeResult r = before;
    cv::Mat blank(120, 301, CV_8U, cv::Scalar(255));
    // Dark strokes that form no barcode, so the scan has something to look at and must still find
    // nothing.
    cv::putText(blank, "no barcode 123", {10, 60}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0), 2);
    EXPECT_EQ(Read(blank, r), ZEBRIN_NONE);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);

    // A missing image, an empty or negative size and a missing record are all answered like a page
    // without a barcode.
    EXPECT_EQ(read_(nullptr, 10, 10, &r), ZEBRIN_NONE);
    EXPECT_EQ(read_(blank.data, 0, 10, &r), ZEBRIN_NONE);
    EXPECT_EQ(read_(blank.data, 10, -1, &r), ZEBRIN_NONE);
    EXPECT_EQ(read_(blank.data, 10, 10, nullptr), ZEBRIN_NONE);
    // A bitmap too large for its 32-bit size fields cannot be built.
    EXPECT_EQ(read_(blank.data, INT_MAX / 16, 64, &r), ZEBRIN_NO_MEMORY);
    // The refusal comes before a pixel is copied, which matters as the blank page holds just 36120
    // bytes: rows of 134217728 bytes times 64 make 8589934592, far above INT_MAX.
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

// Checks the block byte by byte with a width of 5, which needs three bytes of padding in each row.
TEST(GreyDib, RowsBottomUpPaddedToTheStride) {
    const unsigned char grey[2 * 5] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    HGLOBAL mem = zebrin::BuildGreyDib(grey, 5, 2);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(zebrin::DibStride(5), 8);
    // Two rows of 8 bytes after 40 bytes of header and 1024 of palette: 1080 in all.
    ASSERT_EQ(GlobalSize(mem), 8u * 2 + 1064);
    const auto* p = static_cast<const unsigned char*>(GlobalLock(mem));
    // Puts four bytes together lowest first, the order in which the builder writes them.
    auto u32 = [&](int at) { return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | p[at + 3] << 24; };
    EXPECT_EQ(u32(0), 40);
    EXPECT_EQ(u32(4), 5);
    EXPECT_EQ(u32(8), 2);
    EXPECT_EQ(p[12] | p[13] << 8, 1);
    EXPECT_EQ(p[14] | p[15] << 8, 8);
    // The image size counts the padding: 2 rows of 8 bytes, not of 5.
    EXPECT_EQ(u32(20), 16);
    EXPECT_EQ(u32(32), 256);
    EXPECT_EQ(u32(36), 0);
    // Palette entry 200 begins at 40 + 4 * 200 = 840; its colour bytes equal the index and its
    // fourth byte stays 0.
    EXPECT_EQ(p[40 + 4 * 200], 200);
    EXPECT_EQ(p[40 + 4 * 200 + 2], 200);
    EXPECT_EQ(p[40 + 4 * 200 + 3], 0);
    // The second row of the input comes first, and each row ends in three zero bytes.
    const unsigned char bottomUp[16] = {6, 7, 8, 9, 10, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p + 1064, bottomUp, 16), 0);
    GlobalUnlock(mem);
    GlobalFree(mem);
}

}  // namespace
