// CCourseModifyDlg (dialog 311): one subject of the subject dictionary, with
// a fold-out panel that edits the subject-type dictionary. The caller sets
// the caption (160 add, 161 modify), the four names and the type journal it
// holds, and reads them back after IDOK.
#pragma once

#include "afx/cstring.h"
#include "qtafx/dialog.h"
#include "ui/project/Dictionaries.h"
#include "ui/project/PendingJournal.h"

class CElement;
class CGridCtrl;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class CCourseModifyDlg : public CDialog {
    Q_OBJECT
public:
    // `types` (the saved type dictionary) must outlive the dialog;
    // `typeJournal` is the caller's pending type edits.
    CCourseModifyDlg(CElement* types, const CPendingJournal& typeJournal, QWidget* parent = nullptr);

    CSubjectFields m_fields;
    CString m_caption;
    CPendingJournal& TypeJournal() { return m_typeJournal; }
    bool IsFolded() const { return m_folded; }

    void OnToggleTypePanel();
    void OnTypeChosen();
    void OnTypeGridClick();
    void OnAddType();
    void OnEditType();
    void OnDeleteType();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void FillTypes();
    void ShowFields();
    void ClearTypeFields();
    void SetFolded(bool folded);

    CElement* m_types;
    CPendingJournal m_typeJournal;
    bool m_folded = false;

    QLineEdit* m_name;
    QLineEdit* m_alias;
    QComboBox* m_typeCombo;
    QLineEdit* m_typeAlias;
    QPushButton* m_toggle = nullptr;
    QGroupBox* m_panel;
    CGridCtrl* m_typeGrid;
    QLineEdit* m_newTypeName;
    QLineEdit* m_newTypeAlias;
    QCheckBox* m_containAll;
};
