// Handing the current model's reference data to the region recogniser.
#pragma once

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

// 1 set up (or attempted: the ready flag says whether the recogniser took
// it); -1 no model, no instances or no instance array; -2 instances with
// differing page counts, a single instance without its first page image, or
// no pages.
int SetupRecogSys(const ExamPaperModel* model);

}  // namespace sheetmodel
