// The recognition run over scanned pages: takes page paths from the scan
// queue sheet by sheet, identifies each sheet over the page orders (and
// turned by 180 degrees), reads and matches the admission number, stores the
// pages, cuts the answer regions and writes one result or error row. Each
// sheet is committed before the lists show it and before its pages leave
// the spool folder, so a crash loses at most the sheet being read, whose
// pages the next Start reads again. Runs on its own thread; the screen
// hears of it only through the record's observer.
#pragma once

#include <atomic>
#include <thread>

#include "ui/scan/run/RecognitionThreadParam.h"

// String ids the run uses besides the list texts.
enum : int {
    kMsgRunStatus = 272,            // "已正確識別：%d錯誤：%d"
    kMsgAnchorFailure = 61305,      // "定位點異常！"
    kMsgAdmissionSeveral = 61307,   // "准考證號異常"
    kMsgPartialCut = 201,           // "部分切割失敗"
    kMsgScanImageFolder = 61231,    // "掃描圖片"
    kMsgPagesShortOfSheet = 38400,  // pages left over when acquisition ended
    kMsgRowNotStored = 38401,       // the database refused the sheet's row
    kMsgFileNotRead = 38402,        // a file of the folder that is no page image
    kMsgConnectFailed = 104,        // "數據庫連接失敗！"
    kMsgSelectFailed = 105,         // "數據庫選擇失敗！"
    kMsgRunDone = 183,              // "完成"
    kMsgNoDataset = 61294,          // "數據集指針為空！"
    kMsgNoCutPath = 61394,          // "當前項目未設置切割路徑或切割路徑錯誤！"
    kMsgNoTemplate = 61395,         // "樣板數據為空！"
    kMsgBadFolder = 61396,          // "加載圖片路徑不正確"
    kMsgRunBrokenOff = 37100,       // an unexpected error ended a folder run
};

// Counts of the run's library calls, for callers that check the trials,
// and where the run's time goes, for the benchmarks (nanoseconds summed
// over the sheets; CPU time of the thread that did the step).
struct RecognitionRunCounts {
    std::atomic<int> sheetLoads{0};
    std::atomic<int> sheets{0};
    std::atomic<long long> readCpu{0};     // decoding and recognition, on the readers
    std::atomic<long long> readWall{0};
    std::atomic<long long> waitWall{0};    // the committing thread waiting for the next read
    std::atomic<long long> lockWall{0};    // the candidate's named lock
    std::atomic<long long> matchWall{0};   // the duplicate check and student match
    std::atomic<long long> cutWall{0};     // cutting the regions and writing the cuts
    std::atomic<long long> cutCpu{0};
    std::atomic<long long> rowWall{0};     // the row's insert and commit
    std::atomic<long long> commitCpu{0};   // everything the committing thread did past the wait
};

// Adds the wall and thread CPU time of its life to two counters (either may
// be null).
class RunStageTimer {
public:
    RunStageTimer(std::atomic<long long>* wall, std::atomic<long long>* cpu = nullptr);
    ~RunStageTimer();
    RunStageTimer(const RunStageTimer&) = delete;
    RunStageTimer& operator=(const RunStageTimer&) = delete;

private:
    std::atomic<long long>* m_wall;
    std::atomic<long long>* m_cpu;
    long long m_wallStart, m_cpuStart;
};

// 0 after a normal end (acquisition over and every whole sheet taken), 1
// after a failure (the observer's RunFailed has then been called).
int ScannedSheetsThreadProc(RecognitionThreadParamPtr param, RecognitionRunCounts* counts = nullptr);

// The recognition run over the page files of param->folderPath and its
// subfolders: sheets of N consecutive files, resumed after
// flags->resumeIndex, never moved (only a sheet found upside down is
// rewritten turned); rows carry way_flag 0 and each sheet is committed
// before the lists show it. A sheet whose stored row names these very files
// (a run restarted over the folder) is passed over, not called a repeat.
// Sheets are decoded and recognised ahead on param->runThreads threads and
// stored on this one in listing order. 0 after a run, 1 when it refused to
// start or failed (a message and RunFailed then).
int FolderRecognitionThreadProc(RecognitionThreadParamPtr param, RecognitionRunCounts* counts = nullptr);

// Upload modes 1 and 2: starts the record's archive upload thread, after
// marking the run busy in mode 1 (the thread ends once the run is idle and
// the queue empty). Nothing when the record has no starter.
void StartResultUpload(const RecognitionThreadParamPtr& param);
