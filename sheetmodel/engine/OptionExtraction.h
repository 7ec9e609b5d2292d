// Finding the printed option boxes inside a drawn block: the block area is
// binarised, a regular grid is estimated from black-pixel projections (or,
// for one row or column of unknown length, the boxes are taken as runs), and
// one rectangle per box comes back in question-major order.
#pragma once

#include <array>
#include <vector>

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

using Box = std::array<int, 4>;  // left, top, right, bottom

int BinarizeBlock(const unsigned char* grey, int width, int height, unsigned char* out,
                  const BlockModel* block);
void ProjectionBinarize(const unsigned char* grey, int width, int height, unsigned char* out, bool byColumns,
                        int optionNum);
int GridSegment(const unsigned char* binary, int width, int height, int rows, int columns, int alignment,
                const int* hint, std::vector<Box>& boxes);
int RunSegment(const unsigned char* binary, int width, int height, int alignment, const int* hint,
               std::vector<Box>& boxes);
// Signed run lengths: +length at the first cell of a positive run, -length
// at the first cell of an empty run, 0 elsewhere.
std::vector<int> SignedRunLengths(const std::vector<int>& projection);
// Score of a regular grid of `count` boxes over the projection; fills the
// starts and box size.
int EstimateGrid(const std::vector<int>& projection, int count, std::vector<int>& starts, double& box);
int RefineGrid(const std::vector<int>& projection, int count, std::vector<int>& starts, double& box);

}  // namespace sheetmodel
