// Making an exam current fetches what the marking platform holds for it: its
// papers (one subject row each, with the subject's template archive unpacked
// into a folder of its own) and, when the operator agrees, its students and
// their elective subjects. No windows here: messages and the question go
// through the callbacks, so that tests drive the whole run headless.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

class CHttpClient;
namespace Json {
class Value;
}

// A database task with the program's connection settings.
using CSyncDatabase = std::function<CMySQLOperation()>;

// Message ids of the synchronisation.
enum : int {
    kMsgPapersRequestFailed = 39800,
    kMsgStudentsRequestFailed = 39801,
    kMsgElectivesRequestFailed = 39802,
    kMsgTemplateDownloadFailed = 39803,  // "%s_%s": subject and type
    kMsgSubjectRowFailed = 39804,        // "%s_%s"
    kMsgStudentPageUnreadable = 39805,
    kMsgElectivePageUnreadable = 39806,
    kMsgStudentsNotSaved = 39807,
    kMsgAskSyncStudents = 39808,
    kMsgReplyOfOtherExam = 39809,        // "%s": the exam the reply names
    kMsgUnsafePaperName = 39810,         // "%s": the name
    kMsgTemplateArchiveRefused = 39811,  // "%s_%s"
    kMsgOldTemplateKept = 39812,         // "%s": the folder
    kMsgPlatformRefused = 39813,         // "%s": codeid and message
    kMsgPlatformStatus = 39814,          // "%d": the HTTP status
    kMsgStudentsKept = 39815,
    kMsgTooManyPages = 39850,       // "%s": the page cap
    kMsgTooManyBytes = 39851,       // "%s": the cap in MB
    kMsgSyncTimeUp = 39852,         // "%s": the cap in minutes
    kMsgSyncCancelled = 39853,
    kMsgStudentRefused = 39854,     // "%s", "%s": page and record (from 1)
    kMsgMemberNotText = 39855,      // "%s": the member
    kMsgAdmissionMissing = 39856,
    kMsgNotAFolderName = 39857,     // "%s", "%s": the member and its value
    kMsgMemberTooLong = 39858,      // "%s", "%s": the member and its limit
    kMsgStudentConflict = 39859,    // "%s": the admission number
    kMsgRecordNotObject = 39860,
    kMsgStudentsNotList = 39861,
    kMsgPageRepeats = 39862,        // "%s": the page
    kMsgNulInMember = 39863,        // "%s": the member
    kMsgDownloadTimeUp = 39864,     // "%s": seconds
    kMsgDownloadTooLarge = 39865,   // "%s": MB
    kMsgPaperRefused = 39866,       // "%s": subject_type; the reason follows
    kMsgProgressPapers = 39867,
    kMsgProgressTemplate = 39868,   // "%s_%s"
    kMsgProgressStudents = 39869,   // "%s": the page (from 1)
    kMsgProgressElectives = 39870,  // "%s"
    kMsgProgressTitle = 39871,
    kMsgProgressStopping = 39872,
    kMsgPaperNameEmpty = 39873,
};

// The message's text with its "%s" / "%d" filled.
CString SyncText(int id, const CString& a = CString(), const CString& b = CString());

// One student of a getstudentinfo page (ten texts); elective pages add the
// subject.
struct CPlatformStudent {
    CString stuname, examid, grade, klass, school, beizhu, wenli, xingbie, kaodian, kaochang;
    CString subject;
};

// What one synchronisation may take: a platform that keeps sending pages,
// sends too much or too slowly is stopped with a message, the stored data
// kept.
struct CSyncLimits {
    int maxPages = 2000;                      // pages of one student list
    // Replies of one student list together (each reply is also capped by
    // the HTTP client, so a list stops within one reply past this).
    size_t maxListBytes = size_t{256} << 20;
    long deadlineMs = 30L * 60 * 1000;        // the whole synchronisation
    long archiveDeadlineMs = 5L * 60 * 1000;  // one template archive
    long long maxArchiveBytes = 512LL << 20;  // one template archive
};

struct CSyncSettings {
    CString apiBase;        // <server>/exam
    CString serverBaseUrl;  // stands in for "D:" in template addresses
    CString operatorName;
    CString programFolder;  // exam folders are made here, one per alias
    CSyncDatabase database;
    CSyncLimits limits;
};

class CExamSync {
public:
    using Notify = std::function<void(const CString& text)>;
    using Ask = std::function<bool()>;
    using Progress = std::function<void(const CString& step)>;

    CExamSync(CSyncSettings settings, Notify notify);

    // Runs on the synchronising thread before each request and download.
    void SetProgress(Progress progress) { m_progress = std::move(progress); }
    // Safe from any thread: the running request ends within about a second
    // and the synchronisation stops, keeping what is stored.
    void Cancel() { m_cancel = true; }

    // The synchronisation of the exam `alias`: papers, then (when `askStudents`
    // says yes) the students and the elective students. False when it ended
    // early or something was refused (its message given); the caller then
    // leaves the exam marks as they are.
    bool Synchronise(const CString& alias, const Ask& askStudents);

    // A getpaperinfo reply for `alias`: the subject rows and their templates.
    // False when the reply is refused as a whole (not JSON, an error code, or
    // another exam's); a paper that fails alone is reported and skipped.
    bool ImportPapers(const CString& examFolder, const CString& alias, const std::string& reply);

    // The last "info.xml" (exact name) in the folder tree, in m_infoXmlPath;
    // links are not followed.
    void FindInfoXml(const CString& folder);
    CString m_infoXmlPath;

    // One student page: its records are added to the collected list. The
    // number of records of the page, or -1 when the page is refused (message
    // given): a member that is not text, a value that cannot be stored or
    // become a folder name, an admission number sent again with other data,
    // a page of records already received. A record sent again unchanged is
    // kept once.
    int ImportStudents(int page, const std::string& reply, const CString& alias);
    int ImportElectiveStudents(int page, const std::string& reply, const CString& alias);
    const std::vector<CPlatformStudent>& Students() const { return m_students.records; }
    const std::vector<CPlatformStudent>& ElectiveStudents() const { return m_electives.records; }

private:
    struct StudentList {
        std::vector<CPlatformStudent> records;
        std::map<std::string, size_t> byKey;  // admission number (and subject)
    };

    bool ImportPaper(const CString& examFolder, const CString& alias, const Json::Value& paper);
    int ReadStudentPage(int page, const std::string& reply, const CString& alias, bool elective,
                        StudentList& into);
    // Checks the transport result and the HTTP status of a request.
    bool Fetch(CHttpClient& client, const CString& url, std::string& reply, int failedMessage);
    // Collects every page of one student list and swaps it in; false when a
    // request failed or a cap was reached (the sync ends) — `refused` is set
    // when a page was refused.
    bool SyncStudents(CHttpClient& client, const CString& alias, bool elective, bool& refused);
    // Milliseconds left of the synchronisation's time (at least 0).
    long RemainingMs() const;
    // True (message given) when the operator cancelled or the time is up.
    bool Stopped();
    void Step(const CString& text);

    CSyncSettings m_settings;
    Notify m_notify;
    Progress m_progress;
    std::atomic<bool> m_cancel{false};
    bool m_stopReported = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    StudentList m_students;
    StudentList m_electives;
};

// One course_info row: inserted unless its subject string exists; when the
// template path is not empty the row's path, paper id and file-server fields
// are updated. Paths are stored with "/".
bool AddCourseInfoRow(const CMySQLOperation& settings, const CString& database, const CString& subname,
                      const CString& subtype, const CString& subothername, const CString& typeothername,
                      const CString& templatePath, const CString& paperid, const CString& ftpuser,
                      const CString& ftppassword);

// Replaces the whole student list (stu_info, or stu_info_xk with the subject)
// in one transaction; the old rows stay when any statement fails.
bool SaveStudents(const CMySQLOperation& settings, const CString& database,
                  const std::vector<CPlatformStudent>& students);
bool SaveElectiveStudents(const CMySQLOperation& settings, const CString& database,
                          const std::vector<CPlatformStudent>& students);

// Caps and controls of one download.
struct CDownloadOptions {
    long deadlineMs = 5L * 60 * 1000;   // the whole transfer, however slow
    long long maxBytes = 512LL << 20;
    const std::atomic<bool>* cancel = nullptr;  // set from another thread
    std::function<void(long long bytes)> progress;
};

enum : int { kDownloadTimedOut = -9, kDownloadTooLarge = -10, kDownloadCancelled = -11 };

// Downloads the whole body of `url` into `path` (certificates checked).
// 0 success; -5 empty url, -6 empty path, -1 bad url or transport failure,
// -4 status other than 200, -7 file error, -8 an empty body, -9 the
// deadline passed, -10 the body passed the byte cap, -11 cancelled. A failed
// download leaves no file.
int DownloadFile(const CString& url, const CString& path, const CDownloadOptions& options = {});
// The second try: "\" in the address becomes "/". 0 success, 1 failure.
int DownloadUrlToFile(const CString& url, const CString& path, const CDownloadOptions& options = {});

// Moves a file or folder tree to the desktop's trash; false when it could not
// (the item stays where it was).
bool SendToRecycleBin(const char* path);
// Tests stand in for a trash that refuses; an empty function restores it.
void SetRecycleBinForTesting(std::function<bool(const char*)> trash);
