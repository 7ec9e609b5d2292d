// The score window (view kind 706): the form with the subject tree, the
// progress bar and the run buttons on the left (CObjectiveResultFormView),
// the tabbed result pages on the right (CObjectiveListFormView). Runs work
// on worker threads (ScoreRuns.h); their pages are made on the UI thread in
// one blocking call and filled by queued calls.
#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "afx/cstring.h"
#include "ui/results/ScoreRuns.h"
#include "ui/shell/View.h"

class CCourse;
class CGridCtrl;
class CMyMFCTabCtrl;
class QProgressBar;
class QComboBox;

// The check-box tree of the score screen. A click on an item's row toggles
// its check (children follow, the parent is checked while any child is) and
// notifies the owner once; a click on the expander only expands.
class CMyTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CMyTreeCtrl(QWidget* parent = nullptr);
    static bool IsChecked(const QTreeWidgetItem* item);
    static void SetChecked(QTreeWidgetItem* item, bool checked);

signals:
    // The owner's notification of a click at `pos` (viewport coordinates).
    void itemClickedAt(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// One result page: a grid laid out for its kind.
class CObjectiveResultGridDlg : public QWidget {
    Q_OBJECT
public:
    CObjectiveResultGridDlg(int kind, std::vector<CString> headers, QWidget* parent = nullptr);
    void InitGrid();
    // Appends a data row; cell i goes to column i (further cells dropped).
    void AddRow(const std::vector<CString>& cells);
    void SetCellText(int row, int column, const CString& text);
    CGridCtrl* GetGrid() const { return m_grid; }
    int GetKind() const { return m_kind; }
    // Every cell's text, header row first.
    std::vector<std::vector<CString>> Cells() const;

private:
    CGridCtrl* m_grid;
    int m_kind;
    std::vector<CString> m_headers;
};

class CObjectiveListFormView : public CView {
    Q_OBJECT
public:
    CObjectiveListFormView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CObjectiveListFormView"; }
    void OnInitialUpdate() override;

    // On the UI thread: the first call closes the placeholder tab; adds a page
    // of that kind, caption and header list as the active tab; its handle.
    int ShowResultGrid(int kind, const CString& caption, const std::vector<CString>& headers);
    // The page of a handle, null once its tab was closed.
    CObjectiveResultGridDlg* Page(int handle) const;
    CObjectiveResultGridDlg* ActivePage() const;
    CString ActiveCaption() const;
    CMyMFCTabCtrl* Tabs() const { return m_tabs; }

private:
    CMyMFCTabCtrl* m_tabs;
    bool m_firstResultShown = false;
    int m_nextHandle = 0;
    std::map<int, QPointer<CObjectiveResultGridDlg>> m_pages;
};

class CObjectiveResultFormView : public CView {
    Q_OBJECT
public:
    CObjectiveResultFormView(CKarveloUIDoc* document, QWidget* parent);
    ~CObjectiveResultFormView() override;
    const char* GetRuntimeClassName() const override { return "CObjectiveResultFormView"; }
    void OnInitialUpdate() override;

    void FillSubjectTree();
    void FillSchoolList();
    // Names of the checked subjects in tree order; none while the root is
    // unchecked.
    std::vector<CString> CollectCheckedSubjects() const;

    void OnTotalScore();
    void OnSubjectScore();
    void OnCorrectRate();
    void OnStopThread();
    void OnExportCurrent();
    void OnExportLottery();
    void OnSubjectTreeClicked(QPoint pos);

    // Runs not finished yet.
    int ActiveRuns() const;
    // Processes events until every run has ended or `ms` passed; true when
    // none is left.
    bool WaitForRuns(int ms);
    // The folder chooser of the lottery export (replaceable by tests); an
    // empty text means cancelled.
    std::function<CString()> m_chooseFolder;
    // The last export's saved path.
    CString m_lastExportPath;

private:
    using RunBody = std::function<void(const results::RunInput&, results::ResultSink&)>;
    void StartRun(RunBody body);
    void ReapRuns();
    CObjectiveListFormView* ListView() const;
    CString Alias() const;
    std::vector<results::ChosenSubject> ChosenSubjects();
    void OnSchoolChanged(int index);

    struct Run {
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    std::vector<Run> m_runs;
    CMyTreeCtrl* m_tree;
    QProgressBar* m_progress;
    QComboBox* m_schools;
    QComboBox* m_classes;
    std::vector<CString> m_schoolNames;
    // This screen's own copies of subjects' templates, by subject name.
    struct LoadedSubject;
    std::map<CString, std::unique_ptr<LoadedSubject>> m_loaded;
};

// Registers the two view classes of the score window.
void RegisterResultViews();

// A run's progress shown on a bar from any thread: queued to the UI thread,
// and dropped when the bar is gone by then.
void SetProgressRangeLater(QPointer<QProgressBar> bar, int lower, int upper);
void SetProgressPosLater(QPointer<QProgressBar> bar, int position);
