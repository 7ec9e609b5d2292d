/*
 * Lists the exams with pending edits applied, and lets the user delete, modify, refresh or make
 * one current. Deletions and modifications are recorded and the grid is filled again from the
 * working list, so row numbers are valid only until the next fill. Making an exam current runs its
 * synchronisation on a worker thread, while a modal progress window keeps the UI thread free to
 * show the worker's messages. Refreshing asks the platform for its projects on the UI thread,
 * imports them and reloads the exam list.
 */
#include "ui/project/exams/ManageExamDlg.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

#include "afx/stringtable.h"
#include "element/Examination.h"
#include "grid/GridCtrl.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/colorref.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "ui/project/CreateExamInfoDlg.h"
#include "ui/project/ProjectScreens.h"
#include "ui/project/exams/ExamSync.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/plans/ExamPlan.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/HttpClient.h"

namespace {

constexpr int kButtonClose = 39837;
const char* const kCaption = "Karvelo";

void Warn(const CString& text, QWidget* parent, const CString& caption = kCaption) {
    ShowMessageBox(text, caption, MB_OK | MB_ICONWARNING, parent);
}

// One replacement for the list reload, shared by every instance of the dialog and created on first
// use. While it is empty, OnRefreshProjects falls back to the frame's own loading.
std::function<void(CMainFrame&)>& ListReloader() {
    static std::function<void(CMainFrame&)> reload;
    return reload;
}

// The synchronisation's window while it runs on its own thread: the step it
// is at, and a Cancel that stops it. The window stays until the run has
// ended, so nothing it still reports is lost.
class CSyncProgressDlg : public QDialog {
public:
    CSyncProgressDlg(CExamSync& sync, QWidget* parent) : QDialog(parent), m_sync(sync) {
        setObjectName("syncProgress");
        setWindowTitle(ToQString(SyncText(kMsgProgressTitle)));
        setModal(true);
        m_step = new QLabel(ToQString(SyncText(kMsgProgressPapers)), this);
        m_step->setObjectName("syncStep");
        m_step->setMinimumWidth(360);
        auto* bar = new QProgressBar(this);
        // A range of 0 to 0 makes Qt show a busy bar without a percentage; the number of steps is
        // not known in advance.
        bar->setRange(0, 0);
        m_cancel = new QPushButton(ToQString(LoadStringById(39831)), this);
        m_cancel->setObjectName("syncCancel");
        // Otherwise Enter would press this button, the only one in the dialog, and stop the run.
        m_cancel->setAutoDefault(false);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_step);
        layout->addWidget(bar);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(m_cancel);
        layout->addLayout(buttons);
        connect(m_cancel, &QPushButton::clicked, this, [this] { Stop(); });
    }

    void SetStep(const CString& text) {
        // Steps sent before the cancel took effect can still arrive; they must not overwrite the
        // "stopping" text.
        if (!m_stopping)
            m_step->setText(ToQString(text));
    }
    void Finish() {
        m_finished = true;
        accept();
    }
    // Escape and the title bar's close button end up here. During a run they only ask for a stop:
    // if exec() returned early, the UI thread would wait in join() while the worker might be
    // waiting for a message box on that same thread, and neither could go on.
    void reject() override {
        if (m_finished)
            QDialog::reject();
        else
            Stop();
    }

private:
    // Only raises the cancel flag. The window closes later, through Finish, once Synchronise has
    // returned.
    void Stop() {
        m_stopping = true;
        m_sync.Cancel();
        m_cancel->setEnabled(false);
        m_step->setText(ToQString(SyncText(kMsgProgressStopping)));
    }

    CExamSync& m_sync;
    QLabel* m_step = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_finished = false;
    bool m_stopping = false;
};

}  // namespace

// Passing an empty function restores the frame's own loading.
void CManageExamDlg::SetDefaultListReloader(std::function<void(CMainFrame&)> reload) {
    ListReloader() = std::move(reload);
}

CManageExamDlg::CManageExamDlg(CMainFrame& frame, CDatabaseFactory database, QWidget* parent)
    : CDialog(317, parent),
      m_frame(frame),
      m_database(std::move(database)),
      m_management(&frame.m_examList),
      m_grid(new CGridCtrl(this)) {
    setWindowTitle(ProjectText(39818));
    SetControlId(m_grid, 1470);
    m_grid->setMinimumSize(560, 300);

    m_setCurrent = MakeButton(1047, LoadStringById(39825));
    m_delete = MakeButton(1042, LoadStringById(39826));
    m_modify = MakeButton(1043, LoadStringById(39827));
    QPushButton* add = MakeButton(1044, LoadStringById(39828));
    QPushButton* refresh = MakeButton(1688, LoadStringById(39829));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_setCurrent, m_delete, m_modify, add, refresh})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(kButtonClose), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39831)));
    auto* root = new QVBoxLayout(this);
    root->addWidget(m_grid);
    root->addLayout(buttons);

    connect(m_setCurrent, &QPushButton::clicked, this, [this] { OnSetCurrent(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_modify, &QPushButton::clicked, this, [this] { OnModify(); });
    connect(add, &QPushButton::clicked, this, [this] { OnNew(); });
    connect(refresh, &QPushButton::clicked, this, [this] { OnRefreshProjects(); });
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) { OnGridClick(row); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnGridDblClick(row); });
}

bool CManageExamDlg::OnInitDialog() {
    // The journals are emptied before the first fill, so the dialog opens without changes left
    // from an earlier use.
    m_management.m_examJournal.Clear();
    m_gradeJournal.Clear();
    FillGrid();
    EnableRowButtons(false);
    return true;
}

void CManageExamDlg::SetupGrid() {
    // Alias and cut path are kept in the grid but not shown.
    SetUpListGrid(*m_grid, {{162, 30}, {180, 350}, {61241, 0}, {178, 50}, {61242, 0}, {61243, 140}});
    // The column numbers must match the order of the values in FillGrid: 2 is the alias, 4 the cut
    // path.
    m_grid->setColumnHidden(2, true);
    m_grid->setColumnHidden(4, true);
}

void CManageExamDlg::FillGrid() {
    SetupGrid();
    const std::vector<CExamination*> exams = m_management.Working();
    std::vector<std::vector<CString>> rows;
    for (size_t i = 0; i < exams.size(); ++i) {
        CString number;
        number.Format("%d", static_cast<int>(i) + 1);
        CExamination* e = exams[i];
        rows.push_back(
            {number, e->GetName(), e->GetOtherName(), e->GetGrade(), e->GetCutPath(), e->GetCreateTime()});
    }
    FillListGrid(*m_grid, rows);
    for (size_t i = 0; i < exams.size(); ++i) {
        if (exams[i]->GetIsCurrent() != 1)
            continue;
        // Row 0 is the header, so exam i is coloured in grid row i + 1; the first exam is row 1.
        // The number column keeps its colour.
        for (int col = 1; col <= 5; ++col)
            m_grid->SetItemBkColour(static_cast<int>(i) + 1, col, RGB(210, 180, 140));
    }
    m_grid->Refresh();
    // The rows may have moved, so an old selection must not be applied to the new list.
    m_selectedRows.clear();
}

void CManageExamDlg::EnableRowButtons(bool on) {
    for (QPushButton* b : {m_setCurrent, m_delete, m_modify})
        b->setEnabled(on);
}

void CManageExamDlg::OnGridClick(int row) {
    if (row < 1)
        return;
    m_selectedRows = SelectedDataRows(*m_grid);
    EnableRowButtons(!m_selectedRows.empty());
}

void CManageExamDlg::OnGridDblClick(int row) {
    if (row < 1)
        return;
    m_selectedRows = SelectedDataRows(*m_grid);
    OnSetCurrent();
}

// An empty selection gives a message. Several rows are refused silently and the stored selection
// is dropped, so a further try without a new click gives the message.
bool CManageExamDlg::OneRowSelected() {
    if (m_selectedRows.empty()) {
        AfxMessageBox(159);
        return false;
    }
    if (m_selectedRows.size() > 1) {
        m_selectedRows.clear();
        return false;
    }
    return true;
}

void CManageExamDlg::OnDelete() {
    if (m_selectedRows.empty())
        return;
    // One question naming every exam, before anything is recorded.
    if (AfxMessageBox(m_management.DeleteQuestion(m_selectedRows).GetString(), kAskYesNo) != IDOK)
        return;
    // The rows are positions in the list shown, so they are recorded before FillGrid rebuilds it
    // and clears the selection.
    m_management.RecordDeletes(m_selectedRows);
    FillGrid();
    EnableRowButtons(false);
}

void CManageExamDlg::OnModify() {
    if (!OneRowSelected())
        return;
    const int row = m_selectedRows.front();
    // The row was stored at an earlier click, so it is checked against the working list as it is
    // now before it is used as an index.
    const std::vector<CExamination*> exams = m_management.Working();
    if (row < 0 || row >= static_cast<int>(exams.size()))
        return;
    CCreateExamInfoDlg page(&m_frame.m_gradeDictionary, &m_frame.m_examList, m_database, this);
    page.m_modifyMode = 1;
    page.m_exam = exams[static_cast<size_t>(row)];
    // The page works on a copy of the grade journal, which is taken back only after OK, together
    // with the new name, alias and grade.
    page.m_gradeJournal = m_gradeJournal;
    if (page.ShowPage() != IDOK)
        return;
    m_management.RecordModify(row, page.m_name, page.m_alias, page.m_grade);
    m_gradeJournal = page.m_gradeJournal;
    FillGrid();
    EnableRowButtons(false);
}

void CManageExamDlg::OnNew() {
    AfxPostCommand(32803);
    EndDialog(IDOK);
}

void CManageExamDlg::OnSetCurrent() {
    if (!OneRowSelected())
        return;
    const int row = m_selectedRows.front();
    const std::vector<CExamination*> exams = m_management.Working();
    if (row < 0 || row >= static_cast<int>(exams.size()))
        return;
    CSyncSettings settings;
    // Everything the run needs from the frame is copied here on the UI thread, before the worker
    // starts.
    settings.apiBase = m_frame.m_apiBase;
    settings.serverBaseUrl = m_frame.m_serverBaseUrl;
    settings.operatorName = m_frame.m_operatorName;
    settings.programFolder = GetProgramFolder();
    settings.database = m_database;
    // The platform's replies come on a thread of their own; its messages
    // and the student question are shown here, one at a time.
    CExamSync sync(settings, [this](const CString& text) { RunOnUiThreadBlocking([&] { Warn(text, this); }); });
    CSyncProgressDlg progress(sync, this);
    // Steps are handed over without waiting, so one may be delivered after this function has
    // destroyed the window. The QPointer is null by then and the step is dropped.
    const QPointer<CSyncProgressDlg> window(&progress);
    sync.SetProgress([window](const CString& step) {
        RunOnUiThread([window, step] {
            if (window)
                window->SetStep(step);
        });
    });
    const CString alias = exams[static_cast<size_t>(row)]->GetOtherName();
    // Written by the worker and read only after join(), so it needs no lock.
    bool done = false;
    std::thread worker([&] {
        done = sync.Synchronise(alias, [this] {
            bool yes = false;
            // The worker waits here for the answer, so `yes` is set before it is returned and the
            // references to it stay valid.
            RunOnUiThreadBlocking([&] {
                yes = ShowMessageBox(SyncText(kMsgAskSyncStudents), LoadStringById(39838),
                                     MB_YESNO | MB_ICONQUESTION, this) == IDYES;
            });
            return yes;
        });
        // Runs whether the synchronisation succeeded or not; without it the progress window would
        // never close.
        RunOnUiThread([window] {
            if (window)
                window->Finish();
        });
    });
    // The order matters: exec() runs the event loop that serves the worker's messages and
    // question, and returns once Finish has been called. By then the worker has nothing more to
    // ask, so join() waits only briefly.
    progress.exec();
    worker.join();
    m_infoXmlPath = sync.m_infoXmlPath;
    // The marks change only once the exam is in step, so two exams are never
    // current.
    if (!done)
        return;
    m_management.MarkCurrent(row);
    EndDialog(IDOK);
}

void CManageExamDlg::OnRefreshProjects() {
    m_userName = m_frame.m_operatorName;
    CString url;
    url.Format("%s/getprojectinfo?userid=%s", m_frame.m_apiBase.GetString(),
               EncodeQueryIdentifier(m_userName).GetString());
    std::string reply;
    {
        CHttpClient client;
        // A completed transfer is not enough, since an error page also arrives as a reply; the
        // status must be 200 too. On failure nothing has been imported and the list stays as it
        // was.
        if (client.ExecuteGetRequest(url, reply) != CHttpClient::kOk || client.GetLastStatus() != 200) {
            Warn(LoadStringById(39816), this);
            return;
        }
    }
    // Without a database factory a default-constructed operation is used. The callback shows one
    // warning for each plan the import passes to it.
    ImportExamPlans(
        CString(reply), m_database ? m_database() : CMySQLOperation(),
        [this](const CExamPlan& plan) { Warn(SyncText(39817, plan.typeName), this, LoadStringById(39838)); });
    // The reload frees the exam nodes: the copy lets go of them first, then
    // follows the new list with its records pointed at their exams again.
    m_management.m_exams.clear(0);
    if (ListReloader())
        ListReloader()(m_frame);
    else
        m_frame.LoadExamsAndDictionaries();
    m_management.Reload(&m_frame.m_examList);
    // The reload may have added or moved exams, so the grid is built anew and the row buttons stay
    // off until the next click.
    FillGrid();
    EnableRowButtons(false);
}
