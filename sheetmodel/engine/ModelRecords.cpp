/*
 * Builds, copies, moves and frees the in-memory tree of a model. A model owns instances, an
 * instance owns pages and an array of reference images, a page owns blocks and locations, and
 * these own their rectangles and pixels. The add functions store deep copies, so the caller keeps
 * what it passed in, while the getters return pointers into the tree that die with the record they
 * point to. A record must be initialised before it is freed or copied into, because both release
 * what it holds. PageNum, BlockNum and LocationNum repeat the list counts and are refreshed after
 * a change. The last part converts between symbol ids and their text.
 */
#include "sheetmodel/engine/ModelRecords.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sheetmodel/engine/RecordLimits.h"

namespace {

// Copies a text into a fixed field, cut to the field's capacity less one.
void CopyText(char* dst, size_t capacity, const char* src) {
    if (!src) {
        dst[0] = '\0';
        return;
    }
    // With capacity 4, "ABCDE" becomes "ABC" and a terminator. The capacity must be at least 1,
    // and memmove allows the source to overlap the field.
    size_t n = strnlen(src, capacity - 1);
    memmove(dst, src, n);
    dst[n] = '\0';
}

// --- the ordered pointer list ---

bool ListAppend(ModelList* list, void* item) {
    // The capacity goes 4, 8, 16 and so on. On failure the list is unchanged and the caller still
    // owns the item, so it has to free it.
    if (list->Count >= list->Capacity) {
        int capacity = list->Capacity < 4 ? 4 : list->Capacity * 2;
        void** grown =
            static_cast<void**>(realloc(list->Items, sizeof(void*) * static_cast<size_t>(capacity)));
        // A failed realloc leaves the old array valid, which is why the result is checked before
        // it replaces Items.
        if (!grown)
            return false;
        list->Items = grown;
        list->Capacity = capacity;
    }
    list->Items[list->Count++] = item;
    return true;
}

// Null means either an index out of range or an empty entry; a caller that must tell them apart
// checks the range itself.
void* ListAt(const ModelList* list, int index) {
    if (index < 0 || index >= list->Count || !list->Items)
        return nullptr;
    return list->Items[index];
}

// Closes the gap and keeps the order: with 5 items, removing index 1 moves 3 pointers down. The
// index must be in range, and the caller frees the record beforehand because its pointer is lost
// here.
void ListUnlinkAt(ModelList* list, int index) {
    memmove(list->Items + index, list->Items + index + 1,
            sizeof(void*) * static_cast<size_t>(list->Count - index - 1));
    --list->Count;
}

// Frees only the pointer array. The records it points to must be freed first.
void ListRelease(ModelList* list) {
    free(list->Items);
    list->Items = nullptr;
    list->Count = 0;
    list->Capacity = 0;
}

// The memory is zeroed first, so a field that the init function doesn't set starts as zero.
template <typename T>
T* NewRecord(int (*init)(T*)) {
    T* record = static_cast<T*>(calloc(1, sizeof(T)));
    if (record)
        init(record);
    return record;
}

// --- pixel records held by instances ---

void FreeImageRecord(ImageRecord* record) {
    if (!record)
        return;
    free(record->data);
    free(record);
}

// Null comes back for a null source or when memory runs out. A source without usable pixels gives
// a record with width and height 0 instead.
ImageRecord* CloneImageRecord(const ImageRecord* src) {
    if (!src)
        return nullptr;
    auto* copy = static_cast<ImageRecord*>(calloc(1, sizeof(ImageRecord)));
    if (!copy)
        return nullptr;
    *copy = *src;
    // The struct copy took over the source's pixel pointer; it is cleared so that the two records
    // never own the same pixels.
    copy->data = nullptr;
    size_t bytes = sheetmodel::PixelBytes(src->width, src->height, src->channels);
    if (src->data && bytes > 0) {
        copy->data = static_cast<unsigned char*>(malloc(bytes));
        if (!copy->data) {
            free(copy);
            return nullptr;
        }
        memcpy(copy->data, src->data, bytes);
    } else {
        copy->width = copy->height = 0;
    }
    return copy;
}

// Each rectangle gets its initial values, so callers may leave entries unfilled. A count of 0 or
// less gives null, just like a failed allocation.
RectModel* NewRects(int64_t count) {
    if (count <= 0)
        return nullptr;
    auto* rects = static_cast<RectModel*>(malloc(sizeof(RectModel) * static_cast<size_t>(count)));
    if (rects)
        for (int64_t i = 0; i < count; ++i)
            RectModelInit(&rects[i]);
    return rects;
}

// A block with QuestionID 11 and QuestionNum 5 holds questions 11 to 15, not 16. An id below 1
// holds none. The sum is done in 64 bits so that a large id and count can't overflow.
bool HoldsQuestion(const BlockModel* block, int question) {
    return block->QuestionID >= 1 && question >= block->QuestionID &&
           static_cast<int64_t>(question) < static_cast<int64_t>(block->QuestionID) + block->QuestionNum;
}

// Returns the first block with this id. The index is written only on a match, so the caller must
// not use it after a null result.
BlockModel* FindBlock(const PageModel* page, int id, int* index = nullptr) {
    for (int i = 0; i < page->Blocks.Count; ++i) {
        auto* block = static_cast<BlockModel*>(page->Blocks.Items[i]);
        if (block && block->BlockID == id) {
            if (index)
                *index = i;
            return block;
        }
    }
    return nullptr;
}

LocationModel* FindLocation(const PageModel* page, int id, int* index = nullptr) {
    for (int i = 0; i < page->Locations.Count; ++i) {
        auto* location = static_cast<LocationModel*>(page->Locations.Items[i]);
        if (location && location->LocationID == id) {
            if (index)
                *index = i;
            return location;
        }
    }
    return nullptr;
}

// Returns the position of the first instance with this id, or -1; empty slots are passed over.
int FindInstanceIndex(const ExamPaperModel* model, int id) {
    if (!model->Instances)
        return -1;
    for (int i = 0; i < model->InstanceNum; ++i)
        if (model->Instances[i] && model->Instances[i]->InstanceID == id)
            return i;
    return -1;
}

int FindPageIndex(const ExamPaperInstance* instance, int id) {
    for (int i = 0; i < instance->Pages.Count; ++i) {
        auto* page = static_cast<PageModel*>(instance->Pages.Items[i]);
        if (page && page->PageID == id)
            return i;
    }
    return -1;
}

}  // namespace

namespace sheetmodel {

// The reference-image array carries its entry count in a hidden word before
// the entries, so that releasing it never reads past its end when pages were
// added or removed after it was built.
ImageRecord** NewRefImageArray(int entries) {
    if (entries <= 0)
        return nullptr;
    // For 6 entries this allocates one 8-byte word plus 6 pointers, zeroed so that the entries
    // start as null. The caller gets the address just after the word, so the array must be
    // released with FreeRefImageArray and not with free.
    auto* block = static_cast<int64_t*>(
        calloc(1, sizeof(int64_t) + sizeof(ImageRecord*) * static_cast<size_t>(entries)));
    if (!block)
        return nullptr;
    block[0] = entries;
    return reinterpret_cast<ImageRecord**>(block + 1);
}

// Steps back one word from the array to read the count, so it works only on arrays made by
// NewRefImageArray; null counts as 0.
int RefImageArrayCount(ImageRecord* const* array) {
    return array ? static_cast<int>(reinterpret_cast<const int64_t*>(array)[-1]) : 0;
}

void FreeRefImageArray(ImageRecord** array) {
    if (!array)
        return;
    int count = RefImageArrayCount(array);
    for (int i = 0; i < count; ++i)
        FreeImageRecord(array[i]);
    // The allocation begins one word before the entries, and free needs that address.
    free(reinterpret_cast<int64_t*>(array) - 1);
}

}  // namespace sheetmodel

extern "C" {

// ---------------------------------------------------------------- model

int ExamPaperModelInit(ExamPaperModel* model) {
    if (!model)
        return -1;
    // Overwrites the pointers without freeing them, so a model that holds instances goes through
    // ExamPaperModelFree instead. ID is left as it was.
    model->ExamPaperName[0] = '\0';
    model->Reserved1 = 0;
    model->InstanceNum = 0;
    model->Instances = nullptr;
    model->Reserved2 = 0;
    model->Description[0] = '\0';
    return 1;
}

// Frees what the model holds but not the model itself, which is empty and ready for use
// afterwards. Calling it twice does no harm.
int ExamPaperModelFree(ExamPaperModel* model) {
    if (!model)
        return -1;
    if (model->Instances) {
        for (int i = 0; i < model->InstanceNum; ++i) {
            if (model->Instances[i]) {
                ExamPaperInstanceFree(model->Instances[i]);
                free(model->Instances[i]);
            }
        }
        free(model->Instances);
    }
    model->Instances = nullptr;
    model->InstanceNum = 0;
    return ExamPaperModelInit(model);
}

// The target must be initialised, since its old contents are freed first. If the instance array
// can't be allocated the result is -2, with the names and ID already copied.
int ExamPaperModelCopy(ExamPaperModel* dst, const ExamPaperModel* src) {
    if (!dst || !src)
        return -1;
    if (dst == src)
        return 1;
    ExamPaperModelFree(dst);
    CopyText(dst->ExamPaperName, sizeof dst->ExamPaperName, src->ExamPaperName);
    CopyText(dst->Description, sizeof dst->Description, src->Description);
    dst->ID = src->ID;
    if (src->InstanceNum <= 0 || !src->Instances)
        return 1;
    dst->Instances = static_cast<ExamPaperInstance**>(
        calloc(static_cast<size_t>(src->InstanceNum), sizeof(ExamPaperInstance*)));
    if (!dst->Instances)
        return -2;
    dst->InstanceNum = src->InstanceNum;
    for (int i = 0; i < src->InstanceNum; ++i) {
        // An empty slot stays empty in the copy, as does one whose record can't be allocated, so
        // the indexes match those of the source.
        if (!src->Instances[i])
            continue;
        ExamPaperInstance* copy = NewRecord(ExamPaperInstanceInit);
        if (!copy)
            continue;
        ExamPaperInstanceCopy(copy, src->Instances[i], 1);
        dst->Instances[i] = copy;
    }
    return 1;
}

int ExamPaperModelSetUuid(ExamPaperModel* model, const ModelUuid* id) {
    if (!model || !id)
        return -1;
    model->ID = *id;
    return 1;
}

// Returns the new number of instances, so the new one is at that number less one. Its InstanceID
// is 0 until the caller sets it.
int ExamPaperModelAddBlankInstance(ExamPaperModel* model) {
    if (!model)
        return -1;
    ExamPaperInstance* instance = NewRecord(ExamPaperInstanceInit);
    if (!instance)
        return -2;
    auto** grown = static_cast<ExamPaperInstance**>(
        realloc(model->Instances, sizeof(ExamPaperInstance*) * static_cast<size_t>(model->InstanceNum + 1)));
    // The old array is still valid and still belongs to the model; only the new instance has to be
    // released.
    if (!grown) {
        free(instance);
        return -2;
    }
    CopyText(instance->ExamPaperName, sizeof instance->ExamPaperName, model->ExamPaperName);
    model->Instances = grown;
    model->Instances[model->InstanceNum++] = instance;
    return model->InstanceNum;
}

// Instances are matched by InstanceID: one with a known id is overwritten in place, any other is
// appended. Both ways return the number of instances, so the result alone doesn't tell which
// happened.
int ExamPaperModelAddInstance(ExamPaperModel* model, const ExamPaperInstance* instance) {
    if (!model || !instance)
        return -1;
    int existing = FindInstanceIndex(model, instance->InstanceID);
    if (existing >= 0) {
        ExamPaperInstanceCopy(model->Instances[existing], instance, 1);
        return model->InstanceNum;
    }
    if (ExamPaperModelAddBlankInstance(model) < 1)
        return -2;
    ExamPaperInstance* added = model->Instances[model->InstanceNum - 1];
    ExamPaperInstanceCopy(added, instance, 1);
    return model->InstanceNum;
}

ExamPaperInstance* ExamPaperModelGetInstanceAt(const ExamPaperModel* model, int index) {
    if (!model || !model->Instances || index < 0 || index >= model->InstanceNum)
        return nullptr;
    return model->Instances[index];
}

ExamPaperInstance* ExamPaperModelGetInstanceAtID(const ExamPaperModel* model, int id) {
    if (!model || id < 0)
        return nullptr;
    int index = FindInstanceIndex(model, id);
    return index >= 0 ? model->Instances[index] : nullptr;
}

// Later instances move down by one index, and pointers to the removed one become invalid. A bad
// index or an empty slot gives 0 and changes nothing.
int ExamPaperModelRemoveInstanceAt(ExamPaperModel* model, int index) {
    if (!model)
        return -1;
    if (!model->Instances || index < 0 || index >= model->InstanceNum || !model->Instances[index])
        return 0;
    ExamPaperInstanceFree(model->Instances[index]);
    free(model->Instances[index]);
    memmove(model->Instances + index, model->Instances + index + 1,
            sizeof(ExamPaperInstance*) * static_cast<size_t>(model->InstanceNum - index - 1));
    // Removing the last instance also frees the array, so the model is back to a null pointer with
    // a count of 0.
    if (--model->InstanceNum == 0) {
        free(model->Instances);
        model->Instances = nullptr;
    }
    return 1;
}

int ExamPaperModelRemoveInstanceAtID(ExamPaperModel* model, int id) {
    if (!model)
        return -1;
    int index = FindInstanceIndex(model, id);
    return index >= 0 ? ExamPaperModelRemoveInstanceAt(model, index) : 0;
}

// ---------------------------------------------------------------- instance

int ExamPaperInstanceInit(ExamPaperInstance* instance) {
    if (!instance)
        return -1;
    instance->InstanceID = 0;
    instance->ExamPaperName[0] = '\0';
    instance->Flag = 0;
    // The page list and image pointer are overwritten, not freed, so this suits new records or
    // ones already released by ExamPaperInstanceFree.
    instance->Pages = ModelList{nullptr, 0, 0};
    instance->PageNum = 0;
    instance->Reserved = 0;
    instance->RefImages = nullptr;
    instance->Description[0] = '\0';
    return 1;
}

int ExamPaperInstanceFree(ExamPaperInstance* instance) {
    if (!instance)
        return -1;
    for (int i = 0; i < instance->Pages.Count; ++i) {
        auto* page = static_cast<PageModel*>(instance->Pages.Items[i]);
        if (page) {
            PageModelFree(page);
            free(page);
        }
    }
    ListRelease(&instance->Pages);
    // The array knows its own length, so this doesn't depend on PageNum or on the pages that were
    // just freed.
    ExamPaperInstanceFreeRefImage(instance);
    return ExamPaperInstanceInit(instance);
}

// Replaces the target's contents with deep copies. Flag isn't copied and ends as 0, the value set
// when the target is freed.
int ExamPaperInstanceCopy(ExamPaperInstance* dst, const ExamPaperInstance* src, int withImages) {
    if (!dst || !src)
        return -1;
    if (dst == src)
        return 1;
    ExamPaperInstanceFree(dst);
    CopyText(dst->ExamPaperName, sizeof dst->ExamPaperName, src->ExamPaperName);
    CopyText(dst->Description, sizeof dst->Description, src->Description);
    dst->InstanceID = src->InstanceID;
    // Pages go through ExamPaperInstanceAddPage, which merges those with the same PageID, so the
    // target can end up with fewer pages than the source.
    for (int i = 0; i < src->Pages.Count; ++i)
        if (src->Pages.Items[i])
            ExamPaperInstanceAddPage(dst, static_cast<const PageModel*>(src->Pages.Items[i]));
    // Images are stored by page index and their second half starts at PageNum, so they are copied
    // only if both page counts agree.
    if (withImages && src->RefImages && dst->PageNum == src->PageNum) {
        // The source array may be shorter than its page count suggests. If it was built for 2
        // pages and there are now 3, min(6, 4) copies 4 entries and the other 2 stay null.
        int entries = std::min(2 * src->PageNum, sheetmodel::RefImageArrayCount(src->RefImages));
        dst->RefImages = sheetmodel::NewRefImageArray(2 * dst->PageNum);
        if (dst->RefImages)
            for (int i = 0; i < entries; ++i)
                dst->RefImages[i] = CloneImageRecord(src->RefImages[i]);
    }
    return 1;
}

int ExamPaperInstanceAddBlankPage(ExamPaperInstance* instance) {
    if (!instance)
        return -1;
    PageModel* page = NewRecord(PageModelInit);
    if (!page)
        return -2;
    if (!ListAppend(&instance->Pages, page)) {
        free(page);
        return -2;
    }
    // PageNum is taken from the list after each change so the two agree. The new page is the last
    // one, with PageID 0.
    instance->PageNum = instance->Pages.Count;
    return instance->PageNum;
}

int ExamPaperInstanceAddPage(ExamPaperInstance* instance, const PageModel* page) {
    if (!instance || !page)
        return -1;
    // A page with the same PageID is overwritten in place and the count stays the same; otherwise
    // a blank page is appended and filled.
    int existing = FindPageIndex(instance, page->PageID);
    if (existing >= 0) {
        PageModelCopy(static_cast<PageModel*>(instance->Pages.Items[existing]), page);
        return instance->PageNum;
    }
    if (ExamPaperInstanceAddBlankPage(instance) < 1)
        return -2;
    PageModelCopy(static_cast<PageModel*>(instance->Pages.Items[instance->Pages.Count - 1]), page);
    return instance->PageNum;
}

// Overwrites by position and doesn't compare PageID with the other pages, unlike
// ExamPaperInstanceAddPage. An index out of range gives -2.
int ExamPaperInstanceSetPage(ExamPaperInstance* instance, int index, const PageModel* page) {
    if (!instance || !page)
        return -1;
    auto* stored = static_cast<PageModel*>(ListAt(&instance->Pages, index));
    if (!stored)
        return -2;
    PageModelCopy(stored, page);
    return 1;
}

PageModel* ExamPaperInstanceGetPageAt(const ExamPaperInstance* instance, int index) {
    return instance ? static_cast<PageModel*>(ListAt(&instance->Pages, index)) : nullptr;
}

PageModel* ExamPaperInstanceGetPageAtID(const ExamPaperInstance* instance, int id) {
    if (!instance)
        return nullptr;
    int index = FindPageIndex(instance, id);
    return index >= 0 ? static_cast<PageModel*>(instance->Pages.Items[index]) : nullptr;
}

// Searches the pages in list order, and the first block whose question range holds the number
// wins.
BlockModel* ExamPaperInstanceGetBlockAtQuestionID(const ExamPaperInstance* instance, int question) {
    if (!instance)
        return nullptr;
    for (int i = 0; i < instance->Pages.Count; ++i) {
        auto* page = static_cast<const PageModel*>(instance->Pages.Items[i]);
        if (BlockModel* block = page ? PageModelGetBlockAtQuestionID(page, question) : nullptr)
            return block;
    }
    return nullptr;
}

int ExamPaperInstanceRemovePageAt(ExamPaperInstance* instance, int index) {
    if (!instance)
        return -1;
    auto* page = static_cast<PageModel*>(ListAt(&instance->Pages, index));
    // ListAt gives null for an empty entry too, so the range is tested on its own; an empty entry
    // within range is still taken out of the list.
    if (index < 0 || index >= instance->Pages.Count)
        return 0;
    if (page) {
        PageModelFree(page);
        free(page);
    }
    ListUnlinkAt(&instance->Pages, index);
    instance->PageNum = instance->Pages.Count;
    return 1;
}

int ExamPaperInstanceRemovePageAtID(ExamPaperInstance* instance, int id) {
    if (!instance)
        return -1;
    int index = FindPageIndex(instance, id);
    return index >= 0 ? ExamPaperInstanceRemovePageAt(instance, index) : 0;
}

// Name "Math" with id 3 gives "Math_3". Ids outside 1 to 26 become 0, so id 27 gives "Math_0". The
// title buffer must hold SM_TITLE_SIZE bytes, and stored images are named after this text.
int ExamPaperInstanceGetTitle(const ExamPaperInstance* instance, char* title) {
    if (!instance || !title)
        return -1;
    int id = instance->InstanceID >= 1 && instance->InstanceID <= 26 ? instance->InstanceID : 0;
    // The length is measured within the field, so a name without a terminator isn't read past its
    // end.
    int nameLength = static_cast<int>(strnlen(instance->ExamPaperName, sizeof instance->ExamPaperName - 1));
    snprintf(title, SM_TITLE_SIZE, "%.*s_%d", nameLength, instance->ExamPaperName, id);
    return 1;
}

// Compares addresses, not ids, so it finds only a page pointer obtained from this instance and not
// a copy of the page.
int ExamPaperInstanceGetPageIndex(const ExamPaperInstance* instance, const PageModel* page) {
    if (!instance)
        return -1;
    for (int i = 0; i < instance->Pages.Count; ++i)
        if (instance->Pages.Items[i] == page)
            return i;
    return -1;
}

int ExamPaperInstanceAttrUpdate(ExamPaperInstance* instance) {
    if (!instance)
        return -1;
    instance->Flag = instance->InstanceID;
    return 1;
}

ImageRecord* ExamPaperInstanceGetRefImage(const ExamPaperInstance* instance, int pageIndex, int selector) {
    if (!instance || !instance->RefImages || pageIndex < 0 || pageIndex >= instance->PageNum)
        return nullptr;
    // Selector 1 picks the second half of the array. With 4 pages, page index 1 gives entry 5 for
    // selector 1 and entry 1 for other values.
    int entry = selector == 1 ? instance->PageNum + pageIndex : pageIndex;
    // Pages added after the array was built can push the entry past its end, so the stored length
    // is checked as well.
    if (entry >= sheetmodel::RefImageArrayCount(instance->RefImages))
        return nullptr;
    return instance->RefImages[entry];
}

int ExamPaperInstanceFreeRefImage(ExamPaperInstance* instance) {
    if (!instance)
        return -1;
    sheetmodel::FreeRefImageArray(instance->RefImages);
    // Clearing the pointer lets a later free or copy of the instance run without releasing the
    // array twice.
    instance->RefImages = nullptr;
    return 1;
}

// ---------------------------------------------------------------- page

int PageModelInit(PageModel* page) {
    if (!page)
        return -1;
    // As with the other init functions, list pointers are overwritten without being freed.
    page->PageID = 0;
    page->ImageFileName[0] = '\0';
    page->Blocks = ModelList{nullptr, 0, 0};
    page->BlockNum = 0;
    page->PageLocationType = 0;
    page->Locations = ModelList{nullptr, 0, 0};
    page->LocationNum = 0;
    page->OffsetX = 0;
    page->OffsetY = 0;
    return 1;
}

int PageModelFree(PageModel* page) {
    if (!page)
        return -1;
    for (int i = 0; i < page->Blocks.Count; ++i) {
        auto* block = static_cast<BlockModel*>(page->Blocks.Items[i]);
        if (block) {
            BlockModelFree(block);
            free(block);
        }
    }
    for (int i = 0; i < page->Locations.Count; ++i) {
        auto* location = static_cast<LocationModel*>(page->Locations.Items[i]);
        if (location) {
            LocationModelFree(location);
            free(location);
        }
    }
    // The lists are released only after their records, which can't be reached any more once the
    // pointer arrays are gone.
    ListRelease(&page->Blocks);
    ListRelease(&page->Locations);
    return PageModelInit(page);
}

// Replaces the whole target page with deep copies of the blocks and locations. Empty entries and
// records that can't be allocated are left out, so positions can differ from the source.
int PageModelCopy(PageModel* dst, const PageModel* src) {
    if (!dst || !src)
        return -1;
    if (dst == src)
        return 1;
    PageModelFree(dst);
    dst->PageID = src->PageID;
    CopyText(dst->ImageFileName, sizeof dst->ImageFileName, src->ImageFileName);
    dst->PageLocationType = src->PageLocationType;
    dst->OffsetX = src->OffsetX;
    dst->OffsetY = src->OffsetY;
    for (int i = 0; i < src->Locations.Count; ++i) {
        auto* from = static_cast<const LocationModel*>(src->Locations.Items[i]);
        LocationModel* copy = from ? NewRecord(LocationModelInit) : nullptr;
        if (!copy)
            continue;
        LocationModelCopy(copy, from);
        // The list didn't take the record, so it still belongs to this function and is freed with
        // its contents.
        if (!ListAppend(&dst->Locations, copy)) {
            LocationModelFree(copy);
            free(copy);
        }
    }
    for (int i = 0; i < src->Blocks.Count; ++i) {
        auto* from = static_cast<const BlockModel*>(src->Blocks.Items[i]);
        BlockModel* copy = from ? NewRecord(BlockModelInit) : nullptr;
        if (!copy)
            continue;
        BlockModelCopy(copy, from);
        if (!ListAppend(&dst->Blocks, copy)) {
            BlockModelFree(copy);
            free(copy);
        }
    }
    // Counted from the target's own lists, since entries of the source may have been skipped.
    dst->LocationNum = dst->Locations.Count;
    dst->BlockNum = dst->Blocks.Count;
    return 1;
}

// Copies first and appends afterwards, so the page doesn't hold a half-filled block; on failure
// the page is unchanged.
static int AppendBlockCopy(PageModel* page, const BlockModel* block) {
    BlockModel* copy = NewRecord(BlockModelInit);
    if (!copy)
        return -2;
    BlockModelCopy(copy, block);
    if (!ListAppend(&page->Blocks, copy)) {
        BlockModelFree(copy);
        free(copy);
        return -2;
    }
    page->BlockNum = page->Blocks.Count;
    return 1;
}

// A block with the same BlockID is fully replaced, including its options and pixels. The result is
// the number of blocks on the page.
int PageModelAddBlock(PageModel* page, const BlockModel* block) {
    if (!page || !block)
        return -1;
    if (BlockModel* existing = FindBlock(page, block->BlockID))
        BlockModelCopy(existing, block);
    else if (AppendBlockCopy(page, block) < 1)
        return -2;
    return page->BlockNum;
}

// Returns 1 for a new block and 2 for an existing one, not the block count.
int PageModelAddBlock2(PageModel* page, const BlockModel* block) {
    if (!page || !block)
        return -1;
    if (BlockModel* existing = FindBlock(page, block->BlockID)) {
        // If the question and option counts match, only the attributes change and the stored
        // options and pixels survive. Otherwise the options no longer fit and the block is copied
        // in full.
        if (BlockModelModifyAttr(existing, block) != 1)
            BlockModelCopy(existing, block);
        return 2;
    }
    return AppendBlockCopy(page, block) < 1 ? -2 : 1;
}

// The result 1 tells that a block with this id exists, and 0 that it doesn't or that an argument
// is null.
int PageModelModifyBlockAttr(PageModel* page, const BlockModel* block) {
    if (!page || !block)
        return 0;
    BlockModel* existing = FindBlock(page, block->BlockID);
    if (!existing)
        return 0;
    BlockModelModifyAttr(existing, block);
    return 1;
}

// Same rule as PageModelAddBlock: a known LocationID is overwritten, a new one appended, and the
// number of locations is returned.
int PageModelAddLocation(PageModel* page, const LocationModel* location) {
    if (!page || !location)
        return -1;
    if (LocationModel* existing = FindLocation(page, location->LocationID)) {
        LocationModelCopy(existing, location);
        return page->LocationNum;
    }
    LocationModel* copy = NewRecord(LocationModelInit);
    if (!copy)
        return -2;
    LocationModelCopy(copy, location);
    if (!ListAppend(&page->Locations, copy)) {
        LocationModelFree(copy);
        free(copy);
        return -2;
    }
    page->LocationNum = page->Locations.Count;
    return page->LocationNum;
}

// Turns a block into a location with the block's id and edges. More than one option gives one
// rectangle per option; otherwise a single rectangle covers the whole block and carries its mean
// colour.
int PageModelAddLocationBlock(PageModel* page, const BlockModel* block) {
    if (!page || !block)
        return -1;
    LocationModel mark;
    // The mark lives on the stack with undefined contents, and both the copy and the free below
    // rely on its pointer and count being set.
    LocationModelInit(&mark);
    mark.LocationID = block->BlockID;
    mark.LocationType = 0;
    mark.Left = block->Left;
    mark.Top = block->Top;
    // The edges are inclusive: Left 10 and Width 5 give Right 14.
    mark.Right = block->Left + block->Width - 1;
    mark.Bottom = block->Top + block->Height - 1;
    int64_t options = sheetmodel::OptionCount(block);
    if (options > 1) {
        mark.Rects = NewRects(options);
        if (mark.Rects) {
            mark.RectNum = static_cast<int>(options);
            for (int64_t i = 0; i < options; ++i) {
                if (block->Options)
                    mark.Rects[i] = block->Options[i];
                // Set after the option is copied, because that copy overwrites the whole rectangle
                // with its owner id.
                mark.Rects[i].OwnerID = mark.LocationID;
            }
        }
    } else {
        mark.Rects = NewRects(1);
        if (mark.Rects) {
            mark.RectNum = 1;
            RectModel& rect = mark.Rects[0];
            rect.Left = mark.Left;
            rect.Top = mark.Top;
            rect.Right = mark.Right;
            rect.Bottom = mark.Bottom;
            rect.OwnerID = mark.LocationID;
            rect.Data = sheetmodel::PackColour(block->MeanR, block->MeanG, block->MeanB);
        }
    }
    int result = PageModelAddLocation(page, &mark);
    // The page holds its own copy by now, so the rectangles of the mark are freed whether or not
    // the add succeeded.
    LocationModelFree(&mark);
    return result;
}

BlockModel* PageModelGetBlockAt(const PageModel* page, int index) {
    return page ? static_cast<BlockModel*>(ListAt(&page->Blocks, index)) : nullptr;
}

LocationModel* PageModelGetLocationAt(const PageModel* page, int index) {
    return page ? static_cast<LocationModel*>(ListAt(&page->Locations, index)) : nullptr;
}

// Id 0 is looked up as usual; negative ids are refused.
BlockModel* PageModelGetBlockAtID(const PageModel* page, int id) {
    return page && id >= 0 ? FindBlock(page, id) : nullptr;
}

LocationModel* PageModelGetLocationAtID(const PageModel* page, int id) {
    return page && id >= 0 ? FindLocation(page, id) : nullptr;
}

// Where question ranges overlap, the first block in list order is returned.
BlockModel* PageModelGetBlockAtQuestionID(const PageModel* page, int question) {
    if (!page)
        return nullptr;
    for (int i = 0; i < page->Blocks.Count; ++i) {
        auto* block = static_cast<BlockModel*>(page->Blocks.Items[i]);
        if (block && HoldsQuestion(block, question))
            return block;
    }
    return nullptr;
}

// Later blocks move down by one index, so a loop that removes blocks by index should run from the
// end. An empty entry is removed as well.
int PageModelRemoveBlockAt(PageModel* page, int index) {
    if (!page)
        return -1;
    if (index < 0 || index >= page->Blocks.Count)
        return 0;
    auto* block = static_cast<BlockModel*>(page->Blocks.Items[index]);
    if (block) {
        BlockModelFree(block);
        free(block);
    }
    ListUnlinkAt(&page->Blocks, index);
    page->BlockNum = page->Blocks.Count;
    return 1;
}

int PageModelRemoveLocationAt(PageModel* page, int index) {
    if (!page)
        return -1;
    if (index < 0 || index >= page->Locations.Count)
        return 0;
    auto* location = static_cast<LocationModel*>(page->Locations.Items[index]);
    if (location) {
        LocationModelFree(location);
        free(location);
    }
    ListUnlinkAt(&page->Locations, index);
    page->LocationNum = page->Locations.Count;
    return 1;
}

// FindBlock supplies the index along with the match, so the removal doesn't search again. An
// unknown id gives 0.
int PageModelRemoveBlockAtID(PageModel* page, int id) {
    if (!page || id < 0)
        return 0;
    int index = -1;
    return FindBlock(page, id, &index) ? PageModelRemoveBlockAt(page, index) : 0;
}

int PageModelRemoveLocationAtID(PageModel* page, int id) {
    if (!page || id < 0)
        return 0;
    int index = -1;
    return FindLocation(page, id, &index) ? PageModelRemoveLocationAt(page, index) : 0;
}

// Shifts the blocks and locations together so that they keep their places relative to each other.
// Empty entries are fine, as both move functions return early on null.
int PageModelMove(PageModel* page, int dx, int dy) {
    if (!page)
        return -1;
    if (dx == 0 && dy == 0)
        return 1;
    for (int i = 0; i < page->Blocks.Count; ++i)
        BlockModelMove(static_cast<BlockModel*>(page->Blocks.Items[i]), dx, dy);
    for (int i = 0; i < page->Locations.Count; ++i)
        LocationModelMove(static_cast<LocationModel*>(page->Locations.Items[i]), dx, dy);
    // The offsets add up the moves: a shift by 5 and then by -2 leaves 3.
    page->OffsetX += dx;
    page->OffsetY += dy;
    return 1;
}

int PageModelGetBorderRect(const PageModel* page, int* left, int* top, int* right, int* bottom) {
    if (!page || !left || !top || !right || !bottom)
        return -1;
    // The start values lose against real coordinates. A page without blocks or locations returns
    // them unchanged, as 10000, 10000, -1, -1, so a right edge below the left one means there is
    // nothing on the page.
    int l = 10000, t = 10000, r = -1, b = -1;
    for (int i = 0; i < page->Blocks.Count; ++i) {
        auto* block = static_cast<const BlockModel*>(page->Blocks.Items[i]);
        if (!block)
            continue;
        l = std::min(l, block->Left);
        t = std::min(t, block->Top);
        // Blocks store a size and locations an inclusive edge, hence the 1 taken off: Left 100 and
        // Width 50 reach to 149.
        r = std::max(r, block->Left + block->Width - 1);
        b = std::max(b, block->Top + block->Height - 1);
    }
    for (int i = 0; i < page->Locations.Count; ++i) {
        auto* location = static_cast<const LocationModel*>(page->Locations.Items[i]);
        if (!location)
            continue;
        l = std::min(l, location->Left);
        t = std::min(t, location->Top);
        r = std::max(r, location->Right);
        b = std::max(b, location->Bottom);
    }
    *left = l;
    *top = t;
    *right = r;
    *bottom = b;
    return 1;
}

// ---------------------------------------------------------------- block

int BlockModelInit(BlockModel* block) {
    if (!block)
        return -1;
    // Also clears the option and pixel pointers without freeing them, so a block that owns either
    // must go through BlockModelFree.
    memset(block, 0, sizeof *block);
    block->ImageChannels = 3;
    return 1;
}

int BlockModelFree(BlockModel* block) {
    if (!block)
        return -1;
    free(block->Options);
    free(block->ImageData);
    return BlockModelInit(block);
}

// Copies the whole struct and then gives the target its own options and pixels. The target's old
// buffers are freed first, so it must have been initialised.
int BlockModelCopy(BlockModel* dst, const BlockModel* src) {
    if (!dst || !src)
        return -1;
    if (dst == src)
        return 1;
    free(dst->Options);
    free(dst->ImageData);
    *dst = *src;
    // The source text may fill its field without a terminator, so the copy gets one.
    dst->FunctionTypeName[sizeof dst->FunctionTypeName - 1] = '\0';
    dst->ResultText[sizeof dst->ResultText - 1] = '\0';
    // These pointers still refer to the source's buffers after the struct copy. Left in place,
    // both blocks would free the same memory.
    dst->Options = nullptr;
    dst->ImageData = nullptr;
    size_t imageBytes = sheetmodel::PixelBytes(src->ImageWidth, src->ImageHeight, src->ImageChannels);
    if (src->ImageData && imageBytes > 0) {
        dst->ImageData = static_cast<unsigned char*>(malloc(imageBytes));
        if (dst->ImageData)
            memcpy(dst->ImageData, src->ImageData, imageBytes);
    }
    // Without pixels the size must be 0, so that no reader relies on data that isn't there. The
    // channel count goes back to 3 if the source had pixels that weren't copied, and otherwise
    // stays as in the source.
    if (!dst->ImageData) {
        dst->ImageWidth = dst->ImageHeight = 0;
        dst->ImageChannels = src->ImageData ? 3 : src->ImageChannels;
    }
    int64_t options = sheetmodel::OptionCount(src);
    if (options > 0) {
        // If the source has an option count but no option array, the target still gets rectangles
        // with their initial values.
        dst->Options = NewRects(options);
        if (dst->Options && src->Options)
            memcpy(dst->Options, src->Options, sizeof(RectModel) * static_cast<size_t>(options));
    }
    return 1;
}

// Copies layout and type fields but leaves the options, pixels and result text alone. Both counts
// must match, because the options kept in the target are laid out for them; on a mismatch nothing
// is written and the result is 0.
int BlockModelModifyAttr(BlockModel* dst, const BlockModel* src) {
    if (!dst || !src || dst->QuestionNum != src->QuestionNum || dst->OptionNum != src->OptionNum)
        return 0;
    dst->Left = src->Left;
    dst->Top = src->Top;
    dst->Width = src->Width;
    dst->Height = src->Height;
    dst->BlockID = src->BlockID;
    dst->Page = src->Page;
    dst->QuestionID = src->QuestionID;
    dst->Function = src->Function;
    dst->Content = src->Content;
    dst->OMRSymbol = src->OMRSymbol;
    dst->QuestionNumPerLine = src->QuestionNumPerLine;
    dst->QuestionAlignment = src->QuestionAlignment;
    dst->OptionAlignment = src->OptionAlignment;
    dst->FillType = src->FillType;
    dst->LocationType = src->LocationType;
    dst->LocRectNum = src->LocRectNum;
    dst->BinarizeType = src->BinarizeType;
    CopyText(dst->FunctionTypeName, sizeof dst->FunctionTypeName, src->FunctionTypeName);
    dst->SingleMark = src->SingleMark;
    return 1;
}

int BlockModelAttrUpdate(BlockModel* block) {
    if (!block)
        return 0;
    // SingleMark becomes 1 for Function 0 and for 2 to 7. Function 1 and values outside 0 to 7
    // give 0.
    switch (block->Function) {
        case 0:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            block->SingleMark = 1;
            break;
        default:
            block->SingleMark = 0;
    }
    return 1;
}

int BlockModelMove(BlockModel* block, int dx, int dy) {
    if (!block)
        return -1;
    if (dx == 0 && dy == 0)
        return 1;
    block->Left += dx;
    block->Top += dy;
    block->OffsetX += dx;
    block->OffsetY += dy;
    // The count comes from the block's fields and can be above 0 without an array, so a null
    // pointer is treated as no options.
    int64_t options = block->Options ? sheetmodel::OptionCount(block) : 0;
    for (int64_t i = 0; i < options; ++i) {
        block->Options[i].Left += dx;
        block->Options[i].Right += dx;
        block->Options[i].Top += dy;
        block->Options[i].Bottom += dy;
    }
    return 1;
}

// ---------------------------------------------------------------- location, rectangle, box

int LocationModelInit(LocationModel* location) {
    if (!location)
        return -1;
    memset(location, 0, sizeof *location);
    return 1;
}

int LocationModelFree(LocationModel* location) {
    if (!location)
        return -1;
    free(location->Rects);
    // Resets the pointer and count after the free, so the location can be reused or freed again.
    return LocationModelInit(location);
}

int LocationModelCopy(LocationModel* dst, const LocationModel* src) {
    if (!dst || !src)
        return -1;
    if (dst == src)
        return 1;
    free(dst->Rects);
    *dst = *src;
    // Still the source's array at this point; the target gets its own one below.
    dst->Rects = nullptr;
    int64_t count = sheetmodel::RectCount(src);
    if (count > 0) {
        dst->Rects = NewRects(count);
        if (dst->Rects && src->Rects)
            memcpy(dst->Rects, src->Rects, sizeof(RectModel) * static_cast<size_t>(count));
    }
    // Keeps count and pointer in step: without an array, RectNum must not announce rectangles to
    // read.
    if (!dst->Rects)
        dst->RectNum = 0;
    return 1;
}

// Moves both edges by the same amount, so sizes don't change, and takes the inner rectangles
// along.
int LocationModelMove(LocationModel* location, int dx, int dy) {
    if (!location)
        return -1;
    if (dx == 0 && dy == 0)
        return 1;
    location->Left += dx;
    location->Right += dx;
    location->Top += dy;
    location->Bottom += dy;
    int64_t count = location->Rects ? sheetmodel::RectCount(location) : 0;
    for (int64_t i = 0; i < count; ++i) {
        location->Rects[i].Left += dx;
        location->Rects[i].Right += dx;
        location->Rects[i].Top += dy;
        location->Rects[i].Bottom += dy;
    }
    return 1;
}

void RectModelInit(RectModel* rect) {
    if (!rect)
        return;
    memset(rect, 0, sizeof *rect);
    // These three fields start at -1 because 0 can't stand for unset in them; the others start at
    // 0.
    rect->OwnerID = -1;
    rect->Mark = -1;
    rect->KeyFlag = -1;
}

// A rectangle owns no memory, which is also why arrays of them are copied with a plain memcpy.
void RectModelFree(RectModel*) {}

int RectModelCopy(RectModel* dst, const RectModel* src) {
    if (!dst || !src)
        return -1;
    *dst = *src;
    return 1;
}

void BoxAttributeInit(BoxAttribute* box) {
    if (!box)
        return;
    memset(box, 0, sizeof *box);
    box->Values[1] = -1;
}

int BoxAttributeCopy(BoxAttribute* dst, const BoxAttribute* src) {
    if (!dst || !src)
        return -1;
    *dst = *src;
    return 1;
}

// ---------------------------------------------------------------- symbols

int SymbolCharToSymbolID(char* text) {
    if (!text)
        return -1;
    // Read as unsigned so that bytes above 127 don't turn negative; they fall through to the
    // unknown case.
    unsigned char first = static_cast<unsigned char>(text[0]);
    // The 1 added keeps the number 0 apart from SYMBOL_NUMBER_BASE itself, which
    // SymbolIDToSymbolChar answers with the ordinal.
    if (first >= '0' && first <= '9')
        return SYMBOL_NUMBER_BASE + 1 + sheetmodel::LeadingNumber(text);
    // 'A' is 65 and gives 101, 'Z' gives 126. Lower case below runs from 201 for 'a' to 226 for
    // 'z'.
    if (first >= 'A' && first <= 'Z')
        return first + 36;
    if (first >= 'a' && first <= 'z')
        return first + 104;
    // An unknown character also empties the caller's text, so the buffer must be writable.
    text[0] = '\0';
    return 0;
}

// A base id means a running symbol chosen by the ordinal, while other known ids name one fixed
// symbol and ignore it. The text is emptied first, so a result of 0 leaves an empty string.
int SymbolIDToSymbolChar(int id, int ordinal, char* text) {
    if (!text)
        return -1;
    text[0] = '\0';
    if (id == SYMBOL_NUMBER_BASE) {
        if (ordinal < 1)
            return 0;
        // Twelve bytes hold the longest int, "-2147483648", and its terminator, so the caller's
        // buffer must have that size.
        snprintf(text, 12, "%d", ordinal);
        return 1;
    }
    if (id > SYMBOL_NUMBER_BASE) {
        // Undoes the offset added in SymbolCharToSymbolID: id 1006 gives "5".
        snprintf(text, 12, "%d", id - 1001);
        return 1;
    }
    if (id == SYMBOL_UPPER_BASE || id == SYMBOL_LOWER_BASE) {
        if (ordinal < 1)
            return 0;
        // Ordinal 3 gives 64 + 3 = 67, 'C', for the upper base and 96 + 3 = 99, 'c', for the lower
        // one.
        text[0] = static_cast<char>((id == SYMBOL_UPPER_BASE ? 64 : 96) + ordinal);
        text[1] = '\0';
        return 1;
    }
    // The inverse of the letter ids: 101 - 36 = 65 is 'A' and 201 - 104 = 97 is 'a'.
    if ((id >= 101 && id <= 126) || (id >= 201 && id <= 226)) {
        text[0] = static_cast<char>(id < 200 ? id - 36 : id - 104);
        text[1] = '\0';
        return 1;
    }
    return 0;
}

}  // extern "C"
