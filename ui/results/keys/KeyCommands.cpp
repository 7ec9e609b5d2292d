/*
 * Connects the answer-key command to the modal editor in two stages: start-up registers a plug,
 * and the plug, given a frame, installs the handler on that frame's document.
 */
#include "ui/results/keys/KeyCommands.h"

#include "ui/project/ProjectCommands.h"
#include "ui/results/keys/ModifyAnswerDlg.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"

void OnAnswerKey(CMainFrame& frame, const CDatabaseFactory& database) {
    CModifyAnswerDlg dlg(frame.m_currentExam, database, &frame);
    dlg.DoModal();
}

void InstallKeyCommands(CMainFrame& frame, CDatabaseFactory database) {
    CKarveloUIDoc* doc = frame.GetDocument();
    if (!doc)
        return;
    CMainFrame* f = &frame;
    // The exam is read from the frame when the command runs, so f must outlive this handler.
    doc->SetCommandHandler(kCmdAnswerKey, [f, database] { OnAnswerKey(*f, database); });
}

void InstallKeyCommands() {
    CKarveloUIApp::AddDocumentPlug(
        [](CMainFrame& frame) { InstallKeyCommands(frame, ProgramDatabase(frame)); });
}
