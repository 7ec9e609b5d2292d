/*
 * Collects search criteria as text and turns them into a WHERE condition. OnAdd looks at the
 * position selected in the criteria box, runs the matching picker modally and appends "name:value"
 * to m_conditions, with ";" between items. The read-only text box mirrors that string, and OnOK
 * hands it to BuildWhereClause and leaves the result in m_condition. The pickers return their
 * input through public members, which the caller reads after DoModal gives IDOK.
 */
#include "ui/project/students/StuInfoSelectDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "ui/project/students/StudentPages.h"
#include "ui/project/students/StudentSearch.h"

namespace {

// The returned row has no parent yet; the caller's addLayout takes ownership. The leading stretch
// pushes both buttons to the right.
QHBoxLayout* OkCancel(CDialog* dialog, QPushButton* ok, QPushButton* cancel) {
    (void)dialog;
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

}  // namespace

CStuInfoSelectDlg::CStuInfoSelectDlg(CMySQLOperation database, CString alias, QWidget* parent)
    : CDialog(359, parent), m_database(std::move(database)), m_alias(std::move(alias)) {
    setWindowTitle(ToQString(LoadStringById(39743)));
    m_criteria = new QComboBox(this);
    SetControlId(m_criteria, 1247);
    QPushButton* add = MakeButton(1248, LoadStringById(39745));
    m_text = new QTextEdit(this);
    SetControlId(m_text, 1249);
    // Read-only because OnOK parses m_conditions and not this box; typed changes would be lost.
    m_text->setReadOnly(true);
    QPushButton* search = MakeButton(1339, LoadStringById(39746));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(ToQString(LoadStringById(39747)), this));
    top->addWidget(m_criteria, 1);
    top->addWidget(add);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(new QLabel(ToQString(LoadStringById(39744)), this));
    layout->addWidget(m_text, 1);
    auto* buttons =
        OkCancel(this, MakeButton(1, LoadStringById(39742), true), MakeButton(2, LoadStringById(39706)));
    // Position 0 lies before the stretch, so this button sits at the left edge, apart from OK and
    // cancel.
    buttons->insertWidget(0, search);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
}

bool CStuInfoSelectDlg::OnInitDialog() {
    // The names are kept in box order, so the box's current index also serves as the index into
    // m_criterionNames and as the `kind` tested in OnAdd.
    m_criterionNames = students::CriterionNames();
    m_criteria->clear();
    for (const CString& name : m_criterionNames)
        m_criteria->addItem(ToQString(name));
    m_criteria->setCurrentIndex(0);
    GetDlgItem(1339)->setEnabled(false);
    return true;
}

void CStuInfoSelectDlg::OnAdd() {
    const int kind = m_criteria->currentIndex();
    // The index is -1 when nothing is selected, for instance when the box is empty.
    if (kind < 0 || kind >= static_cast<int>(m_criterionNames.size()))
        return;
    const CString& name = m_criterionNames[kind];
    CString item;
    if (kind == 0) {
        CStudentInfoSelectNameDlg picker(this);
        // Cancelling a picker leaves before the append, so the criteria stay as they were.
        if (picker.DoModal() != IDOK)
            return;
        item.Format("%s:%s", name.GetString(), picker.m_names.GetString());
    } else if (kind == 1) {
        CStudentInfoSelectAdmissionDlg picker(this);
        if (picker.DoModal() != IDOK)
            return;
        // The range is one item with a comma between its bounds: minimum 100 and maximum 200 give
        // "name:100,200".
        item.Format("%s:%s,%s", name.GetString(), picker.m_minimum.GetString(), picker.m_maximum.GetString());
    } else if (kind <= 6) {
        // Positions 2 to 6 share one picker, which offers the values stored in the criterion's
        // column. It gets the exam's database task and alias to read them.
        CStudentInfoSelectInfoDlg picker(kind, name, m_database, m_alias, this);
        if (picker.DoModal() != IDOK)
            return;
        item.Format("%s:%s", name.GetString(), picker.m_value.GetString());
    }
    // The remark criterion has no picker: only the separator is added.
    m_conditions += ";" + item;
    // Just the first item leaves a leading ";" to remove: "A:x" is stored as is, and adding
    // "B:1,9" gives "A:x;B:1,9". The append above guarantees at least one character, so reading
    // position 0 is valid.
    if (m_conditions.GetAt(0) == ';')
        m_conditions.Delete(0);
    m_text->setPlainText(ToQString(m_conditions));
}

void CStuInfoSelectDlg::OnOK() {
    // The clause is built once here, so m_condition stays unset when the dialog is cancelled.
    m_condition = students::BuildWhereClause(m_conditions);
    EndDialog(IDOK);
}

CStudentInfoSelectNameDlg::CStudentInfoSelectNameDlg(QWidget* parent) : CDialog(360, parent) {
    setWindowTitle(ToQString(LoadStringById(39748)));
    auto* names = new QTextEdit(this);
    SetControlId(names, 1251);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(ToQString(LoadStringById(39749)), this));
    layout->addWidget(names, 1);
    layout->addLayout(
        OkCancel(this, MakeButton(1, LoadStringById(39742), true), MakeButton(2, LoadStringById(39706))));
}

void CStudentInfoSelectNameDlg::OnOK() {
    // Taken as typed, line breaks included; an empty text is returned too.
    m_names = GetDlgItemText(1251);
    EndDialog(IDOK);
}

CStudentInfoSelectAdmissionDlg::CStudentInfoSelectAdmissionDlg(QWidget* parent) : CDialog(361, parent) {
    setWindowTitle(ToQString(LoadStringById(39750)));
    auto* minimum = new QLineEdit(this);
    SetControlId(minimum, 1252);
    auto* maximum = new QLineEdit(this);
    // The student edit dialog uses id 1132 as well. Ids are looked up within one dialog, so the
    // two do not clash.
    SetControlId(maximum, 1132);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(ToQString(LoadStringById(39751)), this), 0, 0, 1, 2);
    grid->addWidget(new QLabel(ToQString(LoadStringById(39752)), this), 1, 0);
    grid->addWidget(minimum, 1, 1);
    grid->addWidget(new QLabel(ToQString(LoadStringById(39753)), this), 2, 0);
    grid->addWidget(maximum, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(
        OkCancel(this, MakeButton(1, LoadStringById(39742), true), MakeButton(2, LoadStringById(39706))));
}

void CStudentInfoSelectAdmissionDlg::OnOK() {
    // Both bounds are handed back as the text typed, without trimming or comparing them.
    m_minimum = GetDlgItemText(1252);
    m_maximum = GetDlgItemText(1132);
    EndDialog(IDOK);
}

CStudentInfoSelectInfoDlg::CStudentInfoSelectInfoDlg(int kind, CString criterionName,
                                                     CMySQLOperation database, CString alias, QWidget* parent)
    : CDialog(362, parent),
      m_kind(kind),
      m_criterionName(std::move(criterionName)),
      m_database(std::move(database)),
      m_alias(std::move(alias)) {
    m_values = new QComboBox(this);
    SetControlId(m_values, 1253);
    // Not editable, so the operator can pick just from the values read from the database.
    m_values->setEditable(false);
    m_values->setMinimumWidth(200);
    auto* label = new QLabel(this);
    SetControlId(label, 1254);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_values);
    layout->addLayout(
        OkCancel(this, MakeButton(1, LoadStringById(39742), true), MakeButton(2, LoadStringById(39706))));
}

bool CStudentInfoSelectInfoDlg::OnInitDialog() {
    // The criterion's name is placed between two string fragments, here and in the label, so one
    // dialog serves several criteria.
    setWindowTitle(ToQString(LoadStringById(61456) + m_criterionName + LoadStringById(61457)));
    SetDlgItemText(1254, LoadStringById(61458) + m_criterionName + LoadStringById(61459));
    std::vector<CString> values;
    // CriterionColumn translates the displayed name into the column to read. A failure is reported
    // but the dialog still opens, with whatever values were returned.
    if (const int failed = students::ReadColumnValues(m_database, m_alias,
                                                      students::CriterionColumn(m_criterionName), values))
        AfxMessageBox(failed);
    for (const CString& value : values)
        m_values->addItem(ToQString(value));
    return true;
}

void CStudentInfoSelectInfoDlg::OnOK() {
    // With no values in the box the current text is empty, so OK then returns an empty m_value.
    m_value = FromQString(m_values->currentText());
    EndDialog(IDOK);
}
