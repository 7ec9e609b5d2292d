// The upload of one subject's recognised results from the upload dialog:
// the lists the dialog shows (students already uploaded, students still
// pending per centre), and the run that sends each pending student's
// results and page images to the marking platform with one multipart POST
// "fileupload", confirms it with "uploadstatus" and records the student in
// the subject's upload_info table. With a positive compression count the
// students' cut-image folders also go to the file server as zip archives.
// No widgets: the run reports through an observer, which the
// dialog turns into work on the UI thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "afx/cstring.h"
#include "ui/results/upload/UploadCommon.h"

// Columns of a pending row, in the order they are read.
enum PendingColumn : int {
    kColAdmission = 0,
    kColImagePath,
    kColResult,
    kColAb,
    kColOptions,
    kColSkewings,
    kColNull,
    kColMult,
    kColAbsent,
    kColDiscipline,
    kColOption,
    kColAbFlag,
    kColWayFlag,
    kPendingColumns
};

// One student's result row still to upload, read as an array of columns
// (a value holding "," keeps its place).
struct CPendingRow {
    std::vector<CString> fields;  // kPendingColumns values
    bool sent = false;            // uploaded in this window: skipped by a later run

    const CString& Field(int column) const { return fields[static_cast<size_t>(column)]; }
    const CString& Admission() const { return Field(kColAdmission); }
};

// The pending rows of one centre number.
struct CPendingGroup {
    CString schoolCode;
    std::vector<CPendingRow> rows;
};

struct CUploadedRow {
    CString admission;
    CString localPath;
};

// What the dialog lists.
struct CUploadList {
    std::vector<CPendingGroup> groups;
    std::vector<CUploadedRow> shown;  // the last rows of upload_info (at most 30)
    int uploadedCount = 0;            // rows in upload_info
    int firstShownNumber = 1;         // the running number of shown[0]
};

enum : int { kUploadedRowsShown = 30 };

// Reads the lists of the subject: makes the subject's upload_info table (and
// its StudentID index) when missing; the centre numbers of the students with
// a result row ("001" for a student without one, and for a result row whose
// student is not in stu_info), each centre's result rows without an
// upload_info row, and the last rows of upload_info. 0, or the message id
// (104, 105, 37509) with `list` empty.
int LoadUploadList(const CMySQLOperation& settings, const CUploadTarget& target, CUploadList& list);

// Deletes every row of the subject's upload_info ("re-upload all"); 0 or
// the message id.
int DeleteUploadedRows(const CMySQLOperation& settings, const CUploadTarget& target);

// What the opening command reads: the paper id of the subject (the
// ftpaddress of its course_info row, keyed by "name_alias_type_typealias"),
// and how many students have no centre number (the admission-number layout
// is not defined while there are any). 0 or the message id.
int ReadPaperId(const CMySQLOperation& settings, const CString& examAlias, const CString& subjectKey,
                CString& paperId);
int CountStudentsWithoutCentre(const CMySQLOperation& settings, const CString& examAlias, int& count);

// What a run tells its screen. Every call comes from the run's thread.
class CUploadRunObserver {
public:
    virtual ~CUploadRunObserver() = default;
    virtual void SetProgressRange(int upper) = 0;
    virtual void SetProgress(int position) = 0;
    // The student's pending row: 1 uploaded (removed), 0 failed (marked 262).
    virtual void MarkPendingRow(const CString& admission, int uploaded) = 0;
    virtual void AddUploadedRow(const CString& admission, const CString& localPath,
                                const CString& netPath) = 0;
    // A message before the end (a connection's error text).
    virtual void ShowMessage(const CString& /*text*/) {}
    // The run is over: flags are back to idle; `message` says how it ended.
    virtual void RunEnded(const CString& message) = 0;
};

// What the dialog hands its upload threads.
struct CUploadThreadParam {
    CUploadSettings settings;
    CUploadTarget target;
    // The dialog's pending groups; the run marks the rows it sent.
    std::shared_ptr<std::vector<CPendingGroup>> groups;
    // The dialog's stop flag: 1 when idle or a stop was asked, 0 while a run goes.
    std::shared_ptr<std::atomic<int>> stop = std::make_shared<std::atomic<int>>(1);
    // Set when the dialog goes away: the request in hand ends too.
    std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
    // The main frame's upload-done flag (0 while an upload runs); may be null.
    std::atomic<int>* uploadDone = nullptr;
    std::shared_ptr<CUploadRunObserver> observer;
};

// The end of every dialog run: flags back to idle, then the screen hears
// `message`; returns rc.
int EndUploadRun(const std::shared_ptr<CUploadThreadParam>& param, const CString& message, int rc);

// The result row's "stu_ab" part: stu_ab, ",", then
// "skewings#null_mult_absent_discipline_option_ab_way".
CString UploadAbValue(const CPendingRow& row);
// "2" when the sheet is marked for discipline, else the absent flag.
CString UploadSignValue(const CPendingRow& row);
// The non-empty pieces of a ";"-joined page list, in order.
std::vector<CString> PagePieces(const CString& imagePaths);

// Sends students one by one over one kept connection.
class CResultSender {
public:
    CResultSender(const CUploadSettings& settings, const CUploadTarget& target,
                  std::shared_ptr<std::atomic<bool>> abort = nullptr);
    ~CResultSender();
    CResultSender(const CResultSender&) = delete;
    CResultSender& operator=(const CResultSender&) = delete;

    // False when libcurl could not start.
    bool Ready() const { return m_curl != nullptr; }
    // The POST and its confirmation; true only when the platform's
    // confirmation is JSON with "codeid" "0001". `error` says why not.
    // Each request is bounded in time and reply size and ends at once when
    // the abort flag is set.
    bool Send(const CPendingRow& row, CString& error);

    // The largest reply read from the platform.
    static constexpr size_t kMaxReplyBytes = size_t{1} << 20;
    struct ReplyBuffer {
        std::string text;
        bool tooLarge = false;
    };

private:
    bool Post(const CPendingRow& row, CString& error);
    bool Confirm(const CString& admission, CString& error);
    void SetCommonOptions(const CString& url, long deadlineMs, ReplyBuffer& reply);
    bool Perform(const ReplyBuffer& reply, CString& error);

    CUploadSettings m_settings;
    CUploadTarget m_target;
    std::shared_ptr<std::atomic<bool>> m_abort;
    void* m_curl = nullptr;     // CURL easy handle, kept between students
    void* m_headers = nullptr;  // curl_slist with "Expect:"
    CString m_url;              // <api base>/fileupload
};

// Reads the confirmation's reply: true only for a JSON object whose
// "codeid" is the text "0001" ("message", when there, must be text too).
// Anything else (not JSON, fields of other types, nesting too deep) is a
// refusal with `error` saying why; it never throws.
bool ReadUploadStatusReply(const std::string& reply, CString& error);

// The dialog's upload run. Every pending student's results and page images
// go to the platform (POST "fileupload", confirmed by "uploadstatus"); with
// a positive compression count the students' cut-image folders are first
// packed, that many at a time per centre, into
// <store>/<centre>/<last admission>.zip and put on the file server under
// the subject's remote folder, and a student whose archive did not go is
// not sent. A student is recorded as uploaded only on the platform's
// confirmation. Returns 0 after a run in which every student went, 1
// otherwise; ends with RunEnded saying what was sent where.
int HttpUploadThreadProc(std::shared_ptr<CUploadThreadParam> param);
