// CCreateExamSelectCourseDlg (dialog 314): the subjects of an exam, chosen
// from the subject dictionary. In the wizard it is the second page; alone it
// is the subject management of the current exam. It returns three journals:
// the exam's subjects, the subject dictionary and the type dictionary.
#pragma once

#include "ui/project/GuideDialog.h"
#include "ui/project/PendingJournal.h"

class CElement;
class CGridCtrl;
class QPushButton;

class CCreateExamSelectCourseDlg : public CGuideDialog {
    Q_OBJECT
public:
    // `subjects` and `types` (the main frame's dictionaries) must outlive
    // the page; m_exam is set before it is shown.
    CCreateExamSelectCourseDlg(CElement* subjects, CElement* types, QWidget* parent = nullptr);

    int m_wizardMode = 1;
    CPendingJournal m_subjectJournal;
    CPendingJournal m_dictionaryJournal;
    CPendingJournal m_typeJournal;

    CGridCtrl* DictionaryGrid() const { return m_dictionaryGrid; }
    CGridCtrl* ExamGrid() const { return m_examGrid; }

    void OnAddSelected();
    void OnRemoveSelected();
    void OnAddAll();
    void OnRemoveAll();
    void OnSubjectDictionary();

protected:
    void OnOpenPage() override;

private:
    void FillDictionary();
    void FillExam();

    CElement* m_subjects;
    CElement* m_types;
    CGridCtrl* m_dictionaryGrid;
    CGridCtrl* m_examGrid;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
};
