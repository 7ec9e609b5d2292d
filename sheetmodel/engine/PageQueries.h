// Counting and listing the location marks and the blocks of a page, shared
// by the editing interface and registration.
#pragma once

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

// Single-rectangle marks (allRects false), or every rectangle of every mark.
int CountLocations(const PageModel* page, bool allRects);
// Rectangles as left, top, right, bottom: the mark's own rectangle for each
// single-rectangle mark, or each rectangle of every mark. Returns the count written.
int GetLocationRects(const PageModel* page, bool allRects, int* rects, int capacity);
int GetLocationRectModels(const PageModel* page, RectModel* rects, int capacity);

// The block filter: kind -1 any; 256 every block when exclude is 0; 10 with
// exclude 0 and a name: custom blocks of that name; otherwise Function equal
// to the kind (exclude 0) or different (exclude 1); content -1 any.
bool PassesTypeFilter(const BlockModel* block, int kind, const char* typeName, int exclude, int content);
int CountTypeBlocks(const PageModel* page, int kind, const char* typeName, int exclude, int content);
int GetTypeBlockRects(const PageModel* page, int kind, const char* typeName, int exclude, int content,
                      int* rects, int capacity);
int GetTypeBlocks(const PageModel* page, int kind, const char* typeName, int exclude, int content,
                  BlockModel** blocks, int capacity);

}  // namespace sheetmodel
