// Reading sheets ahead on worker threads for a run that commits them on one
// thread in listing order. Workers decode and recognise the sheets of an
// index range, at most a window ahead of the sheet the committing thread
// waits for; Next() hands the reads over strictly in index order. Dropping
// the pool cancels it: reads not handed over are thrown away (their sheets
// are read again by the next run, since nothing of them was committed).
// With one thread Next() reads the sheet itself, on the committing thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "afx/cstring.h"

class CTempletDataset;

namespace scanrun {

// The number of reading threads a run uses: the run's own number when
// above 0, else the program's setting of config.ini, else one per core.
int RunThreadCount(int runThreads);

// Lowers the calling reading thread's priority a little: with a reader on
// every core the committing thread (and a database server on this machine)
// would otherwise wait for a core behind them, and every sheet passes
// through that one thread. Readers still take every core left idle.
void YieldToCommittingThread();

// Keeps the memory of freed page images in the process for the next page,
// once for the program. By default glibc hands each page's buffers back
// to the system and maps them anew for the next: with a reader on every
// core each unmapping stops every core for the page tables and each new
// page faults in afresh, which doubled a read's time on eight readers.
void KeepPageBuffersMapped();

// A dataset of its own for one sheet being read: the prepared templates of
// the run's dataset (read only while sheets are read) with a loaded sheet of
// its own, so several sheets may be read at once. Releases the sheet, never
// the templates.
class DatasetShell {
public:
    explicit DatasetShell(const CTempletDataset& templates);
    ~DatasetShell();
    DatasetShell(const DatasetShell&) = delete;
    DatasetShell& operator=(const DatasetShell&) = delete;
    CTempletDataset* Get() { return m_dataset.get(); }

private:
    std::unique_ptr<CTempletDataset> m_dataset;
};

template <class Read>
class OrderedReadPool {
public:
    using Work = std::function<Read(int index)>;

    // Reads indices first..end-1 with `threads` workers; while *paused is 1
    // they read no sheet but the next one to hand over.
    OrderedReadPool(int first, int end, int threads, Work work, const std::atomic<int>* paused = nullptr)
        : m_work(std::move(work)), m_paused(paused), m_claim(first), m_hand(first), m_end(end),
          m_window(std::max(1, threads) * 2) {
        // One reader pays for pages mapped anew as well: each fresh page
        // faults in and is cleared by the kernel.
        KeepPageBuffersMapped();
        if (threads <= 1)
            return;
        for (int i = 0; i < threads && i < end - first; ++i)
            m_threads.emplace_back([this] { Worker(); });
    }

    ~OrderedReadPool() {
        {
            std::lock_guard lock(m_mutex);
            m_cancel = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    OrderedReadPool(const OrderedReadPool&) = delete;
    OrderedReadPool& operator=(const OrderedReadPool&) = delete;

    bool AtEnd() const { return m_hand >= m_end; }
    int NextIndex() const { return m_hand; }

    // The read of the next index; a worker's exception is thrown here.
    Read Next() {
        if (m_threads.empty())
            return m_work(m_hand++);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            auto it = m_slots.find(m_hand);
            return it != m_slots.end() && it->second.done;
        });
        auto node = m_slots.extract(m_hand);
        ++m_hand;
        lock.unlock();
        m_changed.notify_all();
        if (node.mapped().error)
            std::rethrow_exception(node.mapped().error);
        return std::move(*node.mapped().read);
    }

private:
    struct Slot {
        std::optional<Read> read;
        std::exception_ptr error;
        bool done = false;
    };

    bool Paused() const { return m_paused && *m_paused == 1; }

    void Worker() {
        YieldToCommittingThread();
        std::unique_lock lock(m_mutex);
        for (;;) {
            // A pause holds back the reading ahead, never the sheet the
            // committing thread waits for (a Stop may come while it waits).
            // The flag is not ours to signal: it is looked at now and then.
            while (!m_cancel && m_claim < m_end &&
                   ((Paused() && m_claim > m_hand) || m_claim >= m_hand + m_window))
                m_changed.wait_for(lock, std::chrono::milliseconds(20));
            if (m_cancel || m_claim >= m_end)
                return;
            const int index = m_claim++;
            m_slots[index];
            lock.unlock();
            std::optional<Read> read;
            std::exception_ptr error;
            try {
                read.emplace(m_work(index));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            Slot& slot = m_slots[index];
            slot.read = std::move(read);
            slot.error = error;
            slot.done = true;
            m_changed.notify_all();
        }
    }

    Work m_work;
    const std::atomic<int>* m_paused;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, Slot> m_slots;
    int m_claim, m_hand, m_end, m_window;
    bool m_cancel = false;
    std::vector<std::thread> m_threads;
};

}  // namespace scanrun
