// What a recognition run gets from its screen: the exam, subject and
// prepared dataset, the queues, table names, start counts, switches, the
// matched-student cache, the flags shared with the screen, and the small
// interface through which it tells the screen about rows, counters and its
// end. The record is shared: an upload thread may hold it after the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/scan/StudentMatching.h"
#include "ui/scan/run/ScanQueue.h"

class CExamination;
class CCourse;
class CTempletDataset;

// The screen side of a run. Every call comes from the run's thread; an
// implementation that shows widgets queues the work to the UI thread.
class RecognitionRunObserver {
public:
    virtual ~RecognitionRunObserver() = default;
    virtual void AddErrorRow(const CString& description, const CString& imagePaths) = 0;
    virtual void AddResultRow(const CString& admission, const CString& name, const CString& paperType,
                              const CString& statusText, const CString& stuResult) = 0;
    // The status line after every sheet (string 272 with the two counters).
    virtual void SetStatusText(const CString& text) = 0;
    // Messages gathered during the run (failed moves and copies), once at its end.
    virtual void ShowRunMessages(const std::vector<CString>& messages) = 0;
    // A normal end: the screen's controls return to idle.
    virtual void RunEnded() = 0;
    // A failure: the screen's Stop command.
    virtual void RunFailed() = 0;
    // Folder runs: the progress bar position and the sheet-counter text.
    virtual void SetProgress(int /*position*/, int /*total*/, const CString& /*counterText*/) {}
    // A message box (refusals, the folder listing's complaints, "done").
    virtual void ShowMessage(const CString& /*text*/) {}
};

// Flags the screen, the run and the upload thread share.
struct RecognitionRunFlags {
    std::atomic<int> idle{1};             // 1 = no acquisition and no run
    std::atomic<int> stopRequest{0};      // the result list's stop request
    std::atomic<int> recognitionIdle{1};  // the main frame's recognition-idle flag
    std::atomic<int> resumeIndex{-1};     // folder runs: the last sheet recorded, -1 none
    std::atomic<int> paused{0};           // 1 = the run waits before its next sheet
};

// The pause checkpoint between sheets: waits while the run is paused and
// no stop was requested.
void WaitWhilePaused(const RecognitionRunFlags& flags);

// Flags a run shares with its archive upload thread.
struct CResultUploadFlags {
    std::atomic<int> uploadStop{0};  // 1: the upload ends at once
    std::atomic<int> liveQueue{1};   // entries come from the upload queue

    // Wakes a waiting upload thread (after a stop request, after entries
    // were queued, when the run ends).
    void Wake() {
        std::lock_guard<std::mutex> lock(mutex);
        wake.notify_all();
    }
    std::mutex mutex;
    std::condition_variable wake;
};

struct CRecognitionThreadParam;
using RecognitionThreadParamPtr = std::shared_ptr<CRecognitionThreadParam>;
// Starts the archive upload thread of upload modes 1 and 2 with a run's record.
using ResultUploadStarter = std::function<void(const RecognitionThreadParamPtr&)>;

struct CRecognitionThreadParam {
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    CTempletDataset* dataset = nullptr;
    std::shared_ptr<ScanQueue> scanQueue = std::make_shared<ScanQueue>();
    std::shared_ptr<UploadQueue> uploadQueue = std::make_shared<UploadQueue>();
    std::shared_ptr<RecognitionRunFlags> flags = std::make_shared<RecognitionRunFlags>();
    // Connection settings (not connected); the run opens its own connection.
    CMySQLOperation database;
    CString resultTable;  // "{subject alias}_{type alias}_result_info"
    CString errorTable;   // "{subject alias}_{type alias}_error_info"
    CString folderPath;   // folder runs: the folder the sheets are read from
    int resultCount = 0;  // rows in the two tables when the run started
    int errorCount = 0;
    int matchStudent = 0;      // the subject's student-matching switch
    int pageOrderTrials = 1;   // try every page order
    int rotationRetry = 1;     // retry a failed sheet turned by 180 degrees
    int verificationMode = 0;  // 0 none, 1 by centre, 2 by room
    int uploadMode = 0;        // 0 by hand, 1 beside the run, 2 after the run
    int virtualCut = 1;
    // Threads that read sheets ahead of the committing one (folder and
    // page-code runs, batch re-recognition); 0 = one per core.
    int runThreads = 0;
    std::shared_ptr<MatchedStudentCache> studentCache = std::make_shared<MatchedStudentCache>();
    SubjectStudentTypes studentTypes;
    void* barcodeModule = nullptr;
    RecognitionRunObserver* observer = nullptr;
    // The archive upload: its flags, one set per run, and how it starts
    // (given by the screen with the settings of the moment; empty: the
    // entries stay queued).
    std::shared_ptr<CResultUploadFlags> uploadFlags = std::make_shared<CResultUploadFlags>();
    ResultUploadStarter startUpload;
};
