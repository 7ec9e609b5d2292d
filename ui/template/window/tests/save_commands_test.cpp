// Commands 32903 and 32904 sent to the program's document, offscreen, with
// the loopback platform and a real exam database behind them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>

#include "SyncFixture.h"
#include "TemplateTree.h"
#include "afx/stringtable.h"
#include "element/Examination.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/template/upload/TemplateUpload.h"
#include "ui/template/window/TemplateCommands.h"
#include "ui/template/window/TemplateSaveCommands.h"

namespace {

using namespace exam_test;

struct ExamDeleter {
    void operator()(CExamination* exam) const {
        // The images are released while the exam still has its templates; then its contents are
        // cleared and the exam itself is deleted last.
        ReleaseTemplateImages(exam);
        exam->clear_mem();
        CElement::Delete(exam);
    }
};

// The frame holds only a plain pointer to the exam, which the fixture owns. That decides the order
// in which TearDown takes things apart.
class SaveCommandsTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        // The base set-up may skip or fail, for instance with nothing to connect to. The members
        // then stay null, and TearDown, which still runs, has to cope with that.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Qt needs its application object before the first widget is made, so this comes before
        // the frame.
        EnsureTestApplication();
        SetUiLanguage(kLangTraditional);
        SetProgramFolder(CString(m_program.string()));
        InstallMessageBoxConvention();
        m_responder = std::make_unique<CMessageBoxResponder>();
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->OnCreate(), 0);
        m_frame->SetDocument(new CKarveloUIDoc(m_frame.get()));
        InstallTemplateCommands(*m_frame);
        m_frame->m_apiBase = CString(m_url + "/exam");
        m_frame->m_operatorName = "demo";
        m_frame->m_operatorPassword = "secret";
        // The save asks this function for its database connection, and each call gives a new one
        // pointed at the test server.
        SetTemplateSaveDatabase([] {
            CMySQLOperation op;
            karvelo_test::UseTestServer(op);
            return op;
        });

        CMySQLOperation settings;
        karvelo_test::UseTestServer(settings);
        // The row ties the alias to paper P88, the folder in which UploadFields looks for the
        // upload.
        ASSERT_TRUE(AddCourseInfoRow(settings, m_alias, "數學", "理科", "sx", "lk", "", "P88", "", ""));
        // The recorded folder is named after the alias without its first character.
        RemoveAfter(fs::path(m_record) / "modelfileupload" / m_alias.str().substr(1));
        m_exam.reset(CExamination::New("期中考試", m_alias, "高三"));
        ASSERT_TRUE(m_exam->SetCutPath(CString((m_program / "cut").string()), 0));
        CCourse* course = CCourse::New("數學", "sx", "理科", "lk");
        m_exam->push_back(course);
        const fs::path image = m_program / "blank.jpg";
        // The image is 200 wide and 300 high, so the region added below lies inside it.
        ASSERT_TRUE(cv::imwrite(image.string(), cv::Mat(300, 200, CV_8UC1, cv::Scalar(230))));
        CPage* page = AddPage(AddTemplate(course, "A卷"), CString(image.string()));
        AddLump(page, kLumpSubjective, CRect(10, 10, 190, 100), 1, 1, 1);
        m_exam->SetCurrentCourseNum(0);
        m_frame->m_currentExam = m_exam.get();
    }
    void TearDown() override {
        // The hooks are global, so they are cleared for the tests that follow.
        SetTemplateSaveDatabase(nullptr);
        SetExportFolderChooser(nullptr);
        if (m_frame) {
            // The frame lets go of the exam and the course before it is destroyed, and the exam is
            // deleted only after the frame.
            m_frame->m_currentExam = nullptr;
            m_frame->m_changedCourse.store(nullptr);
            m_frame.reset();
        }
        m_exam.reset();
        m_responder.reset();
        SetProgramFolder("");
        SyncTest::TearDown();
    }

    CCourse* Subject() const { return dynamic_cast<CCourse*>(m_exam->GetCurrentCourse()); }
    void Send(unsigned id) {
        // Old messages are dropped first, so Texts() afterwards holds only what this command said.
        m_responder->Clear();
        m_frame->Router().SendCommand(id);
        QTest::qWait(20);
    }
    Json::Value UploadFields() {
        Json::Value v;
        // These are the fields the loopback platform recorded for the last upload. If the file is
        // missing the value stays null and its fields read as empty text, so comparisons fail
        // without a crash.
        std::ifstream in(fs::path(m_record) / "modelfileupload" / m_alias.str().substr(1) / "P88" /
                         "fields.json");
        Json::CharReaderBuilder b;
        std::string errors;
        Json::parseFromStream(b, in, &v, &errors);
        return v;
    }

    std::unique_ptr<CMessageBoxResponder> m_responder;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CExamination, ExamDeleter> m_exam;
};

TEST_F(SaveCommandsTest, SaveUploadsAndMarksTheSubjectChanged) {
    // The flag starts at 0, so the 1 checked below must come from the save.
    m_frame->m_templateSaved.store(0);
    Send(32903);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(183)});
    EXPECT_EQ(m_frame->m_templateSaved.load(), 1);
    EXPECT_EQ(m_frame->m_templateChanged.load(), 1);
    EXPECT_EQ(m_frame->m_changedCourse.load(), Subject());
    EXPECT_NE(m_frame->m_dataset, nullptr);
    const Json::Value first = UploadFields();
    EXPECT_EQ(first["paperid"].asString(), "P88");

    // The platform holds it now: the password dialog asks; cancelled, the
    // templates are saved here and not sent.
    // Answered when it shows, however long the save takes to get there on a
    // busy machine (a one-off timer could fire before it and leave it open).
    bool asked = false;
    QTimer answer;
    // The dialog runs its own event loop, so the timer still fires while Send is waiting. Only
    // dialog 481 is answered, and only once, so other windows are left alone.
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        auto* dlg = qobject_cast<CDialog*>(QApplication::activeModalWidget());
        if (dlg && dlg->GetTemplateId() == 481 && dlg->isVisible() && !asked) {
            asked = true;
            dlg->reject();
        }
    });
    answer.start(20);
    Send(32903);
    answer.stop();
    EXPECT_TRUE(asked);
    // Cancelling the password is not an error: the save made here is still reported as done.
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(183)});
    // An unchanged sequence value shows that no second upload was recorded.
    EXPECT_EQ(UploadFields()["seq"], first["seq"]);
}

// The visible top-level window that shows the save's progress, if any.
QWidget* ProgressWindow() {
    // The window is known by its progress bar. Hidden windows are passed over, so null also means
    // that it has been closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QProgressBar*>())
            return w;
    return nullptr;
}

TEST_F(SaveCommandsTest, SaveRunsBesideALiveWindowAndAsksThePasswordThroughTheDialog) {
    const std::string project = m_alias.str().substr(1);
    // The platform is told beforehand that it holds P88, so the first save already leads to the
    // password question.
    PutData("paperstatus.json", "{\"" + project + "\": [\"P88\"]}");
    // The platform's answer is held back by 1500 ms, which leaves time to see whether the window
    // stays alive.
    PutData("modelfileupload/" + project + ".delay", "1500");
    m_frame->m_templateSaved.store(0);

    // A UI-thread timer: each tick notes the step the progress window shows.
    // It also answers the password dialog the way the operator does.
    int ticks = 0, ticksWhileUploading = 0, passwordAsked = 0;
    bool sawProgress = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (QWidget* progress = ProgressWindow()) {
            sawProgress = true;
            const auto* step = progress->findChild<QLabel*>();
            if (step && step->text() == ToQString(LoadStringById(37203))) {
                // The picture is taken once, on the fifth tick of this step, when the window has
                // had time to paint.
                if (++ticksWhileUploading == 5) {
                    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
                    progress->grab().save(QString(KARVELO_SCREENSHOT_DIR) + "/template_save_progress.png");
                }
            }
        }
        auto* dlg = qobject_cast<CDialog*>(QApplication::activeModalWidget());
        // The count goes up on each tick that finds the dialog open, but only the first tick
        // types. A final count of 1 therefore also shows that the dialog closed after that one
        // answer.
        if (dlg && dlg->GetTemplateId() == 481 && dlg->isVisible() && passwordAsked++ == 0) {
            QTest::keyClicks(dlg->GetDlgItem(1687), "secret");
            QTest::mouseClick(dlg->GetDlgItem<QPushButton>(1), Qt::LeftButton);
        }
    });
    // At one tick every 20 ms, the 1500 ms delay has room for about 75. The 20 asked for below
    // leave room for a slow machine, while a blocked window thread would give almost none.
    timer.start(20);
    Send(32903);
    timer.stop();

    EXPECT_EQ(passwordAsked, 1);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(183)});
    EXPECT_TRUE(sawProgress);
    // The platform took 1.5 s to answer; the window's thread went on meanwhile.
    EXPECT_GE(ticksWhileUploading, 20) << ticks << " ticks in all";
    EXPECT_EQ(UploadFields()["paperid"].asString(), "P88");
    EXPECT_EQ(m_frame->m_templateSaved.load(), 1);
    EXPECT_NE(m_frame->m_dataset, nullptr);
    // Done: the progress window is gone and the commands work again.
    EXPECT_EQ(ProgressWindow(), nullptr);
    EXPECT_TRUE(m_frame->Router().CommandsEnabled());
}

TEST_F(SaveCommandsTest, FailedUploadShowsTheErrorAndLeavesTheTemplatesUnsaved) {
    // The platform answers with a page of HTML where JSON is expected, which makes the upload
    // fail.
    PutData("modelfileupload/" + m_alias.str().substr(1) + ".json", "<html>error</html>");
    // The flag starts at 1, so the 0 checked below shows that the failed upload took it back.
    m_frame->m_templateSaved.store(1);
    Send(32903);
    ASSERT_EQ(m_responder->Texts().size(), 1u);
    // Position 0 means the message begins with this text; more detail may follow it.
    EXPECT_EQ(m_responder->LastText().Find(LoadStringById(kMsgTemplateUploadFailed)), 0)
        << m_responder->LastText().str();
    EXPECT_EQ(m_frame->m_templateSaved.load(), 0);
    EXPECT_EQ(m_frame->m_templateChanged.load(), 0);
}

TEST_F(SaveCommandsTest, ExportWritesUnderTheChosenFolder) {
    const fs::path chosen = m_program / "export";
    fs::create_directories(chosen);
    CString title;
    // The chooser refers to local variables of this test, so it must not outlive it; it is
    // replaced further down and cleared in TearDown.
    SetExportFolderChooser([&](QWidget*, const CString& t) {
        title = t;
        return CString(chosen.string());
    });
    Send(32904);
    EXPECT_EQ(title, LoadStringById(61331));
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(183)});
    // The subfolder is named after the subject and its code, and the page image is written into it
    // under its number.
    EXPECT_TRUE(fs::is_regular_file(chosen / "數學_sx" / "info.xml"));
    EXPECT_TRUE(fs::is_regular_file(chosen / "數學_sx" / "1.jpg"));

    // Cancelled: nothing happens.
    SetExportFolderChooser([](QWidget*, const CString&) { return CString(); });
    // An empty path from the chooser counts as cancelled, and no message is shown.
    Send(32904);
    EXPECT_TRUE(m_responder->Texts().empty());

    // Without a subject the guard speaks.
    m_exam->SetCurrentCourseNum(-1);
    Send(32904);
    // Send clears the messages first, so the check below sees only the answer to this second
    // command.
    Send(32903);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{LoadStringById(175)});
}

}  // namespace
