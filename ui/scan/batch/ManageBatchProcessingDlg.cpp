/*
 * Drives one batch run from a modal-style dialog: the operator's subject and type choose the rows
 * read from the database, the rows fill a grid, and starting hands a copy of them to a worker
 * thread. That thread talks back through an Observer whose calls are queued to the UI thread,
 * where they shorten the grid, fill the two lists and finally lead to RunEnded. m_running and
 * m_closing belong to the UI thread and decide whether a late queued call still acts; the stop
 * flag is shared with the worker. The worker holds a bare pointer to m_run, so each way out joins
 * the thread before that object goes.
 */
#include "ui/scan/batch/ManageBatchProcessingDlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/colorref.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "ui/scan/SheetRecognition.h"
#include "ui/scan/views/ErrorListView.h"
#include "ui/scan/views/ListFormat.h"
#include "ui/scan/views/ListRunObserver.h"
#include "ui/scan/views/ResultListView.h"

namespace {

// String table ids. The last two head the grid's two columns.
enum : int {
    kCaption = 37200 + 20,    // "批量處理"
    kSubjectLabel = 39905,    // "科目："
    kTypeLabel = 37200 + 21,  // "類型："
    kStartText = 37200 + 22,  // "開始識別"
    kStopText = 37200 + 23,   // "停止識別"
    kNumberHeader = 61364,
    kPathHeader = 245,
};

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

}  // namespace

// The lists get their rows through ListRunObserver's queued calls; the
// progress, the grid and the closing message go to the dialog the same way.
class CManageBatchProcessingDlg::Observer : public ListRunObserver {
public:
    // Reads the list pointers out of dlg->m_lists, so the dialog must have created its frame
    // before it builds the observer. Of the four handlers only the second is used here, to bring
    // the end of a run to RunEnded.
    Observer(CManageBatchProcessingDlg* dlg)
        : ListRunObserver(dlg->m_lists->Results(), dlg->m_lists->Errors(),
                          ListRunHandlers{nullptr,
                                          [dlg = QPointer<CManageBatchProcessingDlg>(dlg)] {
                                              // A queued call can outlive the dialog; the QPointer
                                              // is null by then and the call does nothing.
                                              if (dlg)
                                                  dlg->RunEnded();
                                          },
                                          nullptr, nullptr}),
          m_dlg(dlg) {}

    // Called by the run and carried out later on the UI thread, so the lambda holds its own copies
    // of the values and not references to the caller's.
    void SetProgress(int position, int total, const CString& counterText) override {
        RunOnUiThread([dlg = m_dlg, position, total, counterText] {
            if (dlg)
                dlg->EntryDone(position, total, counterText);
        });
    }
    void ShowMessage(const CString& text) override {
        RunOnUiThread([dlg = m_dlg, text] {
            if (dlg)
                dlg->ShowRunMessage(text);
        });
    }

private:
    QPointer<CManageBatchProcessingDlg> m_dlg;
};

CBatchListsFrame::CBatchListsFrame(QWidget* parent)
    : QWidget(parent), m_results(new CResultListView(this)), m_errors(new CErrorListView(this)) {
    SetControlId(this, 1570);
}

// Splits the height two to one with a two-pixel gap. For h = 300, split is 200: the results take
// 199 pixels from the top and the errors start at 201 with 299 - 201 = 98. At very small heights
// both differences go negative, and std::max turns them into an empty list.
void CBatchListsFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    const int split = h * 2 / 3;
    m_results->setGeometry(0, 0, w, std::max(0, split - 1));
    m_errors->setGeometry(0, split + 1, w, std::max(0, h - 1 - (split + 1)));
}

CManageBatchProcessingDlg::CManageBatchProcessingDlg(QWidget* parent) : CDialog(417, parent) {
    setWindowTitle(Text(kCaption));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    m_subjectBox = new QComboBox(this);
    SetControlId(m_subjectBox, 1484);
    m_typeBox = new QComboBox(this);
    SetControlId(m_typeBox, 1483);
    m_subjectBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_typeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_start = MakeButton(1568, LoadStringById(kStartText));
    m_stop = MakeButton(1569, LoadStringById(kStopText));
    m_progress = new QProgressBar(this);
    SetControlId(m_progress, 1567);
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    m_progress->setFormat(QString());
    m_grid = new CGridCtrl(this);
    SetControlId(m_grid, 1470);
    m_lists = new CBatchListsFrame(this);

    auto* choices = new QHBoxLayout;
    choices->addWidget(new QLabel(Text(kSubjectLabel), this));
    choices->addWidget(m_subjectBox);
    choices->addSpacing(12);
    choices->addWidget(new QLabel(Text(kTypeLabel), this));
    choices->addWidget(m_typeBox);
    choices->addStretch(1);
    auto* run = new QHBoxLayout;
    run->addWidget(m_start);
    run->addWidget(m_stop);
    run->addWidget(m_progress, 1);
    auto* left = new QVBoxLayout;
    left->addLayout(choices);
    left->addLayout(run);
    left->addWidget(m_grid, 1);
    auto* body = new QHBoxLayout(this);
    body->addLayout(left, 1);
    body->addWidget(m_lists, 1);

    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
    // Comes last because the Observer's constructor follows m_lists, which has no value until the
    // frame is made.
    m_observer = std::make_unique<Observer>(this);
}

// The worker uses m_run and m_observer, which are destroyed after this body, so it must have
// finished here. Destroying a std::thread that is still joinable would also terminate the program.
CManageBatchProcessingDlg::~CManageBatchProcessingDlg() {
    m_closing = true;
    StopAndWait();
}

// With an empty result name, LoadList and OnStart ignore both names stored here and take the pair
// from BatchTablesOf.
void CManageBatchProcessingDlg::SetTables(const CString& resultTable, const CString& errorTable) {
    m_tables.result = resultTable;
    m_tables.error = errorTable;
    // Error tables are addressed in lower case.
    m_tables.error.MakeLower();
}

bool CManageBatchProcessingDlg::OnInitDialog() {
    m_lists->Results()->SetSubject(m_exam, m_course);
    m_lists->Results()->ResetGrid();
    setWindowState(windowState() | Qt::WindowMaximized);
    // May replace m_course, so it has to run before LoadList reads that subject's rows.
    FillSubjects();
    m_typeBox->blockSignals(true);
    for (int t = 0; t < kBatchTypeCount; ++t)
        m_typeBox->addItem(Text(BatchTypeText(t)));
    // Qt selects the first item added to an empty combo box. With m_type at -1 this call clears
    // that selection again, so that no category appears chosen.
    m_typeBox->setCurrentIndex(m_type);
    m_typeBox->blockSignals(false);
    // Connected only after both boxes are filled and set, so the initial choices start no reload
    // of their own; the single LoadList below serves both.
    connect(m_subjectBox, &QComboBox::currentIndexChanged, this, [this](int i) { OnSubjectChosen(i); });
    connect(m_typeBox, &QComboBox::currentIndexChanged, this, [this](int i) { OnTypeChosen(i); });
    LoadList();
    FillGrid();
    SetRunning(false);
    return true;
}

// Offers the exam's subjects whose template flag is 1, keeping m_subjects and the combo in step so
// that one index serves both. If m_course is not among them, the first one takes its place;
// m_datasetCourse stays as it was, and OnStart then refuses to run. Without an exam the box stays
// empty.
void CManageBatchProcessingDlg::FillSubjects() {
    m_subjects.clear();
    m_subjectBox->blockSignals(true);
    m_subjectBox->clear();
    int chosen = 0;
    for (int i = 0; m_exam && i < m_exam->size(); ++i) {
        auto* course = dynamic_cast<CCourse*>(m_exam->item(i));
        if (!course || course->GetIsHaveTemplate() != 1)
            continue;
        if (course == m_course)
            chosen = static_cast<int>(m_subjects.size());
        m_subjects.push_back(course);
        m_subjectBox->addItem(ToQString(course->GetName()));
    }
    if (!m_subjects.empty()) {
        m_subjectBox->setCurrentIndex(chosen);
        m_course = m_subjects[chosen];
    }
    m_subjectBox->blockSignals(false);
}

void CManageBatchProcessingDlg::LoadList() {
    // No category means an empty list, not the rows of an earlier choice.
    if (m_type < 0)
        m_entries.clear();
    if (!m_exam || !m_course || m_type < 0)
        return;
    // The tables of the chosen subject; a failed read leaves the list as it was.
    const BatchTables tables =
        m_course == m_datasetCourse && !m_tables.result.IsEmpty() ? m_tables : BatchTablesOf(m_course);
    LoadBatchEntries(m_database, m_exam->GetOtherName(), tables, m_type, m_entries);
}

// Row 0 is the heading, so entry i stands in row i + 1 and the next sheet to be done is in row 1,
// which is the row EntryDone removes.
void CManageBatchProcessingDlg::FillGrid() {
    m_grid->DeleteAllItems();
    m_grid->SetColumnCount(2);
    m_grid->SetRowCount(static_cast<int>(m_entries.size()) + 1);
    m_grid->SetFixedRowCount(1);
    const CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    m_grid->SetBkColor(RGB(parms.RGB_RED, parms.RGB_GREEN, parms.RGB_BLUE));
    m_grid->SetItemText(0, 0, LoadStringById(kNumberHeader));
    m_grid->SetItemText(0, 1, LoadStringById(kPathHeader));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        CString number;
        number.Format("%d", row);
        m_grid->SetItemText(row, 0, number);
        m_grid->SetItemText(row, 1, m_entries[i].paths);
        m_grid->SetItemFormat(row, 1, kListCellFormat);
    }
    for (int row = 0; row < m_grid->GetRowCount(); ++row)
        m_grid->SetRowHeight(row, 25);
    m_grid->SetColumnWidth(0, 40);
    m_grid->SetColumnWidth(1, 600);
    m_grid->Refresh();
}

// Lists another subject's sheets without touching m_datasetCourse: they can be looked at, but
// OnStart compares the two and declines to run them.
void CManageBatchProcessingDlg::OnSubjectChosen(int index) {
    if (m_running || index < 0 || index >= static_cast<int>(m_subjects.size()))
        return;
    m_course = m_subjects[index];
    LoadList();
    FillGrid();
}

void CManageBatchProcessingDlg::OnTypeChosen(int index) {
    if (m_running || index < 0 || index >= kBatchTypeCount)
        return;
    m_type = index;
    LoadList();
    FillGrid();
}

void CManageBatchProcessingDlg::OnStart() {
    if (m_running || m_type < 0)
        return;
    // The template data and the tables belong to the subject the dialog
    // was opened for; another subject's sheets would be read against them.
    if (m_course != m_datasetCourse) {
        AfxMessageBox(kMsgOtherSubject);
        return;
    }
    // Has to precede the new m_run, since replacing it frees the parameters an earlier thread was
    // given. Assigning to m_thread while it is joinable would terminate the program.
    if (m_thread.joinable())
        m_thread.join();
    // The flag is shared by successive runs and may still be 1 from the last one, which would stop
    // this run too.
    m_stopFlag->store(0);
    m_closing = false;
    m_run = std::make_unique<CBatchRunParam>();
    m_run->exam = m_exam;
    m_run->course = m_course;
    m_run->dataset = m_dataset;
    m_run->type = m_type;
    m_run->tables = m_tables.result.IsEmpty() ? BatchTablesOf(m_course) : m_tables;
    m_run->database = m_database;
    // A copy, so the worker never reads m_entries while the UI thread reloads it.
    m_run->entries = m_entries;
    m_run->barcodeModule = m_barcodeModule ? m_barcodeModule : SheetBarcodeModule();
    m_run->stop = m_stopFlag;
    m_run->observer = m_observer.get();
    SetRunning(true);
    // The thread gets only a raw pointer. RunEnded and OnCancel join before they reset m_run, and
    // the destructor joins before the members go.
    m_thread = std::thread([run = m_run.get()] { BatchRecognitionThreadProc(*run); });
}

// Only raises the flag. The buttons keep their running state until the worker has noticed and
// RunEnded arrives.
void CManageBatchProcessingDlg::OnStop() {
    m_stopFlag->store(1);
}

void CManageBatchProcessingDlg::SetRunning(bool running) {
    m_running = running;
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    m_subjectBox->setEnabled(!running);
    m_typeBox->setEnabled(!running);
}

// Position 0 announces the run and removes nothing; each later call takes off the topmost sheet.
// With two sheets the grid goes from 3 rows to 2 to 1, leaving the heading. m_entries is not
// shortened, so Entries() gives the full list until RunEnded reloads it.
void CManageBatchProcessingDlg::EntryDone(int position, int total, const CString& counterText) {
    if (!m_running)
        return;  // a run ended by closing the dialog
    // Qt shows a 0 to 0 range as a busy indicator, so the maximum is kept at 1 or more.
    m_progress->setRange(0, std::max(total, 1));
    m_progress->setValue(std::min(position, std::max(total, 1)));
    m_progress->setFormat(ToQString(counterText));
    if (position > 0 && m_grid->GetRowCount() > 1) {
        m_grid->DeleteRow(1);
        m_grid->Refresh();
    }
}

void CManageBatchProcessingDlg::ShowRunMessage(const CString& text) {
    // Closed during the run: the operator asked for it to end.
    if (!m_closing)
        AfxMessageBox(text.GetString());
}

// Queued by the observer when the run finishes. The join waits for the thread's last steps, and
// only then may m_run be freed.
void CManageBatchProcessingDlg::RunEnded() {
    if (!m_running)
        return;  // ended by closing the dialog, which waited for it
    if (m_thread.joinable())
        m_thread.join();
    m_run.reset();
    SetRunning(false);
    if (m_closing)
        return;
    // What is left to do, as the tables say now.
    LoadList();
    FillGrid();
}

// m_running is cleared by a queued call, so merely sleeping here would never see the run end.
// Events are handled in slices of about 10 ms until the flag drops or the time is up; the extra
// pass delivers what was still queued.
bool CManageBatchProcessingDlg::WaitForRun(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (m_running && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    return !m_running;
}

// Blocks the UI thread until the worker returns. Queued calls wait meanwhile, which is why the run
// must never wait for one of them to be answered.
void CManageBatchProcessingDlg::StopAndWait() {
    m_stopFlag->store(1);
    if (m_thread.joinable())
        m_thread.join();
}

// Join first, then free the parameters. Clearing m_running makes progress and end calls still in
// the queue return early, and m_closing silences a late message.
void CManageBatchProcessingDlg::OnCancel() {
    m_closing = true;
    StopAndWait();
    m_run.reset();
    SetRunning(false);
    EndDialog(2);
}
