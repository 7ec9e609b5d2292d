/*
 * Sends folders and files to an FTP server through a single libcurl handle that the whole process
 * shares. A CFtpLinkUse takes the lock, copies the server details into the link and connects;
 * folder and file requests then follow on the same session. A request goes through Prepare, which
 * resets the handle and sets the common options, then adds its own options and calls Perform.
 * Failures leave their reason in m_error, and the end of the use releases the session and clears
 * the limits before the lock goes.
 */
#include "ui/results/upload/FtpLink.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

#include "afx/module.h"

namespace {

std::mutex& LinkMutex() {
    static std::mutex mutex;
    return mutex;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Every piece of a remote path must be one plain name: nothing that could
// end the command line or climb out of the server's folder.
bool SafeRemotePath(const CString& path) {
    if (path.IsEmpty() || path.GetAt(0) != '/')
        return false;
    int start = 1;
    // The bound includes the length itself, so a trailing slash yields one last empty piece: "/a/"
    // and "/" pass, while in "/a//b" the empty piece ends at 3 of 5 and is refused.
    while (start <= path.GetLength()) {
        int end = path.Find('/', start);
        if (end < 0)
            end = path.GetLength();
        const CString piece = path.Mid(start, end - start);
        if (!piece.IsEmpty() && !IsSafePathComponent(piece))
            return false;
        if (piece.IsEmpty() && end != path.GetLength())
            return false;  // "//" inside
        start = end + 1;
    }
    return true;
}

// libcurl calls this while a request runs, and a non-zero return makes it end the request with an
// error. The flag is atomic because another thread may set it.
int AbortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::atomic<bool>*>(user);
    return abort && abort->load() ? 1 : 0;
}

}  // namespace

void CFtpLink::UrlDeleter::operator()(void* url) const {
    curl_url_cleanup(static_cast<CURLU*>(url));
}

CFtpLink::~CFtpLink() {
    Release();
}

// The result is false in both cases, so a caller can record a reason and fail in one statement.
bool CFtpLink::Fail(const CString& reason) {
    m_error = reason.IsEmpty() ? CString("There was an exception") : reason;
    return false;
}

bool CFtpLink::Prepare(const CString& remotePath, bool folder) {
    CURL* curl = static_cast<CURL*>(m_session);
    // The reset drops the options of the previous request but keeps the open connection, so the
    // login is reused. Options meant for one request must therefore be set after Prepare, not
    // before.
    curl_easy_reset(curl);
    std::unique_ptr<void, CFtpLink::UrlDeleter> url(curl_url());
    if (!url)
        return Fail("out of memory");
    CString path = remotePath.IsEmpty() ? CString("/") : remotePath;
    // The closing slash tells libcurl that the path is a directory and not a file.
    if (folder && path.Right(1) != "/")
        path += "/";
    // Only the path is URL-encoded, so a name with a space or a # in it stays part of the path.
    if (curl_url_set(static_cast<CURLU*>(url.get()), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curl_url_set(static_cast<CURLU*>(url.get()), CURLUPART_HOST, m_server.GetString(), 0) != CURLUE_OK ||
        curl_url_set(static_cast<CURLU*>(url.get()), CURLUPART_PORT, std::to_string(m_port).c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(static_cast<CURLU*>(url.get()), CURLUPART_PATH, path.GetString(), CURLU_URLENCODE) !=
            CURLUE_OK)
        return Fail("The file server's address cannot be used: " + m_server);
    // libcurl keeps just the pointer here, so the address has to live on in m_url until the
    // request has run.
    curl_easy_setopt(curl, CURLOPT_CURLU, url.get());
    // The handle copies what it needs of the address when the request runs.
    m_url = std::move(url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.GetString());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.GetString());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_connectMs);
    curl_easy_setopt(curl, CURLOPT_FTP_RESPONSE_TIMEOUT, 60L);
    // A transfer that stalls for a minute has failed.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // Keeps libcurl from using signals for time-outs, which do not suit a link used from several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The reset has already removed any earlier deadline, so 0 needs no call.
    if (m_deadlineMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_deadlineMs);
    if (m_abort) {
        // libcurl calls the progress function only when NOPROGRESS is off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortCheck);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_abort);
    }
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);  // passive
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);  // binary
    // Cleared first because Perform takes a non-empty buffer as the reason for a failure.
    m_errorBuffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    return true;
}

bool CFtpLink::Perform() {
    const CURLcode rc = curl_easy_perform(static_cast<CURL*>(m_session));
    if (rc == CURLE_OK) {
        m_error.Empty();
        return true;
    }
    return Fail(m_errorBuffer[0] ? CString(m_errorBuffer) : CString(curl_easy_strerror(rc)));
}

int CFtpLink::Connect() {
    Release();
    static std::once_flag once;
    // The global set-up belongs to the process, so it runs once however often the link reconnects.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_session = curl_easy_init();
    if (!m_session) {
        Fail("libcurl cannot start");
        return 0;
    }
    m_connection = true;
    // Logging in on the root folder: the account and the server answer.
    if (!Prepare(CString(), true)) {
        Release();
        return 0;
    }
    // No listing is wanted: reaching the root folder is enough to prove the login.
    curl_easy_setopt(static_cast<CURL*>(m_session), CURLOPT_NOBODY, 1L);
    if (!Perform()) {
        const CString reason = m_error;
        Release();
        m_error = reason;
        return 0;
    }
    return 1;
}

int CFtpLink::CreateRemoteDirectory(const CString& remotePath) {
    if (!m_connection) {
        Fail("The file server is not connected.");
        return 0;
    }
    if (!SafeRemotePath(remotePath)) {
        Fail("The remote folder name cannot be used: " + remotePath);
        const CString reason = m_error;
        Release();
        m_error = reason;
        return 0;
    }
    CString folder = remotePath;
    // MKD gets the name without a closing slash: "/a/b/" becomes "MKD /a/b".
    folder.TrimRight('/');
    CURL* curl = static_cast<CURL*>(m_session);
    std::unique_ptr<curl_slist, ListDeleter> commands(
        curl_slist_append(nullptr, ("MKD " + folder).GetString()));
    bool ok = Prepare(CString(), true);
    if (ok) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        // The command runs on the server ahead of the request itself, which only visits the root.
        // The list must stay alive until Perform is over.
        curl_easy_setopt(curl, CURLOPT_QUOTE, commands.get());
        ok = Perform();
    }
    if (!ok) {
        // The server refuses MKD for a folder that is there: change into it.
        const CString reason = m_error;
        // If the folder can be entered, it exists and the call succeeds; otherwise the reason of
        // the first attempt is the one reported.
        ok = Prepare(folder, true);
        if (ok) {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            ok = Perform();
        }
        if (!ok)
            m_error = reason;
    }
    // The list is freed on return while the session lives on, so the handle must not keep its
    // pointer.
    curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    if (!ok) {
        const CString reason = m_error;
        Release();
        m_error = reason;
        return 0;
    }
    return 1;
}

int CFtpLink::CreateRemoteDirectories(const CString& remotePath) {
    // Starts behind the leading slash: "/a/b" makes "/a" and then "/a/b", while "/" makes nothing
    // and returns 1.
    int start = 1;
    while (start < remotePath.GetLength()) {
        int end = remotePath.Find('/', start);
        if (end < 0)
            end = remotePath.GetLength();
        if (!CreateRemoteDirectory(remotePath.Left(end)))
            return 0;
        start = end + 1;
    }
    return 1;
}

// Unlike a failed folder request, a failed put leaves the session open.
int CFtpLink::PutFile(const CString& localPath, const CString& remotePath) {
    if (!m_connection) {
        Fail("The file server is not connected.");
        return 0;
    }
    if (!SafeRemotePath(remotePath) || remotePath.Right(1) == "/") {
        Fail("The remote file name cannot be used: " + remotePath);
        return 0;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(localPath.GetString(), "rb"));
    if (!file) {
        Fail("The file cannot be read: " + localPath);
        return 0;
    }
    std::fseek(file.get(), 0, SEEK_END);
    const long size = std::ftell(file.get());
    // The upload reads from the current position, so the file goes back to its start after
    // measuring.
    std::fseek(file.get(), 0, SEEK_SET);
    if (!Prepare(remotePath, false))
        return 0;
    CURL* curl = static_cast<CURL*>(m_session);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // With no read function set, libcurl reads this FILE with fread. The file closes on return, so
    // the pointer is taken back after Perform.
    curl_easy_setopt(curl, CURLOPT_READDATA, file.get());
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size < 0 ? 0 : size));
    const bool ok = Perform();
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    return ok ? 1 : 0;
}

void CFtpLink::Release() {
    // The handle goes before m_url because it may still point to that address.
    if (m_session)
        curl_easy_cleanup(static_cast<CURL*>(m_session));
    m_session = nullptr;
    m_connection = false;
    m_url.reset();
}

CFtpLink& GetFtpLink() {
    static CFtpLink link;
    return link;
}

CFtpLinkUse::CFtpLinkUse() : m_lock(LinkMutex(), std::try_to_lock) {}

CFtpLinkUse::~CFtpLinkUse() {
    // This body runs before m_lock is destroyed, so the link is still held here. Clearing the
    // limits also drops the pointer to the abort flag, which belongs to the user that is leaving.
    if (Held()) {
        GetFtpLink().Release();
        GetFtpLink().SetRequestLimits(0, nullptr);
    }
}

int CFtpLinkUse::Connect(const CString& server, const CString& user, const CString& password, int port) {
    // A refused use changes nothing in the link, which another user is working with.
    if (!Held())
        return 0;
    CFtpLink& link = GetFtpLink();
    link.m_server = server;
    link.m_user = user;
    link.m_password = password;
    link.m_port = static_cast<std::uint16_t>(port);
    return link.Connect();
}
