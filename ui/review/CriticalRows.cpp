/*
 * Turns stored result columns and template regions into what the borderline review lists, and
 * checks typed edits before they become answers. Regions can be narrowed by kind, then to those
 * with an abnormal item, then to single grid items. An elective region counts as one answer held
 * by item 0, its items being the bubbles. A region split into parts is handled through its first
 * part, from which the chain is followed.
 */
#include "ui/review/CriticalRows.h"

#include <algorithm>

#include "element/Lump.h"
#include "element/Template.h"

// The array position is the kind, so the order must follow the kCritical constants. kCriticalLog
// (6) falls outside and gives an empty name, which must not reach an SQL statement.
CString CriticalKindColumn(int kind) {
    static const char* const columns[] = {"status_mult",       "status_null", "status_absent",
                                          "status_discipline", "status_ab",   "status_option"};
    return kind >= 0 && kind < 6 ? CString(columns[kind]) : CString();
}

CString DecisionColumn(int action) {
    switch (action) {
        case kDecisionBlank:
            return "status_null";
        case kDecisionAbsent:
            return "status_absent";
        case kDecisionViolation:
            return "status_discipline";
        default:
            return CString();
    }
}

int CriticalKindNameId(int kind) {
    static const int ids[] = {61222, 61223, 146, 147, 239, 61224};
    return kind >= 0 && kind < 6 ? ids[kind] : 0;
}

int DecisionNameId(int action) {
    static const int ids[] = {61309, 61223, 146, 147};
    return action >= 0 && action < 4 ? ids[action] : 0;
}

std::vector<ResultRow> OrderRestoredFirst(std::vector<ResultRow> rows, const ResultRow& restored) {
    if (restored.empty())
        return rows;
    // Compares all columns and moves just the first match: a, b, c, d with c restored becomes c,
    // a, b, d. A row with any differing column is not found, and the order stays as it was.
    auto it = std::find(rows.begin(), rows.end(), restored);
    if (it != rows.end())
        std::rotate(rows.begin(), it, it + 1);
    return rows;
}

// Gives at least one piece: an empty text yields one empty piece and a trailing separator an empty
// last one. ElectiveChoicesFromOptions relies on this, as it matches pieces to regions by
// position.
std::vector<CString> SplitKeepingEmpty(const CString& text, char separator) {
    std::vector<CString> pieces;
    int start = 0;
    for (;;) {
        const int at = text.Find(separator, start);
        if (at < 0) {
            pieces.push_back(text.Mid(start));
            return pieces;
        }
        pieces.push_back(text.Mid(start, at - start));
        start = at + 1;
    }
}

std::vector<CString> PagePathsOf(const CString& imagePath) {
    std::vector<CString> paths;
    for (const CString& p : SplitKeepingEmpty(imagePath, ';'))
        if (!p.IsEmpty())
            paths.push_back(p);
    return paths;
}

// With two templates "B" gives 1 and "C" gives 0. A count of 0 also gives 0, so the result does
// not prove that a template exists.
int TemplateForPaperType(const CString& paperType, int templateCount) {
    if (paperType.IsEmpty())
        return 0;
    const char c = paperType[0];
    if (c < 'A' || c > 'Z')
        return 0;
    const int t = c - 'A';
    return t < templateCount ? t : 0;
}

bool IsContinuationPart(CLump* region) {
    return region && (region->GetIsPuzzled() == 1 || region->GetFrontLump() != nullptr);
}

namespace {

CLump* RegionAt(CElement* list, int i) {
    return dynamic_cast<CLump*>(list->item(i));
}

}  // namespace

void FilterKindRegions(CElement* sheetRegions, int kind, CElement* out) {
    if (!out)
        return;
    // Emptied before the source is read, so `out` must not be the same container as
    // `sheetRegions`. A null source leaves it empty.
    out->clear(0);
    for (int i = 0; sheetRegions && i < sheetRegions->size(); ++i) {
        CLump* region = RegionAt(sheetRegions, i);
        if (!region || IsContinuationPart(region))
            continue;
        const int type = region->GetType();
        bool take = false;
        if (kind == kCriticalElective)
            take = type == kLumpElectiveTag;
        else if (kind == kCriticalPaperType)
            take = type == kLumpPaperTypeTag;
        else
            take = type != kLumpElectiveTag && type != kLumpPaperTypeTag;
        if (take)
            out->push_back(region);
    }
}

void FilterAbnormalRegions(CElement* kindRegions, CElement* out) {
    if (!out)
        return;
    out->clear(0);
    for (int i = 0; kindRegions && i < kindRegions->size(); ++i) {
        CLump* region = RegionAt(kindRegions, i);
        if (!region)
            continue;
        // The items of an elective region are its bubbles, so its single answer is judged by the
        // flag of item 0 alone.
        const int items = region->GetType() == kLumpElectiveTag ? 1 : region->GetItemsCount();
        for (int j = 0; j < items; ++j)
            if (region->GetIsNormal(j) != 1) {
                out->push_back(region);
                break;
            }
    }
}

std::vector<int> RegionQuestionNumbers(CLump* region) {
    std::vector<int> numbers;
    int guard = 0;
    // The guard ends the walk after 64 parts, even if the chain loops back on itself. Parts
    // covering 1 to 3 and 7 to 8 give 1, 2, 3, 7, 8.
    for (CLump* part = region; part && guard < 64; part = part->GetNextLump(), ++guard)
        for (int n = part->GetStartNum(); n <= part->GetEndNum(); ++n)
            numbers.push_back(n);
    return numbers;
}

std::vector<ElectiveChoice> ElectiveChoicesFromOptions(CTemplate* tmpl, const CString& stuOptions) {
    std::vector<ElectiveChoice> choices;
    if (!tmpl)
        return choices;
    const std::vector<CString> pieces = SplitKeepingEmpty(stuOptions, '_');
    // Counts the elective regions taken, not the regions seen, so skipped ones use up no piece.
    // "12_3" gives the first region the digits 1 and 2, the second 3 and a third none.
    size_t k = 0;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = dynamic_cast<CLump*>(page->item(r));
            if (!region || region->GetType() != kLumpElectiveTag || IsContinuationPart(region))
                continue;
            ElectiveChoice c;
            c.value = 0;
            c.count = region->GetAnswerCount();
            c.valid = 1;
            if (k < pieces.size())
                for (int i = 0; i < pieces[k].GetLength(); ++i)
                    c.digits.push_back(pieces[k][i] - '0');
            c.itemNumbers = RegionQuestionNumbers(region);
            choices.push_back(std::move(c));
            ++k;
        }
    }
    return choices;
}

std::vector<ListedItem> ListedItems(CElement* regions, bool paperTypeMode, bool electiveMode,
                                    bool abnormalOnly) {
    std::vector<ListedItem> items;
    if (paperTypeMode || !regions)
        return items;
    for (int i = 0; i < regions->size(); ++i) {
        CLump* region = RegionAt(regions, i);
        if (!region)
            continue;
        const bool elective = region->GetType() == kLumpElectiveTag;
        if (electiveMode != elective)
            continue;
        const int count = elective ? 1 : region->GetItemsCount();
        // j stays the region's own item index when normal items are left out: flags 1, 0, 1 with
        // abnormalOnly give the single entry {region, 1}.
        for (int j = 0; j < count; ++j)
            if (!abnormalOnly || region->GetIsNormal(j) != 1)
                items.push_back({region, j});
    }
    return items;
}

int RegionBubbleCount(CLump* region) {
    int count = 0;
    int guard = 0;
    for (CLump* part = region; part && guard < 64; part = part->GetNextLump(), ++guard)
        count += part->GetType() == kLumpElectiveTag ? part->GetItemsCount() : part->GetSelectionCount();
    return count;
}

// Marks the label each character matches, then builds the answer from the marks, which yields
// label order and exposes repeats: "ca" on labels A to D becomes "AC", and "aA" is refused. On
// refusal *answer is left untouched.
bool NormaliseGridAnswer(const CString& typed, CLump* region, bool electiveMode, CString* answer) {
    CString text = typed;
    text.Trim();
    static const CString kNoAnswer(".");
    if (text.IsEmpty() || text == kNoAnswer) {
        *answer = kNoAnswer;
        return true;
    }
    if (!region)
        return false;
    std::vector<CString> labels;
    if (electiveMode) {
        // Capped at 9 because each label is one character counted up from '1'; a tenth would be
        // ':'.
        const int count = std::min(RegionBubbleCount(region), 9);
        for (int i = 0; i < count; ++i)
            labels.push_back(CString(static_cast<char>('1' + i)));
    } else {
        labels = region->GetAnswerStringVec();
    }
    std::vector<bool> chosen(labels.size(), false);
    for (int i = 0; i < text.GetLength(); ++i) {
        char c = text[i];
        if (c == ',' || c == '_')
            return false;
        auto find = [&](char ch) {
            for (size_t k = 0; k < labels.size(); ++k)
                if (labels[k] == CString(ch))
                    return static_cast<int>(k);
            return -1;
        };
        int k = find(c);
        // The character is tried as typed first, so a lower-case label is matched before the
        // letter is raised to upper case.
        if (k < 0 && c >= 'a' && c <= 'z')
            k = find(static_cast<char>(c - 'a' + 'A'));
        if (k < 0 || chosen[static_cast<size_t>(k)])
            return false;
        chosen[static_cast<size_t>(k)] = true;
    }
    CString out;
    for (size_t k = 0; k < labels.size(); ++k)
        if (chosen[k])
            out += labels[k];
    *answer = out;
    return true;
}

int PaperTypeEditIndex(const CString& typed, int choices) {
    CString text = typed;
    text.Trim();
    if (text.GetLength() != 1)
        return -1;
    char c = text[0];
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z')
        return -1;
    const int index = c - 'A';
    // Unlike TemplateForPaperType there is no fallback to 0: with three choices "b" gives 1 and
    // "D" gives -1.
    return index < choices ? index : -1;
}
