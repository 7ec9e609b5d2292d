/*
 * Shows the subjects of the current exam as a tree of ticks, starts score calculations for the
 * ticked ones on worker threads and shows their rows as grids in tabs. A button handler reaches
 * StartRun, which gathers settings, alias and subjects on the UI thread and gives them to a new
 * thread together with a ViewSink. The sink carries pages, rows and progress back to the UI
 * thread, where the list view finds each page by its handle. A stop flag and a done flag per run
 * are the link between the view and its threads, and the view's destructor waits for those flags
 * before its widgets go. Clicking in the tree also loads private template copies, from which later
 * runs take their digit region names.
 */
#include "ui/results/ScoreViews.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "grid/GridCtrl.h"
#include "qtafx/colorref.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "ui/results/ResultPages.h"
#include "ui/results/ResultSql.h"
#include "ui/results/ScoreCore.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MyMFCTabCtrl.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/ShellLinks.h"
#include "ui/shell/SplitterWnd.h"
#include "ui/shell/ViewFactory.h"
#include "ui/template/TemplateXml.h"

using namespace results;

namespace {

constexpr int kRowHeight = 25;
constexpr unsigned kCellFormat = DT_CENTER | DT_WORDBREAK;

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

// Reads config.ini again at each call, so changed settings take effect with the next run or list
// query.
CMySQLOperation NewDatabaseTask() {
    CMySQLOperation op;
    op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
    // Every task selects the exam's database itself.
    op.m_database.Empty();
    return op;
}

}  // namespace

// ---------------------------------------------------------------------------
// CMyTreeCtrl

CMyTreeCtrl::CMyTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
}

// A null item counts as unticked. CollectCheckedSubjects relies on this when the tree is empty and
// has no root.
bool CMyTreeCtrl::IsChecked(const QTreeWidgetItem* item) {
    return item && item->checkState(0) == Qt::Checked;
}

void CMyTreeCtrl::SetChecked(QTreeWidgetItem* item, bool checked) {
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// Toggles the tick for a left click anywhere from the item's left edge onwards, not just on the
// box, then brings parent and children into line.
void CMyTreeCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    // Left of the item's text lies its expander: that only expands.
    if (!item || event->button() != Qt::LeftButton || pos.x() < visualItemRect(item).left()) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    setCurrentItem(item);
    const bool checked = !IsChecked(item);
    SetChecked(item, checked);
    // The parent stays ticked while at least one child is. With three subjects ticked, clearing
    // one or two leaves the root ticked; clearing the third clears the root too, and
    // CollectCheckedSubjects then returns nothing.
    if (QTreeWidgetItem* parentItem = item->parent()) {
        bool any = false;
        for (int i = 0; i < parentItem->childCount(); ++i)
            any = any || IsChecked(parentItem->child(i));
        SetChecked(parentItem, any);
    }
    // A click on the root passes its new state down to every subject.
    for (int i = 0; i < item->childCount(); ++i)
        SetChecked(item->child(i), checked);
    // Sent once all ticks are settled. The position is the one itemAt understands, so the receiver
    // can find the same item again.
    emit itemClickedAt(pos);
    QTreeWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------------------
// CObjectiveResultGridDlg

CObjectiveResultGridDlg::CObjectiveResultGridDlg(int kind, std::vector<CString> headers, QWidget* parent)
    : QWidget(parent), m_grid(new CGridCtrl(this)), m_kind(kind), m_headers(std::move(headers)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    SetControlId(m_grid, 1470);
    InitGrid();
}

// Leaves the grid with the header as its single row, so data rows begin at index 1, the numbering
// that ResultSink::SetCellText uses.
void CObjectiveResultGridDlg::InitGrid() {
    m_grid->DeleteAllItems();
    if (CIdenParms* parms = shell_links::FetchIdenParms())
        m_grid->SetBkColor(RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
    const PageLayout layout = MakePageLayout(m_kind, m_headers);
    const int columns = static_cast<int>(layout.titles.size());
    m_grid->SetRowCount(1);
    m_grid->SetColumnCount(columns);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    for (int c = 0; c < columns; ++c) {
        // A width of zero or less means the layout sets none, and the column keeps the width the
        // grid gave it.
        if (layout.widths[static_cast<size_t>(c)] > 0)
            m_grid->SetColumnWidth(c, layout.widths[static_cast<size_t>(c)]);
        m_grid->SetItemText(0, c, layout.titles[static_cast<size_t>(c)]);
        m_grid->SetItemFormat(0, c, kCellFormat);
    }
    m_grid->SetRowHeight(0, kRowHeight);
}

void CObjectiveResultGridDlg::AddRow(const std::vector<CString>& cells) {
    // The old row count is the index of the new row: with only the header present it is 1.
    const int row = m_grid->GetRowCount();
    m_grid->SetRowCount(row + 1);
    // Cells beyond the last column are dropped, and a short row leaves its remaining columns
    // untouched. Six cells in a grid of four columns fill columns 0 to 3.
    const int columns = std::min<int>(m_grid->GetColumnCount(), static_cast<int>(cells.size()));
    for (int c = 0; c < columns; ++c) {
        m_grid->SetItemText(row, c, cells[static_cast<size_t>(c)]);
        m_grid->SetItemFormat(row, c, kCellFormat);
    }
    m_grid->SetRowHeight(row, kRowHeight);
    // Scrolls to the end so that the newest row stays in view while a run fills the page.
    m_grid->verticalScrollBar()->setValue(m_grid->verticalScrollBar()->maximum());
}

// Positions outside the grid are ignored. Row 0 is allowed, so a run can rewrite a header after
// the page was opened.
void CObjectiveResultGridDlg::SetCellText(int row, int column, const CString& text) {
    if (row < 0 || row >= m_grid->GetRowCount() || column < 0 || column >= m_grid->GetColumnCount())
        return;
    m_grid->SetItemText(row, column, text);
    m_grid->SetItemFormat(row, column, kCellFormat);
    m_grid->Refresh();
}

// Copies the texts row by row with the header first, the form PageSnapshot expects. It reads the
// widget, so it belongs on the UI thread.
std::vector<std::vector<CString>> CObjectiveResultGridDlg::Cells() const {
    std::vector<std::vector<CString>> cells(static_cast<size_t>(m_grid->GetRowCount()));
    for (int r = 0; r < m_grid->GetRowCount(); ++r)
        for (int c = 0; c < m_grid->GetColumnCount(); ++c)
            cells[static_cast<size_t>(r)].push_back(m_grid->GetItemText(r, c));
    return cells;
}

// ---------------------------------------------------------------------------
// CObjectiveListFormView

CObjectiveListFormView::CObjectiveListFormView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent), m_tabs(new CMyMFCTabCtrl(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    SetControlId(m_tabs, 1);
    // The placeholder page until the first result.
    auto* placeholder = new CObjectiveResultGridDlg(kPageSubject, {}, m_tabs);
    m_tabs->addTab(placeholder, Text(61408));
}

void CObjectiveListFormView::OnInitialUpdate() {}

// Adds a page, brings it to the front and returns the handle by which a run addresses it from then
// on.
int CObjectiveListFormView::ShowResultGrid(int kind, const CString& caption,
                                           const std::vector<CString>& headers) {
    // The flag limits the removal to the first result. Later calls must not touch tab 0, which may
    // hold a result by then.
    if (!m_firstResultShown) {
        m_firstResultShown = true;
        // The placeholder, unless the operator closed it already.
        if (m_tabs->count() > 0) {
            QWidget* first = m_tabs->widget(0);
            m_tabs->removeTab(0);
            // Removing a tab does not destroy its widget in Qt, so the placeholder has to be
            // deleted here.
            delete first;
        }
    }
    auto* page = new CObjectiveResultGridDlg(kind, headers, m_tabs);
    m_tabs->addTab(page, ToQString(caption));
    m_tabs->setCurrentWidget(page);
    // Handles count upwards and do not depend on tab positions, so rows still queued for a page
    // reach the right one after tabs were closed or added.
    const int handle = m_nextHandle++;
    m_pages[handle] = page;
    return handle;
}

// Returns null for an unknown handle, such as the -1 of a page that could not be opened. The sink
// then drops the row or cell.
CObjectiveResultGridDlg* CObjectiveListFormView::Page(int handle) const {
    const auto it = m_pages.find(handle);
    return it == m_pages.end() ? nullptr : it->second.data();
}

CObjectiveResultGridDlg* CObjectiveListFormView::ActivePage() const {
    return qobject_cast<CObjectiveResultGridDlg*>(m_tabs->currentWidget());
}

// Empty when no tab is left, because the current index is then -1.
CString CObjectiveListFormView::ActiveCaption() const {
    const int index = m_tabs->currentIndex();
    return index < 0 ? CString() : FromQString(m_tabs->tabText(index));
}

// ---------------------------------------------------------------------------
// The sink of a run: pages and cells reach the list view on the UI thread.

namespace {

// Called from a worker thread. The widgets are held by QPointer, which turns null when they are
// deleted, and the test for null is made inside the code that runs on the UI thread, where the
// deletion happens too.
class ViewSink : public ResultSink {
public:
    ViewSink(CObjectiveListFormView* list, QProgressBar* progress) : m_list(list), m_progress(progress) {}

    int OpenPage(int kind, const CString& caption, const std::vector<CString>& headers) override {
        int handle = -1;
        // Capturing by reference works only because this call waits: the worker's stack, with
        // handle and the arguments, stays in place until the UI thread has finished. The queued
        // calls below must capture copies instead.
        RunOnUiThreadBlocking([&] {
            if (m_list)
                handle = m_list->ShowResultGrid(kind, caption, headers);
        });
        return handle;
    }
    void AddRow(int page, std::vector<CString> cells) override {
        // The cells are moved into the queued call, since the run goes on at once and its own row
        // may be gone before the UI thread gets to it.
        RunOnUiThread([list = m_list, page, cells = std::move(cells)] {
            if (list)
                if (CObjectiveResultGridDlg* p = list->Page(page))
                    p->AddRow(cells);
        });
    }
    void SetCellText(int page, int row, int column, const CString& text) override {
        RunOnUiThread([list = m_list, page, row, column, text] {
            if (list)
                if (CObjectiveResultGridDlg* p = list->Page(page))
                    p->SetCellText(row, column, text);
        });
    }
    void SetProgressRange(int lower, int upper) override { SetProgressRangeLater(m_progress, lower, upper); }
    void SetProgressPos(int position) override { SetProgressPosLater(m_progress, position); }
    void ShowMessage(const CString& text) override { AfxMessageBox(text.GetString()); }

private:
    QPointer<CObjectiveListFormView> m_list;
    QPointer<QProgressBar> m_progress;
};

}  // namespace

// ---------------------------------------------------------------------------
// CObjectiveResultFormView

struct CObjectiveResultFormView::LoadedSubject {
    CCourse course;
    // Runs whenever an entry of m_loaded is erased or replaced, and when an import fails. The
    // images are released while the course still has its content; clear_mem comes after.
    ~LoadedSubject() {
        ReleaseTemplateImages(&course);
        course.clear_mem();
    }
};

CObjectiveResultFormView::CObjectiveResultFormView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_tree = new CMyTreeCtrl(this);
    SetControlId(m_tree, 1328);
    layout->addWidget(m_tree, 0, 0, 1, 2);
    m_progress = new QProgressBar(this);
    SetControlId(m_progress, 1478);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress, 1, 0, 1, 2);
    // One line per button: control id, text id, grid row, column, columns covered, and whether it
    // starts hidden. The last entry sits in row 8 across both columns and starts hidden.
    const struct {
        int id, text, row, column, span;
        bool hidden;
    } kButtons[] = {{1330, 38000, 2, 0, 1, false}, {1336, 38001, 2, 1, 1, false},
                    {1334, 38002, 3, 0, 1, false}, {1335, 38003, 3, 1, 1, false},
                    {1333, 38004, 4, 0, 1, false}, {1332, 38005, 4, 1, 1, true},
                    {1548, 38006, 8, 0, 2, true}};
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(Text(b.text), this);
        SetControlId(button, b.id);
        layout->addWidget(button, b.row, b.column, 1, b.span);
        button->setHidden(b.hidden);
    }
    auto* edit = new QLineEdit(this);
    SetControlId(edit, 1480);
    edit->hide();
    layout->addWidget(edit, 5, 0, 1, 2);
    m_schools = new QComboBox(this);
    SetControlId(m_schools, 1483);
    m_classes = new QComboBox(this);
    SetControlId(m_classes, 1484);
    for (QComboBox* box : {m_schools, m_classes}) {
        box->hide();
        box->setEnabled(false);
    }
    layout->addWidget(m_schools, 6, 0, 1, 2);
    layout->addWidget(m_classes, 7, 0, 1, 2);
    // The tree's row takes all spare height, so the controls below it keep their size.
    layout->setRowStretch(0, 1);

    // Finds a button by its control id, so the ids must have been set by the loop above before
    // this is used.
    auto on = [this](int id, void (CObjectiveResultFormView::*fn)()) {
        connect(FindControl<QPushButton>(this, id), &QPushButton::clicked, this, fn);
    };
    on(1330, &CObjectiveResultFormView::OnTotalScore);
    on(1336, &CObjectiveResultFormView::OnSubjectScore);
    on(1334, &CObjectiveResultFormView::OnCorrectRate);
    on(1335, &CObjectiveResultFormView::OnStopThread);
    on(1333, &CObjectiveResultFormView::OnExportCurrent);
    on(1548, &CObjectiveResultFormView::OnExportLottery);
    connect(m_tree, &CMyTreeCtrl::itemClickedAt, this, &CObjectiveResultFormView::OnSubjectTreeClicked);
    connect(m_schools, &QComboBox::currentIndexChanged, this, &CObjectiveResultFormView::OnSchoolChanged);
    // The dialog returns an empty string on cancel, which OnExportLottery takes as the sign to
    // stop.
    m_chooseFolder = [this] { return FromQString(QFileDialog::getExistingDirectory(this, Text(61382))); };
}

CObjectiveResultFormView::~CObjectiveResultFormView() {
    // Every run is told to stop before any is waited for, so they wind down side by side. Joining
    // straight away could hang: a run blocked in OpenPage needs this thread to answer it.
    for (Run& run : m_runs)
        run.stop->store(true);
    // A run may be waiting for the UI thread (its page, a message): serve it
    // until every run has ended.
    while (ActiveRuns() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Destroying a std::thread that is still joinable ends the program, so each is joined before
    // m_runs goes. Setting done is the last step of a thread's body, so the joins hardly wait.
    for (Run& run : m_runs)
        if (run.thread.joinable())
            run.thread.join();
}

void CObjectiveResultFormView::OnInitialUpdate() {
    FillSubjectTree();
    FillSchoolList();
}

// Empty when there is no document, main frame or current exam.
CString CObjectiveResultFormView::Alias() const {
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    return frame && frame->m_currentExam ? frame->m_currentExam->GetOtherName() : CString();
}

void CObjectiveResultFormView::FillSubjectTree() {
    m_tree->clear();
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    CExamination* exam = frame ? frame->m_currentExam : nullptr;
    if (!exam)
        return;
    auto* root = new QTreeWidgetItem(m_tree, QStringList(ToQString(exam->GetName())));
    // Ticks are changed by mousePressEvent alone. With this flag left on, Qt would handle a click
    // on the box as well and flip the tick back.
    root->setFlags(root->flags() & ~Qt::ItemIsUserCheckable);
    CMyTreeCtrl::SetChecked(root, true);
    for (int i = 0; i < exam->size(); ++i) {
        // Only courses whose template flag is 1 are listed, so no other can be chosen for a run.
        // Each starts ticked.
        auto* course = dynamic_cast<CCourse*>(exam->item(i));
        if (!course || course->GetIsHaveTemplate() != 1)
            continue;
        auto* item = new QTreeWidgetItem(root, QStringList(ToQString(course->GetName())));
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        CMyTreeCtrl::SetChecked(item, true);
    }
    root->setExpanded(true);
}

void CObjectiveResultFormView::FillSchoolList() {
    // Without the blocker, adding the first school entry would call OnSchoolChanged, which puts
    // its own first entry into the class list, and the addItem further down would then add it a
    // second time.
    const QSignalBlocker blocker(m_schools);
    m_schools->clear();
    m_classes->clear();
    m_schoolNames = ReadDistinct(NewDatabaseTask(), Alias(), "stu_school", CString(), CString());
    m_schools->addItem(Text(38007));
    for (const CString& school : m_schoolNames)
        m_schools->addItem(ToQString(school));
    m_schools->setCurrentIndex(0);
    m_classes->addItem(Text(38007));
    m_classes->setCurrentIndex(0);
}

void CObjectiveResultFormView::OnSchoolChanged(int index) {
    m_classes->clear();
    m_classes->addItem(Text(38007));
    // Entry 0 stands for no particular school, so the names are shifted by one: index 3 is
    // m_schoolNames[2]. Index 0, or -1 for an empty box, leaves the class list with just its first
    // entry.
    if (index > 0 && index <= static_cast<int>(m_schoolNames.size())) {
        for (const CString& name : ReadDistinct(NewDatabaseTask(), Alias(), "stu_class", "stu_school",
                                                m_schoolNames[static_cast<size_t>(index - 1)]))
            m_classes->addItem(ToQString(name));
    }
    m_classes->setCurrentIndex(0);
}

// Returns names in tree order. An unticked root yields an empty list whatever the subjects below
// it show.
std::vector<CString> CObjectiveResultFormView::CollectCheckedSubjects() const {
    std::vector<CString> names;
    QTreeWidgetItem* root = m_tree->topLevelItem(0);
    if (!CMyTreeCtrl::IsChecked(root))
        return names;
    for (int i = 0; i < root->childCount(); ++i) {
        if (CMyTreeCtrl::IsChecked(root->child(i)))
            names.push_back(FromQString(root->child(i)->text(0)));
    }
    return names;
}

// Copies everything a run needs out of the exam's nodes while on the UI thread, so the worker does
// not have to read them. A name the exam does not resolve is still passed on, with found left
// false.
std::vector<ChosenSubject> CObjectiveResultFormView::ChosenSubjects() {
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    CElement* exam = frame ? frame->m_currentExam : nullptr;
    std::vector<ChosenSubject> chosen;
    for (const CString& name : CollectCheckedSubjects()) {
        ChosenSubject subject;
        subject.name = name;
        if (CCourse* course = FindChosenSubject(exam, name)) {
            subject.found = true;
            subject.otherName = course->GetOtherName();
            subject.typeOtherName = course->GetTypeOtherName();
        }
        // Score-digit regions of this screen's own copy of the first template.
        if (const auto loaded = m_loaded.find(name); loaded != m_loaded.end()) {
            if (CElement* tpl = loaded->second->course.item(0)) {
                for (int p = 0; p < tpl->size(); ++p) {
                    CElement* page = tpl->item(p);
                    for (int r = 0; page && r < page->size(); ++r) {
                        const auto* lump = dynamic_cast<CLump*>(page->item(r));
                        if (lump && lump->GetType() == 613)
                            subject.digitRegionNames.push_back(lump->GetName());
                    }
                }
            }
        }
        chosen.push_back(std::move(subject));
    }
    return chosen;
}

// Climbs to the nearest enclosing splitter and takes its pane in row 0, column 1. The result is
// null without a splitter or when that pane holds another kind of view, and callers must allow for
// that.
CObjectiveListFormView* CObjectiveResultFormView::ListView() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* splitter = qobject_cast<CSplitterWnd*>(w))
            return qobject_cast<CObjectiveListFormView*>(splitter->GetPane(0, 1));
    return nullptr;
}

void CObjectiveResultFormView::ReapRuns() {
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        // A finished run is joined and removed unless it is the latest, which stays as the last
        // element that OnStopThread addresses. With A finished, B running and C finished, only A
        // goes.
        if (it->done->load() && it != m_runs.end() - 1) {
            if (it->thread.joinable())
                it->thread.join();
            it = m_runs.erase(it);
        } else {
            ++it;
        }
    }
}

// Must be called on the UI thread, since it reads the tree and the exam. It does not stop earlier
// runs, so several can be active at once.
void CObjectiveResultFormView::StartRun(RunBody body) {
    ReapRuns();
    RunInput input;
    input.task = NewDatabaseTask();
    input.db = Alias();
    input.subjects = ChosenSubjects();
    // The flags are shared by the Run entry and the thread, so they stay valid when m_runs grows
    // and moves its entries.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    input.stop = stop;
    auto sink = std::make_shared<ViewSink>(ListView(), m_progress);
    Run run{stop, done, {}};
    // StartRun returns while the thread is working, so the thread owns its input, body and sink
    // instead of referring to locals.
    run.thread = std::thread([input = std::move(input), sink, done, body = std::move(body)] {
        body(input, *sink);
        // Set only after the body has returned, so a run counted as ended makes no more calls to
        // its sink.
        done->store(true);
    });
    m_runs.push_back(std::move(run));
}

void CObjectiveResultFormView::OnTotalScore() {
    StartRun([](const RunInput& in, ResultSink& sink) { TotalScoreRun(in, sink); });
}

void CObjectiveResultFormView::OnSubjectScore() {
    StartRun([](const RunInput& in, ResultSink& sink) { SubjectScoreRun(in, sink); });
}

void CObjectiveResultFormView::OnCorrectRate() {
    StartRun([](const RunInput& in, ResultSink& sink) { CorrectRateRun(in, sink); });
}

// Reaches only the run started last; earlier ones go on. The flag is a request that takes effect
// when the run next looks at it.
void CObjectiveResultFormView::OnStopThread() {
    if (!m_runs.empty())
        m_runs.back().stop->store(true);
}

int CObjectiveResultFormView::ActiveRuns() const {
    int count = 0;
    for (const Run& run : m_runs)
        count += run.done->load() ? 0 : 1;
    return count;
}

// Events must be processed while waiting, because a run may need the UI thread to open its page.
// Returns false when the time is up and a run is still active.
bool CObjectiveResultFormView::WaitForRuns(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (ActiveRuns() > 0 && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Queued fills of runs that just ended.
    QCoreApplication::processEvents();
    return ActiveRuns() == 0;
}

void CObjectiveResultFormView::OnExportCurrent() {
    CObjectiveListFormView* list = ListView();
    CObjectiveResultGridDlg* page = list ? list->ActivePage() : nullptr;
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    if (!page || !frame || !frame->m_currentExam)
        return;
    // Caption and cells are taken from the tab in front, so the export holds what is on screen at
    // that moment, including a page a run is still filling.
    const PageSnapshot snapshot{list->ActiveCaption(), page->Cells()};
    CString error;
    const CString path = ExportPage(snapshot, frame->m_currentExam->GetCutPath(), Alias(), error);
    // An empty path means the export failed. The reason in error takes the place of %s in the
    // message, and m_lastExportPath keeps its previous value.
    if (path.IsEmpty()) {
        CString text = LoadStringById(38013);
        text.Replace("%s", error.GetString());
        AfxMessageBox(text.GetString());
        return;
    }
    m_lastExportPath = path;
    // The interface language's "exported to", then the workbook's path.
    CString text = LoadStringById(291);
    // Trimmed so that exactly one space stands between the text and the path.
    text.Trim();
    AfxMessageBox((text + " " + path).GetString());
}

void CObjectiveResultFormView::OnExportLottery() {
    const CString folder = m_chooseFolder ? m_chooseFolder() : CString();
    if (folder.IsEmpty())
        return;  // cancelled: nothing is written
    CObjectiveListFormView* list = ListView();
    CObjectiveResultGridDlg* page = list ? list->ActivePage() : nullptr;
    // The page is copied here because the worker must not read widgets. With no page in front the
    // run still starts, with an empty caption and no cells.
    PageSnapshot snapshot;
    if (page)
        snapshot = {list->ActiveCaption(), page->Cells()};
    StartRun([snapshot, folder](const RunInput& in, ResultSink& sink) {
        LotteryExportRun(in, snapshot, folder, sink);
    });
}

void CObjectiveResultFormView::OnSubjectTreeClicked(QPoint pos) {
    QTreeWidgetItem* item = m_tree->itemAt(pos);
    if (!item)
        return;
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    CExamination* exam = frame ? frame->m_currentExam : nullptr;
    if (!exam)
        return;
    std::vector<CString> names;
    // A click on a subject loads that one; a click on the root, which has no parent, loads every
    // subject in the tree.
    if (item->parent()) {
        names.push_back(FromQString(item->text(0)));
    } else {
        for (int i = 0; i < item->childCount(); ++i)
            names.push_back(FromQString(item->child(i)->text(0)));
    }
    for (const CString& name : names) {
        CCourse* course = FindChosenSubject(exam, name);
        if (!course)
            continue;
        // The screen reads its own copy; the exam's nodes stay untouched.
        m_loaded.erase(name);
        // The old copy is already gone at this point, so a failed import leaves the subject
        // without an entry instead of with outdated regions.
        auto loaded = std::make_unique<LoadedSubject>();
        loaded->course.SetName(course->GetName());
        // Any result other than 1 is reported, the half-built copy is destroyed, and the loop goes
        // on with the next subject.
        if (ImportTemplateXml(&loaded->course, course->GetTemplatePath()) != 1) {
            AfxMessageBox(61376);
            continue;
        }
        m_loaded[name] = std::move(loaded);
    }
}

void SetProgressRangeLater(QPointer<QProgressBar> bar, int lower, int upper) {
    RunOnUiThread([bar, lower, upper] {
        // An upper limit below the lower one is raised to it: 0 and -1 become 0 to 0, which Qt
        // shows as a busy bar without steps.
        if (bar)
            bar->setRange(lower, std::max(lower, upper));
    });
}

void SetProgressPosLater(QPointer<QProgressBar> bar, int position) {
    RunOnUiThread([bar, position] {
        if (bar)
            bar->setValue(position);
    });
}

// Ties each class name to a function that builds the view, so it has to be called before a view is
// requested by one of these names.
void RegisterResultViews() {
    RegisterViewClass("CObjectiveResultFormView", [](CKarveloUIDoc* d, QWidget* p) -> CView* {
        return new CObjectiveResultFormView(d, p);
    });
    RegisterViewClass("CObjectiveListFormView", [](CKarveloUIDoc* d, QWidget* p) -> CView* {
        return new CObjectiveListFormView(d, p);
    });
}
