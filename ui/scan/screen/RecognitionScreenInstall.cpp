/*
 * Connects the recognition screen to the main frame: registers its views and review openers, then
 * fills two seams, one making the upload dialog and one the starter of a run's upload. Both look
 * up the main frame when called, not at installation, and return null without one. The dialog
 * wrapper keeps a single dialog between openings.
 */
#include "ui/scan/screen/RecognitionScreenInstall.h"

#include "afx/module.h"
#include "logic/Dataset.h"
#include "ui/results/upload/RecognitionUpload.h"
#include "ui/results/upload/UploadCommands.h"
#include "ui/results/upload/UploadDetailedDlg.h"
#include "ui/scan/screen/IdentificationFormView.h"
#include "ui/scan/screen/ReviewOpeners.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/services/TextConvert.h"

namespace {

// The upload dialog as the screen keeps it between openings.
class UploadDialog : public UploadDialogHandle {
public:
    UploadDialog(CMainFrame& frame, QWidget* parent)
        : m_dialog(std::make_unique<CUploadDetailedDlg>(
              frame,
              [] {
                  // Reads config.ini afresh at each call, so changed settings count from the next
                  // call on.
                  CMySQLOperation op;
                  op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
                  return op;
              },
              parent)) {}
    bool IsUploading() const override { return m_dialog->IsRunning(); }
    void Show() override {
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
    }
    // Sets the subject and paper and reloads the list before showing; Show alone brings the dialog
    // forward with what it already holds.
    void Open(CExamination* exam, CCourse* course, const CString& paperId) override {
        m_dialog->SetSubject(course, exam, paperId);
        m_dialog->InitDialogOnce();
        m_dialog->LoadUploadList();
        m_dialog->InitUploadGrid();
        m_dialog->SetUploading(0);
        Show();
    }

private:
    std::unique_ptr<CUploadDetailedDlg> m_dialog;
};

}  // namespace

void InstallRecognitionScreen() {
    RegisterRecognitionViews();
    InstallReviewOpeners();
    RecognitionSeams().uploadDialog = [](QWidget* parent) -> std::unique_ptr<UploadDialogHandle> {
        CMainFrame* frame = AfxGetMainFrame();
        if (!frame)
            return nullptr;
        return std::make_unique<UploadDialog>(*frame, parent);
    };
    // The flags come by value and are moved on, so the caller's own pointer still refers to the
    // same flags object.
    RecognitionSeams().runUpload = [](std::shared_ptr<CResultUploadFlags> flags) -> ResultUploadStarter {
        CMainFrame* frame = AfxGetMainFrame();
        if (!frame)
            return nullptr;
        return ResultUploadStarterOf(ResultUploadContextOf(*frame, std::move(flags)));
    };
}
