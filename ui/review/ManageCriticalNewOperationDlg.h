// CManageCriticalNewOperationDlg: the search of a subject's borderline
// decision log by the status before and after the decision. A double click
// on a log row undoes that decision's flags and ends the dialog with OK;
// the opener then reads the restored row and kind.
#pragma once

#include <vector>

#include "database/MySQLOperation.h"
#include "qtafx/dialog.h"
#include "ui/review/CriticalLog.h"

class CCourse;
class CGridCtrl;
class QComboBox;

class CManageCriticalNewOperationDlg : public CDialog {
    Q_OBJECT
public:
    // `tables` names the exam database and the subject's tables the opener
    // works on. The database settings are read from config.ini unless set.
    CManageCriticalNewOperationDlg(CCourse* course, const CriticalTables& tables, QWidget* parent = nullptr);

    void SetDatabaseSettings(const CMySQLOperation& settings) { m_settings = settings; }

    // Button 1488 (and once at set-up): lists the log rows the two lists ask for.
    void SearchLog();
    // Grid double click on row `row` (row 0, the header, does nothing).
    void RestoreDecision(int row);

    const ResultRow& RestoredRow() const { return m_restoredRow; }
    int RestoredKind() const { return m_restoredKind; }
    const std::vector<LogRow>& LogRows() const { return m_rows; }

protected:
    bool OnInitDialog() override;

private:
    CCourse* m_course;
    CriticalTables m_tables;
    CMySQLOperation m_settings;
    QComboBox* m_before = nullptr;
    QComboBox* m_after = nullptr;
    CGridCtrl* m_grid = nullptr;
    std::vector<LogRow> m_rows;
    ResultRow m_restoredRow;
    int m_restoredKind = -1;
};
