/*
 * Fills in the marks and answer texts of a page's blocks by handing their rectangles or pixels to
 * a replaceable set of recognisers. Option boxes first get a numeric mark; weak or surplus marks
 * are then negated, and those that still reach the threshold become bracketed text, one bracket
 * per question. Barcodes and handwritten text go straight into ResultText. Thresholds, choice
 * flags and page images come from the shared engine state, and marks must be measured before they
 * are suppressed and suppressed before text is built.
 */
#include "sheetmodel/engine/BlockRecognition.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

namespace {

bool IsChoice(int function) {
    return function == BLOCK_SINGLE_CHOICE || function == BLOCK_MULTIPLE_CHOICE || function == BLOCK_BCD;
}

// Appends to ResultText without running past its end.
void Append(BlockModel* block, const std::string& text) {
    // used is at most the buffer size less one, so the room computed next cannot go below zero;
    // text that does not fit is cut.
    size_t used = strnlen(block->ResultText, sizeof block->ResultText - 1);
    size_t n = std::min(text.size(), sizeof block->ResultText - 1 - used);
    memcpy(block->ResultText + used, text.data(), n);
    block->ResultText[used + n] = '\0';
}

void SetText(BlockModel* block, const char* text, size_t length) {
    size_t n = std::min(length, sizeof block->ResultText - 1);
    memcpy(block->ResultText, text, n);
    block->ResultText[n] = '\0';
}

}  // namespace

Recognisers DefaultRecognisers() {
    return {OMRRegionRecognize, TextRegionRecognize, BarcodeRead};
}

// The set is created on the first call and returned by reference, so assigning to it changes the
// recognisers for later calls until it is assigned again.
Recognisers& ActiveRecognisers() {
    static Recognisers recognisers = DefaultRecognisers();
    return recognisers;
}

// Returns the number of boxes measured over the blocks given; null blocks and blocks without boxes
// are skipped and add nothing.
int RecogniseOMRBlock(const PageModel* page, BlockModel* const* blocks, int count) {
    (void)page;
    if (!blocks || count < 1)
        return 0;
    int measured = 0;
    for (int b = 0; b < count; ++b) {
        BlockModel* block = blocks[b];
        const int64_t boxes = block && block->Options ? OptionCount(block) : 0;
        if (!block || block->OptionNum <= 0 || boxes <= 0)
            continue;
        // A fill type outside 0..4 is read as filled-in boxes.
        const int fill = block->FillType >= 0 && block->FillType <= 4 ? block->FillType : 0;
        const OMRRecogParam param{0, fill, 0,
                                  block->Function == BLOCK_PAPER_VARIANT ? 2
                                  : block->Function == BLOCK_ADMISSION   ? 1
                                                                         : 0};
        const int options = block->OptionNum;
        // The rectangle buffers hold one question and are refilled for the next, while marks
        // covers the whole block and starts at 0.
        std::vector<int> sheet(size_t(options) * 4), model(size_t(options) * 4), marks(size_t(boxes), 0);
        for (int q = 0; q < block->QuestionNum; ++q) {
            for (int o = 0; o < options; ++o) {
                // Boxes are stored question by question: with 4 options, option 1 of question 2 is
                // at index 2 * 4 + 1 = 9. The 64-bit product avoids int overflow.
                const RectModel& r = block->Options[int64_t{q} * options + o];
                const int s[4] = {r.Left, r.Top, r.Right, r.Bottom};
                // Taking the block's offset away leads from sheet to model coordinates: Left 120
                // with OffsetX 5 gives 115.
                const int m[4] = {r.Left - block->OffsetX, r.Top - block->OffsetY, r.Right - block->OffsetX,
                                  r.Bottom - block->OffsetY};
                memcpy(&sheet[size_t(o) * 4], s, sizeof s);
                memcpy(&model[size_t(o) * 4], m, sizeof m);
            }
            ActiveRecognisers().omr(sheet.data(), model.data(), options, param,
                                    &marks[size_t(q) * size_t(options)]);
        }
        for (int64_t i = 0; i < boxes; ++i)
            block->Options[i].Mark = marks[size_t(i)];
        measured += int(boxes);
    }
    return measured;
}

// Negates marks instead of clearing them, so their strength stays readable. Run it once on fresh
// marks, since negating again would bring suppressed ones back. Returns 0 when there is nothing to
// judge, including a block without a positive mark.
int SuppressMarks(BlockModel* block, int threshold) {
    if (!block || block->Content != 0 || block->QuestionNum < 1 || block->OptionNum < 1 || !block->Options ||
        OptionCount(block) == 0)
        return 0;
    const EngineState& e = Engine();
    const bool single = block->Function == BLOCK_ADMISSION ? true : e.choiceFlags[0] != 0;
    // A threshold of 1 switches the relative rule off whatever the flag says.
    const bool relative = threshold != 1 && e.choiceFlags[1] != 0;
    const bool oneAnswer = block->Function == BLOCK_SINGLE_CHOICE || block->Function == BLOCK_ADMISSION;
    if (!single && !relative)
        return 1;
    const int options = block->OptionNum;
    std::vector<int> strongest(size_t(block->QuestionNum), 0),
        strongestOption(size_t(block->QuestionNum), -1);
    int positives = 0;
    for (int q = 0; q < block->QuestionNum; ++q)
        for (int o = 0; o < options; ++o) {
            const int mark = block->Options[int64_t{q} * options + o].Mark;
            if (mark > 0) {
                ++positives;
                // The strict comparison lets the first of several equally strong options win.
                if (mark > strongest[size_t(q)]) {
                    strongest[size_t(q)] = mark;
                    strongestOption[size_t(q)] = o;
                }
            }
        }
    if (positives == 0)
        return 0;
    for (int q = 0; q < block->QuestionNum; ++q) {
        RectModel* boxes = block->Options + int64_t{q} * options;
        if (oneAnswer && single) {
            // With threshold 40, marks 30, 80, 60 become -30, 80, -60. If even the strongest is
            // below the threshold, the question is left as it is.
            if (strongest[size_t(q)] >= threshold)
                for (int o = 0; o < options; ++o)
                    if (o != strongestOption[size_t(q)])
                        boxes[o].Mark = -boxes[o].Mark;
        } else if (relative) {
            // Marks must reach half the strongest, but at least the threshold: a strongest mark of
            // 81 and a threshold of 30 give a limit of 40, so 35 becomes -35.
            const int limit = std::max(strongest[size_t(q)] / 2, threshold);
            for (int o = 0; o < options; ++o)
                if (boxes[o].Mark < limit)
                    boxes[o].Mark = -boxes[o].Mark;
        }
    }
    return 1;
}

// Options weigh 1, 2, 4 and 8, and a question gives the sum of its marked ones: the first and
// third give 1 + 4, written "[5]".
int BuildBcdAnswerText(BlockModel* block, int threshold) {
    if (!block || block->Function != BLOCK_BCD)
        return 0;
    block->ResultText[0] = '\0';
    const bool hasBoxes = block->Options && OptionCount(block) > 0;
    for (int q = 0; hasBoxes && q < block->QuestionNum; ++q) {
        int sum = 0;
        // Four weights exist; a fifth option and later ones weigh nothing.
        for (int o = 0; o < std::min(block->OptionNum, 4); ++o)
            if (block->Options[int64_t{q} * block->OptionNum + o].Mark >= threshold)
                sum += 1 << o;
        char text[16];
        // Sums of 10 to 15 are no decimal digit and are written as 0, the same as a question
        // without marks.
        snprintf(text, sizeof text, "[%d]", sum >= 10 ? 0 : sum);
        Append(block, text);
    }
    return 1;
}

// Marked options are joined by commas, as in "[A,C]" for boxes with those symbols; a question
// without marks gives "[]", so later brackets keep their place.
int BuildAnswerText(BlockModel* block, int threshold) {
    if (!block)
        return 0;
    if (block->Function == BLOCK_BCD)
        return BuildBcdAnswerText(block, threshold);
    block->ResultText[0] = '\0';
    const bool hasBoxes = block->Options && OptionCount(block) > 0;
    for (int q = 0; hasBoxes && q < block->QuestionNum; ++q) {
        std::string text = "[";
        bool first = true;
        for (int o = 0; o < block->OptionNum; ++o) {
            const RectModel& box = block->Options[int64_t{q} * block->OptionNum + o];
            if (box.Mark < threshold)
                continue;
            char symbol[12];
            if (!first)
                text += ",";
            // A box whose symbol cannot be turned into text adds a space, so it still counts as an
            // answer.
            text += SymbolIDToSymbolChar(box.Symbol, o + 1, symbol) == 1 ? symbol : " ";
            first = false;
        }
        Append(block, text + "]");
    }
    return 1;
}

int MarksToAnswers(PageModel* page) {
    if (!page)
        return -1;
    const int threshold = Engine().omrThreshold;
    for (int i = 0; i < page->Blocks.Count; ++i) {
        BlockModel* block = PageModelGetBlockAt(page, i);
        // Blocks with other content are passed over, which keeps the barcode or handwriting result
        // already in their ResultText.
        if (!block || block->Function == BLOCK_SUBJECTIVE || block->Content != 0)
            continue;
        // The result is not checked: a block with nothing to suppress still needs its text built.
        SuppressMarks(block, threshold);
        BuildAnswerText(block, threshold);
    }
    return 1;
}

// Returns 1 even when no barcode is found; ResultText is cleared first, so it is then empty.
int ReadBlockBarcode(BlockModel* block, int pageIndex) {
    if (!block)
        return 0;
    EngineState& e = Engine();
    block->ResultText[0] = '\0';
    if (e.pageRecords.empty())
        return 1;
    // A page index out of range falls back to the first page.
    const int index = pageIndex >= 0 && pageIndex < e.PageImageCount() ? pageIndex : 0;
    OwnedRecord cut;
    if (ImageRecordCrop(e.pageRecords[size_t(index)].get(), cut.get(), block->Left, block->Top, block->Width,
                        block->Height) != 1)
        return 1;
    ImageRecordToGrey(cut.get());
    BarcodeResult result;
    // Zeroed so that length reads as 0 if the reader writes nothing.
    memset(&result, 0, sizeof result);
    ActiveRecognisers().barcode(cut->data, cut->width, cut->height, &result);
    if (result.length > 0)
        SetText(block, result.text, strnlen(result.text, sizeof result.text));
    return 1;
}

int RecogniseTextBlock(const PageModel* page, BlockModel* block) {
    (void)page;
    if (!block)
        return 0;
    const RecogRect sheet{block->Left, block->Top, block->Left + block->Width, block->Top + block->Height};
    const RecogRect model{sheet.left - block->OffsetX, sheet.top - block->OffsetY,
                          sheet.right - block->OffsetX, sheet.bottom - block->OffsetY};
    const int classes[] = {1, 2, 3, 4, 5};
    // Content 4 to 8 picks class 1 to 5; 9 and anything else gives 6.
    const int charClass = block->Content >= 4 && block->Content <= 8 ? classes[block->Content - 4] : 6;
    TextRecogResult result;
    memset(&result, 0, sizeof result);
    ActiveRecognisers().text(sheet, model, charClass, block->LocationType,
                             block->OptionAlignment == 0 ? 1 : 0,
                             block->LocRectNum > 0 ? block->LocRectNum : 1, &result);
    block->ResultText[0] = '\0';
    // A character takes two bytes in the result, so a count of 8 reads at most 16 bytes; the clamp
    // keeps a bad count within the buffer.
    const int n = std::clamp(result.count, 0, int(RECOG_MAX_CHARS));
    if (n > 0)
        SetText(block, result.text, strnlen(result.text, size_t(2 * n)));
    return 1;
}

int RecogniseBlocks(PageModel* page, int pageIndex) {
    if (!Engine().imagesLoaded || !page)
        return -1;
    for (int i = 0; i < page->Blocks.Count; ++i) {
        BlockModel* block = PageModelGetBlockAt(page, i);
        if (!block || block->Function == BLOCK_SUBJECTIVE)
            continue;
        // The block's function is tested before its content, so a choice block is measured as
        // boxes whatever its Content says.
        if (IsChoice(block->Function) || block->Content == 0)
            RecogniseOMRBlock(page, &block, 1);
        else if (block->Content >= 1 && block->Content <= 3)
            ReadBlockBarcode(block, pageIndex);
        else if (block->Content >= 4 && block->Content <= 9)
            RecogniseTextBlock(page, block);
    }
    // Runs once after the loop, when the marks of the whole page are in place.
    return MarksToAnswers(page);
}

}  // namespace sheetmodel
