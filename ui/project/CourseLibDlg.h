// CCourseLibDlg (dialog 310): the subject dictionary, with the export of the
// subjects to an Excel 97-2003 workbook and their import from a workbook. It
// returns a subject journal and a type journal; the dictionaries themselves
// never change here.
#pragma once

#include "qtafx/dialog.h"
#include "ui/project/PendingJournal.h"

class CElement;
class CGridCtrl;

class CCourseLibDlg : public CDialog {
    Q_OBJECT
public:
    // `subjects` and `types` (the saved dictionaries) must outlive the dialog.
    CCourseLibDlg(CElement* subjects, CElement* types, QWidget* parent = nullptr);

    CPendingJournal& SubjectJournal() { return m_subjectJournal; }
    CPendingJournal& TypeJournal() { return m_typeJournal; }
    CGridCtrl* Grid() const { return m_grid; }

    void OnAdd();
    void OnDelete();
    void OnModify();
    void OnExport();
    void OnImport();

protected:
    bool OnInitDialog() override;

private:
    void Fill();

    CElement* m_subjects;
    CElement* m_types;
    CPendingJournal m_subjectJournal;
    CPendingJournal m_typeJournal;
    CGridCtrl* m_grid;
};
