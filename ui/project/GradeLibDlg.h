// CGradeLibDlg (dialog 316): the grade dictionary. It shows the grades handed
// in with its journal replayed and returns the journal; the list itself
// never changes here.
#pragma once

#include "afx/cstring.h"
#include "qtafx/dialog.h"
#include "ui/project/PendingJournal.h"

class CElement;
class CGridCtrl;
class QLineEdit;

class CGradeLibDlg : public CDialog {
    Q_OBJECT
public:
    // `grades` (the saved grade dictionary) must outlive the dialog.
    explicit CGradeLibDlg(CElement* grades, QWidget* parent = nullptr);

    // The edits of this opening; the caller replays them after IDOK.
    CPendingJournal& Journal() { return m_journal; }

    void OnAdd();
    void OnDelete();
    void OnModify();
    void OnGridClick();
    CGridCtrl* Grid() const { return m_grid; }

protected:
    bool OnInitDialog() override;

private:
    void Fill();
    void Show(int messageId);

    CElement* m_grades;
    CPendingJournal m_journal;
    CGridCtrl* m_grid;
    QLineEdit* m_name;
    QLineEdit* m_alias;
};
