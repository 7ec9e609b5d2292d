// The screens of the queries: the result query (view kind 705), the image
// query (708) and the head count (704). They hold no SQL and no file
// formats: the work is QueryRuns/HeadCount's, run on worker threads that
// reach the widgets only through the UI thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "afx/cstring.h"
#include "ui/results/ScoreViews.h"
#include "ui/results/queries/HeadCount.h"
#include "ui/results/queries/QueryRuns.h"
#include "ui/shell/View.h"

class CCourse;
class CExamination;
class CGridCtrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QCheckBox;

// Worker threads of one screen, joined when the screen goes.
class QueryRunSet {
public:
    // Destroying a std::thread that is still joinable ends the program, so the threads in m_runs
    // have to be joined before the vector goes.
    ~QueryRunSet();
    void Start(std::function<void()> body);
    int Active() const;
    bool Wait(int ms);

private:
    // A std::atomic can be neither copied nor moved, so the flag sits behind a shared pointer.
    // That lets m_runs move its elements as it grows while the flag keeps its address for a thread
    // that holds a copy of the pointer.
    struct Run {
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    std::vector<Run> m_runs;
};

class CFindCharListView : public CView {
    Q_OBJECT
public:
    CFindCharListView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CFindCharListView"; }
    void OnInitialUpdate() override { ResetGrid(); }
    void ResetGrid();
    void AddRow(const CString& text);
    CGridCtrl* GetGrid() const { return m_grid; }

private:
    CGridCtrl* m_grid;
};

class CFindCharFormView : public CView {
    Q_OBJECT
public:
    CFindCharFormView(CKarveloUIDoc* document, QWidget* parent);
    // Declared here and defined where LoadedSubject is complete: m_loaded is a unique_ptr to a
    // type this header only names, and deleting it needs the full definition. An inline or
    // defaulted destructor here would not compile.
    ~CFindCharFormView() override;
    const char* GetRuntimeClassName() const override { return "CFindCharFormView"; }
    void OnInitialUpdate() override;

    void OnSubjectTreeClick(QTreeWidgetItem* item);
    void OnCentreChanged();
    void OnSearch();
    void OnPreviousPage();
    void OnNextPage();
    void OnPageSizeChanged();
    void OnClearAll();
    void OnClearCurrent();
    void ShowCurrentPage();

    // The rows of the last search; shared, never changed in place.
    queries::RowSnapshot FoundRows() const { return m_foundRows; }
    int PageIndex() const { return m_pageIndex; }
    bool WaitForRuns(int ms) { return m_runs.Wait(ms); }
    // Hands out a reference, not a copy, so a caller that keeps the titles past a change of the
    // vector behind it must copy them first.
    const std::vector<CString>& QuestionTitles() const;
    // A search runs on its worker; its rows arrive through OnSearchDone.
    bool Searching() const { return m_searching; }

private:
    struct LoadedSubject;
    void FillSubjectTree();
    void FillCentreCombo();
    void FillRoomCombo();
    void FillStatusCombo();
    void Enable(std::initializer_list<int> ids, bool on);
    queries::SubjectContext Context() const;
    // The body is given a context and a sink and no widget, so export code can run on a worker
    // without reaching into the screen.
    void StartExport(std::function<void(const queries::SubjectContext&, queries::QuerySink&)> body);
    // The subject travels with the rows because m_subject only tells what is chosen now, not what
    // the finished search was started for.
    void OnSearchDone(queries::RowSnapshot rows, bool ok, const CCourse* subject);
    CFindCharListView* ListView() const;
    CExamination* CurrentExam() const;

    QTreeWidget* m_subjectTree;
    QLineEdit* m_subjectName;
    // Neither this nor m_subject owns its object, and both are null until something is chosen, so
    // test them before use.
    CExamination* m_exam = nullptr;
    CCourse* m_subject = nullptr;
    std::unique_ptr<LoadedSubject> m_loaded;
    queries::RowSnapshot m_foundRows;
    std::vector<CString> m_centres;
    std::vector<CString> m_rooms;
    QLabel* m_statusText;
    QProgressBar* m_progress;
    QComboBox* m_centreCombo;
    QComboBox* m_roomCombo;
    QComboBox* m_statusCombo;
    QLineEdit* m_pageSizeEdit;
    QLineEdit* m_foundCountEdit;
    // Counted from zero: with the default page size of 30, index 0 stands for rows 0 to 29 of the
    // snapshot and index 2 for rows 60 to 89.
    int m_pageIndex = 0;
    int m_pageSize = 30;
    int m_foundCount = 0;
    // A plain bool with no lock, so it may be touched on the UI thread only; a worker has to
    // report its end there instead of clearing the flag itself.
    bool m_searching = false;
    // Keep this member last. Members are destroyed in reverse order, so the workers are joined
    // while the fields above still exist.
    QueryRunSet m_runs;
};

class CFindImageListView : public CView {
    Q_OBJECT
public:
    CFindImageListView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CFindImageListView"; }
    void OnInitialUpdate() override { ResetGrid(); }
    void ResetGrid();
    void AddRow(const CString& name, const CString& admission, const CString& imagePath);
    // Opens the pages of the rows whose image cell is selected.
    void OpenSelectedImages();
    CGridCtrl* GetGrid() const { return m_grid; }
    // Starts the image editor with one path; replaceable by tests.
    std::function<bool(const QString& program, const QStringList& arguments)> m_launch;

private:
    CGridCtrl* m_grid;
};

// Unlike the other two forms, this one holds no QueryRunSet and so has no worker threads of its
// own to join.
class CFindImageFormView : public CView {
    Q_OBJECT
public:
    CFindImageFormView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CFindImageFormView"; }
    void OnInitialUpdate() override;
    void OnExamChanged();
    void OnSearch();

private:
    // No exam pointer is stored in this class, so the choice has to be worked out at each call.
    CExamination* ChosenExam() const;
    QComboBox* m_examCombo;
    QComboBox* m_subjectCombo;
};

class CVerificationNumListView : public CView {
    Q_OBJECT
public:
    CVerificationNumListView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CVerificationNumListView"; }
    void ResetSubjectColumns(const std::vector<CString>& subjectNames);
    void FillCentres(const std::vector<queries::CentreRow>& rows);
    // A centre is given by name and a subject by number. The rows come from FillCentres and the
    // columns from ResetSubjectColumns, so both belong before the counts.
    void SetMissingCount(const CString& centre, int subject, int count);
    void Clear();
    QTableWidget* List() const { return m_list; }

private:
    QTableWidget* m_list;
};

class CVerificationNumStuListView : public CView {
    Q_OBJECT
public:
    CVerificationNumStuListView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CVerificationNumStuListView"; }
    void ResetSubjectColumns(const std::vector<CString>& subjectNames);
    // Takes the same arguments as HeadCountSink::ReportMissing, yet the view does not derive from
    // that sink: a head count runs on a worker, so its reports must be carried to the UI thread
    // before they get here.
    void ReportMissing(const queries::MissingStudent& student, int subject);
    void Clear();
    QTableWidget* List() const { return m_list; }

private:
    QTableWidget* m_list;
};

class CVerificationNumFormView : public CView {
    Q_OBJECT
public:
    CVerificationNumFormView(CKarveloUIDoc* document, QWidget* parent);
    ~CVerificationNumFormView() override;
    const char* GetRuntimeClassName() const override { return "CVerificationNumFormView"; }
    void OnInitialUpdate() override;
    void OnCheck();
    void OnStop();
    void OnSubjectChecked(QPoint pos);
    bool WaitForRuns(int ms) { return m_runs.Wait(ms); }
    // A check is running ("核查" comes back when it ends).
    bool Running() const { return m_running && m_running->load(); }

private:
    void FillSubjectTree();
    void RebuildCentreTree();
    std::vector<int> TickedSubjects() const;
    std::vector<CString> TickedCentres() const;
    std::vector<CCourse*> TemplateSubjects() const;
    void CacheCentres(int position);
    // The body is not in this header, so the template can only be instantiated in a source file
    // that also has its definition.
    template <class T>
    T* Sibling() const;

    // Stopping is cooperative, as a std::thread cannot be killed from outside: the flag is raised
    // and the run has to look at it. Shared ownership keeps it alive for whichever side lets go
    // last.
    std::shared_ptr<std::atomic<bool>> m_stop;
    // Empty at first, which is why Running() tests the pointer before it loads the value.
    std::shared_ptr<std::atomic<bool>> m_running;
    std::map<int, std::vector<CString>> m_centreCache;
    CMyTreeCtrl* m_subjectTree;
    CMyTreeCtrl* m_centreTree;
    QCheckBox* m_imageCheck;
    QPushButton* m_checkButton;
    // Last for the same reason as in CFindCharFormView: its destructor joins the workers before
    // the flags, the cache and the other fields are destroyed.
    QueryRunSet m_runs;
};

void RegisterQueryViews();
