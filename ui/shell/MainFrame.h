// CMainFrame: the program's one top-level window and its shared state:
// dictionaries, exam list, current exam, login data, marking-server
// addresses, file-server settings and the run flags that worker threads set.
// Screens reach it through AfxGetMainFrame().
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <memory>

#include "afx/cstring.h"
#include "element/Element.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/statusbridge.h"
#include "ui/shell/ShellLinks.h"

class QLabel;
class QMenu;
class QPrinter;
class QMdiArea;
class QProgressBar;
class QToolBar;
class CChildFrame;
class CCourse;
class CExamination;
class CIdenParms;
class CKarveloUIDoc;
class CView;
struct CTempletDataset;

// The process-wide recognition parameter record, fetched once by the main
// frame from the recognition library.
extern CIdenParms* g_pIdenParms;

class CMainFrame : public QMainWindow, public CCmdTarget {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds menus, toolbar and status bar, loads the barcode library and
    // reads the recognition parameters; 0, or -1 on failure.
    int OnCreate();

    // After login: the dictionaries and the exam list from the database.
    // The current exam stays current (as its reloaded node); it becomes
    // null when the exam is no longer in the list. On the first load the
    // exam stored as current becomes current. Its subjects are loaded.
    bool LoadExamsAndDictionaries();
    // The last exam of the list marked current, or null.
    static CExamination* MarkedCurrentExam(CElement& exams);
    // The exam of the list whose alias config.ini `ini` keeps as the one
    // current when the program last chose one, or null.
    static CExamination* RememberedCurrentExam(CElement& exams, const CString& ini);
    // The exam current at a fresh start: the one marked current, else the
    // one config.ini remembers. It is marked current, so that the project
    // management shows it as current and keeps it when closed with OK.
    static CExamination* CurrentExamAtStart(CElement& exams, const CString& ini);
    // Keeps the current exam's alias (or none) in config.ini for the next
    // start; false when the file cannot be written.
    bool RememberCurrentExam();
    // Frees the dictionaries and the exam list (the current exam with them).
    void FreeListsAndDictionaries();
    // Closes every work screen (701-709), each by its own closing rules, and
    // deletes it at once; false, with the rest left open, when one refuses.
    // The screens keep pointers into the exam list, so commands that free or
    // replace its nodes run this first.
    bool CloseWorkScreens();

    // A new start-page window (command 57600, and the first window after
    // start-up) with the given caption; null when it cannot be built.
    CChildFrame* OpenStartPage(const QString& title);
    // Opens a file as a start-page window captioned with its name and puts
    // it first in the recent-file list; false (after saying so) when it
    // cannot be read, and a missing file leaves the list.
    bool OpenDocumentFile(const CString& path);
    // The recent-file list (at most four, newest first).
    QStringList GetRecentFiles() const;
    void AddToRecentFileList(const CString& path);
    // The printer the print setup, printing and print preview share.
    QPrinter& Printer();

    bool IsTypeCompatible(const CString& typeA, const CString& typeB);
    int IsContainAllType(const CString& typeName);
    CString GetContainAllTypeName();

    // Status bar: writers set values from any thread, then ask for a refresh.
    CStatusBridge& Status() { return m_status; }
    void RefreshStatus() { m_status.Refresh(); }

    CCommandRouter& Router() { return *m_router; }
    QMdiArea* GetMdiArea() const { return m_mdiArea; }
    CKarveloUIDoc* GetDocument() const { return m_document; }
    void SetDocument(CKarveloUIDoc* document) { m_document = document; }
    CChildFrame* GetActiveChild() const;
    CView* GetActiveView() const;
    QToolBar* GetMainToolBar() const { return m_toolBar; }
    // The barcode library's handle; null when it could not be loaded.
    void* GetBarcodeModule() const { return m_barcodeModule; }
    CString GetConfigIniPath() const { return m_configIni; }
    unsigned GetApplicationLook() const { return m_look; }

    // Shared state (the screens read and write these directly).
    CElement m_subjectDictionary;
    CElement m_gradeDictionary;
    CElement m_typeDictionary;
    CElement m_examList;
    // Set while the last load of the lists above failed: they may not be
    // what is stored, so nothing is saved over the stored ones.
    bool m_listsReadFailed = false;
    CExamination* m_currentExam = nullptr;
    CTempletDataset* m_dataset = nullptr;
    int m_uploadPathType = 0;
    CFtpServerSettings m_ftpSettings;
    CString m_dbServer, m_dbUser, m_dbPassword, m_dbPort, m_dbCharacterSet;
    CString m_serverBaseUrl;
    CString m_apiBase;
    CString m_operatorName, m_operatorPassword, m_schoolDatabase;
    int m_groupId = 0;
    std::atomic<int> m_templateChanged{0};
    std::atomic<CCourse*> m_changedCourse{nullptr};
    std::atomic<int> m_templateSaved{1};
    std::atomic<int> m_recognitionIdle{1};
    std::atomic<int> m_uploadDone{1};
    std::atomic<int> m_recognitionWindowOpen{0};

    // Hook run when the main window closes (stops the local database).
    void SetCloseHook(std::function<void()> hook) { m_closeHook = std::move(hook); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void ShowStatus();
    void OnApplicationLook(unsigned id);
    void LoadBarcodeLibrary();
    void OnWindowList();
    void OnFileOpen();
    void OnPrintSetup();
    void SetRecentFiles(const QStringList& files);
    void UpdateRecentFileMenu();

    CCommandRouter* m_router;
    CStatusBridge m_status;
    QMdiArea* m_mdiArea;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_stateLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QMenu* m_systemMenu = nullptr;
    QAction* m_recentSeparator = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    CKarveloUIDoc* m_document = nullptr;
    void* m_barcodeModule = nullptr;
    unsigned m_look = 213;
    CString m_configIni;
    QString m_caption;
    std::function<void()> m_closeHook;
};

// The main window (null before it exists).
CMainFrame* AfxGetMainFrame();
