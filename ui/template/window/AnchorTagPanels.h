// The small property panels: anchors, absent and violation tags, the A/B
// paper tag, the exam ID and the page number.
#pragma once

#include "ui/template/window/PropertyPanel.h"

// Dialog 347: the anchor tools.
class CPropertyLocationDlg : public CPropertyPanel {
    Q_OBJECT
public:
    explicit CPropertyLocationDlg(QWidget* parent);

protected:
    void Refresh(CTemplateEditorState& s) override;

private:
    void Choose(int kind);
    QPushButton *m_auto, *m_deskew, *m_rect, *m_text, *m_snapshot, *m_stretch;
};

// Dialog 356: the absent (607) and violation (608) tag tools.
class CPropertyAdditionalDlg : public CPropertyPanel {
    Q_OBJECT
public:
    explicit CPropertyAdditionalDlg(QWidget* parent);

protected:
    void Refresh(CTemplateEditorState& s) override;

private:
    QPushButton *m_absent, *m_violation;
};

// Dialog 351: the A/B paper tag.
class CPropertyABTypeDlg : public CPropertyPanel {
    Q_OBJECT
public:
    explicit CPropertyABTypeDlg(QWidget* parent);

protected:
    void Refresh(CTemplateEditorState& s) override;

private:
    void RebuildTypes(int options);
    QComboBox *m_count, *m_type;
    std::vector<QRadioButton*> m_aspect;
};

// Dialog 352: the exam ID as bubbles (604), bar code (605) or QR code (603).
class CPropertyAdmissionDlg : public CPropertyPanel {
    Q_OBJECT
public:
    explicit CPropertyAdmissionDlg(QWidget* parent);

protected:
    void Refresh(CTemplateEditorState& s) override;

private:
    void ApplyMode(int mode);
    static int ModeOfKind(int kind) { return kind == 604 ? 0 : kind == 605 ? 1 : 2; }
    std::vector<QRadioButton*> m_mode, m_aspect;
    QComboBox *m_digits, *m_options;
};

// Dialog 405: the page number, a row of bits read in base 2.
class CPropertyPageNumberDlg : public CPropertyPanel {
    Q_OBJECT
public:
    explicit CPropertyPageNumberDlg(QWidget* parent);

protected:
    void Refresh(CTemplateEditorState& s) override;

private:
    QComboBox *m_bits, *m_value, *m_type;
    std::vector<QRadioButton*> m_aspect;
};
