// CManageCourseTempDeleteDlg (dialog 367): the templates of one subject, from
// which one, several or all are deleted. The deletions go into the subject
// journal it was given and hands back.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "qtafx/dialog.h"
#include "ui/project/PendingJournal.h"

class CCourse;
class CElement;
class CGridCtrl;
class QLabel;

class CManageCourseTempDeleteDlg : public CDialog {
    Q_OBJECT
public:
    // `exam` (the template management's copy of the exam) must outlive the
    // dialog.
    CManageCourseTempDeleteDlg(CElement* exam, int subjectIndex, CPendingJournal journal,
                               QWidget* parent = nullptr);

    CGridCtrl* Grid() const { return m_grid; }
    CPendingJournal& Journal() { return m_journal; }

    void OnDelete();
    void OnDeleteAll();

protected:
    bool OnInitDialog() override;

private:
    void Fill();
    void Record(const std::vector<int>& rows);

    CElement* m_exam;
    int m_subjectIndex;
    CPendingJournal m_journal;
    CGridCtrl* m_grid;
    QLabel* m_subjectText;
    int m_count = 0;
};
