// The student information screen (view kind 702): the control pane
// CStuInfoControlView above (views, paging, edits) and the list pane
// CStudentInfoListView below (one page of students in a grid). Both work on
// the current exam's database through the student functions; the list
// never holds more than one page (or one search result).
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/project/students/StudentPages.h"
#include "ui/shell/View.h"

class CGridCtrl;
class QLineEdit;
class CStudentInfoListView;

class CStuInfoControlView : public CView {
    Q_OBJECT
public:
    CStuInfoControlView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CStuInfoControlView"; }
    void OnInitialUpdate() override;

    // Counts the view's tables, reads the current page and refills the list;
    // false (list untouched) when the exam has no stu_info table or the
    // database cannot be reached.
    bool LoadPage();
    // "第%d頁 共%d頁 每頁%d 共%d條" into edit 1455.
    void ShowPageText();
    // The list pane's first showing: the all view, page 1.
    void OpenFirstPage();

    int m_pageSize = 50;
    int m_currentPage = 1;
    int m_pageCount = 0;
    int m_total = 0;
    int m_correctCount = 0;
    int m_errorCount = 0;
    int m_view = students::kViewAll;
    CString m_pageText;

private:
    void ReadControls();
    void OnView(int view);
    void OnPage(int delta);
    void EnableEditButtons();
    void EnablePaging();
    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnClearPage();
    void OnClear();
    void OnSearch();
    CStudentInfoListView* ListView() const;
    CString Alias() const;

    QLineEdit* m_pageSizeEdit;
    QLineEdit* m_pageTextEdit;
};

class CStudentInfoListView : public CView {
    Q_OBJECT
public:
    CStudentInfoListView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CStudentInfoListView"; }
    void OnInitialUpdate() override;

    // Builds the empty grid layout (11 columns, a header row).
    void ResetGrid();
    // Appends a row: column 0 the number when numbered, else the id (field
    // 0); fields 1.. after it. Cells after column 0 are red when
    // `colourLimit` is at least 0 and below the row's index.
    void AddRow(const std::vector<CString>& fields, int number, bool numbered, int colourLimit);
    // Shows a page or a search result.
    void ShowRows(const students::FieldRows& rows, bool numbered, int firstNumber, int redFrom);
    // Removes the data row showing database row `id`.
    void RemoveRowById(const CString& id);

    CGridCtrl* GetGrid() const { return m_grid; }
    // Cell texts of every selected row, and their database ids.
    std::vector<std::vector<CString>> m_selectedRows;
    std::vector<CString> m_selectedIds;
    // The database id of each data row, in grid order.
    std::vector<CString> m_rowIds;

private:
    void OnGridClick();
    CGridCtrl* m_grid;
};
