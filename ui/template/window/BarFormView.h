// CBarFormView: the template tree panel. It shows the current subject's
// templates, pages and regions as a tree, holds the ten property panel slots
// and the search-area check box, and owns the editor state that the panels,
// the canvas and the template commands share. Clicking a page or region
// shows it on the canvas; new regions are inserted in item order.
#pragma once

#include <array>

#include "ui/shell/View.h"
#include "ui/template/window/EditorState.h"
#include "ui/template/window/PropertyPanel.h"

class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;
class CImageControlView;
class CImageView;
class CPropertyPanel;

class CBarFormView : public CView {
    Q_OBJECT
public:
    static constexpr int kPanelCount = 10;

    CBarFormView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CBarFormView"; }

    // Takes the main frame's current exam and subject, fills the tree,
    // attaches the canvas and shows the first page.
    void OnInitialUpdate() override;

    CTemplateEditorState& State() { return m_state; }
    QTreeWidget* Tree() const { return m_tree; }
    QWidget* Panel(int slot) const { return PropertyPanel(slot); }
    CPropertyPanel* PropertyPanel(int slot) const {
        return slot >= 0 && slot < kPanelCount ? m_panels[slot] : nullptr;
    }
    int CurrentPanel() const { return m_currentPanel; }

    void FillTemplateTree();
    // Shows the property panel of a region kind and enables the toolbar
    // buttons that go with it.
    void ShowPropertyPanel(int kind);
    // Shows the panel of a slot alone (-1: none).
    void ShowPanelSlot(int slot);
    // Inserts the region into the current page and the tree: its position,
    // or a negative value with message 61352 shown for overlapping numbers.
    int InsertLump(CLump* lump);
    // Removes the tree item of a region.
    void RemoveLumpItem(CLump* lump);
    // The tree click: select the item's page or region and show it.
    void OnTreeClick(QTreeWidgetItem* item);
    // The explicit refresh: largest item number, elective lists, and the
    // shown panel reloads from the state.
    void RefreshPanels();
    void OnShowSearchArea();
    // The canvas shows the page.
    void SetCanvasPage(CPage* page);

    CImageView* GetCanvasView() const;
    CImageControlView* GetToolbarView() const;

private:
    QTreeWidgetItem* ItemOfPage(int templateIndex, int pageIndex) const;

    CTemplateEditorState m_state;
    QTreeWidget* m_tree;
    QWidget* m_panelArea;
    QCheckBox* m_searchArea;
    std::array<CPropertyPanel*, kPanelCount> m_panels{};
    int m_currentPanel = 0;
    QTreeWidgetItem* m_selectedItem = nullptr;
};
