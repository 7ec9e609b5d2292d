/*
 * Edits the answer key of one subject at a time. Choosing a subject loads a course of the dialog's
 * own, builds the key rows from its templates, lays the stored key over them and fills the grid.
 * Cell edits flow back through OnGridNotify into m_key, while bulk changes go to m_key first and
 * the grid is then refilled. m_shown maps grid rows to key records, m_filling keeps the dialog's
 * own cell writes from being taken as edits, and m_modified decides whether leaving a subject or
 * the dialog asks to save.
 */
#include "ui/results/keys/ModifyAnswerDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "grid/GridCellButton.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/results/keys/KeyScreens.h"
#include "ui/results/keys/KeySheets.h"
#include "ui/results/keys/ManageAnswerMultObjDlg.h"
#include "ui/results/keys/TemplateAnswerIdenDlg.h"
#include "ui/template/TemplateXml.h"

// The first two steps work on the course, so deleting the element has to come last.
void CModifyAnswerDlg::CourseDeleter::operator()(CCourse* course) const {
    if (!course)
        return;
    ReleaseTemplateImages(course);
    course->clear_mem();
    CElement::Delete(course);
}

CModifyAnswerDlg::CModifyAnswerDlg(CExamination* exam, DatabaseFactory database, QWidget* parent)
    : CDialog(345, parent),
      m_exam(exam),
      m_database(std::move(database)),
      m_subjectCombo(new QComboBox(this)),
      m_templateCombo(new QComboBox(this)),
      m_questionCount(new QLineEdit(this)),
      m_start(new QLineEdit(this)),
      m_end(new QLineEdit(this)),
      m_questionFull(new QLineEdit(this)),
      m_objectiveFull(new QLineEdit(this)),
      m_grid(new CGridCtrl(this)) {
    setWindowTitle(KeyText(38203));
    SetControlId(m_subjectCombo, 1179);
    SetControlId(m_templateCombo, 1181);
    SetControlId(m_questionCount, 1372);
    SetControlId(m_start, 1358);
    SetControlId(m_end, 1359);
    SetControlId(m_questionFull, 1361);
    SetControlId(m_objectiveFull, 1178);
    SetControlId(m_grid, 1470);
    m_questionCount->setReadOnly(true);
    m_objectiveFull->setText("0");
    m_grid->verticalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setVisible(false);
    m_grid->setMinimumSize(640, 360);

    QPushButton* sheets = MakeButton(1347, LoadStringById(38206));
    QPushButton* workbook = MakeButton(1348, LoadStringById(38207));
    QPushButton* check = MakeButton(1177, LoadStringById(38208));
    QPushButton* submit = MakeButton(1362, LoadStringById(38209));
    QPushButton* keyTemplate = MakeButton(1349, LoadStringById(38210));
    QPushButton* save = MakeButton(1180, LoadStringById(38211));
    QPushButton* saveKey = MakeButton(1176, LoadStringById(38212));
    QPushButton* partial = MakeButton(1375, LoadStringById(kMsgKeyPartialButton));
    // Both buttons stay connected to their handlers but are not shown. Partial scores are opened
    // from the button column of the grid instead.
    saveKey->hide();
    partial->hide();

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(KeyText(38204), this), 0, 0);
    top->addWidget(m_subjectCombo, 0, 1);
    top->addWidget(new QLabel(KeyText(38205), this), 0, 2);
    top->addWidget(m_templateCombo, 0, 3);
    top->addWidget(new QLabel(KeyText(38215), this), 0, 4);
    top->addWidget(m_questionCount, 0, 5);
    top->addWidget(sheets, 0, 6);
    top->addWidget(workbook, 0, 7);
    top->addWidget(new QLabel(KeyText(38216), this), 1, 0);
    top->addWidget(m_start, 1, 1);
    top->addWidget(new QLabel(KeyText(38217), this), 1, 2);
    top->addWidget(m_end, 1, 3);
    top->addWidget(new QLabel(KeyText(38218), this), 1, 4);
    top->addWidget(m_questionFull, 1, 5);
    top->addWidget(submit, 1, 6);
    top->addWidget(new QLabel(KeyText(38219), this), 2, 0);
    top->addWidget(m_objectiveFull, 2, 1);
    top->addWidget(check, 2, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(keyTemplate);
    bottom->addWidget(save);
    bottom->addWidget(saveKey);
    bottom->addWidget(partial);
    bottom->addStretch();
    bottom->addWidget(MakeButton(1, LoadStringById(38213), true));
    bottom->addWidget(MakeButton(2, LoadStringById(38214)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(m_grid);
    root->addLayout(bottom);

    // activated fires on a user's choice and not on setCurrentIndex, so filling the lists or
    // putting an index back from code does not start a subject or template change.
    connect(m_subjectCombo, &QComboBox::activated, this, [this] { OnSubjectChange(); });
    connect(m_templateCombo, &QComboBox::activated, this, [this] { OnTemplateChange(); });
    connect(check, &QPushButton::clicked, this, [this] { OnFullMarkCheck(); });
    connect(submit, &QPushButton::clicked, this, [this] { OnSubmit(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(saveKey, &QPushButton::clicked, this, [this] { OnSaveWorkbookOnly(); });
    connect(partial, &QPushButton::clicked, this, [this] { OnPartialScores(); });
    connect(workbook, &QPushButton::clicked, this, [this] { OnImportWorkbook(); });
    connect(keyTemplate, &QPushButton::clicked, this, [this] { OnExportKeyTemplate(); });
    connect(sheets, &QPushButton::clicked, this, [this] { OnReadKeyFromSheets(); });
    // Two signals lead to the same handler: a click is what reaches a button cell, whose content
    // does not change, and cellChanged brings typed text and ticks.
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int r, int c) { OnGridNotify(r, c); });
    connect(m_grid, &QTableWidget::cellChanged, this, [this](int r, int c) {
        if (!m_filling)
            OnGridNotify(r, c);
    });
}

CModifyAnswerDlg::~CModifyAnswerDlg() = default;

bool CModifyAnswerDlg::OnInitDialog() {
    if (!FillSubjectList()) {
        // Closed once the dialog runs.
        QTimer::singleShot(0, this, [this] { EndDialog(IDCANCEL); });
        return true;
    }
    // The order matters: the template list sets m_templateChoice and needs the loaded course, the
    // rows come from that course, and the grid needs both the rows and the choice.
    FillTemplateList();
    BuildKeyRows();
    FillKeyGrid();
    m_modified = 0;
    return true;
}

// Subjects without a template are left out, so positions in the combo box match m_subjects and not
// the exam. With four courses of which course 1 has no template, a current course 2 gets list
// index 1.
bool CModifyAnswerDlg::FillSubjectList() {
    m_subjectCombo->clear();
    m_subjects.clear();
    if (!m_exam || m_exam->size() == 0) {
        AfxMessageBox(kMsgKeyNoSubjects, MB_OK | MB_ICONWARNING);
        return false;
    }
    CElement* current = m_exam->GetCurrentCourse();
    // Stays 0, the first listed subject, when the current course is not in the list.
    int chosen = 0;
    for (int i = 0; i < m_exam->size(); ++i) {
        auto* course = dynamic_cast<CCourse*>(m_exam->item(i));
        if (!course || course->GetIsHaveTemplate() != 1)
            continue;
        if (course == current)
            chosen = static_cast<int>(m_subjects.size());
        m_subjects.push_back(course);
        m_subjectCombo->addItem(ToQString(course->GetName()));
    }
    if (m_subjects.empty()) {
        AfxMessageBox(kMsgKeyNoTemplates, MB_OK | MB_ICONWARNING);
        return false;
    }
    m_subjectCombo->setCurrentIndex(chosen);
    return LoadSubject(chosen);
}

// Replaces m_course but not m_key, whose rows still belong to the previous subject until
// BuildKeyRows runs.
bool CModifyAnswerDlg::LoadSubject(int listIndex) {
    // The editor's own load of the saved templates: the exam's tree is left
    // to the screens that hold it.
    m_subjectIndex = listIndex;
    const CCourse* source = m_subjects[listIndex];
    // reset() also releases the course of the subject shown before, so pointers into it must not
    // be kept across this call.
    m_course.reset(CCourse::New(source->GetName(), source->GetOtherName(), source->GetTypeName(),
                                source->GetTypeOtherName()));
    if (!m_course)
        return false;
    m_course->SetIsVirtualCut(1);
    CString path = source->GetTemplatePath();
    m_course->SetTemplatePath(path);
    ImportTemplateXml(m_course.get(), path);
    return true;
}

// Adds one entry after the templates for "all". With two templates, indices 0 and 1 choose A and
// B, and index 2, equal to the template count, shows both. That last entry is the one selected at
// first.
void CModifyAnswerDlg::FillTemplateList() {
    m_templateCombo->clear();
    const int count = m_course ? m_course->size() : 0;
    for (int t = 0; t < count; ++t)
        m_templateCombo->addItem(ToQString(m_course->item(t)->GetName()));
    m_templateCombo->addItem(KeyText(kMsgKeyAllTemplates));
    m_templateCombo->setCurrentIndex(count);
    m_templateChoice = count;
}

// The templates fix which rows exist, and the stored key then fills them by position, so the read
// has to come second. m_widest is kept because the grid's column positions depend on it.
void CModifyAnswerDlg::BuildKeyRows() {
    m_key.BuildKeyRows(m_course.get());
    m_widest = m_key.WidestOptionCount();
    m_questionCount->setText(QString::number(m_key.QuestionCount()));
    ReadKeyFromDatabase();
}

// With no database, or when the read fails, the rows stay as the templates gave them and no
// message is shown here.
void CModifyAnswerDlg::ReadKeyFromDatabase() {
    if (!m_exam || !m_course || !m_database)
        return;
    std::vector<CString> stored;
    if (ReadKeyRows(m_database(), m_exam->GetOtherName(), KeyTableName(*m_course), stored) != 1)
        return;
    // The stored values are applied by position even when paper types or numbers differ. The
    // warning tells the user that the templates have changed since the key was saved.
    if (m_key.ApplyStoredRows(stored))
        AfxMessageBox(kMsgKeyNoLongerFits, MB_OK | MB_ICONWARNING);
}

void CModifyAnswerDlg::FillKeyGrid() {
    // Each cell written below can raise cellChanged. Unmuted, that would run UpdateRecordFromRow
    // on a half-filled row and overwrite its record with answers not yet ticked.
    m_filling = true;
    const int n = m_widest;
    // Refreshed before any row is written, because RecordOfRow and the loop below both go through
    // it.
    m_shown = m_key.ShownRows(m_templateChoice);
    m_grid->clearSelection();
    m_grid->SetEditable(true);
    // Three leading columns, n option columns and four more for full mark, part marks, button and
    // star. With n = 4 there are 11 columns, and the options take columns 3 to 6.
    m_grid->SetColumnCount(n + 7);
    m_grid->SetRowCount(static_cast<int>(m_shown.size()) + 1);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    SetKeyGridColour(*m_grid);
    const int widths[] = {35, 70, 70};
    const int headers[] = {kMsgKeyNumber, kMsgKeyPaperType, kMsgKeyQuestionKind};
    for (int c = 0; c < 3; ++c) {
        m_grid->SetColumnWidth(c, widths[c]);
        m_grid->SetItemText(0, c, LoadStringById(headers[c]));
    }
    const std::vector<CString>& labels = m_key.WidestLabels();
    for (int i = 0; i < n; ++i) {
        m_grid->SetColumnWidth(3 + i, 25);
        m_grid->SetItemText(0, 3 + i, i < static_cast<int>(labels.size()) ? labels[i] : CString());
    }
    m_grid->SetColumnWidth(FullMarkColumn(), 70);
    m_grid->SetItemText(0, FullMarkColumn(), LoadStringById(kMsgKeyFullMark));
    m_grid->SetColumnWidth(PartMarkColumn(), 150);
    m_grid->SetItemText(0, PartMarkColumn(), LoadStringById(kMsgKeyPartMark));
    m_grid->SetItemText(0, ButtonColumn(), LoadStringById(kMsgKeyPartialButton));
    m_grid->SetItemText(0, StarColumn(), "*");
    // The column is hidden but still in use: its check state carries a "*" answer, which
    // UpdateRecordFromRow reads back when another cell of the row changes.
    m_grid->SetColumnWidth(StarColumn(), 0);
    m_grid->setColumnHidden(StarColumn(), true);
    m_grid->SetRowHeight(0, 25);

    bool anyMultiple = false;
    for (int r = 1; r <= static_cast<int>(m_shown.size()); ++r) {
        const CAnswerKeyRow& row = m_key.Rows()[m_shown[r - 1]];
        m_grid->SetRowHeight(r, 25);
        m_grid->SetItemText(r, 0, row.number);
        m_grid->SetItemText(r, 1, row.paperType);
        m_grid->SetItemText(r, 2, row.kind);
        // Option cells: check cells up to the row's count, read-only after.
        for (int i = 0; i < n; ++i) {
            m_grid->SetItemText(r, 3 + i, CString());
            QTableWidgetItem* cell = m_grid->item(r, 3 + i);
            if (i < row.optionCount) {
                cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
                cell->setCheckState(Qt::Unchecked);
            } else {
                cell->setFlags(Qt::ItemIsEnabled);
                // Without a check state the cell draws no box. BuildRowAnswer stops at the first
                // cell that is not checkable.
                cell->setData(Qt::CheckStateRole, QVariant());
            }
        }
        m_grid->SetItemText(r, StarColumn(), CString());
        QTableWidgetItem* star = m_grid->item(r, StarColumn());
        star->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        star->setCheckState(Qt::Unchecked);
        // The first group is enough to restore the ticks, since combinations are built longest
        // first: "ABC,AB,AC,BC,A,B,C" gives "ABC", which holds every ticked letter.
        const CString group = FirstAnswerGroup(row.answer);
        if (group == "*") {
            star->setCheckState(Qt::Checked);
        } else if (!group.IsEmpty() && group != ".") {
            // Letters are matched to the row's own labels and not to the header's, which come from
            // the widest question. A letter without a label ticks nothing.
            for (char c : group.str()) {
                for (int i = 0; i < static_cast<int>(row.labels.size()) && i < row.optionCount && i < n;
                     ++i) {
                    if (row.labels[i] == CString(c))
                        m_grid->item(r, 3 + i)->setCheckState(Qt::Checked);
                }
            }
        }
        m_grid->SetItemText(r, FullMarkColumn(), row.fullMark);
        m_grid->SetItemText(r, PartMarkColumn(), row.partMark);
        m_grid->SetItemText(r, ButtonColumn(), CString());
        if (IsMultipleChoiceKind(row.kind)) {
            anyMultiple = true;
            m_grid->SetCellType<CGridCellButton>(r, ButtonColumn());
            m_grid->SetItemText(r, ButtonColumn(), LoadStringById(kMsgKeyPartialButton));
        } else {
            // The grid is reused between fills, so a row that had a button before must be set back
            // to a plain cell.
            m_grid->SetCellType(r, ButtonColumn(), nullptr);
            m_grid->item(r, ButtonColumn())->setFlags(Qt::ItemIsEnabled);
        }
    }
    // The partial-score buttons must be reachable where there are any.
    m_grid->SetColumnWidth(ButtonColumn(), anyMultiple ? 60 : 0);
    m_grid->Refresh();
    // Cleared only after the last write, so that from here on changed cells count as edits.
    m_filling = false;
}

// Gives the m_key index behind a grid row, or -1 for the header and rows past the end. If m_shown
// is {40, 41, 42}, grid row 2 gives 41 and row 4 gives -1.
int CModifyAnswerDlg::RecordOfRow(int gridRow) const {
    if (gridRow < 1 || gridRow > static_cast<int>(m_shown.size()))
        return -1;
    return m_shown[gridRow - 1];
}

// A missing cell, or one that is not checkable, counts as unticked.
bool CModifyAnswerDlg::IsChecked(int row, int col) const {
    const QTableWidgetItem* cell = m_grid->item(row, col);
    return cell && (cell->flags() & Qt::ItemIsUserCheckable) && cell->checkState() == Qt::Checked;
}

// Collects the ticked labels in column order, whatever order they were ticked in, and expands
// them. Ticks on A and C give "AC", which becomes "AC,A,C"; no tick gives an empty answer.
CString CModifyAnswerDlg::BuildRowAnswer(int gridRow, const std::vector<CString>& labels) const {
    CString letters;
    for (int c = 3; c < 3 + m_widest; ++c) {
        const QTableWidgetItem* cell = m_grid->item(gridRow, c);
        // FillKeyGrid places a row's checkable cells together from column 3, so the first other
        // cell ends the row's options.
        if (!cell || !(cell->flags() & Qt::ItemIsUserCheckable))
            break;
        if (cell->checkState() == Qt::Checked && c - 3 < static_cast<int>(labels.size()))
            letters += labels[c - 3];
    }
    return AnswerCombinations(letters);
}

// Rebuilds the whole record from the grid row, not just the cell that changed. The row must
// therefore be completely filled before this runs.
void CModifyAnswerDlg::UpdateRecordFromRow(int gridRow) {
    const int record = RecordOfRow(gridRow);
    if (record < 0)
        return;
    CAnswerKeyRow& row = m_key.Rows()[record];
    // The star wins over the option ticks: while it is checked the answer is "*", whatever else is
    // ticked.
    row.answer = IsChecked(gridRow, StarColumn()) ? CString("*") : BuildRowAnswer(gridRow, row.labels);
    const CString full = m_grid->GetItemText(gridRow, FullMarkColumn());
    const CString part = m_grid->GetItemText(gridRow, PartMarkColumn());
    // An emptied mark is kept as "0", so a record written from here has no blank marks.
    row.fullMark = full.IsEmpty() ? CString("0") : full;
    row.partMark = part.IsEmpty() ? CString("0") : part;
}

// Takes both clicks and changes. Marks are checked first, then the row is remembered, and last
// either the partial scores open or the row is copied into its record.
void CModifyAnswerDlg::OnGridNotify(int row, int col) {
    if (row <= 0)
        return;
    // Typed marks follow the rules a workbook's marks do; a refused one
    // goes back to what the row holds.
    if ((col == FullMarkColumn() || col == PartMarkColumn()) && RecordOfRow(row) >= 0) {
        const CAnswerKeyRow& record = m_key.Rows()[static_cast<size_t>(RecordOfRow(row))];
        const CString text = m_grid->GetItemText(row, col);
        bool ok = true;
        int start = 0;
        // Checks the text piece by piece between commas. A full mark must be one piece, so "5,2"
        // is refused there but accepted as part marks. An empty piece passes only when the whole
        // text is empty, so "5,,2" is refused. The <= lets the loop also see the empty piece after
        // a trailing comma, which refuses "5,".
        while (ok && start <= text.GetLength()) {
            int end = text.Find(',', start);
            if (end < 0)
                end = text.GetLength();
            ok = (col == PartMarkColumn() || end == text.GetLength()) &&
                 IsScoreText(text.Mid(start, end - start)) && (end > start || text.IsEmpty());
            start = end + 1;
        }
        if (!ok) {
            // Muted so that putting the old value back is not handled as a new edit. The record
            // itself has not been touched yet.
            m_filling = true;
            m_grid->SetItemText(row, col, col == FullMarkColumn() ? record.fullMark : record.partMark);
            m_filling = false;
            AfxMessageBox(kMsgKeyScoreNotNumber, MB_OK | MB_ICONWARNING);
            return;
        }
    }
    // Set before OnPartialScores is called, because that method takes its row from here.
    m_touchedRow = row;
    m_modified = 1;
    // Returns without UpdateRecordFromRow, since OnPartialScores writes the part mark to both the
    // record and the grid.
    if (col == ButtonColumn() && m_grid->GetCell(row, col)) {
        OnPartialScores();
        return;
    }
    UpdateRecordFromRow(row);
}

// Works on m_touchedRow, the last data row clicked or changed without being refused. Rows that are
// not multiple choice, or no longer map to a record, are ignored.
void CModifyAnswerDlg::OnPartialScores() {
    const int r = m_touchedRow;
    const int record = RecordOfRow(r);
    if (record < 0 || !IsMultipleChoiceKind(m_grid->GetItemText(r, 2)))
        return;
    CManageAnswerMultObjDlg dlg(this);
    dlg.m_caption.Format("%s%s_%s_%s%s%s", m_grid->GetItemText(r, 1).GetString(),
                         LoadStringById(61259).GetString(), m_grid->GetItemText(r, 2).GetString(),
                         LoadStringById(61227).GetString(), m_grid->GetItemText(r, 0).GetString(),
                         LoadStringById(156).GetString());
    dlg.m_fullMark = m_grid->GetItemText(r, FullMarkColumn());
    dlg.m_partMark = m_grid->GetItemText(r, PartMarkColumn());
    // Taken from the record because the grid shows just the ticks, while the dialog needs the
    // groups: ticks on A and C mean three of them, "AC", "A" and "C".
    dlg.m_answer = m_key.Rows()[record].answer;
    if (dlg.DoModal() != IDOK)
        return;
    // Joins the scores in group order: "5", "0" and "2" give "5,0,2".
    CString part;
    for (size_t i = 0; i < dlg.m_scores.size(); ++i)
        part += (i ? "," : "") + dlg.m_scores[i];
    // An empty list is kept as the default mark.
    m_key.Rows()[record].partMark = part.IsEmpty() ? CString("0") : part;
    // The record already holds the new value, so the grid write is muted and needs no handling of
    // its own.
    m_filling = true;
    m_grid->SetItemText(r, PartMarkColumn(), m_key.Rows()[record].partMark);
    m_filling = false;
    m_modified = 1;
}

// The combo box already shows the new subject, while m_course and m_key still hold the old one, so
// the save goes to the subject the edits belong to. Answering No to the question drops those edits
// with the reload below.
void CModifyAnswerDlg::OnSubjectChange() {
    const int index = m_subjectCombo->currentIndex();
    // A failed save ends the change, which keeps the unsaved rows from being replaced.
    if (!SaveIfAsked() || index < 0 || index >= static_cast<int>(m_subjects.size())) {
        // The edits stay on screen with their own subject.
        m_subjectCombo->setCurrentIndex(m_subjectIndex);
        return;
    }
    // From here the steps follow the same order as in OnInitDialog, and m_modified is cleared
    // last, once the new subject is in place.
    LoadSubject(index);
    FillTemplateList();
    BuildKeyRows();
    FillKeyGrid();
    m_modified = 0;
}

// Changes which rows are shown and nothing in the key. Edits are already in m_key, so switching
// templates loses none and needs no question.
void CModifyAnswerDlg::OnTemplateChange() {
    m_templateChoice = m_templateCombo->currentIndex();
    FillKeyGrid();
}

// Sets one full mark over a range of questions in m_key and then redraws. A refused range shows
// its message and leaves the grid and m_modified alone.
void CModifyAnswerDlg::OnSubmit() {
    int start = FromQString(m_start->text()).IsEmpty() ? 0 : atoi(FromQString(m_start->text()).GetString());
    const int end = FromQString(m_end->text()).IsEmpty() ? 0 : atoi(FromQString(m_end->text()).GetString());
    const int message = m_key.SubmitFullMark(start, end, FromQString(m_questionFull->text()));
    if (message != 0) {
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
        return;
    }
    // The start has moved past the range just done, so after 1 to 10 the box shows 11. It is
    // focused and selected below for typing the next range.
    m_start->setText(QString::number(start));
    FillKeyGrid();
    m_start->setFocus();
    m_start->selectAll();
    m_modified = 1;
}

// Reports on the marks without changing the key. A nonzero message id means there is no check text
// to show.
void CModifyAnswerDlg::OnFullMarkCheck() {
    int message = 0;
    const CString text = m_key.FullMarkCheckText(FromQString(m_objectiveFull->text()), message);
    if (message != 0) {
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
        return;
    }
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONINFORMATION);
}

// Saves the rows of all the subject's templates, not just the ones shown, because SaveKeyRows
// replaces the whole stored key.
bool CModifyAnswerDlg::SaveKeyToDatabase() {
    if (!m_exam || !m_course || !m_database)
        return false;
    if (SaveKeyRows(m_database(), m_exam->GetOtherName(), KeyTableName(*m_course), m_key.StoredValues()) !=
        1) {
        AfxMessageBox(kMsgKeySaveFailed, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

void CModifyAnswerDlg::WriteWorkbook() {
    if (!m_exam || !m_course)
        return;
    if (!WriteKeyWorkbook(m_key, KeyWorkbookPath(*m_exam, *m_course)))
        AfxMessageBox(kMsgKeyWorkbookWriteFailed, MB_OK | MB_ICONERROR);
}

void CModifyAnswerDlg::OnSave() {
    m_modified = 0;
    WriteWorkbook();
    if (!SaveKeyToDatabase()) {
        // The database does not hold the edits, so the flag goes back up and closing the dialog
        // still asks.
        m_modified = 1;
        return;
    }
    AfxMessageBox(kMsgKeyDone, MB_OK | MB_ICONINFORMATION);
}

void CModifyAnswerDlg::OnSaveWorkbookOnly() {
    m_modified = 0;
    WriteWorkbook();
}

// True means the caller may go on: nothing was changed, the user said No, or the save succeeded.
// False means the save was wanted but failed, and callers then stay where they are so the edits
// are kept. Only the database is written here, not the workbook.
bool CModifyAnswerDlg::SaveIfAsked() {
    if (m_modified != 1)
        return true;
    if (!AskKeyYesNo(kMsgKeyAskSave))
        return true;
    if (!SaveKeyToDatabase())
        return false;
    m_modified = 0;
    return true;
}

// When a wanted save fails the dialog stays open with the edits.
void CModifyAnswerDlg::OnOK() {
    if (SaveIfAsked())
        EndDialog(IDOK);
}

// Cancelling asks the same question as OK. The two differ in the result they return, not in what
// is saved.
void CModifyAnswerDlg::OnCancel() {
    if (SaveIfAsked())
        EndDialog(IDCANCEL);
}

void CModifyAnswerDlg::OnImportWorkbook() {
    const std::vector<CString> files =
        ChooseKeyFiles(this, KeyFileMode::OpenOne, QString(),
                       "2003 Excel file (*.xls);;2007 Excel file (*.xlsx);;All files (*)");
    if (files.empty())
        return;
    // The member handles the messages and m_modified. The grid is refilled whatever the outcome,
    // so it shows what m_key holds.
    ImportKeyWorkbook(files.front());
    FillKeyGrid();
}

void CModifyAnswerDlg::ImportKeyWorkbook(const CString& path) {
    bool changed = false;
    CString problem;
    // The :: is needed because the member of the same name hides the free function that does the
    // import.
    const int message = ::ImportKeyWorkbook(m_key, path, &changed, &problem);
    if (changed)
        m_modified = 1;
    // The detailed text comes first: when rows are refused, message is also set, but its string
    // holds placeholders that problem has already filled in.
    if (!problem.IsEmpty())
        AfxMessageBox(problem.GetString(), MB_OK | MB_ICONWARNING);
    else if (message != 0)
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
}

void CModifyAnswerDlg::OnExportKeyTemplate() {
    const std::vector<CString> folder = ChooseKeyFiles(this, KeyFileMode::Folder, KeyText(61260), QString());
    if (folder.empty())
        return;
    // The question is passed as a callback so that it is asked only when the file is already
    // there. A No comes back as a nonzero message and is shown as one.
    const int message = WriteKeyTemplate(m_key, folder.front(), [] { return AskKeyYesNo(kMsgKeyOverwrite); });
    AfxMessageBox(message == 0 ? kMsgKeyDone : message,
                  MB_OK | (message == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
}

void CModifyAnswerDlg::OnReadKeyFromSheets() {
    if (!m_course)
        return;
    CTemplateAnswerIdenDlg dlg(this);
    // The dialog borrows the course, which stays owned here and must not be replaced while the
    // dialog runs.
    dlg.m_course = m_course.get();
    if (dlg.DoModal() != IDOK)
        return;
    bool changed = false;
    const int result =
        ReadKeyFromSheets(m_key, m_course.get(), dlg.m_result, CurrentKeyDatasetBuilder(), &changed);
    // Checked apart from result, because answers from sheets read before a failure stay in the key
    // and still need saving.
    if (changed)
        m_modified = 1;
    // A result of 1 gets no box here, since the dataset builder has already reported the reason.
    if (result == kMsgKeySheetFailed)
        AfxMessageBox(kMsgKeySheetFailed, MB_OK | MB_ICONERROR);
    // Runs after a failure too, so that answers taken from earlier sheets become visible.
    FillKeyGrid();
}
