// Internal steps of the library shared by its source files.
#pragma once

#include <array>
#include <cstdint>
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
// The histogram those samples make (hist: 256 counts); returns how many
// were taken. grey must not be empty.
long GreyHistogram(const cv::Mat& grey, int step, int* hist);
// Grey level at the given fraction of total pixels counted in hist.
int HistogramPercentile(const int* hist, long total, double fraction);

// What the whole-page checks of a sheet read, counted in one pass (or band
// by band while the page is decoded): grey levels at every 8th pixel of
// every 8th row (every8) and at the rest of every 4th pixel of every 4th
// row (every4), and on every 8th row the step between each 4th pixel and
// its right neighbour.
struct PageGreys {
    int every8[256] = {}, every4[256] = {}, steps[256] = {};
    long total8 = 0, total4 = 0, pairs = 0;
    // The size of the page the counts were taken of.
    int rows = 0, cols = 0;
    // Three more tables each of every8, every4 and steps while a page is
    // counted band by band, added to them with its last row.
    int more[3][3][256] = {};
};
// Adds rows [from, to) of grey to g; the rows of a page are to be added in
// order, each once, over calls.
void CountPageGreyRows(const cv::Mat& grey, int from, int to, PageGreys& g);
void CountPageGreys(const cv::Mat& grey, PageGreys& g);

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
bool EncodedImageComplete(const uchar* bytes, size_t n);

// dst (size) = src warped through m, which maps dst pixels onto src
// (bilinear, border replicated): the pixels of cv::warpAffine with
// INTER_LINEAR | WARP_INVERSE_MAP and BORDER_REPLICATE, made faster.
void WarpAffineGrey(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m, cv::Size size);
// The tables a warp works from (each column's and row's source steps),
// kept by a caller that warps many windows of a page, so that each warp
// reuses them rather than allocating its own.
struct WarpScratch {
    std::vector<int> adelta, bdelta, rowX, rowY;
    std::vector<int16_t> adelta16, bdelta16;
    // The map's first column the column deltas were taken for: a page's
    // blocks share it, and each reads a prefix of the same deltas.
    double deltasA = 0, deltasB = 0;
    // The deltas at the first pixel of each eight and a row's source
    // offsets there, for the sixteen-pixel steps.
    std::vector<int> alane, blane;
    std::vector<int32_t> lanes;
};
void WarpAffineGrey(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m, cv::Size size, WarpScratch& scratch);

// dst = src shrunk four times each way, each pixel the rounded mean of its
// 4 x 4 block (cv::resize with INTER_AREA where the sizes divide by four;
// otherwise the last columns and rows are left out).
void ShrinkByFour(const cv::Mat& src, cv::Mat& dst);
// cv::matchTemplate with TM_CCOEFF_NORMED for 8-bit grey, by a direct loop
// where the image is small (an anchor's search window).
void MatchNormed(const cv::Mat& image, const cv::Mat& templ, cv::Mat& result);

// How far a sheet's block is looked for round where the fit puts it, in
// template pixels: wider where the page has no anchors to fit.
int LocalSearchRadius(const PreparedPage& page);
// Lays out zones (block pixels) over a patch of the block (block its size)
// with a margin of r pixels round it, patch the patch's size.
void LayOutZones(const std::vector<cv::Rect>& zones, cv::Size patch, cv::Size block, int r, ZonePlan& plan);

int PrepareTemplate(const CDatasetTemplate& tmpl, const LogicParams& params, CPreparedTemplate& out);
void ReleasePrepared(CDatasetTemplate* tmpl);
