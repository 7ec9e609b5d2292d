/*
 * Builds the panes of three screens (the result search, the image search and the head count) and
 * runs their long database work off the UI thread. A form gathers its inputs on the UI thread,
 * hands copies to a worker through its QueryRunSet, and the worker posts results back as closures
 * that check a QPointer before touching a widget. Forms do not hold their list panes: they look
 * them up in the shared CChildFrame when needed and carry on without them if none is found.
 * Controls are addressed by numeric id through SetControlId and FindControl. Lists are filled by
 * position, so combo, tree and column indexes must stay in step with the vectors behind them.
 */
#include "ui/results/queries/QueryViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

#include "afx/module.h"
#include "afx/profile.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "qtafx/colorref.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/ShellLinks.h"
#include "ui/shell/ViewFactory.h"
#include "ui/template/TemplateXml.h"

using namespace queries;

namespace {

constexpr int kRowHeight = 25;
constexpr int kTextSearching = 39991;
constexpr unsigned kCellFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

// Reads config.ini afresh at each call, so a changed setting applies from the next query on. The
// database name read with it is dropped; the functions this task goes to take the exam alias as a
// separate argument.
CMySQLOperation NewDatabaseTask() {
    CMySQLOperation op;
    op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
    op.m_database.Empty();
    return op;
}

// Gives the button its id before returning it, because the forms later find it by that id to
// connect or enable it. The returned pointer lets a constructor disable it in the same statement.
QPushButton* AddButton(QWidget* owner, QGridLayout* layout, int id, int text, int row, int column,
                       int span = 1) {
    auto* button = new QPushButton(Text(text), owner);
    SetControlId(button, id);
    layout->addWidget(button, row, column, 1, span);
    return button;
}

// Leaves the grid with its header row alone. `widths` is indexed with the positions of `headers`,
// so it must be at least as long. The row count of 1 matters to the callers that append:
// GetRowCount() is then both the index of the next row and its 1-based number.
void PrepareGrid(CGridCtrl* grid, const std::vector<int>& headers, const std::vector<int>& widths) {
    grid->DeleteAllItems();
    // Without the parameters the grid keeps the background it had.
    if (CIdenParms* parms = shell_links::FetchIdenParms())
        grid->SetBkColor(RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
    grid->SetRowCount(1);
    grid->SetColumnCount(static_cast<int>(headers.size()));
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    for (size_t c = 0; c < headers.size(); ++c) {
        grid->SetColumnWidth(static_cast<int>(c), widths[c]);
        grid->SetItemText(0, static_cast<int>(c), LoadStringById(headers[c]));
        grid->SetItemFormat(0, static_cast<int>(c), kCellFormat);
    }
    grid->SetRowHeight(0, kRowHeight);
}

// The row is added before its cells are set, so the index taken from the old row count is valid.
// Cells beyond the last column are dropped, and columns beyond the last cell stay without text:
// three cells in a five-column grid fill columns 0 to 2.
void AppendGridRow(CGridCtrl* grid, const std::vector<CString>& cells) {
    const int row = grid->GetRowCount();
    grid->SetRowCount(row + 1);
    for (int c = 0; c < grid->GetColumnCount() && c < static_cast<int>(cells.size()); ++c) {
        grid->SetItemText(row, c, cells[static_cast<size_t>(c)]);
        grid->SetItemFormat(row, c, kCellFormat);
    }
    grid->SetRowHeight(row, kRowHeight);
    grid->Refresh();
}

// Climbs from the parent of `w`, not from `w` itself, and gives null for a null widget or one that
// sits in no CChildFrame.
CChildFrame* FrameOf(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* frame = qobject_cast<CChildFrame*>(p))
            return frame;
    return nullptr;
}

// The first view of type T in the same frame, or null. The search is made anew at each call, so
// callers hold no pointer to a pane that may have been closed meanwhile; they must test the
// result.
template <class T>
T* SiblingView(const QWidget* w) {
    if (CChildFrame* frame = FrameOf(w))
        for (CView* view : frame->GetViews())
            if (auto* t = dynamic_cast<T*>(view))
                return t;
    return nullptr;
}

// Status line and progress bar of a form, reached through the UI thread.
class FormSink : public QuerySink {
public:
    FormSink(QLabel* status, QProgressBar* progress) : m_status(status), m_progress(progress) {}
    void SetStatus(const CString& text) override {
        // The closure takes its own copy of the QPointer and tests it on the UI thread, where
        // widgets are deleted. A status that arrives after the form has gone is dropped instead of
        // writing to a dead label.
        RunOnUiThread([label = m_status, text] {
            if (label)
                label->setText(ToQString(text));
        });
    }
    void SetProgressRange(int lower, int upper) override { SetProgressRangeLater(m_progress, lower, upper); }
    void SetProgressPos(int position) override { SetProgressPosLater(m_progress, position); }
    void ShowMessage(const CString& text) override { AfxMessageBox(text.GetString()); }

private:
    // QPointer because a worker's sink can outlive these widgets: each turns null when its widget
    // is destroyed.
    QPointer<QLabel> m_status;
    QPointer<QProgressBar> m_progress;
};

}  // namespace

// ---------------------------------------------------------------------------
// QueryRunSet

QueryRunSet::~QueryRunSet() {
    // A run may wait for the UI thread (a message box, a fill): serve it.
    while (Active() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // By now all done flags are set, and setting the flag is the last step of a thread's body, so
    // these joins do not wait on work that needs the UI thread. Joining is still required:
    // destroying a joinable std::thread ends the program.
    for (Run& run : m_runs)
        if (run.thread.joinable())
            run.thread.join();
}

// Runs `body` on a new thread, after clearing away the runs that have ended, so the list does not
// grow with every search. Earlier runs still at work are left alone, and several can be active at
// once. `body` must own or share what it uses, since the caller returns at once.
void QueryRunSet::Start(std::function<void()> body) {
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if (it->done->load()) {
            // The join comes before the erase, as erasing a joinable std::thread would call
            // std::terminate. It returns almost at once, because the flag was already set.
            it->thread.join();
            it = m_runs.erase(it);
        } else {
            ++it;
        }
    }
    // Shared between the list entry and the thread, so the flag stays valid for the thread however
    // the entry is moved or erased.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Run run{done, {}};
    run.thread = std::thread([done, body = std::move(body)] {
        body();
        done->store(true);
    });
    m_runs.push_back(std::move(run));
}

// Counts by flag, not by thread: a finished run stays in the list until the next Start but adds 0
// here. With three entries of which two are done, the result is 1.
int QueryRunSet::Active() const {
    int n = 0;
    for (const Run& run : m_runs)
        n += run.done->load() ? 0 : 1;
    return n;
}

// Keeps the event loop turning while it waits, so a run blocked on the UI thread can finish. True
// when no run is left, false when `ms` passed first; in that case the runs go on.
bool QueryRunSet::Wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (Active() > 0 && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more pass after the loop, so closures a run posted just before it ended are delivered
    // before the caller looks at the screen.
    QCoreApplication::processEvents();
    return Active() == 0;
}

// ---------------------------------------------------------------------------
// CFindCharListView

CFindCharListView::CFindCharListView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent), m_grid(new CGridCtrl(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    m_grid->SetEditable(false);
    m_grid->SetListMode(true);
    ResetGrid();
}

void CFindCharListView::ResetGrid() {
    PrepareGrid(m_grid, {162, 145, 61220, 61434, 61435}, {40, 100, 50, 500, 50});
}

// Splits a comma-separated row into cells. The text "7,A12,,x" gives "7" and "A12" and stops at
// the empty third piece, so "x" is not shown. An empty text still appends a row, with no cell
// text.
void CFindCharListView::AddRow(const CString& text) {
    std::vector<CString> cells;
    // Pieces up to the first empty one, as the row text is laid out.
    const std::string& s = text.str();
    size_t start = 0;
    while (start < s.size()) {
        // Without a further comma find() returns npos, which min() turns into the end of the text,
        // so the last piece is taken too. `start` then becomes size + 1 and ends the loop.
        const size_t end = std::min(s.find(',', start), s.size());
        if (end == start)
            break;
        cells.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    AppendGridRow(m_grid, cells);
}

// ---------------------------------------------------------------------------
// CFindCharFormView

struct CFindCharFormView::LoadedSubject {
    CCourse course;
    CutLayout layout;
    ~LoadedSubject() {
        ReleaseTemplateImages(&course);
        course.clear_mem();
    }
};

// Lays out the form and wires it. The buttons that need a subject start disabled:
// OnSubjectTreeClick switches on those that work on the whole table, and OnSearchDone those that
// need found rows.
CFindCharFormView::CFindCharFormView(CKarveloUIDoc* document, QWidget* parent) : CView(document, parent) {
    auto* layout = new QGridLayout(this);
    m_subjectTree = new QTreeWidget(this);
    m_subjectTree->setHeaderHidden(true);
    SetControlId(m_subjectTree, 1110);
    layout->addWidget(m_subjectTree, 0, 0, 1, 2);
    m_subjectName = new QLineEdit(this);
    m_subjectName->setReadOnly(true);
    SetControlId(m_subjectName, 1131);
    layout->addWidget(m_subjectName, 1, 0, 1, 2);

    auto* search = new QGroupBox(Text(38710), this);
    auto* sl = new QGridLayout(search);
    m_centreCombo = new QComboBox(search);
    m_roomCombo = new QComboBox(search);
    m_statusCombo = new QComboBox(search);
    const int comboIds[] = {1483, 1484, 1485};
    const int labels[] = {38711, 38712, 38713};
    QComboBox* combos[] = {m_centreCombo, m_roomCombo, m_statusCombo};
    for (int i = 0; i < 3; ++i) {
        sl->addWidget(new QLabel(Text(labels[i]), search), i, 0);
        SetControlId(combos[i], comboIds[i]);
        combos[i]->setEnabled(false);
        sl->addWidget(combos[i], i, 1);
    }
    AddButton(search, sl, 1334, 38710, 3, 0, 2)->setEnabled(false);
    layout->addWidget(search, 2, 0, 1, 2);

    auto* display = new QGroupBox(Text(38714), this);
    auto* dl = new QGridLayout(display);
    dl->addWidget(new QLabel(Text(38729), display), 0, 0);
    m_pageSizeEdit = new QLineEdit("30", display);
    // The range lets zero and negative sizes through, so the paging code has to cope with them:
    // ShowCurrentPage keeps the next-page button off unless the size is above 0.
    m_pageSizeEdit->setValidator(new QIntValidator(-100000, 100000, m_pageSizeEdit));
    SetControlId(m_pageSizeEdit, 1510);
    dl->addWidget(m_pageSizeEdit, 0, 1);
    dl->addWidget(new QLabel("/", display), 0, 2);
    m_foundCountEdit = new QLineEdit("0", display);
    m_foundCountEdit->setReadOnly(true);
    SetControlId(m_foundCountEdit, 1699);
    dl->addWidget(m_foundCountEdit, 0, 3);
    AddButton(display, dl, 1488, 38715, 1, 0, 2)->setEnabled(false);
    AddButton(display, dl, 1489, 38716, 1, 2, 2)->setEnabled(false);
    layout->addWidget(display, 3, 0, 1, 2);

    auto* strings = new QGroupBox(Text(38717), this);
    auto* gl = new QGridLayout(strings);
    AddButton(strings, gl, 1336, 38718, 0, 0)->setEnabled(false);
    AddButton(strings, gl, 1340, 38719, 0, 1)->setEnabled(false);
    AddButton(strings, gl, 1343, 38720, 1, 0)->setEnabled(false);
    AddButton(strings, gl, 1344, 38721, 1, 1)->setEnabled(false);
    AddButton(strings, gl, 1335, 38720, 2, 0)->setEnabled(false);
    AddButton(strings, gl, 1339, 38721, 2, 1)->setEnabled(false);
    // One row of the two export pairs, which carry the same texts: the
    // Traditional screen exports one column per question, the others the
    // answer string.
    const bool perQuestionRow = GetUiLanguage() == kLangTraditional;
    for (int id : {1343, 1344})
        FindControl<QPushButton>(strings, id)->setVisible(perQuestionRow);
    for (int id : {1335, 1339})
        FindControl<QPushButton>(strings, id)->setVisible(!perQuestionRow);
    layout->addWidget(strings, 4, 0, 1, 2);

    auto* images = new QGroupBox(Text(38722), this);
    auto* il = new QGridLayout(images);
    AddButton(images, il, 1337, 38723, 0, 0)->setEnabled(false);
    AddButton(images, il, 1504, 38724, 0, 1)->setEnabled(false);
    QPushButton* backup = AddButton(images, il, 1338, 38725, 1, 0);
    backup->setEnabled(false);
    backup->hide();
    layout->addWidget(images, 5, 0, 1, 2);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    SetControlId(m_progress, 1506);
    layout->addWidget(m_progress, 6, 0, 1, 2);
    m_statusText = new QLabel(this);
    SetControlId(m_statusText, 1507);
    layout->addWidget(m_statusText, 7, 0, 1, 2);

    auto* cut = new QGroupBox(Text(38726), this);
    auto* cl = new QGridLayout(cut);
    AddButton(cut, cl, 1492, 38727, 0, 0)->setEnabled(false);
    AddButton(cut, cl, 1546, 38728, 1, 0)->setEnabled(false);
    layout->addWidget(cut, 8, 0, 1, 2);
    layout->setRowStretch(0, 1);

    // Connects by id, so the button must already have been added with that id under this form.
    auto on = [this](int id, void (CFindCharFormView::*fn)()) {
        connect(FindControl<QPushButton>(this, id), &QPushButton::clicked, this, fn);
    };
    on(1334, &CFindCharFormView::OnSearch);
    on(1488, &CFindCharFormView::OnPreviousPage);
    on(1489, &CFindCharFormView::OnNextPage);
    on(1336, &CFindCharFormView::OnClearAll);
    on(1340, &CFindCharFormView::OnClearCurrent);
    connect(m_subjectTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { OnSubjectTreeClick(item); });
    // `activated` fires for a choice made by the user, not for setCurrentIndex, so refilling the
    // combo in code does not start a room query.
    connect(m_centreCombo, &QComboBox::activated, this, [this](int) { OnCentreChanged(); });
    connect(m_pageSizeEdit, &QLineEdit::editingFinished, this, &CFindCharFormView::OnPageSizeChanged);
    // The four workbook buttons differ in two switches: whether the found rows or the whole table
    // is exported, and whether there is one column per question. Button 1344, for instance,
    // exports the found rows with one column per question.
    const struct {
        int id;
        bool found;
        bool perQuestion;
    } workbooks[] = {{1335, false, false}, {1339, true, false}, {1343, false, true}, {1344, true, true}};
    for (const auto& w : workbooks) {
        connect(FindControl<QPushButton>(this, w.id), &QPushButton::clicked, this, [this, w] {
            // A null snapshot means "every row" to ExportObjectRun, so a found-rows export made
            // before any search must pass an empty vector instead. Passing the null m_foundRows on
            // would export the whole table. The snapshot is taken at the click, so a later search
            // does not change what the worker reads.
            const RowSnapshot rows =
                w.found ? (m_foundRows ? m_foundRows : std::make_shared<std::vector<ResultRow>>())
                        : RowSnapshot();
            StartExport([rows, w](const SubjectContext& ctx, QuerySink& sink) {
                ExportObjectRun(ctx, rows, w.perQuestion, sink);
            });
        });
    }
    connect(FindControl<QPushButton>(this, 1504), &QPushButton::clicked, this, [this] {
        StartExport([](const SubjectContext& ctx, QuerySink& sink) { ExportPictureRun(ctx, sink); });
    });
    connect(FindControl<QPushButton>(this, 1337), &QPushButton::clicked, this, [this] {
        StartExport([](const SubjectContext& ctx, QuerySink& sink) { RestoreImagesRun(ctx, sink); });
    });
    connect(FindControl<QPushButton>(this, 1546), &QPushButton::clicked, this, [this] {
        // The null snapshot asks for every row of the subject; button 1492 below passes the found
        // rows, with an empty vector standing in when there has been no search.
        StartExport([](const SubjectContext& ctx, QuerySink& sink) { VirtualCutRun(ctx, nullptr, sink); });
    });
    connect(FindControl<QPushButton>(this, 1492), &QPushButton::clicked, this, [this] {
        const RowSnapshot rows = m_foundRows ? m_foundRows : std::make_shared<std::vector<ResultRow>>();
        StartExport([rows](const SubjectContext& ctx, QuerySink& sink) { VirtualCutRun(ctx, rows, sink); });
    });
}

CFindCharFormView::~CFindCharFormView() = default;

CExamination* CFindCharFormView::CurrentExam() const {
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    return frame ? frame->m_currentExam : nullptr;
}

CFindCharListView* CFindCharFormView::ListView() const {
    return SiblingView<CFindCharListView>(this);
}

// The static empty vector gives the returned reference something to bind to while no subject is
// loaded. With one loaded, the reference lasts only until m_loaded is replaced or reset.
const std::vector<CString>& CFindCharFormView::QuestionTitles() const {
    static const std::vector<CString> none;
    return m_loaded ? m_loaded->course.m_questionTitles : none;
}

// The order matters: the fills read m_exam, and FillRoomCombo reads the chosen centre, so the
// centre combo must be filled first. The subject is forgotten because its pointer may belong to
// the exam shown before.
void CFindCharFormView::OnInitialUpdate() {
    m_exam = CurrentExam();
    m_subject = nullptr;
    FillSubjectTree();
    FillCentreCombo();
    FillRoomCombo();
    FillStatusCombo();
}

// Lists the courses that have a template, below a root for the exam. Each child carries the
// address of its CCourse in UserRole, so the tree must be refilled when the exam's nodes change.
void CFindCharFormView::FillSubjectTree() {
    m_subjectTree->clear();
    if (!m_exam)
        return;
    auto* root = new QTreeWidgetItem(m_subjectTree, QStringList(ToQString(m_exam->GetName())));
    for (int i = 0; i < m_exam->size(); ++i) {
        auto* course = dynamic_cast<CCourse*>(m_exam->item(i));
        if (!course || course->GetIsHaveTemplate() != 1)
            continue;
        auto* item = new QTreeWidgetItem(root, QStringList(ToQString(course->GetName())));
        item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(course)));
    }
    root->setExpanded(true);
}

// Entry 0 stands for all centres, so combo entry n is m_centres[n - 1]: choosing entry 3 means
// m_centres[2]. OnSearch and FillRoomCombo rely on this offset. Without an exam just entry 0
// remains.
void CFindCharFormView::FillCentreCombo() {
    m_centres = m_exam ? ReadCentres(NewDatabaseTask(), m_exam->GetOtherName()) : std::vector<CString>();
    m_centreCombo->clear();
    m_centreCombo->addItem(Text(61341));
    for (const CString& c : m_centres)
        m_centreCombo->addItem(ToQString(c));
    m_centreCombo->setCurrentIndex(0);
}

void CFindCharFormView::FillRoomCombo() {
    const int c = m_centreCombo->currentIndex();
    // Index 0, and the -1 of an empty combo, both give an empty centre, for which ReadRooms
    // returns the rooms of all centres.
    const CString centre =
        c >= 1 && c <= static_cast<int>(m_centres.size()) ? m_centres[static_cast<size_t>(c - 1)] : CString();
    m_rooms = m_exam ? ReadRooms(NewDatabaseTask(), m_exam->GetOtherName(), centre) : std::vector<CString>();
    m_roomCombo->clear();
    m_roomCombo->addItem(Text(61341));
    for (const CString& r : m_rooms)
        m_roomCombo->addItem(ToQString(r));
    m_roomCombo->setCurrentIndex(0);
}

// The position in this combo is what OnSearch passes on as the status index, so the order of the
// ids is part of the query's meaning. Reordering them would filter by another status than the one
// shown.
void CFindCharFormView::FillStatusCombo() {
    m_statusCombo->clear();
    for (int id : {61341, 146, 147, 61223, 61222, 61224})
        m_statusCombo->addItem(Text(id));
    m_statusCombo->setCurrentIndex(0);
}

void CFindCharFormView::OnCentreChanged() {
    FillRoomCombo();
}

// An id with no control in this form is passed over.
void CFindCharFormView::Enable(std::initializer_list<int> ids, bool on) {
    for (int id : ids)
        if (QWidget* w = FindControl(this, id))
            w->setEnabled(on);
}

// Makes the clicked course the current subject and loads its template into a fresh copy. A click
// on the subject already chosen does nothing, which saves parsing the template again.
void CFindCharFormView::OnSubjectTreeClick(QTreeWidgetItem* item) {
    if (!item || !item->parent())
        return;  // the exam root
    auto* course = reinterpret_cast<CCourse*>(item->data(0, Qt::UserRole).value<quintptr>());
    if (!course || course == m_subject)
        return;
    m_subject = course;
    // The screen reads its own copy; the exam's nodes stay untouched.
    auto loaded = std::make_unique<LoadedSubject>();
    loaded->course.SetName(course->GetName());
    // Any result but 1 counts as failure: the half-filled local copy is freed on return, and the
    // former subject's data is dropped too, so Context() cannot pair the new subject with an old
    // layout.
    if (ImportTemplateXml(&loaded->course, course->GetTemplatePath()) != 1) {
        m_loaded.reset();
        AfxMessageBox(61376);
        return;
    }
    loaded->layout = CutLayoutOf(&loaded->course);
    // The titles are built from the layout, so CutLayoutOf has to run first. They are kept in the
    // course, where QuestionTitles() and Context() read them.
    loaded->course.m_questionTitles = queries::QuestionTitles(loaded->layout);
    m_loaded = std::move(loaded);
    Enable({1546}, course->GetIsVirtualCut() == 1);
    // These work on found rows, and m_foundRows may still hold rows of the former subject, so they
    // are switched off here. The ids in the next call need nothing but a subject.
    Enable({1492, 1340, 1339, 1344, 1488, 1489}, false);
    Enable({1483, 1484, 1485, 1334, 1336, 1335, 1343, 1337, 1504}, true);
    m_subjectName->setText(ToQString(course->GetName()));
}

// Collects what a worker needs, and must be called on the UI thread. The callers evaluate it while
// building the worker's closure, so the copy is complete before the thread starts. Whatever is not
// chosen or loaded leaves its fields empty.
SubjectContext CFindCharFormView::Context() const {
    SubjectContext ctx;
    ctx.task = NewDatabaseTask();
    if (m_exam) {
        ctx.db = m_exam->GetOtherName();
        ctx.cutPath = m_exam->GetCutPath();
    }
    if (m_subject) {
        ctx.subjectName = m_subject->GetName();
        ctx.otherName = m_subject->GetOtherName();
        ctx.typeOtherName = m_subject->GetTypeOtherName();
    }
    if (m_loaded) {
        ctx.questionTitles = m_loaded->course.m_questionTitles;
        ctx.layout = m_loaded->layout;
    }
    return ctx;
}

void CFindCharFormView::OnSearch() {
    if (!m_subject) {
        AfxMessageBox(175);
        return;
    }
    const int c = m_centreCombo->currentIndex();
    const int r = m_roomCombo->currentIndex();
    const CString centre =
        c >= 1 && c <= static_cast<int>(m_centres.size()) ? m_centres[static_cast<size_t>(c - 1)] : CString();
    const CString room =
        r >= 1 && r <= static_cast<int>(m_rooms.size()) ? m_rooms[static_cast<size_t>(r - 1)] : CString();
    // A second search is refused while one runs. The flag is read and written on the UI thread
    // alone, so it needs no lock; OnSearchDone clears it.
    if (m_searching)
        return;
    // The search reads the whole table: on a worker, with the bar busy, so
    // the screen keeps answering.
    m_searching = true;
    Enable({1334}, false);
    // A range of 0 to 0 makes QProgressBar show its busy animation instead of a percentage.
    m_progress->setRange(0, 0);
    m_statusText->setText(Text(kTextSearching));
    // The worker carries this pointer but does not look at it; the test happens inside the closure
    // on the UI thread. `subject` travels along merely to be compared in OnSearchDone and is not
    // dereferenced by the worker.
    QPointer<CFindCharFormView> self(this);
    m_runs.Start([ctx = Context(), centre, room, status = m_statusCombo->currentIndex(), self,
                  subject = m_subject] {
        bool ok = false;
        RowSnapshot rows = SearchResults(ctx, centre, room, status, &ok);
        RunOnUiThread([self, rows = std::move(rows), ok, subject] {
            if (self)
                self->OnSearchDone(rows, ok, subject);
        });
    });
}

// Takes over the result of a worker's search. The busy state is undone before the check for a
// changed subject, so a result that is thrown away still leaves the search button and the bar
// usable.
void CFindCharFormView::OnSearchDone(RowSnapshot rows, bool ok, const CCourse* subject) {
    m_searching = false;
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    m_statusText->clear();
    Enable({1334}, m_subject != nullptr);
    // Rows of a subject no longer chosen are not shown under another.
    if (!m_subject || m_subject != subject)
        return;
    // The snapshot is used without a null test from here on, so a failed search must deliver an
    // empty vector. It then shows an empty list, and the message comes last.
    m_foundRows = std::move(rows);
    // Picks up a page size that was typed but not yet confirmed. This also draws a page at the old
    // index; the index is then set to 0 and ShowCurrentPage below draws the first page over it.
    OnPageSizeChanged();
    m_pageIndex = 0;
    m_foundCount = static_cast<int>(m_foundRows->size());
    m_foundCountEdit->setText(QString::number(m_foundCount));
    Enable({1340, 1339, 1344}, true);
    Enable({1492}, m_subject->GetIsVirtualCut() == 1);
    ShowCurrentPage();
    if (!ok)
        AfxMessageBox(38704);
}

// Redraws the list for m_pageIndex and sets both paging buttons to match. The buttons are updated
// even when the list pane is absent, so the paging state stays right.
void CFindCharFormView::ShowCurrentPage() {
    CFindCharListView* list = ListView();
    if (list)
        list->ResetGrid();
    const int total = m_foundRows ? static_cast<int>(m_foundRows->size()) : 0;
    const PageSpan span = PageRows(m_pageIndex, m_pageSize, total);
    // The row numbers run through all pages: with span.first 60 and span.count 15, the rows are
    // numbered 61 to 75 and read from positions 60 to 74 of the snapshot.
    for (int i = 0; list && i < span.count; ++i)
        list->AddRow(ListRowText(span.first + i + 1, (*m_foundRows)[static_cast<size_t>(span.first + i)]));
    Enable({1488}, m_pageIndex > 0);
    Enable({1489}, m_pageSize > 0 && m_pageIndex < LastPage(m_pageSize, total));
}

void CFindCharFormView::OnPreviousPage() {
    if (m_pageIndex > 0)
        --m_pageIndex;
    ShowCurrentPage();
}

// The limit is tested again here, so a click that does not fit the current state redraws the same
// page instead of running past the last one.
void CFindCharFormView::OnNextPage() {
    const int total = m_foundRows ? static_cast<int>(m_foundRows->size()) : 0;
    if (m_pageIndex < LastPage(m_pageSize, total))
        ++m_pageIndex;
    ShowCurrentPage();
}

// Text that is no number is replaced by the size in force, so the box and m_pageSize agree again.
// This runs when editing ends and also at the end of a search, where the box may hold an
// unfinished entry such as a lone minus sign.
void CFindCharFormView::OnPageSizeChanged() {
    bool ok = false;
    const int size = m_pageSizeEdit->text().toInt(&ok);
    if (ok)
        m_pageSize = size;
    else
        m_pageSizeEdit->setText(QString::number(m_pageSize));
    const int total = m_foundRows ? static_cast<int>(m_foundRows->size()) : 0;
    // A larger page size means fewer pages, so the index is pulled back: index 4 with a last page
    // of 1 becomes 1.
    m_pageIndex = std::min(m_pageIndex, LastPage(m_pageSize, total));
    ShowCurrentPage();
}

// The delete runs here on the UI thread, so the screen does not answer until it returns;
// OnClearCurrent uses a worker instead. The grid is emptied whether or not the delete succeeded,
// and the message tells which it was.
void CFindCharFormView::OnClearAll() {
    if (!m_subject || AfxMessageBox(285, MB_YESNO | MB_DEFBUTTON2) != IDOK)
        return;
    const bool ok = ClearAllResults(Context());
    if (CFindCharListView* list = ListView())
        list->ResetGrid();
    AfxMessageBox(ok ? 183 : 38702);
}

// Deletes the rows of the last search on a worker. The snapshot and the context are fixed before
// it starts, so a new search or another subject does not change what is deleted.
void CFindCharFormView::OnClearCurrent() {
    if (!m_subject || AfxMessageBox(296, MB_YESNO | MB_DEFBUTTON2) != IDOK)
        return;
    const RowSnapshot rows = m_foundRows ? m_foundRows : std::make_shared<std::vector<ResultRow>>();
    // Switched off before the worker starts, so the same rows cannot be deleted twice or exported
    // halfway; the next search brings these buttons back.
    Enable({1340, 1339, 1344}, false);
    const SubjectContext ctx = Context();
    QPointer<CFindCharFormView> self(this);
    m_runs.Start([ctx, rows, self] {
        const bool ok = ClearFoundResults(ctx, *rows);
        // Blocking, because the closure refers to the worker's own variables and must finish
        // before they go away. It also makes sure the list is empty before the closing message
        // appears.
        RunOnUiThreadBlocking([&] {
            if (!self)
                return;
            self->m_foundRows = std::make_shared<std::vector<ResultRow>>();
            if (CFindCharListView* list = self->ListView())
                list->ResetGrid();
        });
        AfxMessageBox(ok ? 183 : 38702);
    });
}

// The common start of the exports, the image restore and the virtual cut: check that a subject is
// chosen, copy the context, run `body` on a worker. The sink is held by the thread's closure, so
// it lives as long as the run.
void CFindCharFormView::StartExport(std::function<void(const SubjectContext&, QuerySink&)> body) {
    if (!m_subject) {
        AfxMessageBox(175);
        return;
    }
    auto sink = std::make_shared<FormSink>(m_statusText, m_progress);
    m_runs.Start([ctx = Context(), sink, body = std::move(body)] { body(ctx, *sink); });
}

// ---------------------------------------------------------------------------
// CFindImageListView

CFindImageListView::CFindImageListView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent), m_grid(new CGridCtrl(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    m_grid->SetEditable(true);
    ResetGrid();
    // A double click anywhere opens the images of all rows whose path cell is selected, not merely
    // those of the row clicked.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OpenSelectedImages(); });
    // Opening goes through this member, so the launcher can be exchanged without touching
    // OpenSelectedImages. A detached process runs on its own and the screen does not wait for it.
    m_launch = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
}

void CFindImageListView::ResetGrid() {
    PrepareGrid(m_grid, {162, 145, 61413, 61433}, {40, 100, 100, 300});
}

// The number is the row count before the row is added. As the header counts as one, the first row
// gets number 1.
void CFindImageListView::AddRow(const CString& name, const CString& admission, const CString& imagePath) {
    CString number;
    number.Format("%d", m_grid->GetRowCount());
    AppendGridRow(m_grid, {number, admission, name, imagePath});
}

void CFindImageListView::OpenSelectedImages() {
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    const CString ini = frame ? frame->GetConfigIniPath() : CString();
    // The desktop's image editor, a setting; each path is one argument.
    CString program = GetPrivateProfileString("template", "image_editor", "xdg-open", 1024, ini.GetString());
    program.Trim();
    // The default passed above covers a missing key; this covers a key that is present but blank.
    if (program.IsEmpty())
        program = "xdg-open";
    // Starts at 1 to leave out the header row. Column 3 holds the path text, which may name
    // several files separated by semicolons, so one row can open several images.
    for (int row = 1; row < m_grid->GetRowCount(); ++row) {
        if (!m_grid->IsCellSelected(row, 3))
            continue;
        for (CString path : SplitPieces(m_grid->GetItemText(row, 3), ';')) {
            // Doubled backslashes are halved first. With the two steps swapped, a doubled one
            // would become two slashes. For example, pic\\7\\a.jpg turns into pic\7\a.jpg and then
            // pic/7/a.jpg.
            path.Replace("\\\\", "\\");
            path.Replace('\\', '/');
            m_launch(ToQString(program), {ToQString(path)});
        }
    }
}

// ---------------------------------------------------------------------------
// CFindImageFormView

CFindImageFormView::CFindImageFormView(CKarveloUIDoc* document, QWidget* parent) : CView(document, parent) {
    auto* layout = new QGridLayout(this);
    const struct {
        int label;
        int id;
        bool editable;
    } rows[] = {{38730, 1483, false}, {38731, 1484, false}, {38732, 1491, true}, {38733, 1492, true},
                {38734, 1485, false}, {38735, 1486, false}, {38736, 1487, false}};
    int r = 0;
    for (const auto& row : rows) {
        layout->addWidget(new QLabel(Text(row.label), this), r, 0);
        auto* combo = new QComboBox(this);
        combo->setEditable(row.editable);
        SetControlId(combo, row.id);
        layout->addWidget(combo, r++, 1);
    }
    // CFindCharFormView uses these same numbers for other controls, so the lookup must start from
    // this form and not from the frame.
    m_examCombo = FindControl<QComboBox>(this, 1483);
    m_subjectCombo = FindControl<QComboBox>(this, 1484);
    AddButton(this, layout, 1488, 38710, r++, 0, 2);
    AddButton(this, layout, 1489, 38737, r, 0);
    AddButton(this, layout, 1490, 38738, r++, 1);
    layout->setRowStretch(r, 1);
    connect(FindControl<QPushButton>(this, 1488), &QPushButton::clicked, this, &CFindImageFormView::OnSearch);
    connect(m_examCombo, &QComboBox::activated, this, [this](int) { OnExamChanged(); });
}

// The combo gets one entry per element of m_examList in the same order, since ChosenExam uses the
// combo index to fetch the exam. If no element is the current exam, the first is selected.
void CFindImageFormView::OnInitialUpdate() {
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    m_examCombo->clear();
    int current = 0;
    for (int i = 0; frame && i < frame->m_examList.size(); ++i) {
        CElement* exam = frame->m_examList.item(i);
        m_examCombo->addItem(ToQString(exam->GetName()));
        if (exam == frame->m_currentExam)
            current = i;
    }
    m_examCombo->setCurrentIndex(current);
    // Called by hand because setCurrentIndex does not emit `activated`, and the subject combo
    // would otherwise stay unfilled.
    OnExamChanged();
}

CExamination* CFindImageFormView::ChosenExam() const {
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    return frame ? dynamic_cast<CExamination*>(frame->m_examList.item(m_examCombo->currentIndex())) : nullptr;
}

// Lists all items of the exam, including those without a template, so that the combo index can be
// used directly with exam->item(). Leaving some out would make OnSearch query the wrong subject.
void CFindImageFormView::OnExamChanged() {
    m_subjectCombo->clear();
    if (CExamination* exam = ChosenExam())
        for (int i = 0; i < exam->size(); ++i)
            m_subjectCombo->addItem(ToQString(exam->item(i)->GetName()));
    m_subjectCombo->setCurrentIndex(0);
}

// Queries on the UI thread. The list is emptied before anything is checked, so after a failure it
// does not show rows of an earlier query under the new choice. An item that is not a CCourse is
// treated like no choice at all.
void CFindImageFormView::OnSearch() {
    CExamination* exam = ChosenExam();
    auto* subject = exam ? dynamic_cast<CCourse*>(exam->item(m_subjectCombo->currentIndex())) : nullptr;
    auto* list = SiblingView<CFindImageListView>(this);
    if (list)
        list->ResetGrid();
    if (!subject) {
        AfxMessageBox(175);
        return;
    }
    const CString name = FromQString(FindControl<QComboBox>(this, 1491)->currentText());
    const CString admission = FromQString(FindControl<QComboBox>(this, 1492)->currentText());
    std::vector<ResultRow> rows;
    const ImageQueryStatus status =
        ImageQuery(NewDatabaseTask(), exam->GetOtherName(),
                   ResultTable(subject->GetOtherName(), subject->GetTypeOtherName()), name, admission, rows);
    // A missing result table has its own message; the other failures share the general one below.
    if (status == ImageQueryStatus::kNoTable) {
        AfxMessageBox(38707);
        return;
    }
    if (status != ImageQueryStatus::kOk) {
        AfxMessageBox(38704);
        return;
    }
    for (const ResultRow& row : rows)
        if (list)
            list->AddRow(row[kFieldName], row[kFieldAdmission], row[kFieldImagePath]);
}

// ---------------------------------------------------------------------------
// Head-count lists

namespace {

// Installs a layout on `owner` that the list fills, so the owner must not have another layout. The
// row header is hidden because the lists write their own numbers in column 0.
QTableWidget* MakeList(QWidget* owner) {
    auto* list = new QTableWidget(owner);
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->verticalHeader()->hide();
    list->setStyleSheet("QTableWidget { background: rgb(231,244,254); color: rgb(10,10,80); }");
    return list;
}

// The subject columns follow the fixed ones, so subject s stands in column fixed.size() + s. The
// column count is set first, since header items for columns that do not exist yet are not taken.
// `widths` must have an entry for each fixed column.
void SetColumns(QTableWidget* list, const std::vector<int>& fixed, const std::vector<int>& widths,
                const std::vector<CString>& subjects) {
    list->setColumnCount(static_cast<int>(fixed.size() + subjects.size()));
    for (size_t c = 0; c < fixed.size(); ++c) {
        list->setHorizontalHeaderItem(static_cast<int>(c), new QTableWidgetItem(Text(fixed[c])));
        list->setColumnWidth(static_cast<int>(c), widths[c]);
    }
    for (size_t s = 0; s < subjects.size(); ++s) {
        const int c = static_cast<int>(fixed.size() + s);
        list->setHorizontalHeaderItem(c, new QTableWidgetItem(ToQString(subjects[s])));
        list->setColumnWidth(c, 60);
    }
}

// The list takes ownership of the item and deletes the one it replaces, so a cell can be set
// repeatedly.
void SetCell(QTableWidget* list, int row, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    list->setItem(row, column, item);
}

// The number of fixed headers is also written as a plain number where subject cells are filled: 4
// in SetMissingCount and 5 in ReportMissing. A column added here has to be added there as well.
const std::vector<int> kCountHeaders = {162, 61428, 61429, 61462};
const std::vector<int> kCountWidths = {50, 100, 60, 100};
const std::vector<int> kMissingHeaders = {162, 61219, 61413, 61462, 61463};
const std::vector<int> kMissingWidths = {50, 100, 60, 100, 100};

}  // namespace

CVerificationNumListView::CVerificationNumListView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent), m_list(MakeList(this)) {
    SetColumns(m_list, kCountHeaders, kCountWidths, {});
}

void CVerificationNumListView::ResetSubjectColumns(const std::vector<CString>& subjectNames) {
    SetColumns(m_list, kCountHeaders, kCountWidths, subjectNames);
}

void CVerificationNumListView::Clear() {
    m_list->setRowCount(0);
}

// Appends to the rows present, so the caller clears the list first. Column 1 must hold the centre
// name, as SetMissingCount finds its row by that text.
void CVerificationNumListView::FillCentres(const std::vector<CentreRow>& rows) {
    for (const CentreRow& r : rows) {
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        SetCell(m_list, row, 0, QString::number(row + 1));
        SetCell(m_list, row, 1, ToQString(r.centre));
        SetCell(m_list, row, 2, ToQString(r.centreNo));
        SetCell(m_list, row, 3, QString::number(r.headCount));
    }
}

// `subject` is the position among the subjects of the run, in the order given to
// ResetSubjectColumns, not the position in the tree. Subject 2 goes to column 6.
void CVerificationNumListView::SetMissingCount(const CString& centre, int subject, int count) {
    // By centre name: a centre without a row takes no other centre's count.
    for (int row = 0; row < m_list->rowCount(); ++row) {
        QTableWidgetItem* item = m_list->item(row, 1);
        if (item && item->text() == ToQString(centre))
            SetCell(m_list, row, 4 + subject, QString::number(count));
    }
}

CVerificationNumStuListView::CVerificationNumStuListView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent), m_list(MakeList(this)) {
    SetColumns(m_list, kMissingHeaders, kMissingWidths, {});
}

void CVerificationNumStuListView::ResetSubjectColumns(const std::vector<CString>& subjectNames) {
    SetColumns(m_list, kMissingHeaders, kMissingWidths, subjectNames);
}

void CVerificationNumStuListView::Clear() {
    m_list->setRowCount(0);
}

// Keeps one row per student, found by admission. A student missing in subjects 0 and 2 gets a new
// row with a mark in column 5 at the first call; the second call finds that row and marks column
// 7.
void CVerificationNumStuListView::ReportMissing(const MissingStudent& student, int subject) {
    for (int row = 0; row < m_list->rowCount(); ++row) {
        QTableWidgetItem* item = m_list->item(row, 1);
        if (item && item->text() == ToQString(student.admission)) {
            SetCell(m_list, row, 5 + subject, Text(61351));
            return;
        }
    }
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    SetCell(m_list, row, 0, QString::number(row + 1));
    SetCell(m_list, row, 1, ToQString(student.admission));
    SetCell(m_list, row, 2, ToQString(student.name));
    SetCell(m_list, row, 3, ToQString(student.centre));
    SetCell(m_list, row, 4, ToQString(student.room));
    SetCell(m_list, row, 5 + subject, Text(61351));
}

// ---------------------------------------------------------------------------
// CVerificationNumFormView

CVerificationNumFormView::CVerificationNumFormView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent), m_stop(std::make_shared<std::atomic<bool>>(true)) {
    auto* layout = new QGridLayout(this);
    auto* subjects = new QGroupBox(Text(38740), this);
    auto* sl = new QVBoxLayout(subjects);
    m_subjectTree = new CMyTreeCtrl(subjects);
    SetControlId(m_subjectTree, 1110);
    sl->addWidget(m_subjectTree);
    layout->addWidget(subjects, 0, 0, 1, 2);
    auto* centres = new QGroupBox(Text(38741), this);
    auto* cl = new QVBoxLayout(centres);
    m_centreTree = new CMyTreeCtrl(centres);
    SetControlId(m_centreTree, 1112);
    cl->addWidget(m_centreTree);
    layout->addWidget(centres, 1, 0, 1, 2);
    auto* byCentre = new QRadioButton(Text(38741), this);
    auto* byRoom = new QRadioButton(Text(38742), this);
    SetControlId(byCentre, 1509);
    SetControlId(byRoom, 1510);
    byCentre->setEnabled(false);
    byRoom->setEnabled(false);
    layout->addWidget(byCentre, 2, 0);
    layout->addWidget(byRoom, 2, 1);
    m_imageCheck = new QCheckBox(Text(38743), this);
    SetControlId(m_imageCheck, 1370);
    layout->addWidget(m_imageCheck, 3, 0, 1, 2);
    m_checkButton = AddButton(this, layout, 1368, 38744, 4, 0);
    AddButton(this, layout, 1376, 38745, 4, 1);
    AddButton(this, layout, 1151, 38746, 5, 0)->setEnabled(false);
    AddButton(this, layout, 1371, 38747, 5, 1)->setEnabled(false);
    connect(m_checkButton, &QPushButton::clicked, this, &CVerificationNumFormView::OnCheck);
    connect(FindControl<QPushButton>(this, 1376), &QPushButton::clicked, this,
            &CVerificationNumFormView::OnStop);
    connect(m_subjectTree, &CMyTreeCtrl::itemClickedAt, this, &CVerificationNumFormView::OnSubjectChecked);
}

// Asks the run to stop before the members are destroyed. QueryRunSet's destructor then waits for
// the worker, which without this would go on to the end of its centres.
CVerificationNumFormView::~CVerificationNumFormView() {
    m_stop->store(true);
}

template <class T>
T* CVerificationNumFormView::Sibling() const {
    return SiblingView<T>(this);
}

// The order of this vector is what "position" means in this form: the children of the subject
// tree, the keys of m_centreCache and the results of TickedSubjects all count in it. The filter
// must therefore stay the same wherever those positions are used.
std::vector<CCourse*> CVerificationNumFormView::TemplateSubjects() const {
    std::vector<CCourse*> out;
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    CExamination* exam = frame ? frame->m_currentExam : nullptr;
    for (int i = 0; exam && i < exam->size(); ++i)
        if (auto* course = dynamic_cast<CCourse*>(exam->item(i)); course && course->GetIsHaveTemplate() == 1)
            out.push_back(course);
    return out;
}

void CVerificationNumFormView::OnInitialUpdate() {
    // The cache is keyed by position, and the same position can be another subject in another
    // exam, so it is emptied before the trees are rebuilt.
    m_centreCache.clear();
    FillSubjectTree();
    RebuildCentreTree();
}

void CVerificationNumFormView::FillSubjectTree() {
    m_subjectTree->clear();
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    CExamination* exam = frame ? frame->m_currentExam : nullptr;
    if (!exam) {
        AfxMessageBox(174);
        return;
    }
    auto* root = new QTreeWidgetItem(m_subjectTree, QStringList(ToQString(exam->GetName())));
    CMyTreeCtrl::SetChecked(root, false);
    for (CCourse* course : TemplateSubjects())
        CMyTreeCtrl::SetChecked(new QTreeWidgetItem(root, QStringList(ToQString(course->GetName()))), false);
    root->setExpanded(true);
}

// An unticked root means no subject, even if some children still carry a tick. The centre tree
// follows the same rule in TickedCentres.
std::vector<int> CVerificationNumFormView::TickedSubjects() const {
    std::vector<int> out;
    QTreeWidgetItem* root = m_subjectTree->topLevelItem(0);
    if (!root || !CMyTreeCtrl::IsChecked(root))
        return out;
    for (int i = 0; i < root->childCount(); ++i)
        if (CMyTreeCtrl::IsChecked(root->child(i)))
            out.push_back(i);
    return out;
}

std::vector<CString> CVerificationNumFormView::TickedCentres() const {
    std::vector<CString> out;
    QTreeWidgetItem* root = m_centreTree->topLevelItem(0);
    if (!root || !CMyTreeCtrl::IsChecked(root))
        return out;
    for (int i = 0; i < root->childCount(); ++i)
        if (CMyTreeCtrl::IsChecked(root->child(i)))
            out.push_back(FromQString(root->child(i)->text(0)));
    return out;
}

// Shows the centres of the ticked subjects once each, in sorted order: subjects with centres A, B
// and B, C give A, B, C. All are ticked again, so centres the user had unticked come back ticked
// after a change of subjects.
void CVerificationNumFormView::RebuildCentreTree() {
    m_centreTree->clear();
    std::set<CString> shown;
    for (int s : TickedSubjects())
        for (const CString& c : m_centreCache[s])
            shown.insert(c);
    auto* root = new QTreeWidgetItem(m_centreTree, QStringList(Text(61424)));
    CMyTreeCtrl::SetChecked(root, true);
    for (const CString& c : shown)
        CMyTreeCtrl::SetChecked(new QTreeWidgetItem(root, QStringList(ToQString(c))), true);
    root->setExpanded(true);
}

// Stores the centres of one subject. A position outside the list, or no current exam, leaves the
// cache as it is.
void CVerificationNumFormView::CacheCentres(int position) {
    const std::vector<CCourse*> subjects = TemplateSubjects();
    CMainFrame* frame = GetDocument() ? GetDocument()->GetMainFrame() : nullptr;
    if (position < 0 || position >= static_cast<int>(subjects.size()) || !frame || !frame->m_currentExam)
        return;
    CCourse* course = subjects[static_cast<size_t>(position)];
    m_centreCache[position] = SubjectCentres(NewDatabaseTask(), frame->m_currentExam->GetOtherName(),
                                             course->GetOtherName(), course->GetTypeOtherName());
}

// Handles a click in the subject tree: loads the centres not cached yet, then rebuilds the centre
// tree. A tick on the root loads all subjects. An empty entry counts as not cached, so a subject
// for which no centre was found is queried again at the next tick.
void CVerificationNumFormView::OnSubjectChecked(QPoint pos) {
    QTreeWidgetItem* item = m_subjectTree->itemAt(pos);
    if (!item)
        return;
    if (!item->parent()) {
        if (CMyTreeCtrl::IsChecked(item))
            for (int i = 0; i < item->childCount(); ++i)
                if (m_centreCache[i].empty())
                    CacheCentres(i);
    } else {
        const int i = item->parent()->indexOfChild(item);
        if (CMyTreeCtrl::IsChecked(item) && m_centreCache[i].empty())
            CacheCentres(i);
    }
    // Also done after a tick is removed, as the centres of that subject may have to disappear.
    RebuildCentreTree();
}

// Checks the choices, copies them into the input, prepares both lists and starts the run. The
// order of `names` and `input.subjects` must stay the same: the run reports a subject by its
// index, and the lists turn that index into a column.
void CVerificationNumFormView::OnCheck() {
    if (Running())
        return;
    const std::vector<CString> centres = TickedCentres();
    const std::vector<int> positions = TickedSubjects();
    if (centres.empty()) {
        AfxMessageBox(61422);
        return;
    }
    if (positions.empty()) {
        AfxMessageBox(61423);
        return;
    }
    CMainFrame* frame = GetDocument()->GetMainFrame();
    CExamination* exam = frame->m_currentExam;
    const std::vector<CCourse*> all = TemplateSubjects();
    HeadCountInput input;
    input.task = NewDatabaseTask();
    input.db = exam->GetOtherName();
    input.centres = centres;
    input.containAllTypeName = frame->GetContainAllTypeName();
    input.imageRoot = CutRoot(exam->GetCutPath()) + "/exam/exam_pic/" + exam->GetOtherName();
    input.imageCheck = m_imageCheck->isChecked();
    std::vector<CString> names;
    for (int p : positions) {
        CCourse* course = all[static_cast<size_t>(p)];
        names.push_back(course->GetName());
        input.subjects.push_back({course->GetName(), course->GetOtherName(), course->GetTypeOtherName(),
                                  course->GetTypeName(),
                                  frame->IsContainAllType(course->GetTypeName()) != 0});
    }
    auto* counts = Sibling<CVerificationNumListView>();
    auto* students = Sibling<CVerificationNumStuListView>();
    if (counts) {
        counts->ResetSubjectColumns(names);
        counts->Clear();
        // The centre rows are put in before the run starts, because SetMissingCount writes to rows
        // already present and adds none.
        counts->FillCentres(ReadCentreRows(input.task, input.db, centres));
    }
    if (students) {
        students->ResetSubjectColumns(names);
        students->Clear();
    }
    // Fresh flags for each run: the stop of an earlier run does not end this one, and the worker
    // shares ownership, so the flags stay valid for it even if the form replaces its own.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_running = std::make_shared<std::atomic<bool>>(true);
    input.stop = m_stop;
    m_checkButton->setEnabled(false);

    // Carries the worker's reports to the two lists. Each closure copies the pane's QPointer and
    // tests it on the UI thread, so a pane that is absent or closed during the run simply receives
    // nothing.
    class Sink : public HeadCountSink {
    public:
        Sink(CVerificationNumListView* c, CVerificationNumStuListView* s) : m_counts(c), m_students(s) {}
        void ReportMissing(const MissingStudent& student, int subject) override {
            RunOnUiThread([list = m_students, student, subject] {
                if (list)
                    list->ReportMissing(student, subject);
            });
        }
        void SetMissingCount(const CString& centre, int subject, int count) override {
            RunOnUiThread([list = m_counts, centre, subject, count] {
                if (list)
                    list->SetMissingCount(centre, subject, count);
            });
        }
        void ShowMessage(const CString& text) override { AfxMessageBox(text.GetString()); }

    private:
        QPointer<CVerificationNumListView> m_counts;
        QPointer<CVerificationNumStuListView> m_students;
    };
    auto sink = std::make_shared<Sink>(counts, students);
    QPointer<QPushButton> button(m_checkButton);
    m_runs.Start([input = std::move(input), sink, running = m_running, button] {
        HeadCountRun(input, *sink);
        // Cleared before the button is enabled again, so that a click on it cannot find the run
        // still marked as going and be ignored.
        running->store(false);
        RunOnUiThread([button] {
            if (button)
                button->setEnabled(true);
        });
    });
}

void CVerificationNumFormView::OnStop() {
    // The run ends before its next centre; "核查" comes back when it has.
    m_stop->store(true);
}

// Ties each class name to a function that makes the view. It has to run before the view factory is
// asked for one of these names. The return type is spelled out as CView* so that all lambdas give
// the same base pointer.
void RegisterQueryViews() {
    RegisterViewClass("CFindCharFormView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CFindCharFormView(d, p); });
    RegisterViewClass("CFindCharListView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CFindCharListView(d, p); });
    RegisterViewClass("CFindImageFormView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CFindImageFormView(d, p); });
    RegisterViewClass("CFindImageListView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CFindImageListView(d, p); });
    RegisterViewClass("CVerificationNumFormView", [](CKarveloUIDoc* d, QWidget* p) -> CView* {
        return new CVerificationNumFormView(d, p);
    });
    RegisterViewClass("CVerificationNumListView", [](CKarveloUIDoc* d, QWidget* p) -> CView* {
        return new CVerificationNumListView(d, p);
    });
    RegisterViewClass("CVerificationNumStuListView", [](CKarveloUIDoc* d, QWidget* p) -> CView* {
        return new CVerificationNumStuListView(d, p);
    });
}
