// Reviewing a scanned sheet against the current model: choosing the
// instance by its paper flag, registering each page, recognising its blocks
// and cutting its written-answer regions.
#pragma once

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

int ReadPaperFlag(PageModel* page);
int ReviewPage(PageModel* page, const ExamPaperInstance* instance, int save);
int ReviewInstance(ExamPaperInstance* instance, int instanceIndex, const int* pageIds, int count, int refine);

}  // namespace sheetmodel
