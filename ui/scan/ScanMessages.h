// Message ids of the sheet-reading functions. The functions that may run on
// a recognition thread hand these to their caller instead of showing them;
// the single-sheet functions of the review screens show their own.
#pragma once

enum : int {
    kMsgLoadSheetFailed = 61304,  // "加載試卷出錯！"
    kMsgAbSelectFailed = 61306,   // "AB卷選擇失敗！"
    kMsgAdmissionEmpty = 61230,   // "准考證號為！"
    kMsgNoSubject = 61293,        // "當前科目指針為空！"
    kMsgNoResultData = 61295,     // "數據指針為空！"
};
