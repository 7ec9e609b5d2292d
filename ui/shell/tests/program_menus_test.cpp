// The whole program's main window, with every screen plugged in as the
// program plugs them: each work screen and dialog is reached from its item
// in the menu bar, clicked as a user clicks, and keeps its guards.
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QTest>
#include <functional>
#include <typeinfo>

#include "ShellFixture.h"
#include "database/testing/TestDatabase.h"
#include "qtafx/testing/ModalScript.h"
#include "qtafx/testing/Screenshot.h"
#include "ui/project/CourseLibDlg.h"
#include "ui/project/CreateExamCutPathDlg.h"
#include "ui/project/CreateExamSelectCourseDlg.h"
#include "ui/project/GradeLibDlg.h"
#include "ui/project/students/CreateExamStudentInfoDlg.h"
#include "ui/results/keys/ModifyAnswerDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/View.h"
#include "ui/shell/ViewFactory.h"
#include "ui/shell/program/ProgramInstall.h"

namespace {

using karvelo_test::ModalScript;

// Turns a dialog class into a check that fits MenuCase::dialog. A class derived from T passes too.
template <class T>
bool IsA(CDialog& d) {
    return dynamic_cast<T*>(&d) != nullptr;
}

// Each case sets either `dialog` or `viewKind`. The tests branch on whether `dialog` is empty, so
// a screen passes nullptr there and a dialog leaves the kind at 0.
struct MenuCase {
    unsigned command;
    const char* menu;                       // objectName of the menu bar's menu
    std::function<bool(CDialog&)> dialog;   // the modal dialog it opens, or
    int viewKind;                           // the work screen it opens
    bool needsExam;                         // guard E
};

// Only the two dictionaries, 32796 and 32798, open without a current exam.
const MenuCase kCases[] = {
    {32808, "menuProject", IsA<CCreateExamSelectCourseDlg>, 0, true},
    {32810, "menuProject", IsA<CCreateExamStudentInfoDlg>, 0, true},
    {32872, "menuProject", IsA<CCreateExamCutPathDlg>, 0, true},
    {32813, "menuProject", nullptr, kViewAdmissionDefinition, true},
    {32796, "menuProject", IsA<CCourseLibDlg>, 0, false},
    {32798, "menuProject", IsA<CGradeLibDlg>, 0, false},
    {kCmdBatchScanning, "menuRecognition", nullptr, kViewScannerRecognition, true},
    {32876, "menuQuery", IsA<CModifyAnswerDlg>, 0, true},
    {32920, "menuQuery", nullptr, kViewScores, true},
};

class ProgramMenus : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Under ./test.sh the server is there; without it the test fails.
        ASSERT_TRUE(karvelo_test::HaveTestDatabase()) << "no test database server";
        ASSERT_TRUE(WriteDatabaseSettings(m_folder + "/config.ini", TestServerSettings()));
        // AddExam uses this name as the exam's alias, so the database is created under the same
        // name.
        m_alias = karvelo_test::UniqueDatabaseName("menus");
        ASSERT_TRUE(karvelo_test::RunSql("create database `" + m_alias.str() + "`"));
        // SetUp runs for each test, but the commands are installed once per process.
        static bool installed = false;
        if (!installed) {
            InstallProgramCommands();
            installed = true;
        }
    }
    void TearDown() override {
        // The window goes first, so that no screen is left open on the database when it is
        // dropped.
        m_frame.reset();
        // GoogleTest calls TearDown even when an assertion in SetUp has failed, and the name is
        // still empty if that happened before it was chosen.
        if (!m_alias.IsEmpty())
            karvelo_test::RunSql("drop database if exists `" + m_alias.str() + "`");
        ShellTest::TearDown();
    }

    // The main window as the program builds it after the login.
    CMainFrame& Program() {
        CMainFrame& f = Frame();
        // The flag belongs to the current window. A test that resets m_frame must also set it to
        // false, or the new window stays without its screens.
        if (!m_plugged) {
            CKarveloUIApp::ApplyDocumentPlugs(f);
            InstallProgramScreens(f);
            m_plugged = true;
        }
        return f;
    }

    // Keeps three things in step: the exam is in the list, marked as current and pointed to by
    // m_currentExam.
    CExamination* AddExam() {
        CExamination* exam = CExamination::New("期中考試", m_alias, "高中一年級");
        exam->SetCutPath(m_folder + "/cut", 0);
        Frame().m_examList.push_back(exam);
        exam->SetIsCurrent(1);
        Frame().m_currentExam = exam;
        return exam;
    }

    // Opens the menu from the menu bar and clicks the command's item.
    void ClickMenuItem(const char* menuName, unsigned command) {
        CMainFrame& f = Program();
        QMenu* menu = f.menuBar()->findChild<QMenu*>(menuName);
        ASSERT_NE(menu, nullptr) << menuName;
        QAction* item = f.Router().Action(command);
        // The menu must hold the router's own action and not a second one with the same text.
        ASSERT_TRUE(menu->actions().contains(item)) << command << " is not in " << menuName;
        // The string with the command's number holds the item's text up to the first line break;
        // the rest is cut off.
        const QString prompt = ToQString(LoadStringById(static_cast<int>(command))).section('\n', 0, 0);
        EXPECT_FALSE(prompt.isEmpty()) << command;
        EXPECT_EQ(item->text(), prompt) << command;
        QTest::mouseClick(f.menuBar(), Qt::LeftButton, Qt::NoModifier,
                          f.menuBar()->actionGeometry(menu->menuAction()).center());
        // The second click aims at a position inside the menu, so the menu has to be on screen
        // first.
        ASSERT_TRUE(SpinUntil([&] { return menu->isVisible(); }, 5000)) << menuName;
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
        SpinEvents(20);
    }

    // Returns the first open child window of this kind, or null when there is none.
    CChildFrame* OpenFrame(int viewKind) {
        for (QMdiSubWindow* w : Frame().GetMdiArea()->subWindowList())
            if (auto* child = qobject_cast<CChildFrame*>(w); child && child->GetViewKind() == viewKind)
                return child;
        return nullptr;
    }

    CString m_alias;
    bool m_plugged = false;
};

TEST_F(ProgramMenus, EveryScreenIsReachedFromItsMenuItem) {
    Program();
    AddExam();
    for (const MenuCase& c : kCases) {
        SCOPED_TRACE(c.command);
        m_responder->Clear();
        if (c.dialog) {
            bool matched = false;
            ModalScript script;
            // Must be in place before the click: a modal dialog runs inside that click, which
            // returns only after the script has ended the dialog.
            script.Then([&](CDialog& d) {
                matched = c.dialog(d);
                d.EndDialog(IDCANCEL);
            });
            ClickMenuItem(c.menu, c.command);
            SpinUntil([&] { return script.Done(); }, 5000);
            EXPECT_TRUE(script.Done()) << "no dialog opened";
            EXPECT_TRUE(matched) << "another dialog opened";
            // A screen may say what the exam still lacks (no subjects yet);
            // it opens all the same.
        } else {
            ClickMenuItem(c.menu, c.command);
            CChildFrame* frame = OpenFrame(c.viewKind);
            ASSERT_NE(frame, nullptr) << "screen " << c.viewKind << " not opened";
            EXPECT_EQ(Frame().GetMdiArea()->activeSubWindow(), frame);
            // Without this check a frame with no views would pass the loop below untested.
            ASSERT_FALSE(frame->GetViews().empty());
            for (CView* view : frame->GetViews())
                EXPECT_FALSE(IsPlaceholderView(view)) << view->GetRuntimeClassName() << " is not built in";
            // Closed so that the next case starts without this screen.
            frame->close();
            SpinEvents(20);
        }
    }
}

TEST_F(ProgramMenus, ItemsKeepTheirCommandsGuards) {
    Program();  // no current exam
    for (const MenuCase& c : kCases) {
        SCOPED_TRACE(c.command);
        m_responder->Clear();
        ModalScript script;
        // Closes the dictionaries' dialogs. It also keeps the test from hanging if a guarded
        // command opens its dialog after all, which the check on Shown() then reports.
        script.Then([](CDialog& d) { d.EndDialog(IDCANCEL); });
        ClickMenuItem(c.menu, c.command);
        SpinEvents(50);
        if (c.needsExam) {
            // Comparing the whole list demands exactly one message, with this text.
            EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(174)});
            EXPECT_TRUE(script.Shown().empty());
            // Dialog cases carry kind 0, which a real frame can have, so they look for -1 instead.
            // For 32808 that is -1, for 32920 it is kViewScores.
            EXPECT_EQ(OpenFrame(c.viewKind ? c.viewKind : -1), nullptr);
        } else {
            EXPECT_EQ(script.Shown().size(), 1u);
        }
    }
    // A running recognition refuses them all (the dictionaries excepted).
    AddExam();
    // An exam is current by now, so the refusal can only come from the running recognition.
    Program().m_recognitionIdle = 0;
    for (const MenuCase& c : kCases) {
        if (!c.needsExam)
            continue;
        SCOPED_TRACE(c.command);
        m_responder->Clear();
        ClickMenuItem(c.menu, c.command);
        EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(297)});
    }
    // The window is made idle again before TearDown destroys it.
    Program().m_recognitionIdle = 1;
}

TEST_F(ProgramMenus, MenusInEachLanguage) {
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        m_frame.reset();
        // The rebuilt window has no screens yet, so Program() has to plug them in again.
        m_plugged = false;
        CMainFrame& f = Program();
        for (const char* name : {"menuProject", "menuRecognition", "menuQuery"}) {
            // Looked up by object name, because the visible title changes with the language.
            QMenu* menu = f.menuBar()->findChild<QMenu*>(name);
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions()) {
                if (!a->isSeparator()) {
                    EXPECT_FALSE(a->text().isEmpty()) << name;
                }
            }
            // Saves one picture per menu and language, nine in all, with the language number at
            // the end of the file name.
            karvelo_test::SaveCaptioned(*menu, QString("%1/%2-%3.png")
                                                   .arg(KARVELO_SCREENSHOT_DIR, QString(name))
                                                   .arg(lang));
        }
    }
    // The language would otherwise carry over into the tests that run later.
    SetUiLanguage(kLangTraditional);
}

}  // namespace
