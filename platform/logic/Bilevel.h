// Rules for 1-bit scans: light print, tints the threshold blackened or
// left clear, and print that moved on the scan.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "logic/Engine.h"

// Hidden: shared by the library's own files only, and so not interposable
// (calls within a file may still be inlined).
#pragma GCC visibility push(hidden)
namespace sheetread {

// How a 1-bit page shows a block's light print: the share of it black
// (the lower quartile over its bubbles, as in LightPrintBlack), the share
// of that black in lone dots, which a halftone makes of a grey and a
// threshold close to the grey does not, and the share of the clear paper
// beside it black, which on a page dark all over (a threshold up near the
// paper) tells nothing of the print.
struct LightPrintShown {
    float black = 0.0f, lone = 0.0f, paperBlack = 0.0f;
};

bool IsBilevel(const PageGreys& g);

void Descreen(cv::Mat& patch, float pixelScale);

bool LightPrintBlack(const PreparedRegion& region, const cv::Mat& patch, cv::Point at);

std::vector<char> LightPrintBlackByBubble(const PreparedRegion& region, const cv::Mat& patch, cv::Point at);

void HoldGrownPrintToDoubt(const std::vector<std::pair<const PreparedCell*, cv::Point>>& cells,
                           const cv::Mat& raw, const cv::Mat& grown, float stubPixels, float markedFrom,
                           float* fills);

LightPrintShown LightPrintOnPage(const PreparedRegion& region, const cv::Mat& patch, cv::Point at);

bool LightPrintPartly(const LightPrintShown& shown);

cv::Mat PaintLightPrint(const PreparedRegion& region, const cv::Mat& bilevelPage, cv::Point at, bool descreen,
                        float pixelScale);

float DarkOnLightPrint(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                       const cv::Mat& lightMask);

bool ClearPartBlack(const PreparedCell& cell, const cv::Mat& patch, cv::Point at);

float OverBlackenedTint(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut);

float BlackOverClearTint(const PreparedCell& cell, const cv::Mat& sheet, const cv::Matx23d& toSheet,
                         int gapPixels);

cv::Point PrintOffOnScan(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                         int reach);

}  // namespace sheetread
#pragma GCC visibility pop
