/*
 * Splits a sheet's page list, loads the pages onto a recognition dataset and finds the fitting
 * template or page group by trial recognition. Pages must be loaded first; each trial then
 * releases the former result, sets templateIndex on the shared loaded sheet and runs recognition.
 * Trials go from the last candidate down to 0, so index 0 stays in place when nothing matches. The
 * paper-type path reads the marked letter from a region walk, while the page-group path compares a
 * page-number region with the template's stored codes.
 */
#include "ui/scan/SheetIdentification.h"

#include <memory>

#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "qtafx/messagebox.h"
#include "ui/scan/ScanMessages.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/MarkDecoding.h"

std::vector<CString> SplitPageList(const CString& pageList) {
    std::vector<CString> paths;
    int start = 0;
    for (;;) {
        const CString piece = pageList.Tokenize(";", start);
        if (start < 0)
            break;
        if (!piece.IsEmpty())
            paths.push_back(piece);
    }
    return paths;
}

bool LoadSheetPages(CTempletDataset* dataset, const CString& pageList, int* message) {
    // Both cases return before fail exists, so message keeps its old value; a caller that presets
    // it to 0, as TestSheetLandmarks does, can tell them from a failed load.
    if (!dataset || pageList.IsEmpty())
        return false;
    auto fail = [message]() {
        if (message)
            *message = kMsgLoadSheetFailed;
        return false;
    };
    if (dataset->templateCount < 1 || !dataset->templates)
        return fail();
    const int n = dataset->templates[0].pageCount;
    const std::vector<CString> paths = SplitPageList(pageList);
    // The library reads n paths whatever it is given: a shorter list is
    // refused here instead of being read past its end.
    if (n < 1 || static_cast<int>(paths.size()) < n)
        return fail();
    std::vector<std::wstring> wide;
    wide.reserve(n);
    for (int i = 0; i < n; ++i)
        wide.push_back(Utf8ToWide(paths[i].str()));
    if (dataset_loading_sheets(dataset, n, wide.data()) != 0 || !dataset->loadedSheets)
        return fail();
    return true;
}

void DropFailedResult(CTempletDataset* dataset) {
    if (!dataset || !dataset->loadedSheets)
        return;
    CLoadedSheets* sheets = dataset->loadedSheets;
    // The contents are released before the record that holds them is deleted, and the pointer is
    // nulled so that later checks see no result.
    releasing_result(sheets->sheetResult);
    delete sheets->sheetResult;
    sheets->sheetResult = nullptr;
}

CString ItemMarkBits(const CSheetResult* result, int item) {
    CString bits;
    if (!result || item < 0 || item >= static_cast<int>(result->marks.size()) ||
        item >= static_cast<int>(result->optionCounts.size()))
        return bits;
    const auto& marks = result->marks[item];
    // The shorter length bounds the loop: 4 options with only 3 stored marks give 3 bits.
    const int count = std::min<int>(result->optionCounts[item], static_cast<int>(marks.size()));
    for (int o = 0; o < count; ++o)
        bits += marks[o] ? '1' : '0';
    return bits;
}

static bool ItemReadable(const CSheetResult* result, int item) {
    return result && item >= 0 && item < static_cast<int>(result->itemUnread.size()) &&
           result->itemUnread[item] == 0;
}

int TakeTemplateByAbRegion(const CSheetResult* result, CTemplate* tmpl, int t, int templateCount,
                           CString& abLetter) {
    if (!tmpl)
        return 0;
    int item = 0;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        if (!page)
            continue;
        bool pageDone = false;
        for (int r = 0; r < page->size(); ++r) {
            auto* region = static_cast<CLump*>(page->item(r));
            if (!region)
                continue;
            // Item numbers run on over the whole template, so the counter must advance even for
            // regions passed over, or later pages would read another region's marks.
            const int first = item;
            item += region->GetItemsCount();
            if (pageDone)
                continue;
            if (region->GetType() > kLumpPaperTypeTag) {
                pageDone = true;
                continue;
            }
            if (region->GetType() != kLumpPaperTypeTag || !ItemReadable(result, first))
                continue;
            pageDone = true;
            const CString letters = DecodeMarkedLetters(ItemMarkBits(result, first), 'A');
            abLetter = letters;
            if (templateCount == 1)
                return 1;
            // With one option a mark only says yes, so it stands for the template's own letter: t
            // = 1 gives B. Unmarked, only template 0 is taken, being the last one tried.
            if (region->GetSelectionCount() == 1) {
                if (letters.GetLength() == 1) {
                    abLetter = CString(static_cast<char>('A' + t));
                    return 1;
                }
                if (t == 0)
                    return 1;
                continue;
            }
            // With several options the letter must name this template: C fits only t = 2. A blank
            // or double mark names none, so template 0 takes the sheet and DecidePaperType records
            // the doubt.
            if (letters.GetLength() == 1) {
                if (letters[0] == 'A' + t)
                    return 1;
            } else if (t == 0) {
                return 1;
            }
        }
    }
    return 0;
}

static CTemplate* TemplateOf(CCourse* course, int t) {
    return course ? dynamic_cast<CTemplate*>(course->item(t)) : nullptr;
}

// abDoubt is only ever raised to 1 here, so the caller has to clear it before the call.
int DecidePaperType(int& abDoubt, CString& abLetter, int templateCount, CCourse* course,
                    const SheetTrial& trial) {
    abLetter = "";
    bool taken = false;
    for (int t = templateCount - 1; t >= 0 && !taken; --t) {
        const CSheetResult* result = nullptr;
        const int code = trial(t, &result);
        // A failed trial of a later template only rules that one out. After template 0 nothing is
        // left to try, so its code is returned, or -1 for a success without a result.
        if (code != 0 || !result) {
            if (t == 0)
                return code != 0 ? code : -1;
            continue;
        }
        taken = TakeTemplateByAbRegion(result, TemplateOf(course, t), t, templateCount, abLetter) != 0;
    }
    // With two templates and a blank A/B region, t = 1 is refused and t = 0 taken while abLetter
    // is still empty: it becomes A and abDoubt 1. When no template was taken, abDoubt stays as it
    // was.
    if (abLetter.GetLength() != 1) {
        abLetter = "A";
        if (taken)
            abDoubt = 1;
    }
    return 0;
}

int IdentifySheetPages(int& abDoubt, CString& abLetter, CTempletDataset* dataset, CCourse* course) {
    if (!course || !dataset || !dataset->loadedSheets)
        return -1;
    CLoadedSheets* sheets = dataset->loadedSheets;
    return DecidePaperType(abDoubt, abLetter, dataset->templateCount, course,
                           [dataset, sheets](int t, const CSheetResult** result) {
                               releasing_result(sheets->sheetResult);
                               sheets->templateIndex = t;
                               const int code = sheet_processing(dataset, 0, std::wstring());
                               if (code != 0 || !sheets->sheetResult) {
                                   DropFailedResult(dataset);
                                   return code != 0 ? code : -1;
                               }
                               *result = sheets->sheetResult;
                               return 0;
                           });
}

namespace {
// A template that borrows another's pages: freeing it leaves them alone.
struct BorrowedTemplate {
    CTemplate* tmpl = CTemplate::New();
    ~BorrowedTemplate() {
        if (!tmpl)
            return;
        // The pages must be detached before the delete, as they still belong to the course's first
        // template. Being in the destructor, this also covers continue and the early returns of
        // the trial loop.
        tmpl->clear(0);
        CElement::Delete(tmpl);
    }
};
}  // namespace

int IdentifySheetTemplate(int& pageCode, CTempletDataset* dataset, CCourse* course) {
    if (!course)
        return -1;
    pageCode = 0;
    if (!dataset || !dataset->loadedSheets || dataset->templateCount < 1)
        return -1;
    CLoadedSheets* sheets = dataset->loadedSheets;
    const int k = dataset->templates[0].pageCount;
    CTemplate* first = TemplateOf(course, 0);
    if (!first)
        return -1;
    for (int g = dataset->templateCount - 1; g >= 0; --g) {
        releasing_result(sheets->sheetResult);
        sheets->templateIndex = g;
        BorrowedTemplate group;
        if (!group.tmpl)
            return -1;
        // With k = 2 and g = 1 the group borrows pages 2 and 3; items are then counted from 0
        // within the group.
        for (int p = g * k; p < g * k + k; ++p)
            if (CElement* page = first->item(p))
                group.tmpl->push_back(page);
        const int code = sheet_processing(dataset, 0, std::wstring());
        if (code != 0 || !sheets->sheetResult) {
            DropFailedResult(dataset);
            if (g == 0)
                return code != 0 ? code : -1;
            continue;
        }
        bool matched = false;
        int item = 0;
        for (int p = 0; p < group.tmpl->size(); ++p) {
            CElement* page = group.tmpl->item(p);
            bool pageDone = false;
            for (int r = 0; page && r < page->size(); ++r) {
                auto* region = static_cast<CLump*>(page->item(r));
                if (!region)
                    continue;
                const int firstItem = item;
                item += region->GetItemsCount();
                // Only the first readable page-number region of a page counts. A later page of the
                // group still overwrites pageCode, but a match already found is kept.
                if (pageDone || region->GetType() != kLumpPageNumber ||
                    !ItemReadable(sheets->sheetResult, firstItem))
                    continue;
                pageDone = true;
                const int code606 = MarkBitsToNumber(ItemMarkBits(sheets->sheetResult, firstItem));
                pageCode = code606;
                const auto& codes = first->m_pageNumbers;
                if (g < static_cast<int>(codes.size()) && codes[g] == code606)
                    matched = true;
            }
        }
        if (matched)
            return 0;
    }
    return 0;
}

bool TestSheetLandmarks(std::vector<LandmarkTip>& tips, CTempletDataset* dataset, CCourse* course,
                        int templateIndex, CString pageList) {
    tips.clear();
    (void)course;
    int message = 0;
    if (!LoadSheetPages(dataset, pageList, &message)) {
        if (message)
            AfxMessageBox(message);
        return false;
    }
    // A result left from an earlier run belongs to the old index, so it is dropped before the
    // index changes.
    DropFailedResult(dataset);
    dataset->loadedSheets->templateIndex = templateIndex;
    if (sheet_landmark_processing(tips, dataset, 0) != 0) {
        DropFailedResult(dataset);
        return false;
    }
    return true;
}

void DeleteTempletDataset(CTempletDataset* dataset) {
    delete dataset;
}
