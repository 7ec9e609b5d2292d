/*
 * Drives the login dialog by control number against a loopback marking platform and a real test
 * database, then checks what it leaves behind: its end code, the recorded message boxes,
 * m_context, config.ini and the created exam databases. The fixture gives a test its own folder,
 * config.ini, key location and platform account. The test then makes a dialog on m_context and
 * works it through Type, Click and LogIn. A login runs to its end inside the button's click, so
 * its results can be read as soon as LogIn returns. config.ini and the environment must be in
 * place before the dialog is initialised.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTest>
#include <QTimer>
#include "afx/profile.h"
#include "afx/protect.h"
#include "afx/stringtable.h"
#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "ui/shell/login/LoadingInDlg.h"
#include "ui/shell/login/tests/PlatformAccounts.h"

using karvelo_test::QueryRows;
using karvelo_test::RunSql;
namespace fs = std::filesystem;

using namespace karvelo_login_test;

namespace {

// The dialogs write a login's results into m_context, so tests read them there after LogIn.
// Because the helpers use ASSERT macros they return void, and a failed assertion leaves the
// helper, not the test that called it.
class LoadingInDlgTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be asked for here
        // before the database is used.
        if (IsSkipped())
            return;
        if (Env("KARVELO_TEST_PLATFORM_URL").empty())
            GTEST_SKIP() << "no loopback marking platform; run through ./test.sh";
        // Qt needs an application object before the first widget is made.
        EnsureTestApplication();
        // The process id separates test processes running at once, the counter the tests of one
        // process. The second test of process 4321 gets "karvelo-login-4321-2", and below, with
        // the same counter value, the account "ktlogin4321u2".
        m_folder = fs::temp_directory_path() /
                   ("karvelo-login-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter));
        fs::create_directories(m_folder / "config");
        // The protection key of this test alone.
        ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
        m_context.configIni = (m_folder / "config.ini").string();
        m_context.libsDatabase = m_libs;
        m_context.apiBase = Env("KARVELO_TEST_PLATFORM_URL") + "/exam";
        WriteServer(Env("KARVELO_TEST_DB_PORT"), Env("KARVELO_TEST_DB_PASSWORD"));
        // The import inserts its rows here but makes just the tables of the exam's own database.
        // Without this table the insert would fail and CreateExamFromPlan would drop the new exam
        // database again.
        RunSql("CREATE TABLE exam_info (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, exam_info VARCHAR(500))",
               m_libs.str());
        m_user = "ktlogin" + std::to_string(::getpid()) + "u" + std::to_string(s_counter);
        // The quote, the space and the non-ASCII character make the login prove that the password
        // reaches the platform unchanged.
        AddPlatformUser(m_user, "pw'1 二");
    }
    // This runs after a skipped SetUp too, when m_folder is still empty. The error_code overload
    // keeps a failed removal from throwing. The account stays in the platform's users.json, which
    // is why its name must be unique.
    void TearDown() override {
        DatabaseTest::TearDown();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    // [data_base] of the test server (the password protected: the test
    // server's is longer than a plain value may be).
    void WriteServer(const std::string& port, const std::string& password) {
        CDatabaseSettings db;
        db.server = Env("KARVELO_TEST_DB_HOST");
        db.port = port;
        db.user = Env("KARVELO_TEST_DB_USER");
        db.password = password;
        db.characterSet = "utf8mb4";
        ASSERT_TRUE(WriteDatabaseSettings(m_context.configIni, db));
    }
    // Gives a new exam database name and records it in m_databases. With s_counter 3 and two names
    // recorded the number is 2 + 300, so the id ends in "p302"; ids stay distinct while a test
    // records fewer than 100. There is no "_" in it because IsUsablePlanTypeId refuses one.
    CString NewTypeId() {
        CString id;
        id.Format("ktlogin%dp%zu", static_cast<int>(::getpid()), m_databases.size() + 100 * s_counter);
        m_databases.push_back(id);
        return id;
    }
    // setText does not count as typing: Qt emits textChanged for it but not textEdited. Tests that
    // need an operator's edit use QTest::keyClicks instead.
    static void Type(CLoadingInDlg& dlg, int id, const CString& text) {
        auto* edit = dlg.GetDlgItem<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setText(ToQString(text));
    }
    // click() runs the connected handlers before it returns, and does nothing when the button is
    // disabled.
    static void Click(CLoadingInDlg& dlg, int id) {
        auto* button = dlg.GetDlgItem<QPushButton>(id);
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // Logs in with the given name and password; the dialog's end code.
    int LogIn(CLoadingInDlg& dlg, const CString& user, const CString& password) {
        dlg.InitDialogOnce();
        Type(dlg, 1228, user);
        Type(dlg, 1132, password);
        Click(dlg, 1);
        // 0 means that the dialog has not ended, as after a refused login; a login that went
        // through gives IDOK.
        return dlg.GetEndCode();
    }
    bool DatabaseExists(const CString& name) {
        return !QueryRows("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + name.str() +
                          "'")
                    .empty();
    }

    static inline int s_counter = 0;
    fs::path m_folder;
    CLoginContext m_context;
    std::string m_user;
};

// Three plans arrive in one reply: a usable one, one whose typeid carries a backtick and more SQL,
// and one whose typeid is a number. MemberText turns the number 7 into empty text, as it accepts
// strings only. The last two must fail without stopping the first.
TEST_F(LoadingInDlgTest, RightLoginStoresTheSchoolAndCreatesTheExams) {
    const CString good = NewTypeId();
    const CString victim = NewTypeId();
    // A real database for the second plan's typeid to name: had that text run as SQL, the check
    // for it below would find it gone.
    RunSql("CREATE DATABASE " + victim.str());
    SetPlans(m_user, R"({"codeid":"0001","plans":[
        {"grade":"高三","typeid":")" +
                         good.str() + R"(","typename":"期中_考試","examdate":"2024-06-01"},
        {"grade":"高三","typeid":"x`; DROP DATABASE )" +
                         victim.str() + R"(; --","typename":"Hostile","examdate":"d"},
        {"grade":"高三","typeid":7,"typename":"Numeric","examdate":"d"}]})");
    CMessageBoxResponder boxes;
    CLoadingInDlg dlg(m_context);
    EXPECT_EQ(LogIn(dlg, CString(m_user), "pw'1 二"), IDOK);

    EXPECT_EQ(m_context.operatorName, CString(m_user));
    EXPECT_EQ(m_context.operatorPassword, "pw'1 二");
    // The school's database and number come from the account entry AddPlatformUser wrote:
    // "school_" plus the user, and "42", which is a string there and a number here.
    EXPECT_EQ(m_context.schoolDatabase, CString("school_" + m_user));
    EXPECT_EQ(m_context.groupId, 42);
    // One box per failed plan, nothing else.
    ASSERT_EQ(boxes.Records().size(), 2u);
    // ImportExamPlans reports failures in the order of the reply, so Hostile comes before Numeric.
    EXPECT_EQ(boxes.Records()[0].text, "考試項目名稱為：Hostile的考試創建失敗");
    EXPECT_EQ(boxes.Records()[0].caption, "提示");
    EXPECT_EQ(boxes.Records()[1].text, "考試項目名稱為：Numeric的考試創建失敗");

    EXPECT_TRUE(DatabaseExists(victim));
    EXPECT_EQ(QueryRows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                        good.str() + "' ORDER BY TABLE_NAME"),
              (std::vector<std::vector<std::string>>{{"course_info"}, {"stu_info"}, {"stu_info_xk"}}));
    // One row means that the refused plans left nothing in the exam list.
    const auto rows = QueryRows("SELECT exam_info FROM exam_info", m_libs.str());
    ASSERT_EQ(rows.size(), 1u);
    // rfind with position 0 tests the beginning of the row. The "_" in the type name has become a
    // full-width low line, since "_" separates the fields. The cut path that follows is left out
    // of the comparison.
    EXPECT_EQ(rows[0][0].rfind("期中＿考試_" + good.str() + "_高三_2024-06-01_", 0), 0u) << rows[0][0];
}

// Each case must leave the dialog open, show exactly one box with the expected text and store no
// school. The cases cover refused credentials, empty fields, a platform that cannot be reached and
// a reply that is not JSON.
TEST_F(LoadingInDlgTest, RefusedLoginsKeepTheDialog) {
    struct Case {
        const char* name;
        CString apiBase;
        CString user;
        CString password;
        CString message;
    } cases[] = {
        {"wrong password", m_context.apiBase, CString(m_user), "wrong", "用户名或密码错误"},
        {"empty user", m_context.apiBase, "", "x", "請輸入用戶名"},
        {"empty password", m_context.apiBase, CString(m_user), "", "請輸入密碼"},
        {"unreachable", "http://127.0.0.1:1/exam", CString(m_user), "pw'1 二", "用戶登錄接口訪問失敗"},
        {"not a platform", "ftp://127.0.0.1/exam", CString(m_user), "pw'1 二", "用戶登錄接口訪問失敗"},
        {"not JSON", CString(Env("KARVELO_TEST_PLATFORM_URL") + "/test/raw?"), CString(m_user), "pw'1 二",
         LoadStringById(39415)},
    };
    for (const Case& c : cases) {
        CMessageBoxResponder boxes;
        m_context.apiBase = c.apiBase;
        // m_context is shared by the cases, so it is cleared for the check below to speak of this
        // case alone.
        m_context.schoolDatabase.Empty();
        CLoadingInDlg dlg(m_context);
        EXPECT_EQ(LogIn(dlg, c.user, c.password), 0) << c.name;
        EXPECT_EQ(boxes.LastText(), c.message) << c.name;
        EXPECT_EQ(boxes.Records().size(), 1u) << c.name;
        EXPECT_TRUE(m_context.schoolDatabase.IsEmpty()) << c.name;
    }
}

TEST_F(LoadingInDlgTest, MessagesComeInTheOperatorsLanguage) {
    const struct {
        int lang;
        const char* emptyUser;
        const char* noDatabase;
    } cases[] = {
        {kLangTraditional, "請輸入用戶名", "數據庫連接失敗"},
        {kLangSimplified, "请输入用户名", "数据库连接失败"},
        {kLangEnglish, "Enter the user name.", "The database connection failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        SetUiLanguage(c.lang);
        CMessageBoxResponder boxes;
        {
            CLoadingInDlg dlg(m_context);
            EXPECT_EQ(LogIn(dlg, "", "x"), 0);
            EXPECT_EQ(boxes.LastText(), c.emptyUser);
        }
        WriteServer("1", "nothing");  // nothing listens on port 1
        {
            CLoadingInDlg dlg(m_context);
            // The password is wrong as well, yet the message is about the database: the connection
            // is tried before the platform's verdict on the password is shown.
            EXPECT_EQ(LogIn(dlg, CString(m_user), "x"), 0);
            EXPECT_EQ(boxes.LastText(), c.noDatabase);
        }
        WriteServer(Env("KARVELO_TEST_DB_PORT"), Env("KARVELO_TEST_DB_PASSWORD"));
    }
    // The language outlives this test, and others compare with the traditional texts.
    SetUiLanguage(kLangTraditional);
}

TEST_F(LoadingInDlgTest, APasswordStoredByAnotherUserIsExplainedAndCanBeEnteredAgain) {
    // config.ini beside the program was written by another user, whose key
    // this user does not have.
    fs::create_directories(m_folder / "other");
    ::setenv("XDG_CONFIG_HOME", (m_folder / "other").c_str(), 1);
    CString stored;
    // The result is kept and asserted further down, so that the environment is put back before a
    // failed assertion can leave the test.
    const bool sealed = ProtectSecret(CString(Env("KARVELO_TEST_DB_PASSWORD")), stored);
    ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
    ASSERT_TRUE(sealed);
    // Written straight to the file, because WriteServer would protect the password with this
    // test's own key.
    ASSERT_TRUE(WritePrivateProfileString("data_base", "passwd", stored, m_context.configIni));

    CMessageBoxResponder boxes;
    CLoadingInDlg dlg(m_context);
    dlg.InitDialogOnce();
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.LastText(), LoadStringById(39430));
    // The dialog opens its settings part by itself, with the password field empty, so that the
    // password can be entered again.
    EXPECT_TRUE(dlg.IsExpanded());
    EXPECT_TRUE(dlg.GetDlgItem<QLineEdit>(1152)->text().isEmpty());
    // Logging in without a new password says the same, not a bare failure.
    EXPECT_EQ(LogIn(dlg, CString(m_user), "pw'1 二"), 0);
    EXPECT_EQ(boxes.LastText(), LoadStringById(39430));

    // Entered again and applied: stored for this user, and the login works.
    QTest::keyClicks(dlg.GetDlgItem<QLineEdit>(1152), ToQString(CString(Env("KARVELO_TEST_DB_PASSWORD"))));
    // The password was typed key by key because an operator's edit is what enables this button;
    // while disabled it would ignore the click.
    Click(dlg, 1233);
    CDatabaseSettings reread;
    EXPECT_TRUE(ReadDatabaseSettings(m_context.configIni, reread));
    EXPECT_EQ(reread.password, CString(Env("KARVELO_TEST_DB_PASSWORD")));
    // The refusals above are already recorded, so the login is judged by the count not growing.
    const size_t before = boxes.Records().size();
    EXPECT_EQ(LogIn(dlg, CString(m_user), "pw'1 二"), IDOK);
    EXPECT_EQ(boxes.Records().size(), before);
}

TEST_F(LoadingInDlgTest, TheWindowKeepsWorkingWhileThePlatformAnswersSlowly) {
    // The login request drips its reply (ten bytes over about two seconds):
    // meanwhile the window's thread handles timers, with the dialog disabled
    // and kept open.
    m_context.apiBase = CString(Env("KARVELO_TEST_PLATFORM_URL") + "/test/drip/10/200");
    CMessageBoxResponder boxes;
    CLoadingInDlg dlg(m_context);
    int ticks = 0, disabledTicks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        disabledTicks += dlg.isEnabled() ? 0 : 1;
        // Tries to close the dialog during the request; the end code checked below shows that the
        // attempt had no effect.
        if (!dlg.isEnabled())
            dlg.close();
    });
    timer.start(50);
    dlg.show();
    EXPECT_EQ(LogIn(dlg, CString(m_user), "pw'1 二"), 0);
    timer.stop();
    // About two seconds at 50 ms allow some 40 ticks; asking for more than 5 leaves room for a
    // loaded machine. Without event handling during the request there would be none.
    EXPECT_GT(disabledTicks, 5) << boxes.LastText();
    // Equal counts mean that no tick found the dialog enabled while the timer ran.
    EXPECT_EQ(ticks, disabledTicks);
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_EQ(dlg.GetEndCode(), 0);                      // not closed meanwhile
    EXPECT_EQ(boxes.LastText(), LoadStringById(39415));  // ten "x" are no reply
}

TEST_F(LoadingInDlgTest, FailingPlanRequestKeepsTheDialogAfterStoringTheLogin) {
    // A plans file that is not JSON imports nothing and says nothing.
    SetPlans(m_user, "<html>busy</html>");
    {
        CMessageBoxResponder boxes;
        CLoadingInDlg dlg(m_context);
        // The login itself succeeds, so the dialog ends with IDOK. ReadExamPlans fails on the
        // text, and ImportExamPlans then returns before it has a plan to report.
        EXPECT_EQ(LogIn(dlg, CString(m_user), "pw'1 二"), IDOK);
        EXPECT_TRUE(boxes.Records().empty());
    }
    EXPECT_TRUE(QueryRows("SELECT exam_info FROM exam_info", m_libs.str()).empty());
}

TEST_F(LoadingInDlgTest, StoredDatabaseSettingsDecide) {
    CMessageBoxResponder boxes;
    WriteServer("1", "nothing");  // nothing listens on port 1
    CLoadingInDlg dlg(m_context);
    dlg.InitDialogOnce();
    // Edited but not applied: the stored settings still count.
    Type(dlg, 1231, CString(Env("KARVELO_TEST_DB_PORT")));
    EXPECT_EQ(LogIn(dlg, CString(m_user), "pw'1 二"), 0);
    EXPECT_EQ(boxes.LastText(), "數據庫連接失敗");
    // The operator is stored after the database has been reached, so a failed connection leaves
    // the name empty.
    EXPECT_TRUE(m_context.operatorName.IsEmpty());
}

TEST_F(LoadingInDlgTest, SettingsApplyTestAndCollapse) {
    CMessageBoxResponder boxes;
    CLoadingInDlg dlg(m_context);
    dlg.show();
    auto* apply = dlg.GetDlgItem<QPushButton>(1233);
    auto* settings = dlg.GetDlgItem<QPushButton>(1229);
    EXPECT_FALSE(dlg.IsExpanded());
    const int collapsed = dlg.height();
    Click(dlg, 1229);
    EXPECT_TRUE(dlg.IsExpanded());
    EXPECT_GT(dlg.height(), collapsed);
    EXPECT_EQ(FromQString(settings->text()), LoadStringById(109));
    Click(dlg, 1229);
    EXPECT_EQ(dlg.height(), collapsed);
    EXPECT_EQ(FromQString(settings->text()), LoadStringById(108));
    Click(dlg, 1229);

    // The fields show config.ini.
    EXPECT_EQ(dlg.GetDlgItemText(1231), CString(Env("KARVELO_TEST_DB_PORT")));
    EXPECT_EQ(dlg.GetDlgItemText(1152), CString(Env("KARVELO_TEST_DB_PASSWORD")));
    EXPECT_EQ(m_context.dbPassword, CString(Env("KARVELO_TEST_DB_PASSWORD")));

    // This button tries the values in the fields, not the stored ones: further down an unapplied
    // port "1" makes it fail.
    Click(dlg, 1232);
    EXPECT_EQ(boxes.LastText(), LoadStringById(110));

    // Only an operator's edit of the four connection fields enables apply.
    auto* charset = dlg.GetDlgItem<QLineEdit>(1236);
    QTest::keyClicks(charset, "x");
    EXPECT_FALSE(apply->isEnabled());
    auto* user = dlg.GetDlgItem<QLineEdit>(1235);
    // keyClicks adds to what is there, so the field is emptied first. It ends with the same name
    // as before, and apply is enabled all the same: the edit counts, not a difference.
    user->setText("");
    QTest::keyClicks(user, Env("KARVELO_TEST_DB_USER").c_str());
    EXPECT_TRUE(apply->isEnabled());
    // Takes away the "x" typed above, which apply would otherwise store as part of the character
    // set.
    charset->setText("utf8mb4");
    Click(dlg, 1233);
    EXPECT_FALSE(apply->isEnabled());

    // Stored protected, read back whole.
    const CString stored = GetPrivateProfileString("data_base", "passwd", "", 4096, m_context.configIni);
    EXPECT_TRUE(IsProtectedSecret(stored));
    EXPECT_EQ(stored.Find(Env("KARVELO_TEST_DB_PASSWORD").c_str()), -1);
    CDatabaseSettings read;
    ASSERT_TRUE(ReadDatabaseSettings(m_context.configIni, read));
    EXPECT_EQ(read.password, CString(Env("KARVELO_TEST_DB_PASSWORD")));
    EXPECT_EQ(read.port, CString(Env("KARVELO_TEST_DB_PORT")));
    EXPECT_EQ(read.user, CString(Env("KARVELO_TEST_DB_USER")));
    // ... and the library connects with it.
    CMySQLOperation op = MakeDatabaseOperation(m_context);
    EXPECT_EQ(op.connect(), 1);
    op.close();

    // A wrong port fails the test and a bad one is refused before anything.
    boxes.Clear();
    Type(dlg, 1231, "1");
    Click(dlg, 1232);
    EXPECT_EQ(boxes.LastText(), LoadStringById(104));
    auto* port = dlg.GetDlgItem<QLineEdit>(1231);
    // Apply was disabled by the last save and Type does not enable it. Typing the "0" does, so the
    // click below really reaches the port check.
    port->setText("");
    QTest::keyClicks(port, "0");
    Click(dlg, 1233);
    EXPECT_EQ(boxes.LastText(), LoadStringById(39413));
    // The refused port must not have replaced the stored one.
    EXPECT_EQ(GetPrivateProfileString("data_base", "port", "", 10, m_context.configIni),
              CString(Env("KARVELO_TEST_DB_PORT")));
}

TEST_F(LoadingInDlgTest, InitialiseRecordsTheFlagOnlyOnSuccess) {
    CMessageBoxResponder boxes;
    CLoadingInDlg dlg(m_context);
    dlg.InitDialogOnce();
    // The real reset, declined: nothing changes.
    boxes.QueueAnswer(IDNO);
    Click(dlg, 1450);
    EXPECT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.LastText(), LoadStringById(111));
    EXPECT_EQ(dlg.GetInitialiseFlag(), 0);
    EXPECT_EQ(GetPrivateProfileString("data_base", "cishu", "0", 10, m_context.configIni), "0");
    EXPECT_TRUE(DatabaseExists(m_libs));
    // Enter takes the default button, which is "no".
    Click(dlg, 1450);
    EXPECT_EQ(boxes.Records().size(), 2u);
    EXPECT_NE(boxes.Records().back().type & MB_DEFBUTTON2, 0u);
    EXPECT_EQ(dlg.GetInitialiseFlag(), 0);
    EXPECT_TRUE(DatabaseExists(m_libs));

    bool succeed = false;
    // Replaces the real reset. The lambda reads succeed by reference, so changing it later changes
    // the next click's outcome. No answer is queued for these clicks and the flag still becomes 1,
    // so the question belongs to the real reset.
    dlg.SetDatabaseInitialiser([&] { return succeed; });
    Click(dlg, 1450);
    // "0" is also the default for a missing key, so this holds whether nothing or a zero was
    // stored.
    EXPECT_EQ(GetPrivateProfileString("data_base", "cishu", "0", 10, m_context.configIni), "0");
    succeed = true;
    Click(dlg, 1450);
    EXPECT_EQ(dlg.GetInitialiseFlag(), 1);
    EXPECT_EQ(GetPrivateProfileString("data_base", "cishu", "0", 10, m_context.configIni), "1");
}

TEST_F(LoadingInDlgTest, CancelEndsWithCancel) {
    CLoadingInDlg dlg(m_context);
    dlg.InitDialogOnce();
    // Button numbers match the end codes: 2 is IDCANCEL, as 1 in LogIn is IDOK.
    Click(dlg, 2);
    EXPECT_EQ(dlg.GetEndCode(), IDCANCEL);
}

}  // namespace

// The marker alone and the marker with unusable text after it give message 39431, unlike a
// password protected with another user's key, which gives 39430.
TEST_F(LoadingInDlgTest, AStoredPasswordThatCannotBeOpenedIsNamedWhenTheDialogOpens) {
    struct Case {
        std::string stored;
        int message;
    } cases[] = {{kProtectedSecretMarker, 39431}, {std::string(kProtectedSecretMarker) + "!!", 39431}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WritePrivateProfileString("data_base", "passwd", c.stored.c_str(), m_context.configIni));
        CMessageBoxResponder boxes;
        // The message comes with a dialog's first initialisation, so each stored value needs a new
        // dialog.
        CLoadingInDlg dlg(m_context);
        dlg.InitDialogOnce();
        EXPECT_EQ(boxes.LastText(), LoadStringById(c.message)) << c.stored;
    }
    // A password that opens: no message.
    WriteServer(Env("KARVELO_TEST_DB_PORT"), Env("KARVELO_TEST_DB_PASSWORD"));
    CMessageBoxResponder boxes;
    CLoadingInDlg dlg(m_context);
    dlg.InitDialogOnce();
    EXPECT_TRUE(boxes.Texts().empty());
}
