// The library's own affine warp gives exactly the pixels of OpenCV's
// (bilinear, inverse map, replicated border), which the reading rules were
// measured with: over rotations, scales, mirrors and shifts, windows
// partly or wholly off the page, and images too small for the fast loop.
#include <gtest/gtest.h>

#include <iterator>
#include <opencv2/imgproc.hpp>
#include <random>

#include "logic/Engine.h"

namespace {

cv::Mat Page(cv::Size size, std::mt19937& rng) {
    // Noise over smooth shading and a few hard edges: every weight and
    // every rounding shows.
    cv::Mat page(size, CV_8UC1);
    cv::randu(page, 0, 256);
    cv::Mat shade(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            shade.at<uchar>(y, x) = static_cast<uchar>((x * 7 + y * 3) % 256);
    cv::addWeighted(page, 0.5, shade, 0.5, 0, page);
    std::uniform_int_distribution<int> pick(0, std::max(size.width, size.height));
    for (int k = 0; k < 5; ++k)
        cv::rectangle(page, cv::Rect(pick(rng), pick(rng), pick(rng) / 3 + 1, pick(rng) / 3 + 1),
                      cv::Scalar(k % 2 ? 0 : 255), cv::FILLED);
    return page;
}

TEST(Warp, SameAsOpenCv) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-9.0, 9.0), unit(0.0, 1.0);
    // Near the page's own scale, a scan finer than the template, and past
    // what the fast steps take; now and then mirrored.
    const double scales[][2] = {{0.85, 1.15}, {1.4, 2.6}, {3.7, 4.4}};
    const cv::Size pages[] = {{1654, 300}, {97, 61}, {8, 5}, {3, 2}, {1, 1}, {5, 1}, {1, 7}};
    // One set of tables through all trials as well, as a sheet's blocks
    // share them: each warp of another size and kind must leave none of
    // the last one's behind.
    WarpScratch shared;
    for (const cv::Size& pageSize : pages) {
        const cv::Mat page = Page(pageSize, rng);
        for (int trial = 0; trial < 60; ++trial) {
            const double* range = scales[trial / 3 % 3];
            const double a = angle(rng) * CV_PI / 180, s = range[0] + unit(rng) * (range[1] - range[0]);
            const double mirror = trial % 10 == 9 ? -1.0 : 1.0;
            // Windows inside the page, over its edges and far off it.
            const double reach = trial % 3 == 0 ? 2.0 : 1.1;
            const double tx = (unit(rng) * reach - 0.05) * pageSize.width;
            const double ty = (unit(rng) * reach - 0.05) * pageSize.height;
            const cv::Matx23d m(mirror * s * std::cos(a), -s * std::sin(a), tx, s * std::sin(a), s * std::cos(a), ty);
            const cv::Size size(1 + static_cast<int>(unit(rng) * std::min(pageSize.width + 20, 400)),
                                1 + static_cast<int>(unit(rng) * std::min(pageSize.height + 20, 200)));
            cv::Mat expected, actual;
            cv::warpAffine(page, expected, m, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
            WarpAffineGrey(page, actual, m, size);
            ASSERT_EQ(actual.size(), size);
            ASSERT_EQ(cv::norm(expected, actual, cv::NORM_INF), 0.0)
                << "page " << pageSize << " trial " << trial << " m " << m;
            cv::Mat reused;
            WarpAffineGrey(page, reused, m, size, shared);
            ASSERT_EQ(cv::norm(expected, reused, cv::NORM_INF), 0.0)
                << "shared tables, page " << pageSize << " trial " << trial << " m " << m;
        }
    }
}

TEST(Warp, WindowsHuggingThePageEdges) {
    // Windows whose corners fall on the last pixels the fast loop takes
    // unchecked, or one past them, on each side: a window wholly inside
    // is warped row by row without checks, one reaching past is not.
    std::mt19937 rng(5);
    const cv::Mat page = Page({200, 120}, rng);
    const cv::Size size(64, 40);
    struct Case {
        double tx, ty, scale, angle;
    };
    const Case cases[] = {
        {0.0, 0.0, 1.0, 0.0},                                        // top left corner
        {-0.02, 0.0, 1.0, 0.0},                                      // a hair left of it
        {200.0 - 4 - 63, 120.0 - 2 - 39, 1.0, 0.0},                  // last pixels taken
        {200.0 - 4 - 63 + 0.99, 120.0 - 2 - 39 + 0.99, 1.0, 0.0},    // still inside
        {200.0 - 3 - 63, 120.0 - 2 - 39, 1.0, 0.0},                  // a column past
        {200.0 - 4 - 63, 120.0 - 1 - 39, 1.0, 0.0},                  // a row past
        {20.0, 0.3, 1.0, 0.5},                                       // skewed, top right corner near row 0
        {2.0, 40.0, 1.0, -0.5},                                      // skewed the other way
        {200.0 - 4 - 63 * 1.01, 120.0 - 2 - 39 * 1.01, 1.01, 0.0},  // a little finer, at the far corner
        {0.5, 0.5, 0.97, 1.0},                                       // coarser and rotated, near the origin
    };
    for (const Case& c : cases) {
        const double a = c.angle * CV_PI / 180;
        const cv::Matx23d m(c.scale * std::cos(a), -c.scale * std::sin(a), c.tx, c.scale * std::sin(a),
                            c.scale * std::cos(a), c.ty);
        cv::Mat expected, actual;
        cv::warpAffine(page, expected, m, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        WarpAffineGrey(page, actual, m, size);
        EXPECT_EQ(cv::norm(expected, actual, cv::NORM_INF), 0.0) << "m " << m;
    }
}

TEST(Warp, BlocksOfOnePageShareTheirColumnSteps) {
    // A page's blocks: one map but for where each lies, windows wide and
    // narrow in turn, through one set of tables; then a map turned a
    // hair, whose steps must not be taken from the last.
    std::mt19937 rng(13);
    const cv::Mat page = Page({900, 300}, rng);
    WarpScratch shared;
    const int widths[] = {120, 700, 35, 700, 16, 880, 300};
    for (const double angle : {0.8, 0.8001, -1.3}) {
        const double a = angle * CV_PI / 180, s = 1.03;
        for (size_t k = 0; k < std::size(widths); ++k) {
            const cv::Matx23d m(s * std::cos(a), -s * std::sin(a), 3.0 + 5.7 * k, s * std::sin(a),
                                s * std::cos(a), 2.0 + 31.3 * k);
            const cv::Size size(widths[k], 24);
            cv::Mat expected, actual;
            cv::warpAffine(page, expected, m, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_REPLICATE);
            WarpAffineGrey(page, actual, m, size, shared);
            ASSERT_EQ(cv::norm(expected, actual, cv::NORM_INF), 0.0)
                << "angle " << angle << " width " << widths[k];
        }
    }
}

TEST(Warp, ReadsFromAView) {
    // A region of a larger page: its rows are not contiguous.
    std::mt19937 rng(11);
    const cv::Mat page = Page({300, 200}, rng);
    const cv::Mat view = page(cv::Rect(40, 30, 120, 90));
    const cv::Matx23d m(0.99, -0.05, 3.3, 0.05, 0.99, -2.7);
    cv::Mat expected, actual;
    cv::warpAffine(view, expected, m, {130, 95}, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    WarpAffineGrey(view, actual, m, {130, 95});
    EXPECT_EQ(cv::norm(expected, actual, cv::NORM_INF), 0.0);
}

}  // namespace
