// KarveloUI: the answer-sheet program.
#include <QApplication>

#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/LoginPlug.h"
#include "ui/template/window/TemplateCommands.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    InstallLogin();
    InstallTemplateWindow();
    CKarveloUIApp app;
    if (!app.InitInstance())
        return 0;
    return application.exec();
}
