// Status-bar values that worker threads write and the UI thread shows:
// progress range and position, a count text and a state text. Writers set
// values under a lock and ask for a refresh; the UI thread is told once per
// batch of refreshes and reads a consistent snapshot, so a text is never
// changed while it is being painted.
#pragma once

#include <QObject>
#include <atomic>
#include <mutex>

#include "afx/cstring.h"

class CStatusBridge : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        int progressRange = 999;
        int progressPos = 0;
        // Empty until a run has something to say: no placeholder words.
        CString countText;
        CString stateText;
    };

    explicit CStatusBridge(QObject* parent = nullptr);

    void SetProgressRange(int range);
    void SetProgressPos(int pos);
    void SetCountText(const CString& text);
    void SetStateText(const CString& text);
    Snapshot Get() const;
    // Asks the UI thread to show the current values; any thread.
    void Refresh();

signals:
    void refreshRequested();

private:
    mutable std::mutex m_mutex;
    Snapshot m_values;
    std::atomic<bool> m_pending{false};
};
