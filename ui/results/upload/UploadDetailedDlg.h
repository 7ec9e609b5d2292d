// CUploadDetailedDlg (dialog 432, modeless): uploads one subject's
// recognised results to the marking platform. The upper grid lists the
// students already uploaded, the lower one those still pending by centre;
// the buttons start, continue, restart and stop the upload run, which works
// on a thread of its own and reaches the widgets only through the UI
// thread. A panel holds the file-server settings, and a button uploads the
// answer-key workbook to the file server.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "qtafx/dialog.h"
#include "ui/results/upload/ResultUploadRun.h"

class CCourse;
class CExamination;
class CGridCtrl;
class CMainFrame;
class QComboBox;
class QLineEdit;
class QProgressBar;

struct ServerEdits;

class CUploadDetailedDlg : public CDialog {
    Q_OBJECT
public:
    using DatabaseFactory = std::function<CMySQLOperation()>;
    // The frame's file-server settings, flags and login data are read and
    // written; `course` and `exam` must outlive the dialog.
    CUploadDetailedDlg(CMainFrame& frame, DatabaseFactory database, QWidget* parent = nullptr);
    // Stops a run in hand and waits for its thread.
    ~CUploadDetailedDlg() override;

    void SetSubject(CCourse* course, CExamination* exam, const CString& paperId);

    // Fills the lists and the uploaded grid (a failure is said and leaves
    // them empty), then the pending grid.
    void LoadUploadList();
    void InitUploadGrid();
    // Button states: 0 idle, 1 running.
    void SetUploading(int running);
    void AddUploadedRow(const CString& admission, const CString& localPath, const CString& netPath);
    void MarkPendingRow(const CString& admission, int uploaded);
    // The panel into the frame's file-server settings; false (port kept)
    // when the port is not 1 to 65535.
    bool StoreServerSettings();

    // Command handlers.
    void OnReuploadAll();        // 1660
    void OnStartUpload();        // 1662
    void OnStopUpload();         // 1659
    void OnUploadKeyWorkbook();  // 1669

    // True while a run of this dialog goes (its stop flag is 0).
    bool IsRunning() const { return m_stop->load() == 0; }
    // The pending admissions in grid order.
    const std::list<CString>& PendingAdmissions() const { return m_pendingAdmissions; }
    int UploadedCount() const { return m_uploadedCount; }
    CGridCtrl* UploadedGrid() const { return m_uploadedGrid; }
    CGridCtrl* PendingGrid() const { return m_pendingGrid; }
    // Waits for the worker of the last run (tests and the destructor).
    void WaitForRun();

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    class Observer;
    void SetUpGrid(CGridCtrl* grid);
    void FillPanel();
    ServerEdits Edits() const;
    CUploadThreadParam MakeParam() const;
    // Starts `work` on the run's thread after setting the flags and buttons.
    void StartRun(std::function<void(std::shared_ptr<CUploadThreadParam>)> work);
    void RunEnded(const CString& message);
    CUploadTarget Target() const;

    CMainFrame& m_frame;
    DatabaseFactory m_database;
    CCourse* m_course = nullptr;
    CExamination* m_exam = nullptr;
    CString m_paperId;

    std::vector<CString> m_schoolCodes;
    std::shared_ptr<std::vector<CPendingGroup>> m_groups = std::make_shared<std::vector<CPendingGroup>>();
    std::list<CString> m_pendingAdmissions;
    int m_uploadedCount = 0;
    std::shared_ptr<std::atomic<int>> m_stop = std::make_shared<std::atomic<int>>(1);
    std::shared_ptr<std::atomic<bool>> m_abort = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Observer> m_observer;
    std::thread m_worker;

    QProgressBar* m_progress;
    CGridCtrl* m_uploadedGrid;
    CGridCtrl* m_pendingGrid;
    QLineEdit* m_serverAddress;
    QLineEdit* m_port;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QComboBox* m_pathType;
};
