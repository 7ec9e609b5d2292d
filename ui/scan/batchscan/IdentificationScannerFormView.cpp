/*
 * Drives batch scanning for one subject of the current exam. Choosing a subject in the tree
 * prepares its template dataset and loads its counters and error rows; starting a batch hands
 * exam, subject, dataset and database settings to a scan thread. That thread reports through Sink,
 * which moves widget work to the UI thread, while m_state carries the stop flag, counters and
 * student cache that both sides use. A new batch or another subject is refused until the previous
 * thread has ended, because the thread holds plain pointers to the screen's objects. Clearing and
 * review commands change the stored results and then bring the counters and lists back in step.
 */
#include "ui/scan/batchscan/IdentificationScannerFormView.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "element/TextRules.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "scanner/ScanXpress.h"
#include "ui/results/upload/UploadCommands.h"
#include "ui/results/upload/UploadDetailedDlg.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/batchscan/BatchStrings.h"
#include "ui/scan/batchscan/IdenScannerTipsDlg.h"
#include "ui/scan/batchscan/IdentificationImageView.h"
#include "ui/scan/run/ImageStore.h"
#include "ui/scan/views/ErrorListView.h"
#include "ui/scan/views/ResultIconView.h"
#include "ui/scan/views/ResultListView.h"
#include "ui/shell/ColorStatic.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/ViewFactory.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/template/TemplateXml.h"
#include "ui/template/TempletDataset.h"
#include "ui/template/wizard/IdenSetScanDlg.h"

namespace fs = std::filesystem;

namespace {

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

CString Number(int value) {
    CString text;
    text.Format("%d", value);
    return text;
}

// Settings of the exam database server, from the program's config.ini.
CMySQLOperation Database() {
    // A fresh object is filled on each call, so the screen keeps no database settings of its own.
    // A batch gets one such object at its start and works with it to the end.
    CMySQLOperation op;
    op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
    return op;
}

// A Yes/No box's Yes (the program's boxes hand it back as IDOK).
bool Yes(int answer) {
    return answer == IDYES || answer == IDOK;
}

// The buttons that follow the screen's state (the table of SetControlsState).
const int kCommandButtons[] = {1574, 1575, 1576, 1577, 1580, 1582, 1668, 1591, 1604};

}  // namespace

// Returns 0, or the id of the message to show: 61376 when the template import fails, 61329 when
// the dataset cannot be built, 61381 when a template cannot be processed. The caller's dataset is
// assigned on success alone. The course itself is cleared and imported again before the later
// failures can occur, so a refusal does not bring back its former contents.
int PrepareSubjectFromTemplates(CCourse* course, const CString& root,
                                std::shared_ptr<CTempletDataset>& dataset) {
    ReleaseTemplateImages(course);
    course->clear_mem();
    if (ImportTemplateXml(course, course->GetTemplatePath()) != 1)
        return 61376;
    // The batches read the template pages from their files: the page
    // images the import loaded are not kept.
    ReleaseTemplateImages(course);
    // The deleter runs releasing_dataset before DeleteTempletDataset. Since it belongs to the
    // pointer from the start, the early returns below also free a half-built dataset in that
    // order.
    std::shared_ptr<CTempletDataset> made(new CTempletDataset, [](CTempletDataset* d) {
        releasing_dataset(d);
        DeleteTempletDataset(d);
    });
    // Set ahead of the build and the processing, so that both find the subject's adjustment
    // setting in the dataset.
    made->isAdjustment = course->GetIsAdjustment() != 0;
    if (BuildTempletDataset(course, made.get(), root) != 0)
        return 61329;
    for (int t = 0; t < made->templateCount; ++t)
        if (templet_processing(made.get(), t) != 0)
            return 61381;
    // Handed over last, when each template has been processed; until then the caller's pointer is
    // untouched.
    dataset = std::move(made);
    return 0;
}

// The threads' way to the screen: widget work is queued to the UI thread;
// questions wait for their answer there. Once the screen is closing, the
// questions answer "stop" without asking.
class CIdentificationScannerFormView::Sink : public BatchScreenSink {
public:
    explicit Sink(CIdentificationScannerFormView* view) : m_view(view) {}
    // Atomic because the screen's destructor sets it on the UI thread while the batch threads read
    // it.
    std::atomic<bool> closing{false};

    template <class Fn>
    void Queue(Fn fn) {
        // The pointer is tested inside the queued call, on the thread that destroys the view, so
        // the view cannot vanish between the test and the use. The callable travels by value:
        // callers capture copies of their strings and maps, since their own may be gone when the
        // call runs.
        QPointer<CIdentificationScannerFormView> view = m_view;
        RunOnUiThread([view, fn] {
            if (view)
                fn(*view);
        });
    }
    void AddErrorRow(const CString& description, const CString& paths) override {
        Queue([description, paths](CIdentificationScannerFormView& v) {
            v.m_errorList->AddErrorRow(description, paths);
        });
    }
    void ShowStatistics() override {
        Queue([](CIdentificationScannerFormView& v) { v.ShowStatistics(); });
    }
    void SetRoomStudents(const std::map<CString, CStudent>& students) override {
        Queue([students](CIdentificationScannerFormView& v) {
            v.m_iconView->SetStudents(students);
            v.m_expectedEdit->setText(QString::number(students.size()));
        });
    }
    void MarkStudentRecognised(const CString& admission) override {
        Queue([admission](CIdentificationScannerFormView& v) {
            v.m_iconView->MarkStudentRecognised(admission);
        });
    }
    void ShowRoomCounts(int recognised, int missing) override {
        Queue([recognised, missing](CIdentificationScannerFormView& v) {
            v.m_recognisedLabel->SetText(Number(recognised).GetString());
            v.m_missingLabel->SetText(Number(missing).GetString());
        });
    }
    void ShowMatchScope(const MatchScope& scope) override {
        Queue([scope](CIdentificationScannerFormView& v) { v.ShowMatchScope(scope); });
    }
    void ShowMessage(const CString& text) override {
        // Once the screen is closing the text is dropped, so no message box holds up the thread
        // that the destructor is waiting for.
        if (!closing.load())
            AfxMessageBox(text.GetString());
    }
    void WorkerEnded() override {
        // The state is worked out when the queued call runs: ready if a subject is chosen at that
        // moment, otherwise everything off.
        Queue([](CIdentificationScannerFormView& v) { v.SetControlsState(v.m_subject ? 1 : 0); });
    }
    void WorkerFailed() override {
        QPointer<CIdentificationScannerFormView> view = m_view;
        // Blocking, so that the stop flag is set and the acquisition ended before the failed
        // worker goes on.
        RunOnUiThreadBlocking([view] {
            if (view)
                view->OnStop();
        });
    }
    void SheetScanned(const CString& pages, int sheets) override {
        // The counter and the pages change in one queued call, so the number shown belongs to the
        // sheet shown.
        Queue([pages, sheets](CIdentificationScannerFormView& v) {
            v.m_sheetsLabel->SetText(Number(sheets).GetString());
            v.m_imageView->SetSheetImages(pages);
            v.m_imageView->Repaint();
        });
    }
    void ScannerError(long code, const CString& text) override {
        CString message;
        message.Format("%ld : %s", code, text.GetString());
        ShowMessage(message);
    }
    int EndOfBatch(const std::map<CString, CStudent>& students) override {
        // Stop is the starting value, so a view that is gone or closing ends the batch without a
        // question. Capturing by reference works here because the blocking call does not return
        // before the lambda has finished with these locals.
        int choice = kChoiceStop;
        QPointer<CIdentificationScannerFormView> view = m_view;
        RunOnUiThreadBlocking([&] {
            if (!view || closing.load())
                return;
            CIdenScannerTipsDlg dlg(view);
            dlg.m_students = students;
            dlg.DoModal();
            choice = dlg.m_result;
        });
        // A later batch runs with the controls of a running batch.
        if (choice == kChoiceNextRoom || choice == kChoiceSameRoom)
            Queue([](CIdentificationScannerFormView& v) { v.SetControlsState(2); });
        // The choice goes back to the batch thread, which is waiting in this call while the
        // operator decides.
        return choice;
    }
    void ClearRoomView() override {
        Queue([](CIdentificationScannerFormView& v) { v.ClearRoomView(); });
    }

private:
    CIdentificationScannerFormView* m_view;
};

// Builds the widgets and gives them their control ids. The ids are what ties the parts together:
// the handler table at the end and SetControlsState look controls up by id, so a button must exist
// with its id before the connecting loop runs. Template preparation and database settings are held
// as callables with the program's own functions as defaults.
CIdentificationScannerFormView::CIdentificationScannerFormView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent),
      m_sink(std::make_unique<Sink>(this)),
      m_prepare(PrepareSubjectFromTemplates),
      m_database(Database) {
    SetControlId(this, 473);
    auto* top = new QHBoxLayout(this);

    // Left: subject tree, device and recognition commands, statistics.
    auto* left = new QVBoxLayout;
    m_tree = new QTreeWidget(this);
    SetControlId(m_tree, 1573);
    m_tree->setHeaderHidden(true);
    // The chosen subject stays highlighted when the tree loses the focus.
    m_tree->setStyleSheet("QTreeWidget::item:selected { background: #316AC5; color: white; }");
    left->addWidget(m_tree, 2);
    auto button = [this](int id, int text) {
        auto* b = new QPushButton(Text(text), this);
        SetControlId(b, id);
        return b;
    };
    auto* devices = new QHBoxLayout;
    devices->addWidget(button(1574, kStrChooseDevice));
    devices->addWidget(button(1575, kStrDeviceOptions));
    left->addLayout(devices);
    auto* group = new QGroupBox(Text(kStrRecognitionGroup), this);
    auto* run = new QHBoxLayout(group);
    QPushButton* start = button(1576, kStrStart);
    start->setMinimumHeight(40);
    run->addWidget(start);
    run->addWidget(button(1577, kStrOptions));
    run->addWidget(button(1578, kStrStop));
    left->addWidget(group);
    auto* clears = new QGridLayout;
    clears->addWidget(button(1580, kStrBorderline), 0, 0);
    clears->addWidget(button(1582, kStrClearRoom), 0, 1);
    clears->addWidget(button(1591, kStrClearErrors), 1, 0);
    clears->addWidget(button(1604, kStrUpload), 1, 1);
    QPushButton* clearAll = button(1668, kStrClearAll);
    // Hidden, yet still created, because both the enabling table and the handler table look up
    // 1668.
    clearAll->hide();
    clears->addWidget(clearAll, 2, 0);
    left->addLayout(clears);
    m_grid = new CGridCtrl(this);
    SetControlId(m_grid, 1583);
    left->addWidget(m_grid, 3);
    top->addLayout(left, 0);

    // Middle: room texts, counts, display mode and the page view.
    auto* middle = new QVBoxLayout;
    auto* texts = new QGridLayout;
    auto label = [this](int id, int text) {
        auto* l = new QLabel(Text(text), this);
        SetControlId(l, id);
        return l;
    };
    auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        SetControlId(e, id);
        e->setReadOnly(true);
        return e;
    };
    m_centreEdit = edit(1584);
    m_centreCodeEdit = edit(1585);
    m_roomEdit = edit(1586);
    m_expectedEdit = edit(1587);
    texts->addWidget(label(1605, kStrCentre), 0, 0);
    texts->addWidget(m_centreEdit, 0, 1);
    texts->addWidget(label(1606, kStrCentreCode), 0, 2);
    texts->addWidget(m_centreCodeEdit, 0, 3);
    texts->addWidget(label(1607, kStrRoomCode), 0, 4);
    texts->addWidget(m_roomEdit, 0, 5);
    auto coloured = [this](int id) {
        auto* c = new CColorStatic(this);
        SetControlId(c, id);
        c->SetBkColor(0x00FF00);
        c->SetTextColor(0x0000FF);
        QFont font("Arial");
        font.setPixelSize(24);
        c->SetFont(font);
        c->SetText("0");
        c->setMinimumSize(60, 30);
        return c;
    };
    m_recognisedLabel = coloured(1504);
    m_missingLabel = coloured(1588);
    m_sheetsLabel = coloured(1505);
    texts->addWidget(label(1609, kStrExpected), 1, 0);
    texts->addWidget(m_expectedEdit, 1, 1);
    texts->addWidget(label(1608, kStrRecognised), 1, 2);
    texts->addWidget(m_recognisedLabel, 1, 3);
    texts->addWidget(label(1610, kStrMissing), 1, 4);
    texts->addWidget(m_missingLabel, 1, 5);
    QPushButton* details = button(1603, kStrDetails);
    details->hide();
    texts->addWidget(details, 1, 6);
    middle->addLayout(texts);
    auto* modes = new QHBoxLayout;
    m_displayGroup = new QButtonGroup(this);
    // The third value becomes the button's id in the group. OnDisplayMode reads it back with
    // checkedId and passes it on as the column switch, so 0 must stay one row and 1 two columns.
    for (auto [id, text, mode] : {std::tuple{1613, kStrInARow, 0}, std::tuple{1615, kStrTwoColumns, 1}}) {
        auto* radio = new QRadioButton(Text(text), this);
        SetControlId(radio, id);
        m_displayGroup->addButton(radio, mode);
        modes->addWidget(radio);
    }
    m_displayGroup->button(0)->setChecked(true);
    modes->addWidget(m_sheetsLabel, 1);
    middle->addLayout(modes);
    auto* progress = new QProgressBar(this);
    SetControlId(progress, 1611);
    progress->hide();
    auto* uploadGroup = new QGroupBox(Text(kStrUploadProgress), this);
    SetControlId(uploadGroup, 1612);
    uploadGroup->hide();
    auto* line = new QFrame(this);
    SetControlId(line, 1700);
    line->setFrameShape(QFrame::HLine);
    middle->addWidget(line);
    auto* pageFrame = new QFrame(this);
    SetControlId(pageFrame, 1589);
    auto* pageLayout = new QVBoxLayout(pageFrame);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_imageView = new CIdentificationImageView(pageFrame);
    pageLayout->addWidget(m_imageView);
    middle->addWidget(pageFrame, 1);
    top->addLayout(middle, 3);

    // Right: the student icons over the error list (three quarters, one).
    auto* listFrame = new QFrame(this);
    SetControlId(listFrame, 1590);
    auto* lists = new QVBoxLayout(listFrame);
    lists->setContentsMargins(0, 0, 0, 0);
    // Never shown by this screen's code, but choosing a subject still sets its subject and resets
    // its grid.
    m_resultList = new CResultListView(listFrame);
    m_resultList->hide();
    m_iconView = new CResultIconView(listFrame);
    m_errorList = new CErrorListView(listFrame);
    m_errorList->SetOwner(this);
    lists->addWidget(m_iconView, 3);
    lists->addWidget(m_errorList, 1);
    top->addWidget(listFrame, 2);

    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnSelectSubject(item); });
    const std::pair<int, void (CIdentificationScannerFormView::*)()> handlers[] = {
        {1574, &CIdentificationScannerFormView::OnChooseDevice},
        {1575, &CIdentificationScannerFormView::OnDeviceOptions},
        {1576, &CIdentificationScannerFormView::StartScanning},
        {1577, &CIdentificationScannerFormView::OnOptions},
        {1578, &CIdentificationScannerFormView::OnStop},
        {1580, &CIdentificationScannerFormView::OnBorderline},
        {1582, &CIdentificationScannerFormView::OnClearRoomResults},
        {1668, &CIdentificationScannerFormView::OnClearAll},
        {1591, &CIdentificationScannerFormView::OnClearErrors},
        {1604, &CIdentificationScannerFormView::OnStartUpload}};
    // An id in the table without a button would leave connect with a null sender and the command
    // dead, so table and buttons have to be changed together.
    for (const auto& [id, handler] : handlers)
        connect(FindControl<QPushButton>(this, id), &QPushButton::clicked, this, handler);
    connect(m_displayGroup, &QButtonGroup::idClicked, this, [this] { OnDisplayMode(); });
    // The default device question returns a position in names, or -1 when it is cancelled. With
    // three names and the last one picked the result is 2. A negative current is raised to 0 so
    // that the box opens on the first entry, and of two equal names the first position is
    // returned.
    m_chooser = [this](const std::vector<CString>& names, int current) {
        QStringList items;
        for (const CString& n : names)
            items << ToQString(n);
        bool ok = false;
        const QString chosen = QInputDialog::getItem(this, Text(kStrChooseDevice), Text(kStrChooseDevice),
                                                     items, std::max(0, current), false, &ok);
        return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
    };
}

CIdentificationScannerFormView::~CIdentificationScannerFormView() {
    // The threads end before the screen goes: a batch is stopped, its
    // questions answer "stop", and the window keeps serving their calls.
    m_sink->closing = true;
    // Set before the scanner is cancelled and the queue ended, so that a thread woken by either
    // already finds the batch stopped.
    m_state->stopped = true;
    if (m_scanner)
        m_scanner->Cancel(false);
    m_state->EndAcquisition();
    // Waits without a limit while serving events. A plain join here could hang: a batch thread may
    // be blocked until the UI thread runs its call, and the UI thread would be blocked in the
    // join.
    WaitForBatchThreads(-1);
    // Destroying a std::thread that is still joinable terminates the program. The done flag is the
    // thread's last act, so this join has next to nothing left to wait for.
    if (m_scanThread.joinable())
        m_scanThread.join();
}

void CIdentificationScannerFormView::SetDeviceChooser(
    std::function<int(const std::vector<CString>&, int)> chooser) {
    // Kept for a scanner created later and passed on at once to one that already exists.
    m_chooser = std::move(chooser);
    if (m_scanner)
        m_scanner->SetChooser(m_chooser);
}

// Takes the exam from the main frame; a missing frame or exam leaves m_exam null, which
// FillSubjectTree reports. The grid must have its rows before ShowStatistics writes into them, and
// the commands stay off until a subject is chosen.
void CIdentificationScannerFormView::OnInitialUpdate() {
    m_exam = AfxGetMainFrame() ? AfxGetMainFrame()->m_currentExam : nullptr;
    FillSubjectTree();
    const CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
    const COLORREF background = RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE);
    m_grid->SetRowCount(kCounterCount);
    m_grid->SetColumnCount(2);
    m_grid->SetFixedRowCount(0);
    m_grid->SetFixedColumnCount(1);
    // At least the widths of the dialog; wider where a label needs it.
    int labelWidth = 50;
    for (int row = 0; row < kCounterCount; ++row)
        labelWidth = std::max(labelWidth, fontMetrics().horizontalAdvance(Text(StatisticsLabelId(row))) + 12);
    // With a widest label of 80 pixels the column becomes 92 and the grid's minimum width 162;
    // with labels of up to 38 pixels the lower limit of 50 holds.
    m_grid->SetColumnWidth(0, labelWidth);
    m_grid->SetColumnWidth(1, 65);
    m_grid->SetRowHeight(0, 25);
    m_grid->SetBkColor(background);
    m_grid->setMinimumWidth(labelWidth + 70);
    for (int row = 0; row < kCounterCount; ++row) {
        m_grid->SetItemText(row, 0, LoadStringById(StatisticsLabelId(row)));
        m_grid->SetItemText(row, 1, "0");
    }
    ShowStatistics();
    m_errorList->ResetGrid();
    SetControlsState(0);
}

void CIdentificationScannerFormView::FillSubjectTree() {
    m_tree->clear();
    // Clearing the tree deletes its items, so the remembered one would point to freed memory.
    m_lastItem = nullptr;
    if (!m_exam) {
        AfxMessageBox(174);
        return;
    }
    if (m_exam->size() == 0) {
        AfxMessageBox(61249);
        return;
    }
    auto* root = new QTreeWidgetItem(m_tree, QStringList(ToQString(m_exam->GetName())));
    for (int i = 0; i < m_exam->size(); ++i) {
        // Entries that are not courses, or whose template flag is not 1, are left out, because a
        // batch cannot run without a template.
        auto* course = dynamic_cast<CCourse*>(m_exam->item(i));
        if (!course || course->GetIsHaveTemplate() != 1)
            continue;
        auto* item = new QTreeWidgetItem(
            root, QStringList(ToQString(course->GetName() + "_" + course->GetTypeName())));
        // The course pointer is stored as an integer and the tree does not own it. The root item
        // gets no such value, so reading it there gives 0, which OnSelectSubject takes as "no
        // subject".
        item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(course)));
    }
    root->setExpanded(true);
}

// State 0 means no usable subject, 1 ready and 2 a batch running. The command buttons work in
// state 1 alone and Stop in state 2 alone; the details button and the display modes work in both.
// A command that must not run during a batch belongs in kCommandButtons.
void CIdentificationScannerFormView::SetControlsState(int state) {
    for (int id : kCommandButtons)
        FindControl(this, id)->setEnabled(state == 1);
    FindControl(this, 1578)->setEnabled(state == 2);
    for (int id : {1603, 1613, 1615})
        FindControl(this, id)->setEnabled(state != 0);
}

CString CIdentificationScannerFormView::LabelText(int id) const {
    auto* label = FindControl<CColorStatic>(this, id);
    // An unknown id gives an empty text rather than a failure.
    return label ? label->GetText() : CString();
}

bool CIdentificationScannerFormView::BatchThreadsRunning() const {
    // The flag belongs to the latest batch: StartScanning puts a new one in place, and the thread
    // sets it when ScanThreadProc has returned.
    return !m_scanDone->load();
}

// Returns false when ms milliseconds pass first; a negative ms waits for as long as it takes.
// Events are served meanwhile, so button handlers and queued thread calls can run inside this wait
// and callers must expect the screen's state to have changed.
bool CIdentificationScannerFormView::WaitForBatchThreads(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!m_scanDone->load()) {
        if (ms >= 0 && timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // What the threads queued last lands before the caller goes on.
    QCoreApplication::processEvents();
    return true;
}

// Joins a thread only after its flag says it is done, so the UI does not stall. It also leaves
// m_scanThread free for a new thread, because assigning to a joinable std::thread terminates the
// program.
void CIdentificationScannerFormView::JoinFinishedScanThread() {
    if (m_scanDone->load() && m_scanThread.joinable())
        m_scanThread.join();
}

void CIdentificationScannerFormView::OnSelectSubject(QTreeWidgetItem* item) {
    // Both tests are needed: idle is cleared at the start of a batch, while the done flag tells
    // whether the scan thread itself has returned. The click has already moved the highlight, so
    // it is put back on the subject in use.
    if (m_state->idle.load() == 0 || BatchThreadsRunning()) {
        if (m_lastItem)
            m_tree->setCurrentItem(m_lastItem);
        AfxMessageBox(61374);
        return;
    }
    if (!item)
        return;
    m_lastItem = item;
    auto* course = reinterpret_cast<CCourse*>(item->data(0, Qt::UserRole).value<quintptr>());
    // The exam's own line was clicked. The subject is dropped and the commands go off, so that no
    // command acts on a subject that is no longer highlighted.
    if (!course) {
        m_subject = nullptr;
        SetControlsState(0);
        AfxMessageBox(61375);
        return;
    }
    // Clicking the current subject again does not repeat the import and keeps the dataset.
    if (course == m_subject)
        return;
    std::shared_ptr<CTempletDataset> dataset;
    const int refused = m_prepare(course, TemplatesRoot(), dataset);
    // A failed import leaves the screen's subject, tables and dataset as they were. The other
    // refusals come after the switch below: the new subject's counters and errors are shown, but
    // without a dataset the commands stay off.
    if (refused == 61376) {
        AfxMessageBox(61376);
        return;
    }
    m_subject = course;
    // Dropped before the new one is known to be usable, so a refused subject cannot be scanned
    // with the previous subject's templates.
    m_dataset.reset();
    m_fineAdjustment = course->GetIsAdjustment();
    m_resultList->SetSubject(m_exam, course);
    m_resultList->ResetGrid();
    // Other names "ma" and "a" give the tables "ma_a_result_info" and "ma_a_error_info". Both must
    // be set before the statistics and the error list are read, since those queries use them.
    m_resultTable = course->GetOtherName() + "_" + course->GetTypeOtherName() + "_result_info";
    m_errorTable = course->GetOtherName() + "_" + course->GetTypeOtherName() + "_error_info";
    RefreshStatistics();
    LoadErrorList();
    if (refused != 0 || !dataset || dataset->templateCount < 1) {
        AfxMessageBox(refused ? refused : 61329);
        SetControlsState(0);
        return;
    }
    m_dataset = std::move(dataset);
    // Taken from the first template; the check above guarantees that there is one.
    m_pagesPerSheet = m_dataset->templates[0].pageCount;
    SetControlsState(1);
}

CString CIdentificationScannerFormView::TemplatesRoot() const {
    if (!m_exam)
        return CString();
    CString root =
        JoinPath(JoinPath(JoinPath(m_exam->GetCutPath(), "exam"), "exam_pic"), m_exam->GetOtherName());
    // Backslashes become slashes, so a cut path of D:\cut and an exam named e1 give
    // D:/cut/exam/exam_pic/e1. This is the root handed to the template preparation.
    root.Replace("\\", "/");
    return root;
}

// Gives an empty path without a subject, or when the exam's or the subject's name does not pass as
// a single path component. The clearing commands delete below this folder, so they read an empty
// result as "leave the files alone".
CString CIdentificationScannerFormView::SubjectFolder() const {
    if (!m_subject || !m_exam || !IsSafePathComponent(m_exam->GetOtherName().GetString()))
        return CString();
    const CString name = m_subject->GetOtherName() + "_" + m_subject->GetTypeOtherName();
    return IsSafePathComponent(name.GetString()) ? JoinPath(TemplatesRoot(), name) : CString();
}

// Without a subject both roots stay empty. Otherwise they follow the save folder in the subject's
// current settings, so files scanned under an earlier save folder lie outside them.
BatchFileRoots CIdentificationScannerFormView::FileRoots() const {
    BatchFileRoots roots;
    if (!m_subject || !m_exam)
        return roots;
    const CScanConfig settings = m_subject->GetScanConfig();
    roots.spoolFolder = BatchSpoolFolder(settings.m_saveFolder);
    roots.scanImageFolder = ScanImageFolder(settings.m_saveFolder, m_exam->GetName(), m_subject->GetName(),
                                            m_subject->GetTypeName());
    return roots;
}

CString CIdentificationScannerFormView::SettingsFile() const {
    return JoinPath(GetProgramFolder(), "scan_settings.ini");
}

// The device commands and each batch call this first. The scanner is made at the first need and
// made again after an error row's review has released it; a chooser set earlier is passed to the
// new one.
void CIdentificationScannerFormView::CreateScanControl() {
    if (m_scanner)
        return;
    m_scanner = std::make_shared<CScanXpress>();
    m_scanner->SetChooser(m_chooser);
}

void CIdentificationScannerFormView::OnChooseDevice() {
    if (!m_subject)
        return;
    CreateScanControl();
    // The settings are read afresh from the subject, so storing them back changes the scanner name
    // and keeps the other values. Unlike the device options, this command does not call the
    // database update.
    m_settings = m_subject->GetScanConfig();
    m_scanner->SetScanName();
    m_settings.m_scannerName = m_scanner->GetScanName();
    m_subject->SetScanConfig(m_settings);
}

void CIdentificationScannerFormView::OnDeviceOptions() {
    if (!m_subject || !m_exam)
        return;
    CreateScanControl();
    const CString file = SettingsFile();
    std::error_code ec;
    // The error_code form of exists does not throw; a file that is missing or cannot be checked
    // just means that no stored settings are loaded.
    if (fs::exists(fs::path(file.GetString()), ec))
        m_scanner->LoadSettings(file);
    m_settings = m_subject->GetScanConfig();
    CIdenSetScanDlg dlg(this);
    // The dialog works on its own values. Cancelling returns before anything is written, so the
    // subject and the settings file stay as they were.
    dlg.m_resolution = m_settings.m_resolution;
    dlg.m_sides = m_settings.m_duplex;
    dlg.m_saveFolder = m_settings.m_saveFolder;
    if (dlg.DoModal() != IDOK)
        return;
    m_scanner->SaveSettings(file);
    m_settings.m_resolution = dlg.m_resolution;
    m_settings.m_duplex = dlg.m_sides;
    m_settings.m_saveFolder = dlg.m_saveFolder;
    m_subject->SetScanConfig(m_settings);
    // The subject already holds the new settings at this point. If the database refuses them they
    // still apply to the loaded subject, and the operator is told that they were not stored.
    if (!UpdateSubjectScanConfig(m_database(), m_exam->GetOtherName(), m_subject->GetScanConfigString(),
                                 "course_path", ToStoredPath(m_subject->GetTemplatePath())))
        AfxMessageBox(kStrSettingsNotStored);
}

void CIdentificationScannerFormView::OnOptions() {
    if (!m_subject || !m_exam)
        return;
    if (!m_seams.options) {
        AfxMessageBox(kStrNotInThisBuild);
        return;
    }
    // The opener gets a local variable, so a refused dialog leaves both the subject's setting and
    // the screen's copy alone.
    int fine = m_fineAdjustment;
    if (!m_seams.options(fine, this))
        return;
    m_subject->SetIsAdjustment(fine);
    m_fineAdjustment = fine;
    // The configuration string is built after SetIsAdjustment, so it can carry the new value. The
    // row is looked up by course_info here, whereas the device options use course_path.
    if (!UpdateSubjectScanConfig(m_database(), m_exam->GetOtherName(), m_subject->GetScanConfigString(),
                                 "course_info", m_subject->GetString()))
        AfxMessageBox(kStrSettingsNotStored);
}

// Checks that a batch may start, gathers its parameters, resets the shared state and launches the
// scan thread. The resets must come before the launch, because the thread uses the same state from
// its first step.
void CIdentificationScannerFormView::StartScanning() {
    // After Stop the worker may still be recognising what was queued; a new
    // batch waits until it has ended, so no sheet is split between two.
    if (m_state->idle.load() == 0 || BatchThreadsRunning()) {
        AfxMessageBox(61383);
        return;
    }
    if (!m_exam || !m_subject)
        return;
    const CString cutPath = m_exam->GetCutPath();
    // The text "NULL" counts as no path, just like an empty one.
    if (cutPath.IsEmpty() || cutPath == "NULL") {
        AfxMessageBox(61388);
        return;
    }
    // The block is shared with the thread and outlives this call, but sink, exam, course and
    // dataset in it are plain pointers. They hold because a subject change is refused during a
    // batch and the destructor waits for the thread.
    auto param = std::make_shared<CScanThreadParam>();
    param->state = m_state;
    param->sink = m_sink.get();
    param->exam = m_exam;
    param->course = m_subject;
    param->dataset = m_dataset.get();
    param->resultTable = m_resultTable;
    param->errorTable = m_errorTable;
    param->database = m_database();
    param->verificationMode = 2;
    param->pageOrderTrials = m_pageOrderTrials;
    param->rotationRetry = m_rotationRetry;
    // Without a main frame the barcode module and the student types keep the defaults of the
    // parameter block.
    if (CMainFrame* frame = AfxGetMainFrame()) {
        param->barcodeModule = frame->GetBarcodeModule();
        const CString type = m_subject->GetTypeName();
        param->studentTypes = {type, frame->IsContainAllType(type), frame->GetContainAllTypeName()};
    }
    // Cleared on the UI thread before the launch, so a second start or a subject click is refused
    // from here on.
    m_state->idle = 0;
    m_state->stopped = false;
    m_state->batchPages = 0;
    m_state->batchSheets = 0;
    m_sheetsLabel->SetText("0");
    CreateScanControl();
    const CString file = SettingsFile();
    std::error_code ec;
    if (fs::exists(fs::path(file.GetString()), ec))
        m_scanner->LoadSettings(file);
    param->scanner = m_scanner;
    m_settings = m_subject->GetScanConfig();
    param->saveFolder = m_settings.m_saveFolder;
    // Made before the thread starts, so the spool folder can be there for the first page.
    CreateDirectoryPath(BatchSpoolFolder(m_settings.m_saveFolder));
    // Students cached by the last batch are dropped together with their icons; otherwise clearing
    // the room or opening an error row would still work with the old room.
    m_state->cache->Clear();
    ClearRoomView();
    JoinFinishedScanThread();
    // Each batch has its own flag, and the thread keeps it alive through its copy of the pointer.
    // It is installed before the launch, so the batch counts as running at once.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_scanDone = done;
    m_scanThread = std::thread([param, done] {
        ScanThreadProc(param);
        done->store(true);
    });
    // A batch that ends immediately still leaves the right state: its end is queued to this thread
    // and lands after this call.
    SetControlsState(2);
}

// The buttons come back at once although the worker may still be busy with queued sheets;
// StartScanning and OnSelectSubject make their own checks for that. A failed worker ends up here
// too.
void CIdentificationScannerFormView::OnStop() {
    SetControlsState(m_subject ? 1 : 0);
    m_state->stopped = true;
    if (m_scanner)
        m_scanner->Cancel(false);
    // The worker recognises what is queued, then ends.
    m_state->EndAcquisition();
}

void CIdentificationScannerFormView::OnDisplayMode() {
    m_displayMode = m_displayGroup->checkedId();
    // The image view does not watch this field, so the repaint has to follow it.
    m_imageView->m_twoColumns = m_displayMode;
    m_imageView->Repaint();
}

void CIdentificationScannerFormView::ShowMatchScope(const MatchScope& scope) {
    m_centreEdit->setText(ToQString(scope.centre));
    m_centreCodeEdit->setText(ToQString(scope.centreNo));
    m_roomEdit->setText(ToQString(scope.roomNo));
}

void CIdentificationScannerFormView::ClearRoomView() {
    // Handing over an empty map first leaves no students behind the icons when the items are
    // cleared.
    m_iconView->SetStudents({});
    m_iconView->ClearItems();
    m_state->roomShown = false;
}

void CIdentificationScannerFormView::RefreshStatistics() {
    if (!m_exam || !m_subject)
        return;
    // Replaces the running counters with what the database holds, so corrections made outside the
    // batch are picked up.
    m_state->counters.SetAll(
        ReadBatchStatistics(m_database(), m_exam->GetOtherName(), m_resultTable, m_errorTable));
    ShowStatistics();
}

// Draws from the shared counters without a query, which lets the batch call it often. The values
// of the recognised and error rows are set in green.
void CIdentificationScannerFormView::ShowStatistics() {
    for (int row = 0; row < kCounterCount; ++row) {
        m_grid->SetItemText(row, 1, Number(m_state->counters.Get(row)));
        if (row == kCounterRecognised || row == kCounterErrors)
            m_grid->SetItemFgColour(row, 1, 0x00FF00);
    }
    m_grid->Refresh();
}

void CIdentificationScannerFormView::LoadErrorList() {
    // Emptied before the subject is checked, so rows of an earlier subject do not remain when
    // there is none.
    m_errorList->ResetGrid();
    if (!m_exam || !m_subject)
        return;
    std::vector<ErrorListLine> lines;
    ReadErrorListLines(m_database(), m_exam->GetOtherName(), m_errorTable, lines);
    for (const ErrorListLine& line : lines)
        m_errorList->AddErrorRow(line.description, line.imagePath);
}

void CIdentificationScannerFormView::OnBorderline() {
    if (!m_exam) {
        AfxMessageBox(174);
        return;
    }
    if (!m_subject) {
        AfxMessageBox(175);
        return;
    }
    if (!m_seams.borderline) {
        AfxMessageBox(kStrNotInThisBuild);
        return;
    }
    // The adjustment setting is passed as 1 or 0, whatever nonzero value the subject holds. The
    // review may change stored results, so the counters are read again afterwards.
    m_seams.borderline(m_exam, m_subject, m_dataset.get(), m_fineAdjustment != 0 ? 1 : 0, this);
    RefreshStatistics();
}

void CIdentificationScannerFormView::OnClearRoomResults() {
    if (!m_exam || !m_subject)
        return;
    // The two parts are asked for separately and No is the default button, so pressing Enter
    // through both boxes clears nothing.
    const bool objective = Yes(AfxMessageBox(kStrAskClearRoomObjective, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
    const bool subjective = Yes(AfxMessageBox(kStrAskClearRoomSubjective, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
    if (!objective && !subjective)
        return;
    // Only the cached students of the room are handed over. Yes to the first question and No to
    // the second gives an empty folder and a false subjective flag; Yes to both with no usable
    // folder also turns that flag off and still clears the objective part.
    const ClearOutcome outcome = ClearRoomResults(
        m_database(), m_exam->GetOtherName(), m_resultTable, subjective ? SubjectFolder() : CString(),
        m_state->cache->Students(), objective, subjective && !SubjectFolder().IsEmpty());
    if (outcome.messageId > 0)
        AfxMessageBox(outcome.messageId);
    // Done after a failure as well, because part of the results may have been cleared by then.
    RefreshStatistics();
    ShowStatistics();
    ClearRoomView();
}

void CIdentificationScannerFormView::OnClearErrors() {
    if (!m_exam || !m_subject)
        return;
    if (!Yes(AfxMessageBox(kStrAskClearErrors, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION)))
        return;
    const ClearOutcome outcome =
        ClearBatchErrors(m_database(), m_exam->GetOtherName(), m_errorTable, FileRoots());
    // After a failure some rows may be gone and others not, so list and counters are read back
    // from the database instead of being emptied.
    if (outcome.messageId > 0) {
        AfxMessageBox(outcome.messageId);
        LoadErrorList();
        RefreshStatistics();
        return;
    }
    m_errorList->ResetGrid();
    // With the error table cleared these four are known to be zero, so no query is needed. The
    // recognised counter is left alone.
    for (int counter : {kCounterErrors, kCounterDuplicate, kCounterAbnormal, kCounterAnchorFailure})
        m_state->counters.Set(counter, 0);
    ShowStatistics();
}

void CIdentificationScannerFormView::OnClearAll() {
    if (!m_exam || !m_subject)
        return;
    const bool objective = AfxMessageBox(61392, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDOK;
    const bool subjective = AfxMessageBox(61393, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDOK;
    if (!objective && !subjective)
        return;
    // Worked out once, so the folder and the flag that depends on it agree.
    const CString subjectFolder = SubjectFolder();
    const ClearOutcome outcome =
        ClearAllBatchResults(m_database(), m_exam->GetOtherName(), m_resultTable, m_errorTable, subjectFolder,
                             FileRoots(), objective, subjective && !subjectFolder.IsEmpty());
    // A negative id leaves the screen untouched and shows no message here; a positive one is a
    // message to show, and 0 means the clearing succeeded.
    if (outcome.messageId < 0)
        return;
    // Emptied for a positive id too, since the cached students may no longer match what is left in
    // the database.
    m_state->cache->Clear();
    ClearRoomView();
    m_errorList->ResetGrid();
    if (outcome.messageId > 0) {
        AfxMessageBox(outcome.messageId);
        RefreshStatistics();
        LoadErrorList();
        return;
    }
    // After full success the counters, room counts and room texts are reset directly, without
    // asking the database.
    m_state->counters.SetAll({});
    m_recognisedLabel->SetText("0");
    m_missingLabel->SetText("0");
    for (QLineEdit* e : {m_centreEdit, m_centreCodeEdit, m_roomEdit, m_expectedEdit})
        e->clear();
    ShowStatistics();
    AfxMessageBox(183);
}

void CIdentificationScannerFormView::OnStartUpload() {
    if (!m_exam || !m_subject)
        return;
    // A supplied upload opener takes the place of the program's dialog. Without one the dialog
    // needs the main frame, and if there is none the command does nothing.
    if (m_seams.upload) {
        m_seams.upload(m_exam, m_subject);
        return;
    }
    if (CMainFrame* frame = AfxGetMainFrame())
        OpenUploadDetailedDlg(m_uploadDlg, *frame, m_subject, this, m_database);
}

void CIdentificationScannerFormView::OnErrorRowOpen() {
    const int row = m_errorList->GetSelectedRow();
    // Row 0 is the header and a negative row means no selection, so both are ignored.
    if (row <= 0 || !m_exam || !m_subject)
        return;
    if (!m_seams.errorRow) {
        AfxMessageBox(kStrNotInThisBuild);
        return;
    }
    // The paths also serve as the row's identity. The review can add rows through applySave, so
    // after it the row is removed from the grid only if the same position still holds this text.
    const CString cell = m_errorList->GetCellText(row, 2);
    const CString description = m_errorList->GetCellText(row, 1);
    BatchErrorRowRequest request;
    request.exam = m_exam;
    request.course = m_subject;
    request.dataset = m_dataset.get();
    request.description = description;
    request.imagePaths = cell;
    // Anchors (204) give 2, a repeated sheet 1: the line holds "重複" (237),
    // which the list writes as 214.
    const CString anchors = LoadStringById(204), repeated = LoadStringById(237);
    // Anchors are tested first, so a description that holds both texts gives 2. If string 237
    // cannot be loaded, the description must equal string 214 exactly to give 1. With no match
    // errorKind keeps its default.
    if (description.Find(anchors.GetString()) >= 0)
        request.errorKind = 2;
    else if (repeated.IsEmpty() ? description == LoadStringById(214)
                                : description.Find(repeated.GetString()) >= 0)
        request.errorKind = 1;
    request.students = m_state->cache->Students();
    request.database = m_database();
    request.parent = this;
    // The callbacks may be called when the screen is gone; the guarded pointer then turns them
    // into no-ops.
    QPointer<CIdentificationScannerFormView> self = this;
    // Drops the screen's hold on the scanner. The next device command or batch creates another.
    request.releaseScanner = [self] {
        if (self)
            self->m_scanner.reset();
    };
    request.applySave = [self](const BatchSheetSaved& saved) {
        if (self)
            self->ApplySheetSave(saved);
    };
    // The row goes by its id, and only scanned pages under the spool or
    // scan folder go with it: an operator's own files stay.
    const CMySQLOperation database = request.database;
    // Copied now, so the deletion acts on the table and folders of the subject whose row was
    // opened, even if the screen has moved on.
    const CString examDb = m_exam->GetOtherName(), table = m_errorTable;
    const BatchFileRoots roots = FileRoots();
    request.deleteRow = [database, examDb, table, cell, roots] {
        return DeleteSettledErrorRow(database, examDb, table, cell, roots);
    };
    // A false answer means that the row was not settled, so it stays in the list.
    if (!m_seams.errorRow(request))
        return;
    // The review deleted the row and its save already reached the counters.
    if (row < m_errorList->Grid()->GetRowCount() && m_errorList->GetCellText(row, 2) == cell)
        m_errorList->Grid()->DeleteRow(row);
    ShowStatistics();
}

// Brings the screen in step with one sheet saved by the review, without reading the database. The
// change array holds differences per counter, not totals, so applying the same save twice would
// count it twice.
void CIdentificationScannerFormView::ApplySheetSave(const BatchSheetSaved& saved) {
    for (int counter = 0; counter < kCounterCount; ++counter)
        if (saved.change[static_cast<size_t>(counter)] != 0)
            m_state->counters.Add(counter, saved.change[static_cast<size_t>(counter)]);
    CStudent student;
    // The room counts and the icon change only for a student of the cached room. For a student of
    // another room the overall counters alone have moved.
    if (!saved.admission.IsEmpty() && m_state->cache->Find(saved.admission, student)) {
        m_state->cache->MarkFiled(saved.admission, saved.pages);
        m_iconView->MarkStudentRecognised(saved.admission);
        // The labels themselves hold the room counts, so the old value is parsed from their text.
        // From 12 recognised and 3 missing, changes of +1 and -1 give 13 and 2; a missing count of
        // 0 with -1 stays at 0.
        const int recognised = std::atoi(m_recognisedLabel->GetText().GetString()) + saved.recognisedChange;
        const int missing = std::atoi(m_missingLabel->GetText().GetString()) + saved.missingChange;
        m_recognisedLabel->SetText(Number(std::max(recognised, 0)).GetString());
        m_missingLabel->SetText(Number(std::max(missing, 0)).GetString());
    }
    // A sheet that took the place of an earlier one adds an error row for the saved error paths;
    // without paths there would be nothing to open, so no row is made.
    if (saved.replaced && !saved.errorPaths.IsEmpty())
        m_errorList->AddErrorRow(saved.errorDescription, saved.errorPaths);
    ShowStatistics();
}

// Turns two posted events into commands: a double click in the error list opens the row, and the
// start event runs StartScanning with the same checks as the button. Returning true marks them as
// handled; other events go to the base class.
bool CIdentificationScannerFormView::event(QEvent* event) {
    if (event->type() == kErrorListDoubleClickEvent) {
        OnErrorRowOpen();
        return true;
    }
    if (event->type() == kStartBatchEvent) {
        StartScanning();
        return true;
    }
    return CView::event(event);
}

void RegisterBatchScanViews() {
    // The text is the key under which the view class is looked up, so it has to match the name
    // used where the screen is opened.
    RegisterViewClass("CIdentificationScannerFormView", [](CKarveloUIDoc* d, QWidget* p) -> CView* {
        return new CIdentificationScannerFormView(d, p);
    });
}
