// Checks of a whole page against its template: the print each block shows,
// the paper round it and print a pitch off.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "logic/Engine.h"

// Hidden: shared by the library's own files only, and so not interposable
// (calls within a file may still be inlined).
#pragma GCC visibility push(hidden)
namespace sheetread {

// Share of the clear paper on one side of a block, within a pitch of its
// bubbles, that may read dark (stray pencil, a dirty scan) before the page
// counts as printed off the template's place.
constexpr float kMaxSurroundingsMarked = 0.04f;
// Of the print that a form printed a pitch off would leave on paper, the
// share a block must show, against the share of all its print shown; a
// block that shows less than kMinPrintToCompare of its print cannot tell.
constexpr float kMinPitchOffShown = 0.4f;
constexpr float kMinPrintToCompare = 0.1f;

float PrintScore(const PreparedRegion& region, const cv::Mat& aligned, const float* lut, int reach, int halo,
                 const std::vector<float>& aroundPaper, float* dirty, float* printLevel);

float LoneDark(const std::vector<cv::Point>& places, const cv::Mat& aligned, const float* lut);

float BlockPrintShown(const PreparedRegion& region, const cv::Mat& aligned, const float* lut, float paper,
                      float ink);

float PrintReadsDarker(const PreparedRegion& region, const cv::Mat& aligned);

float SurroundingsMarked(const PreparedRegion& region, const cv::Mat& sheet, const cv::Matx23d& m,
                         const float* lut, float strayPixels, std::vector<float>* paper);

float PitchOffPrintShown(const PreparedRegion& region, const cv::Mat& sheet, const cv::Matx23d& m,
                         cv::Point shift, const float* lut, float level, float enough = 2.0f);

float PitchOffEnough(float printScore);

bool LooksLikeNoise(const PageGreys& g, int paper, int dark);

}  // namespace sheetread
#pragma GCC visibility pop
