// Turns the scan-line hits a decoder reports for one decoded text into the
// boxes of the barcodes carrying it: several barcodes with equal text come
// back as one decoded symbol whose hits lie at the ends of each barcode.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace stelvar {

// `dark` is 255 where the picture is dark. Boxes are inclusive pixel rectangles.
std::vector<cv::Rect> LocateBarcodes(const cv::Mat& dark, const std::vector<cv::Point>& hits);

}  // namespace stelvar
