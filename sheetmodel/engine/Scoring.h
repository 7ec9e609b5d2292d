// Attaching the engine's answer key to the model's option boxes, scoring the
// recognised marks of choice blocks against it, and the score report.
#pragma once

#include "sheetmodel/engine/AnswerKeys.h"
#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

int AttachKeyToBlocks(const KeyData* key);
int MarkKeyOptions(BlockModel* block, int question, int answerMode, const int* options, int count);
int ResetKeyScores(KeyData* key);
int ScorePage(const PageModel* page);
float ScoreQuestion(const BlockModel* block, KeyItem* item);
int WriteScoreReport(const PageModel* page, const char* path, int append);

}  // namespace sheetmodel
