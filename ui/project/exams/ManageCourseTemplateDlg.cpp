/*
 * Shows an exam's subjects as they stand with the pending subject changes and leads to the dialogs
 * and the editor that work on them. A click stores the selected rows, and the button handlers work
 * from that stored selection. The deletion dialog and the subject page get copies of the journals,
 * which replace this dialog's own only after OK. Opening the editor sets the current subject,
 * posts a command and ends the dialog with OK.
 */
#include "ui/project/exams/ManageCourseTemplateDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "grid/GridCtrl.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/messagebox.h"
#include "ui/project/CreateExamSelectCourseDlg.h"
#include "ui/project/ProjectScreens.h"
#include "ui/project/exams/CourseTemplates.h"
#include "ui/project/exams/ManageCourseTempDeleteDlg.h"
#include "ui/shell/MainFrame.h"

CManageCourseTemplateDlg::CManageCourseTemplateDlg(CMainFrame& frame, CExamination* exam, QWidget* parent)
    : CDialog(339, parent), m_frame(frame), m_exam(exam), m_grid(new CGridCtrl(this)) {
    setWindowTitle(ProjectText(39819));
    SetControlId(m_grid, 1470);
    m_grid->setMinimumSize(470, 280);
    auto* examText = new QLineEdit(this);
    SetControlId(examText, 1148);
    examText->setReadOnly(true);
    m_delete = MakeButton(1181, LoadStringById(39822));
    m_add = MakeButton(1146, LoadStringById(39833));
    m_edit = MakeButton(1180, LoadStringById(39834));
    QPushButton* subjects = MakeButton(1147, LoadStringById(39835));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(ProjectText(39823), this));
    top->addWidget(examText, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_add, m_edit, m_delete, subjects})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39830), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39831)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(m_grid);
    root->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, [this] { OnAddTemplate(); });
    connect(m_edit, &QPushButton::clicked, this, [this] { OnEditTemplate(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDeleteTemplate(); });
    connect(subjects, &QPushButton::clicked, this, [this] { OnEditSubjects(); });
    connect(m_grid, &QTableWidget::cellClicked, this, [this] { OnGridClick(); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnGridDblClick(row); });
}

bool CManageCourseTemplateDlg::OnInitDialog() {
    if (m_exam)
        SetDlgItemText(1148, m_exam->GetGrade() + "_" + m_exam->GetName());
    // Each opening starts with nothing pending. This has to come before Fill, which shows the
    // subjects through m_subjectJournal.
    m_subjectJournal.Clear();
    m_typeJournal.Clear();
    m_dictionaryJournal.Clear();
    Fill();
    for (QPushButton* b : {m_delete, m_add, m_edit})
        b->setEnabled(false);
    return true;
}

void CManageCourseTemplateDlg::Fill() {
    // The handlers use a data row of this grid as an index into the same journal view, so the rows
    // must stay in the view's order.
    SetUpListGrid(*m_grid, {{162, 50}, {163, 134}, {165, 134}, {61217, 136}});
    CWorkingView view(m_exam, m_subjectJournal);
    std::vector<std::vector<CString>> rows;
    for (int i = 0; i < view.Size(); ++i) {
        auto* subject = view.ItemAs<CCourse>(i);
        if (!subject)
            continue;
        CString number;
        number.Format("%d", i + 1);
        rows.push_back({number, subject->GetName(), subject->GetTypeName(),
                        LoadStringById(subject->GetIsHaveTemplate() ? 153 : 154)});
    }
    FillListGrid(*m_grid, rows);
    // The stored rows may now mean other subjects. Buttons left enabled after a refill do no harm
    // to the wrong row, since OneRowSelected refuses an empty selection.
    m_selection.clear();
}

void CManageCourseTemplateDlg::OnGridClick() {
    m_selection = SelectedDataRows(*m_grid);
    if (m_selection.empty()) {
        for (QPushButton* b : {m_delete, m_add, m_edit})
            b->setEnabled(false);
        return;
    }
    m_add->setEnabled(true);
    CWorkingView view(m_exam, m_subjectJournal);
    // With several rows selected the first one decides the edit and delete buttons; the handlers
    // themselves still insist on exactly one row.
    auto* first = view.ItemAs<CCourse>(m_selection.front());
    const bool has = first && first->GetIsHaveTemplate();
    m_edit->setEnabled(has);
    m_delete->setEnabled(has);
}

void CManageCourseTemplateDlg::OnGridDblClick(int row) {
    // Header rows are ignored. Below them the fixed rows are subtracted to get the subject's
    // index: with one fixed row, grid row 3 is subject 2.
    if (row < m_grid->GetFixedRowCount())
        return;
    // OnEditTemplate and OnAddTemplate take their row from m_selection, not from the row clicked,
    // so it is renewed before either is called.
    m_selection = SelectedDataRows(*m_grid);
    CWorkingView view(m_exam, m_subjectJournal);
    auto* subject = view.ItemAs<CCourse>(row - m_grid->GetFixedRowCount());
    if (subject && subject->GetIsHaveTemplate())
        OnEditTemplate();
    else
        OnAddTemplate();
}

bool CManageCourseTemplateDlg::OneRowSelected() {
    // No row and several rows are refused alike, with the same message, so callers may use
    // m_selection.front() afterwards.
    if (m_selection.size() != 1) {
        AfxMessageBox(159);
        return false;
    }
    return true;
}

void CManageCourseTemplateDlg::OpenEditor(int row, unsigned command) {
    // The row is set both in the frame's current exam and in the caller's copy, so the two agree
    // on the current subject. Either may be null and is then passed over.
    if (m_frame.m_currentExam)
        m_frame.m_currentExam->SetCurrentCourseNum(row);
    if (m_exam)
        m_exam->SetCurrentCourseNum(row);
    AfxPostCommand(command);
    // The result is IDOK and not a cancel, because the pending journals are replayed only after
    // OK; changes made before going to the editor are therefore kept.
    EndDialog(IDOK);
}

void CManageCourseTemplateDlg::OnAddTemplate() {
    if (!OneRowSelected())
        return;
    OpenEditor(m_selection.front(), 32909);
}

void CManageCourseTemplateDlg::OnEditTemplate() {
    if (!OneRowSelected())
        return;
    const int row = m_selection.front();
    CWorkingView view(m_exam, m_subjectJournal);
    auto* subject = view.ItemAs<CCourse>(row);
    // Checked again here although the button is normally disabled for such a subject: with several
    // rows clicked or after a refill the button's state need not match the row.
    if (!subject || !subject->GetIsHaveTemplate()) {
        AfxMessageBox(191);
        return;
    }
    // A test read: the editor opens only on a folder that reads.
    std::vector<CString> names, messages;
    if (!ReadTemplateNames(subject, names, &messages)) {
        // The general text comes first, then each reason from the read on a line of its own.
        CString text = LoadStringById(61376);
        for (const CString& m : messages)
            text += "\n" + m;
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONWARNING);
        return;
    }
    OpenEditor(row, 32908);
}

void CManageCourseTemplateDlg::OnDeleteTemplate() {
    if (!OneRowSelected())
        return;
    // The dialog receives the journal by value, so its deletions reach m_subjectJournal only
    // through the assignment after OK; cancelling drops them all.
    CManageCourseTempDeleteDlg dlg(m_exam, m_selection.front(), m_subjectJournal, this);
    if (dlg.DoModal() != IDOK)
        return;
    m_subjectJournal = dlg.Journal();
    Fill();
}

void CManageCourseTemplateDlg::OnEditSubjects() {
    // The page must have the exam and all three journals before ShowPage. They come back together
    // after OK, so subject changes and the dictionary changes made along with them are kept or
    // dropped as one.
    CCreateExamSelectCourseDlg page(&m_frame.m_subjectDictionary, &m_frame.m_typeDictionary, this);
    page.m_wizardMode = 0;
    page.m_exam = m_exam;
    page.m_subjectJournal = m_subjectJournal;
    page.m_dictionaryJournal = m_dictionaryJournal;
    page.m_typeJournal = m_typeJournal;
    if (page.ShowPage() != IDOK)
        return;
    m_subjectJournal = page.m_subjectJournal;
    m_dictionaryJournal = page.m_dictionaryJournal;
    m_typeJournal = page.m_typeJournal;
    Fill();
}
