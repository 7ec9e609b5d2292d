// The wizard screen tests: the offscreen application, a main frame with the
// template commands and an exam of two subjects, the message-box responder,
// a script that plays one step on each modal dialog as it opens, and
// screenshots into the build folder.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "WizardFixtures.h"
#include "afx/stringtable.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "qtafx/testing/ModalScript.h"
#include "qtafx/testing/Spin.h"
#include "ui/project/ProjectScreens.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/tests/ScreenApplication.h"
#include "ui/template/wizard/TemplateCommands.h"
#include "ui/template/wizard/WizardScreens.h"

namespace wizard_test {

using karvelo_test::ModalScript;
using karvelo_test::SpinUntil;

// The ASSERTs return from this helper alone, so the calling step runs on after a failed click.
// Visibility and state are checked first because a disabled button swallows a click without a
// trace.
inline void Click(CDialog& dlg, int id) {
    auto* button = dlg.GetDlgItem<QAbstractButton>(id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isVisible()) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Clicks 8 pixels from the left edge at mid height, on the round indicator: a radio button reacts
// only on its indicator and label, so the centre of a wide one could miss.
inline void ClickRadio(CDialog& dlg, int id) {
    auto* radio = dlg.GetDlgItem<QAbstractButton>(id);
    ASSERT_NE(radio, nullptr) << id;
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(8, radio->height() / 2));
}

// setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so it is
// emitted by hand for the handlers that listen to it.
inline void Choose(CDialog& dlg, int id, int index) {
    auto* combo = dlg.GetDlgItem<QComboBox>(id);
    ASSERT_NE(combo, nullptr) << id;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The language number ends the file name, so shots of one dialog in several languages stand side
// by side. A second shot with the same name and language replaces the first.
inline void Screenshot(QWidget& widget, const std::string& name) {
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    const QString file = QString("%1/wizard_%2_%3.png")
                             .arg(KARVELO_SCREENSHOT_DIR)
                             .arg(QString::fromStdString(name))
                             .arg(GetUiLanguage());
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

class WizardScreenTest : public ::testing::Test {
protected:
    void SetUp() override { StartScreenApplication(m_dir, m_responder); }
    void TearDown() override {
        // The choosers are lambdas that hold references to locals of the test body, which has
        // ended by now, so they are dropped first.
        SetImageFilesChooser(nullptr);
        SetFileChooser(nullptr);
        if (m_frame) {
            // The images of the templates are released while the frame still holds its exams;
            // after the reset below the subjects could no longer be reached through it.
            for (int i = 0; i < m_frame->m_examList.size(); ++i) {
                CElement* exam = m_frame->m_examList.item(i);
                for (int c = 0; exam && c < exam->size(); ++c)
                    ReleaseTemplateImages(exam->item(c));
            }
        }
        m_frame.reset();
        m_responder.reset();
        SetProgramFolder("");
    }

    // A main frame with the template commands and the exam 期中 (grade 高一)
    // of the subjects 物理 (current) and 數學, neither with templates.
    CMainFrame& Frame() {
        // Built on the first call and kept, so Exam(), Subject() and Run() work on the same frame
        // throughout a test.
        if (!m_frame) {
            m_frame = std::make_unique<CMainFrame>();
            EXPECT_EQ(m_frame->OnCreate(), 0);
            m_frame->SetDocument(new CKarveloUIDoc(m_frame.get()));
            InstallTemplateWizardCommands(*m_frame);
            m_frame->resize(1000, 700);
            m_frame->show();
            CExamination* exam = CExamination::New("期中", "qz2026", "高一");
            exam->push_back(CCourse::New("物理", "wl", "理科", "lk"));
            exam->push_back(CCourse::New("數學", "sx", "理科", "lk"));
            exam->SetCurrentCourseNum(0);
            m_frame->m_examList.push_back(exam);
            m_frame->m_currentExam = exam;
        }
        return *m_frame;
    }
    CExamination* Exam() { return Frame().m_currentExam; }
    // Needs a current exam: after a test sets m_currentExam to null, this would dereference null.
    CCourse* Subject(int i) { return dynamic_cast<CCourse*>(Exam()->item(i)); }
    // SendCommand returns once the modal dialogs of the command have closed, so results can be
    // checked right after Run. A step left over means that an expected dialog did not open.
    void Run(unsigned id, ModalScript& script) {
        Frame().Router().SendCommand(id);
        EXPECT_TRUE(script.Done()) << "steps left after command " << id;
    }
    std::vector<CString> Texts() { return m_responder->Texts(); }
    CString Text(int id) { return LoadStringById(id); }
    CChildFrame* Opened() { return Frame().GetDocument()->GetLastOpenedFrame(); }

    QTemporaryDir m_dir;
    std::unique_ptr<CMessageBoxResponder> m_responder;
    std::unique_ptr<CMainFrame> m_frame;
};

}  // namespace wizard_test
