// KarveloUI: the answer-sheet program.
#include <QApplication>

#include "ui/project/students/StudentScreens.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/LoginPlug.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    InstallLogin();
    CKarveloUIApp app;
    if (!app.InitInstance())
        return 0;
    InstallStudentScreens(*app.GetMainFrame());
    return application.exec();
}
