// KarveloUI: the answer-sheet program.
#include <QApplication>

#include "ui/shell/KarveloUIApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    CKarveloUIApp app;
    if (!app.InitInstance())
        return 0;
    return application.exec();
}
