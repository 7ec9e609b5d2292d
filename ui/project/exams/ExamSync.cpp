/*
 * Brings one exam up to date from the platform: its papers, their template archives, and the
 * normal and elective student lists. Synchronise fetches the papers first, and ImportPaper
 * downloads and unpacks each template in a staging folder before the subject's row is written. The
 * student lists follow if the operator wants them; SyncStudents collects and checks a list page by
 * page in memory and replaces the stored table only once the empty last page has come. Time limit,
 * cancel flag and the "already reported" mark are shared by these steps through Stopped, so an
 * early end is announced once. The free functions below do the database writing, the download and
 * the move to the trash.
 */
#include "ui/project/exams/ExamSync.h"

#include <curl/curl.h>
#include <json/json.h>
#include <mysql.h>
#include <stdlib.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "afx/install.h"
#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/TextRules.h"
#include "ui/project/students/StudentSql.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/HttpClient.h"
#include "ui/shell/services/ZipFolder.h"

namespace fs = std::filesystem;

namespace {

// Rows per INSERT statement when a student list is written.
constexpr size_t kRowsPerInsert = 200;
// The longest a single request of the synchronisation may take.
constexpr long kRequestDeadlineMs = 120000;

// Missing, null and non-string members all read as empty text, so a caller cannot tell them apart:
// a proid sent as the number 12 reads as "" and does not match the exam "12". The object test
// comes first because jsoncpp does not allow a lookup by name in an array or a plain value.
CString Member(const Json::Value& object, const char* name) {
    if (!object.isObject())
        return CString();
    const Json::Value& v = object[name];
    return v.isString() ? CString(v.asString()) : CString();
}

// The parser's error text is dropped, since the callers report in their own words. Success does
// not mean an object was read: a bare list parses too, so callers also test isObject before they
// look up members.
bool ParseJson(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    return Json::parseFromStream(builder, in, &root, &errors);
}

fs::path ToPath(const CString& s) {
    return fs::path(std::string(s.GetString(), s.GetLength()));
}

CString Number(long long n) {
    CString text;
    text.Format("%lld", n);
    return text;
}

// The first characters of a reply, for a message about it.
CString Excerpt(const std::string& reply) {
    // The cut is at 80 bytes, and control characters, line breaks among them, become blanks so
    // that the excerpt stays on one line of the message.
    std::string s = reply.substr(0, 80);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return CString(s);
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
// DownloadFile normally closes the file itself, to see the result of fclose; this closer acts only
// when the function is left before that.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// What WriteToFile needs and what it leaves behind. libcurl reports a refused write with one error
// code whatever the cause, so the two flags tell DownloadFile whether the disk or the size limit
// ended the transfer.
struct DownloadSink {
    FILE* file = nullptr;
    curl_off_t written = 0;
    curl_off_t max = 0;
    bool fileError = false;
    bool tooLarge = false;
    const CDownloadOptions* options = nullptr;
};

// libcurl takes any return value other than the number of bytes offered as a failure and stops.
// The limit is tested before the write, so the file never grows past it: with max 100 and 90
// written, a block of 20 is refused whole and the file stays at 90.
size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    const size_t n = size * count;
    if (sink->written + static_cast<curl_off_t>(n) > sink->max) {
        sink->tooLarge = true;
        return 0;  // ends the transfer
    }
    if (std::fwrite(data, 1, n, sink->file) != n) {
        sink->fileError = true;
        return 0;
    }
    sink->written += static_cast<curl_off_t>(n);
    if (sink->options->progress)
        sink->options->progress(sink->written);
    return n;
}

// A value other than zero makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
// DownloadFile turns into kDownloadCancelled. The byte counts are ignored, as WriteToFile reports
// the progress.
int DownloadCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

// Removes a folder tree we made ourselves; links inside go as links.
void RemoveTree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Characters (not bytes) of UTF-8 text, as the columns count them.
size_t Characters(const CString& s) {
    // Continuation bytes have the form 10xxxxxx and are left out, so the lead byte alone counts:
    // the three bytes E4 B8 AD are one character.
    size_t n = 0;
    for (int i = 0; i < s.GetLength(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            ++n;
    return n;
}

// One member of a student record as the platform may send it: its column
// width and whether it becomes part of a folder path (recognition runs file
// page copies and score images by centre, school, class and admission
// number).
struct StudentMember {
    const char* name;
    CString CPlatformStudent::*field;
    size_t width;
    bool pathPart;
};

// ReadStudent and SameStudent both run over this table, so a member added here is read, checked
// and compared at once. The column lists in ReplaceStudents are written by hand and need their own
// change.
const StudentMember kStudentMembers[] = {
    {"stuname", &CPlatformStudent::stuname, 100, false},
    {"examid", &CPlatformStudent::examid, 100, true},
    {"grade", &CPlatformStudent::grade, 100, false},
    {"klass", &CPlatformStudent::klass, 100, true},
    {"school", &CPlatformStudent::school, 100, true},
    {"beizhu", &CPlatformStudent::beizhu, 1000, false},
    {"wenli", &CPlatformStudent::wenli, 100, false},
    {"xingbie", &CPlatformStudent::xingbie, 10, false},
    {"kaodian", &CPlatformStudent::kaodian, 100, true},
    {"kaochang", &CPlatformStudent::kaochang, 100, false},
    {"subject", &CPlatformStudent::subject, 100, true},
};

// Reads one record; 0 when it can be stored, else the message id of what
// is wrong with `detail` and `detail2` filled for it.
int ReadStudent(const Json::Value& s, bool elective, CPlatformStudent& r, CString& detail,
                CString& detail2) {
    // The number is taken ahead of the loop so that a fault in an earlier member, such as stuname,
    // can still be reported with it. The length comparison leaves out a number with a NUL inside,
    // which strlen would see shortened.
    if (!s.isObject())
        return kMsgRecordNotObject;
    // The admission number names the record in a message, when it can.
    if (const Json::Value& id = s["examid"]; id.isString() && IsSafePathComponent(id.asCString()) &&
                                            std::strlen(id.asCString()) == id.asString().size())
        r.examid = CString(id.asString());
    for (const StudentMember& m : kStudentMembers) {
        // In the normal list a subject is neither checked nor kept; the field stays empty and so
        // never makes two records differ in SameStudent.
        if (!elective && std::string(m.name) == "subject")
            continue;
        const Json::Value& v = s[m.name];
        // Set before the checks, so whichever of them fails, the message names the member being
        // read.
        detail = m.name;
        // A missing member (or null) is empty text; any other type is not
        // what the platform means to send.
        if (!v.isNull() && !v.isString())
            return kMsgMemberNotText;
        const CString value = v.isString() ? CString(v.asString()) : CString();
        // JSON text may carry a NUL as an escape. It is refused because code that takes the text
        // as a C string would see only the part before it.
        if (value.str().find('\0') != std::string::npos)
            return kMsgNulInMember;
        if (Characters(value) > m.width) {
            detail2 = Number(static_cast<long long>(m.width));
            return kMsgMemberTooLong;
        }
        // Empty path parts pass here, since a student may have no centre or class; only the
        // admission number must be present, which is tested after the loop.
        if (m.pathPart && !value.IsEmpty() && !IsSafePathComponent(value.GetString())) {
            detail2 = value;
            return kMsgNotAFolderName;
        }
        r.*m.field = value;
    }
    if (r.examid.IsEmpty())
        return kMsgAdmissionMissing;
    return 0;
}

bool SameStudent(const CPlatformStudent& a, const CPlatformStudent& b) {
    for (const StudentMember& m : kStudentMembers)
        if (a.*m.field != b.*m.field)
            return false;
    return true;
}

}  // namespace

// Fills at most two places, in order; %d takes text too, because numbers come already formatted.
// The position moves past the inserted text, so a percent sign inside an argument is not filled
// again: "%s: %d" with "50%s" and "7" gives "50%s: 7".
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

// m_notify is called without a test, unlike m_progress, so the caller must pass a function that
// can be called.
CExamSync::CExamSync(CSyncSettings settings, Notify notify)
    : m_settings(std::move(settings)), m_notify(std::move(notify)) {}

// Uses the steady clock, so a change of the system time does not alter the limit. The result is
// never negative: with a limit of 600000 ms and 610000 ms used it is 0, which Stopped takes as
// time up.
long CExamSync::RemainingMs() const {
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - m_start)
                          .count();
    return std::max(0L, m_settings.limits.deadlineMs - static_cast<long>(used));
}

// Besides answering, this tells the operator why the work ends, but only at the first call that
// finds it ended; Synchronise resets the mark. A cancel is named in preference to the time limit
// when both apply.
bool CExamSync::Stopped() {
    if (!m_cancel && RemainingMs() > 0)
        return false;
    if (!m_stopReported) {
        m_stopReported = true;
        m_notify(m_cancel ? SyncText(kMsgSyncCancelled)
                          : SyncText(kMsgSyncTimeUp, Number(m_settings.limits.deadlineMs / 60000)));
    }
    return true;
}

void CExamSync::Step(const CString& text) {
    if (m_progress)
        m_progress(text);
}

// Returns true only for a completed request with status 200. On every other way out the operator
// has been told, here or by Stopped, so callers need add only what it means for their own step.
bool CExamSync::Fetch(CHttpClient& client, const CString& url, std::string& reply, int failedMessage) {
    if (Stopped())
        return false;
    // One request gets the smaller of its own limit and the time left: with 45 seconds left the
    // deadline is 45000 ms, not 120000. A request that uses up its own 120 seconds while total
    // time remains is therefore reported as a failed request.
    client.SetDeadline(std::min(kRequestDeadlineMs, RemainingMs()));
    const int result = client.ExecuteGetRequest(url.GetString(), reply);
    if (result != CHttpClient::kOk) {
        // A request ended by the operator or by the synchronisation's own
        // deadline says so, not that the platform failed.
        if ((result == CHttpClient::kCancelled || result == CHttpClient::kTimedOut) && Stopped())
            return false;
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

// Returns true when the steps asked for ran through, including when no question function is given
// or the operator declines the students. A single refused paper does not make it false; a student
// list that was refused or not saved does.
bool CExamSync::Synchronise(const CString& alias, const Ask& askStudents) {
    m_students = StudentList();
    m_electives = StudentList();
    m_start = std::chrono::steady_clock::now();
    m_stopReported = false;
    // Checked before anything else because the alias becomes a folder name under the program
    // folder.
    if (!IsSafePathComponent(alias.GetString())) {
        m_notify(SyncText(kMsgUnsafePaperName, alias));
        return false;
    }
    const CString examFolder = JoinPath(m_settings.programFolder, alias);
    std::error_code ec;
    // The error is ignored because the folder usually exists already. If it really cannot be made,
    // creating the staging folder for a template fails later and is reported there.
    fs::create_directory(ToPath(examFolder), ec);

    CHttpClient client;
    client.SetCancelFlag(&m_cancel);
    const CString proid = EncodeQueryIdentifier(alias);
    std::string reply;
    Step(SyncText(kMsgProgressPapers));
    if (!Fetch(client, m_settings.apiBase + "/getpaperinfo?proid=" + proid, reply, kMsgPapersRequestFailed))
        return false;
    // ImportPapers also returns true when its loop was cut short, so Stopped is asked again before
    // the operator is questioned about students.
    if (!ImportPapers(examFolder, alias, reply) || Stopped())
        return false;
    if (!askStudents)
        return true;
    // The question waits for the operator: that time is not the platform's.
    const auto asked = std::chrono::steady_clock::now();
    const bool wanted = askStudents();
    // Moving the start forward by the waiting time leaves the remaining time as it was: a question
    // left open for five minutes costs nothing of the limit.
    m_start += std::chrono::steady_clock::now() - asked;
    if (!wanted)
        return true;
    // Set when one list was refused or not saved. SyncStudents still returns true then, so the
    // electives are tried even after the normal list failed, and the failure shows only in the
    // final result.
    bool refused = false;
    if (!SyncStudents(client, alias, false, refused))
        return false;
    if (!SyncStudents(client, alias, true, refused))
        return false;
    return !refused;
}

// False means the whole synchronisation must end; true with `refused` set means only this list
// failed. Pages are gathered in a local list, so neither the table nor the member list changes
// until the end of the platform's list has been reached.
bool CExamSync::SyncStudents(CHttpClient& client, const CString& alias, bool elective, bool& refused) {
    const CString proid = EncodeQueryIdentifier(alias);
    const CString userid = EncodeQueryIdentifier(m_settings.operatorName);
    const CSyncLimits& limits = m_settings.limits;
    StudentList collected;
    size_t bytes = 0;
    for (int page = 0;; ++page) {
        // A platform that never sends the empty last page is stopped; what
        // is stored stays.
        if (page >= limits.maxPages) {
            m_notify(SyncText(kMsgTooManyPages, Number(limits.maxPages)) + "\n" + SyncText(kMsgStudentsKept));
            return false;
        }
        // The platform's pages are counted from 0, while messages count from 1: pageid=0 is shown
        // as page 1.
        CString url;
        url.Format("%s/%s?proid=%s&userid=%s&pageid=%d", m_settings.apiBase.GetString(),
                   elective ? "getstudentinfoxk" : "getstudentinfo", proid.GetString(), userid.GetString(),
                   page);
        Step(SyncText(elective ? kMsgProgressElectives : kMsgProgressStudents, Number(page + 1)));
        std::string reply;
        if (!Fetch(client, url, reply, elective ? kMsgElectivesRequestFailed : kMsgStudentsRequestFailed)) {
            // After a cancel or the time limit, Stopped has said why the work ended; this adds
            // what it means for the stored list.
            if (m_stopReported)
                m_notify(SyncText(kMsgStudentsKept));
            return false;
        }
        // The limit is on the sum of all pages of this list and bounds the memory used by a
        // platform that keeps sending; a single page is counted after it has arrived.
        bytes += reply.size();
        if (bytes > limits.maxListBytes) {
            m_notify(SyncText(kMsgTooManyBytes, Number(static_cast<long long>(limits.maxListBytes >> 20))) +
                     "\n" + SyncText(kMsgStudentsKept));
            return false;
        }
        const int n = ReadStudentPage(page, reply, alias, elective, collected);
        if (n < 0) {
            // The list did not arrive whole: the stored one stays.
            m_notify(SyncText(kMsgStudentsKept));
            refused = true;
            return true;
        }
        if (n == 0)
            break;
    }
    // The last chance to cancel: from here the table is replaced, and the saving itself does not
    // look at the cancel flag.
    if (Stopped()) {
        m_notify(SyncText(kMsgStudentsKept));
        return false;
    }
    // A platform without students leaves the stored list as it is.
    if (collected.records.empty())
        return true;
    // Kept in the member lists only after saving succeeded, so after Synchronise a filled
    // m_students or m_electives matches what was stored.
    const CMySQLOperation settings = m_settings.database();
    const bool saved = elective ? SaveElectiveStudents(settings, alias, collected.records)
                                : SaveStudents(settings, alias, collected.records);
    if (!saved) {
        m_notify(SyncText(kMsgStudentsNotSaved));
        refused = true;
        return true;
    }
    (elective ? m_electives : m_students) = std::move(collected);
    return true;
}

// Adds one page to m_students without touching the database. Pages build up over several calls,
// and only Synchronise empties the list, so repeating a page is answered as a repeat.
int CExamSync::ImportStudents(int page, const std::string& reply, const CString& alias) {
    return ReadStudentPage(page, reply, alias, false, m_students);
}

int CExamSync::ImportElectiveStudents(int page, const std::string& reply, const CString& alias) {
    return ReadStudentPage(page, reply, alias, true, m_electives);
}

// Returns -1 when the page is refused, with the operator told; 0 at the end of the list; otherwise
// the number of records on the page. A refused page leaves `into` unchanged, since all checks work
// on copies.
int CExamSync::ReadStudentPage(int page, const std::string& reply, const CString& alias, bool elective,
                               StudentList& into) {
    Json::Value root;
    if (!ParseJson(reply, root) || !root.isObject()) {
        m_notify(SyncText(elective ? kMsgElectivePageUnreadable : kMsgStudentPageUnreadable));
        return -1;
    }
    if (Member(root, "codeid") != "0001") {
        m_notify(SyncText(kMsgPlatformRefused, Member(root, "codeid") + " " + Member(root, "message")));
        return -1;
    }
    // Guards against storing another exam's students under this one.
    if (Member(root, "proid") != alias) {
        m_notify(SyncText(kMsgReplyOfOtherExam, Member(root, "proid")));
        return -1;
    }
    const Json::Value& students = root["students"];
    // A reply without a students member ends the list just as an empty array does; any other type
    // is an error.
    if (students.isNull())
        return 0;
    const CString pageText = Number(page + 1);
    if (!students.isArray()) {
        m_notify(SyncText(kMsgStudentRefused, pageText, "-") + "\n" + SyncText(kMsgStudentsNotList));
        return -1;
    }
    // The whole page is checked before any of it is taken.
    std::vector<CPlatformStudent> records;
    for (Json::ArrayIndex i = 0; i < students.size(); ++i) {
        CPlatformStudent r;
        CString detail, detail2;
        const int problem = ReadStudent(students[i], elective, r, detail, detail2);
        if (problem != 0) {
            CString which = Number(static_cast<long long>(i) + 1);
            if (!r.examid.IsEmpty())
                which += " (" + r.examid + ")";
            m_notify(SyncText(kMsgStudentRefused, pageText, which) + "\n" + SyncText(problem, detail, detail2));
            return -1;
        }
        records.push_back(std::move(r));
    }
    // An admission number sent twice: the same record again (a page boundary
    // that moved while the list was read) is kept once; different data
    // cannot be told right from wrong, so the list is refused.
    std::map<std::string, size_t> added = into.byKey;
    std::vector<CPlatformStudent> fresh;
    for (size_t i = 0; i < records.size(); ++i) {
        const CPlatformStudent& r = records[i];
        // A student may take several electives, so there the subject is part of the key. The
        // separator keeps the two parts distinct: "1" with "23" and "12" with "3" would otherwise
        // both be "123".
        const std::string key = elective ? r.examid.str() + '\x1f' + r.subject.str() : r.examid.str();
        const auto it = added.find(key);
        if (it == added.end()) {
            // The index is the place the record will have after `fresh` is appended. With 200
            // records stored and 3 fresh ones the next gets 203, and a later lookup finds it at
            // fresh[203 - 200].
            added.emplace(key, into.records.size() + fresh.size());
            fresh.push_back(r);
            continue;
        }
        const CPlatformStudent& earlier =
            it->second < into.records.size() ? into.records[it->second] : fresh[it->second - into.records.size()];
        if (!SameStudent(earlier, r)) {
            m_notify(SyncText(kMsgStudentRefused, pageText, Number(static_cast<long long>(i) + 1)) + "\n" +
                     SyncText(kMsgStudentConflict, r.examid));
            return -1;
        }
    }
    // A page of nothing new means the platform does not page: the list
    // would never end.
    if (!records.empty() && fresh.empty()) {
        m_notify(SyncText(kMsgPageRepeats, pageText));
        return -1;
    }
    // The new index and the new records must go in together and in this order of `fresh`, or the
    // positions in byKey would point at the wrong students.
    into.byKey = std::move(added);
    for (CPlatformStudent& r : fresh)
        into.records.push_back(std::move(r));
    // Repeated records are counted too, so a page with some old and some new students is not
    // mistaken for the end of the list.
    return static_cast<int>(records.size());
}

// False means the reply as a whole was unusable. Papers are handled one by one, and one that is
// refused has told the operator itself and does not hold up the next; a reply without a list of
// papers counts as success.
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
    for (Json::ArrayIndex i = 0; i < papers.size() && !Stopped(); ++i)
        ImportPaper(examFolder, alias, papers[i]);
    return true;
}

// Handles the template first and the subject row last, so the row can name the template where it
// finally lies. A failed download or archive does not prevent the row; a bad name or a cancel
// does.
bool CExamSync::ImportPaper(const CString& examFolder, const CString& alias, const Json::Value& paper) {
    const CString subname = Member(paper, "subname"), subtype = Member(paper, "subtype"),
                  subothername = Member(paper, "subothername"),
                  typeothername = Member(paper, "typeothername"), paperid = Member(paper, "paperid"),
                  mobanurl = Member(paper, "mobanurl");
    const CString subject = subname + "_" + subtype;
    // The subject row's key is the subject's string form, whose fields are
    // separated by "_" and may not be empty: a name that cannot read back as
    // sent is refused, never stored changed.
    {
        // The course exists only for the check of its string form; the deleter frees it on the
        // early return as well.
        std::unique_ptr<CCourse, void (*)(CCourse*)> course(
            CCourse::New(subname, subothername, subtype, typeothername),
            [](CCourse* c) { CElement::Delete(c); });
        int problem = StringFormProblem(*course);
        if (problem == 0 && (subname.IsEmpty() || subothername.IsEmpty() || subtype.IsEmpty() ||
                             typeothername.IsEmpty()))
            problem = kMsgPaperNameEmpty;
        if (problem != 0) {
            m_notify(SyncText(kMsgPaperRefused, subject) + "\n" + LoadStringById(problem));
            return false;
        }
    }
    // Stays empty when there is no template or a step below fails. AddCourseInfoRow then leaves
    // the course_path of an existing subject alone, so it goes on using its old template.
    CString templatePath;
    if (!mobanurl.IsEmpty()) {
        // The subject's folder name comes from the platform: it must stay one
        // folder inside the exam folder.
        if (!IsSafePathComponent(subname.GetString()) || !IsSafePathComponent(subtype.GetString())) {
            m_notify(SyncText(kMsgUnsafePaperName, subject));
            return false;
        }
        // The platform sends the path on its own drive, and the drive is exchanged for the
        // server's address: "D:/t/a.zip" becomes the base address followed by "/t/a.zip".
        CString url = mobanurl;
        url.Replace("D:", m_settings.serverBaseUrl);
        const CString subjectFolder = JoinPath(examFolder, subject);

        // Download and unpack beside the old template, which goes only once
        // the new one is complete.
        std::string staging = JoinPath(examFolder, ".sync-XXXXXX").str();
        // mkdtemp writes the chosen name over the X's in the string, so `staging` holds the real
        // folder afterwards. It lies inside the exam folder because the later rename works only
        // within one file system.
        if (!mkdtemp(staging.data())) {
            m_notify(SyncText(kMsgTemplateDownloadFailed, subname, subtype));
        } else {
            const fs::path stage(staging);
            const CString zip = CString((stage / "test.zip").string());
            const CString content = CString((stage / "content").string());
            Step(SyncText(kMsgProgressTemplate, subname, subtype));
            CDownloadOptions options;
            options.deadlineMs = std::min(m_settings.limits.archiveDeadlineMs, RemainingMs());
            options.maxBytes = m_settings.limits.maxArchiveBytes;
            options.cancel = &m_cancel;
            const CString step = SyncText(kMsgProgressTemplate, subname, subtype);
            // Called for every block received, so it shows a new text only when another 64 KB step
            // is reached: at 100000 bytes the step is 1 and the text says 97 KB. Starting at -1
            // lets the first call through.
            options.progress = [this, step, shown = -1LL](long long bytes) mutable {
                if (bytes >> 16 == shown)
                    return;
                shown = bytes >> 16;
                Step(step + " " + Number(bytes >> 10) + " KB");
            };
            int result = DownloadFile(url, zip, options);
            // The second try only for a plain failure: a deadline, a cap or
            // a cancel would just be met again.
            if (result != 0 && result != kDownloadTimedOut && result != kDownloadTooLarge &&
                result != kDownloadCancelled && !Stopped())
                result = DownloadUrlToFile(url, zip, options) == 0 ? 0 : result;
            if (result != 0) {
                // Stopped is called inside for its message alone; if the reason was already
                // reported it stays silent.
                if (result == kDownloadCancelled || Stopped()) {
                    Stopped();
                } else {
                    CString why;
                    if (result == kDownloadTimedOut)
                        why = "\n" + SyncText(kMsgDownloadTimeUp, Number(options.deadlineMs / 1000));
                    else if (result == kDownloadTooLarge)
                        why = "\n" + SyncText(kMsgDownloadTooLarge, Number(options.maxBytes >> 20));
                    m_notify(SyncText(kMsgTemplateDownloadFailed, subname, subtype) + why);
                }
            } else {
                CZipFolder unzip;
                const bool unpacked = unzip.UnzipToFolder(zip, content);
                std::error_code ec;
                fs::remove(ToPath(zip), ec);
                // An archive without a template file would leave the subject
                // pointing at a template that went to the trash.
                m_infoXmlPath.Empty();
                // FindInfoXml writes the member only when it finds a file, so it had to be emptied
                // first; otherwise the path of the previous paper would pass for a find in this
                // archive.
                if (unpacked)
                    FindInfoXml(content);
                // The order protects the old template: it is moved to the trash only after the new
                // one is unpacked and holds an info.xml, and if it cannot be moved it stays in
                // use. symlink_status also sees a link whose target is gone, which would still
                // occupy the name.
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
                        // Searched a second time because the first result points into the staging
                        // folder, which the rename has just emptied.
                        m_infoXmlPath.Empty();
                        FindInfoXml(subjectFolder);
                        templatePath = m_infoXmlPath;
                    }
                }
            }
            RemoveTree(stage);
        }
    }
    // Only a cancel is tested here. When the time runs out, this paper's row is still written, and
    // the loop in ImportPapers ends before the next one.
    if (m_cancel)
        return false;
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
        // Links are skipped, so the search cannot leave the folder or run in a circle.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec || fs::is_symlink(status))
            continue;
        if (fs::is_directory(status))
            FindInfoXml(CString(entry.path().string()));
        else if (entry.path().filename() == "info.xml")
            m_infoXmlPath = CString(entry.path().string());
    }
}

// Adds the subject or updates the one already there; an empty path or paper id never overwrites a
// stored one by itself. The paper id is kept in the ftpaddress column. When an update does run,
// ftpuser and ftppassword are written as given, and ImportPaper gives empty ones.
bool AddCourseInfoRow(const CMySQLOperation& settings, const CString& database, const CString& subname,
                      const CString& subtype, const CString& subothername, const CString& typeothername,
                      const CString& templatePath, const CString& paperid, const CString& ftpuser,
                      const CString& ftppassword) {
    CMySQLOperation op = settings;
    if (students::OpenExamDatabase(op, database) != 0)
        return false;
    using students::Quote;
    // The field order differs from the folder name: for "Math", "M", "A", "P" as name, other name,
    // type and other type name, the key is "Math_M_A_P" while the folder is "Math_A".
    const CString key = subname + "_" + subothername + "_" + subtype + "_" + typeothername;
    CString path = templatePath;
    path.Replace("\\", "/");
    // For a subject that exists, "id = id" changes nothing and avoids a duplicate-key error, so
    // its scan_config survives; the updates below then set only the columns that come from the
    // platform.
    const CString insert =
        "INSERT INTO course_info (course_info, scan_config, course_path, ftpaddress, ftpuser, ftppassword) "
        "VALUES (" +
        Quote(op, key) + "," + Quote(op, "1!1!0!1!0!4!128!4!D:/!1!0!0!0") + "," + Quote(op, path) + "," +
        Quote(op, paperid) + "," + Quote(op, ftpuser) + "," + Quote(op, ftppassword) +
        ") ON DUPLICATE KEY UPDATE id = id";
    bool ok = students::ExecuteSql(op, insert);
    if (ok && path.IsEmpty() && !paperid.IsEmpty()) {
        // A subject that was there before the platform's paper (one the
        // school made itself) still gets the paper id the upload sends.
        ok = students::ExecuteSql(op, "UPDATE course_info SET ftpaddress = " + Quote(op, paperid) +
                                          ", ftpuser = " + Quote(op, ftpuser) + ", ftppassword = " +
                                          Quote(op, ftppassword) + " WHERE course_info = " + Quote(op, key));
    }
    // With a new template the path and the paper id change in one statement, so the row cannot end
    // up with one and not the other.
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

// Replaces the whole table, so an empty list would leave it empty; SyncStudents returns before
// saving in that case.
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
    // Splits the list to keep each statement at a moderate size: 450 students make three
    // statements of 200, 200 and 50 rows. The first failure ends the loop and leads to the
    // rollback.
    for (size_t first = 0; ok && first < list.size(); first += kRowsPerInsert) {
        CString sql = "INSERT INTO " + table + " (" + columns + ") VALUES ";
        const size_t last = std::min(list.size(), first + kRowsPerInsert);
        for (size_t i = first; i < last; ++i) {
            // The values must stay in the order of `columns`: wenli goes to stu_type, and kaodian
            // fills both stu_center and stu_center_no.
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
    // The commit counts as part of the result: if it fails, the caller is told that the list was
    // not saved.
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

// Returns 0 when a non-empty body with status 200 is completely on disk. An existing file at
// `path` is overwritten, and after a failed transfer nothing is left there. A deadline of zero or
// less is raised to 1 ms, because libcurl reads 0 as no limit.
int DownloadFile(const CString& url, const CString& path, const CDownloadOptions& options) {
    if (url.IsEmpty())
        return -5;
    if (path.IsEmpty())
        return -6;
    // libcurl's global set-up must be done before its first use and not by two threads at once,
    // which call_once ensures.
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
    sink.max = static_cast<curl_off_t>(options.maxBytes);
    sink.options = &options;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.GetString());
    // The address comes from the platform's reply, so other schemes that libcurl knows, such as
    // file, are shut out, both at the start and after a redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // A certificate file named in the installation settings takes the place of libcurl's default
    // one, for servers whose certificate was issued by an own authority.
    const CString ca = GetInstallSetting("server_ca_file", "");
    if (!ca.IsEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.GetString());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 20000L);
    // Fewer than 1 byte a second for 60 seconds ends the transfer. libcurl reports this as a
    // timeout, so it gives kDownloadTimedOut just like the overall deadline.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // A trickling server is cut off at the deadline, not only when it stalls.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, options.deadlineMs));
    // Refuses at once a file whose announced size is too large; when the server announces none,
    // the count in WriteToFile applies the limit.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, sink.max);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // The callback is off by default in libcurl and is needed only for cancelling.
    if (options.cancel) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, DownloadCancelled);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.cancel));
    }
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Written data may still be buffered, so a full disk can show up only at fclose. release()
    // gives up ownership first, so the file is not closed a second time.
    const bool closed = std::fclose(file.release()) == 0;
    int result = 0;
    // The order matters: a refused write also makes rc an error, so the causes noted in the sink
    // must be asked before the general case. The status counts only after a completed transfer,
    // and an empty body only with status 200.
    if (sink.fileError || !closed)
        result = -7;
    else if (rc == CURLE_ABORTED_BY_CALLBACK)
        result = kDownloadCancelled;
    else if (rc == CURLE_OPERATION_TIMEDOUT)
        result = kDownloadTimedOut;
    else if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        result = kDownloadTooLarge;
    else if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
        result = -1;
    else if (rc != CURLE_OK)
        result = -1;
    else if (status != 200)
        result = -4;
    else if (sink.written == 0)
        result = -8;
    // Removes a partial file or a saved error page, so that it cannot be taken for the archive.
    if (result != 0)
        std::remove(path.GetString());
    return result;
}

// Tries the address with backslashes turned into slashes. It answers only 0 or 1, which is why
// ImportPaper keeps the code of the first try for its message.
int DownloadUrlToFile(const CString& url, const CString& path, const CDownloadOptions& options) {
    CString fixed = url;
    fixed.Replace("\\", "/");
    return DownloadFile(fixed, path, options) == 0 ? 0 : 1;
}

namespace {
// Held in a function so that it is constructed at first use, whatever the order in which other
// static objects are set up.
std::function<bool(const char*)>& TestTrash() {
    static std::function<bool(const char*)> trash;
    return trash;
}
}  // namespace

// Passing an empty function brings back the system's trash, as SendToRecycleBin uses the
// replacement only when one is set.
void SetRecycleBinForTesting(std::function<bool(const char*)> trash) {
    TestTrash() = std::move(trash);
}

// Takes a UTF-8 path; null or empty gives false without touching anything. On false ImportPaper
// leaves the old template in place rather than deleting it.
bool SendToRecycleBin(const char* path) {
    if (!path || !*path)
        return false;
    if (TestTrash())
        return TestTrash()(path);
    QString trashed;
    return QFile::moveToTrash(QString::fromUtf8(path), &trashed);
}
