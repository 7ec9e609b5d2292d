/*
 * Keeps the one engine state behind Engine() and the steps that fill and empty it. Loading runs
 * through LoadPages, which takes each page from an image to an optional deskew and then to its
 * pixel record, and ends in BuildWorkingImages, which derives the grey and the black-and-white
 * copy from the first page. ME_ImageDeskew repeats the later part of that path on pages already
 * loaded. WorkingPage decides whether an edit lands on the stored active page or on the temporary
 * page. ME_SystemInit has to run before the temporary page exists, and ME_SystemDestroy takes it
 * away again.
 */
#include "sheetmodel/engine/EngineState.h"

#include <cstdlib>
#include <cstring>

#include "platform/imaging/Deskew.h"
#include "sheetmodel/engine/Plintor.h"
#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

// Two steps, because the records inside the model and the struct itself are separate allocations.
// The struct comes from calloc in NewModel, so it goes back through free, not delete.
void ModelDeleter::operator()(ExamPaperModel* model) const {
    ExamPaperModelFree(model);
    free(model);
}

void PageDeleter::operator()(PageModel* page) const {
    PageModelFree(page);
    free(page);
}

ModelPtr NewModel() {
    // Zeroed memory means that no pointer field holds garbage when the init call runs. When the
    // allocation fails the result is an empty ModelPtr, so callers test it for null.
    auto* model = static_cast<ExamPaperModel*>(calloc(1, sizeof(ExamPaperModel)));
    if (model)
        ExamPaperModelInit(model);
    return ModelPtr(model);
}

void KeyDeleter::operator()(KeyData* key) const {
    KeyDataFree(key);
    free(key);
}

PagePtr NewPage() {
    auto* page = static_cast<PageModel*>(calloc(1, sizeof(PageModel)));
    if (page)
        PageModelInit(page);
    return PagePtr(page);
}

EngineState& Engine() {
    // Built on the first call and kept until the process ends, so references to it stay valid
    // across ME_SystemDestroy, which empties the members only.
    static EngineState state;
    return state;
}

ExamPaperInstance* ActiveInstance() {
    // Looked up from the index on each call instead of being cached, because adding or removing
    // instances can make an earlier pointer stale.
    EngineState& e = Engine();
    return e.model ? ExamPaperModelGetInstanceAt(e.model.get(), e.activeInstance) : nullptr;
}

PageModel* StoredActivePage() {
    ExamPaperInstance* instance = ActiveInstance();
    return instance ? ExamPaperInstanceGetPageAt(instance, Engine().activePage) : nullptr;
}

PageModel* WorkingPage(bool withoutModel) {
    EngineState& e = Engine();
    if (!e.model && !withoutModel)
        return nullptr;
    // Without a model StoredActivePage gives null, so a caller that passes `withoutModel` ends up
    // on the temporary page.
    if (PageModel* stored = StoredActivePage())
        return stored;
    return e.tempPage.get();
}

void ReleasePageImages() {
    EngineState& e = Engine();
    // With no records this returns before touching the two working copies, which is why
    // ME_SystemInit and ME_SystemDestroy reset those themselves.
    if (e.pageRecords.empty())
        return;
    e.pageImages.clear();
    e.pageRecords.clear();
    e.greyCopy.reset();
    e.binaryCopy.reset();
}

// Returns 0 when no pages are held or a copy cannot be allocated. A first page without pixels
// still gives 1, so callers of the copies must test their data for null.
int BuildWorkingImages() {
    EngineState& e = Engine();
    if (e.pageRecords.empty())
        return 0;
    const ImageRecord* first = e.pageRecords[0].get();
    if (!e.greyCopy)
        e.greyCopy = std::make_unique<OwnedRecord>();
    if (!e.binaryCopy)
        e.binaryCopy = std::make_unique<OwnedRecord>();
    // The owners are reused between sheets; emptying them here keeps the last sheet's pixels from
    // surviving when the new first page did not open.
    ImageRecordFree(e.greyCopy->get());
    ImageRecordFree(e.binaryCopy->get());
    if (!first->data)
        return 1;  // the first page did not open: both copies stay empty
    const int w = first->width, h = first->height, c = first->channels;
    if (ImageRecordCreate(e.greyCopy->get(), w, h, 1) != 1 ||
        ImageRecordCreate(e.binaryCopy->get(), w, h, 1) != 1)
        return 0;
    unsigned char* grey = (*e.greyCopy)->data;
    const size_t n = size_t(w) * size_t(h);
    if (c == 1) {
        memcpy(grey, first->data, n);
    } else {
        // Averages the first three samples of each pixel with whole-number division: 10, 20 and 65
        // give 95 / 3 = 31. The channel order does not matter to the sum.
        for (size_t i = 0; i < n; ++i) {
            const unsigned char* p = first->data + i * size_t(c);
            grey[i] = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
        }
    }
    (*e.binaryCopy)->kind = 1;
    // The grey copy must be complete by now, since its histogram sets the threshold. The output
    // holds only 0 and 255, which ME_RefineLocation relies on when it looks for 0.
    BinarizeImage(grey, w, h, 1, (*e.binaryCopy)->data);
    return 1;
}

int SaveRawImageJpeg(const unsigned char* pixels, int width, int height, int channels, const char* path) {
    if (!pixels || width <= 0 || height <= 0 || channels <= 0 || !path)
        return 0;
    imaging::ImagePtr image = imaging::ImageFromPixels(pixels, width, height, channels);
    if (!image)
        return 0;
    return imaging::SaveImageJpeg(*image, path) ? 1 : 0;
}

std::string JoinPath(const char* directory, const std::string& name) {
    // A null or empty directory becomes "." first, so back() always has a character to read. "a"
    // and "a/" with "b.txt" both give "a/b.txt", and null gives "./b.txt".
    std::string dir = directory && *directory ? directory : ".";
    if (dir.back() != '/')
        dir += '/';
    return dir + name;
}

namespace {

// Loads the pages of one sheet; `open` gives page i's image or null.
template <typename Open>
int LoadPages(int count, int deskew, Open open) {
    // Replaces the pages held so far. Image i and record i belong to the same page; one that fails
    // to open keeps its place as a null image with an empty record, so later pages do not move up.
    // The result is 1 even then.
    EngineState& e = Engine();
    ReleasePageImages();
    e.pageImages.resize(size_t(count));
    e.pageRecords.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        imaging::ImagePtr image = open(i);
        if (image && deskew) {
            // Ownership leaves the smart pointer for the call, because ME_FunctionDeskewImage
            // destroys the image it is given and stores another in the handle. Without release()
            // the old image would be freed twice.
            void* handle = image.release();
            ME_FunctionDeskewImage(&handle);
            image.reset(static_cast<imaging::Image*>(handle));
        }
        // Tested again because deskewing may have left a null handle.
        if (image)
            ImageRecordFromImage(e.pageRecords[size_t(i)].get(), image.get());
        e.pageImages[size_t(i)] = std::move(image);
    }
    BuildWorkingImages();
    e.imagesLoaded = 1;
    return 1;
}

void SetPath(char* target, const char* value) {
    const char* text = value ? value : ".";
    // At most 259 bytes are kept, leaving room for the terminator; longer text is cut. memmove
    // allows the value to overlap the target, as when a caller passes back one of the engine's own
    // paths.
    size_t n = strnlen(text, kPathSize - 1);
    memmove(target, text, n);
    target[n] = '\0';
}

}  // namespace

}  // namespace sheetmodel

using namespace sheetmodel;

extern "C" {

int ME_SystemInit(void) {
    EngineState& e = Engine();
    // What an earlier run still holds is released rather than leaked.
    ReleasePageImages();
    e.model.reset();
    e.savedModel.reset();
    e.key.reset();
    e.activeInstance = -1;
    e.activePage = -1;
    // A fresh temporary page on each run, as ME_SystemDestroy drops it and WorkingPage falls back
    // on it. The recognition threshold and the choice flags are not reset here.
    e.tempPage = NewPage();
    e.modelList.clear();
    e.greyCopy.reset();
    e.binaryCopy.reset();
    e.imagesLoaded = 0;
    e.modelImagesCount = 0;
    e.recogReady = 0;
    for (int i = 0; i < 6; ++i)
        SetPath(e.paths[i], i == kRegionPrefix ? "" : ".");
    return 1;
}

int ME_SystemDestroy(void) {
    EngineState& e = Engine();
    ReleasePageImages();
    e.greyCopy.reset();
    e.binaryCopy.reset();
    e.tempPage.reset();
    e.model.reset();
    e.savedModel.reset();
    e.key.reset();
    e.modelList.clear();
    e.activeInstance = -1;
    e.activePage = -1;
    for (int i = 0; i < 6; ++i)
        SetPath(e.paths[i], i == kRegionPrefix ? "" : ".");
    e.imagesLoaded = 0;
    RecogSysDestroy();
    e.recogReady = 0;
    return 1;
}

void ME_SetWorkPath(const char* dictionaries, const char* models, const char* modelImages, const char* spare,
                    const char* regionImages, const char* regionPrefix) {
    const char* values[6] = {dictionaries, models, modelImages, spare, regionImages, regionPrefix};
    for (int i = 0; i < 6; ++i)
        SetPath(Engine().paths[i], values[i]);
}

int ME_SetOMRRecogThreshold(int threshold) {
    // The stored threshold is at least 1, while the return value is the argument as given: 0
    // stores 1 and returns 0.
    Engine().omrThreshold = threshold < 1 ? 1 : threshold;
    return threshold;
}

int ME_GetOMRRecogThreshold(void) {
    return Engine().omrThreshold;
}

int ME_SetChoiceQuestionFlag(int first, int second) {
    Engine().choiceFlags[0] = first;
    Engine().choiceFlags[1] = second;
    return first;
}

int ME_GetChoiceQuestionFlag(int* first, int* second) {
    if (first)
        *first = Engine().choiceFlags[0];
    if (second)
        *second = Engine().choiceFlags[1];
    return Engine().choiceFlags[1];
}

int ME_LoadImageData(const MemoryImage* images, int count, int deskew) {
    if (!images || count < 1)
        return 0;
    // An entry with no data or a size below 1 counts as a page that did not open; it does not fail
    // the call.
    return LoadPages(count, deskew, [&](int i) {
        const MemoryImage& m = images[i];
        return m.Data && m.Size > 0 ? imaging::LoadImageMemory(m.Data, size_t(m.Size)) : nullptr;
    });
}

int ME_LoadImageFile(const char* const* paths, int count, int deskew) {
    if (!paths || count < 1)
        return 0;
    // All paths are checked before LoadPages starts, so a null among them refuses the call while
    // the pages already loaded are still held.
    for (int i = 0; i < count; ++i)
        if (!paths[i])
            return 0;
    return LoadPages(count, deskew, [&](int i) { return imaging::LoadImageFile(paths[i]); });
}

int ME_FunctionDeskewImage(void** image) {
    if (!image || !*image)
        return -1;
    // Takes over the caller's image and destroys it on return, so pointers to the old image are
    // invalid afterwards; the caller owns whatever is now in *image.
    imaging::ImagePtr old(static_cast<imaging::Image*>(*image));
    *image = imaging::DeskewImage(*old).release();
    return 1;
}

int ME_ImageDeskew(void) {
    EngineState& e = Engine();
    if (e.pageRecords.empty())
        return 0;
    for (size_t i = 0; i < e.pageImages.size(); ++i) {
        if (!e.pageImages[i])
            continue;
        void* handle = e.pageImages[i].release();
        ME_FunctionDeskewImage(&handle);
        e.pageImages[i].reset(static_cast<imaging::Image*>(handle));
        // Emptied first because ImageRecordFromImage leaves the record alone when it fails;
        // otherwise the pixels from before the deskew would stay beside the new image.
        ImageRecordFree(e.pageRecords[i].get());
        ImageRecordFromImage(e.pageRecords[i].get(), e.pageImages[i].get());
    }
    // The grey and black-and-white copies come from the first record, which may just have changed
    // size as well as content.
    BuildWorkingImages();
    return 1;
}

}  // extern "C"
