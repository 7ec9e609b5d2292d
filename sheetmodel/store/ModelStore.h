// Plintorstore: the model list "Management.xml" and one XML file per model in
// a model directory, written and read with tinyxml2. Texts are stored byte for
// byte as given (GB2312); every file declares encoding "gb2312".
//
// Every function opens, changes and writes its file within the call. Files are
// written to a temporary file beside the target and renamed over it.
#pragma once

#include "sheetmodel/engine/ModelRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STORE_API __attribute__((visibility("default")))

// Number of registered models; 0 when the list cannot be loaded or has no root.
STORE_API int GetModelFileNum(const char* directory);
// Fills up to `count` entries: names (128-byte buffers), file names (at least
// 256 bytes) and descriptions (1024 bytes). Returns the entries filled.
STORE_API int GetModelFileInfoList(const char* directory, char** names, char** fileNames, char** descriptions,
                                   int count);
// 1 registered (new UUID in *id, empty model file created); 0 already
// registered (its UUID in *id); -1 null or unsafe name, null id, or the list
// cannot be had or written.
STORE_API int AddModelInfo(const char* directory, const char* name, const char* description, ModelUuid* id);
// 1 after removing the entry (also when there was none); 0 no root; -1 null
// name, list not loadable or not writable.
STORE_API int RemoveModelInfo(const char* directory, const char* name);
// 1 written; 0 the file could not be written; -1 null model, null or unsafe name.
STORE_API int SaveModelFile(const ExamPaperModel* model, const char* directory, const char* fileName);
// Adds what the file holds to `model` (pass an emptied one). 1 read; 0 no
// root; -1 null argument, file not loadable, or counts beyond the bounds.
STORE_API int ReadModelFile(ExamPaperModel* model, const char* path);
STORE_API int CreateNewUuid(void);

#ifdef __cplusplus
}
#endif
