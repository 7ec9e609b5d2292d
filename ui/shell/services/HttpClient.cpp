/*
 * Sends GET requests through one reused curl handle and hands back the body as converted text. The
 * setters only store values; each request resets the handle and applies them anew, so a change
 * counts from the next request on. While curl runs, it calls Collect for body bytes and
 * CheckCancel for progress, and either one can end the transfer; the curl code is then mapped to a
 * Result. Handle and status are shared by all calls on a client, so it serves one request at a
 * time.
 */
#include "ui/shell/services/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "afx/install.h"
#include "ui/shell/services/TextConvert.h"

const char* const CHttpClient::kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";

namespace {

// Clients may be built on several threads, and call_once lets only one of them run the global
// initialisation while the others wait for it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
    std::string text;
    size_t max = 0;
    bool tooLarge = false;
};

// Counts the inflated bytes, so a small deflated reply cannot grow past the cap.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // The inner min keeps the unsigned subtraction from wrapping. With a cap of 1048576 and
    // 1048000 bytes held, 576 more are accepted and 577 are refused.
    if (n > body->max - std::min(body->max, body->text.size())) {
        body->tooLarge = true;
        return 0;  // ends the transfer
    }
    body->text.append(data, n);
    return n;
}

// A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which ExecuteGetRequest
// reports as kCancelled.
int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

void Trace(const char* line) {
    std::fputs(line, stderr);
}

// Owns the header list for one request. Curl does not copy it, so it has to live until the
// transfer is over; the destructor frees it on every return path.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool Add(const char* line) {
        curl_slist* next = curl_slist_append(list, line);
        // A failed append leaves the old list valid, so it stays in `list` and is still freed.
        if (!next)
            return false;
        list = next;
        return true;
    }
};

// True when the URL parses and names http or https.
bool IsHttpUrl(const char* url) {
    CURLU* u = curl_url();
    if (!u)
        return false;
    bool ok = false;
    char* scheme = nullptr;
    // With flags of 0 curl does not guess a scheme, so "host/path" is refused.
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        const std::string s(scheme);
        ok = s == "http" || s == "https";
    }
    curl_free(scheme);
    curl_url_cleanup(u);
    return ok;
}

}  // namespace

CHttpClient::CHttpClient() {
    GlobalInit();
    // May be null; ExecuteGetRequest checks for that and returns kFailed.
    m_session = curl_easy_init();
    m_caFile = GetInstallSetting("server_ca_file", "");
}

CHttpClient::~CHttpClient() {
    Close();
    if (m_session)
        curl_easy_cleanup(static_cast<CURL*>(m_session));
}

void CHttpClient::Close() {
    // Clears the options but keeps open connections for the next request. A curl handle must not
    // be used from two threads at once, so a running request is stopped through the cancel flag
    // and not from here.
    if (m_session)
        curl_easy_reset(static_cast<CURL*>(m_session));
}

void CHttpClient::SetTimeouts(long connectMs, long receiveMs) {
    // Raised to at least 1 because curl reads 0 as its own default connect time-out, and 0 for a
    // whole request as no limit.
    m_connectMs = connectMs > 0 ? connectMs : 1;
    m_receiveMs = receiveMs > 0 ? receiveMs : 1;
}

void CHttpClient::SetDeadline(long ms) {
    m_deadlineMs = ms > 0 ? ms : 1;
}

void CHttpClient::SetMaxReplyBytes(size_t bytes) {
    m_maxReplyBytes = bytes;
}

void CHttpClient::SetCancelFlag(const std::atomic<bool>* cancel) {
    m_cancel = cancel;
}

void CHttpClient::SetCaFile(const CString& file) {
    m_caFile = file;
}

int CHttpClient::ExecuteGetRequest(const char*, const char* url, const char*, std::string& response) {
    return ExecuteGetRequest(url, response);
}

int CHttpClient::ExecuteGetRequest(const char* url, std::string& response) {
    // Cleared before any check, so a failed call never leaves an older body or status behind.
    // `url` must therefore not point into `response`.
    response.clear();
    m_lastStatus = 0;
    CURL* curl = static_cast<CURL*>(m_session);
    if (!curl || !url || !IsHttpUrl(url))
        return kFailed;

    HeaderList headers;
    // The encoding header comes from CURLOPT_ACCEPT_ENCODING so that a
    // deflated reply is also inflated.
    if (!headers.Add("Accept: *,*/*") || !headers.Add("Accept-Language: zh-cn") ||
        !headers.Add("Content-Type: application/x-www-form-urlencoded"))
        return kFailed;

    Body reply;
    reply.max = m_maxReplyBytes;
    std::string& body = reply.text;
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A platform that moved (http to https, another path) is followed a few
    // hops, never to another scheme; certificate checks apply to every hop.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "deflate");
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caFile.IsEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.GetString());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_connectMs);
    // A reply that stops sending for the receive time-out is a time-out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Curl counts this time in whole seconds, so it is rounded up: 1500 ms becomes 2 s and 1 ms
    // becomes 1 s. Rounding down could give 0, which switches the check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (m_receiveMs + 999) / 1000);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_deadlineMs);
    // A stated length above the cap is refused before the body comes.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (m_cancel) {
        // A flag that is already set ends the call before anything is sent. Curl calls the
        // progress function only while NOPROGRESS is 0.
        if (m_cancel->load())
            return kCancelled;
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancel);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(m_cancel));
    }

    const CURLcode rc = curl_easy_perform(curl);
    // The handle outlives `headers`, so the list is detached before it is freed.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (rc != CURLE_OK) {
        Close();
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            return kCancelled;
        // Connecting too slowly, a stalled reply and the overall deadline all arrive as this one
        // code.
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            Trace("=====||||提交请求延时||||=====\n");
            return kTimedOut;
        }
        Trace("=====||||提交请求失败||||=====\n");
        if (reply.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            Trace("reply larger than the cap of this request\n");
        return kFailed;
    }

    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &m_lastStatus);
    // The body is taken in reads of at most 4096 bytes, each read as
    // zero-terminated text.
    std::string text;
    text.reserve(body.size());
    // A zero byte drops only the rest of its own block: in a 5000-byte body with a zero at 100,
    // the first block gives 100 bytes and the second its 904, 1004 in all.
    for (size_t at = 0; at < body.size(); at += 4096) {
        const size_t n = body.size() - at < 4096 ? body.size() - at : 4096;
        const char* chunk = body.data() + at;
        size_t len = 0;
        while (len < n && chunk[len] != '\0')
            ++len;
        text.append(chunk, len);
    }
    response = Utf8ToAnsi(text);
    // The handle still points at the local `reply`; the reset drops that pointer before `reply`
    // goes away.
    Close();
    return kOk;
}
