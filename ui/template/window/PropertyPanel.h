// The common part of the region property panels in the tree panel's slots.
// A panel edits the pending region settings of the editor state while no
// region is selected, and shows a selected region read-only. It holds the
// state and the canvas through QPointer, so a closed editor never leaves it
// pointing at freed objects; without a canvas, handlers that need one do
// nothing. The tree panel calls UpdateFromState(); handlers never refresh
// other panels.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "afx/cstring.h"
#include "ui/template/window/EditorState.h"
#include "ui/template/window/ImageControlView.h"
#include "ui/template/window/ImageView.h"

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CPropertyPanel : public QWidget {
    Q_OBJECT
public:
    CPropertyPanel(int dialogId, QWidget* parent);
    int DialogId() const { return m_dialogId; }

    // Starts working on the state; the canvas and toolbar may be null.
    void Attach(CTemplateEditorState* state, CImageView* canvas, CImageControlView* toolbar);
    void Detach();
    // Reloads the controls: a selected region read-only, otherwise the
    // pending settings, editable. Does nothing while detached.
    void UpdateFromState();

protected:
    virtual void Refresh(CTemplateEditorState& s) = 0;

    CTemplateEditorState* State() const { return m_state.data(); }
    CImageView* Canvas() const { return m_canvas.data(); }
    CImageControlView* Toolbar() const { return m_toolbar.data(); }
    // The canvas's tool; 0 without a canvas.
    int CurrentKind() const;
    // Sets the canvas's tool; false (nothing done) without a canvas.
    bool SetCurrentKind(int kind);
    // The name the next region of the kind would get; also stored as the
    // pending name.
    CString DefaultBlockName(int kind);

    // Building the form: a group box with caption rows.
    QFormLayout* Group(int captionId);
    QComboBox* AddCombo(QFormLayout* form, int captionId, int id, bool editable = false);
    QLineEdit* AddEdit(QFormLayout* form, int captionId, int id, bool numbersOnly = false);
    // A row of exclusive radios; captionId 0 for none.
    std::vector<QRadioButton*> AddRadios(QFormLayout* form, int captionId,
                                         std::vector<std::pair<int, int>> idText);
    QPushButton* AddButton(QFormLayout* form, int id, int textId);

    static void Fill(QComboBox* combo, const std::vector<CString>& entries, int chosen);
    static void SetIndex(QComboBox* combo, int index);
    static void SetChecked(const std::vector<QRadioButton*>& radios, int index);
    static int CheckedIndex(const std::vector<QRadioButton*>& radios);
    static void EnableAll(const std::vector<QWidget*>& controls, bool enable);

private:
    int m_dialogId;
    QPointer<CTemplateEditorState> m_state;
    QPointer<CImageView> m_canvas;
    QPointer<CImageControlView> m_toolbar;
};
