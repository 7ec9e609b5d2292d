// CIdentificationFormView: the recognition screen's form (view kind 703).
// The operator picks a subject of the current exam in the tree, chooses the
// input (scanner or a folder of page files), starts, stops and clears, and
// opens the reviews, the options and the upload dialog. The screen owns what
// its run shares (the subject's dataset, the queues, the flags, the
// matched-student cache) and outlives its run thread: closing is refused
// until the thread has ended.
#pragma once

#include <QPointer>
#include <atomic>
#include <memory>
#include <thread>

#include "ui/scan/views/ErrorListView.h"
#include "ui/scan/views/ResultListView.h"

#include "element/ScanConfig.h"
#include "ui/scan/run/RecognitionThreadParam.h"
#include "ui/scan/screen/RecognitionSeams.h"
#include "ui/scan/screen/SubjectData.h"
#include "ui/shell/View.h"
#include "ui/template/TempletDataset.h"

class QButtonGroup;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class CColorStatic;
class CCourse;
class CExamination;
class CMainFrame;
class CTwain1;

class CIdentificationFormView : public CView {
    Q_OBJECT
public:
    CIdentificationFormView(CKarveloUIDoc* document, QWidget* parent);
    ~CIdentificationFormView() override;
    const char* GetRuntimeClassName() const override { return "CIdentificationFormView"; }
    void OnInitialUpdate() override;

    // Enables the buttons for a state: 0 idle, 1 running, 2 paused (or a
    // tree item without a subject). UI thread.
    void SetControlsState(int mode);
    // Recounts the result and error rows into the start counts.
    void CountRecognisedRows();
    // Refills the error list from the subject's error table.
    void FillErrorList();

    // Handlers (also reached by command id through OnCmdMsg).
    void OnInputMode(int mode);
    void OnBrowse();
    void OnStart();
    void OnStop();
    void OnPause();
    void OnClearLatest();
    void OnClearAll();
    void OnExceptionReview();
    void OnBorderlineReview();
    void OnOptions();
    void OnUpload();
    void OnErrorListDoubleClick();
    // A click in the subject tree (viewport position of the click).
    void OnTreeClick(const QPoint& pos);

    // What the runs and the neighbouring screens read.
    CExamination* GetExam() const { return m_exam; }
    CCourse* GetSubject() const { return m_course; }
    CTempletDataset* GetDataset() const { return m_dataset.get(); }
    CResultListView* GetResultList() const { return m_results; }
    CErrorListView* GetErrorList() const { return m_errors; }
    const std::shared_ptr<RecognitionRunFlags>& Flags() const { return m_flags; }
    const std::shared_ptr<MatchedStudentCache>& StudentCache() const { return m_studentCache; }
    const std::shared_ptr<ScanQueue>& GetScanQueue() const { return m_scanQueue; }
    const std::shared_ptr<UploadQueue>& GetUploadQueue() const { return m_uploadQueue; }
    const SubjectTables& Tables() const { return m_tables; }
    int GetInputMode() const { return m_inputMode; }
    CString GetFolder() const { return m_folder; }
    void SetFolder(const CString& folder);
    int GetPagesPerSheet() const { return m_pagesPerSheet; }
    int GetContainAll() const { return m_containAll; }
    int GetVerificationMode() const { return m_verificationMode; }
    int GetResultStartCount() const { return m_resultStart; }
    int GetErrorStartCount() const { return m_errorStart; }
    CString GetStatusText() const { return m_statusText; }
    void SetStatusText(const CString& text);
    // The sheet-counter label (scanner runs write "%d", folder runs "%d/%d").
    void SetSheetCounterText(const CString& text);
    CScanConfig& ScanConfig() { return m_scanConfig; }
    int m_pageOrderTrials = 1;       // try every page order of a sheet
    int m_rotationRetry = 1;         // retry a failed sheet turned by 180 degrees
    std::atomic<int> m_scanning{1};  // 1 while the scanner is expected to deliver pages
    // Running number of spool file names; never reset while the screen lives.
    int m_tempFileCounter = 1;
    // The scanner control (control 1713): a fresh one for each scanner
    // command and Start; false (after a message) when it cannot be made.
    bool CreateTwainControl();
    const std::shared_ptr<CTwain1>& TwainControl() const { return m_twain; }
    // What the scanner input keeps between Start and the end of scanning.
    std::shared_ptr<QObject> m_scannerInput;

    // The connection settings the screen's database work uses (config.ini
    // of the program folder).
    CMySQLOperation DatabaseSettings() const;
    // A run thread exists (it may be finishing after Stop).
    bool RunThreadActive() const { return m_runThread.joinable(); }
    // Starts `body` as the screen's run thread; when it returns the screen
    // returns to idle on the UI thread. For the scanner input's starter.
    void StartRunThread(std::function<void()> body);

signals:
    // Stop was pressed in scanner mode.
    void ScannerStopRequested();

protected:
    bool event(QEvent* event) override;

private:
    void BuildForm();
    void FillSubjectTree();
    void ChooseSubject(CCourse* course);
    // Reloads the subject's templates and rebuilds its dataset; false (the
    // dataset dropped, so Start refuses) after saying what failed.
    bool ReloadTemplates();
    bool RebuildDataset();
    void LoadSubjectStudents();
    void UpdateStatusFromCounts();
    void CheckTemplateChanged();
    void HandleTemplateChanged();
    void OnRunThreadEnded();
    void OnRunEnded();
    void OnRunFailed();
    void SetProgress(int position, int total, const CString& counter);
    RecognitionThreadParamPtr NewRunRecord();
    void ClearPending(bool all);
    void RunReview(bool exception);
    // Reads the input mode and the folder from the form.
    void LoadFormMembers();
    void ScannerCommand(const std::function<void(CIdentificationFormView&)>& command);

    CMainFrame* m_frame = nullptr;
    CExamination* m_exam = nullptr;
    CCourse* m_course = nullptr;
    TempletDatasetPtr m_dataset;
    QPointer<CResultListView> m_results;
    QPointer<CErrorListView> m_errors;
    std::shared_ptr<RecognitionRunFlags> m_flags = std::make_shared<RecognitionRunFlags>();
    std::shared_ptr<MatchedStudentCache> m_studentCache = std::make_shared<MatchedStudentCache>();
    std::shared_ptr<ScanQueue> m_scanQueue = std::make_shared<ScanQueue>();
    std::shared_ptr<UploadQueue> m_uploadQueue = std::make_shared<UploadQueue>();
    std::shared_ptr<CResultUploadFlags> m_uploadFlags;  // the latest run's
    std::unique_ptr<RecognitionRunObserver> m_observer;
    std::unique_ptr<UploadDialogHandle> m_uploadDialog;
    std::thread m_runThread;
    std::shared_ptr<CTwain1> m_twain;
    SubjectTables m_tables;
    CScanConfig m_scanConfig;
    CString m_folder;
    CString m_statusText;
    QTreeWidgetItem* m_lastItem = nullptr;
    int m_inputMode = 0;
    int m_pagesPerSheet = 0;
    int m_containAll = 1;
    int m_matchStudent = 0;
    int m_fineAdjust = 0;
    int m_verificationMode = 0;
    int m_uploadMode = 0;
    int m_virtualCut = 1;
    int m_resultStart = 0, m_errorStart = 0;
    bool m_paused = false;
    bool m_templateNoticePending = false;

    QTreeWidget* m_tree = nullptr;
    QButtonGroup* m_modes = nullptr;
    QLineEdit* m_folderEdit = nullptr;
    QLineEdit* m_statusEdit = nullptr;
    CColorStatic* m_counter = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_noticeTimer = nullptr;
};

// How the folder browser of the form asks for a folder (tests answer it);
// by default the desktop's folder dialog. "" when cancelled.
void SetRecognitionFolderChooser(std::function<CString(QWidget* owner, const CString& title)> chooser);

// Registers the screen's three views (the form and the two list panes)
// under the class names of view kind 703.
void RegisterRecognitionViews();
