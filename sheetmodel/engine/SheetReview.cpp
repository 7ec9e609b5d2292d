/*
 * Matches scanned pages with an instance of the loaded model and then reads them. In a full review
 * each page is registered, handed to the recognition system, checked by its paper flag, recognised
 * block by block and cut into written-answer regions. ReviewInstance runs this for a list of
 * pages, and ME_ReviewExamPaper repeats it instance by instance until one accepts. The other entry
 * points run parts of the sequence on the active page kept in the engine state. Negative results
 * are refusals or errors.
 */
#include "sheetmodel/engine/SheetReview.h"

#include <vector>

#include "sheetmodel/engine/BlockRecognition.h"
#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/PageRegistration.h"
#include "sheetmodel/engine/Plintor.h"
#include "sheetmodel/engine/RecordLimits.h"
#include "sheetmodel/engine/SubjectiveRegions.h"

namespace sheetmodel {

// The value is the 1-based position, counted row by row, of the first box whose Mark reaches the
// engine's threshold. With 4 options per row, the third box of the second row gives 1 * 4 + 2 + 1
// = 7. 0 means that there is no usable flag block, -1 that no box is marked.
int ReadPaperFlag(PageModel* page) {
    if (!Engine().model || !page)
        return 0;
    BlockModel* flag = nullptr;
    for (int i = 0; i < page->Blocks.Count && !flag; ++i) {
        BlockModel* block = PageModelGetBlockAt(page, i);
        if (block && block->Function == BLOCK_PAPER_VARIANT)
            flag = block;
    }
    if (!flag)
        return 0;
    // Recognition has to come first because the loop below compares Mark values. It is asked for
    // this one block, so the flag can be judged before the rest of the page is read.
    RecogniseOMRBlock(page, &flag, 1);
    if (!flag->Options || OptionCount(flag) < 1)
        return 0;
    const int threshold = Engine().omrThreshold;
    for (int q = 0; q < flag->QuestionNum; ++q)
        for (int o = 0; o < flag->OptionNum; ++o)
            if (flag->Options[int64_t{q} * flag->OptionNum + o].Mark >= threshold)
                return q * flag->OptionNum + o + 1;
    return -1;
}

namespace {

// The paper flag read and checked against the instance: -1 no mark, -2 the
// flag names another instance, else the flag (0 when there is none).
int CheckedPaperFlag(PageModel* page, const ExamPaperInstance* instance) {
    const int flag = ReadPaperFlag(page);
    if (flag == -1)
        return -1;
    // Both numbers must be positive to disagree: flag 3 against instance 2 gives -2, but a page
    // without a flag, or an instance with ID 0, passes.
    if (flag > 0 && instance->InstanceID > 0 && flag != instance->InstanceID)
        return -2;
    return flag;
}

}  // namespace

// Returns 1 when a flag was read and accepted and 0 when the page has none; -1 and -2 are flag
// refusals and -100 is a setup error. The flag is checked before RecogniseBlocks, so a refused
// page is not recognised in full.
int ReviewPage(PageModel* page, const ExamPaperInstance* instance, int save) {
    if (!Engine().imagesLoaded || !page || !instance)
        return -100;
    const int flag = CheckedPaperFlag(page, instance);
    if (flag < 0)
        return flag;
    const int index = ExamPaperInstanceGetPageIndex(instance, page);
    if (index < 0)
        return -100;
    RecogniseBlocks(page, index);
    CutSubjectiveRegions(page, instance);
    if (save)
        SaveSubjectiveRegions(nullptr, page, instance);
    return flag > 0 ? 1 : 0;
}

int ReviewInstance(ExamPaperInstance* instance, int instanceIndex, const int* pageIds, int count,
                   int refine) {
    if (!instance || instanceIndex < 0 || !pageIds || count < 1 || instance->PageNum < 1 ||
        count > instance->PageNum)
        return -100;
    // All IDs are looked up before the first page is registered, so an unknown ID fails with no
    // page changed.
    for (int i = 0; i < count; ++i)
        if (!ExamPaperInstanceGetPageAtID(instance, pageIds[i]))
            return -100;
    bool flagRead = false;
    for (int i = 0; i < count; ++i) {
        PageModel* page = ExamPaperInstanceGetPageAtID(instance, pageIds[i]);
        const int index = ExamPaperInstanceGetPageIndex(instance, page);
        if (RegisterPageModel(page, index, instance, refine) < 1)
            return -100;
        if (InputRecogSysPage(instance, instanceIndex, index) != 1)
            return -100;
        // Saving is held back here, since the pieces of one question may still lie in several
        // blocks or pages. MergeSubjectiveAcrossPages writes the files once they are joined.
        const int result = ReviewPage(page, instance, 0);
        if (result < 0)
            return result;
        flagRead = flagRead || result == 1;
    }
    // Each page is joined within itself first, because the step across pages looks up a single
    // block per question on each later page.
    for (int i = 0; i < count; ++i)
        MergeSubjectiveOnPage(ExamPaperInstanceGetPageAtID(instance, pageIds[i]));
    MergeSubjectiveAcrossPages(instance, pageIds, count);
    return flagRead ? 1 : 0;
}

}  // namespace sheetmodel

using namespace sheetmodel;

extern "C" {

int ME_ReviewExamPaper(const int* pageIds, int count, int refine) {
    EngineState& e = Engine();
    if (!e.model || !pageIds || count < 1)
        return -100;
    int accepted = 0;
    int last = -100;
    bool found = e.model->InstanceNum == 0;
    for (int i = 0; i < e.model->InstanceNum; ++i) {
        ME_SelectActiveInstance(i);
        ExamPaperInstance* instance = ExamPaperModelGetInstanceAt(e.model.get(), i);
        if (!instance)
            return -100;
        const int result = ReviewInstance(instance, i, pageIds, count, refine);
        // 0 and 1 both accept, so the first instance in model order that does not refuse wins. If
        // all refuse, the caller gets the last refusal.
        if (result == 0 || result == 1) {
            accepted = i;
            found = true;
            break;
        }
        last = result;
    }
    if (!found)
        return last;
    e.activeInstance = accepted;
    ME_SelectActiveInstance(accepted);
    ExamPaperInstance* instance = ExamPaperModelGetInstanceAt(e.model.get(), accepted);
    if (!instance)
        return -100;
    ME_SelectActivePageID(pageIds[0]);
    // The added 1 makes an instance with ID 0 return 1.
    return instance->InstanceID + 1;
}

int ME_ReviewActivePage(void) {
    EngineState& e = Engine();
    PageModel* page = StoredActivePage();
    if (!e.imagesLoaded || !page)
        return -1;
    if (InputRecogSysPage(ActiveInstance(), e.activeInstance, e.activePage) != 1)
        return 0;
    // With save set, the region images are written at once, to the configured folder.
    return ReviewPage(page, ActiveInstance(), 1);
}

int ME_ReviewActivePage_ObjQuest(void) {
    EngineState& e = Engine();
    if (!e.imagesLoaded || !e.model)
        return -3;
    PageModel* page = StoredActivePage();
    if (!page)
        return -1;
    if (InputRecogSysPage(ActiveInstance(), e.activeInstance, e.activePage) != 1)
        return -100;
    const int flag = CheckedPaperFlag(page, ActiveInstance());
    if (flag < 0)
        return flag;
    // Block recognition ends this variant; no written-answer region is cut.
    RecogniseBlocks(page, e.activePage);
    return 1;
}

int ME_ReviewActivePage_ExtSubjQuest(void) {
    EngineState& e = Engine();
    PageModel* page = StoredActivePage();
    if (!e.imagesLoaded || !page)
        return -1;
    if (InputRecogSysPage(ActiveInstance(), e.activeInstance, e.activePage) != 1)
        return -100;
    return CutSubjectiveRegions(page, nullptr);
}

int ME_ReviewActivePage_SaveSubjQuest(const char* directory) {
    PageModel* page = StoredActivePage();
    if (!Engine().imagesLoaded || !page)
        return -1;
    // The null instance leaves the instance's ID and title out of the file names.
    return SaveSubjectiveRegions(directory, page, nullptr);
}

}  // extern "C"
