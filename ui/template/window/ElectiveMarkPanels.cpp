/*
 * Runs two property panels, one for elective tags and one for score marks. The handlers keep
 * zero-based indexes and counts in members and write the matching values to the pending settings
 * in the shared editor state. Refresh goes the other way: it shows a selected region with its
 * controls disabled, or else the pending settings, and suggests the numbers after maxItemEndNum
 * unless numberingSetByUser is 1. The handlers are tied to Qt signals that fire on user action, so
 * filling a control from code does not run them.
 */
#include "ui/template/window/ElectiveMarkPanels.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>

#include "afx/stringtable.h"
#include "element/Lump.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/shell/services/NumberText.h"
#include "ui/template/window/PanelLists.h"

using namespace panel_lists;

namespace {

std::vector<CString> FrontNames(const std::vector<CLump*>& candidates) {
    // Entry 0 stands for no front region, so candidate k sits at entry k + 1, and OnFront
    // subtracts one again.
    std::vector<CString> names{LoadStringById(61351)};
    for (CLump* c : candidates)
        names.push_back(c->GetName());
    return names;
}

}  // namespace

// ---- elective tags ----

CPropertySelectDlg::CPropertySelectDlg(QWidget* parent) : CPropertyPanel(355, parent) {
    QFormLayout* form = Group(38534);
    m_name = AddEdit(form, 38525, 1217);
    m_start = AddCombo(form, 38526, 1208);
    m_end = AddCombo(form, 38527, 1209);
    m_aspect = AddRadios(form, 38535, {{1408, 61273}, {1409, 61272}});
    m_total = AddEdit(form, 38536, 1218, true);
    m_answers = AddCombo(form, 38537, 1484);
    m_default = AddCombo(form, 38538, 1485);
    m_blocks = AddCombo(form, 38539, 1139);
    m_frontCombo = AddCombo(form, 38529, 1140);
    Fill(m_start, QuestionTexts(), 0);
    Fill(m_end, QuestionTexts(), 0);
    Fill(m_frontCombo, {LoadStringById(61351)}, 0);
    SetChecked(m_aspect, 1);
    RebuildLists();
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (CTemplateEditorState* s = State())
            s->pendingName = FromQString(text);
    });
    connect(m_start, &QComboBox::activated, this, [this](int index) { OnStart(index); });
    connect(m_end, &QComboBox::activated, this, [this](int index) { OnEnd(index); });
    for (int i = 0; i < 2; ++i)
        connect(m_aspect[i], &QRadioButton::clicked, this, [this, i] {
            // Here "豎向" is stored as 1 and "橫向" as 0.
            if (CTemplateEditorState* s = State())
                s->pendingArrayAspect = i == 0 ? 1 : 0;
            UpdateName(CurrentKind());
        });
    connect(m_total, &QLineEdit::textEdited, this, [this](const QString& text) { OnTotal(text); });
    connect(m_answers, &QComboBox::activated, this, [this](int index) { OnAnswerCount(index); });
    connect(m_default, &QComboBox::activated, this, [this](int index) { OnDefault(index); });
    // The number of regions can be set apart from the number of answers; a later OnAnswerCount
    // makes them equal again.
    connect(m_blocks, &QComboBox::activated, this, [this] {
        m_blockCount = NumberOrZero(FromQString(m_blocks->currentText()));
        if (CTemplateEditorState* s = State())
            s->pendingSelectRegionCount = m_blockCount;
    });
    connect(m_frontCombo, &QComboBox::activated, this, [this](int entry) { OnFront(entry); });
}

void CPropertySelectDlg::UpdateName(int kind) {
    if (State())
        m_name->setText(ToQString(DefaultBlockName(kind)));
}

void CPropertySelectDlg::OnStart(int index) {
    CTemplateEditorState* s = State();
    if (!s || index < 0)
        return;
    m_startIndex = index;
    // The item count is kept when the start moves: with 5 items, index 9 gives end index 13, so
    // questions 10 to 14. Near the end of the list the end index stops at the last question.
    m_endIndex = std::min(index + m_itemCount - 1, kQuestionCount - 1);
    s->pendingStartNum = m_startIndex + 1;
    s->pendingEndNum = m_endIndex + 1;
    SetIndex(m_start, m_startIndex);
    SetIndex(m_end, m_endIndex);
    // From here on Refresh keeps these numbers instead of suggesting new ones after maxItemEndNum.
    s->numberingSetByUser = 1;
    SetIndex(m_answers, m_answerCount - 1);
    // Without a front region the tag starts its own group, so the total follows its item count.
    // With one, the total was taken from that region and has to stay.
    if (!m_front) {
        m_totalCount = m_itemCount;
        s->pendingTotalItemsCount = m_totalCount;
        m_total->setText(QString::number(m_totalCount));
    }
    UpdateName(CurrentKind());
}

void CPropertySelectDlg::OnEnd(int index) {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    if (index < m_startIndex) {
        // A tag of no or fewer than no questions is never saved.
        AfxMessageBox(61263);
        // Calling OnStart with the unchanged start puts both lists back, using the item count from
        // before. An end equal to the start is accepted and means one question.
        OnStart(m_startIndex);
        return;
    }
    m_endIndex = index;
    s->pendingEndNum = m_endIndex + 1;
    // Both ends are included: indexes 4 to 7 are questions 5 to 8, so 4 items.
    m_itemCount = m_endIndex - m_startIndex + 1;
    if (!m_front) {
        m_totalCount = m_itemCount;
        s->pendingTotalItemsCount = m_totalCount;
        m_total->setText(QString::number(m_totalCount));
        RebuildLists();
    }
    s->numberingSetByUser = 1;
    UpdateName(CurrentKind());
}

void CPropertySelectDlg::OnTotal(const QString& text) {
    CTemplateEditorState* s = State();
    // An emptied box is no total yet: the user is still typing.
    if (!s || text.isEmpty())
        return;
    m_totalCount = text.toInt();
    // The total may exceed this tag's own items, since further tags can be chained to it, but it
    // may not fall below them.
    if (m_totalCount < m_itemCount) {
        AfxMessageBox(255);
        m_totalCount = m_itemCount;
        m_total->setText(QString::number(m_totalCount));
    }
    s->pendingTotalItemsCount = m_totalCount;
    UpdateName(612);
    RebuildLists();
}

void CPropertySelectDlg::OnAnswerCount(int index) {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    const int answers = index + 1;
    // Tested before a member changes, so a refusal can put the list back to the old m_answerCount.
    const int value = FirstChoiceDefault(answers);
    if (value < 0) {
        // The default choice keeps item numbers as digits: ten or more do not fit.
        AfxMessageBox(38501);
        SetIndex(m_answers, m_answerCount - 1);
        return;
    }
    m_answerCount = answers;
    s->pendingAnswerCount = s->pendingSelectRegionCount = answers;
    m_blockCount = answers;
    m_defaultValue = value;
    s->pendingDefaultValue = value;
    UpdateName(612);
    RebuildLists();
}

void CPropertySelectDlg::OnDefault(int index) {
    CTemplateEditorState* s = State();
    if (!s || index < 0)
        return;
    // The chosen text is packed into one number in a form that depends on the answer count. On a
    // negative result m_defaultValue still holds the old choice, which RebuildLists then selects
    // again.
    const int value = PackDefaultValue(FromQString(m_default->itemText(index)), m_answerCount);
    if (value < 0) {
        AfxMessageBox(38501);
        RebuildLists();
        return;
    }
    m_defaultValue = value;
    s->pendingDefaultValue = value;
}

void CPropertySelectDlg::OnFront(int entry) {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    // Entry 0 means no front region. The counts copied from an earlier front region stay in place
    // but can be edited again.
    if (entry <= 0 || entry > static_cast<int>(m_candidates.size())) {
        s->pendingFrontLump = nullptr;
        m_front = nullptr;
        LockGroup(false);
        return;
    }
    CLump* front = m_candidates[entry - 1];
    s->pendingFrontLump = front;
    m_front = front;
    // Tags in one chain share one group, so the total, answers, default and region count are
    // copied from the front region to both the panel and the pending settings. LockGroup then
    // keeps the user from making them differ.
    m_totalCount = front->GetTotalItemsCount();
    m_answerCount = front->GetAnswerCount();
    m_defaultValue = front->GetDefaultValue();
    m_blockCount = front->GetSelectRegionCount();
    s->pendingTotalItemsCount = m_totalCount;
    s->pendingAnswerCount = m_answerCount;
    s->pendingDefaultValue = m_defaultValue;
    s->pendingSelectRegionCount = m_blockCount;
    m_total->setText(QString::number(m_totalCount));
    RebuildLists();
    LockGroup(true);
}

void CPropertySelectDlg::LockGroup(bool locked) {
    m_total->setReadOnly(locked);
    EnableAll({m_answers, m_default, m_blocks}, !locked);
}

void CPropertySelectDlg::RebuildLists() {
    // The answer list is built from the total, and the other two from the total and the answer
    // count, so the members must be set before this call. It only fills lists and writes nothing
    // to the editor state.
    Fill(m_answers, AnswerCountEntries(m_totalCount), m_answerCount - 1);
    const std::vector<CString> defaults = DefaultValueEntries(m_totalCount, m_answerCount);
    Fill(m_default, defaults, DefaultValueEntry(defaults, m_defaultValue, m_answerCount));
    const CBlockCounts blocks = BlockCountEntries(m_answerCount, m_totalCount, m_blockCount);
    Fill(m_blocks, blocks.entries, blocks.chosen);
}

void CPropertySelectDlg::RebuildFront() {
    if (!State())
        return;
    // OnFront finds a region by its position in m_candidates, so the vector and the combo entries
    // must be replaced together.
    m_candidates = ElectiveFrontCandidates(State()->electiveTagLumps, m_front);
    Fill(m_frontCombo, FrontNames(m_candidates), FrontEntry(m_candidates, m_front));
}

void CPropertySelectDlg::Refresh(CTemplateEditorState& s) {
    const std::vector<QWidget*> controls{m_name,  m_start,   m_end,     m_aspect[0], m_aspect[1],
                                         m_total, m_answers, m_default, m_blocks,    m_frontCombo};
    // A saved region is shown from its own values, and the pending settings stay as they are.
    // Regions count questions from 1, the lists from 0.
    if (CLump* lump = s.selectedLump) {
        m_startIndex = lump->GetStartNum() - 1;
        m_endIndex = lump->GetEndNum() - 1;
        SetChecked(m_aspect, lump->GetArrayAspect() == 1 ? 0 : 1);
        m_name->setText(ToQString(lump->GetName()));
        m_totalCount = lump->GetTotalItemsCount();
        m_answerCount = lump->GetAnswerCount();
        m_blockCount = lump->GetSelectRegionCount();
        m_defaultValue = lump->GetDefaultValue();
        m_front = lump->GetFrontLump();
        EnableAll(controls, false);
    } else {
        EnableAll(controls, true);
        // LockGroup may have left this box read-only, which in Qt is a state apart from being
        // enabled.
        m_total->setReadOnly(false);
        m_front = s.pendingFrontLump;
        if (s.numberingSetByUser != 1) {
            // With maxItemEndNum 8 and 5 items the indexes become 8 and 12, and the pending
            // numbers 9 to 13. Writing them back below makes an untouched panel save the numbers
            // it shows.
            m_startIndex = std::min(s.maxItemEndNum, kQuestionCount - 1);
            m_endIndex = std::min(m_startIndex + m_itemCount - 1, kQuestionCount - 1);
            m_answerCount = s.pendingAnswerCount;
            m_defaultValue = s.pendingDefaultValue;
            m_blockCount = s.pendingSelectRegionCount;
            if (!m_front) {
                // The total shown is the one saved.
                m_totalCount = m_itemCount;
                s.pendingTotalItemsCount = m_totalCount;
            }
            s.pendingStartNum = m_startIndex + 1;
            s.pendingEndNum = m_endIndex + 1;
            SetChecked(m_aspect, s.pendingArrayAspect == 1 ? 0 : 1);
            m_name->setText(
                ToQString(s.pendingName.IsEmpty() ? DefaultBlockName(CurrentKind()) : s.pendingName));
        }
        // This has to follow EnableAll, which would otherwise free the settings that belong to the
        // front region.
        if (m_front)
            LockGroup(true);
    }
    m_total->setText(QString::number(m_totalCount));
    RebuildLists();
    RebuildFront();
    SetIndex(m_start, m_startIndex);
    SetIndex(m_end, m_endIndex);
}

// ---- score marks ----

CPropertyMarkDlg::CPropertyMarkDlg(QWidget* parent) : CPropertyPanel(389, parent) {
    QFormLayout* form = Group(108);
    m_mode = AddRadios(form, 0, {{1465, 61269}, {1692, 38540}, {1467, 38541}});
    m_name = AddEdit(form, 38542, 1468);
    m_question = AddCombo(form, 38543, 1460);
    m_digits = AddCombo(form, 38544, 1459);
    m_labels = AddCombo(form, 38513, 1461, true);
    m_aspect = AddCombo(form, 38535, 1216);
    m_continuity = AddRadios(form, 0, {{1457, 38545}, {1458, 38546}});
    m_lower = AddEdit(form, 38547, 1539, true);
    m_upper = AddEdit(form, 38548, 1540, true);
    m_frontCombo = AddCombo(form, 38529, 1470);
    m_elective = AddCombo(form, 38528, 1469);
    SetChecked(m_mode, 0);
    SetChecked(m_continuity, 0);
    Fill(m_frontCombo, {LoadStringById(61351)}, 0);
    Fill(m_elective, {LoadStringById(61351)}, 0);
    FillModeLists();
    ApplyModeControls();
    for (int i = 0; i < 3; ++i)
        connect(m_mode[i], &QRadioButton::clicked, this, [this, i] { OnMode(i); });
    for (int i = 0; i < 2; ++i)
        connect(m_continuity[i], &QRadioButton::clicked, this, [this, i] {
            if (CTemplateEditorState* s = State())
                s->pendingIsContinuity = i;
        });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (CTemplateEditorState* s = State())
            s->pendingName = FromQString(text);
    });
    connect(m_question, &QComboBox::activated, this, [this](int index) {
        CTemplateEditorState* s = State();
        if (!s)
            return;
        m_questionIndex = index;
        // A score mark covers a single question, so start and end get the same number: index 6
        // means question 7.
        s->pendingStartNum = s->pendingEndNum = index + 1;
        s->numberingSetByUser = 1;
        UpdateName();
        WriteScoreLabels();
    });
    connect(m_digits, &QComboBox::activated, this, [this](int index) {
        CTemplateEditorState* s = State();
        if (!s)
            return;
        m_digitsIndex = index;
        s->pendingSelectionCount = index + 1;
        UpdateName();
        WriteScoreLabels();
    });
    // The index is stored as it is, so in modes 0 and 2 the text 61273 means 0, while the tag
    // panel stores 1 for its button with that text.
    connect(m_aspect, &QComboBox::activated, this, [this](int index) {
        m_aspectIndex = index;
        if (CTemplateEditorState* s = State())
            s->pendingArrayAspect = index;
        UpdateName();
    });
    connect(m_lower, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (CTemplateEditorState* s = State())
            s->pendingLowerLimit = text.toInt();
    });
    connect(m_upper, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (CTemplateEditorState* s = State())
            s->pendingUpperLimit = text.toInt();
    });
    // Typing reaches TakeLabels through the line edit and a picked entry through textActivated.
    // The setEditText call in WriteScoreLabels fires neither.
    connect(m_labels->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { TakeLabels(text); });
    connect(m_labels, &QComboBox::textActivated, this, [this](const QString& text) { TakeLabels(text); });
    connect(m_frontCombo, &QComboBox::activated, this, [this](int entry) { OnFront(entry); });
    // Index 0 is the empty choice, which fits the 1-based entries that CollectItemNumbers and
    // FindElectiveEntry work with.
    connect(m_elective, &QComboBox::activated, this, [this](int index) {
        m_electiveIndex = index;
        if (CTemplateEditorState* s = State())
            s->pendingElectiveIndex = index;
    });
}

void CPropertyMarkDlg::UpdateName() {
    if (State())
        m_name->setText(ToQString(DefaultBlockName(KindOfMode(m_modeIndex))));
}

void CPropertyMarkDlg::OnMode(int mode) {
    // Set first, because the name, the lists and the enabled controls below are worked out from
    // m_modeIndex.
    m_modeIndex = mode;
    SetChecked(m_mode, mode);
    SetCurrentKind(KindOfMode(mode));
    if (CTemplateEditorState* s = State())
        s->pendingAnswerString = "";
    UpdateName();
    FillModeLists();
    ApplyModeControls();
    if (mode == 1)
        WriteScoreLabels();
}

void CPropertyMarkDlg::FillModeLists() {
    Fill(m_question, QuestionTexts(), m_questionIndex);
    Fill(m_digits, Counting(1, 30), m_digitsIndex);
    if (m_modeIndex == 1)
        Fill(m_aspect,
             {LoadStringById(61282), LoadStringById(61283), LoadStringById(61284), LoadStringById(61285)},
             m_aspectIndex);
    else
        Fill(m_aspect, {LoadStringById(61273), LoadStringById(61272)}, m_aspectIndex);
}

void CPropertyMarkDlg::ApplyModeControls() {
    // Mode 0 works with limits and an elective entry, the others with labels and a front region.
    // Refresh leaves the labels, limits and front list out of its own enabling and relies on this
    // call for them.
    const bool figure8 = m_modeIndex == 0;
    EnableAll({m_elective, m_lower, m_upper}, figure8);
    EnableAll({m_labels, m_frontCombo}, !figure8);
}

void CPropertyMarkDlg::WriteScoreLabels() {
    if (m_modeIndex == 0)
        return;
    const CString labels = ScoreLabels(m_digitsIndex + 1);
    m_labels->setEditText(ToQString(labels));
    if (CTemplateEditorState* s = State())
        s->pendingAnswerString = labels;
}

void CPropertyMarkDlg::TakeLabels(const QString& text) {
    if (CTemplateEditorState* s = State()) {
        s->pendingAnswerString = FromQString(text);
        // Labels entered by hand decide the selection count, in place of the one chosen in the
        // digit list.
        s->pendingSelectionCount = CountLabels(s->pendingAnswerString);
    }
}

void CPropertyMarkDlg::OnFront(int entry) {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    if (entry <= 0 || entry > static_cast<int>(m_candidates.size())) {
        s->pendingFrontLump = nullptr;
        m_front = nullptr;
        return;
    }
    m_front = m_candidates[entry - 1];
    s->pendingFrontLump = m_front;
    // A mark with a front region takes over that region's elective entry. The result is 0 when the
    // front region's first item number is in no listed tag chain, and the list then shows the
    // empty choice.
    m_electiveIndex = s->FindElectiveEntry(m_front->GetSelectItemNos(), m_front->GetAnswerNo());
    SetIndex(m_elective, m_electiveIndex);
    s->pendingElectiveIndex = m_electiveIndex;
}

void CPropertyMarkDlg::RebuildLists() {
    CTemplateEditorState* s = State();
    if (!s)
        return;
    std::vector<CString> names{LoadStringById(61351)};
    names.insert(names.end(), s->electiveTagNames.begin(), s->electiveTagNames.end());
    Fill(m_elective, names, m_electiveIndex);
    // m_candidates holds plain pointers that OnFront uses later, so it has to be rebuilt when
    // regions are added or removed.
    m_candidates = FrontCandidates(s->CurrentTemplate(), CurrentKind(), m_front);
    Fill(m_frontCombo, FrontNames(m_candidates), FrontEntry(m_candidates, m_front));
}

void CPropertyMarkDlg::Refresh(CTemplateEditorState& s) {
    const std::vector<QWidget*> controls{m_mode[0], m_mode[1], m_mode[2],    m_name,          m_question,
                                         m_digits,  m_labels,  m_aspect,     m_continuity[0], m_continuity[1],
                                         m_lower,   m_upper,   m_frontCombo, m_elective};
    CLump* lump = s.selectedLump;
    if (lump) {
        const int kind = lump->GetType();
        m_modeIndex = kind == 615 ? 2 : kind == 614 ? 1 : 0;
        SetChecked(m_continuity, lump->GetIsContinuity());
        // The digit list has 30 entries, so a stored count outside 1 to 30 is shown at the nearest
        // end: 0 as index 0, 40 as index 29.
        m_digitsIndex = std::clamp(lump->GetSelectionCount() - 1, 0, 29);
        m_questionIndex = lump->GetStartNum() - 1;
        m_aspectIndex = lump->GetArrayAspect();
        m_name->setText(ToQString(lump->GetName()));
        m_lower->setText(QString::number(lump->GetLowerLimitValue()));
        m_upper->setText(QString::number(lump->GetUpperLimitValue()));
        m_electiveIndex = s.FindElectiveEntry(lump->GetSelectItemNos(), lump->GetAnswerNo());
        m_front = lump->GetFrontLump();
        SetChecked(m_mode, m_modeIndex);
        FillModeLists();
        RebuildLists();
        EnableAll(controls, false);
        m_labels->setEditText(ToQString(lump->GetAnswerString()));
        // Going on to ApplyModeControls would enable controls that have to stay disabled for a
        // saved region.
        return;
    }
    EnableAll({m_mode[0], m_mode[1], m_mode[2], m_continuity[0], m_continuity[1], m_name, m_question,
               m_digits, m_aspect, m_elective},
              true);
    m_front = s.pendingFrontLump;
    if (s.numberingSetByUser != 1) {
        const int kind = CurrentKind();
        m_modeIndex = kind == 614 ? 1 : kind == 615 ? 2 : 0;
        // The question after the highest one in use is suggested: maxItemEndNum 12 gives index 12,
        // which is question 13.
        m_questionIndex = std::min(s.maxItemEndNum, kQuestionCount - 1);
        m_aspectIndex = s.pendingArrayAspect;
        m_digitsIndex = std::clamp(s.pendingSelectionCount - 1, 0, 29);
        SetChecked(m_continuity, s.pendingIsContinuity);
        m_lower->setText(QString::number(s.pendingLowerLimit));
        m_upper->setText(QString::number(s.pendingUpperLimit));
        s.pendingStartNum = s.pendingEndNum = m_questionIndex + 1;
        m_name->setText(
            ToQString(s.pendingName.IsEmpty() ? DefaultBlockName(KindOfMode(m_modeIndex)) : s.pendingName));
    }
    SetChecked(m_mode, m_modeIndex);
    FillModeLists();
    // This comes after EnableAll, since modes 1 and 2 have to switch the elective list off again.
    ApplyModeControls();
    RebuildLists();
    WriteScoreLabels();
}
