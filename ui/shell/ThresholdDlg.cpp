/*
 * Edits three thresholds and the image format and compression of the shared record g_pIdenParms,
 * which must be set before the dialog opens. OnInitDialog() rereads the record from config.ini,
 * turns its values into list positions and fills the lists. Choices stay in the lists and index
 * members until OnOK() copies them into the record and writes the file.
 */
#include "ui/shell/ThresholdDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "afx/numbers.h"
#include "afx/stringtable.h"
#include "element/IdenParms.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/ShellLinks.h"
#include "ui/shell/services/RecognitionParameters.h"

namespace {
QString Text(int id) {
    return ToQString(LoadStringById(id));
}

QComboBox* MakeList(QWidget* parent, int id) {
    auto* list = new QComboBox(parent);
    SetControlId(list, id);
    list->setMinimumWidth(90);
    return list;
}
}  // namespace

CThresholdDlg::CThresholdDlg(QWidget* parent) : CDialog(326, parent) {
    setWindowTitle(Text(39200));
    m_entryList = MakeList(this, 1113);
    m_singleGapList = MakeList(this, 1114);
    m_multGapList = MakeList(this, 1116);
    m_compressionList = MakeList(this, 1117);
    m_formatList = MakeList(this, 1118);

    auto* choice = new QGroupBox(Text(39207), this);
    auto* choiceForm = new QFormLayout(choice);
    choiceForm->addRow(Text(39201), m_entryList);
    choiceForm->addRow(Text(39202), m_singleGapList);
    choiceForm->addRow(Text(39203), m_multGapList);
    QPushButton* defaults = MakeButton(1420, LoadStringById(39206));
    choiceForm->addRow(QString(), defaults);

    auto* image = new QGroupBox(Text(39208), this);
    auto* imageForm = new QFormLayout(image);
    imageForm->addRow(Text(39205), m_formatList);
    imageForm->addRow(Text(39204), m_compressionList);
    QPushButton* imageDefaults = MakeButton(1421, LoadStringById(39206));
    imageForm->addRow(QString(), imageDefaults);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39001), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39002)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(choice);
    layout->addWidget(image);
    layout->addLayout(buttons);

    connect(defaults, &QPushButton::clicked, this, [this] { OnDefaultThresholds(); });
    connect(imageDefaults, &QPushButton::clicked, this, [this] { OnDefaultImage(); });
    // activated is emitted for the operator's choice but not for setCurrentIndex(), so code can
    // select a format without OnFormatChanged() resetting the compression.
    connect(m_formatList, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnFormatChanged(i); });
}

int CThresholdDlg::ThresholdToIndex(double value) {
    // The added 0.01 keeps the cast from losing a step: 0.35 held as a float is slightly too small
    // and would give 6, while 0.36 * 20 = 7.2 gives 7. A value of 1.0 gives 20, one past the last
    // list position.
    return static_cast<int>((value + 0.01) * 20);
}

bool CThresholdDlg::OnInitDialog() {
    // Start from the file, not from what another screen left in memory.
    shell_links::ReadRecognitionParameters(GetProgramFolder(), *g_pIdenParms, &GetMasterFtpSettings());
    const CIdenParms& p = *g_pIdenParms;
    m_entryIndex = ThresholdToIndex(p.objective_entry_value);
    m_singleGapIndex = ThresholdToIndex(p.objective_single_gap_value);
    m_multGapIndex = ThresholdToIndex(p.objective_mult_gap_value);
    // The record holds a list position here, not a percentage: 3 selects the entry 40.
    m_compressionIndex = p.image_compression_ratio;
    FillLists();
    if (p.image_save_as_format.IsEmpty()) {
        m_formatIndex = 0;
    } else {
        // A format that is not in the list gives -1: nothing is selected, the compression list is
        // disabled, and OnOK() then keeps both stored values.
        m_formatIndex = m_formatList->findText(ToQString(p.image_save_as_format), Qt::MatchExactly);
    }
    m_formatList->setCurrentIndex(m_formatIndex);
    FillCompressionList(m_formatIndex);
    return true;
}

void CThresholdDlg::FillLists() {
    // The entries are the positions 0 to 19, each worth 0.05, so 8 stands for 0.40. A position
    // outside that range leaves the list without a selection.
    for (auto [list, index] :
         {std::pair{m_entryList, m_entryIndex}, std::pair{m_singleGapList, m_singleGapIndex},
          std::pair{m_multGapList, m_multGapIndex}}) {
        list->clear();
        for (int i = 0; i < 20; ++i)
            list->addItem(QString::number(i));
        list->setCurrentIndex(index >= 0 && index < 20 ? index : -1);
    }
    const QSignalBlocker block(m_formatList);
    m_formatList->clear();
    m_formatList->addItems({"jpg", "png"});
    m_formatList->setCurrentIndex(m_formatIndex);
    FillCompressionList(m_formatIndex);
}

void CThresholdDlg::FillCompressionList(int formatIndex) {
    m_compressionList->clear();
    // Only jpg, position 0, has a compression to choose; for any other format the list stays empty
    // and disabled.
    if (formatIndex == 0) {
        m_compressionList->setEnabled(true);
        for (int i = 1; i <= 10; ++i)
            m_compressionList->addItem(QString::number(i * 10));
        m_compressionList->setCurrentIndex(
            m_compressionIndex >= 0 && m_compressionIndex < 10 ? m_compressionIndex : -1);
    } else {
        m_compressionList->setEnabled(false);
    }
}

void CThresholdDlg::OnDefaultThresholds() {
    // The values a fresh installation runs with (config.ini's defaults),
    // so that the button restores what a new dialog shows: 8, 4 and 10.
    auto index = [](const char* key) {
        return ThresholdToIndex(ParseDecimal(RecognitionParameterDefault(key)));
    };
    // Only the selections change; the record keeps its old thresholds until OK is pressed.
    m_entryList->setCurrentIndex(index("objective_entry_value"));
    m_singleGapList->setCurrentIndex(index("objective_single_gap_value"));
    m_multGapList->setCurrentIndex(index("objective_mult_gap_value"));
}

void CThresholdDlg::OnDefaultImage() {
    // The default format is png, so no compression position applies. The list is refilled by a
    // direct call below because setCurrentIndex() does not lead to OnFormatChanged().
    m_compressionIndex = -1;
    m_formatIndex = 1;
    m_formatList->setCurrentIndex(1);
    FillCompressionList(1);
}

void CThresholdDlg::OnFormatChanged(int index) {
    m_formatIndex = index;
    // Any choice by the operator, even of the format already shown, goes back to position 3, which
    // is 40 for jpg.
    m_compressionIndex = 3;
    FillCompressionList(m_formatIndex);
}

void CThresholdDlg::OnOK() {
    m_entryIndex = m_entryList->currentIndex();
    m_singleGapIndex = m_singleGapList->currentIndex();
    m_multGapIndex = m_multGapList->currentIndex();
    // The shared record is changed in place, so its other readers see the new values without
    // reloading. Position 7 is stored as 7 / 20 = 0.35, which ThresholdToIndex() turns back into
    // 7.
    CIdenParms& p = *g_pIdenParms;
    // A list without a selection (a stored value outside 0..0.95) keeps its
    // value rather than becoming negative.
    if (m_entryIndex >= 0)
        p.objective_entry_value = static_cast<float>(m_entryIndex) / 20;
    if (m_singleGapIndex >= 0)
        p.objective_single_gap_value = static_cast<float>(m_singleGapIndex) / 20;
    if (m_multGapIndex >= 0)
        p.objective_mult_gap_value = static_cast<float>(m_multGapIndex) / 20;
    // The format and compression the operator sees are kept too.
    if (m_formatList->currentIndex() >= 0)
        p.image_save_as_format = FromQString(m_formatList->currentText());
    if (m_compressionList->isEnabled() && m_compressionList->currentIndex() >= 0)
        p.image_compression_ratio = m_compressionList->currentIndex();
    shell_links::WriteRecognitionParameters(GetProgramFolder(), p);
    EndDialog(1);
}

bool CThresholdDlg::SaveParameters() {
    // Writes the record as it stands, not the current selections, which reach it only through
    // OnOK().
    return shell_links::WriteRecognitionParameters(GetProgramFolder(), *g_pIdenParms);
}
