// CFtpLink: the process's one connection to the file server, over libcurl
// (passive mode, binary transfers). Its users (the connection test, the
// archive upload during recognition, the answer-key upload) run on
// different threads; each holds the link for its whole use through
// CFtpLinkUse, so a second user is refused rather than sharing it or having
// it torn down under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "afx/cstring.h"

class CFtpLink {
public:
    CFtpLink() = default;
    ~CFtpLink();
    CFtpLink(const CFtpLink&) = delete;
    CFtpLink& operator=(const CFtpLink&) = delete;

    // Opens the connection and logs in: 1 connected, 0 failed (the reason
    // in GetLastError). An earlier connection is released first.
    int Connect();
    // Makes one remote folder ("/a/b"; its parent must exist). A folder that
    // exists already is no error. 1, or 0 after a failure, which also
    // releases the connection; 0 without a connection.
    int CreateRemoteDirectory(const CString& remotePath);
    // Makes every level of the path in order ("/a", "/a/b", ...); 1 or 0 as
    // above.
    int CreateRemoteDirectories(const CString& remotePath);
    // Puts a local file to the remote path in binary, replacing a file
    // there. 1, or 0 (the reason in GetLastError); 0 without a connection.
    int PutFile(const CString& localPath, const CString& remotePath);
    // Closes the connection; both handles become null.
    void Release();
    bool IsConnected() const { return m_connection; }

    // libcurl's text of the last failure (or ours), empty after a success.
    CString GetLastError() const { return m_error; }
    // Connect time-out in milliseconds (default 20000).
    void SetConnectTimeout(long ms) { m_connectMs = ms; }
    // The longest one request (a folder, a put) may take; 0: no limit but
    // the stall limit. A set flag ends the request in hand (a cancel).
    // Both hold until the link's use ends.
    void SetRequestLimits(long deadlineMs, const std::atomic<bool>* abort) {
        m_deadlineMs = deadlineMs;
        m_abort = abort;
    }

    // Where and as whom to connect; each user sets them before Connect.
    CString m_password;
    CString m_server;
    CString m_user;
    std::uint16_t m_port = 21;

private:
    // Resets the handle for one request to `remotePath` ("" for the root);
    // false (reason set) when the address cannot be built.
    bool Prepare(const CString& remotePath, bool folder);
    // Runs the prepared request; false with the reason set.
    bool Perform();
    bool Fail(const CString& reason);

    struct UrlDeleter {
        void operator()(void* url) const;
    };
    void* m_session = nullptr;                // CURL easy handle; its connection cache is the connection
    std::unique_ptr<void, UrlDeleter> m_url;  // CURLU of the request being made
    bool m_connection = false;
    long m_connectMs = 20000;
    long m_deadlineMs = 0;
    const std::atomic<bool>* m_abort = nullptr;
    CString m_error;
    char m_errorBuffer[256] = {};
};

// The process-wide record; created on first use, freed at exit.
CFtpLink& GetFtpLink();

// One whole use of the process-wide link: holds its lock while it lives and
// releases the connection when it ends.
class CFtpLinkUse {
public:
    // Takes the link when no other use holds it (check Held()).
    CFtpLinkUse();
    ~CFtpLinkUse();
    CFtpLinkUse(const CFtpLinkUse&) = delete;
    CFtpLinkUse& operator=(const CFtpLinkUse&) = delete;

    bool Held() const { return m_lock.owns_lock(); }
    CFtpLink& Link() { return GetFtpLink(); }
    CFtpLink* operator->() { return &GetFtpLink(); }

    // Copies the file server's address, account and port into the link
    // and connects; 1 or 0 as CFtpLink::Connect.
    int Connect(const CString& server, const CString& user, const CString& password, int port);

private:
    std::unique_lock<std::mutex> m_lock;
};
