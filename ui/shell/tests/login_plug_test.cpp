/*
 * Runs the login dialog and the database initialisation over a real main window, against the test
 * database and a loopback platform. SetUp writes the database settings to config.ini, creates a
 * platform account and points the window at that platform. RunLoginDialog blocks until its dialog
 * closes, so the login tests first schedule their input with AnswerLogin and then open the dialog.
 * The outcome is read from the return value, the fields of Frame() and the recorded messages.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "ShellFixture.h"
#include "afx/profile.h"
#include "afx/testing/ServiceCheck.h"
#include "database/testing/TestDatabase.h"
#include "ui/shell/LoginPlug.h"
#include "ui/shell/login/LoadingInDlg.h"
#include "ui/shell/login/tests/PlatformAccounts.h"

using namespace karvelo_login_test;

namespace {

class LoginPlugTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (!karvelo_test::HaveTestDatabase() || Env("KARVELO_TEST_PLATFORM_URL").empty())
            KARVELO_SERVICE_MISSING(
                "needs the test database and the loopback platform; run through ./test.sh");
        CDatabaseSettings db;
        db.server = Env("KARVELO_TEST_DB_HOST");
        db.port = Env("KARVELO_TEST_DB_PORT");
        db.user = Env("KARVELO_TEST_DB_USER");
        db.password = Env("KARVELO_TEST_DB_PASSWORD");
        ASSERT_TRUE(WriteDatabaseSettings(m_folder + "/config.ini", db));
        // The login checks that the exam list database answers.
        karvelo_test::RunSql("CREATE DATABASE IF NOT EXISTS exam_libs");
        // The process id keeps accounts of parallel runs apart: process 1234 uses ktplug1234, and
        // its school database is then expected to be school_ktplug1234.
        m_user = "ktplug" + std::to_string(::getpid());
        AddPlatformUser(m_user, "secret");
        SetPlans(m_user, R"({"codeid":"0001","plans":[]})");
        Frame().m_apiBase = CString(Env("KARVELO_TEST_PLATFORM_URL") + "/exam");
    }
    // Once the login dialog is up: types the account and presses `button`.
    void AnswerLogin(const std::string& user, const std::string& password, int button) {
        // The timer fires in the dialog's own event loop, after this function has returned, so the
        // arguments are captured by value.
        QTimer::singleShot(0, [this, user, password, button] {
            auto* dialog = qobject_cast<CLoadingInDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Noted before the click, because the click may close the dialog.
            m_shown = dialog->isVisible();
            dialog->GetDlgItem<QLineEdit>(1228)->setText(QString::fromStdString(user));
            dialog->GetDlgItem<QLineEdit>(1132)->setText(QString::fromStdString(password));
            dialog->GetDlgItem<QPushButton>(button)->click();
        });
    }
    std::string m_user;
    bool m_shown = false;
};

TEST_F(LoginPlugTest, LoginOverTheFrameStoresTheOperatorInIt) {
    AnswerLogin(m_user, "secret", 1);
    EXPECT_EQ(RunLoginDialog(Frame()), IDOK);
    EXPECT_TRUE(m_shown);
    EXPECT_TRUE(m_responder->Records().empty()) << m_responder->LastText();
    EXPECT_EQ(Frame().m_operatorName, CString(m_user));
    EXPECT_EQ(Frame().m_schoolDatabase, CString("school_" + m_user));
    EXPECT_EQ(Frame().m_groupId, 42);
    EXPECT_EQ(Frame().m_dbPort, CString(Env("KARVELO_TEST_DB_PORT")));
    EXPECT_EQ(Frame().m_dbPassword, CString(Env("KARVELO_TEST_DB_PASSWORD")));
    // The exam list the login made sure of (the database alone may have
    // been there without its tables) is read right after it.
    EXPECT_TRUE(Frame().LoadExamsAndDictionaries());
}

TEST_F(LoginPlugTest, CancelledLoginReturnsCancel) {
    // The account and password are valid, so only the Cancel button can be why no operator is
    // stored.
    AnswerLogin(m_user, "secret", 2);
    EXPECT_EQ(RunLoginDialog(Frame()), IDCANCEL);
    EXPECT_TRUE(Frame().m_operatorName.IsEmpty());
}

TEST_F(LoginPlugTest, DeclinedInitialisationChangesNothingAndStillAsksForThePlans) {
    // No login runs in this test, so the operator is set by hand.
    Frame().m_operatorName = CString(m_user);
    Frame().m_apiBase = "http://127.0.0.1:1/exam";  // the plan request fails
    m_responder->QueueAnswer(IDNO);
    OnDatabaseInitialisation(Frame());
    // The question comes first and the failed plan request second, so answering No does not skip
    // the request.
    ASSERT_EQ(m_responder->Records().size(), 2u);
    EXPECT_EQ(m_responder->Records()[0].text, Text(111));
    EXPECT_EQ(m_responder->Records()[1].text, "獲取考試項目接口訪問失敗");
    // The default is "0" as well, so a missing key and a stored 0 both count as unchanged.
    EXPECT_EQ(GetPrivateProfileString("data_base", "cishu", "0", 10, m_folder + "/config.ini"), "0");
}

}  // namespace
