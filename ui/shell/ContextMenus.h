// The program's context menus, registered by resource id under a name (the
// edit menu 119 under the name of string 306). A view shows one with
// ShowPopupMenu; its commands act on the widget that has the focus.
#pragma once

#include <QPoint>
#include <QPointer>
#include <map>

#include "afx/cstring.h"

class QMenu;
class QWidget;

class CContextMenuManager {
public:
    // The edit menu's id and the ids of its three commands.
    enum : unsigned { kEditMenu = 119, kCut = 57635, kCopy = 57634, kPaste = 57637 };

    // Registers menu `id` under `name`; the menu lives as long as `owner`
    // (the main window). False when the id is unknown.
    bool AddMenu(const CString& name, unsigned id, QWidget* owner);
    // The name a menu was registered under; empty when it was not.
    CString GetMenuName(unsigned id) const;
    // The registered menu, or null (also once its owner is gone).
    QMenu* GetMenuById(unsigned id) const;
    // Shows menu `id` at global position `at` (not waiting for a choice);
    // false when it is not registered.
    bool ShowPopupMenu(unsigned id, QPoint at, QWidget* owner);

private:
    struct Entry {
        CString name;
        QPointer<QMenu> menu;
    };
    std::map<unsigned, Entry> m_menus;
};

// The program's one context-menu manager.
CContextMenuManager& GetContextMenuManager();
