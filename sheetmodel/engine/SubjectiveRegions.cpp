/*
 * Carries written answers from the page scan to JPEG files. Cutting gives each subjective block
 * its own malloc'd copy of its area, joining moves the pieces of one question into the earliest
 * block, and saving writes the blocks that still hold an image. The blocks own these images, so
 * each step frees what it replaces. The order matters: a block that was not cut has nothing to
 * join or save, and files written before joining would hold single pieces.
 */
#include "sheetmodel/engine/SubjectiveRegions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/RecordLimits.h"
#include "sheetmodel/store/ModelNames.h"

namespace sheetmodel {

namespace {

bool IsSubjective(const BlockModel* block) {
    return block && block->Function == BLOCK_SUBJECTIVE;
}

// The page must not be null; the callers test that first.
bool HasSubjective(const PageModel* page) {
    for (int i = 0; i < page->Blocks.Count; ++i)
        if (IsSubjective(PageModelGetBlockAt(page, i)))
            return true;
    return false;
}

// Resets size and channels together with the pointer, so that the block counts as having no image
// in later joins and saves.
void DropImage(BlockModel* block) {
    free(block->ImageData);
    block->ImageData = nullptr;
    block->ImageWidth = 0;
    block->ImageHeight = 0;
    block->ImageChannels = 3;
}

// For page 1, region 3 and instance 2, prefix "A" gives "A_2_1_3.jpg", and an empty prefix gives
// the title followed by "_Region_2_1_3.jpg". Without an instance the names are "A_1_3.jpg" and
// "Region_1_3.jpg".
std::string RegionFileName(const PageModel* page, const ExamPaperInstance* instance, int k) {
    const char* prefix = Engine().paths[kRegionPrefix];
    std::string page_k = std::to_string(page->PageID) + "_" + std::to_string(k) + ".jpg";
    if (instance) {
        std::string id = std::to_string(instance->InstanceID) + "_";
        if (*prefix)
            return std::string(prefix) + "_" + id + page_k;
        char title[SM_TITLE_SIZE];
        ExamPaperInstanceGetTitle(instance, title);
        return std::string(title) + "_Region_" + id + page_k;
    }
    return *prefix ? std::string(prefix) + "_" + page_k : "Region_" + page_k;
}

}  // namespace

int CutSubjectiveRegions(PageModel* page, const ExamPaperInstance* instance) {
    EngineState& e = Engine();
    if (!page || !e.imagesLoaded || e.pageRecords.empty())
        return -1;
    if (!HasSubjective(page))
        return 0;
    const int count = e.PageImageCount();
    for (int i = 0; i < page->Blocks.Count; ++i) {
        BlockModel* block = PageModelGetBlockAt(page, i);
        if (!IsSubjective(block))
            continue;
        int number = 0;
        // With several images loaded, the page's index in the instance selects the image, and a
        // page with no matching image is skipped. With one image, or without an instance, record 0
        // is used.
        if (count > 1 && instance) {
            number = ExamPaperInstanceGetPageIndex(instance, page);
            if (number < 0 || number >= count)
                continue;
        }
        const ImageRecord& image = *e.pageRecords[size_t(number)].get();
        const size_t bytes = PixelBytes(block->Width, block->Height, image.channels);
        // A block that starts outside the image is skipped and keeps the image it had; one that
        // merely reaches over the right or bottom edge is still cut.
        if (!image.data || bytes == 0 || block->Left < 0 || block->Top < 0 || block->Left >= image.width ||
            block->Top >= image.height)
            continue;
        auto* pixels = static_cast<unsigned char*>(malloc(bytes));
        if (!pixels)
            continue;
        // White is laid down first, so pixels that the copy does not write look like blank paper.
        memset(pixels, 255, bytes);
        CopyImageRect(pixels, block->Left, block->Top, block->Width, block->Height, image.data, image.width,
                      image.height, image.channels);
        // The old image is released only now, when its replacement is ready; a failed allocation
        // above leaves it in place.
        free(block->ImageData);
        block->ImageData = pixels;
        block->ImageWidth = block->Width;
        block->ImageHeight = block->Height;
        block->ImageChannels = image.channels;
    }
    return 1;
}

// Stacks source below target and leaves the result in target; source ends up without an image. If
// memory for the result runs out, 0 is returned and both blocks stay as they were. A missing image
// counts as size 0, so joining two empty blocks changes nothing of note.
int JoinBlockImages(BlockModel* target, BlockModel* source) {
    if (!target || !source)
        return 0;
    auto size = [](const BlockModel* b) {
        return b->ImageData ? PixelBytes(b->ImageWidth, b->ImageHeight, b->ImageChannels) : 0;
    };
    const bool hasTarget = size(target) > 0, hasSource = size(source) > 0;
    const int tw = hasTarget ? target->ImageWidth : 0, th = hasTarget ? target->ImageHeight : 0;
    const int sw = hasSource ? source->ImageWidth : 0, sh = hasSource ? source->ImageHeight : 0;
    const int tc = hasTarget ? target->ImageChannels : 1, sc = hasSource ? source->ImageChannels : 1;
    const int width = std::max(tw, sw);
    // Added in 64 bits, because the sum of two int heights can exceed an int.
    const int64_t height = int64_t{th} + sh;
    const int channels = std::max(tc, sc);
    const size_t bytes = height <= INT32_MAX ? PixelBytes(width, int(height), channels) : 0;
    unsigned char* joined = nullptr;
    if (bytes > 0) {
        joined = static_cast<unsigned char*>(malloc(bytes));
        if (!joined)
            return 0;
        memset(joined, 255, bytes);
        auto place = [&](const BlockModel* b, int w, int h, int c, int top) {
            // The narrower piece is centred: 60 pixels in a width of 100 start at column 20, with
            // white on both sides.
            const int left = (width - w) / 2;
            for (int y = 0; y < h; ++y) {
                const unsigned char* from = b->ImageData + size_t(y) * size_t(w) * size_t(c);
                unsigned char* to =
                    joined + (size_t(top + y) * size_t(width) + size_t(left)) * size_t(channels);
                // A grey source has one value per pixel, which is repeated in each channel of the
                // result, so grey and colour pieces can share one image.
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < channels; ++k)
                        to[size_t(x) * size_t(channels) + size_t(k)] =
                            from[size_t(x) * size_t(c) + size_t(c == 1 ? 0 : k)];
            }
        };
        if (hasTarget)
            place(target, tw, th, tc, 0);
        if (hasSource)
            place(source, sw, sh, sc, th);
    }
    // Both originals must stay alive until their pixels are copied, so they are dropped here and
    // not earlier.
    DropImage(target);
    DropImage(source);
    if (joined) {
        target->ImageData = joined;
        target->ImageWidth = width;
        target->ImageHeight = int(height);
        target->ImageChannels = channels;
    }
    return 1;
}

int MergeSubjectiveOnPage(PageModel* page) {
    if (!page)
        return -1;
    if (!HasSubjective(page))
        return 0;
    for (int i = 0; i < page->Blocks.Count; ++i) {
        BlockModel* first = PageModelGetBlockAt(page, i);
        if (!IsSubjective(first))
            continue;
        // Later blocks are taken in page order, so their pieces stack downwards. Once joined, a
        // later block is empty, and when the outer loop reaches it there is nothing left to move.
        for (int j = i + 1; j < page->Blocks.Count; ++j) {
            BlockModel* later = PageModelGetBlockAt(page, j);
            if (IsSubjective(later) && later->QuestionID == first->QuestionID)
                JoinBlockImages(first, later);
        }
    }
    return 1;
}

int MergeSubjectiveAcrossPages(ExamPaperInstance* instance, const int* pageIds, int count) {
    if (!instance || !pageIds || count < 1)
        return -1;
    // An ID listed twice adds its page once; otherwise the page would also be treated as a later
    // page of itself.
    std::vector<PageModel*> pages;
    for (int i = 0; i < count; ++i)
        if (PageModel* page = ExamPaperInstanceGetPageAtID(instance, pageIds[i]))
            if (std::find(pages.begin(), pages.end(), page) == pages.end())
                pages.push_back(page);
    // Pieces are stacked by ascending PageID, whatever the order of the caller's list.
    std::stable_sort(pages.begin(), pages.end(),
                     [](const PageModel* a, const PageModel* b) { return a->PageID < b->PageID; });
    // Writing the bound as p + 1 avoids the unsigned wrap of size() - 1 when no page was found.
    // For a question on pages 1, 2 and 3, page 1 collects both other pieces, and the later turn of
    // page 2 finds them empty.
    for (size_t p = 0; p + 1 < pages.size(); ++p) {
        for (int i = 0; i < pages[p]->Blocks.Count; ++i) {
            BlockModel* block = PageModelGetBlockAt(pages[p], i);
            if (!IsSubjective(block))
                continue;
            for (size_t later = p + 1; later < pages.size(); ++later) {
                BlockModel* piece = PageModelGetBlockAtQuestionID(pages[later], block->QuestionID);
                if (piece && piece != block)
                    JoinBlockImages(block, piece);
            }
        }
    }
    int result = 1;
    // Saving waits until all joins are done. A page without subjective blocks returns 0 here,
    // which is no failure.
    for (PageModel* page : pages)
        if (SaveSubjectiveRegions(nullptr, page, instance) == -2)
            result = -2;
    return result;
}

int SaveSubjectiveRegions(const char* directory, const PageModel* page, const ExamPaperInstance* instance) {
    EngineState& e = Engine();
    if (!page || !e.imagesLoaded)
        return -1;
    if (!HasSubjective(page))
        return 0;
    const char* dir = directory ? directory : e.paths[kRegionImagePath];
    int result = 1;
    int k = 0;
    for (int i = 0; i < page->Blocks.Count; ++i) {
        const BlockModel* block = PageModelGetBlockAt(page, i);
        if (!IsSubjective(block))
            continue;
        // Counted before the image test, so the number is the region's position among the page's
        // subjective blocks. If the second of three was joined into the first, files 1 and 3 are
        // written.
        ++k;
        if (!block->ImageData)
            continue;
        const std::string name = RegionFileName(page, instance, k);
        // A rejected name is not written and counts as a failure like a failed write; the
        // remaining regions are still tried.
        if (!IsSafeModelName(name.c_str()) ||
            SaveRawImageJpeg(block->ImageData, block->ImageWidth, block->ImageHeight, block->ImageChannels,
                             JoinPath(dir, name).c_str()) != 1)
            result = -2;
    }
    return result;
}

}  // namespace sheetmodel
