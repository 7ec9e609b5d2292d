// Internal steps of the library shared by its source files.
#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "logic/Dataset.h"
#include "logic/Params.h"
#include "logic/Prepared.h"

// 8-bit grey view of any image (shares the pixels when already grey).
cv::Mat ToGrey(const cv::Mat& image);
// Grey level at the given fraction (0..1) of the pixels, sampling every
// step-th pixel of every step-th row.
int GreyPercentile(const cv::Mat& grey, double fraction, int step);

// The seven segments of a figure-8 cell (a top, b upper right, c lower right,
// d bottom, e lower left, f upper left, g middle), relative to the cell.
std::array<cv::Rect, 7> FigureEightSegments(const cv::Rect& cell);
// Digit 0-9 of seven on/off segments, -1 when the pattern is no digit.
int DigitOfSegments(const std::array<bool, 7>& on);
// Segments lit by a digit (the inverse, for the generator).
std::array<bool, 7> SegmentsOfDigit(int digit);

// False for an encoded image that was cut short (a JPEG without its end
// marker after its last scan); such a file is unreadable.
bool EncodedImageComplete(const std::vector<uchar>& bytes);

// dst (size) = src warped through m, which maps dst pixels onto src
// (bilinear, border replicated): the pixels of cv::warpAffine with
// INTER_LINEAR | WARP_INVERSE_MAP and BORDER_REPLICATE, made faster.
void WarpAffineGrey(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m, cv::Size size);

// dst = src shrunk four times each way, each pixel the rounded mean of its
// 4 x 4 block (cv::resize with INTER_AREA where the sizes divide by four;
// otherwise the last columns and rows are left out).
void ShrinkByFour(const cv::Mat& src, cv::Mat& dst);
// cv::matchTemplate with TM_CCOEFF_NORMED for 8-bit grey, by a direct loop
// where the image is small (an anchor's search window).
void MatchNormed(const cv::Mat& image, const cv::Mat& templ, cv::Mat& result);

int PrepareTemplate(const CDatasetTemplate& tmpl, const LogicParams& params, CPreparedTemplate& out);
void ReleasePrepared(CDatasetTemplate* tmpl);
