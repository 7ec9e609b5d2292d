// CManageCriticalNewDlg: the modal dialog in which the operator settles, one
// sheet at a time, the recognised sheets of a subject that carry a
// borderline flag. The operator picks the kind, the dialog lists its result
// rows, reads the current sheet again, shows its pages on the review canvas
// with the doubtful bubbles and lists the items in an answer grid; the
// operator corrects answers on the canvas or in the grid and decides the
// sheet, which writes its result row and a log row and moves on.
//
// The dialog works on the exam, subject and prepared dataset its opener
// gives; the current sheet is loaded on that dataset until it is decided or
// the next sheet comes up. The region lists borrow the subject's template
// region nodes.
#pragma once

#include <vector>

#include "database/MySQLOperation.h"
#include "element/Element.h"
#include "qtafx/dialog.h"
#include "ui/review/CriticalDecision.h"
#include "ui/review/CriticalRows.h"

class CCourse;
class CExamination;
class CGridCtrl;
class CLump;
class CManageErrorView;
class CTempletDataset;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// Opens the borderline review of `course` modally, as the recognition
// screen's command does: message 174 without an exam and 175 without a
// subject (nothing opens); otherwise a fresh dataset of the subject is built
// (the screen dataset's folder and option flag copied when one is given) and
// every template prepared (61381 when one cannot be, and nothing opens), the
// dialog runs, and the dataset is freed. Returns the dialog's end code, or
// 0 when nothing opened. `settings` are the program's server settings the
// dialog connects with (null: those of the module folder's config.ini).
int OpenCriticalReview(CExamination* exam, CCourse* course, const CTempletDataset* screenDataset,
                       QWidget* parent = nullptr, const CMySQLOperation* settings = nullptr);

class CManageCriticalNewDlg : public CDialog {
    Q_OBJECT
public:
    // The exam, subject and prepared dataset must outlive the dialog. The
    // database settings are read from config.ini unless set.
    CManageCriticalNewDlg(CExamination* exam, CCourse* course, CTempletDataset* dataset,
                          QWidget* parent = nullptr);
    ~CManageCriticalNewDlg() override;

    void SetDatabaseSettings(const CMySQLOperation& settings) { m_settings = settings; }

    // The kind list's handler (combo 1307): 0..5 load that kind's sheets,
    // 6 opens the decision log.
    void OnKindChosen(int kind);
    // "下一臨界" (1297): releases the sheet and brings up the next one.
    void NextBorderline();
    // "識別" (1308, Alt+A): reads the current sheet again.
    void RecognizeCurrentSheet();
    // The decision buttons 1309..1312 (actions 0..3).
    void DecideSheet(int action);

    // The answer grid and the canvas overlay.
    void FillGrid();
    void RedrawBubbles();
    void OnOnlyAbnormal();
    void OnGridClick(int row);
    void OnGridEditEnd(int row, int column);
    void OnMarkChanged(CLump* region, int item);

    // State for the opener and tests.
    int Kind() const { return m_kind; }
    const std::vector<ResultRow>& Rows() const { return m_rows; }
    int Cursor() const { return m_cursor; }
    int PageIndex() const { return m_page; }
    CString Admission() const { return m_admission; }
    CString PaperType() const { return m_paperType; }
    CElement* KindRegions() { return &m_kindRegions; }
    CManageErrorView* Canvas() const { return m_canvas; }
    CGridCtrl* Grid() const { return m_grid; }

protected:
    bool OnInitDialog() override;

private:
    void LoadKind(int kind);
    void ShowPage();
    void UpdateStatus();
    void ChangePage(int delta);
    void EnableDecisions(bool on);
    void ReleaseSheet();
    bool ApplyCorrections(CString* admission, CString* paperType, CString* result);
    CTemplate* TemplateAt(int index) const;
    CElement* ListedRegions();
    std::vector<ListedItem> Listed();
    void SetAnswerCell(int row, const CString& text);
    CString CutRoot() const;

    CExamination* m_exam;
    CCourse* m_course;
    CTempletDataset* m_dataset;
    CMySQLOperation m_settings;
    CriticalTables m_tables;

    CGridCtrl* m_grid = nullptr;
    QCheckBox* m_onlyAbnormalBox = nullptr;
    QComboBox* m_kindCombo = nullptr;
    QCheckBox* m_autoNextBox = nullptr;
    QLineEdit* m_statusEdit = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    CManageErrorView* m_canvas = nullptr;

    std::vector<CString> m_pagePaths;
    std::vector<ResultRow> m_rows;
    ResultRow m_restored;
    int m_cursor = 0;
    int m_page = 0;
    int m_kind = -1;
    bool m_first = false;
    bool m_electiveMode = false;
    bool m_abMode = false;
    bool m_absentBlanking = false;
    bool m_filling = false;
    std::vector<ElectiveChoice> m_electives;
    CString m_admission, m_paperType, m_storedResult, m_imagePaths;
    int m_templateIndex = 0;
    // Borrowed region nodes of the subject's templates.
    CElement m_sheetRegions;
    CElement m_kindRegions;
    CElement m_abnormalRegions;
};
