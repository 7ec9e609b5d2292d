// CView: base of every view a work screen shows. A view belongs to the one
// document, takes part in command routing (the active view is asked before
// the document) and is created by its class name (ViewFactory.h).
#pragma once

#include <QWidget>

#include "qtafx/cmdtarget.h"

class CKarveloUIDoc;

class CView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    CView(CKarveloUIDoc* document, QWidget* parent);

    CKarveloUIDoc* GetDocument() const { return m_document; }
    // The class name the view was created by ("CResultListView").
    virtual const char* GetRuntimeClassName() const = 0;
    // Runs once when its frame is first shown.
    virtual void OnInitialUpdate() {}
    // Size handed to the view's creation (width x height).
    QSize GetInitialSize() const { return m_initialSize; }
    void SetInitialSize(QSize size) { m_initialSize = size; }

private:
    CKarveloUIDoc* m_document;
    QSize m_initialSize;
};
