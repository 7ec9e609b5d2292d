// CConfirmScanInfoDlg (dialog 428): the summary of a scanner batch. It
// counts, when it opens, the hall's expected, scanned and missing students,
// the sheets per status flag and the error rows per type, and lets the
// operator continue with the next batch or stop. A count that fails is said
// as such, never shown as zeros.
#pragma once

#include <map>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "element/Student.h"
#include "qtafx/dialog.h"
#include "ui/scan/screen/ScanSummary.h"

class CCourse;
class CExamination;
class CIdentificationFormView;

class CConfirmScanInfoDlg : public CDialog {
    Q_OBJECT
public:
    explicit CConfirmScanInfoDlg(QWidget* parent = nullptr);

    // Set by the opener.
    CString m_resultTable, m_errorTable;
    int m_verificationMode = 0;
    CExamination* m_exam = nullptr;
    CCourse* m_course = nullptr;
    CIdentificationFormView* m_view = nullptr;  // target of the posted commands
    int m_containAll = 0;
    CString m_allTypesName;  // the type that contains all subjects
    int m_result = 0;        // preset by the opener, set by the two main buttons
    CString m_hallName, m_centreNo, m_roomNo;
    std::map<CString, CStudent> m_students;  // a copy of the matched-student cache
    CMySQLOperation m_database;              // connection settings

    // Takes what the opener sets from the recognition screen: its tables,
    // verification mode, exam, subject, contain-all switch, match scope, a
    // copy of its matched-student cache, and the result code preset from its
    // scanning flag.
    void SetFromScreen(CIdentificationFormView& screen);
    // Counts and shows the figures; false (after saying so) when they could
    // not be counted.
    bool FillScanSummary();
    const ScanSummaryCounts& Counts() const { return m_counts; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void PostToView(unsigned id);
    ScanSummaryCounts m_counts;
};
