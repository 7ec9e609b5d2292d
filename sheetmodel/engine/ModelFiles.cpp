// The engine's model list and model files: reading "Management.xml", loading
// a model with its stored page and reference images, registering and saving
// the current model with the images of its current page, and removing a
// model with its files.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/imaging/Registration.h"
#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/Plintor.h"
#include "sheetmodel/engine/RecogSetup.h"
#include "sheetmodel/engine/RecordLimits.h"
#include "sheetmodel/store/ModelNames.h"
#include "sheetmodel/store/ModelStore.h"

namespace sheetmodel {

namespace {

// The buffer has the same SM_TITLE_SIZE that the getter limits its output to. The instance must
// not be null, as the getter would then return without writing the buffer.
std::string Title(const ExamPaperInstance* instance) {
    char title[SM_TITLE_SIZE];
    ExamPaperInstanceGetTitle(instance, title);
    return title;
}

// Title "Math_1" and page 3 give "Math_1_3.jpg" for the page image and "Math_1_3_2.jpg" for its
// reference.
std::string PageImageName(const std::string& title, int pageId, bool reference) {
    return title + "_" + std::to_string(pageId) + (reference ? "_2.jpg" : ".jpg");
}

// Reads one stored image into a new record; null when it is missing.
ImageRecord* LoadStoredImage(const std::string& path) {
    imaging::ImagePtr image = imaging::LoadImageFile(path.c_str());
    if (!image)
        return nullptr;
    OwnedRecord record;
    if (ImageRecordFromImage(record.get(), image.get()) != 1)
        return nullptr;
    auto* stored = static_cast<ImageRecord*>(calloc(1, sizeof(ImageRecord)));
    if (!stored)
        return nullptr;
    *stored = *record.get();
    // Both records hold the same pixel pointer after the struct copy. Resetting the local one
    // leaves the heap record as the only owner; otherwise the pixels could be released while still
    // in use.
    ImageRecordInit(record.get());
    return stored;
}

// Fills one array per instance with two halves: entry p is the page image and entry PageNum + p
// its reference. With 3 pages, entries 0 to 2 are pages and 3 to 5 references. An image that can't
// be loaded stays a null entry, so the positions still match the page indexes.
void LoadModelImages(ExamPaperModel* model) {
    EngineState& e = Engine();
    for (int i = 0; i < model->InstanceNum; ++i) {
        ExamPaperInstance* instance = ExamPaperModelGetInstanceAt(model, i);
        if (!instance || instance->PageNum < 1)
            continue;
        const std::string title = Title(instance);
        ExamPaperInstanceFreeRefImage(instance);
        instance->RefImages = NewRefImageArray(2 * instance->PageNum);
        e.modelImagesCount = 0;
        // The title becomes part of a file name, so an unsafe one loads nothing; the instance then
        // keeps an array of null entries and the image count stays 0.
        if (!instance->RefImages || !IsSafeModelName(title.c_str()))
            continue;
        for (int p = 0; p < instance->PageNum; ++p) {
            const PageModel* page = ExamPaperInstanceGetPageAt(instance, p);
            if (!page)
                continue;
            const char* dir = e.paths[kModelImagePath];
            instance->RefImages[p] =
                LoadStoredImage(JoinPath(dir, PageImageName(title, page->PageID, false)));
            instance->RefImages[instance->PageNum + p] =
                LoadStoredImage(JoinPath(dir, PageImageName(title, page->PageID, true)));
        }
        e.modelImagesCount = instance->PageNum;
    }
}

// The reference of the first page image for a page located by reference
// image, written as a grey JPEG a third of the page's size.
int WriteReferenceImage(const ImageRecord& pageImage, int locationType, const std::string& path) {
    OwnedRecord reference;
    if (ImageRecordCreate(reference.get(), pageImage.width / 3, pageImage.height / 3, 1) != 1 ||
        !reference->data)
        return 0;
    imaging::PixelView view{pageImage.data, pageImage.width, pageImage.height, pageImage.channels};
    // The caller passes only location types 1 and 2, so Edges here stands for type 2.
    auto kind = locationType == 1 ? imaging::ReferenceKind::Plain : imaging::ReferenceKind::Edges;
    if (!imaging::MakeReference(view, kind, reference->data, reference->width, reference->height))
        return 0;
    return SaveRawImageJpeg(reference->data, reference->width, reference->height, 1, path.c_str());
}

}  // namespace

}  // namespace sheetmodel

using namespace sheetmodel;

extern "C" {

int ME_LoadExamPaperModelList(void) {
    EngineState& e = Engine();
    e.modelList.clear();
    const char* dir = e.paths[kModelPath];
    int count = GetModelFileNum(dir);
    if (count < 1)
        return 0;
    // The list gets its full size before pointers into its entries are collected. Growing it
    // afterwards could move the entries and leave those pointers dangling.
    e.modelList.assign(size_t(count), ModelListEntry{});
    std::vector<char*> names, files, descriptions;
    for (ModelListEntry& entry : e.modelList) {
        names.push_back(entry.name);
        files.push_back(entry.fileName);
        descriptions.push_back(entry.description);
    }
    int filled = GetModelFileInfoList(dir, names.data(), files.data(), descriptions.data(), count);
    // Drops the entries that were counted but not filled; a negative result leaves an empty list.
    e.modelList.resize(size_t(filled > 0 ? filled : 0));
    return int(e.modelList.size());
}

int ME_GetExamPaperModelNum(void) {
    return int(Engine().modelList.size());
}

// Copies whole fields, not just the text in them, so the caller's buffers must be at least as
// large as the entry's fields. An empty list gives 0, while a bad index or null buffer gives -1.
int ME_GetExamPaperModelFileInfo(int index, char* name, char* fileName, char* description) {
    EngineState& e = Engine();
    if (e.modelList.empty())
        return 0;
    if (index < 0 || index >= int(e.modelList.size()) || !name || !fileName || !description)
        return -1;
    const ModelListEntry& entry = e.modelList[size_t(index)];
    memcpy(name, entry.name, sizeof entry.name);
    memcpy(fileName, entry.fileName, sizeof entry.fileName);
    memcpy(description, entry.description, sizeof entry.description);
    return 1;
}

// Returns the index itself on success, so 0 is a valid result for the first model and failure is
// -1.
int ME_LoadExamPaperModelByIndex(int index) {
    EngineState& e = Engine();
    if (e.modelList.empty() || index < 0 || index >= int(e.modelList.size()))
        return -1;
    const ModelListEntry& entry = e.modelList[size_t(index)];
    if (!IsSafeModelName(entry.fileName))
        return -1;
    std::string path = JoinPath(e.paths[kModelPath], std::string(entry.fileName) + ".xml");
    int read = ME_ReadExamPaperModelFile(path.c_str());
    // The read has already emptied or replaced the engine's model, so the recogniser set up for
    // the old one is shut down before the read result is checked, on failure too.
    if (e.recogReady) {
        RecogSysDestroy();
        e.recogReady = 0;
    }
    if (read < 0)
        return -1;
    // A read result of 0 still reports the index, but no images are loaded and no recogniser is
    // set up.
    if (read == 0)
        return index;
    LoadModelImages(e.model.get());
    if (SetupRecogSys(e.model.get()) < 1)
        return -1;
    return index;
}

// Works in a fixed order: register the name, put the id into the model, write the model file, then
// store the images. A failure at a later step doesn't undo the earlier ones, so a result below 1
// can still leave a registered and saved model.
int ME_AddExamPaperModel(void) {
    EngineState& e = Engine();
    ExamPaperModel* model = e.model.get();
    if (!model)
        return 0;
    if (!model->ExamPaperName[0])
        return -1;
    ModelUuid id{};
    int registered = AddModelInfo(e.paths[kModelPath], model->ExamPaperName, "", &id);
    if (registered < 0)
        return registered;
    ExamPaperModelSetUuid(model, &id);
    ExamPaperInstance* instance = ExamPaperModelGetInstanceAt(model, e.activeInstance);
    int saved = ME_SaveExamPaperModelFile(e.paths[kModelPath], model->ExamPaperName);
    // Without an active instance there is no title to name images by, so even a successful save is
    // reported as 0.
    if (!instance)
        return saved == 1 ? 0 : saved;
    if (saved < 1)
        return saved;
    const std::string title = Title(instance);
    if (!e.tempPage || !IsSafeModelName(title.c_str()))
        return -1;
    // The images come from the first loaded page image: without one the
    // model file is written but there is nothing to store.
    if (e.pageRecords.empty() || !e.pageRecords[0]->data)
        return -1;
    const ImageRecord& first = *e.pageRecords[0].get();
    const int pageId = e.tempPage->PageID;
    const char* dir = e.paths[kModelImagePath];
    const int locationType = e.tempPage->PageLocationType;
    // Only location types 1 and 2 get a reference image. It is written before the page image, and
    // if that fails the page image isn't written.
    if (locationType == 1 || locationType == 2) {
        if (WriteReferenceImage(first, locationType, JoinPath(dir, PageImageName(title, pageId, true))) != 1)
            return 0;
    }
    if (SaveRawImageJpeg(first.data, first.width, first.height, first.channels,
                         JoinPath(dir, PageImageName(title, pageId, false)).c_str()) != 1)
        return 0;
    return 1;
}

int ME_RemoveExamPaperModel(int index, int deleteFiles) {
    EngineState& e = Engine();
    if (e.modelList.empty() || index < 0 || index >= int(e.modelList.size()))
        return 0;
    // A copy of the entry, used for the rest of the call. The list in memory isn't changed here,
    // so its indexes stay as they were.
    const ModelListEntry entry = e.modelList[size_t(index)];
    RemoveModelInfo(e.paths[kModelPath], entry.name);
    if (!deleteFiles)
        return 1;
    // The file name comes from the list file's content: it must name a file
    // inside the model directory and nothing else.
    if (!IsSafeModelName(entry.fileName))
        return -1;
    const std::string path = JoinPath(e.paths[kModelPath], std::string(entry.fileName) + ".xml");
    // The image names can only be built from the instances and pages in the model file, so it is
    // read before it is deleted. The scratch model keeps the engine's current model out of this.
    ModelPtr scratch = NewModel();
    if (!scratch)
        return -1;
    int read = ReadModelFile(scratch.get(), path.c_str());
    if (read < 1)
        return read;
    unlink(path.c_str());
    for (int i = 0; i < scratch->InstanceNum; ++i) {
        const ExamPaperInstance* instance = ExamPaperModelGetInstanceAt(scratch.get(), i);
        if (!instance)
            continue;
        const std::string title = Title(instance);
        if (!IsSafeModelName(title.c_str()))
            continue;
        for (int p = 0; p < instance->PageNum; ++p) {
            const PageModel* page = ExamPaperInstanceGetPageAt(instance, p);
            if (!page)
                continue;
            // The results of both deletions are ignored, since a page may have no stored reference
            // image.
            unlink(JoinPath(e.paths[kModelImagePath], PageImageName(title, page->PageID, false)).c_str());
            unlink(JoinPath(e.paths[kModelImagePath], PageImageName(title, page->PageID, true)).c_str());
        }
    }
    return 1;
}

int ME_SaveExamPaperModelFile(const char* directory, const char* fileName) {
    EngineState& e = Engine();
    if (!e.model)
        return 0;
    if (!directory || !fileName)
        return -1;
    return SaveModelFile(e.model.get(), directory, fileName);
}

// An existing model object is emptied and reused, so its address stays the same; its old instances
// are gone even if the read then fails.
int ME_ReadExamPaperModelFile(const char* path) {
    EngineState& e = Engine();
    if (!e.model)
        e.model = NewModel();
    else
        ExamPaperModelFree(e.model.get());
    if (!e.model)
        return -1;
    return ReadModelFile(e.model.get(), path);
}

int ME_CreateExamPaperModel(void) {
    EngineState& e = Engine();
    e.model = NewModel();
    if (!e.model)
        return -1;
    // The temp page and active indexes belonged to the replaced model. They are reset only once
    // the new model exists.
    ME_ClearTempPage();
    e.activeInstance = 0;
    e.activePage = -1;
    return 1;
}

int ME_SetExamPaperName(const char* name, const char* description) {
    EngineState& e = Engine();
    if (!name)
        return -1;
    if (!e.model)
        return 0;
    // Longer names are cut to the field size less one, leaving room for the terminator. An empty
    // name is accepted here but refused by ME_AddExamPaperModel, and a null description keeps the
    // old one.
    size_t n = strnlen(name, sizeof e.model->ExamPaperName - 1);
    memcpy(e.model->ExamPaperName, name, n);
    e.model->ExamPaperName[n] = '\0';
    if (description) {
        n = strnlen(description, sizeof e.model->Description - 1);
        memcpy(e.model->Description, description, n);
        e.model->Description[n] = '\0';
    }
    return 1;
}

int ME_RestoreExamPaperModel(void) {
    return -1;
}

}  // extern "C"
