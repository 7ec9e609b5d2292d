#include "platform/imaging/Deskew.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace imaging {

namespace {

constexpr double kMaxSkew = 5.0;      // degrees searched each way
constexpr int kWorkingSize = 1000;    // longer side of the measuring copy
constexpr size_t kMaxPoints = 60000;  // ink pixels the profile is built from

cv::Mat Grey(const cv::Mat& page) {
    if (page.channels() == 1)
        return page;
    cv::Mat grey;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Sharpness of the row profile of the ink pixels turned by `degrees`: the sum
// of squared row counts, largest when rows of print are horizontal.
double ProfileScore(const std::vector<cv::Point2f>& points, size_t stride, double degrees, cv::Point2f centre,
                    int rows, std::vector<int>& histogram) {
    const double a = degrees * CV_PI / 180.0;
    const double s = std::sin(a), c = std::cos(a);
    histogram.assign(size_t(rows) * 2 + 8, 0);
    const double offset = rows;  // keeps the turned rows non-negative
    for (size_t i = 0; i < points.size(); i += stride) {
        const cv::Point2f& p = points[i];
        const double y = -s * (p.x - centre.x) + c * (p.y - centre.y) + centre.y + offset * 0.5;
        const int row = static_cast<int>(y + 0.5);
        if (row >= 0 && row < int(histogram.size()))
            ++histogram[size_t(row)];
    }
    double score = 0;
    for (int h : histogram)
        score += double(h) * h;
    return score;
}

}  // namespace

double EstimateSkewDegrees(const cv::Mat& page) {
    if (page.empty())
        return 0.0;
    cv::Mat grey = Grey(page);
    double factor = std::min(1.0, double(kWorkingSize) / std::max(grey.cols, grey.rows));
    cv::Mat small;
    if (factor < 1.0)
        cv::resize(grey, small, cv::Size(), factor, factor, cv::INTER_AREA);
    else
        small = grey;
    cv::Mat ink;
    cv::threshold(small, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    std::vector<cv::Point> found;
    cv::findNonZero(ink, found);
    if (found.size() < 16)
        return 0.0;
    // An almost black page has no rows of print to measure.
    if (found.size() > size_t(ink.total()) / 2)
        return 0.0;
    size_t step = found.size() / kMaxPoints + 1;
    std::vector<cv::Point2f> points;
    points.reserve(found.size() / step + 1);
    for (size_t i = 0; i < found.size(); i += step)
        points.emplace_back(float(found[i].x), float(found[i].y));
    const cv::Point2f centre(small.cols * 0.5f, small.rows * 0.5f);
    std::vector<int> histogram;
    auto score = [&](double d) { return ProfileScore(points, 1, d, centre, small.rows, histogram); };

    // The coarse search looks at every fourth ink pixel, the fine one at all.
    double best = 0, bestScore = -1;
    for (double d = -kMaxSkew; d <= kMaxSkew + 1e-9; d += 0.25) {
        double s = ProfileScore(points, 4, d, centre, small.rows, histogram);
        if (s > bestScore)
            bestScore = s, best = d;
    }
    const double fineStep = 0.02;
    double centreAngle = best;
    bestScore = score(best);
    for (double d = centreAngle - 0.3; d <= centreAngle + 0.3 + 1e-9; d += fineStep) {
        double s = score(d);
        if (s > bestScore)
            bestScore = s, best = d;
    }
    // A parabola through the best step and its neighbours.
    double left = score(best - fineStep), right = score(best + fineStep);
    double denominator = left - 2 * bestScore + right;
    if (denominator < 0) {
        double shift = 0.5 * (left - right) / denominator;
        if (std::abs(shift) < 1.0)
            best += shift * fineStep;
    }
    return best;
}

ImagePtr DeskewImage(const Image& image, double* angle) {
    if (image.pixels.empty())
        return nullptr;
    double degrees = EstimateSkewDegrees(image.pixels);
    if (angle)
        *angle = degrees;
    auto out = std::make_unique<Image>();
    if (std::abs(degrees) < 1e-3) {
        out->pixels = image.pixels.clone();
    } else {
        cv::Point2f centre(image.pixels.cols * 0.5f, image.pixels.rows * 0.5f);
        cv::Mat turn = cv::getRotationMatrix2D(centre, degrees, 1.0);
        cv::warpAffine(image.pixels, out->pixels, turn, image.pixels.size(), cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar::all(255));
    }
    out->width = out->pixels.cols;
    out->height = out->pixels.rows;
    return out;
}

}  // namespace imaging
