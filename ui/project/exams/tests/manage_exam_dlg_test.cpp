// The exam management (command 32817) driven as a user would, against the
// loopback platform and the test server.
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include "ExamScreenFixture.h"
#include "qtafx/testing/Screenshot.h"
#include "ui/project/CreateExamInfoDlg.h"

using namespace exam_test;
using namespace project_test;
using karvelo_test::QueryRows;

namespace {

// Two exams stand ready for each test: m_first is current, both by its mark and as the frame's
// current exam, and m_second is not. m_alias is a copy of the second exam's database name, so a
// test can still query by it after the run has changed the exam list.
class ManageExam : public ExamScreenTest {
protected:
    void SetUp() override {
        ExamScreenTest::SetUp();
        // A skip in the base SetUp returns from that function alone; without this check the exams
        // would be added to a fixture that was never fully set up.
        if (IsSkipped())
            return;
        m_first = AddExam("一模");
        m_first->SetIsCurrent(1);
        Frame().m_currentExam = m_first;
        m_second = AddExam("二模");
        m_alias = m_second->GetOtherName();
    }
    // The cast is to a reference, so a script step that meets some other dialog throws
    // std::bad_cast at once instead of using a null pointer.
    static CManageExamDlg& Dlg(CDialog& d) { return dynamic_cast<CManageExamDlg&>(d); }

    CExamination* m_first = nullptr;
    CExamination* m_second = nullptr;
};

// Runs the whole way from the button to the databases: one paper with a template archive and 237
// students are put on the platform, then the second exam is made current. Afterwards the mark must
// have moved, and the students, the template path and the exam list must be stored.
TEST_F(ManageExam, SetCurrentBringsThePlatformsExamAndMarksOnlyIt) {
    Json::Value papers(Json::arrayValue);
    papers.append(Paper("數學", "理科", "7001", PutTemplateArchive("sx.zip", {"甲卷"})));
    PutPapers(papers);
    PutStudents(237, "S");
    ModalScript script;
    script.Then([](CDialog& d) {
        EXPECT_EQ(d.GetTemplateId(), 317);
        EXPECT_FALSE(d.GetDlgItem(1047)->isEnabled());
        EXPECT_EQ(Column(Dlg(d).Grid(), 1), (std::vector<CString>{"一模", "二模"}));
        // Row numbers here count from 0 without the header, so 1 is the second exam, 二模. The
        // button is checked on both sides of this line because it follows the selection.
        SelectRows(Dlg(d).Grid(), {1});
        EXPECT_TRUE(d.GetDlgItem(1047)->isEnabled());
        Click(d, 1047);
    });
    Run(32817, script);
    CMainFrame& f = Frame();
    // Asserted rather than expected: the lines below dereference the current exam and item 0.
    ASSERT_EQ(f.m_examList.size(), 2);
    ASSERT_NE(f.m_currentExam, nullptr);
    EXPECT_EQ(f.m_currentExam->GetOtherName(), m_alias);
    EXPECT_EQ(dynamic_cast<CExamination*>(f.m_examList.item(0))->GetIsCurrent(), 0);
    // The student question was asked once and answered yes.
    EXPECT_EQ(Texts(), std::vector<CString>{SyncText(kMsgAskSyncStudents)});
    EXPECT_EQ(Count(m_alias, "stu_info"), 237);
    const auto paths = QueryRows("SELECT course_path FROM course_info", m_alias.str());
    ASSERT_EQ(paths.size(), 1u);
    // Compares just the tail of the path, since what comes before the exam's folder depends on
    // where the test runs.
    EXPECT_NE(paths[0][0].find(m_alias.str() + "/數學_理科/tpl/paper/info.xml"), std::string::npos);
    // The current exam has its subjects from its database; the list is saved.
    EXPECT_EQ(f.m_currentExam->size(), 1);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM exam_info", m_libs.str())[0][0], "2");
}

// The papers request for the second exam is set up with status 500, so the sync behind the button
// fails. The dialog must then stay open with the current mark where it was, and the frame must
// keep its exam.
TEST_F(ManageExam, AFailedSyncKeepsTheDialogAndTheMarks) {
    PutPapers(Json::Value(Json::arrayValue));
    PutData("papers/" + Alias() + ".status", "500");
    ModalScript script;
    script.Then([this](CDialog& d) {
        SelectRows(Dlg(d).Grid(), {1});
        Click(d, 1047);
        // An end code of 0 means the dialog has not been ended; a successful change would have
        // closed it.
        EXPECT_EQ(d.GetEndCode(), 0);
        EXPECT_EQ(m_first->GetIsCurrent(), 1);
        EXPECT_EQ(m_second->GetIsCurrent(), 0);
        // Two rows selected: nothing happens and nothing stays selected.
        m_responder->Clear();
        SelectRows(Dlg(d).Grid(), {0, 1});
        Click(d, 1047);
        EXPECT_TRUE(Dlg(d).m_selectedRows.empty());
        EXPECT_TRUE(Texts().empty());
        // Cancel ends the modal loop; without it the command below would not return.
        Click(d, 2);
    });
    m_responder->Clear();
    Frame().Router().SendCommand(32817);
    // The expectations inside a step count for nothing if the dialog never opened, so the script
    // must also report that it was played.
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(Frame().m_currentExam, m_first);
}

// Stores three students first, then lets a platform without a last page feed new ones until the
// operator cancels. The count must still be three afterwards, which shows that pages already
// fetched do not replace stored students.
TEST_F(ManageExam, TheSyncRunsBesideTheWindowAndCancelKeepsTheStoredStudents) {
    PutPapers(Json::Value(Json::arrayValue));
    PutStudents(3, "OLD");
    {
        CSyncSettings settings;
        settings.apiBase = CString(m_url + "/exam");
        settings.serverBaseUrl = CString(m_url);
        settings.operatorName = Frame().m_operatorName;
        settings.programFolder = CString(m_dir.path().toStdString());
        settings.database = m_database;
        CExamSync sync(settings, [](const CString&) {});
        // The callback answers yes to the student question, so this direct sync writes the three
        // students without any dialog.
        ASSERT_TRUE(sync.Synchronise(m_alias, [] { return true; }));
    }
    ASSERT_EQ(Count(m_alias, "stu_info"), 3);
    // A platform that never sends the last page.
    Json::Value data;
    data["page_size"] = 5;
    data["endless"] = "fresh";
    data["students"] = Students(5, "E", false);
    PutData("students/" + Alias() + ".json", JsonText(data));

    // The rounds share one exam database, so each later round also starts from what the cancelled
    // one before it left behind.
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SCOPED_TRACE(lang);
        SetUiLanguage(lang);
        int timerTicks = 0;
        bool cancelled = false;
        // While the pages come, the window's own timer still runs; at page 3
        // or later (a busy machine may show page 3 between two polls) the
        // operator cancels.
        QSet<QString> laterPages;
        // The labels are compared as whole texts, so the set is built after the language switch
        // and holds pages 3 to 1999 in the language of this round.
        for (int page = 3; page < 2000; ++page)
            laterPages.insert(ToQString(SyncText(kMsgProgressStudents, CString(std::to_string(page)))));
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            ++timerTicks;
            // The poll starts before any dialog is open, so the active modal window may be missing
            // or may be the management dialog itself; the object name picks out the progress
            // window.
            auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!window || window->objectName() != "syncProgress" || cancelled)
                return;
            const auto* step = window->findChild<QLabel*>("syncStep");
            if (step && laterPages.contains(step->text())) {
                karvelo_test::SaveCaptioned(
                    *window, QString("%1/exams-sync-progress-%2.png").arg(KARVELO_SCREENSHOT_DIR).arg(lang));
                // Set before the click, because click() runs its handlers at once and an event
                // loop started there could fire this timer again.
                cancelled = true;
                window->findChild<QPushButton*>("syncCancel")->click();
            }
        });
        poll.start();
        ModalScript script;
        script.Then([this](CDialog& d) {
            SelectRows(Dlg(d).Grid(), {1});
            Click(d, 1047);
            EXPECT_EQ(d.GetEndCode(), 0);  // the dialog stays open
            Click(d, 2);
        });
        m_responder->Clear();
        Frame().Router().SendCommand(32817);
        poll.stop();
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(cancelled);
        // Had the sync blocked the window's thread, the 20 ms timer could not have ticked while
        // the pages came in.
        EXPECT_GT(timerTicks, 3);
        EXPECT_EQ(Texts(), (std::vector<CString>{SyncText(kMsgAskSyncStudents), SyncText(kMsgSyncCancelled),
                                                 SyncText(kMsgStudentsKept)}));
        EXPECT_EQ(Count(m_alias, "stu_info"), 3);
        EXPECT_EQ(m_first->GetIsCurrent(), 1);
        EXPECT_EQ(Frame().m_currentExam, m_first);
    }
    // The language outlives this test, so it is put back for the tests that follow.
    SetUiLanguage(kLangTraditional);
}

// Changes the first exam, refreshes, deletes the second and confirms with OK. The refresh comes
// between the change and the OK, so the test fails if a pending change is tied to a row or lost
// when the list is rebuilt.
TEST_F(ManageExam, ModifyRefreshAndDeleteDropOnlyTheChosenExam) {
    // A plan that the refresh turns into a third exam.
    const CString planned = NewAlias();
    PutData("plans/" + Frame().m_operatorName.str() + ".json",
            "{\"codeid\":\"0001\",\"plans\":[{\"grade\":\"高三\",\"typeid\":\"" + planned.str() +
                "\",\"typename\":\"三模\",\"examdate\":\"2024-06-01\"}]}");
    // Copied before the run, because the exam objects may not outlive the refresh and the
    // deletion.
    const CString first = m_first->GetOtherName(), second = m_second->GetOtherName();
    ModalScript script;
    script
        .Then([this, second](CDialog& d) {
            auto& dlg = Dlg(d);
            SelectRows(dlg.Grid(), {0});
            // This click returns after the exam page has closed: the second step runs nested
            // inside it, so the next line already sees the new name.
            Click(d, 1043);  // the next step plays the exam page
            EXPECT_EQ(Column(dlg.Grid(), 1), (std::vector<CString>{"一模（改）", "二模"}));
            Click(d, 1688);
            // The refreshed list has the plan's exam; the pending change
            // still belongs to its own exam.
            EXPECT_EQ(Column(dlg.Grid(), 1), (std::vector<CString>{"一模（改）", "二模", "三模"}));
            // Drops earlier messages, so the size check below counts the delete question alone.
            m_responder->Clear();
            SelectRows(dlg.Grid(), {1});
            Click(d, 1042);
            ASSERT_EQ(Texts().size(), 1u);
            EXPECT_GE(Texts()[0].Find(second), 0) << Texts()[0].str();
            EXPECT_EQ(Column(dlg.Grid(), 1), (std::vector<CString>{"一模（改）", "三模"}));
            Click(d, 1);
        })
        .Then([](CDialog& d) {
            EXPECT_EQ(d.GetTemplateId(), 313);
            // The exam's own grade (not in the dictionary) under the change title.
            EXPECT_EQ(d.windowTitle(), ProjectText(39994));
            EXPECT_EQ(d.GetDlgItem<QComboBox>(1018)->currentText(), QString::fromUtf8("高三"));
            Type(d, 1016, "一模（改）");
            Click(d, 1);
        });
    Run(32817, script);
    EXPECT_FALSE(Exists(second));
    EXPECT_TRUE(Exists(first));
    EXPECT_TRUE(Exists(planned));
    CMainFrame& f = Frame();
    ASSERT_EQ(f.m_examList.size(), 2);
    EXPECT_EQ(f.m_examList.item(0)->GetName(), "一模（改）");
    EXPECT_EQ(dynamic_cast<CExamination*>(f.m_examList.item(0))->GetGrade(), "高三");
    EXPECT_EQ(f.m_examList.item(1)->GetOtherName(), planned);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM exam_info", m_libs.str())[0][0], "2");
}

// Two selected rows lead to a single question, and answering No must leave the journal empty and
// both exam databases in place.
TEST_F(ManageExam, DeletingNothingAsksNothingAndDecliningRecordsNothing) {
    ModalScript script;
    script.Then([this](CDialog& d) {
        auto& dlg = Dlg(d);
        SelectRows(dlg.Grid(), {0, 1});
        m_responder->QueueAnswer(IDNO);
        Click(d, 1042);
        EXPECT_EQ(Texts().size(), 1u);
        EXPECT_TRUE(dlg.Management().m_examJournal.IsEmpty());
        EXPECT_EQ(dlg.Management().m_currentDeleted, 0);
        // A double click on the header does nothing.
        QTest::mouseDClick(dlg.Grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                           dlg.Grid()->GetCellRect(0, 1).center());
        EXPECT_EQ(d.GetEndCode(), 0);
        Click(d, 2);
    });
    Run(32817, script);
    EXPECT_TRUE(Exists(m_first->GetOtherName()));
    EXPECT_TRUE(Exists(m_second->GetOtherName()));
}

// The second step meets template 313, the first page of the wizard, and cancels it, so the list
// must still hold just the two exams.
TEST_F(ManageExam, NewClosesTheDialogAndStartsTheWizard) {
    ModalScript script;
    script.Then([](CDialog& d) { Click(d, 1044); }).Then([](CDialog& d) {
        EXPECT_EQ(d.GetTemplateId(), 313);
        Click(d, 2);
    });
    Frame().Router().SendCommand(32817);
    // The command may return before the wizard's page has been played, so events are pumped for up
    // to ten seconds until the script is done.
    EXPECT_TRUE(SpinUntil([&] { return script.Done(); }, 10000));
    EXPECT_EQ(Frame().m_examList.size(), 2);
}

}  // namespace
