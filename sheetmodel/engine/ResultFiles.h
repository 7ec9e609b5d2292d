// The review result file: one tab-separated GB2312 line per question of
// every non-subjective block, with the answer text, the mark strengths and
// the key options.
#pragma once

#include <string>

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

std::string FormatBlockResult(const BlockModel* block, int pageId);
std::string BuildPageResultText(const PageModel* page);
// False when there is no current model or no instance with that ID.
bool BuildInstanceResultText(int instanceId, std::string& text);

}  // namespace sheetmodel
