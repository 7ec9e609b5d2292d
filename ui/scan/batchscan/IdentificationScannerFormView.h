// CIdentificationScannerFormView (view kind 709, dialog 473): scanning room
// by room through the batch scanner while a worker recognises each sheet.
// The screen holds no SQL and no file work: BatchCommands and BatchScan do
// it; the screen shows outcomes and asks the questions.
//
// The review and options dialogs of other subsystems are reached through
// BatchScreenSeams, which the program sets when it installs the screen.
#pragma once

#include <QEvent>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "afx/cstring.h"
#include "element/ScanConfig.h"
#include "element/Student.h"
#include "ui/scan/batchscan/BatchScan.h"
#include "ui/shell/View.h"

// Posted to the screen: starts a batch exactly as "开始" does.
constexpr QEvent::Type kStartBatchEvent = static_cast<QEvent::Type>(QEvent::User + 123);

class CCourse;
class CColorStatic;
class CErrorListView;
class CExamination;
class CGridCtrl;
class CIdentificationImageView;
class CResultIconView;
class CResultListView;
class CScanXpress;
class CUploadDetailedDlg;
class QButtonGroup;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// What a single-sheet save changed, as this screen takes it over.
struct BatchSheetSaved {
    CString admission;
    CString pages;  // the student's stored pages now
    bool replaced = false;
    CString errorDescription;  // replacement: the error list's new line
    CString errorPaths;
    BatchCounts change{};      // added to the counters
    int recognisedChange = 0;  // added to labels 1504 and 1588 when the
    int missingChange = 0;     // student is of the room on show
};

// One line of the error list handed to the single-sheet review.
struct BatchErrorRowRequest {
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    const CTempletDataset* dataset = nullptr;  // the screen's: its folder and option flag
    CString description;                       // the line's two cells
    CString imagePaths;
    int errorKind = 0;                     // 2 anchors, 1 repeated, 0 other
    std::map<CString, CStudent> students;  // a copy of the room's
    CMySQLOperation database;
    QWidget* parent = nullptr;
    // Gives up the screen's scanner: the review drives one of its own.
    std::function<void()> releaseScanner;
    // Applies a save to the counters, the room and the lists; UI thread.
    std::function<void(const BatchSheetSaved&)> applySave;
    // Deletes the settled line's error row by its id, then its scanned
    // pages; false when the row could not be deleted.
    std::function<bool()> deleteRow;
};

// The openers of other subsystems' dialogs; each returns true when the
// dialog ended with OK. Unset: "not in this build" (the upload excepted).
struct BatchScreenSeams {
    // Borderline review over the subject: the opener builds and prepares a
    // dataset of its own with the screen dataset's folder (null: none yet)
    // and this fine-adjustment flag.
    std::function<bool(CExamination* exam, CCourse* course, const CTempletDataset* screenDataset,
                       int fineAdjustment, QWidget* parent)>
        borderline;
    // Single-sheet review of an error line; true when the sheet was saved
    // and the line goes from the list.
    std::function<bool(const BatchErrorRowRequest& request)> errorRow;
    // The upload dialog; unset, the program's upload dialog opens (or is
    // only brought to the front while it uploads).
    std::function<void(CExamination* exam, CCourse* course)> upload;
    // The recognition options dialog: the fine-adjustment flag in and out.
    std::function<bool(int& fineAdjustment, QWidget* parent)> options;
};

// The subject's templates read back from its template folder, built into a
// dataset and prepared: 0, or 61376 (templates unreadable), 61329 (no
// dataset) or 61381 (a template not prepared).
int PrepareSubjectFromTemplates(CCourse* course, const CString& templatesRoot,
                                std::shared_ptr<CTempletDataset>& dataset);

class CIdentificationScannerFormView : public CView {
    Q_OBJECT
public:
    CIdentificationScannerFormView(CKarveloUIDoc* document, QWidget* parent);
    ~CIdentificationScannerFormView() override;
    const char* GetRuntimeClassName() const override { return "CIdentificationScannerFormView"; }
    void OnInitialUpdate() override;

    // Prepares a subject's templates and dataset: 0, or the message id
    // (61376 templates unreadable, 61329 no dataset, 61381 a template not
    // prepared). Replaceable for tests that bring a prepared subject.
    using SubjectPreparer = std::function<int(CCourse* course, const CString& templatesRoot,
                                              std::shared_ptr<CTempletDataset>& dataset)>;
    void SetSubjectPreparer(SubjectPreparer preparer) { m_prepare = std::move(preparer); }
    void SetSeams(BatchScreenSeams seams) { m_seams = std::move(seams); }
    // Takes over what a single-sheet save changed (UI thread): the counters
    // and the room's cache each through their own lock, as the worker
    // updates them.
    void ApplySheetSave(const BatchSheetSaved& saved);
    // The exam database server's settings (default: the program's config.ini).
    void SetDatabase(std::function<CMySQLOperation()> database) { m_database = std::move(database); }
    // The scanner's device choice (default: a list dialog).
    void SetDeviceChooser(std::function<int(const std::vector<CString>&, int)> chooser);

    // Handlers, by the controls that run them.
    void OnSelectSubject(QTreeWidgetItem* item);
    void OnChooseDevice();
    void OnDeviceOptions();
    void StartScanning();
    void OnOptions();
    void OnStop();
    void OnBorderline();
    void OnClearRoomResults();
    void OnClearAll();
    void OnClearErrors();
    void OnStartUpload();
    void OnErrorRowOpen();
    void OnDisplayMode();
    void RefreshStatistics();
    void ShowStatistics();
    void LoadErrorList();
    void SetControlsState(int state);

    // For tests and the report of a run.
    const std::shared_ptr<BatchState>& State() const { return m_state; }
    CCourse* CurrentSubject() const { return m_subject; }
    CIdentificationImageView* ImageView() const { return m_imageView; }
    CResultIconView* IconView() const { return m_iconView; }
    CErrorListView* ErrorList() const { return m_errorList; }
    CGridCtrl* StatisticsGrid() const { return m_grid; }
    CString LabelText(int id) const;
    // True while a scan thread (or its draining worker) runs.
    bool BatchThreadsRunning() const;
    // Waits (serving the event loop) until the scan thread has ended.
    bool WaitForBatchThreads(int ms);

protected:
    bool event(QEvent* event) override;

private:
    class Sink;
    void FillSubjectTree();
    void CreateScanControl();
    CString SettingsFile() const;
    CString TemplatesRoot() const;
    CString SubjectFolder() const;
    BatchFileRoots FileRoots() const;
    void ShowMatchScope(const MatchScope& scope);
    void ClearRoomView();
    void JoinFinishedScanThread();

    CExamination* m_exam = nullptr;
    CCourse* m_subject = nullptr;
    std::shared_ptr<CTempletDataset> m_dataset;
    std::shared_ptr<CScanXpress> m_scanner;
    std::function<int(const std::vector<CString>&, int)> m_chooser;
    CScanConfig m_settings;
    CString m_resultTable, m_errorTable;
    int m_pagesPerSheet = 0;
    int m_fineAdjustment = 0;
    int m_pageOrderTrials = 1;
    int m_rotationRetry = 1;
    int m_displayMode = 0;
    std::shared_ptr<BatchState> m_state = std::make_shared<BatchState>();
    std::unique_ptr<Sink> m_sink;
    std::thread m_scanThread;
    std::shared_ptr<std::atomic<bool>> m_scanDone = std::make_shared<std::atomic<bool>>(true);
    SubjectPreparer m_prepare;
    std::function<CMySQLOperation()> m_database;
    BatchScreenSeams m_seams;
    std::unique_ptr<CUploadDetailedDlg> m_uploadDlg;  // modeless, made on first use
    QTreeWidgetItem* m_lastItem = nullptr;

    QTreeWidget* m_tree;
    CGridCtrl* m_grid;
    CIdentificationImageView* m_imageView;
    CResultListView* m_resultList;
    CResultIconView* m_iconView;
    CErrorListView* m_errorList;
    CColorStatic *m_recognisedLabel, *m_missingLabel, *m_sheetsLabel;
    QLineEdit *m_centreEdit, *m_centreCodeEdit, *m_roomEdit, *m_expectedEdit;
    QButtonGroup* m_displayGroup;
};

void RegisterBatchScanViews();
