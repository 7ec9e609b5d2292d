// CCreateExamInfoDlg (dialog 313): the first page of the new-exam wizard:
// the exam's name, alias and grade. Leaving it forward makes the exam
// database (or moves it when the alias changed since the last time). In
// modify mode it is the exam management's edit dialog: it checks the alias
// only and touches no database.
#pragma once

#include "afx/cstring.h"
#include "ui/project/GuideDialog.h"
#include "ui/project/NewExam.h"

class CElement;
class QComboBox;
class QLineEdit;
class QPushButton;

class CCreateExamInfoDlg : public CGuideDialog {
    Q_OBJECT
public:
    // `grades` and `exams` (the main frame's grade dictionary and exam list)
    // must outlive the page.
    CCreateExamInfoDlg(CElement* grades, CElement* exams, CDatabaseFactory database,
                       QWidget* parent = nullptr);

    CString m_name;
    CString m_alias;
    // The alias under which this run's database exists; empty until the
    // first step forward.
    CString m_previousAlias;
    CString m_grade;
    int m_modifyMode = 0;
    CPendingJournal m_gradeJournal;

    void OnGradeEdit();
    void OnNext();

protected:
    void OnOpenPage() override;
    void OnOK() override;

private:
    void ReadControls();
    void FillGrades();
    // The basic-data step; true when the page may close.
    bool Step();

    CElement* m_grades;
    CElement* m_exams;
    CDatabaseFactory m_database;
    QLineEdit* m_nameEdit;
    QLineEdit* m_aliasEdit;
    QComboBox* m_gradeCombo;
    QPushButton* m_next = nullptr;
};
