/*
 * Walks the operator through a subject's exception rows, one type at a time. Choosing a type loads
 * its rows into m_rows; OnNextException makes one row current, splits its page list, shows the
 * pages and, except for repeated sheets, tries to read the number. A decision hands the typed
 * number and the pages to the settle functions, and only then does LogAndRemoveRow log the row and
 * drop it from the list. The tips and the readings share the dataset's one loaded sheet, so it is
 * released before another is loaded. A repeated pair leaves the list once both sheets are settled,
 * or at once on keep or overwrite.
 */
#include "ui/review/ManageErrorDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/messagebox.h"
#include "ui/review/AdmissionCheck.h"
#include "ui/review/ChangeOrderDlg.h"
#include "ui/review/ExceptionCommands.h"
#include "ui/review/FileMoves.h"
#include "ui/review/ManageErrorSelectDlg.h"
#include "ui/review/ManageErrorSelectTmeplateDlg.h"
#include "ui/review/ManageErrorView.h"
#include "ui/review/ReviewDataset.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/SheetRecognition.h"
#include "ui/scan/views/ResultListView.h"
#include "ui/shell/services/Identifier.h"
#include "ui/shell/services/ImageFileUtils.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/TempletDataset.h"

namespace {

// Type combo entries: the string of each, in order.
constexpr int kTypeTexts[] = {61307, 204, 61308, 201, 202, 203};

CString Str(int id) {
    return LoadStringById(id);
}

QLabel* Label(QWidget* parent, int id, const CString& text) {
    auto* label = new QLabel(ToQString(text), parent);
    if (id)
        SetControlId(label, id);
    return label;
}

QLineEdit* EditBox(QWidget* parent, int id, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    SetControlId(edit, id);
    edit->setReadOnly(readOnly);
    return edit;
}

// Lower "normal" with the saved sheet's own number: "<<" is the way.
constexpr int kMsgSameAsSavedSheet = 39888;

// The hook is a local static, built on first use, so SetBatchProcessingHook also works when called
// during the start-up of another source file. Until one is set it is empty and OnBatch refuses.
BatchProcessingHook& BatchHook() {
    static BatchProcessingHook hook;
    return hook;
}

// Puts a line break before every entry, so the result can be added straight to a heading; an empty
// list adds nothing.
CString Joined(const std::vector<CString>& lines) {
    CString text;
    for (const CString& line : lines)
        text += "\n" + line;
    return text;
}

CString LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return LogTime(local);
}

}  // namespace

void SetBatchProcessingHook(BatchProcessingHook hook) {
    BatchHook() = std::move(hook);
}

CManageErrorDlg::CManageErrorDlg(QWidget* parent)
    : CDialog(363, parent), m_pageOpener(OpenPageInImageEditor) {
    setWindowTitle(ToQString(Str(37303)));
    setSizeGripEnabled(true);
    auto button = [this](int id, int textId) {
        QPushButton* b = MakeButton(id, Str(textId));
        b->setAutoDefault(false);
        return b;
    };

    // Type choice.
    m_typeCombo = new QComboBox(this);
    SetControlId(m_typeCombo, 1483);
    m_typeCombo->setMinimumWidth(180);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(Label(this, 0, Str(37304)));
    typeRow->addWidget(m_typeCombo);
    typeRow->addStretch();

    // The upper (saved) sheet's row and the lower (repeated) sheet's row;
    // only repeated sheets show both, side by side.
    m_upperBox = new QWidget(this);
    auto* upper = new QGridLayout(m_upperBox);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->addWidget(Label(m_upperBox, 1300, Str(205)), 0, 0);
    upper->addWidget(EditBox(m_upperBox, 1261, false), 0, 1);
    int column = 2;
    // Four buttons take columns 2 to 5 and leave column at 6, which is then the span that
    // stretches the page edit under the whole first row.
    for (const auto& [id, text] : {std::pair{1262, 37306}, {1263, 37307}, {1264, 37308}, {1265, 37309}}) {
        QPushButton* b = button(id, text);
        // The button belongs to the box, so hiding the box hides it as well.
        b->setParent(m_upperBox);
        upper->addWidget(b, 0, column++);
    }
    upper->addWidget(EditBox(m_upperBox, 1260, true), 1, 0, 1, column);
    upper->setColumnStretch(1, 1);

    m_middleBox = new QWidget(this);
    auto* middle = new QVBoxLayout(m_middleBox);
    middle->setContentsMargins(0, 0, 0, 0);
    for (const auto& [id, text] : {std::pair{1298, ">>"}, {1299, "<<"}}) {
        QPushButton* b = MakeButton(id, text);
        b->setAutoDefault(false);
        b->setParent(m_middleBox);
        middle->addWidget(b);
    }

    m_lowerBox = new QWidget(this);
    auto* lower = new QGridLayout(m_lowerBox);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->addWidget(Label(m_lowerBox, 1301, Str(206)), 0, 0);
    lower->addWidget(EditBox(m_lowerBox, 1273, false), 0, 1);
    column = 2;
    for (const auto& [id, text] : {std::pair{1274, 37306}, {1275, 37322}, {1276, 37308}, {1278, 37309}}) {
        QPushButton* b = button(id, text);
        b->setParent(m_lowerBox);
        lower->addWidget(b, 0, column++);
    }
    lower->addWidget(EditBox(m_lowerBox, 1279, true), 1, 0, 1, column);
    lower->setColumnStretch(1, 1);

    lower->setRowStretch(1, 1);  // the first row stays on top when the second is hidden
    m_rowsLine = new QHBoxLayout;
    m_rowsLine->addWidget(m_upperBox, 1);
    m_rowsLine->addWidget(m_middleBox);
    m_rowsLine->addWidget(m_lowerBox, 1);

    // The canvases, in the place of frame 1272.
    m_canvasHost = new QWidget(this);
    SetControlId(m_canvasHost, 1272);
    auto* canvases = new QHBoxLayout(m_canvasHost);
    canvases->setContentsMargins(0, 0, 0, 0);
    canvases->setSpacing(2);
    m_left = new CManageErrorView(m_canvasHost);
    m_right = new CManageErrorView(m_canvasHost);
    m_left->setObjectName("left");
    m_right->setObjectName("right");
    canvases->addWidget(m_left, 1);
    canvases->addWidget(m_right, 1);
    m_right->hide();

    // Commands down the right edge; the status line and zoom at its foot.
    auto* commands = new QVBoxLayout;
    for (const auto& [id, text] : {std::pair{1135, 37321},
                                   {1132, 37317},
                                   {1138, 37320},
                                   {1270, 37315},
                                   {1271, 37316},
                                   {1133, 37318},
                                   {1134, 37319},
                                   {1269, 37314},
                                   {1303, 37312},
                                   {1268, 37313},
                                   {1267, 37311},
                                   {1266, 37310}})
        commands->addWidget(button(id, text));
    commands->addStretch();
    auto* autoNext = new QCheckBox(ToQString(Str(37324)), this);
    SetControlId(autoNext, 1256);
    autoNext->setChecked(true);
    auto* association = new QCheckBox(ToQString(Str(37325)), this);
    SetControlId(association, 1255);
    association->setChecked(true);
    commands->addWidget(autoNext);
    commands->addWidget(association);
    QLineEdit* status = EditBox(this, 1302, true);
    status->setMinimumWidth(260);
    commands->addWidget(status);
    auto* zoomRow = new QHBoxLayout;
    QPushButton* zoomIn = MakeButton(1136, "+");
    QPushButton* zoomOut = MakeButton(1137, "-");
    for (QPushButton* b : {zoomIn, zoomOut}) {
        b->setAutoDefault(false);
        b->setFixedWidth(40);
        zoomRow->addWidget(b);
    }
    QPushButton* refresh = button(1139, 37323);
    zoomRow->addWidget(refresh);
    commands->addLayout(zoomRow);

    auto* body = new QHBoxLayout;
    body->addWidget(m_canvasHost, 1);
    body->addLayout(commands);
    auto* root = new QVBoxLayout(this);
    root->addLayout(typeRow);
    root->addLayout(m_rowsLine);
    root->addLayout(body, 1);

    // No row is loaded yet, so the decision buttons start disabled; OnNextException enables the
    // upper three and Settle the lower three.
    for (int id : {1263, 1264, 1265, 1275, 1276, 1278})
        GetDlgItem(id)->setEnabled(false);
    m_lowerBox->hide();
    m_middleBox->hide();

    // Binds a button id to a member handler without arguments. GetDlgItem must find the button, so
    // the bindings come after all controls have been made.
    auto on = [this](int id, void (CManageErrorDlg::*handler)()) {
        connect(GetDlgItem<QPushButton>(id), &QPushButton::clicked, this,
                [this, handler] { (this->*handler)(); });
    };
    on(1262, &CManageErrorDlg::OnSearchStudent);
    on(1274, &CManageErrorDlg::OnSearchRepeatedStudent);
    on(1270, &CManageErrorDlg::OnPrevPage);
    on(1271, &CManageErrorDlg::OnNextPage);
    on(1135, &CManageErrorDlg::OnNextException);
    on(1139, &CManageErrorDlg::OnRefresh);
    on(1136, &CManageErrorDlg::OnZoomIn);
    on(1137, &CManageErrorDlg::OnZoomOut);
    on(1263, &CManageErrorDlg::OnNormal);
    on(1264, &CManageErrorDlg::OnAbsent);
    on(1265, &CManageErrorDlg::OnViolation);
    on(1132, &CManageErrorDlg::OnIdentify);
    on(1138, &CManageErrorDlg::OnNextTip);
    on(1275, &CManageErrorDlg::OnRepeatedNormal);
    on(1276, &CManageErrorDlg::OnRepeatedAbsent);
    on(1278, &CManageErrorDlg::OnRepeatedViolation);
    on(1298, &CManageErrorDlg::OnKeepSaved);
    on(1299, &CManageErrorDlg::OnOverwriteSaved);
    on(1266, &CManageErrorDlg::OnBatch);
    on(1267, &CManageErrorDlg::OnExport);
    on(1303, &CManageErrorDlg::OnDeleteCurrent);
    on(1268, &CManageErrorDlg::OnClearErrors);
    on(1269, &CManageErrorDlg::OnEditInPaint);
    on(1133, &CManageErrorDlg::OnSwapPages);
    on(1134, &CManageErrorDlg::OnInvert);
    // The activated signal comes only from the operator's choice, even when the same entry is
    // picked again. Setting the index in code, as OnInitDialog does, therefore loads nothing.
    connect(m_typeCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { OnErrorTypeChange(); });
}

CManageErrorDlg::~CManageErrorDlg() {
    // The tips point into the loaded sheet; it goes with the dialog.
    ReleaseLoadedSheet();
}

// Shortcuts go through the button itself, so a disabled command cannot be started from the
// keyboard. The keypad modifier is masked out first. A recognised key is consumed even when its
// button is disabled; other keys go to CDialog.
void CManageErrorDlg::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    int id = 0;
    if (mods == Qt::AltModifier && event->key() == Qt::Key_A)
        id = 1132;
    else if (mods == Qt::AltModifier && event->key() == Qt::Key_S)
        id = 1263;
    else if (mods == Qt::NoModifier && event->key() == Qt::Key_F5)
        id = 1139;
    if (!id) {
        CDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    if (auto* b = GetDlgItem<QPushButton>(id); b && b->isEnabled())
        b->click();
}

// Builds a fresh operation for each use: the stored settings, this subject's table names and no
// connection handle, so a handle kept in m_database is not carried into the copy.
CMySQLOperation CManageErrorDlg::Operation() const {
    CMySQLOperation op = m_database;
    op.m_mysql = nullptr;
    op.m_result_info = m_resultTable;
    op.m_part_success_info = m_partSuccessTable;
    op.m_error_info = m_errorTable;
    op.m_error_operation_info = m_errorOperationTable;
    op.m_upload_info = m_uploadTable;
    return op;
}

// An id without a control is skipped, so one list can serve in every layout.
void CManageErrorDlg::SetEnabled(std::initializer_list<int> ids, bool enabled) {
    for (int id : ids)
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(enabled);
}

CString CManageErrorDlg::Edit(int id) const {
    return GetDlgItemText(id);
}

void CManageErrorDlg::SetEdit(int id, const CString& text) {
    SetDlgItemText(id, text);
}

// Clearing the pointer makes a second call harmless and lets TipRect see that no sheet is loaded.
// Tips index into this sheet, so the callers that go on working clear m_tips as well.
void CManageErrorDlg::ReleaseLoadedSheet() {
    if (m_dataset && m_dataset->loadedSheets) {
        releasing_sheet(m_dataset->loadedSheets);
        m_dataset->loadedSheets = nullptr;
    }
}

bool CManageErrorDlg::OnInitDialog() {
    setWindowState(windowState() | Qt::WindowMaximized);
    // Table names come from the subject's and its type's other names.
    const CString subject = m_course ? m_course->GetOtherName() : CString();
    const CString type = m_course ? m_course->GetTypeOtherName() : CString();
    // The two names become parts of table names, so both must pass as identifiers. If they don't,
    // m_tablesValid stays false, the table names are not built here, and the commands that settle,
    // keep, overwrite or clear rows return without touching the database.
    m_tablesValid = m_exam && ValidateIdentifier(subject) && ValidateIdentifier(type);
    if (m_tablesValid) {
        // With subject "math" and type "a" the result table becomes "math_a_result_info".
        const CString prefix = subject + "_" + type + "_";
        m_resultTable = prefix + "result_info";
        m_partSuccessTable = prefix + "part_success_info";
        m_errorTable = prefix + "error_info";
        m_errorOperationTable = prefix + "error_operation_info";
        m_uploadTable = prefix + "upload_info";
    }
    m_typeCombo->clear();
    auto* first = m_course ? dynamic_cast<CTemplate*>(m_course->item(0)) : nullptr;
    // The page count of the subject's first template decides how many types are offered; without a
    // template the count passed is 0.
    const int entries = TypeEntryCount(first ? static_cast<int>(first->m_examIdPages.size()) : 0);
    for (int i = 0; i < entries; ++i)
        m_typeCombo->addItem(ToQString(Str(kTypeTexts[i])));
    // Starts with no type chosen, so no rows are read until the operator picks one.
    m_typeCombo->setCurrentIndex(-1);
    // More than three entries means that the part-page types are offered, and only then are the
    // part-success rows read. Settling later gets them through the context.
    if (entries > 3 && m_tablesValid) {
        CMySQLOperation op = Operation();
        if (!ReadPartSuccess(op, m_exam->GetOtherName(), &m_partSuccess))
            AfxMessageBox(104);
    }
    ArrangeRows();
    UpdateCommandStates();
    return true;
}

// Lays out the dialog for m_typeIndex: 2 shows both sheets side by side, 3 to 5 show the upper
// sheet and a page number field, anything else the upper sheet alone. The default captions are set
// first because the part-page branch replaces them.
void CManageErrorDlg::ArrangeRows() {
    GetDlgItem(1261)->setEnabled(true);
    SetDlgItemText(1300, Str(205));
    SetDlgItemText(1301, Str(206));
    const bool repeated = m_typeIndex == 2;
    const bool partPages = m_typeIndex >= 3 && m_typeIndex <= 5;
    m_middleBox->setVisible(repeated);
    m_lowerBox->setVisible(repeated || partPages);
    for (int id : {1274, 1275, 1276, 1278, 1279})
        GetDlgItem(id)->setVisible(repeated);
    m_right->setVisible(repeated);
    // A page number needs a short field beside the number; a repeated
    // sheet's row takes half the width.
    m_rowsLine->setStretchFactor(m_lowerBox, repeated ? 1 : 0);
    GetDlgItem(1273)->setMaximumWidth(repeated ? QWIDGETSIZE_MAX : 120);
    // The lower sheet's decisions stay disabled until Settle has dealt with the upper sheet.
    if (repeated)
        SetEnabled({1275, 1276, 1278}, false);
    // Edit 1273 has two uses: the lower sheet's number for a repeated pair, and the page number
    // for part pages.
    if (partPages) {
        // The operator types the number and the page number of the page shown.
        SetDlgItemText(1300, Str(61219) + ":");
        SetDlgItemText(1301, Str(199) + ":");
    }
}

// Reads the rows of the chosen type, then starts again at page 0 with no tips and no loaded sheet.
// The display is rebuilt even when the query fails, with an empty list; the result only tells the
// caller whether to report it.
bool CManageErrorDlg::LoadErrorRows() {
    std::vector<CString> rows;
    bool ok = false;
    if (m_tablesValid && ErrorTypeForIndex(m_typeIndex) > 0) {
        CMySQLOperation op = Operation();
        CString type;
        type.Format("%d", ErrorTypeForIndex(m_typeIndex));
        // The vector serves both ways: it goes in as key column and value and comes back as the
        // rows found.
        rows = {op.m_error_type, type};
        ok = op.select_info(m_exam->GetOtherName(), rows, kTableError, kOpSelectByKey) == 1;
        // After a failure the key column and value could still be in the vector and would be
        // listed as if they were rows.
        if (!ok)
            rows.clear();
    }
    m_rows.Assign(rows);
    if (m_typeIndex == 2)
        m_right->SetZoom(m_left->Zoom());
    ResetRowState();
    m_currentPage = 0;
    m_tips.clear();
    m_left->ClearMarkStates();
    ReleaseLoadedSheet();
    OnNextException();
    return ok;
}

void CManageErrorDlg::OnErrorTypeChange() {
    m_savedSheetAdmission.Empty();
    // Without a selection the index becomes 6, past the six entries, so none of the layouts for
    // repeated or part pages applies.
    m_typeIndex = m_typeCombo->currentIndex() < 0 ? 6 : m_typeCombo->currentIndex();
    ArrangeRows();
    // With invalid table names no query was made, so there is no database failure to report.
    if (!LoadErrorRows() && m_tablesValid)
        AfxMessageBox(104);
}

// Clears what belongs to one row: both settled marks, both number edits, the row and the student's
// name. The page texts are left to LoadCurrentRow, which replaces them.
void CManageErrorDlg::ResetRowState() {
    m_rows.SetUpperSettled(false);
    m_lowerSettled = false;
    SetEdit(1261, "");
    SetEdit(1273, "");
    m_row = ExceptionRow();
    m_studentName.Empty();
}

// Fills the page lists from the current row. Without a current row everything stays empty, which
// the display code treats as no pages.
void CManageErrorDlg::LoadCurrentRow() {
    m_upperPages.clear();
    m_lowerPages.clear();
    m_upperText.Empty();
    m_lowerText.Empty();
    m_row = ExceptionRow();
    if (!m_rows.Current(&m_row))
        return;
    m_upperText = m_row.pages;
    // A repeated row holds the pages of two sheets: the upper part is the saved sheet, the lower
    // part the repeated one.
    if (m_typeIndex == 2) {
        m_upperText = m_row.UpperPages();
        m_lowerText = m_row.LowerPages();
        m_lowerPages = SplitPages(m_lowerText);
    }
    m_upperPages = SplitPages(m_upperText);
}

// Looks up the number under which the given pages are stored. The outcome of the read is not
// reported; OnOverwriteSaved refuses to go on when the number is empty.
CString CManageErrorDlg::StoredAdmissionOf(const CString& pages) {
    CString admission;
    if (m_tablesValid) {
        CMySQLOperation op = Operation();
        ReadStoredSheetAdmission(op, m_exam->GetOtherName(), pages, &admission);
    }
    return admission;
}

// Moves to the next row and prepares it. The state is reset before the row is loaded, since
// ResetRowState also empties m_row. The page index is kept: after page 1 of one sheet the next one
// opens at page 1 too, if it has that page.
void CManageErrorDlg::OnNextException() {
    m_rows.Next();
    ResetRowState();
    LoadCurrentRow();
    GetDlgItem(1261)->setEnabled(true);
    m_tips.clear();
    m_left->ClearMarkStates();
    GetDlgItem(1138)->setEnabled(false);
    // With an empty list the canvases and page texts are cleared. The upper decision buttons are
    // enabled here too, but Settle returns at once when there is no row.
    if (m_rows.Count() == 0) {
        SetEnabled({1298, 1299, 1275, 1276, 1278}, false);
        SetEnabled({1263, 1264, 1265}, true);
        ShowCurrentPage();
        UpdateCommandStates();
        return;
    }
    ShowCurrentPage();
    SetEnabled({1263, 1264, 1265}, true);
    // A repeated pair is not read again here: its number comes from the stored row of the upper
    // pages and is proposed for both sheets. It is also kept as the only number OnOverwriteSaved
    // accepts.
    if (m_typeIndex == 2) {
        SetEnabled({1298, 1299}, true);
        const CString saved = StoredAdmissionOf(m_upperText);
        SetEdit(1261, saved);
        SetEdit(1273, saved);
        m_savedSheetAdmission = saved;
        UpdateCommandStates();
        return;
    }
    UpdateCommandStates();
    // Other types are read straight away, so the operator finds a proposed number where the
    // reading gives one.
    OnIdentify();
}

void CManageErrorDlg::UpdateStatusText() {
    const CExceptionRowList::Status s = m_rows.StatusFigures(m_currentPage, PageCount());
    CString text;
    // String 270 serves as the format, so it must take four integers in this order: page, pages,
    // row, rows.
    text.Format(Str(270).GetString(), s.page, s.pages, s.row, s.rows);
    SetEdit(1302, text);
}

void CManageErrorDlg::UpdateCommandStates() {
    UpdateStatusText();
    SetEdit(1260, m_upperText);
    SetEdit(1279, m_lowerText);
    // On a sheet of three pages, page index 0 allows only "next" and index 2 only "previous"; a
    // sheet without pages allows neither.
    const int pages = PageCount();
    GetDlgItem(1270)->setEnabled(pages > 0 && m_currentPage > 0);
    GetDlgItem(1271)->setEnabled(pages > 0 && m_currentPage < pages - 1);
    // Moving on needs a second row to move to.
    GetDlgItem(1135)->setEnabled(m_rows.Count() >= 2);
    SetEnabled({1268, 1299, 1132}, m_rows.Count() >= 1);
}

void CManageErrorDlg::ShowCurrentPage() {
    if (m_rows.Count() == 0) {
        m_upperText.Empty();
        m_lowerText.Empty();
        m_left->SetImagePath(CString(), 0);
        m_right->SetImagePath(CString(), 0);
        m_left->SetPageIndex(0);
        return;
    }
    // The index may come from a longer sheet shown before; out of range, it falls back to the
    // first page.
    if (m_currentPage < 0 || m_currentPage >= PageCount())
        m_currentPage = 0;
    OnRefresh();
}

void CManageErrorDlg::OnRefresh() {
    // Gives an empty path for an index outside the list, so a sheet without that page gets an
    // empty canvas and not an invalid access.
    const auto pageAt = [this](const std::vector<CString>& pages) {
        return m_currentPage >= 0 && m_currentPage < static_cast<int>(pages.size())
                   ? pages[static_cast<size_t>(m_currentPage)]
                   : CString();
    };
    m_left->SetImagePath(pageAt(m_upperPages), 0);
    m_left->SetPageIndex(m_currentPage);
    if (m_typeIndex == 2) {
        // A lower sheet with fewer pages shows an empty canvas for the rest.
        m_right->SetImagePath(pageAt(m_lowerPages), 0);
        m_right->SetPageIndex(m_currentPage);
    }
}

void CManageErrorDlg::OnPrevPage() {
    if (PageCount() == 0)
        return;
    // Stops at the first page, whereas OnNextPage wraps from the last page back to the first.
    m_currentPage = m_currentPage > 0 ? m_currentPage - 1 : 0;
    UpdateCommandStates();
    OnRefresh();
    // The tips come last, because their rectangles depend on the page now shown.
    ShowTips();
}

void CManageErrorDlg::OnNextPage() {
    if (PageCount() == 0)
        return;
    m_currentPage = m_currentPage + 1 >= PageCount() ? 0 : m_currentPage + 1;
    UpdateCommandStates();
    OnRefresh();
    ShowTips();
}

void CManageErrorDlg::OnZoomIn() {
    m_left->SetZoom(m_left->Zoom() + 0.1);
    // The right canvas takes the left one's zoom, so the two sheets of a pair stay comparable.
    if (m_typeIndex == 2)
        m_right->SetZoom(m_left->Zoom());
}

void CManageErrorDlg::OnZoomOut() {
    // The zoom never goes below 0.1 here, however often the button is pressed.
    m_left->SetZoom(std::max(0.1, m_left->Zoom() - 0.1));
    if (m_typeIndex == 2)
        m_right->SetZoom(m_left->Zoom());
}

void CManageErrorDlg::OnSearchStudent() {
    if (!m_exam)
        return;
    CManageErrorSelectDlg dlg(m_database, m_exam->GetOtherName(), this);
    dlg.SetAdmission(Edit(1261));
    // Cancelling, or closing with no student chosen, leaves the typed number as it is.
    if (dlg.DoModal() == IDOK && !dlg.GetAdmission().IsEmpty())
        SetEdit(1261, dlg.GetAdmission());
}

void CManageErrorDlg::OnSearchRepeatedStudent() {
    if (!m_exam)
        return;
    CManageErrorSelectDlg dlg(m_database, m_exam->GetOtherName(), this);
    dlg.SetAdmission(Edit(1273));
    if (dlg.DoModal() == IDOK && !dlg.GetAdmission().IsEmpty())
        SetEdit(1273, dlg.GetAdmission());
}

void CManageErrorDlg::OnNormal() {
    Settle(SettleAction::Normal);
}

void CManageErrorDlg::OnAbsent() {
    Settle(SettleAction::Absent);
}

void CManageErrorDlg::OnViolation() {
    Settle(SettleAction::Violation);
}

// Settles the upper sheet. The steps are: check the number, settle, remember the new page names,
// add any repeated row, mark the sheet as settled, then log and remove the row. A repeated pair
// stops before the last step while its lower sheet is open.
void CManageErrorDlg::Settle(SettleAction action) {
    if (m_rows.Count() == 0 || !m_tablesValid)
        return;
    CString admission;
    if (!EnteredAdmission(1261, admission))
        return;
    SettleRequest req;
    req.action = action;
    req.pages = m_upperText;
    req.admission = admission;
    // For part pages this edit holds the page number; SettleSheet receives it together with the
    // type index.
    req.pageNumber = Edit(1273);
    SettleOutcome out;
    if (!SettleShown(req, out))
        return;
    // Kept until LogAndRemoveRow succeeds, so that the log names the pages where they are after
    // the settle.
    m_newUpperText = out.newPages;
    AppendRepeatedRow(out.appendedRow);

    m_rows.SetUpperSettled(true);
    SetEnabled({1263, 1264, 1265}, false);
    // SettleLower compares the lower number with this edit, so after a "normal" decision the
    // number is locked.
    if (action == SettleAction::Normal)
        GetDlgItem(1261)->setEnabled(false);
    // These three are hidden unless the type is repeated sheets, so enabling them for the other
    // types shows nothing.
    SetEnabled({1275, 1276, 1278}, true);
    if (m_typeIndex == 2 && !m_lowerSettled) {
        // The pair waits for its lower sheet; the upper one now has its names.
        if (!m_newUpperText.IsEmpty()) {
            m_upperText = m_newUpperText;
            m_upperPages = SplitPages(m_upperText);
            SetEdit(1260, m_upperText);
        }
        return;
    }
    if (!LogAndRemoveRow())
        return;
    // Without auto next the settled sheet stays shown; "next" brings the
    // row that followed it.
    if (FindControl<QCheckBox>(this, 1256)->isChecked())
        OnNextException();
    else
        UpdateStatusText();
}

// The admission number typed in the edit, trimmed; an empty one is refused
// with a message.
bool CManageErrorDlg::EnteredAdmission(int editId, CString& admission) {
    admission = Edit(editId);
    admission.Trim();
    if (admission.IsEmpty()) {
        AfxMessageBox(61230);
        return false;
    }
    return true;
}

// Settles the shown sheet of the current row and shows the outcome's
// messages; false when nothing was settled.
bool CManageErrorDlg::SettleShown(SettleRequest& req, SettleOutcome& out) {
    // The tips' sheet is released: the settle loads the sheet again.
    m_tips.clear();
    m_left->ClearMarkStates();
    ReleaseLoadedSheet();

    SettleContext ctx = MakeSettleContext();
    req.typeIndex = m_typeIndex;
    req.row = m_row;
    req.savedSheetAdmission = m_savedSheetAdmission;
    out = SettleSheet(ctx, req);
    // Messages are shown whether or not the settle was done; only the done flag decides if the
    // caller goes on.
    for (const CString& message : out.messages)
        AfxMessageBox(message.GetString());
    if (!out.done)
        return false;
    m_studentName = out.studentName;
    m_rest = out.rest;
    m_options = out.options;
    return true;
}

// The repeated-sheet row the settle's check added, if any, joins the list.
void CManageErrorDlg::AppendRepeatedRow(const CString& row) {
    if (row.IsEmpty())
        return;
    // The new row goes into the list without being made current; the status line is refreshed
    // because the row total has grown.
    m_rows.Append(row);
    UpdateStatusText();
}

// Gathers what a settle needs. The context points at m_partSuccess and its type check captures
// this dialog, so it must not outlive the dialog.
SettleContext CManageErrorDlg::MakeSettleContext() {
    const CIdenParms parms = *CLogicGlobalPtr().GetGlobalPtr();  // this settle's copy
    SettleContext ctx;
    ctx.op = Operation();
    ctx.exam = m_exam;
    ctx.course = m_course;
    ctx.dataset = m_dataset;
    const CString subjectType = m_course ? m_course->GetTypeName() : CString();
    ctx.typeFits = [this, subjectType](const CString& studentType) {
        // The opener's rule decides whether a student's type fits the subject; without one the two
        // names must be equal.
        return m_typeCompatible ? m_typeCompatible(subjectType, studentType) : subjectType == studentType;
    };
    ctx.askRepeat = [] { return AfxMessageBox(61238, MB_YESNO) == IDYES; };
    ctx.partSuccess = &m_partSuccess;
    ctx.absentFlag = parms.absent_flag;
    ctx.recoverFlag = parms.recover_flag;
    ctx.centreNo = parms.extra_code;
    return ctx;
}

void CManageErrorDlg::OnRepeatedNormal() {
    SettleLower(SettleAction::Normal);
}

void CManageErrorDlg::OnRepeatedAbsent() {
    SettleLower(SettleAction::Absent);
}

void CManageErrorDlg::OnRepeatedViolation() {
    SettleLower(SettleAction::Violation);
}

// Settles the lower sheet of a repeated pair; no other type gets past the first check. It mirrors
// Settle: whichever sheet is settled second logs and removes the row.
void CManageErrorDlg::SettleLower(SettleAction action) {
    if (m_rows.Count() == 0 || !m_tablesValid || m_typeIndex != 2)
        return;
    CString admission;
    if (!EnteredAdmission(1273, admission))
        return;
    CString upperAdmission = Edit(1261);
    upperAdmission.Trim();
    // Two "normal" sheets cannot share one number. Absent and violation are let through with the
    // same number.
    if (action == SettleAction::Normal && admission == upperAdmission) {
        AfxMessageBox(kMsgSameAsSavedSheet);
        return;
    }
    SettleRequest req;
    req.action = action;
    req.pages = m_lowerText;
    req.admission = admission;
    req.lowerSheet = true;
    SettleOutcome out;
    if (!SettleShown(req, out))
        return;
    if (!out.newPages.IsEmpty()) {
        // The lower sheet now has its names; the row follows them.
        m_newLowerText = out.newPages;
        m_lowerText = out.newPages;
        m_lowerPages = SplitPages(m_lowerText);
        SetEdit(1279, m_lowerText);
    }
    AppendRepeatedRow(out.appendedRow);
    m_lowerSettled = true;
    SetEnabled({1275, 1276, 1278}, false);
    if (!m_rows.UpperSettled())
        return;  // the row waits for its upper sheet
    if (!LogAndRemoveRow())
        return;
    // The rows are read from the table again here and the first page is shown, whereas Settle only
    // steps on within the list in memory.
    if (FindControl<QCheckBox>(this, 1256)->isChecked())
        LoadErrorRows();
    else
        UpdateStatusText();
}

// Ends a pair whose row has already been logged and removed. All decision buttons go off first, so
// with auto next unticked the sheet still on show cannot be decided twice.
void CManageErrorDlg::FinishPair() {
    m_rows.SetUpperSettled(true);
    m_lowerSettled = true;
    SetEnabled({1299, 1298, 1275, 1278, 1276, 1263, 1265, 1264}, false);
    if (FindControl<QCheckBox>(this, 1256)->isChecked())
        OnNextException();
    else
        UpdateStatusText();
}

// Keeps the saved sheet and discards the repeated one. The row is removed first, then the lower
// sheet's files, then the display moves on.
void CManageErrorDlg::OnKeepSaved() {
    if (m_rows.Count() == 0 || !m_tablesValid)
        return;
    // Only way code 0 leads to the files being deleted; with any other code the row goes and the
    // pages stay on disk.
    const bool scanned = m_row.WayCode() == 0;
    const std::vector<CString> lower = m_lowerPages;
    // The row goes first, so that no row names the pages deleted next.
    m_rows.SetUpperSettled(true);
    // If logging fails the mark is taken back and no file has been deleted, so the pair can be
    // decided again.
    if (!LogAndRemoveRow()) {
        m_rows.SetUpperSettled(false);
        return;
    }
    std::vector<CString> left;
    if (scanned) {
        for (const CString& page : lower) {
            std::error_code ec;
            // With the error code form a failure does not throw, so the remaining pages are still
            // tried. A page that is already missing is no error and is not listed.
            std::filesystem::remove(page.GetString(), ec);
            if (ec)
                left.push_back(page);
        }
    }
    if (!left.empty())
        AfxMessageBox((Str(37804) + Joined(left)).GetString());
    FinishPair();
}

// Replaces the saved sheet by the repeated one. The number check and the new reading both come
// before OverwriteSavedSheet, so a refusal in either leaves files and tables alone; the exception
// row goes last.
void CManageErrorDlg::OnOverwriteSaved() {
    if (m_rows.Count() == 0 || !m_tablesValid || m_typeIndex != 2)
        return;
    CString admission = Edit(1273);
    admission.Trim();
    if (admission.IsEmpty()) {
        AfxMessageBox(61230);
        return;
    }
    // Only the saved sheet's own student can be overwritten: any other
    // number would put this sheet's files under another student's row.
    if (m_savedSheetAdmission.IsEmpty() || admission != m_savedSheetAdmission) {
        CString text;
        text.Format(Str(37800).GetString(), m_savedSheetAdmission.GetString());
        AfxMessageBox(text.GetString());
        return;
    }
    m_tips.clear();
    m_left->ClearMarkStates();
    ReleaseLoadedSheet();
    SettleContext ctx = MakeSettleContext();
    const CString db = m_exam->GetOtherName();
    AdmissionCheckInput check;
    check.admission = admission;
    check.pages = m_lowerText;
    check.matchStudents = m_course->GetIsMatchStuInfo() == 1;
    // The number has just been matched to the saved sheet, so finding a stored sheet under it is
    // expected here and must not count as a repeat.
    check.repeatCheck = false;
    check.typeIndex = m_typeIndex;
    check.savedSheetAdmission = m_savedSheetAdmission;
    const AdmissionDecision decision = CheckAdmission(ctx.op, db, check, ctx.typeFits, ctx.askRepeat);
    if (!decision.goOn) {
        // A message id takes precedence over a message text; with neither, the command ends
        // silently.
        if (decision.messageId)
            AfxMessageBox(decision.messageId);
        else if (!decision.messageText.IsEmpty())
            AfxMessageBox(decision.messageText.GetString());
        return;
    }
    CString skewings, number = admission;
    // The last argument 0 forces a reading even though the number is complete. It also fills
    // m_rest and m_options, which the request below takes over, so it must run before the request
    // is built.
    if (!ReReadSheet(&skewings, &number, m_lowerText, 0))
        return;  // nothing touched yet
    OverwriteRequest req;
    req.admission = admission;
    req.studentName = decision.studentName;
    req.upperPages = m_upperText;
    req.lowerPages = m_lowerText;
    req.rest = m_rest;
    req.options = m_options;
    req.skewings = skewings;
    req.wayCode = m_row.WayCode();
    req.recover = ctx.recoverFlag;
    // The centre number comes from the student check if it gave one, otherwise from the settings,
    // and finally defaults to 001.
    const CString centre = !decision.centreNo.IsEmpty() ? decision.centreNo
                           : ctx.centreNo.IsEmpty()     ? CString("001")
                                                        : ctx.centreNo;
    req.store = {CutPathOf(m_exam), db, m_course->GetOtherName(), m_course->GetTypeOtherName(), centre,
                 admission};
    CFileMoves moves;
    CMySQLOperation op = Operation();
    const OverwriteOutcome out = OverwriteSavedSheet(op, db, req, moves);
    if (!out.done) {
        AfxMessageBox(out.message.GetString());
        return;
    }
    m_rest = out.rest;
    m_rows.SetUpperSettled(true);
    // The mark is taken back when the log fails, since the row then stays in the list.
    if (!LogAndRemoveRow()) {
        m_rows.SetUpperSettled(false);
        return;
    }
    FinishPair();
}

void CManageErrorDlg::OnBatch() {
    if (!BatchHook()) {
        AfxMessageBox(37802);
        return;
    }
    if (!m_exam || !m_course || !m_tablesValid)
        return;
    // A dataset of the batch's own, on the review dataset's folder and flag.
    const CString folder = m_dataset ? CString(WideToUtf8(m_dataset->folderPath)) : CString();
    // A separate dataset keeps the batch from replacing the sheet loaded for the review.
    ReviewDatasetPtr dataset = MakeReviewDataset(m_course, folder, m_dataset && m_dataset->isAdjustment);
    if (!dataset) {
        AfxMessageBox(61381);
        return;
    }
    BatchProcessingRequest req;
    req.errorTable = m_errorTable;
    req.resultTable = m_resultTable;
    req.kind = BatchKindForTypeIndex(m_typeIndex);
    req.exam = m_exam;
    req.course = m_course;
    // The pointer is borrowed: the dataset is freed when this method returns, so the hook must
    // finish its work with it before returning.
    req.dataset = dataset.get();
    req.parent = this;
    req.database = m_database;
    BatchHook()(req);
}

void CManageErrorDlg::OnExport() {
    if (m_rows.Count() == 0) {
        AfxMessageBox(243);
        return;
    }
    CString folder;
    // A folder chooser set from outside takes the place of the file dialog. An empty folder, as
    // after a cancel, ends the export without a message.
    if (m_chooseFolder)
        folder = m_chooseFolder();
    else
        folder = FromQString(QFileDialog::getExistingDirectory(this, ToQString(Str(244)), QDir::homePath()));
    if (folder.IsEmpty())
        return;
    // All rows in the list are exported, not just the current one. The flag says whether each row
    // carries two sheets. The success message appears only when no page failed.
    const ExportOutcome out = ExportRowPages(m_rows.Rows(), m_typeIndex == 2, folder);
    if (!out.failed.empty()) {
        AfxMessageBox((Str(37801) + Joined(out.failed)).GetString());
        return;
    }
    AfxMessageBox(183);
}

void CManageErrorDlg::OnDeleteCurrent() {
    if (m_rows.Count() == 0) {
        AfxMessageBox(61233);
        return;
    }
    const int index = m_rows.CurrentIndex();
    // An entry that is blank or out of range has nothing to log, so it is only taken out of the
    // list in memory.
    if (index < 0 || index >= m_rows.Count() || m_rows.Rows()[static_cast<size_t>(index)].IsEmpty()) {
        m_rows.RemoveCurrent();
        AfxMessageBox(61234);
        return;
    }
    // The current row is logged and removed without its sheet being settled; this method deletes
    // no page files. A failed log takes the mark back.
    m_rows.SetUpperSettled(true);
    if (!LogAndRemoveRow()) {
        m_rows.SetUpperSettled(false);
        return;
    }
    OnNextException();
}

void CManageErrorDlg::OnClearErrors() {
    // "No" is the default button, so a stray Enter does not clear the rows.
    if (AfxMessageBox(61235, MB_YESNO | MB_DEFBUTTON2) != IDYES)
        return;
    if (!m_tablesValid)
        return;
    int message = 0;
    CMySQLOperation op = Operation();
    // Exactly the rows on show go, each logged; other types stay.
    if (m_rows.Count() > 0 &&
        !ClearExceptionRows(op, m_exam->GetOtherName(), m_rows.Rows(), LocalTimeText(), &message)) {
        // After a failure the list and the display stay as they were, so the operator can try
        // again.
        AfxMessageBox(message);
        return;
    }
    // With the list empty, OnNextException takes its branch for no rows and resets the edits and
    // buttons.
    m_rows.Assign({});
    m_left->SetImagePath(CString(), 0);
    m_right->SetImagePath(CString(), 0);
    m_currentPage = 0;
    m_tips.clear();
    m_left->ClearMarkStates();
    ReleaseLoadedSheet();
    OnNextException();
    UpdateStatusText();
}

void CManageErrorDlg::OnEditInPaint() {
    // Without a valid page index there is no path to hand to the editor. The path always comes
    // from the upper sheet, also for a repeated pair.
    if (m_currentPage < 0 || m_currentPage >= PageCount()) {
        AfxMessageBox(61233);
        return;
    }
    if (m_pageOpener)
        m_pageOpener(m_upperPages[static_cast<size_t>(m_currentPage)]);
}

void CManageErrorDlg::OnSwapPages() {
    if (PageCount() < 2)
        return;
    // Two pages can only be exchanged, so no dialog is needed: "a;b" becomes "b;a". Three or more
    // go through the order dialog, and cancelling it changes nothing.
    if (PageCount() == 2) {
        std::swap(m_upperPages[0], m_upperPages[1]);
        m_upperText = m_upperPages[0] + ";" + m_upperPages[1];
    } else {
        CChangeOrderDlg order(this);
        order.SetPageText(m_upperText);
        if (order.DoModal() != IDOK)
            return;
        // The new order lives only in the upper text and list, not in m_row. It takes effect when
        // Settle passes that text on.
        m_upperText = order.GetPageText();
        m_upperPages = SplitPages(m_upperText);
    }
    SetEdit(1260, m_upperText);
    // The number was read in the old page order. It must be emptied, because OnIdentify skips the
    // reading when the edit holds a complete number.
    SetEdit(1261, "");
    ShowCurrentPage();
    UpdateCommandStates();
}

// Turns the upper sheet's image files by 180 degrees, all of them when box 1255 is ticked,
// otherwise only the page on show. One failed page does not stop the others; the failed paths are
// returned for the message.
std::vector<CString> CManageErrorDlg::InvertPages() {
    std::vector<CString> failed;
    const bool association = FindControl<QCheckBox>(this, 1255)->isChecked();
    if (association) {
        for (const CString& page : m_upperPages)
            if (!RotateImageFile180(page))
                failed.push_back(page);
        m_left->ReloadImageMatrix();
    } else if (m_currentPage >= 0 && m_currentPage < PageCount()) {
        const CString& page = m_upperPages[static_cast<size_t>(m_currentPage)];
        if (!RotateImageFile180(page))
            failed.push_back(page);
    }
    return failed;
}

void CManageErrorDlg::OnInvert() {
    const std::vector<CString> failed = InvertPages();
    m_left->viewport()->update();
    // Sets the image path again after the files have changed, before any failure message opens.
    ShowCurrentPage();
    if (!failed.empty())
        AfxMessageBox((Str(37803) + Joined(failed)).GetString());
}

// Logs the current row, deletes it from the table and then drops it from the list. False tells the
// caller to stop; the row then remains, except when it has no id.
bool CManageErrorDlg::LogAndRemoveRow() {
    // Without an id there is no table row to address, so the entry only leaves the list.
    if (m_row.id.IsEmpty()) {
        m_rows.RemoveCurrent();
        AfxMessageBox(61232);
        return false;
    }
    // A settle that moved the pages left their new names here; otherwise the names on show are
    // logged.
    const CString upper = m_newUpperText.IsEmpty() ? m_upperText : m_newUpperText;
    const CString lower = m_newLowerText.IsEmpty() ? m_lowerText : m_newLowerText;
    CMySQLOperation op = Operation();
    int message = 0;
    if (!::LogAndRemoveRow(op, m_exam->GetOtherName(), m_row, SlashPath(upper), SlashPath(lower),
                           m_typeIndex == 2, LocalTimeText(), &message)) {
        // The row stays, naming the pages where they now are.
        if (!m_newUpperText.IsEmpty()) {
            m_upperText = m_newUpperText;
            m_upperPages = SplitPages(m_upperText);
        }
        AfxMessageBox(message);
        return false;
    }
    // The list follows only after the database step has succeeded, so both keep naming the same
    // rows.
    m_rows.RemoveCurrent();
    // Names left over here would be logged for the next row.
    m_newUpperText.Empty();
    m_newLowerText.Empty();
    return true;
}

// Marks the tips of the page on show and centres the view on the current one. Without tips it only
// clears the marks.
void CManageErrorDlg::ShowTips() {
    m_left->ClearMarkStates();
    if (m_tips.empty()) {
        m_left->viewport()->update();
        return;
    }
    if (m_currentTip < 0 || m_currentTip >= static_cast<int>(m_tips.size()))
        m_currentTip = 0;
    GetDlgItem(1138)->setEnabled(m_tips.size() >= 2);
    std::vector<CRect> rects;
    CRect current;
    // Tips of other pages are skipped. If the current tip is among them, the view goes to the top
    // left corner.
    for (size_t i = 0; i < m_tips.size(); ++i) {
        if (m_tips[i].pageIndex != m_currentPage)
            continue;
        const CRect r = TipRect(m_tips[i]);
        rects.push_back(r);
        if (static_cast<int>(i) == m_currentTip)
            current = r;
    }
    m_left->SetRectStates(rects);
    m_left->CentreOn(m_tips[static_cast<size_t>(m_currentTip)].pageIndex == m_currentPage
                         ? QPoint(current.left, current.top)
                         : QPoint(0, 0));
    GetDlgItem(1270)->setEnabled(m_currentPage > 0);
    GetDlgItem(1271)->setEnabled(m_currentPage < PageCount() - 1);
}

// Turns a tip into the rectangle of its landmark on the loaded sheet. The sheet may have been
// released and the indexes may not fit it, so each step is checked and an empty rectangle
// returned.
CRect CManageErrorDlg::TipRect(const LandmarkTip& tip) const {
    const CLoadedSheets* sheets = m_dataset ? m_dataset->loadedSheets : nullptr;
    if (!sheets || tip.pageIndex < 0 || tip.pageIndex >= sheets->pageCount || !sheets->pages)
        return CRect();
    const CDatasetPage& page = sheets->pages[tip.pageIndex];
    if (tip.landmarkIndex < 0 || tip.landmarkIndex >= page.landmarkCount || !page.landmarks)
        return CRect();
    const CDatasetLandmark& l = page.landmarks[tip.landmarkIndex];
    CRect r(l.x, l.y, l.x + l.width, l.y + l.height);
    r.NormalizeRect();
    // An area under 5 counts as nothing to show: 2 by 2 gives an empty rectangle, 5 by 1 is kept.
    if (r.Width() * r.Height() < 5)
        return CRect();
    return r;
}

void CManageErrorDlg::OnNextTip() {
    if (m_tips.empty())
        return;
    // Wraps round: with three tips, index 2 is followed by 0.
    m_currentTip = m_currentTip + 1 >= static_cast<int>(m_tips.size()) ? 0 : m_currentTip + 1;
    bool onPage = false;
    for (const LandmarkTip& t : m_tips)
        onPage = onPage || t.pageIndex == m_currentPage;
    if (!onPage) {
        m_currentPage = m_tips[static_cast<size_t>(m_currentTip)].pageIndex;
        UpdateCommandStates();
        OnRefresh();
    }
    ShowTips();
}

// Reads the shown sheet again. For type 1 the landmarks are tested first; if any tip results, the
// tips are shown and no number is read. In all other cases ReReadSheet proposes the number.
void CManageErrorDlg::OnIdentify() {
    ReleaseLoadedSheet();
    m_tips.clear();
    m_left->ClearMarkStates();
    if (m_rows.Count() == 0 || !m_dataset || !m_course)
        return;
    if (m_typeIndex == 1) {
        int templateIndex = 0;
        // The operator is asked for a template only when the subject has more than one; cancelling
        // ends the command with no sheet loaded.
        if (m_course->size() > 1) {
            CManageErrorSelectTmeplateDlg chooser(this);
            chooser.SetCourse(m_course);
            if (chooser.DoModal() != IDOK || chooser.GetTemplateIndex() < 0)
                return;
            templateIndex = chooser.GetTemplateIndex();
        }
        // The sheet stays loaded after this call, because TipRect takes the landmark positions
        // from it.
        TestSheetLandmarks(m_tips, m_dataset, m_course, templateIndex, m_upperText);
        m_currentTip = 0;
        if (!m_tips.empty()) {
            // A tip on the page already shown is preferred, so the page does not change
            // needlessly: with tips on pages 1, 0, 0 and page 0 on show, index 1 is chosen.
            // Otherwise the display goes to the page of the first tip.
            int onPage = -1;
            for (size_t i = 0; i < m_tips.size() && onPage < 0; ++i)
                if (m_tips[i].pageIndex == m_currentPage)
                    onPage = static_cast<int>(i);
            if (onPage >= 0) {
                m_currentTip = onPage;
            } else {
                m_currentPage = m_tips.front().pageIndex;
                UpdateCommandStates();
                OnRefresh();
            }
            ShowTips();
            return;
        }
        // No tips were found, so the sheet loaded for the test is given back before the full
        // reading loads it again.
        ReleaseLoadedSheet();
    }
    CString result, admission = Edit(1261);
    if (ReReadSheet(&result, &admission, m_upperText, 1))
        SetEdit(1261, admission);
}

// Reads the pages and returns the number in admission and the skew text in result, which may be
// null; admission may not. The remaining text and the options go to m_rest and m_options. False
// means nothing was read, and the caller's values are unchanged.
bool CManageErrorDlg::ReReadSheet(CString* result, CString* admission, const CString& pages, int readOnly) {
    if (pages.IsEmpty() || !m_dataset || !m_course)
        return false;
    // A number counts as complete when it is not empty and contains no '.'; "10.4" is therefore
    // read again.
    const bool complete = !admission->IsEmpty() && admission->Find('.') < 0;
    // When only the number is wanted and it is already complete, the recognition is skipped.
    if (complete && readOnly) {
        m_rest.Empty();
        return true;
    }
    CString text = complete ? *admission : CString();
    CString options;
    // A complete number goes in as text and both flags are 0; otherwise the text is empty, the
    // first flag is 1 and readOnly is passed on.
    const int read = RecognizeSheetFiles(text, options, m_dataset, m_course, pages, complete ? 0 : 1,
                                         complete ? 0 : readOnly, nullptr);
    // The skew text lives in the loaded sheet and must be copied before the release below.
    CString skewings;
    if (m_dataset->loadedSheets && m_dataset->loadedSheets->sheetResult)
        skewings = m_dataset->loadedSheets->sheetResult->skewText;
    ReleaseLoadedSheet();
    if (read != 1) {
        AfxMessageBox(61216);
        return false;
    }
    if (result)
        *result = skewings;
    m_options = options;
    // The text is split at its first comma: "1001,A,B" gives the number 1001 and the rest "A,B".
    // Without a comma the whole text is the number.
    const int comma = text.Find(',');
    *admission = comma < 0 ? text : text.Left(comma);
    if (readOnly)
        m_rest.Empty();
    else
        m_rest = comma < 0 ? CString() : text.Mid(comma + 1);
    return true;
}

// Checks exam, subject and templates in turn; each failure shows its message and returns 0 without
// opening the dialog. Otherwise the dialog's end code is returned.
int RunExceptionReview(const ExceptionReviewContext& context) {
    if (!context.exam) {
        AfxMessageBox(174);
        return 0;
    }
    if (!context.course) {
        AfxMessageBox(175);
        return 0;
    }
    ReviewDatasetPtr dataset = MakeReviewDataset(context.course, context.datasetFolder, context.adjustment);
    if (!dataset) {
        AfxMessageBox(61381);
        return 0;
    }
    // Declared after the dataset, so it is destroyed first: its destructor still releases the
    // loaded sheet through the dataset.
    CManageErrorDlg dlg(context.parent);
    // These must be set before DoModal, since OnInitDialog derives the table names and the type
    // list from the exam and the subject.
    dlg.m_exam = context.exam;
    dlg.m_course = context.course;
    dlg.m_dataset = dataset.get();
    dlg.m_typeCompatible = context.typeCompatible;
    dlg.SetDatabase(context.database);
    return dlg.DoModal();
}
