/*
 * Two first-in, first-out queues, each guarding its deque with its own mutex so threads can share
 * it. Pushing a path or marking acquisition over signals the condition that Wait sleeps on; the
 * upload queue never blocks for an entry.
 */
#include "ui/scan/run/ScanQueue.h"

void ScanQueue::Push(const CString& path) {
    {
        std::lock_guard lock(m_mutex);
        m_paths.push_back(path);
    }
    m_ready.notify_all();
}

void ScanQueue::MarkAcquisitionOver() {
    {
        std::lock_guard lock(m_mutex);
        m_over = true;
    }
    m_ready.notify_all();
}

// Needs no notify: neither change can make Wait's condition true.
void ScanQueue::Reset() {
    std::lock_guard lock(m_mutex);
    m_paths.clear();
    m_over = false;
}

void ScanQueue::Reopen() {
    std::lock_guard lock(m_mutex);
    m_over = false;
}

bool ScanQueue::Wait(CString& path) {
    std::unique_lock lock(m_mutex);
    // Tested under the lock before sleeping and after each wake-up, so an earlier push or mark is
    // not missed.
    m_ready.wait(lock, [this] { return !m_paths.empty() || m_over; });
    // Paths outrank the mark: with two queued and m_over set, two calls return true, the third
    // false.
    if (m_paths.empty())
        return false;
    path = m_paths.front();
    m_paths.pop_front();
    return true;
}

bool ScanQueue::TryPop(CString& path) {
    std::lock_guard lock(m_mutex);
    if (m_paths.empty())
        return false;
    path = m_paths.front();
    m_paths.pop_front();
    return true;
}

bool ScanQueue::AcquisitionOver() const {
    std::lock_guard lock(m_mutex);
    return m_over;
}

size_t ScanQueue::Size() const {
    std::lock_guard lock(m_mutex);
    return m_paths.size();
}

void UploadQueue::Push(const CString& entry) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
}

bool UploadQueue::TryPop(CString& entry) {
    std::lock_guard lock(m_mutex);
    if (m_entries.empty())
        return false;
    entry = m_entries.front();
    m_entries.pop_front();
    return true;
}

void UploadQueue::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::vector<CString> UploadQueue::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

// Can be outdated once the lock is released.
size_t UploadQueue::Size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}
