/*
 * Builds the entries and preselected indexes for choosing a region's labels, counts and default
 * answer, and finds the regions that another one can follow. The functions keep no state of their
 * own. Label lists travel as comma-separated text, made by Join and taken apart by Split, and a
 * default answer of several choices is packed into one number with a digit per choice. The region
 * functions walk the template's pages and then the next-links, guarding against links that run in
 * a circle. Where an index into a list is returned, 0 is also the fallback.
 */
#include "ui/template/window/PanelLists.h"

#include <algorithm>
#include <set>

#include "afx/stringtable.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "ui/shell/services/Combinatorics.h"
#include "ui/shell/services/NumberText.h"

namespace panel_lists {

namespace {

CString Join(const std::vector<CString>& parts) {
    CString out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += ",";
        out += parts[i];
    }
    return out;
}

// Empty parts are dropped: "A,,B" gives two parts and an empty text gives none, so joining the
// result need not restore the text.
std::vector<CString> Split(const CString& text) {
    std::vector<CString> out;
    const std::string s = text.str();
    size_t at = 0;
    while (at <= s.size()) {
        const size_t comma = s.find(',', at);
        const std::string token = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!token.empty())
            out.push_back(CString(token));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return out;
}

template <class Fn>
void ForEachRegion(CTemplate* tmpl, Fn fn) {
    // Visits pages and their direct children in order and skips null pages and elements that are
    // not a CLump. A null template gives no calls. fn cannot stop the walk.
    for (int p = 0; tmpl && p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int i = 0; page && i < page->size(); ++i)
            if (auto* lump = dynamic_cast<CLump*>(page->item(i)))
                fn(lump);
    }
}

}  // namespace

CString QuestionText(int number) {
    CString text;
    text.Format("%s%d%s", LoadStringById(61227).GetString(), number, LoadStringById(156).GetString());
    return text;
}

std::vector<CString> QuestionTexts() {
    std::vector<CString> out;
    for (int n = 1; n <= kQuestionCount; ++n)
        out.push_back(QuestionText(n));
    return out;
}

std::vector<CString> Counting(int from, int to) {
    std::vector<CString> out;
    for (int n = from; n <= to; ++n)
        out.push_back(IntToCString(n));
    return out;
}

bool LettersFit(int options, char first) {
    // Four options from W end at Z and fit; four from X would run past Z and do not.
    return options >= 1 && first >= 'A' && first <= 'Z' && first + options - 1 <= 'Z';
}

std::vector<CString> OptionLabelEntries(int options, char first) {
    std::vector<CString> entries;
    if (!LettersFit(options, first))
        return entries;
    std::vector<CString> letters, ones, zeros;
    for (int i = 0; i < options; ++i) {
        letters.push_back(CString(static_cast<char>(first + i)));
        // The tenth option is labelled 0, so each label stays one digit: 1 to 9, then 0.
        ones.push_back(IntToCString((i + 1) % 10));
        zeros.push_back(IntToCString(i));
    }
    entries.push_back(Join(letters));
    // Digits serve up to ten options only. Two options from A give "A,B", "1,2", "T,F", "t,f" and
    // "0,1", in this order.
    if (options <= 10) {
        entries.push_back(Join(ones));
        if (options == 2) {
            entries.push_back("T,F");
            entries.push_back("t,f");
        }
        entries.push_back(Join(zeros));
    }
    return entries;
}

// Returns the index of the text. A text not found is added to the caller's list, so a value
// outside the usual entries can still be shown.
int ChooseOrAppend(std::vector<CString>& entries, const CString& text) {
    auto it = std::find(entries.begin(), entries.end(), text);
    if (it != entries.end())
        return static_cast<int>(it - entries.begin());
    entries.push_back(text);
    return static_cast<int>(entries.size()) - 1;
}

int CountLabels(const CString& text) {
    return static_cast<int>(Split(text).size());
}

// Cuts the text before its count-th comma: "A,B,C,D" with 2 gives "A,B". With fewer commas, or a
// count of 0 or less, the whole text comes back. Unlike in Split, empty labels count here.
CString OwnLabels(const CString& answerString, int count) {
    const std::string s = answerString.str();
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = s.find(',', at);
        if (at == std::string::npos)
            return answerString;
        if (i + 1 == count)
            return CString(s.substr(0, at));
        ++at;
    }
    return answerString;
}

char NextFirstLetter(CLump* front) {
    if (!front)
        return 'A';
    const std::vector<CString> labels = front->GetAnswerStringVec();
    if (labels.empty() || labels.back().IsEmpty())
        return 'A';
    // Continues after the first character of the last label: D gives E. Z gives a character beyond
    // the letters, which LettersFit refuses.
    return static_cast<char>(labels.back().str()[0] + 1);
}

CString ABTypeEntry(int options, int templateIndex) {
    if (options >= 2) {
        std::vector<CString> letters;
        for (int i = 0; i < options && i < 26; ++i)
            letters.push_back(CString(static_cast<char>('A' + i)));
        return Join(letters);
    }
    // With fewer than two options the entry is a single letter taken from the template's index: 0
    // gives A, 1 gives B, and indexes outside 0 to 25 are clamped.
    return CString(static_cast<char>('A' + std::clamp(templateIndex, 0, 25)));
}

std::vector<CString> PageNumberValues(int bits) {
    std::vector<CString> out;
    // 3 bits give the values 0 to 7. The clamp keeps the shift defined and the list at 1048576
    // entries or fewer.
    const int count = 1 << std::clamp(bits, 0, 20);
    for (int v = 0; v < count; ++v)
        out.push_back(IntToCString(v));
    return out;
}

int NumberOrZero(const CString& text) {
    try {
        size_t used = 0;
        // stoi reads leading digits and ignores what follows, so "12a" gives 12. It throws on text
        // without a number or beyond the int range, and both end as 0.
        const int v = std::stoi(text.str(), &used);
        return v;
    } catch (...) {
        return 0;
    }
}

CString ScoreLabels(int digits) {
    std::vector<CString> parts;
    for (int i = 0; i < digits; ++i)
        parts.push_back(IntToCString(i));
    return Join(parts);
}

std::vector<CString> AnswerCountEntries(int total) {
    return Counting(1, total - 1);
}

std::vector<CString> DefaultValueEntries(int total, int answers) {
    // Entry 0 is a fixed text; the combinations of the numbers 1 to total follow it, one per
    // entry.
    std::vector<CString> entries{LoadStringById(256)};
    std::vector<int> items;
    for (int n = 1; n <= total; ++n)
        items.push_back(n);
    std::vector<std::vector<int>> choices;
    EnumerateCombinations(choices, answers, items);
    for (const auto& choice : choices) {
        std::vector<CString> parts;
        for (int n : choice)
            parts.push_back(IntToCString(n));
        entries.push_back(Join(parts));
    }
    return entries;
}

int DefaultValueEntry(const std::vector<CString>& entries, int defaultValue, int answers) {
    // Several answers: the value is split into digits, so 13 looks for "1,3". The search skips
    // entry 0, which is also the result when nothing matches.
    if (defaultValue != 0 && answers != 1) {
        std::vector<CString> digits;
        const CString value = IntToCString(defaultValue);
        for (char c : value.str())
            digits.push_back(CString(c));
        auto it = std::find(entries.begin() + (entries.empty() ? 0 : 1), entries.end(), Join(digits));
        return it == entries.end() ? 0 : static_cast<int>(it - entries.begin());
    }
    // With one answer the value itself is the index, which needs the single choices to follow
    // entry 0 in the order 1, 2, 3.
    return defaultValue >= 0 && defaultValue < static_cast<int>(entries.size()) ? defaultValue : 0;
}

// The reverse of DefaultValueEntry: "1,3" becomes 13. An empty entry, or one whose first part does
// not read as a number, gives 0. A lone answer may exceed 9; in a combination such a number has no
// single digit and gives -1.
int PackDefaultValue(const CString& entry, int answers) {
    const std::vector<CString> parts = Split(entry);
    if (parts.empty() || NumberOrZero(parts[0]) == 0)
        return 0;
    if (answers == 1 && parts.size() == 1)
        return NumberOrZero(parts[0]);
    int value = 0;
    for (const CString& p : parts) {
        const int n = NumberOrZero(p);
        if (n < 1 || n > 9)
            return -1;
        value = value * 10 + n;
    }
    return value;
}

int FirstChoiceDefault(int answers) {
    // Three answers give 123. More than nine cannot be packed at one digit each.
    if (answers < 1 || answers > 9)
        return -1;
    int value = 0;
    for (int n = 1; n <= answers; ++n)
        value = value * 10 + n;
    return value;
}

CBlockCounts BlockCountEntries(int answers, int total, int blockCount) {
    CBlockCounts out;
    if (answers == 1) {
        out.entries.push_back("1");
        if (total != 1)
            out.entries.push_back(IntToCString(total));
        // For one answer out of 5 the entries are "1" and "5", and the second is chosen unless
        // blockCount is 1. With a total of 1 there is a single entry.
        out.chosen = out.entries.size() > 1 && blockCount != 1 ? 1 : 0;
    } else {
        out.entries = {IntToCString(answers), IntToCString(total)};
        out.chosen = blockCount == total ? 1 : 0;
    }
    return out;
}

CLump* ChainEnd(CLump* region) {
    std::set<CLump*> seen;
    // Each region is noted before stepping on, so links that form a circle end the walk at a
    // region already seen. Null comes back as null.
    while (region && region->GetNextLump() && seen.insert(region).second)
        region = region->GetNextLump();
    return region;
}

CLump* RegionToContinue(CTemplate* tmpl, int start, std::vector<int> kinds) {
    CLump* found = nullptr;
    ForEachRegion(tmpl, [&](CLump* lump) {
        // The first match in page order wins; later ones are passed over. The result is the end of
        // its chain, or null if nothing matched.
        if (!found && lump->GetStartNum() == start &&
            std::find(kinds.begin(), kinds.end(), lump->GetType()) != kinds.end())
            found = lump;
    });
    return ChainEnd(found);
}

std::vector<CLump*> FrontCandidates(CTemplate* tmpl, int kind, CLump* front) {
    std::vector<CLump*> out;
    ForEachRegion(tmpl, [&](CLump* lump) {
        if (lump->GetType() == kind && !lump->GetNextLump())
            out.push_back(lump);
    });
    // front may already have a follower and so fail the test above; it is added so that the
    // current choice stays in the list.
    if (front)
        out.push_back(front);
    return out;
}

std::vector<CLump*> ElectiveFrontCandidates(const std::vector<CLump*>& tags, CLump* front) {
    std::vector<CLump*> out;
    for (CLump* tag : tags) {
        int covered = 0;
        CLump* last = tag;
        std::set<CLump*> seen;
        for (CLump* r = tag; r && seen.insert(r).second; r = r->GetNextLump()) {
            covered += r->GetItemsCount();
            last = r;
        }
        // A chain is offered while its regions hold fewer items than the total: 4 + 3 of 10 leaves
        // room, 6 + 4 does not.
        if (last && covered < last->GetTotalItemsCount())
            out.push_back(last);
    }
    if (front)
        out.push_back(front);
    return out;
}

int FrontEntry(const std::vector<CLump*>& candidates, CLump* front) {
    if (!front)
        return 0;
    // Searched from the back, because front may be in the list twice and its last place is the one
    // added for it. The result is one higher than the position, since entry 0 stands for no front.
    for (int i = static_cast<int>(candidates.size()) - 1; i >= 0; --i)
        if (candidates[i] == front)
            return i + 1;
    return 0;
}

}  // namespace panel_lists
