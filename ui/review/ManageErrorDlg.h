// CManageErrorDlg (dialog 363): the operator works through the exception
// sheets of one subject, one error type at a time: the rows of the type,
// the current sheet's pages on the review canvas (two canvases side by
// side for repeated sheets), the admission number typed or read from the
// sheet, the settle commands and the landmark tips. The row list, the
// settle and the page names live in their own classes without widgets;
// this dialog holds the controls over them.
#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <vector>

#include "afx/cstring.h"
#include "afx/geometry.h"
#include "database/MySQLOperation.h"
#include "logic/KarveloLogic.h"
#include "qtafx/dialog.h"
#include "ui/review/ExceptionRows.h"
#include "ui/review/SettleFormats.h"
#include "ui/review/SettleSheet.h"
#include "ui/review/SettleWrites.h"

class CCourse;
class CExamination;
class CManageErrorView;
class CTempletDataset;
class QComboBox;
class QHBoxLayout;
class QWidget;

// What the batch re-recognition dialog gets: the subject's tables, the
// batch kind, the exam, the subject and a dataset of its own (prepared,
// released by the caller afterwards).
struct BatchProcessingRequest {
    CString errorTable, resultTable;
    int start = -1;
    int kind = 0;
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    CTempletDataset* dataset = nullptr;
    QWidget* parent = nullptr;
    CMySQLOperation database;  // the review's server settings
};
// The batch dialog registers itself here; without it the batch command
// says that it is not part of this build. Returns the dialog's end code.
using BatchProcessingHook = std::function<int(const BatchProcessingRequest&)>;
void SetBatchProcessingHook(BatchProcessingHook hook);

class CManageErrorDlg : public CDialog {
    Q_OBJECT
public:
    explicit CManageErrorDlg(QWidget* parent = nullptr);
    ~CManageErrorDlg() override;

    // Set by the opener before the dialog runs; none is owned.
    CExamination* m_exam = nullptr;
    CCourse* m_course = nullptr;
    CTempletDataset* m_dataset = nullptr;
    // The server settings (a copy per command); the program's by default.
    void SetDatabase(const CMySQLOperation& op) { m_database = op; }
    // Whether a student of type `studentType` may sit a subject of type
    // `subjectType` (the main frame's rule); names equal when not given.
    std::function<bool(const CString& subjectType, const CString& studentType)> m_typeCompatible;
    // The export folder chooser (empty text: cancelled) and how a page is
    // opened for editing; tests replace both.
    std::function<CString()> m_chooseFolder;
    std::function<void(const CString& path)> m_pageOpener;

    // Handlers, named by their command.
    void OnErrorTypeChange();
    void OnSearchStudent();
    void OnSearchRepeatedStudent();
    void OnPrevPage();
    void OnNextPage();
    void OnNextException();
    void OnRefresh();
    void OnZoomIn();
    void OnZoomOut();
    void OnNormal();
    void OnAbsent();
    void OnViolation();
    void OnIdentify();
    void OnNextTip();
    // The repeated sheet's row.
    void OnRepeatedNormal();
    void OnRepeatedAbsent();
    void OnRepeatedViolation();
    void OnKeepSaved();
    void OnOverwriteSaved();
    // The other commands.
    void OnBatch();
    void OnExport();
    void OnDeleteCurrent();
    void OnClearErrors();
    void OnEditInPaint();
    void OnSwapPages();
    void OnInvert();
    // Turns the sheet's pages (or the one shown) upside down; the paths
    // that could not be turned.
    std::vector<CString> InvertPages();

    // Shared steps.
    void ArrangeRows();
    bool LoadErrorRows();
    void LoadCurrentRow();
    void ShowCurrentPage();
    void UpdateCommandStates();
    void UpdateStatusText();
    void ResetRowState();
    void ShowTips();
    // Reads the sheet again: the admission number from the sheet when the
    // given one is empty or holds ".", else (not read-only) the sheet's
    // values for it. False after message 61216, nothing changed.
    bool ReReadSheet(CString* result, CString* admission, const CString& pages, int readOnly);
    // Removes the current row from the list and the table and logs it.
    bool LogAndRemoveRow();

    // State for tests and the opener.
    int TypeIndex() const { return m_typeIndex; }
    const CExceptionRowList& Rows() const { return m_rows; }
    int CurrentPage() const { return m_currentPage; }
    const std::vector<CString>& UpperPages() const { return m_upperPages; }
    const std::vector<CString>& LowerPages() const { return m_lowerPages; }
    bool LowerSettled() const { return m_lowerSettled; }
    const std::vector<LandmarkTip>& Tips() const { return m_tips; }
    int CurrentTip() const { return m_currentTip; }
    CManageErrorView* LeftCanvas() const { return m_left; }
    CManageErrorView* RightCanvas() const { return m_right; }
    const CString& Rest() const { return m_rest; }
    const std::map<CString, PartSuccessEntry>& PartSuccess() const { return m_partSuccess; }
    // The rectangle of a tip on its page; empty when it cannot be found.
    CRect TipRect(const LandmarkTip& tip) const;

protected:
    bool OnInitDialog() override;
    // The accelerators: Alt+A re-reads, Alt+S settles as normal, F5 refreshes.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Settle(SettleAction action);
    void SettleLower(SettleAction action);
    SettleContext MakeSettleContext();
    bool EnteredAdmission(int editId, CString& admission);
    bool SettleShown(SettleRequest& req, SettleOutcome& out);
    void AppendRepeatedRow(const CString& row);
    // After ">>" or "<<": the pair is done.
    void FinishPair();
    CMySQLOperation Operation() const;
    void SetEnabled(std::initializer_list<int> ids, bool enabled);
    CString Edit(int id) const;
    void SetEdit(int id, const CString& text);
    void ReleaseLoadedSheet();
    int PageCount() const { return static_cast<int>(m_upperPages.size()); }
    CString StoredAdmissionOf(const CString& pages);

    CMySQLOperation m_database;
    CString m_resultTable, m_partSuccessTable, m_errorTable, m_errorOperationTable, m_uploadTable;
    CExceptionRowList m_rows;
    int m_currentPage = 0;
    std::vector<CString> m_upperPages, m_lowerPages;
    ExceptionRow m_row;
    CString m_upperText, m_lowerText;
    CString m_newUpperText, m_newLowerText;
    CManageErrorView* m_left = nullptr;
    CManageErrorView* m_right = nullptr;
    QWidget* m_canvasHost = nullptr;
    QWidget* m_upperBox = nullptr;
    QWidget* m_lowerBox = nullptr;
    QWidget* m_middleBox = nullptr;
    QHBoxLayout* m_rowsLine = nullptr;
    QComboBox* m_typeCombo = nullptr;
    CString m_savedSheetAdmission;
    CString m_studentName;
    CString m_rest;
    CString m_options;
    int m_typeIndex = 6;
    bool m_lowerSettled = false;
    std::vector<LandmarkTip> m_tips;
    int m_currentTip = 0;
    std::map<CString, PartSuccessEntry> m_partSuccess;
    bool m_tablesValid = false;
};

// What the recognition screen hands over to open the review: the exam, the
// subject and its recognition dataset's settings. The review builds the
// subject's dataset (every template prepared), runs the dialog modally and
// releases the dataset afterwards.
struct ExceptionReviewContext {
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    CString datasetFolder;    // where the recognition writes cut images
    bool adjustment = false;  // the dataset's option flag
    std::function<bool(const CString& subjectType, const CString& studentType)> typeCompatible;
    QWidget* parent = nullptr;
    CMySQLOperation database;  // server settings (the program's by default)
};

// Opens the exception review modally. Refuses with 174 without an exam and
// 175 without a subject; 61381 when a template cannot be prepared (no
// dialog). Returns the dialog's end code, or 0 when it did not open.
int RunExceptionReview(const ExceptionReviewContext& context);
