/*
 * Connects the two exam commands to their dialogs. Each handler refuses to start while the lists
 * may not be saved, runs its dialog, and on OK passes the dialog's journals to the matching apply
 * function and shows what failed. Until then the edits wait in the journals.
 */
#include "ui/project/exams/ExamCommands.h"

#include "element/Examination.h"
#include "qtafx/messagebox.h"
#include "ui/project/ProjectCommands.h"
#include "ui/project/exams/CourseTemplates.h"
#include "ui/project/exams/ManageCourseTemplateDlg.h"
#include "ui/project/exams/ManageExamDlg.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"

void OnProjectManagement(CMainFrame& frame, const CDatabaseFactory& database) {
    if (!ListsMayBeSaved(frame))
        return;
    CManageExamDlg dlg(frame, database, &frame);
    // A refresh inside the dialog reads the lists again.
    if (dlg.DoModal() != IDOK || !ListsMayBeSaved(frame))
        return;
    // The replay can remove or replace the current exam, so remembering it and updating the title
    // have to follow.
    const CProjectMessage saved = ApplyExamManagement(dlg.Management(), ListsOf(frame), database);
    // A failed write only costs the choice at the next start.
    frame.RememberCurrentExam();
    if (CKarveloUIDoc* doc = frame.GetDocument())
        doc->UpdateActiveFrameTitle();
    if (!saved.IsEmpty())
        AfxMessageBox(saved.text.GetString(), MB_OK | MB_ICONERROR);
}

void OnTemplateManagement(CMainFrame& frame, const CDatabaseFactory& database) {
    CExamination* exam = frame.m_currentExam;
    if (!exam || !ListsMayBeSaved(frame))
        return;
    // The dialog works on a copy that lists the exam's own subjects.
    CExamination copy(*exam);
    CManageCourseTemplateDlg dlg(frame, &copy, &frame);
    const int result = dlg.DoModal();
    // Drops the list without deleting the subjects, which belong to the exam. It happens on Cancel
    // too, and before the replay, which may free some of them.
    copy.clear(0);
    if (result != IDOK)
        return;
    const std::vector<CString> messages = ApplyTemplateManagement(
        exam, ListsOf(frame), dlg.m_subjectJournal, dlg.m_dictionaryJournal, dlg.m_typeJournal, database);
    for (const CString& message : messages)
        AfxMessageBox(message.GetString(), MB_OK | MB_ICONWARNING);
}

void InstallExamCommands(CMainFrame& frame, CDatabaseFactory database) {
    CKarveloUIDoc* doc = frame.GetDocument();
    if (!doc)
        return;
    // The handlers keep a plain pointer to the frame, so the frame must outlive them; the database
    // factory is copied into each.
    CMainFrame* f = &frame;
    doc->SetCommandHandler(kCmdProjectManagement, [f, database] { OnProjectManagement(*f, database); });
    doc->SetCommandHandler(kCmdTemplateManagement, [f, database] { OnTemplateManagement(*f, database); });
}

void InstallExamCommands() {
    CKarveloUIApp::AddDocumentPlug(
        [](CMainFrame& frame) { InstallExamCommands(frame, ProgramDatabase(frame)); });
}
