/*
 * Saves a subject's templates as one fixed sequence and can also export them to another folder.
 * Save drives the run: it reads the paper id, writes the template folder, asks the platform
 * whether it holds the subject, packs and posts the archive, updates the database row, then
 * refreshes images, dataset and object files. The steps hand results on through m_paperId,
 * m_templateFolder and m_archivePath, which Save clears first, so the private steps work only in
 * its order. Each step reports its own failure through Fail, and Save then just stops. Database,
 * user interface and main frame are reached through the settings and callbacks.
 */
#include "ui/template/upload/TemplateUpload.h"

#include <curl/curl.h>
#include <json/json.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "afx/install.h"
#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "ui/project/students/StudentSql.h"
#include "ui/scan/TemplateSubjectImages.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/shell/services/HttpClient.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/shell/services/ZipFolder.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TemplateXml.h"

namespace fs = std::filesystem;

namespace {

// 1,048,576 bytes: the most of an upload reply that is kept in memory. One byte more ends the
// transfer.
constexpr size_t kUploadReplyBytes = size_t{1} << 20;

fs::path ToPath(const CString& text) {
    return fs::path(text.str());
}

bool Safe(const CString& name) {
    return IsSafePathComponent(name.GetString());
}

// The export can collect several messages, but the message box shows the first; an empty list
// gives an empty detail.
CString FirstTemplateMessage(const CTemplateMessages& messages) {
    return messages.empty() ? CString() : TemplateMessageText(messages.front());
}

// The archive's name: <paper id>_<local time to the millisecond>.zip.
CString ArchiveName(const CString& paperId) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The count since the epoch modulo 1000 leaves the milliseconds within the current second,
    // which std::tm cannot hold.
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm t{};
    localtime_r(&seconds, &t);
    CString name;
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. Paper P77 on 14
    // December 2026 at 10:20:30.123 gives P77_20261214102030123.zip.
    name.Format("%s_%04d%02d%02d%02d%02d%02d%03d.zip", paperId.GetString(), t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
    return name;
}

// These three deleters let SendArchive leave at any of its early returns without leaking curl's
// objects.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct ReplyBuffer {
    std::string body;
    bool tooBig = false;
};

// Returning fewer bytes than curl offered makes curl_easy_perform end with a write error, so an
// oversized reply fails the upload and is not parsed half read. With 1,048,000 bytes held, a chunk
// of 1,000 would make 1,049,000 and is refused.
size_t CollectReply(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<ReplyBuffer*>(user);
    const size_t n = size * count;
    if (reply->body.size() + n > kUploadReplyBytes) {
        reply->tooBig = true;
        return 0;
    }
    reply->body.append(data, n);
    return n;
}

// curl's transfer report, handed on as the share of the body sent.
using SentShare = std::function<void(curl_off_t total, curl_off_t sent)>;
// curl passes the download counters first and they are not used here. Returning anything but 0
// would abort the transfer.
int ReportSent(void* user, curl_off_t, curl_off_t, curl_off_t totalUp, curl_off_t nowUp) {
    (*static_cast<SentShare*>(user))(totalUp, nowUp);
    return 0;
}

// curl_mime_data copies the bytes, so callers may pass temporaries. The explicit length keeps curl
// from measuring the value by its terminating zero.
void AddTextPart(curl_mime* mime, const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data(part, value.data(), value.size());
}

}  // namespace

// The first "%s" is cut out by position, not run through a formatter, so a percent sign inside the
// detail is harmless text. CheckReply nests two calls: the inner text becomes the detail of the
// outer one.
CString TemplateUploadText(int id, const CString& detail) {
    CString text = LoadStringById(id);
    const int at = text.Find("%s");
    if (at >= 0)
        return text.Left(at) + detail + text.Mid(at + 2);
    if (!detail.IsEmpty())
        text += "\n" + detail;
    return text;
}

CTemplateUpload::CTemplateUpload(CTemplateUploadSettings settings, CTemplateUploadCallbacks callbacks)
    : m_settings(std::move(settings)), m_callbacks(std::move(callbacks)) {}

void CTemplateUpload::Progress(CTemplateSaveStage stage, int percent) {
    if (m_callbacks.progress)
        m_callbacks.progress(stage, percent);
}

// The result is false in every case, so a step can report and leave in one statement. Without a
// notify callback the message is dropped but the step still fails.
bool CTemplateUpload::Fail(int id, const CString& detail) {
    if (m_callbacks.notify)
        m_callbacks.notify(TemplateUploadText(id, detail));
    return false;
}

// ReadPaperId and RecordSubject both find the row by this string, so it must match the stored key
// exactly. Name 數學, alias sx, type 理科 and type alias lk give 數學_sx_理科_lk.
CString CTemplateUpload::SubjectKey(CCourse* course) {
    CString key;
    key.Format("%s_%s_%s_%s", course->GetName().GetString(), course->GetOtherName().GetString(),
               course->GetTypeName().GetString(), course->GetTypeOtherName().GetString());
    return key;
}

CString CTemplateUpload::TemplateFolderOf(const CString& programFolder, CExamination* exam, CCourse* course) {
    if (!exam || !course)
        return CString();
    // A subject saved before stays where it is: the path names the XML file, so its parent is the
    // folder. Backslashes are turned first, because parent_path on this platform splits at "/"
    // alone.
    CString path = course->GetTemplatePath();
    if (!path.IsEmpty()) {
        path.Replace("\\", "/");
        return CString(ToPath(path).parent_path().string());
    }
    const CString alias = exam->GetOtherName();
    const CString leaf = course->GetName() + "_" + course->GetTypeName();
    // The parts are checked as well as the joined leaf, because joining can hide a bad one: ".."
    // and "理科" give ".._理科", which no longer reads as the parent folder.
    if (!Safe(alias) || !Safe(course->GetName()) || !Safe(course->GetTypeName()) || !Safe(leaf))
        return CString();
    return JoinPath(JoinPath(programFolder, alias), leaf);
}

CString CTemplateUpload::ObjectFolderOf(CExamination* exam, CCourse* course) {
    if (!exam || !course || exam->GetCutPath().IsEmpty())
        return CString();
    // The aliases are used here, while the template folder uses the full names: 數學_理科 there is
    // sx_lk here.
    const CString leaf = course->GetOtherName() + "_" + course->GetTypeOtherName();
    if (!Safe(exam->GetOtherName()) || !Safe(course->GetOtherName()) || !Safe(course->GetTypeOtherName()) ||
        !Safe(leaf))
        return CString();
    CString folder =
        JoinPath(JoinPath(JoinPath(exam->GetCutPath(), "exam"), "exam_pic"), exam->GetOtherName());
    return JoinPath(JoinPath(folder, leaf), "object");
}

bool CTemplateUpload::ReadPaperId(CExamination* exam, CCourse* course) {
    // The database function must be set, since calling an empty std::function throws. Each call
    // yields its own connection object, which this method closes itself.
    CMySQLOperation op = m_settings.database();
    const int rc = students::OpenExamDatabase(op, exam->GetOtherName());
    if (rc != 0)
        return Fail(rc);
    students::FieldRows rows;
    const bool ok = students::QueryRows(
        op,
        "SELECT ftpaddress FROM course_info WHERE course_info = " + students::Quote(op, SubjectKey(course)),
        rows);
    // Closed before the result is looked at, so the failure path does not leave the connection
    // open.
    op.close();
    if (!ok)
        return Fail(105);
    // A subject without a row is not treated as an error: the id stays empty and the save goes on.
    m_paperId.Empty();
    for (const auto& row : rows)
        if (!row.empty())
            m_paperId = row[0];  // the last row wins
    return true;
}

// The checks run from the outside in, and the first that fails picks the inner text. failedMessage
// names the request that failed, so both requests share this method. Pass null for ishave when the
// reply has no such field to read.
bool CTemplateUpload::CheckReply(long status, const std::string& body, int failedMessage,
                                 std::string* ishave) {
    if (status != 200) {
        CString code;
        code.Format("%ld", status);
        return Fail(failedMessage, TemplateUploadText(kMsgPlatformReplyStatus, code));
    }
    Json::Value reply;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(body);
    if (!Json::parseFromStream(builder, in, &reply, &errors) || !reply.isObject())
        return Fail(failedMessage, TemplateUploadText(kMsgPlatformReplyNotJson));
    // Other JSON types count as empty, because asString would convert a number and throws on an
    // object or array. A numeric code is therefore refused.
    const std::string codeid = reply.get("codeid", "").isString() ? reply["codeid"].asString() : "";
    if (codeid != "0001") {
        const std::string message = reply.get("message", "").isString() ? reply["message"].asString() : "";
        return Fail(failedMessage,
                    TemplateUploadText(kMsgPlatformReplyRefused, CString(codeid + " " + message)));
    }
    if (ishave)
        *ishave = reply.get("ishave", "").isString() ? reply["ishave"].asString() : "";
    return true;
}

// `have` is set only when true is returned; on failure it keeps the caller's value.
bool CTemplateUpload::AskPaperStatus(const CString& projectId, bool& have) {
    // Base64 values go into the query as they are: the platform reads them so.
    const CString url = m_settings.apiBase + "/paperstatus?proid=" + EncodeQueryIdentifier(projectId) +
                        "&subid=" + EncodeQueryIdentifier(m_paperId);
    CHttpClient client;
    client.SetMaxReplyBytes(CHttpClient::kShortReplyBytes);
    std::string reply;
    if (client.ExecuteGetRequest(url.GetString(), reply) != CHttpClient::kOk)
        return Fail(kMsgPaperStatusFailed);
    std::string ishave;
    if (!CheckReply(client.GetLastStatus(), reply, kMsgPaperStatusFailed, &ishave))
        return false;
    // Any other value, a missing field included, counts as not held, and Save then uploads without
    // asking.
    have = ishave == "yes";
    return true;
}

// Needs m_paperId and a written m_templateFolder. It changes that folder too: the subject image
// folders are deleted before packing, and a later step of Save makes them again.
bool CTemplateUpload::MakeArchive(CExamination* exam) {
    const CString name = ArchiveName(m_paperId);
    if (!Safe(exam->GetOtherName()) || !Safe(name))
        return Fail(kMsgUnsafeTemplateName, Safe(exam->GetOtherName()) ? m_paperId : exam->GetOtherName());
    const CString folder = JoinPath(m_settings.programFolder, exam->GetOtherName());
    // The archive lies in the alias folder, beside the usual template folder and not inside it, so
    // it is not packed into itself.
    m_archivePath = JoinPath(folder, name);
    std::error_code ec;
    fs::create_directories(ToPath(folder), ec);
    fs::remove(ToPath(m_archivePath), ec);
    // The subject images made for recognition are not part of the template.
    for (const auto& entry : fs::directory_iterator(ToPath(m_templateFolder), ec)) {
        std::error_code typeError;
        // is_directory follows links, so links are ruled out separately. Plain files whose name
        // contains "subject" stay and are packed.
        if (entry.is_directory(typeError) && !entry.is_symlink(typeError) &&
            entry.path().filename().string().find("subject") != std::string::npos)
            DeleteDirectory(entry.path().string().c_str());
    }
    CZipFolder zip;
    if (!zip.ZipFolder(m_templateFolder, m_archivePath))
        return Fail(kMsgArchiveNotWritten, m_archivePath);
    return true;
}

bool CTemplateUpload::SendArchive(const CString& projectId) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return Fail(kMsgTemplateUploadFailed);
    // curl keeps pointers to the form, the header list, the reply buffer and the progress
    // function, so these locals have to live until curl_easy_perform returns.
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(curl.get()));
    // Text fields go in the platform's code page.
    AddTextPart(mime.get(), "projectid", Utf8ToAnsi(projectId.str()));
    AddTextPart(mime.get(), "paperid", Utf8ToAnsi(m_paperId.str()));
    AddTextPart(mime.get(), "userid", EncodeQueryIdentifier(m_settings.operatorName).str());
    // The file part is added last, after the three text fields. curl reads the archive from disk
    // during the transfer and sends its base name as the file name.
    curl_mimepart* file = curl_mime_addpart(mime.get());
    curl_mime_name(file, "zipfile");
    if (curl_mime_filedata(file, m_archivePath.GetString()) != CURLE_OK)
        return Fail(kMsgTemplateUploadFailed, m_archivePath);
    // No "100-continue" round: the platform does not answer it.
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Expect:"));
    const CString url = m_settings.apiBase + "/modelfileupload";
    ReplyBuffer reply;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.GetString());
    // A server setting with another scheme, such as file, makes the transfer fail.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, CHttpClient::kUserAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectReply);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, m_settings.connectMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, m_settings.deadlineMs);
    // Keeps curl from using signals for its timeouts, which matters because a save may run on a
    // worker thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    int sentPercent = 0;
    Progress(CTemplateSaveStage::kUpload, 0);
    // The type must be SentShare and not a bare lambda, because ReportSent casts the pointer back
    // to that type. curl reports far more often than the whole percent changes, so repeats are
    // dropped: 1,500 of 4,000 bytes is 37. A total of 0 means the size is not known yet and counts
    // as 0 percent.
    SentShare onSent = [this, &sentPercent](curl_off_t total, curl_off_t sent) {
        const int percent = total > 0 ? static_cast<int>(sent * 100 / total) : 0;
        if (percent != sentPercent) {
            sentPercent = percent;
            Progress(CTemplateSaveStage::kUpload, percent);
        }
    };
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &ReportSent);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &onSent);
    // curl calls the progress function only when this option is off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // HTTPS is checked against the same certificates as every other request.
    const CString caFile = GetInstallSetting("server_ca_file", "");
    if (!caFile.IsEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.GetString());
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        return Fail(kMsgTemplateUploadFailed, CString(curl_easy_strerror(rc)));
    // curl reports success for an HTTP error status as well, so the status still has to be judged
    // by CheckReply.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return CheckReply(status, reply.body, kMsgTemplateUploadFailed, nullptr);
}

// Stores the template path that writing the folder has just set in the course, so it has to run
// after that step.
bool CTemplateUpload::RecordSubject(CExamination* exam, CCourse* course) {
    CString path = course->GetTemplatePath();
    path.Replace("\\", "/");
    // One replacement can leave a new "//" behind, as from "////", so it repeats until none is
    // found.
    while (path.Find("//") >= 0)
        path.Replace("//", "/");
    CMySQLOperation op = m_settings.database();
    const int rc = students::OpenExamDatabase(op, exam->GetOtherName());
    if (rc != 0)
        return Fail(rc);
    const bool ok = students::ExecuteSql(
        op, "UPDATE course_info SET scan_config = " + students::Quote(op, course->GetScanConfigString()) +
                ", course_path = " + students::Quote(op, path) +
                " WHERE course_info = " + students::Quote(op, SubjectKey(course)));
    op.close();
    return ok || Fail(kMsgCourseInfoNotUpdated);
}

bool CTemplateUpload::WriteObjectFiles(CExamination* exam, CCourse* course) {
    const CString folder = ObjectFolderOf(exam, course);
    if (folder.IsEmpty())
        return Fail(kMsgNoImageStore);
    for (int n = 0; n < course->size(); ++n) {
        CString name;
        // Template 0 gives objectA.xml and template 1 gives objectB.xml.
        name.Format("object%c.xml", 'A' + n);
        const CString file = JoinPath(folder, name);
        if (!CreateDirectoryPath(folder))
            return Fail(kMsgObjectFileNotWritten, file);
        std::error_code ec;
        // The file of an earlier save is removed before writing, so that it is not taken for the
        // new one if the write fails.
        fs::remove(ToPath(file), ec);
        CTemplateMessages messages;
        if (WriteObjectXml(course, file, n, &messages) != 1)
            return Fail(kMsgObjectFileNotWritten, file);
    }
    return true;
}

CTemplateSaveResult CTemplateUpload::Save(CExamination* exam, CCourse* course) {
    m_paperId.Empty();
    m_templateFolder.Empty();
    m_archivePath.Empty();
    m_uploaded = false;
    if (!exam || !course)
        return CTemplateSaveResult::kFailed;
    // For failures once the templates have been touched. The earlier exits return kFailed directly
    // and leave the saved state as it was.
    auto failed = [this] {
        if (m_callbacks.setSaved)
            m_callbacks.setSaved(false);
        return CTemplateSaveResult::kFailed;
    };
    if (!ReadPaperId(exam, course))
        return CTemplateSaveResult::kFailed;

    m_templateFolder = TemplateFolderOf(m_settings.programFolder, exam, course);
    if (m_templateFolder.IsEmpty()) {
        Fail(kMsgUnsafeTemplateName,
             exam->GetOtherName() + " / " + course->GetName() + "_" + course->GetTypeName());
        return CTemplateSaveResult::kFailed;
    }
    Progress(CTemplateSaveStage::kTemplate);
    // The preparation changes the regions, and the written folder becomes the
    // subject's template path: both where the screens read the templates.
    CTemplateMessages messages;
    int written = 0;
    // Captures locals by reference, so changeTemplates must finish the step before it returns. If
    // it drops the step, `written` stays 0 and the save fails.
    const auto writeTemplates = [&] {
        PrepareTemplateLumps(course);
        written = ExportTemplateXml(course, m_templateFolder, 1, &messages);
    };
    if (m_callbacks.changeTemplates)
        m_callbacks.changeTemplates(writeTemplates);
    else
        writeTemplates();
    if (written != 1) {
        Fail(kMsgTemplateNotSaved, FirstTemplateMessage(messages));
        return failed();
    }

    const CString alias = exam->GetOtherName();
    // The platform's project id is the exam alias without its first character.
    const CString projectId = alias.GetLength() > 0 ? alias.Mid(1) : CString();
    bool have = false;
    Progress(CTemplateSaveStage::kPlatform);
    if (!AskPaperStatus(projectId, have))
        return failed();
    // The question is asked only when the platform holds the subject. A refusal, or no callback to
    // ask with, skips the upload but the local steps below still run.
    const bool upload = !have || (m_callbacks.confirmReplace && m_callbacks.confirmReplace());
    if (upload) {
        Progress(CTemplateSaveStage::kArchive);
        if (!MakeArchive(exam) || !SendArchive(projectId))
            return failed();
        m_uploaded = true;
    }

    Progress(CTemplateSaveStage::kRecord);
    // Comes after the upload, so a failed upload leaves the row's old path and scan settings in
    // place.
    if (!RecordSubject(exam, course))
        return failed();
    if (m_callbacks.subjectChanged)
        m_callbacks.subjectChanged();

    Progress(CTemplateSaveStage::kImages);
    // Has to follow MakeArchive, which deletes the subject image folders this step creates.
    if (SaveTemplateSubjectImages(course) != 1) {
        Fail(kMsgSubjectImagesNotWritten);
        return CTemplateSaveResult::kImagesNotWritten;
    }
    Progress(CTemplateSaveStage::kDataset);
    if (m_callbacks.rebuildDataset)
        m_callbacks.rebuildDataset();
    Progress(CTemplateSaveStage::kObjects);
    if (!WriteObjectFiles(exam, course))
        return failed();
    if (m_callbacks.setSaved)
        m_callbacks.setSaved(true);
    // Fail serves here as the message channel for the success text; its false result is dropped.
    Fail(kMsgTemplateSaveDone);
    return CTemplateSaveResult::kDone;
}

bool DeleteDirectory(const char* path) {
    if (!path || !*path)
        return false;
    DeleteFolder(CString(path));
    std::error_code ec;
    // symlink_status looks at the path itself, so a link left there counts as still present even
    // when its target is gone.
    return !fs::exists(fs::symlink_status(fs::path(path), ec));
}

// Unlike Save, the leaf is name and alias, and the export runs with 0 as its third argument, which
// leaves the course's template path alone. The regions are still prepared in place, so the course
// itself can change. No message is shown; the caller gets the id.
int ExportTemplates(CCourse* course, const CString& folder) {
    if (!course || folder.IsEmpty())
        return kMsgTemplateNotExported;
    const CString leaf = course->GetName() + "_" + course->GetOtherName();
    if (!Safe(leaf) || !Safe(course->GetName()) || !Safe(course->GetOtherName()))
        return kMsgUnsafeTemplateName;
    PrepareTemplateLumps(course);
    return ExportTemplateXml(course, JoinPath(folder, leaf), 0) == 1 ? kMsgTemplateSaveDone
                                                                     : kMsgTemplateNotExported;
}
