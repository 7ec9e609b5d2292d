/*
 * Collects an exam's name, alias and grade, and either takes them through the basic-data step of
 * the wizard or, in modify mode, only checks them. Opening the page fills the controls from the
 * exam when there is one, and ReadControls copies them back into the public fields before any
 * check or step. Next and OK both go through Step outside modify mode, so neither leaves the page
 * while a message is outstanding. Grade edits stay in m_gradeJournal, which is replayed over the
 * saved grades each time the combo is filled.
 */
#include "ui/project/CreateExamInfoDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "afx/stringtable.h"
#include "element/Examination.h"
#include "qtafx/messagebox.h"
#include "ui/project/GradeLibDlg.h"
#include "ui/project/ProjectScreens.h"

CCreateExamInfoDlg::CCreateExamInfoDlg(CElement* grades, CElement* exams, CDatabaseFactory database,
                                       QWidget* parent)
    : CGuideDialog(313, parent),
      m_grades(grades),
      m_exams(exams),
      m_database(std::move(database)),
      m_nameEdit(new QLineEdit(this)),
      m_aliasEdit(new QLineEdit(this)),
      m_gradeCombo(new QComboBox(this)) {
    setWindowTitle(ProjectText(39624));
    SetControlId(m_nameEdit, 1016);
    SetControlId(m_aliasEdit, 1017);
    SetControlId(m_gradeCombo, 1018);
    m_nameEdit->setMinimumWidth(220);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(ProjectText(39645), this), 0, 0);
    grid->addWidget(m_nameEdit, 0, 1, 1, 2);
    grid->addWidget(new QLabel(ProjectText(39646), this), 1, 0);
    grid->addWidget(m_aliasEdit, 1, 1, 1, 2);
    grid->addWidget(new QLabel(ProjectText(39647), this), 2, 0);
    grid->addWidget(m_gradeCombo, 2, 1);
    QPushButton* gradeEdit = MakeButton(1020, LoadStringById(39648));
    grid->addWidget(gradeEdit, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_next = MakeButton(1019, LoadStringById(39649), true);
    buttons->addWidget(m_next);
    buttons->addWidget(MakeButton(1, LoadStringById(39651)));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    grid->addLayout(buttons, 3, 0, 1, 3);

    connect(gradeEdit, &QPushButton::clicked, this, [this] { OnGradeEdit(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
}

void CCreateExamInfoDlg::OnOpenPage() {
    // An exam's own values overwrite the public fields at each opening. Without an exam, whatever
    // the fields already hold is shown.
    if (m_exam) {
        m_name = m_exam->GetName();
        m_alias = m_exam->GetOtherName();
        m_grade = m_exam->GetGrade();
    }
    m_nameEdit->setText(ToQString(m_name));
    m_aliasEdit->setText(ToQString(m_alias));
    FillGrades();
    // Set here and not in the constructor, because m_modifyMode is a public field that can still
    // change after construction.
    m_next->setVisible(m_modifyMode == 0);
    // Changing an exam is not adding one.
    setWindowTitle(ProjectText(m_modifyMode ? 39994 : 39624));
}

void CCreateExamInfoDlg::FillGrades() {
    CWorkingView view(m_grades, m_gradeJournal);
    m_gradeCombo->clear();
    for (int i = 0; i < view.Size(); ++i)
        m_gradeCombo->addItem(ToQString(view.Item(i)->GetName()));
    // An empty grade skips the search and leaves found at -1.
    int found = m_grade.IsEmpty() ? -1 : m_gradeCombo->findText(ToQString(m_grade), Qt::MatchExactly);
    if (found < 0 && !m_grade.IsEmpty()) {
        // A grade the dictionary does not hold (a platform's exam) is still
        // the exam's own: shown and kept, never swapped for another.
        m_gradeCombo->insertItem(0, ToQString(m_grade));
        found = 0;
    }
    // With no grade set, the first dictionary entry is preselected, or nothing (-1) when the
    // dictionary is empty. A grade inserted above has already made found 0, so it is selected even
    // though view.Size() does not count it.
    m_gradeCombo->setCurrentIndex(found >= 0 ? found : (view.Size() > 0 ? 0 : -1));
}

void CCreateExamInfoDlg::ReadControls() {
    m_name = FromQString(m_nameEdit->text());
    m_alias = FromQString(m_aliasEdit->text());
    m_grade = FromQString(m_gradeCombo->currentText());
}

void CCreateExamInfoDlg::OnGradeEdit() {
    // FillGrades clears the combo and selects by m_grade, so the current choice must be read first
    // or it would fall back to the older value.
    ReadControls();
    CGradeLibDlg dlg(m_grades, this);
    if (dlg.DoModal() != IDOK)
        return;
    // The dialog is local, so its journal is copied out before it goes. Any other result than IDOK
    // has returned above and keeps the previous journal.
    m_gradeJournal = dlg.Journal();
    FillGrades();
}

bool CCreateExamInfoDlg::Step() {
    ReadControls();
    // Without an exam there is nothing to step, and the page stays open with no message.
    if (!m_exam)
        return false;
    const CProjectMessage message =
        StepBasicData(*m_exam, {m_name, m_alias, m_grade}, m_previousAlias, m_exams, m_database);
    if (!message.IsEmpty()) {
        AfxMessageBox(message.text.GetString());
        return false;
    }
    return true;
}

void CCreateExamInfoDlg::OnNext() {
    if (Step())
        ChangePage(+1);
}

void CCreateExamInfoDlg::OnOK() {
    // In modify mode the exam is left as it is. The caller finds the checked values in m_name,
    // m_alias and m_grade after IDOK.
    if (m_modifyMode == 1) {
        ReadControls();
        const CProjectMessage message = CheckModifiedBasicData({m_name, m_alias, m_grade});
        if (!message.IsEmpty()) {
            AfxMessageBox(message.text.GetString());
            return;
        }
        EndDialog(IDOK);
        return;
    }
    if (Step())
        EndDialog(IDOK);
}
