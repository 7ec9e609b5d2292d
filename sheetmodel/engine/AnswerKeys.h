// Answer keys: per question its kind, marks and, for objective questions,
// the key options; held in memory as KeyData and stored as a GB2312 text
// file. The records are shared with the caller: their layout is pinned.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KEY_API __attribute__((visibility("default")))

typedef struct KeyItem {
    int QuestionID;
    int QuestionType;  // 1 objective, 2 subjective
    float FullScore;
    float PartScore;  // deduction per key option left unmarked
    float Score;      // -1.0 when not scored
    int ScoreFlag;
    int AnswerMode;  // 0 options by number, 1 by symbol
    int* KeyOptions;
    int KeyOptionNum;
    char AnswerText[2048];
    char Remark[128];
} KeyItem;

typedef struct KeyData {
    KeyItem* Items;
    int ItemNum;
    char Description[1024];
} KeyData;

KEY_API KeyItem* KeyItemInit(KeyItem* item);
KEY_API KeyItem* KeyItemFree(KeyItem* item);
KEY_API int KeyItemCopy(KeyItem* dst, const KeyItem* src);
KEY_API KeyData* KeyDataInit(KeyData* key);
KEY_API KeyData* KeyDataFree(KeyData* key);
KEY_API int KeyDataAddItem(KeyData* key, const KeyItem* item);
KEY_API int KeyDataRemoveItemAt(KeyData* key, int index);
KEY_API int KeyDataRemoveItemAtQuestionID(KeyData* key, int questionId);
KEY_API int KeyDataFileRead(KeyData* key, const char* path);
KEY_API int KeyDataFileSave(const KeyData* key, const char* path);
KEY_API int KeyOptionNumInString(const char* text);
KEY_API int KeyOptionStringToArray(const char* text, int* out, int room);

#ifdef __cplusplus
}

static_assert(offsetof(KeyItem, AnswerMode) == 24 && offsetof(KeyItem, KeyOptions) == 32 &&
              offsetof(KeyItem, KeyOptionNum) == 40 && offsetof(KeyItem, AnswerText) == 44 &&
              offsetof(KeyItem, Remark) == 2092 && sizeof(KeyItem) == 2224);
static_assert(offsetof(KeyData, ItemNum) == 8 && offsetof(KeyData, Description) == 12 &&
              sizeof(KeyData) == 1040);
#endif
