// The template window driven as a template maker drives it, offscreen: a
// subject stored in the database with a template over a blank sheet, view
// 701 opened on it, anchors and a bubble block drawn with the mouse, the
// bubbles laid out, the regions saved and checked, the template saved and
// opened again, and the dataset built from it reading a filled sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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
#include "WindowFixture.h"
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
#include "ui/template/LumpLabeling.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/window/BarFormView.h"
#include "ui/template/window/ImageControlView.h"
#include "ui/template/window/ImageView.h"
#include "ui/template/window/TemplateCommands.h"
#include "ui/template/window/TemplateDialogs.h"

namespace {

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
    ASSERT_TRUE(Subject()->empty());  // as after a restart: the editor reads the folder itself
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

// The pointer moved with no button held.
void Hover(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void Wheel(QWidget* w, QPoint at, int delta, Qt::KeyboardModifiers mods) {
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

TEST_F(TemplateWindowTest, CanvasToolsAsTheMakerUsesThem) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    AddPage(static_cast<CTemplate*>(Subject()->item(0)), Folder("blank.png"), "第2頁");
    CTemplateWindowPanes w = OpenEditor();
    ASSERT_TRUE(w.IsComplete());
    CImageView* canvas = w.canvas;
    CCanvasModel& m = canvas->Model();

    // No tool yet: the canvas asks for one.
    QTest::mouseClick(canvas->Surface(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61399));
    m_responder->Clear();

    // Ctrl+wheel zooms through the commands, within 0.1-2.0.
    for (int i = 0; i < 15; ++i)
        Wheel(canvas->Surface(), QPoint(100, 100), 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 2.0);
    Wheel(canvas->Surface(), QPoint(100, 100), -120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.9);
    QTest::mouseClick(w.toolbar->Button(1411), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.8);

    // Zooming keeps the middle of the window where it is.
    QScrollBar* horizontal = canvas->ScrollArea()->horizontalScrollBar();
    const QSize client = canvas->ScrollArea()->viewport()->size();
    const double middleX = (horizontal->value() + client.width() / 2.0) / canvas->Zoom();
    QTest::mouseClick(w.toolbar->Button(1411), Qt::LeftButton);
    EXPECT_NEAR((horizontal->value() + client.width() / 2.0) / canvas->Zoom(), middleX, 2.0);
    QTest::mouseClick(w.toolbar->Button(1410), Qt::LeftButton);

    // Right-button drag pans the page.
    QScrollBar* vertical = canvas->ScrollArea()->verticalScrollBar();
    const int before = vertical->value();
    QTest::mousePress(canvas->Surface(), Qt::RightButton, {}, QPoint(300, 400));
    QTest::mouseMove(canvas->Surface(), QPoint(300, 300));
    QTest::mouseRelease(canvas->Surface(), Qt::RightButton, {}, QPoint(300, 300));
    EXPECT_EQ(vertical->value(), before + 100);

    // A tool resets the drawing but keeps the zoom, and zooming stays at hand.
    ClickButton(w.toolbar, 1189);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.8);
    EXPECT_TRUE(w.toolbar->Button(1410)->isEnabled());
    EXPECT_TRUE(w.toolbar->Button(1411)->isEnabled());
    EXPECT_TRUE(w.toolbar->Tools()->button(1189)->isChecked());
    // Each zoom button is disabled at its limit only.
    ClickButton(w.toolbar, 1410);
    ClickButton(w.toolbar, 1410);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 2.0);
    EXPECT_FALSE(w.toolbar->Button(1410)->isEnabled());
    for (int i = 0; i < 10; ++i)
        ClickButton(w.toolbar, 1411);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), 1.0);
    EXPECT_TRUE(w.toolbar->Button(1410)->isEnabled());
    canvas->ScrollToImagePoint(CPoint(0, 0));

    // Escape in the middle of a drag drops the rectangle: nothing is labelled.
    QTest::mousePress(canvas->Surface(), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(canvas->Surface(), QPoint(120, 120));
    ASSERT_NE(m.drawingRect, nullptr);
    QTest::keyClick(canvas->Surface(), Qt::Key_Escape);
    EXPECT_EQ(m.drawingRect, nullptr);
    QTest::mouseRelease(canvas->Surface(), Qt::LeftButton, {}, QPoint(120, 120));
    EXPECT_EQ(m.bandRect, nullptr);
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();

    // An anchor box over empty paper fails and keeps the band; dragging its
    // corner over the mark labels again without a new drawing.
    const QRect empty = MmRect(40, 120, 12, 12);
    Drag(canvas, empty);
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61216));
    m_responder->Clear();
    ASSERT_NE(m.bandRect, nullptr);
    EXPECT_EQ(m.relabelPending, 1);
    EXPECT_EQ(m.pendingLump, nullptr);
    const QRect square = MmRect(6, 6, 12, 12);
    const QPoint grip(empty.left(), empty.top());
    Hover(canvas->Surface(), grip);
    EXPECT_EQ(m.hitCode, 200);
    QTest::mousePress(canvas->Surface(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(canvas->Surface(), (grip + square.topLeft()) / 2);
    QTest::mouseMove(canvas->Surface(), square.topLeft());
    QTest::mouseRelease(canvas->Surface(), Qt::LeftButton, {}, square.topLeft());
    Spin(10);
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    ASSERT_NE(m.pendingLump, nullptr);
    EXPECT_EQ(m.relabelPending, 0);

    // Switching pages with the labelled anchor unsaved: No stays, Yes drops it.
    QTreeWidgetItem* second = w.tree->Tree()->topLevelItem(0)->child(1);
    m_responder->QueueAnswer(IDNO);
    w.tree->OnTreeClick(second);
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61348));
    EXPECT_EQ(w.tree->State().currentPageIndex, 0);
    EXPECT_NE(m.pendingLump, nullptr);
    m_responder->QueueAnswer(IDYES);
    w.tree->OnTreeClick(second);
    EXPECT_EQ(w.tree->State().currentPageIndex, 1);
    EXPECT_EQ(m.pendingLump, nullptr);
    EXPECT_EQ(m.bandRect, nullptr);
    // A template item leaves page and selection as they were.
    w.tree->OnTreeClick(w.tree->Tree()->topLevelItem(0));
    EXPECT_EQ(w.tree->State().currentPageIndex, 1);
    EXPECT_EQ(w.tree->Tree()->currentItem(), second);
    m_responder->Clear();

    // Bubble mode: the second rectangle is the picked bubble, and the grid
    // is laid out from it.
    w.tree->OnTreeClick(w.tree->Tree()->topLevelItem(0)->child(0));
    ClickButton(w.toolbar, 1193);
    const sheetgen::Block& b = m_layout.blocks[0];
    const QRect box = MmRect(b.x - 5, b.y - 5, 3 * b.pitchX + b.bubbleW + 10, 4 * b.pitchY + b.bubbleH + 10);
    Drag(canvas, box);
    ClickButton(w.toolbar, 1198);
    EXPECT_EQ(m.bubbleMode, 1);
    Drag(canvas, MmRect(b.x, b.y, b.bubbleW, b.bubbleH));
    ASSERT_NE(m.pickedBubble, nullptr);
    EXPECT_EQ(m.bandRect->rect, CRect(box.left(), box.top(), box.right(), box.bottom()));
    // Picking from the popup menu of a shape under the pointer replaces
    // the bubble after asking.
    const QPoint onBubble(static_cast<int>(m_gen.px(b.x + 1)), static_cast<int>(m_gen.px(b.y + 1)));
    Hover(canvas->Surface(), onBubble);
    ASSERT_NE(m.hoverRect, nullptr);
    QTest::mousePress(canvas->Surface(), Qt::RightButton, {}, onBubble);
    QTest::mouseRelease(canvas->Surface(), Qt::RightButton, {}, onBubble);
    auto* menu = canvas->findChild<QMenu*>("357");
    ASSERT_NE(menu, nullptr);
    QAction* pick = menu->findChild<QAction*>("32947");
    ASSERT_NE(pick, nullptr);
    m_responder->QueueAnswer(IDNO);
    pick->trigger();
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61403));
    menu->close();
    m_responder->Clear();
    ClickButton(w.toolbar, 1197);
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    ASSERT_NE(m.pendingLump, nullptr);
    EXPECT_EQ(m.pendingLump->size(), 20);
    // Out of bubble mode a pick is refused.
    canvas->PickBubble();
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61401));
    m_responder->Clear();
    EXPECT_EQ(m.bubbleMode, 0);
    ClickButton(w.toolbar, 1129);
    CPage* first = static_cast<CPage*>(Subject()->item(0)->item(0));
    ASSERT_EQ(first->size(), 1);

    // The search-area box shows every region's outline.
    const size_t shapes = m.pageShapes.size();
    QCheckBox* searchArea = FindControl<QCheckBox>(w.tree, 1451);
    QTest::mouseClick(searchArea, Qt::LeftButton, {}, QPoint(8, searchArea->height() / 2));
    EXPECT_TRUE(searchArea->isChecked());
    EXPECT_EQ(m.pageShapes.size(), shapes + 1);

    // Deleting the block: selected in the tree, the toolbar's delete.
    QTreeWidgetItem* blockItem = w.tree->Tree()->topLevelItem(0)->child(0)->child(0);
    w.tree->OnTreeClick(blockItem);
    EXPECT_EQ(w.tree->CurrentPanel(), 4);
    CTempletDataset* oldDataset = m_frame->m_dataset;
    ClickButton(w.toolbar, 1136);
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    EXPECT_EQ(first->size(), 0);
    EXPECT_EQ(w.tree->Tree()->topLevelItem(0)->child(0)->childCount(), 0);
    EXPECT_NE(m_frame->m_dataset, oldDataset);
    EXPECT_EQ(w.tree->CurrentPanel(), -1);
    // With no region selected, delete explains itself.
    m_frame->Router().SendCommand(32906);
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61328));

    // The edits are not saved: closing asks, and No keeps the window.
    EXPECT_EQ(m_frame->m_templateSaved.load(), 0);
    CChildFrame* child = m_frame->GetDocument()->GetLastOpenedFrame();
    ASSERT_NE(child, nullptr);
    m_responder->Clear();
    m_responder->QueueAnswer(IDNO);
    child->close();
    Spin(10);
    EXPECT_EQ(m_responder->LastText(), LoadStringById(287));
    EXPECT_TRUE(ActiveTemplateWindow(*m_frame).IsComplete());
}

// The surface point of an image point, through the canvas's own transform.
QPoint ToSurface(CImageView* canvas, QPoint image) {
    const CPoint w = canvas->Model().transform.ImageToWindow(CPoint(image.x(), image.y()));
    return QPoint(w.x, w.y);
}

// A drag from corner to corner of an image rectangle at whatever zoom the
// canvas shows.
void DragImage(CImageView* canvas, QRect image) {
    QWidget* surface = canvas->Surface();
    const QPoint a = ToSurface(canvas, image.topLeft()), b = ToSurface(canvas, image.bottomRight());
    QTest::mouseMove(surface, a);
    QTest::mousePress(surface, Qt::LeftButton, {}, a);
    QTest::mouseMove(surface, (a + b) / 2);
    QTest::mouseMove(surface, b);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, b);
    Spin(10);
}

// Zooms out with the toolbar's button until the whole page is in the window.
void ZoomToFit(const CTemplateWindowPanes& w) {
    const QSize page = w.canvas->PageImage().size();
    for (int i = 0; i < 20; ++i) {
        const QSize view = w.canvas->ScrollArea()->viewport()->size();
        if (page.width() * w.canvas->Zoom() <= view.width() && page.height() * w.canvas->Zoom() <= view.height())
            return;
        QTest::mouseClick(w.toolbar->Button(1411), Qt::LeftButton);
        Spin(5);
    }
}

CRect ToCRect(const cv::Rect& r) {
    return CRect(r.x, r.y, r.x + r.width, r.y + r.height);
}

// The bubbles of the pending region, in page pixels, against the printed
// ones: within the pixel that rounding millimetres to pixels moves them.
void ExpectPrintedBubbles(CLump* region, const sheetgen::Generator& gen, const sheetgen::Block& b) {
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->size(), b.items * b.options);
    const CRect area = region->GetCoordinate();
    for (int i = 0; i < b.items; ++i)
        for (int o = 0; o < b.options; ++o) {
            CRect got = static_cast<CLump*>(region->item(i * b.options + o))->GetCoordinate();
            got.OffsetRect(area.left, area.top);
            const CRect want = ToCRect(gen.CellRect(b, i, o));
            EXPECT_LE(std::abs(got.left - want.left), 1) << i << "/" << o;
            EXPECT_LE(std::abs(got.top - want.top), 1) << i << "/" << o;
            EXPECT_LE(std::abs(got.right - want.right), 1) << i << "/" << o;
            EXPECT_LE(std::abs(got.bottom - want.bottom), 1) << i << "/" << o;
        }
}

// The objective panel's last-question list (1205), as the user picks from it.
void ChooseLastQuestion(const CTemplateWindowPanes& w, int number) {
    auto* combo = FindControl<QComboBox>(w.tree, 1205);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isVisibleTo(w.tree));
    combo->setCurrentIndex(number - 1);
    emit combo->activated(number - 1);
    ASSERT_EQ(w.tree->State().pendingEndNum, number);
}

void SaveShot(QWidget& w, const QString& name, int lang);

class TemplateWindowColumnTest : public TemplateWindowTest {
protected:
    // A 20-question column of four options, as schools print them.
    void SetUp() override {
        m_layout.blocks[0].items = 20;
        TemplateWindowTest::SetUp();
    }
    // The column's printed extent, widened by `mm` on every side.
    QRect LooseColumn(double mm) const {
        const sheetgen::Block& b = m_layout.blocks[0];
        const cv::Rect first = m_gen.CellRect(b, 0, 0), last = m_gen.CellRect(b, b.items - 1, b.options - 1);
        const int m = cvRound(m_gen.px(mm));
        return QRect(QPoint(first.x - m, first.y - m), QPoint(last.br().x + m, last.br().y + m));
    }
    // The first bubble drawn by a hand a few pixels off.
    QRect LooseFirstBubble() const {
        const cv::Rect first = m_gen.CellRect(m_layout.blocks[0], 0, 0);
        return QRect(QPoint(first.x - 3, first.y - 2), QPoint(first.br().x + 2, first.br().y + 4));
    }
};

TEST_F(TemplateWindowColumnTest, ALooseBlockDrawnAtAZoomThatFitsThePageIsLabelledExactly) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    CTemplateWindowPanes w = OpenEditor();
    ASSERT_TRUE(w.IsComplete());
    CImageView* canvas = w.canvas;
    CCanvasModel& m = canvas->Model();
    ZoomToFit(w);
    const double fit = canvas->Zoom();
    ASSERT_LT(fit, 1.0);
    const QSize view = canvas->ScrollArea()->viewport()->size();
    EXPECT_LE(canvas->PageImage().width() * fit, view.width());
    EXPECT_LE(canvas->PageImage().height() * fit, view.height());

    // The anchors, drawn loosely at this zoom, are what labelling their
    // exact boxes gives.
    ClickButton(w.toolbar, 1189);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), fit);
    EXPECT_TRUE(w.toolbar->Button(1410)->isEnabled());
    EXPECT_TRUE(w.toolbar->Button(1411)->isEnabled());
    const cv::Size size = m_gen.PageSize();
    const double pw = size.width * 25.4 / kDpi, ph = size.height * 25.4 / kDpi;
    const QRect corners[] = {MmRect(6, 6, 12, 12), MmRect(pw - 20, ph - 20, 14, 14)};
    CPage* page = static_cast<CPage*>(Subject()->item(0)->item(0));
    for (const QRect& box : corners) {
        DragImage(canvas, box);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        ASSERT_NE(m.pendingLump, nullptr);
        QTest::keyClick(canvas->Surface(), Qt::Key_S, Qt::AltModifier);
        Spin(10);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        CLump exact;
        ASSERT_EQ(LabelLumpLandmark(m_frame->m_dataset, &exact, 0, 0, 1, box.left(), box.top(), box.width(),
                                    box.height()),
                  0);
        // The mark found is the same; the search area around it is the band
        // as drawn, to the precision of the zoom.
        const auto mark = [](CLump* region) {
            if (!region || region->size() < 1)
                return CRect();
            CRect r = static_cast<CLump*>(region->item(0))->GetCoordinate();
            r.OffsetRect(region->GetCoordinate().left, region->GetCoordinate().top);
            return r;
        };
        bool found = false;
        for (int i = 0; i < page->size(); ++i) {
            auto* region = static_cast<CLump*>(page->item(i));
            if (mark(region) == mark(&exact)) {
                found = true;
                const CRect area = region->GetCoordinate();
                EXPECT_LE(std::abs(area.left - box.left()), 1.0 / fit + 1);
                EXPECT_LE(std::abs(area.bottom - box.bottom()), 1.0 / fit + 1);
            }
        }
        EXPECT_TRUE(found) << box.left() << "," << box.top();
        exact.clear_mem();
    }

    // The column, drawn loosely and with a loosely drawn first bubble, is
    // laid over its printed bubbles.
    ClickButton(w.toolbar, 1193);
    EXPECT_DOUBLE_EQ(canvas->Zoom(), fit);
    ASSERT_EQ(w.tree->State().pendingArrayAspect, 1);
    ChooseLastQuestion(w, 20);
    DragImage(canvas, LooseColumn(4));
    ASSERT_NE(m.bandRect, nullptr);
    // The band is where the pointer was, to the precision of this zoom.
    EXPECT_LE(std::abs(m.bandRect->rect.left - LooseColumn(4).left()), 1.0 / fit + 1);
    EXPECT_LE(std::abs(m.bandRect->rect.bottom - LooseColumn(4).bottom()), 1.0 / fit + 1);
    // Its corner handle can be taken at this zoom a few screen pixels in,
    // and dragged.
    const QPoint corner = ToSurface(canvas, LooseColumn(4).bottomRight()) - QPoint(3, 3);
    Hover(canvas->Surface(), corner);
    EXPECT_EQ(m.hitCode, kHitRightBottom);
    const CRect before = m.bandRect->rect;
    QTest::mousePress(canvas->Surface(), Qt::LeftButton, {}, corner);
    QTest::mouseMove(canvas->Surface(), corner + QPoint(2, 3));
    QTest::mouseMove(canvas->Surface(), corner + QPoint(4, 6));
    QTest::mouseRelease(canvas->Surface(), Qt::LeftButton, {}, corner + QPoint(4, 6));
    const CPoint moved = m.transform.WindowToImage(CPoint(corner.x() + 4, corner.y() + 6));
    const CPoint from = m.transform.WindowToImage(CPoint(corner.x(), corner.y()));
    EXPECT_EQ(m.bandRect->rect, CRect(before.left, before.top, before.right + moved.x - from.x,
                                      before.bottom + moved.y - from.y));
    ClickButton(w.toolbar, 1198);
    DragImage(canvas, LooseFirstBubble());
    ASSERT_NE(m.pickedBubble, nullptr);
    ClickButton(w.toolbar, 1197);
    ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    ExpectPrintedBubbles(m.pendingLump, m_gen, m_layout.blocks[0]);
    ClickButton(w.toolbar, 1129);
    ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    ASSERT_EQ(page->size(), 3);
    int columnIndex = -1;
    for (int i = 0; i < page->size(); ++i)
        if (static_cast<CLump*>(page->item(i))->GetType() == kLumpSingleChoice)
            columnIndex = i;
    ASSERT_GE(columnIndex, 0);
    EXPECT_EQ(page->item(columnIndex)->size(), 80);

    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        m_frame->m_templateSaved.store(1);
        m_frame->GetMdiArea()->closeAllSubWindows();
        Spin(10);
        CTemplateWindowPanes again = OpenEditor();
        ASSERT_TRUE(again.IsComplete());
        ZoomToFit(again);
        QTreeWidgetItem* item = again.tree->Tree()->topLevelItem(0)->child(0)->child(columnIndex);
        ASSERT_NE(item, nullptr);
        again.tree->Tree()->setCurrentItem(item);
        again.tree->OnTreeClick(item);
        SaveShot(*m_frame, "template-window-loose-column-fitted", lang);
        // At 100% the last questions' outlines sit on their printed bubbles.
        const cv::Rect last = m_gen.CellRect(m_layout.blocks[0], 19, 0);
        again.canvas->SetZoom(1.0);
        again.canvas->ScrollToImagePoint(CPoint(last.x - 100, last.y - 300));
        SaveShot(*m_frame, "template-window-loose-column-100", lang);
    }
    SetUiLanguage(kLangTraditional);
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
}

TEST_F(TemplateWindowColumnTest, ADragHeldAtTheEdgeScrollsThePage) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    CTemplateWindowPanes w = OpenEditor();
    ASSERT_TRUE(w.IsComplete());
    CImageView* canvas = w.canvas;
    CCanvasModel& m = canvas->Model();
    ASSERT_DOUBLE_EQ(canvas->Zoom(), 1.0);
    ClickButton(w.toolbar, 1193);
    ChooseLastQuestion(w, 20);
    QScrollBar* vertical = canvas->ScrollArea()->verticalScrollBar();
    const int viewHeight = canvas->ScrollArea()->viewport()->height();
    const QRect column = LooseColumn(4);
    ASSERT_GT(column.bottom(), viewHeight);  // the column does not fit the window at 100%
    ASSERT_EQ(vertical->value(), 0);

    QWidget* surface = canvas->Surface();
    QTest::mouseMove(surface, column.topLeft());
    QTest::mousePress(surface, Qt::LeftButton, {}, column.topLeft());
    // Past the window's lower edge, and held there.
    QTest::mouseMove(surface, QPoint(column.right(), viewHeight + 10));
    const int needed = column.bottom() - viewHeight + 60;
    for (int waited = 0; vertical->value() < needed && waited < 5000; waited += 20)
        Spin(20);
    ASSERT_GE(vertical->value(), needed);
    // Back inside the window over the column's far corner: the scrolling stops.
    QTest::mouseMove(surface, column.bottomRight());
    const int stopped = vertical->value();
    Spin(100);
    EXPECT_EQ(vertical->value(), stopped);
    ASSERT_NE(m.drawingRect, nullptr);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, column.bottomRight());
    Spin(10);
    ASSERT_NE(m.bandRect, nullptr);
    EXPECT_EQ(m.bandRect->rect, CRect(column.left(), column.top(), column.right(), column.bottom()));

    ClickButton(w.toolbar, 1198);
    canvas->ScrollToImagePoint(CPoint(0, 0));
    DragImage(canvas, LooseFirstBubble());
    ClickButton(w.toolbar, 1197);
    ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    ExpectPrintedBubbles(m.pendingLump, m_gen, m_layout.blocks[0]);
}

TEST_F(TemplateWindowTest, RelationDialogRefusesDuplicatesAndStoresPairs) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    CPage* page = static_cast<CPage*>(Subject()->item(0)->item(0));
    page->push_back(CLump::New("8-1", CRect(0, 0, 10, 10), 613));
    page->push_back(CLump::New("8-2", CRect(0, 0, 10, 10), 613));
    CLump* s1 = CLump::New("主1", CRect(0, 0, 10, 10), 611);
    CLump* s2 = CLump::New("主2", CRect(0, 0, 10, 10), 611);
    page->push_back(s1);
    page->push_back(s2);
    bool stayedOpen = false;
    QTimer::singleShot(50, [&] {
        auto* dlg = qobject_cast<CDefineRelationDlg*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        dlg->Choice(2, 2)->setCurrentText("8-1");
        QTest::mouseClick(FindControl<QPushButton>(dlg, 1), Qt::LeftButton);
        stayedOpen = dlg->isVisible();
        dlg->Choice(1, 2)->setCurrentText("8-2");
        QTest::mouseClick(FindControl<QPushButton>(dlg, 1), Qt::LeftButton);
    });
    m_frame->Router().SendCommand(32902);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(m_responder->Texts().size(), 1u);
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61270));
    EXPECT_EQ(s1->GetRelationLumpNo(), 1);  // 8-2
    EXPECT_EQ(s2->GetRelationLumpNo(), 0);  // 8-1
}

TEST_F(TemplateWindowTest, ReloadTakesTheEditedImageIntoCanvasAndDataset) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    CTemplateWindowPanes w = OpenEditor();
    ASSERT_TRUE(w.IsComplete());
    EXPECT_NE(w.canvas->PageImage().pixel(3, 3), qRgb(0, 0, 0));
    // The subjective tool fits the page into the window and allows zooming.
    ClickButton(w.toolbar, 1195);
    EXPECT_LT(w.canvas->Zoom(), 1.0);
    EXPECT_TRUE(w.toolbar->Button(1410)->isEnabled());
    EXPECT_FALSE(w.toolbar->Button(1197)->isEnabled());

    // Edited outside: a dark band across the top.
    cv::Mat edited = m_gen.RenderBlank(m_layout);
    edited(cv::Rect(0, 0, edited.cols, 20)).setTo(cv::Scalar::all(0));
    ASSERT_TRUE(sheetgen::WriteImage(Folder("blank.png").str(), edited));
    ClickButton(w.toolbar, 1132);
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    EXPECT_EQ(w.canvas->PageImage().pixel(3, 3), qRgb(0, 0, 0));
    const CDatasetPage& record = m_frame->m_dataset->templates[0].pages[0];
    ASSERT_FALSE(record.image.empty());
    ASSERT_FALSE(record.binaryImage.empty());
    EXPECT_LT(record.binaryImage.at<uchar>(3, 3), 128);
    EXPECT_GT(record.binaryImage.at<uchar>(200, 3), 128);
}

TEST(TemplateImageEditor, ProgramFromTheSettingAndThePathAsOneArgument) {
    QTemporaryDir dir;
    const CString ini = CString((dir.path() + "/config.ini").toStdString());
    CImageEditorCommand cmd = ImageEditorCommand(ini, "/data/a b/\"x\";rm -rf.png");
    EXPECT_EQ(cmd.program, "xdg-open");
    EXPECT_EQ(cmd.argument, "/data/a b/\"x\";rm -rf.png");
    WritePrivateProfileString("template", "image_editor", "gimp", ini);
    EXPECT_EQ(ImageEditorCommand(ini, "p.png").program, "gimp");
}

QString ShotPath(const QString& name, int lang) {
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    return QString("%1/%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, name).arg(lang);
}

void SaveShot(QWidget& w, const QString& name, int lang) {
    w.show();
    Spin(30);
    QImage content = w.grab().toImage();
    ASSERT_FALSE(content.isNull());
    if (w.isWindow() && !w.windowTitle().isEmpty()) {
        // Offscreen windows have no frame: the caption goes above.
        const int bar = QFontMetrics(w.font()).height() + 10;
        QImage image(content.width(), content.height() + bar, QImage::Format_ARGB32);
        image.fill(QColor(0x3a, 0x5f, 0x9f));
        QPainter p(&image);
        p.setPen(Qt::white);
        p.drawText(QRect(8, 0, content.width() - 8, bar), Qt::AlignVCenter | Qt::AlignLeft, w.windowTitle());
        p.drawImage(0, bar, content);
        p.end();
        content = image;
    }
    ASSERT_TRUE(content.save(ShotPath(name, lang))) << name.toStdString();
}

TEST_F(TemplateWindowTest, ScreenshotsOfTheWindowAndBothDialogs) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    DrawTemplate(OpenEditor());
    if (HasFatalFailure())
        return;
    // Figure-8 and subjective regions for the relation dialog.
    CPage* page = static_cast<CPage*>(Subject()->item(0)->item(0));
    for (const char* name : {"第1題得分", "第2題得分"})
        page->push_back(CLump::New(name, CRect(900, 300, 1100, 360), 613));
    for (const char* name : {"第6題", "第7題"})
        page->push_back(CLump::New(name, CRect(100, 900, 1100, 1200), 611));
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        m_frame->m_templateSaved.store(1);
        m_frame->GetMdiArea()->closeAllSubWindows();
        Spin(10);
        CTemplateWindowPanes w = OpenEditor();
        ASSERT_TRUE(w.IsComplete());
        w.tree->Tree()->setCurrentItem(w.tree->Tree()->topLevelItem(0)->child(0)->child(4));
        w.tree->OnTreeClick(w.tree->Tree()->topLevelItem(0)->child(0)->child(4));
        w.canvas->SetZoom(0.5);
        w.canvas->ScrollToImagePoint(CPoint(0, 0));
        SaveShot(*m_frame, "template-window-zoom50", lang);
        w.canvas->SetZoom(1.0);
        w.canvas->ScrollToImagePoint(CPoint(150, 250));
        SaveShot(*m_frame, "template-window-zoom100", lang);

        CCheckTemplateDlg check(Subject(), 0, m_frame.get());
        check.InitDialogOnce();
        SaveShot(check, "check-template-dialog", lang);
        check.hide();
        CDefineRelationDlg relation(Subject(), m_frame.get());
        relation.InitDialogOnce();
        SaveShot(relation, "define-relation-dialog", lang);
        relation.hide();
    }
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
}

}  // namespace
