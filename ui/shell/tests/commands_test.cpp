/*
 * Sends command ids through the main frame's router and judges each by what it leaves behind: the
 * texts the responder recorded, the MDI subwindows, and the kind of the last opened child frame.
 * The tests set the frame's state directly, through m_recognitionIdle, m_recognitionWindowOpen,
 * m_uploadDone and the exam list. Windows and flags carry over from step to step within a test, so
 * flags are put back and the responder is cleared before a new check. HeadCount adds a database of
 * its own for command 32916, whose outcome depends on student rows.
 */
#include <QMdiSubWindow>
#include <cstdlib>

#include "ShellFixture.h"
#include "afx/profile.h"
#include "afx/protect.h"
#include "afx/testing/ServiceCheck.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/ViewFactory.h"

namespace {

// Counts hidden subwindows as well, because subWindowList() does not filter them.
int SubWindows(CMainFrame& f) {
    return static_cast<int>(f.GetMdiArea()->subWindowList().size());
}

// Commands that need a current exam, and those refused while recognition runs.
const unsigned kNeedExam[] = {32819, 32911, 32916, 32917, 32919, 32920,
                              32813, 32808, 32810, 32872, 32876, 32914, kCmdBatchScanning};
// Holds the ids of kNeedExam except 32914, which the first test below checks by itself once
// recognition is idle again.
const unsigned kNeedIdle[] = {32979, 32802, 32817, 32811, 32819, 32911, 32916, 32917, 32919,
                              32920, 32813, 32803, 32808, 32810, 32872, 32876, 32800, kCmdBatchScanning};

// Runs one frame through three states: no exam, an exam with recognition running, and an exam with
// recognition idle. A refusal must leave one message and no window.
TEST_F(ShellTest, GuardedCommandsShowTheirStringAndOpenNothing) {
    CMainFrame& f = Frame();
    for (unsigned id : kNeedExam) {
        SCOPED_TRACE(id);
        m_responder->Clear();
        EXPECT_TRUE(f.Router().SendCommand(id));
        // Exactly one record: a second message would mean that the command went on past its guard.
        ASSERT_EQ(m_responder->Records().size(), 1u);
        EXPECT_EQ(m_responder->LastText(), Text(174));
        EXPECT_EQ(SubWindows(f), 0);
    }
    // 32811 passes its own guard but has no exam to open a screen for.
    m_responder->Clear();
    f.Router().SendCommand(32811);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(174)});

    // The exam has to exist before the next loop. Ids such as 32819 are in both lists, and without
    // an exam string 174 could hide the idle guard's string 297.
    AddCurrentExam();
    f.m_recognitionIdle = 0;
    for (unsigned id : kNeedIdle) {
        SCOPED_TRACE(id);
        m_responder->Clear();
        f.Router().SendCommand(id);
        // Comparing the whole list checks the text and the number of messages at once.
        EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(297)});
        EXPECT_EQ(SubWindows(f), 0);
    }
    // Idle again, so that only the exam and its subject can decide what 32914 does.
    f.m_recognitionIdle = 1;

    // 32914 checks the exam, then its current subject.
    m_responder->Clear();
    // The exam from AddCurrentExam() has no subject yet, so the command gets past string 174 and
    // stops at 175.
    f.Router().SendCommand(32914);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(175)});
    f.m_currentExam->push_back(CCourse::New("數學", "shuxue", "綜合", "zh"));
    // The course just added is the exam's first, so index 0 selects it.
    f.m_currentExam->SetCurrentCourseNum(0);
    m_responder->Clear();
    f.Router().SendCommand(32914);
    EXPECT_TRUE(m_responder->Records().empty());
}

TEST_F(ShellTest, WorkScreenCommandsOpenTheirKindAndTheEmptyOnesDoNothing) {
    CMainFrame& f = Frame();
    AddCurrentExam();
    const struct {
        unsigned id;
        int kind;
        int title;
    } kScreens[] = {{32811, 702, 61319}, {32911, 703, 61333}, {32917, 708, 61337},
                    {32919, 705, 61338}, {32920, 706, 61339}, {32813, 707, 61320}};
    // Windows of earlier rows are not closed here, so the newest is taken from the document
    // instead of being counted. The row {32811, 702, 61319} must give kind 702 and a title of exam
    // name, " : " and string 61319.
    for (const auto& s : kScreens) {
        SCOPED_TRACE(s.id);
        ASSERT_TRUE(f.Router().SendCommand(s.id));
        CChildFrame* child = Doc().GetLastOpenedFrame();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetViewKind(), s.kind);
        EXPECT_EQ(child->windowTitle(), ToQString("期中考試 : " + Text(s.title)));
    }
    EXPECT_TRUE(m_responder->Records().empty());

    // No second recognition window: the open one comes forward.
    f.m_recognitionWindowOpen = 1;
    // The rows above left several screens open, so the recognition window is picked out by its
    // kind, 703.
    CChildFrame* recognition = nullptr;
    for (QMdiSubWindow* w : f.GetMdiArea()->subWindowList())
        if (auto* c = qobject_cast<CChildFrame*>(w); c && c->GetViewKind() == 703)
            recognition = c;
    ASSERT_NE(recognition, nullptr);
    // 32813 was opened last, so another window is in front. Were the recognition window already
    // active, the activation check below would prove nothing.
    ASSERT_NE(f.GetActiveChild(), recognition);
    int before = SubWindows(f);
    f.Router().SendCommand(32911);
    EXPECT_TRUE(m_responder->Records().empty());
    EXPECT_EQ(f.GetActiveChild(), recognition);
    EXPECT_EQ(SubWindows(f), before);
    // Its window gone but the flag still set: the command says why.
    recognition->close();
    // SpinEvents() also delivers deferred deletes, so a window deleted on closing has left the
    // list before it is counted. The recognition pointer is not used after this.
    SpinEvents(20);
    before = SubWindows(f);
    f.Router().SendCommand(32911);
    EXPECT_EQ(m_responder->LastText(), Text(39429));
    // The literal pins the wording itself; the comparison by id alone would still pass if the
    // string table changed.
    EXPECT_EQ(m_responder->LastText(), "錄入識別窗口已打開！");
    EXPECT_EQ(m_responder->Records().back().type, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(SubWindows(f), before);
    f.m_recognitionWindowOpen = 0;

    m_responder->Clear();
    // The router accepts these ids and returns true, yet they show no message and open no window.
    for (unsigned id : {32816u, 32894u, 32895u, 32897u, 32898u, 32905u, 32915u, 32922u, 1338u})
        EXPECT_TRUE(f.Router().SendCommand(id));
    EXPECT_TRUE(m_responder->Records().empty());
    EXPECT_EQ(SubWindows(f), before);

    // With these screens the document answers 32797 with string 61316; a later test lets a view
    // take the same id first.
    f.Router().SendCommand(32797);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(61316)});

    // The title drops the screen's part: "期中考試 : ..." becomes the bare exam name.
    Doc().UpdateActiveFrameTitle();
    EXPECT_EQ(f.GetActiveChild()->windowTitle(), QString::fromUtf8("期中考試"));
}

// The exam commands free or replace the exam and subject nodes that work
// screens point to: the screens close first, by their own rules.
TEST_F(ShellTest, CommandsThatReplaceTheListsCloseTheWorkScreensFirst) {
    CMainFrame& f = Frame();
    AddCurrentExam();
    // Each turn opens both screens again, since the previous id closed them. The count of 2 also
    // shows that none was left over.
    for (unsigned id : {32979u, 32817u, 32819u, 32808u}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(f.Router().SendCommand(32919));
        ASSERT_TRUE(f.Router().SendCommand(32920));
        ASSERT_EQ(SubWindows(f), 2);
        m_responder->Clear();
        f.Router().SendCommand(id);
        EXPECT_EQ(SubWindows(f), 0);
        // The document must forget the closed frame too, or it would hand out a pointer to a
        // closed window.
        EXPECT_EQ(Doc().GetLastOpenedFrame(), nullptr);
        // Then the command itself ran: this build's shell alone has no screen for it.
        EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(39144)});
    }

    // A screen that may not close keeps the command from running at all.
    ASSERT_TRUE(f.Router().SendCommand(32911));
    // With the upload unfinished the recognition screen refuses to close. String 289 in place of
    // 39144 shows that the command itself never ran.
    f.m_uploadDone = 0;
    m_responder->Clear();
    f.Router().SendCommand(32817);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(289)});
    EXPECT_EQ(SubWindows(f), 1);
    f.m_uploadDone = 1;
}

TEST_F(ShellTest, ActiveViewSeesCommandsBeforeTheDocumentAndPostedCommandsWait) {
    // Reports the class name of the view it stands in for, so the name alone cannot tell them
    // apart; the dynamic_cast below does.
    struct CFindCharFormViewTest : CView {
        int handled = 0;
        CFindCharFormViewTest(CKarveloUIDoc* d, QWidget* p) : CView(d, p) {
            MapCommand(32797, [this] { ++handled; });
        }
        const char* GetRuntimeClassName() const override { return "CFindCharFormView"; }
    };
    RegisterViewClass("CFindCharFormView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CFindCharFormViewTest(d, p); });
    CMainFrame& f = Frame();
    AddCurrentExam();
    ASSERT_TRUE(Doc().OpenChildView(705, "q"));
    ASSERT_NE(f.GetActiveView(), nullptr);
    ASSERT_STREQ(f.GetActiveView()->GetRuntimeClassName(), "CFindCharFormView");
    auto* view = dynamic_cast<CFindCharFormViewTest*>(f.GetActiveView());
    // Clears the factory once the view exists and before the next assertion can leave the test, so
    // that the window opened by 32919 below does not get the test's view.
    RegisterViewClass("CFindCharFormView", nullptr);
    ASSERT_NE(view, nullptr);
    AfxPostCommand(32797);
    // AfxPostCommand() only queues, so the count stays 0 until SpinUntil() runs the event loop.
    EXPECT_EQ(view->handled, 0);  // queued
    ASSERT_TRUE(SpinUntil([&] { return view->handled == 1; }, 2000));
    EXPECT_TRUE(m_responder->Records().empty());  // the document never saw it
    AfxPostCommand(32919);                        // unknown to the view: the document opens a screen
    ASSERT_TRUE(SpinUntil(
        [&] {
            // The first window has kind 705 as well, so the kind is not enough: the frame must
            // also differ from the one that holds the test's view.
            return Doc().GetLastOpenedFrame()->GetViewKind() == 705 &&
                   Doc().GetLastOpenedFrame() != view->parentWidget();
        },
        2000));
}

TEST_F(ShellTest, ExitAsksAndClosesTheMainWindowOnlyOnYes) {
    CMainFrame& f = Frame();
    int stops = 0;
    f.SetCloseHook([&] { ++stops; });
    // The answer is queued before the command, because the question is asked and answered inside
    // SendCommand().
    m_responder->QueueAnswer(IDNO);
    f.Router().SendCommand(32802);
    EXPECT_EQ(m_responder->LastText(), Text(61318));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(stops, 0);
    m_responder->QueueAnswer(IDYES);
    f.Router().SendCommand(32802);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(stops, 1);  // the database is stopped on the way out
}

TEST_F(ShellTest, PluggedHandlersRunAfterTheGuards) {
    CMainFrame& f = Frame();
    int runs = 0;
    // The handler is set while there is no exam: the first send must stop at string 174 with runs
    // at 0, the second must bring it to 1.
    Doc().SetCommandHandler(32819, [&] { ++runs; });
    f.Router().SendCommand(32819);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(m_responder->LastText(), Text(174));
    AddCurrentExam();
    f.Router().SendCommand(32819);
    EXPECT_EQ(runs, 1);
    // A command whose screen is not in the build answers the click.
    EXPECT_FALSE(Doc().HasCommandHandler(32817));
    f.Router().SendCommand(32817);
    EXPECT_EQ(m_responder->LastText(), Text(39144));
}

// Gives each test a database with a small stu_info table, and a config.ini that points at the test
// server.
class HeadCount : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (!karvelo_test::HaveTestDatabase())
            KARVELO_SERVICE_MISSING("no test database");
        const CString ini = m_folder + "/config.ini";
        CString stored;
        // config.ini gets the password in the form ProtectSecret() returns, not as plain text.
        ASSERT_TRUE(ProtectSecret(std::getenv("KARVELO_TEST_DB_PASSWORD"), stored));
        // Written before a test calls Frame(), so the settings are on disk when the frame is
        // built.
        WritePrivateProfileString("data_base", "server_name", std::getenv("KARVELO_TEST_DB_HOST"), ini);
        WritePrivateProfileString("data_base", "user_name", std::getenv("KARVELO_TEST_DB_USER"), ini);
        WritePrivateProfileString("data_base", "passwd", stored, ini);
        WritePrivateProfileString("data_base", "port", std::getenv("KARVELO_TEST_DB_PORT"), ini);
        WritePrivateProfileString("data_base", "character_set", "utf8mb4", ini);
        // No "_": an exam code cannot hold its row's separator.
        m_db = karvelo_test::UniqueDatabaseName("headcount");
        m_db.Remove('_');
        ASSERT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + m_db.str() + "`"));
        ASSERT_TRUE(karvelo_test::RunSql(
            "CREATE TABLE stu_info (stu_name varchar(50), stu_center_no varchar(20))", m_db.str()));
    }
    void TearDown() override {
        // The name is still empty when SetUp ended before choosing one, and then there is nothing
        // to drop. IF EXISTS covers a database that was named but not created.
        if (!m_db.IsEmpty())
            karvelo_test::RunSql("DROP DATABASE IF EXISTS `" + m_db.str() + "`");
        ShellTest::TearDown();
    }
    CString m_db;
};

TEST_F(HeadCount, OpensTheScreenWhenEveryStudentHasACentreElseAsksToDefineThem) {
    CMainFrame& f = Frame();
    CExamination* exam = AddCurrentExam();
    // The exam's other name is the database the command queries, so changing it later redirects
    // the same exam.
    ASSERT_TRUE(exam->SetOtherName(m_db));
    ASSERT_TRUE(karvelo_test::RunSql("INSERT INTO stu_info VALUES ('甲', '01'), ('乙', '02')", m_db.str()));
    f.Router().SendCommand(32916);
    EXPECT_TRUE(m_responder->Records().empty()) << m_responder->LastText();
    ASSERT_NE(Doc().GetLastOpenedFrame(), nullptr);
    EXPECT_EQ(Doc().GetLastOpenedFrame()->GetViewKind(), 704);

    // One student with an empty centre among three is enough to turn the screen into a question.
    ASSERT_TRUE(karvelo_test::RunSql("INSERT INTO stu_info VALUES ('丙', '')", m_db.str()));
    m_responder->QueueAnswer(IDYES);
    f.Router().SendCommand(32916);
    EXPECT_EQ(m_responder->LastText(), Text(61334));
    // Yes posts the admission-number definition.
    ASSERT_TRUE(SpinUntil([&] { return Doc().GetLastOpenedFrame()->GetViewKind() == 707; }, 2000));

    // A database that does not exist must give the error string 105, not the question about
    // missing centres.
    ASSERT_TRUE(exam->SetOtherName("nosuchexamdb"));
    m_responder->Clear();
    f.Router().SendCommand(32916);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(105)});
}

}  // namespace
