/*
 * Turns recognised blocks into tab-separated lines and writes them to a file. Text is built from
 * the bottom up: fragments for one question, then a block, a page and a whole instance, with each
 * level appending what the level below returns. The exported functions open the file and write the
 * column header before they add this text, so a failed call can still leave a file holding just
 * the header. Model records are only read here, so recognition has to have filled them beforehand.
 */
#include "sheetmodel/engine/ResultFiles.h"

#include <cstdio>
#include <cstring>

#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/GbText.h"
#include "sheetmodel/engine/Plintor.h"
#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

namespace {

bool IsChoice(int function) {
    return function == BLOCK_SINGLE_CHOICE || function == BLOCK_MULTIPLE_CHOICE || function == BLOCK_BCD;
}

const char* TypeWord(int function) {
    switch (function) {
        case 0:
            return "单选题";
        case 1:
            return "主观题";
        case 3:
            return "试卷标志";
        case 4:
            return "考生姓名";
        case 5:
            return "考生考号";
        case 6:
            return "考生信息";
        case 7:
            return "缺考标志";
        case 8:
            return "多选题";
        case 9:
            return "BCD客观题";
        default:
            return nullptr;
    }
}

// Segment q of an answer text: from its (q+1)-th "[" through the next "]".
std::string Segment(const std::string& text, int q) {
    // The search restarts one past the last bracket found. For "[A][BC]" and q = 1 the brackets
    // are at 0 and 3, which gives "[BC]". Too few brackets give an empty text; a missing "]" gives
    // the rest of the string.
    size_t at = std::string::npos;
    for (int i = 0, from = 0; i <= q; ++i) {
        at = text.find('[', size_t(from));
        if (at == std::string::npos)
            return {};
        from = int(at) + 1;
    }
    size_t end = text.find(']', at);
    return end == std::string::npos ? text.substr(at) : text.substr(at, end - at + 1);
}

std::string Marks(const BlockModel* block, int q) {
    std::string text = "(";
    const int options = block->OptionNum;
    if (options < 1 || !block->Options)
        return text + ")";
    for (int o = 0; o < options; ++o) {
        // Boxes are stored question after question, so question q starts at q x options. The sign
        // of a mark is dropped: 3, -2, 0 prints as "(3,2,0)".
        int mark = block->Options[int64_t{q} * options + o].Mark;
        text += std::to_string(mark < 0 ? -mark : mark) + (o + 1 < options ? "," : ")");
    }
    return text;
}

std::string KeyPart(const BlockModel* block, int q) {
    std::vector<int> keys;
    // Options are numbered from 1 in the file: flags on boxes 0 and 2 give "Key:1,3;". Without a
    // flagged box the whole column is left out.
    for (int o = 0; block->Options && o < block->OptionNum; ++o)
        if (block->Options[int64_t{q} * block->OptionNum + o].KeyFlag > 0)
            keys.push_back(o + 1);
    if (keys.empty())
        return {};
    std::string text = "\tKey:";
    for (size_t k = 0; k < keys.size(); ++k)
        text += std::to_string(keys[k]) + (k + 1 < keys.size() ? "," : ";");
    return text;
}

}  // namespace

std::string FormatBlockResult(const BlockModel* block, int pageId) {
    if (!block)
        return {};
    const char* word = TypeWord(block->Function);
    const std::string name(block->FunctionTypeName,
                           strnlen(block->FunctionTypeName, sizeof block->FunctionTypeName));
    // A custom block has no word in the table and is labelled by its own type name instead; other
    // functions without a word produce no lines.
    if (block->Function == BLOCK_SUBJECTIVE || (!word && block->Function != BLOCK_CUSTOM))
        return {};
    std::string head = std::to_string(pageId) + "\t" + std::to_string(block->BlockID) + "\t";
    head += block->Function == BLOCK_CUSTOM ? name : Gb(word);
    head += !name.empty() && block->Function != BLOCK_CUSTOM ? "(" + name + ")\t" : "\t";
    const std::string result(block->ResultText, strnlen(block->ResultText, sizeof block->ResultText));
    // Blocks without options pass, because the helpers then index no box. Otherwise the bounded
    // option count must be non-zero before boxes are read.
    const bool hasBoxes = block->OptionNum < 1 || (block->Options && OptionCount(block) > 0);
    std::string text;
    for (int q = 0; q < block->QuestionNum; ++q) {
        if (IsChoice(block->Function)) {
            if (!hasBoxes)
                continue;
            // Choice lines carry the real question number, QuestionID + q, and the key; the mark
            // lines below count from 1 within the block and show no key.
            text += head + std::to_string(block->QuestionID + q) + "\t" + Segment(result, q) +
                    Marks(block, q) + KeyPart(block, q) + "\n";
        } else if (block->Content == 0) {
            if (!hasBoxes)
                continue;
            text += head + std::to_string(q + 1) + "\t" + Segment(result, q) + Marks(block, q) + "\n";
        } else if (block->Content >= 1 && block->Content <= 3) {
            // Barcode and text results are not split into segments: the whole result is repeated
            // for each question, with "/" in the question column.
            text += head + "/\tBARCODE:" + result + "\n";
        } else if (block->Content == 4 || block->Content == 5) {
            text += head + "/\tTEXT:" + result + "\n";
        }
    }
    return text;
}

std::string BuildPageResultText(const PageModel* page) {
    std::string text;
    if (!page)
        return text;
    // The first pass writes the other blocks, such as name or number fields, and the second the
    // choice blocks, so answers come last whatever the block order.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < page->Blocks.Count; ++i) {
            const BlockModel* block = PageModelGetBlockAt(page, i);
            if (block && block->Function != BLOCK_SUBJECTIVE && IsChoice(block->Function) == (pass == 1))
                text += FormatBlockResult(block, page->PageID);
        }
    return text;
}

bool BuildInstanceResultText(int instanceId, std::string& text) {
    EngineState& e = Engine();
    const ExamPaperInstance* instance =
        e.model && instanceId >= 0 ? ExamPaperModelGetInstanceAtID(e.model.get(), instanceId) : nullptr;
    if (!instance)
        return false;
    // Appends to the caller's text; on the false return above it is left untouched.
    for (int p = 0; p < instance->PageNum; ++p)
        text += BuildPageResultText(ExamPaperInstanceGetPageAt(instance, p));
    return true;
}

}  // namespace sheetmodel

using namespace sheetmodel;

namespace {

std::string Header() {
    return Gb("页号") + "\t" + Gb("块号") + "\t" + Gb("类型") + "\t" + Gb("题号") + "\t" + Gb("识别结果") +
           "\n";
}

bool WriteText(FILE* file, const std::string& text) {
    return fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace

extern "C" {

int ME_ActivePageReviewResultSave(const char* path, int) {
    if (!path)
        return -1;
    // As for the whole instance, the file and its header come first.
    FILE* file = fopen(path, "wb");
    if (!file)
        return -1;
    const PageModel* page = StoredActivePage();
    // Without a stored active page the file gets just the header and the result is -1.
    bool ok = WriteText(file, Header() + (page ? BuildPageResultText(page) : std::string()));
    // fclose stands first so that it runs even after a failed write; it also reports errors from
    // flushing buffered data.
    ok = fclose(file) == 0 && ok;
    return ok && page ? 1 : -1;
}

int ME_ExamPaperReviewResultWriteFile(int instanceId, const char* path, int) {
    if (!path)
        return -1;
    FILE* file = fopen(path, "wb");
    if (!file)
        return -1;
    bool ok = WriteText(file, Header());
    std::string text;
    const bool built = BuildInstanceResultText(instanceId, text);
    ok = (!built || WriteText(file, text)) && ok;
    ok = fclose(file) == 0 && ok;
    if (!built || !ok)
        return -1;
    // A short text returns the instance ID, a text of 8192 bytes or more its byte count, capped to
    // fit an int. The header is not counted.
    return text.size() < 8192 ? instanceId : int(std::min<size_t>(text.size(), INT32_MAX));
}

}  // extern "C"
