// The FTP client object the recognition screen owns, with its two file
// queues (files to put, files to delete). Each queue guards its own list;
// clearing the put queue tells its owner (message 1138) when it removed
// anything.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "afx/cstring.h"

// One queued file.
struct CFtpFileRecord {
    CString localPath;
    CString remotePath;
    std::unique_ptr<CFtpFileRecord> next;
};

// A singly linked list of file records behind its own lock.
class CFtpFileList {
public:
    CFtpFileList() = default;
    virtual ~CFtpFileList();
    CFtpFileList(const CFtpFileList&) = delete;
    CFtpFileList& operator=(const CFtpFileList&) = delete;

    // Appends a record at the end.
    void Push(const CString& localPath, const CString& remotePath);
    int Size() const;
    // Removes and frees every record under the lock; the number removed.
    virtual int Clear();

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<CFtpFileRecord> m_head;
    CFtpFileRecord* m_tail = nullptr;
    int m_size = 0;
};

class CFileQueue : public CFtpFileList {
public:
    // Sends `message` to the owner (the window's message 1138).
    using OwnerNotify = std::function<void(unsigned message)>;
    static constexpr unsigned kQueueClearedMessage = 1138;

    void SetOwner(OwnerNotify owner) { m_owner = std::move(owner); }
    int Clear() override;

private:
    OwnerNotify m_owner;
};

class CDeleteFileQueue : public CFtpFileList {};

class CFtpLib {
public:
    virtual ~CFtpLib() = default;
};

class CFtpFunction : public CFtpLib {
public:
    CFileQueue m_fileQueue;
    CDeleteFileQueue m_deleteQueue;
};

class CFtpObject : public CFtpFunction {
public:
    // The owner hears of a cleared put queue.
    explicit CFtpObject(CFileQueue::OwnerNotify owner = nullptr);
    ~CFtpObject() override;

    // Name buffers of the transfer in hand, empty at construction.
    CString m_localName;
    CString m_remoteName;
};
