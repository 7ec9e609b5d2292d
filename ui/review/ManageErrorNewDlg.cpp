/*
 * Lets an operator give the scanned pages of one exception line to a student chosen from a list,
 * rescanning them first if needed. RunSingleSheetException fills the dialog's public fields before
 * DoModal, because OnInitDialog reads them to build the grid, the description and the first page.
 * A grid click records the chosen row, which together with an idle scanner enables rescan and
 * save. The pages exist twice, as m_pageText joined by ";" and as the list m_pages, and the two
 * must change together. OnSave passes both student and pages to SaveSingleSheet and ends the
 * dialog with IDOK, after which the runner deletes the exception row.
 */
#include "ui/review/ManageErrorNewDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "element/Template.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/messagebox.h"
#include "ui/review/ChangeOrderDlg.h"
#include "ui/review/ExceptionRows.h"
#include "ui/review/ManageErrorView.h"
#include "ui/review/ReviewDataset.h"
#include "ui/review/SettleFormats.h"
#include "ui/review/SettleSheet.h"
#include "ui/review/SettleWrites.h"
#include "ui/review/SheetRescan.h"
#include "ui/scan/views/ResultListView.h"
#include "ui/shell/services/Identifier.h"
#include "ui/shell/services/ImageFileUtils.h"

namespace {

CString Str(int id) {
    return LoadStringById(id);
}

// In the Win32 flags DT_VCENTER works only together with DT_SINGLELINE, so the two belong
// together.
constexpr unsigned kCellFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;

}  // namespace

// Takes what follows the first "?" and the whole text when there is none. OnSave builds errorPaths
// in this shape for a replaced sheet: from "new.jpg?old.jpg" this returns "old.jpg", the pages set
// aside.
CString PagesOfErrorLine(const CString& imagePaths) {
    const int mark = imagePaths.Find('?');
    return mark < 0 ? imagePaths : imagePaths.Mid(mark + 1);
}

// Builds the controls first and connects them last, since the connections find the buttons by id
// through GetDlgItem. Nothing here reads the exam, the subject or the students, which the opener
// sets only after construction.
CManageErrorNewDlg::CManageErrorNewDlg(QWidget* parent)
    : CDialog(436, parent),
      m_settingsPath(GetModuleDirectory() + "/scan_settings.ini"),
      m_pageOpener(OpenPageInImageEditor) {
    setSizeGripEnabled(true);
    auto button = [this](int id, const CString& text) {
        QPushButton* b = MakeButton(id, text);
        // Qt makes push buttons in a dialog auto-default, so Enter could otherwise press one of
        // them, save included.
        b->setAutoDefault(false);
        return b;
    };

    // The description and the page commands along the top.
    auto* describe = new QGroupBox(ToQString(Str(37810)), this);
    SetControlId(describe, 1654);
    auto* description = new QPlainTextEdit(describe);
    SetControlId(description, 1626);
    description->setReadOnly(true);
    // Three text lines plus 12 pixels for frame and margins: a line spacing of 17 gives 3 * 17 +
    // 12 = 63.
    description->setFixedHeight(3 * description->fontMetrics().lineSpacing() + 12);
    auto* describeLayout = new QVBoxLayout(describe);
    describeLayout->addWidget(description);
    auto* top = new QHBoxLayout;
    top->addWidget(describe, 1);
    auto* commands = new QHBoxLayout;
    commands->addWidget(button(1631, Str(37811)));
    QPushButton* zoomIn = button(1632, "+");
    QPushButton* zoomOut = button(1633, "-");
    for (QPushButton* b : {zoomIn, zoomOut})
        b->setFixedWidth(40);
    commands->addWidget(zoomIn);
    commands->addWidget(zoomOut);
    commands->addWidget(button(1640, Str(37812)));
    commands->addWidget(button(1641, Str(37813)));
    commands->addWidget(button(1638, Str(37814)));
    commands->addWidget(button(1639, Str(37815)));
    m_showAll = new QCheckBox(ToQString(Str(37816)), this);
    SetControlId(m_showAll, 1701);
    commands->addWidget(m_showAll);
    top->addLayout(commands);

    // The canvas fills what the placeholder 1634 marks.
    auto* canvasArea = new QWidget(this);
    auto* placeholder = new QLabel(canvasArea);
    SetControlId(placeholder, 1634);
    placeholder->hide();
    auto* canvasLayout = new QVBoxLayout(canvasArea);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    m_canvas = new CManageErrorView(canvasArea);
    m_canvas->setObjectName("2");
    canvasLayout->addWidget(m_canvas);

    // The room's students, and rescan and save at the foot.
    auto* students = new QGroupBox(ToQString(Str(37817)), this);
    SetControlId(students, 1655);
    m_grid = new CGridCtrl(students);
    SetControlId(m_grid, 1656);
    m_grid->SetListMode(true);
    m_grid->SetSingleRowSelection(true);
    m_grid->SetEditable(false);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setVisible(false);
    auto* studentLayout = new QVBoxLayout(students);
    studentLayout->addWidget(m_grid);
    students->setMinimumWidth(200);
    auto* foot = new QHBoxLayout;
    foot->addStretch();
    foot->addWidget(button(1648, Str(37818)));
    foot->addWidget(button(1649, Str(37819)));
    auto* side = new QVBoxLayout;
    side->addWidget(students, 1);
    side->addLayout(foot);

    auto* body = new QHBoxLayout;
    body->addWidget(canvasArea, 1);
    body->addLayout(side);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addLayout(body, 1);

    // Nothing is selected or shown yet. ShowCurrentPage later sets the two page buttons,
    // UpdateSaveButtons the rescan and save buttons.
    for (int id : {1638, 1639, 1648, 1649})
        GetDlgItem(id)->setEnabled(false);

    // Ties a button to a handler without arguments. Each id passed below must belong to a button
    // created above.
    auto on = [this](int id, void (CManageErrorNewDlg::*handler)()) {
        connect(GetDlgItem<QPushButton>(id), &QPushButton::clicked, this,
                [this, handler] { (this->*handler)(); });
    };
    on(1648, &CManageErrorNewDlg::OnRescan);
    on(1649, &CManageErrorNewDlg::OnSave);
    on(1631, &CManageErrorNewDlg::OnRefresh);
    on(1632, &CManageErrorNewDlg::OnZoomIn);
    on(1633, &CManageErrorNewDlg::OnZoomOut);
    on(1638, &CManageErrorNewDlg::OnPrevPage);
    on(1639, &CManageErrorNewDlg::OnNextPage);
    on(1640, &CManageErrorNewDlg::OnRotate);
    on(1641, &CManageErrorNewDlg::OnChangeOrder);
    // The clicked signal comes from the user only, so a setChecked in code would not refill the
    // grid.
    connect(m_showAll, &QCheckBox::clicked, this, [this] { OnShowAll(); });
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) { OnGridClick(row); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnGridDblClick(row); });
}

CManageErrorNewDlg::~CManageErrorNewDlg() = default;  // a rescan in progress stops with its scanner

// Sets both forms of the page list at once. Caption and canvas are left to the caller, and
// m_currentPage may now lie outside the list until ShowCurrentPage corrects it.
void CManageErrorNewDlg::SetImagePaths(const CString& paths) {
    m_pageText = paths;
    m_pages = SplitPages(paths);
}

// The scanner object exists only after the first OnRescan, so a null pointer counts as not
// scanning.
bool CManageErrorNewDlg::IsScanning() const {
    return m_rescan && m_rescan->IsScanning();
}

// Returns a copy of the server settings with the connection handle cleared, so that the copy does
// not carry the handle of m_database. The table names are composed from the subject: "math" and
// "a" give "math_a_result_info". This happens only when both parts pass ValidateIdentifier, as
// they become part of table names; otherwise the names already in m_database stay.
CMySQLOperation CManageErrorNewDlg::Operation() const {
    CMySQLOperation op = m_database;
    op.m_mysql = nullptr;
    const CString subject = m_course ? m_course->GetOtherName() : CString();
    const CString type = m_course ? m_course->GetTypeOtherName() : CString();
    if (ValidateIdentifier(subject) && ValidateIdentifier(type)) {
        const CString prefix = subject + "_" + type + "_";
        op.m_result_info = prefix + "result_info";
        op.m_error_info = prefix + "error_info";
        op.m_upload_info = prefix + "upload_info";
    }
    return op;
}

bool CManageErrorNewDlg::OnInitDialog() {
    FillGrid();
    setWindowState(windowState() | Qt::WindowMaximized);
    if (auto* edit = GetDlgItem<QPlainTextEdit>(1626))
        edit->setPlainText(ToQString(Description()));
    if (m_course)
        m_scanFolder = ScanSaveFolder(m_course->GetScanConfig().m_saveFolder);
    UpdateCaption();
    ShowCurrentPage();
    return true;
}

void CManageErrorNewDlg::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is masked out, so it does not matter here. F5 with Ctrl, Shift or Alt
    // goes on to the base class.
    if (event->key() == Qt::Key_F5 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        OnRefresh();
        return;
    }
    CDialog::keyPressEvent(event);
}

// Error kinds 1 and 2 have fixed texts. For other kinds the text depends on how the subject's
// templates hold the admission number, as bubbles or as a code; without a subject or such a region
// it is empty.
CString CManageErrorNewDlg::Description() const {
    if (m_errorKind == 1)
        return Str(248);
    if (m_errorKind == 2)
        return Str(249);
    if (!m_course)
        return CString();
    // The first admission-number region: templates, then pages, then regions.
    for (int t = 0; t < m_course->size(); ++t) {
        CElement* tmpl = m_course->item(t);
        // The null tests sit in the loop conditions, so a missing template or page is skipped and
        // the search goes on with the next one.
        for (int p = 0; tmpl && p < tmpl->size(); ++p) {
            CElement* page = tmpl->item(p);
            for (int r = 0; page && r < page->size(); ++r) {
                // A page can hold elements that are not regions; the cast gives null for them.
                const auto* lump = dynamic_cast<const CLump*>(page->item(r));
                if (!lump)
                    continue;
                if (lump->GetType() == kLumpExamIdBubbles)
                    return Str(246);
                if (lump->GetType() == kLumpExamIdQrCode || lump->GetType() == kLumpExamIdBarcode)
                    return Str(247);
            }
        }
    }
    return CString();
}

// Reads back what the control shows, so it is empty until OnInitDialog has filled it.
CString CManageErrorNewDlg::DescriptionText() const {
    const auto* edit = GetDlgItem<QPlainTextEdit>(1626);
    return edit ? FromQString(edit->toPlainText()) : CString();
}

// Rebuilds the grid from m_students. Row 0 is the heading and row r shows m_shown[r - 1], an
// offset the click handlers and OnSave rely on. Example: of three students the first has a sheet
// and is hidden; the second then stands in row 1 with number 2 and is m_shown[0].
void CManageErrorNewDlg::FillGrid() {
    m_grid->DeleteAllItems();
    m_grid->SetColumnCount(3);
    m_grid->SetRowCount(1);
    m_grid->SetFixedRowCount(1);
    m_grid->SetRowHeight(0, 25);
    const int widths[] = {35, 50, 60};
    const int headers[] = {162, 61413, 145};
    for (int col = 0; col < 3; ++col) {
        m_grid->SetColumnWidth(col, widths[col]);
        m_grid->SetItemText(0, col, Str(headers[col]));
        m_grid->SetItemFormat(0, col, kCellFormat);
    }
    // The last column takes the remaining width, so its 60 above is no fixed size.
    m_grid->horizontalHeader()->setStretchLastSection(true);
    CLogicGlobalPtr global;
    if (const CIdenParms* parms = global.GetGlobalPtr())
        m_grid->SetBkColor(RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
    m_shown.clear();
    const bool showAll = m_showAll->isChecked();
    int n = 0;
    for (const auto& [admission, student] : m_students) {
        ++n;  // hidden students keep their numbers
        if (student.m_hasSheet == 1 && !showAll)
            continue;
        const int row = m_grid->GetRowCount();
        m_grid->SetRowCount(row + 1);
        CString number;
        number.Format("%d", n);
        const CString texts[] = {number, student.m_name, admission};
        for (int col = 0; col < 3; ++col) {
            m_grid->SetItemText(row, col, texts[col]);
            m_grid->SetItemFormat(row, col, kCellFormat);
            if (student.m_hasSheet == 1)
                m_grid->SetItemBkColour(row, col, RGB(0, 255, 0));
        }
        // Added only together with its grid row; a skipped student must not get an entry, or later
        // rows would name the wrong student.
        m_shown.push_back(student);
    }
    // The rows changed: a recorded row would now name another student.
    m_selected.clear();
    UpdateSaveButtons();
    m_grid->Refresh();
}

// Rescan and save share one condition. Call this after any change to the selection or the scanning
// state.
void CManageErrorNewDlg::UpdateSaveButtons() {
    const bool ready = !m_selected.empty() && !IsScanning();
    GetDlgItem(1648)->setEnabled(ready);
    GetDlgItem(1649)->setEnabled(ready);
}

void CManageErrorNewDlg::UpdateCaption() {
    // One arg call with both texts fills the places in a single pass, so a "%1" or "%2" inside a
    // path is not replaced.
    setWindowTitle(QString("%1    %2").arg(ToQString(Str(254)), ToQString(m_pageText)));
}

// Brings an index outside the list back to 0, then sets buttons and canvas from it. With three
// pages and index 2, previous is on and next is off. Without pages both are off and the canvas
// gets an empty path.
void CManageErrorNewDlg::ShowCurrentPage() {
    const int count = static_cast<int>(m_pages.size());
    if (m_currentPage < 0 || m_currentPage >= count)
        m_currentPage = 0;
    GetDlgItem(1638)->setEnabled(count >= 2 && m_currentPage > 0);
    GetDlgItem(1639)->setEnabled(count >= 2 && m_currentPage < count - 1);
    m_canvas->SetImagePath(count ? m_pages[static_cast<size_t>(m_currentPage)] : CString(), 0);
    m_canvas->SetPageIndex(m_currentPage);
    m_canvas->viewport()->update();
}

void CManageErrorNewDlg::OnRefresh() {
    if (m_pages.empty())
        return;
    ShowCurrentPage();
}

void CManageErrorNewDlg::OnZoomIn() {
    // Steps of 0.1, held between 0.1 and 2.0 by this handler and the next: from 1.95 the zoom goes
    // to 2.0, not 2.05.
    m_canvas->SetZoom(std::min(2.0, m_canvas->Zoom() + 0.1));
}

void CManageErrorNewDlg::OnZoomOut() {
    m_canvas->SetZoom(std::max(0.1, m_canvas->Zoom() - 0.1));
}

void CManageErrorNewDlg::OnPrevPage() {
    // No range check is needed here: ShowCurrentPage turns the button off at the first page and
    // corrects an index outside the list.
    --m_currentPage;
    ShowCurrentPage();
}

void CManageErrorNewDlg::OnNextPage() {
    ++m_currentPage;
    ShowCurrentPage();
}

void CManageErrorNewDlg::OnShowAll() {
    // Refilling also clears the selection, so the operator has to choose the student again.
    FillGrid();
}

// Turns the image files of all pages, not just the one shown. A failure does not stop the loop:
// the other pages stay turned, and the failed paths are listed in one message at the end.
void CManageErrorNewDlg::OnRotate() {
    std::vector<CString> failed;
    for (const CString& page : m_pages)
        if (!RotateImageFile180(page))
            failed.push_back(page);
    ShowCurrentPage();
    if (!failed.empty()) {
        CString text = Str(37803);
        for (const CString& page : failed)
            text += "\n" + page;
        AfxMessageBox(text.GetString());
    }
}

// Two pages have only one other order, so they are swapped without asking: "a.jpg;b.jpg" becomes
// "b.jpg;a.jpg". For three or more a dialog asks, and cancelling it keeps the order. The page
// index stays, so the canvas may now show a different page.
void CManageErrorNewDlg::OnChangeOrder() {
    if (m_pages.size() < 2)
        return;
    if (m_pages.size() == 2) {
        std::swap(m_pages[0], m_pages[1]);
        m_pageText = m_pages[0] + ";" + m_pages[1];
    } else {
        CChangeOrderDlg order(this);
        order.SetPageText(m_pageText);
        if (order.DoModal() == IDOK)
            SetImagePaths(order.GetPageText());
    }
    ShowCurrentPage();
    UpdateCaption();
}

// Keeps at most one row. A click on the heading, row 0, clears the selection and so disables
// rescan and save.
void CManageErrorNewDlg::OnGridClick(int row) {
    m_selected.clear();
    if (row >= 1 && row <= static_cast<int>(m_shown.size()))
        m_selected.push_back(row);
    UpdateSaveButtons();
}

// For a student who has a sheet, opens the stored pages; for one without, saves the current pages
// at once. Replacing a stored sheet therefore takes the save button.
void CManageErrorNewDlg::OnGridDblClick(int row) {
    if (row < 1 || row > static_cast<int>(m_shown.size()))
        return;
    // The first click of the double click has usually recorded the row already; the test avoids a
    // second entry.
    if (std::find(m_selected.begin(), m_selected.end(), row) == m_selected.end())
        m_selected.push_back(row);
    UpdateSaveButtons();
    const CStudent& student = m_shown[static_cast<size_t>(row - 1)];
    if (student.m_hasSheet == 1) {
        for (const CString& page : SplitPages(SlashPath(student.m_sheetPath)))
            if (m_pageOpener)
                m_pageOpener(page);
        return;
    }
    OnSave();
}

void CManageErrorNewDlg::OnRescan() {
    if (IsScanning() || !m_course)
        return;
    // Created once and reused. Connecting again on every rescan would deliver each page several
    // times.
    if (!m_rescan) {
        m_rescan = std::make_unique<CSheetRescan>();
        connect(m_rescan.get(), &CSheetRescan::BeforeScan, this,
                [this](int page, const QString& path) { OnBeforeScan(page, FromQString(path)); });
        connect(m_rescan.get(), &CSheetRescan::AfterScan, this,
                [this](int page, const QString& path) { OnAfterScan(page, FromQString(path)); });
        connect(m_rescan.get(), &CSheetRescan::FeederEmpty, this,
                [this](int page, int code, const QString& text) {
                    OnFeederEmpty(page, code, FromQString(text));
                });
    }
    // The subject's settings are read again for every rescan.
    m_scanFolder = ScanSaveFolder(m_course->GetScanConfig().m_saveFolder);
    CString error;
    if (!m_rescan->Start(m_scanFolder, m_settingsPath, &error)) {
        AfxMessageBox(error.GetString());  // the sheet keeps the pages it had
        return;
    }
    // The old pages are dropped only after the scanner has started. ShowCurrentPage is not called
    // here, so the canvas keeps the old picture until a later call, normally from OnFeederEmpty.
    m_pageText.Empty();
    m_pages.clear();
    m_currentPage = 0;
    UpdateSaveButtons();
    UpdateCaption();
}

void CManageErrorNewDlg::OnBeforeScan(int, const CString& path) {
    m_scanPath = path;
}

void CManageErrorNewDlg::OnAfterScan(int, const CString& path) {
    // The separator goes only between paths: the first page gives "a.jpg", the second
    // "a.jpg;b.jpg".
    m_pageText += (m_pageText.IsEmpty() ? "" : ";") + path;
    m_pages.push_back(path);
    UpdateCaption();
}

// A code other than 0 is reported, for example as "5 text", but the pages scanned so far are kept.
// The student chosen before the rescan is still selected, so save can come back on without another
// click.
void CManageErrorNewDlg::OnFeederEmpty(int, int code, const CString& text) {
    if (code != 0) {
        CString message;
        message.Format("%d %s", code, text.GetString());
        AfxMessageBox(message.GetString());
    }
    ShowCurrentPage();
    UpdateCaption();
    UpdateSaveButtons();
}

// A double click in the grid also leads here, past the disabled save button, so selection, pages
// and scanning state are checked again.
void CManageErrorNewDlg::OnSave() {
    if (m_selected.empty()) {
        AfxMessageBox(250);
        return;
    }
    if (m_pageText.IsEmpty()) {
        AfxMessageBox(251);
        return;
    }
    if (IsScanning())
        return;
    const int row = m_selected.front();
    if (row < 1 || row > static_cast<int>(m_shown.size()))
        return;
    SingleSheetSaveInput in;
    in.op = Operation();
    in.exam = m_exam;
    in.course = m_course;
    in.dataset = m_dataset;
    in.student = m_shown[static_cast<size_t>(row - 1)];
    in.pages = m_pageText;
    in.errorKind = m_errorKind;
    in.countForScreen = m_screen.Present();
    CLogicGlobalPtr global;
    if (const CIdenParms* parms = global.GetGlobalPtr())
        in.centreNo = parms->extra_code;
    // The second button, No, is the default, so pressing Enter does not replace a stored sheet.
    in.askReplace = [] { return AfxMessageBox(303, MB_YESNO | MB_DEFBUTTON2) == IDYES; };
    const SingleSheetSaveOutcome out = SaveSingleSheet(in);
    // Messages are shown whether or not the save was done. If it was not, the dialog stays open
    // with its pages and selection for another try.
    for (const CString& message : out.messages)
        AfxMessageBox(message.GetString());
    if (!out.done)
        return;
    m_lastSave = SingleSheetSaved();
    m_lastSave.admission = in.student.m_admission;
    m_lastSave.pages = out.newPages;
    m_lastSave.replaced = out.replaced;
    // Only a replaced sheet leaves pages behind; the error fields stay at their defaults
    // otherwise.
    if (out.replaced) {
        m_lastSave.errorDescription = Str(214);
        m_lastSave.errorPaths = out.newPages + "?" + out.setAside;
    }
    m_lastSave.change = out.change;
    auto it = m_students.find(in.student.m_admission);
    if (it != m_students.end()) {
        it->second.m_hasSheet = 1;
        it->second.m_sheetPath = out.newPages;
    }
    // The screen learns of the save before the dialog ends, and so before RunSingleSheetException
    // removes the exception row.
    if (m_screen.Present())
        m_screen.applySave(m_lastSave);
    EndDialog(IDOK);
}

// Each refusal shows a message and returns the default result. removeListLine is set only after a
// completed save, so the caller keeps its list line in all other cases.
SingleSheetResult RunSingleSheetException(const SingleSheetContext& context) {
    SingleSheetResult result;
    if (!context.exam) {
        AfxMessageBox(174);
        return result;
    }
    if (!context.course) {
        AfxMessageBox(175);
        return result;
    }
    // A dataset of the dialog's own: a running recognition keeps its own.
    ReviewDatasetPtr dataset =
        context.makeDataset ? context.makeDataset(context.course)
                            : MakeReviewDataset(context.course, context.datasetFolder, context.adjustment);
    if (!dataset) {
        AfxMessageBox(61381);
        return result;
    }
    // Done only when no check can refuse any more, so a failed opening leaves the scanner with the
    // screen.
    if (context.screen.releaseScanner)
        context.screen.releaseScanner();
    CManageErrorNewDlg dlg(context.parent);
    dlg.SetDatabase(context.database);
    dlg.m_exam = context.exam;
    dlg.m_course = context.course;
    // The dialog gets a plain pointer. The dataset is declared before the dialog, so it is
    // destroyed after it.
    dlg.m_dataset = dataset.get();
    dlg.m_students = context.students;
    dlg.m_errorKind = ErrorKindOfDescription(context.description);
    dlg.m_screen = context.screen;
    // The dialog works with the pages behind the "?" only, while the delete below needs the whole
    // text of the line.
    dlg.SetImagePaths(PagesOfErrorLine(context.imagePaths));
    result.code = dlg.DoModal();
    if (result.code != IDOK)
        return result;
    // The sheet is saved: its exception row goes with its list line.
    if (context.screen.deleteRow) {
        if (!context.screen.deleteRow())
            AfxMessageBox(61391);
        result.removeListLine = true;
        return result;
    }
    CMySQLOperation op = context.database;
    op.m_mysql = nullptr;
    const CString subject = context.course->GetOtherName(), type = context.course->GetTypeOtherName();
    // The table name follows the same pattern as in Operation, and no row is deleted unless both
    // names pass the check.
    if (ValidateIdentifier(subject) && ValidateIdentifier(type)) {
        op.m_error_info = subject + "_" + type + "_error_info";
        if (!DeleteErrorRowsOfPages(op, context.exam->GetOtherName(), context.imagePaths))
            AfxMessageBox(61391);
    }
    result.removeListLine = true;
    return result;
}
