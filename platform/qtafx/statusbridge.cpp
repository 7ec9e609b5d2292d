/*
 * Keeps the shown values behind one mutex, while Refresh uses only an atomic flag and therefore
 * never waits for a writer.
 */
#include "qtafx/statusbridge.h"

#include <QMetaObject>
#include <QPointer>

CStatusBridge::CStatusBridge(QObject* parent) : QObject(parent) {}

void CStatusBridge::SetProgressRange(int range) {
    std::lock_guard lock(m_mutex);
    m_values.progressRange = range;
}

void CStatusBridge::SetProgressPos(int pos) {
    std::lock_guard lock(m_mutex);
    m_values.progressPos = pos;
}

void CStatusBridge::SetCountText(const CString& text) {
    std::lock_guard lock(m_mutex);
    m_values.countText = text;
}

void CStatusBridge::SetStateText(const CString& text) {
    std::lock_guard lock(m_mutex);
    m_values.stateText = text;
}

CStatusBridge::Snapshot CStatusBridge::Get() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

void CStatusBridge::Refresh() {
    // One queued refresh at a time: a busy worker does not flood the queue.
    if (m_pending.exchange(true))
        return;
    QPointer<CStatusBridge> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before the signal, so a Refresh made while the slots run queues another
            // round. Cleared after it, a value set just after a slot called Get could stay unshown
            // until some later Refresh.
            self->m_pending.store(false);
            emit self->refreshRequested();
        },
        Qt::QueuedConnection);
}
