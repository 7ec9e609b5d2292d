/*
 * Fills the student table of one exam, either from an Excel sheet or by copying another exam's
 * students. Loading a workbook fills the sheet and field lists; starting checks the chosen mapping
 * and hands a finished request to a worker thread. The worker touches no widget: duplicate
 * questions, progress and the result go through RunOnUiThread to the window's thread. Three
 * atomics tie the two sides together: m_running and m_idle block a second start, page changes and
 * closing, and m_abandon tells the worker to give up.
 */
#include "ui/project/students/CreateExamStudentInfoDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <condition_variable>
#include <memory>

#include "afx/stringtable.h"
#include "element/Examination.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "ui/project/students/StudentDatabase.h"
#include "ui/shell/LoadingInTipsDlg.h"
#include "ui/shell/MainFrame.h"

namespace {

// Field list ids in mapping order, and their labels' texts.
constexpr int kFieldListIds[students::kFieldCount] = {1028, 1030, 1034, 1031, 1035,
                                                      1032, 1033, 1036, 1041, 1038};
constexpr int kFieldLabelTexts[students::kFieldCount] = {39710, 39711, 39712, 39713, 39714,
                                                         39715, 39716, 39717, 39718, 39719};

}  // namespace

// The exam may be null; TargetAlias then falls back to the frame's current exam.
CCreateExamStudentInfoDlg::CCreateExamStudentInfoDlg(CMainFrame* frame, CExamination* exam, QWidget* parent)
    : CGuideDialog(315, parent), m_frame(frame) {
    m_exam = exam;
    setWindowTitle(ToQString(LoadStringById(39709)));

    m_pathEdit = new QLineEdit(this);
    SetControlId(m_pathEdit, 1024);
    m_pathEdit->setReadOnly(true);
    m_sheetCombo = new QComboBox(this);
    SetControlId(m_sheetCombo, 1025);
    QPushButton* browse = MakeButton(1037, LoadStringById(39700));

    auto* fields = new QGridLayout;
    for (int k = 0; k < students::kFieldCount; ++k) {
        auto* label = new QLabel(ToQString(LoadStringById(kFieldLabelTexts[k])), this);
        auto* list = new QComboBox(this);
        SetControlId(list, kFieldListIds[k]);
        list->setMinimumWidth(120);
        // The position in m_fieldLists is the field number. OnStartImport passes the choices on in
        // this order, and ShowPlaceControls picks the centre and room lists by it.
        m_fieldLists.push_back(list);
        if (k == students::kFieldCentre)
            SetControlId(m_centreLabel = label, 1689);
        if (k == students::kFieldRoom)
            SetControlId(m_roomLabel = label, 1690);
        // Two fields share a grid row, each as label and list: field 5 lands in row 2, with its
        // label in column 2 and its list in column 3.
        fields->addWidget(label, k / 2, (k % 2) * 2);
        fields->addWidget(list, k / 2, (k % 2) * 2 + 1);
    }

    m_progress = new QProgressBar(this);
    SetControlId(m_progress, 1026);
    m_progressLabel = new QLabel(this);
    SetControlId(m_progressLabel, 1305);
    m_otherExamCheck = new QCheckBox(ToQString(LoadStringById(39702)), this);
    SetControlId(m_otherExamCheck, 1027);
    m_examGrid = new CGridCtrl(this);
    SetControlId(m_examGrid, 1470);
    m_examGrid->SetEditable(false);
    m_examGrid->SetListMode(true);
    m_examGrid->setMinimumHeight(120);

    QPushButton* start = MakeButton(1039, LoadStringById(39701));
    QPushButton* back = MakeButton(1029, LoadStringById(39703));
    QPushButton* next = MakeButton(1040, LoadStringById(39704));
    MakeButton(1, LoadStringById(39705), true);
    MakeButton(2, LoadStringById(39706));

    auto* file = new QGridLayout;
    file->addWidget(new QLabel(ToQString(LoadStringById(39707)), this), 0, 0);
    file->addWidget(m_pathEdit, 0, 1);
    file->addWidget(browse, 0, 2);
    file->addWidget(new QLabel(ToQString(LoadStringById(39708)), this), 1, 0);
    file->addWidget(m_sheetCombo, 1, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start);
    buttons->addStretch(1);
    for (int id : {1029, 1040, 1, 2})
        buttons->addWidget(GetDlgItem(id));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file);
    layout->addLayout(fields);
    layout->addWidget(m_progress);
    layout->addWidget(m_progressLabel);
    layout->addWidget(m_otherExamCheck);
    layout->addWidget(m_examGrid, 1);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    // activated comes from the operator's choice alone, not from setCurrentIndex, so
    // ReloadWorkbook can refill this list without calling itself again.
    connect(m_sheetCombo, &QComboBox::activated, this, [this](int index) { OnSheetChanged(index); });
    connect(m_otherExamCheck, &QCheckBox::clicked, this, [this] { OnFromOtherExam(); });
    connect(m_examGrid, &QTableWidget::cellClicked, this, [this](int row, int) { OnGridClick(row); });
    connect(start, &QPushButton::clicked, this, [this] { OnStartImport(); });
    connect(back, &QPushButton::clicked, this, [this] { OnChangePage(-1); });
    connect(next, &QPushButton::clicked, this, [this] { OnChangePage(+1); });
}

CCreateExamStudentInfoDlg::~CCreateExamStudentInfoDlg() {
    // Only reached while an import runs when the program itself goes away:
    // the worker stops at its next row and never waits for this window.
    m_abandon.store(true);
    // A std::thread that is destroyed while joinable ends the program, so even a worker that has
    // finished must be joined. One waiting in AskDuplicate sees m_abandon within about 50 ms.
    if (m_worker.joinable())
        m_worker.join();
}

// Joins the thread and no more: the result is shown by Finish, which still needs the event loop. A
// worker that is asking about a duplicate also needs that loop for its answer, so blocking the
// window's thread here would then never end.
void CCreateExamStudentInfoDlg::WaitForImport() {
    if (m_worker.joinable())
        m_worker.join();
}

// Prepares the page for its target exam and lists the exams that can serve as a source. Start
// stays disabled until a workbook is loaded or the other-exam box is ticked.
void CCreateExamStudentInfoDlg::OnOpenPage() {
    if (!m_exam && !(m_frame && m_frame->m_currentExam)) {
        AfxMessageBox(174);
        // Queued, so the dialog ends after the current call has returned and not in the middle of
        // opening the page.
        QMetaObject::invokeMethod(
            this, [this] { EndDialog(IDCANCEL); }, Qt::QueuedConnection);
        return;
    }
    // The exams that are not current, in list order.
    m_otherExams.clear();
    if (m_frame) {
        for (int i = 0; i < m_frame->m_examList.size(); ++i) {
            auto* exam = dynamic_cast<CExamination*>(m_frame->m_examList.item(i));
            // Name, grade and alias are stored as values, so the page keeps no pointers into the
            // frame's list.
            if (exam && !exam->GetIsCurrent())
                m_otherExams.push_back({exam->GetName(), exam->GetGrade(), exam->GetOtherName()});
        }
    }
    m_examGrid->SetColumnCount(2);
    // One more row for the header: exam i sits in grid row i + 1, which OnGridClick takes back off
    // again.
    m_examGrid->SetRowCount(static_cast<int>(m_otherExams.size()) + 1);
    m_examGrid->SetFixedRowCount(1);
    m_examGrid->SetItemText(0, 0, LoadStringById(180));
    m_examGrid->SetItemText(0, 1, LoadStringById(178));
    m_examGrid->SetColumnWidth(0, 70);
    m_examGrid->SetColumnWidth(1, 50);
    m_examGrid->SetRowHeight(0, 25);
    for (size_t i = 0; i < m_otherExams.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        m_examGrid->SetItemText(row, 0, m_otherExams[i].name);
        m_examGrid->SetItemText(row, 1, m_otherExams[i].grade);
        m_examGrid->SetRowHeight(row, 25);
    }
    m_examGrid->horizontalHeader()->setStretchLastSection(true);
    GetDlgItem(1029)->setVisible(m_wizardMode == 1);
    GetDlgItem(1040)->setVisible(m_wizardMode == 1);
    ShowPlaceControls(true);
    GetDlgItem(1039)->setEnabled(false);
}

// The centre and room fields and the progress bar take turns: showing one side hides the other. A
// workbook import turns the bar on again by itself, so there both are visible.
void CCreateExamStudentInfoDlg::ShowPlaceControls(bool show) {
    m_centreLabel->setVisible(show);
    m_roomLabel->setVisible(show);
    m_fieldLists[students::kFieldCentre]->setVisible(show);
    m_fieldLists[students::kFieldRoom]->setVisible(show);
    m_progress->setVisible(!show);
}

void CCreateExamStudentInfoDlg::OnBrowse() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString(), QString(), "2003 Excel file(*.xls);;2007 Excel file(*.xlsx);;All files(*)");
    if (chosen.isEmpty())
        return;
    LoadWorkbook(FromQString(chosen));
}

void CCreateExamStudentInfoDlg::LoadWorkbook(const CString& path) {
    m_path = path;
    m_pathEdit->setText(ToQString(path));
    ReloadWorkbook();
    ShowPlaceControls(true);
    GetDlgItem(1039)->setEnabled(true);
}

void CCreateExamStudentInfoDlg::OnSheetChanged(int index) {
    // A combo box reports -1 when nothing is chosen; that counts as the first sheet.
    m_sheetIndex = index < 0 ? 0 : index;
    ReloadWorkbook();
    ShowPlaceControls(true);
}

// Reads the sheet at m_sheetIndex and rebuilds all that depends on it. Each early return comes
// before the first change, so after a failure the lists, headers and counts are still those of the
// last sheet that loaded.
void CCreateExamStudentInfoDlg::ReloadWorkbook() {
    students::WorkbookSheetInfo info;
    const students::WorkbookLoad loaded = students::LoadWorkbookSheet(m_path, m_sheetIndex, info);
    if (loaded == students::WorkbookLoad::kNoPath)
        return;
    if (loaded == students::WorkbookLoad::kOpenFailed) {
        AfxMessageBox(181);
        return;
    }
    if (loaded == students::WorkbookLoad::kTooManyRows) {
        CString text;
        text.Format(LoadStringById(39765).GetString(), students::kMaxImportStudents);
        AfxMessageBox(text.GetString(), MB_OK);
        return;
    }
    m_sheetCombo->clear();
    for (const CString& name : info.sheetNames)
        m_sheetCombo->addItem(ToQString(name));
    // Filling an empty combo box selects its first item, so the chosen sheet has to be set again.
    m_sheetCombo->setCurrentIndex(m_sheetIndex);
    m_rowCount = info.rows;
    m_columnCount = info.columns;
    m_headers = info.headers;
    for (int k = 0; k < students::kFieldCount; ++k) {
        QComboBox* list = m_fieldLists[k];
        list->clear();
        for (const CString& header : m_headers)
            list->addItem(ToQString(header));
        // The preselection is a suggestion from the headers; the operator can change it before
        // starting, and the choice is read from the lists at that moment.
        list->setCurrentIndex(students::DefaultFieldChoice(k, m_headers));
    }
}

void CCreateExamStudentInfoDlg::OnFromOtherExam() {
    m_fromOtherExam = m_otherExamCheck->isChecked() ? 1 : 0;
    // Copying needs no workbook, so ticking the box is enough to allow a start.
    if (m_fromOtherExam)
        GetDlgItem(1039)->setEnabled(true);
    ShowPlaceControls(!m_fromOtherExam);
}

void CCreateExamStudentInfoDlg::OnGridClick(int row) {
    ShowPlaceControls(true);
    if (row < 1)
        return;
    m_examSelection.clear();
    // Grid row 3 becomes index 2 in m_otherExams. A selected header row would become -1, which
    // ImportFromOtherExam refuses by its range check.
    for (int selected : m_examGrid->GetSelectedRows())
        m_examSelection.push_back(selected - 1);
}

// The exam given to the constructor wins over the frame's current one. With neither the result is
// empty, so callers have to check for that.
CString CCreateExamStudentInfoDlg::TargetAlias() const {
    if (m_exam)
        return m_exam->GetOtherName();
    return m_frame && m_frame->m_currentExam ? m_frame->m_currentExam->GetOtherName() : CString();
}

// Either copies from another exam, which is finished when this returns, or starts the worker and
// returns while it is still reading. What the worker needs is collected from the widgets here, on
// the window's thread.
void CCreateExamStudentInfoDlg::OnStartImport() {
    if (m_running.load()) {
        // One import at a time: the first one is still writing.
        AfxMessageBox(177);
        return;
    }
    m_fromOtherExam = m_otherExamCheck->isChecked() ? 1 : 0;
    if (m_fromOtherExam) {
        ShowPlaceControls(false);
        GetDlgItem(1039)->setEnabled(false);
        ImportFromOtherExam();
        return;
    }
    std::vector<int> selections;
    for (QComboBox* list : m_fieldLists)
        selections.push_back(list->currentIndex());
    // The second argument is the index of the last entry in the field lists: 12 headers give 11.
    const students::MappingCheck check =
        students::CheckMapping(selections, static_cast<int>(m_headers.size()) - 1);
    if (check.missingRequired) {
        // Nothing can be stored without them; the operator picks them and starts again.
        AfxMessageBox(39766);
        return;
    }
    GetDlgItem(1039)->setEnabled(false);
    if (check.duplicate && AfxMessageBox(176, 0x01000000) != IDOK)
        return;
    // The bar has a row of its own: every field list stays in view.
    m_progress->setVisible(true);
    // Row i of the sheet is position i: the bar is full at the last row.
    m_progress->setRange(1, std::max(2, m_rowCount));

    students::ImportRequest request;
    request.path = m_path;
    request.sheetIndex = m_sheetIndex;
    request.mapped = check.mapped;
    request.alias = TargetAlias();
    request.database = students::NewDatabaseTask();
    // Set before the thread exists, so a click that comes before the import reports its start is
    // already refused.
    m_running.store(true);
    m_abandon.store(false);
    // The previous worker may have ended without being joined yet, and assigning to a joinable
    // std::thread ends the program.
    if (m_worker.joinable())
        m_worker.join();
    // The request is captured by value, so later changes to the path, the sheet or the lists do
    // not reach a running import.
    m_worker = std::thread([this, request] {
        students::ImportCallbacks callbacks;
        callbacks.abandon = &m_abandon;
        callbacks.started = [this] { m_idle.store(0); };
        callbacks.askDuplicate = [this](const CString& admission) { return AskDuplicate(admission); };
        callbacks.progress = [this](const students::ImportProgress& p) { PostProgress(p); };
        const students::ImportResult result = students::RunStudentImport(request, callbacks);
        m_idle.store(1);
        m_running.store(false);
        // When abandoned, the destructor is waiting in join and nobody is left to read the result.
        if (!m_abandon.load()) {
            // The window may be gone by the time the posted call runs; the QPointer is null then
            // and the result is dropped.
            QPointer<CCreateExamStudentInfoDlg> self(this);
            RunOnUiThread([self, result] {
                if (self)
                    self->Finish(result);
            });
        }
    });
}

// Called on the worker thread. It posts the question to the window's thread and blocks until an
// answer arrives or the import is abandoned; in the second case the answer is kKeep.
int CCreateExamStudentInfoDlg::AskDuplicate(const CString& admission) {
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        int answer = students::kKeep;
    };
    // Shared, because an abandoned worker returns while the posted call may still be queued; on
    // the worker's stack the mutex and the answer would be gone by then.
    auto pending = std::make_shared<Pending>();
    QPointer<CCreateExamStudentInfoDlg> self(this);
    RunOnUiThread([self, pending, admission] {
        int answer = students::kKeep;
        if (self && !self->m_abandon.load()) {
            CLoadingInTipsDlg tips(self);
            tips.m_studentName = admission;
            tips.DoModal();
            answer = tips.m_answer;
        }
        {
            // The lock is taken after the dialog has closed. Held during DoModal, it would keep
            // the worker from waking to look at m_abandon.
            std::lock_guard lock(pending->mutex);
            pending->answer = answer;
            pending->answered = true;
        }
        pending->done.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    // The loop covers wake-ups without an answer, and the 50 ms limit is there because setting
    // m_abandon does not notify this condition.
    while (!pending->answered) {
        if (m_abandon.load())
            return students::kKeep;
        pending->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return pending->answer;
}

// Called on the worker thread for the import's progress reports. If rows 10, 11 and 12 are
// reported before the window gets its turn, one refresh is queued and it shows 12.
void CCreateExamStudentInfoDlg::PostProgress(const students::ImportProgress& progress) {
    {
        std::lock_guard lock(m_progressMutex);
        m_pendingProgress = progress;
    }
    // One queued refresh at a time; it shows the latest values.
    if (m_progressPosted.exchange(true))
        return;
    QPointer<CCreateExamStudentInfoDlg> self(this);
    RunOnUiThread([self] {
        if (self)
            self->ShowProgress();
    });
}

void CCreateExamStudentInfoDlg::ShowProgress() {
    students::ImportProgress progress;
    {
        std::lock_guard lock(m_progressMutex);
        progress = m_pendingProgress;
        // Cleared under the same lock as the copy: a value stored after this finds the flag down
        // and queues a new refresh, so the latest one is not lost.
        m_progressPosted.store(false);
    }
    m_progressText = progress.Text();
    m_progressLabel->setText(ToQString(m_progressText));
    m_progress->setValue(progress.position);
}

void CCreateExamStudentInfoDlg::Finish(const students::ImportResult& result) {
    // The worker has nothing left to do after posting this call, so the join is short.
    if (m_worker.joinable())
        m_worker.join();
    // Brings the bar and the text up to the last report before the message box covers them.
    ShowProgress();
    // The message, then every refused row with its reason.
    m_resultText = students::ImportResultText(result);
    if (!m_resultText.IsEmpty())
        AfxMessageBox(m_resultText.GetString(), MB_OK);
}

// Copies on the window's thread, so the page does not respond until it is done. Of several
// selected exams the first one is used.
void CCreateExamStudentInfoDlg::ImportFromOtherExam() {
    if (m_examSelection.empty()) {
        AfxMessageBox(182);
        return;
    }
    const int row = m_examSelection.front();
    if (row < 0 || row >= static_cast<int>(m_otherExams.size())) {
        AfxMessageBox(182);
        return;
    }
    const CString target = TargetAlias();
    if (target.IsEmpty()) {
        AfxMessageBox(174);
        return;
    }
    if (!students::CopyStudentsFromExam(students::NewDatabaseTask(), target, m_otherExams[row].alias)) {
        AfxMessageBox(39764);  // never a silent failure
        return;
    }
    // The copy reports no steps, so the bar goes straight to full.
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    AfxMessageBox(183);
}

// Both flags must agree that nothing runs: m_running covers the time from the click on, m_idle the
// time from the import's own start signal to its end. Returns true after telling the operator, and
// the caller must then do nothing more.
bool CCreateExamStudentInfoDlg::RefuseWhileRunning() {
    if (m_idle.load() == 1 && !m_running.load())
        return false;
    AfxMessageBox(177);
    return true;
}

void CCreateExamStudentInfoDlg::OnChangePage(int step) {
    if (RefuseWhileRunning())
        return;
    // Puts the centre and room fields back, so the page does not come up with the bar in their
    // place when the operator returns to it.
    ShowPlaceControls(true);
    ChangePage(step);
}

void CCreateExamStudentInfoDlg::OnOK() {
    if (RefuseWhileRunning())
        return;
    EndDialog(IDOK);
}

// Cancelling does not stop a running import; it is refused like OK until the worker is done.
void CCreateExamStudentInfoDlg::OnCancel() {
    if (RefuseWhileRunning())
        return;
    EndDialog(IDCANCEL);
}
