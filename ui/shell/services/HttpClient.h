// CHttpClient: the GET client every marking-server request goes through.
#pragma once

#include <string>

#include "afx/cstring.h"

class CHttpClient {
public:
    enum Result { kOk = 0, kFailed = 1, kTimedOut = 2 };

    // The user agent every request carries.
    static const char* const kUserAgent;

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // One GET request: 0 when a reply body was read (whatever the status
    // code), 1 on failure (also for a URL that is not http or https: nothing
    // is sent), 2 on a time-out. `response` is emptied first and holds the
    // body only on 0. HTTPS checks the certificate and the host name.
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
    // CA bundle that server certificates are checked against; empty means the
    // system store. Defaults to the installation setting "server_ca_file".
    void SetCaFile(const CString& file);

private:
    void* m_session = nullptr;  // CURL easy handle, reused by every request
    long m_connectMs = 20000;
    long m_receiveMs = 60000;
    CString m_caFile;
    long m_lastStatus = 0;
};
