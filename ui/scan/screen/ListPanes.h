// The two list panes of the recognition screen's frame: views created by the
// class names the frame's layout gives ("CResultListView" above,
// "CErrorListView" below), each holding the list widget the runs fill.
#pragma once

#include "ui/shell/View.h"

class CErrorListView;
class CResultListView;

class CResultListPane : public CView {
    Q_OBJECT
public:
    CResultListPane(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CResultListView"; }
    void OnInitialUpdate() override;
    CResultListView* List() const { return m_list; }

private:
    CResultListView* m_list;  // a child widget
};

class CErrorListPane : public CView {
    Q_OBJECT
public:
    CErrorListPane(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CErrorListView"; }
    void OnInitialUpdate() override;
    CErrorListView* List() const { return m_list; }

private:
    CErrorListView* m_list;  // a child widget
};

void RegisterListPanes();
