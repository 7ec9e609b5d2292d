/*
 * Shows the subject dictionary and the exam's subjects side by side and moves entries between them
 * without changing either saved list. Both grids are drawn from a CWorkingView, a saved list with
 * its journal replayed. Adding and removing hand row positions to AddSubjects and RemoveSubjects
 * together with m_subjectJournal, after which the exam grid is filled again. The dictionary dialog
 * supplies the other two journals, and only when it closes with IDOK. The caller picks up the
 * results from the three public journals.
 */
#include "ui/project/CreateExamSelectCourseDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/project/CourseLibDlg.h"
#include "ui/project/NewExam.h"
#include "ui/project/ProjectScreens.h"

namespace {

// Builds the two columns both grids share, name and type name. Entries that are not a CCourse give
// no row.
std::vector<std::vector<CString>> SubjectRows(CWorkingView& view) {
    std::vector<std::vector<CString>> rows;
    for (int i = 0; i < view.Size(); ++i) {
        if (auto* course = view.ItemAs<CCourse>(i))
            rows.push_back({course->GetName(), course->GetTypeName()});
    }
    return rows;
}

}  // namespace

CCreateExamSelectCourseDlg::CCreateExamSelectCourseDlg(CElement* subjects, CElement* types, QWidget* parent)
    : CGuideDialog(314, parent),
      m_subjects(subjects),
      m_types(types),
      m_dictionaryGrid(new CGridCtrl(this)),
      m_examGrid(new CGridCtrl(this)) {
    setWindowTitle(ProjectText(39625));
    SetControlId(m_dictionaryGrid, 1470);
    SetControlId(m_examGrid, 1475);
    for (CGridCtrl* grid : {m_dictionaryGrid, m_examGrid}) {
        SetUpListGrid(*grid, {{163, 70}, {165, 70}});
        grid->setMinimumSize(160, 280);
    }

    auto* moves = new QVBoxLayout;
    moves->addStretch();
    // The order matters: the connect calls below address these buttons by position, made[0] for
    // ">" up to made[3] for "<<". A new entry or another order here needs the same change there.
    const std::pair<int, const char*> moveButtons[] = {{1019, ">"}, {1020, "<"}, {1171, ">>"}, {1172, "<<"}};
    std::vector<QPushButton*> made;
    for (const auto& [id, text] : moveButtons) {
        made.push_back(MakeButton(id, text));
        moves->addWidget(made.back());
    }
    QPushButton* dictionary = MakeButton(1041, LoadStringById(39620));
    moves->addSpacing(12);
    moves->addWidget(dictionary);
    moves->addStretch();

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(ProjectText(39652), this), 0, 0);
    lists->addWidget(new QLabel(ProjectText(39653), this), 0, 2);
    lists->addWidget(m_dictionaryGrid, 1, 0);
    lists->addLayout(moves, 1, 1);
    lists->addWidget(m_examGrid, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_back = MakeButton(1024, LoadStringById(39650));
    m_next = MakeButton(1023, LoadStringById(39649), true);
    m_finish = MakeButton(1, LoadStringById(39651));
    for (QPushButton* b : {m_back, m_next, m_finish})
        buttons->addWidget(b);
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(lists);
    root->addLayout(buttons);

    connect(made[0], &QPushButton::clicked, this, [this] { OnAddSelected(); });
    connect(made[1], &QPushButton::clicked, this, [this] { OnRemoveSelected(); });
    connect(made[2], &QPushButton::clicked, this, [this] { OnAddAll(); });
    connect(made[3], &QPushButton::clicked, this, [this] { OnRemoveAll(); });
    connect(dictionary, &QPushButton::clicked, this, [this] { OnSubjectDictionary(); });
    connect(m_back, &QPushButton::clicked, this, [this] { ChangePage(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { ChangePage(+1); });
}

void CCreateExamSelectCourseDlg::OnOpenPage() {
    // The journals stay across visits: going back and forth keeps the
    // subjects chosen so far.
    FillDictionary();
    FillExam();
    // Mode 0 stands alone and shows only the finishing button of these three. Any other mode shows
    // Back and Next instead. This is decided at each opening because m_wizardMode can be set after
    // construction.
    m_finish->setVisible(m_wizardMode == 0);
    m_back->setVisible(m_wizardMode != 0);
    m_next->setVisible(m_wizardMode != 0);
}

void CCreateExamSelectCourseDlg::FillDictionary() {
    CWorkingView view(m_subjects, m_dictionaryJournal);
    FillListGrid(*m_dictionaryGrid, SubjectRows(view));
}

// Needs m_exam, and reflects pending additions and removals because the journal is replayed over
// the exam's saved subjects.
void CCreateExamSelectCourseDlg::FillExam() {
    CWorkingView view(m_exam, m_subjectJournal);
    FillListGrid(*m_examGrid, SubjectRows(view));
}

void CCreateExamSelectCourseDlg::OnAddSelected() {
    // The selected grid rows serve as positions in the dictionary with its journal replayed, which
    // is why that journal goes along with the saved list. The names that come back are reported
    // one message each, and the exam grid is redrawn after the last one.
    const std::vector<CString> already = AddSubjects(m_subjects, m_dictionaryJournal, m_exam,
                                                     m_subjectJournal, SelectedDataRows(*m_dictionaryGrid));
    for (const CString& name : already)
        AfxMessageBox((name + LoadStringById(153)).GetString());
    FillExam();
}

void CCreateExamSelectCourseDlg::OnAddAll() {
    // Counted on the replayed list and not on m_subjects alone, so that pending dictionary entries
    // are included: with three saved subjects and one pending addition the rows are 0 to 3.
    CWorkingView view(m_subjects, m_dictionaryJournal);
    std::vector<int> rows;
    for (int i = 0; i < view.Size(); ++i)
        rows.push_back(i);
    // The returned names are dropped on purpose of the loop above: adding everything gives no
    // message per subject, unlike OnAddSelected.
    AddSubjects(m_subjects, m_dictionaryJournal, m_exam, m_subjectJournal, rows);
    m_dictionaryGrid->clearSelection();
    FillExam();
}

void CCreateExamSelectCourseDlg::OnRemoveSelected() {
    RemoveSubjects(m_exam, m_subjectJournal, SelectedDataRows(*m_examGrid),
                   [](CCourse&) { return AfxMessageBox(173, kAskYesNo) == IDOK; });
    FillExam();
}

void CCreateExamSelectCourseDlg::OnRemoveAll() {
    // The positions run over the exam's replayed list, so subjects added in this session but not
    // yet saved are covered too. An exam without subjects gives an empty row list.
    CWorkingView view(m_exam, m_subjectJournal);
    std::vector<int> rows;
    for (int i = 0; i < view.Size(); ++i)
        rows.push_back(i);
    RemoveSubjects(m_exam, m_subjectJournal, rows,
                   [](CCourse&) { return AfxMessageBox(173, kAskYesNo) == IDOK; });
    FillExam();
}

void CCreateExamSelectCourseDlg::OnSubjectDictionary() {
    CCourseLibDlg dlg(m_subjects, m_types, this);
    if (dlg.DoModal() != IDOK)
        return;
    // Both journals are taken together, since one dialog edits subjects and types. Leaving it
    // without IDOK keeps the earlier pair.
    m_dictionaryJournal = dlg.SubjectJournal();
    m_typeJournal = dlg.TypeJournal();
    // Only the dictionary side is redrawn, because the exam grid depends on m_exam and
    // m_subjectJournal, which have not changed.
    FillDictionary();
}
