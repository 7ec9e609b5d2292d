/*
 * Fills the wizard page where the user picks a subject, the pages per template and the number of
 * types, and turns those choices into journal records. OnOpenPage rebuilds the boxes from the exam
 * and the limits, then hands over to OnSubjectChange, which adopts the chosen course and fits the
 * other controls to it. The members mirror the controls and can lag behind them, so ReadControls
 * has to run before they are used. Leaving through Next, Back or Finish goes through
 * BuildTemplateJournal, which reads the controls again and passes the counts to the global
 * function of the same name.
 */
#include "ui/template/wizard/CreateTemplateInfoDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "qtafx/messagebox.h"
#include "ui/shell/MainFrame.h"
#include "ui/template/wizard/TemplateWizardModel.h"
#include "ui/template/wizard/WizardScreens.h"

CCreateTemplateInfoDlg::CCreateTemplateInfoDlg(QWidget* parent)
    : CGuideDialog(322, parent),
      m_subjects(new QComboBox(this)),
      m_pages(new QComboBox(this)),
      m_types(new QComboBox(this)),
      m_name(new QLineEdit(this)) {
    setWindowTitle(WizardText(39904));
    // Without recognition parameters the limits set in the class stay. A limit of at least 1 gives
    // both boxes an entry, which also keeps the upper bound of the clamps in OnSubjectChange from
    // falling below 0.
    if (g_pIdenParms) {
        m_maxPages = std::max(1, g_pIdenParms->max_template_page_count);
        m_maxTypes = std::max(1, g_pIdenParms->max_AB_type_count);
    }
    SetControlId(m_subjects, 1085);
    SetControlId(m_pages, 1086);
    SetControlId(m_types, 1087);
    SetControlId(m_name, 1102);
    // The names come from the exam and the subject: the box only shows them.
    m_name->setReadOnly(true);

    auto* form = new QFormLayout;
    form->addRow(WizardText(39905), m_subjects);
    form->addRow(WizardText(39906), m_name);
    form->addRow(WizardText(39907), m_pages);
    form->addRow(WizardText(39908), m_types);
    m_back = MakeButton(1099, LoadStringById(39650));
    m_back->setVisible(false);
    QPushButton* next = MakeButton(1098, LoadStringById(39649), true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(next);
    buttons->addWidget(MakeButton(1, LoadStringById(39651)));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addStretch();
    root->addLayout(buttons);
    setMinimumWidth(420);

    // The activated signal comes from a user's choice and not from setCurrentIndex, so
    // OnSubjectChange can set this box without calling itself again.
    connect(m_subjects, qOverload<int>(&QComboBox::activated), this, [this] { OnSubjectChange(); });
    connect(next, &QPushButton::clicked, this, [this] {
        BuildTemplateJournal();
        ChangePage(+1);
    });
    connect(m_back, &QPushButton::clicked, this, [this] {
        BuildTemplateJournal();
        ChangePage(-1);
    });
}

void CCreateTemplateInfoDlg::OnOpenPage() {
    m_subjects->clear();
    m_pages->clear();
    m_types->clear();
    if (!m_exam)
        return;
    m_subjectIndex = 0;
    for (int i = 0; i < m_exam->size(); ++i) {
        auto* course = dynamic_cast<CCourse*>(m_exam->item(i));
        if (!course)
            continue;
        CString line;
        line.Format("%s(%s%s)", course->GetName().GetString(), LoadStringById(61427).GetString(),
                    LoadStringById(course->GetIsHaveTemplate() == 1 ? 153 : 154).GetString());
        m_subjects->addItem(ToQString(line));
        if (course == m_course)
            m_subjectIndex = i;
    }
    for (int n = 1; n <= m_maxPages; ++n)
        m_pages->addItem(QString::number(n));
    m_types->addItem("1");
    // The row index plus one is the type count, which is how ReadControls reads it back. For n = 3
    // the row is "3(A,B,C)".
    for (int n = 2; n <= m_maxTypes; ++n) {
        QString letters;
        for (int k = 0; k < n; ++k)
            letters += (k ? "," : "") + QString(QChar('A' + k));
        m_types->addItem(QString("%1(%2)").arg(n).arg(letters));
    }
    // The index must be in the box before OnSubjectChange runs, because ReadControls overwrites
    // m_subjectIndex with what the box shows.
    m_subjects->setCurrentIndex(m_subjectIndex);
    OnSubjectChange();
}

void CCreateTemplateInfoDlg::ReadControls() {
    // An empty box has the index -1. Raising it to 0 gives subject 0 and counts of 1.
    m_subjectIndex = std::max(0, m_subjects->currentIndex());
    m_pageCount = std::max(0, m_pages->currentIndex()) + 1;
    m_typeCount = std::max(0, m_types->currentIndex()) + 1;
    m_baseName = FromQString(m_name->text());
}

void CCreateTemplateInfoDlg::OnSubjectChange() {
    ReadControls();
    if (!m_exam)
        return;
    auto* course = dynamic_cast<CCourse*>(m_exam->item(m_subjectIndex));
    if (!course)
        return;
    // Edits made against another subject do not apply to this one.
    if (course != m_course)
        m_journal.Clear();
    m_course = course;
    const bool hasTemplates = course->size() > 0;
    // The first template's page count stands for the whole course, and item(0) may be read only
    // when the course has a template.
    if (hasTemplates) {
        m_typeCount = course->size();
        m_pageCount = course->item(0)->size();
    }
    m_baseName.Format("%s_%s_%s", m_exam->GetGrade().GetString(), course->GetTypeName().GetString(),
                      course->GetName().GetString());
    m_name->setText(ToQString(m_baseName));
    m_subjects->setCurrentIndex(m_subjectIndex);
    m_pages->setCurrentIndex(hasTemplates ? std::clamp(m_pageCount - 1, 0, m_pages->count() - 1) : 0);
    m_types->setCurrentIndex(hasTemplates ? std::clamp(m_typeCount - 1, 0, m_types->count() - 1) : 0);
}

void CCreateTemplateInfoDlg::BuildTemplateJournal() {
    if (!m_course)
        return;
    // The boxes may have changed since OnSubjectChange last set the counts, so they are read again
    // here. The call below needs its "::" because this method hides the global function of the
    // same name.
    ReadControls();
    ::BuildTemplateJournal(m_exam, m_course, m_journal, m_pageCount, m_typeCount);
}

void CCreateTemplateInfoDlg::OnOK() {
    BuildTemplateJournal();
    EndDialog(IDOK);
}
