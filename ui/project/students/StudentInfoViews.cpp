/*
 * Runs the student screen as two panes that find each other through the enclosing splitter:
 * commands and paging above, a grid of rows below. The list pane's first update starts the first
 * load, so both panes must exist by then. Commands read the page size, open the exam's database,
 * change or query it, then either reload the page or patch the grid. The view and page number kept
 * in the control pane decide which table is read or edited. The list pane keeps database ids
 * parallel to its data rows, and edits use those ids.
 */
#include "ui/project/students/StudentInfoViews.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "afx/stringtable.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/project/students/StuInfoModifyStuInfoDlg.h"
#include "ui/project/students/StudentImport.h"
#include "ui/project/students/StuInfoSelectDlg.h"
#include "ui/project/students/StudentDatabase.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ShellLinks.h"
#include "ui/shell/SplitterWnd.h"

namespace {

// These act on a single table, so EnableEditButtons turns them off in the all view, where a page
// can mix rows of both tables.
constexpr int kEditButtons[] = {1237, 1238, 1239, 1240, 1241, 1242};
// One string id per grid column. The order must follow kPageColumns, because AddRow puts field c
// into column c.
constexpr int kHeaderTexts[11] = {162, 61413, 145, 61451, 61444, 61452, 61453, 61454, 61455, 61462, 61463};
constexpr unsigned kQuestion = 0x01000000;

// Climbs to the nearest enclosing splitter and looks only there. The result is null when there is
// no splitter or the pane at that position is not a T, so callers test it.
template <class T>
T* FindPane(const QWidget* self, int row, int col) {
    for (QWidget* w = self->parentWidget(); w; w = w->parentWidget())
        if (auto* splitter = qobject_cast<CSplitterWnd*>(w))
            return qobject_cast<T*>(splitter->GetPane(row, col));
    return nullptr;
}

}  // namespace

CStuInfoControlView::CStuInfoControlView(CKarveloUIDoc* document, QWidget* parent) : CView(document, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    auto* row = new QHBoxLayout;
    auto* paging = new QHBoxLayout;
    layout->addLayout(row);
    layout->addLayout(paging);
    const struct {
        int id;
        int text;
    } kButtons[] = {{1236, 39720}, {1246, 39721}, {1136, 39722}, {1237, 39723}, {1238, 39724}, {1239, 39725},
                    {1240, 39726}, {1241, 39727}, {1242, 39728}, {1243, 39729}, {1244, 39730}};
    // The ids set here are what FindControl uses below and in the Enable methods, so the buttons
    // must exist before their signals are connected.
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(ToQString(LoadStringById(b.text)), this);
        SetControlId(button, b.id);
        row->addWidget(button);
    }
    row->addStretch(1);
    paging->addWidget(new QLabel(ToQString(LoadStringById(39731)), this));
    // Starts with the same value as m_pageSize; ReadControls copies the text into the member
    // before a load.
    m_pageSizeEdit = new QLineEdit("50", this);
    SetControlId(m_pageSizeEdit, 1245);
    m_pageSizeEdit->setMaximumWidth(60);
    paging->addWidget(m_pageSizeEdit);
    m_pageTextEdit = new QLineEdit(this);
    SetControlId(m_pageTextEdit, 1455);
    m_pageTextEdit->setReadOnly(true);
    m_pageTextEdit->setMinimumWidth(320);
    paging->addWidget(m_pageTextEdit);
    paging->addStretch(1);

    auto on = [this](int id, auto fn) {
        connect(FindControl<QPushButton>(this, id), &QPushButton::clicked, this, fn);
    };
    on(1236, [this] { OnView(students::kViewAll); });
    on(1246, [this] { OnView(students::kViewCorrect); });
    on(1136, [this] { OnView(students::kViewError); });
    on(1243, [this] { OnPage(-1); });
    on(1244, [this] { OnPage(+1); });
    on(1237, [this] { OnSearch(); });
    on(1238, [this] { OnAdd(); });
    on(1239, [this] { OnModify(); });
    on(1240, [this] { OnDelete(); });
    on(1241, [this] { OnClearPage(); });
    on(1242, [this] { OnClear(); });
}

// Loads nothing: the list pane's OnInitialUpdate calls OpenFirstPage once there is a grid to fill.
void CStuInfoControlView::OnInitialUpdate() {
    FindControl(this, 1243)->setEnabled(false);
}

CStudentInfoListView* CStuInfoControlView::ListView() const {
    return FindPane<CStudentInfoListView>(this, 1, 0);
}

// Gives an empty name when the document, its frame or a current exam is missing.
CString CStuInfoControlView::Alias() const {
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    return frame && frame->m_currentExam ? frame->m_currentExam->GetOtherName() : CString();
}

void CStuInfoControlView::ReadControls() {
    // The page arithmetic needs at least one row per page.
    m_pageSize = std::atoi(FromQString(m_pageSizeEdit->text()).GetString());
    // atoi gives 0 for text that does not start with a number, so "abc", "0" and "-5" all become
    // 1, and the box is corrected to match. Text such as "20x" counts as 20 and stays as typed.
    if (m_pageSize < 1) {
        m_pageSize = 1;
        m_pageSizeEdit->setText("1");
    }
}

bool CStuInfoControlView::LoadPage() {
    students::StudentPage page;
    const int result = students::LoadStudentPage(students::NewDatabaseTask(), Alias(), m_view, m_currentPage,
                                                 m_pageSize, page);
    // The counts are taken over before the result is checked, since ShowPageText and the paging
    // buttons use them even when the load failed.
    m_correctCount = page.correct;
    m_errorCount = page.error;
    m_total = page.total;
    m_pageCount = page.pageCount;
    if (result > 0)
        AfxMessageBox(result);  // 104 or 105
    // A negative result means the exam has no stu_info table; that ends the load without a
    // message.
    if (result != 0)
        return false;
    if (CStudentInfoListView* list = ListView())
        list->ShowRows(page.rows, page.numbered, page.firstNumber, page.redFrom);
    return true;
}

void CStuInfoControlView::ShowPageText() {
    const int rows = m_view == students::kViewError ? m_errorCount : m_correctCount;
    m_pageText.Format(LoadStringById(271).GetString(), m_currentPage, m_pageCount, m_pageSize, rows);
    m_pageTextEdit->setText(ToQString(m_pageText));
}

// The loop also sets button 1239, so the narrower rule for it has to come last. Modify is for the
// error view alone, because it moves a row from the error table to the correct one.
void CStuInfoControlView::EnableEditButtons() {
    for (int id : kEditButtons)
        FindControl(this, id)->setEnabled(m_view != students::kViewAll);
    FindControl(this, 1239)->setEnabled(m_view == students::kViewError);
}

void CStuInfoControlView::EnablePaging() {
    FindControl(this, 1243)->setEnabled(m_currentPage > 1);
    FindControl(this, 1244)->setEnabled(m_currentPage < m_pageCount);
}

void CStuInfoControlView::OpenFirstPage() {
    ReadControls();
    m_currentPage = 1;
    m_view = students::kViewAll;
    LoadPage();
    EnableEditButtons();
    ShowPageText();
    FindControl(this, 1243)->setEnabled(false);
    // The next button needs more rows than one page holds: with 50 per page, 50 rows leave it off
    // and 51 turn it on.
    FindControl(this, 1244)->setEnabled(m_pageSize < m_correctCount + m_errorCount);
    FindControl(this, 1239)->setEnabled(false);
}

// The view and page must be set before LoadPage, which reads both from the members. The page
// returns to 1 because a page number of the old view means nothing in the new one.
void CStuInfoControlView::OnView(int view) {
    ReadControls();
    m_view = view;
    m_currentPage = 1;
    LoadPage();
    EnableEditButtons();
    ShowPageText();
    FindControl(this, 1243)->setEnabled(false);
    const int rows = view == students::kViewAll       ? m_correctCount + m_errorCount
                     : view == students::kViewCorrect ? m_correctCount
                                                      : m_errorCount;
    FindControl(this, 1244)->setEnabled(m_pageSize < rows);
}

void CStuInfoControlView::OnPage(int delta) {
    ReadControls();
    // Keeps the page between 1 and the last known page count: on page 3 of 3, +1 stays at 3. The
    // inner max keeps the upper bound at 1 when there are no pages.
    m_currentPage = std::max(1, std::min(m_currentPage + delta, std::max(m_pageCount, 1)));
    LoadPage();
    ShowPageText();
    EnablePaging();
}

namespace {

// The checks of a typed student, asked while the dialog is still open so
// that a refused or unconfirmed entry stays in it: values that may not be
// stored, all fields empty (61416), and some empty (question 61417).
bool AcceptTypedStudent(const std::vector<CString>& typed) {
    const CString refused = students::RefusedValueText(typed);
    if (!refused.IsEmpty()) {
        AfxMessageBox(refused.GetString(), MB_OK);
        return false;
    }
    // Works on a copy because NormaliseStudentValues writes "NULL" into empty fields, and the open
    // dialog should keep showing them as typed.
    std::vector<CString> values = typed;
    const int nulls = students::NormaliseStudentValues(values);
    // All eight fields empty is refused outright. With three empty, for instance, the operator may
    // still confirm the entry.
    if (nulls == 8) {
        AfxMessageBox(61416);
        return false;
    }
    return nulls == 0 || AfxMessageBox(61417, kQuestion) == IDOK;
}

}  // namespace

// Repeats the dialog until the student is stored, the operator cancels or the database cannot be
// opened. `entry` lives outside the loop so that a refused insert brings the typed text back.
void CStuInfoControlView::OnAdd() {
    std::vector<CString> entry(8);
    for (;;) {
        CStuInfoModifyStuInfoDlg dlg(this);
        dlg.m_caption = LoadStringById(61415);
        dlg.m_values = entry;
        dlg.m_accept = AcceptTypedStudent;
        if (dlg.DoModal() != IDOK)
            return;
        entry = dlg.m_values;
        std::vector<CString> values = entry;
        students::NormaliseStudentValues(values);
        // The connection is opened only after the dialog has closed, so none is held while the
        // operator types.
        CMySQLOperation op = students::NewDatabaseTask();
        if (const int failed = students::OpenForEdits(op, Alias())) {
            AfxMessageBox(failed);
            return;
        }
        const bool stored = students::InsertStudent(op, values);
        op.close();
        if (stored)
            break;
        // The entry comes back in the dialog rather than being lost.
        AfxMessageBox(61418);
    }
    // The list shows the new student without another command.
    ReadControls();
    LoadPage();
    ShowPageText();
    // The new row may have started another page, so the next button is worked out again.
    EnablePaging();
}

// Takes the selected error rows one by one through the dialog and moves each accepted one to
// stu_info. One connection serves the whole loop.
void CStuInfoControlView::OnModify() {
    CStudentInfoListView* list = ListView();
    if (!list || m_view != students::kViewError)
        return;
    CMySQLOperation op = students::NewDatabaseTask();
    if (const int failed = students::OpenForEdits(op, Alias())) {
        AfxMessageBox(failed);
        return;
    }
    // Both lists are copied so that index r keeps pairing a row's cells with its id, whatever
    // OnGridClick does to the members meanwhile.
    const auto selected = list->m_selectedRows;
    const auto ids = list->m_selectedIds;
    bool moved = false;
    for (size_t r = 0; r < selected.size(); ++r) {
        const std::vector<CString>& cells = selected[r];
        CStuInfoModifyStuInfoDlg dlg(this);
        dlg.m_caption = LoadStringById(61419);
        // Cell 0 is the row heading, so value i comes from cell i + 1: value 0 is the name in cell
        // 1, value 7 the sex in cell 8.
        for (int i = 0; i < 8; ++i)
            dlg.m_values[i] = i + 1 < static_cast<int>(cells.size()) ? cells[i + 1] : CString();
        dlg.m_accept = AcceptTypedStudent;
        // Cancelling skips this row only; the dialog for the next selected row still opens.
        if (dlg.DoModal() != IDOK)
            continue;
        std::vector<CString> values = dlg.m_values;
        students::NormaliseStudentValues(values);
        if (const int failed = students::MoveErrorRow(op, ids[r], values))
            AfxMessageBox(failed);
        else
            moved = true;
    }
    op.close();
    // One reload after the loop shows all the moves together.
    if (moved) {
        ReadControls();
        LoadPage();
        ShowPageText();
        EnablePaging();
    }
}

void CStuInfoControlView::OnDelete() {
    CStudentInfoListView* list = ListView();
    if (!list || m_view == students::kViewAll)
        return;
    CMySQLOperation op = students::NewDatabaseTask();
    if (const int failed = students::OpenForEdits(op, Alias())) {
        AfxMessageBox(failed);
        return;
    }
    // By id: another student with the same admission number stays.
    const std::vector<CString> ids = list->m_selectedIds;
    // A row leaves the grid only after its database row was deleted, so a failed one stays
    // visible. Each failure gives its own message.
    for (const CString& id : ids) {
        if (students::DeleteStudentById(op, students::ViewTable(m_view), id))
            list->RemoveRowById(id);
        else
            AfxMessageBox(61391);
    }
    op.close();
    list->GetGrid()->Refresh();
}

// Deletes the rows now in the grid, by their ids. After a search those are the search results, not
// a page.
void CStuInfoControlView::OnClearPage() {
    CStudentInfoListView* list = ListView();
    if (!list || m_view == students::kViewAll)
        return;
    if (AfxMessageBox(39732, kQuestion) != IDOK)
        return;
    CMySQLOperation op = students::NewDatabaseTask();
    if (const int failed = students::OpenForEdits(op, Alias())) {
        AfxMessageBox(failed);
        return;
    }
    bool allDeleted = true;
    // The delete stands before && so that it runs for each id even after an earlier one failed;
    // the other order would stop at the first failure.
    for (const CString& id : list->m_rowIds)
        allDeleted = students::DeleteStudentById(op, students::ViewTable(m_view), id) && allDeleted;
    op.close();
    if (!allDeleted)
        AfxMessageBox(61391);
    // Reads the same page number again, so rows that followed the deleted ones move up into view.
    LoadPage();
}

// Empties the whole table behind the current view, not just the rows shown.
void CStuInfoControlView::OnClear() {
    if (m_view == students::kViewAll)
        return;
    if (AfxMessageBox(39733, kQuestion) != IDOK)
        return;
    CMySQLOperation op = students::NewDatabaseTask();
    if (const int failed = students::OpenForEdits(op, Alias())) {
        AfxMessageBox(failed);
        return;
    }
    const bool cleared = students::ClearViewTable(op, m_view);
    op.close();
    if (!cleared)
        AfxMessageBox(61391);
    LoadPage();
}

void CStuInfoControlView::OnSearch() {
    CStudentInfoListView* list = ListView();
    if (!list || m_view == students::kViewAll)
        return;
    CStuInfoSelectDlg dlg(students::NewDatabaseTask(), Alias(), this);
    if (dlg.DoModal() != IDOK)
        return;
    CMySQLOperation op = students::NewDatabaseTask();
    if (const int failed = students::OpenForEdits(op, Alias())) {
        AfxMessageBox(failed);
        return;
    }
    students::FieldRows rows;
    students::SearchStudents(op, m_view, dlg.m_condition, rows);
    op.close();
    // The red limit equals the row count n. The last grid row is n and red needs a row above the
    // limit, so search results are never red, even from the error table.
    list->ShowRows(rows, m_view != students::kViewError, 1, static_cast<int>(rows.size()));
}

CStudentInfoListView::CStudentInfoListView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent) {
    m_grid = new CGridCtrl(this);
    m_grid->SetEditable(false);
    m_grid->SetListMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // Selection can change by mouse or keyboard, so both signals are used. OnGridClick rebuilds
    // its lists from nothing, so running twice for one click does no harm.
    connect(m_grid, &QTableWidget::cellClicked, this, [this] { OnGridClick(); });
    connect(m_grid, &QTableWidget::itemSelectionChanged, this, [this] { OnGridClick(); });
}

// The grid layout comes first, then the control pane fills it through ShowRows. The control pane
// is expected at row 0, column 0 of the splitter.
void CStudentInfoListView::OnInitialUpdate() {
    ResetGrid();
    if (auto* control = FindPane<CStuInfoControlView>(this, 0, 0))
        control->OpenFirstPage();
}

void CStudentInfoListView::ResetGrid() {
    m_grid->DeleteAllItems();
    // Cleared together with the grid, because entry i must always describe grid row i + 1.
    m_rowIds.clear();
    m_grid->SetColumnCount(11);
    m_grid->SetRowCount(1);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    m_grid->SetRowHeight(0, 25);
    m_grid->SetColumnWidth(0, 40);
    for (int c = 1; c < 11; ++c)
        m_grid->SetColumnWidth(c, 110);
    for (int c = 0; c < 11; ++c)
        m_grid->SetItemText(0, c, LoadStringById(kHeaderTexts[c]));
    // Without parameters the grid keeps the background it has.
    if (CIdenParms* parms = shell_links::FetchIdenParms())
        m_grid->SetBkColor(RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
}

void CStudentInfoListView::AddRow(const std::vector<CString>& fields, int number, bool numbered,
                                  int colourLimit) {
    CString heading;
    if (numbered)
        heading.Format("%d", number);
    else if (!fields.empty())
        heading = fields[0];
    const int row = m_grid->InsertRow(heading);
    if (row < 0)
        return;
    // Added only after the grid accepted the row; otherwise later ids would be one row off.
    m_rowIds.push_back(fields.empty() ? CString() : fields[0]);
    // Grid rows count from 1, so a limit of 20 leaves rows 1 to 20 plain and reddens 21 onward. A
    // limit of 0 reddens every data row and a negative one none.
    const bool red = colourLimit >= 0 && colourLimit < row;
    for (int c = 1; c < 11; ++c) {
        m_grid->SetItemText(row, c, c < static_cast<int>(fields.size()) ? fields[c] : CString());
        m_grid->SetItemFormat(row, c, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        if (red)
            m_grid->SetItemFgColour(row, c, RGB(255, 0, 0));
    }
    m_grid->SetItemFormat(row, 0, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    m_grid->SetRowHeight(row, 25);
}

void CStudentInfoListView::ShowRows(const students::FieldRows& rows, bool numbered, int firstNumber,
                                    int redFrom) {
    ResetGrid();
    // Painting is held back until all rows are in, so a large page is drawn once.
    m_grid->setUpdatesEnabled(false);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Grid row i + 1 is red from data row redFrom on.
        AddRow(rows[i], firstNumber + static_cast<int>(i), numbered, redFrom);
    }
    m_grid->setUpdatesEnabled(true);
    // The old selection belongs to rows that are gone; left in place, its ids would reach the next
    // delete or modify.
    m_selectedRows.clear();
    m_selectedIds.clear();
}

void CStudentInfoListView::RemoveRowById(const CString& id) {
    // Index i is grid row i + 1, below the header. The grid row and its id are removed together to
    // keep that relation; an id not in the list changes nothing.
    for (int i = static_cast<int>(m_rowIds.size()) - 1; i >= 0; --i) {
        if (m_rowIds[i] == id) {
            // The selection kept for the next edit stays as it was.
            const QSignalBlocker blocker(m_grid);
            m_grid->DeleteRow(i + 1);
            m_rowIds.erase(m_rowIds.begin() + i);
            return;
        }
    }
}

void CStudentInfoListView::OnGridClick() {
    m_selectedRows.clear();
    m_selectedIds.clear();
    for (int row : m_grid->GetSelectedRows()) {
        // Skips the header and rows without an id. A row counts as selected only when its column 1
        // cell is, so another cell selected alone does not mark the row for edits.
        if (row < 1 || row > static_cast<int>(m_rowIds.size()) || !m_grid->IsCellSelected(row, 1))
            continue;
        std::vector<CString> cells;
        for (int c = 0; c < m_grid->GetColumnCount(); ++c)
            cells.push_back(m_grid->GetItemText(row, c));
        // Cells and id are added as a pair, which lets OnModify use one index for both lists.
        m_selectedRows.push_back(cells);
        m_selectedIds.push_back(m_rowIds[row - 1]);
    }
}
