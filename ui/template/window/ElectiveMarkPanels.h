// The property panels of elective tags (612) and score marks (613 figure-8
// digits, 614 score list, 615 decimal score bubbles).
#pragma once

#include "ui/template/window/PropertyPanel.h"

// Dialog 355.
class CPropertySelectDlg : public CPropertyPanel {
    Q_OBJECT
public:
    explicit CPropertySelectDlg(QWidget* parent);

protected:
    void Refresh(CTemplateEditorState& s) override;

private:
    // Takes the kind as an argument, whereas the mark panel below derives its own from the chosen
    // mode through KindOfMode.
    void UpdateName(int kind);
    void OnStart(int index);
    void OnEnd(int index);
    void OnTotal(const QString& text);
    void OnAnswerCount(int index);
    void OnDefault(int index);
    void OnFront(int entry);
    void RebuildLists();
    void RebuildFront();
    void LockGroup(bool locked);

    // These pointers have no initialiser, so the constructor has to assign each one before a
    // handler or Refresh reads it.
    QLineEdit *m_name, *m_total;
    QComboBox *m_start, *m_end, *m_answers, *m_default, *m_blocks, *m_frontCombo;
    std::vector<QRadioButton*> m_aspect;  // "豎向" (stored 1), "橫向" (stored 0)

    // The start values are in place before the constructor body runs, so a slot fired while the
    // lists are being filled already reads defined state.
    int m_startIndex = 0, m_endIndex = 0, m_itemCount = 2;
    int m_totalCount = 0, m_answerCount = 0, m_defaultValue = 1, m_blockCount = 0;
    CLump* m_front = nullptr;
    // Plain pointers: destroying the panel does not delete the lumps they point to.
    std::vector<CLump*> m_candidates;
};

// Dialog 389.
class CPropertyMarkDlg : public CPropertyPanel {
    Q_OBJECT
public:
    explicit CPropertyMarkDlg(QWidget* parent);

protected:
    void Refresh(CTemplateEditorState& s) override;

private:
    // Mode 0 gives 613 and mode 1 gives 614; every other value, -1 included, gives 615.
    static int KindOfMode(int mode) { return mode == 0 ? 613 : mode == 1 ? 614 : 615; }
    void OnMode(int mode);
    void UpdateName();
    void FillModeLists();
    void ApplyModeControls();
    void WriteScoreLabels();
    void TakeLabels(const QString& text);
    void OnFront(int entry);
    void RebuildLists();

    std::vector<QRadioButton*> m_mode, m_continuity;
    QLineEdit *m_name, *m_lower, *m_upper;
    QComboBox *m_question, *m_digits, *m_labels, *m_aspect, *m_frontCombo, *m_elective;

    int m_modeIndex = 0, m_questionIndex = 0, m_digitsIndex = 0, m_aspectIndex = 0, m_electiveIndex = 0;
    CLump* m_front = nullptr;
    std::vector<CLump*> m_candidates;
};
