/*
 * Shows the templates, pages and regions of the current course as a tree and keeps tree, property
 * panels and canvas in step through one editor state. OnInitialUpdate must run first: it takes the
 * exam and course, fills the tree and attaches the state to panels and canvas. A tree click then
 * moves the state to the clicked element, picks the panel for its kind, sets the canvas page and
 * sends the change signal that makes the shown panel reload. Tree items hold plain element
 * pointers, so the tree has to follow whenever regions are inserted or removed.
 */
#include "ui/template/window/BarFormView.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/SplitterWnd.h"
#include "ui/template/window/AnchorTagPanels.h"
#include "ui/template/window/ElectiveMarkPanels.h"
#include "ui/template/window/ImageControlView.h"
#include "ui/template/window/ImageView.h"
#include "ui/template/window/QuestionPanels.h"
#include "ui/template/window/TemplateEditing.h"

namespace {

// The pointer is stored as a CElement* turned into void*, and NodeOf must cast back to exactly
// that type. The name is copied once, so a later rename does not reach the item.
QTreeWidgetItem* NewItem(CElement* node) {
    auto* item = new QTreeWidgetItem(QStringList(ToQString(node->GetName())));
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(node)));
    return item;
}

CElement* NodeOf(QTreeWidgetItem* item) {
    return item ? static_cast<CElement*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

// Climbs the parent chain, because the view sits inside splitters and not directly in the frame.
// Gives null while the view has no frame above it.
CChildFrame* FrameOf(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* frame = qobject_cast<CChildFrame*>(p))
            return frame;
    return nullptr;
}

}  // namespace

CBarFormView::CBarFormView(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent), m_state(this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_tree = new QTreeWidget(this);
    SetControlId(m_tree, 1133);
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree, 1);
    m_searchArea = new QCheckBox(ToQString(LoadStringById(39974)), this);
    SetControlId(m_searchArea, 1451);
    layout->addWidget(m_searchArea);
    // Where the property panels sit; the panels fill it one at a time.
    m_panelArea = new QWidget(this);
    SetControlId(m_panelArea, 1181);
    m_panelArea->setMinimumHeight(120);
    auto* panelLayout = new QVBoxLayout(m_panelArea);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    // The position in this array is the slot number that PanelForKind returns, so the order must
    // not change on its own. CPropertyObjectiveDlg fills two slots, 4 and 5. The panels are
    // children of m_panelArea, which deletes them.
    m_panels = {new CPropertyLocationDlg(m_panelArea),   new CPropertyABTypeDlg(m_panelArea),
                new CPropertyAdditionalDlg(m_panelArea), new CPropertyAdmissionDlg(m_panelArea),
                new CPropertyObjectiveDlg(m_panelArea),  new CPropertyObjectiveDlg(m_panelArea),
                new CPropertySubjectiveDlg(m_panelArea), new CPropertySelectDlg(m_panelArea),
                new CPropertyMarkDlg(m_panelArea),       new CPropertyPageNumberDlg(m_panelArea)};
    for (CPropertyPanel* panel : m_panels) {
        panelLayout->addWidget(panel);
        panel->hide();
    }
    // Takes up the spare height so that the visible panel stays at the top.
    panelLayout->addStretch(1);
    // The shown panel reloads whenever the state says it changed.
    connect(&m_state, &CTemplateEditorState::changed, this, [this] {
        // With m_currentPanel at -1 this is null and nothing reloads.
        if (CPropertyPanel* panel = PropertyPanel(m_currentPanel))
            panel->UpdateFromState();
    });
    layout->addWidget(m_panelArea);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnTreeClick(item); });
    connect(m_searchArea, &QCheckBox::toggled, this, [this] { OnShowSearchArea(); });
}

// The canvas is in row 1 of the inner splitter and the toolbar in row 0. The result is null
// without a frame or splitter, or when the pane holds another type, so callers test it.
CImageView* CBarFormView::GetCanvasView() const {
    CChildFrame* frame = FrameOf(this);
    CSplitterWnd* inner = frame ? frame->GetInnerSplitter() : nullptr;
    return inner ? qobject_cast<CImageView*>(inner->GetPane(1, 0)) : nullptr;
}

CImageControlView* CBarFormView::GetToolbarView() const {
    CChildFrame* frame = FrameOf(this);
    CSplitterWnd* inner = frame ? frame->GetInnerSplitter() : nullptr;
    return inner ? qobject_cast<CImageControlView*>(inner->GetPane(0, 0)) : nullptr;
}

void CBarFormView::OnInitialUpdate() {
    if (CMainFrame* main = AfxGetMainFrame()) {
        m_state.currentExam = main->m_currentExam;
        m_state.currentCourse =
            m_state.currentExam ? dynamic_cast<CCourse*>(m_state.currentExam->GetCurrentCourse()) : nullptr;
    }
    FillTemplateTree();
    // Panels and canvas receive the state before RefreshPanels signals a change, since that signal
    // makes the current panel read from it.
    for (CPropertyPanel* panel : m_panels)
        panel->Attach(&m_state, GetCanvasView(), GetToolbarView());
    if (CImageView* canvas = GetCanvasView()) {
        canvas->Attach(&m_state);
        SetCanvasPage(m_state.CurrentPage());
    }
    RefreshPanels();
}

void CBarFormView::FillTemplateTree() {
    m_tree->clear();
    // clear() deletes the items, so the remembered one would dangle.
    m_selectedItem = nullptr;
    CCourse* course = m_state.currentCourse;
    if (!course) {
        AfxMessageBox(175);
        return;
    }
    // Items are added in element order, so tree positions equal template, page and region indices;
    // ItemOfPage and InsertLump rely on this.
    for (int t = 0; t < course->size(); ++t) {
        CElement* tmpl = course->item(t);
        QTreeWidgetItem* tItem = NewItem(tmpl);
        m_tree->addTopLevelItem(tItem);
        for (int p = 0; p < tmpl->size(); ++p) {
            CElement* page = tmpl->item(p);
            QTreeWidgetItem* pItem = NewItem(page);
            tItem->addChild(pItem);
            for (int i = 0; i < page->size(); ++i)
                pItem->addChild(NewItem(page->item(i)));
            // setExpanded works only on an item that is already in a tree, which is why parents
            // are added before they are expanded.
            pItem->setExpanded(true);
        }
        tItem->setExpanded(true);
    }
}

void CBarFormView::ShowPanelSlot(int slot) {
    for (QWidget* panel : m_panels)
        panel->hide();
    // A slot outside 0 to 9 becomes -1, which leaves all panels hidden.
    m_currentPanel = slot >= 0 && slot < kPanelCount ? slot : -1;
    if (CPropertyPanel* panel = PropertyPanel(m_currentPanel)) {
        // Loads the values before showing, so the panel does not appear with old ones.
        panel->UpdateFromState();
        panel->show();
    }
}

void CBarFormView::ShowPropertyPanel(int kind) {
    CImageControlView* toolbar = GetToolbarView();
    const CPanelChoice choice = PanelForKind(kind);
    if (toolbar) {
        // Buttons 1129 and 1135 are enabled for any kind; 1197 and 1198 are then set again by
        // whether the kind allows arrays.
        for (int id : {1129, 1135, 1197, 1198})
            toolbar->EnableButton(id, true);
        toolbar->EnableButton(1197, choice.arrayEnabled);
        toolbar->EnableButton(1198, choice.arrayEnabled);
    }
    ShowPanelSlot(choice.slot);
}

// Qt returns null for an index out of range at either level, so a bad index gives null.
QTreeWidgetItem* CBarFormView::ItemOfPage(int templateIndex, int pageIndex) const {
    QTreeWidgetItem* t = m_tree->topLevelItem(templateIndex);
    return t ? t->child(pageIndex) : nullptr;
}

int CBarFormView::InsertLump(CLump* lump) {
    // The state goes first, because it decides whether the region is accepted and where. On a
    // negative result the tree stays unchanged.
    const int position = m_state.InsertLump(lump);
    if (position == CTemplateEditorState::kDuplicateNumbers) {
        AfxMessageBox(61352);
        return position;
    }
    if (position < 0)
        return position;
    if (QTreeWidgetItem* page = ItemOfPage(m_state.currentTemplateIndex, m_state.currentPageIndex)) {
        // The position among the page's regions is also the child index: position 2 makes the new
        // item the third child.
        page->insertChild(position, NewItem(lump));
        page->setExpanded(true);
    }
    return position;
}

void CBarFormView::RemoveLumpItem(CLump* lump) {
    QTreeWidgetItemIterator it(m_tree);
    for (; *it; ++it) {
        if (NodeOf(*it) == lump) {
            QTreeWidgetItem* item = *it;
            // Forgets the item before it is deleted, since OnTreeClick would otherwise pass a
            // dangling pointer to setCurrentItem. Deleting a QTreeWidgetItem also takes it out of
            // the tree.
            if (item == m_selectedItem)
                m_selectedItem = nullptr;
            delete item;
            return;
        }
    }
}

void CBarFormView::SetCanvasPage(CPage* page) {
    if (CImageView* canvas = GetCanvasView()) {
        // The flag goes to the model before the page, so the new page comes up with the current
        // setting.
        canvas->Model().showSearchArea = m_state.showSearchArea;
        canvas->SetCanvasPage(page);
    }
}

void CBarFormView::OnTreeClick(QTreeWidgetItem* item) {
    CElement* node = NodeOf(item);
    if (!node)
        return;
    // LocateElement moves the state's indices, so the old ones are kept for the paths that undo
    // the click.
    const int oldTemplate = m_state.currentTemplateIndex, oldPage = m_state.currentPageIndex;
    CPage* page = m_state.LocateElement(node);
    if (!page) {
        // A template item: the previous page or region stays selected.
        m_state.currentTemplateIndex = oldTemplate;
        m_state.currentPageIndex = oldPage;
        // Puts the highlight back; setCurrentItem does not emit itemClicked, so this does not
        // re-enter the handler.
        m_tree->setCurrentItem(m_selectedItem);
        return;
    }
    CImageView* canvas = GetCanvasView();
    // Asks only when the click leads to another page; choosing a region on the same page keeps
    // unsaved work without a question.
    if ((m_state.currentTemplateIndex != oldTemplate || m_state.currentPageIndex != oldPage) && canvas &&
        canvas->Model().HasUnsavedWork()) {
        if (AfxMessageBox(61348, 0x01000000) != IDOK) {
            m_state.currentTemplateIndex = oldTemplate;
            m_state.currentPageIndex = oldPage;
            m_tree->setCurrentItem(m_selectedItem);
            return;
        }
        canvas->Model().DeletePendingLump();
        canvas->Model().ClearRectangles();
    }
    // Set only once the click is accepted, so the early returns above can still restore the
    // previous item.
    m_selectedItem = item;
    if (node == page) {
        m_state.selectedLump = nullptr;
    } else if (auto* lump = dynamic_cast<CLump*>(node)) {
        // Must be set before ShowPropertyPanel, which reloads the panel at once and has to find
        // this region selected.
        m_state.selectedLump = lump;
        m_state.selectedLumpNo = lump->GetLumpNo();
        if (CImageControlView* toolbar = GetToolbarView())
            toolbar->EnableButton(1136, true);
        ShowPropertyPanel(lump->GetType());
        m_state.pendingStartNum = lump->GetStartNum();
        m_state.pendingEndNum = lump->GetEndNum();
        // Anything other than 1 counts as 0, so the value always fits the two aspect radios.
        m_state.pendingArrayAspect = lump->GetArrayAspect() == 1 ? 1 : 0;
        m_state.pendingSelectionCount = lump->GetSelectionCount();
        m_state.pendingAnswerCount = lump->GetAnswerCount();
        m_state.pendingTotalItemsCount = lump->GetTotalItemsCount();
        m_state.pendingSelectRegionCount = lump->GetSelectRegionCount();
        m_state.pendingFrontLump = lump->GetFrontLump();
        // Rebuilds the elective captions first, so that the entry looked up next belongs to the
        // current lists. The NotifyChanged at the end then passes the found index to the panel.
        RefreshPanels();
        m_state.pendingElectiveIndex =
            m_state.FindElectiveEntry(lump->GetSelectItemNos(), lump->GetAnswerNo());
    }
    SetCanvasPage(page);
    if (auto* lump = dynamic_cast<CLump*>(node); lump && canvas) {
        const CRect r = lump->GetCoordinate();
        const QSize client = canvas->ScrollArea()->viewport()->size();
        const double zoom = canvas->Zoom();
        // Puts the region's top left corner in the middle of the view. Half the view is divided by
        // the zoom to get image pixels: 800 wide at zoom 0.5 gives 800, so a left edge of 1000
        // scrolls to 200.
        canvas->ScrollToImagePoint(CPoint(r.left - static_cast<int>(client.width() / 2 / zoom),
                                          r.top - static_cast<int>(client.height() / 2 / zoom)));
    }
    m_state.NotifyChanged();
}

// The signal comes last, so the panel reads the new largest number and captions.
void CBarFormView::RefreshPanels() {
    m_state.maxItemEndNum = CTemplateEditorState::GetLargestItemNumber(m_state.CurrentTemplate());
    m_state.BuildElectiveCaptions();
    m_state.NotifyChanged();
}

void CBarFormView::OnShowSearchArea() {
    // Kept in the state as well as the model, so SetCanvasPage can apply it to later pages even if
    // there is no canvas now.
    m_state.showSearchArea = m_searchArea->isChecked() ? 1 : 0;
    if (CImageView* canvas = GetCanvasView()) {
        canvas->Model().showSearchArea = m_state.showSearchArea;
        canvas->Model().ShowLumpRegions();
        canvas->Model().ShowPageRegions();
        canvas->Repaint();
    }
}
