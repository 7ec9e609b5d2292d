/*
 * Keeps answer keys in memory as a growable array of question records and converts them to and
 * from a word-based GB2312 text file. A KeyData owns its Items array and an item owns its
 * KeyOptions array, both on the malloc heap, so records must be initialised before they are copied
 * into, added to or freed. Reading takes the file as blank-separated words and relies on their
 * order; saving builds the whole text in that order first and then swaps the finished file into
 * place.
 */
#include "sheetmodel/engine/AnswerKeys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sheetmodel/engine/ClassicNumbers.h"
#include "sheetmodel/engine/GbText.h"
#include "sheetmodel/engine/RecordLimits.h"

using sheetmodel::Gb;

namespace {

// Most items a key file may announce, and most bytes of one word in it.
constexpr int kMaxKeyItems = 100000;
constexpr size_t kMaxToken = 4096;

// Needs a capacity of at least 1: with 0 the subtraction would wrap round and lift the limit.
void CopyCut(char* dst, size_t capacity, const std::string& src) {
    size_t n = std::min(src.size(), capacity - 1);
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Whitespace-free words of a file, each cut to kMaxToken bytes.
class Tokens {
public:
    explicit Tokens(FILE* file) : file_(file) {}
    // Returns false, with word empty, when nothing but blanks is left before the end of the file.
    bool Next(std::string& word) {
        word.clear();
        int c;
        while ((c = fgetc(file_)) != EOF && IsBlank(c)) {
        }
        if (c == EOF)
            return false;
        do {
            // Bytes past the limit are still read and dropped, so the next call starts at the next
            // word and not inside this one.
            if (word.size() < kMaxToken)
                word.push_back(char(c));
        } while ((c = fgetc(file_)) != EOF && !IsBlank(c));
        return true;
    }

private:
    static bool IsBlank(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    FILE* file_;
};

// The number after a fixed prefix of a word ("题目12"); false when the word
// does not start with the prefix and a number.
bool NumberAfter(const std::string& word, const std::string& prefix, int& value) {
    if (word.compare(0, prefix.size(), prefix) != 0 || word.size() == prefix.size())
        return false;
    const char* digits = word.c_str() + prefix.size();
    // A digit, or a minus sign and a digit, must follow: "题目-3" gives -3, while "题目x" is refused
    // and value stays as it was.
    if (*digits == '-' ? !(digits[1] >= '0' && digits[1] <= '9') : !(*digits >= '0' && *digits <= '9'))
        return false;
    value = (*digits == '-' ? -1 : 1) * sheetmodel::LeadingNumber(*digits == '-' ? digits + 1 : digits);
    return true;
}

// Uses up one word even when it is not a number; value then keeps what it had, so the file reader
// falls back on the zeros from KeyItemInit.
bool ReadFloat(Tokens& tokens, float& value) {
    std::string word;
    if (!tokens.Next(word))
        return false;
    char* end = nullptr;
    float v = strtof(word.c_str(), &end);
    if (end == word.c_str())
        return false;
    value = v;
    return true;
}

// The items of an option string: "," separates, ";" ends an item, empty
// items are skipped, letters A..I / a..i stand for 1..9.
std::vector<std::string> OptionItems(const char* text) {
    std::vector<std::string> items;
    if (!text)
        return items;
    std::string current;
    for (const char* p = text;; ++p) {
        // The closing zero byte ends an item as a separator does, so "1,3" and "1,3;" both give
        // two items.
        if (*p == ',' || *p == ';' || *p == '\0') {
            if (!current.empty())
                items.push_back(current);
            current.clear();
            if (*p == '\0')
                break;
            continue;
        }
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 16);
        else if (c >= 'a' && c <= 'z')
            c = char(c - 48);
        current.push_back(c);
    }
    return items;
}

// Writes a temporary file next to path and renames it over the target at the end, so a failed
// write leaves the earlier file as it was.
bool WriteAll(const std::string& text, const char* path) {
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file with mode 0600, which the rename would carry over to the target.
    fchmod(fd, 0644);
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        // write may take fewer bytes than asked, so the loop goes on from done.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // close comes first in the condition so that the descriptor is closed after a failed write
    // too.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

std::string Format(const char* format, double a, double b) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

}  // namespace

extern "C" {

// Overwrites KeyOptions without freeing it; a record that already owns options goes through
// KeyItemFree instead.
KeyItem* KeyItemInit(KeyItem* item) {
    if (!item)
        return nullptr;
    item->QuestionID = 0;
    item->QuestionType = 0;
    item->FullScore = 0;
    item->PartScore = 0;
    item->Score = -1.0f;
    item->ScoreFlag = 0;
    item->AnswerMode = 0;
    item->KeyOptions = nullptr;
    item->KeyOptionNum = 0;
    item->AnswerText[0] = '\0';
    item->Remark[0] = '\0';
    return item;
}

// Frees the options but not the record itself, which may sit inside a KeyData array.
KeyItem* KeyItemFree(KeyItem* item) {
    if (!item)
        return nullptr;
    free(item->KeyOptions);
    return KeyItemInit(item);
}

int KeyItemCopy(KeyItem* dst, const KeyItem* src) {
    if (!dst || !src)
        return -1;
    if (dst == src)
        return 1;
    // The new array is made before dst is touched, so running out of memory returns -1 with dst
    // unchanged.
    int* options = nullptr;
    if (src->KeyOptionNum > 0 && src->KeyOptions) {
        options = static_cast<int*>(malloc(sizeof(int) * size_t(src->KeyOptionNum)));
        if (!options)
            return -1;
        memcpy(options, src->KeyOptions, sizeof(int) * size_t(src->KeyOptionNum));
    }
    free(dst->KeyOptions);
    *dst = *src;
    dst->AnswerText[sizeof dst->AnswerText - 1] = '\0';
    dst->Remark[sizeof dst->Remark - 1] = '\0';
    // The struct assignment copied src's pointer; replacing it keeps the two records from freeing
    // the same array.
    dst->KeyOptions = options;
    if (!options)
        dst->KeyOptionNum = 0;
    return 1;
}

KeyData* KeyDataInit(KeyData* key) {
    if (!key)
        return nullptr;
    key->Items = nullptr;
    key->ItemNum = 0;
    key->Description[0] = '\0';
    return key;
}

KeyData* KeyDataFree(KeyData* key) {
    if (!key)
        return nullptr;
    for (int i = 0; key->Items && i < key->ItemNum; ++i)
        KeyItemFree(&key->Items[i]);
    free(key->Items);
    return KeyDataInit(key);
}

// Replaces the item with the same QuestionID or inserts before the first larger one. With IDs 1,
// 3, 5, adding 4 stops at index 2 and moves 5 to index 3.
int KeyDataAddItem(KeyData* key, const KeyItem* item) {
    if (!key || !item)
        return -1;
    int at = 0;
    for (; at < key->ItemNum; ++at) {
        if (key->Items[at].QuestionID == item->QuestionID)
            return KeyItemCopy(&key->Items[at], item) == 1 ? 1 : -1;
        if (key->Items[at].QuestionID > item->QuestionID)
            break;
    }
    auto* grown = static_cast<KeyItem*>(realloc(key->Items, sizeof(KeyItem) * size_t(key->ItemNum + 1)));
    if (!grown)
        return -1;
    key->Items = grown;
    memmove(key->Items + at + 1, key->Items + at, sizeof(KeyItem) * size_t(key->ItemNum - at));
    // This slot still holds the bytes of the item just moved up, or raw memory at the end of the
    // list. Clearing it keeps KeyItemCopy from freeing a KeyOptions array that belongs to the
    // neighbour.
    KeyItemInit(&key->Items[at]);
    ++key->ItemNum;
    KeyItemCopy(&key->Items[at], item);
    return 1;
}

int KeyDataRemoveItemAt(KeyData* key, int index) {
    if (!key || index < 0 || index >= key->ItemNum)
        return -1;
    KeyItemFree(&key->Items[index]);
    if (key->ItemNum == 1) {
        free(key->Items);
        key->Items = nullptr;
        key->ItemNum = 0;
        return 1;
    }
    // The records move bytewise and take their option pointers along. Removing index 1 of 4 moves
    // two records; the block itself is not shrunk.
    memmove(key->Items + index, key->Items + index + 1, sizeof(KeyItem) * size_t(key->ItemNum - index - 1));
    --key->ItemNum;
    return 1;
}

int KeyDataRemoveItemAtQuestionID(KeyData* key, int questionId) {
    if (!key || questionId < 0 || key->ItemNum < 1)
        return -1;
    // The first item is removed like any other.
    for (int i = 0; i < key->ItemNum; ++i)
        if (key->Items[i].QuestionID == questionId)
            return KeyDataRemoveItemAt(key, i);
    return -1;
}

int KeyOptionNumInString(const char* text) {
    return int(OptionItems(text).size());
}

// Stores at most room numbers and returns how many it stored: "B,D;" gives 2 and 4, or just 2 when
// room is 1.
int KeyOptionStringToArray(const char* text, int* out, int room) {
    if (!out || room < 1)
        return 0;
    int stored = 0;
    for (const std::string& item : OptionItems(text)) {
        if (stored >= room)
            break;
        out[stored++] = sheetmodel::LeadingNumber(item.c_str());
    }
    return stored;
}

// Appends to key, which must be initialised. Returns 1 for a complete key, 0 for a bad header or
// incomplete content, -1 for null arguments and -2 when the file does not open.
int KeyDataFileRead(KeyData* key, const char* path) {
    const sheetmodel::ClassicNumbers numbers;
    if (!key || !path)
        return -1;
    FILE* file = fopen(path, "rb");
    if (!file)
        return -2;
    Tokens tokens(file);
    std::string word;
    int count = 0;
    if (!tokens.Next(word) || !NumberAfter(word, Gb("总题目数："), count) || count <= 0 ||
        count > kMaxKeyItems) {
        fclose(file);
        return 0;
    }
    bool complete = true, truncated = false;
    // Items are added as they are read: the announced count is not trusted
    // for an allocation, and a file that ends early reads as incomplete.
    for (int n = 0; n < count; ++n) {
        if (!tokens.Next(word)) {
            truncated = true;
            break;
        }
        KeyItem item;
        KeyItemInit(&item);
        NumberAfter(word, Gb("题目"), item.QuestionID);
        tokens.Next(word);
        if (word == Gb("客观题")) {
            item.QuestionType = 1;
            tokens.Next(word);
            item.AnswerMode = word == Gb("序号答案") ? 0 : 1;
            tokens.Next(word);
            // The items are counted first to size the array, then parsed into it. A lone ";"
            // counts as none and makes the result 0, though the item is still added.
            int options = KeyOptionNumInString(word.c_str());
            if (options > 0) {
                item.KeyOptions = static_cast<int*>(malloc(sizeof(int) * size_t(options)));
                if (item.KeyOptions)
                    item.KeyOptionNum = KeyOptionStringToArray(word.c_str(), item.KeyOptions, options);
            }
            if (item.KeyOptionNum < 1)
                complete = false;
            ReadFloat(tokens, item.FullScore);
            ReadFloat(tokens, item.PartScore);
            // Passes over the single or multiple choice label, which is not stored.
            tokens.Next(word);
        } else {
            item.QuestionType = 2;
            tokens.Next(word);
            CopyCut(item.AnswerText, sizeof item.AnswerText, word);
            ReadFloat(tokens, item.FullScore);
            tokens.Next(word);  // "--"
            item.PartScore = 0;
        }
        tokens.Next(word);
        CopyCut(item.Remark, sizeof item.Remark, word == "--" ? std::string() : word);
        // Items are kept in file order, as the file was written from a key.
        auto* grown = static_cast<KeyItem*>(realloc(key->Items, sizeof(KeyItem) * size_t(key->ItemNum + 1)));
        if (!grown) {
            KeyItemFree(&item);
            complete = false;
            break;
        }
        key->Items = grown;
        // The bytewise copy hands the options array over to the list, so the local item must not
        // be freed.
        key->Items[key->ItemNum++] = item;
    }
    if (tokens.Next(word) && word == Gb("试卷评判说明：") && tokens.Next(word))
        CopyCut(key->Description, sizeof key->Description, word);
    fclose(file);
    if (truncated) {
        // Fewer items than announced: the count lied, the key is not taken.
        KeyDataFree(key);
        return 0;
    }
    return complete ? 1 : 0;
}

int KeyDataFileSave(const KeyData* key, const char* path) {
    const sheetmodel::ClassicNumbers numbers;
    if (!key || !path)
        return -1;
    std::string text = Gb("总题目数：") + std::to_string(key->ItemNum) + "\n";
    for (int i = 0; key->Items && i < key->ItemNum; ++i) {
        const KeyItem& item = key->Items[i];
        if (item.QuestionType == 1) {
            text += Gb("题目") + std::to_string(item.QuestionID) + "\t" + Gb("客观题") + "\t";
            text += Gb(item.AnswerMode == 0 ? "序号答案" : "符号答案") + "\t";
            // Holds the place of the option word, so that the reader does not take the mark after
            // it for the options.
            if (item.KeyOptionNum <= 0 || !item.KeyOptions)
                text += ";";
            for (int o = 0; item.KeyOptions && o < item.KeyOptionNum; ++o)
                text += std::to_string(item.KeyOptions[o]) + (o + 1 < item.KeyOptionNum ? "," : ";");
            text += Format("\t%4.1f\t%4.1f\t", item.FullScore, item.PartScore);
            text += Gb(item.PartScore <= 0 && item.KeyOptionNum <= 1 ? "单选题" : "多选题") + "\t";
        } else if (item.QuestionType == 2) {
            char answer[sizeof item.AnswerText];
            CopyCut(answer, sizeof answer,
                    std::string(item.AnswerText, strnlen(item.AnswerText, sizeof answer - 1)));
            text += Gb("题目") + std::to_string(item.QuestionID) + "\t" + Gb("主观题") + "\n";
            text += std::string(answer) + "\n";
            text += Format("\t%4.1f\t--\t", item.FullScore, 0);
        }
        // The length is bounded in case the field has no closing zero byte; an empty remark is
        // written as "--", which the reader turns back into an empty one.
        size_t remark = strnlen(item.Remark, sizeof item.Remark - 1);
        text += remark ? std::string(item.Remark, remark) + "\n" : "--\n";
    }
    text += "\n" + Gb("试卷评判说明：") + "\n" +
            std::string(key->Description, strnlen(key->Description, sizeof key->Description - 1)) + "\n";
    return WriteAll(text, path) ? 1 : -2;
}

}  // extern "C"
