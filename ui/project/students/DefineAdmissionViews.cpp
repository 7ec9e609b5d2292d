/*
 * Builds the two panes of the admission layout screen: a form with six digit positions and a grid
 * of per-centre counts. OnInitialUpdate reads the exam's digit count, which OnSubmit later needs
 * to validate the typed ranges. An accepted submit starts one worker thread that runs the layout
 * and posts its count lines to the grid pane, which the form finds through the enclosing splitter.
 * The worker's last act is to post OnFinished, which joins it and enables the buttons again. The
 * form and the worker share just the two atomics m_stop and m_running; the alias and ranges travel
 * as copies.
 */
#include "ui/project/students/DefineAdmissionViews.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "afx/stringtable.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "ui/project/students/StudentDatabase.h"
#include "ui/project/students/StudentSql.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ShellLinks.h"
#include "ui/shell/SplitterWnd.h"

namespace {

// Start and end edits alternate, so row r and side k sit at r * 2 + k: the end of the second range
// is index 3, id 1384. ShowMembers and ReadControls walk the same order, so a reordering here must
// be matched in both.
constexpr int kRangeIds[6] = {1381, 1382, 1383, 1384, 1385, 1386};

}  // namespace

CDefineAdmissionFormView::CDefineAdmissionFormView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent) {
    auto* grid = new QGridLayout;
    auto* digits = new QLineEdit(this);
    SetControlId(digits, 1379);
    digits->setReadOnly(true);
    grid->addWidget(new QLabel(ToQString(LoadStringById(39755)), this), 0, 0);
    grid->addWidget(digits, 0, 1);
    grid->addWidget(new QLabel(ToQString(LoadStringById(39759)), this), 1, 1);
    grid->addWidget(new QLabel(ToQString(LoadStringById(39760)), this), 1, 3);
    // Grid rows 0 and 1 hold the digit count and the column headings, hence r + 2. Column 1 + k *
    // 2 puts the start in column 1 and the end in column 3, leaving column 2 for the "~".
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(ToQString(LoadStringById(39756 + r)), this), r + 2, 0);
        for (int k = 0; k < 2; ++k) {
            auto* edit = new QLineEdit("0", this);
            SetControlId(edit, kRangeIds[r * 2 + k]);
            edit->setMaximumWidth(60);
            grid->addWidget(edit, r + 2, 1 + k * 2);
        }
        grid->addWidget(new QLabel("~", this), r + 2, 2);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(ToQString(LoadStringById(39754)), this));
    layout->addLayout(grid);
    const struct {
        int id;
        int text;
    } kButtons[] = {{1396, 39761}, {1397, 39762}, {1448, 39763}};
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(ToQString(LoadStringById(b.text)), this);
        SetControlId(button, b.id);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    connect(FindControl<QPushButton>(this, 1396), &QPushButton::clicked, this, [this] { OnSubmit(); });
    connect(FindControl<QPushButton>(this, 1397), &QPushButton::clicked, this, [this] { OnClear(); });
    // The stop button just raises the flag and returns; the other two buttons stay disabled until
    // OnFinished arrives from the worker.
    connect(FindControl<QPushButton>(this, 1448), &QPushButton::clicked, this, [this] { m_stop.store(1); });
}

// The worker uses m_stop and m_running through this object, so it must be joined before the
// members go. Destroying a std::thread that is still joinable would also terminate the program.
CDefineAdmissionFormView::~CDefineAdmissionFormView() {
    m_stop.store(1);
    WaitForLayout();
}

void CDefineAdmissionFormView::WaitForLayout() {
    // False before the first run and after an earlier join, so repeated calls from OnSubmit,
    // OnFinished and the destructor do no harm.
    if (m_worker.joinable())
        m_worker.join();
}

CString CDefineAdmissionFormView::Alias() const {
    // With no document, frame or current exam the alias comes back empty.
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    return frame && frame->m_currentExam ? frame->m_currentExam->GetOtherName() : CString();
}

CDefineAdmissionListView* CDefineAdmissionFormView::ListView() const {
    // Climbs from the form to the nearest splitter and takes its pane at row 0, column 1. The
    // result is null outside a splitter or when that pane is another kind of view, so callers have
    // to check it.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* splitter = qobject_cast<CSplitterWnd*>(w))
            return qobject_cast<CDefineAdmissionListView*>(splitter->GetPane(0, 1));
    return nullptr;
}

void CDefineAdmissionFormView::OnInitialUpdate() {
    int digits = 0;
    if (const int failed = students::ReadDigitCount(students::NewDatabaseTask(), Alias(), digits))
        AfxMessageBox(failed);
    // Assigned after a failed read too, so the default of 9 from the header does not outlive this
    // call.
    m_digitCount = digits;
    ShowMembers();
}

void CDefineAdmissionFormView::ShowMembers() {
    FindControl<QLineEdit>(this, 1379)->setText(QString::number(m_digitCount));
    const int values[6] = {m_ranges.centreStart, m_ranges.centreEnd,   m_ranges.roomStart,
                           m_ranges.roomEnd,     m_ranges.remarkStart, m_ranges.remarkEnd};
    for (int i = 0; i < 6; ++i)
        FindControl<QLineEdit>(this, kRangeIds[i])->setText(QString::number(values[i]));
}

void CDefineAdmissionFormView::ReadControls() {
    int values[6];
    // atoi reads leading digits and gives 0 for blank or non-numeric text: "12a" becomes 12.
    for (int i = 0; i < 6; ++i)
        values[i] = std::atoi(FindControl<QLineEdit>(this, kRangeIds[i])->text().toUtf8().constData());
    // Positional initialisation: it relies on AdmissionRanges declaring its members in the order
    // of kRangeIds.
    m_ranges = {values[0], values[1], values[2], values[3], values[4], values[5]};
}

void CDefineAdmissionFormView::OnSubmit() {
    ReadControls();
    // A non-zero answer is itself the id of the message to show. The refused numbers stay in
    // m_ranges and in the edits for correction.
    if (const int refused = students::ValidateAdmissionRanges(m_ranges, m_digitCount)) {
        AfxMessageBox(refused);
        return;
    }
    if (m_running.load())
        return;  // the button is disabled while a run goes on
    // A finished worker stays joinable until it is joined, and assigning a new thread over a
    // joinable one terminates the program.
    WaitForLayout();
    // Both flags are set before the thread starts, because the worker resets them when it ends;
    // set afterwards, they could overwrite the end of a very short run.
    m_stop.store(0);
    m_running.store(true);
    FindControl(this, 1396)->setEnabled(false);
    FindControl(this, 1397)->setEnabled(false);
    // Guarded pointers, because calls posted to the UI thread may run after either view has been
    // destroyed.
    QPointer<CDefineAdmissionListView> list(ListView());
    QPointer<CDefineAdmissionFormView> self(this);
    // Copied on the UI thread, so later edits or a change of exam do not affect a run under way.
    const CString alias = Alias();
    const students::AdmissionRanges ranges = m_ranges;
    m_worker = std::thread([this, self, list, alias, ranges] {
        const int result = students::RunAdmissionLayout(
            students::NewDatabaseTask(), alias, ranges, m_stop, [list](const students::CentreCount& line) {
                // The line is turned into strings here and captured by value, since `line` is just
                // a reference that may be gone when the UI thread runs the call.
                std::vector<CString> fields{line.school, line.centre, CString(std::to_string(line.rooms)),
                                            CString(std::to_string(line.students))};
                RunOnUiThread([list, fields] {
                    if (list)
                        list->AddRow(fields);
                });
            });
        // The flags are reset before the closing call is posted, so IsRunning is already false
        // when OnFinished runs.
        m_stop.store(1);
        m_running.store(false);
        RunOnUiThread([self, result] {
            if (self)
                self->OnFinished(result == 0 ? 183 : result);
        });
    });
    // Shows the numbers as parsed, so an entry of "12a" now reads 12.
    ShowMembers();
}

void CDefineAdmissionFormView::OnFinished(int messageId) {
    // The closing call is posted as the worker's last step, so this join waits for little more
    // than the thread's exit.
    WaitForLayout();
    FindControl(this, 1396)->setEnabled(true);
    FindControl(this, 1397)->setEnabled(true);
    AfxMessageBox(messageId);
}

void CDefineAdmissionFormView::OnClear() {
    // Without a list pane the database is still cleared.
    if (CDefineAdmissionListView* list = ListView())
        list->SetUp();
    // Say why when the exam database cannot be reached, never "done".
    CMySQLOperation probe = students::NewDatabaseTask();
    if (const int failed = students::OpenExamDatabase(probe, Alias())) {
        AfxMessageBox(failed);
        return;
    }
    probe.close();
    CMySQLOperation op = students::NewDatabaseTask();
    op.m_database.Empty();
    // Clearing counts as done when the call answers 1; other answers give message 105.
    AfxMessageBox(op.clear_stu_exam(Alias()) == 1 ? 183 : 105);
}

CDefineAdmissionListView::CDefineAdmissionListView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent) {
    m_grid = new CGridCtrl(this);
    m_grid->SetEditable(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
}

void CDefineAdmissionListView::OnInitialUpdate() {
    SetUp();
}

void CDefineAdmissionListView::SetUp() {
    m_grid->DeleteAllItems();
    m_grid->SetColumnCount(5);
    // The single row is the fixed heading row; AddRow derives its numbering from it.
    m_grid->SetRowCount(1);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    const int headers[5] = {162, 61428, 61429, 279, 280};
    const int widths[5] = {40, 100, 100, 100, 100};
    for (int c = 0; c < 5; ++c) {
        m_grid->SetItemText(0, c, LoadStringById(headers[c]));
        m_grid->SetColumnWidth(c, widths[c]);
    }
    m_grid->SetRowHeight(0, 25);
    // Without parameters the grid keeps the background it has.
    if (CIdenParms* parms = shell_links::FetchIdenParms())
        m_grid->SetBkColor(RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
}

void CDefineAdmissionListView::AddRow(const std::vector<CString>& fields) {
    CString number;
    // The row count includes the heading, so it equals the next serial number: 1 for the first
    // centre, 2 for the second.
    number.Format("%d", m_grid->GetRowCount());
    const int row = m_grid->InsertRow(number);
    if (row < 0)
        return;
    for (int c = 1; c < 5; ++c) {
        // Column 0 holds the number, so field c - 1 goes to column c. Missing fields leave blank
        // cells and a fifth field or later is ignored.
        m_grid->SetItemText(row, c, c - 1 < static_cast<int>(fields.size()) ? fields[c - 1] : CString());
        m_grid->SetItemFormat(row, c, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    m_grid->SetRowHeight(row, 25);
    m_grid->EnsureVisible(row, 0);
    m_grid->Refresh();
}
