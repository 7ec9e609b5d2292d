// CCreateTemplateInfoDlg (dialog 322): the subject, pages per template and
// the number of A/B types. Next, Back and Finish append to the page's journal
// the records that shape the subject's templates (BuildTemplateJournal);
// choosing another subject drops the journal made for the one before.
#pragma once

#include "afx/cstring.h"
#include "ui/project/GuideDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class CCreateTemplateInfoDlg : public CGuideDialog {
    Q_OBJECT
public:
    explicit CCreateTemplateInfoDlg(QWidget* parent = nullptr);

    int m_subjectIndex = 0;
    CString m_baseName;
    int m_pageCount = 1;
    int m_typeCount = 1;
    // Limits from the recognition parameters.
    int m_maxPages = 6;
    int m_maxTypes = 4;

    void BuildTemplateJournal();
    void OnSubjectChange();

protected:
    void OnOpenPage() override;
    void OnOK() override;

private:
    void ReadControls();

    QComboBox* m_subjects;
    QComboBox* m_pages;
    QComboBox* m_types;
    QLineEdit* m_name;
    QPushButton* m_back;
};
