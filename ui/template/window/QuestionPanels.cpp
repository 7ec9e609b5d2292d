/*
 * Runs the two panels that describe question regions, one for choice blocks and one for written
 * answers. Refresh loads the controls from the selected region, or from the pending settings when
 * nothing is selected; the handlers write user input back to the pending settings and regenerate
 * the name. Combo indices count from 0 while question numbers count from 1. Continuing a region
 * follows a fixed order: m_front is set, RebuildFront lists the candidates, and OnFront takes over
 * the settings of the chosen one.
 */
#include "ui/template/window/QuestionPanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>

#include "afx/stringtable.h"
#include "element/Lump.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/template/window/PanelLists.h"

using namespace panel_lists;

namespace {

// Entry 0 means no front region, so candidate i appears as entry i + 1; OnFront subtracts the 1
// again.
std::vector<CString> FrontNames(const std::vector<CLump*>& candidates) {
    std::vector<CString> names{LoadStringById(61351)};
    for (CLump* c : candidates)
        names.push_back(c->GetName());
    return names;
}

// Entry 0 stands for no elective group, so three tag names give four entries with valid indices 0
// to 3.
std::vector<CString> ElectiveNames(const CTemplateEditorState& s) {
    std::vector<CString> names{LoadStringById(61351)};
    names.insert(names.end(), s.electiveTagNames.begin(), s.electiveTagNames.end());
    return names;
}

}  // namespace

// ---- choice blocks ----

CPropertyObjectiveDlg::CPropertyObjectiveDlg(QWidget* parent) : CPropertyPanel(353, parent) {
    QFormLayout* form = Group(38523);
    m_kind = AddRadios(form, 0, {{1406, 38524}, {1407, 149}});
    m_name = AddEdit(form, 38525, 1216);
    m_start = AddCombo(form, 38526, 1204);
    m_end = AddCombo(form, 38527, 1205);
    m_count = AddCombo(form, 38512, 1207);
    // Has to be editable: lineEdit(), connected below, is null for a combo that is not.
    m_labels = AddCombo(form, 38513, 1141, true);
    m_aspect = AddRadios(form, 38514, {{1404, 61273}, {1405, 61272}});
    m_elective = AddCombo(form, 38528, 1142);
    m_frontCombo = AddCombo(form, 38529, 1143);
    SetControlId(form->parentWidget(), 1182);
    Fill(m_start, QuestionTexts(), 0);
    Fill(m_end, QuestionTexts(), 0);
    // Index i means i + 1 options, up to the 26 letters. The initial m_optionIndex of 3 shows 4.
    Fill(m_count, Counting(1, 26), m_optionIndex);
    Fill(m_elective, {LoadStringById(61351)}, 0);
    Fill(m_frontCombo, {LoadStringById(61351)}, 0);
    SetChecked(m_kind, 0);
    SetChecked(m_aspect, 0);
    // The radio index doubles as the stored value. The clicked signal comes from the user and not
    // from SetChecked, so loading the panel writes nothing back.
    for (int i = 0; i < 2; ++i) {
        connect(m_kind[i], &QRadioButton::clicked, this, [this, i] {
            // The tool is switched before the name is made, because Kind() asks the canvas first.
            SetCurrentKind(i == 0 ? 609 : 610);
            UpdateName();
        });
        connect(m_aspect[i], &QRadioButton::clicked, this, [this, i] {
            if (CTemplateEditorState* s = State())
                s->pendingArrayAspect = i;
            UpdateName();
        });
    }
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (CTemplateEditorState* s = State())
            s->pendingName = FromQString(text);
    });
    connect(m_start, &QComboBox::activated, this, [this](int index) { OnStart(index); });
    connect(m_end, &QComboBox::activated, this, [this](int index) { OnEnd(index); });
    connect(m_count, &QComboBox::activated, this, [this](int index) { OnOptionCount(index); });
    // textEdited reports typing only, while activated reports a pick from the list, so both are
    // needed to catch every change of labels by the user.
    connect(m_labels->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { TakeLabels(text); });
    connect(m_labels, &QComboBox::activated, this, [this] {
        TakeLabels(m_labels->currentText());
        if (State() && State()->numberingSetByUser != 1)
            UpdateName();
    });
    connect(m_elective, &QComboBox::activated, this, [this](int index) {
        m_electiveIndex = index;
        if (CTemplateEditorState* s = State())
            s->pendingElectiveIndex = index;
        UpdateName();
    });
    connect(m_frontCombo, &QComboBox::activated, this, [this](int entry) { OnFront(entry); });
}

// The canvas's tool decides when it is a choice kind. With another tool, or no canvas (0), the
// checked radio decides.
int CPropertyObjectiveDlg::Kind() const {
    const int kind = CurrentKind();
    return kind == 609 || kind == 610 ? kind : CheckedIndex(m_kind) == 1 ? 610 : 609;
}

// DefaultBlockName has already stored the name as pending; setText emits no textEdited, so the
// handler for typed names does not run.
void CPropertyObjectiveDlg::UpdateName() {
    if (State())
        m_name->setText(ToQString(DefaultBlockName(Kind())));
}

void CPropertyObjectiveDlg::ShowNumbers() {
    SetIndex(m_start, m_startIndex);
    SetIndex(m_end, m_endIndex);
    SetIndex(m_count, m_optionIndex);
}

// Moves the block while keeping its item count, cut off at the last question. With five items,
// index 9 gives questions 10 to 14, and index 398 gives 399 to 400. The cut leaves m_itemCount at
// 5, so moving back to an earlier start restores the full length unless a front region sets
// another.
void CPropertyObjectiveDlg::OnStart(int index) {
    CTemplateEditorState* s = State();
    if (!s || index < 0)
        return;
    m_startIndex = index;
    m_endIndex = std::min(index + m_itemCount - 1, kQuestionCount - 1);
    s->pendingStartNum = m_startIndex + 1;
    s->pendingEndNum = m_endIndex + 1;
    // Tells Refresh to keep this numbering instead of placing the block after the highest item
    // number.
    s->numberingSetByUser = 1;
    ShowNumbers();
    UpdateName();
    // A block starting where another choice block starts continues it.
    CLump* found = RegionToContinue(s->CurrentTemplate(), m_startIndex + 1, {609, 610});
    s->pendingFrontLump = found;
    // Set before RebuildFront, which passes m_front on so that the region found is among the
    // candidates. OnFront then gets its entry, or 0 to drop a former front region.
    m_front = found;
    RebuildFront();
    OnFront(FrontEntry(m_candidates, m_front));
    // The user may choose a front region only where the start question has not already determined
    // one.
    m_frontCombo->setEnabled(found == nullptr);
}

void CPropertyObjectiveDlg::OnEnd(int index) {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    // An end before the start is refused, and OnStart restores the end from the unchanged
    // m_itemCount: with start index 9 and five items it goes back to 13.
    if (index < m_startIndex) {
        AfxMessageBox(61263);
        OnStart(m_startIndex);
        return;
    }
    m_endIndex = index;
    // The new length is remembered for later blocks: start index 9 and end index 11 make three
    // items.
    m_itemCount = m_endIndex - m_startIndex + 1;
    s->pendingEndNum = m_endIndex + 1;
    s->numberingSetByUser = 1;
    UpdateName();
}

void CPropertyObjectiveDlg::OnOptionCount(int index) {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    // Checked before anything changes, so a refusal only has to reset the combo. From first letter
    // E, 22 options end exactly at Z and 23 are refused.
    if (!LettersFit(index + 1, m_firstLetter)) {
        // A continued chain's letters would run past Z.
        AfxMessageBox(38500);
        SetIndex(m_count, m_optionIndex);
        return;
    }
    m_optionIndex = index;
    // Needs the new m_optionIndex, and replaces the pending labels with the first entry for that
    // count.
    RebuildLabels(true);
    s->pendingSelectionCount = index + 1;
    UpdateName();
}

// Derives the option count from the labels, so "A,B,C" selects index 2. The label list is not
// rebuilt here, as that would replace the text being typed.
void CPropertyObjectiveDlg::TakeLabels(const QString& text) {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    s->pendingAnswerString = FromQString(text);
    s->pendingSelectionCount = CountLabels(s->pendingAnswerString);
    // Keeps m_optionIndex within the combo's 26 entries. Empty text counts 0 labels and leaves the
    // combo where it was.
    if (s->pendingSelectionCount >= 1 && s->pendingSelectionCount <= 26) {
        m_optionIndex = s->pendingSelectionCount - 1;
        SetIndex(m_count, m_optionIndex);
    }
}

// Continues the chosen region by taking over its item count, its elective entry and the next
// letter of its chain. Entry 0, an entry outside the list, or a refused region leads to the last
// part, which makes the block independent again.
void CPropertyObjectiveDlg::OnFront(int entry) {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    if (entry > 0 && entry <= static_cast<int>(m_candidates.size())) {
        CLump* front = m_candidates[entry - 1];
        const char next = NextFirstLetter(front);
        // Tested before any member or pending value is touched, so a refused region leaves nothing
        // half taken over. After a chain ending in D, four options continue as E to H.
        if (LettersFit(m_optionIndex + 1, next)) {
            s->pendingFrontLump = front;
            m_front = front;
            // At least one item, so the end cannot fall before the start. With start index 9 and a
            // front region of three items the block covers questions 10 to 12.
            m_itemCount = std::max(1, front->GetItemsCount());
            m_endIndex = std::min(m_startIndex + m_itemCount - 1, kQuestionCount - 1);
            s->pendingStartNum = m_startIndex + 1;
            s->pendingEndNum = m_endIndex + 1;
            SetIndex(m_end, m_endIndex);
            // RebuildLabels reads m_firstLetter, so the letter has to be set first.
            m_firstLetter = next;
            RebuildLabels(true);
            m_electiveIndex = s->FindElectiveEntry(front->GetSelectItemNos(), front->GetAnswerNo());
            SetIndex(m_elective, m_electiveIndex);
            s->pendingElectiveIndex = m_electiveIndex;
            // Both values now follow the front region, so they are locked until the block is
            // independent again.
            m_end->setEnabled(false);
            m_elective->setEnabled(false);
            SetIndex(m_frontCombo, entry);
            return;
        }
        // The chain's letters already reach Z: no continuation.
        AfxMessageBox(38500);
    }
    // Only the letters return to their start; the item count and elective entry taken from an
    // earlier front region stay.
    m_firstLetter = 'A';
    RebuildLabels(true);
    s->pendingFrontLump = nullptr;
    m_front = nullptr;
    SetIndex(m_frontCombo, 0);
    m_end->setEnabled(true);
    m_elective->setEnabled(true);
}

// Fills the label list for the current option count and first letter. Without regionLabels the
// first entry is chosen; with them, labels not in the list are appended so that the region's own
// text can be shown. With writePending false the pending labels stay untouched, which displaying a
// selected region relies on.
CString CPropertyObjectiveDlg::RebuildLabels(bool writePending, const CString* regionLabels) {
    std::vector<CString> entries = OptionLabelEntries(m_optionIndex + 1, m_firstLetter);
    // Letters that would pass Z give no entries, for example four options from X; the list then
    // starts at A.
    if (entries.empty())
        entries = OptionLabelEntries(m_optionIndex + 1, 'A');
    const int chosen = regionLabels ? ChooseOrAppend(entries, *regionLabels) : 0;
    Fill(m_labels, entries, chosen);
    // Guards against a list that is still empty, where entry 0 does not exist.
    const CString text = chosen < static_cast<int>(entries.size()) ? entries[chosen] : CString();
    if (writePending && State())
        State()->pendingAnswerString = text;
    return text;
}

// Shows m_electiveIndex, so callers set that first. An index beyond the list leaves the combo
// without a selection.
void CPropertyObjectiveDlg::RebuildElective() {
    if (State())
        Fill(m_elective, ElectiveNames(*State()), m_electiveIndex);
}

void CPropertyObjectiveDlg::RebuildFront() {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    // The candidates and the combo are renewed together, since OnFront uses the combo entry to
    // index m_candidates. The panel does not own these regions.
    m_candidates = FrontCandidates(s->CurrentTemplate(), CurrentKind(), m_front);
    Fill(m_frontCombo, FrontNames(m_candidates), FrontEntry(m_candidates, m_front));
}

// A selected region is shown with every control disabled and the pending settings left alone.
// Otherwise the controls are enabled and the pending settings loaded, except that numbering set by
// the user keeps the panel's current indices and name.
void CPropertyObjectiveDlg::Refresh(CTemplateEditorState& s) {
    const std::vector<QWidget*> controls{m_kind[0],   m_kind[1],  m_name,      m_start,
                                         m_end,       m_count,    m_labels,    m_aspect[0],
                                         m_aspect[1], m_elective, m_frontCombo};
    CLump* lump = s.selectedLump;
    if (lump) {
        SetChecked(m_kind, lump->GetType() == 610 ? 1 : 0);
        // Four options give index 3. The clamp keeps a count of 0 or above 26 on a valid entry.
        m_optionIndex = std::clamp(lump->GetSelectionCount() - 1, 0, 25);
        m_startIndex = lump->GetStartNum() - 1;
        m_endIndex = lump->GetEndNum() - 1;
        SetChecked(m_aspect, lump->GetArrayAspect());
        m_name->setText(ToQString(lump->GetName()));
        m_electiveIndex = s.FindElectiveEntry(lump->GetSelectItemNos(), lump->GetAnswerNo());
        m_front = lump->GetFrontLump();
        EnableAll(controls, false);
    } else {
        EnableAll(controls, true);
        m_front = s.pendingFrontLump;
        if (s.numberingSetByUser != 1) {
            // A new block after the highest item number, as large as the last.
            SetChecked(m_kind, CurrentKind() == 610 ? 1 : 0);
            // The highest number in use, counted from 1, is also the index of the question after
            // it: 20 gives index 20, question 21, and five items then end at 25. At 400 the start
            // stays on the last question.
            m_startIndex = std::min(s.maxItemEndNum, kQuestionCount - 1);
            m_endIndex = std::min(m_startIndex + m_itemCount - 1, kQuestionCount - 1);
            m_optionIndex = std::clamp(s.pendingSelectionCount - 1, 0, 25);
            m_electiveIndex = s.pendingElectiveIndex;
            // The list has one entry more than there are tags, so with three tags index 4 is out
            // of date. Panel and state both fall back to no elective group.
            if (m_electiveIndex >= static_cast<int>(s.electiveTagNames.size()) + 1) {
                m_electiveIndex = 0;
                s.pendingElectiveIndex = 0;
            }
            SetChecked(m_aspect, s.pendingArrayAspect);
            // Written before the name, because DefaultBlockName reads the pending numbers. A
            // pending name that is not empty is kept.
            s.pendingStartNum = m_startIndex + 1;
            s.pendingEndNum = m_endIndex + 1;
            m_name->setText(ToQString(s.pendingName.IsEmpty() ? DefaultBlockName(Kind()) : s.pendingName));
        }
    }
    ShowNumbers();
    if (lump) {
        // Cuts the answer string to the region's own labels: "A,B,C,D,E,F" with four options gives
        // "A,B,C,D".
        const CString own = OwnLabels(lump->GetAnswerString(), lump->GetSelectionCount());
        RebuildLabels(false, &own);
    } else {
        RebuildLabels(false);
    }
    RebuildElective();
    RebuildFront();
    if (lump) {
        m_labels->setEditText(ToQString(OwnLabels(lump->GetAnswerString(), lump->GetSelectionCount())));
        return;
    }
    // Reached only with no region selected, as this writes pending labels. Without a front region
    // the letters restart at A, and four options give A,B,C,D; with one, the labels that continue
    // its chain are kept.
    if (FrontEntry(m_candidates, m_front) == 0) {
        m_firstLetter = 'A';
        RebuildLabels(true);
    }
    // Comes last because filling the list also replaces the edit text.
    m_labels->setEditText(ToQString(s.pendingAnswerString));
}

// ---- written-answer regions ----

CPropertySubjectiveDlg::CPropertySubjectiveDlg(QWidget* parent) : CPropertyPanel(354, parent) {
    QFormLayout* form = Group(38530);
    m_name = AddEdit(form, 38525, 1218);
    m_question = AddCombo(form, 38531, 1210);
    m_aspect = AddRadios(form, 38532, {{1345, 61273}, {1346, 61272}});
    m_colour = new QCheckBox(ToQString(LoadStringById(38533)), this);
    SetControlId(m_colour, 1505);
    form->addRow(m_colour);
    m_elective = AddCombo(form, 38528, 1211);
    m_frontCombo = AddCombo(form, 38529, 1212);
    Fill(m_question, QuestionTexts(), 0);
    Fill(m_elective, {LoadStringById(61351)}, 0);
    Fill(m_frontCombo, {LoadStringById(61351)}, 0);
    SetChecked(m_aspect, 0);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (CTemplateEditorState* s = State())
            s->pendingName = FromQString(text);
    });
    connect(m_question, &QComboBox::activated, this, [this](int index) { OnQuestion(index); });
    // Stores the direction without regenerating the name, unlike the choice panel.
    for (int i = 0; i < 2; ++i)
        connect(m_aspect[i], &QRadioButton::clicked, this, [this, i] {
            if (CTemplateEditorState* s = State())
                s->pendingArrayAspect = i;
        });
    connect(m_colour, &QCheckBox::clicked, this, [this](bool checked) {
        if (CTemplateEditorState* s = State())
            s->pendingIsSaveAsRGB = checked ? 1 : 0;
    });
    connect(m_elective, &QComboBox::activated, this, [this](int index) {
        m_electiveIndex = index;
        if (CTemplateEditorState* s = State())
            s->pendingElectiveIndex = index;
        UpdateName();
    });
    connect(m_frontCombo, &QComboBox::activated, this, [this](int entry) { OnFront(entry); });
}

// The kind is fixed at 611, so the name does not depend on the canvas's tool.
void CPropertySubjectiveDlg::UpdateName() {
    if (State())
        m_name->setText(ToQString(DefaultBlockName(611)));
}

// A written-answer region covers one question, so index 6 sets both start and end to 7. It then
// looks for a region to continue in the same order as the choice panel's OnStart: m_front,
// candidate list, OnFront.
void CPropertySubjectiveDlg::OnQuestion(int index) {
    CTemplateEditorState* s = State();
    if (!s || index < 0)
        return;
    m_questionIndex = index;
    s->pendingStartNum = s->pendingEndNum = index + 1;
    s->numberingSetByUser = 1;
    UpdateName();
    CLump* found = RegionToContinue(s->CurrentTemplate(), index + 1, {611});
    s->pendingFrontLump = found;
    m_front = found;
    RebuildFront();
    OnFront(FrontEntry(m_candidates, m_front));
    m_frontCombo->setEnabled(found == nullptr);
}

void CPropertySubjectiveDlg::OnFront(int entry) {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    // Entry 0 means no front region. The colour and elective settings keep their last values and
    // become editable again.
    if (entry <= 0 || entry > static_cast<int>(m_candidates.size())) {
        s->pendingFrontLump = nullptr;
        m_front = nullptr;
        SetIndex(m_frontCombo, 0);
        EnableAll({m_colour, m_elective}, true);
        return;
    }
    CLump* front = m_candidates[entry - 1];
    s->pendingFrontLump = front;
    m_front = front;
    // setChecked does not emit clicked, so the pending value has to be written separately. A
    // continuation takes its colour setting from the front region, which is why the box is locked
    // below.
    m_colour->setChecked(front->GetIsSaveAsRGB() != 0);
    s->pendingIsSaveAsRGB = front->GetIsSaveAsRGB();
    m_electiveIndex = s->FindElectiveEntry(front->GetSelectItemNos(), front->GetAnswerNo());
    SetIndex(m_elective, m_electiveIndex);
    s->pendingElectiveIndex = m_electiveIndex;
    SetIndex(m_frontCombo, entry);
    EnableAll({m_colour, m_elective}, false);
}

void CPropertySubjectiveDlg::RebuildElective() {
    if (State())
        Fill(m_elective, ElectiveNames(*State()), m_electiveIndex);
}

void CPropertySubjectiveDlg::RebuildFront() {
    if (!State())
        return;
    // Passes 611 rather than the canvas's tool, so the candidates are written-answer regions
    // whichever tool is active.
    m_candidates = FrontCandidates(State()->CurrentTemplate(), 611, m_front);
    Fill(m_frontCombo, FrontNames(m_candidates), FrontEntry(m_candidates, m_front));
}

// Works like the choice panel's Refresh, with one question instead of a range and no labels to
// rebuild.
void CPropertySubjectiveDlg::Refresh(CTemplateEditorState& s) {
    const std::vector<QWidget*> controls{m_name,   m_question, m_aspect[0], m_aspect[1],
                                         m_colour, m_elective, m_frontCombo};
    if (CLump* lump = s.selectedLump) {
        m_questionIndex = lump->GetStartNum() - 1;
        SetChecked(m_aspect, lump->GetArrayAspect());
        m_name->setText(ToQString(lump->GetName()));
        m_colour->setChecked(lump->GetIsSaveAsRGB() != 0);
        m_electiveIndex = s.FindElectiveEntry(lump->GetSelectItemNos(), lump->GetAnswerNo());
        m_front = lump->GetFrontLump();
        EnableAll(controls, false);
    } else {
        EnableAll(controls, true);
        m_front = s.pendingFrontLump;
        if (s.numberingSetByUser != 1) {
            // Proposes the question after the highest number in use: 12 gives index 12, question
            // 13, and 400 stays on the last one.
            m_questionIndex = std::min(s.maxItemEndNum, kQuestionCount - 1);
            SetChecked(m_aspect, s.pendingArrayAspect);
            m_colour->setChecked(s.pendingIsSaveAsRGB != 0);
            s.pendingStartNum = s.pendingEndNum = m_questionIndex + 1;
            m_electiveIndex = s.pendingElectiveIndex;
            // Catches an index left from a longer tag list, before the elective combo is filled
            // with it below.
            if (m_electiveIndex >= static_cast<int>(s.electiveTagNames.size()) + 1) {
                m_electiveIndex = 0;
                s.pendingElectiveIndex = 0;
            }
            m_name->setText(ToQString(s.pendingName.IsEmpty() ? DefaultBlockName(611) : s.pendingName));
        }
    }
    SetIndex(m_question, m_questionIndex);
    // Both rebuilds read members set in the branches above, so they have to follow them.
    RebuildElective();
    RebuildFront();
}
