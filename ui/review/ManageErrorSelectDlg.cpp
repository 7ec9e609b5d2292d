/*
 * Runs a two-field student search in which each edit box and the string vector behind it are kept
 * index for index, so a chosen row number is enough to find the text. Typing goes through a query
 * to Offer, which refills the box and its completer. Choosing goes through a second query to
 * FillDetails, which fills the opposite field and the detail boxes, so a choice in one field
 * replaces the other's list. OK reads the admission box's current row against its vector. The
 * constructor opens the search before it connects the handlers that query it.
 */
#include "ui/review/ManageErrorSelectDlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"

namespace {

QComboBox* MakeBox(QWidget* parent, int id, bool editable) {
    auto* box = new QComboBox(parent);
    SetControlId(box, id);
    box->setEditable(editable);
    box->setMinimumWidth(200);
    // Without NoInsert, Enter could add the typed text as a box entry with no counterpart in the
    // vector, and row numbers would no longer match.
    if (editable)
        box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// The box must already be editable, since the completer is attached to its line edit. It replaces
// the completer that an editable QComboBox installs by itself.
QCompleter* MakeCompleter(QComboBox* box, QStringListModel* model) {
    auto* completer = new QCompleter(model, box);
    // Every match is offered, not only those starting with the typed text.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    box->setCompleter(completer);
    return completer;
}

}  // namespace

CManageErrorSelectDlg::CManageErrorSelectDlg(CMySQLOperation op, const CString& alias, QWidget* parent)
    : CDialog(368, parent),
      m_search(std::move(op)),
      m_admissionBox(MakeBox(this, 1140, true)),
      m_nameBox(MakeBox(this, 1489, true)),
      m_gradeBox(MakeBox(this, 1340, false)),
      m_classBox(MakeBox(this, 1341, false)),
      m_schoolBox(MakeBox(this, 1139, false)),
      m_nameModel(new QStringListModel(this)),
      m_admissionModel(new QStringListModel(this)) {
    setWindowTitle(ToQString(LoadStringById(61457)));
    m_nameCompleter = MakeCompleter(m_nameBox, m_nameModel);
    m_admissionCompleter = MakeCompleter(m_admissionBox, m_admissionModel);
    // A failed selection is reported once the dialog shows, not from here.
    m_openFailed = !m_search.Open(alias);

    auto* fields = new QGridLayout;
    const std::pair<int, QComboBox*> rows[] = {{38305, m_nameBox},
                                               {38306, m_admissionBox},
                                               {38307, m_gradeBox},
                                               {38308, m_classBox},
                                               {38309, m_schoolBox}};
    int r = 0;
    for (const auto& [label, box] : rows) {
        fields->addWidget(new QLabel(ToQString(LoadStringById(label)), this), r, 0);
        fields->addWidget(box, r++, 1);
    }
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    closing->addWidget(MakeButton(1, LoadStringById(39001), true));
    closing->addWidget(MakeButton(2, LoadStringById(39002)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(fields);
    root->addLayout(closing);

    // textEdited fires for the user's typing only. Offer can therefore put the text back with
    // setEditText without starting another search, which textChanged would do.
    connect(m_nameBox->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& t) { OnNameEdited(t); });
    connect(m_admissionBox->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& t) { OnAdmissionEdited(t); });
    connect(m_nameBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnNameChosen(i); });
    connect(m_admissionBox, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { OnAdmissionChosen(i); });
    // A match picked from the completer chooses that entry of the list.
    connect(m_nameCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& i) {
                // The completer does not filter, so its popup row is also the row in the box and
                // in m_names. setCurrentIndex emits no activated signal, hence the direct call to
                // the handler.
                m_nameBox->setCurrentIndex(i.row());
                OnNameChosen(i.row());
            });
    connect(m_admissionCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& i) {
                m_admissionBox->setCurrentIndex(i.row());
                OnAdmissionChosen(i.row());
            });
}

// Setting the text from code emits no textEdited, so the search for a preset admission number is
// started by hand.
bool CManageErrorSelectDlg::OnInitDialog() {
    if (!m_admission.IsEmpty()) {
        m_admissionBox->setEditText(ToQString(m_admission));
        OnAdmissionEdited(ToQString(m_admission));
    }
    return true;
}

void CManageErrorSelectDlg::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    if (m_openFailed && !m_failureShown) {
        m_failureShown = true;
        // The zero timer lets the show event finish before the modal message box opens.
        // m_failureShown keeps a later hide and show from repeating the message.
        QTimer::singleShot(0, this, [] { AfxMessageBox(105); });
    }
}

void CManageErrorSelectDlg::Offer(QComboBox* box, QCompleter* completer, QStringListModel* model,
                                  const QString& typed, const std::vector<CString>& items) {
    QStringList list;
    for (const CString& s : items)
        list << ToQString(s);
    // Clearing the box and setting the index to -1 both wipe the edit text, so the typed text and
    // the cursor go back last. The -1 also undoes the selection of row 0 that filling an empty box
    // makes, so a mere match does not count as chosen.
    box->blockSignals(true);
    box->clear();
    box->addItems(list);
    box->setCurrentIndex(-1);
    box->setEditText(typed);
    box->lineEdit()->setCursorPosition(static_cast<int>(typed.size()));
    box->blockSignals(false);
    model->setStringList(list);
    if (list.isEmpty()) {
        completer->popup()->hide();
        return;
    }
    unsetCursor();
    // A box that is not visible yet gets its entries but no popup.
    if (box->isVisible())
        completer->complete();
}

void CManageErrorSelectDlg::OnNameEdited(const QString& text) {
    m_names.clear();
    std::vector<CString> found;
    const CString typed = FromQString(text);
    if (!typed.IsEmpty() && m_search.FindNames(typed, found)) {
        // The typed text takes index 0 and the matches follow: typing "Li" with matches "Lina" and
        // "Oli" gives "Li", "Lina", "Oli", so row 2 is "Oli".
        m_names.push_back(typed);
        m_names.insert(m_names.end(), found.begin(), found.end());
    }
    Offer(m_nameBox, m_nameCompleter, m_nameModel, text, m_names);
}

void CManageErrorSelectDlg::OnAdmissionEdited(const QString& text) {
    const CString typed = FromQString(text);
    std::vector<CString> found;
    if (!typed.IsEmpty()) {
        m_admissions.clear();
        if (m_search.FindAdmissions(typed, found)) {
            m_admissions.push_back(typed);
            m_admissions.insert(m_admissions.end(), found.begin(), found.end());
        }
    }
    // For empty text m_admissions keeps its old entries, but the box and the model are emptied, so
    // no row is left that could index them.
    Offer(m_admissionBox, m_admissionCompleter, m_admissionModel, text,
          typed.IsEmpty() ? std::vector<CString>() : m_admissions);
}

// Row n of the four refilled boxes belongs to the same student, rows[n]. The box the choice was
// made in and its vector stay untouched, so another of its entries can still be chosen by index.
void CManageErrorSelectDlg::FillDetails(const std::vector<CStudentMatch>& rows, bool byName) {
    QComboBox* other = byName ? m_admissionBox : m_nameBox;
    std::vector<CString>& otherList = byName ? m_admissions : m_names;
    for (QComboBox* box : {other, m_gradeBox, m_classBox, m_schoolBox}) {
        box->blockSignals(true);
        box->clear();
    }
    otherList.clear();
    m_grades.clear();
    m_classes.clear();
    m_schools.clear();
    for (const CStudentMatch& m : rows) {
        otherList.push_back(byName ? m.admission : m.name);
        m_grades.push_back(m.grade);
        m_classes.push_back(m.cls);
        m_schools.push_back(m.school);
        other->addItem(ToQString(otherList.back()));
        m_gradeBox->addItem(ToQString(m.grade));
        m_classBox->addItem(ToQString(m.cls));
        m_schoolBox->addItem(ToQString(m.school));
    }
    // The four boxes get one entry per row, so the grade box's count stands for them all. The
    // first student is preselected; with no rows the index is -1 and the boxes stay empty.
    const int first = m_gradeBox->count() > 0 ? 0 : -1;
    for (QComboBox* box : {other, m_gradeBox, m_classBox, m_schoolBox}) {
        box->setCurrentIndex(first);
        box->blockSignals(false);
    }
}

void CManageErrorSelectDlg::OnNameChosen(int index) {
    if (index < 0 || index >= static_cast<int>(m_names.size()))
        return;
    std::vector<CStudentMatch> rows;
    // The query reads m_names before FillDetails runs, and FillDetails with byName true clears
    // m_admissions, not m_names.
    m_search.StudentsByName(m_names[static_cast<size_t>(index)], rows);
    FillDetails(rows, true);
}

void CManageErrorSelectDlg::OnAdmissionChosen(int index) {
    if (index < 0 || index >= static_cast<int>(m_admissions.size()))
        return;
    std::vector<CStudentMatch> rows;
    m_search.StudentsByAdmission(m_admissions[static_cast<size_t>(index)], rows);
    FillDetails(rows, false);
}

// After a name with two students is chosen, row 0 is current and OK returns the first one's
// admission number unless the other row is picked. With no current row the result is empty, which
// also overwrites a preset number.
void CManageErrorSelectDlg::OnOK() {
    const int i = m_admissionBox->currentIndex();
    m_admission = i >= 0 && i < static_cast<int>(m_admissions.size()) ? m_admissions[static_cast<size_t>(i)]
                                                                      : CString();
    EndDialog(1);
}
