/*
 * Connects the main frame's commands to the upload dialogs and gathers what an upload run needs
 * from the frame. Opening the upload dialog goes through checks in order: a current exam, a dialog
 * already running, a course, students without a centre number, then the paper id. A failed check
 * ends the opening with null before the held dialog is replaced. The settings functions copy the
 * frame's values, and both they and the opening fall back to the program's own database when the
 * caller gives none.
 */
#include "ui/results/upload/UploadCommands.h"

#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/messagebox.h"
#include "ui/project/ProjectCommands.h"
#include "ui/results/upload/ResultUploadRun.h"
#include "ui/results/upload/UploadDetailedDlg.h"
#include "ui/results/upload/UploadServerSettingDlg.h"
#include "ui/shell/MainFrame.h"

namespace {

constexpr unsigned kYesNoQuestion = 0x01000000;
constexpr unsigned kCmdAdmissionLayout = 32813;

std::function<CMySQLOperation()> DatabaseOf(const CMainFrame& frame,
                                            std::function<CMySQLOperation()> database) {
    return database ? std::move(database) : std::function<CMySQLOperation()>(ProgramDatabase(frame));
}

// Builds the key ReadPaperId looks the course up by, so the order of the parts matters. An empty
// part still leaves its underscore: "A", "a", "" and "b" give "A_a__b".
CString SubjectKey(const CCourse& course) {
    CString key;
    key.Format("%s_%s_%s_%s", course.GetName().GetString(), course.GetOtherName().GetString(),
               course.GetTypeName().GetString(), course.GetTypeOtherName().GetString());
    return key;
}

}  // namespace

CUploadSettings UploadSettingsOf(const CMainFrame& frame, std::function<CMySQLOperation()> database) {
    CUploadSettings s;
    s.apiBase = frame.m_apiBase;
    s.schoolDatabase = frame.m_schoolDatabase;
    s.groupId = frame.m_groupId;
    // Without recognition parameters the count is 0, which means results and page images go but no
    // archives.
    s.compressionCount = g_pIdenParms ? g_pIdenParms->compression_count : 0;
    s.ftp = frame.m_ftpSettings;
    s.uploadPathType = frame.m_uploadPathType;
    s.database = DatabaseOf(frame, std::move(database));
    return s;
}

CUploadDetailedDlg* OpenUploadDetailedDlg(std::unique_ptr<CUploadDetailedDlg>& holder, CMainFrame& frame,
                                          CCourse* course, QWidget* parent,
                                          std::function<CMySQLOperation()> database) {
    CExamination* exam = frame.m_currentExam;
    if (!exam) {
        AfxMessageBox(kMsgNoCurrentExam);
        return nullptr;
    }
    // Tested before the course, so a running upload's dialog comes back to the front even when no
    // course is passed.
    if (holder && holder->IsRunning()) {
        holder->show();
        holder->raise();
        return holder.get();
    }
    if (!course)
        return nullptr;
    // Settled once here, so both checks below and the new dialog use the same database source.
    database = DatabaseOf(frame, std::move(database));
    int withoutCentre = 0;
    if (const int rc = CountStudentsWithoutCentre(database(), exam->GetOtherName(), withoutCentre)) {
        AfxMessageBox(rc);
        return nullptr;
    }
    if (withoutCentre > 0) {
        // The layout command is only posted and the opening stops here, so the user opens the
        // dialog again once the numbers are defined.
        if (AfxMessageBox(kMsgNoAdmissionLayout, kYesNoQuestion) == IDOK)
            AfxPostCommand(kCmdAdmissionLayout);
        return nullptr;
    }
    CString paperId;
    if (const int rc = ReadPaperId(database(), exam->GetOtherName(), SubjectKey(*course), paperId)) {
        AfxMessageBox(rc);
        return nullptr;
    }
    // The old dialog is destroyed before the new one is built, so the two never exist together.
    holder.reset();
    holder = std::make_unique<CUploadDetailedDlg>(frame, database, parent);
    holder->SetSubject(course, exam, paperId);
    holder->InitDialogOnce();
    holder->LoadUploadList();
    holder->InitUploadGrid();
    holder->SetUploading(0);
    holder->show();
    return holder.get();
}

int OpenUploadServerSettingDlg(CMainFrame& frame, QWidget* parent) {
    CUploadServerSettingDlg dlg(frame, parent);
    return dlg.DoModal();
}

CResultUploadContext ResultUploadContextOf(CMainFrame& frame, std::shared_ptr<CResultUploadFlags> flags,
                                           std::function<CMySQLOperation()> database) {
    CResultUploadContext context;
    context.settings = UploadSettingsOf(frame, std::move(database));
    context.flags = flags ? std::move(flags) : std::make_shared<CResultUploadFlags>();
    // Points into the frame rather than copying, so the frame has to outlive the run.
    context.uploadDone = &frame.m_uploadDone;
    // The message boxes of the thread are shown by the UI thread.
    context.showMessage = [](const CString& text) { AfxMessageBox(text.GetString()); };
    return context;
}
