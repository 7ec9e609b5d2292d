// CManageErrorNewDlg (dialog 436): one exception sheet from the live error
// list of a scanning screen, settled while recognition may still run. It
// shows the sheet's pages on the review canvas, why the sheet was flagged
// and the students of the room; the operator pages, zooms, turns and
// reorders the pages, may scan the sheet again, and saves it for the
// student picked. The dialog reads the sheet in a dataset of its own and
// works on a copy of the room's students.
#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "element/Student.h"
#include "qtafx/dialog.h"
#include "ui/review/ReviewDataset.h"
#include "ui/review/SingleSheetSave.h"
#include "ui/scan/ErrorKind.h"

class CCourse;
class CExamination;
class CGridCtrl;
class CManageErrorView;
class CSheetRescan;
class CTempletDataset;
class QCheckBox;

// What a save changed, for the batch-scanning screen.
struct SingleSheetSaved {
    CString admission;
    CString pages;  // the student's stored pages now
    bool replaced = false;
    CString errorDescription;  // replacement: the error list's new line
    CString errorPaths;
    ScanScreenCounters change;  // added to the screen's counters
};

// What the batch-scanning screen lends the dialog; empty for the
// recognition screen.
struct ScanScreenLink {
    // Gives up the screen's own scanner before the dialog opens.
    std::function<void()> releaseScanner;
    // Applies a save under the screen's own lock, on the UI thread: the
    // room-student entry, the counters (the change is added), the error
    // list (replacement) and the result icons.
    std::function<void(const SingleSheetSaved&)> applySave;
    // Deletes the settled line's error row the screen's way (by its id,
    // with its scanned pages); false on failure. Unset: by its image path.
    std::function<bool()> deleteRow;
    bool Present() const { return static_cast<bool>(applySave); }
};

class CManageErrorNewDlg : public CDialog {
    Q_OBJECT
public:
    explicit CManageErrorNewDlg(QWidget* parent = nullptr);
    ~CManageErrorNewDlg() override;

    // Set by the opener before the dialog runs; none is owned.
    CExamination* m_exam = nullptr;
    CCourse* m_course = nullptr;
    CTempletDataset* m_dataset = nullptr;
    std::map<CString, CStudent> m_students;  // a copy of the room's
    int m_errorKind = 0;                     // 0 admission number, 1 repeated sheet, 2 anchors
    ScanScreenLink m_screen;
    // The scanning options file; the program folder's by default.
    CString m_settingsPath;
    // How a stored page is opened for viewing; tests replace it.
    std::function<void(const CString& path)> m_pageOpener;
    void SetDatabase(const CMySQLOperation& op) { m_database = op; }
    // Keeps the text and rebuilds the pages from its non-empty pieces.
    void SetImagePaths(const CString& paths);

    // Handlers, named by their command.
    void OnRefresh();
    void OnZoomIn();
    void OnZoomOut();
    void OnPrevPage();
    void OnNextPage();
    void OnShowAll();
    void OnRotate();
    void OnChangeOrder();
    void OnRescan();
    void OnSave();
    void OnGridClick(int row);
    void OnGridDblClick(int row);
    // The scanner's events.
    void OnBeforeScan(int page, const CString& path);
    void OnAfterScan(int page, const CString& path);
    void OnFeederEmpty(int page, int code, const CString& text);

    // State for tests and the opener.
    const CString& PageText() const { return m_pageText; }
    const std::vector<CString>& Pages() const { return m_pages; }
    int CurrentPage() const { return m_currentPage; }
    const std::vector<CStudent>& ShownStudents() const { return m_shown; }
    const std::vector<int>& SelectedRows() const { return m_selected; }
    CManageErrorView* Canvas() const { return m_canvas; }
    CGridCtrl* Grid() const { return m_grid; }
    bool IsScanning() const;
    const SingleSheetSaved& LastSave() const { return m_lastSave; }
    CString DescriptionText() const;
    // The flag description of the error kind for the subject.
    CString Description() const;

protected:
    bool OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FillGrid();
    void ShowCurrentPage();
    void UpdateCaption();
    void UpdateSaveButtons();
    CMySQLOperation Operation() const;

    CMySQLOperation m_database;
    CManageErrorView* m_canvas = nullptr;
    CGridCtrl* m_grid = nullptr;
    QCheckBox* m_showAll = nullptr;
    CString m_pageText;
    std::vector<CString> m_pages;
    int m_currentPage = 0;
    std::vector<CStudent> m_shown;
    std::vector<int> m_selected;
    std::unique_ptr<CSheetRescan> m_rescan;
    CString m_scanFolder;
    CString m_scanPath;  // the page being scanned
    SingleSheetSaved m_lastSave;
};

// The pages a line names: the text after the first "?" when there is one.
CString PagesOfErrorLine(const CString& imagePaths);

// What a scanning screen hands over to open the dialog for one line of its
// error list.
struct SingleSheetContext {
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    CString datasetFolder;                 // the screen's dataset settings: the dialog
    bool adjustment = false;               // builds a dataset of its own from them
    std::map<CString, CStudent> students;  // a copy of the room's
    CString description;                   // the line's description
    CString imagePaths;                    // the line's image-path column
    ScanScreenLink screen;                 // batch-scanning screen only
    QWidget* parent = nullptr;
    CMySQLOperation database;  // server settings (the program's by default)
    // Builds the dialog's own dataset; MakeReviewDataset over the settings
    // above when empty.
    std::function<ReviewDatasetPtr(CCourse*)> makeDataset;
};

struct SingleSheetResult {
    int code = 0;  // IDOK after a save, IDCANCEL, 0 when it did not open
    // IDOK: the opener removes the line from its error list; the error
    // table's row of the line is already gone.
    bool removeListLine = false;
};

// Opens dialog 436 modally for one error line. 174 without an exam, 175
// without a subject, 61381 when a template cannot be prepared (no dialog).
// After a save the error table's row of the line is deleted, once: by the
// screen's deleteRow when it lends one (61391 when that fails; the line
// still goes from the list, the sheet is saved).
SingleSheetResult RunSingleSheetException(const SingleSheetContext& context);
