// CManageExamDlg (dialog 317): the exam list, from which the operator deletes
// and modifies exams, starts the new-exam wizard, refreshes the list from the
// platform's exam plans and makes one exam current, which brings its
// subjects, templates and students from the platform. Deletions and changes
// are recorded only; the project-management command makes them real after
// OK.
#pragma once

#include <functional>
#include <vector>

#include "afx/cstring.h"
#include "qtafx/dialog.h"
#include "ui/project/NewExam.h"
#include "ui/project/PendingJournal.h"
#include "ui/project/exams/ExamManagement.h"

class CGridCtrl;
class CMainFrame;
class QPushButton;

class CManageExamDlg : public CDialog {
    Q_OBJECT
public:
    // The frame's exam list, dictionaries and platform addresses must
    // outlive the dialog.
    CManageExamDlg(CMainFrame& frame, CDatabaseFactory database, QWidget* parent = nullptr);

    CGridCtrl* Grid() const { return m_grid; }
    CExamManagement& Management() { return m_management; }

    void OnSetCurrent();
    void OnDelete();
    void OnModify();
    void OnNew();
    void OnRefreshProjects();
    void OnGridClick(int row);
    void OnGridDblClick(int row);

    std::vector<int> m_selectedRows;
    CString m_userName;
    CPendingJournal m_gradeJournal;
    CString m_infoXmlPath;
    // How refreshes reload the frame's lists: the frame's own reload, unless
    // a test gives another (reading its own exam list database); an empty
    // function restores it.
    static void SetDefaultListReloader(std::function<void(CMainFrame&)> reload);

protected:
    bool OnInitDialog() override;

private:
    void SetupGrid();
    void FillGrid();
    void EnableRowButtons(bool on);
    // True when exactly one row is selected (159 when none).
    bool OneRowSelected();

    CMainFrame& m_frame;
    CDatabaseFactory m_database;
    CExamManagement m_management;
    CGridCtrl* m_grid;
    QPushButton* m_setCurrent = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_modify = nullptr;
};
