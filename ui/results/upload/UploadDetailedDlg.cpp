/*
 * Loads a subject's upload records into two grids, then runs a result upload or a key upload on a
 * worker thread. LoadUploadList must come before InitUploadGrid, which fills the pending grid from
 * the groups the first one stored. StartRun passes those groups, the target and the shared stop
 * and abort flags to the worker, whose reports return through Observer to the row methods and
 * RunEnded. The stop flag doubles as the running state, 0 meaning that a run is going, so the
 * handlers that start work test it first. The server fields are copied into the frame before a run
 * and on closing.
 */
#include "ui/results/upload/UploadDetailedDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "ui/results/keys/AnswerKey.h"
#include "ui/results/upload/KeyUpload.h"
#include "ui/results/upload/ServerPanel.h"
#include "ui/results/upload/UploadCommands.h"
#include "ui/shell/MainFrame.h"

namespace {

enum : int {
    kIdProgress = 1658,
    kIdUploadedGrid = 1672,
    kIdPendingGrid = 1471,
    kIdReupload = 1660,
    kIdStart = 1662,
    kIdStop = 1659,
    kIdTestLink = 1661,
    kIdTextUpload = 1668,
    kIdKeyUpload = 1669,
    kIdServerAddress = 1674,
    kIdPort = 1664,
    kIdUser = 1665,
    kIdPassword = 1666,
    kIdPathType = 1484,
};

// Passed to AfxMessageBox for the questions below; they take IDOK as consent, and any other answer
// leaves things as they are.
constexpr unsigned kYesNoQuestion = 0x01000000;
constexpr unsigned kCmdAnswerKeyEditor = 32876;

// The grid widths of the dialog template, in its units, and the factor
// that turns them into pixels of today's fonts.
const int kColumnWidths[4] = {20, 40, 30, 100};
constexpr int kWidthFactor = 3;

// Falls back to a pale green while the recognition parameters are not loaded, so a grid can be set
// up before they exist.
COLORREF GridColour() {
    if (!g_pIdenParms)
        return RGB(238, 250, 238);
    return RGB(g_pIdenParms->RGB_RED, g_pIdenParms->RGB_GREEN, g_pIdenParms->RGB_BLUE);
}

}  // namespace

// Hands what the run reports to the UI thread; nothing happens when the
// dialog is gone by then.
class CUploadDetailedDlg::Observer : public CUploadRunObserver {
public:
    // Made on the UI thread with the dialog; the dialog outlives every run's
    // thread (its destructor waits for it).
    explicit Observer(CUploadDetailedDlg* dlg) : m_dlg(dlg) {}
    void SetProgressRange(int upper) override {
        Post([upper](CUploadDetailedDlg& d) { d.m_progress->setRange(0, upper); });
    }
    void SetProgress(int position) override {
        Post([position](CUploadDetailedDlg& d) { d.m_progress->setValue(position); });
    }
    void MarkPendingRow(const CString& admission, int uploaded) override {
        Post([admission, uploaded](CUploadDetailedDlg& d) { d.MarkPendingRow(admission, uploaded); });
    }
    void AddUploadedRow(const CString& admission, const CString& localPath, const CString& netPath) override {
        // The strings are captured by value: the lambda may run after the worker has returned from
        // this call, when references to its arguments would dangle.
        Post([=](CUploadDetailedDlg& d) { d.AddUploadedRow(admission, localPath, netPath); });
    }
    void ShowMessage(const CString& text) override {
        Post([text](CUploadDetailedDlg&) { AfxMessageBox(text.GetString()); });
    }
    void RunEnded(const CString& message) override {
        Post([message](CUploadDetailedDlg& d) { d.RunEnded(message); });
    }

private:
    // The pointer is tested inside the posted lambda, on the UI thread, and not here on the
    // worker. Widgets are destroyed on the UI thread too, so the dialog cannot vanish between the
    // test and the call. QPointer turns null when its object is destroyed, so work still queued at
    // that moment is dropped.
    void Post(std::function<void(CUploadDetailedDlg&)> work) {
        RunOnUiThread([dlg = m_dlg, work = std::move(work)] {
            if (dlg)
                work(*dlg);
        });
    }
    QPointer<CUploadDetailedDlg> m_dlg;
};

// The observer receives this while the members are still being built, which works because it only
// stores the pointer and the QObject base already exists. The widgets are children of the dialog,
// so Qt deletes them with it.
CUploadDetailedDlg::CUploadDetailedDlg(CMainFrame& frame, DatabaseFactory database, QWidget* parent)
    : CDialog(432, parent),
      m_frame(frame),
      m_database(std::move(database)),
      m_observer(std::make_shared<Observer>(this)),
      m_progress(new QProgressBar(this)),
      m_uploadedGrid(new CGridCtrl(this)),
      m_pendingGrid(new CGridCtrl(this)),
      m_serverAddress(new QLineEdit(this)),
      m_port(new QLineEdit(this)),
      m_user(new QLineEdit(this)),
      m_password(new QLineEdit(this)),
      m_pathType(new QComboBox(this)) {
    setWindowTitle(ToQString(LoadStringById(kMsgDialogCaption)));
    SetControlId(m_progress, kIdProgress);
    SetControlId(m_uploadedGrid, kIdUploadedGrid);
    SetControlId(m_pendingGrid, kIdPendingGrid);
    // The ids stand in the same order as the widgets returned by Edits(): address, port, user,
    // password, path type. Change both together.
    SetUpServerEdits(Edits(), {kIdServerAddress, kIdPort, kIdUser, kIdPassword, kIdPathType});
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    SetUpGrid(m_uploadedGrid);
    SetUpGrid(m_pendingGrid);

    QPushButton* reupload = MakeButton(kIdReupload, LoadStringById(kMsgReuploadButton));
    QPushButton* start = MakeButton(kIdStart, LoadStringById(kMsgStartUpload), true);
    QPushButton* stop = MakeButton(kIdStop, LoadStringById(kMsgStopButton));
    QPushButton* testLink = MakeButton(kIdTestLink, LoadStringById(kMsgTestLinkButton));
    QPushButton* textUpload = MakeButton(kIdTextUpload, LoadStringById(kMsgTextUploadButton));
    QPushButton* key = MakeButton(kIdKeyUpload, LoadStringById(kMsgUploadKeyButton));
    // Buttons of the dialog template without a command of their own.
    testLink->setEnabled(false);
    textUpload->setEnabled(false);
    connect(reupload, &QPushButton::clicked, this, [this] { OnReuploadAll(); });
    connect(start, &QPushButton::clicked, this, [this] { OnStartUpload(); });
    connect(stop, &QPushButton::clicked, this, [this] { OnStopUpload(); });
    connect(key, &QPushButton::clicked, this, [this] { OnUploadKeyWorkbook(); });

    auto* panel = new QGroupBox(ToQString(LoadStringById(kMsgServerSettingsCaption)), this);
    auto* form = new QFormLayout(panel);
    AddServerRows(form, Edits());

    auto* grids = new QVBoxLayout;
    grids->addWidget(m_uploadedGrid, 1);
    grids->addWidget(m_pendingGrid, 1);
    grids->addWidget(m_progress);
    auto* side = new QVBoxLayout;
    side->addWidget(panel);
    side->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addLayout(grids, 3);
    body->addLayout(side, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {start, stop, reupload, testLink, textUpload, key})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    resize(860, 560);
}

// Both flags are raised before the join so that the worker has a reason to end early. The join
// itself is required: destroying a std::thread that is still joinable terminates the program.
CUploadDetailedDlg::~CUploadDetailedDlg() {
    m_stop->store(1);
    m_abort->store(true);
    WaitForRun();
}

// Blocks the calling thread until the worker returns. After the join the thread is no longer
// joinable, so a second call, or one before the first run, does nothing.
void CUploadDetailedDlg::WaitForRun() {
    if (m_worker.joinable())
        m_worker.join();
}

// Only stores the pointers and the id. The grids keep showing the former subject until
// LoadUploadList and InitUploadGrid are called again.
void CUploadDetailedDlg::SetSubject(CCourse* course, CExamination* exam, const CString& paperId) {
    m_course = course;
    m_exam = exam;
    m_paperId = paperId;
}

bool CUploadDetailedDlg::OnInitDialog() {
    FillPanel();
    return true;
}

void CUploadDetailedDlg::FillPanel() {
    const CFtpServerSettings& s = m_frame.m_ftpSettings;
    ShowServerSettings(Edits(), s, m_frame.m_uploadPathType);
}

// Gives a grid its four columns and a fixed heading in row 0. Data rows therefore start at 1, and
// a row count of 1 means an empty list; the code that clears, counts or looks up rows depends on
// this.
void CUploadDetailedDlg::SetUpGrid(CGridCtrl* grid) {
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setVisible(false);
    grid->SetEditable(false);
    grid->SetListMode(true);
    grid->SetBkColor(GridColour());
    grid->SetColumnCount(4);
    grid->SetRowCount(1);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    const int headers[4] = {162, 145, 61217, kMsgDiskPath};
    for (int c = 0; c < 4; ++c) {
        grid->SetItemText(0, c, LoadStringById(headers[c]));
        // The widths come to 60, 120, 90 and 300; the path column then stretches over what is
        // left.
        grid->SetColumnWidth(c, kColumnWidths[c] * kWidthFactor);
    }
    grid->SetRowHeight(0, 25);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setMinimumHeight(160);
}

// Built afresh at each call, so it follows the latest SetSubject. Without an exam or a course the
// matching names stay at their defaults.
CUploadTarget CUploadDetailedDlg::Target() const {
    CUploadTarget t;
    if (m_exam) {
        t.examAlias = m_exam->GetOtherName();
        t.cutPath = m_exam->GetCutPath();
    }
    if (m_course) {
        t.subjectAlias = m_course->GetOtherName();
        t.typeAlias = m_course->GetTypeOtherName();
    }
    t.paperId = m_paperId;
    return t;
}

// Empties the uploaded grid, the groups and the count before reading anything, so an early return
// never leaves rows of another subject behind. The pending grid is not touched here.
void CUploadDetailedDlg::LoadUploadList() {
    m_uploadedGrid->SetRowCount(1);
    m_schoolCodes.clear();
    // A new vector replaces the old one instead of clearing it, because a run's parameter shares
    // ownership of the groups it was started with.
    m_groups = std::make_shared<std::vector<CPendingGroup>>();
    m_uploadedCount = 0;
    if (!m_exam || !m_course || !m_database)
        return;
    CUploadList list;
    // The leading :: picks the free function; inside the class the plain name would find this
    // method. A result other than 0 is a message id, and the unsafe-name message also needs the
    // folder name put into its text.
    if (const int rc = ::LoadUploadList(m_database(), Target(), list)) {
        AfxMessageBox(rc == kMsgUnsafeName ? UploadText(rc, Target().SubjectFolderName()).GetString()
                                           : LoadStringById(rc).GetString());
        return;
    }
    for (const CPendingGroup& g : list.groups)
        m_schoolCodes.push_back(g.schoolCode);
    *m_groups = std::move(list.groups);
    // Numbering starts where the list says, not always at 1. With firstShownNumber 901 and three
    // rows shown, they read 901, 902 and 903.
    int number = list.firstShownNumber;
    for (const CUploadedRow& row : list.shown) {
        const int r = m_uploadedGrid->InsertRow(CString());
        m_uploadedGrid->SetItemText(r, 0, CString(std::to_string(number++)));
        m_uploadedGrid->SetItemText(r, 1, row.admission);
        m_uploadedGrid->SetItemText(r, 2, LoadStringById(kMsgRowUploaded));
        m_uploadedGrid->SetItemText(r, 3, row.localPath);
        m_uploadedGrid->SetRowHeight(r, 25);
    }
    if (m_uploadedGrid->GetRowCount() > 1)
        m_uploadedGrid->EnsureVisible(m_uploadedGrid->GetRowCount() - 1, 0);
    // AddUploadedRow goes on counting from this total, so rows added during a run continue the
    // numbering of the loaded ones.
    m_uploadedCount = list.uploadedCount;
}

// Rebuilds the pending grid from m_groups, leaving out rows already sent. Each grid row gets one
// entry in m_pendingAdmissions in the same order, so entry i belongs to grid row i + 1;
// MarkPendingRow relies on that pairing.
void CUploadDetailedDlg::InitUploadGrid() {
    m_pendingGrid->SetRowCount(1);
    m_pendingAdmissions.clear();
    for (const CPendingGroup& g : *m_groups) {
        for (const CPendingRow& row : g.rows) {
            if (row.sent)
                continue;
            const int r = m_pendingGrid->InsertRow(CString());
            m_pendingGrid->SetItemText(r, 0, g.schoolCode);
            m_pendingGrid->SetItemText(r, 1, row.Admission());
            m_pendingGrid->SetItemText(r, 2, LoadStringById(kMsgRowNotUploaded));
            m_pendingGrid->SetItemText(r, 3, row.Field(kColImagePath));
            m_pendingGrid->SetRowHeight(r, 25);
            m_pendingAdmissions.push_back(row.Admission());
        }
    }
}

// Finds the buttons by control id. While a run goes only the stop button of these four is enabled;
// when idle, the start button's wording and the reupload button depend on whether anything has
// been uploaded.
void CUploadDetailedDlg::SetUploading(int running) {
    auto* reupload = GetDlgItem<QPushButton>(kIdReupload);
    auto* start = GetDlgItem<QPushButton>(kIdStart);
    auto* stop = GetDlgItem<QPushButton>(kIdStop);
    auto* key = GetDlgItem<QPushButton>(kIdKeyUpload);
    if (running) {
        reupload->setEnabled(false);
        start->setEnabled(false);
        key->setEnabled(false);
        stop->setEnabled(true);
        return;
    }
    // Row 0 is the heading, so one row or fewer means that no student is listed as uploaded.
    const bool none = m_uploadedGrid->GetRowCount() <= 1;
    start->setText(ToQString(LoadStringById(none ? kMsgStartUpload : kMsgContinueUpload)));
    reupload->setEnabled(!none);
    start->setEnabled(true);
    key->setEnabled(true);
    stop->setEnabled(false);
}

void CUploadDetailedDlg::AddUploadedRow(const CString& admission, const CString& localPath, const CString&) {
    // Raised first, because the new total is also the row's number: after 903 uploaded students
    // the next row reads 904.
    ++m_uploadedCount;
    const int r = m_uploadedGrid->InsertRow(CString());
    m_uploadedGrid->SetRowHeight(r, 25);
    m_uploadedGrid->SetItemText(r, 0, CString(std::to_string(m_uploadedCount)));
    m_uploadedGrid->SetItemText(r, 1, admission);
    m_uploadedGrid->SetItemText(r, 2, LoadStringById(kMsgRowUploaded));
    m_uploadedGrid->SetItemText(r, 3, localPath);
    m_uploadedGrid->EnsureVisible(r, 0);
}

// Settles the first pending row with this admission number. A result of 1 removes it; any other
// value marks it as failed and keeps it listed. An empty or unknown number changes nothing, and a
// duplicate needs a call of its own.
void CUploadDetailedDlg::MarkPendingRow(const CString& admission, int uploaded) {
    if (admission.IsEmpty())
        return;
    // Counts grid rows alongside the list, starting after the heading. With A, B and C pending and
    // B sent, p is 2: entry B and row 2 both go, and C moves up to row 2, so the pairing still
    // holds.
    int p = 1;
    for (auto it = m_pendingAdmissions.begin(); it != m_pendingAdmissions.end(); ++it, ++p) {
        if (*it != admission)
            continue;
        if (uploaded == 1) {
            // Erasing invalidates the iterator, so the loop must not go on; the return below sees
            // to that.
            m_pendingAdmissions.erase(it);
            m_pendingGrid->DeleteRow(p);
        } else {
            m_pendingGrid->SetItemText(p, 2, LoadStringById(kMsgRowFailed));
        }
        m_pendingGrid->Refresh();
        return;
    }
}

// Stores the other fields even when the port is bad. ParsePort gives 0 for a bad port, and the
// frame then keeps its former one: with 21 stored and 70000 typed, 21 stays and the result is
// false.
bool CUploadDetailedDlg::StoreServerSettings() {
    CFtpServerSettings& s = m_frame.m_ftpSettings;
    const int port = ParsePort(FromQString(m_port->text()));
    s.Assign(s.serverName, FromQString(m_serverAddress->text()), port ? port : s.port,
             FromQString(m_user->text()), FromQString(m_password->text()), s.localName, s.characterSet);
    // A combo box without a selection reports -1, which is stored as 0.
    m_frame.m_uploadPathType = std::max(0, m_pathType->currentIndex());
    return port != 0;
}

// Gathers what a run needs while still on the UI thread. The groups and both flags are shared with
// the dialog, whereas uploadDone points straight into the frame, so the frame must outlive the
// worker.
CUploadThreadParam CUploadDetailedDlg::MakeParam() const {
    CUploadThreadParam p;
    p.settings = UploadSettingsOf(m_frame, m_database);
    p.target = Target();
    p.groups = m_groups;
    p.stop = m_stop;
    p.abort = m_abort;
    p.uploadDone = &m_frame.m_uploadDone;
    p.observer = m_observer;
    return p;
}

// The order matters. The former worker shares the same flags, so it is joined before they are
// reset, and they are reset before the new thread can read them. The join also has to come first
// because assigning to a joinable std::thread terminates the program.
void CUploadDetailedDlg::StartRun(std::function<void(std::shared_ptr<CUploadThreadParam>)> work) {
    WaitForRun();  // the last run has ended; its thread is finishing
    auto param = std::make_shared<CUploadThreadParam>(MakeParam());
    m_stop->store(0);
    m_abort->store(false);
    m_frame.m_uploadDone.store(0);
    m_progress->setValue(0);
    SetUploading(1);
    m_worker = std::thread([param, work = std::move(work)] { work(param); });
}

// The buttons return to idle before the message box opens, so they already show the right state
// while it waits for an answer.
void CUploadDetailedDlg::RunEnded(const CString& message) {
    SetUploading(0);
    AfxMessageBox(message.GetString());
}

void CUploadDetailedDlg::OnStartUpload() {
    if (IsRunning())
        return;
    // The result is ignored on purpose of this path: a bad port does not hold up the result
    // upload, while the key upload refuses to start with one.
    StoreServerSettings();
    // Also true before any list was loaded and after a failed load, since both leave the groups
    // empty.
    if (m_groups->empty()) {
        AfxMessageBox(kMsgNothingPending);
        return;
    }
    StartRun([](std::shared_ptr<CUploadThreadParam> param) { HttpUploadThreadProc(std::move(param)); });
}

void CUploadDetailedDlg::OnReuploadAll() {
    if (IsRunning())
        return;
    StoreServerSettings();
    if (AfxMessageBox(kMsgAskReuploadAll, kYesNoQuestion) != IDOK)
        return;
    // The records must be deleted before the lists are read again: only then do the students come
    // back as pending for the run started below. If the deletion fails, the grids stay as they
    // were and no run starts.
    if (const int rc = DeleteUploadedRows(m_database(), Target())) {
        AfxMessageBox(rc);
        return;
    }
    LoadUploadList();
    InitUploadGrid();
    OnStartUpload();
}

void CUploadDetailedDlg::OnStopUpload() {
    // The request in hand ends too: a platform that hangs cannot hold the
    // run; its student stays pending.
    m_abort->store(true);
    // From here IsRunning is false although the worker may still be busy. The start buttons stay
    // disabled until RunEnded arrives, and StartRun joins the old thread in any case.
    m_stop->store(1);
    m_frame.m_uploadDone.store(1);
}

void CUploadDetailedDlg::OnUploadKeyWorkbook() {
    if (IsRunning())
        return;
    if (!StoreServerSettings()) {
        AfxMessageBox(kMsgBadPort);
        return;
    }
    if (!m_exam || !m_course)
        return;
    const CString key = KeyWorkbookPath(*m_exam, *m_course);
    std::error_code ec;
    // The error_code overload returns false for a path that cannot be examined instead of
    // throwing, so such a path counts as a missing workbook.
    if (key.IsEmpty() || !std::filesystem::is_regular_file(key.GetString(), ec)) {
        if (AfxMessageBox(kMsgNoKeyWorkbook, kYesNoQuestion) == IDOK) {
            AfxPostCommand(kCmdAnswerKeyEditor);
            OnCancel();
        }
        return;
    }
    // The path is captured by value because the worker outlives this handler.
    StartRun(
        [key](std::shared_ptr<CUploadThreadParam> param) { KeyUploadThreadProc(std::move(param), key); });
}

// Settings are kept on closing, even with a bad port, which is only reported. A run in hand is not
// stopped and goes on while the dialog is hidden.
void CUploadDetailedDlg::OnCancel() {
    // Closing only hides the dialog; its creator destroys it.
    if (!StoreServerSettings())
        AfxMessageBox(kMsgBadPort);
    hide();
}

ServerEdits CUploadDetailedDlg::Edits() const {
    return {m_serverAddress, m_port, m_user, m_password, m_pathType};
}
