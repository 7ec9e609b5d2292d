/*
 * Finds the current template and page in the course tree, decides where a new region goes and
 * translates between elective entries and item numbers. CurrentPage depends on the two indexes,
 * which LocateElement moves, and InsertLump works on the page it returns. The elective methods
 * share electiveTagLumps: BuildElectiveCaptions has to fill it before CollectItemNumbers turns a
 * chosen entry into item numbers or FindElectiveEntry does the reverse.
 */
#include "ui/template/window/EditorState.h"

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "ui/shell/services/NumberText.h"

namespace {

template <class Fn>
void ForEachRegion(CTemplate* tmpl, Fn fn) {
    if (!tmpl)
        return;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int i = 0; page && i < page->size(); ++i)
            if (auto* lump = dynamic_cast<CLump*>(page->item(i)))
                fn(lump);
    }
}

bool IsPlainQuestion(int kind) {
    return kind == kLumpSingleChoice || kind == kLumpMultipleChoice || kind == kLumpSubjective;
}

}  // namespace

CTemplate* CTemplateEditorState::CurrentTemplate() const {
    if (!currentCourse)
        return nullptr;
    return dynamic_cast<CTemplate*>(currentCourse->item(currentTemplateIndex));
}

CPage* CTemplateEditorState::CurrentPage() const {
    CTemplate* tmpl = CurrentTemplate();
    return tmpl ? dynamic_cast<CPage*>(tmpl->item(currentPageIndex)) : nullptr;
}

int CTemplateEditorState::InsertLumpPosition(CLump* lump) const {
    CPage* page = CurrentPage();
    if (!page || !lump)
        return 0;
    const int kind = lump->GetType();
    if (kind >= kLumpSingleChoice && kind <= kLumpDecimalScore) {
        const int start = lump->GetStartNum(), end = lump->GetEndNum();
        bool overlap = false;
        // For a new question 5 to 8, a region ending at 4 is passed over, one starting at 9 is
        // clear, and 8 to 10 overlaps. An existing question with exactly 5 to 8 is allowed, which
        // lets a score mark share the number of its question.
        ForEachRegion(CurrentTemplate(), [&](CLump* other) {
            const int otherKind = other->GetType();
            if (other == lump || otherKind <= kLumpViolationTag || other->GetEndNum() < start)
                return;
            if ((otherKind == kLumpElectiveTag) != (kind == kLumpElectiveTag))
                return;
            if (other->GetStartNum() == start && other->GetEndNum() == end && IsPlainQuestion(otherKind))
                return;
            if (end >= other->GetStartNum())
                overlap = true;
        });
        if (overlap)
            return kDuplicateNumbers;
        for (int i = 0; i < page->size(); ++i) {
            auto* other = dynamic_cast<CLump*>(page->item(i));
            // The test is strict, so a mark for question 5 goes after a region 5 to 5, but before
            // the first one that ends at 6 or later.
            if (other && other->GetType() > kLumpViolationTag && other->GetEndNum() > start)
                return i;
        }
        return page->size();
    }
    if (kind >= kLumpStretchAnchor && kind <= kLumpViolationTag) {
        for (int i = 0; i < page->size(); ++i) {
            auto* other = dynamic_cast<CLump*>(page->item(i));
            if (other && other->GetType() > kind)
                return i;
        }
        return page->size();
    }
    return 0;
}

int CTemplateEditorState::InsertLump(CLump* lump) {
    CPage* page = CurrentPage();
    if (!page || !lump)
        return -2;
    const int position = InsertLumpPosition(lump);
    if (position == kDuplicateNumbers)
        return kDuplicateNumbers;
    lump->SetPageNo(currentPageIndex);
    if (!page->insert(position, lump))
        return -2;
    lump->SetLumpNo(position);
    // A nonzero entry steps forward, so the next region saved takes the following elective entry
    // without a new choice.
    if (pendingElectiveIndex != 0)
        ++pendingElectiveIndex;
    return position;
}

CPage* CTemplateEditorState::LocateElement(CElement* node) {
    // With no course or node both indexes stay at -1. After a search without a match they hold the
    // last positions visited, so a null result does not mean that they are unchanged.
    currentTemplateIndex = -1;
    currentPageIndex = -1;
    if (!currentCourse || !node)
        return nullptr;
    for (int t = 0; t < currentCourse->size(); ++t) {
        currentTemplateIndex = t;
        CElement* tmpl = currentCourse->item(t);
        if (tmpl == node)
            return nullptr;
        for (int p = 0; tmpl && p < tmpl->size(); ++p) {
            currentPageIndex = p;
            auto* page = dynamic_cast<CPage*>(tmpl->item(p));
            if (!page)
                continue;
            if (page == node)
                return page;
            for (int i = 0; i < page->size(); ++i)
                if (page->item(i) == node)
                    return page;
        }
    }
    return nullptr;
}

std::vector<int> CTemplateEditorState::ChainNumbers(CLump* tag) {
    std::vector<int> numbers;
    int guard = 0;
    // The guard ends the walk after 1000 regions, so a chain that loops back on itself cannot
    // hang. A tag 5 to 6 followed by one 9 to 10 gives 5, 6, 9, 10.
    for (CLump* r = tag; r && guard < 1000; r = r->GetNextLump(), ++guard)
        for (int n = r->GetStartNum(); n <= r->GetEndNum(); ++n)
            numbers.push_back(n);
    return numbers;
}

void CTemplateEditorState::BuildElectiveCaptions() {
    electiveTagLumps.clear();
    electiveTagNames.clear();
    ForEachRegion(CurrentTemplate(), [this](CLump* lump) {
        // A tag with a front region belongs to that region's chain, so only the first tag is
        // listed and ChainNumbers brings in the rest.
        if (lump->GetType() == kLumpElectiveTag && !lump->GetFrontLump())
            electiveTagLumps.push_back(lump);
    });
    for (CLump* tag : electiveTagLumps) {
        const std::vector<int> numbers = ChainNumbers(tag);
        CString prefix;
        prefix.Format("%s%s%s[", FormatNumberWords(tag->GetTotalItemsCount()).GetString(),
                      LoadStringById(215).GetString(), FormatNumberWords(tag->GetAnswerCount()).GetString());
        const int regions = tag->GetSelectRegionCount(), answers = tag->GetAnswerCount();
        // One region for one answer gives a single entry listing all numbers, as in [5,6]. Equal
        // counts above one give an entry per answer, and unequal counts with more than one region
        // give an entry per item number.
        if (regions == 1 && answers == 1) {
            CString joined;
            for (size_t i = 0; i < numbers.size(); ++i) {
                if (i)
                    joined += ",";
                joined += IntToCString(numbers[i]);
            }
            electiveTagNames.push_back(prefix + joined + "]");
        } else if (regions == 1) {
            // no entry
        } else if (regions == answers) {
            for (int m = 1; m <= answers; ++m)
                electiveTagNames.push_back(prefix + LoadStringById(216) + FormatNumberWords(m) + "]");
        } else {
            for (int n : numbers)
                electiveTagNames.push_back(prefix + IntToCString(n) + "]");
        }
    }
}

void CTemplateEditorState::CollectItemNumbers(std::vector<int>* numbers, int* answerNo) const {
    if (numbers)
        numbers->clear();
    if (answerNo)
        *answerNo = 0;
    const int e = pendingElectiveIndex;
    if (e <= 0 || !numbers || !answerNo)
        return;
    int sum = 0;
    for (CLump* tag : electiveTagLumps) {
        const int c = tag->GetSelectRegionCount();
        // sum becomes the number of this tag's last entry. With tags of 2 and 3 regions, entry 4
        // passes the first (2 < 4) and stops at the second with sum 5. If the second has 3 items
        // in total, index 4 - (5 - 3) - 1 = 1 picks its second number. With another total the
        // whole chain is taken, and answerNo is 4 + 3 - 5 - 1 = 1, counted from zero.
        sum += c;
        if (sum < e)
            continue;
        std::vector<int> all = ChainNumbers(tag);
        if (c == tag->GetTotalItemsCount()) {
            const int at = e - (sum - c) - 1;
            if (at >= 0 && at < static_cast<int>(all.size()))
                numbers->push_back(all[at]);
        } else if (c == 1) {
            *numbers = all;
        } else {
            *numbers = all;
            *answerNo = e + c - sum - 1;
        }
        return;
    }
}

int CTemplateEditorState::FindElectiveEntry(const std::vector<int>& selectItemNos, int answerNo) const {
    if (answerNo < 0 || selectItemNos.empty())
        return 0;
    int offset = 0;
    for (CLump* tag : electiveTagLumps) {
        const std::vector<int> numbers = ChainNumbers(tag);
        // Only the first selected number is looked up. After a tag with 2 regions, item 8 in a
        // chain 7, 8, 9 with answerNo 0 gives 0 + 1 + 2 + 1 = 4, the entry that CollectItemNumbers
        // turns back into 8 when that tag has 3 regions and 3 items.
        for (size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] == selectItemNos.front())
                return answerNo + static_cast<int>(i) + offset + 1;
        offset += tag->GetSelectRegionCount();
    }
    return 0;
}

int CTemplateEditorState::GetLargestItemNumber(CTemplate* tmpl) {
    int largest = 0;
    ForEachRegion(tmpl, [&largest](CLump* lump) {
        if (lump->GetType() > kLumpViolationTag)
            largest = std::max(largest, lump->GetEndNum());
    });
    return largest;
}

// Item numbers, selection count, aspect and elective entry carry over to the next tool. Clearing
// numberingSetByUser lets the property panels load the pending values and suggest new numbers at
// their next Refresh.
void CTemplateEditorState::ResetPendingForTool() {
    selectedLump = nullptr;
    pendingName = "";
    numberingSetByUser = 0;
    pendingFrontLump = nullptr;
    pendingUpperLimit = 0;
    pendingLowerLimit = 0;
    pendingAnswerCount = 1;
    pendingTotalItemsCount = 1;
    pendingSelectRegionCount = 1;
}
