/*
 * Lists the templates of one subject and records which of them are to go, leaving the removal
 * itself to whoever takes the journal back. Fill builds the grid from the exam seen through the
 * journal, so rows already marked are taken into account. Each deletion is recorded by row number
 * and followed by a new Fill, because the row numbers belong to the list as last shown.
 */
#include "ui/project/exams/ManageCourseTempDeleteDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/project/ProjectScreens.h"
#include "ui/project/exams/CourseTemplates.h"

CManageCourseTempDeleteDlg::CManageCourseTempDeleteDlg(CElement* exam, int subjectIndex,
                                                       CPendingJournal journal, QWidget* parent)
    : CDialog(367, parent),
      m_exam(exam),
      m_subjectIndex(subjectIndex),
      m_journal(std::move(journal)),
      m_grid(new CGridCtrl(this)),
      m_subjectText(new QLabel(this)) {
    setWindowTitle(ProjectText(39822));
    SetControlId(m_grid, 1470);
    SetControlId(m_subjectText, 1324);
    m_grid->setMinimumSize(280, 240);
    QPushButton* remove = MakeButton(1325, LoadStringById(39826));
    QPushButton* removeAll = MakeButton(1326, LoadStringById(39836));
    auto* edits = new QHBoxLayout;
    edits->addWidget(remove);
    edits->addWidget(removeAll);
    edits->addStretch();
    edits->addWidget(MakeButton(1, LoadStringById(39830), true));
    edits->addWidget(MakeButton(2, LoadStringById(39831)));
    auto* root = new QVBoxLayout(this);
    root->addWidget(m_subjectText);
    root->addWidget(m_grid);
    root->addLayout(edits);
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(removeAll, &QPushButton::clicked, this, [this] { OnDeleteAll(); });
}

bool CManageCourseTempDeleteDlg::OnInitDialog() {
    Fill();
    return true;
}

void CManageCourseTempDeleteDlg::Fill() {
    SetUpListGrid(*m_grid, {{162, 40}, {190, 220}});
    CWorkingView view(m_exam, m_journal);
    auto* subject = view.ItemAs<CCourse>(m_subjectIndex);
    m_subjectText->setText(ProjectText(39824) + (subject ? ToQString(subject->GetName()) : QString()));
    std::vector<std::vector<CString>> rows;
    // Reset before anything is read: a missing subject, one without a template or a failed read
    // then leaves 0, and "delete all" has no rows to name.
    m_count = 0;
    if (subject && subject->GetIsHaveTemplate()) {
        std::vector<CString> names;
        if (!ReadTemplateNames(subject, names)) {
            AfxMessageBox(61376);
        } else {
            // The folder still holds templates whose deletion is only recorded, so the names read
            // pass through the journal first. Three remaining names give the numbers 1 to 3 and a
            // count of 3.
            names = PendingTemplateNames(names, m_journal, m_subjectIndex);
            for (size_t i = 0; i < names.size(); ++i) {
                CString number;
                number.Format("%d", static_cast<int>(i) + 1);
                rows.push_back({number, names[i]});
            }
            m_count = static_cast<int>(names.size());
        }
    }
    FillListGrid(*m_grid, rows);
}

void CManageCourseTempDeleteDlg::Record(const std::vector<int>& rows) {
    CWorkingView view(m_exam, m_journal);
    // The rows and m_count must describe the same list, so both are passed before Fill replaces
    // them.
    RecordTemplateDeletes(m_journal, view.ItemAs<CCourse>(m_subjectIndex), m_subjectIndex, rows, m_count);
    Fill();
}

void CManageCourseTempDeleteDlg::OnDelete() {
    const std::vector<int> rows = SelectedDataRows(*m_grid);
    if (rows.empty()) {
        AfxMessageBox(159);
        return;
    }
    Record(rows);
}

void CManageCourseTempDeleteDlg::OnDeleteAll() {
    std::vector<int> rows;
    // Rows count from 0, unlike the numbers shown: with three templates the list is 0, 1, 2.
    for (int i = 0; i < m_count; ++i)
        rows.push_back(i);
    Record(rows);
}
