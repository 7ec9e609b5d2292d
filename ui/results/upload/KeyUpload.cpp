/*
 * Uploads an answer key to the subject's folder on the file server as one run. The run works out
 * the remote folder levels, takes the process's FTP link, connects, creates the folders and puts
 * the file, reporting progress from 0 to 3. A failing step ends the run through EndUploadRun with
 * 1, and success ends it with 0.
 */
#include "ui/results/upload/KeyUpload.h"

#include "ui/results/upload/FtpLink.h"

CString RemoteKeyPath(int pathType, const CUploadTarget& target) {
    const std::vector<CString> levels =
        RemoteSubjectLevels(pathType, target.examAlias, target.SubjectFolderName());
    return levels.empty() ? CString() : levels.back() + "/object/key.xls";
}

int KeyUploadThreadProc(std::shared_ptr<CUploadThreadParam> param, CString localKey) {
    if (!param)
        return 1;
    CUploadRunObserver* observer = param->observer.get();
    if (observer) {
        observer->SetProgressRange(3);
        observer->SetProgress(0);
    }
    const CUploadSettings& s = param->settings;
    const std::vector<CString> levels =
        RemoteSubjectLevels(s.uploadPathType, param->target.examAlias, param->target.SubjectFolderName());
    if (levels.empty())
        return EndUploadRun(param, UploadText(kMsgUnsafeName, param->target.SubjectFolderName()), 1);
    CFtpLinkUse use;
    if (!use.Held()) {
        if (observer)
            observer->ShowMessage(UploadText(kMsgLinkBusy));
        return EndUploadRun(param, UploadText(kMsgFtpFailed), 1);
    }
    use->SetConnectTimeout(s.connectMs);
    // The link keeps a raw pointer to the abort flag. param outlives use in this function, so the
    // flag stays valid until the link drops it.
    use->SetRequestLimits(s.putMs, param->abort.get());
    if (!use.Connect(s.ftp.serverAddress, s.ftp.userName, s.ftp.password, s.ftp.port)) {
        if (observer)
            observer->ShowMessage(use->GetLastError());
        return EndUploadRun(param, UploadText(kMsgFtpFailed), 1);
    }
    const CString object = levels.back() + "/object";
    bool made = true;
    // Levels run from parent to child, as a folder needs its parent first. After the first failure
    // the && skips the remaining calls, so GetLastError still holds that reason.
    for (const CString& level : levels)
        made = made && use->CreateRemoteDirectory(level);
    made = made && use->CreateRemoteDirectory(object);
    if (!made) {
        if (observer)
            observer->ShowMessage(use->GetLastError());
        return EndUploadRun(param, UploadText(kMsgFtpFailed), 1);
    }
    if (observer) {
        observer->SetProgress(1);
        observer->SetProgress(2);
    }
    if (!use->PutFile(localKey, object + "/key.xls"))
        return EndUploadRun(param, UploadText(kMsgPutFailed, use->GetLastError()), 1);
    if (observer)
        observer->SetProgress(3);
    return EndUploadRun(param, UploadText(kMsgUploadDone), 0);
}
