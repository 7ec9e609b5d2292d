// Finding the grid of a row of printed character boxes on a binarised crop:
// the two horizontal lines and the vertical lines between them.
#pragma once

#include <vector>

#include "recognisers/region/RegionImage.h"

namespace recog {

struct Grid {
    int width = 0;   // last vertical line - first + 1
    int height = 0;  // bottom line - top line + 1
    int count = 0;
    std::vector<Rect> cells;
    double pitch = 0;
    double hThickness = 0;  // measured on the reference only
    double vThickness = 0;
};

// Projections of a binarised image (ink = not white).
std::vector<int> RowCount(const Image& bin);
std::vector<int> RowBand(const Image& bin);
std::vector<int> ColumnCount(const Image& bin, int top, int bottom);
std::vector<int> ColumnBand(const Image& bin, int top, int bottom);

// Peaks of v at or above `threshold`, at most `window` long, ties moved
// towards the higher neighbour of `ties`; peaks closer than 4 merge.
std::vector<int> FindPeaks(const std::vector<int>& v, double threshold, int window,
                           const std::vector<int>& ties);
// Keeps the lines whose distance to the previous kept line lies strictly
// between lo * spacing and hi * spacing (the first line is always kept).
std::vector<int> FilterSpacing(const std::vector<int>& lines, double spacing, double lo, double hi);
// k + 1 equally spaced lines that best fit the profile.
std::vector<int> FitEqualSpacing(const std::vector<int>& v, int k);

enum GridMode { kReferenceMode = 1, kSheetMode = 2 };

// Mode 1: on the reference, sized by `region`. Mode 2: on the sheet, guided
// by the reference grid `guide`.
bool FindGrid(const Image& bin, GridMode mode, const Rect& region, const Grid* guide, int charCount,
              Grid& out);
bool FindGridFallback(const Image& bin, GridMode mode, const Rect& region, const Grid* guide, int charCount,
                      Grid& out);

}  // namespace recog
