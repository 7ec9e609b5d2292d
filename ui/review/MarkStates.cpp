/*
 * Turns the answers of a sheet's regions into bubble rectangles with mark flags, and turns a click
 * on a bubble back into an answer. BuildMarkStates places the bubbles and reads the stored answers
 * through AnswerToMarks; ToggleMark changes the flags, applies the rules of the mode and writes
 * the answer to the region. Both directions rely on position: bubble i of a state, mark i and,
 * outside the elective and paper-type modes, label i belong together, so unusable bubbles are kept
 * as empty rectangles.
 */
#include "ui/review/MarkStates.h"

#include <algorithm>
#include <set>
#include <string>

#include "element/Element.h"
#include "element/Lump.h"

namespace {

// Continuation chains are followed at most this far, so a looped chain
// cannot hang the canvas.
constexpr int kMaxChain = 64;

// Edges are scaled one by one and cut towards zero, so 11 at scale 0.5 becomes 5. The origin is in
// page pixels and is therefore taken off afterwards, in Frame.
CRect Scaled(const CRect& r, const CMarkPlacement& p) {
    return CRect(static_cast<int>(r.left * p.scaleX), static_cast<int>(r.top * p.scaleY),
                 static_cast<int>(r.right * p.scaleX), static_cast<int>(r.bottom * p.scaleY));
}

// A region's frame on the page.
CRect Frame(const CLump* region, const CMarkPlacement& p) {
    CRect r = Scaled(region->GetCoordinate(), p);
    r.OffsetRect(-p.originX, -p.originY);
    return r;
}

// A child's coordinates count from its region's corner, so the frame's left and top are added
// after scaling; the origin is already in the frame. With the frame at 100 and scale 2, a left of
// 10 lands at 120.
CRect Bubble(CElement* child, const CRect& frame, const CMarkPlacement& p) {
    if (!child || child->GetElementType() != kElementLump)
        return CRect();
    CRect r = Scaled(static_cast<CLump*>(child)->GetCoordinate(), p);
    r.NormalizeRect();
    r.OffsetRect(frame.left, frame.top);
    // The product is formed in 64 bits so that huge rectangles cannot overflow. A 2 by 2 bubble
    // has area 4 and becomes empty; 1 by 5 stays.
    if (static_cast<long long>(r.Width()) * r.Height() < 5)
        return CRect();
    return r;
}

// Returns the parts after the first, which the caller handles itself. A part met twice ends the
// walk, so a loop adds no bubble a second time.
std::vector<CLump*> Chain(CLump* first) {
    std::vector<CLump*> parts;
    std::set<CLump*> seen{first};
    for (CLump* next = first->GetNextLump(); next && static_cast<int>(parts.size()) < kMaxChain;
         next = next->GetNextLump()) {
        if (!seen.insert(next).second)
            break;
        parts.push_back(next);
    }
    return parts;
}

// Child order is kept because the paper-type letters are places in this list.
std::vector<CLump*> Regions(CElement* regions) {
    std::vector<CLump*> out;
    if (!regions)
        return out;
    for (int i = 0; i < regions->size(); ++i) {
        CElement* e = regions->item(i);
        if (e && e->GetElementType() == kElementLump)
            out.push_back(static_cast<CLump*>(e));
    }
    return out;
}

bool Missing(const CString& answer) {
    return answer.IsEmpty() || answer == "-1";
}

CString Letter(int i) {
    return CString(static_cast<char>('A' + i));
}

}  // namespace

// With labels A, B, C, D the answer "BD" gives 0,1,0,1. The pass does not step back, so "DB" marks
// D alone: after D no label is left for B.
std::vector<int> AnswerToMarks(const CString& answer, int count, const std::vector<CString>& labels,
                               int modeFlags) {
    std::vector<int> marks(static_cast<size_t>(std::max(count, 0)), 0);
    if (answer == ".")
        return marks;
    if (modeFlags & kMarkModeElective) {
        for (int i = 0; i < answer.GetLength(); ++i) {
            const int c = static_cast<unsigned char>(answer[i]);
            if (c >= '1' && c - '1' < count)
                marks[c - '1'] = 1;
        }
        return marks;
    }
    size_t k = 0;
    for (int i = 0; i < answer.GetLength(); ++i) {
        const CString one(answer[i]);
        while (k < labels.size() && labels[k] != one)
            ++k;
        if (k >= labels.size())
            break;
        // A label beyond count is passed over without a mark, which keeps the write inside the
        // vector.
        if (static_cast<int>(k) < count)
            marks[k] = 1;
        ++k;
    }
    return marks;
}

// For n up to 1 the whole number is one position, so 12 means position 11. For a larger n its
// digits count singly: 12 gives positions 0 and 1, 11 gives just 0, and a digit 0 is skipped. The
// sign is dropped.
std::vector<int> DefaultElectivePositions(int defaultValue, int n, int count) {
    std::vector<int> out;
    if (n <= 1) {
        if (defaultValue - 1 >= 0 && defaultValue - 1 < count)
            out.push_back(defaultValue - 1);
        return out;
    }
    CString digits;
    digits.Format("%d", defaultValue < 0 ? -defaultValue : defaultValue);
    for (int i = 0; i < digits.GetLength(); ++i) {
        const int pos = digits[i] - '1';
        if (pos >= 0 && pos < count && std::find(out.begin(), out.end(), pos) == out.end())
            out.push_back(pos);
    }
    return out;
}

std::vector<CLumpMarkState> BuildMarkStates(int page, int modeFlags, CElement* regions,
                                            const CMarkPlacement& placement) {
    std::vector<CLumpMarkState> states;
    const bool elective = modeFlags & kMarkModeElective;
    const bool abnormalOnly = modeFlags & kMarkModeAbnormalOnly;
    for (CLump* region : Regions(regions)) {
        if (region->GetPageNo() != page || region->GetIsPuzzled() == 1)
            continue;
        // Elective regions appear in elective mode alone, and the other types outside it.
        if (elective != (region->GetType() == kLumpElectiveTag))
            continue;
        const CRect frame = Frame(region, placement);
        const std::vector<CLump*> chain = Chain(region);
        if (elective) {
            if (abnormalOnly && region->GetIsNormal(0) == 1)
                continue;
            CLumpMarkState state;
            state.lump = region;
            state.index = 0;
            state.isNormal = region->GetIsNormal(0);
            state.kind = region->GetType();
            for (int j = 0; j < region->GetItemsCount(); ++j)
                state.bubbles.push_back(Bubble(region->item(j), frame, placement));
            // Bubbles of the later parts continue the numbering: after 10 in the first part, the
            // next part starts at position 10. Each part is placed by its own frame.
            for (CLump* part : chain) {
                const CRect partFrame = Frame(part, placement);
                for (int j = 0; j < part->GetItemsCount(); ++j)
                    state.bubbles.push_back(Bubble(part->item(j), partFrame, placement));
            }
            state.marks = AnswerToMarks(region->GetAnswer(0), static_cast<int>(state.bubbles.size()),
                                        region->GetAnswerStringVec(), modeFlags);
            states.push_back(std::move(state));
            continue;
        }
        const int s = region->GetSelectionCount();
        const std::vector<CString> labels = region->GetAnswerStringVec();
        for (int j = 0; j < region->GetItemsCount(); ++j) {
            if (abnormalOnly && region->GetIsNormal(j) == 1)
                continue;
            CLumpMarkState state;
            state.lump = region;
            state.index = j;
            state.isNormal = region->GetIsNormal(j);
            state.kind = region->GetType();
            for (int k = 0; k < s; ++k)
                state.bubbles.push_back(Bubble(region->item(s * j + k), frame, placement));
            for (CLump* part : chain) {
                const CRect partFrame = Frame(part, placement);
                for (int k = 0; k < part->GetSelectionCount(); ++k)
                    state.bubbles.push_back(Bubble(part->item(s * j + k), partFrame, placement));
            }
            const int count = static_cast<int>(state.bubbles.size());
            const CString answer = region->GetAnswer(j);
            if (modeFlags & kMarkModePaperType) {
                state.marks.assign(static_cast<size_t>(count), 0);
                if (!Missing(answer)) {
                    for (int c = 0; c < answer.GetLength(); ++c) {
                        const int pos = answer[c] - 'A';
                        if (pos >= 0 && pos < count)
                            state.marks[pos] = 1;
                        else if (count == 1 && pos >= 0)
                            state.marks[0] = 1;
                    }
                }
            } else {
                state.marks = AnswerToMarks(answer, count, labels, modeFlags);
            }
            states.push_back(std::move(state));
        }
    }
    return states;
}

namespace {

void MarkPaperTypeRegion(std::vector<CLumpMarkState>& states, const std::vector<CLump*>& all, CLump* chosen) {
    // The chosen region carries the letter of its place in the list and
    // shows its first bubble marked; every other region carries "-1".
    for (size_t r = 0; r < all.size(); ++r)
        all[r]->SetAnswer(0, all[r] == chosen ? Letter(static_cast<int>(r)) : CString("-1"));
    // Answers were written for the whole list, including regions without a state on this page;
    // here just the states at hand are redrawn.
    for (CLumpMarkState& st : states) {
        std::fill(st.marks.begin(), st.marks.end(), 0);
        if (st.lump == chosen && !st.marks.empty())
            st.marks[0] = 1;
    }
}

}  // namespace

// Flips the mark first, then lets the mode correct it, and writes the answer last, so marks and
// answer agree on return. Paper-type mode returns early with its own letters; the other modes
// share the decoding at the end.
CMarkToggle ToggleMark(std::vector<CLumpMarkState>& states, int stateIndex, int bubble, int modeFlags,
                       CElement* regions) {
    CMarkToggle out;
    if (stateIndex < 0 || stateIndex >= static_cast<int>(states.size()))
        return out;
    CLumpMarkState& st = states[static_cast<size_t>(stateIndex)];
    const int count = static_cast<int>(std::min(st.bubbles.size(), st.marks.size()));
    if (!st.lump || bubble < 0 || bubble >= count)
        return out;
    std::vector<int>& marks = st.marks;
    marks[bubble] = marks[bubble] == 1 ? 0 : 1;
    const bool nowMarked = marks[bubble] == 1;
    out.region = st.lump;
    out.item = st.index;

    if (modeFlags & kMarkModePaperType) {
        out.wholeCanvas = true;
        const std::vector<CLump*> all = Regions(regions);
        // A single region answers with the bubble's letter and keeps exactly one mark. Unmarking
        // moves on to the next bubble and wraps: with 4 bubbles, clearing position 3 marks 0 and
        // stores "A".
        if (all.size() <= 1) {
            std::fill(marks.begin(), marks.end(), 0);
            int chosen = bubble;
            if (!nowMarked)
                chosen = bubble + 1 < count ? bubble + 1 : 0;
            marks[chosen] = 1;
            st.lump->SetAnswer(st.index, Letter(chosen));
            return out;
        }
        auto at = std::find(all.begin(), all.end(), st.lump);
        CLump* chosen = st.lump;
        // Unmarking passes the choice to the next region, and from the last back to the first.
        if (!nowMarked && at != all.end())
            chosen = (at + 1 == all.end()) ? all.front() : *(at + 1);
        MarkPaperTypeRegion(states, all, chosen);
        return out;
    }

    const bool elective = modeFlags & kMarkModeElective;
    if (elective) {
        out.wholeCanvas = true;
        const int n = st.lump->GetAnswerCount();
        const auto markDefaults = [&] {
            for (int pos : DefaultElectivePositions(st.lump->GetDefaultValue(), n, count))
                marks[pos] = 1;
        };
        // With one choice the bubbles act like radio buttons, and clearing the marked one brings
        // back the default.
        if (n <= 1) {
            std::fill(marks.begin(), marks.end(), 0);
            if (nowMarked)
                marks[bubble] = 1;
            else
                markDefaults();
        } else {
            // The count includes the new mark. With n = 2 and two already set, a third click makes
            // 3 and is taken back; clearing the last mark restores the defaults. The region is
            // reported in either case.
            const int marked = static_cast<int>(std::count(marks.begin(), marks.end(), 1));
            if (marked > n)
                marks[bubble] = 0;
            else if (marked == 0)
                markDefaults();
        }
    }

    // The decoders take one character per bubble: positions 0 and 2 of 4 give "1010".
    std::string bits(static_cast<size_t>(count), '0');
    for (int i = 0; i < count; ++i)
        if (marks[i] == 1)
            bits[static_cast<size_t>(i)] = '1';
    const CString answer = elective ? DecodeMarkedLetters(bits.c_str(), '1')
                                    : DecodeMarkedOptions(bits.c_str(), st.lump->GetAnswerStringVec());
    // An empty result is stored as ".", which AnswerToMarks reads back as no marks.
    st.lump->SetAnswer(st.index, answer.IsEmpty() ? CString(".") : answer);
    return out;
}
