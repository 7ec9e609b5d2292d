/*
 * Takes a region from a drawn rectangle to a stored template element, and removes it again. A tool
 * first writes its pending values to the editor state. LabelBand or LayOutBubbles then turns the
 * canvas rectangle into a region kept in canvas.pendingLump, and SaveRegion copies the pending
 * values into it and inserts it into the page. Until the insertion succeeds the region belongs to
 * the canvas, so failures must either free a new one or give it back. Callers get 0, a message id
 * to show, or -1 from SaveRegion when there is nothing to save.
 */
#include "ui/template/window/TemplateEditing.h"

#include <opencv2/imgproc.hpp>

#include "afx/cstring.h"
#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "logic/KarveloLogic.h"
#include "ui/template/ArrayLayout.h"
#include "ui/template/LumpCaption.h"
#include "ui/template/LumpLabeling.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/window/CanvasModel.h"
#include "ui/template/window/EditorState.h"

// Joins the cut path and the exam's other name: /data and math give /data/exam/exam_pic/math, and
// so does /data/ because no second slash is added. A missing exam, an empty path or a name that
// cannot serve as a single path component gives an empty string.
CString ImageStoreFolder(CExamination* exam) {
    if (!exam)
        return "";
    const CString cut = exam->GetCutPath();
    if (cut.IsEmpty())
        return "";
    const CString alias = exam->GetOtherName();
    if (!IsSafePathComponent(alias))
        return "";
    const char last = cut.GetString()[cut.GetLength() - 1];
    CString folder;
    if (last == '/' || last == '\\')
        folder.Format("%sexam/exam_pic/%s", cut.GetString(), alias.GetString());
    else
        folder.Format("%s/exam/exam_pic/%s", cut.GetString(), alias.GetString());
    return folder;
}

namespace {

// Each row gives the command, the region kind, the panel slot (-1 to choose by kind) and the
// status string. FindRegionTool hands out pointers into this table, which stay valid because it is
// static.
const CRegionTool kTools[] = {
    {32938, kLumpPageNumber, 9, 199},      {32939, kLumpRectAnchor, -1, 144},
    {32880, kLumpPaperTypeTag, -1, 61274}, {32883, kLumpExamIdBarcode, -1, 145},
    {32941, kLumpAbsentTag, -1, 61325},    {32885, kLumpSingleChoice, 4, 61326},
    {32888, kLumpSubjective, 6, 150},      {32943, kLumpElectiveTag, 7, 151},
    {32899, kLumpScoreDigits, 8, 61269},
};

// The page's black-and-white image from the dataset (its own, or made from
// the grey image); empty when there is none.
cv::Mat PageInk(CTempletDataset* ds, int t, int p) {
    if (!ds || !ds->templates || t < 0 || t >= ds->templateCount)
        return {};
    const CDatasetTemplate& tmpl = ds->templates[t];
    if (!tmpl.pages || p < 0 || p >= tmpl.pageCount)
        return {};
    const CDatasetPage& page = tmpl.pages[p];
    // The returned image shares its pixels with the dataset, so callers must only read it. An
    // image of another type is passed over and made anew from the page picture.
    if (!page.binaryImage.empty() && page.binaryImage.type() == CV_8UC1)
        return page.binaryImage;
    if (page.image.empty())
        return {};
    cv::Mat grey = page.image, ink;
    if (grey.channels() != 1)
        cv::cvtColor(page.image, grey, cv::COLOR_BGR2GRAY);
    // The threshold step below needs 8-bit pixels; anything deeper counts as having no ink. The
    // result is not stored, so such a page is converted on each call.
    if (grey.depth() != CV_8U)
        return {};
    cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    return ink;
}

// Accepts null, so SaveRegion can pass on whatever the canvas held without a test.
void DeleteLump(CLump* lump) {
    if (!lump)
        return;
    lump->clear_mem();
    CElement::Delete(lump);
}

}  // namespace

const CRegionTool* FindRegionTool(unsigned command) {
    for (const CRegionTool& t : kTools)
        if (t.command == command)
            return &t;
    return nullptr;
}

void ApplyRegionToolSettings(const CRegionTool& tool, CTemplateEditorState& s) {
    // Must come first: the cases below set only some fields, and the rest would otherwise keep
    // values from the previous tool.
    s.ResetPendingForTool();
    auto numbering = [&s](int start, int end, int selections, int aspect) {
        s.pendingStartNum = start;
        s.pendingEndNum = end;
        s.pendingSelectionCount = selections;
        s.pendingArrayAspect = aspect;
    };
    switch (tool.command) {
        case 32938:
            numbering(0, 0, 3, 1);
            s.pendingIsContinuity = 0;
            s.pendingAnswerString = LoadStringById(242);
            break;
        case 32880:
        case 32941:
            numbering(0, 0, 1, 1);
            break;
        case 32883:
            // Ten selections match the ten digits of the answer string. Start and end are both 0,
            // which by end - start + 1 is one item.
            numbering(0, 0, 10, 0);
            s.pendingAnswerString = "0,1,2,3,4,5,6,7,8,9";
            s.pendingTotalItemsCount = 6;
            break;
        case 32885:
            // Items 1 to 5 with four selections each, matching the four letters below;
            // LayOutBubbles then counts 5 - 1 + 1 = 5 items.
            numbering(1, 5, 4, 1);
            s.pendingAnswerString = "A,B,C,D";
            s.pendingElectiveIndex = 0;
            break;
        case 32888:
            numbering(1, 1, 0, 0);
            s.pendingIsSaveAsRGB = 0;
            s.pendingElectiveIndex = 0;
            break;
        case 32943:
            numbering(1, 2, 1, 0);
            s.pendingTotalItemsCount = 2;
            s.pendingDefaultValue = 1;
            break;
        case 32899:
            numbering(1, 2, 1, 1);
            break;
        default:
            break;
    }
}

// Several kinds share a panel and differ only in the second value: 603, 604 and 605 all give 3,
// but only 604 gives true. Kinds without a case, such as 601 and 614, end in the default.
CPanelChoice PanelForKind(int kind) {
    switch (kind) {
        case 598:
        case 599:
        case 600:
            return {0, false};
        case 602:
            return {1, true};
        case 603:
        case 605:
            return {3, false};
        case 604:
            return {3, true};
        case 606:
            return {9, true};
        case 607:
        case 608:
            return {2, false};
        case 609:
            return {4, true};
        case 610:
            return {5, true};
        case 611:
            return {6, false};
        case 612:
            return {7, true};
        case 613:
        case 615:
            return {8, true};
        default:
            return {-1, true};
    }
}

// LabelBand also uses this to ask whether a kind is a landmark at all. Since 0 is a real code, the
// test has to be >= 0 and not a plain truth test.
int LandmarkCodeForKind(int kind) {
    switch (kind) {
        case kLumpStretchAnchor:
            return 4;
        case kLumpLineAnchor:
            return 0;
        case kLumpTextAnchor:
            return 2;
        case kLumpSnapshotAnchor:
            return 3;
        case kLumpAutoAnchor:
        case kLumpRectAnchor:
            return 1;
        default:
            return -1;
    }
}

int LabelBand(CTemplateEditorState& state, CCanvasModel& canvas, CTempletDataset* dataset) {
    if (!canvas.bandRect)
        return 61405;
    if (!dataset)
        return 61294;
    // Decides who cleans up: a region made here is freed on failure, while one already pending is
    // relabelled in place and stays with the canvas.
    const bool isNew = canvas.pendingLump == nullptr;
    CLump* region = isNew ? CLump::New() : canvas.pendingLump;
    if (!region)
        return 61216;
    const CRect band = canvas.bandRect->rect;
    const int kind = canvas.currentKind;
    // Starts as a failure, so a kind that matches no branch below ends with 61216 instead of being
    // stored unlabelled.
    int rc = 1;
    const int t = state.currentTemplateIndex, p = state.currentPageIndex;
    if (LandmarkCodeForKind(kind) >= 0)
        rc = LabelLumpLandmark(dataset, region, t, p, LandmarkCodeForKind(kind), band.left, band.top,
                               band.Width(), band.Height());
    else if (kind == kLumpAbsentTag || kind == kLumpViolationTag)
        rc = LabelLumpItems(dataset, region, t, p, 0, 1, 1, 1, band.left, band.top, band.Width(),
                            band.Height());
    else if (kind == kLumpPaperTypeTag)
        rc = LabelLumpItems(dataset, region, t, p, 0, state.pendingArrayAspect != 0 ? 1 : 0, 1,
                            state.pendingSelectionCount, band.left, band.top, band.Width(), band.Height());
    // The type is set only after success, so a region that was already pending keeps its type when
    // labelling fails.
    if (rc != 0) {
        if (isNew)
            DeleteLump(region);
        canvas.relabelPending = 1;
        return 61216;
    }
    canvas.relabelPending = 0;
    region->SetType(kind);
    canvas.pendingLump = region;
    canvas.ShowLumpRegions();
    return 0;
}

// Lays out a block of answer bubbles in one of three ways: a grid built from a picked sample
// bubble, a grid that divides the rectangle for enumerated scores, or recognition on the dataset
// page. Only the last one requires a dataset.
int LayOutBubbles(CTemplateEditorState& state, CCanvasModel& canvas, CTempletDataset* dataset) {
    if (!canvas.bandRect)
        return 61287;
    // Both ends count, so 1 to 5 gives 5 items.
    const int items = state.pendingEndNum - state.pendingStartNum + 1;
    const CRect band = canvas.bandRect->rect;
    const bool isNew = canvas.pendingLump == nullptr;
    CLump* region = isNew ? CLump::New() : canvas.pendingLump;
    if (!region)
        return 61327;
    // Every failure after this point leaves through here, so a region made for this call is not
    // leaked and an older pending one is not freed.
    auto fail = [&](int id) {
        if (isNew)
            DeleteLump(region);
        return id;
    };
    if (canvas.bubbleMode == 1) {
        if (canvas.currentKind == kLumpEnumeratedScore)
            return fail(298);
        if (!canvas.pickedBubble)
            return fail(61290);
        // A rectangle drawn loosely around the block is narrowed to the
        // bubbles the page shows; where they cannot be made out the grid
        // fills the rectangle as drawn.
        CRect grid = band, bubble = canvas.pickedBubble->rect;
        const bool across = state.pendingArrayAspect == 1;
        const int options = state.pendingSelectionCount;
        // The two counts swap with the direction: 5 items of 4 options are passed as 4 and 5 when
        // across, otherwise as 5 and 4. Both output rectangles already hold the drawn ones, which
        // therefore serve when nothing is fitted.
        FitBubbleGrid(PageInk(dataset, state.currentTemplateIndex, state.currentPageIndex), band, bubble,
                      across ? options : items, across ? items : options, &grid, &bubble);
        CArrayLayout layout{items, options, 0, grid, bubble};
        if (BuildArrayItems(layout, region, state.pendingArrayAspect) != 0)
            return fail(61327);
        // Cleared only on success, so after a failure the operator can try again in the same mode.
        canvas.bubbleMode = 0;
    } else if (canvas.currentKind == kLumpEnumeratedScore) {
        CArrayLayout layout{items, state.pendingSelectionCount, state.pendingIsContinuity, band, CRect()};
        if (BuildArrayItems(layout, region, state.pendingArrayAspect) != 0)
            return fail(61327);
    } else {
        const int mode = canvas.currentKind == kLumpScoreDigits ? 2 : 0;
        if (!dataset)
            return fail(61294);
        if (LabelLumpItems(dataset, region, state.currentTemplateIndex, state.currentPageIndex, mode,
                           state.pendingArrayAspect != 0 ? 1 : 0, items, state.pendingSelectionCount,
                           band.left, band.top, band.Width(), band.Height()) != 0)
            return fail(61216);
    }
    // Either the same pointer as before or a new region where none was pending, so this never
    // overwrites a region that still needs freeing.
    canvas.pendingLump = region;
    canvas.ShowLumpRegions();
    return 0;
}

int SaveRegion(CExamination* exam, CTemplateEditorState& state, CCanvasModel& canvas,
               const InsertLumpFn& insert) {
    const int kind = canvas.currentKind;
    CLump* region = canvas.TakePendingLump();
    // These kinds are saved from the drawn rectangle alone. Any pending region is discarded and a
    // new one made from the rectangle; without a rectangle there is nothing to save.
    if (kind == kLumpExamIdQrCode || kind == kLumpExamIdBarcode || kind == kLumpSubjective) {
        DeleteLump(region);
        region = nullptr;
        if (!canvas.bandRect)
            return -1;
        region = CLump::New("", canvas.bandRect->rect, kind);
    }
    if (!region)
        return -1;
    region->SetType(kind);
    // What cannot be saved goes back to the canvas, so no work is lost.
    auto giveBack = [&](int id) {
        canvas.pendingLump = region;
        return id;
    };
    if (!exam)
        return giveBack(174);
    CCourse* course = state.currentCourse;
    if (!course)
        return giveBack(175);
    if (course->size() == 0)
        return giveBack(61295);

    std::vector<int> itemNos;
    int answerNo = 0;
    state.CollectItemNumbers(&itemNos, &answerNo);
    const int start = state.pendingStartNum, end = state.pendingEndNum;
    // An empty name gets a generated caption. The scratch region carries the same numbers as the
    // real one, because the caption is derived from them; a name already set is kept.
    if (state.pendingName.IsEmpty()) {
        CLump scratch;
        scratch.SetType(kind);
        scratch.SetItems(start, end);
        scratch.SetSelectionCount(state.pendingSelectionCount);
        scratch.SetArrayAspect(state.pendingArrayAspect);
        scratch.SetSelectItemNos(itemNos);
        scratch.SetAnswerNo(static_cast<int>(itemNos.size()));
        scratch.SetTotalItemsCount(state.pendingTotalItemsCount);
        scratch.SetAnswerCount(state.pendingAnswerCount);
        state.pendingName = GetLumpCaption(&scratch, state.currentTemplateIndex);
    }
    region->SetLowerLimitValue(state.pendingLowerLimit);
    region->SetUpperLimitValue(state.pendingUpperLimit);
    region->SetName(state.pendingName);
    region->SetItems(start, end);
    region->SetAnswerString(state.pendingAnswerString);
    region->SetSelectionCount(state.pendingSelectionCount);
    region->SetArrayAspect(state.pendingArrayAspect);
    region->SetIsSaveAsRGB(state.pendingIsSaveAsRGB);
    region->SetTotalItemsCount(state.pendingTotalItemsCount);
    region->SetSelectRegionCount(state.pendingSelectRegionCount);
    region->SetAnswerCount(state.pendingAnswerCount);
    region->SetFrontLump(state.pendingFrontLump);
    region->SetDefaultValue(state.pendingDefaultValue);
    region->SetSelectItemNos(itemNos);
    region->SetAnswerNo(static_cast<int>(itemNos.size()));

    auto* tmpl = dynamic_cast<CTemplate*>(course->item(state.currentTemplateIndex));
    if (!tmpl || state.currentTemplateIndex < 0) {
        // The link set above is taken back before the region returns to the canvas, so an unsaved
        // region does not point into the chain. The two failures below do the same.
        region->SetFrontLump(nullptr);
        return giveBack(61298);
    }
    if (state.currentPageIndex < 0 || state.currentPageIndex >= tmpl->size()) {
        region->SetFrontLump(nullptr);
        return giveBack(61299);
    }
    // Without a callback the state inserts the region itself. In both cases a negative result
    // means it was not stored; duplicate numbers get their own id, 61352, which OnSaveRegion does
    // not show again.
    const int position = insert ? insert(region) : state.InsertLump(region);
    if (position < 0) {
        region->SetFrontLump(nullptr);
        return giveBack(position == CTemplateEditorState::kDuplicateNumbers ? 61352 : 61299);
    }
    // The chain is linked only once the region is in the tree.
    if (state.pendingFrontLump)
        state.pendingFrontLump->SetNextLump(region);
    // Cleared so that the next region gets a caption from its own numbers instead of inheriting
    // this name.
    state.pendingName = "";
    if (kind == kLumpElectiveTag)
        PrepareTemplateLumps(course);
    canvas.bandRect.reset();
    canvas.pickedBubble.reset();
    state.numberingSetByUser = 0;
    state.selectedLump = nullptr;
    // The next region must not be chained to the same predecessor unless it is chosen again.
    state.pendingFrontLump = nullptr;
    canvas.ShowLumpRegions();
    canvas.ShowPageRegions();
    return 0;
}

int RebuildTempletDataset(CDatasetSlot& slot, CCourse* course, const CString& root,
                          CTemplateMessages* messages) {
    // The build fills a separate dataset and replaces the old one only when it succeeds. The
    // replacement frees the old one, so raw pointers taken from the slot must be fetched again
    // afterwards.
    TempletDatasetPtr fresh(new CTempletDataset);
    if (BuildTempletDataset(course, fresh.get(), root, messages) != 0)
        return 61329;
    slot.dataset = std::move(fresh);
    return 0;
}

// Deletes the pending region as well, so labelled work that was not saved is lost.
void ClearCanvasWork(CCanvasModel& canvas) {
    canvas.DeletePendingLump();
    canvas.bubbleMode = 0;
    canvas.ShowPageRegions();
    canvas.ClearRectangles();
}

int DeleteRegion(CTemplateEditorState& state, CCanvasModel& canvas,
                 const std::function<void(CLump*)>& removeTreeItem, const std::function<int()>& rebuild) {
    CLump* region = state.selectedLump;
    if (!region || region->GetElementType() != kElementLump)
        return 61328;
    if (!state.currentCourse)
        return 175;
    // The page the region really lies on, whatever the indexes say.
    CPage* page = state.LocateElement(region);
    if (!page)
        return 61328;
    // Both neighbours lose their link to the region, and they are not joined to each other:
    // deleting B from A, B, C leaves A without a successor and C without a predecessor.
    if (CLump* next = region->GetNextLump())
        next->SetFrontLump(nullptr);
    if (CLump* front = region->GetFrontLump())
        front->SetNextLump(nullptr);
    page->remove(region);
    // Otherwise the next SaveRegion would link its region to freed memory.
    if (state.pendingFrontLump == region)
        state.pendingFrontLump = nullptr;
    state.selectedLump = nullptr;
    state.pendingName = "";
    // The tree looks its item up by this pointer, so the item goes before the region is freed.
    if (removeTreeItem)
        removeTreeItem(region);
    DeleteLump(region);
    state.BuildElectiveCaptions();
    // By now the region is gone for good, so 61329 reports a failed rebuild and not a refused
    // deletion.
    if (rebuild && rebuild() != 0)
        return 61329;
    state.numberingSetByUser = 0;
    ClearCanvasWork(canvas);
    return 0;
}
