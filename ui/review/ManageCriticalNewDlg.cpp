/*
 * Walks a user through the sheets listed for one kind of critical result, lets the answers read
 * from each sheet be corrected, and stores a decision on it. Choosing a kind loads its rows;
 * NextBorderline selects a row and has its pages recognised, which fills the region lists that
 * both the grid and the canvas are built from. A change made in the grid or on the canvas lands in
 * a region, and the other view is brought into line. DecideSheet then cuts the images and writes
 * the decision under a folder snapshot, and drops the row.
 */
#include "ui/review/ManageCriticalNewDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>
#include <tuple>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "element/Template.h"
#include "grid/GridCtrl.h"
#include "logic/KarveloLogic.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/messagebox.h"
#include "ui/review/FileMoves.h"
#include "ui/review/ManageCriticalNewOperationDlg.h"
#include "ui/review/ManageErrorView.h"
#include "ui/scan/SheetCutting.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/SheetRecognition.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/TempletDataset.h"

namespace {

constexpr int kRowHeight = 25;
const COLORREF kAbnormalCell = RGB(210, 180, 140);

// kIdNormal to kIdViolation must stay consecutive and in this order: the constructor connects
// kIdNormal + action for actions 0 to 3, so 1311 (kIdAbsent) sends action 2, and EnableDecisions
// loops over the same range. OnInitDialog runs its loop on to kIdBatch.
enum : int {
    kIdGrid = 1470,
    kIdOnlyAbnormal = 1315,
    kIdKind = 1307,
    kIdAutoNext = 1318,
    kIdStatus = 1319,
    kIdPath = 1131,
    kIdCanvasArea = 1317,
    kIdRecognise = 1308,
    kIdNormal = 1309,
    kIdBlank = 1310,
    kIdAbsent = 1311,
    kIdViolation = 1312,
    kIdBatch = 1313,
    kIdPreviousPage = 1314,
    kIdNextPage = 1295,
    kIdNextSheet = 1297,
    kIdZoomIn = 1320,
    kIdZoomOut = 1321,
};

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

COLORREF DefaultCellColour() {
    const CIdenParms& p = *CLogicGlobalPtr().GetGlobalPtr();
    return RGB(p.RGB_RED, p.RGB_GREEN, p.RGB_BLUE);
}

CLump* RegionAt(CElement* list, int i) {
    return dynamic_cast<CLump*>(list->item(i));
}

// The paper type the A/B regions carry: the item 0 answer of the last region
// that has one.
CString ChosenPaperType(CElement* regions) {
    CString type;
    // "-1" and an empty answer both count as not chosen. The loop does not stop at a hit, so "A",
    // "-1", "C" gives "C"; with nothing chosen the result is empty.
    for (int i = 0; i < regions->size(); ++i)
        if (CLump* r = RegionAt(regions, i); r && r->GetAnswer(0) != "-1" && !r->GetAnswer(0).IsEmpty())
            type = r->GetAnswer(0);
    return type;
}

// Has the dataset's contents released before the object itself is deleted. Through the unique_ptr
// this happens on every way out of OpenCriticalReview once the dataset exists.
struct DatasetFree {
    void operator()(CTempletDataset* dataset) const {
        releasing_dataset(dataset);
        DeleteTempletDataset(dataset);
    }
};

}  // namespace

// Runs the review as a modal dialog on a dataset of its own. Returns 0 when the dialog is not
// opened, be it for a missing exam or course or a dataset that cannot be prepared, and otherwise
// what DoModal returns.
int OpenCriticalReview(CExamination* exam, CCourse* course, const CTempletDataset* screenDataset,
                       QWidget* parent, const CMySQLOperation* settings) {
    if (!exam) {
        AfxMessageBox(174);
        return 0;
    }
    if (!course) {
        AfxMessageBox(175);
        return 0;
    }
    std::unique_ptr<CTempletDataset, DatasetFree> dataset(new CTempletDataset);
    if (BuildTempletDataset(course, dataset.get(), CString()) != 0)
        return 0;
    // Just these two settings come from the screen's dataset; the templates are the ones built
    // above from the course. The folder path matters later as the root below which the cut images
    // are written.
    if (screenDataset) {
        dataset->folderPath = screenDataset->folderPath;
        dataset->isAdjustment = screenDataset->isAdjustment;
    }
    // Every template is prepared before the dialog opens, because the paper type of each sheet
    // decides which one is used; a single failure therefore ends the review.
    for (int t = 0; t < dataset->templateCount; ++t)
        if (templet_processing(dataset.get(), t) != 0) {
            AfxMessageBox(61381);
            return 0;
        }
    // The dialog works on the dataset through a plain pointer. Being declared after the unique_ptr
    // it is destroyed first, so the dataset outlives it.
    CManageCriticalNewDlg dialog(exam, course, dataset.get(), parent);
    if (settings)
        dialog.SetDatabaseSettings(*settings);
    return dialog.DoModal();
}

// Builds the controls and connects them, but loads no rows. OnInitDialog sets the starting state,
// and the first rows arrive when a kind is chosen.
CManageCriticalNewDlg::CManageCriticalNewDlg(CExamination* exam, CCourse* course, CTempletDataset* dataset,
                                             QWidget* parent)
    : CDialog(365, parent), m_exam(exam), m_course(course), m_dataset(dataset) {
    setWindowTitle(Text(37600));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    if (m_exam && m_course)
        m_tables = MakeCriticalTables(m_exam->GetOtherName(), m_course->GetOtherName(),
                                      m_course->GetTypeOtherName());

    m_kindCombo = new QComboBox(this);
    SetControlId(m_kindCombo, kIdKind);
    m_kindCombo->setMinimumWidth(140);
    m_onlyAbnormalBox = new QCheckBox(Text(37602), this);
    SetControlId(m_onlyAbnormalBox, kIdOnlyAbnormal);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(Text(37601), this));
    top->addWidget(m_kindCombo);
    top->addWidget(m_onlyAbnormalBox);
    const std::pair<int, int> buttons[] = {
        {kIdRecognise, 37603},    {kIdNormal, 37604},    {kIdBlank, 37605},
        {kIdAbsent, 37606},       {kIdViolation, 37607}, {kIdBatch, 37608},
        {kIdPreviousPage, 37609}, {kIdNextPage, 37610},  {kIdNextSheet, 37611}};
    for (const auto& [id, text] : buttons) {
        QPushButton* b = MakeButton(id, LoadStringById(text));
        // Qt makes push buttons in a dialog auto-default, so without this the Enter key could
        // press one of them, a decision included.
        b->setAutoDefault(false);
        top->addWidget(b);
    }
    top->addStretch();
    // The accelerators replace whatever mnemonic the language's text has.
    GetDlgItem<QPushButton>(kIdNormal)->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    GetDlgItem<QPushButton>(kIdRecognise)->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));

    m_grid = new CGridCtrl(this);
    SetControlId(m_grid, kIdGrid);
    m_grid->setFixedWidth(220);
    auto* area = new QFrame(this);
    SetControlId(area, kIdCanvasArea);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_canvas = new CManageErrorView(area);
    areaLayout->addWidget(m_canvas);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_grid);
    middle->addWidget(area, 1);

    m_pathEdit = new QLineEdit(this);
    SetControlId(m_pathEdit, kIdPath);
    m_pathEdit->setReadOnly(true);
    m_autoNextBox = new QCheckBox(Text(37612), this);
    SetControlId(m_autoNextBox, kIdAutoNext);
    m_autoNextBox->setChecked(true);
    m_statusEdit = new QLineEdit(this);
    SetControlId(m_statusEdit, kIdStatus);
    m_statusEdit->setReadOnly(true);
    m_statusEdit->setMinimumWidth(260);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_pathEdit, 1);
    bottom->addWidget(m_autoNextBox);
    bottom->addWidget(m_statusEdit);
    for (const auto& [id, tip, text] :
         {std::tuple{kIdZoomIn, 37613, "+"}, std::tuple{kIdZoomOut, 37614, "-"}}) {
        QPushButton* b = MakeButton(id, text);
        b->setAutoDefault(false);
        b->setToolTip(Text(tip));
        b->setFixedWidth(32);
        bottom->addWidget(b);
    }

    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addLayout(middle, 1);
    root->addLayout(bottom);

    m_canvas->SetDisplayOnly(0);
    m_canvas->OnMarkChanged = [this](CLump* region, int item) { OnMarkChanged(region, item); };

    // The activated signal fires on a choice by the user but not on setCurrentIndex, so the calls
    // in OnKindChosen that set the combo do not start a second load.
    connect(m_kindCombo, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnKindChosen(i); });
    connect(m_onlyAbnormalBox, &QCheckBox::clicked, this, [this] { OnOnlyAbnormal(); });
    connect(GetDlgItem<QPushButton>(kIdRecognise), &QPushButton::clicked, this,
            [this] { RecognizeCurrentSheet(); });
    for (int action = 0; action < 4; ++action)
        connect(GetDlgItem<QPushButton>(kIdNormal + action), &QPushButton::clicked, this,
                [this, action] { DecideSheet(action); });
    connect(GetDlgItem<QPushButton>(kIdPreviousPage), &QPushButton::clicked, this,
            [this] { ChangePage(-1); });
    connect(GetDlgItem<QPushButton>(kIdNextPage), &QPushButton::clicked, this, [this] { ChangePage(1); });
    connect(GetDlgItem<QPushButton>(kIdNextSheet), &QPushButton::clicked, this, [this] { NextBorderline(); });
    connect(GetDlgItem<QPushButton>(kIdZoomIn), &QPushButton::clicked, this,
            [this] { m_canvas->SetZoom(m_canvas->Zoom() + 0.1); });
    connect(GetDlgItem<QPushButton>(kIdZoomOut), &QPushButton::clicked, this,
            [this] { m_canvas->SetZoom(m_canvas->Zoom() - 0.1); });
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) { OnGridClick(row); });
    // cellChanged also fires when the program itself writes a cell. m_filling marks those writes,
    // so that only edits by the user reach OnGridEditEnd.
    connect(m_grid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (!m_filling)
            OnGridEditEnd(row, column);
    });
}

CManageCriticalNewDlg::~CManageCriticalNewDlg() {
    // The canvas's states point into the borrowed nodes: drop them first.
    m_canvas->ClearMarkStates();
    m_sheetRegions.clear(0);
    m_kindRegions.clear(0);
    m_abnormalRegions.clear(0);
}

bool CManageCriticalNewDlg::OnInitDialog() {
    for (int id = kIdNormal; id <= kIdBatch; ++id)
        GetDlgItem(id)->setEnabled(false);
    GetDlgItem(kIdNextSheet)->setEnabled(false);
    FillGrid();
    m_kindCombo->clear();
    // The entry's index is taken as the kind in OnKindChosen, so kinds 0 to 5 must be added in
    // this order, and the extra entry after them gets index 6.
    for (int kind = 0; kind < 6; ++kind)
        m_kindCombo->addItem(Text(CriticalKindNameId(kind)));
    m_kindCombo->addItem(Text(61225));
    // No kind is preselected, so nothing is loaded until the user picks one.
    m_kindCombo->setCurrentIndex(-1);
    ShowPage();
    UpdateStatus();
    setWindowState(windowState() | Qt::WindowMaximized);
    return true;
}

// An index outside the course falls back to template 0: with two templates, both 5 and -1 give the
// first. The result is null without a course, with an empty one, or when the item is not a
// CTemplate.
CTemplate* CManageCriticalNewDlg::TemplateAt(int index) const {
    if (!m_course || m_course->size() < 1)
        return nullptr;
    if (index < 0 || index >= m_course->size())
        index = 0;
    return dynamic_cast<CTemplate*>(m_course->item(index));
}

CString CManageCriticalNewDlg::CutRoot() const {
    return m_dataset ? WideToUtf8(m_dataset->folderPath) : CString();
}

// Switches the four decision buttons together. They go off when a row is selected or dropped and
// come on at the end of a successful recognition.
void CManageCriticalNewDlg::EnableDecisions(bool on) {
    for (int id = kIdNormal; id <= kIdViolation; ++id)
        GetDlgItem(id)->setEnabled(on);
}

void CManageCriticalNewDlg::ReleaseSheet() {
    if (m_dataset)
        dataset_releasing_sheets(m_dataset);
}

// Takes the combo index as the kind. The log entry is no kind of its own: it opens the search
// dialog and ends either in the kind of a restored row or in the kind shown before.
void CManageCriticalNewDlg::OnKindChosen(int kind) {
    if (kind == kCriticalLog) {
        const int previous = m_kind;
        CManageCriticalNewOperationDlg search(m_course, m_tables, this);
        search.SetDatabaseSettings(m_settings);
        if (search.DoModal() == IDOK && search.RestoredKind() >= 0) {
            // Must be set before LoadKind runs, which uses it to order the rows and then clears
            // it.
            m_restored = search.RestoredRow();
            m_kindCombo->setCurrentIndex(search.RestoredKind());
            LoadKind(search.RestoredKind());
            return;
        }
        // No decision may ever be logged with the log entry as its kind.
        m_kindCombo->setCurrentIndex(previous);
        return;
    }
    if (kind < 0 || kind > kCriticalElective)
        return;
    LoadKind(kind);
}

// Sets the mode flags before anything is drawn, since the recognition, the grid and the bubbles
// all branch on them. At most one of the two modes is on; with both off, the items are checked
// against a stored result.
void CManageCriticalNewDlg::LoadKind(int kind) {
    m_kind = kind;
    m_abMode = kind == kCriticalPaperType;
    m_electiveMode = kind == kCriticalElective;
    std::vector<ResultRow> rows;
    int message = 0;
    if (!LoadKindRows(m_settings, m_tables, kind, rows, &message) && (message == 104 || message == 105))
        AfxMessageBox(message);
    m_rows = OrderRestoredFirst(std::move(rows), m_restored);
    // Cleared so that the restored row affects this load alone and not the next kind chosen.
    m_restored.clear();
    // Makes NextBorderline show row 0 instead of stepping past it.
    m_first = true;
    m_cursor = 0;
    NextBorderline();
    GetDlgItem(kIdNextSheet)->setEnabled(m_rows.size() > 1);
}

// Goes to the next row and wraps at the end: with three rows, index 2 steps to 3 and becomes 0.
// While m_first is set the index is kept, which serves both a fresh list and a list whose current
// row was just removed. The new sheet is recognised at once.
void CManageCriticalNewDlg::NextBorderline() {
    ReleaseSheet();
    if (!m_first)
        ++m_cursor;
    m_first = false;
    if (m_cursor < 0 || m_cursor >= static_cast<int>(m_rows.size()))
        m_cursor = 0;
    // Emptied before any return below, because RecognizeCurrentSheet does nothing without page
    // paths; the pages of the previous sheet can then not be read under this row.
    m_pagePaths.clear();
    // With no rows left, the lists and the two header values are emptied before FillGrid, which
    // takes its contents from them.
    if (m_rows.empty()) {
        m_canvas->ClearMarkStates();
        m_abnormalRegions.clear(0);
        m_kindRegions.clear(0);
        m_admission.Empty();
        m_paperType.Empty();
        FillGrid();
        m_cursor = 0;
        m_page = 0;
        m_imagePaths.Empty();
        ShowPage();
        UpdateStatus();
        EnableDecisions(false);
        GetDlgItem(kIdNextSheet)->setEnabled(false);
        return;
    }
    const ResultRow& row = m_rows[static_cast<size_t>(m_cursor)];
    if (row.size() < 5)
        return;
    m_admission = row[kColAdmission];
    m_paperType = row[kColPaperType];
    m_imagePaths = row[kColImagePath];
    m_pagePaths = PagePathsOf(m_imagePaths);
    m_page = 0;
    // The bubbles of the sheet before belong to its regions' old answers.
    m_canvas->ClearMarkStates();
    ShowPage();
    UpdateStatus();
    // Off until the new sheet has been read. RecognizeCurrentSheet turns them on as one of its
    // last steps, so after a failed reading they stay off.
    EnableDecisions(false);
    if (m_rows.size() <= 1)
        GetDlgItem(kIdNextSheet)->setEnabled(false);
    RecognizeCurrentSheet();
}

void CManageCriticalNewDlg::ShowPage() {
    auto* next = GetDlgItem(kIdNextPage);
    auto* previous = GetDlgItem(kIdPreviousPage);
    next->setEnabled(true);
    previous->setEnabled(true);
    m_pathEdit->setText(ToQString(m_imagePaths));
    if (m_rows.empty()) {
        m_canvas->SetImagePath(CString());
        m_canvas->SetPageIndex(m_page);
        next->setEnabled(false);
        previous->setEnabled(false);
        m_canvas->viewport()->update();
        return;
    }
    const int pages = static_cast<int>(m_pagePaths.size());
    // Paging does not wrap. With three pages, page 0 offers only the next one and page 2 only the
    // previous one.
    next->setEnabled(m_page < pages - 1);
    previous->setEnabled(m_page > 0);
    if (m_page >= 0 && m_page < pages) {
        const CLoadedSheets* sheets = m_dataset ? m_dataset->loadedSheets : nullptr;
        // Prefers the image held in the dataset for this page. Before the sheet is loaded, or when
        // that image is empty, the file named in the row is shown.
        if (sheets && m_page < sheets->pageCount && !sheets->pages[m_page].image.empty())
            m_canvas->SetImage(sheets->pages[m_page].image);
        else
            m_canvas->SetImagePath(m_pagePaths[static_cast<size_t>(m_page)]);
    }
    m_canvas->SetPageIndex(m_page);
    m_canvas->viewport()->update();
}

// The text with id 269 has to take four integers in this order: page, pages, row, rows. The first
// page of two on the third of five rows gives 1, 2, 3, 5, and an empty list gives four zeros.
void CManageCriticalNewDlg::UpdateStatus() {
    CString text;
    const CString format = LoadStringById(269);
    if (!m_rows.empty())
        text.Format(format.GetString(), m_page + 1, static_cast<int>(m_pagePaths.size()), m_cursor + 1,
                    static_cast<int>(m_rows.size()));
    else
        text.Format(format.GetString(), 0, 0, 0, 0);
    m_statusEdit->setText(ToQString(text));
}

void CManageCriticalNewDlg::ChangePage(int delta) {
    const int page = m_page + delta;
    if (page < 0 || page >= static_cast<int>(m_pagePaths.size()))
        return;
    m_page = page;
    ShowPage();
    UpdateStatus();
    // The mark states are built for one page at a time, so a page change needs them rebuilt.
    RedrawBubbles();
}

void CManageCriticalNewDlg::RecognizeCurrentSheet() {
    // The kind's lists are rebuilt only once the sheet was read, so that a
    // failed reading leaves the grid, the canvas and its lists as they were.
    if (m_pagePaths.empty() || !m_course || !m_dataset)
        return;
    const int templates = m_course->size();
    // A course with one template always uses index 0, whatever paper type the row carries.
    int t = templates > 1 ? TemplateForPaperType(m_paperType, templates) : 0;
    CString admission = m_admission;
    bool read = false;
    // In this mode the paper type is the very thing in question, so it is identified from the
    // sheet, and the template follows from the type found. The other kinds read the sheet on the
    // template of the type stored in the row.
    if (m_abMode) {
        CString paperType;
        read = LoadAndIdentifySheet(&m_sheetRegions, admission, paperType, m_dataset, m_course, m_imagePaths);
        if (read) {
            m_paperType = paperType;
            t = templates > 1 ? TemplateForPaperType(m_paperType, templates) : 0;
        }
    } else {
        read = RecognizeSheetOnTemplate(&m_sheetRegions, admission, t, m_dataset, m_course, m_imagePaths);
    }
    if (!read) {
        AfxMessageBox(61216);
        return;
    }
    m_templateIndex = t;
    CString stored, options;
    // Read before the kind's list is rebuilt, so that a database failure returns with that list
    // unchanged. The two special modes have no use for a stored result.
    if (!m_electiveMode && !m_abMode) {
        int message = 0;
        if (!ReadStoredResult(m_settings, m_tables, m_admission, &stored, &options, &message)) {
            AfxMessageBox(message);
            return;
        }
    }
    FilterKindRegions(&m_sheetRegions, m_kind, &m_kindRegions);
    // The elective choices come from a different source in each mode: from the sheet just read for
    // the elective kind, from the stored options for the ordinary kinds, and none at all while the
    // paper type is open.
    if (m_electiveMode) {
        CSheetResult* result = m_dataset->loadedSheets ? m_dataset->loadedSheets->sheetResult : nullptr;
        ReadSheetAnswers(result, TemplateAt(t), m_electives);
    } else if (m_abMode) {
        m_electives.clear();
        ReadAbType(&m_kindRegions, m_dataset, m_course);
    } else {
        m_storedResult = stored;
        m_electives = ElectiveChoicesFromOptions(TemplateAt(t), options);
    }
    FillGrid();
    EnableDecisions(true);
    ShowPage();
    OnOnlyAbnormal();
}

// The grid and the bubbles both ask here, so they show the same set of regions whichever way the
// box is set.
CElement* CManageCriticalNewDlg::ListedRegions() {
    return m_onlyAbnormalBox->isChecked() ? &m_abnormalRegions : &m_kindRegions;
}

// The order of this list is the order of the grid rows below the two header rows: entry i stands
// in row i + 2. Filling, clicking, editing and mark changes all rely on that offset.
std::vector<ListedItem> CManageCriticalNewDlg::Listed() {
    return ListedItems(ListedRegions(), m_abMode, m_electiveMode, m_onlyAbnormalBox->isChecked());
}

// Writes one answer without it being taken for an edit; OnGridEditEnd calls this itself and would
// otherwise be entered again by its own write. The old value of m_filling is put back rather than
// false, so a call during a longer fill does not lift the guard early.
void CManageCriticalNewDlg::SetAnswerCell(int row, const CString& text) {
    const bool filling = m_filling;
    m_filling = true;
    m_grid->SetItemText(row, 1, text);
    m_grid->SetItemFormat(row, 1, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    m_grid->RedrawCell(row, 1);
    m_filling = filling;
}

void CManageCriticalNewDlg::FillGrid() {
    m_filling = true;
    // The rows are deleted and built anew below, so the scroll position is noted here and set
    // again at the end.
    const int scroll = m_grid->verticalScrollBar()->value();
    m_grid->SetDefCellBkColour(DefaultCellColour());
    m_grid->DeleteAllItems();
    m_grid->SetRowCount(2);
    m_grid->SetColumnCount(2);
    m_grid->SetFixedColumnCount(1);
    // Row 1 holds the paper type. It is left out of the fixed rows in paper type mode, where it is
    // the one value to be corrected.
    m_grid->SetFixedRowCount(m_abMode ? 1 : 2);
    m_grid->SetColumnWidth(0, 40);
    m_grid->SetColumnWidth(1, 160);
    m_grid->SetRowHeight(0, kRowHeight);
    m_grid->SetRowHeight(1, kRowHeight);
    const unsigned header = DT_CENTER | DT_VCENTER | DT_WORDBREAK;
    const unsigned cell = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    // The regions have the say once there are some; with an empty list the paper type from the row
    // stays.
    if (m_abMode && m_kindRegions.size() > 0)
        m_paperType = ChosenPaperType(&m_kindRegions);
    const std::pair<int, CString> heads[] = {{61219, m_admission}, {61220, m_paperType}};
    for (int r = 0; r < 2; ++r) {
        m_grid->SetItemText(r, 0, LoadStringById(heads[r].first));
        m_grid->SetItemText(r, 1, heads[r].second);
        m_grid->SetItemFormat(r, 0, header);
        m_grid->SetItemFormat(r, 1, header);
    }
    if (!m_abMode) {
        for (const ListedItem& li : Listed()) {
            CString label;
            // An elective row stands for a whole region and shows its range, such as "21-25".
            // Otherwise each item has its own row, so item 2 of a region starting at 21 is
            // labelled "23".
            if (m_electiveMode)
                label.Format("%d-%d", li.region->GetStartNum(), li.region->GetEndNum());
            else
                label.Format("%d", li.region->GetStartNum() + li.item);
            const int row = m_grid->InsertRow(label);
            m_grid->SetRowHeight(row, kRowHeight);
            m_grid->SetItemFormat(row, 0, header);
            m_grid->SetItemText(row, 1, li.region->GetAnswer(li.item));
            m_grid->SetItemFormat(row, 1, cell);
            // Any state other than 1 is coloured, not just one particular value.
            if (li.region->GetIsNormal(li.item) != 1)
                m_grid->SetItemBkColour(row, 1, kAbnormalCell);
        }
    }
    m_grid->Refresh();
    m_grid->verticalScrollBar()->setValue(scroll);
    m_filling = false;
}

void CManageCriticalNewDlg::RedrawBubbles() {
    // The mode gives the base value and the abnormal-only flag is added to it, so BuildMarkStates
    // selects by the same conditions as the list it is handed.
    int flags = m_abMode ? kMarkModePaperType : (m_electiveMode ? kMarkModeElective : 0);
    if (m_onlyAbnormalBox->isChecked())
        flags += kMarkModeAbnormalOnly;
    CMarkPlacement placement;
    const CLoadedSheets* sheets = m_dataset ? m_dataset->loadedSheets : nullptr;
    // The offsets and scales exist only for a loaded page; without one the default placement is
    // used.
    if (sheets && m_page >= 0 && m_page < sheets->pageCount) {
        const CDatasetPage& page = sheets->pages[m_page];
        placement = {-page.offsetX, -page.offsetY, page.scaleX, page.scaleY};
    }
    m_canvas->SetPlacement(placement);
    m_canvas->BuildMarkStates(m_page, flags, ListedRegions());
    m_canvas->SetPageIndex(m_page);
    m_canvas->viewport()->update();
}

void CManageCriticalNewDlg::OnOnlyAbnormal() {
    if (m_rows.empty())
        return;
    FilterAbnormalRegions(&m_kindRegions, &m_abnormalRegions);
    RedrawBubbles();
    FillGrid();
}

// Shows the place on the sheet that belongs to a grid row. Row 0 leads nowhere, row 1 goes to the
// last listed region, and from row 2 on the row is looked up in Listed(), so row 4 is entry 2.
void CManageCriticalNewDlg::OnGridClick(int row) {
    if (m_rows.empty() || row <= 0)
        return;
    CLump* region = nullptr;
    int item = 0;
    if (row == 1) {
        CElement* regions = ListedRegions();
        if (regions->size() > 0)
            region = RegionAt(regions, regions->size() - 1);
    } else {
        const std::vector<ListedItem> items = Listed();
        if (row - 2 < static_cast<int>(items.size())) {
            region = items[static_cast<size_t>(row - 2)].region;
            item = items[static_cast<size_t>(row - 2)].item;
        }
    }
    if (!region)
        return;
    // Set before RedrawBubbles, which builds the states for m_page; the search below finds the
    // item among those states only if its page is the current one.
    m_page = region->GetPageNo();
    RedrawBubbles();
    ShowPage();
    UpdateStatus();
    // Centre the item's first bubble in the window at the current zoom.
    for (const CLumpMarkState& state : m_canvas->MarkStates()) {
        if (state.lump != region || state.index != item || state.bubbles.empty())
            continue;
        // Bubble coordinates are unzoomed, so the middle is scaled before half the view is taken
        // off. With left 900, right 920, zoom 1.5 and a view 800 wide, the position is 910 * 1.5 -
        // 400 = 965. Qt limits values beyond the scroll range.
        const CRect& b = state.bubbles.front();
        const double zoom = m_canvas->Zoom();
        const QSize view = m_canvas->viewport()->size();
        m_canvas->horizontalScrollBar()->setValue(static_cast<int>((b.left + b.right) / 2.0 * zoom) -
                                                  view.width() / 2);
        m_canvas->verticalScrollBar()->setValue(static_cast<int>((b.top + b.bottom) / 2.0 * zoom) -
                                                view.height() / 2);
        break;
    }
}

void CManageCriticalNewDlg::OnGridEditEnd(int row, int column) {
    if (m_rows.empty() || column != 1)
        return;
    const CString typed = m_grid->GetItemText(row, column);
    if (m_abMode) {
        if (row != 1)
            return;
        const int regions = m_kindRegions.size();
        CLump* first = regions > 0 ? RegionAt(&m_kindRegions, 0) : nullptr;
        // Paper types come in two layouts: several regions with one type each, where the number of
        // regions is the number of choices, or a single region whose selections are the types.
        const int choices = regions >= 2 ? regions : (first ? first->GetSelectionCount() : 0);
        const int index = PaperTypeEditIndex(typed, choices);
        if (index < 0) {
            SetAnswerCell(row, m_paperType);
            AfxMessageBox(37623);
            return;
        }
        // Index 1 becomes "B". With three regions their answers are then "-1", "B", "-1"; a single
        // region simply takes the letter.
        const CString letter(static_cast<char>('A' + index));
        if (regions < 2) {
            first->SetAnswer(0, letter);
        } else {
            // The others carry "-1", so that exactly one paper type stays chosen.
            for (int i = 0; i < regions; ++i)
                RegionAt(&m_kindRegions, i)->SetAnswer(0, i == index ? letter : CString("-1"));
        }
        m_paperType = letter;
        SetAnswerCell(row, letter);
        RedrawBubbles();
        return;
    }
    const std::vector<ListedItem> items = Listed();
    if (row < 2 || row - 2 >= static_cast<int>(items.size()))
        return;
    const ListedItem& li = items[static_cast<size_t>(row - 2)];
    CString answer;
    // A refused entry leaves the region as it was, and the cell gets the region's answer back. An
    // accepted one is stored in its normalised form, which is also what the cell then shows.
    if (!NormaliseGridAnswer(typed, li.region, m_electiveMode, &answer)) {
        SetAnswerCell(row, li.region->GetAnswer(li.item));
        AfxMessageBox(37622);
        return;
    }
    li.region->SetAnswer(li.item, answer);
    SetAnswerCell(row, answer);
    RedrawBubbles();
}

// The counterpart of OnGridEditEnd for changes made on the canvas: the region already has its new
// answer, so only the cell has to follow. An item that is not listed has no row and is passed
// over.
void CManageCriticalNewDlg::OnMarkChanged(CLump* region, int item) {
    if (!region)
        return;
    if (m_abMode) {
        m_paperType = ChosenPaperType(&m_kindRegions);
        SetAnswerCell(1, m_paperType);
        return;
    }
    const std::vector<ListedItem> items = Listed();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].region == region && items[i].item == item) {
            SetAnswerCell(static_cast<int>(i) + 2, region->GetAnswer(item));
            return;
        }
}

// Collects what the user corrected, for every kind except the paper type one, which DecideSheet
// handles itself. In elective mode the choices go to m_electives and the result stays empty;
// otherwise the stored result is combined with the regions' answers. False means the decision must
// not go on.
bool CManageCriticalNewDlg::ApplyCorrections(CString* admission, CString* paperType, CString* result) {
    *admission = m_grid->GetItemText(0, 1);
    *paperType = m_grid->GetItemText(1, 1);
    if (m_electiveMode) {
        m_electives = ElectiveChoicesFromRegions(&m_kindRegions);
        return true;
    }
    const CorrectedResult corrected = CorrectResult(m_storedResult, &m_kindRegions, m_absentBlanking);
    *result = corrected.result;
    // Score images need renaming only when the correction involved a score region.
    if (!corrected.scoreRegion)
        return true;
    RememberStoredScores(m_storedResult, &m_kindRegions);
    const CString centre = ReadCentreNumber(m_settings, m_tables.db, m_admission);
    const CString folder = SheetCutFolder(CutRoot(), centre, m_admission);
    const ImageOutputSettings output = ImageOutputForPages(m_imagePaths, CurrentImageOutputSettings());
    CFileMoves moves;
    CString blocked;
    // On failure the user is told which name was blocked. DecideSheet then returns, and the
    // destructor of its snapshot puts the folder back.
    if (!ApplyScoreRenames(PlanScoreRenames(TemplateAt(m_templateIndex), folder, output.format), moves,
                           &blocked)) {
        CString text;
        text.Format(LoadStringById(37621).GetString(), blocked.GetString());
        AfxMessageBox(text.GetString());
        return false;
    }
    moves.Commit();
    return true;
}

void CManageCriticalNewDlg::DecideSheet(int action) {
    if (m_rows.empty() || !m_dataset || !m_course)
        return;
    // Holds for the corrections of this one decision, where CorrectResult receives it; each exit
    // up to that point resets it, so it cannot carry over to the next sheet.
    m_absentBlanking = action == kDecisionAbsent;
    // Chosen for this decision only: a running recognition keeps its own.
    const ImageOutputSettings output = ImageOutputForPages(m_imagePaths, CurrentImageOutputSettings());
    // Read once, so that the snapshot, the cutting and the later deletion all work on the same
    // folder.
    const CString centre = ReadCentreNumber(m_settings, m_tables.db, m_admission);
    // The sheet's cut images and renamed score images are put back unless
    // the decision's transaction commits.
    CFolderSnapshot snapshot(SheetCutFolder(CutRoot(), centre, m_admission));
    if (!snapshot.Ok()) {
        m_absentBlanking = false;
        AfxMessageBox(37620);
        return;
    }
    CString admission = m_admission, paperType = m_paperType, result;
    if (m_abMode) {
        paperType = m_grid->GetItemText(1, 1);
        m_paperType = paperType;
        const int t = TemplateForPaperType(paperType, m_dataset->templateCount);
        CLoadedSheets* sheets = m_dataset->loadedSheets;
        // The user may have chosen a paper type whose template differs from the one the sheet was
        // read on. The pages are then loaded and processed again, because cutting uses the loaded
        // result together with the template of the new type.
        if (!sheets || sheets->templateIndex != t) {
            ReleaseSheet();
            int message = 0;
            if (!LoadSheetPages(m_dataset, m_imagePaths, &message)) {
                AfxMessageBox(61304);
                m_absentBlanking = false;
                return;
            }
            DropFailedResult(m_dataset);
            // LoadSheetPages is given no template, so the index has to be set before the sheet is
            // processed.
            m_dataset->loadedSheets->templateIndex = t;
            if (sheet_processing(m_dataset, 0, std::wstring()) != 0) {
                DropFailedResult(m_dataset);
                AfxMessageBox(61305);
                m_absentBlanking = false;
                return;
            }
        }
    } else if (!ApplyCorrections(&admission, &paperType, &result)) {
        m_absentBlanking = false;
        return;
    }
    m_absentBlanking = false;
    m_templateIndex = TemplateForPaperType(paperType, m_course->size());
    CTemplate* tmpl = TemplateAt(m_templateIndex);
    CSheetResult* loaded = m_dataset->loadedSheets ? m_dataset->loadedSheets->sheetResult : nullptr;
    DecisionWrite d;
    d.admission = m_admission;
    d.kind = m_kind;
    d.action = action;
    d.paperType = paperType;
    d.time = FormatOperationTime();
    bool cut = false;
    // For kinds above kCriticalDiscipline the cutting itself supplies the result text and the
    // status bits to be stored. For the others it only produces images, and the text is the
    // corrected one from ApplyCorrections. In both branches 1 alone counts as success.
    if (m_kind > kCriticalDiscipline) {
        int bits = 0;
        cut = SaveCutImages(&d.result, &bits, loaded, tmpl, m_admission, CutRoot(), m_electives, m_imagePaths,
                            m_course->GetIsVirtualCut(), output, centre) == 1;
        d.statusBits = bits;
        d.electives = m_electives;
    } else {
        cut = SaveCutImagesToFolder(loaded, tmpl, m_admission, CutRoot(), m_electives, m_imagePaths, output,
                                    centre) == 1;
        d.result = result;
    }
    if (!cut) {
        // Called here rather than left to the destructor, so that the folder is already back while
        // the message box waits for the user.
        snapshot.Restore();
        AfxMessageBox(37620);
        return;
    }
    int message = 0;
    if (!WriteDecision(m_settings, m_tables, d, &message)) {
        snapshot.Restore();
        // 61391 is shown with the same text as a failed cut; other messages pass through
        // unchanged.
        AfxMessageBox(message == 61391 ? 37620 : message);
        return;
    }
    // From here on the destructor leaves the folder alone. This has to precede the deletion below,
    // which would otherwise be reversed on return.
    snapshot.Keep();
    if (action == kDecisionAbsent && !CLogicGlobalPtr().GetGlobalPtr()->absent_flag) {
        // Only once the decision is stored: a rolled-back one keeps its cuts.
        const CString folder = SheetCutFolder(CutRoot(), centre, m_admission);
        if (!folder.IsEmpty())
            DeleteFolder(folder);
    }
    m_rows.erase(m_rows.begin() + m_cursor);
    ReleaseSheet();
    // After the erase the following row already sits at m_cursor. With rows a, b, c and b decided
    // at index 1, c moves to 1; a normal step would go to 2, wrap to 0 and pass over c. The flag
    // stays set until NextBorderline runs, now or on the user's click.
    m_first = true;
    EnableDecisions(false);
    if (m_autoNextBox->isChecked())
        NextBorderline();
}
