// Commands by numeric id. A CCmdTarget keeps its own command map (the
// handlers of the ids it knows); a CCommandRouter owns one QAction per id
// for menus and toolbars and hands each command along a route of targets
// (the active view first, then the document), the first one that knows the
// id handling it. postCommand is the queued form and is safe from any thread.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <vector>

class QAction;

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // Runs the handler of `id`; false when this target has none.
    virtual bool OnCmdMsg(unsigned id);
    bool HasCommand(unsigned id) const;

protected:
    void MapCommand(unsigned id, std::function<void()> handler);
    void MapCommandRange(unsigned first, unsigned last, std::function<void(unsigned)> handler);

private:
    std::map<unsigned, std::function<void(unsigned)>> m_commands;
};

class CCommandRouter : public QObject {
    Q_OBJECT
public:
    using Route = std::function<std::vector<CCmdTarget*>()>;

    explicit CCommandRouter(QObject* parent = nullptr);
    ~CCommandRouter() override;

    void SetRoute(Route route);
    // The action of command `id`, created on first use; triggering it sends
    // the command. Its status tip and tooltip come from string `id`
    // ("prompt\ntooltip") when the string exists.
    QAction* Action(unsigned id);
    bool HasAction(unsigned id) const;
    // Routes the command now; true when a target handled it. While commands
    // are disabled nothing is routed and the result is false.
    bool SendCommand(unsigned id);
    // Enables or disables every command at once: their actions (menus,
    // toolbars, shortcuts) and the routing of sent and posted commands.
    void SetCommandsEnabled(bool enabled);
    bool CommandsEnabled() const { return m_enabled; }
    // Routes the command later, from the UI thread's event loop.
    void PostCommand(unsigned id);

signals:
    void commandRouted(unsigned id, bool handled);

private:
    Route m_route;
    std::map<unsigned, QAction*> m_actions;
    bool m_enabled = true;
};

// The main window's router, the one other screens post commands to.
void AfxSetCommandRouter(CCommandRouter* router);
CCommandRouter* AfxGetCommandRouter();
// Posts command `id` to the main window (the queued WM_COMMAND); does
// nothing when there is no main window.
void AfxPostCommand(unsigned id);
