// A school's exam from the login on, through the whole program's main
// window: every step is reached from the menu bar and done with the
// screens' own controls, as a user clicks and types. Each step leaves a
// picture in <build>/screenshots, in each language.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <typeinfo>

#include "SheetGen.h"
#include "ShellFixture.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "excelapp/FileFormats.h"
#include "grid/GridCtrl.h"
#include "qtafx/testing/ModalScript.h"
#include "qtafx/testing/Screenshot.h"
#include "ui/project/CourseLibDlg.h"
#include "ui/project/CourseModifyDlg.h"
#include "ui/project/CreateExamCutPathDlg.h"
#include "ui/project/CreateExamSelectCourseDlg.h"
#include "ui/project/GradeLibDlg.h"
#include "ui/project/exams/ManageCourseTemplateDlg.h"
#include "ui/project/exams/ManageExamDlg.h"
#include "ui/project/students/CreateExamStudentInfoDlg.h"
#include "ui/results/ScoreViews.h"
#include "ui/results/keys/ModifyAnswerDlg.h"
#include "ui/results/queries/QueryViews.h"
#include "ui/review/ManageCriticalNewDlg.h"
#include "ui/review/ManageErrorView.h"
#include "ui/scan/screen/IdentificationFormView.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/LoginPlug.h"
#include "ui/shell/MyMFCTabCtrl.h"
#include "ui/shell/login/LoadingInDlg.h"
#include "ui/shell/login/tests/PlatformAccounts.h"
#include "ui/shell/program/ProgramInstall.h"
#include "ui/template/window/BarFormView.h"
#include "ui/template/window/ImageControlView.h"
#include "ui/template/window/ImageView.h"
#include "ui/template/window/TemplateCommands.h"

namespace {

using karvelo_test::ModalScript;
using karvelo_test::QueryRows;
using karvelo_test::RunSql;
using Table = std::vector<std::vector<std::string>>;

// Drives the running program through its real widgets: small helpers find controls by numeric id,
// used as the Qt object name, and send them mouse and key events. A parametrised fixture builds on
// them with one method per stage, and the test body runs these in a fixed order for each interface
// language. Stages hand results on through the exam's database and through fixture members such as
// the tag, the true marks of the sheets and the recognition view. Answers to a modal window are
// set up before the click that opens it, because that click may not return until the window has
// closed.
void Click(QWidget* parent, int id) {
    auto* button = parent->findChild<QAbstractButton*>(QString::number(id));
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isVisible()) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Typed key by key; characters beyond ASCII arrive as the key text, as an
// input method delivers them.
void Type(QWidget* parent, int id, const QString& text) {
    auto* edit = parent->findChild<QLineEdit*>(QString::number(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    edit->selectAll();
    // Delete acts on the selection just made, so text already in the field is gone before typing
    // starts. Without it the new text would be added to the old, for example to the number that
    // was read from a sheet.
    QTest::keyClick(edit, Qt::Key_Delete);
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Walks the combo's list with the keys to the item at `index`.
void ChooseIndex(QWidget* parent, int id, int index) {
    auto* combo = parent->findChild<QComboBox*>(QString::number(id));
    ASSERT_NE(combo, nullptr) << id;
    // This stops an index past the end before a key is sent. It also catches an empty combo, where
    // even index 0 fails.
    ASSERT_LT(index, combo->count()) << id;
    combo->setFocus();
    // Keys walk the list as a user does, up or down to the item (Home
    // belongs to the text of an editable one).
    for (int i = 0; i < combo->count() && combo->currentIndex() > index; ++i)
        QTest::keyClick(combo, Qt::Key_Up);
    // At most one of the two loops moves. Both stop after count() presses, so a list that ignores
    // the key cannot hang the test. From item 0 to index 4 this sends four Down keys.
    for (int i = 0; i < combo->count() && combo->currentIndex() < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    // The keys can fall short, for example when the list skips a disabled entry, so the item
    // reached is checked and not assumed.
    ASSERT_EQ(combo->currentIndex(), index);
}

// The same to the item with this text.
void Choose(QWidget* parent, int id, const QString& text) {
    auto* combo = parent->findChild<QComboBox*>(QString::number(id));
    ASSERT_NE(combo, nullptr) << id;
    // findText gives -1 when no entry has exactly this text, which the next check turns into a
    // failure. With equal entries the first one is taken.
    const int index = combo->findText(text, Qt::MatchExactly);
    ASSERT_GE(index, 0) << text.toStdString();
    ChooseIndex(parent, id, index);
}

// Plays `step` on the first modal window of type T once it shows (polled, so
// whatever runs before it opens cannot take the turn).
template <class T>
void WhenShown(std::function<void(T&)> step) {
    // The timer lives on the heap under the application because this function returns at once,
    // before the window exists. The step is copied into the handler, but what the step captures by
    // reference must still be alive when the window shows.
    auto* timer = new QTimer(qApp);
    // The count has to last from tick to tick. The handler is not mutable and could not change an
    // int captured by value, so it goes through a shared pointer.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, step] {
        // The cast gives null both when no modal window is open and when the one in front is of
        // another type, and in either case the tick just counts as a try.
        if (auto* w = dynamic_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            // Stopped before the step is played: steps spin the event loop, and a timer still
            // running would then play the same step again on the same window.
            timer->stop();
            timer->deleteLater();
            step(*w);
        } else if (++*tries > 500) {
            // With a tick every 20 ms, the 501st try without a match ends the wait after about ten
            // seconds, so a missing window becomes a reported failure and not a timer that runs on
            // into later steps.
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no " << typeid(T).name() << " opened";
        }
    });
    // The ticks are delivered by whatever event loop is running, including the one inside a
    // dialog's own exec. That is how a step gets its turn while the code that opened the dialog is
    // still blocked.
    timer->start(20);
}

bool WriteWorkbook(const std::string& path, const Table& rows) {
    // The cells are addressed from 1, hence the added one on row and column. Values are written as
    // text, so numbers such as 001 keep their leading zeros through the import.
    auto sheet = std::make_shared<excelapp::Worksheet>("考生");
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            sheet->At(static_cast<int>(r) + 1, static_cast<int>(c) + 1).value =
                excelapp::Value::MakeText(rows[r][c]);
    // Filled by the writer but not passed on; callers see only success or failure.
    std::string error;
    return excelapp::WriteXls(path, {sheet}, error);
}

// The names are the Windows language ids for Traditional Chinese, Simplified Chinese and US
// English. They end up in the tag, the picture names and the test names, so they must stay
// distinct; a value other than the first two gives 1033.
const char* LangName(int lang) {
    return lang == kLangTraditional ? "1028" : lang == kLangSimplified ? "2052" : "1033";
}

// The fixture for one pass in one language. The stage methods are not independent: each expects
// the windows, rows and members that the stages before it left behind, so they cannot be reordered
// or run alone.
class SchoolExam : public ShellTest, public ::testing::WithParamInterface<int> {
protected:
    // The base fixture comes first because the folder, the main window and the message responder
    // used throughout come from it. A fatal failure in here makes the test framework skip the test
    // body but still call TearDown.
    void SetUp() override {
        ShellTest::SetUp();
        using karvelo_login_test::Env;
        // Under ./test.sh the services are there; without them the test fails.
        ASSERT_TRUE(karvelo_test::HaveTestDatabase()) << "no test database server";
        // The login, the synchronisation and the upload all talk to this platform, so its absence
        // is reported here and not as a puzzling failure in the middle of the run.
        ASSERT_FALSE(Env("KARVELO_TEST_PLATFORM_URL").empty()) << "no loopback platform";
        SetUiLanguage(GetParam());
        // The program is pointed at the test server through its own settings file, which has to
        // exist before LogIn starts using it.
        ASSERT_TRUE(WriteDatabaseSettings(m_folder + "/config.ini", TestServerSettings()));
        // Process id and language keep parallel runs and the three passes apart in the shared
        // databases. Process 4711 in English gives kte47111033, and the names below are built from
        // that.
        m_tag = "kte" + std::to_string(::getpid()) + LangName(GetParam());
        m_user = m_tag;
        // This short name also serves as the name of the exam's own database: the later queries
        // pass it as the database to read, and TearDown drops it.
        m_alias = CString(m_tag + "exam");
        m_grade = QString::fromStdString("年級" + m_tag);
        m_subject = QString::fromStdString("數學" + m_tag);
        // LogIn types this same name and password into the dialog, so the two places have to
        // agree.
        karvelo_login_test::AddPlatformUser(m_user, "secret");
        // The account starts without plans; the exam used here is made by hand in CreateExam.
        karvelo_login_test::SetPlans(m_user, R"({"codeid":"0001","plans":[]})");
        // A new fixture object is made for each language, but the commands belong to the process.
        // The static flag outlives the fixtures and keeps the installation to one time.
        static bool installed = false;
        if (!installed) {
            InstallProgramCommands();
            installed = true;
        }
        // The cut-path page offers this test's folder as its one place.
        const CString cut = m_folder + "/cut/";
        // The source is called later, when the wizard reaches its cut-path page, so the path is
        // captured by copy and not by reference to a local of SetUp.
        CCreateExamCutPathDlg::SetDefaultPlaceSource([cut] {
            CCutPathPlaces places;
            places.roots = {cut};
            return places;
        });
        // The folder is made in advance; CreateExam later checks that the exam carries exactly
        // this path, closing slash included.
        QDir().mkpath(ToQString(cut));
    }
    void TearDown() override {
        // The main window is released while the exam's database still exists, since the exam it
        // holds is backed by that database.
        m_frame.reset();
        // The source is a static setting that would otherwise go on offering this test's folder
        // after the fixture has ended.
        CCreateExamCutPathDlg::SetDefaultPlaceSource(nullptr);
        // The exam list and the dictionary are the program's shared ones.
        RunSql("DROP DATABASE IF EXISTS `" + m_alias.str() + "`");
        // In LIKE a bare underscore matches any one character, so it is escaped to mean itself.
        // The underscores on both sides make the short name match as a whole field and not as a
        // piece of a longer name.
        RunSql("DELETE FROM exam_info WHERE exam_info LIKE '%\\_" + m_alias.str() + "\\_%'", "exam_libs");
        // The three dictionary rows are found by the short names CreateExam typed: the bare tag
        // for the grade, the tag with s for the subject and with t for its type. A change to those
        // names must be made here too.
        RunSql("DELETE FROM grade_lib_info WHERE other_name = '" + m_tag + "'", "exam_libs");
        RunSql("DELETE FROM course_lib_info WHERE other_name = '" + m_tag + "s'", "exam_libs");
        RunSql("DELETE FROM type_lib_info WHERE other_name = '" + m_tag + "t'", "exam_libs");
        ShellTest::TearDown();
    }

    // The step is the middle part of the file name, so 01-login in English gives
    // school-exam-01-login-1033.png. A repeated step gives the same path again, as the menu
    // pictures do each time a menu is opened.
    void Shot(QWidget& w, const char* step) {
        karvelo_test::SaveCaptioned(
            w, QString("%1/school-exam-%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, step, LangName(GetParam())));
    }

    // Opens the menu from the menu bar and clicks the command's item.
    void ClickMenuItem(const char* menuName, unsigned command) {
        CMainFrame& f = Frame();
        // The menu is found by its object name, which does not change with the language as its
        // title does.
        QMenu* menu = f.menuBar()->findChild<QMenu*>(menuName);
        ASSERT_NE(menu, nullptr) << menuName;
        QAction* item = f.Router().Action(command);
        // Checked before the click because an action outside this menu has no place in it, and the
        // click would land on nothing or on another item.
        ASSERT_TRUE(menu->actions().contains(item)) << command << " is not in " << menuName;
        QTest::mouseClick(f.menuBar(), Qt::LeftButton, Qt::NoModifier,
                          f.menuBar()->actionGeometry(menu->menuAction()).center());
        // The popup gets up to five seconds to show; the item's position can be clicked only once
        // the menu is on the screen.
        ASSERT_TRUE(SpinUntil([&] { return menu->isVisible(); }, 5000)) << menuName;
        Shot(*menu, menuName);
        // A command that runs a modal dialog keeps this click from returning until the dialog
        // closes. Callers therefore create their script before calling this method and check that
        // it is done afterwards.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
        SpinEvents(20);
    }

    // The login dialog over the main window, answered by typing.
    void LogIn() {
        CMainFrame& f = Frame();
        // Set before the login dialog opens, so that the account is looked up at the local
        // platform and not at the address the frame starts with.
        f.m_apiBase = CString(karvelo_login_test::Env("KARVELO_TEST_PLATFORM_URL") + "/exam");
        // As the program starts: nothing runs before the login.
        f.Router().SetCommandsEnabled(false);
        CKarveloUIApp::ApplyDocumentPlugs(f);
        InstallProgramScreens(f);
        bool answered = false;
        // Armed before RunLoginDialog, which gives back the dialog's result and so does not return
        // while the dialog is open. Capturing locals by reference works because this function is
        // still on the stack at that time.
        WhenShown<CLoadingInDlg>([&](CLoadingInDlg& d) {
            CLoadingInDlg* dialog = &d;
            Type(dialog, 1228, QString::fromStdString(m_user));
            Type(dialog, 1132, "secret");
            Shot(*dialog, "01-login");
            // Set before the click that closes the dialog. The check after the login then proves
            // that this dialog was really answered, and not that the call returned IDOK without
            // showing it.
            answered = true;
            Click(dialog, 1);
        });
        ASSERT_EQ(RunLoginDialog(f), IDOK) << m_responder->LastText().str();
        ASSERT_TRUE(answered);
        EXPECT_EQ(f.m_operatorName, CString(m_user));
        // Enabled again by hand after the login, as they were switched off above. The menu items
        // that the later stages click depend on it.
        f.Router().SetCommandsEnabled(true);
        ASSERT_TRUE(f.LoadExamsAndDictionaries());
        Shot(f, "02-after-login");
    }

    // A grade of the school's own, then the exam through 項目管理 -> 新增.
    void CreateExam() {
        CMainFrame& f = Frame();
        ModalScript grades;
        // The grade comes first because the wizard below picks it from a list by its name. Its
        // short name is the bare tag, which TearDown uses to remove it.
        grades.Then([&](CDialog& d) {
            Type(&d, 1144, m_grade);
            Type(&d, 1143, QString::fromStdString(m_tag));
            Click(&d, 1045);
            Shot(d, "03-grades");
            Click(&d, 1);
        });
        // The script object already exists when the menu is clicked, so it is ready for the dialog
        // that this command brings up.
        ClickMenuItem("menuProject", 32798);
        ASSERT_TRUE(SpinUntil([&] { return grades.Done(); }, 5000));
        EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();

        // A subject of a type of the school's own.
        ModalScript subjects;
        // The click on 1001 opens the second dialog, and the second step is played inside that
        // click. The picture and the closing click of the first step therefore come after the new
        // subject has been entered.
        subjects
            .Then([&](CDialog& d) {
                ASSERT_NE(dynamic_cast<CCourseLibDlg*>(&d), nullptr);
                Click(&d, 1001);
                Shot(d, "03-subjects");
                Click(&d, 1);
            })
            .Then([&](CDialog& d) {
                ASSERT_NE(dynamic_cast<CCourseModifyDlg*>(&d), nullptr);
                Click(&d, 1002);
                Type(&d, 1153, QString::fromStdString("類" + m_tag));
                // The short names of type and subject are not just labels: the exam's tables are
                // named from them. With the tag kte47111033 the results go to
                // kte47111033s_kte47111033t_result_info, which ResultTable, ErrorTable and
                // KeyTable rebuild.
                Type(&d, 1154, QString::fromStdString(m_tag + "t"));
                Click(&d, 1155);
                Type(&d, 1003, m_subject);
                Type(&d, 1004, QString::fromStdString(m_tag + "s"));
                Shot(d, "03-subject-new");
                Click(&d, 1);
            });
        ClickMenuItem("menuProject", 32796);
        ASSERT_TRUE(SpinUntil([&] { return subjects.Done(); }, 5000));
        EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();

        // One step for each window in order: the exam list, then the wizard's pages, told apart by
        // their template ids 313, 314, 315 and 319. The last click of a step is the one that leads
        // on to the next window.
        ModalScript wizard;
        wizard
            .Then([&](CDialog& d) {
                ASSERT_NE(dynamic_cast<CManageExamDlg*>(&d), nullptr);
                Shot(d, "04-exams");
                Click(&d, 1044);
            })
            .Then([&](CDialog& d) {
                EXPECT_EQ(d.GetTemplateId(), 313);
                Type(&d, 1016, "期末考試");
                Type(&d, 1017, ToQString(m_alias));
                Choose(&d, 1018, m_grade);
                Shot(d, "05-wizard-basic");
                Click(&d, 1019);
            })
            .Then([&](CDialog& d) {
                EXPECT_EQ(d.GetTemplateId(), 314);
                // The reference cast throws if another page has come up, so the grid below is
                // never read from the wrong dialog.
                auto& page = dynamic_cast<CCreateExamSelectCourseDlg&>(d);
                CGridCtrl* grid = page.DictionaryGrid();
                // Stays -1 when the subject is in no cell. The search covers all columns and so
                // does not depend on where the name column stands; fixed rows are headings and are
                // left out.
                int row = -1;
                for (int r = grid->GetFixedRowCount(); r < grid->GetRowCount(); ++r)
                    for (int c = 0; c < grid->GetColumnCount(); ++c)
                        if (ToQString(grid->GetItemText(r, c)) == m_subject)
                            row = r;
                ASSERT_GE(row, 0);
                // A mouse click reaches only what the viewport shows, so the row is scrolled into
                // view before its rectangle is asked for.
                grid->scrollTo(grid->model()->index(row, 0));
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  grid->GetCellRect(row, 0).center());
                // Control ids hold within one dialog: 1019 led on from the page before, while here
                // it moves the chosen subject into the exam's grid, and 1023 leads on.
                Click(&d, 1019);
                ASSERT_EQ(page.ExamGrid()->GetRowCount() - page.ExamGrid()->GetFixedRowCount(), 1);
                Shot(d, "06-wizard-subjects");
                Click(&d, 1023);
            })
            .Then([&](CDialog& d) {
                EXPECT_EQ(d.GetTemplateId(), 315);
                Shot(d, "07-wizard-students");
                // No students are entered in the wizard; they come from the workbook in
                // ImportStudents.
                Click(&d, 1040);
            })
            .Then([&](CDialog& d) {
                EXPECT_EQ(d.GetTemplateId(), 319);
                Shot(d, "08-wizard-cut-path");
                Click(&d, 1);
            });
        ClickMenuItem("menuProject", 32817);
        // On a timeout the number of windows shown is printed, which tells at which page the
        // wizard stopped.
        ASSERT_TRUE(SpinUntil([&] { return wizard.Done(); }, 10000)) << wizard.Shown().size();
        SpinEvents(50);
        EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        // Fatal, since the checks below read through this pointer.
        ASSERT_NE(f.m_currentExam, nullptr);
        EXPECT_EQ(f.m_currentExam->GetOtherName(), m_alias);
        EXPECT_EQ(f.m_currentExam->GetName(), "期末考試");
        EXPECT_EQ(f.m_currentExam->GetCutPath(), m_folder + "/cut/");
        ASSERT_EQ(f.m_currentExam->size(), 1);
        EXPECT_EQ(ToQString(f.m_currentExam->item(0)->GetName()), m_subject);
        Shot(f, "09-exam-made");
    }

    // The school's workbook, chosen in the file dialog, mapped by its header.
    void ImportStudents() {
        // The columns stand in the order of the SELECT at the end of this method, and the rows are
        // sorted by admission number, so the table can be compared with the database as it is. A
        // new column or row has to keep both orders.
        const Table sheet = {{"准考證號", "姓名", "考點", "考場", "學校", "班級"},
                             {"20240001", "王小明", "01", "001", "一中", "1班"},
                             {"20240002", "李華", "01", "001", "一中", "1班"},
                             {"20240003", "趙六", "01", "002", "一中", "2班"},
                             {"20240004", "錢七", "02", "003", "一中", "2班"},
                             {"20240005", "孫八", "02", "003", "一中", "2班"},
                             {"20240006", "周九", "02", "003", "一中", "2班"}};
        const std::string path = m_dir.path().toStdString() + "/students.xls";
        ASSERT_TRUE(WriteWorkbook(path, sheet));
        // Declared outside the script because the page is gone once its dialog closes, while its
        // closing text is still compared afterwards.
        CString closing;
        ModalScript importing;
        importing.Then([&](CDialog& d) {
            auto& page = dynamic_cast<CCreateExamStudentInfoDlg&>(d);
            // The file dialog: the path typed into its name field, then Enter.
            WhenShown<QFileDialog>([&](QFileDialog& dialog) {
                QFileDialog* files = &dialog;
                // This is the name Qt gives the field in its own file dialog; a native dialog
                // would have no such child.
                auto* name = files->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                // The workbook's folder opened and its name picked, as a
                // user clicks through to it.
                name->setText(QString::fromStdString(path));
                Shot(*files, "10-students-file");
                // Then the Open button.
                auto* box = files->findChild<QDialogButtonBox*>("buttonBox");
                ASSERT_NE(box, nullptr);
                QPushButton* open = box->button(QDialogButtonBox::Open);
                ASSERT_NE(open, nullptr);
                // The folder is read in the background: Open again until it takes.
                for (int i = 0; i < 100 && files->isVisible(); ++i) {
                    QTest::mouseClick(open, Qt::LeftButton);
                    if (files->isVisible())
                        SpinEvents(50);
                }
                // A dialog left open would keep the click on 1037 from returning and hang the
                // whole test, so it is reported and then closed.
                if (files->isVisible()) {
                    ADD_FAILURE() << "the file dialog took no path";
                    files->reject();
                }
            });
            // The file dialog runs inside this click, with the handler above already waiting for
            // it. When the click returns the workbook has been chosen.
            Click(&d, 1037);
            SpinEvents(50);
            // Each list must have picked the column whose heading fits it without help from the
            // user. The pairs are in another order than the sheet's columns, so a mapping by mere
            // position would not pass.
            for (auto [list, shown] : {std::pair{1028, "姓名"},
                                       {1030, "准考證號"},
                                       {1031, "班級"},
                                       {1035, "學校"},
                                       {1041, "考點"},
                                       {1038, "考場"}})
                EXPECT_EQ(d.GetDlgItem<QComboBox>(list)->currentText(), QString::fromUtf8(shown)) << list;
            Shot(d, "11-students-mapped");
            Click(&d, 1039);
            // Both conditions are needed: the page may be idle before the run has begun, and a
            // message alone does not show that the run has ended. EXPECT and not ASSERT, so that
            // after a timeout the step still reaches the click that closes the dialog.
            EXPECT_TRUE(SpinUntil(
                [&] {
                    const auto texts = m_responder->Texts();
                    return page.IsIdle() == 1 && !texts.empty();
                },
                20000));
            closing = page.GetResultText();
            Shot(d, "12-students-imported");
            Click(&d, 2);
        });
        ClickMenuItem("menuProject", 32810);
        ASSERT_TRUE(SpinUntil([&] { return importing.Done(); }, 30000));
        // Exactly one message, and the same text as the page shows; this is why the responder is
        // cleared before this stage.
        EXPECT_EQ(m_responder->Texts(), std::vector<CString>{closing});
        // Zero means that the text begins with string 183. What follows it is left open here, as
        // the rows themselves are compared next.
        EXPECT_EQ(closing.Find(LoadStringById(183)), 0) << closing.str();
        EXPECT_EQ(QueryRows("SELECT stu_admission, stu_name, stu_center, stu_room_no, stu_school, stu_class "
                            "FROM stu_info ORDER BY stu_admission",
                            m_alias.str()),
                  Table(sheet.begin() + 1, sheet.end()));
    }

    // The subject's template from a generated blank, through 樣板管理 and
    // the new-template wizard, up to the template window.
    void NewTemplate() {
        CMainFrame& f = Frame();
        const std::string blank = m_dir.path().toStdString() + "/blank.jpg";
        // The blank is drawn from the same layout that DrawTemplate traces with the mouse and
        // WriteSheets fills in, so the three fit together without separate coordinates.
        ASSERT_TRUE(sheetgen::WriteImage(blank, m_gen.RenderBlank(m_layout)));
        ModalScript wizard;
        wizard
            .Then([&](CDialog& d) {
                ASSERT_NE(dynamic_cast<CManageCourseTemplateDlg*>(&d), nullptr);
                auto* grid = d.GetDlgItem<CGridCtrl>(1470);
                // The exam has one subject, so one row below the headings; the click that follows
                // relies on it being the right one.
                ASSERT_EQ(grid->GetRowCount() - grid->GetFixedRowCount(), 1);
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  grid->GetCellRect(grid->GetFixedRowCount(), 0).center());
                Shot(d, "13-templates");
                Click(&d, 1146);
            })
            .Then([&](CDialog& way) {
                Shot(way, "14-template-way");
                Click(&way, 1097);
            })
            .Then([&](CDialog& info) {
                Shot(info, "15-template-info");
                Click(&info, 1098);
            })
            .Then([&](CDialog& images) {
                // Set up before the click on 1083, which opens the file dialog. The path is given
                // and Open is pressed again until it takes, as in ImportStudents.
                WhenShown<QFileDialog>([&](QFileDialog& files) {
                    auto* name = files.findChild<QLineEdit*>("fileNameEdit");
                    ASSERT_NE(name, nullptr);
                    name->setText(QString::fromStdString(blank));
                    Shot(files, "16-template-file");
                    auto* box = files.findChild<QDialogButtonBox*>("buttonBox");
                    ASSERT_NE(box, nullptr);
                    for (int i = 0; i < 100 && files.isVisible(); ++i) {
                        QTest::mouseClick(box->button(QDialogButtonBox::Open), Qt::LeftButton);
                        if (files.isVisible())
                            SpinEvents(50);
                    }
                    // Closed by force for the same reason as in the import: the click that opened
                    // it would otherwise not come back.
                    if (files.isVisible()) {
                        ADD_FAILURE() << "the file dialog took no path";
                        files.reject();
                    }
                });
                Click(&images, 1083);
                SpinEvents(50);
                Shot(images, "17-template-images");
                Click(&images, 1);
            });
        ClickMenuItem("menuProject", 32819);
        ASSERT_TRUE(SpinUntil([&] { return wizard.Done(); }, 10000)) << wizard.Shown().size();
        SpinEvents(100);
        EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        // The editor must be the active window when this stage ends, because DrawTemplate takes
        // its panes from the active one.
        CChildFrame* editor = f.GetActiveChild();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->GetViewKind(), kViewTemplateEditor);
        Shot(f, "18-template-window");
    }

    // Image rectangles in millimetres of the page.
    QRect MmRect(double x, double y, double w, double h) const {
        // The two corners are rounded separately, so neighbouring edges do not drift by a summed
        // error. A QRect made from two points gives the same two points back, which DragImage
        // relies on.
        return QRect(QPoint(cvRound(m_gen.px(x)), cvRound(m_gen.px(y))),
                     QPoint(cvRound(m_gen.px(x + w)), cvRound(m_gen.px(y + h))));
    }
    // A drag from corner to corner of an image rectangle at the canvas's zoom.
    static void DragImage(CImageView* canvas, QRect image) {
        // Goes through the canvas's own transform, so that the same image rectangle works at
        // whatever zoom the page is shown.
        const auto at = [canvas](QPoint p) {
            const CPoint w = canvas->Model().transform.ImageToWindow(CPoint(p.x(), p.y()));
            return QPoint(w.x, w.y);
        };
        QWidget* surface = canvas->Surface();
        // Both ends are worked out before the first mouse event, so that a redraw during the drag
        // cannot shift the second one.
        const QPoint a = at(image.topLeft()), b = at(image.bottomRight());
        QTest::mouseMove(surface, a);
        QTest::mousePress(surface, Qt::LeftButton, {}, a);
        // A stop halfway makes this a real drag with movement while the button is down, not a
        // press in one place and a release in another.
        QTest::mouseMove(surface, (a + b) / 2);
        QTest::mouseMove(surface, b);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, b);
        SpinEvents(10);
    }
    static void ClickTool(CImageControlView* toolbar, int id) {
        // The toolbar is asked for its own button by id. A disabled button fails here, where a
        // click on it would be swallowed without a trace.
        QPushButton* b = toolbar->Button(id);
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
        SpinEvents(10);
    }

    // A block drawn loosely round its bubbles, its first bubble picked and
    // the grid laid over the printed ones.
    void DrawBlock(CImageView* canvas, CImageControlView* toolbar, const sheetgen::Block& b) {
        // The first and the last bubble are opposite corners of the block whether its questions
        // run across or down, so one rectangle covers both arrangements. The margin of 4 mm is
        // about 24 pixels at 150 dots an inch.
        const cv::Rect first = m_gen.CellRect(b, 0, 0), last = m_gen.CellRect(b, b.items - 1, b.options - 1);
        const int margin = cvRound(m_gen.px(4));
        DragImage(canvas, QRect(QPoint(first.x - margin, first.y - margin),
                                QPoint(last.br().x + margin, last.br().y + margin)));
        // The order matters: the outer box exists first, then this tool takes the next drag as the
        // first bubble, and 1197 lays the grid from the two. The drag is a few pixels larger than
        // the bubble on each side, and unevenly so, as a hand would draw it.
        ClickTool(toolbar, 1198);
        DragImage(canvas,
                  QRect(QPoint(first.x - 3, first.y - 2), QPoint(first.br().x + 2, first.br().y + 4)));
        ClickTool(toolbar, 1197);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    }

    // The page fitted into the window, then the four corner squares and the
    // bubble block drawn loosely with the mouse.
    void DrawTemplate() {
        CTemplateWindowPanes w = ActiveTemplateWindow(Frame());
        ASSERT_TRUE(w.IsComplete());
        CImageView* canvas = w.canvas;
        const QSize page = canvas->PageImage().size();
        // Each click on 1411 makes the page smaller until it fits both ways. The limit of 20 keeps
        // a tool that does nothing from looping forever.
        for (int i = 0; i < 20; ++i) {
            const QSize view = canvas->ScrollArea()->viewport()->size();
            if (page.width() * canvas->Zoom() <= view.width() &&
                page.height() * canvas->Zoom() <= view.height())
                break;
            ClickTool(w.toolbar, 1411);
        }
        const double fit = canvas->Zoom();
        // The page has to be shown reduced, so that the drags below really pass through the
        // scaling between image and window.
        ASSERT_LT(fit, 1.0);
        ClickTool(w.toolbar, 1189);
        // Choosing the drawing tool must leave the zoom alone.
        EXPECT_DOUBLE_EQ(canvas->Zoom(), fit);
        const cv::Size size = m_gen.PageSize();
        // Pixels back to millimetres, since the boxes on the right and at the bottom are measured
        // from the far edges. A width of 1240 pixels would give 1240 * 25.4 / 150, about 210 mm,
        // and the right-hand boxes would then start at 190.
        const double pw = size.width * 25.4 / 150, ph = size.height * 25.4 / 150;
        for (const QRect& box : {MmRect(6, 6, 12, 12), MmRect(pw - 20, 6, 14, 12), MmRect(6, ph - 20, 12, 14),
                                 MmRect(pw - 20, ph - 20, 14, 14)}) {
            DragImage(canvas, box);
            ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
            // The drag leaves a pending mark that is not yet part of the page; Alt+S then stores
            // it. The drags go to four corners, which gives the page its first four nodes.
            ASSERT_NE(canvas->Model().pendingLump, nullptr);
            QTest::keyClick(canvas->Surface(), Qt::Key_S, Qt::AltModifier);
            SpinEvents(10);
            ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        }
        Shot(Frame(), "19-template-anchors");
        // The block: five questions of four options, drawn loosely, its first
        // bubble picked, the grid laid over the printed bubbles.
        ClickTool(w.toolbar, 1193);
        // The last question: the list offers 1, 2, ...
        ChooseIndex(w.tree, 1205, 4);
        // The list starts at 1, so index 4 is question 5.
        ASSERT_EQ(w.tree->State().pendingEndNum, 5);
        ASSERT_NO_FATAL_FAILURE(DrawBlock(canvas, w.toolbar, m_layout.blocks[0]));
        ASSERT_NE(canvas->Model().pendingLump, nullptr);
        // Five questions of four options make 20 bubbles.
        EXPECT_EQ(canvas->Model().pendingLump->size(), 20);
        Shot(Frame(), "20-template-block");
        ClickTool(w.toolbar, 1129);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        CPage* pageNode = w.tree->State().CurrentPage();
        ASSERT_NE(pageNode, nullptr);
        // Four corner marks and the block just stored, which is why the block is item 4.
        ASSERT_EQ(pageNode->size(), 5);
        auto* block = static_cast<CLump*>(pageNode->item(4));
        EXPECT_EQ(block->GetStartNum(), 1);
        EXPECT_EQ(block->GetEndNum(), 5);
        EXPECT_EQ(block->GetAnswerString(), "A,B,C,D");

        // Three multiple-choice questions after it, the same way.
        ClickTool(w.toolbar, 1193);
        ASSERT_EQ(w.tree->CurrentPanel(), 4);
        Click(w.tree->Panel(4), 1407);
        // The new block carries on after question 5 without being told so.
        ASSERT_EQ(w.tree->State().pendingStartNum, 6);
        ChooseIndex(w.tree->Panel(4), 1205, 7);
        // Index 7 is question 8 in a list that starts at 1, which makes three questions, 6 to 8,
        // and 12 bubbles below.
        ASSERT_EQ(w.tree->State().pendingEndNum, 8);
        ASSERT_NO_FATAL_FAILURE(DrawBlock(canvas, w.toolbar, m_layout.blocks[1]));
        ASSERT_NE(canvas->Model().pendingLump, nullptr);
        EXPECT_EQ(canvas->Model().pendingLump->size(), 12);
        ClickTool(w.toolbar, 1129);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();

        // The admission number: eight digits of 0-9 running down.
        ClickTool(w.toolbar, 1190);
        ASSERT_EQ(w.tree->CurrentPanel(), 3);
        Click(w.tree->Panel(3), 1212);
        ChooseIndex(w.tree->Panel(3), 1214, 7);
        // Unlike the question blocks, the end number here equals the list index: choosing index 7
        // gives 7, yet the block has eight digits, as the item count of 8 below shows.
        ASSERT_EQ(w.tree->State().pendingEndNum, 7);
        ASSERT_EQ(w.tree->State().pendingArrayAspect, 0);
        ASSERT_EQ(w.tree->State().pendingAnswerString, "0,1,2,3,4,5,6,7,8,9");
        ASSERT_NO_FATAL_FAILURE(DrawBlock(canvas, w.toolbar, m_layout.blocks[2]));
        ASSERT_NE(canvas->Model().pendingLump, nullptr);
        // Eight digits with ten bubbles each.
        EXPECT_EQ(canvas->Model().pendingLump->size(), 80);
        ClickTool(w.toolbar, 1129);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        // Four corner marks, two question blocks and the admission number.
        ASSERT_EQ(pageNode->size(), 7);
        // A later node of the same type replaces an earlier one in the map. That does no harm for
        // the two types read below, as the page has one block of each.
        std::map<int, CLump*> byKind;
        for (int i = 0; i < pageNode->size(); ++i)
            byKind[static_cast<CLump*>(pageNode->item(i))->GetType()] =
                static_cast<CLump*>(pageNode->item(i));
        // Checked first because operator[] on a missing key would put in a null pointer, and the
        // next line would read through it.
        ASSERT_TRUE(byKind.count(610) && byKind.count(604));
        EXPECT_EQ(byKind[610]->GetStartNum(), 6);
        EXPECT_EQ(byKind[610]->GetEndNum(), 8);
        EXPECT_EQ(byKind[604]->GetItemsCount(), 8);
        Shot(Frame(), "21-template-drawn");

        // Saved with 保存樣板: stored with the exam's subject.
        m_responder->Clear();
        ClickTool(w.toolbar, 1130);
        // Saving finishes after the click has returned, so the message is waited for. The
        // responder was cleared just before, or an older text would end the wait at once.
        ASSERT_TRUE(SpinUntil([&] { return !m_responder->Texts().empty(); }, 20000));
        EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(183)});
        EXPECT_EQ(Frame().m_templateSaved.load(), 1);
        CCourse* subject = static_cast<CCourse*>(Frame().m_currentExam->item(0));
        EXPECT_FALSE(subject->GetTemplatePath().IsEmpty());
        EXPECT_FALSE(QueryRows("SELECT course_info FROM course_info", m_alias.str()).empty());
        Shot(Frame(), "22-template-saved");
    }

    // The key entered in the key editor opened from 查詢: the single-choice
    // questions two points each, the multiple-choice ones four, and
    // question 6 with a score for each partly right answer.
    void EnterKey() {
        m_responder->Clear();
        ModalScript script;
        script
            .Then([&](CDialog& d) {
                auto& dlg = dynamic_cast<CModifyAnswerDlg&>(d);
                CGridCtrl* grid = dlg.Grid();
                // One heading and a row for each question of the template, so the template must
                // have been saved before this stage.
                ASSERT_EQ(grid->GetRowCount(), 1 + kQuestions);
                for (int q = 0; q < kQuestions; ++q) {
                    // The option columns start at 3: the key AC clicks columns 3 and 5. Row q + 1
                    // skips the heading.
                    for (char c : std::string(kKey[q]))
                        ClickCell(grid, q + 1, 3 + (c - 'A'));
                    EditCell(grid, q + 1, dlg.FullMarkColumn(), QString::number(kFullMark[q]));
                }
                // Index 5 is question 6. A key with more than one letter is followed by the partly
                // right answers that can earn a score, here A and C for AC.
                EXPECT_EQ(dlg.Key().Rows()[5].answer, "AC,A,C");
                ClickCell(grid, 6, dlg.ButtonColumn());  // the partial scores
                // The click before this ran the second dialog to its end, so its scores are
                // already here: 4 for AC, 1 for A and 1 for C, in the order of the answer text.
                EXPECT_EQ(grid->GetItemText(6, dlg.PartMarkColumn()), "4,1,1");
                Shot(d, "23-key");
                Click(&d, 1180);  // 保存
                EXPECT_EQ(dlg.IsModified(), 0);
                Click(&d, 1);
            })
            .Then([&](CDialog& d) {
                auto* grid = d.GetDlgItem<CGridCtrl>(1471);
                ASSERT_NE(grid, nullptr);
                // A heading, then AC, A and C. The whole answer in row 1 keeps its full mark; the
                // two parts in rows 2 and 3 get one point each.
                ASSERT_EQ(grid->GetRowCount(), 4);
                EXPECT_EQ(grid->GetItemText(1, 0), "AC");
                EditCell(grid, 2, 1, "1");
                EditCell(grid, 3, 1, "1");
                Shot(d, "24-key-partial");
                Click(&d, 1);
            });
        ClickMenuItem("menuQuery", 32876);
        ASSERT_TRUE(SpinUntil([&] { return script.Done(); }, 5000));
        SpinEvents(50);
        ASSERT_FALSE(m_responder->Texts().empty());
        EXPECT_EQ(m_responder->Texts().back(), LoadStringById(183)) << m_responder->LastText().str();
        const auto rows =
            QueryRows("SELECT qus_no, answer, full_mark, part_mark FROM `" + KeyTable() + "`", m_alias.str());
        // Question 6 alone has partial scores in the stored key; the other two multiple-choice
        // questions keep 0 there, and ExpectedScore follows the same rule.
        EXPECT_EQ(rows, (Table{{"01", "A", "2", "0"},
                               {"02", "B", "2", "0"},
                               {"03", "C", "2", "0"},
                               {"04", "D", "2", "0"},
                               {"05", "A", "2", "0"},
                               {"06", "AC,A,C", "4", "4,1,1"},
                               {"07", "BD", "4", "0"},
                               {"08", "ABC", "4", "0"}}));
    }
    // A folder of filled sheets, one for each student and one whose
    // admission number no student has, in the formats a scanner writes.
    void WriteSheets() {
        m_sheets = m_dir.path().toStdString() + "/sheets";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_sheets)));
        // A fixed seed gives the same marks in each run, so a failure can be repeated. The
        // generator is shared by the six sheets, which therefore differ from one another.
        std::mt19937 rng(43);
        // 孫八 filled in another number than his own; 周九 marked a second
        // bubble on question 1, the one she meant being the first.
        const std::tuple<const char*, const char*, const char*> sheets[] = {
            {"20240001", "20240001", "1.jpg"}, {"20240002", "20240002", "2.tif"},
            {"20240003", "20240003", "3.png"}, {"20240004", "20240004", "4.jpg"},
            {"20240005", "20249999", "5.png"}, {"20240006", "20240006", "6.jpg"}};
        for (const auto& [student, filled, file] : sheets) {
            sheetgen::PageTruth truth;
            cv::Mat page = m_gen.RenderFilled(m_layout, rng, sheetgen::Degradation(), truth, filled, 0.0);
            if (std::string(student) == "20240006") {
                const std::vector<int>& marked = truth.items[0].marked;
                // The option after the meant one, wrapping round after D: a meant C (2) gives 3, a
                // meant D (3) gives 0. The second mark thus cannot fall on the first.
                m_extraOption =
                    (static_cast<int>(std::find(marked.begin(), marked.end(), 1) - marked.begin()) + 1) % 4;
                const cv::Rect r = m_gen.CellRect(m_layout.blocks[0], 0, m_extraOption);
                // The ellipse takes half axes, so 45 percent of the width and height fills nine
                // tenths of the bubble, dark enough to compete with the real mark.
                cv::ellipse(page, (r.tl() + r.br()) / 2, cv::Size(r.width * 45 / 100, r.height * 45 / 100), 0,
                            0, 360, cv::Scalar(50), cv::FILLED, cv::LINE_AA);
            }
            ASSERT_TRUE(sheetgen::WriteImage(m_sheets + "/" + file, page, 92)) << file;
            // Filed under the student and not under the number filled in. The extra mark is
            // painted on the picture alone, so the truth still holds the answer that was meant,
            // which the borderline review and the expected scores rely on.
            m_truth[student] = truth;
        }
    }

    // 讀入識別 from the menu: the subject chosen, the folder typed, Start,
    // until the run says it is done.
    void RunFolder() {
        ASSERT_NO_FATAL_FAILURE(WriteSheets());
        m_responder->Clear();
        ClickMenuItem("menuRecognition", 32911);
        CChildFrame* child = Frame().GetActiveChild();
        ASSERT_NE(child, nullptr);
        CIdentificationFormView* view = nullptr;
        for (CView* v : child->GetViews())
            if (auto* f = dynamic_cast<CIdentificationFormView*>(v))
                view = f;
        ASSERT_NE(view, nullptr);
        // Kept for the two reviews and the upload, which click on this same view. The pointer does
        // not own it, so the window has to stay open until then.
        m_recognition = view;
        auto* tree = view->findChild<QTreeWidget*>("1219");
        ASSERT_NE(tree, nullptr);
        // The exam's single subject stands below the first top-level entry. Choosing it is what
        // gives the view its dataset, checked before the run is started.
        ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
        QTreeWidgetItem* item = tree->topLevelItem(0)->child(0);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        SpinEvents(20);
        ASSERT_NE(view->GetDataset(), nullptr) << m_responder->LastText().str();
        Click(view, 1221);
        auto* edit = view->findChild<QLineEdit*>("1222");
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isVisible());
        QTest::keyClicks(edit, QString::fromStdString(m_sheets));
        Shot(Frame(), "25-run-ready");
        Click(view, 1224);
        // The run works in its own thread. The wait needs both its end and message 183 among the
        // texts, since other messages may come before or after that one.
        ASSERT_TRUE(SpinUntil(
            [&] {
                const auto texts = m_responder->Texts();
                return !view->RunThreadActive() &&
                       std::find(texts.begin(), texts.end(), LoadStringById(183)) != texts.end();
            },
            120000))
            << m_responder->LastText().str();
        Shot(Frame(), "26-run-done");
        // Of six sheets, five find their student, the one with two marks on question 1 among them.
        // The sheet with number 20249999 goes to the error table.
        EXPECT_EQ(Count(ResultTable()), 5);
        EXPECT_EQ(Count(ErrorTable()), 1);
    }

    // The exception review from the recognition screen: the sheet whose
    // number no student has is given 孫八's, typed over what was read.
    void SettleException() {
        m_responder->Clear();
        ModalScript review;
        review.Then([&](CDialog& d) {
            ChooseIndex(&d, 1483, 0);
            auto* number = d.GetDlgItem<QLineEdit>(1261);
            ASSERT_NE(number, nullptr);
            // The field must show the number as it was filled in, which proves that this is the
            // sheet meant before it is changed.
            EXPECT_EQ(number->text(), "20249999");
            Type(&d, 1261, "20240005");
            Shot(d, "27-exception");
            Click(&d, 1263);
            EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
            // The dialog stays open after a sheet is settled, so the step closes it itself;
            // otherwise the script would not end.
            d.reject();
        });
        Click(m_recognition, 1227);
        ASSERT_TRUE(SpinUntil([&] { return review.Done(); }, 10000));
        SpinEvents(20);
        // The sheet has moved from one table to the other: none left in the errors, and six in
        // place of five in the results.
        EXPECT_EQ(Count(ErrorTable()), 0);
        EXPECT_EQ(Count(ResultTable()), 6);
        EXPECT_EQ(m_recognition->GetErrorList()->Grid()->GetRowCount(), 1)
            << "the settled sheet left the list";
        // The name was never on the sheet as typed text; finding it here shows that the corrected
        // number was matched with the imported student.
        EXPECT_EQ(QueryRows("SELECT stu_name FROM `" + ResultTable() + "` WHERE stu_admission = '20240005'",
                            m_alias.str()),
                  Table{{"孫八"}});
    }

    // The borderline review from the recognition screen: 周九's second mark
    // on question 1 put right in the grid, then 正常.
    void SettleBorderline() {
        m_responder->Clear();
        ModalScript review;
        review.Then([&](CDialog& d) {
            auto& dlg = dynamic_cast<CManageCriticalNewDlg&>(d);
            ChooseIndex(&d, 1307, 0);
            // One sheet alone is in doubt, the one with the second mark painted on it.
            ASSERT_EQ(dlg.Rows().size(), 1u) << m_responder->LastText().str();
            EXPECT_EQ(dlg.Admission(), CString("20240006"));
            // The question's line in the grid shows both marks; the one
            // she meant is typed over them.
            CGridCtrl* grid = dlg.Grid();
            // The search starts at row 2, below the headings, and stops at the first line whose
            // question is 1.
            int line = -1;
            for (int r = 2; r < grid->GetRowCount() && line < 0; ++r)
                if (grid->GetItemText(r, 0) == "1")
                    line = r;
            ASSERT_GE(line, 2);
            // The letter comes from the recorded truth: if the third option was marked, the index
            // is 2 and the letter C.
            const std::vector<int>& marked = m_truth["20240006"].items[0].marked;
            const QString meant(
                QChar('A' + static_cast<int>(std::find(marked.begin(), marked.end(), 1) - marked.begin())));
            // Two letters, the real mark and the painted one, so both were read.
            EXPECT_EQ(grid->GetItemText(line, 1).GetLength(), 2);
            EditCell(grid, line, 1, meant);
            Shot(d, "28-borderline");
            Click(&d, 1309);
            EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
            EXPECT_EQ(dlg.Rows().size(), 0u);
            d.reject();
        });
        Click(m_recognition, 1228);
        ASSERT_TRUE(SpinUntil([&] { return review.Done(); }, 10000));
        SpinEvents(20);
        const auto row = QueryRows(
            "SELECT stu_result, status_mult FROM `" + ResultTable() + "` WHERE stu_admission = '20240006'",
            m_alias.str());
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0][1], "0");
        // The underscore ends the first question's answer. At position 1 a single letter stands
        // before it; with both marks kept it would be at position 2.
        EXPECT_EQ(row[0][0].find('_'), 1u) << row[0][0];
    }
    // The score window from 查詢: the total scores computed with the key
    // and compared, student by student, with what the sheets carry; the
    // page exported where the window says.
    void ComputeScores() {
        m_responder->Clear();
        ClickMenuItem("menuQuery", 32920);
        CChildFrame* child = Frame().GetActiveChild();
        ASSERT_NE(child, nullptr);
        CObjectiveResultFormView* form = nullptr;
        CObjectiveListFormView* list = nullptr;
        for (CView* v : child->GetViews()) {
            if (auto* f = dynamic_cast<CObjectiveResultFormView*>(v))
                form = f;
            if (auto* l = dynamic_cast<CObjectiveListFormView*>(v))
                list = l;
        }
        ASSERT_TRUE(form && list);
        Click(form, 1330);
        // The computation runs apart from the click, so the grid is read only after the runs have
        // ended.
        ASSERT_TRUE(form->WaitForRuns(60000));
        SpinEvents(20);
        EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        auto* page = qobject_cast<CObjectiveResultGridDlg*>(list->Tabs()->currentWidget());
        ASSERT_NE(page, nullptr);
        CGridCtrl* grid = page->GetGrid();
        // Keyed by student name, so the order of the rows does not matter. Comparing whole maps
        // also catches a missing or an extra student, which a check per row would miss.
        std::map<std::string, std::string> shown;
        for (int r = 1; r < grid->GetRowCount(); ++r)
            shown[grid->GetItemText(r, 1).str()] = grid->GetItemText(r, 4).str();
        std::map<std::string, std::string> expected;
        const std::map<std::string, std::string> names = {{"20240001", "王小明"}, {"20240002", "李華"},
                                                          {"20240003", "趙六"},   {"20240004", "錢七"},
                                                          {"20240005", "孫八"},   {"20240006", "周九"}};
        for (const auto& [admission, name] : names)
            expected[name] = ExpectedScore(m_truth.at(admission));
        EXPECT_EQ(shown, expected);
        Shot(Frame(), "29-scores");

        // 導出當前: the page's workbook, found where the message says.
        m_responder->Clear();
        Click(form, 1333);
        ASSERT_EQ(m_responder->Texts().size(), 1u);
        const CString told = m_responder->Texts().front();
        // The path is taken from the first slash to the end of the message, so the text before it
        // must hold no slash.
        const int at = told.Find('/');
        ASSERT_GT(at, 0) << told.str();
        EXPECT_TRUE(QFileInfo::exists(ToQString(told.Mid(at)))) << told.str();
    }
    // The score of one sheet: the letters it carries on each question,
    // marked against the key as the key editor stored it.
    static std::string ExpectedScore(const sheetgen::PageTruth& truth) {
        double score = 0;
        for (int q = 0; q < kQuestions; ++q) {
            // Letters are added in option order, which is why the keys in kKey must be written
            // alphabetically: a key CA would match no sheet.
            std::string answer;
            for (size_t o = 0; o < truth.items[q].marked.size(); ++o)
                if (truth.items[q].marked[o])
                    answer += static_cast<char>('A' + o);
            // An exact match earns the full mark, and otherwise question 6 alone can earn a part.
            // A on question 6 gives 1, AB on question 8 gives 0, and a sheet with everything right
            // gives 5 * 2 + 3 * 4 = 22.0.
            if (answer == kKey[q])
                score += kFullMark[q];
            else if (q == 5 && (answer == "A" || answer == "C"))
                score += 1;  // the partial score of question 6
        }
        char text[32];
        // One decimal place, because the result is compared as text with the grid's cell.
        std::snprintf(text, sizeof text, "%0.1f", score);
        return text;
    }
    // 成績查詢 from 查詢: the subject's rows found, then exported; the
    // workbook is where the closing message says.
    void ExportResults() {
        m_responder->Clear();
        ClickMenuItem("menuQuery", 32919);
        CChildFrame* child = Frame().GetActiveChild();
        ASSERT_NE(child, nullptr);
        CFindCharFormView* form = nullptr;
        CFindCharListView* list = nullptr;
        for (CView* v : child->GetViews()) {
            if (auto* f = dynamic_cast<CFindCharFormView*>(v))
                form = f;
            if (auto* l = dynamic_cast<CFindCharListView*>(v))
                list = l;
        }
        ASSERT_TRUE(form && list);
        auto* tree = form->findChild<QTreeWidget*>("1110");
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
        SpinEvents(10);
        EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        Click(form, 1334);
        ASSERT_TRUE(SpinUntil([&] { return !form->Searching(); }, 60000));
        // A heading and six students, including the one added by the exception review.
        EXPECT_EQ(list->GetGrid()->GetRowCount(), 7);
        Shot(Frame(), "30-results");
        m_responder->Clear();
        // 導出查找: one column a question on the Traditional screen, the
        // answer string on the others.
        Click(form, GetParam() == kLangTraditional ? 1344 : 1339);
        ASSERT_TRUE(form->WaitForRuns(60000));
        SpinEvents(10);
        const QString said = ToQString(m_responder->LastText());
        ASSERT_TRUE(said.startsWith(ToQString(LoadStringById(183)))) << said.toStdString();
        // The path is the last line of the message.
        EXPECT_TRUE(QFileInfo::exists(said.section('\n', -1))) << said.toStdString();
    }
    // 上傳資料 on the recognition screen, brought forward with 讀入識別:
    // the file server typed into the dialog's panel, Start, then the
    // results at the platform under the subject's paper and the archives
    // on the file server.
    void UploadResults() {
        const std::string ftpRoot = karvelo_login_test::Env("KARVELO_TEST_FTP_ROOT");
        const std::string record = karvelo_login_test::Env("KARVELO_TEST_PLATFORM_RECORD_DIR");
        ASSERT_FALSE(ftpRoot.empty() || record.empty()) << "no loopback FTP server or platform";
        m_responder->Clear();
        // The same command as in RunFolder; here it brings the window forward so that the button
        // on the stored view can be seen and clicked.
        ClickMenuItem("menuRecognition", 32911);
        Click(m_recognition, 1490);
        SpinEvents(20);
        QWidget* dlg = nullptr;
        // The dialog is looked for by class name among the visible top-level windows, as it is not
        // modal to this code: the click has already returned and the test goes on typing into it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("CUploadDetailedDlg") && w->isVisible())
                dlg = w;
        ASSERT_NE(dlg, nullptr) << m_responder->LastText().str();
        EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        Type(dlg, 1674, QString::fromStdString(karvelo_login_test::Env("KARVELO_TEST_FTP_HOST")));
        Type(dlg, 1664, QString::fromStdString(karvelo_login_test::Env("KARVELO_TEST_FTP_PORT")));
        Type(dlg, 1665, QString::fromStdString(karvelo_login_test::Env("KARVELO_TEST_FTP_USER")));
        Type(dlg, 1666, QString::fromStdString(karvelo_login_test::Env("KARVELO_TEST_FTP_PASSWORD")));
        Shot(*dlg, "31-upload-ready");
        Click(dlg, 1662);
        // Start comes back, and Stop goes, when the run has ended.
        auto* start = dlg->findChild<QWidget*>("1662");
        auto* stop = dlg->findChild<QWidget*>("1659");
        ASSERT_TRUE(start && stop);
        // Both buttons are checked, as one of them alone could change while the run is still
        // starting or stopping.
        ASSERT_TRUE(SpinUntil([&] { return start->isEnabled() && !stop->isEnabled(); }, 60000));
        SpinEvents(10);
        Shot(*dlg, "32-uploaded");
        const CString said = m_responder->LastText();
        EXPECT_EQ(said.Find("上传完成"), 0) << said.str();
        // Every student with a result is at the platform under the exam.
        const std::filesystem::path project = std::filesystem::path(record) / "fileupload" / m_alias.Mid(1).str();
        std::set<std::string> sent;
        std::error_code ec;
        // With the error code a folder that does not exist gives an empty walk and no exception,
        // so a failed upload shows as a difference between the two sets below.
        for (const auto& student : std::filesystem::directory_iterator(project / m_paperId, ec))
            if (std::filesystem::exists(student.path() / "fields.json"))
                sent.insert(student.path().filename().string());
        std::set<std::string> expected;
        for (const auto& row : QueryRows("SELECT stu_admission FROM `" + ResultTable() + "`", m_alias.str()))
            expected.insert(row[0]);
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(expected.size(), 6u);
        const std::filesystem::path remote =
            std::filesystem::path(ftpRoot) / m_alias.str() / (m_tag + "s_" + m_tag + "t");
        int archives = 0;
        // The comparison counts as 1 or 0, so this adds up the zip files at whatever depth they
        // lie.
        for (const auto& f : std::filesystem::recursive_directory_iterator(remote, ec))
            archives += f.path().extension() == ".zip";
        EXPECT_GT(archives, 0) << remote;
        std::filesystem::remove_all(project);
        // The parent is the exam's own folder on the file server, so the subject's folder below it
        // goes as well.
        std::filesystem::remove_all(remote.parent_path());
    }
    // The platform has the exam's paper now; 項目管理 -> 設為當前 brings
    // its paper id, the school's own students kept (No to the question).
    void SynchroniseWithPlatform() {
        const std::filesystem::path data = karvelo_login_test::Env("KARVELO_TEST_PLATFORM_DATA");
        ASSERT_FALSE(data.empty()) << "no loopback platform";
        // UploadResults looks for the results under this id, so this stage has to run before it.
        m_paperId = m_tag + "p";
        {
            std::filesystem::create_directories(data / "papers");
            // The inner block ends the stream's life, so the file is written out and closed before
            // the dialog asks the platform for it.
            std::ofstream out(data / "papers" / (m_alias.str() + ".json"));
            // The text is put together by hand without escaping, so the names must hold no quotes
            // or backslashes. Subject, type and both short names repeat what CreateExam typed,
            // which is what ties the paper to the exam's subject.
            out << R"({"codeid":"0001","proid":")" << m_alias.str() << R"(","papers":[{"subname":")"
                << m_subject.toStdString() << R"(","subtype":"類)" << m_tag << R"(","subothername":")"
                << m_tag << R"(s","typeothername":")" << m_tag << R"(t","paperid":")" << m_paperId
                << R"(","mobanurl":""}]})";
        }
        m_responder->Clear();
        // Queued in advance, because the question comes up while the click in the script is still
        // being handled.
        m_responder->QueueAnswer(IDNO);
        ModalScript manage;
        manage.Then([&](CDialog& d) {
            auto& dialog = dynamic_cast<CManageExamDlg&>(d);
            CGridCtrl* grid = dialog.Grid();
            int row = -1;
            for (int r = grid->GetFixedRowCount(); r < grid->GetRowCount(); ++r)
                for (int c = 0; c < grid->GetColumnCount(); ++c)
                    if (grid->GetItemText(r, c) == m_alias)
                        row = r;
            ASSERT_GE(row, 0);
            ClickCell(grid, row, 1);
            Shot(d, "12-exam-synchronise");
            Click(&d, 1047);
        });
        ClickMenuItem("menuProject", 32817);
        // The script may be done while a window is still closing, so the wait also asks that no
        // modal window is left.
        ASSERT_TRUE(SpinUntil([&] { return manage.Done() && !QApplication::activeModalWidget(); }, 20000));
        SpinEvents(20);
        std::filesystem::remove(data / "papers" / (m_alias.str() + ".json"));
        EXPECT_EQ(m_responder->Texts().size(), 1u) << m_responder->LastText().str();
        ASSERT_NE(Frame().m_currentExam, nullptr);
        EXPECT_EQ(Frame().m_currentExam->GetOtherName(), m_alias);
        // The answer No kept the six imported students; this is why the import comes before this
        // stage.
        EXPECT_EQ(Count("stu_info"), 6);
    }
    // Gives -1 when the query brings no row, a value no real count can have, so the comparison in
    // the caller fails visibly.
    int Count(const std::string& table) {
        const auto rows = QueryRows("SELECT COUNT(*) FROM `" + table + "`", m_alias.str());
        return rows.empty() ? -1 : std::stoi(rows[0][0]);
    }
    // Subject short name, then type short name, as typed in CreateExam. The three names differ in
    // their ending alone.
    std::string ResultTable() const { return m_tag + "s_" + m_tag + "t_result_info"; }
    std::string ErrorTable() const { return m_tag + "s_" + m_tag + "t_error_info"; }
    std::string KeyTable() const { return m_tag + "s_" + m_tag + "t_key_info"; }
    static void ClickCell(CGridCtrl* grid, int row, int col) {
        // Scrolled first, because the rectangle depends on the scroll position and a click outside
        // the viewport would miss the cell.
        grid->EnsureVisible(row, col);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->GetCellRect(row, col).center());
    }
    // A double click opens the cell's editor; the text is typed and Enter
    // ends the edit.
    static void EditCell(CGridCtrl* grid, int row, int col, const QString& text) {
        grid->EnsureVisible(row, col);
        const QPoint at = grid->GetCellRect(row, col).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QLineEdit* editor = nullptr;
        // More than one line edit may exist under the viewport, so the visible one is taken as the
        // open editor.
        for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                editor = e;
        ASSERT_NE(editor, nullptr) << "no editor opened on " << row << "," << col;
        // The old content is selected so that the typing replaces it; the borderline review needs
        // this to turn two letters into one.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        SpinEvents(5);
        // Read back from the grid, since a cell may refuse or change what was typed.
        ASSERT_EQ(grid->GetItemText(row, col), FromQString(text));
    }
    static constexpr int kQuestions = 8;
    // Index 0 is question 1. The first five belong to the single-choice block of the layout and
    // the last three to the multiple-choice one, so a change of block sizes must be followed here,
    // in kFullMark and in the expected key table.
    static constexpr const char* kKey[kQuestions] = {"A", "B", "C", "D", "A", "AC", "BD", "ABC"};
    static constexpr int kFullMark[kQuestions] = {2, 2, 2, 2, 2, 4, 4, 4};

    std::string m_tag;
    std::string m_paperId;
    std::string m_sheets;
    // Keyed by the student's real admission number, also for the sheet that carries a wrong one.
    std::map<std::string, sheetgen::PageTruth> m_truth;
    // Null until RunFolder has found the view.
    CIdentificationFormView* m_recognition = nullptr;
    int m_extraOption = 0;
    // The resolution in dots an inch; DrawTemplate uses the same 150 when it turns pixels into
    // millimetres.
    const sheetgen::Generator m_gen{150};
    // Built by a lambda called on the spot, so the layout can stay const. The order of the blocks
    // matters: DrawTemplate and WriteSheets reach them by index.
    const sheetgen::PageLayout m_layout = [] {
        sheetgen::PageLayout layout;
        sheetgen::Block block;
        block.kind = sheetgen::kSingle;
        block.x = 40, block.y = 60, block.items = 5, block.options = 4, block.arrangement = 1;
        block.labels = "ABCD";
        layout.blocks.push_back(block);
        block.kind = sheetgen::kMultiple;
        // The block is reused, so position across, options, arrangement and labels carry over from
        // the first one; only the kind, height on the page and number of questions change.
        block.y = 100, block.items = 3;
        layout.blocks.push_back(block);
        sheetgen::Block admission;
        admission.kind = sheetgen::kAdmission;
        admission.x = 110, admission.y = 55, admission.items = 8, admission.options = 10,
        admission.arrangement = 0;
        // The bubbles are smaller than their pitch, which leaves gaps of 1.4 across and 1.1 down
        // between neighbours.
        admission.bubbleW = 4.6, admission.bubbleH = 3.4, admission.pitchX = 6.0, admission.pitchY = 4.5;
        admission.labels = "0123456789";
        layout.blocks.push_back(admission);
        return layout;
    }();
    std::string m_user;
    CString m_alias;
    QString m_grade;
    QString m_subject;
};  // namespace

// A fatal assertion leaves just the method it stands in, so each stage is wrapped to end the whole
// test; otherwise the next stage would run on windows and rows that are not there.
TEST_P(SchoolExam, FromTheLoginToTheUploadedResults) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NO_FATAL_FAILURE(CreateExam());
    m_responder->Clear();
    ASSERT_NO_FATAL_FAILURE(ImportStudents());
    ASSERT_NO_FATAL_FAILURE(SynchroniseWithPlatform());
    // The synchronisation leaves its question among the messages, and NewTemplate expects to find
    // none.
    m_responder->Clear();
    ASSERT_NO_FATAL_FAILURE(NewTemplate());
    ASSERT_NO_FATAL_FAILURE(DrawTemplate());
    ASSERT_NO_FATAL_FAILURE(EnterKey());
    ASSERT_NO_FATAL_FAILURE(RunFolder());
    ASSERT_NO_FATAL_FAILURE(SettleException());
    ASSERT_NO_FATAL_FAILURE(SettleBorderline());
    ASSERT_NO_FATAL_FAILURE(ComputeScores());
    ASSERT_NO_FATAL_FAILURE(ExportResults());
    ASSERT_NO_FATAL_FAILURE(UploadResults());
}

// One full pass for each language, named by its language id so that a failing pass can be matched
// with its pictures.
INSTANTIATE_TEST_SUITE_P(Languages, SchoolExam,
                         ::testing::Values(kLangTraditional, kLangSimplified, kLangEnglish),
                         [](const auto& info) { return std::string(LangName(info.param)); });

}  // namespace
