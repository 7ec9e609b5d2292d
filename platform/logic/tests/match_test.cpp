// The anchor search's own shrink and correlation give what OpenCV's area
// resize and normalised correlation give, which the anchor rules were
// measured with: over patches of every width (whole and partial chunks),
// flat windows, views into a larger page and patches as large as the image.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <random>

#include "logic/Engine.h"

namespace {

cv::Mat Scene(cv::Size size, std::mt19937& rng) {
    cv::Mat page(size, CV_8UC1, cv::Scalar(235));
    cv::Mat noise(size, CV_8UC1);
    cv::randu(noise, 0, 40);
    page -= noise;
    std::uniform_int_distribution<int> pick(0, std::max(size.width, size.height));
    for (int k = 0; k < 6; ++k)
        cv::rectangle(page, cv::Rect(pick(rng), pick(rng), pick(rng) / 4 + 2, pick(rng) / 4 + 2),
                      cv::Scalar(k % 3 ? 20 : 120), cv::FILLED);
    return page;
}

TEST(AnchorMatch, ShrinkIsAreaResize) {
    std::mt19937 rng(3);
    for (const cv::Size size : {cv::Size(440, 436), cv::Size(8, 4), cv::Size(84, 120)}) {
        const cv::Mat page = Scene(size + cv::Size(10, 10), rng);
        const cv::Mat view = page(cv::Rect(cv::Point(5, 3), size));
        cv::Mat expected, actual;
        cv::resize(view, expected, cv::Size(size.width / 4, size.height / 4), 0, 0, cv::INTER_AREA);
        ShrinkByFour(view, actual);
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_EQ(cv::norm(expected, actual, cv::NORM_INF), 0.0) << size;
    }
    // Sizes that do not divide by four: the last columns and rows are left out.
    const cv::Mat page = Scene({443, 98}, rng);
    cv::Mat expected, actual;
    cv::resize(page(cv::Rect(0, 0, 440, 96)), expected, cv::Size(110, 24), 0, 0, cv::INTER_AREA);
    ShrinkByFour(page, actual);
    EXPECT_EQ(cv::norm(expected, actual, cv::NORM_INF), 0.0);
}

TEST(AnchorMatch, CorrelationIsOpenCvs) {
    std::mt19937 rng(5);
    const cv::Mat page = Scene({600, 500}, rng);
    struct Case {
        cv::Rect window, patch;
    };
    const Case cases[] = {
        {{10, 20, 110, 110}, {40, 40, 18, 18}},    // a coarse search
        {{100, 90, 84, 84}, {106, 96, 72, 72}},    // a fine search
        {{0, 0, 50, 40}, {5, 5, 33, 7}},           // a chunk and a column
        {{0, 0, 60, 40}, {5, 5, 40, 7}},           // a partial last chunk
        {{50, 60, 200, 60}, {70, 70, 130, 17}},    // a wide patch
        {{30, 30, 20, 20}, {30, 30, 20, 20}},      // the patch as large as the window
        {{200, 100, 64, 30}, {210, 105, 1, 1}},    // a single pixel: flat, left to OpenCV
        {{0, 0, 590, 490}, {300, 200, 120, 90}},   // too large for the direct loop
    };
    for (const Case& c : cases) {
        cv::Mat expected, actual;
        cv::matchTemplate(page(c.window), page(c.patch), expected, cv::TM_CCOEFF_NORMED);
        MatchNormed(page(c.window), page(c.patch), actual);
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_LT(cv::norm(expected, actual, cv::NORM_INF), 2e-4) << c.window << " " << c.patch;
        cv::Point a, b;
        cv::minMaxLoc(expected, nullptr, nullptr, nullptr, &a);
        cv::minMaxLoc(actual, nullptr, nullptr, nullptr, &b);
        EXPECT_EQ(a, b) << c.window << " " << c.patch;
    }
    // A flat window scores nothing, as with OpenCV.
    const cv::Mat flat(40, 40, CV_8UC1, cv::Scalar(200));
    cv::Mat result;
    MatchNormed(flat, page(cv::Rect(40, 40, 18, 18)), result);
    EXPECT_EQ(cv::norm(result, cv::NORM_INF), 0.0);
}

// A window on a page is read in place where the page's rows go on past
// it: what lies beyond the window (here heavy print) must not reach the
// scores, nor what an earlier, larger search left in the sums.
TEST(AnchorMatch, WindowReadInPlaceScoresAsItsCopy) {
    std::mt19937 rng(7);
    const cv::Mat page = Scene({300, 200}, rng);
    const cv::Mat patch = page(cv::Rect(120, 60, 23, 19)).clone();
    const cv::Rect windows[] = {
        {20, 20, 240, 160},   // large first
        {100, 50, 60, 40},    // print just past its right edge
        {260, 10, 40, 50},    // up to the page's right edge, rows going on below
        {250, 150, 50, 50},   // the page's last row to its end: copied
        {0, 170, 30, 30},     // the last rows, short of the end
    };
    for (const cv::Rect& w : windows) {
        cv::Mat inPlace, copied;
        MatchNormed(page(w), patch, inPlace);
        MatchNormed(page(w).clone(), patch, copied);
        ASSERT_EQ(inPlace.size(), copied.size()) << w;
        EXPECT_EQ(cv::norm(inPlace, copied, cv::NORM_INF), 0.0) << w;
    }
}

// The scores a plain loop gives: the sums of whole numbers, then the
// normalisation in doubles, with OpenCV's rules for a flat window and for
// rounding just past +-1.
cv::Mat PlainScores(const cv::Mat& image, const cv::Mat& patch) {
    const int64_t n = patch.total();
    int64_t tSum = 0, tSq = 0;
    for (int y = 0; y < patch.rows; ++y)
        for (int x = 0; x < patch.cols; ++x) {
            tSum += patch.at<uchar>(y, x);
            tSq += patch.at<uchar>(y, x) * patch.at<uchar>(y, x);
        }
    const double tVar = static_cast<double>(n * tSq - tSum * tSum);
    cv::Mat scores(image.rows - patch.rows + 1, image.cols - patch.cols + 1, CV_32F);
    for (int py = 0; py < scores.rows; ++py)
        for (int px = 0; px < scores.cols; ++px) {
            int64_t dot = 0, wSum = 0, wSq = 0;
            for (int y = 0; y < patch.rows; ++y)
                for (int x = 0; x < patch.cols; ++x) {
                    const int v = image.at<uchar>(py + y, px + x);
                    dot += v * patch.at<uchar>(y, x);
                    wSum += v;
                    wSq += v * v;
                }
            const double num = static_cast<double>(n * dot - wSum * tSum);
            const double wVar = std::max(
                static_cast<double>(n) * static_cast<double>(wSq) - static_cast<double>(wSum * wSum), 0.0);
            const double norm = std::sqrt(wVar * tVar);
            const double r = std::abs(num) < norm           ? num / norm
                             : std::abs(num) < norm * 1.125 ? (num > 0 ? 1.0 : -1.0)
                                                            : 0.0;
            scores.at<float>(py, px) = static_cast<float>(r);
        }
    return scores;
}

// The scores are exact, whichever instructions the processor has: patches
// of every width over four columns and heights over four rows, windows
// whose places fill one to several blocks of sixteen and end part way into
// one, and a window large and light enough that its sums of squares pass
// 2^32 over the whole of it.
TEST(AnchorMatch, CorrelationIsExact) {
    std::mt19937 rng(11);
    const cv::Mat page = Scene({400, 300}, rng);
    const cv::Size patches[] = {{1, 3},  {2, 2},  {3, 5},  {4, 4},   {5, 6},   {17, 17},
                                {18, 7}, {33, 9}, {48, 5}, {49, 11}, {69, 70}, {72, 13}};
    const int places[] = {1, 13, 16, 17, 33, 48, 49, 64, 67, 93};
    std::vector<std::pair<cv::Rect, cv::Rect>> cases;
    for (const cv::Size p : patches)
        for (const int count : places)
            cases.push_back({cv::Rect(20, 30, p.width + count - 1, p.height + 4),
                             cv::Rect(cv::Point(20 + count / 2, 32), p)});
    cases.push_back({cv::Rect(0, 0, 400, 300), cv::Rect(200, 150, 3, 3)});
    for (const auto& [window, patch] : cases) {
        if (cv::countNonZero(page(patch) != page.at<uchar>(patch.tl())) == 0)
            continue;  // flat: left to OpenCV
        cv::Mat actual;
        MatchNormed(page(window), page(patch), actual);
        const cv::Mat expected = PlainScores(page(window), page(patch));
        ASSERT_EQ(actual.size(), expected.size()) << window << " " << patch;
        EXPECT_EQ(cv::countNonZero(actual != expected), 0) << window << " " << patch;
    }
}

}  // namespace
