#include "ui/project/exams/ExamSync.h"

#include <curl/curl.h>
#include <json/json.h>
#include <mysql.h>
#include <stdlib.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "afx/install.h"
#include "afx/module.h"
#include "afx/stringtable.h"
#include "ui/project/students/StudentSql.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/HttpClient.h"
#include "ui/shell/services/ZipFolder.h"

namespace fs = std::filesystem;

namespace {

// Template archives are a few megabytes; anything far beyond is not one.
constexpr curl_off_t kMaxArchiveBytes = curl_off_t{512} << 20;
// Rows per INSERT statement when a student list is written.
constexpr size_t kRowsPerInsert = 200;

CString Member(const Json::Value& object, const char* name) {
    if (!object.isObject())
        return CString();
    const Json::Value& v = object[name];
    return v.isString() ? CString(v.asString()) : CString();
}

bool ParseJson(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    return Json::parseFromStream(builder, in, &root, &errors);
}

fs::path ToPath(const CString& s) {
    return fs::path(std::string(s.GetString(), s.GetLength()));
}

// The first characters of a reply, for a message about it.
CString Excerpt(const std::string& reply) {
    std::string s = reply.substr(0, 80);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return CString(s);
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

struct DownloadSink {
    FILE* file = nullptr;
    curl_off_t written = 0;
    bool fileError = false;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    const size_t n = size * count;
    if (sink->written + static_cast<curl_off_t>(n) > kMaxArchiveBytes)
        return 0;  // ends the transfer
    if (std::fwrite(data, 1, n, sink->file) != n) {
        sink->fileError = true;
        return 0;
    }
    sink->written += static_cast<curl_off_t>(n);
    return n;
}

// Removes a folder tree we made ourselves; links inside go as links.
void RemoveTree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

CString SyncText(int id, const CString& a, const CString& b) {
    CString text = LoadStringById(id);
    const CString* args[] = {&a, &b};
    int next = 0;
    for (int at = 0; at + 1 < text.GetLength() && next < 2;) {
        if (text[at] == '%' && (text[at + 1] == 's' || text[at + 1] == 'd')) {
            text = text.Left(at) + *args[next] + text.Mid(at + 2);
            at += args[next]->GetLength();
            ++next;
        } else {
            ++at;
        }
    }
    return text;
}

CExamSync::CExamSync(CSyncSettings settings, Notify notify)
    : m_settings(std::move(settings)), m_notify(std::move(notify)) {}

bool CExamSync::Fetch(CHttpClient& client, const CString& url, std::string& reply, int failedMessage) {
    if (client.ExecuteGetRequest(url.GetString(), reply) != CHttpClient::kOk) {
        m_notify(SyncText(failedMessage));
        return false;
    }
    const long status = client.GetLastStatus();
    if (status != 200) {
        CString code;
        code.Format("%ld", status);
        m_notify(SyncText(failedMessage) + "\n" + SyncText(kMsgPlatformStatus, code));
        return false;
    }
    return true;
}

bool CExamSync::Synchronise(const CString& alias, const Ask& askStudents) {
    m_students.clear();
    m_electives.clear();
    if (!IsSafePathComponent(alias.GetString())) {
        m_notify(SyncText(kMsgUnsafePaperName, alias));
        return false;
    }
    const CString examFolder = JoinPath(m_settings.programFolder, alias);
    std::error_code ec;
    fs::create_directory(ToPath(examFolder), ec);

    CHttpClient client;
    const CString proid = EncodeQueryIdentifier(alias);
    const CString userid = EncodeQueryIdentifier(m_settings.operatorName);
    std::string reply;
    if (!Fetch(client, m_settings.apiBase + "/getpaperinfo?proid=" + proid, reply, kMsgPapersRequestFailed))
        return false;
    if (!ImportPapers(examFolder, alias, reply))
        return false;
    if (!askStudents || !askStudents())
        return true;
    bool refused = false;
    if (!SyncStudents(client, alias, false, refused))
        return false;
    if (!SyncStudents(client, alias, true, refused))
        return false;
    return !refused;
}

bool CExamSync::SyncStudents(CHttpClient& client, const CString& alias, bool elective, bool& refused) {
    const CString proid = EncodeQueryIdentifier(alias);
    const CString userid = EncodeQueryIdentifier(m_settings.operatorName);
    std::vector<CPlatformStudent> collected;
    for (int page = 0;; ++page) {
        CString url;
        url.Format("%s/%s?proid=%s&userid=%s&pageid=%d", m_settings.apiBase.GetString(),
                   elective ? "getstudentinfoxk" : "getstudentinfo", proid.GetString(), userid.GetString(),
                   page);
        std::string reply;
        if (!Fetch(client, url, reply, elective ? kMsgElectivesRequestFailed : kMsgStudentsRequestFailed))
            return false;
        const int n = ReadStudentPage(reply, alias, elective, collected);
        if (n < 0) {
            // The list did not arrive whole: the stored one stays.
            m_notify(SyncText(kMsgStudentsKept));
            refused = true;
            return true;
        }
        if (n == 0)
            break;
    }
    // A platform without students leaves the stored list as it is.
    if (collected.empty())
        return true;
    const CMySQLOperation settings = m_settings.database();
    const bool saved = elective ? SaveElectiveStudents(settings, alias, collected)
                                : SaveStudents(settings, alias, collected);
    if (!saved) {
        m_notify(SyncText(kMsgStudentsNotSaved));
        refused = true;
        return true;
    }
    (elective ? m_electives : m_students) = std::move(collected);
    return true;
}

int CExamSync::ImportStudents(int page, const std::string& reply, const CString& alias) {
    (void)page;
    return ReadStudentPage(reply, alias, false, m_students);
}

int CExamSync::ImportElectiveStudents(int page, const std::string& reply, const CString& alias) {
    (void)page;
    return ReadStudentPage(reply, alias, true, m_electives);
}

int CExamSync::ReadStudentPage(const std::string& reply, const CString& alias, bool elective,
                               std::vector<CPlatformStudent>& into) {
    Json::Value root;
    if (!ParseJson(reply, root) || !root.isObject()) {
        // A student page names students: written out only when asked for.
        if (GetInstallSetting("debug_student_output", "0") == "1")
            std::fprintf(stderr, "%s\n", reply.substr(0, 4096).c_str());
        m_notify(SyncText(elective ? kMsgElectivePageUnreadable : kMsgStudentPageUnreadable));
        return -1;
    }
    if (Member(root, "codeid") != "0001") {
        m_notify(SyncText(kMsgPlatformRefused, Member(root, "codeid") + " " + Member(root, "message")));
        return -1;
    }
    if (Member(root, "proid") != alias) {
        m_notify(SyncText(kMsgReplyOfOtherExam, Member(root, "proid")));
        return -1;
    }
    const Json::Value& students = root["students"];
    if (!students.isArray())
        return 0;
    int count = 0;
    for (Json::ArrayIndex i = 0; i < students.size(); ++i) {
        const Json::Value& s = students[i];
        if (!s.isObject())
            continue;
        CPlatformStudent r;
        r.stuname = Member(s, "stuname");
        r.examid = Member(s, "examid");
        r.grade = Member(s, "grade");
        r.klass = Member(s, "klass");
        r.school = Member(s, "school");
        r.beizhu = Member(s, "beizhu");
        r.wenli = Member(s, "wenli");
        r.xingbie = Member(s, "xingbie");
        r.kaodian = Member(s, "kaodian");
        r.kaochang = Member(s, "kaochang");
        if (elective)
            r.subject = Member(s, "subject");
        into.push_back(std::move(r));
        ++count;
    }
    return count;
}

bool CExamSync::ImportPapers(const CString& examFolder, const CString& alias, const std::string& reply) {
    Json::Value root;
    if (!ParseJson(reply, root) || !root.isObject()) {
        m_notify(SyncText(kMsgPlatformRefused, Excerpt(reply)));
        return false;
    }
    if (Member(root, "codeid") != "0001") {
        m_notify(SyncText(kMsgPlatformRefused, Member(root, "codeid") + " " + Member(root, "message")));
        return false;
    }
    if (Member(root, "proid") != alias) {
        m_notify(SyncText(kMsgReplyOfOtherExam, Member(root, "proid")));
        return false;
    }
    const Json::Value& papers = root["papers"];
    if (!papers.isArray())
        return true;
    for (Json::ArrayIndex i = 0; i < papers.size(); ++i)
        ImportPaper(examFolder, alias, papers[i]);
    return true;
}

bool CExamSync::ImportPaper(const CString& examFolder, const CString& alias, const Json::Value& paper) {
    const CString subname = Member(paper, "subname"), subtype = Member(paper, "subtype"),
                  subothername = Member(paper, "subothername"),
                  typeothername = Member(paper, "typeothername"), paperid = Member(paper, "paperid"),
                  mobanurl = Member(paper, "mobanurl");
    const CString subject = subname + "_" + subtype;
    CString templatePath;
    if (!mobanurl.IsEmpty()) {
        // The subject's folder name comes from the platform: it must stay one
        // folder inside the exam folder.
        if (!IsSafePathComponent(subname.GetString()) || !IsSafePathComponent(subtype.GetString())) {
            m_notify(SyncText(kMsgUnsafePaperName, subject));
            return false;
        }
        CString url = mobanurl;
        url.Replace("D:", m_settings.serverBaseUrl);
        const CString subjectFolder = JoinPath(examFolder, subject);

        // Download and unpack beside the old template, which goes only once
        // the new one is complete.
        std::string staging = JoinPath(examFolder, ".sync-XXXXXX").str();
        if (!mkdtemp(staging.data())) {
            m_notify(SyncText(kMsgTemplateDownloadFailed, subname, subtype));
        } else {
            const fs::path stage(staging);
            const CString zip = CString((stage / "test.zip").string());
            const CString content = CString((stage / "content").string());
            if (DownloadFile(url, zip) != 0 && DownloadUrlToFile(url, zip) != 0) {
                m_notify(SyncText(kMsgTemplateDownloadFailed, subname, subtype));
            } else {
                CZipFolder unzip;
                const bool unpacked = unzip.UnzipToFolder(zip, content);
                std::error_code ec;
                fs::remove(ToPath(zip), ec);
                // An archive without a template file would leave the subject
                // pointing at a template that went to the trash.
                m_infoXmlPath.Empty();
                if (unpacked)
                    FindInfoXml(content);
                if (!unpacked || m_infoXmlPath.IsEmpty()) {
                    m_notify(SyncText(kMsgTemplateArchiveRefused, subname, subtype));
                } else if (fs::exists(fs::symlink_status(ToPath(subjectFolder))) &&
                           !SendToRecycleBin(subjectFolder.GetString())) {
                    m_notify(SyncText(kMsgOldTemplateKept, subjectFolder));
                } else {
                    fs::rename(ToPath(content), ToPath(subjectFolder), ec);
                    if (ec) {
                        m_notify(SyncText(kMsgTemplateDownloadFailed, subname, subtype));
                    } else {
                        m_infoXmlPath.Empty();
                        FindInfoXml(subjectFolder);
                        templatePath = m_infoXmlPath;
                    }
                }
            }
            RemoveTree(stage);
        }
    }
    if (!AddCourseInfoRow(m_settings.database(), alias, subname, subtype, subothername, typeothername,
                          templatePath, paperid, CString(), CString())) {
        m_notify(SyncText(kMsgSubjectRowFailed, subname, subtype));
        return false;
    }
    return true;
}

void CExamSync::FindInfoXml(const CString& folder) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(ToPath(folder), ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        const fs::file_status status = entry.symlink_status(ec);
        if (ec || fs::is_symlink(status))
            continue;
        if (fs::is_directory(status))
            FindInfoXml(CString(entry.path().string()));
        else if (entry.path().filename() == "info.xml")
            m_infoXmlPath = CString(entry.path().string());
    }
}

bool AddCourseInfoRow(const CMySQLOperation& settings, const CString& database, const CString& subname,
                      const CString& subtype, const CString& subothername, const CString& typeothername,
                      const CString& templatePath, const CString& paperid, const CString& ftpuser,
                      const CString& ftppassword) {
    CMySQLOperation op = settings;
    if (students::OpenExamDatabase(op, database) != 0)
        return false;
    using students::Quote;
    const CString key = subname + "_" + subothername + "_" + subtype + "_" + typeothername;
    CString path = templatePath;
    path.Replace("\\", "/");
    const CString insert =
        "INSERT INTO course_info (course_info, scan_config, course_path, ftpaddress, ftpuser, ftppassword) "
        "VALUES (" +
        Quote(op, key) + "," + Quote(op, "1!1!0!1!0!4!128!4!D:/!1!0!0!0") + "," + Quote(op, path) + "," +
        Quote(op, paperid) + "," + Quote(op, ftpuser) + "," + Quote(op, ftppassword) +
        ") ON DUPLICATE KEY UPDATE id = id";
    bool ok = students::ExecuteSql(op, insert);
    if (ok && !path.IsEmpty()) {
        ok = students::ExecuteSql(
            op, "UPDATE course_info SET course_path = " + Quote(op, path) +
                    ", ftpaddress = " + Quote(op, paperid) + ", ftpuser = " + Quote(op, ftpuser) +
                    ", ftppassword = " + Quote(op, ftppassword) + " WHERE course_info = " + Quote(op, key));
    }
    op.close();
    return ok;
}

namespace {

bool ReplaceStudents(const CMySQLOperation& settings, const CString& database,
                     const std::vector<CPlatformStudent>& list, bool elective) {
    CMySQLOperation op = settings;
    if (students::OpenExamDatabase(op, database) != 0)
        return false;
    using students::Quote;
    const CString table = elective ? "stu_info_xk" : "stu_info";
    CString columns =
        "stu_name, stu_admission, stu_grade, stu_type, stu_class, stu_school, stu_remark, stu_sex, "
        "stu_center, "
        "stu_center_no, stu_room_no";
    if (elective)
        columns += ", stu_subject";
    // One transaction: the old list goes only when the whole new one is in.
    bool ok =
        students::ExecuteSql(op, "START TRANSACTION") && students::ExecuteSql(op, "DELETE FROM " + table);
    for (size_t first = 0; ok && first < list.size(); first += kRowsPerInsert) {
        CString sql = "INSERT INTO " + table + " (" + columns + ") VALUES ";
        const size_t last = std::min(list.size(), first + kRowsPerInsert);
        for (size_t i = first; i < last; ++i) {
            const CPlatformStudent& s = list[i];
            sql += (i > first ? ",(" : "(") + Quote(op, s.stuname) + "," + Quote(op, s.examid) + "," +
                   Quote(op, s.grade) + "," + Quote(op, s.wenli) + "," + Quote(op, s.klass) + "," +
                   Quote(op, s.school) + "," + Quote(op, s.beizhu) + "," + Quote(op, s.xingbie) + "," +
                   Quote(op, s.kaodian) + "," + Quote(op, s.kaodian) + "," + Quote(op, s.kaochang);
            if (elective)
                sql += "," + Quote(op, s.subject);
            sql += ")";
        }
        ok = students::ExecuteSql(op, sql);
    }
    ok = ok && students::ExecuteSql(op, "COMMIT");
    if (!ok)
        students::ExecuteSql(op, "ROLLBACK");
    op.close();
    return ok;
}

}  // namespace

bool SaveStudents(const CMySQLOperation& settings, const CString& database,
                  const std::vector<CPlatformStudent>& students) {
    return ReplaceStudents(settings, database, students, false);
}

bool SaveElectiveStudents(const CMySQLOperation& settings, const CString& database,
                          const std::vector<CPlatformStudent>& students) {
    return ReplaceStudents(settings, database, students, true);
}

int DownloadFile(const CString& url, const CString& path) {
    if (url.IsEmpty())
        return -5;
    if (path.IsEmpty())
        return -6;
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return -2;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.GetString(), "wb"));
    if (!file)
        return -7;
    DownloadSink sink;
    sink.file = file.get();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.GetString());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const CString ca = GetInstallSetting("server_ca_file", "");
    if (!ca.IsEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.GetString());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 20000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, kMaxArchiveBytes);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const bool closed = std::fclose(file.release()) == 0;
    int result = 0;
    if (sink.fileError || !closed)
        result = -7;
    else if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
        result = -1;
    else if (rc != CURLE_OK)
        result = -1;
    else if (status != 200)
        result = -4;
    else if (sink.written == 0)
        result = -8;
    if (result != 0)
        std::remove(path.GetString());
    return result;
}

int DownloadUrlToFile(const CString& url, const CString& path) {
    CString fixed = url;
    fixed.Replace("\\", "/");
    return DownloadFile(fixed, path) == 0 ? 0 : 1;
}

namespace {
std::function<bool(const char*)>& TestTrash() {
    static std::function<bool(const char*)> trash;
    return trash;
}
}  // namespace

void SetRecycleBinForTesting(std::function<bool(const char*)> trash) {
    TestTrash() = std::move(trash);
}

bool SendToRecycleBin(const char* path) {
    if (!path || !*path)
        return false;
    if (TestTrash())
        return TestTrash()(path);
    QString trashed;
    return QFile::moveToTrash(QString::fromUtf8(path), &trashed);
}
