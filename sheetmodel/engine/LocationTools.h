// Measurements on the first loaded page while a model is drawn: the extent of
// a roughly drawn mark, the mean colour of a rectangle, attaching found boxes
// to a block or a mark, and aligning option boxes to a column of timing marks.
#pragma once

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

// Every block with options is moved row by row onto the centres of the
// page's timing marks, then refitted to its options; 1, or -1 for null.
int AlignOptionRectsToMarks(PageModel* page);
// The block's rectangle becomes the bounding box of its options.
void FitBlockToOptions(BlockModel* block);

}  // namespace sheetmodel
