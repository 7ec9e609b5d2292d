// CModifyAnswerDlg (dialog 345): the answer key of one subject of the current
// exam, generated from the subject's saved templates, edited in a grid and
// saved to the subject's key table and key workbook.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "qtafx/dialog.h"
#include "ui/results/keys/AnswerKey.h"

class CCourse;
class CExamination;
class CGridCtrl;
class QComboBox;
class QLineEdit;
class QPushButton;

class CModifyAnswerDlg : public CDialog {
    Q_OBJECT
public:
    using DatabaseFactory = std::function<CMySQLOperation()>;
    // `exam` (the current exam) must outlive the dialog; it is only read.
    CModifyAnswerDlg(CExamination* exam, DatabaseFactory database, QWidget* parent = nullptr);
    ~CModifyAnswerDlg() override;

    // Opening and subject steps.
    bool FillSubjectList();
    void FillTemplateList();
    void BuildKeyRows();
    void ReadKeyFromDatabase();
    void FillKeyGrid();
    bool SaveKeyToDatabase();
    // The answer of a grid row from its ticked options.
    CString BuildRowAnswer(int gridRow, const std::vector<CString>& labels) const;

    // Handlers.
    void OnSubjectChange();
    void OnTemplateChange();
    void OnFullMarkCheck();
    void OnSubmit();
    void OnSave();
    void OnSaveWorkbookOnly();
    void OnGridNotify(int row, int col);
    void OnPartialScores();
    void OnImportWorkbook();
    void OnExportKeyTemplate();
    void OnReadKeyFromSheets();
    void ImportKeyWorkbook(const CString& path);

    CAnswerKey& Key() { return m_key; }
    CCourse* Subject() const { return m_course.get(); }
    CGridCtrl* Grid() const { return m_grid; }
    int IsModified() const { return m_modified; }
    // Grid columns of the row's parts.
    int FullMarkColumn() const { return m_widest + 3; }
    int PartMarkColumn() const { return m_widest + 4; }
    int ButtonColumn() const { return m_widest + 5; }
    int StarColumn() const { return m_widest + 6; }
    // The record a grid row shows (-1 for none).
    int RecordOfRow(int gridRow) const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    struct CourseDeleter {
        void operator()(CCourse* course) const;
    };
    // Asks 61247 when modified; false when the save asked for failed.
    bool SaveIfAsked();
    bool LoadSubject(int listIndex);
    void UpdateRecordFromRow(int gridRow);
    bool IsChecked(int row, int col) const;
    void WriteWorkbook();

    CExamination* m_exam;
    DatabaseFactory m_database;
    std::vector<CCourse*> m_subjects;                  // the exam's subjects with templates (not owned)
    std::unique_ptr<CCourse, CourseDeleter> m_course;  // the editor's own load of one subject
    int m_subjectIndex = 0;
    int m_templateChoice = 0;
    int m_modified = 0;
    int m_widest = 0;
    int m_touchedRow = 0;
    bool m_filling = false;
    std::vector<int> m_shown;  // record of each grid data row
    CAnswerKey m_key;

    QComboBox* m_subjectCombo;
    QComboBox* m_templateCombo;
    QLineEdit* m_questionCount;
    QLineEdit* m_start;
    QLineEdit* m_end;
    QLineEdit* m_questionFull;
    QLineEdit* m_objectiveFull;
    CGridCtrl* m_grid;
};
