// CCreateExamStudentInfoDlg: the student page (dialog 315). It fills an
// exam's student tables from a workbook sheet, whose columns the operator
// maps to the ten student fields, or copies the students of another exam.
// It is the third page of the new-exam wizard (wizard mode 1: back and next
// buttons, closing with 16 to ask the wizard for the page at index + step)
// and, in wizard mode 0, the data-import command on its own.
//
// The workbook import runs on a worker thread that never touches a widget:
// its questions (the duplicate prompt) are asked by the UI thread while it
// waits, and its progress and messages are handed to the UI thread. While
// it runs the page refuses to close or change page (177) and refuses a
// second start.
#pragma once

#include <QPointer>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/project/GuideDialog.h"
#include "ui/project/students/StudentImport.h"

class CMainFrame;
class CExamination;
class CGridCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

class CCreateExamStudentInfoDlg : public CGuideDialog {
    Q_OBJECT
public:
    // The close code that asks the wizard for the next page.
    enum : int { kChangePage = kPageChange };

    // `exam` is the wizard's exam; null outside the wizard, where the main
    // frame's current exam is the target.
    CCreateExamStudentInfoDlg(CMainFrame* frame, CExamination* exam = nullptr, QWidget* parent = nullptr);
    ~CCreateExamStudentInfoDlg() override;

    // 1 in the wizard (after construction), 0 for the data-import command.
    // The wizard's exam is the page's m_exam (null outside the wizard); the
    // step is the page's m_step.
    int m_wizardMode = 1;
    CString m_path;
    int m_sheetIndex = 0;
    int m_fromOtherExam = 0;

    // 1 while no import runs.
    int IsIdle() const { return m_idle.load(); }
    // Waits until the running import (if any) has ended; for callers that
    // must not leave while it runs.
    void WaitForImport();
    // The progress line last shown.
    CString GetProgressText() const { return m_progressText; }
    // What the last workbook import said when it ended (its refused rows too).
    CString GetResultText() const { return m_resultText; }
    // Loads the workbook at `path` as "瀏覽" does after the file dialog.
    void LoadWorkbook(const CString& path);

protected:
    // What the page does each time it opens: the exam check, the exam grid
    // and which controls show.
    void OnOpenPage() override;
    void OnOK() override;
    void OnCancel() override;

private:
    struct ExamRow {
        CString name;
        CString grade;
        CString alias;
    };

    void OnBrowse();
    void OnSheetChanged(int index);
    void OnFromOtherExam();
    void OnGridClick(int row);
    void OnStartImport();
    void OnChangePage(int step);
    void ImportFromOtherExam();
    void ReloadWorkbook();
    void ShowPlaceControls(bool show);
    bool RefuseWhileRunning();
    CString TargetAlias() const;
    // Worker side.
    int AskDuplicate(const CString& admission);
    void PostProgress(const students::ImportProgress& progress);
    void ShowProgress();
    void Finish(const students::ImportResult& result);

    CMainFrame* m_frame;
    std::vector<ExamRow> m_otherExams;
    std::vector<int> m_examSelection;
    std::vector<CString> m_headers;
    int m_rowCount = 0;
    int m_columnCount = 0;

    QLineEdit* m_pathEdit;
    QComboBox* m_sheetCombo;
    std::vector<QComboBox*> m_fieldLists;
    QLabel* m_centreLabel;
    QLabel* m_roomLabel;
    QProgressBar* m_progress;
    QLabel* m_progressLabel;
    QCheckBox* m_otherExamCheck;
    CGridCtrl* m_examGrid;

    std::atomic<int> m_idle{1};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_abandon{false};
    std::thread m_worker;
    // Progress handed from the worker; shown by the UI thread.
    std::mutex m_progressMutex;
    students::ImportProgress m_pendingProgress;
    std::atomic<bool> m_progressPosted{false};
    CString m_progressText;
    CString m_resultText;
};
