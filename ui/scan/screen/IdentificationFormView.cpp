/*
 * Runs the recognition screen: the operator picks a subject, its template is imported and turned
 * into a dataset, and a worker thread or the scanner input recognises sheets against it.
 * ChooseSubject prepares the members that NewRunRecord hands to a run, and the run reports back
 * through an observer whose handlers update this view. Run control goes through the shared
 * m_flags, and OnRunThreadEnded joins the thread and marks the screen idle again. Commands that
 * would disturb a run first check both the idle flag and the thread. Features supplied from
 * elsewhere are reached through RecognitionSeams.
 */
#include "ui/scan/screen/IdentificationFormView.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/Template.h"
#include "grid/GridCtrl.h"
#include "logic/KarveloLogic.h"
#include "qtafx/colorref.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "scanner/Twain1.h"
#include "ui/scan/run/PageCodeRun.h"
#include "ui/scan/run/ScannedSheetsRun.h"
#include "ui/scan/screen/IdenScannerOptionsDlg.h"
#include "ui/scan/screen/ListPanes.h"
#include "ui/scan/screen/ResultClears.h"
#include "ui/scan/screen/ScreenStrings.h"
#include "ui/scan/views/ErrorListView.h"
#include "ui/scan/views/ListRunObserver.h"
#include "ui/scan/views/ResultListView.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/ColorStatic.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/SplitterWnd.h"
#include "ui/shell/ViewFactory.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/TemplateXml.h"

namespace {

// Shown when the RecognitionSeams entry that a command needs has not been set.
constexpr int kNotInBuild = 39144;
constexpr int kTextRecognisedCounts = 39992;
// The buttons SetControlsState switches, in the order of its table.
const int kStateControls[] = {1220, 1221, 1419, 1229, 1223, 1224, 1670, 1227, 1228, 1226, 1231, 1490, 1225};

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

// Returns a reference to one function-local static, so the setter below can replace the chooser
// and OnBrowse sees the change. It is created on first use, whatever the initialisation order of
// other statics.
std::function<CString(QWidget*, const CString&)>& FolderChooser() {
    static std::function<CString(QWidget*, const CString&)> chooser;
    return chooser;
}

}  // namespace

// Passing an empty function brings back the ordinary folder dialog, because OnBrowse tests the
// chooser before calling it.
void SetRecognitionFolderChooser(std::function<CString(QWidget*, const CString&)> chooser) {
    FolderChooser() = std::move(chooser);
}

CIdentificationFormView::CIdentificationFormView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent) {
    m_frame = document ? document->GetMainFrame() : AfxGetMainFrame();
    BuildForm();
    MapCommand(1220, [this] { OnInputMode(0); });
    MapCommand(1221, [this] { OnInputMode(1); });
    MapCommand(1223, [this] { OnBrowse(); });
    MapCommand(1224, [this] { OnStart(); });
    MapCommand(1225, [this] { OnStop(); });
    MapCommand(1230, [this] { OnPause(); });
    MapCommand(1231, [this] { OnClearLatest(); });
    MapCommand(1226, [this] { OnClearAll(); });
    MapCommand(1227, [this] { OnExceptionReview(); });
    MapCommand(1228, [this] { OnBorderlineReview(); });
    MapCommand(1670, [this] { OnOptions(); });
    MapCommand(1490, [this] { OnUpload(); });
    // The button with this id is created hidden; its command is mapped to an empty handler.
    MapCommand(1489, [] {});
    // Scanner input: the source choice and the scanner settings.
    MapCommand(1419, [this] { ScannerCommand(RecognitionSeams().scannerSource); });
    MapCommand(1229, [this] { ScannerCommand(RecognitionSeams().scannerSettings); });
    // The template editor marks a saved subject in the main frame; the
    // screen looks for it from its own event loop turn, never while painting.
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setInterval(300);
    connect(m_noticeTimer, &QTimer::timeout, this, &CIdentificationFormView::CheckTemplateChanged);
    m_noticeTimer->start();
}

// A std::thread that is still joinable when destroyed ends the program, so the run has to be
// stopped and joined here. Each flag a waiting run may depend on is set before the join, because
// nothing after it can release the thread.
CIdentificationFormView::~CIdentificationFormView() {
    m_noticeTimer->stop();
    if (m_runThread.joinable()) {
        // The window is going regardless: end the run and wait for it, as
        // the thread uses what this screen owns to its last step.
        m_flags->paused = 0;
        m_flags->stopRequest = 1;
        m_scanQueue->MarkAcquisitionOver();
        // Scanner input waits for the operator's answer at a batch end,
        // which can no longer come.
        m_scanning = 0;
        // The call is direct because this thread is about to block in join, and a queued call
        // would not be delivered until after it.
        if (m_scannerInput)
            QMetaObject::invokeMethod(m_scannerInput.get(), "Abandon", Qt::DirectConnection);
        m_runThread.join();
        // OnRunThreadEnded is skipped once the view is gone, as its closure checks a QPointer, so
        // the main frame's flag is restored here.
        if (m_frame)
            m_frame->m_recognitionIdle = 1;
    }
    m_uploadDialog.reset();
    // The run record holds just a raw pointer to the dataset, so it may be freed only after the
    // join above.
    m_dataset.reset();
    if (m_frame)
        m_frame->m_recognitionWindowOpen = 0;
}

// Creates the controls and their wiring. The control ids matter more than the layout, since the
// other methods find buttons with FindControl and the command map uses the same numbers. The last
// steps depend on the earlier ones: the loop over kStateControls connects buttons that must
// already exist.
void CIdentificationFormView::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    SetControlId(m_tree, 1219);
    m_tree->setHeaderHidden(true);
    // The selected subject: white text on 0xC56A31, focused or not.
    QPalette palette = m_tree->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, ToQColor(0xC56A31));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    m_tree->setPalette(palette);
    // The clicked item is passed on as a point at its centre, which OnTreeClick turns back into an
    // item.
    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnTreeClick(m_tree->visualItemRect(item).center()); });
    layout->addWidget(m_tree, 1);

    auto* input = new QGroupBox(Text(37424), this);
    auto* il = new QGridLayout(input);
    m_modes = new QButtonGroup(this);
    auto* scanner = new QRadioButton(Text(37410), input);
    auto* disk = new QRadioButton(Text(37411), input);
    SetControlId(scanner, 1220);
    SetControlId(disk, 1221);
    // The group ids are the values of m_inputMode: 0 for scanner, 1 for disk.
    m_modes->addButton(scanner, 0);
    m_modes->addButton(disk, 1);
    scanner->setChecked(true);
    il->addWidget(scanner, 0, 0);
    il->addWidget(disk, 0, 1);
    m_folderEdit = new QLineEdit(input);
    SetControlId(m_folderEdit, 1222);
    il->addWidget(m_folderEdit, 1, 0);
    const auto button = [](QWidget* owner, int id, int text) {
        auto* b = new QPushButton(Text(text), owner);
        SetControlId(b, id);
        return b;
    };
    il->addWidget(button(input, 1223, 37412), 1, 1);
    il->addWidget(button(input, 1419, 37413), 2, 0);
    il->addWidget(button(input, 1229, 37414), 2, 1);
    layout->addWidget(input);
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { OnInputMode(id); });
    // Another folder typed in: its sheets start from the first one.
    connect(m_folderEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_folder = FromQString(text);
        m_flags->resumeIndex = -1;
        m_studentCache->Clear();
    });

    auto* operating = new QGroupBox(Text(37425), this);
    auto* ol = new QGridLayout(operating);
    ol->addWidget(button(operating, 1224, 61384), 0, 0);
    auto* pause = button(operating, 1230, 37415);
    // Pause shares its grid cell with the Stop button below, which works because it stays hidden.
    pause->setVisible(false);
    pause->setEnabled(false);
    ol->addWidget(pause, 0, 1);
    ol->addWidget(button(operating, 1225, 37416), 0, 1);
    ol->addWidget(button(operating, 1227, 37417), 1, 0);
    ol->addWidget(button(operating, 1228, 37418), 1, 1);
    ol->addWidget(button(operating, 1226, 37419), 2, 0);
    ol->addWidget(button(operating, 1231, 37420), 2, 1);
    ol->addWidget(button(operating, 1670, 37421), 3, 0);
    auto* detailed = button(operating, 1489, 37423);
    detailed->setVisible(false);
    ol->addWidget(detailed, 3, 1);
    layout->addWidget(operating);

    auto* upload = new QGroupBox(Text(37426), this);
    auto* ul = new QVBoxLayout(upload);
    ul->addWidget(button(upload, 1490, 37422));
    layout->addWidget(upload);

    m_statusEdit = new QLineEdit(this);
    SetControlId(m_statusEdit, 1449);
    m_statusEdit->setReadOnly(true);
    layout->addWidget(m_statusEdit);
    m_counter = new CColorStatic(this);
    SetControlId(m_counter, 1503);
    m_counter->setMinimumHeight(44);
    layout->addWidget(m_counter);
    m_progress = new QProgressBar(this);
    SetControlId(m_progress, 1671);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    auto* hidden = new QProgressBar(this);
    SetControlId(hidden, 1573);
    hidden->setVisible(false);
    layout->addWidget(hidden);

    // The two radios are left out because the button group already calls OnInputMode for them;
    // forwarding their clicks too would run the command twice.
    for (int id : kStateControls)
        if (auto* b = FindControl<QAbstractButton>(this, id))
            connect(b, &QAbstractButton::clicked, this, [this, id] {
                if (id != 1220 && id != 1221)
                    OnCmdMsg(id);
            });
    // Until a subject is chosen the radios and buttons stay disabled.
    SetControlsState(2);
}

// Connects the view to its surroundings once the window tree exists. It climbs the parents to the
// child frame, takes the two lists from its inner splitter, and only then reads the exam and fills
// the tree. Each part may be absent, so later code tests m_results, m_errors and m_frame before
// using them.
void CIdentificationFormView::OnInitialUpdate() {
    m_counter->SetFont(24, "Arial");
    m_counter->SetBkColor(0xEDFFFF);
    m_counter->SetTextColor(0x0000FF);
    m_counter->SetText("0");
    CChildFrame* child = nullptr;
    for (QWidget* w = parentWidget(); w && !child; w = w->parentWidget())
        child = qobject_cast<CChildFrame*>(w);
    if (CSplitterWnd* inner = child ? child->GetInnerSplitter() : nullptr) {
        if (auto* pane = dynamic_cast<CResultListPane*>(inner->GetPane(0, 0)))
            m_results = pane->List();
        if (auto* pane = dynamic_cast<CErrorListPane*>(inner->GetPane(1, 0)))
            m_errors = pane->List();
        // The result list two thirds of the form's height, the errors one third.
        const int h = height() / 3;
        inner->setSizes({2 * h, h});
    }
    if (m_results)
        m_flags = m_results->Flags();
    if (m_errors)
        m_errors->SetOwner(this);
    m_exam = m_frame ? m_frame->m_currentExam : nullptr;
    FillSubjectTree();
    OnInputMode(0);
    if (m_frame)
        m_frame->m_recognitionWindowOpen = 1;
    SetStatusText(m_statusText);
}

// Reads config.ini afresh at each call, so edited connection settings apply from the next task on.
// The database name from the file is replaced by the exam's own when an exam is set.
CMySQLOperation CIdentificationFormView::DatabaseSettings() const {
    CMySQLOperation op;
    op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
    // Every task of this screen works in the exam's database.
    if (m_exam)
        op.m_database = m_exam->GetOtherName();
    return op;
}

void CIdentificationFormView::FillSubjectTree() {
    m_tree->clear();
    // Clearing the tree deletes its items, so the remembered pointer would dangle.
    m_lastItem = nullptr;
    if (!m_exam) {
        AfxMessageBox(174);
        return;
    }
    if (m_exam->empty()) {
        AfxMessageBox(61249);
        return;
    }
    auto* root = new QTreeWidgetItem(m_tree, QStringList(ToQString(m_exam->GetName())));
    // Each item carries its element as an untyped pointer, which OnTreeClick reads back. The tree
    // owns none of them, so the exam must outlive the items.
    root->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(m_exam)));
    for (int i = 0; i < m_exam->size(); ++i) {
        auto* course = dynamic_cast<CCourse*>(m_exam->item(i));
        // Entries that are not courses, or courses without a template, are left out, as there is
        // nothing to recognise sheets against.
        if (!course || course->GetIsHaveTemplate() != 1)
            continue;
        auto* item = new QTreeWidgetItem(
            root, QStringList(ToQString(course->GetName() + "_" + course->GetTypeName())));
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(course)));
    }
    root->setExpanded(true);
}

// Anything other than 1 counts as scanner input. Mode 1 shows the folder field and browse button
// and hides the two scanner buttons; mode 0 does the reverse.
void CIdentificationFormView::OnInputMode(int mode) {
    m_inputMode = mode == 1 ? 1 : 0;
    if (auto* b = m_modes->button(m_inputMode))
        b->setChecked(true);
    const bool disk = m_inputMode == 1;
    m_folderEdit->setVisible(disk);
    FindControl(this, 1223)->setVisible(disk);
    FindControl(this, 1229)->setVisible(!disk);
    FindControl(this, 1419)->setVisible(!disk);
}

// Brings the members in line with the controls before a command uses them. A folder text that
// differs from m_folder also resets the resume index, since an index into another folder's sheets
// has no meaning here.
void CIdentificationFormView::LoadFormMembers() {
    m_inputMode = m_modes->checkedId() == 1 ? 1 : 0;
    const CString folder = FromQString(m_folderEdit->text());
    if (folder != m_folder) {
        m_folder = folder;
        m_flags->resumeIndex = -1;
    }
}

// Leaves the resume index and the student cache alone; ChooseSubject and OnBrowse reset what they
// need themselves.
void CIdentificationFormView::SetFolder(const CString& folder) {
    m_folder = folder;
    m_folderEdit->setText(ToQString(folder));
}

// Mode 0 is idle, with everything enabled except Stop (1225). Mode 1 is a run, with just Stop and
// Upload (1490) enabled. Any other value disables the whole table. This affects the buttons alone:
// whether a command may run is decided by the idle flag and the thread.
void CIdentificationFormView::SetControlsState(int mode) {
    for (int id : kStateControls) {
        QWidget* w = FindControl(this, id);
        if (!w)
            continue;
        if (mode == 0)
            w->setEnabled(id != 1225);
        else if (mode == 1)
            w->setEnabled(id == 1225 || id == 1490);
        else
            w->setEnabled(false);
    }
}

// The text is also kept in m_statusText, because SetProgress sends it to the main frame again with
// each progress step.
void CIdentificationFormView::SetStatusText(const CString& text) {
    m_statusText = text;
    m_statusEdit->setText(ToQString(text));
    if (m_frame) {
        m_frame->Status().SetStateText(text);
        m_frame->RefreshStatus();
    }
}

void CIdentificationFormView::SetSheetCounterText(const CString& text) {
    m_counter->SetText(text.GetString());
}

void CIdentificationFormView::UpdateStatusFromCounts() {
    CString text;
    // One text per language: the words do not join the same way in each.
    text.Format(LoadStringById(kTextRecognisedCounts).GetString(), m_resultStart, m_errorStart);
    SetStatusText(text);
}

// Both counts are zero when no exam or subject is set. OnStart calls this before building the run
// record, so the run receives the rows that were stored before it began. The leading :: selects
// the free function of the same name; without it the method would be looked up instead.
void CIdentificationFormView::CountRecognisedRows() {
    m_resultStart = m_errorStart = 0;
    if (m_exam && m_course)
        ::CountRecognisedRows(DatabaseSettings(), m_exam->GetOtherName(), m_tables, m_resultStart,
                              m_errorStart);
}

void CIdentificationFormView::FillErrorList() {
    if (!m_errors)
        return;
    // Emptied before the read, so a failed read leaves an empty list and a message, not the rows
    // of an earlier subject.
    m_errors->ResetGrid();
    if (!m_exam || !m_course)
        return;
    std::vector<StoredErrorRow> rows;
    if (!ReadErrorRows(DatabaseSettings(), m_exam->GetOtherName(), m_tables.error, rows)) {
        AfxMessageBox(kMsgErrorRowsNotRead);
        return;
    }
    for (const StoredErrorRow& row : rows) {
        // An id of 0 means the type has no description text; the row is still listed, with an
        // empty description and its image path.
        const int id = ErrorDescriptionId(row.type);
        m_errors->AddErrorRow(id ? LoadStringById(id) : CString(), row.imagePath);
    }
}

void CIdentificationFormView::OnTreeClick(const QPoint& pos) {
    // Both tests are needed: Stop enables the buttons while the thread is still finishing, and the
    // flag goes back to 1 only after the join. The highlight is put back on the remembered item,
    // since the click has already moved it; setCurrentItem does not send itemClicked, so this does
    // not recurse.
    if (m_flags->idle != 1 || m_runThread.joinable()) {
        if (m_lastItem)
            m_tree->setCurrentItem(m_lastItem);
        AfxMessageBox(61374);
        return;
    }
    if (m_frame) {
        m_frame->m_templateChanged = 0;
        m_frame->m_changedCourse = nullptr;
    }
    QTreeWidgetItem* item = m_tree->itemAt(pos);
    if (!item)
        return;
    m_lastItem = item;
    auto* element = static_cast<CElement*>(item->data(0, Qt::UserRole).value<void*>());
    if (!element) {
        SetControlsState(2);
        return;
    }
    // The cast to CCourse below is unchecked, so this type test is what makes it valid.
    if (element->GetElementType() != 0xF002) {
        AfxMessageBox(61375);
        return;
    }
    auto* course = static_cast<CCourse*>(element);
    // Clicking the current subject again keeps its folder, resume position and dataset.
    if (course == m_course)
        return;
    ChooseSubject(course);
}

// Loads a subject in an order that the steps depend on. The template is imported before m_course
// changes, so a failed import leaves the previous subject and its dataset selected. Table names
// come before the row counts, and the adjustment switch before the dataset that copies it. The
// controls are enabled last.
void CIdentificationFormView::ChooseSubject(CCourse* course) {
    SetFolder("");
    m_flags->resumeIndex = -1;
    ReleaseTemplateImages(course);
    course->clear_mem();
    CTemplateMessages messages;
    if (ImportTemplateXml(course, course->GetTemplatePath(), &messages) != 1) {
        AfxMessageBox(61376);
        return;
    }
    // The runs read the template pages from their files: the page images
    // the import loaded are this screen's and of no further use.
    ReleaseTemplateImages(course);
    // A dataset of the previous subject must not stay behind for Start.
    m_dataset.reset();
    m_course = course;
    if (m_results) {
        m_results->SetSubject(m_exam, m_course);
    }
    auto* first = dynamic_cast<CTemplate*>(course->item(0));
    // A subject without a first template gets 0 pages per sheet.
    m_pagesPerSheet = first ? first->size() : 0;
    if (m_results)
        m_results->ResetGrid();
    // OnStart refuses to run unless the exam's current course is m_course, so the exam's index has
    // to follow the choice made here.
    for (int i = 0; i < m_exam->size(); ++i)
        if (m_exam->item(i) == course)
            m_exam->SetCurrentCourseNum(i);
    m_containAll = m_frame ? m_frame->IsContainAllType(course->GetTypeName()) : 1;
    m_tables = TablesOfSubject(*course);
    CountRecognisedRows();
    LoadSubjectStudents();
    UpdateStatusFromCounts();
    m_fineAdjust = course->GetIsAdjustment();
    if (!RebuildDataset())
        return;
    m_matchStudent = course->GetIsMatchStuInfo();
    if (m_results)
        m_results->ResetGrid();
    FillErrorList();
    SetControlsState(0);
}

// Builds into a local dataset and moves it to m_dataset only after each template has been
// processed. The member is therefore either complete or null, and OnStart refuses a null one. The
// old dataset is released first, so no run may be using it when this is called.
bool CIdentificationFormView::RebuildDataset() {
    m_dataset.reset();
    if (!m_course || !m_exam)
        return false;
    TempletDatasetPtr dataset(new CTempletDataset);
    dataset->isAdjustment = m_fineAdjust != 0;
    const CString root = TemplatesRoot(m_exam->GetCutPath(), m_exam->GetOtherName());
    if (BuildTempletDataset(m_course, dataset.get(), root) != 0) {
        AfxMessageBox(61329);
        return false;
    }
    for (int i = 0; i < dataset->templateCount; ++i)
        if (templet_processing(dataset.get(), i) != 0) {
            AfxMessageBox(61381);
            return false;
        }
    m_dataset = std::move(dataset);
    return true;
}

// Reads the current subject's template again without changing the selection, tables or lists. The
// dataset is dropped first, so if the import fails, Start is refused and cannot use the outdated
// template.
bool CIdentificationFormView::ReloadTemplates() {
    if (!m_course)
        return false;
    m_dataset.reset();
    // Sheets of the new templates may group the files differently: a run
    // after the reload starts at the folder's first sheet.
    m_flags->resumeIndex = -1;
    ReleaseTemplateImages(m_course);
    m_course->clear_mem();
    if (ImportTemplateXml(m_course, m_course->GetTemplatePath()) != 1) {
        AfxMessageBox(61376);
        return false;
    }
    ReleaseTemplateImages(m_course);
    auto* first = dynamic_cast<CTemplate*>(m_course->item(0));
    m_pagesPerSheet = first ? first->size() : 0;
    return RebuildDataset();
}

// A failed reload is reported but does not stop the subject from being chosen.
void CIdentificationFormView::LoadSubjectStudents() {
    if (ReloadSubjectStudents(DatabaseSettings(), m_exam->GetOtherName(), m_course->GetName()) ==
        StudentReload::Failed)
        AfxMessageBox(kMsgStudentsNotReloaded);
}

// Called by the timer every 300 ms and once more when a run thread has ended, which is when a
// notice held back by that run gets its turn. The handling is queued, and m_templateNoticePending
// keeps later timer ticks from queuing it again.
void CIdentificationFormView::CheckTemplateChanged() {
    if (!m_frame || m_frame->m_templateChanged.load() != 1)
        return;
    if (m_frame->m_changedCourse.load() != m_course || !m_course) {
        // Another subject: it is read afresh when it is chosen.
        m_frame->m_templateChanged = 0;
        m_frame->m_changedCourse = nullptr;
        return;
    }
    // While a run uses the dataset the notice waits for the run's end.
    if (m_flags->idle != 1 || m_runThread.joinable() || m_templateNoticePending)
        return;
    m_templateNoticePending = true;
    QMetaObject::invokeMethod(
        this, [this] { HandleTemplateChanged(); }, Qt::QueuedConnection);
}

void CIdentificationFormView::HandleTemplateChanged() {
    m_templateNoticePending = false;
    // Everything is checked again because a run may have started, or the subject changed, between
    // the queuing and this call. OnStart also calls this method directly.
    if (!m_frame || m_frame->m_templateChanged.load() != 1 || m_frame->m_changedCourse.load() != m_course ||
        m_flags->idle != 1 || m_runThread.joinable())
        return;
    // The notice is cleared before the message box opens: the timer goes on firing while the box
    // is up and would otherwise announce the same change again.
    m_frame->m_templateChanged = 0;
    m_frame->m_changedCourse = nullptr;
    AfxMessageBox(236);
    ReloadTemplates();
}

// Gathers on the UI thread what a run needs, so that the worker does not read the view's members.
// The caller must have checked m_exam, m_course and m_dataset. Queues, flags and student cache are
// shared with the view, while the dataset and observer are lent as raw pointers and must stay
// alive until the thread is joined.
RecognitionThreadParamPtr CIdentificationFormView::NewRunRecord() {
    auto param = std::make_shared<CRecognitionThreadParam>();
    param->exam = m_exam;
    param->course = m_course;
    param->dataset = m_dataset.get();
    param->scanQueue = m_scanQueue;
    param->uploadQueue = m_uploadQueue;
    param->flags = m_flags;
    param->database = DatabaseSettings();
    param->resultTable = m_tables.result;
    param->errorTable = m_tables.error;
    param->folderPath = m_folder;
    param->resultCount = m_resultStart;
    param->errorCount = m_errorStart;
    param->matchStudent = m_matchStudent;
    param->pageOrderTrials = m_pageOrderTrials;
    param->rotationRetry = m_rotationRetry;
    param->verificationMode = m_verificationMode;
    param->uploadMode = m_uploadMode;
    param->virtualCut = m_virtualCut;
    param->studentCache = m_studentCache;
    param->studentTypes = {m_course->GetTypeName(), m_containAll,
                           m_frame ? m_frame->GetContainAllTypeName() : CString()};
    param->barcodeModule = m_frame ? m_frame->GetBarcodeModule() : nullptr;
    // The upload's settings are read here, on the UI thread.
    if (RecognitionSeams().runUpload)
        param->startUpload = RecognitionSeams().runUpload(param->uploadFlags);
    // Kept so that OnStop and OnRunThreadEnded can wake the upload side after the record has gone
    // to the run.
    m_uploadFlags = param->uploadFlags;
    // The handlers hold a QPointer instead of this, so a report that arrives after the view is
    // destroyed does nothing.
    QPointer<CIdentificationFormView> self(this);
    ListRunHandlers handlers;
    handlers.status = [self](const CString& text) {
        if (self)
            self->SetStatusText(text);
    };
    handlers.ended = [self] {
        if (self)
            self->OnRunEnded();
    };
    handlers.failed = [self] {
        if (self)
            self->OnRunFailed();
    };
    handlers.progress = [self](int position, int total, const CString& counter) {
        if (self)
            self->SetProgress(position, total, counter);
    };
    m_observer = std::make_unique<ListRunObserver>(m_results, m_errors, std::move(handlers));
    param->observer = m_observer.get();
    return param;
}

// Runs the body on a new thread and, when it returns, has OnRunThreadEnded called on the UI
// thread, where the join is done. m_runThread must not be joinable on entry, because assigning
// over a running std::thread ends the program; OnStart checks that first.
void CIdentificationFormView::StartRunThread(std::function<void()> body) {
    QPointer<CIdentificationFormView> self(this);
    m_runThread = std::thread([body = std::move(body), self] {
        body();
        RunOnUiThread([self] {
            if (self)
                self->OnRunThreadEnded();
        });
    });
}

// Either resumes a paused run or starts a new one. The checks come first and change no run state,
// so a refusal leaves the screen idle. After them the idle flags go down, the run record is built,
// and control passes to the scanner input or to a folder thread.
void CIdentificationFormView::OnStart() {
    LoadFormMembers();
    // While paused, Start just lowers the flag and restores the button text; the existing thread
    // carries on with its own record.
    if (m_paused) {
        m_paused = false;
        m_flags->paused = 0;
        FindControl<QPushButton>(this, 1224)->setText(Text(61384));
        SetControlsState(1);
        return;
    }
    if (m_flags->idle != 1 || m_runThread.joinable()) {
        AfxMessageBox(61383);
        return;
    }
    if (m_inputMode == 1 && m_folder.IsEmpty()) {
        AfxMessageBox(61386);
        return;
    }
    // A saved template of this subject is read before the run starts.
    if (m_frame && m_frame->m_templateChanged.load() == 1 && m_frame->m_changedCourse.load() == m_course &&
        m_course)
        HandleTemplateChanged();
    if (m_frame) {
        m_frame->m_templateChanged = 0;
        m_frame->m_changedCourse = nullptr;
    }
    if (!m_exam || !m_course || m_exam->GetCurrentCourse() != m_course || !m_dataset) {
        AfxMessageBox(61387);
        return;
    }
    const CString cut = m_exam->GetCutPath();
    // The text "NULL" counts as no path, just like an empty string.
    if (cut.IsEmpty() || cut == "NULL") {
        AfxMessageBox(61388);
        return;
    }
    if (m_inputMode == 0 && !RecognitionSeams().scannerStart) {
        AfxMessageBox(kNotInBuild, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The page-code run needs disk input and a first template with at least two page numbers and
    // two exam-id pages. With two page numbers but one exam-id page, the ordinary folder run is
    // used.
    auto* first = dynamic_cast<CTemplate*>(m_course->item(0));
    const bool pageCodes =
        m_inputMode == 1 && first && first->m_pageNumbers.size() >= 2 && first->m_examIdPages.size() >= 2;
    CountRecognisedRows();
    m_dataset->isAdjustment = m_fineAdjust != 0;
    // Lowered before the run exists, so tree clicks, reviews and the template timer already treat
    // the screen as busy.
    m_flags->idle = 0;
    m_flags->paused = 0;
    if (m_results)
        m_results->ResetGrid();
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    RecognitionThreadParamPtr param = NewRunRecord();
    // Closing and the other screens' commands wait for the thread's end.
    if (m_frame)
        m_frame->m_recognitionIdle = 0;
    m_flags->stopRequest = 0;
    if (m_inputMode == 0) {
        m_scanConfig = m_course->GetScanConfig();
        m_counter->SetText("0");
        // An earlier stop may have marked acquisition as over on this same queue, so it is reset
        // before new pages arrive.
        m_scanQueue->Reset();
        m_scanning = 1;
        // When the start fails, the idle flags lowered above are raised again here, and the
        // buttons stay in their idle state.
        if (!RecognitionSeams().scannerStart(*this, param)) {
            m_flags->idle = 1;
            if (m_frame)
                m_frame->m_recognitionIdle = 1;
            return;
        }
        SetControlsState(1);
        return;
    }
    if (pageCodes)
        StartRunThread([param] { FolderPageCodeRecognitionThreadProc(param); });
    else
        StartRunThread([param] { FolderRecognitionThreadProc(param); });
    SetControlsState(1);
}

// Asks the run to end and returns without waiting; the join follows in OnRunThreadEnded. Also used
// when a run reports failure. The pause is lifted as well, so a paused run can go on to see the
// stop request.
void CIdentificationFormView::OnStop() {
    LoadFormMembers();
    // The main frame's flag stays 0 until the thread has really ended.
    m_paused = false;
    m_flags->paused = 0;
    FindControl<QPushButton>(this, 1224)->setText(Text(61384));
    if (m_inputMode == 0) {
        m_scanning = 0;
        // The scanner input ends acquisition after the feeder's last page,
        // so no page it still hands over is left unread.
        if (!m_scannerInput)
            m_scanQueue->MarkAcquisitionOver();
    }
    m_flags->stopRequest = 1;
    if (m_uploadFlags)
        m_uploadFlags->Wake();
    // Start is enabled again at once, but OnStart answers with a message until the thread has been
    // joined.
    SetControlsState(0);
    // Sent last, so whoever receives it finds the flags already set for stopping.
    if (m_inputMode == 0)
        emit ScannerStopRequested();
}

// The old control is released before a new one is made. If construction throws a standard
// exception, the operator gets a message, the idle flag is raised so that Start can be used again,
// and false tells the caller to give up.
bool CIdentificationFormView::CreateTwainControl() {
    m_twain.reset();
    try {
        m_twain = std::make_shared<CTwain1>();
        m_twain->setObjectName(QString::number(CTwain1::kControlId));
    } catch (const std::exception&) {
        m_twain.reset();
        AfxMessageBox(37903, MB_OK | MB_ICONERROR);
        m_flags->idle = 1;
        return false;
    }
    return true;
}

// Does nothing without a run thread. m_paused is what makes the next OnStart resume and not begin
// a new run.
void CIdentificationFormView::OnPause() {
    if (!m_runThread.joinable())
        return;
    m_flags->paused = 1;
    m_paused = true;
    FindControl<QPushButton>(this, 1224)->setText(Text(61385));
    SetControlsState(2);
}

void CIdentificationFormView::ScannerCommand(const std::function<void(CIdentificationFormView&)>& command) {
    if (!command) {
        AfxMessageBox(kNotInBuild, MB_OK | MB_ICONINFORMATION);
        return;
    }
    command(*this);
}

// The run reports its end while its thread may still be finishing, so just the buttons change
// here; the idle flags wait for OnRunThreadEnded.
void CIdentificationFormView::OnRunEnded() {
    SetControlsState(0);
}

void CIdentificationFormView::OnRunFailed() {
    OnStop();
}

// Final step of a thread run, on the UI thread. The observer may be freed only after the join
// because the run uses it through a raw pointer. The idle flag is raised before
// CheckTemplateChanged, which would otherwise put the notice off once more.
void CIdentificationFormView::OnRunThreadEnded() {
    if (m_runThread.joinable())
        m_runThread.join();
    m_observer.reset();
    m_flags->idle = 1;
    if (m_uploadFlags)
        m_uploadFlags->Wake();
    m_flags->paused = 0;
    m_paused = false;
    if (m_frame)
        m_frame->m_recognitionIdle = 1;
    if (m_course)
        SetControlsState(0);
    CheckTemplateChanged();
}

void CIdentificationFormView::SetProgress(int position, int total, const CString& counter) {
    // A QProgressBar with the range 0 to 0 shows a moving busy bar, so a total of 0 becomes the
    // range 0 to 1 and the bar stays empty.
    m_progress->setRange(0, total > 0 ? total : 1);
    m_progress->setValue(position);
    SetSheetCounterText(counter);
    if (m_frame) {
        m_frame->Status().SetProgressRange(total);
        m_frame->Status().SetProgressPos(position);
        m_frame->Status().SetCountText(counter);
        m_frame->Status().SetStateText(m_statusText);
        m_frame->RefreshStatus();
    }
}

// A chooser set through SetRecognitionFolderChooser takes the place of the Qt dialog. After the
// choice the next run starts at the first sheet, with an empty student cache.
void CIdentificationFormView::OnBrowse() {
    LoadFormMembers();
    const CString title = LoadStringById(61382);
    CString folder;
    if (FolderChooser())
        folder = FolderChooser()(m_frame ? static_cast<QWidget*>(m_frame) : this, title);
    else
        folder = FromQString(QFileDialog::getExistingDirectory(
            m_frame ? static_cast<QWidget*>(m_frame) : this, ToQString(title)));
    SetFolder(folder);
    m_flags->resumeIndex = -1;
    m_studentCache->Clear();
}

// Shared by both clear commands. Objective and subjective results are confirmed separately, and
// declining both ends the command before anything changes. Clearing the latest results passes on
// the row counts held in m_resultStart and m_errorStart as its starting point.
void CIdentificationFormView::ClearPending(bool all) {
    LoadFormMembers();
    if (!m_exam || !m_course)
        return;
    if (m_flags->idle != 1 || m_runThread.joinable()) {
        AfxMessageBox(61383);
        return;
    }
    ClearRequest request;
    // The second button, Cancel, is the default, so pressing Enter at once deletes nothing.
    request.objective = AfxMessageBox(all ? 61392 : 61389, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDOK;
    request.subjective = AfxMessageBox(all ? 61393 : 61390, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDOK;
    if (!request.objective && !request.subjective)
        return;
    m_studentCache->Clear();
    request.settings = DatabaseSettings();
    request.examDb = m_exam->GetOtherName();
    request.pictureFolder = SubjectPictureFolder(m_exam->GetCutPath(), m_exam->GetOtherName(), *m_course);
    request.pageRoots =
        ScannedPageRoots(m_course->GetScanConfig().m_saveFolder, m_exam->GetName(), *m_course);
    request.tables = m_tables;
    request.resultStart = m_resultStart;
    request.errorStart = m_errorStart;
    const ClearOutcome outcome = all ? ClearAllResults(request) : ClearLatestResults(request);
    if (outcome.messageId != 0) {
        AfxMessageBox(outcome.messageId);
        return;
    }
    // The cleared sheets have to be recognised again, so the next run starts from the folder's
    // first sheet.
    m_flags->resumeIndex = -1;
    if (m_results)
        m_results->ResetGrid();
    if (all) {
        if (m_errors)
            m_errors->ResetGrid();
        // After clearing everything, the counts go to zero only if the objective results were
        // included; a subjective-only clear keeps them. The other branch reads the counts from the
        // database again.
        if (request.objective)
            m_resultStart = m_errorStart = 0;
        UpdateStatusFromCounts();
        AfxMessageBox(183);
        return;
    }
    FillErrorList();
    CountRecognisedRows();
    UpdateStatusFromCounts();
}

void CIdentificationFormView::OnClearLatest() {
    ClearPending(false);
}

void CIdentificationFormView::OnClearAll() {
    ClearPending(true);
}

// Opens either review with a dataset of its own, so the one in m_dataset is not touched by it. The
// exception review takes the adjustment switch from the current dataset, or off when there is
// none, and the borderline review takes it from m_fineAdjust.
void CIdentificationFormView::RunReview(bool exception) {
    if (exception)
        LoadFormMembers();
    if (!m_exam) {
        AfxMessageBox(174);
        return;
    }
    if (!m_course) {
        AfxMessageBox(175);
        return;
    }
    if (m_flags->idle != 1 || m_runThread.joinable()) {
        AfxMessageBox(61383);
        return;
    }
    const ReviewOpener& open =
        exception ? RecognitionSeams().exceptionReview : RecognitionSeams().borderlineReview;
    if (!open) {
        AfxMessageBox(kNotInBuild, MB_OK | MB_ICONINFORMATION);
        return;
    }
    TempletDatasetPtr dataset(new CTempletDataset);
    dataset->isAdjustment = exception ? (m_dataset && m_dataset->isAdjustment) : m_fineAdjust != 0;
    if (BuildTempletDataset(m_course, dataset.get(), "") != 0) {
        AfxMessageBox(61329);
        return;
    }
    if (m_dataset)
        dataset->folderPath = m_dataset->folderPath;
    for (int i = 0; i < dataset->templateCount; ++i)
        if (templet_processing(dataset.get(), i) != 0) {
            AfxMessageBox(61381);
            return;
        }
    // The review borrows the dataset, which is freed as soon as the call returns, so the opener
    // must not keep the pointer.
    open(this, m_exam, m_course, dataset.get());
    dataset.reset();
    // Either review may have settled sheets: the list and counts are read afresh.
    CountRecognisedRows();
    FillErrorList();
    UpdateStatusFromCounts();
}

void CIdentificationFormView::OnExceptionReview() {
    RunReview(true);
}

void CIdentificationFormView::OnBorderlineReview() {
    RunReview(false);
}

// Opens the review for the sheet on the selected error line, using the screen's own dataset, which
// is why it is refused during a run. Any answer other than IDOK leaves the list and counts as they
// are.
void CIdentificationFormView::OnErrorListDoubleClick() {
    if (!m_errors || !m_exam || !m_course)
        return;
    const int row = m_errors->GetSelectedRow();
    if (row < 1)
        return;  // the header, or no line selected
    if (m_flags->idle != 1 || m_runThread.joinable()) {
        AfxMessageBox(61383);
        return;
    }
    if (!RecognitionSeams().singleSheetReview) {
        AfxMessageBox(kNotInBuild, MB_OK | MB_ICONINFORMATION);
        return;
    }
    SingleSheetReview review;
    review.parent = this;
    review.exam = m_exam;
    review.course = m_course;
    review.dataset = m_dataset.get();
    review.students = m_studentCache->Students();
    const CString cell = m_errors->GetCellText(row, 2);
    CString paths = cell;
    // The paths are what follows the first question mark: "x?a.tif" gives "a.tif", and a cell
    // without one is used whole. listedPaths keeps the complete cell text.
    if (const int mark = paths.Find('?'); mark >= 0)
        paths = paths.Mid(mark + 1);
    review.imagePaths = paths;
    review.description = m_errors->GetCellText(row, 1);
    review.errorKind = ErrorKindOfDescription(review.description);
    review.listedPaths = cell;
    if (RecognitionSeams().singleSheetReview(review) != IDOK)
        return;
    // The review has deleted the settled sheet's error row (the batch-scanning
    // screen relies on that too): the list and counts are read afresh.
    FillErrorList();
    CountRecognisedRows();
    UpdateStatusFromCounts();
}

// The adjustment switch belongs to the course and is stored in the database. Page order and
// rotation retry are kept in this view and reach a run through the next record. A failed store is
// reported, but the values already set in memory stay.
void CIdentificationFormView::OnOptions() {
    LoadFormMembers();
    if (!m_exam || !m_course)
        return;
    if (m_flags->idle != 1 || m_runThread.joinable()) {
        AfxMessageBox(61383);
        return;
    }
    CIdenScannerOptionsDlg dlg(this);
    dlg.m_fineAdjustment = m_course->GetIsAdjustment();
    dlg.m_pageOrderTrials = m_pageOrderTrials;
    dlg.m_rotationRetry = m_rotationRetry;
    if (dlg.DoModal() != IDOK)
        return;
    m_course->SetIsAdjustment(dlg.m_fineAdjustment);
    m_pageOrderTrials = dlg.m_pageOrderTrials;
    m_rotationRetry = dlg.m_rotationRetry;
    switch (StoreSubjectOptions(DatabaseSettings(), m_exam->GetOtherName(), *m_course)) {
        case OptionsStore::Stored:
            break;
        case OptionsStore::NoRow:
            AfxMessageBox(kMsgOptionsNoRow);
            break;
        case OptionsStore::Failed:
            AfxMessageBox(kMsgOptionsNotStored);
            break;
    }
}

void CIdentificationFormView::OnUpload() {
    // An upload in progress is just brought back into view; opening the dialog again would give it
    // a new exam and subject midway.
    if (m_uploadDialog && m_uploadDialog->IsUploading()) {
        m_uploadDialog->Show();
        return;
    }
    CExamination* exam = m_frame ? m_frame->m_currentExam : m_exam;
    if (!exam) {
        AfxMessageBox(174);
        return;
    }
    if (!m_course) {
        AfxMessageBox(175);
        return;
    }
    if (!RecognitionSeams().uploadDialog) {
        AfxMessageBox(kNotInBuild, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const UploadLookup lookup = LookUpUpload(DatabaseSettings(), exam->GetOtherName(), *m_course);
    if (lookup.messageId != 0) {
        AfxMessageBox(lookup.messageId);
        return;
    }
    if (!lookup.admissionDefined) {
        // Without a defined admission number the upload cannot go on, so the operator is offered
        // the command 32813 instead.
        if (AfxMessageBox(61334, MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
            AfxPostCommand(32813);
        return;
    }
    // Created on first use and kept for later uploads; Open gives it the current exam, subject and
    // paper each time.
    if (!m_uploadDialog)
        m_uploadDialog = RecognitionSeams().uploadDialog(m_frame ? static_cast<QWidget*>(m_frame) : this);
    if (m_uploadDialog)
        m_uploadDialog->Open(exam, m_course, lookup.paperId);
}

// A double click in the error list reaches the view as this event type, the view having been set
// as the list's owner in OnInitialUpdate. Returning true marks it as handled.
bool CIdentificationFormView::event(QEvent* e) {
    if (e->type() == kErrorListDoubleClickEvent) {
        OnErrorListDoubleClick();
        return true;
    }
    return CView::event(e);
}

// One set of hooks for the whole program, created on first use. Entries are empty until something
// fills them, so each caller tests its entry before calling it.
RecognitionScreenSeams& RecognitionSeams() {
    static RecognitionScreenSeams seams;
    return seams;
}

// Must run before a recognition window is created by class name. The list panes are registered
// along with the view, because OnInitialUpdate looks for them beside it.
void RegisterRecognitionViews() {
    RegisterViewClass("CIdentificationFormView", [](CKarveloUIDoc* d, QWidget* p) -> CView* {
        return new CIdentificationFormView(d, p);
    });
    RegisterListPanes();
}
