/*
 * Edits the fields of one subject and, in a panel that folds out, the list of subject types.
 * m_fields holds the subject between the caller and the controls, and m_typeJournal is a copy of
 * the caller's pending type edits, so cancelling loses both without harm to the caller. Each
 * handler that redraws first copies the typed name and alias into m_fields, because ShowFields
 * overwrites the edits from there. Type changes go into the journal, after which FillTypes
 * rebuilds the grid and the combo from the same view. OnOK gathers the fields a last time and
 * closes only when they pass the check.
 */
#include "ui/project/CourseModifyDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Dictionary.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/project/ProjectScreens.h"

// Members are initialized in the order of their declaration, not of this list. m_panel is the
// parent of the type grid, the new-type edits and the check box, so it has to stay declared before
// them.
CCourseModifyDlg::CCourseModifyDlg(CElement* types, const CPendingJournal& typeJournal, QWidget* parent)
    : CDialog(311, parent),
      m_types(types),
      m_typeJournal(typeJournal),
      m_name(new QLineEdit(this)),
      m_alias(new QLineEdit(this)),
      m_typeCombo(new QComboBox(this)),
      m_typeAlias(new QLineEdit(this)),
      m_panel(new QGroupBox(ProjectText(39622), this)),
      m_typeGrid(new CGridCtrl(m_panel)),
      m_newTypeName(new QLineEdit(m_panel)),
      m_newTypeAlias(new QLineEdit(m_panel)),
      m_containAll(new QCheckBox(ProjectText(39640), m_panel)) {
    SetControlId(m_name, 1003);
    SetControlId(m_alias, 1004);
    SetControlId(m_typeCombo, 1006);
    SetControlId(m_typeAlias, 1005);
    // The type alias belongs to the chosen type and is changed only through the type panel, never
    // typed here.
    m_typeAlias->setReadOnly(true);
    SetControlId(m_panel, 1015);
    SetControlId(m_typeGrid, 1470);
    SetControlId(m_newTypeName, 1153);
    SetControlId(m_newTypeAlias, 1154);
    SetControlId(m_containAll, 1691);
    SetUpListGrid(*m_typeGrid, {{169, 60}, {166, 60}});
    m_typeGrid->setMinimumSize(150, 180);

    auto* subject = new QGroupBox(this);
    auto* fields = new QGridLayout(subject);
    const std::pair<int, QWidget*> rows[] = {
        {39634, m_name}, {39635, m_alias}, {39636, m_typeCombo}, {39637, m_typeAlias}};
    // After the four fields row is 4. The toggle button takes row 4, the closing buttons row 5,
    // and row 6 takes up the spare height.
    int row = 0;
    for (const auto& [label, field] : rows) {
        fields->addWidget(new QLabel(ProjectText(label), subject), row, 0);
        fields->addWidget(field, row++, 1);
    }
    m_toggle = MakeButton(1002, LoadStringById(168));
    fields->addWidget(m_toggle, row++, 0, 1, 2);
    auto* closing = new QHBoxLayout;
    closing->addWidget(MakeButton(1, LoadStringById(39632), true));
    closing->addWidget(MakeButton(2, LoadStringById(39633)));
    fields->addLayout(closing, row, 0, 1, 2);
    fields->setRowStretch(row + 1, 1);

    auto* panel = new QGridLayout(m_panel);
    panel->addWidget(m_typeGrid, 0, 0, 1, 2);
    panel->addWidget(new QLabel(ProjectText(39638), m_panel), 1, 0);
    panel->addWidget(m_newTypeName, 1, 1);
    panel->addWidget(new QLabel(ProjectText(39637), m_panel), 2, 0);
    panel->addWidget(m_newTypeAlias, 2, 1);
    panel->addWidget(m_containAll, 3, 0, 1, 2);
    auto* typeButtons = new QHBoxLayout;
    QPushButton* add = MakeButton(1155, LoadStringById(39627));
    QPushButton* edit = MakeButton(1156, LoadStringById(39639));
    QPushButton* remove = MakeButton(1157, LoadStringById(39628));
    for (QPushButton* b : {add, edit, remove}) {
        // The buttons become children of the panel so that they are hidden along with it when it
        // folds.
        b->setParent(m_panel);
        typeButtons->addWidget(b);
    }
    panel->addLayout(typeButtons, 4, 0, 1, 2);

    auto* root = new QHBoxLayout(this);
    // A fixed-size layout keeps the window at its size hint, so it shrinks and grows as the panel
    // is hidden and shown.
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->addWidget(subject, 0, Qt::AlignTop);
    root->addWidget(m_panel);

    connect(m_toggle, &QPushButton::clicked, this, [this] { OnToggleTypePanel(); });
    // activated comes only from a choice by the user, so FillTypes can refill the combo and set
    // its index without running OnTypeChosen.
    connect(m_typeCombo, &QComboBox::activated, this, [this] { OnTypeChosen(); });
    connect(m_typeGrid, &QTableWidget::cellClicked, this, [this] { OnTypeGridClick(); });
    connect(add, &QPushButton::clicked, this, [this] { OnAddType(); });
    connect(edit, &QPushButton::clicked, this, [this] { OnEditType(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDeleteType(); });
}

// The caption and m_fields must be set before DoModal: they are read here, and FillTypes may
// already replace the type in m_fields.
bool CCourseModifyDlg::OnInitDialog() {
    setWindowTitle(ToQString(m_caption));
    SetFolded(true);
    FillTypes();
    return true;
}

void CCourseModifyDlg::SetFolded(bool folded) {
    m_folded = folded;
    // The window ends at the panel's left edge while it is folded.
    m_panel->setVisible(!folded);
    m_toggle->setText(ProjectText(folded ? 168 : 167));
    // Applies the new size at once instead of waiting for the next layout event.
    if (layout())
        layout()->activate();
}

void CCourseModifyDlg::OnToggleTypePanel() {
    SetFolded(!m_folded);
}

// Rebuilds both type lists and settles which type the subject has. If m_fields names no type in
// the view, the first type is chosen and written back to m_fields. For example, with types A and B
// and a subject of type B, deleting B leaves A at index 0 and the subject takes A's name and
// alias. With no types at all, m_fields keeps what it had.
void CCourseModifyDlg::FillTypes() {
    CWorkingView view(m_types, m_typeJournal);
    std::vector<std::vector<CString>> rows;
    for (int i = 0; i < view.Size(); ++i)
        rows.push_back({view.Item(i)->GetName(), view.Item(i)->GetOtherName()});
    FillListGrid(*m_typeGrid, rows);

    m_typeCombo->clear();
    for (int i = 0; i < view.Size(); ++i)
        m_typeCombo->addItem(ToQString(view.Item(i)->GetName()));
    if (view.Size() > 0) {
        const int found =
            m_fields.typeName.IsEmpty() ? -1 : m_typeCombo->findText(ToQString(m_fields.typeName));
        if (found >= 0) {
            m_typeCombo->setCurrentIndex(found);
        } else {
            m_typeCombo->setCurrentIndex(0);
            m_fields.typeName = view.Item(0)->GetName();
            m_fields.typeAlias = view.Item(0)->GetOtherName();
        }
    }
    ShowFields();
}

// Overwrites the edits from m_fields, so text typed since the last copy is lost unless the caller
// has read it first.
void CCourseModifyDlg::ShowFields() {
    m_name->setText(ToQString(m_fields.name));
    m_alias->setText(ToQString(m_fields.alias));
    m_typeAlias->setText(ToQString(m_fields.typeAlias));
}

void CCourseModifyDlg::OnTypeChosen() {
    m_fields.name = FromQString(m_name->text());
    m_fields.alias = FromQString(m_alias->text());
    CWorkingView view(m_types, m_typeJournal);
    // Combo entry i was filled from view item i, so the combo index can be used directly in the
    // view. The journal must not change without a following FillTypes, or the two drift apart.
    if (CElement* type = view.Item(m_typeCombo->currentIndex())) {
        m_fields.typeName = type->GetName();
        m_fields.typeAlias = type->GetOtherName();
    }
    ShowFields();
}

void CCourseModifyDlg::OnTypeGridClick() {
    const std::vector<int> selection = SelectedDataRows(*m_typeGrid);
    if (selection.empty())
        return;
    CWorkingView view(m_types, m_typeJournal);
    // Copies the last selected type into the edits below the grid, ready for OnEditType. The box
    // is checked only for a value of exactly 1.
    if (auto* type = view.ItemAs<CType>(selection.back())) {
        m_newTypeName->setText(ToQString(type->GetName()));
        m_newTypeAlias->setText(ToQString(type->GetOtherName()));
        m_containAll->setChecked(type->GetIsContainAll() == 1);
    }
}

void CCourseModifyDlg::ClearTypeFields() {
    m_newTypeName->clear();
    m_newTypeAlias->clear();
    m_containAll->setChecked(false);
}

void CCourseModifyDlg::OnAddType() {
    m_fields.name = FromQString(m_name->text());
    m_fields.alias = FromQString(m_alias->text());
    const CString name = FromQString(m_newTypeName->text());
    const CString alias = FromQString(m_newTypeAlias->text());
    // A nonzero result is the message id of a refusal. The typed type stays in the edits so that
    // it can be corrected.
    if (const int id = AddType(m_types, m_typeJournal, name, alias, m_containAll->isChecked() ? 1 : 0)) {
        AfxMessageBox(id);
        return;
    }
    // Naming the new type in m_fields before FillTypes makes it the subject's type, because
    // FillTypes looks that name up in the rebuilt combo.
    m_fields.typeName = name;
    m_fields.typeAlias = alias;
    ClearTypeFields();
    FillTypes();
}

void CCourseModifyDlg::OnEditType() {
    m_fields.name = FromQString(m_name->text());
    m_fields.alias = FromQString(m_alias->text());
    // The selected grid rows are the types to edit, and the edits hold the new values. They are
    // cleared only after success.
    if (const int id = EditType(m_types, m_typeJournal, SelectedDataRows(*m_typeGrid),
                                FromQString(m_newTypeName->text()), FromQString(m_newTypeAlias->text()),
                                m_containAll->isChecked() ? 1 : 0)) {
        AfxMessageBox(id);
        return;
    }
    ClearTypeFields();
    FillTypes();
}

void CCourseModifyDlg::OnDeleteType() {
    m_fields.name = FromQString(m_name->text());
    m_fields.alias = FromQString(m_alias->text());
    // If the subject's own type is among the deleted ones, the FillTypes below moves the subject
    // to the first remaining type.
    if (const int id = DeleteSelectedRows(m_typeJournal, SelectedDataRows(*m_typeGrid))) {
        AfxMessageBox(id);
        return;
    }
    ClearTypeFields();
    FillTypes();
}

void CCourseModifyDlg::OnOK() {
    m_fields.name = FromQString(m_name->text());
    m_fields.alias = FromQString(m_alias->text());
    // The name comes from the combo text and the alias from the view item at the same index, so
    // both describe one type.
    m_fields.typeName = FromQString(m_typeCombo->currentText());
    CWorkingView view(m_types, m_typeJournal);
    if (CElement* type = view.Item(m_typeCombo->currentIndex()))
        m_fields.typeAlias = type->GetOtherName();
    // On a nonzero message id the dialog stays open with the operator's input. EndDialog is
    // reached only with fields that passed.
    if (const int id = CheckSubjectFields(m_fields)) {
        AfxMessageBox(id);
        return;
    }
    EndDialog(IDOK);
}
