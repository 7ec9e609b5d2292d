/*
 * Links a region panel to the editor and supplies the helpers that build and load its form. Attach
 * stores the state, canvas and toolbar; from then on UpdateFromState hands the state to the
 * derived panel's Refresh, which fills the controls. Derived constructors lay out rows with Group
 * and the Add helpers, then load them through Fill, SetIndex and SetChecked. DefaultBlockName
 * turns the pending settings into a caption, so those must be written before it is called.
 */
#include "ui/template/window/PropertyPanel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Lump.h"
#include "qtafx/dialog.h"
#include "ui/template/LumpCaption.h"
#include "ui/template/window/ImageView.h"

namespace {

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

}  // namespace

// Group() casts this layout back to QVBoxLayout, so the type chosen here has to stay the same.
CPropertyPanel::CPropertyPanel(int dialogId, QWidget* parent) : QWidget(parent), m_dialogId(dialogId) {
    SetControlId(this, dialogId);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Only stores the pointers. The controls keep their old contents until UpdateFromState runs.
void CPropertyPanel::Attach(CTemplateEditorState* state, CImageView* canvas, CImageControlView* toolbar) {
    m_state = state;
    m_canvas = canvas;
    m_toolbar = toolbar;
}

void CPropertyPanel::Detach() {
    m_state = nullptr;
    m_canvas = nullptr;
    m_toolbar = nullptr;
}

void CPropertyPanel::UpdateFromState() {
    if (m_state)
        Refresh(*m_state);
}

int CPropertyPanel::CurrentKind() const {
    return m_canvas ? m_canvas->Model().currentKind : 0;
}

bool CPropertyPanel::SetCurrentKind(int kind) {
    if (!m_canvas)
        return false;
    m_canvas->Model().currentKind = kind;
    return true;
}

// Describes the next region by copying the pending settings into a temporary CLump and asking for
// its caption. The result replaces pendingName, including a name typed earlier. Detached, it
// returns an empty string and stores nothing.
CString CPropertyPanel::DefaultBlockName(int kind) {
    if (!m_state)
        return CString();
    CTemplateEditorState& s = *m_state;
    CLump scratch;
    scratch.SetType(kind);
    scratch.SetItems(s.pendingStartNum, s.pendingEndNum);
    scratch.SetSelectionCount(s.pendingSelectionCount);
    scratch.SetArrayAspect(s.pendingArrayAspect);
    std::vector<int> numbers;
    int answerNo = 0;
    s.CollectItemNumbers(&numbers, &answerNo);
    scratch.SetSelectItemNos(numbers);
    scratch.SetAnswerNo(answerNo);
    scratch.SetTotalItemsCount(s.pendingTotalItemsCount);
    scratch.SetAnswerCount(s.pendingAnswerCount);
    s.pendingName = GetLumpCaption(&scratch, 0);
    return s.pendingName;
}

// The form's parent widget is the group box, which lets a caller reach the box through
// form->parentWidget().
QFormLayout* CPropertyPanel::Group(int captionId) {
    auto* box = new QGroupBox(Text(captionId), this);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    static_cast<QVBoxLayout*>(layout())->addWidget(box);
    return form;
}

QComboBox* CPropertyPanel::AddCombo(QFormLayout* form, int captionId, int id, bool editable) {
    auto* combo = new QComboBox(this);
    SetControlId(combo, id);
    combo->setEditable(editable);
    combo->setMaxVisibleItems(12);
    // Together with the minimum length of 8 this sizes the combo independently of its entries, so
    // a long region name does not widen the panel.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    form->addRow(Text(captionId), combo);
    return combo;
}

QLineEdit* CPropertyPanel::AddEdit(QFormLayout* form, int captionId, int id, bool numbersOnly) {
    auto* edit = new QLineEdit(this);
    SetControlId(edit, id);
    if (numbersOnly)
        edit->setValidator(new QIntValidator(0, 99999, edit));
    form->addRow(Text(captionId), edit);
    return edit;
}

std::vector<QRadioButton*> CPropertyPanel::AddRadios(QFormLayout* form, int captionId,
                                                     std::vector<std::pair<int, int>> idText) {
    // Qt makes radio buttons under one parent exclusive. A row widget of its own for each group
    // lets two groups in the same box keep separate choices.
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    std::vector<QRadioButton*> radios;
    for (auto [id, textId] : idText) {
        auto* radio = new QRadioButton(Text(textId), row);
        SetControlId(radio, id);
        h->addWidget(radio);
        radios.push_back(radio);
    }
    h->addStretch(1);
    if (captionId)
        form->addRow(Text(captionId), row);
    else
        form->addRow(row);
    return radios;
}

QPushButton* CPropertyPanel::AddButton(QFormLayout* form, int id, int textId) {
    auto* button = new QPushButton(Text(textId), this);
    SetControlId(button, id);
    form->addRow(button);
    return button;
}

void CPropertyPanel::Fill(QComboBox* combo, const std::vector<CString>& entries, int chosen) {
    // Signals stay blocked until return, because clear() and addItem() change the current index
    // and would otherwise reach listeners as a change.
    const QSignalBlocker block(combo);
    // clear() also wipes the edit field, so typed text is saved first. It is put back only for a
    // negative `chosen`; an index past the end, such as 4 with four entries, just selects nothing.
    const QString text = combo->isEditable() ? combo->currentText() : QString();
    combo->clear();
    for (const CString& e : entries)
        combo->addItem(ToQString(e));
    combo->setCurrentIndex(chosen >= 0 && chosen < combo->count() ? chosen : -1);
    if (combo->isEditable() && chosen < 0)
        combo->setEditText(text);
}

void CPropertyPanel::SetIndex(QComboBox* combo, int index) {
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// Emits no clicked signal, so handlers connected to clicked do not run. In a row of two or more,
// an index outside the list changes nothing, since Qt refuses to uncheck the checked button of an
// exclusive group.
void CPropertyPanel::SetChecked(const std::vector<QRadioButton*>& radios, int index) {
    for (size_t i = 0; i < radios.size(); ++i)
        radios[i]->setChecked(static_cast<int>(i) == index);
}

// Falls back to 0, the first radio, when none is checked or the list is empty.
int CPropertyPanel::CheckedIndex(const std::vector<QRadioButton*>& radios) {
    for (size_t i = 0; i < radios.size(); ++i)
        if (radios[i]->isChecked())
            return static_cast<int>(i);
    return 0;
}

void CPropertyPanel::EnableAll(const std::vector<QWidget*>& controls, bool enable) {
    for (QWidget* w : controls)
        w->setEnabled(enable);
}
