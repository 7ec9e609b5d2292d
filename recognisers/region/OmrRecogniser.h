// Option-box recognition: every box of a block gets a mark from 0 (empty) to
// 16 (filled) by comparing the sheet with the reference of the blank sheet.
#pragma once

#include <array>

#include "recognisers/region/RecogSystem.h"

namespace recog {

// Grey statistics of a crop: white mean, white minimum, Otsu threshold, black
// mean, black minimum, mark threshold, mark darkness, gap, reserved.
using GreyStats = std::array<int, 9>;

// Carries the sheet statistics onto the reference's scale and sets the mark
// threshold (100..150) and the gap (at least 1).
void CalibrateSheetStats(GreyStats& sheet, const GreyStats& ref);

// marks receives count values. Returns 1, or 0 with all marks 0 when a
// rectangle lies outside its image.
int RecogniseOptionBoxes(const Page& page, int* sheetRects, int* modelRects, int count, int fillType,
                         int* marks);

}  // namespace recog
