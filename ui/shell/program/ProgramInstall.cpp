/*
 * Calls the installer of each part of the program in two stages, commands first and then screens
 * and views. The order within a stage is the order in which the parts register themselves.
 */
#include "ui/shell/program/ProgramInstall.h"

#include "ui/project/ProjectCommands.h"
#include "ui/project/exams/ExamCommands.h"
#include "ui/project/students/StudentScreens.h"
#include "ui/results/ScoreViews.h"
#include "ui/results/keys/KeyCommands.h"
#include "ui/results/queries/QueryViews.h"
#include "ui/scan/batch/BatchProcessingInstall.h"
#include "ui/scan/batchscan/BatchScanInstall.h"
#include "ui/scan/batchscan/IdentificationScannerFormView.h"
#include "ui/scan/scanner/ScannerInput.h"
#include "ui/scan/screen/RecognitionScreenInstall.h"
#include "ui/shell/LoginPlug.h"
#include "ui/template/window/TemplateCommands.h"
#include "ui/template/wizard/TemplateCommands.h"

// Takes no frame, because this stage runs before any window exists.
void InstallProgramCommands() {
    InstallLogin();
    InstallProjectCommands();
    InstallTemplateWizardCommands();
    InstallExamCommands();
    InstallTemplateWindow();
    InstallKeyCommands();
}

// Only the student screens are handed the frame; the other installers register without it.
void InstallProgramScreens(CMainFrame& frame) {
    InstallStudentScreens(frame);
    RegisterResultViews();
    RegisterQueryViews();
    InstallRecognitionScreen();
    RegisterBatchScanViews();
    InstallBatchProcessing();
    InstallBatchScanScreen();
    InstallScannerInput();
}
