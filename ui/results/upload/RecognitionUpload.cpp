/*
 * Moves the cut-image folders of recognised students to the file server while recognition may
 * still be adding to the queue. Run calls Work and then End, whatever Work returned. Work checks
 * the record, connects, prepares the remote folders and the table, then alternates Wait and Batch
 * until a stop or an empty queue. A student or archive that fails is counted in m_notPut and the
 * loop goes on, while a lost folder or a failed insert ends the thread. The flags are shared with
 * other code through a shared pointer, so they outlive the worker.
 */
#include "ui/results/upload/RecognitionUpload.h"

#include <chrono>
#include <set>
#include <thread>

#include "afx/module.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "ui/results/upload/FtpLink.h"
#include "ui/results/upload/UploadSql.h"
#include "ui/shell/services/ZipFolder.h"

namespace {

class UploadDuringRun {
public:
    UploadDuringRun(RecognitionThreadParamPtr param, CResultUploadContext context)
        : m_param(std::move(param)), m_context(std::move(context)) {}

    int Run() {
        // The caller may have set flags to null; Work, Wait and End use the pointer without a
        // test.
        if (!m_context.flags)
            m_context.flags = std::make_shared<CResultUploadFlags>();
        const int rc = Work();
        End();
        return rc;
    }

private:
    void Show(const CString& text) {
        if (m_context.showMessage)
            m_context.showMessage(text);
        else if (m_param->observer)
            m_param->observer->ShowMessage(text);
    }
    // Shows the last message of the thread and notes that it was shown, so End adds no closing
    // text. The 1 lets callers return the result directly.
    int Fail(const CString& text) {
        Show(text);
        m_finalShown = true;
        return 1;
    }

    int Work() {
        if (!m_param->dataset || !m_param->exam || !m_param->course)
            return Fail(UploadText(kMsgNoDatasetPointer));
        const int count = m_context.settings.compressionCount;
        // A batch of no students would never take an entry.
        if (count <= 0)
            return Fail(UploadText(kMsgBadCompressionCount));
        m_target.examAlias = m_param->exam->GetOtherName();
        m_target.subjectAlias = m_param->course->GetOtherName();
        m_target.typeAlias = m_param->course->GetTypeOtherName();
        m_target.cutPath = m_param->exam->GetCutPath();
        m_store = m_target.StoreFolder();
        const std::vector<CString> levels = RemoteSubjectLevels(
            m_context.settings.uploadPathType, m_target.examAlias, m_target.SubjectFolderName());
        // An empty list means that no remote path could be formed, so this is settled before the
        // link is taken up.
        if (levels.empty())
            return Fail(UploadText(kMsgUnsafeName, m_target.SubjectFolderName()));
        if (m_store.IsEmpty())
            return Fail(UploadText(kMsgNoImageStore));

        if (!m_link.Held()) {
            Show(UploadText(kMsgLinkBusy));
            return Fail(UploadText(kMsgFtpFailed));
        }
        const CFtpServerSettings& ftp = m_context.settings.ftp;
        m_link->SetConnectTimeout(m_context.settings.connectMs);
        m_link->SetRequestLimits(m_context.settings.putMs, nullptr);
        // Two messages follow a failure: first the connection's own reason, then the general text
        // that ends the run.
        if (!m_link.Connect(ftp.serverAddress, ftp.userName, ftp.password, ftp.port)) {
            Show(m_link->GetLastError());
            return Fail(UploadText(kMsgFtpFailed));
        }
        m_db = m_context.settings.database ? m_context.settings.database() : CMySQLOperation();
        if (const int rc = upload_sql::OpenExam(m_db, m_target.examAlias))
            return Fail(UploadText(rc));
        for (const CString& level : levels) {
            if (!m_link->CreateRemoteDirectory(level)) {
                Show(m_link->GetLastError());
                return Fail(UploadText(kMsgFtpFailed));
            }
        }
        m_remoteSubject = levels.back();
        upload_sql::Rows rows;
        // The || matters: the query text is put together only after EnsureUploadTable has
        // succeeded, so m_upload_info is read after that call.
        if (!upload_sql::EnsureUploadTable(m_db, m_target) ||
            !upload_sql::Query(m_db, "SELECT stu_admission FROM `" + m_db.m_upload_info + "`", rows))
            return Fail(UploadText(kMsgUploadListFailed));
        // Admissions already recorded. A sheet that is recognised again is still packed and put,
        // but Batch inserts no second row for it.
        for (const auto& row : rows)
            m_uploaded.insert(row[0]);
        if (m_context.uploadDone)
            m_context.uploadDone->store(0);

        // Seven entries of one centre with a count of 3 go as batches of 3, 3 and 1 in mode 2. In
        // mode 1 the last single entry waits until two more arrive or the run is over.
        for (;;) {
            Wait(count);
            if (m_context.flags->uploadStop.load() == 1)
                break;
            const int rc = Batch(count);
            if (rc != 0)
                return rc;
            if (m_context.flags->uploadStop.load() == 1)
                break;
            if (m_param->uploadQueue->Size() == 0 && (m_param->uploadMode != 1 || RunOver()))
                break;
        }
        return m_notPut > 0 ? 1 : 0;
    }

    bool RunOver() const { return m_param->flags->idle.load() == 1; }

    // Sleeps until a batch is there, the run is over or a stop was asked.
    void Wait(int count) {
        std::unique_lock<std::mutex> lock(m_context.flags->mutex);
        // Modes other than 1 fail the last condition at once and never sleep. The timeout makes
        // the loop look at the queue again even if no one signalled `wake`.
        while (m_context.flags->uploadStop.load() != 1 &&
               m_param->uploadQueue->Size() < static_cast<size_t>(count) && !RunOver() &&
               m_param->uploadMode == 1) {
            m_context.flags->wake.wait_for(lock, std::chrono::milliseconds(m_context.recheckMs));
        }
    }

    // Takes up to `count` entries of one centre and puts their archive; 0,
    // or 1 after a failure that ends the thread (message shown).
    int Batch(int count) {
        CString code;
        std::vector<CString> batch;
        CString entry;
        // An entry "002,1005" splits into centre "002" and admission "1005". The first valid entry
        // fixes the centre of the whole batch.
        while (static_cast<int>(batch.size()) < count && m_param->uploadQueue->TryPop(entry)) {
            const int comma = entry.Find(',');
            if (comma < 0)
                continue;  // not an entry of a sheet
            const CString centre = entry.Left(comma);
            if (batch.empty()) {
                code = centre;
            } else if (centre != code) {
                // Another centre's entry waits for its own archive.
                m_param->uploadQueue->Push(entry);
                break;
            }
            batch.push_back(entry.Mid(comma + 1));
        }
        if (batch.empty())
            return 0;
        // The centre becomes part of local and remote paths. These entries are already popped, so
        // they are counted as not put and not tried again.
        if (!IsSafePathComponent(code)) {
            m_notPut += static_cast<int>(batch.size());
            return 0;
        }
        const CString remoteFolder = m_remoteSubject + "/" + code;
        if (!m_link->CreateRemoteDirectory(remoteFolder)) {
            // The connection is closed: nothing more can go.
            m_notPut += static_cast<int>(batch.size()) + static_cast<int>(m_param->uploadQueue->Size());
            Show(m_link->GetLastError());
            return Fail(UploadText(kMsgFtpFailed));
        }
        const CString centre = JoinPath(m_store, code);
        CString folders;
        std::vector<CString> packed;
        for (const CString& admission : batch) {
            // One unusable admission drops only that student; the others still go into the
            // archive.
            if (!IsSafePathComponent(admission)) {
                ++m_notPut;
                continue;
            }
            if (!folders.IsEmpty())
                folders += ";";
            folders += JoinPath(centre, admission);
            packed.push_back(admission);
        }
        if (packed.empty())
            return 0;
        // Named after the last student packed: 1001, 1002 and 1003 give "1003.zip", which is made
        // inside the centre's local folder.
        const CString name = packed.back() + ".zip";
        const CString local = JoinPath(centre, name);
        const CString remote = remoteFolder + "/" + name;
        CZipFolder zip;
        if (!zip.ZipFolder(folders, local)) {
            m_notPut += static_cast<int>(packed.size());
            return 0;
        }
        // The reason is kept for End, which shows only the latest one, and the loop goes on with
        // the next batch.
        if (!m_link->PutFile(local, remote)) {
            m_notPut += static_cast<int>(packed.size());
            m_lastPutError = m_link->GetLastError();
            return 0;
        }
        // Rows are written only after the put succeeded, so a failed archive leaves no record of
        // its students.
        for (const CString& admission : packed) {
            if (m_uploaded.count(admission))
                continue;
            if (m_db.operate_info_null(std::vector<CString>{admission, StoredPath(local), StoredPath(remote)},
                                       kTableUpload, kOpInsert) != 1) {
                // The database is gone: the link goes back at once.
                m_link->Release();
                return Fail(UploadText(kMsgDbConnectFailed));
            }
            m_uploaded.insert(admission);
        }
        return 0;
    }

    // Runs after success and failure alike. The link and the database are given up before the
    // closing message, because a message box can hold this thread for as long as it stays open.
    void End() {
        m_context.flags->liveQueue.store(1);
        if (m_link.Held())
            m_link->Release();
        // The stop request is used up here; left at 1 it would end the next upload that shares
        // these flags.
        m_context.flags->uploadStop.store(0);
        if (m_context.uploadDone)
            m_context.uploadDone->store(1);
        // m_mysql is null when Work ended before a database was opened.
        if (m_db.m_mysql)
            m_db.close();
        if (m_finalShown)
            return;
        if (m_notPut > 0) {
            if (!m_lastPutError.IsEmpty())
                Show(UploadText(kMsgPutFailed, m_lastPutError));
            Show(UploadText(kMsgStudentsNotPut, m_notPut));
        } else {
            Show(kUploadFinishedText);
        }
    }

    RecognitionThreadParamPtr m_param;
    CResultUploadContext m_context;
    CUploadTarget m_target;
    CString m_store, m_remoteSubject, m_lastPutError;
    CFtpLinkUse m_link;
    CMySQLOperation m_db;
    std::set<CString> m_uploaded;
    // Students whose folders did not reach the server; above zero it makes Work return 1 and
    // selects End's closing text.
    int m_notPut = 0;
    bool m_finalShown = false;
};

}  // namespace

int ResultUploadThreadProc(RecognitionThreadParamPtr param, CResultUploadContext context) {
    if (!param)
        return 1;
    return UploadDuringRun(std::move(param), std::move(context)).Run();
}

void StartResultUploadThread(const RecognitionThreadParamPtr& param, CResultUploadContext context) {
    // Cleared before the thread exists, so a caller that looks right after this call does not see
    // the 1 of an earlier upload.
    if (context.uploadDone)
        context.uploadDone->store(0);
    // The thread is detached, so nobody joins it: the lambda holds its own `param` and context,
    // but the object behind the raw uploadDone pointer must outlive it.
    std::thread([param, context = std::move(context)]() mutable {
        ResultUploadThreadProc(param, std::move(context));
    }).detach();
}

ResultUploadStarter ResultUploadStarterOf(CResultUploadContext context) {
    // Each call copies the context, so the starter can be used again. The copies share one flags
    // object.
    return [context = std::move(context)](const RecognitionThreadParamPtr& param) {
        StartResultUploadThread(param, context);
    };
}
