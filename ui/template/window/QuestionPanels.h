// The property panels of question regions: choice blocks (single 609 and
// multiple 610, two instances) and written-answer regions (611). Both can
// continue an existing region of their kind (its front region) and carry
// an elective flag.
#pragma once

#include "ui/template/window/PropertyPanel.h"

class QCheckBox;

// Dialog 353.
class CPropertyObjectiveDlg : public CPropertyPanel {
    Q_OBJECT
public:
    explicit CPropertyObjectiveDlg(QWidget* parent);

protected:
    void Refresh(CTemplateEditorState& s) override;

private:
    int Kind() const;
    void UpdateName();
    void OnStart(int index);
    void OnEnd(int index);
    void OnOptionCount(int index);
    void TakeLabels(const QString& text);
    void OnFront(int entry);
    // Rebuilds the option-label list; returns the chosen text.
    CString RebuildLabels(bool writePending, const CString* regionLabels = nullptr);
    void RebuildElective();
    void RebuildFront();
    void ShowNumbers();

    std::vector<QRadioButton*> m_kind, m_aspect;
    QLineEdit* m_name;
    QComboBox *m_start, *m_end, *m_count, *m_labels, *m_elective, *m_frontCombo;

    int m_startIndex = 0, m_endIndex = 0, m_optionIndex = 3, m_electiveIndex = 0, m_itemCount = 5;
    char m_firstLetter = 'A';
    CLump* m_front = nullptr;
    std::vector<CLump*> m_candidates;
};

// Dialog 354.
class CPropertySubjectiveDlg : public CPropertyPanel {
    Q_OBJECT
public:
    explicit CPropertySubjectiveDlg(QWidget* parent);

protected:
    void Refresh(CTemplateEditorState& s) override;

private:
    void UpdateName();
    void OnQuestion(int index);
    void OnFront(int entry);
    void RebuildElective();
    void RebuildFront();

    QLineEdit* m_name;
    QComboBox *m_question, *m_elective, *m_frontCombo;
    std::vector<QRadioButton*> m_aspect;
    QCheckBox* m_colour;

    int m_questionIndex = 0, m_electiveIndex = 0;
    CLump* m_front = nullptr;
    std::vector<CLump*> m_candidates;
};
