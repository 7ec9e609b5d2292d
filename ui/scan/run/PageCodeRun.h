// The recognition run over a folder whose sheets are made of leaves (one or
// two pages of paper, each carrying the admission number and a page code).
// Files are read N at a time as one sheet; a batch that does not stand for
// one candidate's sheet in order is split into leaves, which are collected
// per admission number and put back on the file queue, in code order, once a
// candidate's sheet is whole. Leaves that cannot be read become error rows;
// what was collected is written as part rows at the end. Files stay where
// they are and every row carries way_flag 0. The run builds its own leaf
// dataset from the subject's first template (cut by its admission pages).
#pragma once

#include "ui/scan/run/ScannedSheetsRun.h"

// String ids of the page-code run.
enum : int {
    kMsgPageNumberFailed = 202,  // "頁碼獲取失敗"
    kMsgAdmissionFailed = 203,   // "號碼獲取失敗"
    kMsgRecognised = 61379,      // "已識別"
    kMsgCorrect = 61380,         // "正確"
    kMsgAbnormal = 61239,        // "異常"
};

// 0 after a run that reached its end (also after a stop request), 1 when
// it refused to start or broke off (a message and RunFailed then). Sets the
// recognition-idle flag to 0 while it runs and back to 1 on every way out;
// flags->resumeIndex counts the batches of the folder listing handled, so a
// Start after Stop goes on with the next one.
int FolderPageCodeRecognitionThreadProc(RecognitionThreadParamPtr param,
                                        RecognitionRunCounts* counts = nullptr);
