// CLoadingInTipsDlg: the four-answer question of the student import when a
// student exists already: yes, yes to all, no, no to all.
#pragma once

#include "qtafx/dialog.h"

class QLabel;

class CLoadingInTipsDlg : public CDialog {
    Q_OBJECT
public:
    enum : int { kYes = 0, kYesToAll = 1, kNo = 2, kNoToAll = 3 };

    explicit CLoadingInTipsDlg(QWidget* parent = nullptr);

    CString m_studentName;
    CString m_admission;
    int m_answer = kYes;
    CString m_message;

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void Answer(int answer, int endCode);
    QLabel* m_icon;
    QLabel* m_text;
};
