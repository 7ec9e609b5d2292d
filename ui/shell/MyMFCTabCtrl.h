// CMyMFCTabCtrl: the tab control of the score screen; its close button
// closes the active page and destroys the page's window.
#pragma once

#include <QTabWidget>

class CMyMFCTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    explicit CMyMFCTabCtrl(QWidget* parent = nullptr);
    // Closes the active page; false when there is none.
    bool CloseActiveTab();
};
