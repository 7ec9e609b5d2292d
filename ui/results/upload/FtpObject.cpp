/*
 * Keeps files waiting for transfer in linked lists, where Push and Clear take the same lock and
 * the tail pointer lets Push append without a walk.
 */
#include "ui/results/upload/FtpObject.h"

CFtpFileList::~CFtpFileList() {
    CFtpFileList::Clear();
}

void CFtpFileList::Push(const CString& localPath, const CString& remotePath) {
    auto record = std::make_unique<CFtpFileRecord>();
    record->localPath = localPath;
    record->remotePath = remotePath;
    std::lock_guard<std::mutex> lock(m_mutex);
    CFtpFileRecord* added = record.get();
    if (m_tail)
        m_tail->next = std::move(record);
    else
        m_head = std::move(record);
    m_tail = added;
    ++m_size;
}

int CFtpFileList::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_size;
}

int CFtpFileList::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Freed one by one, so a long list never recurses through its links.
    while (m_head)
        m_head = std::move(m_head->next);
    m_tail = nullptr;
    const int removed = m_size;
    m_size = 0;
    return removed;
}

int CFileQueue::Clear() {
    const int removed = CFtpFileList::Clear();
    // The list's lock is already released here, so the owner may use the queue from its handler.
    if (removed > 0 && m_owner)
        m_owner(kQueueClearedMessage);
    return removed;
}

CFtpObject::CFtpObject(CFileQueue::OwnerNotify owner) {
    m_fileQueue.SetOwner(std::move(owner));
}

CFtpObject::~CFtpObject() {
    // Cleared by hand because the list's own destructor would not notify; the owner must still be
    // callable at this point.
    m_fileQueue.Clear();
    m_deleteQueue.Clear();
}
