// CCouserLibLeadingInDlg (dialog 469): subjects and subject types from an
// Excel sheet whose columns the operator maps to the four subject fields.
// It appends records to the journals it was given and closes with IDOK
// after an import; nothing reaches the database here.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "qtafx/dialog.h"
#include "ui/project/PendingJournal.h"
#include "ui/project/SubjectWorkbook.h"

class CElement;
class QComboBox;
class QLineEdit;
class QPushButton;

class CCouserLibLeadingInDlg : public CDialog {
    Q_OBJECT
public:
    CCouserLibLeadingInDlg(CElement* subjects, CElement* types, const CPendingJournal& subjectJournal,
                           const CPendingJournal& typeJournal, QWidget* parent = nullptr);

    CPendingJournal& SubjectJournal() { return m_subjectJournal; }
    CPendingJournal& TypeJournal() { return m_typeJournal; }

    void OnBrowse();
    void OnSheetChosen(int index);
    void OnStartImport();
    // Loads the workbook at `path` into the sheet and field lists.
    void LoadWorkbook(const CString& path);

protected:
    bool OnInitDialog() override;

private:
    CElement* m_subjects;
    CElement* m_types;
    CPendingJournal m_subjectJournal;
    CPendingJournal m_typeJournal;
    CString m_path;
    int m_sheetIndex = 0;
    CWorkbookColumns m_columns;

    QLineEdit* m_pathEdit;
    QComboBox* m_sheetCombo;
    std::vector<QComboBox*> m_fieldLists;
    QPushButton* m_start = nullptr;
};
