/*
 * Builds two dialogs over a course: one shows a summary of a template, the other lets the operator
 * relate score regions to subjective ones. The constructors only create the widgets; OnInitDialog
 * reads the course and fills the grids. The check dialog changes nothing and offers one cell that
 * opens the template folder. The relation dialog keeps its table as a member, because OnOK copies
 * the choices from the grid back into it before ApplyRelations takes them over.
 */
#include "ui/template/window/TemplateDialogs.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/services/NumberText.h"

namespace {

// The fixed colour serves when the recognition parameters do not exist.
COLORREF GridBackground() {
    if (g_pIdenParms)
        return RGB(g_pIdenParms->RGB_RED, g_pIdenParms->RGB_GREEN, g_pIdenParms->RGB_BLUE);
    return RGB(238, 250, 238);
}

QHBoxLayout* OkCancel(CDialog* dlg, QPushButton* ok, QPushButton* cancel) {
    (void)dlg;
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

}  // namespace

CCheckTemplateDlg::CCheckTemplateDlg(CCourse* course, int templateIndex, QWidget* parent)
    : CDialog(369, parent), m_course(course), m_templateIndex(templateIndex) {
    setWindowTitle(ToQString(LoadStringById(39977)));
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(ToQString(LoadStringById(142)), this));
    m_name = new QLineEdit(this);
    SetControlId(m_name, 1131);
    m_name->setReadOnly(true);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);
    m_grid = new CGridCtrl(this);
    SetControlId(m_grid, 1078);
    layout->addWidget(m_grid, 1);
    layout->addLayout(
        OkCancel(this, MakeButton(1, LoadStringById(39979), true), MakeButton(2, LoadStringById(39980))));
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int r, int c) { OnGridClick(r, c); });
    resize(240, 330);
}

// Turns backslashes into slashes, folds runs of slashes into one and cuts the last part off. For
// example, work\exam\\one.xml becomes work/exam//one.xml, then work/exam/one.xml, and gives
// work/exam. A path without any slash gives an empty string, which OnGridClick takes as nothing to
// open.
CString CCheckTemplateDlg::TemplateFolder() const {
    if (!m_course)
        return "";
    std::string path = m_course->GetTemplatePath().str();
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::string folded;
    for (char c : path)
        if (!(c == '/' && !folded.empty() && folded.back() == '/'))
            folded += c;
    const size_t slash = folded.find_last_of('/');
    return slash == std::string::npos ? CString("") : CString(folded.substr(0, slash));
}

bool CCheckTemplateDlg::OnInitDialog() {
    m_grid->SetRowCount(9);
    m_grid->SetColumnCount(2);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    m_grid->SetColumnWidth(0, 75);
    m_grid->SetColumnWidth(1, 120);
    for (int r = 0; r < 9; ++r)
        m_grid->SetRowHeight(r, 25);
    m_grid->SetBkColor(GridBackground());
    const int headings[9] = {142, 144, 145, 146, 147, 148, 149, 150, 151};
    for (int r = 0; r < 9; ++r) {
        m_grid->SetItemText(r, 0, LoadStringById(headings[r]));
        m_grid->SetItemFormat(r, 0, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
    }
    m_grid->SetItemText(0, 1, LoadStringById(143));
    // Headings longer than the column (the English ones) widen it rather
    // than be cut.
    m_grid->resizeColumnToContents(0);
    // Fitting to the contents can also shrink the column, so short headings bring it back to 75.
    if (m_grid->GetColumnWidth(0) < 75)
        m_grid->SetColumnWidth(0, 75);
    // Column 0, the 120 of column 1 and 60 to spare. At the smallest column width that is 75 + 120
    // + 60 = 255, already more than the 240 set in the constructor; a column of 110 asks for 290.
    resize(std::max(width(), m_grid->GetColumnWidth(0) + 120 + 60), height());
    m_grid->SetItemFormat(0, 1, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
    m_summary = SummariseTemplate(m_course, m_templateIndex);
    // The dialog still opens after the message, with its headings but without a name or details.
    if (m_summary.error != 0) {
        AfxMessageBox(m_summary.error);
        return true;
    }
    m_name->setText(ToQString(m_summary.name));
    for (int r = 1; r <= 8; ++r)
        m_grid->SetItemText(r, 1, m_summary.details[static_cast<size_t>(r - 1)]);
    return true;
}

void CCheckTemplateDlg::OnGridClick(int row, int col) {
    if (row != 7 || col != 1)
        return;
    const CString folder = TemplateFolder();
    if (!folder.IsEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(folder)));
}

CDefineRelationDlg::CDefineRelationDlg(CCourse* course, QWidget* parent)
    : CDialog(403, parent), m_course(course) {
    setWindowTitle(ToQString(LoadStringById(39978)));
    auto* layout = new QVBoxLayout(this);
    m_grid = new CGridCtrl(this);
    SetControlId(m_grid, 1470);
    layout->addWidget(m_grid, 1);
    layout->addLayout(
        OkCancel(this, MakeButton(1, LoadStringById(39979), true), MakeButton(2, LoadStringById(39980))));
    resize(420, 300);
}

// A cell without a widget gives null, and the cast passes null through, so plain cells need no
// test of their own.
QComboBox* CDefineRelationDlg::Choice(int row, int col) const {
    return qobject_cast<QComboBox*>(m_grid->cellWidget(row, col));
}

CString CDefineRelationDlg::CellText(int row, int col) const {
    // The combo is asked first because makeChoice writes no text into the grid item beneath it.
    if (QComboBox* combo = Choice(row, col))
        return FromQString(combo->currentText());
    return m_grid->GetItemText(row, col);
}

bool CDefineRelationDlg::OnInitDialog() {
    m_table = BuildRelationTable(m_course);
    m_grid->SetColumnCount(4);
    m_grid->SetRowCount(1);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    const int widths[4] = {35, 35, 200, 100};
    const int headings[4] = {162, 61220, 61269, 150};
    for (int c = 0; c < 4; ++c) {
        m_grid->SetColumnWidth(c, widths[c]);
        m_grid->SetItemText(0, c, LoadStringById(headings[c]));
        m_grid->SetItemFormat(0, c, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    m_grid->SetRowHeight(0, 25);
    auto makeChoice = [this](int row, int col, const std::vector<CString>& options, const CString& current) {
        auto* combo = new QComboBox;
        combo->setObjectName(QString("choice_%1_%2").arg(row).arg(col));
        for (const CString& o : options)
            combo->addItem(ToQString(o));
        // These combos are not editable, so this selects the entry with the same text. If none
        // matches, the first entry stays selected, and that is what OnOK reads.
        combo->setCurrentText(ToQString(current));
        // The grid takes ownership of the combo, so it is made without a parent and not deleted
        // here.
        m_grid->setCellWidget(row, col, combo);
    };
    // Starts at 1 because row 0 is the heading; table row i therefore stands in grid row i + 1,
    // the relation OnOK relies on.
    int row = 1;
    for (const CRelationRow& r : m_table.rows) {
        m_grid->SetRowCount(row + 1);
        m_grid->SetRowHeight(row, 25);
        m_grid->SetItemText(row, 0, IntToCString(row));
        m_grid->SetItemText(row, 1, r.letter);
        makeChoice(row, 2, m_table.figureChoices, r.figureName);
        if (r.hasSubjectiveChoice)
            makeChoice(row, 3, r.subjectiveChoices, r.subjectiveName);
        ++row;
    }
    m_grid->SetBkColor(GridBackground());
    m_grid->Refresh();
    return true;
}

// Copies every row's texts back before applying, so a second try after an error starts from what
// the grid shows then.
void CDefineRelationDlg::OnOK() {
    for (size_t i = 0; i < m_table.rows.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        m_table.rows[i].figureName = CellText(row, 2);
        m_table.rows[i].subjectiveName = CellText(row, 3);
    }
    const int rc = ApplyRelations(m_table);
    // A refused table leaves the dialog open with the choices in place for correction.
    if (rc != 0) {
        AfxMessageBox(rc);
        return;
    }
    EndDialog(IDOK);
}
