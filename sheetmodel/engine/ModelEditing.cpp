// The editing interface: instances, pages, and the blocks and location marks
// of the working page (the stored active page, else the temporary page).
#include <cstring>
#include <string>

#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/PageQueries.h"
#include "sheetmodel/engine/Plintor.h"
#include "sheetmodel/engine/RecordLimits.h"

using namespace sheetmodel;

namespace {

// Highest ids accepted; 0 is valid too, so there are 28 instance ids and 21 page ids.
constexpr int kMaxInstanceId = 27;
constexpr int kMaxPageId = 20;

// Empties the page's content but keeps the struct, which the engine goes on using as its temporary
// page.
void ClearTempPage() {
    if (Engine().tempPage)
        PageModelFree(Engine().tempPage.get());
}

void SetTempPageId(int id) {
    if (Engine().tempPage)
        Engine().tempPage->PageID = id;
}

void PutRect(int* out, int left, int top, int right, int bottom) {
    out[0] = left;
    out[1] = top;
    out[2] = right;
    out[3] = bottom;
}

// Writes the ids of the present ones of `count` items, `at(i)` each, into
// `ids`, at most `capacity`; returns how many.
template <typename At, typename Item>
int PutIds(int* ids, int capacity, int count, At at, int Item::*id) {
    // Missing items are skipped and the ids written close together, so a position in `ids` need
    // not equal the item's index. Use the ids, not the positions, to select something afterwards.
    if (!ids || capacity < 1)
        return 0;
    int written = 0;
    for (int i = 0; i < count && written < capacity; ++i)
        if (const Item* item = at(i))
            ids[written++] = item->*id;
    return written;
}

// Visits the options in block order until `visit` returns false, which then ends the walk over all
// blocks and not just the current one. `page` must not be null.
template <typename Visit>
void ForEachOption(const PageModel* page, Visit visit) {
    for (int i = 0; i < page->Blocks.Count; ++i) {
        const BlockModel* block = PageModelGetBlockAt(page, i);
        int64_t n = block && block->Options ? OptionCount(block) : 0;
        for (int64_t o = 0; o < n; ++o)
            if (!visit(block->Options[o]))
                return;
    }
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- instances

int ME_CreateNewExamPaperInstance(int instanceId) {
    // Returns the index of the instance, not its id, or -1 on failure.
    if (instanceId < 0 || instanceId > kMaxInstanceId)
        return -1;
    EngineState& e = Engine();
    // The first instance brings the model into being, so callers need not create one beforehand.
    if (!e.model && ME_CreateExamPaperModel() != 1)
        return -1;
    // An id already present is selected again instead of added twice, since lookups by id stop at
    // the first match.
    if (ExamPaperModelGetInstanceAtID(e.model.get(), instanceId))
        return ME_SelectActiveInstanceID(instanceId);
    if (ExamPaperModelAddBlankInstance(e.model.get()) < 1)
        return -1;
    // The added instance is taken to be the last one. It becomes active by index alone, without
    // ME_SelectActiveInstance, so the temporary page is not reloaded here.
    int index = e.model->InstanceNum - 1;
    e.model->Instances[index]->InstanceID = instanceId;
    e.activeInstance = index;
    return index;
}

int ME_GetInstanceNum(void) {
    return Engine().model ? Engine().model->InstanceNum : 0;
}

int ME_GetInstanceIDList(int* ids, int capacity) {
    ExamPaperModel* model = Engine().model.get();
    if (!model)
        return 0;
    return PutIds(
        ids, capacity, model->InstanceNum, [&](int i) { return ExamPaperModelGetInstanceAt(model, i); },
        &ExamPaperInstance::InstanceID);
}

int ME_SelectActiveInstance(int index) {
    EngineState& e = Engine();
    if (!e.model || !ExamPaperModelGetInstanceAt(e.model.get(), index)) {
        // A bad index does not keep the earlier selection: no instance is active afterwards.
        e.activeInstance = -1;
        return -1;
    }
    int previous = e.activeInstance;
    e.activeInstance = index;
    // The same page index is looked up in the new instance, which reloads the temporary page or
    // clears it if there is no such page. Selecting the instance that is already active skips
    // this, so unsaved edits on the temporary page survive.
    if (previous != index)
        ME_SelectActivePage(e.activePage);
    return index;
}

int ME_SelectActiveInstanceID(int instanceId) {
    EngineState& e = Engine();
    for (int i = 0; e.model && i < e.model->InstanceNum; ++i) {
        const ExamPaperInstance* instance = ExamPaperModelGetInstanceAt(e.model.get(), i);
        if (instance && instance->InstanceID == instanceId)
            return ME_SelectActiveInstance(i);
    }
    // An unknown id also ends the current selection. The page index stays as it was.
    e.activeInstance = -1;
    return -1;
}

int ME_RemoveInstanceAtID(int instanceId) {
    EngineState& e = Engine();
    if (!e.model)
        return 0;
    for (int i = 0; i < e.model->InstanceNum; ++i) {
        const ExamPaperInstance* instance = ExamPaperModelGetInstanceAt(e.model.get(), i);
        if (!instance || instance->InstanceID != instanceId)
            continue;
        ExamPaperModelRemoveInstanceAt(e.model.get(), i);
        // The temporary page may hold a copy of a page from the removed instance, so it is emptied
        // and no page stays selected. Removing another instance leaves the temporary page alone.
        if (i == e.activeInstance) {
            ClearTempPage();
            e.activePage = -1;
        }
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- pages

int ME_CreateNewPage(int pageId) {
    EngineState& e = Engine();
    ExamPaperInstance* instance = ActiveInstance();
    if (pageId < 0 || pageId > kMaxPageId || !instance)
        return -1;
    // A page with this id is only made active; it is not copied into the temporary page as
    // ME_SelectActivePage would do.
    for (int i = 0; i < instance->PageNum; ++i) {
        const PageModel* page = ExamPaperInstanceGetPageAt(instance, i);
        if (page && page->PageID == pageId) {
            e.activePage = i;
            return i;
        }
    }
    if (ExamPaperInstanceAddBlankPage(instance) < 1)
        return -1;
    int index = instance->PageNum - 1;
    ExamPaperInstanceGetPageAt(instance, index)->PageID = pageId;
    e.activePage = index;
    // The temporary page takes the new id but keeps its content, so what was drawn on it can then
    // be stored with ME_UpdateNewPage.
    SetTempPageId(pageId);
    return index;
}

int ME_UpdateNewPage(void) {
    EngineState& e = Engine();
    ExamPaperInstance* instance = ActiveInstance();
    if (!instance || !e.tempPage)
        return -1;
    // Stores the temporary page in the model: over the active page if there is one, else as an
    // added page that becomes the active one. ME_RestoreTempPageData copies the other way.
    if (ExamPaperInstanceGetPageAt(instance, e.activePage)) {
        ExamPaperInstanceSetPage(instance, e.activePage, e.tempPage.get());
    } else {
        if (ExamPaperInstanceAddPage(instance, e.tempPage.get()) < 1)
            return -1;
        e.activePage = instance->PageNum - 1;
    }
    return 1;
}

int ME_GetPageNum(void) {
    ExamPaperInstance* instance = ActiveInstance();
    return instance ? instance->PageNum : 0;
}

int ME_GetPageIDList(int* ids, int capacity) {
    ExamPaperInstance* instance = ActiveInstance();
    if (!instance)
        return 0;
    return PutIds(
        ids, capacity, instance->PageNum, [&](int i) { return ExamPaperInstanceGetPageAt(instance, i); },
        &PageModel::PageID);
}

int ME_SelectActivePage(int index) {
    EngineState& e = Engine();
    // Shared by the failing paths. The temporary page is emptied only if a stored page was active;
    // with no active page its content may be a drawing not yet stored, so that stays and just the
    // id goes back to 0.
    auto reset = [&](bool instanceToo) {
        if (instanceToo)
            e.activeInstance = -1;
        if (e.activePage >= 0)
            ClearTempPage();
        SetTempPageId(0);
        e.activePage = -1;
    };
    if (!e.model) {
        reset(true);
        return -1;
    }
    ExamPaperInstance* instance = ActiveInstance();
    if (!instance) {
        reset(true);
        // A model without an active instance gives 0, which equals the index of a first page, so
        // the result alone does not prove that a page was selected.
        return 0;
    }
    PageModel* page = ExamPaperInstanceGetPageAt(instance, index);
    if (!page) {
        reset(false);
        return -1;
    }
    // Edits made on the temporary page and not stored with ME_UpdateNewPage are lost here, as the
    // copy replaces them.
    e.activePage = index;
    if (e.tempPage)
        PageModelCopy(e.tempPage.get(), page);  // releases the temporary page's records first
    return index;
}

int ME_SelectActivePageID(int pageId) {
    EngineState& e = Engine();
    ExamPaperInstance* instance = ActiveInstance();
    if (e.model && instance) {
        for (int i = 0; i < instance->PageNum; ++i) {
            const PageModel* page = ExamPaperInstanceGetPageAt(instance, i);
            // The first page with the id is chosen, and ME_SelectActivePage does the loading.
            if (page && page->PageID == pageId)
                return ME_SelectActivePage(i);
        }
    }
    if (e.activePage >= 0)
        ClearTempPage();
    // With no such page the temporary page takes the id asked for, where a failed
    // ME_SelectActivePage sets it to 0.
    SetTempPageId(pageId);
    e.activePage = -1;
    if (!e.model || !instance)
        e.activeInstance = -1;
    return -1;
}

int ME_RestoreTempPageData(void) {
    EngineState& e = Engine();
    PageModel* stored = StoredActivePage();
    if (!stored || !e.tempPage)
        return -1;
    // Throws away the edits on the temporary page and starts again from the stored one. Without a
    // stored active page nothing changes and the result is -1.
    PageModelCopy(e.tempPage.get(), stored);
    return 1;
}

int ME_ResetActivePage(void) {
    PageModel* page = WorkingPage();
    if (!page)
        return -1;
    // Clears what processing a sheet leaves behind, the offsets and the option marks, while the
    // blocks, options and location marks stay in place.
    page->OffsetX = 0;
    page->OffsetY = 0;
    for (int i = 0; i < page->Blocks.Count; ++i) {
        BlockModel* block = PageModelGetBlockAt(page, i);
        int64_t n = block && block->Options ? OptionCount(block) : 0;
        for (int64_t o = 0; o < n; ++o)
            block->Options[o].Mark = 0;
    }
    return 1;
}

int ME_IsActivePageEmpty(void) {
    const PageModel* page = WorkingPage();
    // No working page counts as empty, so a result of 1 does not mean that a page exists.
    if (!page)
        return 1;
    if (page->BlockNum > 0)
        return 0;
    return page->LocationNum > 0 ? 0 : 1;
}

int ME_SetActivePageID(int pageId) {
    PageModel* page = WorkingPage();
    // The same range as in ME_CreateNewPage, but other pages are not searched for the id. If two
    // pages share one, ME_SelectActivePageID finds the first.
    if (!page || pageId < 0 || pageId > kMaxPageId)
        return -1;
    page->PageID = pageId;
    return 1;
}

int ME_SetActivePageLocType(int type) {
    PageModel* page = WorkingPage();
    if (!page)
        return -1;
    page->PageLocationType = type;
    return 1;
}

int ME_GetLocTypeOfActivePage(void) {
    const PageModel* page = WorkingPage();
    // 2 is the answer when there is no page, so it can also be a page's real type.
    return page ? page->PageLocationType : 2;
}

int ME_RemoveActivePage(void) {
    EngineState& e = Engine();
    if (!e.model)
        return 0;
    ExamPaperInstance* instance = ActiveInstance();
    // With no instance to remove from, the temporary page is still emptied, and -1 tells this
    // apart from the 0 given when there is no model.
    if (!instance) {
        ClearTempPage();
        return -1;
    }
    return ExamPaperInstanceRemovePageAt(instance, e.activePage) == 1 ? 1 : 0;
}

int ME_ClearTempPage(void) {
    // Needs a model, although the temporary page itself can exist and be edited without one.
    if (!Engine().model)
        return -1;
    ClearTempPage();
    return 1;
}

int ME_RemovePageAtID(int pageId) {
    EngineState& e = Engine();
    if (!e.model)
        return 0;
    ExamPaperInstance* instance = ActiveInstance();
    if (!instance) {
        ClearTempPage();
        return -1;
    }
    for (int i = 0; i < instance->PageNum; ++i) {
        const PageModel* page = ExamPaperInstanceGetPageAt(instance, i);
        if (!page || page->PageID != pageId)
            continue;
        ExamPaperInstanceRemovePageAt(instance, i);
        // Only the active page has its copy on the temporary page, so only its removal empties
        // that page and ends the selection.
        if (i == e.activePage) {
            ClearTempPage();
            e.activePage = -1;
        }
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- blocks and marks

int ME_GetBlockNumOfActivePage(void) {
    const PageModel* page = WorkingPage();
    return page ? page->BlockNum : 0;
}

int ME_GetBlockIDListOfActivePage(int* ids, int capacity) {
    const PageModel* page = WorkingPage();
    if (!page)
        return 0;
    return PutIds(
        ids, capacity, page->Blocks.Count, [&](int i) { return PageModelGetBlockAt(page, i); },
        &BlockModel::BlockID);
}

int ME_GetBlockRectsOfActivePage(int* rects, int capacity) {
    return GetTypeBlockRects(WorkingPage(), -1, nullptr, 0, -1, rects, capacity);
}

BlockModel* ME_GetBlockAtActivePageByIndex(int index) {
    return PageModelGetBlockAt(WorkingPage(), index);
}

BlockModel* ME_GetBlockAtActivePageByID(int blockId) {
    return PageModelGetBlockAtID(WorkingPage(), blockId);
}

int ME_RemoveBlockAtActivePageByID(int blockId) {
    // Works without a model too, so that blocks added by ME_AddTempBlock to the temporary page can
    // be taken off again before a model exists.
    PageModel* page = WorkingPage(true);
    if (blockId < 0 || !page)
        return -1;
    return PageModelRemoveBlockAtID(page, blockId);
}

int ME_GetOptionNumOfActivePage(void) {
    const PageModel* page = WorkingPage();
    if (!page)
        return 0;
    // Summed in 64 bits and capped at the largest int, so a huge total cannot turn negative.
    int64_t total = 0;
    for (int i = 0; i < page->Blocks.Count; ++i) {
        const BlockModel* block = PageModelGetBlockAt(page, i);
        if (block && block->Options)
            total += OptionCount(block);
    }
    return int(std::min<int64_t>(total, INT32_MAX));
}

int ME_GetAllOptionRectsOfActivePage(int* rects, int capacity) {
    const PageModel* page = WorkingPage();
    // `capacity` counts rectangles, not ints: 10 needs room for 40 ints. It must be at least 1,
    // because the visitor below writes before it tests for room.
    if (!page || !rects || capacity < 1)
        return 0;
    int written = 0;
    ForEachOption(page, [&](const RectModel& r) {
        PutRect(rects + 4 * written++, r.Left, r.Top, r.Right, r.Bottom);
        // False ends the walk as soon as the array is full. Further options are left out without
        // notice; compare with ME_GetOptionNumOfActivePage to see whether all fitted.
        return written < capacity;
    });
    return written;
}

int ME_GetAllOptionRectModelsOfActivePage(RectModel* rects, int capacity) {
    const PageModel* page = WorkingPage();
    if (!page || !rects || capacity < 1)
        return 0;
    int written = 0;
    ForEachOption(page, [&](const RectModel& r) {
        // Copies the whole record, so the caller also gets its symbol, mark and owner, and changes
        // to the copy do not reach the page.
        rects[written++] = r;
        return written < capacity;
    });
    return written;
}

int ME_GetLocNumOfActivePage(void) {
    return CountLocations(WorkingPage(), false);
}

int ME_GetLocRectsOfActivePage(int* rects, int capacity) {
    return GetLocationRects(WorkingPage(), false, rects, capacity);
}

int ME_GetLocRectModelsOfActivePage(RectModel* rects, int capacity) {
    return GetLocationRectModels(WorkingPage(), rects, capacity);
}

int ME_GetLocIDListOfActivePage(int* ids, int capacity) {
    const PageModel* page = WorkingPage();
    if (!page)
        return 0;
    return PutIds(
        ids, capacity, page->Locations.Count, [&](int i) { return PageModelGetLocationAt(page, i); },
        &LocationModel::LocationID);
}

LocationModel* ME_GetLocationAtActivePageByID(int locationId) {
    return PageModelGetLocationAtID(WorkingPage(), locationId);
}

int ME_RemoveLocationAtActivePageByID(int locationId) {
    // As with blocks, marks can be taken off the temporary page while no model exists.
    PageModel* page = WorkingPage(true);
    if (locationId < 0 || !page)
        return -1;
    return PageModelRemoveLocationAtID(page, locationId);
}

int ME_GetTypeBlockNumOfActivePage(int kind, const char* typeName, int exclude, int content) {
    return CountTypeBlocks(WorkingPage(), kind, typeName, exclude, content);
}

int ME_GetTypeBlockRectsOfActivePage(int kind, const char* typeName, int exclude, int content, int* rects,
                                     int capacity) {
    return GetTypeBlockRects(WorkingPage(), kind, typeName, exclude, content, rects, capacity);
}

int ME_GetTypeBlocksOfActivePage(int kind, const char* typeName, int exclude, int content,
                                 BlockModel** blocks, int capacity) {
    return GetTypeBlocks(WorkingPage(), kind, typeName, exclude, content, blocks, capacity);
}

int ME_AddTempBlock(const BlockModel* block) {
    if (!block)
        return -1;
    // The block goes to the stored active page if there is one, despite the name, and to the
    // temporary page otherwise. 0 means that there was no page, -1 that there was no block.
    PageModel* page = WorkingPage(true);
    return page ? PageModelAddBlock2(page, block) : 0;
}

int ME_AddTempLocation(const BlockModel* block) {
    if (!block)
        return -1;
    // Takes a block, not a LocationModel, and leaves it to PageModelAddLocationBlock to turn it
    // into a mark. The page is chosen as in ME_AddTempBlock.
    PageModel* page = WorkingPage(true);
    return page ? PageModelAddLocationBlock(page, block) : 0;
}

int ME_BlockImageSave(const BlockModel* block, const char* path) {
    EngineState& e = Engine();
    if (!e.model || !e.tempPage || !block || !path)
        return 0;
    const int count = e.PageImageCount();
    // Page ids count from 1 and images from 0: id 3 takes image 2, and ids 0 and 1 both take image
    // 0. The id comes from the temporary page even when a stored page is active.
    int number = e.tempPage->PageID >= 1 ? e.tempPage->PageID - 1 : 0;
    // A single loaded image serves whatever page is being edited, so its id does not matter.
    if (count == 1)
        number = 0;
    if (count == 0 || number >= count)
        return 0;
    const ImageRecord& image = *e.pageRecords[size_t(number)].get();
    // The record of a page that did not open holds no pixels.
    if (!image.data || PixelBytes(image.width, image.height, image.channels) == 0)
        return 0;
    const size_t bytes = PixelBytes(block->Width, block->Height, image.channels);
    if (bytes == 0)
        return 0;
    // Starts out white, so where the block runs over the right or bottom edge the saved picture is
    // white instead of shorter.
    std::vector<unsigned char> cut(bytes, 255);
    // A rectangle that starts outside the page gives no file, and says so.
    if (CopyImageRect(cut.data(), block->Left, block->Top, block->Width, block->Height, image.data,
                      image.width, image.height, image.channels) != 1)
        return 0;
    return SaveRawImageJpeg(cut.data(), block->Width, block->Height, image.channels, path);
}

}  // extern "C"
