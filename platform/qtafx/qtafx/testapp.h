// For tests of window code: one QApplication for the whole test program,
// on the offscreen platform unless another one was asked for.
#pragma once

#include <QApplication>
#include <cstdlib>

inline QApplication& EnsureTestApplication() {
    static int argc = 1;
    static char name[] = "karvelo-test";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: Qt's own globals are gone by the time statics die.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
