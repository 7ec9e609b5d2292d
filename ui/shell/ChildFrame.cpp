/*
 * Turns a view kind into a window: OnCreateClient looks the kind up in a layout table and has
 * splitters create the named views on one shared document. The kind must be set before that call,
 * and InitialUpdateFrame belongs after it, since it runs the views' initial update just once. The
 * views are found again by walking the splitter tree, which also serves to choose the active view.
 * Closing is allowed or refused by flags that the main frame holds.
 */
#include "ui/shell/ChildFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <functional>

#include "qtafx/messagebox.h"
#include "ui/shell/KarveloUIView.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/SplitterWnd.h"
#include "ui/shell/ViewFactory.h"

namespace {

struct PaneSpec {
    const char* className;
    int width;
    int height;
};

// An entry fills either second or the inner pair, not both: in a 1 x 2 layout they would compete
// for pane (0,1). A null className marks an unused pane.
struct Layout {
    int kind;
    int rows;
    int cols;
    PaneSpec first;     // pane (0,0) of the outer splitter
    PaneSpec second;    // pane (1,0) or (0,1); empty when 1 x 1 or inner
    PaneSpec innerTop;  // inner splitter (2 x 1) in (0,1), when given
    PaneSpec innerBottom;
};

constexpr PaneSpec kNone{nullptr, 0, 0};

const Layout kLayouts[] = {
    {701, 1, 2, {"CBarFormView", 215, 100}, kNone, {"CImageControlView", 350, 100}, {"CImageView", 350, 240}},
    {702, 2, 1, {"CStuInfoControlView", 100, 60}, {"CStudentInfoListView", 100, 700}, kNone, kNone},
    {703,
     1,
     2,
     {"CIdentificationFormView", 185, 100},
     kNone,
     {"CResultListView", 350, 400},
     {"CErrorListView", 350, 240}},
    {704,
     1,
     2,
     {"CVerificationNumFormView", 205, 35},
     kNone,
     {"CVerificationNumListView", 350, 300},
     {"CVerificationNumStuListView", 350, 240}},
    {705, 1, 2, {"CFindCharFormView", 240, 100}, {"CFindCharListView", 100, 100}, kNone, kNone},
    {706, 1, 2, {"CObjectiveResultFormView", 200, 100}, {"CObjectiveListFormView", 100, 100}, kNone, kNone},
    {707, 1, 2, {"CDefineAdmissionFormView", 240, 100}, {"CDefineAdmissionListView", 100, 100}, kNone, kNone},
    {708, 1, 2, {"CFindImageFormView", 240, 100}, {"CFindImageListView", 100, 100}, kNone, kNone},
    {709, 1, 1, {"CIdentificationScannerFormView", 600, 800}, kNone, kNone, kNone},
};

}  // namespace

CChildFrame::CChildFrame(CMainFrame* mainFrame, QWidget* parent)
    : QMdiSubWindow(parent), m_mainFrame(mainFrame) {
    // The frame is deleted once a close is accepted, so pointers to it must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
}

bool CChildFrame::OnCreateClient(CKarveloUIDoc* document) {
    const Layout* layout = nullptr;
    for (const Layout& l : kLayouts)
        if (l.kind == m_viewKind)
            layout = &l;
    if (!layout) {
        // No work screen: the start page.
        auto* view = new CKarveloUIView(document, this);
        setWidget(view);
        return true;
    }
    auto* outer = new CSplitterWnd(layout->rows, layout->cols, this);
    bool ok = outer->CreateView(0, 0, layout->first.className, {layout->first.width, layout->first.height},
                                document);
    if (ok && layout->second.className) {
        // The second pane lies below the first in a 2 x 1 layout, at (1,0), and beside it in a 1 x
        // 2 layout, at (0,1).
        const int row = layout->rows > 1 ? 1 : 0;
        const int col = layout->rows > 1 ? 0 : 1;
        ok = outer->CreateView(row, col, layout->second.className,
                               {layout->second.width, layout->second.height}, document);
    }
    CSplitterWnd* inner = nullptr;
    if (ok && layout->innerTop.className) {
        // Starts without a parent and joins the outer splitter only after both of its views exist.
        inner = new CSplitterWnd(2, 1, nullptr);
        ok = inner->CreateView(0, 0, layout->innerTop.className,
                               {layout->innerTop.width, layout->innerTop.height}, document) &&
             inner->CreateView(1, 0, layout->innerBottom.className,
                               {layout->innerBottom.width, layout->innerBottom.height}, document) &&
             outer->SetPane(0, 1, inner, {0, 0});
    }
    if (!ok) {
        // Deleting outer does not reach an inner splitter without a parent, so that one is deleted
        // here. One that already has a parent is left to it, or it would be deleted twice.
        if (inner && !inner->parent())
            delete inner;
        delete outer;
        return false;
    }
    m_outer = outer;
    m_inner = inner;
    setWidget(outer);
    return true;
}

void CChildFrame::ActivateFrame() {
    // Work screens always fill the main window's client area.
    showMaximized();
    if (mdiArea())
        mdiArea()->setActiveSubWindow(this);
}

void CChildFrame::InitialUpdateFrame() {
    ActivateFrame();
    if (m_initialUpdateDone)
        return;
    // Set before the loop, so a view that leads back here from its own initial update does not
    // start a second round.
    m_initialUpdateDone = true;
    for (CView* view : GetViews())
        view->OnInitialUpdate();
}

std::vector<CView*> CChildFrame::GetViews() const {
    // Pane order: the outer splitter's panes, an inner splitter's in its place.
    std::vector<CView*> views;
    std::function<void(QWidget*)> collect = [&](QWidget* w) {
        if (auto* v = qobject_cast<CView*>(w)) {
            views.push_back(v);
        } else if (auto* s = qobject_cast<CSplitterWnd*>(w)) {
            for (int r = 0; r < s->GetRowCount(); ++r)
                for (int c = 0; c < s->GetColumnCount(); ++c)
                    collect(s->GetPane(r, c));
        }
    };
    // The start page gives one view. With no widget set, both casts yield null and the list stays
    // empty.
    collect(widget());
    return views;
}

CView* CChildFrame::GetActiveView() const {
    const std::vector<CView*> views = GetViews();
    // The focus is often on a control inside a view, so the search climbs the parents until it
    // meets a view of this frame. Focus in another window matches none and falls back to the first
    // view.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        for (CView* v : views)
            if (v == w)
                return v;
    }
    return views.empty() ? nullptr : views.front();
}

bool CChildFrame::CanClose() {
    switch (m_viewKind) {
        case kViewTemplateEditor:
            if (m_mainFrame->m_templateSaved.load() != 0)
                return true;
            // Closing loses the unsaved template: "no" is the default.
            return AfxMessageBox(287, MB_YESNO | MB_DEFBUTTON2) == IDOK;
        case kViewRecognition:
            // Recognition is checked before the upload, so the operator sees one message at a time
            // even when both are unfinished.
            if (m_mainFrame->m_recognitionIdle.load() != 1) {
                AfxMessageBox(288);
                return false;
            }
            if (m_mainFrame->m_uploadDone.load() != 1) {
                AfxMessageBox(289);
                return false;
            }
            return true;
        default:
            return true;
    }
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    if (!CanClose()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}
