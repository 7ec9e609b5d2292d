// Text regions: a row of printed boxes, one handwritten digit per box.
#pragma once

#include "recognisers/region/RecogSystem.h"

namespace recog {

enum { kBoxRowLayout = 3 };

// Empties the result: count 0, every pair two spaces, every box zero.
void ResetTextResult(TextRecogResult& out);

// 1 when at least one box was read. A rectangle outside its image gives 0
// and leaves `out` untouched; every other call resets it first.
int RecogniseTextRegion(const Page& page, const Rect& sheetRect, const Rect& refRect, int layout,
                        int charCount, TextRecogResult& out);

}  // namespace recog
