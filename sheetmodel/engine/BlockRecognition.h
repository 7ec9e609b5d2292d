// Recognising the blocks of a registered page: option boxes through the OMR
// recogniser, barcodes through the barcode reader, handwritten text through
// the text recogniser; then the marks are cleaned by the suppression rules
// and turned into each block's answer text.
#pragma once

#include "recognisers/barcode/Zebrin.h"
#include "recognisers/region/recog.h"
#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

// The recognisers the engine calls; tests put their own in place to drive
// the answer rules with given marks.
struct Recognisers {
    int (*omr)(int* sheetRects, int* modelRects, int count, OMRRecogParam param, int* marks);
    int (*text)(RecogRect sheetRect, RecogRect refRect, int charClass, int layout, int flag, int charCount,
                TextRecogResult* out);
    int (*barcode)(const unsigned char* grey, int width, int height, BarcodeResult* out);
};
Recognisers& ActiveRecognisers();
Recognisers DefaultRecognisers();

int RecogniseOMRBlock(const PageModel* page, BlockModel* const* blocks, int count);
int MarksToAnswers(PageModel* page);
int SuppressMarks(BlockModel* block, int threshold);
int BuildAnswerText(BlockModel* block, int threshold);
int BuildBcdAnswerText(BlockModel* block, int threshold);
int ReadBlockBarcode(BlockModel* block, int pageIndex);
int RecogniseTextBlock(const PageModel* page, BlockModel* block);
// Every non-subjective block of the page by its kind, then MarksToAnswers.
int RecogniseBlocks(PageModel* page, int pageIndex);

}  // namespace sheetmodel
