/*
 * Puts one close button in the corner of a QTabWidget; its click and direct callers both go
 * through CloseActiveTab().
 */
#include "ui/shell/MyMFCTabCtrl.h"

#include <QStyle>
#include <QToolButton>

CMyMFCTabCtrl::CMyMFCTabCtrl(QWidget* parent) : QTabWidget(parent) {
    // One close button for the tab strip, acting on the active page.
    auto* close = new QToolButton(this);
    close->setObjectName("closeButton");
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setAutoRaise(true);
    setCornerWidget(close, Qt::TopRightCorner);
    connect(close, &QToolButton::clicked, this, [this] { CloseActiveTab(); });
}

bool CMyMFCTabCtrl::CloseActiveTab() {
    const int index = currentIndex();
    if (index < 0)
        return false;
    QWidget* page = widget(index);
    // removeTab() only takes the page off the strip and does not delete it, so the pointer is
    // fetched first.
    removeTab(index);
    delete page;
    return true;
}
