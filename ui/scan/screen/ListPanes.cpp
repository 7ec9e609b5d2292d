/*
 * Wraps each list widget in a view that the view factory can create by class name; the widget
 * fills the whole pane, and its grid is reset at the view's initial update.
 */
#include "ui/scan/screen/ListPanes.h"

#include <QVBoxLayout>

#include "ui/scan/views/ErrorListView.h"
#include "ui/scan/views/ResultListView.h"
#include "ui/shell/ViewFactory.h"

namespace {

// Called from the member initialiser, when the CView base is already built and can be a parent.
// Qt's parent ownership then deletes layout and list with the pane.
template <class List>
List* Fill(QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new List(pane);
    layout->addWidget(list);
    return list;
}

}  // namespace

CResultListPane::CResultListPane(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent), m_list(Fill<CResultListView>(this)) {}

void CResultListPane::OnInitialUpdate() {
    m_list->ResetGrid();
}

CErrorListPane::CErrorListPane(CKarveloUIDoc* document, QWidget* parent)
    : CView(document, parent), m_list(Fill<CErrorListView>(this)) {}

void CErrorListPane::OnInitialUpdate() {
    m_list->ResetGrid();
}

// The registered name is the widget's, but the factory returns the pane around it; the widget
// itself is reached through List().
void RegisterListPanes() {
    RegisterViewClass("CResultListView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CResultListPane(d, p); });
    RegisterViewClass("CErrorListView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CErrorListPane(d, p); });
}
