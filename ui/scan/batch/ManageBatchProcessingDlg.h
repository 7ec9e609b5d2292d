// CManageBatchProcessingDlg (dialog 417): re-recognises, in one go, the
// sheets of one subject that ended in one category. The opener gives the
// exam, the subject, the subject's prepared template dataset (it keeps and
// releases it), the type index, the two table names and the connection
// settings, then runs the dialog. The run works on its own thread and
// reaches the widgets only through queued calls; the list of sheets still to
// do is read again from the database when a run ends.
#pragma once

#include <QPointer>
#include <memory>
#include <thread>
#include <vector>

#include "database/MySQLOperation.h"
#include "qtafx/dialog.h"
#include "ui/scan/batch/BatchRecognition.h"

class CCourse;
class CExamination;
class CTempletDataset;
class CGridCtrl;
class CResultListView;
class CErrorListView;
class QComboBox;
class QProgressBar;
class QPushButton;

// The area of static 1570: the result list in its upper two thirds, the
// error list in its lower third.
class CBatchListsFrame : public QWidget {
    Q_OBJECT
public:
    explicit CBatchListsFrame(QWidget* parent = nullptr);
    CResultListView* Results() const { return m_results; }
    CErrorListView* Errors() const { return m_errors; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CResultListView* m_results;
    CErrorListView* m_errors;
};

class CManageBatchProcessingDlg : public CDialog {
    Q_OBJECT
public:
    explicit CManageBatchProcessingDlg(QWidget* parent = nullptr);
    // A run still going is stopped and waited for.
    ~CManageBatchProcessingDlg() override;

    // Set by the opener before the dialog is shown. The dataset belongs to
    // `course` (the subject the dialog is opened for) and so do the tables.
    void SetExam(CExamination* exam) { m_exam = exam; }
    void SetCourse(CCourse* course) { m_course = m_datasetCourse = course; }
    void SetDataset(CTempletDataset* dataset) { m_dataset = dataset; }
    // A kind beyond the nine categories (the review's page-code types)
    // chooses none: nothing is listed until a category is chosen.
    void SetTypeIndex(int type) { m_type = type < 0 || type >= kBatchTypeCount ? -1 : type; }
    void SetTables(const CString& resultTable, const CString& errorTable);
    void SetDatabase(const CMySQLOperation& settings) { m_database = settings; }
    // Default: the barcode module the program loaded.
    void SetBarcodeModule(void* module) { m_barcodeModule = module; }

    bool IsRunning() const { return m_running; }
    // Processes events until the run has ended (and its queued calls ran)
    // or `ms` passed; true when no run is going.
    bool WaitForRun(int ms);
    const std::vector<CSheetImageEntry>& Entries() const { return m_entries; }
    CBatchListsFrame* Lists() const { return m_lists; }

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    // There is no OK button: an accept ends as a close does (a run is
    // stopped and waited for).
    void OnOK() override { OnCancel(); }

private:
    void FillSubjects();
    void LoadList();
    void FillGrid();
    void OnSubjectChosen(int index);
    void OnTypeChosen(int index);
    void OnStart();
    void OnStop();
    void SetRunning(bool running);
    void RunEnded();
    void EntryDone(int position, int total, const CString& counterText);
    void ShowRunMessage(const CString& text);
    // Stops a run still going and waits for its thread.
    void StopAndWait();

    class Observer;

    CExamination* m_exam = nullptr;
    CCourse* m_course = nullptr;
    CCourse* m_datasetCourse = nullptr;
    CTempletDataset* m_dataset = nullptr;
    int m_type = 0;
    BatchTables m_tables;
    CMySQLOperation m_database;
    void* m_barcodeModule = nullptr;
    std::vector<CSheetImageEntry> m_entries;
    std::vector<CCourse*> m_subjects;  // the subject combo's entries

    QComboBox* m_subjectBox;
    QComboBox* m_typeBox;
    QPushButton* m_start;
    QPushButton* m_stop;
    QProgressBar* m_progress;
    CGridCtrl* m_grid;
    CBatchListsFrame* m_lists;

    std::shared_ptr<std::atomic<int>> m_stopFlag = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<CBatchRunParam> m_run;
    std::unique_ptr<Observer> m_observer;
    std::thread m_thread;
    bool m_running = false;
    bool m_closing = false;
};
