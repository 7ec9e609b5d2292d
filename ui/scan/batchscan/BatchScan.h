// The two threads of a batch on the batch-scanning screen, without widgets.
// ScanThreadProc drives the batch scanner: it starts one recognition worker
// per batch, names every page in the spool folder, queues it and counts
// whole sheets, and at the end of a batch waits for the worker and asks the
// end-of-batch question (next room, same room, stop). RecognitionWorkerProc
// takes the queued pages sheet by sheet, recognises, matches, files and
// records each one, and keeps the room's counts and the eleven counters.
//
// Both threads reach the screen only through BatchScreenSink; what they
// share with it lives in BatchState (atomics, the locked student cache and
// the scan queue, which the worker waits on).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "element/Student.h"
#include "ui/scan/StudentMatching.h"
#include "ui/scan/batchscan/BatchCommands.h"
#include "ui/scan/run/ScanQueue.h"

class CCourse;
class CExamination;
class CScanXpress;
class CTempletDataset;

// The end-of-batch answers.
enum : int { kChoiceNone = 0, kChoiceNextRoom = 1, kChoiceSameRoom = 2, kChoiceStop = 3 };

// String ids of the batch threads' messages.
enum : int {
    kMsgFeederEmpty = 263,  // "無紙、卡紙、雙張錯誤或點擊終止掃描，請確認！"
};

// The screen side. Calls come from the scan thread or the worker; an
// implementation hands widget work to the UI thread and never makes the UI
// thread wait on these threads.
class BatchScreenSink {
public:
    virtual ~BatchScreenSink() = default;
    // Worker.
    virtual void AddErrorRow(const CString& description, const CString& imagePaths) = 0;
    virtual void ShowStatistics() = 0;
    // The room's students for the icon view; the expected count is their number.
    virtual void SetRoomStudents(const std::map<CString, CStudent>& students) = 0;
    virtual void MarkStudentRecognised(const CString& admission) = 0;
    virtual void ShowRoomCounts(int recognised, int missing) = 0;
    // The repaint that shows the room being scanned.
    virtual void ShowMatchScope(const MatchScope& scope) = 0;
    // A message box; returns once it is answered.
    virtual void ShowMessage(const CString& text) = 0;
    // The worker ended: the controls return to idle.
    virtual void WorkerEnded() = 0;
    // The worker could not start: the screen's Stop.
    virtual void WorkerFailed() = 0;
    // Scan thread.
    virtual void SheetScanned(const CString& pages, int sheetsInBatch) = 0;
    virtual void ScannerError(long code, const CString& text) = 0;
    // The end-of-batch prompt over a copy of the room's students; its answer.
    virtual int EndOfBatch(const std::map<CString, CStudent>& students) = 0;
    // "下一场": the icon view loses its items and its student table.
    virtual void ClearRoomView() = 0;
};

// What the screen and its threads share.
struct BatchState {
    // 1 = no batch scanning. Becomes 1 together with the queue's end mark,
    // so the worker wakes to drain it.
    std::atomic<int> idle{1};
    std::atomic<int> choice{kChoiceNone};
    std::atomic<int> batchPages{0};
    std::atomic<int> batchSheets{0};
    // Stop was given: a cancelled batch ends the scan thread.
    std::atomic<bool> stopped{false};
    // The icon view holds the room's students.
    std::atomic<bool> roomShown{false};
    std::shared_ptr<ScanQueue> queue = std::make_shared<ScanQueue>();
    std::shared_ptr<MatchedStudentCache> cache = std::make_shared<MatchedStudentCache>();
    BatchCounters counters;

    // Ends acquisition: idle 1 and the queue's end mark.
    void EndAcquisition() {
        idle = 1;
        queue->MarkAcquisitionOver();
    }
};

// The record both threads get (the screen, its views and the main frame
// stand behind the sink).
struct CScanThreadParam {
    std::shared_ptr<BatchState> state;
    std::shared_ptr<CScanXpress> scanner;
    BatchScreenSink* sink = nullptr;  // outlives both threads: the screen joins them
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    CTempletDataset* dataset = nullptr;
    CMySQLOperation database;  // settings only; each thread connects itself
    CString resultTable, errorTable;
    CString saveFolder;  // the subject's scanner save folder
    int verificationMode = 2;
    int pageOrderTrials = 1;
    int rotationRetry = 1;
    SubjectStudentTypes studentTypes;
    void* barcodeModule = nullptr;
    std::function<BatchClock()> clock = BatchClockNow;
};
using ScanThreadParamPtr = std::shared_ptr<CScanThreadParam>;

// The scan thread; 0 when it ends. Joins its last worker before ending.
int ScanThreadProc(ScanThreadParamPtr param);
// The worker of one batch: 0 after a normal end, 1 when its set-up failed.
int RecognitionWorkerProc(ScanThreadParamPtr param);

// The spool names of a page and the sheets it completes: the scanner's
// AfterScan as the screen handles it. Exposed for the sheet count rule.
struct SheetCounter {
    int pagesPerSheet = 1;
    int pages = 0, sheets = 0;
    CString current;
    // Adds a page; true (with `sheet` its pages) when it completes a sheet.
    bool AddPage(const CString& page, CString& sheet);
};
