// CGuideDialog: the base of every wizard page. A page carries the step its
// driver moves by (+1 forward, -1 back), the exam and the subject it works
// on (neither owned) and the journal it hands on to the next page. A page
// closes with kPageChange to ask its driver for the page at index + step,
// with IDOK to finish the wizard and with IDCANCEL to cancel it.
#pragma once

#include "qtafx/dialog.h"
#include "ui/project/PendingJournal.h"

class CCourse;
class CExamination;

constexpr int kPageChange = 16;

class CGuideDialog : public CDialog {
    Q_OBJECT
public:
    explicit CGuideDialog(int templateId, QWidget* parent = nullptr) : CDialog(templateId, parent) {}

    // Shows the page modally; its opening steps run at every showing.
    int ShowPage() {
        if (m_opened)
            OnOpenPage();
        return DoModal();
    }

    int m_step = 1;
    CExamination* m_exam = nullptr;
    CCourse* m_course = nullptr;
    CPendingJournal m_journal;

protected:
    bool OnInitDialog() override {
        m_opened = true;
        OnOpenPage();
        return true;
    }
    // What the page does each time it opens.
    virtual void OnOpenPage() {}
    // Sets the step and closes the page with kPageChange.
    void ChangePage(int step) {
        m_step = step;
        EndDialog(kPageChange);
    }

private:
    bool m_opened = false;
};
