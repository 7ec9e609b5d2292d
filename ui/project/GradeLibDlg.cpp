/*
 * Lists the grades with their pending edits and lets the user add, delete and modify them through
 * two text fields. Each button passes the field texts or the selected rows to a function of
 * Dictionaries.h, which records the edit in m_journal or returns a message id. Show turns that
 * result into a message or a redrawn grid. Clicking a row loads its grade into the fields, ready
 * for OnModify. The caller fetches the journal after IDOK.
 */
#include "ui/project/GradeLibDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Element.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/project/Dictionaries.h"
#include "ui/project/ProjectScreens.h"

CGradeLibDlg::CGradeLibDlg(CElement* grades, QWidget* parent)
    : CDialog(316, parent),
      m_grades(grades),
      m_grid(new CGridCtrl(this)),
      m_name(new QLineEdit(this)),
      m_alias(new QLineEdit(this)) {
    setWindowTitle(ProjectText(39621));
    SetControlId(m_grid, 1474);
    SetControlId(m_name, 1144);
    SetControlId(m_alias, 1143);
    SetUpListGrid(*m_grid, {{162, 35}, {178, 95}, {179, 95}});
    m_grid->setMinimumSize(250, 260);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(ProjectText(39641), this), 0, 0);
    fields->addWidget(m_name, 0, 1);
    fields->addWidget(new QLabel(ProjectText(39642), this), 1, 0);
    fields->addWidget(m_alias, 1, 1);
    auto* edits = new QHBoxLayout;
    QPushButton* add = MakeButton(1045, LoadStringById(39627));
    QPushButton* remove = MakeButton(1043, LoadStringById(39628));
    QPushButton* modify = MakeButton(1044, LoadStringById(39629));
    for (QPushButton* b : {add, remove, modify})
        edits->addWidget(b);
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    // Buttons 1 and 2 carry the standard IDOK and IDCANCEL ids and get no connect below, unlike
    // the three edit buttons.
    closing->addWidget(MakeButton(1, LoadStringById(39632), true));
    closing->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addWidget(m_grid);
    root->addLayout(fields);
    root->addLayout(edits);
    root->addLayout(closing);

    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(modify, &QPushButton::clicked, this, [this] { OnModify(); });
    connect(m_grid, &QTableWidget::cellClicked, this, [this] { OnGridClick(); });
}

bool CGradeLibDlg::OnInitDialog() {
    // Each opening starts with no pending edits. Clearing has to come before Fill, or the grid
    // would show edits that the journal no longer holds.
    m_journal.Clear();
    Fill();
    return true;
}

// Every item of the view gives one row, so a data row of the grid is also the position in the
// replayed list. Deleting, modifying and clicking rely on this. The first column is that position
// counted from 1 and is renumbered after each edit.
void CGradeLibDlg::Fill() {
    CWorkingView view(m_grades, m_journal);
    std::vector<std::vector<CString>> rows;
    for (int i = 0; i < view.Size(); ++i) {
        CString number;
        number.Format("%d", i + 1);
        rows.push_back({number, view.Item(i)->GetName(), view.Item(i)->GetOtherName()});
    }
    FillListGrid(*m_grid, rows);
}

// Takes the result of an edit. On a nonzero id the grid is not refilled, because a refused edit
// has changed nothing; 0 redraws it from the journal.
void CGradeLibDlg::Show(int messageId) {
    if (messageId != 0)
        AfxMessageBox(messageId);
    else
        Fill();
}

void CGradeLibDlg::OnAdd() {
    Show(AddGrade(m_journal, FromQString(m_name->text()), FromQString(m_alias->text())));
}

void CGradeLibDlg::OnDelete() {
    // The row numbers are read before the journal changes, and they refer to the list as currently
    // shown. With nothing selected this ends in message 159.
    Show(DeleteSelectedRows(m_journal, SelectedDataRows(*m_grid)));
}

void CGradeLibDlg::OnModify() {
    // ModifyGrade replaces the last row of the selection, the same one OnGridClick loads into the
    // fields. Both must keep choosing the same row, or the texts of one grade would be written
    // over another.
    Show(ModifyGrade(m_journal, SelectedDataRows(*m_grid), FromQString(m_name->text()),
                     FromQString(m_alias->text())));
}

void CGradeLibDlg::OnGridClick() {
    const std::vector<int> selection = SelectedDataRows(*m_grid);
    if (selection.empty())
        return;
    // Reads through the journal, so a grade added or changed in this opening loads with its
    // pending texts.
    CWorkingView view(m_grades, m_journal);
    if (CElement* grade = view.Item(selection.back())) {
        m_name->setText(ToQString(grade->GetName()));
        m_alias->setText(ToQString(grade->GetOtherName()));
    }
}
