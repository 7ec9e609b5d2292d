/*
 * Builds five small property panels and ties their controls to the editor state they share. The
 * constructors create the controls and wire user actions, which either choose the kind of the next
 * region or write its pending values. Refresh carries data the other way: with a region selected
 * it locks the controls it manages, and the A/B, exam ID and page number panels show that region's
 * values. With none selected it unlocks them and those three show the pending values. Handlers
 * that write the state check it for null first, since the controls exist before a panel is
 * attached.
 */
#include "ui/template/window/AnchorTagPanels.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "afx/stringtable.h"
#include "element/Lump.h"
#include "qtafx/dialog.h"
#include "ui/shell/services/NumberText.h"
#include "ui/template/window/ImageControlView.h"
#include "ui/template/window/ImageView.h"
#include "ui/template/window/PanelLists.h"

using namespace panel_lists;

// ---- anchors ----

CPropertyLocationDlg::CPropertyLocationDlg(QWidget* parent) : CPropertyPanel(347, parent) {
    m_auto = AddButton(Group(38504), 1467, 61276);
    m_auto->setEnabled(false);
    m_deskew = AddButton(Group(38505), 1200, 38502);
    // Starts disabled; Refresh enables it with the rectangle, text and snapshot buttons when no
    // region is selected.
    m_deskew->setEnabled(false);
    QFormLayout* single = Group(38506);
    m_rect = AddButton(single, 1199, 61277);
    m_text = AddButton(single, 1201, 61278);
    m_snapshot = AddButton(single, 1202, 61280);
    m_stretch = AddButton(Group(38507), 1203, 38503);
    connect(m_auto, &QPushButton::clicked, this, [this] {
        // If the kind is not accepted, the click ends here and the band stays as it was.
        if (!SetCurrentKind(597))
            return;
        // The automatic anchor takes the whole page image as its band.
        CImageView* canvas = Canvas();
        if (!canvas->PageImage().isNull()) {
            canvas->SelectWholePage();
            canvas->LabelRubberBand();
        }
    });
    connect(m_deskew, &QPushButton::clicked, this, [this] { Choose(598); });
    connect(m_rect, &QPushButton::clicked, this, [this] { Choose(599); });
    connect(m_text, &QPushButton::clicked, this, [this] { Choose(600); });
    connect(m_snapshot, &QPushButton::clicked, this, [this] { Choose(601); });
    connect(m_stretch, &QPushButton::clicked, this, [this] { Choose(596); });
}

// Only sets the kind. The result of SetCurrentKind can be dropped because nothing after it depends
// on the answer, unlike in the automatic anchor's handler.
void CPropertyLocationDlg::Choose(int kind) {
    SetCurrentKind(kind);
}

void CPropertyLocationDlg::Refresh(CTemplateEditorState& s) {
    const bool editable = s.selectedLump == nullptr;
    // m_stretch is not in this list, so a selection does not affect it.
    EnableAll({m_deskew, m_rect, m_snapshot, m_text}, editable);
    if (!editable) {
        const int kind = s.selectedLump->GetType();
        QPushButton* own = kind == 598 ? m_deskew : kind == 599 ? m_rect : kind == 600 ? m_text : nullptr;
        if (own)
            own->setFocus();
    }
}

// ---- absent and violation tags ----

CPropertyAdditionalDlg::CPropertyAdditionalDlg(QWidget* parent) : CPropertyPanel(356, parent) {
    QFormLayout* form = Group(38508);
    m_absent = AddButton(form, 1202, 38509);
    m_violation = AddButton(form, 1203, 38510);
    connect(m_absent, &QPushButton::clicked, this, [this] { SetCurrentKind(607); });
    connect(m_violation, &QPushButton::clicked, this, [this] { SetCurrentKind(608); });
}

void CPropertyAdditionalDlg::Refresh(CTemplateEditorState& s) {
    const bool editable = s.selectedLump == nullptr;
    // Both tags can be chosen only while nothing is selected, so a click here cannot change the
    // kind in the middle of showing an existing region.
    EnableAll({m_absent, m_violation}, editable);
    if (!editable) {
        const int kind = s.selectedLump->GetType();
        if (kind == 607 || kind == 608)
            (kind == 607 ? m_absent : m_violation)->setFocus();
    }
}

// ---- A/B paper tag ----

CPropertyABTypeDlg::CPropertyABTypeDlg(QWidget* parent) : CPropertyPanel(351, parent) {
    QFormLayout* form = Group(38511);
    m_count = AddCombo(form, 38512, 1273);
    m_type = AddCombo(form, 38513, 1139);
    m_aspect = AddRadios(form, 38514, {{1412, 61273}, {1413, 61272}});
    // Index 0 stands for a count of 1, and the RebuildTypes(1) that follows must match it, because
    // the type entry is made from the count.
    Fill(m_count, Counting(1, 10), 0);
    RebuildTypes(1);
    // QComboBox emits activated only for a user's choice, so the SetIndex calls in Refresh do not
    // write back into the state. The index is one less than the count: index 2 stores 3.
    connect(m_count, &QComboBox::activated, this, [this](int index) {
        if (CTemplateEditorState* s = State()) {
            s->pendingSelectionCount = index + 1;
            // The tag is one item, so its range is 0 to 0.
            s->pendingStartNum = s->pendingEndNum = 0;
        }
        RebuildTypes(index + 1);
    });
    connect(m_type, &QComboBox::activated, this, [this] {
        if (CTemplateEditorState* s = State())
            s->pendingAnswerString = FromQString(m_type->currentText());
    });
    // The index is captured by value because the handler runs long after the loop variable is
    // gone; it is stored directly as the aspect, 0 or 1.
    for (int i = 0; i < 2; ++i)
        connect(m_aspect[i], &QRadioButton::clicked, this, [this, i] {
            if (CTemplateEditorState* s = State())
                s->pendingArrayAspect = i;
        });
}

// Replaces the type list with the single entry that fits the count and the current template. The
// constructor calls this before a state is attached, and template index 0 is used then.
void CPropertyABTypeDlg::RebuildTypes(int options) {
    const int templateIndex = State() ? State()->currentTemplateIndex : 0;
    Fill(m_type, {ABTypeEntry(options, templateIndex)}, 0);
}

void CPropertyABTypeDlg::Refresh(CTemplateEditorState& s) {
    if (CLump* lump = s.selectedLump) {
        SetIndex(m_count, lump->GetItemsCount() - 1);
        SetChecked(m_aspect, lump->GetArrayAspect());
        // Shows the string stored in the region instead of a rebuilt entry, so the panel reports
        // what the region really holds.
        Fill(m_type, {lump->GetAnswerString()}, 0);
        EnableAll({m_count, m_type, m_aspect[0], m_aspect[1]}, false);
        return;
    }
    SetIndex(m_count, s.pendingSelectionCount - 1);
    SetChecked(m_aspect, s.pendingArrayAspect);
    RebuildTypes(s.pendingSelectionCount);
    EnableAll({m_count, m_type, m_aspect[0], m_aspect[1]}, true);
}

// ---- exam ID ----

CPropertyAdmissionDlg::CPropertyAdmissionDlg(QWidget* parent) : CPropertyPanel(352, parent) {
    QFormLayout* form = Group(38515);
    // The order of the radios is the mode number used by ApplyMode and ModeOfKind: 0 is kind 604,
    // 1 is 605 and 2 is 603.
    m_mode = AddRadios(form, 0, {{1212, 158}, {1213, 38516}, {1216, 286}});
    m_digits = AddCombo(form, 38517, 1214);
    // This combo must be editable: lineEdit() returns null on a QComboBox that is not, and the
    // connect below needs it.
    m_options = AddCombo(form, 38513, 1215, true);
    m_aspect = AddRadios(form, 38514, {{1402, 61273}, {1403, 61272}});
    // The list starts at 1, so index 6 preselects 7 digits.
    Fill(m_digits, Counting(1, 20), 6);
    Fill(m_options, {"0,1,2,3,4,5,6,7,8,9"}, 0);
    SetChecked(m_mode, 0);
    SetChecked(m_aspect, 0);
    for (int i = 0; i < 3; ++i)
        connect(m_mode[i], &QRadioButton::clicked, this, [this, i] { ApplyMode(i); });
    connect(m_digits, &QComboBox::activated, this, [this](int index) {
        if (CTemplateEditorState* s = State()) {
            // Digits are kept as a range starting at 0, so the combo index is the end number: 7
            // digits is index 6, stored as 0 to 6.
            s->pendingStartNum = 0;
            s->pendingEndNum = index;
            s->pendingArrayAspect = CheckedIndex(m_aspect);
        }
    });
    // Serves both typed and picked text, and updates the label count with the string so the two
    // cannot drift apart. Neither textEdited nor textActivated fires for setEditText, so Refresh
    // does not come back through here.
    auto takeOptions = [this](const QString& text) {
        if (CTemplateEditorState* s = State()) {
            s->pendingAnswerString = FromQString(text);
            s->pendingSelectionCount = CountLabels(s->pendingAnswerString);
        }
    };
    connect(m_options->lineEdit(), &QLineEdit::textEdited, this, takeOptions);
    connect(m_options, &QComboBox::textActivated, this, takeOptions);
    for (int i = 0; i < 2; ++i)
        connect(m_aspect[i], &QRadioButton::clicked, this, [this, i] {
            if (CTemplateEditorState* s = State())
                s->pendingArrayAspect = i;
        });
}

// Called for a radio click and from Refresh, so it checks the radio itself. Digits, options,
// aspect and toolbar buttons 1197 and 1198 apply only to the bubble mode; the two code modes
// disable them.
void CPropertyAdmissionDlg::ApplyMode(int mode) {
    SetChecked(m_mode, mode);
    SetCurrentKind(mode == 0 ? 604 : mode == 1 ? 605 : 603);
    const bool bubbles = mode == 0;
    if (CImageControlView* toolbar = Toolbar()) {
        toolbar->EnableButton(1197, bubbles);
        toolbar->EnableButton(1198, bubbles);
    }
    EnableAll({m_digits, m_options, m_aspect[0], m_aspect[1]}, bubbles);
}

void CPropertyAdmissionDlg::Refresh(CTemplateEditorState& s) {
    if (CLump* lump = s.selectedLump) {
        const int kind = lump->GetType();
        // Digits, aspect and options are read only from a bubble region; for the code kinds those
        // controls keep their earlier contents and just the mode is shown.
        if (kind == 604) {
            SetIndex(m_digits, lump->GetItemsCount() - 1);
            SetChecked(m_aspect, lump->GetArrayAspect());
            m_options->setEditText(ToQString(lump->GetAnswerString()));
            // The selected block's size stays as the next one's.
            s.pendingEndNum = lump->GetItemsCount() - 1;
            s.pendingArrayAspect = lump->GetArrayAspect();
        }
        SetChecked(m_mode, ModeOfKind(kind));
        EnableAll({m_mode[0], m_mode[1], m_mode[2], m_digits, m_options, m_aspect[0], m_aspect[1]}, false);
        return;
    }
    // Everything is enabled first because ApplyMode then disables the bubble controls again for a
    // code mode; in the reverse order they would stay enabled.
    EnableAll({m_mode[0], m_mode[1], m_mode[2], m_digits, m_options, m_aspect[0], m_aspect[1]}, true);
    ApplyMode(ModeOfKind(CurrentKind()));
    // Turns the range back into a combo index: 0 to 6 gives index 6, which is 7 digits.
    SetIndex(m_digits, s.pendingEndNum - s.pendingStartNum);
    SetChecked(m_aspect, s.pendingArrayAspect);
    m_options->setEditText(ToQString(s.pendingAnswerString));
}

// ---- page number ----

CPropertyPageNumberDlg::CPropertyPageNumberDlg(QWidget* parent) : CPropertyPanel(405, parent) {
    QFormLayout* form = Group(38518);
    m_bits = AddCombo(form, 38519, 1533);
    m_aspect = AddRadios(form, 38520, {{1535, 61273}, {1536, 61272}});
    m_value = AddCombo(form, 38521, 1537);
    m_type = AddCombo(form, 38522, 1534);
    // Index 2 means 3 bits, and the value list below is built for the same 3.
    Fill(m_bits, Counting(1, 10), 2);
    Fill(m_value, PageNumberValues(3), 0);
    Fill(m_type, {LoadStringById(242)}, 0);
    SetChecked(m_aspect, 0);
    connect(m_bits, &QComboBox::activated, this, [this](int index) {
        if (CTemplateEditorState* s = State())
            s->pendingSelectionCount = index + 1;
        // The possible values depend on the number of bits, so the list is rebuilt and starts
        // again at its first entry.
        Fill(m_value, PageNumberValues(index + 1), 0);
    });
    for (int i = 0; i < 2; ++i)
        connect(m_aspect[i], &QRadioButton::clicked, this, [this, i] {
            if (CTemplateEditorState* s = State())
                s->pendingArrayAspect = i;
        });
    connect(m_value, &QComboBox::activated, this, [this] {
        if (CTemplateEditorState* s = State())
            s->pendingAnswerString = FromQString(m_value->currentText());
    });
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        if (CTemplateEditorState* s = State())
            s->pendingIsContinuity = index;
    });
}

void CPropertyPageNumberDlg::Refresh(CTemplateEditorState& s) {
    // One list serves both branches, so the same controls are locked and unlocked.
    const std::vector<QWidget*> controls{m_bits, m_value, m_type, m_aspect[0], m_aspect[1]};
    if (CLump* lump = s.selectedLump) {
        SetChecked(m_aspect, lump->GetArrayAspect());
        SetIndex(m_bits, lump->GetSelectionCount() - 1);
        SetIndex(m_type, lump->GetIsContinuity());
        // The list is rebuilt for the region's own bit count before a value is picked. The stored
        // number is used as the index, which relies on the list running upward from 0: "5" picks
        // the sixth entry.
        Fill(m_value, PageNumberValues(lump->GetSelectionCount()), NumberOrZero(lump->GetAnswerString()));
        EnableAll(controls, false);
        return;
    }
    SetIndex(m_bits, s.pendingSelectionCount - 1);
    SetIndex(m_type, s.pendingIsContinuity);
    SetChecked(m_aspect, s.pendingArrayAspect);
    SetIndex(m_value, NumberOrZero(s.pendingAnswerString));
    EnableAll(controls, true);
}
