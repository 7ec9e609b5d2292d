// Plintor: the sheet-model engine's C interface. An outside caller draws
// sheet models (instances, pages, blocks, location marks), stores them in a
// model directory, and loads the page images of scanned sheets.
//
// Results: 1 success; 0 nothing done or refused; -1 missing argument or
// engine state; -2 registration or matching failure. The engine keeps one
// process-wide state: call it from one thread at a time, starting with
// ME_SystemInit and ending with ME_SystemDestroy. Records handed out by
// pointer stay owned by the engine.
#pragma once

#include "sheetmodel/engine/AnswerKeys.h"
#include "sheetmodel/engine/ModelRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLINTOR_API __attribute__((visibility("default")))

// An image file's bytes held in memory (JPEG, PNG, TIFF, BMP, ...).
typedef struct MemoryImage {
    const unsigned char* Data;
    int Size;
} MemoryImage;

// Engine state, settings and page images.
PLINTOR_API int ME_SystemInit(void);
PLINTOR_API int ME_SystemDestroy(void);
// Paths: dictionaries, models, model images, spare, region images, region
// file prefix. A null path stores ".". Longer paths are cut to 259 bytes.
PLINTOR_API void ME_SetWorkPath(const char* dictionaries, const char* models, const char* modelImages,
                                const char* spare, const char* regionImages, const char* regionPrefix);
PLINTOR_API int ME_SetOMRRecogThreshold(int threshold);
PLINTOR_API int ME_GetOMRRecogThreshold(void);
PLINTOR_API int ME_SetChoiceQuestionFlag(int first, int second);
PLINTOR_API int ME_GetChoiceQuestionFlag(int* first, int* second);
PLINTOR_API int ME_LoadImageData(const MemoryImage* images, int count, int deskew);
PLINTOR_API int ME_LoadImageFile(const char* const* paths, int count, int deskew);
// `image` points at a handle of a loaded page image; it is replaced by a
// straightened copy and the old image released.
PLINTOR_API int ME_FunctionDeskewImage(void** image);
PLINTOR_API int ME_ImageDeskew(void);

// Model list and model files.
PLINTOR_API int ME_LoadExamPaperModelList(void);
PLINTOR_API int ME_GetExamPaperModelNum(void);
PLINTOR_API int ME_GetExamPaperModelFileInfo(int index, char* name, char* fileName, char* description);
PLINTOR_API int ME_LoadExamPaperModelByIndex(int index);
PLINTOR_API int ME_AddExamPaperModel(void);
PLINTOR_API int ME_RemoveExamPaperModel(int index, int deleteFiles);
PLINTOR_API int ME_SaveExamPaperModelFile(const char* directory, const char* fileName);
PLINTOR_API int ME_ReadExamPaperModelFile(const char* path);
PLINTOR_API int ME_CreateExamPaperModel(void);
PLINTOR_API int ME_SetExamPaperName(const char* name, const char* description);
PLINTOR_API int ME_RestoreExamPaperModel(void);

// Instances.
PLINTOR_API int ME_CreateNewExamPaperInstance(int instanceId);
PLINTOR_API int ME_GetInstanceNum(void);
PLINTOR_API int ME_GetInstanceIDList(int* ids, int capacity);
PLINTOR_API int ME_SelectActiveInstance(int index);
PLINTOR_API int ME_SelectActiveInstanceID(int instanceId);
PLINTOR_API int ME_RemoveInstanceAtID(int instanceId);

// Pages.
PLINTOR_API int ME_CreateNewPage(int pageId);
PLINTOR_API int ME_UpdateNewPage(void);
PLINTOR_API int ME_GetPageNum(void);
PLINTOR_API int ME_GetPageIDList(int* ids, int capacity);
PLINTOR_API int ME_SelectActivePage(int index);
PLINTOR_API int ME_SelectActivePageID(int pageId);
PLINTOR_API int ME_RestoreTempPageData(void);
PLINTOR_API int ME_ResetActivePage(void);
PLINTOR_API int ME_IsActivePageEmpty(void);
PLINTOR_API int ME_SetActivePageID(int pageId);
PLINTOR_API int ME_SetActivePageLocType(int type);
PLINTOR_API int ME_GetLocTypeOfActivePage(void);
PLINTOR_API int ME_RemoveActivePage(void);
PLINTOR_API int ME_ClearTempPage(void);
PLINTOR_API int ME_RemovePageAtID(int pageId);

// Blocks and location marks of the working page. Rectangles are four ints:
// left, top, right, bottom, inclusive; capacities count entries.
PLINTOR_API int ME_GetBlockNumOfActivePage(void);
PLINTOR_API int ME_GetBlockIDListOfActivePage(int* ids, int capacity);
PLINTOR_API int ME_GetBlockRectsOfActivePage(int* rects, int capacity);
PLINTOR_API BlockModel* ME_GetBlockAtActivePageByIndex(int index);
PLINTOR_API BlockModel* ME_GetBlockAtActivePageByID(int blockId);
PLINTOR_API int ME_RemoveBlockAtActivePageByID(int blockId);
PLINTOR_API int ME_GetOptionNumOfActivePage(void);
PLINTOR_API int ME_GetAllOptionRectsOfActivePage(int* rects, int capacity);
PLINTOR_API int ME_GetAllOptionRectModelsOfActivePage(RectModel* rects, int capacity);
PLINTOR_API int ME_GetLocNumOfActivePage(void);
PLINTOR_API int ME_GetLocRectsOfActivePage(int* rects, int capacity);
PLINTOR_API int ME_GetLocRectModelsOfActivePage(RectModel* rects, int capacity);
PLINTOR_API int ME_GetLocIDListOfActivePage(int* ids, int capacity);
PLINTOR_API LocationModel* ME_GetLocationAtActivePageByID(int locationId);
PLINTOR_API int ME_RemoveLocationAtActivePageByID(int locationId);
PLINTOR_API int ME_GetTypeBlockNumOfActivePage(int kind, const char* typeName, int exclude, int content);
PLINTOR_API int ME_GetTypeBlockRectsOfActivePage(int kind, const char* typeName, int exclude, int content,
                                                 int* rects, int capacity);
PLINTOR_API int ME_GetTypeBlocksOfActivePage(int kind, const char* typeName, int exclude, int content,
                                             BlockModel** blocks, int capacity);
PLINTOR_API int ME_AddTempBlock(const BlockModel* block);
PLINTOR_API int ME_AddTempLocation(const BlockModel* block);
PLINTOR_API int ME_BlockImageSave(const BlockModel* block, const char* path);

// Registration of the active page on the loaded page image; `refine` also
// corrects each multi-box block on its own against the model page image.
PLINTOR_API int ME_RegisterActivePage(int refine);
PLINTOR_API int ME_MoveActivePage(int dx, int dy);

// Measurements on the first loaded page image while a model is drawn.
PLINTOR_API int ME_RefineLocation(int left, int top, int right, int bottom, int* out);
PLINTOR_API int ME_GetRectImageRGBMean(int left, int top, int right, int bottom, int* red, int* green,
                                       int* blue);
PLINTOR_API int ME_BlockModelAttachSubRects(BlockModel* block, const int* rects, const int* symbols, int n);
PLINTOR_API int ME_LocationAttachSubRects(LocationModel* location, const int* rects, int n);
PLINTOR_API int ME_ActivePageOptionRectAlign(void);

// The option boxes inside a drawn block, question by question: at most
// `room` rectangles written, `bound` gets their bounding rectangle.
PLINTOR_API int ME_ExtractOptionRects(BlockModel* block, const int* hint, int unused, int* rects, int room,
                                      int* bound);
PLINTOR_API int ME_ExtractOptionRectsForBlock(const unsigned char* image, int width, int height,
                                              BlockModel* block, int* rects, int room, int* bound);

// Reviewing a scanned sheet against the current model, and its result file.
PLINTOR_API int ME_ReviewExamPaper(const int* pageIds, int count, int refine);
PLINTOR_API int ME_ReviewActivePage(void);
PLINTOR_API int ME_ReviewActivePage_ObjQuest(void);
PLINTOR_API int ME_ReviewActivePage_ExtSubjQuest(void);
PLINTOR_API int ME_ReviewActivePage_SaveSubjQuest(const char* directory);
PLINTOR_API int ME_ActivePageReviewResultSave(const char* path, int unused);
PLINTOR_API int ME_ExamPaperReviewResultWriteFile(int instanceId, const char* path, int unused);

// The answer key: loading attaches it to the model's option boxes; scoring
// compares the recognised marks of choice blocks with it.
PLINTOR_API int ME_LoadKeyDataFile(const char* path);
PLINTOR_API int ME_LoadKeyData(const KeyData* key);
PLINTOR_API int ME_ExamPaperScore(int instanceId);
PLINTOR_API int ME_ExamPaperScoreSave(int instanceId, const char* path);
PLINTOR_API int ME_ActivePageScore(void);
PLINTOR_API int ME_ActivePageScoreSave(const char* path);
PLINTOR_API double ME_GetQuestionTypeScoreSum(int type);
PLINTOR_API double ME_GetQuestionTypeTempScoreSum(int type);

#ifdef __cplusplus
}
#endif
