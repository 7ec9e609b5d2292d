// The template check dialog (a summary of the template that is current in
// the tree) and the region relation dialog (which figure-8 score region
// carries the score of which subjective region).
#pragma once

#include "qtafx/dialog.h"
#include "ui/template/window/TemplateSummary.h"

class CCourse;
class CGridCtrl;
class QComboBox;
class QLineEdit;

class CCheckTemplateDlg : public CDialog {
    Q_OBJECT
public:
    CCheckTemplateDlg(CCourse* course, int templateIndex, QWidget* parent = nullptr);
    CGridCtrl* Grid() const { return m_grid; }
    const CTemplateSummary& Summary() const { return m_summary; }
    // The template folder that a click on the subjective row opens.
    CString TemplateFolder() const;
    // Clicking a detail cell (row 7, column 1 opens the folder).
    void OnGridClick(int row, int col);

protected:
    bool OnInitDialog() override;

private:
    CCourse* m_course;
    int m_templateIndex;
    CTemplateSummary m_summary;
    CGridCtrl* m_grid;
    QLineEdit* m_name;
};

class CDefineRelationDlg : public CDialog {
    Q_OBJECT
public:
    CDefineRelationDlg(CCourse* course, QWidget* parent = nullptr);
    CGridCtrl* Grid() const { return m_grid; }
    // The choice of a row's column 2 or 3 (row counts from 1); null for a
    // plain cell.
    QComboBox* Choice(int row, int col) const;
    // The text of a cell as the operator left it.
    CString CellText(int row, int col) const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CCourse* m_course;
    CRelationTable m_table;
    CGridCtrl* m_grid;
};
