// Scanner input of the recognition screen: one acquisition per Start. Its
// thread prepares the source, starts feeding and waits (on a condition, not
// by polling) for the operator's answer at the end of each batch; the
// control's events arrive on the UI thread, save each page in the spool
// folder and queue it for the scanner-fed run, and close a batch with the
// scan summary. The screen keeps the object until the next Start.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "afx/cstring.h"
#include "ui/scan/run/RecognitionThreadParam.h"
#include "ui/scan/scanner/ScannerRules.h"

class CIdentificationFormView;
class CTwain1;
class QEventLoop;

// String ids of the scanner input.
enum : int {
    kMsgScanFailed = 263,             // no paper, jam, double feed or cancelled
    kMsgPageNotSaved = 37900,         // "page %d could not be saved as %s"
    kMsgNoScannerFound = 37901,       // "未找到任何TWAIN扫描设备" (dialog 394)
    kMsgScannerNotFoundWide = 37902,  // "未找到设备，请重新选择扫描仪" (dialog 394)
    kMsgNoScannerControl = 37903,     // the scanner control cannot be made
    kMsgSettingsNotStored = 37904,    // the scanner settings were not stored in the database
    kMsgScannerNotKept = 37905,       // the chosen scanner could not be written to config.ini
};

class CScannerInput : public QObject, public std::enable_shared_from_this<CScannerInput> {
    Q_OBJECT
public:
    CScannerInput(CIdentificationFormView& screen, RecognitionThreadParamPtr param, CString iniPath);
    ~CScannerInput() override;

    // The acquisition thread's body: batches until the operator ends
    // scanning or preparing the source fails. Returns 0.
    int TwainScanThreadProc();

    // Control events (UI thread).
    void OnPageAcquired();
    void OnScanAborted(const QString& reason);
    void OnEndOfBatch();

    // The screen is going: the thread stops waiting for an answer.
    Q_INVOKABLE void Abandon();
    // Stop in scanner mode: the feeder stops after the page in hand.
    void StopFeeding();
    // The screen's Stop: the feeder stops; acquisition ends with the
    // feeder's last event, so pages it still hands over are read in this run.
    void OnStopRequested();

    const ScannerSheetCounter& Counter() const { return m_counter; }

private:
    enum class Decision { None, Continue, End };
    // Steps of preparing the source; false after the reason (maybe empty)
    // was put in `message`.
    bool PrepareSource(CString& message);
    void GiveUp(const CString& message);
    void StartBatchRun();
    void JoinBatchRun();
    // UI thread: waits for the batch's run to end while its queued updates
    // keep landing.
    void WaitForBatchRun();
    void Decide(Decision d);

    QPointer<CIdentificationFormView> m_screen;      // UI thread
    CIdentificationFormView* m_screenRaw = nullptr;  // outlives the acquisition thread
    RecognitionThreadParamPtr m_param;
    std::shared_ptr<CTwain1> m_twain;
    CString m_iniPath;
    CString m_saveFolder;
    int m_pagesPerSheet = 1;
    ScannerSheetCounter m_counter;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    Decision m_decision = Decision::None;
    bool m_abandoned = false;
    bool m_afterFailure = false;  // the next pass follows a failure: the source stays as it is
    bool m_stopAsked = false;     // Stop came; no new batch starts feeding (guarded by m_mutex)

    std::thread m_batchRun;
    std::atomic<bool> m_batchRunDone{true};
    QEventLoop* m_waitLoop = nullptr;

    // Per batch, UI thread only.
    bool m_controlFailed = false;          // the control reported an error
    bool m_saveFailed = false;             // a page could not be written
    bool m_stopped = false;                // the feeder was stopped
    std::atomic<bool> m_acquiring{false};  // a batch is feeding (an end event is expected; set under m_mutex)
    CString m_saveFailure;
};

// Plugs scanner input into the recognition screen: Start in scanner mode,
// the source choice (1419) and the scanner settings (1229).
void InstallScannerInput();

// The screen's scanner commands, for the installer and tests.
bool StartScannerInput(CIdentificationFormView& screen, RecognitionThreadParamPtr param);
void ChooseScannerSource(CIdentificationFormView& screen);
void OpenScannerSettings(CIdentificationFormView& screen);
