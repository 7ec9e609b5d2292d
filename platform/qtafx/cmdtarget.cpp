/*
 * Maps numeric command ids to handlers and passes each command along a list of targets until one
 * takes it. Triggered actions, direct sends and posted commands all end in SendCommand, which asks
 * the route for its targets and reports the outcome by signal. A process-wide atomic pointer lets
 * code without a router at hand post commands to the current one.
 */
#include "qtafx/cmdtarget.h"

#include <QAction>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "afx/stringtable.h"

bool CCmdTarget::OnCmdMsg(unsigned id) {
    auto it = m_commands.find(id);
    if (it == m_commands.end())
        return false;
    auto handler = it->second;  // the handler may change the map
    handler(id);
    return true;
}

bool CCmdTarget::HasCommand(unsigned id) const {
    return m_commands.count(id) != 0;
}

void CCmdTarget::MapCommand(unsigned id, std::function<void()> handler) {
    // Wraps the handler to drop the id; an earlier handler of the same id is replaced.
    m_commands[id] = [h = std::move(handler)](unsigned) { h(); };
}

void CCmdTarget::MapCommandRange(unsigned first, unsigned last, std::function<void(unsigned)> handler) {
    for (unsigned id = first; id <= last; ++id)
        m_commands[id] = handler;
}

namespace {
std::atomic<CCommandRouter*> g_router{nullptr};
}

CCommandRouter::CCommandRouter(QObject* parent) : QObject(parent) {}

CCommandRouter::~CCommandRouter() {
    // The exchange clears the global pointer only while it still names this router, so a newer one
    // stays set. It needs a local copy because it overwrites its first argument on failure.
    CCommandRouter* self = this;
    g_router.compare_exchange_strong(self, nullptr);
}

void CCommandRouter::SetRoute(Route route) {
    m_route = std::move(route);
}

QAction* CCommandRouter::Action(unsigned id) {
    auto it = m_actions.find(id);
    if (it != m_actions.end())
        return it->second;
    auto* action = new QAction(this);
    action->setObjectName(QString::number(id));
    action->setData(id);
    action->setEnabled(m_enabled);
    if (HasStringId(static_cast<int>(id))) {
        const QString prompt = QString::fromUtf8(LoadStringById(static_cast<int>(id)).GetString());
        // For "Open a file\nOpen", nl is 11: the status tip takes the first 11 characters, the
        // tooltip the rest from 12.
        const int nl = prompt.indexOf('\n');
        action->setStatusTip(nl < 0 ? prompt : prompt.left(nl));
        if (nl >= 0)
            action->setToolTip(prompt.mid(nl + 1));
    }
    connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
    m_actions.emplace(id, action);
    return action;
}

bool CCommandRouter::HasAction(unsigned id) const {
    return m_actions.count(id) != 0;
}

void CCommandRouter::SetCommandsEnabled(bool enabled) {
    m_enabled = enabled;
    for (auto& [id, action] : m_actions)
        action->setEnabled(enabled);
}

bool CCommandRouter::SendCommand(unsigned id) {
    bool handled = false;
    if (m_enabled && m_route) {
        // The route is asked anew on each send, so the targets may differ from one command to the
        // next.
        for (CCmdTarget* target : m_route()) {
            if (target && target->OnCmdMsg(id)) {
                handled = true;
                break;
            }
        }
    }
    emit commandRouted(id, handled);
    return handled;
}

void CCommandRouter::PostCommand(unsigned id) {
    QPointer<CCommandRouter> self(this);
    // Whether commands are enabled is checked when the queued call runs, not when it is posted.
    QMetaObject::invokeMethod(
        this,
        [self, id] {
            if (self)
                self->SendCommand(id);
        },
        Qt::QueuedConnection);
}

void AfxSetCommandRouter(CCommandRouter* router) {
    g_router.store(router);
}

CCommandRouter* AfxGetCommandRouter() {
    return g_router.load();
}

void AfxPostCommand(unsigned id) {
    if (CCommandRouter* router = g_router.load())
        router->PostCommand(id);
}
