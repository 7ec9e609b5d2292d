// CManageAnswerMultObjDlg (dialog 372): the score of each answer group of one
// multiple-choice question. The caller sets caption, answer, part mark and
// full mark, runs it and, after IDOK, reads the scores.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "qtafx/dialog.h"

class CGridCtrl;
class QLineEdit;

class CManageAnswerMultObjDlg : public CDialog {
    Q_OBJECT
public:
    explicit CManageAnswerMultObjDlg(QWidget* parent = nullptr);

    CString m_caption;
    CString m_answer;
    CString m_partMark;
    CString m_fullMark;
    std::vector<CString> m_scores;

    CGridCtrl* Grid() const { return m_grid; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::vector<CString> m_groups;
    CGridCtrl* m_grid;
    QLineEdit* m_captionEdit;
};
