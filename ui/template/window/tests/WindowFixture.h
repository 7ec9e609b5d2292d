// The template window test fixture: a subject stored in the test database
// with a template over a generated blank sheet, the main frame, the message
// box responder, and helpers that drag on the canvas and click tool buttons.
#pragma once

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <random>

#include "SheetGen.h"
#include "TemplateTree.h"
#include "afx/profile.h"
#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "element/Examination.h"
#include "grid/GridCtrl.h"
#include "logic/KarveloLogic.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/ViewFactory.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/window/BarFormView.h"
#include "ui/template/window/ImageControlView.h"
#include "ui/template/window/ImageView.h"
#include "ui/template/window/TemplateCommands.h"
#include "ui/template/window/TemplateDialogs.h"

namespace {

using karvelo_test::DatabaseTest;

using karvelo_test::DatabaseTest;

// qWait keeps processing events while it waits, so queued calls, timers and repaints get their
// turn; a plain sleep would hold them up.
void Spin(int ms = 30) {
    QTest::qWait(ms);
}

// Used by the generator and again in DrawTemplate to turn pixels back into millimetres, so both
// must share this one value.
constexpr int kDpi = 150;

// One page: every anchor kind printed, and a block of five questions of four
// options, each question's options across.
sheetgen::PageLayout SheetLayout() {
    sheetgen::PageLayout layout;
    layout.allAnchorKinds = true;  // printed; the test draws the corner squares only
    // This block must stay the first one pushed, because DrawTemplate takes blocks[0] as the
    // bubble block.
    sheetgen::Block block;
    block.kind = sheetgen::kSingle;
    block.x = 40;
    block.y = 60;
    block.items = 5;
    block.options = 4;
    block.arrangement = 1;
    block.labels = "ABCD";
    layout.blocks.push_back(block);
    // Printed but not made regions here: the codes give the page the ink a
    // scanned sheet has.
    sheetgen::Block qr;
    qr.kind = sheetgen::kQrCode;
    // The code ends at y 172 and the barcode starts at y 190, so the two do not overlap.
    qr.x = 75, qr.y = 150, qr.w = 22, qr.h = 22;
    layout.blocks.push_back(qr);
    sheetgen::Block barcode;
    barcode.kind = sheetgen::kBarcode;
    barcode.x = 75, barcode.y = 190, barcode.w = 70, barcode.h = 16;
    layout.blocks.push_back(barcode);
    return layout;
}

// The helpers build on each other: StoreAndLoadExam sets the current exam that Subject reads,
// AddBlankTemplate gives that subject a page, and OpenEditor returns the panes that DrawTemplate
// works on.
class TemplateWindowTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base class only leaves the base's SetUp, so this one has to return by
        // itself. m_frame then stays null, which TearDown allows for.
        if (IsSkipped())
            return;
        EnsureTestApplication();
        SetUiLanguage(kLangTraditional);
        ASSERT_TRUE(m_dir.isValid());
        SetProgramFolder(CString(m_dir.path().toStdString()));
        // Points the per-user data and config locations into the temporary directory, so a test
        // neither reads nor changes the settings of the account it runs under.
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        InstallMessageBoxConvention();
        InstallTemplateWindow();
        // Created before the frame, so it already exists when the frame is set up.
        m_responder = std::make_unique<CMessageBoxResponder>();
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->OnCreate(), 0);
        m_frame->SetDocument(new CKarveloUIDoc(m_frame.get()));
        InstallTemplateCommands(*m_frame);
        m_frame->resize(1280, 900);
        m_frame->show();
    }
    void TearDown() override {
        if (m_frame) {
            // Set before the windows close, so that closing them finds the templates marked as
            // saved.
            m_frame->m_templateSaved.store(1);
            // Runs while the exam list still exists, since the list belongs to the frame that is
            // destroyed below.
            for (int e = 0; e < m_frame->m_examList.size(); ++e)
                for (int s = 0; s < m_frame->m_examList.item(e)->size(); ++s)
                    ReleaseTemplateImages(m_frame->m_examList.item(e)->item(s));
            m_frame->GetMdiArea()->closeAllSubWindows();
            // Lets events queued by the closing windows run while the frame is still there.
            Spin(10);
            // The current exam is only borrowed from the exam list, so the pointer is dropped
            // before the list goes.
            m_frame->m_currentExam = nullptr;
            m_frame.reset();
        }
        m_responder.reset();
        // The program folder setting outlives the fixture and must not keep naming this test's
        // temporary directory.
        SetProgramFolder("");
        DatabaseTest::TearDown();
    }

    // Only joins the path; nothing is created on disk.
    CString Folder(const char* name) const { return CString((m_dir.path() + "/" + name).toStdString()); }

    // The exam and its subject as the project screens leave them: stored in
    // the exam list and the exam's database, loaded back, made current.
    CExamination* StoreAndLoadExam(CCourse* templateSource) {
        // Builds the exam in memory, saves it, clears it and reads it back, so tests work on what
        // the database returned. A template source passes on its template path only. The result
        // belongs to the frame's exam list, and null means the loaded item was no exam.
        CMySQLOperation op = Operation();
        m_examDb = NewDatabase("tplwin");
        CElement stored;
        CExamination* exam = CExamination::New("期中考試", "qz2026", "高中一年級");
        exam->SetCutPath(Folder("cut"), 0);
        stored.push_back(exam);
        CCourse* math = CCourse::New("數學", "sx", "理科", "lk");
        if (templateSource)
            math->SetTemplatePath(templateSource->GetTemplatePath());
        exam->push_back(math);
        EXPECT_EQ(op.save_exam(stored), 1);
        // The exam's own database has to exist before save_course writes the subject into it.
        EXPECT_EQ(op.create_database(m_examDb), 1);
        EXPECT_EQ(op.save_course(m_examDb, *exam), 1);
        // Neither exam nor math may be used after this.
        stored.clear_mem();

        CElement* list = &m_frame->m_examList;
        // Emptied first, so the size check below counts only what was loaded.
        list->clear_mem();
        EXPECT_EQ(op.select_exam(list), 1);
        EXPECT_EQ(list->size(), 1);
        auto* loaded = dynamic_cast<CExamination*>(list->item(0));
        // ASSERT macros need a function returning void, hence EXPECT here with an explicit return
        // on null.
        EXPECT_NE(loaded, nullptr);
        if (!loaded)
            return nullptr;
        EXPECT_EQ(op.select_course(m_examDb, loaded), 1);
        EXPECT_EQ(loaded->size(), 1);
        // Index 0 is the single subject stored above, the one Subject returns from now on.
        loaded->SetCurrentCourseNum(0);
        loaded->SetIsCurrent(1);
        m_frame->m_currentExam = loaded;
        return loaded;
    }

    // Dereferences the current exam, so StoreAndLoadExam must have succeeded first.
    CCourse* Subject() const { return dynamic_cast<CCourse*>(m_frame->m_currentExam->GetCurrentCourse()); }

    // The template the wizard would make: one page over the blank sheet.
    void AddBlankTemplate(CCourse* course) {
        const CString blank = Folder("blank.png");
        // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for
        // the failure itself.
        ASSERT_TRUE(sheetgen::WriteImage(blank.str(), m_gen.RenderBlank(m_layout)));
        CTemplate* tmpl = AddTemplate(course, "數學A卷");
        AddPage(tmpl, blank, "第1頁");
    }

    CTemplateWindowPanes OpenEditor() {
        m_frame->Router().SendCommand(32908);
        Spin(50);
        CTemplateWindowPanes w = ActiveTemplateWindow(*m_frame);
        // Does not stop the test: the panes are returned even when the window is incomplete.
        EXPECT_TRUE(w.IsComplete());
        return w;
    }

    // Rounds both corners separately instead of rounding a size. At 150 dpi, 6 mm is pixel 35 and
    // 18 mm is pixel 106, so MmRect(6, 6, 12, 12) runs from 35 to 106. QRect counts both corner
    // points as inside, giving a width of 72.
    QRect MmRect(double x, double y, double w, double h) const {
        return QRect(QPoint(cvRound(m_gen.px(x)), cvRound(m_gen.px(y))),
                     QPoint(cvRound(m_gen.px(x + w)), cvRound(m_gen.px(y + h))));
    }

    // A drag on the canvas from corner to corner of an image rectangle.
    void Drag(CImageView* canvas, QRect image) {
        // The surface is addressed in zoomed pixels, so image coordinates are multiplied by the
        // zoom and truncated: at zoom 0.5 image pixel 35 becomes 17.
        const double zoom = canvas->Zoom();
        QWidget* surface = canvas->Surface();
        const QPoint a(static_cast<int>(image.left() * zoom), static_cast<int>(image.top() * zoom));
        const QPoint b(static_cast<int>(image.right() * zoom), static_cast<int>(image.bottom() * zoom));
        QTest::mouseMove(surface, a);
        QTest::mousePress(surface, Qt::LeftButton, {}, a);
        // A stop halfway gives the canvas more than one move with the button down, as a real drag
        // does.
        QTest::mouseMove(surface, (a + b) / 2);
        QTest::mouseMove(surface, b);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, b);
        Spin(10);
    }

    void ClickButton(CImageControlView* toolbar, int id) {
        QPushButton* b = toolbar->Button(id);
        ASSERT_NE(b, nullptr) << id;
        // A click on a disabled button would do nothing and go unnoticed, so it is ruled out here,
        // with the id in the failure text.
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
        Spin(10);
    }

    // Draws the four corner anchors and the bubble block with the mouse and
    // saves each; the page's regions afterwards.
    void DrawTemplate(CTemplateWindowPanes w) {
        // The tool is picked once and must stay active for all four corner drags.
        ClickButton(w.toolbar, 1189);
        const cv::Size size = m_gen.PageSize();
        // Converts the page size back to millimetres, 1240 pixels being about 210 mm, so the right
        // and bottom boxes can be placed from the far edges. Each box keeps 6 mm from the two page
        // edges nearest to it.
        const double pw = size.width * 25.4 / kDpi, ph = size.height * 25.4 / kDpi;
        const QRect corners[] = {MmRect(6, 6, 12, 12), MmRect(pw - 20, 6, 14, 12), MmRect(6, ph - 20, 12, 14),
                                 MmRect(pw - 20, ph - 20, 14, 14)};
        for (const QRect& box : corners) {
            Drag(w.canvas, box);
            // Checked before the pending region, so a message raised by the drag is reported with
            // its text.
            ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
            ASSERT_NE(w.canvas->Model().pendingLump, nullptr);
            // The save must clear the pending region before the next corner is drawn, which the
            // check after it confirms.
            QTest::keyClick(w.canvas->Surface(), Qt::Key_S, Qt::AltModifier);
            Spin(10);
            ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
            EXPECT_EQ(w.canvas->Model().pendingLump, nullptr);
        }
        ClickButton(w.toolbar, 1193);
        const sheetgen::Block& b = m_layout.blocks[0];
        // Four options across span three pitches plus one bubble, and five questions down span
        // four pitches plus one bubble. Starting 5 mm early and adding 10 mm leaves a 5 mm margin
        // on every side.
        Drag(w.canvas,
             MmRect(b.x - 5, b.y - 5, 3 * b.pitchX + b.bubbleW + 10, 4 * b.pitchY + b.bubbleH + 10));
        QTest::keyClick(w.canvas->Surface(), Qt::Key_A, Qt::AltModifier);
        Spin(10);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        // The shortcut has to leave a region pending, since the button clicked next acts on it.
        ASSERT_NE(w.canvas->Model().pendingLump, nullptr);
        ClickButton(w.toolbar, 1129);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    }

    // The regions of the page as saved: kind and rectangle.
    static std::vector<std::pair<int, CRect>> Regions(CPage* page) {
        // Holds copies in page order, so a list taken earlier can still be compared after the page
        // has changed. A null page gives an empty list, and the cast expects nothing but regions
        // on the page.
        std::vector<std::pair<int, CRect>> out;
        for (int i = 0; page && i < page->size(); ++i) {
            auto* l = static_cast<CLump*>(page->item(i));
            out.emplace_back(l->GetType(), l->GetCoordinate());
        }
        return out;
    }

    // Members are destroyed in reverse order, so the directory outlasts the frame and the
    // responder even when TearDown has not reset them.
    QTemporaryDir m_dir;
    std::unique_ptr<CMessageBoxResponder> m_responder;
    std::unique_ptr<CMainFrame> m_frame;
    // Filled by StoreAndLoadExam; empty until then.
    CString m_examDb;
    sheetgen::Generator m_gen{kDpi};
    // The blank sheet is rendered from this layout and DrawTemplate measures its drags from it, so
    // a change made between the two would put the drags beside the print.
    sheetgen::PageLayout m_layout = SheetLayout();
};

}  // namespace
