/*
 * Compares the marks recognised in choice blocks with an answer key and reports the points. The
 * engine holds one key, whose items also store the scores, so scoring a page changes that shared
 * key and the reports and sums read it later. Loading a key also flags the matching option boxes
 * in the model; scoring does not read those flags but works out the key boxes afresh. The order is
 * load, recognise, score, then save: scoring resets the items to -1, and reports leave out items
 * still below zero.
 */
#include "sheetmodel/engine/Scoring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sheetmodel/engine/ClassicNumbers.h"
#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/GbText.h"
#include "sheetmodel/engine/Plintor.h"
#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

namespace {

// With QuestionID 10 and QuestionNum 5 this accepts 10 to 14. The sum is done in 64 bits so that a
// large ID cannot overflow.
bool Covers(const BlockModel* block, int question) {
    return block->QuestionID >= 1 && question >= block->QuestionID &&
           int64_t{question} < int64_t{block->QuestionID} + block->QuestionNum;
}

// The boxes of question q that the key names (indexes within the block's options).
std::vector<int64_t> KeyBoxes(const BlockModel* block, int question, int answerMode, const int* options,
                              int count) {
    // Callers must have checked Covers and the option array, since the row start is used
    // unchecked. For a block starting at question 11 with 4 options, question 13 starts at box 8.
    std::vector<int64_t> boxes;
    const int64_t first = int64_t{question - block->QuestionID} * block->OptionNum;
    for (int k = 0; options && k < count; ++k) {
        const int v = options[k];
        // In mode 1 a key value is matched against box symbols and the first match counts; in
        // other modes it is a position from 1, so value 2 in the row at 8 means box 9. Values that
        // fit no box are dropped.
        if (answerMode == 1) {
            for (int o = 0; o < block->OptionNum; ++o)
                if (block->Options[first + o].Symbol == v) {
                    boxes.push_back(first + o);
                    break;
                }
        } else if (v >= 1 && v <= block->OptionNum) {
            boxes.push_back(first + v - 1);
        }
    }
    return boxes;
}

KeyData* EngineKey() {
    EngineState& e = Engine();
    if (!e.key) {
        // The record starts zeroed and is handed to the engine state, which owns it from then on.
        // If allocation fails the state stays empty and the caller gets null.
        auto* key = static_cast<KeyData*>(calloc(1, sizeof(KeyData)));
        if (key)
            KeyDataInit(key);
        e.key.reset(key);
    }
    return e.key.get();
}

// Lines of one page: the scored items whose question lies on it.
std::string ReportOf(const PageModel* page, const KeyData* key) {
    const sheetmodel::ClassicNumbers numbers;
    std::string text;
    int lines = 0;
    float scoreSum = 0, fullSum = 0;
    char line[256];
    for (int i = 0; i < key->ItemNum; ++i) {
        const KeyItem& item = key->Items[i];
        // A negative score means the item was not scored since the last reset.
        if (item.Score < 0 || !PageModelGetBlockAtQuestionID(page, item.QuestionID))
            continue;
        const char* verdict = item.Score >= item.FullScore ? "正确" : item.Score > 0 ? "部分正确" : "错误";
        snprintf(line, sizeof line, "%d\t%d\t%5.1f/%5.1f\t", page->PageID, item.QuestionID,
                 double(item.Score), double(item.FullScore));
        text += line + Gb(verdict) + "\n";
        ++lines;
        scoreSum += item.Score;
        fullSum += item.FullScore;
    }
    // The closing line gives the page number, the number of lines listed and the sums of points
    // reached and possible.
    snprintf(line, sizeof line, "%d", page->PageID);
    text += Gb("页") + line + Gb("合计");
    snprintf(line, sizeof line, "%d", lines);
    text += line + Gb("题");
    snprintf(line, sizeof line, "\t%5.1f/%5.1f\n", double(scoreSum), double(fullSum));
    return text + line;
}

}  // namespace

int MarkKeyOptions(BlockModel* block, int question, int answerMode, const int* options, int count) {
    if (!block)
        return -1;
    if (block->OptionNum < 1 || !block->Options || OptionCount(block) == 0 || !options || count < 1)
        return 0;
    // A question outside the block counts as success and changes nothing.
    if (!Covers(block, question))
        return 1;
    const int64_t first = int64_t{question - block->QuestionID} * block->OptionNum;
    // The question's whole row is cleared first, so options from an earlier key do not stay
    // flagged.
    for (int o = 0; o < block->OptionNum; ++o)
        block->Options[first + o].KeyFlag = 0;
    for (int64_t box : KeyBoxes(block, question, answerMode, options, count))
        block->Options[box].KeyFlag = 1;
    return 1;
}

int AttachKeyToBlocks(const KeyData* key) {
    EngineState& e = Engine();
    if (!e.model)
        return 0;
    if (!key)
        return -1;
    // Each instance is handled, because the same question may have its own block in several of
    // them.
    for (int i = 0; i < e.model->InstanceNum; ++i) {
        ExamPaperInstance* instance = ExamPaperModelGetInstanceAt(e.model.get(), i);
        for (int k = 0; instance && k < key->ItemNum; ++k) {
            const KeyItem& item = key->Items[k];
            if (BlockModel* block = ExamPaperInstanceGetBlockAtQuestionID(instance, item.QuestionID))
                MarkKeyOptions(block, item.QuestionID, item.AnswerMode, item.KeyOptions, item.KeyOptionNum);
        }
    }
    return 1;
}

int ResetKeyScores(KeyData* key) {
    if (!key)
        return -1;
    for (int i = 0; i < key->ItemNum; ++i) {
        // -1 marks "not scored" and differs from 0, which is a scored wrong answer.
        key->Items[i].Score = -1.0f;
        key->Items[i].ScoreFlag = 1;
    }
    return 1;
}

float ScoreQuestion(const BlockModel* block, KeyItem* item) {
    if (!block || !item)
        return -1.0f;
    // These refusals leave the item's score as it was, so after a reset it stays at -1 and out of
    // the report.
    if (!Covers(block, item->QuestionID) ||
        (block->Function != BLOCK_SINGLE_CHOICE && block->Function != BLOCK_MULTIPLE_CHOICE &&
         block->Function != BLOCK_BCD) ||
        item->QuestionType == 2)
        return -2.0f;
    if (item->QuestionType != 1)
        return 0.0f;
    float score = 0;
    if (block->Options && OptionCount(block) > 0) {
        const std::vector<int64_t> keyBoxes =
            KeyBoxes(block, item->QuestionID, item->AnswerMode, item->KeyOptions, item->KeyOptionNum);
        const int64_t first = int64_t{item->QuestionID - block->QuestionID} * block->OptionNum;
        int missed = 0, wrong = 0;
        for (int o = 0; o < block->OptionNum; ++o) {
            const bool key = std::find(keyBoxes.begin(), keyBoxes.end(), first + o) != keyBoxes.end();
            // Only a positive mark counts as filled in; zero and negative strengths do not.
            const bool marked = block->Options[first + o].Mark > 0;
            missed += key && !marked;
            wrong += !key && marked;
        }
        // One wrong mark costs all points, and so does marking nothing. Otherwise each missed
        // option costs PartScore: with FullScore 4, PartScore 1 and one of three key options
        // missed, the score is 3.
        if (wrong == 0 && item->KeyOptionNum - missed > 0)
            score = item->FullScore - float(missed) * item->PartScore;
    }
    // Large part deductions could go below zero, which would read as "not scored".
    if (score < 0)
        score = 0;
    item->Score = score;
    return score;
}

int ScorePage(const PageModel* page) {
    KeyData* key = Engine().key.get();
    if (!key || !page)
        return -1;
    // Items whose question is not on this page keep their score, so pages can be scored one after
    // another into the same key.
    for (int i = 0; i < key->ItemNum; ++i)
        if (const BlockModel* block = PageModelGetBlockAtQuestionID(page, key->Items[i].QuestionID))
            ScoreQuestion(block, &key->Items[i]);
    return 1;
}

int WriteScoreReport(const PageModel* page, const char* path, int append) {
    const KeyData* key = Engine().key.get();
    if (!key || !page || !path || !*path)
        return -1;
    FILE* file = fopen(path, append ? "ab" : "wb");
    if (!file)
        return -1;
    const std::string text = ReportOf(page, key);
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    // The file is closed whether or not the write succeeded, and a failed close counts as a failed
    // save.
    ok = fclose(file) == 0 && ok;
    return ok ? 1 : -1;
}

}  // namespace sheetmodel

using namespace sheetmodel;

namespace {

ExamPaperInstance* InstanceWithId(int id) {
    return Engine().model && id >= 0 ? ExamPaperModelGetInstanceAtID(Engine().model.get(), id) : nullptr;
}

double TypeSum(int type, bool full) {
    const KeyData* key = Engine().key.get();
    double sum = 0;
    // Types 1 and 2 select their own items; other values sum the whole key. Without a key the sum
    // is 0.
    for (int i = 0; key && i < key->ItemNum; ++i)
        if (type != 1 && type != 2 ? true : key->Items[i].QuestionType == type)
            sum += full ? key->Items[i].FullScore : key->Items[i].Score;
    return sum;
}

}  // namespace

extern "C" {

int ME_LoadKeyDataFile(const char* path) {
    if (!path)
        return -1;
    KeyData* key = EngineKey();
    if (!key)
        return -1;
    // The old items are released before reading, so a failed read does not bring the previous key
    // back.
    KeyDataFree(key);
    int read = KeyDataFileRead(key, path);
    if (read < 1)
        return read;
    // 0 here means that there is no model to attach to; the key itself stays loaded and can be
    // attached later.
    return AttachKeyToBlocks(key) == 1 ? 1 : 0;
}

int ME_LoadKeyData(const KeyData* given) {
    KeyData* key = EngineKey();
    if (!key)
        return -1;
    KeyDataFree(key);
    // A null argument adds no items, and the attach step still runs.
    if (given) {
        for (int i = 0; given->Items && i < given->ItemNum; ++i)
            KeyDataAddItem(key, &given->Items[i]);
        size_t n = strnlen(given->Description, sizeof key->Description - 1);
        memcpy(key->Description, given->Description, n);
        key->Description[n] = '\0';
    }
    return AttachKeyToBlocks(key) == 1 ? 1 : 0;
}

int ME_ExamPaperScore(int instanceId) {
    ExamPaperInstance* instance = InstanceWithId(instanceId);
    if (!instance)
        return -1;
    // The reset comes once, before the loop; inside it, each page would wipe the scores of the
    // page before.
    ResetKeyScores(Engine().key.get());
    for (int p = 0; p < instance->PageNum; ++p)
        ScorePage(ExamPaperInstanceGetPageAt(instance, p));
    return 1;
}

int ME_ExamPaperScoreSave(int instanceId, const char* path) {
    ExamPaperInstance* instance = InstanceWithId(instanceId);
    if (!instance || !path || !*path || !Engine().key)
        return -1;
    FILE* file = fopen(path, "wb");
    if (!file)
        return -1;
    // Opening for writing empties an old file; the pages are then appended in turn. If one fails,
    // the reports before it remain in the file.
    fclose(file);
    for (int p = 0; p < instance->PageNum; ++p)
        if (WriteScoreReport(ExamPaperInstanceGetPageAt(instance, p), path, 1) != 1)
            return -1;
    return 1;
}

int ME_ActivePageScore(void) {
    PageModel* page = StoredActivePage();
    if (!Engine().key || !page)
        return -1;
    // This resets the whole key, so scores from other pages are lost as well.
    ResetKeyScores(Engine().key.get());
    return ScorePage(page);
}

int ME_ActivePageScoreSave(const char* path) {
    PageModel* page = StoredActivePage();
    if (!Engine().key || !page)
        return -1;
    return WriteScoreReport(page, path, 0);
}

double ME_GetQuestionTypeScoreSum(int type) {
    return TypeSum(type, true);
}

double ME_GetQuestionTypeTempScoreSum(int type) {
    return TypeSum(type, false);
}

}  // extern "C"
