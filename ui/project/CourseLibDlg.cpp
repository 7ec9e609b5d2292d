/*
 * Lists the subjects and lets the operator add, delete, modify, export and import them without
 * touching the saved dictionaries. Edits are collected in two journals, one for subjects and one
 * for types, and CWorkingView lays the subject journal over the saved subjects wherever the
 * current state is needed. The nested dialogs work on copies of the journals, which are taken over
 * here only after IDOK. After each accepted change Fill rebuilds the grid, so the grid rows follow
 * the view again.
 */
#include "ui/project/CourseLibDlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/project/CourseModifyDlg.h"
#include "ui/project/CouserLibLeadingInDlg.h"
#include "ui/project/Dictionaries.h"
#include "ui/project/ProjectScreens.h"
#include "ui/project/SubjectWorkbook.h"

CCourseLibDlg::CCourseLibDlg(CElement* subjects, CElement* types, QWidget* parent)
    : CDialog(310, parent), m_subjects(subjects), m_types(types), m_grid(new CGridCtrl(this)) {
    setWindowTitle(ProjectText(39620));
    SetControlId(m_grid, 1470);
    SetUpListGrid(*m_grid, {{162, 40}, {163, 80}, {164, 90}, {165, 80}, {166, 90}});
    m_grid->setMinimumSize(400, 320);

    auto* buttons = new QHBoxLayout;
    QPushButton* add = MakeButton(1001, LoadStringById(39627));
    QPushButton* remove = MakeButton(1002, LoadStringById(39628));
    QPushButton* modify = MakeButton(1003, LoadStringById(39629));
    // Every language has the export and import buttons.
    QPushButton* exportButton = MakeButton(1004, LoadStringById(39630));
    QPushButton* importButton = MakeButton(1005, LoadStringById(39631));
    for (QPushButton* b : {add, remove, modify, exportButton, importButton})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39632), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addWidget(m_grid);
    root->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(modify, &QPushButton::clicked, this, [this] { OnModify(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
    connect(importButton, &QPushButton::clicked, this, [this] { OnImport(); });
}

// Each run starts with empty journals, so edits left from an earlier run are gone. They must be
// cleared before Fill, which shows the saved subjects together with whatever the journal holds.
bool CCourseLibDlg::OnInitDialog() {
    m_subjectJournal.Clear();
    m_typeJournal.Clear();
    Fill();
    return true;
}

void CCourseLibDlg::Fill() {
    CWorkingView view(m_subjects, m_subjectJournal);
    std::vector<std::vector<CString>> rows;
    for (int i = 0; i < view.Size(); ++i) {
        auto* course = view.ItemAs<CCourse>(i);
        if (!course)
            continue;
        // The number is the position in the view counted from 1, not a stored value, so it can
        // change after a deletion.
        CString number;
        number.Format("%d", i + 1);
        rows.push_back({number, course->GetName(), course->GetOtherName(), course->GetTypeName(),
                        course->GetTypeOtherName()});
    }
    FillListGrid(*m_grid, rows);
}

void CCourseLibDlg::OnAdd() {
    CCourseModifyDlg dlg(m_types, m_typeJournal, this);
    dlg.m_caption = LoadStringById(160);
    if (dlg.DoModal() != IDOK)
        return;
    // A nonzero result is the string id of the reason for refusal. The type journal is taken over
    // only once the subject was accepted.
    if (const int id = AddSubject(m_subjectJournal, dlg.m_fields)) {
        AfxMessageBox(id);
        return;
    }
    m_typeJournal = dlg.TypeJournal();
    Fill();
}

void CCourseLibDlg::OnDelete() {
    // Only the journal is passed on, so the saved subjects stay as they are until the caller uses
    // the journal.
    if (const int id = DeleteSelectedRows(m_subjectJournal, SelectedDataRows(*m_grid))) {
        AfxMessageBox(id);
        return;
    }
    Fill();
}

void CCourseLibDlg::OnModify() {
    const std::vector<int> selection = SelectedDataRows(*m_grid);
    if (selection.empty()) {
        AfxMessageBox(159);
        return;
    }
    // With several rows selected, the last one in the selection is edited.
    const int row = selection.back();
    CCourseModifyDlg dlg(m_types, m_typeJournal, this);
    dlg.m_caption = LoadStringById(161);
    {
        // The names are copied out inside this block, so neither the view nor the course pointer
        // is still in use when the dialog runs and ModifySubject changes the journal.
        CWorkingView view(m_subjects, m_subjectJournal);
        auto* course = view.ItemAs<CCourse>(row);
        if (!course)
            return;
        dlg.m_fields = {course->GetName(), course->GetOtherName(), course->GetTypeName(),
                        course->GetTypeOtherName()};
    }
    if (dlg.DoModal() != IDOK)
        return;
    if (const int id = ModifySubject(m_subjects, m_subjectJournal, row, dlg.m_fields)) {
        AfxMessageBox(id);
        return;
    }
    m_typeJournal = dlg.TypeJournal();
    Fill();
}

void CCourseLibDlg::OnExport() {
    const CString path = ChooseFile(this, true, QStringLiteral("EXCEL (*.xls)"));
    if (path.IsEmpty())
        return;
    // The export goes through the view, so the workbook holds the pending edits too, not just the
    // saved subjects.
    CWorkingView view(m_subjects, m_subjectJournal);
    CString error, written;
    if (!ExportSubjects(view.List(), path, error, &written)) {
        CString text;
        text.Format(LoadStringById(kMsgExportFailed).GetString(), error.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONERROR);
        return;
    }
    AfxMessageBox(LoadStringById(291) + written);
}

void CCourseLibDlg::OnImport() {
    // The import appends to its own copies of both journals. Cancelling therefore leaves this
    // dialog unchanged, and IDOK replaces both journals together, since new subjects may rely on
    // new types.
    CCouserLibLeadingInDlg dlg(m_subjects, m_types, m_subjectJournal, m_typeJournal, this);
    if (dlg.DoModal() != IDOK)
        return;
    m_subjectJournal = dlg.SubjectJournal();
    m_typeJournal = dlg.TypeJournal();
    Fill();
}
