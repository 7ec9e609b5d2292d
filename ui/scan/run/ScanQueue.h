// The queues between acquisition, the recognition run and the upload: page
// paths in scanned order and "centre,admission" upload entries. The scan
// queue carries an "acquisition over" mark, so its consumer blocks on a
// condition variable instead of polling.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "afx/cstring.h"

class ScanQueue {
public:
    // A page path from acquisition; wakes the consumer.
    void Push(const CString& path);
    // Acquisition is over: once the queue is drained, Wait returns false.
    void MarkAcquisitionOver();
    // Empties the queue and opens it for a new acquisition.
    void Reset();
    // Opens it for the next acquisition; pages not read yet stay queued.
    void Reopen();
    // Blocks until a path is there (true) or acquisition is over and the
    // queue is empty (false).
    bool Wait(CString& path);
    bool TryPop(CString& path);
    bool AcquisitionOver() const;
    size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<CString> m_paths;
    bool m_over = false;
};

// Entries for the result upload: the centre number, "," and the admission
// number of each recorded sheet.
class UploadQueue {
public:
    void Push(const CString& entry);
    // An entry taken back (another centre number than the batch) goes to the end.
    bool TryPop(CString& entry);
    void Clear();
    std::vector<CString> Snapshot() const;
    size_t Size() const;

private:
    mutable std::mutex m_mutex;
    std::deque<CString> m_entries;
};
