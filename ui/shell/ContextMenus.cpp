/*
 * Builds the edit menu and keeps it in a map by id, from which it is looked up and popped up.
 * AddMenu has to run before ShowPopupMenu can find anything. A chosen command is not sent to the
 * widget that showed the menu: its action looks up the focus widget at that moment and calls a
 * slot on it by name.
 */
#include "ui/shell/ContextMenus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "afx/stringtable.h"
#include "qtafx/dialog.h"

namespace {

// Runs `slot` ("cut", "copy", "paste") on the widget with the focus, when it
// has one (line edits, text edits, spin boxes...).
void OnFocusWidget(const char* slot) {
    // The call by name needs no common base class. On a widget without such a slot invokeMethod
    // returns false and the command does nothing.
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

QMenu* MakeEditMenu(const CString& name, QWidget* owner) {
    auto* menu = new QMenu(ToQString(name), owner);
    menu->setObjectName(QString::number(CContextMenuManager::kEditMenu));
    const struct {
        unsigned id;
        int text;
        const char* slot;
        QKeySequence::StandardKey key;
    } items[] = {
        {CContextMenuManager::kCut, 39162, "cut", QKeySequence::Cut},
        {CContextMenuManager::kCopy, 39163, "copy", QKeySequence::Copy},
        {CContextMenuManager::kPaste, 39164, "paste", QKeySequence::Paste},
    };
    for (const auto& item : items) {
        QAction* action = menu->addAction(ToQString(LoadStringById(item.text)));
        action->setObjectName(QString::number(item.id));
        action->setShortcut(item.key);
        // The lambda copies the pointer to a string literal, which stays valid after the local
        // table is gone.
        QObject::connect(action, &QAction::triggered, [slot = item.slot] { OnFocusWidget(slot); });
    }
    return menu;
}

}  // namespace

bool CContextMenuManager::AddMenu(const CString& name, unsigned id, QWidget* owner) {
    if (id != kEditMenu)
        return false;
    auto it = m_menus.find(id);
    // The QPointer is already null if the owner deleted the menu, so nothing is deleted twice.
    // Without this delete, registering again would leave the old menu alive under its owner.
    if (it != m_menus.end() && it->second.menu)
        delete it->second.menu;
    m_menus[id] = Entry{name, MakeEditMenu(name, owner)};
    return true;
}

CString CContextMenuManager::GetMenuName(unsigned id) const {
    auto it = m_menus.find(id);
    return it == m_menus.end() ? CString() : it->second.name;
}

QMenu* CContextMenuManager::GetMenuById(unsigned id) const {
    auto it = m_menus.find(id);
    return it == m_menus.end() ? nullptr : it->second.menu.data();
}

bool CContextMenuManager::ShowPopupMenu(unsigned id, QPoint at, QWidget* owner) {
    QMenu* menu = GetMenuById(id);
    if (!menu)
        return false;
    (void)owner;  // the commands follow the focus, which the owner keeps
    menu->popup(at);
    return true;
}

CContextMenuManager& GetContextMenuManager() {
    static CContextMenuManager manager;
    return manager;
}
