// KarveloUI: the answer-sheet program.
#include <curl/curl.h>

#include <QApplication>

#include "afx/numbers.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/program/ProgramInstall.h"

int main(int argc, char** argv) {
    // libcurl is set up once, before any thread can use it. It is not torn
    // down: an upload thread may still be ending when main returns.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication application(argc, argv);
    // Qt took the locale from the environment; numbers in files keep ".".
    UseClassicNumbersForProcess();
    InstallProgramCommands();
    CKarveloUIApp app;
    if (!app.InitInstance())
        return 0;
    InstallProgramScreens(*app.GetMainFrame());
    return application.exec();
}
