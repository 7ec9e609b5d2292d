// KarveloUI: the answer-sheet program.
#include <curl/curl.h>

#include <QApplication>

#include "afx/numbers.h"
#include "ui/project/ProjectCommands.h"
#include "ui/project/exams/ExamCommands.h"
#include "ui/project/students/StudentScreens.h"
#include "ui/results/ScoreViews.h"
#include "ui/results/keys/KeyCommands.h"
#include "ui/results/queries/QueryViews.h"
#include "ui/scan/batch/BatchProcessingInstall.h"
#include "ui/scan/scanner/ScannerInput.h"
#include "ui/scan/screen/RecognitionScreenInstall.h"
#include "ui/scan/batchscan/BatchScanInstall.h"
#include "ui/scan/batchscan/IdentificationScannerFormView.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/LoginPlug.h"
#include "ui/template/window/TemplateCommands.h"
#include "ui/template/wizard/TemplateCommands.h"

int main(int argc, char** argv) {
    // libcurl is set up once, before any thread can use it. It is not torn
    // down: an upload thread may still be ending when main returns.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication application(argc, argv);
    // Qt took the locale from the environment; numbers in files keep ".".
    UseClassicNumbersForProcess();
    InstallLogin();
    InstallProjectCommands();
    InstallTemplateWizardCommands();
    InstallExamCommands();
    InstallTemplateWindow();
    InstallKeyCommands();
    CKarveloUIApp app;
    if (!app.InitInstance())
        return 0;
    InstallStudentScreens(*app.GetMainFrame());
    RegisterResultViews();
    RegisterQueryViews();
    InstallRecognitionScreen();
    RegisterBatchScanViews();
    InstallBatchProcessing();
    InstallBatchScanScreen();
    InstallScannerInput();
    return application.exec();
}
