/*
 * Turns the current model into the parallel arrays the region recogniser takes. The model is
 * checked first, then one pass over instances and pages collects reference images, mark rectangles
 * and per-page mark counts, and a single call hands them over. Its outcome goes into the engine's
 * shared ready flag, while the return value speaks only for the checks.
 */
#include "sheetmodel/engine/RecogSetup.h"

#include <vector>

#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

int SetupRecogSys(const ExamPaperModel* model) {
    if (!model || model->InstanceNum < 1 || !model->Instances)
        return -1;
    const int instances = model->InstanceNum;
    for (int a = 0; a < instances; ++a)
        for (int b = a + 1; b < instances; ++b) {
            const ExamPaperInstance* x = ExamPaperModelGetInstanceAt(model, a);
            const ExamPaperInstance* y = ExamPaperModelGetInstanceAt(model, b);
            if (x && y && x->PageNum != y->PageNum)
                return -2;
        }
    const ExamPaperInstance* first = ExamPaperModelGetInstanceAt(model, 0);
    const int pages = first ? first->PageNum : 0;
    if (instances == 1 && !ExamPaperInstanceGetRefImage(first, 0, 0))
        return -2;
    if (int64_t{instances} * pages <= 0)
        return -2;

    std::vector<const ImageRecord*> images;
    // Rectangles lie end to end per instance, four ints each; the page counts split them again.
    // With counts 4 and 3, page 1 starts at int 16.
    std::vector<std::vector<int>> rects(static_cast<size_t>(instances)),
        counts(static_cast<size_t>(instances));
    for (int i = 0; i < instances; ++i) {
        const ExamPaperInstance* instance = ExamPaperModelGetInstanceAt(model, i);
        for (int p = 0; p < pages; ++p) {
            images.push_back(instance ? ExamPaperInstanceGetRefImage(instance, p, 0) : nullptr);
            const PageModel* page = instance ? ExamPaperInstanceGetPageAt(instance, p) : nullptr;
            int count = 0;
            for (int m = 0; page && m < page->LocationNum; ++m) {
                const LocationModel* mark = PageModelGetLocationAt(page, m);
                // A skipped mark adds neither rectangle nor count, so the two stay in step.
                if (!mark || mark->RectNum != 1)
                    continue;
                ++count;
                // The page offset is taken off: Left 120 with OffsetX 5 goes in as 115.
                rects[size_t(i)].insert(rects[size_t(i)].end(),
                                        {mark->Left - page->OffsetX, mark->Top - page->OffsetY,
                                         mark->Right - page->OffsetX, mark->Bottom - page->OffsetY});
            }
            counts[size_t(i)].push_back(count);
        }
    }
    // Pointers are taken only now, since a growing vector may move its data.
    std::vector<const int*> rectPointers, countPointers;
    for (int i = 0; i < instances; ++i) {
        rectPointers.push_back(rects[size_t(i)].data());
        countPointers.push_back(counts[size_t(i)].data());
    }
    EngineState& e = Engine();
    e.recogReady = RecogSysSet(images.data(), instances, pages, rectPointers.data(), countPointers.data(),
                               e.paths[kDictionaryPath]) != 0
                       ? 1
                       : 0;
    return 1;
}

}  // namespace sheetmodel
