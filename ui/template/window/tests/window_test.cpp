// The template window driven as a template maker drives it, offscreen: a
// subject stored in the database with a template over a blank sheet, view
// 701 opened on it, anchors and a bubble block drawn with the mouse, the
// bubbles laid out, the regions saved and checked, the template saved and
// opened again, and the dataset built from it reading a filled sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <random>

#include "SheetGen.h"
#include "TemplateTree.h"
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

void Spin(int ms = 30) {
    QTest::qWait(ms);
}

constexpr int kDpi = 150;

// One page: every anchor kind printed, and a block of five questions of four
// options, each question's options across.
sheetgen::PageLayout SheetLayout() {
    sheetgen::PageLayout layout;
    layout.allAnchorKinds = true;  // printed; the test draws the corner squares only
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
    qr.x = 75, qr.y = 150, qr.w = 22, qr.h = 22;
    layout.blocks.push_back(qr);
    sheetgen::Block barcode;
    barcode.kind = sheetgen::kBarcode;
    barcode.x = 75, barcode.y = 190, barcode.w = 70, barcode.h = 16;
    layout.blocks.push_back(barcode);
    return layout;
}

class TemplateWindowTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        EnsureTestApplication();
        SetUiLanguage(kLangTraditional);
        ASSERT_TRUE(m_dir.isValid());
        SetProgramFolder(CString(m_dir.path().toStdString()));
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        InstallMessageBoxConvention();
        InstallTemplateWindow();
        m_responder = std::make_unique<CMessageBoxResponder>();
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->OnCreate(), 0);
        m_frame->SetDocument(new CKarveloUIDoc(m_frame.get()));
        m_frame->resize(1280, 900);
        m_frame->show();
    }
    void TearDown() override {
        if (m_frame) {
            m_frame->m_templateSaved.store(1);
            for (int e = 0; e < m_frame->m_examList.size(); ++e)
                for (int s = 0; s < m_frame->m_examList.item(e)->size(); ++s)
                    ReleaseTemplateImages(m_frame->m_examList.item(e)->item(s));
            m_frame->GetMdiArea()->closeAllSubWindows();
            Spin(10);
            m_frame->m_currentExam = nullptr;
            m_frame.reset();
        }
        m_responder.reset();
        SetProgramFolder("");
        DatabaseTest::TearDown();
    }

    CString Folder(const char* name) const { return CString((m_dir.path() + "/" + name).toStdString()); }

    // The exam and its subject as the project screens leave them: stored in
    // the exam list and the exam's database, loaded back, made current.
    CExamination* StoreAndLoadExam(CCourse* templateSource) {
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
        EXPECT_EQ(op.save_course(m_examDb, *exam), 1);
        stored.clear_mem();

        CElement* list = &m_frame->m_examList;
        list->clear_mem();
        EXPECT_EQ(op.select_exam(list), 1);
        EXPECT_EQ(list->size(), 1);
        auto* loaded = dynamic_cast<CExamination*>(list->item(0));
        EXPECT_NE(loaded, nullptr);
        if (!loaded)
            return nullptr;
        EXPECT_EQ(op.select_course(m_examDb, loaded), 1);
        EXPECT_EQ(loaded->size(), 1);
        loaded->SetCurrentCourseNum(0);
        loaded->SetIsCurrent(1);
        m_frame->m_currentExam = loaded;
        return loaded;
    }

    CCourse* Subject() const { return dynamic_cast<CCourse*>(m_frame->m_currentExam->GetCurrentCourse()); }

    // The template the wizard would make: one page over the blank sheet.
    void AddBlankTemplate(CCourse* course) {
        const CString blank = Folder("blank.png");
        ASSERT_TRUE(sheetgen::WriteImage(blank.str(), m_gen.RenderBlank(m_layout)));
        CTemplate* tmpl = AddTemplate(course, "數學A卷");
        AddPage(tmpl, blank, "第1頁");
    }

    CTemplateWindowPanes OpenEditor() {
        m_frame->Router().SendCommand(32908);
        Spin(50);
        CTemplateWindowPanes w = ActiveTemplateWindow(*m_frame);
        EXPECT_TRUE(w.IsComplete());
        return w;
    }

    QRect MmRect(double x, double y, double w, double h) const {
        return QRect(QPoint(cvRound(m_gen.px(x)), cvRound(m_gen.px(y))),
                     QPoint(cvRound(m_gen.px(x + w)), cvRound(m_gen.px(y + h))));
    }

    // A drag on the canvas from corner to corner of an image rectangle.
    void Drag(CImageView* canvas, QRect image) {
        const double zoom = canvas->Zoom();
        QWidget* surface = canvas->Surface();
        const QPoint a(static_cast<int>(image.left() * zoom), static_cast<int>(image.top() * zoom));
        const QPoint b(static_cast<int>(image.right() * zoom), static_cast<int>(image.bottom() * zoom));
        QTest::mouseMove(surface, a);
        QTest::mousePress(surface, Qt::LeftButton, {}, a);
        QTest::mouseMove(surface, (a + b) / 2);
        QTest::mouseMove(surface, b);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, b);
        Spin(10);
    }

    void ClickButton(CImageControlView* toolbar, int id) {
        QPushButton* b = toolbar->Button(id);
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
        Spin(10);
    }

    // The regions of the page as saved: kind and rectangle.
    static std::vector<std::pair<int, CRect>> Regions(CPage* page) {
        std::vector<std::pair<int, CRect>> out;
        for (int i = 0; page && i < page->size(); ++i) {
            auto* l = static_cast<CLump*>(page->item(i));
            out.emplace_back(l->GetType(), l->GetCoordinate());
        }
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CMessageBoxResponder> m_responder;
    std::unique_ptr<CMainFrame> m_frame;
    CString m_examDb;
    sheetgen::Generator m_gen{kDpi};
    sheetgen::PageLayout m_layout = SheetLayout();
};

TEST_F(TemplateWindowTest, ATemplateMadeWithTheMouseReadsAFilledSheet) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    CTemplateWindowPanes w = OpenEditor();
    ASSERT_TRUE(w.IsComplete());
    EXPECT_FALSE(IsPlaceholderView(w.canvas));
    ASSERT_NE(m_frame->m_dataset, nullptr);
    ASSERT_EQ(w.tree->Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(w.tree->Tree()->topLevelItem(0)->child(0)->text(0), "第1頁");
    ASSERT_FALSE(w.canvas->PageImage().isNull());

    // The four corner squares: the anchor tool, a box around each, Alt+S.
    ClickButton(w.toolbar, 1189);
    EXPECT_EQ(w.canvas->Model().currentKind, 599);
    EXPECT_EQ(m_frame->Status().Get().stateText, LoadStringById(144));
    const sheetgen::Generator& g = m_gen;
    const double page[2] = {g.PageSize().width * 25.4 / kDpi, g.PageSize().height * 25.4 / kDpi};
    const QRect corners[] = {MmRect(6, 6, 12, 12), MmRect(page[0] - 20, 6, 14, 12),
                             MmRect(6, page[1] - 20, 12, 14), MmRect(page[0] - 20, page[1] - 20, 14, 14)};
    for (const QRect& box : corners) {
        Drag(w.canvas, box);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        ASSERT_NE(w.canvas->Model().pendingLump, nullptr);
        QTest::keyClick(w.canvas->Surface(), Qt::Key_S, Qt::AltModifier);
        Spin(10);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        EXPECT_EQ(w.canvas->Model().pendingLump, nullptr);
    }
    CPage* pageNode = w.tree->State().CurrentPage();
    ASSERT_EQ(pageNode->size(), 4);
    EXPECT_EQ(m_frame->m_templateSaved.load(), 0);

    // The bubble block: the choice tool (questions 1-5, options A-D), the
    // box drawn, the bubbles laid out with Alt+A, the block saved.
    ClickButton(w.toolbar, 1193);
    EXPECT_EQ(w.tree->CurrentPanel(), 4);
    const sheetgen::Block& b = m_layout.blocks[0];
    Drag(w.canvas, MmRect(b.x - 5, b.y - 5, 3 * b.pitchX + b.bubbleW + 10, 4 * b.pitchY + b.bubbleH + 10));
    QTest::keyClick(w.canvas->Surface(), Qt::Key_A, Qt::AltModifier);
    Spin(10);
    ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    ASSERT_NE(w.canvas->Model().pendingLump, nullptr);
    EXPECT_EQ(w.canvas->Model().pendingLump->size(), 20);
    EXPECT_EQ(w.canvas->Model().outlines.size(), 20u);
    ClickButton(w.toolbar, 1129);
    ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    ASSERT_EQ(pageNode->size(), 5);
    auto* block = static_cast<CLump*>(pageNode->item(4));
    EXPECT_EQ(block->GetType(), 609);
    EXPECT_EQ(block->GetStartNum(), 1);
    EXPECT_EQ(block->GetEndNum(), 5);
    EXPECT_EQ(block->GetAnswerString(), "A,B,C,D");
    QTreeWidgetItem* pageItem = w.tree->Tree()->topLevelItem(0)->child(0);
    ASSERT_EQ(pageItem->childCount(), 5);
    EXPECT_EQ(pageItem->child(4)->text(0), ToQString(block->GetName()));
    EXPECT_EQ(w.canvas->Model().pageShapes.size(), 24u);  // the saved bubbles and anchor marks show

    // The check dialog counts what was drawn.
    CString anchors, singles;
    QTimer::singleShot(50, [&] {
        auto* dlg = qobject_cast<CCheckTemplateDlg*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        anchors = dlg->Grid()->GetItemText(1, 1);
        singles = dlg->Grid()->GetItemText(5, 1);
        QTest::mouseClick(FindControl<QPushButton>(dlg, 1), Qt::LeftButton);
    });
    ClickButton(w.toolbar, 1327);
    EXPECT_EQ(anchors, LoadStringById(155) + "4");
    EXPECT_EQ(singles, LoadStringById(155) + "5" + LoadStringById(156));

    // Saved as the template folder, the subject's path stored with it.
    const std::vector<std::pair<int, CRect>> drawn = Regions(pageNode);
    ASSERT_EQ(PrepareTemplateLumps(Subject()), 1);
    ASSERT_EQ(ExportTemplateXml(Subject(), Folder("cut/exam/exam_pic/qz2026/sx_lk"), 1), 1);
    CMySQLOperation op = Operation();
    CElement* exam = m_frame->m_currentExam;
    ASSERT_EQ(op.save_course(m_examDb, *exam), 1);
    m_frame->m_templateSaved.store(1);
    m_frame->GetMdiArea()->closeAllSubWindows();
    Spin(20);

    // Opened again: the subject from the database, its template from the folder.
    CElement* list = &m_frame->m_examList;
    m_frame->m_currentExam = nullptr;
    list->clear_mem();
    ASSERT_EQ(op.select_exam(list), 1);
    auto* again = dynamic_cast<CExamination*>(list->item(0));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(op.select_course(m_examDb, again), 1);
    again->SetCurrentCourseNum(0);
    m_frame->m_currentExam = again;
    CTemplateMessages messages;
    ASSERT_EQ(ImportTemplateXml(Subject(), Subject()->GetTemplatePath(), &messages), 1);
    CTemplateWindowPanes w2 = OpenEditor();
    ASSERT_TRUE(w2.IsComplete());
    CPage* reopened = w2.tree->State().CurrentPage();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(Regions(reopened), drawn);
    EXPECT_EQ(w2.tree->Tree()->topLevelItem(0)->child(0)->childCount(), 5);
    EXPECT_EQ(w2.canvas->Model().pageShapes.size(), 24u);

    // The dataset the window built reads a filled sheet.
    CTempletDataset* ds = m_frame->m_dataset;
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->templateCount, 1);
    EXPECT_EQ(ds->templates[0].pages[0].landmarkCount, 4);
    ASSERT_EQ(templet_processing(ds, 0), 0);
    std::mt19937 rng(19);
    sheetgen::SheetTruth truth;
    sheetgen::PageTruth pt;
    const std::string sheet = Folder("filled.jpg").str();
    ASSERT_TRUE(sheetgen::WriteImage(
        sheet,
        m_gen.RenderFilled(m_layout, rng, sheetgen::Degradation::Random(rng, 0.5), pt, "20261214", 0.1)));
    truth.pages.push_back(pt);
    std::wstring path = Utf8ToWide(sheet);
    ASSERT_EQ(dataset_loading_sheets(ds, 1, &path), 0);
    ds->loadedSheets->templateIndex = 0;
    ASSERT_EQ(sheet_processing(ds, 0, L""), 0);
    const CSheetResult& res = *ds->loadedSheets->sheetResult;
    // The block's five questions come first on the page; the codes are no regions.
    const auto items = truth.AllItems();
    ASSERT_EQ(res.itemCount, 5);
    ASSERT_GE(items.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        for (size_t o = 0; o < items[i].marked.size(); ++o)
            EXPECT_EQ(res.marks[i][o] != 0, items[i].marked[o] != 0) << "item " << i << " option " << o;
    dataset_releasing_sheets(ds);
}

}  // namespace
