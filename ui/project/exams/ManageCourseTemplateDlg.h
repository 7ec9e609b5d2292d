// CManageCourseTemplateDlg (dialog 339): the subjects of the current exam
// with their template state, and the way into the template editor (add or
// edit a subject's template), the template deletion and the subject editing.
// It changes nothing itself: the template-management command replays its
// three journals after OK.
#pragma once

#include <vector>

#include "qtafx/dialog.h"
#include "ui/project/NewExam.h"
#include "ui/project/PendingJournal.h"

class CExamination;
class CGridCtrl;
class CMainFrame;
class QPushButton;

class CManageCourseTemplateDlg : public CDialog {
    Q_OBJECT
public:
    // `exam` is the caller's copy of the current exam; it and the frame must
    // outlive the dialog.
    CManageCourseTemplateDlg(CMainFrame& frame, CExamination* exam, QWidget* parent = nullptr);

    CGridCtrl* Grid() const { return m_grid; }

    void OnGridClick();
    void OnGridDblClick(int row);
    void OnAddTemplate();
    void OnEditTemplate();
    void OnDeleteTemplate();
    void OnEditSubjects();

    std::vector<int> m_selection;
    CPendingJournal m_subjectJournal;
    CPendingJournal m_typeJournal;
    CPendingJournal m_dictionaryJournal;

protected:
    bool OnInitDialog() override;

private:
    void Fill();
    bool OneRowSelected();
    // Makes the row the current subject and hands the editor the command.
    void OpenEditor(int row, unsigned command);

    CMainFrame& m_frame;
    CExamination* m_exam;
    CGridCtrl* m_grid;
    QPushButton* m_add;
    QPushButton* m_edit;
    QPushButton* m_delete;
};
