// Reading the boxes of a found grid: removing the printed frame around each
// box, restoring the strokes the removal cut, dropping specks and stray
// pieces, and classifying what is left with Tesslar.
#pragma once

#include <vector>

#include "recognisers/region/RegionImage.h"

namespace recog {

// Whitens the frame lines around every box on `reading`, deciding where the
// lines are on `scanning`; the boxes shrink to their insides.
void RemoveBoxLines(Image& reading, const Image& scanning, std::vector<Rect>& boxes);
// Puts back, from `untouched`, the strokes that cross a box's edges, at most
// 5 rows beyond the grid box vertically and up to it sideways.
void RestoreStrokes(Image& reading, const Image& untouched, std::vector<Rect>& boxes,
                    const std::vector<Rect>& grid);
// Cleans a cell bitmap (1 = ink) in place; false when no component is large
// enough to be a character.
bool FilterComponents(std::vector<uint8_t>& cell, int width, int height);

// The whole reader; fills the count, the characters and the boxes of `out`.
void ReadCells(Image& reading, const Image& scanning, const Image& untouched, std::vector<Rect> boxes,
               const std::vector<Rect>& grid, TextRecogResult& out);

}  // namespace recog
