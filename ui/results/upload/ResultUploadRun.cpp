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
#include "ui/shell/services/ZipFolder.h"

namespace {

using namespace upload_sql;

const char* const kPendingColumnNames[kPendingColumns] = {
    "stu_admission", "image_path",  "stu_result",  "stu_ab",        "stu_options",
    "skewings",      "status_null", "status_mult", "status_absent", "status_discipline",
    "status_option", "status_ab",   "way_flag"};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

int AbortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::atomic<bool>*>(user);
    return abort && abort->load() ? 1 : 0;
}

void AddText(curl_mime* mime, const char* name, const CString& value) {
    const std::string bytes = Utf8ToGbk(value.str());
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data(part, bytes.data(), bytes.size());
}

struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

int LoadUploadList(const CMySQLOperation& settings, const CUploadTarget& target, CUploadList& list) {
    list = CUploadList();
    if (!target.NamesSafe())
        return kMsgUnsafeName;
    CMySQLOperation op = settings;
    if (const int rc = OpenExam(op, target.examAlias))
        return rc;
    Closer closer(op);
    if (!EnsureUploadTable(op, target))
        return kMsgUploadListFailed;
    const CString upload = karvelo_sql::QuoteIdentifier(op.m_upload_info);
    const CString result = karvelo_sql::QuoteIdentifier(target.Table("result_info"));
    bool haveResults = false, haveStudents = false;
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
        sql += " WHERE NOT EXISTS (SELECT 1 FROM " + upload + " u WHERE u.stu_admission = r.stu_admission)";
        sql += " ORDER BY 1, r.id";
        if (!Query(op, sql, rows))
            return kMsgUploadListFailed;
        for (auto& row : rows) {
            if (read.groups.empty() || read.groups.back().schoolCode != row[0])
                read.groups.push_back(CPendingGroup{row[0], {}});
            CPendingRow pending;
            pending.fields.assign(row.begin() + 1, row.end());
            read.groups.back().rows.push_back(std::move(pending));
        }
    }
    if (!Query(op, "SELECT COUNT(*) FROM " + upload, rows) || rows.empty())
        return kMsgUploadListFailed;
    read.uploadedCount = std::atoi(rows[0][0].GetString());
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

CString UploadAbValue(const CPendingRow& row) {
    CString flags;
    flags.Format("%s#%s_%s_%s_%s_%s_%s_%s", row.Field(kColSkewings).GetString(),
                 row.Field(kColNull).GetString(), row.Field(kColMult).GetString(),
                 row.Field(kColAbsent).GetString(), row.Field(kColDiscipline).GetString(),
                 row.Field(kColOption).GetString(), row.Field(kColAbFlag).GetString(),
                 row.Field(kColWayFlag).GetString());
    return row.Field(kColAb) + "," + flags;
}

CString UploadSignValue(const CPendingRow& row) {
    return row.Field(kColDiscipline) == "1" ? CString("2") : row.Field(kColAbsent);
}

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

struct CResultSender::Confirmer {
    CHttpClient client;
};

CResultSender::CResultSender(const CUploadSettings& settings, const CUploadTarget& target,
                             std::shared_ptr<std::atomic<bool>> abort)
    : m_settings(settings), m_target(target), m_abort(std::move(abort)), m_confirmer(new Confirmer) {
    InitCurlOnce();
    m_curl = curl_easy_init();
    m_headers = curl_slist_append(nullptr, "Expect:");
    if (!m_headers && m_curl) {
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
        m_curl = nullptr;
    }
    m_url = m_settings.apiBase + "/fileupload";
    m_confirmer->client.SetTimeouts(m_settings.connectMs, 60000);
}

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
    if (row.fields.size() != kPendingColumns) {
        error = "incomplete result row";
        return false;
    }
    return Post(row, error) && Confirm(row.Admission(), error);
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
    for (const CString& page : PagePieces(row.Field(kColImagePath))) {
        CString name;
        name.Format("imgfile_%d", ++number);
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, name.GetString());
        if (curl_mime_filedata(part, page.GetString()) != CURLE_OK) {
            error = "cannot read " + page;
            return false;
        }
    }
    std::string reply;
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, m_url.GetString());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, CHttpClient::kUserAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(m_headers));
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_settings.connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_settings.requestMs);
    // A platform that stops answering ends the student's request after a minute.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortCheck);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_abort.get());
    const CString caFile = GetInstallSetting("server_ca_file", "");
    if (!caFile.IsEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.GetString());
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    if (rc != CURLE_OK) {
        error = curl_easy_strerror(rc);
        return false;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        error.Format("HTTP %ld", status);
        return false;
    }
    return true;
}

bool CResultSender::Confirm(const CString& admission, CString& error) {
    // The identifiers go Base64-encoded and otherwise as they are.
    const CString url = m_settings.apiBase +
                        "/uploadstatus?projectid=" + EncodeQueryIdentifier(m_target.ProjectId()) +
                        "&paperid=" + EncodeQueryIdentifier(m_target.paperId) +
                        "&exam_num=" + EncodeQueryIdentifier(admission);
    std::fprintf(stderr, "==HTTP_STUDENT_INFO==%s\n", url.GetString());
    std::string reply;
    if (m_confirmer->client.ExecuteGetRequest(url.GetString(), reply) != CHttpClient::kOk) {
        error = "no answer to uploadstatus";
        return false;
    }
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(reply);
    if (!Json::parseFromStream(builder, in, &value, &errors) || !value.isObject()) {
        error = "uploadstatus did not answer in JSON";
        return false;
    }
    if (!value["codeid"].isString() || value["codeid"].asString() != "0001") {
        error = CString("uploadstatus: ") + value["codeid"].asString().c_str() + " " +
                value["message"].asString().c_str();
        return false;
    }
    return true;
}

int EndUploadRun(const std::shared_ptr<CUploadThreadParam>& param, const CString& message, int rc) {
    param->stop->store(1);
    if (param->uploadDone)
        param->uploadDone->store(1);
    if (param->observer)
        param->observer->RunEnded(message);
    return rc;
}

namespace {

int ArchiveRun(const std::shared_ptr<CUploadThreadParam>& param) {
    int failed = 0;
    int rc = 0;
    // The packing runs on a thread of its own; the run ends when every batch
    // is packed (or a stop was asked), not before.
    std::thread zip([&] { rc = ZipImagesThreadProc(param, &failed); });
    zip.join();
    if (rc < 0)
        return EndUploadRun(param, UploadText(kMsgNoImageStore), 1);
    if (failed > 0)
        return EndUploadRun(param, UploadText(kMsgArchivesNotMade, failed), 1);
    return EndUploadRun(param, kUploadFinishedText, 0);
}

}  // namespace

int HttpUploadThreadProc(std::shared_ptr<CUploadThreadParam> param) {
    if (!param || !param->groups)
        return 1;
    if (param->settings.compressionCount > 0)
        return ArchiveRun(param);

    const CUploadTarget& target = param->target;
    if (!target.NamesSafe())
        return EndUploadRun(param, UploadText(kMsgUnsafeName, target.SubjectFolderName()), 1);
    if (param->settings.apiBase.IsEmpty())
        return EndUploadRun(param, UploadText(kMsgNoApiBase), 1);
    CMySQLOperation op = param->settings.database ? param->settings.database() : CMySQLOperation();
    if (const int rc = OpenExam(op, target.examAlias))
        return EndUploadRun(param, UploadText(rc), 1);
    Closer closer(op);
    if (!EnsureUploadTable(op, target))
        return EndUploadRun(param, UploadText(kMsgUploadListFailed), 1);
    CResultSender sender(param->settings, target, param->abort);
    if (!sender.Ready()) {
        int pending = 0;
        for (const CPendingGroup& group : *param->groups)
            for (const CPendingRow& row : group.rows)
                pending += row.sent ? 0 : 1;
        return EndUploadRun(param, UploadText(kMsgStudentsNotSent, pending), 1);
    }

    CUploadRunObserver* observer = param->observer.get();
    int failures = 0;
    for (CPendingGroup& group : *param->groups) {
        if (observer) {
            observer->SetProgressRange(static_cast<int>(group.rows.size()));
            observer->SetProgress(0);
        }
        mysql_autocommit(op.m_mysql, 0);
        for (size_t i = 0; i < group.rows.size(); ++i) {
            CPendingRow& row = group.rows[i];
            if (row.sent)
                continue;
            CString error;
            bool ok = sender.Send(row, error);
            if (ok) {
                // Recorded, or it stays pending and goes again next time.
                ok =
                    op.operate_info_null(std::vector<CString>{row.Admission(), row.Field(kColImagePath), "1"},
                                         kTableUpload, kOpInsert) == 1;
            }
            if (ok) {
                row.sent = true;
                if (observer) {
                    observer->MarkPendingRow(row.Admission(), 1);
                    observer->AddUploadedRow(row.Admission(), StoredPath(row.Field(kColImagePath)),
                                             CString());
                }
            } else {
                ++failures;
                if (observer)
                    observer->MarkPendingRow(row.Admission(), 0);
            }
            if (observer)
                observer->SetProgress(static_cast<int>(i) + 1);
            if ((i + 1) % 1000 == 0) {
                mysql_commit(op.m_mysql);
                mysql_autocommit(op.m_mysql, 0);
            }
            if (param->stop->load() == 1 || param->abort->load())
                break;
        }
        mysql_commit(op.m_mysql);
        if (param->stop->load() == 1 || param->abort->load())
            break;
    }
    mysql_commit(op.m_mysql);
    if (failures > 0)
        return EndUploadRun(param, UploadText(kMsgStudentsNotSent, failures), 1);
    return EndUploadRun(param, kUploadFinishedText, 0);
}

int ZipImagesThreadProc(std::shared_ptr<CUploadThreadParam> param, int* failed) {
    if (failed)
        *failed = 0;
    if (!param || !param->groups)
        return -1;
    const CString store = param->target.StoreFolder();
    const int count = param->settings.compressionCount;
    if (store.IsEmpty() || count <= 0)
        return -1;
    CUploadRunObserver* observer = param->observer.get();
    for (const CPendingGroup& group : *param->groups) {
        if (observer) {
            observer->SetProgressRange(static_cast<int>(group.rows.size()));
            observer->SetProgress(0);
        }
        const bool codeSafe = IsSafePathComponent(group.schoolCode);
        const CString centre = JoinPath(store, group.schoolCode);
        size_t i = 0;
        while (i < group.rows.size()) {
            if (group.rows[i].sent) {
                ++i;
                continue;
            }
            CString folders, last;
            bool namesSafe = codeSafe;
            int taken = 0;
            while (i < group.rows.size() && taken < count && !group.rows[i].sent) {
                const CString& admission = group.rows[i].Admission();
                namesSafe = namesSafe && IsSafePathComponent(admission);
                if (!folders.IsEmpty())
                    folders += ";";
                folders += JoinPath(centre, admission);
                last = admission;
                ++taken;
                ++i;
            }
            CZipFolder zip;
            if (!namesSafe || !zip.ZipFolder(folders, JoinPath(centre, last + ".zip"))) {
                if (failed)
                    ++*failed;
            }
            if (observer)
                observer->SetProgress(static_cast<int>(i));
            if (param->stop->load() == 1 || param->abort->load())
                return 0;
        }
    }
    return 0;
}
