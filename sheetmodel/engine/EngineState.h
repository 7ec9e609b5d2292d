// The engine's one process-wide state: the current model and what the
// editing interface works on, the model list, the page images of the sheet
// being processed with their working copies, the work paths and settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"
#include "sheetmodel/engine/AnswerKeys.h"
#include "sheetmodel/engine/ImageRecords.h"
#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

struct ModelDeleter {
    void operator()(ExamPaperModel* model) const;
};
struct PageDeleter {
    void operator()(PageModel* page) const;
};
struct KeyDeleter {
    void operator()(KeyData* key) const;
};
using KeyPtr = std::unique_ptr<KeyData, KeyDeleter>;
using ModelPtr = std::unique_ptr<ExamPaperModel, ModelDeleter>;
using PagePtr = std::unique_ptr<PageModel, PageDeleter>;

ModelPtr NewModel();
PagePtr NewPage();

struct ModelListEntry {
    char name[128];
    char fileName[260];
    char description[1024];
};

enum WorkPath { kDictionaryPath, kModelPath, kModelImagePath, kSparePath, kRegionImagePath, kRegionPrefix };
constexpr int kPathSize = 260;

struct EngineState {
    ModelPtr model;
    ModelPtr savedModel;  // no operation fills it
    int activeInstance = -1;
    int activePage = -1;
    PagePtr tempPage;
    KeyPtr key;  // the answer key, made on first use
    std::vector<ModelListEntry> modelList;

    // The page images of the scanned sheet and their pixel records.
    std::vector<imaging::ImagePtr> pageImages;
    std::vector<OwnedRecord> pageRecords;
    std::unique_ptr<OwnedRecord> greyCopy;    // first page, grey
    std::unique_ptr<OwnedRecord> binaryCopy;  // first page, black and white
    int imagesLoaded = 0;
    int modelImagesCount = 0;
    int recogReady = 0;

    char paths[6][kPathSize] = {".", ".", ".", ".", ".", ""};
    int omrThreshold = 1;
    int choiceFlags[2] = {1, 1};

    int PageImageCount() const { return static_cast<int>(pageRecords.size()); }
};

EngineState& Engine();

// The stored page at the active indexes, or null.
PageModel* StoredActivePage();
ExamPaperInstance* ActiveInstance();
// The stored active page, else the temporary page; null without a current
// model (unless `withoutModel`) or after the engine was destroyed.
PageModel* WorkingPage(bool withoutModel = false);

void ReleasePageImages();
int BuildWorkingImages();
// Writes raw pixels as a JPEG file; 1 only when the file was written.
int SaveRawImageJpeg(const unsigned char* pixels, int width, int height, int channels, const char* path);
// Joins a directory and a file name with exactly one "/" ("." for no directory).
std::string JoinPath(const char* directory, const std::string& name);

}  // namespace sheetmodel
