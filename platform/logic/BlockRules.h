// Rules over a block's bubbles together: dots held to doubt, even fills
// lifted where the scan is sharp.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "logic/Engine.h"

// Hidden: shared by the library's own files only, and so not interposable
// (calls within a file may still be inlined).
#pragma GCC visibility push(hidden)
namespace sheetread {

// A sharp scan steps across the edges of the template's print by this
// share of the template's step at least (see EdgeSteepness); a soft one,
// blurred by a pixel or a coarse JPEG, by under half of it. Light print is
// held to its own level, not to black. Edges are where the template steps
// by kEdgeStep grey levels at least from one pixel to the next (a quarter
// of the way from paper to black).
constexpr float kSharpEdges = 0.55f;
constexpr int kEdgeStep = 64;
// Erasure greys the paper it leaves by less than this share of a full mark.
constexpr float kErasureLess = 0.25f;

float EdgeSteepness(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                    bool markedOut = false);

void HoldDotsToDoubt(const std::vector<PreparedItem>& items, int count, std::vector<float>* fill,
                     const cv::Mat& patch, cv::Point at, const float* lut, float penPixels);

// Holds to doubt a bubble read blank whose box reads darker than the same
// option's nearest alike bubbles in the block by more than erasure leaves.
// overAround: per item, the share of each bubble's margin CellFill read
// clearly darker than the template (-1 where it did not).
void HoldDarkerThanAlikeToDoubt(const std::vector<PreparedItem>& items, int count, std::vector<float>* fill,
                                const std::vector<float>* overAround, const cv::Mat& patch, cv::Point at,
                                const float* lut, float penPixels, float blankBelow);

void LiftEvenFillsWhereSharp(const std::vector<PreparedItem>& items, int count, std::vector<float>* fill,
                             const std::vector<std::vector<float>>& sharp, const cv::Mat& patch, cv::Point at,
                             const float* lut);

}  // namespace sheetread
#pragma GCC visibility pop
