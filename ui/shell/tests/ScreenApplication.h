// The start of a screen test that drives dialogs and a main frame of its own.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/ProgramFolder.h"

// The offscreen application with traditional Chinese texts, the program
// folder and the settings in `dir`, and message boxes answered through a
// fresh `responder`. A fatal failure when `dir` is unusable.
inline void StartScreenApplication(const QTemporaryDir& dir,
                                   std::unique_ptr<CMessageBoxResponder>& responder) {
    EnsureTestApplication();
    QCoreApplication::setOrganizationName("KarveloTest");
    SetUiLanguage(kLangTraditional);
    ASSERT_TRUE(dir.isValid());
    SetProgramFolder(CString(dir.path().toStdString()));
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    InstallMessageBoxConvention();
    responder = std::make_unique<CMessageBoxResponder>();
}
