/*
 * Imports subjects and their types from one sheet of a workbook. Browsing or choosing a sheet runs
 * LoadWorkbook, which reads the sheet names and column headers and refills the combos; only then
 * can the import start. OnStartImport turns the combo choices into a column mapping, has it
 * checked and passes it to ImportSubjects. The records go into this dialog's copies of the two
 * journals, which the caller reads after IDOK.
 */
#include "ui/project/CouserLibLeadingInDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "ui/project/ProjectScreens.h"

CCouserLibLeadingInDlg::CCouserLibLeadingInDlg(CElement* subjects, CElement* types,
                                               const CPendingJournal& subjectJournal,
                                               const CPendingJournal& typeJournal, QWidget* parent)
    : CDialog(469, parent),
      m_subjects(subjects),
      m_types(types),
      m_subjectJournal(subjectJournal),
      m_typeJournal(typeJournal),
      m_pathEdit(new QLineEdit(this)),
      m_sheetCombo(new QComboBox(this)) {
    setWindowTitle(ProjectText(39623));
    SetControlId(m_pathEdit, 1702);
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setMinimumWidth(260);
    SetControlId(m_sheetCombo, 1704);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(ProjectText(39657), this), 0, 0);
    grid->addWidget(m_pathEdit, 0, 1);
    QPushButton* browse = MakeButton(1703, LoadStringById(39643));
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel(ProjectText(39615), this), 1, 0);
    grid->addWidget(m_sheetCombo, 1, 1);
    // The order matters: name, alias, type name, type alias. The lists are pushed in this order,
    // and their indexes go to CheckMapping by position.
    const std::pair<int, int> fields[] = {{1705, 39634}, {1030, 39635}, {1034, 39638}, {1706, 39637}};
    int row = 2;
    for (const auto& [id, label] : fields) {
        auto* list = new QComboBox(this);
        SetControlId(list, id);
        m_fieldLists.push_back(list);
        grid->addWidget(new QLabel(ProjectText(label), this), row, 0);
        grid->addWidget(list, row++, 1);
    }
    m_start = MakeButton(1708, LoadStringById(39644), true);
    // Stays disabled until a workbook has been loaded, since there are no columns to map before
    // that.
    m_start->setEnabled(false);
    grid->addWidget(m_start, row, 2);

    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_sheetCombo, &QComboBox::activated, this, [this](int index) { OnSheetChosen(index); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStartImport(); });
}

bool CCouserLibLeadingInDlg::OnInitDialog() {
    return true;
}

void CCouserLibLeadingInDlg::OnBrowse() {
    const CString path = ChooseFile(
        this, false, QStringLiteral("2003 Excel file (*.xls);;2007 Excel file (*.xlsx);;All files (*)"));
    if (path.IsEmpty())
        return;
    // A new workbook starts on its first sheet; the index chosen in the previous one may not exist
    // here.
    m_sheetIndex = 0;
    LoadWorkbook(path);
}

void CCouserLibLeadingInDlg::LoadWorkbook(const CString& path) {
    m_path = path;
    m_pathEdit->setText(ToQString(path));
    if (const int id = LoadWorkbookColumns(path, m_sheetIndex, m_columns)) {
        AfxMessageBox(id);
        return;
    }
    {
        // Clearing and refilling change the current index, so signals are held back until the
        // combo is complete.
        const QSignalBlocker block(m_sheetCombo);
        m_sheetCombo->clear();
        for (const CString& sheet : m_columns.sheets)
            m_sheetCombo->addItem(ToQString(sheet));
        m_sheetCombo->setCurrentIndex(m_sheetIndex);
    }
    // The last entry of headers is "NULL", so count is one more than the real columns. With five
    // columns count is 6 and the lists start on entries 1 to 4, skipping the first column. With
    // two columns count is 3: the first list gets entry 1 and the other three get entry 2, "NULL".
    const int count = static_cast<int>(m_columns.headers.size());
    for (int k = 0; k < static_cast<int>(m_fieldLists.size()); ++k) {
        QComboBox* list = m_fieldLists[k];
        list->clear();
        for (const CString& header : m_columns.headers)
            list->addItem(ToQString(header));
        // Field k starts on column k + 2, or on "NULL" when there is none.
        list->setCurrentIndex(k + 1 < count ? k + 1 : count - 1);
    }
    m_start->setEnabled(true);
}

void CCouserLibLeadingInDlg::OnSheetChosen(int index) {
    // The sheet chosen is the one read.
    m_sheetIndex = index < 0 ? 0 : index;
    LoadWorkbook(m_path);
}

void CCouserLibLeadingInDlg::OnStartImport() {
    std::vector<int> selections;
    for (QComboBox* list : m_fieldLists)
        selections.push_back(list->currentIndex());
    // The second argument is the index of the "NULL" entry, for example 5 for six headers.
    const CMappingCheck check = CheckMapping(selections, static_cast<int>(m_columns.headers.size()) - 1);
    if (check.endedAtNull) {
        AfxMessageBox(293);
        return;
    }
    // Mapping one column to two fields is allowed, but only after the operator confirms it.
    if (check.duplicate && AfxMessageBox(176, kAskYesNo) != IDOK)
        return;
    const CSubjectImportResult result = ImportSubjects(m_path, m_sheetIndex, check.mapped, m_subjects,
                                                       m_types, m_subjectJournal, m_typeJournal);
    // A nonzero id means the import failed as a whole, so the dialog stays open for another try.
    if (result.messageId != 0) {
        AfxMessageBox(result.messageId);
        return;
    }
    // Refused rows are reported but do not stop the import, which still ends with IDOK.
    if (!result.refused.empty())
        AfxMessageBox(DescribeRefusedRows(result.refused), MB_OK | MB_ICONWARNING);
    AfxMessageBox(183);
    EndDialog(IDOK);
}
