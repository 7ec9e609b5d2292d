// Written-answer (subjective) blocks: their areas are cut from the page
// images, the pieces of one question are stacked into one image, and the
// images are saved as JPEG files named by instance, page and position.
#pragma once

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

// 1; 0 the page has no subjective block; -1 no images loaded or page null.
int CutSubjectiveRegions(PageModel* page, const ExamPaperInstance* instance);
// 1; 0 no subjective block; -1 page null.
int MergeSubjectiveOnPage(PageModel* page);
// 1 joined and saved; -1 for a null argument; -2 when a region image could
// not be written.
int MergeSubjectiveAcrossPages(ExamPaperInstance* instance, const int* pageIds, int count);
// 1; 0 for a null argument.
int JoinBlockImages(BlockModel* target, BlockModel* source);
// 1; 0 the page has no subjective block; -1 no images loaded or page null;
// -2 when a region image could not be written.
int SaveSubjectiveRegions(const char* directory, const PageModel* page, const ExamPaperInstance* instance);

}  // namespace sheetmodel
