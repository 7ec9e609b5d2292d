/*
 * Builds the main window and keeps what its screens share: the document windows, the recent files,
 * the current look and the exam and dictionary lists. Menu and toolbar entries are actions that
 * the command router hands out by id, and the route for a command names the active view, then the
 * document, then the frame. The constructor sets up settings and commands; OnCreate must follow,
 * as it builds the bars and loads the recognition parameters. m_currentExam points into the exam
 * list, so loading and freeing the lists both clear it first.
 */
#include "ui/shell/MainFrame.h"

#include <dlfcn.h>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>

#include "afx/install.h"
#include "afx/module.h"
#include "afx/profile.h"
#include "afx/stringtable.h"
#include "element/Dictionary.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/scan/SheetRecognition.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/View.h"
#include "ui/shell/WindowsDlg.h"

// Null until a CMainFrame is constructed; the frame's destructor leaves it as it is.
CIdenParms* g_pIdenParms = nullptr;

namespace {

CMainFrame* g_mainFrame = nullptr;

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

// The recent-file list: four entries, as the class library keeps them.
constexpr int kRecentFiles = 4;
// Four entries take the command ids 57616 to 57619.
constexpr unsigned kFirstRecentFile = 57616;
const char* const kRecentGroup = "Recent File List";

// Names of the looks 210-218. Not the command ids: strings 210-218 carry
// texts of their own.
constexpr int kLookNames = 39150;

// Window colours of the looks 210-218.
QColor LookColour(unsigned look) {
    switch (look) {
        case 210:
            return QColor(0xd4, 0xd0, 0xc8);
        case 211:
            return QColor(0xf0, 0xf0, 0xf0);
        case 212:
            return QColor(0xec, 0xe9, 0xd8);
        case 214:
            return QColor(0xee, 0xee, 0xf2);
        case 215:
            return QColor(0xcf, 0xdd, 0xee);
        case 216:
            return QColor(0xc4, 0xc6, 0xca);
        case 217:
            return QColor(0xe1, 0xe4, 0xea);
        case 218:
            return QColor(0xd6, 0xec, 0xea);
        // Look 213, the default, gets its colour here.
        default:
            return QColor(0xdc, 0xe6, 0xf4);
    }
}

}  // namespace

// Null before a frame is constructed and after it is destroyed.
CMainFrame* AfxGetMainFrame() {
    return g_mainFrame;
}

CMainFrame::CMainFrame() : m_router(new CCommandRouter(this)), m_mdiArea(new QMdiArea(this)) {
    g_mainFrame = this;
    AfxSetCommandRouter(m_router);
    // Settings can hold anything: toUInt gives 0 for text that is no number, and the range check
    // turns that into 213. OnApplicationLook later fetches an action by this id, so it has to be
    // one of the looks in the menu.
    m_look = QSettings().value("ApplicationLook", 213).toUInt();
    if (m_look < 210 || m_look > 218)
        m_look = 213;
    g_pIdenParms = shell_links::FetchIdenParms();
    m_configIni = JoinPath(GetProgramFolder(), "config.ini");
    m_uploadPathType = atoi(GetPrivateProfileString("server", "upload_path_type", "0", 10, m_configIni));
    m_serverBaseUrl = GetInstallSetting("server_base_url", "");
    m_apiBase = m_serverBaseUrl + "/exam";

    setObjectName("CMainFrame");
    // The caption stays the product title; documents do not add theirs.
    m_caption = Text(128);
    setWindowTitle(m_caption);
    setCentralWidget(m_mdiArea);
    m_mdiArea->setViewMode(QMdiArea::SubWindowView);
    // The route is worked out when the lambda is called, because the active view and the document
    // change during the frame's life. The view stands first, ahead of the document and the frame.
    m_router->SetRoute([this] {
        std::vector<CCmdTarget*> route;
        if (CView* view = GetActiveView())
            route.push_back(view);
        if (m_document)
            route.push_back(m_document);
        route.push_back(this);
        return route;
    });
    MapCommandRange(210, 218, [this](unsigned id) { OnApplicationLook(id); });
    MapCommand(131, [this] { OnWindowList(); });
    // The new window takes the document's title. Without a document OpenStartPage returns null and
    // nothing opens.
    MapCommand(57600, [this] { OpenStartPage(ToQString(m_document ? m_document->GetTitle() : CString())); });
    MapCommand(57601, [this] { OnFileOpen(); });
    MapCommand(57606, [this] { OnPrintSetup(); });
    // The list is read afresh when the command runs. Id 57617, for example, gives index 1, the
    // second file; an index past the end does nothing.
    MapCommandRange(kFirstRecentFile, kFirstRecentFile + kRecentFiles - 1, [this](unsigned id) {
        const QStringList files = GetRecentFiles();
        const int index = static_cast<int>(id - kFirstRecentFile);
        if (index < files.size())
            OpenDocumentFile(FromQString(files[index]));
    });
    connect(&m_status, &CStatusBridge::refreshRequested, this, &CMainFrame::ShowStatus);
}

CMainFrame::~CMainFrame() {
    FreeListsAndDictionaries();
    // The two globals are cleared only while they still refer to this frame, so a frame
    // constructed later keeps its registration.
    if (g_mainFrame == this)
        g_mainFrame = nullptr;
    if (AfxGetCommandRouter() == m_router)
        AfxSetCommandRouter(nullptr);
    // The barcode library stays loaded until the process ends: readers may
    // still hold its functions.
}

// The order counts. OnApplicationLook checks an action that BuildMenus has made checkable and put
// into its group, and the frame takes its FTP settings after ReadRecognitionParameters has been
// given the master ones.
int CMainFrame::OnCreate() {
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    OnApplicationLook(m_look);
    LoadBarcodeLibrary();
    shell_links::ReadRecognitionParameters(GetProgramFolder(), *g_pIdenParms, &GetMasterFtpSettings());
    m_ftpSettings = GetMasterFtpSettings();
    return 0;
}

void CMainFrame::LoadBarcodeLibrary() {
    // By absolute path only: never whatever the library search path finds.
    const CString path = JoinPath(GetProgramFolder(), "libZebrin.so");
    // RTLD_NOW resolves the library's functions at once, so one with missing symbols fails here
    // and not at the first barcode. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later. On failure the module is null, and that null is what the sheet recognition receives.
    m_barcodeModule = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // The single-sheet recognition of the review screens reads barcodes with it.
    SetSheetBarcodeModule(m_barcodeModule);
}

// Relies on the router returning the same action for an id each time: the toolbar, the looks and
// the recent files fetch their actions again by id to change them.
void CMainFrame::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto add = [this](QMenu* menu, unsigned id, int textId) {
        QAction* a = m_router->Action(id);
        a->setText(Text(textId));
        menu->addAction(a);
    };
    QMenu* system = bar->addMenu(Text(39100));
    system->setObjectName("menuSystem");
    m_systemMenu = system;
    add(system, 32797, 39110);
    add(system, 32800, 39111);
    add(system, 32979, 39112);
    system->addSeparator();
    add(system, 57600, 39167);
    add(system, 57601, 39168);
    system->addSeparator();
    add(system, 57607, 39169);
    add(system, 57609, 39170);
    add(system, 57606, 39171);
    m_recentSeparator = system->addSeparator();
    // All four actions are added once, used or not. UpdateRecentFileMenu hides the spare ones, so
    // a changed list needs no new menu.
    for (int i = 0; i < kRecentFiles; ++i)
        system->addAction(m_router->Action(kFirstRecentFile + static_cast<unsigned>(i)));
    system->addSeparator();
    add(system, 32802, 39113);
    UpdateRecentFileMenu();
    // Screens without a label of their own carry their command's prompt.
    auto addPrompted = [this](QMenu* menu, unsigned id) {
        QAction* a = m_router->Action(id);
        // A prompt string can hold a status text and a tooltip, separated by a line break; the
        // part before the break is used. "Open the list\nList" gives "Open the list".
        const QString prompt = Text(static_cast<int>(id)).section('\n', 0, 0);
        a->setText(prompt);
        a->setStatusTip(prompt);
        menu->addAction(a);
    };
    QMenu* project = bar->addMenu(Text(39101));
    project->setObjectName("menuProject");
    add(project, 32817, 39114);
    add(project, 32811, 39115);
    add(project, 32819, 39116);
    project->addSeparator();
    for (unsigned id : {32808u, 32810u, 32872u, 32813u})
        addPrompted(project, id);
    project->addSeparator();
    for (unsigned id : {32796u, 32798u})
        addPrompted(project, id);
    QMenu* recognition = bar->addMenu(Text(39102));
    recognition->setObjectName("menuRecognition");
    add(recognition, 32911, 39117);
    addPrompted(recognition, kCmdBatchScanning);
    add(recognition, 32916, 39118);
    QMenu* query = bar->addMenu(Text(39103));
    query->setObjectName("menuQuery");
    add(query, 32917, 39119);
    add(query, 32919, 39120);
    query->addSeparator();
    for (unsigned id : {32876u, 32920u})
        addPrompted(query, id);
    QMenu* looks = bar->addMenu(Text(39104));
    // An action group is exclusive by default, so checking one look unchecks the one before.
    auto* group = new QActionGroup(this);
    for (unsigned id = 210; id <= 218; ++id) {
        QAction* a = m_router->Action(id);
        // Look 212, for example, takes its name from string 39152.
        a->setText(Text(kLookNames + static_cast<int>(id - 210)));
        a->setCheckable(true);
        group->addAction(a);
        looks->addAction(a);
    }
    QMenu* window = bar->addMenu(Text(39106));
    window->setObjectName("menuWindow");
    add(window, 131, 132);
    QMenu* help = bar->addMenu(Text(39105));
    add(help, 57664, 39121);
}

void CMainFrame::BuildToolBar() {
    m_toolBar = addToolBar(Text(124));
    m_toolBar->setObjectName("442");
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const struct {
        unsigned id;
        int textId;
        QStyle::StandardPixmap icon;
    } buttons[] = {
        {32797, 61316, QStyle::SP_DirHomeIcon},
        {32817, 273, QStyle::SP_FileDialogDetailedView},
        {32819, 275, QStyle::SP_FileDialogContentsView},
        {32911, 276, QStyle::SP_ComputerIcon},
    };
    for (const auto& b : buttons) {
        QAction* a = m_router->Action(b.id);
        a->setIcon(style()->standardIcon(b.icon));
        // The icon text belongs to the button. Calling setText instead would rename the menu entry
        // as well, since both show one action.
        a->setIconText(Text(b.textId));
        m_toolBar->addAction(a);
    }
}

void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("59393");
    m_stateLabel = new QLabel(this);
    m_stateLabel->setObjectName("103");
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("101");
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(200);
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName("102");
    bar->addPermanentWidget(m_stateLabel);
    bar->addPermanentWidget(m_progress);
    bar->addPermanentWidget(m_countLabel);
    ShowStatus();
}

void CMainFrame::ShowStatus() {
    const CStatusBridge::Snapshot s = m_status.Get();
    // The refresh signal is connected in the constructor, before the bar exists. The three widgets
    // are made together, so testing one is enough, and BuildStatusBar calls this method at its end
    // to catch up.
    if (!m_progress)
        return;
    // QProgressBar ignores a value outside its range, hence the clamp: range 50 with position 80
    // shows 50. A negative range counts as 0, and a range from 0 to 0 is drawn as a busy
    // indicator.
    m_progress->setRange(0, std::max(0, s.progressRange));
    m_progress->setValue(std::clamp(s.progressPos, 0, std::max(0, s.progressRange)));
    m_countLabel->setText(ToQString(s.countText));
    m_stateLabel->setText(ToQString(s.stateText));
}

void CMainFrame::OnApplicationLook(unsigned id) {
    m_look = id;
    // The style is set before its standard palette is read. Starting from that palette each time
    // keeps the colours of the previous look from carrying over; window and button colours are
    // then replaced, the button a little lighter.
    if (QStyle* fusion = QStyleFactory::create("Fusion"))
        QApplication::setStyle(fusion);
    QPalette p = QApplication::style()->standardPalette();
    const QColor base = LookColour(id);
    p.setColor(QPalette::Window, base);
    p.setColor(QPalette::Button, base.lighter(104));
    QApplication::setPalette(p);
    // Needed for the call from OnCreate, where no click has checked the menu entry.
    m_router->Action(id)->setChecked(true);
    QSettings().setValue("ApplicationLook", id);
}

void CMainFrame::OnWindowList() {
    CWindowsDlg dialog(m_mdiArea, this);
    dialog.DoModal();
}

CChildFrame* CMainFrame::OpenStartPage(const QString& title) {
    if (!m_document)
        return nullptr;
    auto* page = new CChildFrame(this);
    if (!page->OnCreateClient(m_document)) {
        delete page;
        return nullptr;
    }
    page->setWindowTitle(title);
    // From here on the MDI area owns the page. Before this point a page that fails has to be
    // deleted by hand, as above.
    m_mdiArea->addSubWindow(page);
    page->InitialUpdateFrame();
    return page;
}

// Opens the file just to test that it can be read and closes it again; the page shows the frame's
// document under the file's name.
bool CMainFrame::OpenDocumentFile(const CString& path) {
    const QString name = ToQString(path);
    QFile file(name);
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly)) {
        CString message;
        message.Format(LoadStringById(39165).GetString(), path.GetString());
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
        // A file that cannot be opened leaves the recent list. removeAll returns how many entries
        // it took out, so the settings are not rewritten for a file that was not listed.
        QStringList files = GetRecentFiles();
        if (files.removeAll(name) > 0)
            SetRecentFiles(files);
        return false;
    }
    file.close();
    if (!OpenStartPage(QFileInfo(name).fileName()))
        return false;
    // Recorded last, so a file whose page could not be opened does not enter the list.
    AddToRecentFileList(path);
    return true;
}

void CMainFrame::OnFileOpen() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenDocumentFile(FromQString(dialog.selectedFiles().front()));
}

void CMainFrame::OnPrintSetup() {
    QPageSetupDialog dialog(&Printer(), this);
    dialog.exec();
}

// Created on first use and then kept, so what is chosen in the page setup still holds the next
// time the printer is asked for.
QPrinter& CMainFrame::Printer() {
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

// Skips empty and repeated entries, so the result has no gaps: with File1 and File3 alone it holds
// two files, at index 0 and 1.
QStringList CMainFrame::GetRecentFiles() const {
    QSettings settings;
    settings.beginGroup(kRecentGroup);
    QStringList files;
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString file = settings.value(QString("File%1").arg(i)).toString();
        if (!file.isEmpty() && !files.contains(file))
            files << file;
    }
    return files;
}

// Writes all four keys. Those past the end of the list are removed, or a file taken out would come
// back at the next read: two files leave File1 and File2 and delete File3 and File4.
void CMainFrame::SetRecentFiles(const QStringList& files) {
    QSettings settings;
    settings.beginGroup(kRecentGroup);
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString key = QString("File%1").arg(i);
        if (i <= files.size())
            settings.setValue(key, files[i - 1]);
        else
            settings.remove(key);
    }
    settings.endGroup();
    // The menu reads the list back through a QSettings object of its own; Qt makes changes visible
    // at once to other such objects in the same process.
    UpdateRecentFileMenu();
}

void CMainFrame::AddToRecentFileList(const CString& path) {
    // The absolute form makes one entry of a file named in different ways and keeps it valid when
    // the working directory changes. Removing before prepending moves a known file to the top: A,
    // B, C, D becomes C, A, B, D after opening C, and opening a new file instead drops D.
    const QString full = QFileInfo(ToQString(path)).absoluteFilePath();
    QStringList files = GetRecentFiles();
    files.removeAll(full);
    files.prepend(full);
    while (files.size() > kRecentFiles)
        files.removeLast();
    SetRecentFiles(files);
}

void CMainFrame::UpdateRecentFileMenu() {
    const QStringList files = GetRecentFiles();
    for (int i = 0; i < kRecentFiles; ++i) {
        QAction* action = m_router->Action(kFirstRecentFile + static_cast<unsigned>(i));
        const bool used = i < files.size();
        action->setVisible(used);
        // The ampersand makes the number the entry's access key, as in "&1 plan.txt". The status
        // tip shows the full path, which tells files of the same name apart.
        if (used)
            action->setText(QString("&%1 %2").arg(i + 1).arg(QFileInfo(files[i]).fileName()));
        action->setStatusTip(used ? files[i] : QString());
    }
    if (m_recentSeparator)
        m_recentSeparator->setVisible(!files.isEmpty());
}

CChildFrame* CMainFrame::GetActiveChild() const {
    // Null both when no window is active and when the active one is not a CChildFrame.
    return qobject_cast<CChildFrame*>(m_mdiArea->activeSubWindow());
}

CView* CMainFrame::GetActiveView() const {
    CChildFrame* child = GetActiveChild();
    return child ? child->GetActiveView() : nullptr;
}

bool CMainFrame::LoadExamsAndDictionaries() {
    // The reload frees the exam nodes: keep the same exam current through
    // its new node, or none when it is gone.
    const CString currentAlias = m_currentExam ? m_currentExam->GetOtherName() : CString();
    m_currentExam = nullptr;
    const bool ok = shell_links::LoadExamsAndDictionaries(m_subjectDictionary, m_gradeDictionary,
                                                          m_typeDictionary, m_examList);
    m_listsReadFailed = !ok;
    // The old pointer means nothing after the reload, so the exam is found again by its
    // GetOtherName text. If that exam has gone, there is no current exam; the start-up choice in
    // the else branch is not tried.
    if (!currentAlias.IsEmpty()) {
        for (int i = 0; i < m_examList.size(); ++i) {
            auto* exam = dynamic_cast<CExamination*>(m_examList.item(i));
            if (exam && exam->GetOtherName() == currentAlias) {
                m_currentExam = exam;
                break;
            }
        }
    } else {
        // A fresh start: the exam stored as current stays current.
        m_currentExam = CurrentExamAtStart(m_examList, m_configIni);
    }
    // The reloaded node carries the mark the project management reads.
    if (m_currentExam)
        m_currentExam->SetIsCurrent(1);
    // Loads subjects for the current exam alone, and only if it has none yet. The outcome does not
    // enter the return value, which speaks for the lists.
    if (m_currentExam && m_currentExam->empty())
        shell_links::LoadExamSubjects(m_currentExam);
    return ok;
}

// Does not stop at the first hit: when several exams carry the mark, the last one in the list is
// returned.
CExamination* CMainFrame::MarkedCurrentExam(CElement& exams) {
    CExamination* current = nullptr;
    for (int i = 0; i < exams.size(); ++i) {
        auto* exam = dynamic_cast<CExamination*>(exams.item(i));
        if (exam && exam->GetIsCurrent() == 1)
            current = exam;
    }
    return current;
}

namespace {
constexpr const char* kCurrentExamSection = "exam";
constexpr const char* kCurrentExamKey = "current";
}  // namespace

// A mark in the list outranks the alias in config.ini, which counts only when no exam is marked.
// Marking the result leaves the same state whichever way it was found.
CExamination* CMainFrame::CurrentExamAtStart(CElement& exams, const CString& ini) {
    CExamination* current = MarkedCurrentExam(exams);
    if (!current)
        current = RememberedCurrentExam(exams, ini);
    if (current)
        current->SetIsCurrent(1);
    return current;
}

// Returns the first exam with the stored alias. Null means that nothing is stored or that the exam
// is no longer listed; the entry in the file stays untouched.
CExamination* CMainFrame::RememberedCurrentExam(CElement& exams, const CString& ini) {
    const CString alias = GetPrivateProfileString(kCurrentExamSection, kCurrentExamKey, "", 260, ini);
    if (alias.IsEmpty())
        return nullptr;
    for (int i = 0; i < exams.size(); ++i) {
        auto* exam = dynamic_cast<CExamination*>(exams.item(i));
        if (exam && exam->GetOtherName() == alias)
            return exam;
    }
    return nullptr;
}

// Without a current exam an empty alias is written, which RememberedCurrentExam reads as none, so
// an earlier choice does not return at the next start.
bool CMainFrame::RememberCurrentExam() {
    const CString alias = m_currentExam ? m_currentExam->GetOtherName() : CString();
    return WritePrivateProfileString(kCurrentExamSection, kCurrentExamKey, alias, m_configIni);
}

// Each child leaves its list before it is deleted, so the list does not hold a dead pointer
// meanwhile. Pointers to these elements kept elsewhere are invalid afterwards. A second call finds
// the lists empty and does nothing more to them.
void CMainFrame::FreeListsAndDictionaries() {
    m_currentExam = nullptr;
    for (CElement* list : {&m_subjectDictionary, &m_gradeDictionary, &m_typeDictionary, &m_examList}) {
        while (!list->empty()) {
            CElement* child = list->begin();
            list->pop_front();
            child->clear_mem();
            CElement::Delete(child);
        }
    }
}

// Work screens are the view kinds from kViewTemplateEditor to kViewScannerRecognition, so a new
// kind has to be placed with that range in mind. The first refusal ends the loop with false;
// screens closed before it stay closed.
bool CMainFrame::CloseWorkScreens() {
    // subWindowList returns a list of its own, so deleting a child inside the loop does not
    // disturb the iteration.
    for (QMdiSubWindow* w : m_mdiArea->subWindowList()) {
        auto* child = qobject_cast<CChildFrame*>(w);
        if (!child || child->GetViewKind() < kViewTemplateEditor || child->GetViewKind() > kViewScannerRecognition)
            continue;
        if (!child->close())
            return false;
        // Not left to a later event: nothing of it may run once the lists go.
        delete child;
    }
    return true;
}

bool CMainFrame::IsTypeCompatible(const CString& typeA, const CString& typeB) {
    if (m_typeDictionary.empty() || typeA.IsEmpty() || typeB.IsEmpty())
        return false;
    int containAllA = 1, containAllB = 1;  // a name no entry has counts as contain-all
    for (int i = 0; i < m_typeDictionary.size(); ++i) {
        auto* type = dynamic_cast<CType*>(m_typeDictionary.item(i));
        if (!type)
            continue;
        if (type->GetName() == typeB)
            containAllB = type->GetIsContainAll();
        if (type->GetName() == typeA)
            containAllA = type->GetIsContainAll();
    }
    // Names matter only when neither type is contain-all. Two different names both flagged 0 do
    // not fit, while a flag of 1 on either side is enough. A name missing from a filled dictionary
    // therefore fits, whereas an empty name or an empty dictionary was turned down above.
    if (containAllA == 1 || containAllB == 1)
        return true;
    return typeA == typeB;
}

// An unknown name gives 0 here, but counts as contain-all in IsTypeCompatible, so the two cannot
// stand in for each other.
int CMainFrame::IsContainAllType(const CString& typeName) {
    if (typeName.IsEmpty())
        return 0;
    for (int i = 0; i < m_typeDictionary.size(); ++i) {
        auto* type = dynamic_cast<CType*>(m_typeDictionary.item(i));
        if (type && type->GetName() == typeName)
            return type->GetIsContainAll();
    }
    return 0;
}

// Takes the first such type in dictionary order. The result is empty when there is none, which
// callers have to expect.
CString CMainFrame::GetContainAllTypeName() {
    for (int i = 0; i < m_typeDictionary.size(); ++i) {
        auto* type = dynamic_cast<CType*>(m_typeDictionary.item(i));
        if (type && type->GetIsContainAll() == 1)
            return type->GetName();
    }
    return CString();
}

// Setting the title raises the same event again. The comparison with m_caption stops that after
// one round, because the titles then match.
void CMainFrame::changeEvent(QEvent* event) {
    // A maximised child window appends " - [its title]" to the caption;
    // the caption stays the product title.
    if (event->type() == QEvent::WindowTitleChange && windowTitle() != m_caption)
        setWindowTitle(m_caption);
    QMainWindow::changeEvent(event);
}

// The loop only asks and closes nothing, so a single refusal leaves every window as it was.
void CMainFrame::closeEvent(QCloseEvent* event) {
    // Work screens may refuse (unsaved template, running recognition or
    // upload): closing the program must not lose their work either.
    for (QMdiSubWindow* w : m_mdiArea->subWindowList()) {
        auto* child = qobject_cast<CChildFrame*>(w);
        if (child && !child->CanClose()) {
            event->ignore();
            return;
        }
    }
    // The hook is optional and runs after no child has objected, so a refused close does not set
    // it off.
    if (m_closeHook)
        m_closeHook();
    QMainWindow::closeEvent(event);
}
