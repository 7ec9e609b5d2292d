// CHttpClient: the GET client every marking-server request goes through.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "afx/cstring.h"

class CHttpClient {
public:
    enum Result { kOk = 0, kFailed = 1, kTimedOut = 2, kCancelled = 3 };

    // The user agent every request carries.
    static const char* const kUserAgent;

    // Reply caps by request kind, counted after a deflated reply is inflated:
    // short answers (login, status) and lists (plans, papers, student pages).
    static constexpr size_t kShortReplyBytes = size_t{1} << 20;
    static constexpr size_t kListReplyBytes = size_t{64} << 20;

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // One GET request: 0 when a reply body was read (whatever the status
    // code), 1 on failure (also for a URL that is not http or https: nothing
    // is sent, and for a reply above the size cap), 2 on a time-out, 3 when
    // the cancel flag ended it.
    // `response` is emptied first and holds the body only on 0. HTTPS checks
    // the certificate and the host name. Up to five redirects are followed,
    // to http and https addresses only.
    int ExecuteGetRequest(const char* url, std::string& response);
    // The form some callers use; the method and body arguments are ignored.
    int ExecuteGetRequest(const char* method, const char* url, const char* postData, std::string& response);

    // HTTP status of the last reply read (0 before one was read).
    long GetLastStatus() const { return m_lastStatus; }

    // Ends the current request; the session (and its connection cache) stays.
    void Close();

    // Time-outs: for connecting, and for a reply that sends nothing for this
    // long. Both in milliseconds; defaults 20000 and 60000.
    void SetTimeouts(long connectMs, long receiveMs);
    // The longest a whole request may take, however the reply trickles in;
    // milliseconds, default 120000.
    void SetDeadline(long ms);
    // The largest reply body accepted; default kListReplyBytes.
    void SetMaxReplyBytes(size_t bytes);
    // A flag another thread sets to end the running request (3 is then
    // returned); checked about every second and whenever bytes arrive. The
    // flag must outlive the client; null removes it.
    void SetCancelFlag(const std::atomic<bool>* cancel);
    // CA bundle that server certificates are checked against; empty means the
    // system store. Defaults to the installation setting "server_ca_file".
    void SetCaFile(const CString& file);

private:
    void* m_session = nullptr;  // CURL easy handle, reused by every request
    long m_connectMs = 20000;
    long m_receiveMs = 60000;
    long m_deadlineMs = 120000;
    size_t m_maxReplyBytes = kListReplyBytes;
    CString m_caFile;
    const std::atomic<bool>* m_cancel = nullptr;
    long m_lastStatus = 0;
};
