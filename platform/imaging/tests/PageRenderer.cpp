/*
 * Draws a synthetic answer page and applies the changes a scan would bring. RenderPage gives the
 * page and its true mark positions; Transform and then Degrade each return a new matrix, so one
 * rendered page can serve many trials. Fixed or given seeds make the random parts repeatable.
 */
#include "PageRenderer.h"

#include <opencv2/imgproc.hpp>
#include <random>
#include <string>

namespace pagetest {

RenderedPage RenderPage(int width, int height, bool filled) {
    RenderedPage page;
    page.grey = cv::Mat(height, width, CV_8UC1, cv::Scalar(255));
    cv::Mat& g = page.grey;
    // Sizes follow the width: at 1240 pixels u is 12.4, so a mark is 37 pixels wide and sits 49
    // from the edge.
    const double u = width / 100.0;  // one hundredth of the width
    const int markSize = int(3 * u);
    const int inset = int(4 * u);
    // The low bit picks right, the high bit bottom, giving top left, top right, bottom left,
    // bottom right. The deskew test relies on the first two being the top pair.
    for (int corner = 0; corner < 4; ++corner) {
        int left = corner % 2 ? width - inset - markSize : inset;
        int top = corner / 2 ? height - inset - markSize : inset;
        cv::rectangle(g, cv::Rect(left, top, markSize, markSize), cv::Scalar(0), cv::FILLED);
        page.marks.push_back({left, top, left + markSize - 1, top + markSize - 1});
    }
    // At least one pixel, as a narrow page would otherwise round to zero.
    const int thick = std::max(1, int(0.25 * u));
    cv::rectangle(g, cv::Point(int(10 * u), int(10 * u)), cv::Point(int(90 * u), int(18 * u)), cv::Scalar(0),
                  thick);
    cv::putText(g, "NAME ______   NUMBER ________", cv::Point(int(12 * u), int(15 * u)),
                cv::FONT_HERSHEY_SIMPLEX, u / 25.0, cv::Scalar(0), thick);
    std::mt19937 rng(7);
    const char* letters = "ABCD";
    int row = 0;
    // Rows start no lower than 20 units above the bottom edge, clear of the lower marks, which
    // begin 7 units above it.
    for (double y = 24 * u; y < height - 20 * u; y += 4.5 * u, ++row) {
        for (int column = 0; column < 4; ++column) {
            double x0 = 10 * u + column * 21 * u;
            cv::putText(g, std::to_string(row * 4 + column + 1), cv::Point(int(x0), int(y + 2 * u)),
                        cv::FONT_HERSHEY_PLAIN, u / 12.0, cv::Scalar(0), 1);
            for (int option = 0; option < 4; ++option) {
                cv::Rect box(int(x0 + 4 * u + option * 4 * u), int(y), int(3 * u), int(2 * u));
                cv::rectangle(g, box, cv::Scalar(40), thick);
                cv::putText(g, std::string(1, letters[option]),
                            cv::Point(box.x + int(0.9 * u), box.y + int(1.6 * u)), cv::FONT_HERSHEY_PLAIN,
                            u / 16.0, cv::Scalar(90), 1);
                // About one box in four is filled, covering its letter. The generator is drawn
                // from only when filling, so both kinds of page share the same printed layout.
                if (filled && rng() % 4 == 0)
                    cv::rectangle(g, box, cv::Scalar(30), cv::FILLED);
            }
        }
        if (row % 6 == 5)
            cv::line(g, cv::Point(int(8 * u), int(y + 3.6 * u)), cv::Point(int(92 * u), int(y + 3.6 * u)),
                     cv::Scalar(60), thick);
    }
    return page;
}

cv::Mat Transform(const cv::Mat& page, double dx, double dy, double degrees) {
    cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(page.cols * 0.5f, page.rows * 0.5f), degrees, 1.0);
    // Added after the rotation is built, so the shift runs along the output's axes and is not
    // itself turned.
    turn.at<double>(0, 2) += dx;
    turn.at<double>(1, 2) += dy;
    cv::Mat out;
    cv::warpAffine(page, out, turn, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    return out;
}

cv::Mat Degrade(const cv::Mat& page, double blurSigma, double noise, unsigned seed) {
    cv::Mat out = page.clone();
    if (blurSigma > 0)
        cv::GaussianBlur(out, out, cv::Size(), blurSigma);
    if (noise > 0) {
        cv::Mat n(out.size(), CV_32FC(out.channels()));
        // randn draws from OpenCV's shared generator, so its state is set just before.
        cv::theRNG().state = seed;
        cv::randn(n, 0, noise);
        cv::Mat f;
        // Noise is added in floating point because it can be negative; converting back clamps the
        // sums to 0..255.
        out.convertTo(f, CV_32F);
        f += n;
        f.convertTo(out, CV_8U);
    }
    return out;
}

}  // namespace pagetest
