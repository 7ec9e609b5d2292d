/*
 * Lists the students whose results are still to be uploaded and sends them to the platform over
 * HTTP, with their image folders going to the file server as zip archives when a compression count
 * is set. LoadUploadList groups the pending rows by centre; HttpUploadThreadProc walks such
 * groups, lets ArchivePutter put each archive first, then has CResultSender post and confirm each
 * student. The upload_info table is the memory between runs: a recorded student is no longer
 * pending. Database functions work on their own copy of the connection settings, and the worker's
 * ends after its first check go through EndUploadRun.
 */
#include "ui/results/upload/ResultUploadRun.h"

#include <curl/curl.h>
#include <json/json.h>
#include <mysql.h>

#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include "afx/codepage.h"
#include "afx/install.h"
#include "afx/module.h"
#include "database/SqlText.h"
#include "ui/results/upload/UploadSql.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/HttpClient.h"
#include "afx/stringtable.h"
#include "ui/results/upload/FtpLink.h"
#include "ui/shell/services/ZipFolder.h"

namespace {

using namespace upload_sql;

// Fields are read by position through the kCol indices, so this order must agree with them. The
// SELECT in LoadUploadList is built from the same list.
const char* const kPendingColumnNames[kPendingColumns] = {
    "stu_admission", "image_path",  "stu_result",  "stu_ab",        "stu_options",
    "skewings",      "status_null", "status_mult", "status_absent", "status_discipline",
    "status_option", "status_ab",   "way_flag"};

// Receives the reply for libcurl piece by piece. The size is tested before the append, so the text
// never grows beyond kMaxReplyBytes. Returning fewer bytes than were offered makes libcurl fail
// the transfer, and tooLarge tells Perform why.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<CResultSender::ReplyBuffer*>(user);
    const size_t n = size * count;
    if (reply->text.size() + n > CResultSender::kMaxReplyBytes) {
        reply->tooLarge = true;
        return 0;  // ends the transfer
    }
    reply->text.append(data, n);
    return n;
}

// libcurl calls this during a transfer, and a result other than 0 cancels it. A null pointer means
// that the request cannot be cancelled.
int AbortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::atomic<bool>*>(user);
    return abort && abort->load() ? 1 : 0;
}

// Text parts travel as GBK, not UTF-8: "完成" shrinks from 6 bytes to 4. The length is therefore
// taken after the conversion. libcurl copies the data, so `bytes` may go away on return.
void AddText(curl_mime* mime, const char* name, const CString& value) {
    const std::string bytes = Utf8ToGbk(value.str());
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data(part, bytes.data(), bytes.size());
}

// Lets a unique_ptr free the form on every way out of Post, including a page that cannot be read.
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

void InitCurlOnce() {
    static std::once_flag once;
    // Senders may be made on several threads; call_once makes the others wait until the global
    // setup is complete.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

int LoadUploadList(const CMySQLOperation& settings, const CUploadTarget& target, CUploadList& list) {
    // The caller's list is emptied first and filled only at the very end from `read`, so any error
    // return leaves it empty, not half loaded.
    list = CUploadList();
    if (!target.NamesSafe())
        return kMsgUnsafeName;
    CMySQLOperation op = settings;
    // The connection opens on the local copy `op`. Closer is made only after success and closes it
    // on every later return.
    if (const int rc = OpenExam(op, target.examAlias))
        return rc;
    Closer closer(op);
    if (!EnsureUploadTable(op, target))
        return kMsgUploadListFailed;
    const CString upload = karvelo_sql::QuoteIdentifier(op.m_upload_info);
    const CString result = karvelo_sql::QuoteIdentifier(target.Table("result_info"));
    bool haveResults = false, haveStudents = false;
    // A missing table is no error here. Without result_info nothing is pending; without stu_info
    // every student falls under centre "001".
    if (!TableExists(op, target.Table("result_info"), haveResults) ||
        !TableExists(op, "stu_info", haveStudents))
        return kMsgUploadListFailed;

    CUploadList read;
    Rows rows;
    if (haveResults) {
        // Every result row with its student's centre number; a student
        // without one (or not in stu_info) belongs to "001".
        CString columns;
        for (int c = 0; c < kPendingColumns; ++c)
            columns += CString(c ? ", r." : "r.") + kPendingColumnNames[c];
        const CString centre =
            haveStudents
                ? CString("CASE WHEN s.centre IS NULL OR TRIM(s.centre) = '' THEN '001' ELSE s.centre END")
                : CString("'001'");
        CString sql = "SELECT " + centre + ", " + columns + " FROM " + result + " r";
        if (haveStudents)
            sql +=
                " LEFT JOIN (SELECT stu_admission, MIN(stu_center_no) AS centre FROM stu_info "
                "GROUP BY stu_admission) s ON s.stu_admission = r.stu_admission";
        // Leaves out students already recorded, so loading again after a partial upload lists only
        // the rest.
        sql += " WHERE NOT EXISTS (SELECT 1 FROM " + upload + " u WHERE u.stu_admission = r.stu_admission)";
        // The loop below compares a row only with the last group, so rows of one centre must be
        // adjacent. Sorted centres 001, 001, 002 give two groups; in the order 001, 002, 001 they
        // would give three.
        sql += " ORDER BY 1, r.id";
        if (!Query(op, sql, rows))
            return kMsgUploadListFailed;
        for (auto& row : rows) {
            if (read.groups.empty() || read.groups.back().schoolCode != row[0])
                read.groups.push_back(CPendingGroup{row[0], {}});
            CPendingRow pending;
            // Column 0 is the centre, which became the group's code; the remaining columns fill
            // the fields from index 0.
            pending.fields.assign(row.begin() + 1, row.end());
            read.groups.back().rows.push_back(std::move(pending));
        }
    }
    if (!Query(op, "SELECT COUNT(*) FROM " + upload, rows) || rows.empty())
        return kMsgUploadListFailed;
    read.uploadedCount = std::atoi(rows[0][0].GetString());
    // Only the newest records are shown. Were the limit 100, then 250 records would give first =
    // 150 and numbering from 151; with fewer records than the limit it starts at 1.
    const int first = read.uploadedCount > kUploadedRowsShown ? read.uploadedCount - kUploadedRowsShown : 0;
    CString tail;
    tail.Format(" ORDER BY id LIMIT %d, %d", first, kUploadedRowsShown);
    if (!Query(op, "SELECT stu_admission, local_path FROM " + upload + tail, rows))
        return kMsgUploadListFailed;
    for (auto& row : rows)
        read.shown.push_back(CUploadedRow{row[0], row[1]});
    read.firstShownNumber = first + 1;
    list = std::move(read);
    return 0;
}

// Empties the record of uploads but keeps the table. Every result then counts as pending again at
// the next LoadUploadList; files already on the server are not touched.
int DeleteUploadedRows(const CMySQLOperation& settings, const CUploadTarget& target) {
    if (!target.NamesSafe())
        return kMsgUnsafeName;
    CMySQLOperation op = settings;
    if (const int rc = OpenExam(op, target.examAlias))
        return rc;
    Closer closer(op);
    if (!EnsureUploadTable(op, target) ||
        !Exec(op, "DELETE FROM " + karvelo_sql::QuoteIdentifier(op.m_upload_info)))
        return kMsgUploadListFailed;
    return 0;
}

// The id is kept in the ftpaddress column. A subject without a row gives 0 and an empty paperId,
// so callers must test the text as well as the return value. QuoteValue needs the open connection,
// hence the order.
int ReadPaperId(const CMySQLOperation& settings, const CString& examAlias, const CString& subjectKey,
                CString& paperId) {
    paperId.Empty();
    CMySQLOperation op = settings;
    if (const int rc = OpenExam(op, examAlias))
        return rc;
    Closer closer(op);
    Rows rows;
    if (!Query(op,
               "SELECT ftpaddress FROM course_info WHERE course_info = " +
                   karvelo_sql::QuoteValue(op.m_mysql, subjectKey),
               rows))
        return kMsgUploadListFailed;
    if (!rows.empty())
        paperId = rows[0][0];
    return 0;
}

// Counts rows of stu_info, not distinct students. A missing table gives 0 with success, and
// `count` is 0 after a failure too, so only the return value tells the two apart.
int CountStudentsWithoutCentre(const CMySQLOperation& settings, const CString& examAlias, int& count) {
    count = 0;
    CMySQLOperation op = settings;
    if (const int rc = OpenExam(op, examAlias))
        return rc;
    Closer closer(op);
    bool exists = false;
    Rows rows;
    if (!TableExists(op, "stu_info", exists))
        return kMsgUploadListFailed;
    if (!exists)
        return 0;
    if (!Query(op, "SELECT COUNT(*) FROM stu_info WHERE stu_center_no = '' OR stu_center_no IS NULL", rows) ||
        rows.empty())
        return kMsgUploadListFailed;
    count = std::atoi(rows[0][0].GetString());
    return 0;
}

// Joins the paper type and the flags into one field. Type "A", skewings "0", null flag and way
// flag "1" and the other flags "0" give "A,0#1_0_0_0_0_0_1". The order after "#" is part of the
// format sent.
CString UploadAbValue(const CPendingRow& row) {
    CString flags;
    flags.Format("%s#%s_%s_%s_%s_%s_%s_%s", row.Field(kColSkewings).GetString(),
                 row.Field(kColNull).GetString(), row.Field(kColMult).GetString(),
                 row.Field(kColAbsent).GetString(), row.Field(kColDiscipline).GetString(),
                 row.Field(kColOption).GetString(), row.Field(kColAbFlag).GetString(),
                 row.Field(kColWayFlag).GetString());
    return row.Field(kColAb) + "," + flags;
}

// Discipline wins over absence: a row with both set to "1" sends "2". Otherwise the absent column
// goes out unchanged.
CString UploadSignValue(const CPendingRow& row) {
    return row.Field(kColDiscipline) == "1" ? CString("2") : row.Field(kColAbsent);
}

// Splits at ";" and drops empty pieces: "a.jpg;;b.jpg;" gives two pages, and an empty text gives
// none. `start` always moves past the last separator, so the loop ends.
std::vector<CString> PagePieces(const CString& imagePaths) {
    std::vector<CString> pieces;
    int start = 0;
    while (start <= imagePaths.GetLength()) {
        int end = imagePaths.Find(';', start);
        if (end < 0)
            end = imagePaths.GetLength();
        if (end > start)
            pieces.push_back(imagePaths.Mid(start, end - start));
        start = end + 1;
    }
    return pieces;
}

CResultSender::CResultSender(const CUploadSettings& settings, const CUploadTarget& target,
                             std::shared_ptr<std::atomic<bool>> abort)
    : m_settings(settings), m_target(target), m_abort(std::move(abort)) {
    InitCurlOnce();
    m_curl = curl_easy_init();
    // A header name without a value removes the header libcurl might add itself, so a large form
    // does not wait for the server's "100 Continue".
    m_headers = curl_slist_append(nullptr, "Expect:");
    // Without the header list the handle is given up as well, which leaves a null m_curl as the
    // single sign of a failed start that Send has to test.
    if (!m_headers && m_curl) {
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
        m_curl = nullptr;
    }
    m_url = m_settings.apiBase + "/fileupload";
}

// The handle goes first because its options may still point to the header list.
CResultSender::~CResultSender() {
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
    curl_slist_free_all(static_cast<curl_slist*>(m_headers));
}

bool CResultSender::Send(const CPendingRow& row, CString& error) {
    error.Empty();
    if (!m_curl) {
        error = "libcurl cannot start";
        return false;
    }
    // Post reads the fields by index, so a short row is refused before any request is built.
    if (row.fields.size() != kPendingColumns) {
        error = "incomplete result row";
        return false;
    }
    // The student's status is asked for only after the post succeeded, and both must succeed for
    // true.
    return Post(row, error) && Confirm(row.Admission(), error);
}

void CResultSender::SetCommonOptions(const CString& url, long deadlineMs, ReplyBuffer& reply) {
    CURL* curl = static_cast<CURL*>(m_curl);
    // The handle is reused, and the reset clears options of the previous request, such as the
    // form, while open connections are kept. Options special to a request must therefore be set
    // after this call.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.GetString());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, CHttpClient::kUserAgent);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    // Only the address is stored, so `reply` must live until the transfer has ended.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_settings.connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, deadlineMs);
    // A platform that stops answering ends the request after a minute.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // Keeps libcurl from using signals for its timeouts, which do not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The progress callback runs only with this set to 0; otherwise a cancel would not reach a
    // running transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortCheck);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_abort.get());
    const CString caFile = GetInstallSetting("server_ca_file", "");
    if (!caFile.IsEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.GetString());
}

// `reply` must be the object given to SetCommonOptions. An oversized reply and a cancel are tested
// first, since libcurl's own text would name only a write error or an aborted callback.
bool CResultSender::Perform(const ReplyBuffer& reply, CString& error) {
    CURL* curl = static_cast<CURL*>(m_curl);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        if (reply.tooLarge)
            error = "the platform's reply is larger than allowed";
        else if (m_abort && m_abort->load())
            error = "cancelled";
        else
            error = curl_easy_strerror(rc);
        return false;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports success for an HTTP error page as well, so the status is tested here.
    // Redirects are not followed, so a 302 fails as "HTTP 302".
    if (status < 200 || status > 299) {
        error.Format("HTTP %ld", status);
        return false;
    }
    return true;
}

bool CResultSender::Post(const CPendingRow& row, CString& error) {
    CURL* curl = static_cast<CURL*>(m_curl);
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(curl));
    if (!mime) {
        error = "out of memory";
        return false;
    }
    CString groupId;
    groupId.Format("%d", m_settings.groupId);
    AddText(mime.get(), "projectid", m_target.ProjectId());
    AddText(mime.get(), "paperid", m_target.paperId);
    AddText(mime.get(), "paperdir", m_target.SubjectFolderName());
    AddText(mime.get(), "student_exam_num", row.Admission());
    AddText(mime.get(), "stu_result", row.Field(kColResult));
    AddText(mime.get(), "stu_ab", UploadAbValue(row));
    AddText(mime.get(), "stu_options", row.Field(kColOptions));
    AddText(mime.get(), "schooldb", m_settings.schoolDatabase);
    AddText(mime.get(), "sign", UploadSignValue(row));
    AddText(mime.get(), "groupid", groupId);
    int number = 0;
    // Pages are numbered from 1 in path order: "a.jpg;b.jpg" becomes imgfile_1 and imgfile_2.
    // Empty pieces use up no number.
    for (const CString& page : PagePieces(row.Field(kColImagePath))) {
        CString name;
        name.Format("imgfile_%d", ++number);
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, name.GetString());
        // One unreadable page stops the student before anything is sent, so no result arrives with
        // a page left out.
        if (curl_mime_filedata(part, page.GetString()) != CURLE_OK) {
            error = "cannot read " + page;
            return false;
        }
    }
    ReplyBuffer reply;
    SetCommonOptions(m_url, m_settings.requestMs, reply);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(m_headers));
    // The form must be set after SetCommonOptions, whose reset would remove it.
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
    const bool ok = Perform(reply, error);
    // The form is freed when this method returns, so the handle must not keep pointing to it.
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    return ok;
}

bool CResultSender::Confirm(const CString& admission, CString& error) {
    // The identifiers go Base64-encoded and otherwise as they are.
    const CString url = m_settings.apiBase +
                        "/uploadstatus?projectid=" + EncodeQueryIdentifier(m_target.ProjectId()) +
                        "&paperid=" + EncodeQueryIdentifier(m_target.paperId) +
                        "&exam_num=" + EncodeQueryIdentifier(admission);
    // The address names the student: written out only when asked for.
    if (GetInstallSetting("debug_student_output", "0") == "1")
        std::fprintf(stderr, "==HTTP_STUDENT_INFO==%s\n", url.GetString());
    ReplyBuffer reply;
    SetCommonOptions(url, m_settings.confirmMs, reply);
    curl_easy_setopt(static_cast<CURL*>(m_curl), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(static_cast<CURL*>(m_curl), CURLOPT_ACCEPT_ENCODING, "");
    if (!Perform(reply, error)) {
        // The prefix tells a failed confirmation from a failed post, as in "uploadstatus: HTTP
        // 500".
        error = "uploadstatus: " + error;
        return false;
    }
    return ReadUploadStatusReply(reply.text, error);
}

// True only for the code "0001" given as a string; the number 1 is refused as a wrong type. A
// missing message is accepted. Code "0002" with message "no paper" gives the error "uploadstatus:
// 0002 no paper".
bool ReadUploadStatusReply(const std::string& reply, CString& error) {
    error.Empty();
    Json::Value value;
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        // Deeper nesting makes the parser throw, which the catch below turns into an ordinary
        // error.
        builder["stackLimit"] = 64;
        std::string errors;
        std::istringstream in(reply);
        if (!Json::parseFromStream(builder, in, &value, &errors) || !value.isObject()) {
            error = "uploadstatus did not answer in JSON";
            return false;
        }
        const Json::Value& code = value["codeid"];
        const Json::Value& message = value["message"];
        if (!code.isString() || !(message.isNull() || message.isString())) {
            error = "uploadstatus answered with fields of the wrong type";
            return false;
        }
        if (code.asString() != "0001") {
            // Both parts are cut, to 16 and 200 bytes, so that a long answer cannot flood the
            // message shown to the user.
            std::string text = code.asString().substr(0, 16);
            if (message.isString())
                text += " " + message.asString().substr(0, 200);
            error = CString("uploadstatus: ") + text.c_str();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        error = "uploadstatus did not answer in JSON";
        return false;
    }
}

int EndUploadRun(const std::shared_ptr<CUploadThreadParam>& param, const CString& message, int rc) {
    // Both flags are set before RunEnded, so an observer that reads them in that call finds the
    // run already over. `param` must not be null.
    param->stop->store(1);
    if (param->uploadDone)
        param->uploadDone->store(1);
    if (param->observer)
        param->observer->RunEnded(message);
    return rc;
}

namespace {

// Where one run's archives go: the file server's subject folder, over the
// process-wide link held for the whole run.
class ArchivePutter {
public:
    // Connects and makes the subject's remote folders; false with the
    // messages to show in `errors`.
    bool Open(const CUploadThreadParam& param, std::vector<CString>& errors) {
        const CUploadSettings& s = param.settings;
        const std::vector<CString> levels =
            RemoteSubjectLevels(s.uploadPathType, param.target.examAlias, param.target.SubjectFolderName());
        // Checked before the link is used, so a bad name costs no connection.
        if (levels.empty()) {
            errors.push_back(UploadText(kMsgUnsafeName, param.target.SubjectFolderName()));
            return false;
        }
        if (!m_link.Held()) {
            errors.push_back(UploadText(kMsgLinkBusy));
            errors.push_back(UploadText(kMsgFtpFailed));
            return false;
        }
        m_link->SetConnectTimeout(s.connectMs);
        m_link->SetRequestLimits(s.putMs, param.abort.get());
        bool ok = m_link.Connect(s.ftp.serverAddress, s.ftp.userName, s.ftp.password, s.ftp.port) == 1;
        // The levels run from the outer folder to the subject's own, and the first failure stops
        // the loop with its reason still in GetLastError.
        for (size_t i = 0; ok && i < levels.size(); ++i)
            ok = m_link->CreateRemoteDirectory(levels[i]) == 1;
        if (!ok) {
            // The detail comes first and the general text last: the caller shows all but the last
            // entry and ends the run with that one.
            errors.push_back(m_link->GetLastError());
            errors.push_back(UploadText(kMsgFtpFailed));
            return false;
        }
        m_remoteSubject = levels.back();
        CString port;
        port.Format(":%d", static_cast<int>(s.ftp.port));
        m_where = "ftp://" + s.ftp.serverAddress + port + m_remoteSubject;
        return true;
    }

    // Puts one archive under the centre's remote folder; its remote path
    // goes to `remote`, or the reason to `error`.
    bool Put(const CString& code, const CString& local, const CString& name, CString& remote,
             CString& error) {
        const CString folder = m_remoteSubject + "/" + code;
        // The order counts: reconnect if the link was closed, then make the centre's folder, then
        // put the file. A failure at any step skips the rest, and `remote` is left unset.
        if ((!m_link->IsConnected() && !Reconnect(error)) || !m_link->CreateRemoteDirectory(folder) ||
            !m_link->PutFile(local, folder + "/" + name)) {
            error = m_link->GetLastError();
            return false;
        }
        remote = folder + "/" + name;
        return true;
    }

    const CString& Where() const { return m_where; }

private:
    // A failed folder closes the connection; the next archive tries again.
    bool Reconnect(CString& error) {
        if (m_link->Connect() == 1)
            return true;
        error = m_link->GetLastError();
        return false;
    }

    CFtpLinkUse m_link;
    CString m_remoteSubject, m_where;
};

// The pending rows of a group from `i` on that one archive takes: up to
// `count` rows not yet sent.
std::vector<CPendingRow*> NextBatch(CPendingGroup& group, size_t& i, int count) {
    // `i` keeps its place between calls. With five rows of which the first and fourth are sent and
    // a count of 3, the first call returns rows two and three, the next one row five, and the
    // third nothing. The pointers hold only while group.rows is not resized.
    std::vector<CPendingRow*> batch;
    while (i < group.rows.size() && group.rows[i].sent)
        ++i;
    while (i < group.rows.size() && static_cast<int>(batch.size()) < count && !group.rows[i].sent)
        batch.push_back(&group.rows[i++]);
    return batch;
}

bool Stopped(const CUploadThreadParam& param) {
    // Either flag ends the loops between students; `abort` is also watched by AbortCheck and so
    // cuts a running request.
    return param.stop->load() == 1 || param.abort->load();
}

}  // namespace

int HttpUploadThreadProc(std::shared_ptr<CUploadThreadParam> param) {
    // Without a record or groups there is nothing to report through, so this is the one return
    // that does not call RunEnded.
    if (!param || !param->groups)
        return 1;
    const CUploadTarget& target = param->target;
    if (!target.NamesSafe())
        return EndUploadRun(param, UploadText(kMsgUnsafeName, target.SubjectFolderName()), 1);
    if (param->settings.apiBase.IsEmpty())
        return EndUploadRun(param, UploadText(kMsgNoApiBase), 1);
    const int perArchive = param->settings.compressionCount;
    // A count of 0 or less turns archives off: the results are still sent, but no image store or
    // file server is needed.
    const bool archives = perArchive > 0;
    const CString store = target.StoreFolder();
    if (archives && store.IsEmpty())
        return EndUploadRun(param, UploadText(kMsgNoImageStore), 1);
    CMySQLOperation op = param->settings.database ? param->settings.database() : CMySQLOperation();
    if (const int rc = OpenExam(op, target.examAlias))
        return EndUploadRun(param, UploadText(rc), 1);
    Closer closer(op);
    if (!EnsureUploadTable(op, target))
        return EndUploadRun(param, UploadText(kMsgUploadListFailed), 1);
    CResultSender sender(param->settings, target, param->abort);
    // Counted before the sender is tested, because that message names the number. At the end it
    // shows whether a stopped run had in fact finished.
    int pending = 0;
    for (const CPendingGroup& group : *param->groups)
        for (const CPendingRow& row : group.rows)
            pending += row.sent ? 0 : 1;
    if (!sender.Ready())
        return EndUploadRun(param, UploadText(kMsgStudentsNotSent, pending), 1);
    CUploadRunObserver* observer = param->observer.get();
    ArchivePutter putter;
    if (archives) {
        std::vector<CString> errors;
        if (!putter.Open(*param, errors)) {
            // All entries but the last appear as messages; the last one becomes the text of
            // RunEnded. Open adds at least one entry whenever it returns false, so back() is
            // valid.
            for (size_t i = 0; observer && i + 1 < errors.size(); ++i)
                observer->ShowMessage(errors[i]);
            return EndUploadRun(param, errors.back(), 1);
        }
    }

    int sent = 0, failures = 0, archivesPut = 0;
    CString lastError;
    // One student: its results go to the platform; it counts as uploaded
    // only once the platform confirmed them and its row is recorded.
    auto sendOne = [&](CPendingRow& row, const CString& localPath, const CString& netPath) {
        CString error;
        bool ok = sender.Send(row, error);
        // The record is written only after the confirmation. If the insert fails, the student
        // counts as failed although the platform has the result, and stays pending.
        if (ok && op.operate_info_null(std::vector<CString>{row.Admission(), localPath, netPath}, kTableUpload,
                                       kOpInsert) != 1) {
            ok = false;
            error = UploadText(kMsgUploadListFailed);
        }
        if (ok) {
            // Marks the row in the shared groups, so another pass over them skips this student.
            row.sent = true;
            ++sent;
            if (observer) {
                observer->MarkPendingRow(row.Admission(), 1);
                observer->AddUploadedRow(row.Admission(), StoredPath(localPath), StoredPath(netPath));
            }
        } else {
            ++failures;
            lastError = error;
            if (observer)
                observer->MarkPendingRow(row.Admission(), 0);
        }
    };

    for (CPendingGroup& group : *param->groups) {
        if (observer) {
            observer->SetProgressRange(static_cast<int>(group.rows.size()));
            observer->SetProgress(0);
        }
        // Inserts are gathered into transactions, so nothing is kept until one of the commits
        // below.
        mysql_autocommit(op.m_mysql, 0);
        if (archives) {
            // An unusable centre code does not skip the group: its batches still run through the
            // loop, so each student is counted and marked as failed.
            const bool codeSafe = IsSafePathComponent(group.schoolCode);
            const CString centre = JoinPath(store, group.schoolCode);
            size_t i = 0;
            for (;;) {
                const std::vector<CPendingRow*> batch = NextBatch(group, i, perArchive);
                if (batch.empty())
                    break;
                // The batch's student folders go into one archive named
                // after its last student; its students' results follow it.
                CString folders, error, remote;
                bool ok = codeSafe;
                for (const CPendingRow* row : batch) {
                    // One unusable admission fails the whole batch here; no archive is made and
                    // none of its students is sent.
                    ok = ok && IsSafePathComponent(row->Admission());
                    folders += (folders.IsEmpty() ? "" : ";") + JoinPath(centre, row->Admission());
                }
                const CString name = batch.back()->Admission() + ".zip";
                const CString local = JoinPath(centre, name);
                CZipFolder zip;
                // Each step runs only if the one before succeeded. `error` stays empty only when
                // the archive was put, and the loop below relies on that.
                if (!ok)
                    error = UploadText(kMsgUnsafeName, group.schoolCode + "/" + batch.back()->Admission());
                else if (!zip.ZipFolder(folders, local))
                    error = UploadText(kMsgArchivesNotMade, 1);
                else if (!putter.Put(group.schoolCode, local, name, remote, error))
                    error = UploadText(kMsgPutFailed, error);
                else
                    ++archivesPut;
                for (CPendingRow* row : batch) {
                    if (!error.IsEmpty()) {
                        ++failures;
                        lastError = error;
                        if (observer)
                            observer->MarkPendingRow(row->Admission(), 0);
                    } else {
                        sendOne(*row, local, remote);
                    }
                    // A stop leaves the rest of the batch unsent and not counted as failed,
                    // although their archive is already on the server.
                    if (Stopped(*param))
                        break;
                }
                if (observer)
                    observer->SetProgress(static_cast<int>(i));
                // Comes before the stop test, so students already confirmed stay recorded when the
                // run ends here.
                mysql_commit(op.m_mysql);
                mysql_autocommit(op.m_mysql, 0);
                if (Stopped(*param))
                    break;
            }
        } else {
            for (size_t i = 0; i < group.rows.size(); ++i) {
                CPendingRow& row = group.rows[i];
                if (row.sent)
                    continue;
                // Without an archive the row's own image paths are recorded as the local path, and
                // the fixed text "1" as the remote one.
                sendOne(row, row.Field(kColImagePath), "1");
                if (observer)
                    observer->SetProgress(static_cast<int>(i) + 1);
                // A group of 2500 unsent rows commits after rows 1000 and 2000, and the commit
                // after the loop takes the last 500. A row that was already sent skips this test.
                if ((i + 1) % 1000 == 0) {
                    mysql_commit(op.m_mysql);
                    mysql_autocommit(op.m_mysql, 0);
                }
                if (Stopped(*param))
                    break;
            }
        }
        // Also reached after a break, so a stopped group keeps what it has recorded so far.
        mysql_commit(op.m_mysql);
        if (Stopped(*param))
            break;
    }
    mysql_commit(op.m_mysql);

    // What went where, then what did not.
    CString summary;
    summary.Format(LoadStringById(kMsgResultsSentTo).GetString(), sent,
                   (param->settings.apiBase + "/fileupload").GetString());
    if (archives) {
        CString put;
        put.Format(LoadStringById(kMsgArchivesPutTo).GetString(), archivesPut, putter.Where().GetString());
        summary += "\n" + put;
    }
    // Failures are reported ahead of a stop, and only the latest reason is given.
    if (failures > 0) {
        CString message = UploadText(kMsgStudentsNotSent, failures) + "\n" + summary;
        if (!lastError.IsEmpty())
            message += "\n" + UploadText(kMsgLastFailure, lastError);
        return EndUploadRun(param, message, 1);
    }
    // A stop that arrives after the last student changes nothing: 5 sent of 5 pending ends as
    // finished with 0, while 3 of 5 returns 1 with the bare summary.
    if (Stopped(*param) && sent < pending)
        return EndUploadRun(param, summary, 1);
    return EndUploadRun(param, CString(kUploadFinishedText) + "\n" + summary, 0);
}
