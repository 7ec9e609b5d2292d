/*
 * Runs the program's start and shutdown against a database server in the test's own folder and on
 * its own port, and checks what the operator would see. The fixture prepares scripts and settings;
 * a test may then replace a script, installs a login runner where the start is involved, and calls
 * InitInstance or Restart. The runner has to be set before InitInstance, which calls it in the
 * middle of the start. CLocalDatabase objects built from the same folder and port look at the
 * server from outside the application, while m_responder records the messages shown.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTimer>

#include "ShellFixture.h"
#include "afx/module.h"
#include "afx/profile.h"
#include "database/MySQLOperation.h"
#include "element/Dictionary.h"
#include "ui/shell/ContextMenus.h"
#include "ui/shell/LocalDatabase.h"

namespace {

// Lets the system choose the port: the address is zeroed, so bind gets port 0 and picks a free
// one. The socket is closed again so that the server can bind the same number.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // Until this call the structure still holds port 0; getsockname fills in the number that bind
    // chose.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    // The port is stored in network byte order: the bytes 0x1F 0x90 become 8080.
    return ntohs(a.sin_port);
}

// Start-up with the program's real scripts, copied into the test's program
// folder, starting a real server under the test's data folder.
class Startup : public ShellTest {
protected:
    // The base SetUp runs first because the steps below work in m_folder. QFile::copy refuses to
    // overwrite, so the three files must not be there yet.
    void SetUp() override {
        ShellTest::SetUp();
        for (const char* f : {"mysql.sh", "stopdatabase.sh", "install.ini"})
            ASSERT_TRUE(
                QFile::copy(ToQString(JoinPath(GetModuleDirectory(), f)), ToQString(JoinPath(m_folder, f))))
                << f;
        // Taken out of the environment, so neither this process nor a script that inherits from it
        // sees a value.
        qunsetenv("KARVELO_INSTALL_INI");
        m_port = FreePort();
        // The application reads the port from config.ini, while the tests pass m_port directly;
        // both must name the same server.
        WritePrivateProfileString("data_base", "port", CString(std::to_string(m_port)),
                                  m_folder + "/config.ini");
    }
    void TearDown() override {
        CLocalDatabase(m_folder, m_port).Stop(60);  // never leave a server behind
        // The runner is static and outlives the test, and several runners capture locals of the
        // test body by reference, so it must not stay installed.
        CKarveloUIApp::SetLoginRunner(nullptr);
        ShellTest::TearDown();
    }
    int m_port = 0;
};

TEST_F(Startup, RestartsItsOwnServerBeforeTheLoginAndStopsItWhenTheFrameCloses) {
    // Never starts anything in this test; it just asks whether a server answers on the port, and
    // none may do so yet.
    CLocalDatabase probe(m_folder, m_port);
    ASSERT_FALSE(probe.Answers());
    bool answeredAtLogin = false;
    bool seeded = false;
    // Called from within InitInstance, so the flag shows whether the server was already up when
    // the login came.
    CKarveloUIApp::SetLoginRunner([&](CMainFrame&) {
        answeredAtLogin = probe.Answers();
        // The program's own server, as config.ini and install.ini name it:
        // a grade dictionary for the frame to load after the login.
        CMySQLOperation op;
        op.read_settings(m_folder + "/config.ini");
        CElement grades;
        grades.push_back(CGrade::New("高中一年級", "gaoyi"));
        // The dictionary is saved only if init_database returned 1. Saving it during the login
        // means the frame finds one entry when it loads its dictionaries afterwards.
        seeded = op.init_database() == 1 && op.save_lib(kElementGrade, grades) == 1;
        grades.clear_mem();
        return IDOK;
    });
    {
        // The inner block destroys the application before the last check, which then sees the
        // server's state after a complete shutdown.
        CKarveloUIApp app;
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(answeredAtLogin);
        EXPECT_TRUE(m_responder->Records().empty()) << m_responder->LastText();
        EXPECT_TRUE(QFile::exists(ToQString(CLocalDatabase::GetDataFolder() + "/data/mysql")));
        ASSERT_TRUE(seeded);
        ASSERT_EQ(app.GetMainFrame()->m_gradeDictionary.size(), 1);
        EXPECT_EQ(app.GetMainFrame()->m_gradeDictionary.item(0)->GetName(), "高中一年級");
        // A second start finds the server running, stops and starts it again.
        CLocalDatabase::Result again = app.GetLocalDatabase()->Restart(60);
        EXPECT_TRUE(again.ok) << again.detail;
        EXPECT_TRUE(probe.Answers());
        app.GetMainFrame()->close();
    }
    // The server may need time to end, so the port is polled for up to 30 seconds.
    EXPECT_TRUE(SpinUntil([&] { return !probe.Answers(); }, 30000));
}

TEST_F(Startup, CancelledLoginEndsTheStartAndStopsTheServer) {
    CLocalDatabase probe(m_folder, m_port);
    CKarveloUIApp::SetLoginRunner([](CMainFrame&) { return IDCANCEL; });
    CKarveloUIApp app;
    EXPECT_FALSE(app.InitInstance());
    // The frame object still exists after a cancelled login, but must not be left on screen.
    EXPECT_FALSE(app.GetMainFrame()->isVisible());
    EXPECT_TRUE(SpinUntil([&] { return !probe.Answers(); }, 30000));
}

TEST_F(Startup, AServerThatNeverAnswersIsReportedAndTheLoginStillFollows) {
    // A start script that starts nothing.
    QFile script(ToQString(JoinPath(m_folder, "mysql.sh")));
    // Truncate replaces the real script copied by SetUp. This one reports success, so the failure
    // can be noticed only by the server not answering.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("exit 0\n");
    script.close();
    bool loginShown = false;
    CKarveloUIApp::SetLoginRunner([&](CMainFrame&) {
        loginShown = true;
        return IDCANCEL;
    });
    CKarveloUIApp app;
    // Keeps the test short: the start gives up on the server after 2 seconds.
    app.SetDatabaseWaitSeconds(2);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(loginShown);
    // Exactly one message, an error box that names the configured port. InitInstance returns false
    // because the runner cancels, not because the server is missing.
    ASSERT_EQ(m_responder->Records().size(), 1u);
    const CString text = m_responder->LastText();
    EXPECT_NE(text.Find(CString(std::to_string(m_port))), -1) << text;
    EXPECT_EQ(m_responder->Records().back().type, MB_OK | MB_ICONERROR);
}

TEST_F(Startup, APortHeldByAnotherProgramIsReportedNotTakenForOurServer) {
    // Something else listens on the configured port, as the system's own
    // database service would.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nothing ever accepts, yet the system completes connections to a listening socket, so
    // connecting alone does not prove that a database is there.
    ASSERT_EQ(listen(fd, 4), 0);
    CLocalDatabase db(m_folder, m_port);
    CLocalDatabase::Result r = db.Restart(5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.script, "mysql.sh");
    // The message id sets this case apart from a server that merely failed to start.
    EXPECT_EQ(r.messageId, CLocalDatabase::kPortInUseMessage);
    EXPECT_NE(r.detail.Find("already in use"), -1) << r.detail;

    // The start says so in the operator's language, naming port and file.
    CKarveloUIApp::SetLoginRunner([](CMainFrame&) { return IDCANCEL; });
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SCOPED_TRACE(lang);
        SetUiLanguage(lang);
        // Cleared in each pass, so the count of one below belongs to this language alone.
        m_responder->Clear();
        CKarveloUIApp app;
        app.SetDatabaseWaitSeconds(5);
        EXPECT_FALSE(app.InitInstance());
        ASSERT_EQ(m_responder->Records().size(), 1u);
        CString want;
        // Builds the expected text from the same string resource with port and file filled in, so
        // the whole message is compared and not just a part.
        want.Format(LoadStringById(CLocalDatabase::kPortInUseMessage, lang).GetString(), m_port,
                    (m_folder + "/config.ini").GetString());
        EXPECT_EQ(m_responder->LastText(), want);
    }
    SetUiLanguage(kLangTraditional);
    close(fd);
}

TEST_F(Startup, NoCommandRunsDuringTheWaitAndClosingTheWindowThenEndsTheStart) {
    // A start script that takes its time: the window is up, the login not yet.
    QFile script(ToQString(JoinPath(m_folder, "mysql.sh")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The times are chosen to tell the causes apart: the script sleeps 30 seconds and the wait
    // allows 40, so a start that ends within 20 was ended by closing the window.
    script.write("sleep 30\n");
    script.close();
    bool loginShown = false;
    CKarveloUIApp::SetLoginRunner([&](CMainFrame&) {
        loginShown = true;
        return IDOK;
    });
    CKarveloUIApp app;
    app.SetDatabaseWaitSeconds(40);
    bool checked = false;
    // Fires while InitInstance is still waiting, which works only because that wait keeps
    // processing events. A failed ASSERT in here leaves just the lambda; the checked flag then
    // stays false and fails the test.
    QTimer::singleShot(800, [&] {
        CMainFrame* frame = app.GetMainFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isVisible());
        // Tries each command by two routes: triggering a disabled action does nothing, and
        // SendCommand must refuse by returning false.
        for (unsigned id : {32797u, 32800u, 32817u, 32802u, 57664u}) {
            EXPECT_FALSE(frame->Router().Action(id)->isEnabled()) << id;
            frame->Router().Action(id)->trigger();
            EXPECT_FALSE(frame->Router().SendCommand(id)) << id;
        }
        // A posted command arrives later through the event loop, so events run for 50 ms before
        // checking that it showed no message.
        AfxPostCommand(32797);
        SpinEvents(50);
        EXPECT_TRUE(m_responder->Records().empty()) << m_responder->LastText();
        checked = true;
        frame->close();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(checked);
    EXPECT_LT(clock.elapsed(), 20000);  // the wait ended with the window, not after the script
    EXPECT_FALSE(loginShown);
    EXPECT_FALSE(app.GetMainFrame()->isVisible());
    EXPECT_TRUE(m_responder->Records().empty()) << m_responder->LastText();
}

TEST_F(Startup, CommandsWorkOnceTheLoginSucceeded) {
    QFile script(ToQString(JoinPath(m_folder, "mysql.sh")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("exit 0\n");
    script.close();
    bool disabledAtLogin = false;
    CKarveloUIApp::SetLoginRunner([&](CMainFrame& frame) {
        // Commands must still be off while the login runs; the flag is checked after the start has
        // returned.
        disabledAtLogin = !frame.Router().CommandsEnabled();
        return IDOK;
    });
    CKarveloUIApp app;
    app.SetDatabaseWaitSeconds(1);
    ASSERT_TRUE(app.InitInstance());
    // Emptied so that the text checked further down can come only from the command sent there.
    m_responder->Clear();  // the server that never answered
    EXPECT_TRUE(disabledAtLogin);
    // Registered at start: the edit context menu and the product icon.
    EXPECT_EQ(GetContextMenuManager().GetMenuName(CContextMenuManager::kEditMenu), LoadStringById(306));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_TRUE(app.GetMainFrame()->Router().Action(32797)->isEnabled());
    EXPECT_TRUE(app.GetMainFrame()->Router().SendCommand(32797));
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61316));
    app.GetMainFrame()->close();
}

TEST_F(Startup, AFailingOrMissingStopScriptDoesNotBlockTheStart) {
    const CString stop = JoinPath(m_folder, "stopdatabase.sh");
    CLocalDatabase db(m_folder, m_port);
    // One pass with a stop script that exits with 1, one with no script at all. In both, Restart
    // must still end with a server that answers.
    for (bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "failing");
        QFile::remove(ToQString(stop));
        if (!missing) {
            QFile script(ToQString(stop));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("echo 'cannot stop' >&2; exit 1\n");
            script.close();
        }
        CLocalDatabase::Result r = db.Restart(60);
        EXPECT_TRUE(r.ok) << r.script << ": " << r.detail;
        EXPECT_TRUE(db.Answers());
    }
    // The real script again, so that the server is stopped after the test.
    QFile::remove(ToQString(stop));
    ASSERT_TRUE(QFile::copy(ToQString(JoinPath(GetModuleDirectory(), "stopdatabase.sh")), ToQString(stop)));
}

TEST_F(Startup, AFailingScriptIsReportedWithItsOutput) {
    QFile script(ToQString(JoinPath(m_folder, "mysql.sh")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Writes to the error stream and exits with 3; the result must name the script and carry that
    // text in its detail.
    script.write("echo 'no server here' >&2; exit 3\n");
    script.close();
    CLocalDatabase db(m_folder, m_port);
    CLocalDatabase::Result r = db.Restart(5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.script, "mysql.sh");
    EXPECT_NE(r.detail.Find("no server here"), -1);
}

}  // namespace
