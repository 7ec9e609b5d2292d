// A synthetic answer page for the imaging tests and benchmark: four corner
// marks, rules, rows of option boxes with letters, printed lines and a few
// filled boxes, and the scan effects (shift, turn, blur, noise).
#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <vector>

namespace pagetest {

struct RenderedPage {
    cv::Mat grey;                           // CV_8UC1
    std::vector<std::array<int, 4>> marks;  // corner marks: left, top, right, bottom (inclusive)
};

// A page of width x height pixels; `filled` fills some boxes, as a scanned sheet.
RenderedPage RenderPage(int width, int height, bool filled);
// The page moved by (dx, dy) pixels and turned by `degrees` about its centre
// (positive: counter-clockwise on screen), white where nothing was.
cv::Mat Transform(const cv::Mat& page, double dx, double dy, double degrees);
// Gaussian blur and additive noise, with a fixed seed.
cv::Mat Degrade(const cv::Mat& page, double blurSigma, double noise, unsigned seed);

}  // namespace pagetest
