/*
 * Passes the parent to QWidget and keeps the document pointer.
 */
#include "ui/shell/View.h"

CView::CView(CKarveloUIDoc* document, QWidget* parent) : QWidget(parent), m_document(document) {}
