// Making an exam current fetches what the marking platform holds for it: its
// papers (one subject row each, with the subject's template archive unpacked
// into a folder of its own) and, when the operator agrees, its students and
// their elective subjects. No windows here: messages and the question go
// through the callbacks, so that tests drive the whole run headless.
#pragma once

#include <functional>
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
};

// The message's text with its "%s" / "%d" filled.
CString SyncText(int id, const CString& a = CString(), const CString& b = CString());

// One student of a getstudentinfo page (ten texts); elective pages add the
// subject.
struct CPlatformStudent {
    CString stuname, examid, grade, klass, school, beizhu, wenli, xingbie, kaodian, kaochang;
    CString subject;
};

struct CSyncSettings {
    CString apiBase;        // <server>/exam
    CString serverBaseUrl;  // stands in for "D:" in template addresses
    CString operatorName;
    CString programFolder;  // exam folders are made here, one per alias
    CSyncDatabase database;
};

class CExamSync {
public:
    using Notify = std::function<void(const CString& text)>;
    using Ask = std::function<bool()>;

    CExamSync(CSyncSettings settings, Notify notify);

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
    // given).
    int ImportStudents(int page, const std::string& reply, const CString& alias);
    int ImportElectiveStudents(int page, const std::string& reply, const CString& alias);
    const std::vector<CPlatformStudent>& Students() const { return m_students; }
    const std::vector<CPlatformStudent>& ElectiveStudents() const { return m_electives; }

private:
    bool ImportPaper(const CString& examFolder, const CString& alias, const Json::Value& paper);
    int ReadStudentPage(const std::string& reply, const CString& alias, bool elective,
                        std::vector<CPlatformStudent>& into);
    // Checks the transport result and the HTTP status of a request.
    bool Fetch(CHttpClient& client, const CString& url, std::string& reply, int failedMessage);
    // Collects every page of one student list and swaps it in; false when a
    // request failed (the sync ends) — `refused` is set when a page was refused.
    bool SyncStudents(CHttpClient& client, const CString& alias, bool elective, bool& refused);

    CSyncSettings m_settings;
    Notify m_notify;
    std::vector<CPlatformStudent> m_students;
    std::vector<CPlatformStudent> m_electives;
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

// Downloads the whole body of `url` into `path` (certificates checked).
// 0 success; -5 empty url, -6 empty path, -1 bad url or transport failure,
// -4 status other than 200, -7 file error, -8 an empty body. A failed
// download leaves no file.
int DownloadFile(const CString& url, const CString& path);
// The second try: "\" in the address becomes "/". 0 success, 1 failure.
int DownloadUrlToFile(const CString& url, const CString& path);

// Moves a file or folder tree to the desktop's trash; false when it could not
// (the item stays where it was).
bool SendToRecycleBin(const char* path);
// Tests stand in for a trash that refuses; an empty function restores it.
void SetRecycleBinForTesting(std::function<bool(const char*)> trash);
