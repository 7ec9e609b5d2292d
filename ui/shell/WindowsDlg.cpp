/*
 * Lists the sub-windows of an MDI area by caption and lets the user activate one or close several.
 * Each list item carries its window's pointer in Qt::UserRole, which the handlers read back.
 * OnInitDialog fills the list, and OnCloseWindow rebuilds it while the dialog stays open.
 */
#include "ui/shell/WindowsDlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"

CWindowsDlg::CWindowsDlg(QMdiArea* area, QWidget* parent) : CDialog(131, parent), m_area(area) {
    setWindowTitle(ToQString(LoadStringById(39172)));
    m_list = new QListWidget(this);
    SetControlId(m_list, kList);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* buttons = new QVBoxLayout;
    QPushButton* activate = MakeButton(kActivate, LoadStringById(39160), true);
    QPushButton* closeWindow = MakeButton(kCloseWindow, LoadStringById(39161));
    buttons->addWidget(activate);
    buttons->addWidget(closeWindow);
    buttons->addWidget(MakeButton(1, LoadStringById(39001)));
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    connect(activate, &QPushButton::clicked, this, [this] { OnActivate(); });
    connect(closeWindow, &QPushButton::clicked, this, [this] { OnCloseWindow(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnActivate(); });
}

bool CWindowsDlg::OnInitDialog() {
    FillList();
    if (m_list->count() > 0) {
        // Row 0 is the fallback when no listed window is active; if the third of three is active,
        // row ends as 2.
        int row = 0;
        for (int i = 0; i < m_list->count(); ++i)
            if (m_area && m_list->item(i)->data(Qt::UserRole).value<QObject*>() == m_area->activeSubWindow())
                row = i;
        m_list->setCurrentRow(row);
    }
    return true;
}

void CWindowsDlg::FillList() {
    m_list->clear();
    if (!m_area)
        return;
    for (QMdiSubWindow* w : m_area->subWindowList()) {
        if (w->isHidden())  // closed, not yet deleted
            continue;
        auto* item = new QListWidgetItem(w->windowTitle(), m_list);
        // Stored as QObject*, the type every reader asks the variant for before casting back.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(w)));
    }
}

void CWindowsDlg::OnActivate() {
    // Several rows may be selected, but only the current one is activated.
    QListWidgetItem* item = m_list->currentItem();
    if (!item || !m_area)
        return;
    if (auto* w = qobject_cast<QMdiSubWindow*>(item->data(Qt::UserRole).value<QObject*>()))
        m_area->setActiveSubWindow(w);
    EndDialog(IDOK);
}

void CWindowsDlg::OnCloseWindow() {
    // Pointers are gathered before any close, and a QPointer turns null if its window is destroyed
    // meanwhile, so the loop skips it.
    std::vector<QPointer<QMdiSubWindow>> chosen;
    for (QListWidgetItem* item : m_list->selectedItems())
        chosen.emplace_back(qobject_cast<QMdiSubWindow*>(item->data(Qt::UserRole).value<QObject*>()));
    for (const QPointer<QMdiSubWindow>& w : chosen)
        if (w)
            w->close();
    // Windows that refused to close are listed again; hidden ones drop out.
    FillList();
}
