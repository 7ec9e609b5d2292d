// Saving a subject's templates: the template folder is written, sent to the
// marking platform as a zip archive (after asking the platform whether it
// already holds the subject's data), the subject's row in course_info is
// updated, and what recognition needs is refreshed (subject images, the
// recognition dataset, one object XML per template). Exporting writes the
// template folder elsewhere. No windows here: messages, the question and the
// main frame's state go through callbacks, so tests drive it headless and the
// template window runs the save on a worker thread.
#pragma once

#include <functional>
#include <string>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

class CCourse;
class CExamination;

// Message ids of the save and the export.
enum : int {
    kMsgTemplateNotSaved = 61330,
    kMsgExportTitle = 61331,
    kMsgTemplateNotExported = 61332,
    kMsgTemplateSaveDone = 183,
    kMsgPaperStatusFailed = 38600,        // the platform could not say whether it holds the subject
    kMsgTemplateUploadFailed = 38601,     // the archive did not reach the platform
    kMsgPlatformReplyStatus = 38602,      // "%s": the HTTP status
    kMsgPlatformReplyNotJson = 38603,     // the reply is not JSON
    kMsgPlatformReplyRefused = 38604,     // "%s": codeid and message
    kMsgUnsafeTemplateName = 38605,       // "%s": the name that cannot be a folder name
    kMsgArchiveNotWritten = 38606,        // "%s": the archive
    kMsgCourseInfoNotUpdated = 38607,     // the subject's row could not be updated
    kMsgSubjectImagesNotWritten = 38608,  // the subject images could not be written
    kMsgObjectFileNotWritten = 38609,     // "%s": the object file
    kMsgNoImageStore = 38610,             // the exam has no image-store folder
};

// The text of a message id with "%s" filled (or `detail` on a new line
// when the text has no "%s").
CString TemplateUploadText(int id, const CString& detail = CString());

struct CTemplateUploadSettings {
    CString apiBase;        // <server>/exam
    CString operatorName;   // sent as userid
    CString programFolder;  // template folders and archives are made here, one folder per exam alias
    std::function<CMySQLOperation()> database;  // connection settings of the program
    long connectMs = 20000;
    long deadlineMs = 600000;  // the whole upload, however slowly it goes
};

// The steps of a save, in order, as progress reports them.
enum class CTemplateSaveStage {
    kTemplate,  // preparing and writing the template folder
    kPlatform,  // asking the platform whether it holds the subject
    kArchive,   // packing the template folder
    kUpload,    // sending the archive (percent of the bytes sent)
    kRecord,    // updating the subject's row
    kImages,    // the subject images
    kDataset,   // the recognition dataset
    kObjects,   // the object XML files
};

struct CTemplateUploadCallbacks {
    std::function<void(const CString& text)> notify;  // one message box
    // The platform already holds data of the subject: true when the operator
    // confirmed with the password that it is replaced.
    std::function<bool()> confirmReplace;
    // The subject's row is updated: the recognition window reloads it.
    std::function<void()> subjectChanged;
    // The recognition dataset is rebuilt for the subject.
    std::function<void()> rebuildDataset;
    // The local state of the templates: true once everything is saved and
    // (unless the operator declined) uploaded; false after a failed upload.
    std::function<void(bool saved)> setSaved;
    // A step begins; `percent` is 0-100 while the archive is sent, else -1.
    std::function<void(CTemplateSaveStage stage, int percent)> progress;
    // Runs `step`, which changes the subject's templates (the preparation,
    // the template path the written folder gives): where the screens read
    // them while the save runs elsewhere, this runs the step on their thread.
    // Unset: the step runs where the save runs.
    std::function<void(const std::function<void()>& step)> changeTemplates;
};

// What a save ended with.
enum class CTemplateSaveResult {
    kDone,              // "完成" was shown
    kFailed,            // a message said why
    kImagesNotWritten,  // saved and recorded, but the subject images failed (message given)
};

class CTemplateUpload {
public:
    CTemplateUpload(CTemplateUploadSettings settings, CTemplateUploadCallbacks callbacks);

    // Saves and uploads the exam's current subject `course`.
    CTemplateSaveResult Save(CExamination* exam, CCourse* course);

    // What the last save found and made (for the screens and the tests).
    CString PaperId() const { return m_paperId; }
    CString TemplateFolder() const { return m_templateFolder; }
    CString ArchivePath() const { return m_archivePath; }
    bool Uploaded() const { return m_uploaded; }

    // The subject's key in course_info: name, alias, type name, type alias.
    static CString SubjectKey(CCourse* course);
    // The folder the subject's templates are written to: the folder of its
    // template path, or <program folder>/<exam alias>/<name>_<type name>
    // before the first save. Empty when a name is no safe folder name.
    static CString TemplateFolderOf(const CString& programFolder, CExamination* exam, CCourse* course);
    // <cut path>/exam/exam_pic/<exam alias>/<alias>_<type alias>/object;
    // empty without a cut path or when a name is no safe folder name.
    static CString ObjectFolderOf(CExamination* exam, CCourse* course);

private:
    bool Fail(int id, const CString& detail = CString());
    bool ReadPaperId(CExamination* exam, CCourse* course);
    // The paperstatus request: false (message given) when the platform did
    // not answer with a JSON reply of code "0001".
    bool AskPaperStatus(const CString& projectId, bool& have);
    bool MakeArchive(CExamination* exam);
    bool SendArchive(const CString& projectId);
    bool RecordSubject(CExamination* exam, CCourse* course);
    bool WriteObjectFiles(CExamination* exam, CCourse* course);
    // Checks an HTTP reply of the platform: status 200, JSON, codeid "0001".
    bool CheckReply(long status, const std::string& body, int failedMessage, std::string* ishave);
    void Progress(CTemplateSaveStage stage, int percent = -1);

    CTemplateUploadSettings m_settings;
    CTemplateUploadCallbacks m_callbacks;
    CString m_paperId;
    CString m_templateFolder;
    CString m_archivePath;
    bool m_uploaded = false;
};

// Removes the folder and everything in it (links inside are removed as
// links, never followed). True when the folder is gone.
bool DeleteDirectory(const char* path);

// Export: the subject's templates written to <folder>/<name>_<alias> (the
// subject's template path stays). 183 on success, else the message id
// (61332, or 38605 when a name is no safe folder name).
int ExportTemplates(CCourse* course, const CString& folder);
