// The admission-number layout screen (view kind 707): the form
// CDefineAdmissionFormView takes the centre, room and remark digit ranges
// and runs the layout on a worker thread; the list CDefineAdmissionListView
// beside it shows the rooms and students counted per centre. The worker
// hands its lines and its closing message to the UI thread and never waits
// for it, so closing the screen only has to stop and join it.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "afx/cstring.h"
#include "ui/project/students/AdmissionLayout.h"
#include "ui/shell/View.h"

class CGridCtrl;
class CDefineAdmissionListView;
class QLineEdit;

class CDefineAdmissionFormView : public CView {
    Q_OBJECT
public:
    CDefineAdmissionFormView(CKarveloUIDoc* document, QWidget* parent);
    ~CDefineAdmissionFormView() override;
    const char* GetRuntimeClassName() const override { return "CDefineAdmissionFormView"; }
    void OnInitialUpdate() override;

    int m_digitCount = 9;
    students::AdmissionRanges m_ranges;
    // 1 idle or stop asked, 0 while the statistics run.
    std::atomic<int> m_stop{1};

    // True while a layout run is going on.
    bool IsRunning() const { return m_running.load(); }
    // Waits for the running layout (if any) to end.
    void WaitForLayout();

private:
    void ShowMembers();
    void ReadControls();
    void OnSubmit();
    void OnClear();
    void OnFinished(int messageId);
    CString Alias() const;
    CDefineAdmissionListView* ListView() const;

    std::atomic<bool> m_running{false};
    std::thread m_worker;
};

class CDefineAdmissionListView : public CView {
    Q_OBJECT
public:
    CDefineAdmissionListView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CDefineAdmissionListView"; }
    void OnInitialUpdate() override;

    // Removes every row and sets the five columns up again.
    void SetUp();
    // Appends a row: its number, then school, centre, rooms and students.
    void AddRow(const std::vector<CString>& fields);
    CGridCtrl* GetGrid() const { return m_grid; }

private:
    CGridCtrl* m_grid;
};
