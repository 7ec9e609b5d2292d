/*
 * Turns one region into display text by switching on its kind and filling a pattern with
 * string-table words and the region's own numbers. The arrangement word is worked out once before
 * the switch and shared by the kinds that show a layout, while question lists go through one
 * joining helper. The region is read through a const pointer, so building a caption changes
 * nothing in it. A kind that the switch does not list ends in an empty string.
 */
#include "ui/template/LumpCaption.h"

#include "afx/stringtable.h"
#include "element/Lump.h"
#include "ui/shell/services/NumberText.h"

namespace {

CString Str(int id) {
    return LoadStringById(id);
}

// Puts the comma in front of every number but the first, so {3,5,8} gives "3,5,8" and an empty
// list gives "".
CString JoinNumbers(const std::vector<int>& numbers) {
    CString text;
    for (size_t i = 0; i < numbers.size(); ++i)
        text.AppendFormat(i ? ",%d" : "%d", numbers[i]);
    return text;
}

// The arrangement word: across or down; for an enumerated score the reading direction.
CString ArrangementWord(const CLump* r) {
    // Aspect 1 takes string 61272 and any other value 61273. An enumerated score with aspect 0 to
    // 3 then replaces that word by string 61282 plus the aspect, so aspect 2 gives 61284; outside
    // that range the first word stands.
    CString word = Str(r->GetArrayAspect() == 1 ? 61272 : 61273);
    if (r->GetType() == kLumpEnumeratedScore) {
        const int a = r->GetArrayAspect();
        if (a >= 0 && a <= 3)
            word = Str(61282 + a);
    }
    return word;
}

}  // namespace

CString GetLumpCaption(CLump* region, int letterIndex) {
    if (!region)
        return CString();
    const CLump* r = region;
    const CString w = ArrangementWord(r);
    const int kind = r->GetType();
    CString caption;
    switch (kind) {
        case kLumpStretchAnchor:
            return Str(39880);
        case kLumpAutoAnchor:
        case kLumpLineAnchor:
        case kLumpRectAnchor:
        case kLumpTextAnchor:
        case kLumpSnapshotAnchor: {
            // Indexed by the distance from kLumpAutoAnchor, so the five anchor kinds must keep
            // consecutive values from there on, in the order of this table.
            static const int words[] = {61276, 61279, 61277, 61278, 61280};
            // Format takes variable arguments, hence the plain pointers from GetString(); the
            // temporary strings live until the call has returned.
            caption.Format("%s(%s)", Str(144).GetString(), Str(words[kind - kLumpAutoAnchor]).GetString());
            return caption;
        }
        case kLumpPaperTypeTag: {
            CString letters;
            // With a single choice the letter comes from the caller: letterIndex 2 gives "C", and
            // 0 to 25 stay within A to Z. Otherwise letterIndex is ignored and the letters are
            // counted up from A, so three choices give "A,B,C".
            if (r->GetSelectionCount() == 1) {
                letters = CString(static_cast<char>('A' + letterIndex));
            } else {
                for (int i = 0; i < r->GetSelectionCount(); ++i) {
                    if (i)
                        letters += ",";
                    letters += static_cast<char>('A' + i);
                }
            }
            caption.Format("%s(%s %s)", Str(61274).GetString(), letters.GetString(), w.GetString());
            return caption;
        }
        case kLumpExamIdQrCode:
            return Str(39881);
        case kLumpExamIdBubbles:
            caption.Format("%s(%dx%d %s)", Str(145).GetString(), r->GetItemsCount(), r->GetSelectionCount(),
                           w.GetString());
            return caption;
        case kLumpExamIdBarcode:
            caption.Format("%s(%s)", Str(145).GetString(), Str(152).GetString());
            return caption;
        case kLumpPageNumber:
            caption.Format("%s(%d %s %s)", Str(199).GetString(), r->GetSelectionCount(), w.GetString(),
                           r->GetAnswerString().GetString());
            return caption;
        case kLumpAbsentTag:
            return Str(146);
        case kLumpViolationTag:
            return Str(147);
        case kLumpSingleChoice:
        case kLumpMultipleChoice: {
            const CString k = Str(kind == kLumpSingleChoice ? 148 : 149);
            // Questions 5 to 8 with four options each read "[5-8](4x4 ...)": the number range
            // first, then items by options and the arrangement word.
            caption.Format("%s[%d-%d](%dx%d %s)", k.GetString(), r->GetStartNum(), r->GetEndNum(),
                           r->GetItemsCount(), r->GetSelectionCount(), w.GetString());
            if (r->GetIsSelectItem())
                caption.AppendFormat("(%s%s)", Str(61275).GetString(),
                                     JoinNumbers(r->GetSelectItemNos()).GetString());
            return caption;
        }
        case kLumpSubjective:
            caption.Format("%s[%d]", Str(150).GetString(), r->GetStartNum());
            if (r->GetIsSelectItem())
                caption.AppendFormat("(%s%s)", Str(61275).GetString(),
                                     JoinNumbers(r->GetSelectItemNos()).GetString());
            return caption;
        case kLumpElectiveTag: {
            // Only the opening bracket is written here; the question numbers and the closing
            // bracket follow below.
            caption.Format("%s%s%s[", FormatNumberWords(r->GetTotalItemsCount()).GetString(),
                           Str(215).GetString(), FormatNumberWords(r->GetAnswerCount()).GetString());
            std::vector<int> numbers;
            // The numbers run on from the start number, one per item: start 21 with 3 items ends
            // the caption in "[21,22,23]".
            for (int j = 0; j < r->GetItemsCount(); ++j)
                numbers.push_back(r->GetStartNum() + j);
            caption += JoinNumbers(numbers) + "]";
            return caption;
        }
        case kLumpScoreDigits:
        case kLumpEnumeratedScore:
        case kLumpDecimalScore: {
            const CString k = kind == kLumpScoreDigits       ? Str(61269)
                              : kind == kLumpEnumeratedScore ? Str(39882)
                                                             : Str(39883);
            caption.Format("%s[%d](%d%s %s)", k.GetString(), r->GetStartNum(), r->GetSelectionCount(),
                           Str(157).GetString(), w.GetString());
            return caption;
        }
        default:
            return CString();
    }
}
