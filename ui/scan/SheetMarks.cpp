/*
 * Turns the marks of a recognised sheet into its A/B letter and its elective choices, and puts
 * elective answers where the chosen questions belong. The A/B reading writes its answers straight
 * into the templates' own regions and lists those regions for the caller. The elective reading
 * works from fill values instead of mark bits: it sets a threshold per region chain, reads the
 * marked positions as digits and corrects numbers of the wrong length. Its choices must be read
 * before the lookup and the placing of answers, which search them by question number and use the
 * digits in order.
 */
#include "ui/scan/SheetMarks.h"

#include <cmath>
#include <cstdlib>

#include "element/Course.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/template/MarkDecoding.h"

int ReadAbType(CElement* regions, CTempletDataset* dataset, CCourse* course) {
    if (!regions)
        return 0;
    // The list only borrows regions that belong to the templates, so it is emptied without freeing
    // them.
    regions->clear(0);
    if (!course)
        return 0;
    const CLoadedSheets* sheets = dataset ? dataset->loadedSheets : nullptr;
    const CSheetResult* result = sheets ? sheets->sheetResult : nullptr;
    const int templateCount = course->size();
    for (int b = 0; b < templateCount; ++b) {
        auto* tmpl = dynamic_cast<CTemplate*>(course->item(b));
        if (!tmpl)
            continue;
        CLump* found = nullptr;
        for (int p = 0; p < tmpl->size() && !found; ++p) {
            CElement* page = tmpl->item(p);
            for (int r = 0; page && r < page->size() && !found; ++r) {
                auto* region = static_cast<CLump*>(page->item(r));
                if (region && region->GetType() == kLumpPaperTypeTag)
                    found = region;
            }
        }
        if (!found)
            continue;
        // Every listed region starts as unread, so no answer of an earlier sheet lingers. Only the
        // template in place, or a lone template, is decoded below; the others keep -1.
        found->SetAnswer(0, "-1");
        if ((sheets && sheets->templateIndex == b) || templateCount == 1) {
            CString bits;
            const int item = found->GetFirstItemNo();
            const bool readable = result && item >= 0 && item < static_cast<int>(result->marks.size());
            for (int o = 0; readable && o < found->GetSelectionCount(); ++o)
                bits +=
                    (o < static_cast<int>(result->marks[item].size()) && result->marks[item][o]) ? '1' : '0';
            CString letters = DecodeMarkedLetters(bits, 'A');
            // A lone template leaves no choice, so a blank or double mark reads as A. With several
            // templates and a one-option region, a mark stands for the template's own letter, b =
            // 1 giving B; other readings that are not one letter become -1.
            if (templateCount < 2 && letters.GetLength() != 1)
                letters = "A";
            else if (templateCount >= 2 && found->GetSelectionCount() == 1 && letters.GetLength() == 1)
                letters = CString(static_cast<char>('A' + b));
            if (letters.GetLength() != 1)
                letters = "-1";
            found->SetAnswer(0, letters);
        }
        regions->push_back(found);
    }
    // When several regions are listed and none was read, the first is given A. A list of one
    // region is left as it was read.
    if (regions->size() > 1) {
        bool allUnread = true;
        for (int i = 0; i < regions->size(); ++i)
            if (static_cast<CLump*>(regions->item(i))->GetAnswer(0) != "-1")
                allUnread = false;
        if (allUnread)
            static_cast<CLump*>(regions->item(0))->SetAnswer(0, "A");
    }
    return 0;
}

namespace {

// It is also the last option position that fits one digit, as '1' + 8 is '9'.
constexpr int kMaxElectiveDigits = 9;  // the most a value of int holds as decimal digits

// An option the result does not hold counts as fill 0, so the caller still gets one value per
// option and later positions do not shift.
float FillValue(const CSheetResult* result, int item, int option) {
    if (item < 0 || item >= static_cast<int>(result->fillValues.size()))
        return 0.0f;
    const auto& values = result->fillValues[item];
    return option >= 0 && option < static_cast<int>(values.size()) ? values[option] : 0.0f;
}

int OptionCount(const CSheetResult* result, int item) {
    return item >= 0 && item < static_cast<int>(result->optionCounts.size()) ? result->optionCounts[item] : 0;
}

// The decimal text as a number; texts longer than an int can hold keep their
// first nine digits.
int NumberOf(const CString& digits) {
    // Empty text, or text that does not start with a digit, gives 0, which ReadElectiveChoices
    // treats as no choice.
    int value = 0;
    for (int i = 0; i < digits.GetLength() && i < kMaxElectiveDigits; ++i) {
        const char c = digits[i];
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The digits keep their written order, which is what answerIndex counts in later: 31 gives {3, 1},
// and 0 gives {0}.
std::vector<int> DigitsOf(int value) {
    std::vector<int> digits;
    CString text;
    text.Format("%d", value);
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] >= '0' && text[i] <= '9')
            digits.push_back(text[i] - '0');
    return digits;
}

}  // namespace

void ReadElectiveChoices(int& status, const CSheetResult* result, CTemplate* tmpl,
                         std::vector<ElectiveChoice>& out) {
    // A null argument leaves out and status as they were. Otherwise out is rebuilt, while status
    // bits are only added, so the caller has to start status at a known value.
    if (!result || !tmpl)
        return;
    const CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    const double floorValue = (result->baseLevel + 1.0) * parms.objective_entry_value;
    out.clear();
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = static_cast<CLump*>(page->item(r));
            if (!region || region->GetType() != kLumpElectiveTag || region->GetIsPuzzled() == 1)
                continue;
            std::vector<float> values;
            const int items = region->GetItemsCount();
            for (int k = 0; k < items; ++k)
                for (int o = 0; o < region->GetSelectionCount(); ++o)
                    values.push_back(FillValue(result, region->GetFirstItemNo() + k, o));
            std::vector<int> itemNumbers;
            for (int n = region->GetStartNum(); n <= region->GetEndNum(); ++n)
                itemNumbers.push_back(n);
            int guard = 0;
            // Linked regions extend the same two lists, so positions run on across the chain:
            // after 5 options in the first region, the next region's first option is position 6.
            // The guard ends a chain that loops back on itself.
            for (CLump* next = region->GetNextLump(); next && guard < 1000;
                 next = next->GetNextLump(), ++guard) {
                for (int k = 0; k < next->GetItemsCount(); ++k) {
                    const int item = next->GetFirstItemNo() + k;
                    for (int o = 0; o < OptionCount(result, item); ++o)
                        values.push_back(FillValue(result, item, o));
                }
                for (int n = next->GetStartNum(); n <= next->GetEndNum(); ++n)
                    itemNumbers.push_back(n);
            }
            double max = 0.0;
            for (float v : values)
                max = std::max(max, static_cast<double>(v));
            // A mark must come within the gap of the darkest option and also reach the floor. With
            // a maximum of 0.8, a gap of 0.2 and a floor of 0.5 the threshold is 0.6, so fills
            // 0.8, 0.65 and 0.3 give 110. With a maximum of 0.4 the floor applies and nothing is
            // marked.
            double threshold = max - parms.objective_single_gap_value;
            if (floorValue > threshold)
                threshold = floorValue;
            CString bits;
            for (float v : values)
                bits += (v > threshold || std::fabs(v - threshold) <= 1e-7) ? '1' : '0';
            // Positions past the ninth give no digit: they are not read.
            const CString marked = DecodeMarkedLetters(bits.Left(kMaxElectiveDigits), '1');

            ElectiveChoice choice;
            choice.count = region->GetAnswerCount();
            const int defaultValue = region->GetDefaultValue();
            // Nothing marked falls back to the region's default value and flags the choice. A
            // positive default still passes through the length checks below.
            if (marked.IsEmpty()) {
                status |= kStatusElectiveBorderline;
                choice.valid = 0;
                choice.value = defaultValue;
            } else {
                choice.value = NumberOf(marked);
            }
            if (choice.value <= 0) {
                status |= kStatusElectiveBorderline;
                choice.valid = 0;
                choice.value = defaultValue;
            } else {
                const int count = choice.count;
                if (count == 1 && choice.value > 9) {
                    status |= kStatusElectiveBorderline;
                    choice.valid = 0;
                    choice.value /= 10;
                } else if (count > 1) {
                    const int c = std::min(count, kMaxElectiveDigits);
                    // low and high bound the numbers with c digits: for c = 3, low is 100 and high
                    // is 1000. They are long long so that the products are not limited to the
                    // range of int.
                    long long low = 1;
                    for (int i = 1; i < c; ++i)
                        low *= 10;
                    const long long high = low * 10;
                    if (choice.value < low) {
                        status |= kStatusElectiveBorderline;
                        choice.valid = 0;
                        CString digits;
                        digits.Format("%d", choice.value);
                        if (defaultValue != 0) {
                            CString d;
                            d.Format("%d", defaultValue);
                            // Too few marks are filled up from the default, with the marked digits
                            // in front. With default 134, a marked 2 is not in it and overwrites
                            // the start, giving 234; a marked 3 is in it, so it moves forward and
                            // the rest follows, giving 314.
                            if (d.Find(digits) < 0) {
                                for (int i = 0; i < digits.GetLength() && i < d.GetLength(); ++i)
                                    d.SetAt(i, digits[i]);
                                if (digits.GetLength() > d.GetLength())
                                    d = digits;
                            } else {
                                CString rest = d;
                                for (int i = 0; i < digits.GetLength(); ++i)
                                    rest.Remove(digits[i]);
                                d = digits + rest;
                            }
                            choice.value = NumberOf(d);
                        } else {
                            // Without a default, zeros fill the number: 2 with count 3 becomes
                            // 200. Question positions start at 1, so a padded 0 matches no
                            // question later.
                            while (digits.GetLength() < c)
                                digits += '0';
                            choice.value = NumberOf(digits);
                        }
                    } else if (choice.value >= high) {
                        status |= kStatusElectiveBorderline;
                        choice.valid = 0;
                        // Too many marks lose their last digits until the length fits: 134 with
                        // count 2 becomes 13.
                        while (choice.value >= high)
                            choice.value /= 10;
                    }
                }
            }
            choice.digits = DigitsOf(choice.value);
            choice.itemNumbers = std::move(itemNumbers);
            out.push_back(std::move(choice));
        }
    }
}

int FindElectiveChoice(const std::vector<ElectiveChoice>& choices, int answerIndex, std::vector<int> itemNos,
                       int& choiceIndex) {
    // The first question number alone picks the choice, and the first choice that lists it
    // decides. A return of 0 means no chosen question.
    if (choices.empty() || itemNos.empty() || answerIndex < 0)
        return 0;
    for (size_t c = 0; c < choices.size(); ++c) {
        const ElectiveChoice& choice = choices[c];
        int p = -1;
        for (size_t i = 0; i < choice.itemNumbers.size(); ++i)
            if (choice.itemNumbers[i] == itemNos[0]) {
                p = static_cast<int>(i);
                break;
            }
        if (p < 0)
            continue;
        // A region for one question asks whether that question was chosen. With itemNumbers {21,
        // 22, 23} and digits {1, 3}, question 23 is at position 3 and returns 3, while 22 returns
        // 0 and leaves choiceIndex alone.
        if (itemNos.size() == 1 && answerIndex == 0) {
            bool chosen = false;
            if (choice.count == 1)
                chosen = !choice.digits.empty() && choice.digits[0] == p + 1;
            else
                for (int d : choice.digits)
                    chosen = chosen || d == p + 1;
            if (!chosen)
                return 0;
            choiceIndex = static_cast<int>(c);
            return p + 1;
        }
        // A region for several questions takes the digit at answerIndex: with digits {1, 3}, index
        // 1 returns 3. choiceIndex is set here even when the result is 0.
        choiceIndex = static_cast<int>(c);
        // An answer index past the digits read has no chosen question.
        if (answerIndex >= static_cast<int>(choice.digits.size()))
            return 0;
        return choice.digits[answerIndex];
    }
    return 0;
}

int PlaceElectiveAnswers(int answerIndex, int baseSlot, const std::vector<ElectiveChoice>& choices,
                         std::vector<int> itemNos, const std::vector<CString>& answers,
                         std::vector<CString>& target) {
    int choiceIndex = 0;
    const int r = FindElectiveChoice(choices, answerIndex, itemNos, choiceIndex);
    if (r == 0)
        return 0;
    int slot = baseSlot;
    // Each question owns a block of answers.size() slots after baseSlot: with baseSlot 10, 2
    // answers and r = 3, slots 14 and 15 are filled. A region for one question writes at baseSlot
    // itself.
    if (itemNos.size() > 1)
        slot += (r - 1) * static_cast<int>(answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        const size_t at = static_cast<size_t>(slot) + i;
        // target is never grown: an answer whose slot falls outside it is dropped, and r is still
        // returned.
        if (slot >= 0 && at < target.size())
            target[at] = answers[i];
    }
    return r;
}
