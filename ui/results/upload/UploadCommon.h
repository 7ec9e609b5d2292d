// What the result, archive and answer-key uploads share: their message ids,
// the names of one subject's data, the settings a run takes from the main
// frame (copied when it starts, so a run never reads what the screens edit),
// and the local and remote folder layouts.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/shell/services/ConfigIni.h"

enum : int {
    kMsgDiskPath = 258,         // "磁盤路徑"
    kMsgRowUploaded = 260,      // "已上傳"
    kMsgRowNotUploaded = 261,   // "未上傳"
    kMsgRowFailed = 262,        // "上傳失敗"
    kMsgAskReuploadAll = 264,   // "是否重新上傳全部學生的切割圖片數據？"
    kMsgNothingPending = 265,   // "不存在待上傳的數據！"
    kMsgStartUpload = 267,      // "開始上傳"
    kMsgContinueUpload = 268,   // "繼續上傳"
    kMsgFtpFailed = 235,        // "FTP連接失敗！"
    kMsgFtpConnected = 257,     // "FTP連接成功！"
    kMsgProjectWord = 283,      // "項目"
    kMsgSubjectWord = 284,      // "科目"
    kMsgNoKeyWorkbook = 308,    // "未设置标准答案，是否继续？"
    kMsgUploadDone = 183,       // "完成"
    kMsgDbConnectFailed = 104,  // "數據庫連接失敗！"
    kMsgDbSelectFailed = 105,   // "數據庫選擇失敗！"
    kMsgNoDatasetPointer = 61294,
    kMsgNoCurrentExam = 174,
    kMsgNoAdmissionLayout = 61334,

    kMsgStudentsNotSent = 37500,      // "%d" students whose results did not reach the platform
    kMsgBadCompressionCount = 37501,  // the archive size is 0 or below: nothing was uploaded
    kMsgStudentsNotPut = 37502,       // "%d" students whose archive did not reach the file server
    kMsgPutFailed = 37503,            // "%s": a file could not be put
    kMsgArchivesNotMade = 37505,      // "%d" archives could not be written
    kMsgUploadKeyButton = 37506,      // the button of the answer-key upload
    kMsgBadPort = 37507,              // the port is not 1 to 65535
    kMsgNoImageStore = 37508,         // the exam has no usable image store
    kMsgUploadListFailed = 37509,     // the lists could not be read
    kMsgUnsafeName = 37510,           // "%s": a name that cannot be a folder name
    kMsgLinkBusy = 37511,             // another upload holds the file server
    kMsgNoApiBase = 37512,            // the marking platform's address is not set
    kMsgResultsSentTo = 37513,        // "%d" students' results reached the platform "%s"
    kMsgArchivesPutTo = 37514,        // "%d" archives were put on the file server "%s"
    kMsgLastFailure = 37515,          // "%s": why the last student did not go
    kMsgDialogCaption = 37520,        // "上傳資料"
    kMsgReuploadButton = 37521,
    kMsgStopButton = 37522,
    kMsgTestLinkButton = 37523,
    kMsgTextUploadButton = 37524,
    kMsgServerAddressLabel = 37525,
    kMsgPortLabel = 37526,
    kMsgUserLabel = 37527,
    kMsgPasswordLabel = 37528,
    kMsgUploadPathLabel = 37529,
    kMsgServerSettingsCaption = 37530,  // "FTP服務器設置"
    kMsgTestConnectionButton = 37531,
    kMsgDoneButton = 37532,
    kMsgCancelButton = 37533,
    kMsgConnecting = 37534,
};

// The literal the upload threads end with (the same in every language).
extern const char* const kUploadFinishedText;

// A text of the string table with "%s" or "%d" filled.
CString UploadText(int id);
CString UploadText(int id, const CString& detail);
CString UploadText(int id, int count);

// The names of one subject's data.
struct CUploadTarget {
    CString examAlias;     // the exam's other name (its database)
    CString subjectAlias;  // the subject's other name
    CString typeAlias;     // its type's other name
    CString cutPath;       // root of the exam's image store
    CString paperId;       // the platform's id of the subject's paper (course_info.ftpaddress)

    // "<subject alias>_<type alias>"
    CString SubjectFolderName() const { return subjectAlias + "_" + typeAlias; }
    // "<subject alias>_<type alias>_<suffix>"
    CString Table(const char* suffix) const { return SubjectFolderName() + "_" + suffix; }
    // The exam's other name without its first character.
    CString ProjectId() const;
    // <cut>/exam/exam_pic/<exam>/<subject>_<type>: the folder of the
    // subject's centre and student folders; empty without a usable cut path
    // or when a name is not one safe folder name.
    CString StoreFolder() const;
    // True when the aliases are safe folder and table names.
    bool NamesSafe() const;
};

// What a run takes from the main frame and the recognition parameters.
struct CUploadSettings {
    CString apiBase;         // <server>/exam
    CString schoolDatabase;  // from the login
    int groupId = 0;
    // Students per archive: above 0 their cut-image folders also go to the
    // file server as archives; 0 sends only the results and page images.
    int compressionCount = 0;
    CFtpServerSettings ftp;
    int uploadPathType = 0;
    // The database connection settings (not connected).
    std::function<CMySQLOperation()> database;
    long connectMs = 20000;
    long requestMs = 300000;  // one student's request, however slowly it goes
    long confirmMs = 60000;   // one confirmation
    long putMs = 600000;      // one archive put on the file server
};

// The remote folders of the subject for a layout type (0, 1 or 2), each
// level in the order it is created: e.g. {"/exam", "/exam/exam_pic",
// "/exam/exam_pic/p1", "/exam/exam_pic/p1/sx_lk"}. Empty when a name is
// not one safe folder name or the type is out of range.
std::vector<CString> RemoteSubjectLevels(int pathType, const CString& examAlias,
                                         const CString& subjectFolder);

// "\" to "/" and "//" to "/", as stored rows keep paths.
CString StoredPath(const CString& path);
