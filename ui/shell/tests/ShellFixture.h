// What the shell's tests share: the offscreen application, a program folder
// and data folder of their own, the message-box convention with a responder,
// and a main frame with its document.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <memory>

#include "afx/stringtable.h"
#include "element/Examination.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "qtafx/testing/Spin.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/services/ConfigIni.h"

inline void SpinEvents(int ms = 50) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

using karvelo_test::SpinUntil;

// The address of the throwaway test server, as config.ini holds it.
inline CDatabaseSettings TestServerSettings() {
    const auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    CDatabaseSettings db;
    db.server = env("KARVELO_TEST_DB_HOST");
    db.port = env("KARVELO_TEST_DB_PORT");
    db.user = env("KARVELO_TEST_DB_USER");
    db.password = env("KARVELO_TEST_DB_PASSWORD");
    return db;
}

class ShellTest : public ::testing::Test {
protected:
    // True when SetUp ended early: skipped, or failed for a missing service.
    static bool IsSkipped() { return ::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure(); }

    void SetUp() override {
        EnsureTestApplication();
        QCoreApplication::setOrganizationName("KarveloTest");
        SetUiLanguage(kLangTraditional);
        ASSERT_TRUE(m_dir.isValid());
        m_folder = CString(m_dir.path().toStdString());
        SetProgramFolder(m_folder);
        // The database scripts must never touch a real data folder.
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        InstallMessageBoxConvention();
        m_responder = std::make_unique<CMessageBoxResponder>();
    }
    void TearDown() override {
        m_frame.reset();
        m_responder.reset();
        SetProgramFolder("");
    }

    // A main frame with its menus, bars and document, shown offscreen.
    CMainFrame& Frame() {
        if (!m_frame) {
            m_frame = std::make_unique<CMainFrame>();
            EXPECT_EQ(m_frame->OnCreate(), 0);
            m_frame->SetDocument(new CKarveloUIDoc(m_frame.get()));
            m_frame->resize(1200, 900);
            m_frame->show();
        }
        return *m_frame;
    }
    CKarveloUIDoc& Doc() { return *Frame().GetDocument(); }

    // Adds an exam to the frame's list and makes it current.
    CExamination* AddCurrentExam(const char* name = "期中考試") {
        CExamination* exam = CExamination::New(name, "qizhong", "高中一年級");
        Frame().m_examList.push_back(exam);
        exam->SetIsCurrent(1);
        Frame().m_currentExam = exam;
        return exam;
    }

    CString Text(int id) { return LoadStringById(id); }

    QTemporaryDir m_dir;
    CString m_folder;
    std::unique_ptr<CMessageBoxResponder> m_responder;
    std::unique_ptr<CMainFrame> m_frame;
};
