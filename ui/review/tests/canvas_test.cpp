// The review canvas driven as an operator drives it: a generated sheet is
// read through the recognition library on a drawn template, its first page
// shown with the bubbles of its regions placed by the page's offset and
// scale; hovering and clicking bubbles rewrites the answers, the wheel
// zooms and scrolls, a right-drag pans.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <random>

#include "SheetGen.h"
#include "afx/stringtable.h"
#include "logic/KarveloLogic.h"
#include "logic/SheetResult.h"
#include "qtafx/testapp.h"
#include "ui/review/ManageErrorView.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/LumpLabeling.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TempletDataset.h"
#include "ui/template/tests/TemplateTree.h"

namespace {

// Builds a sheet with known marks, has it recognised and then drives CManageErrorView with it,
// checking painted pixels, region answers and scroll positions. The fixture takes the long way: it
// draws a blank, labels it as a template, prepares the dataset, then loads and processes one
// filled sheet. SetUpCanvas hands the loaded page and its placement to a view. The view and the
// tests share the same CLump objects, so a click shows up in the region's answer, and an answer
// set by a test shows up in the painting. The resolution here sets the pixel size of the generated
// sheet and of the labelled rectangles alike.
constexpr int kDpi = 150;

// Qt counts 120 units of angle for one wheel notch, positive away from the user. The pixel delta
// stays empty, so the view has only the angle to go by. sendEvent delivers at once, so the result
// can be checked on the next line.
void SendWheel(QWidget* w, QPoint at, int notches, Qt::KeyboardModifiers mods) {
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// button is the one that changed and buttons are those held afterwards. A drag therefore moves
// with NoButton and RightButton, and its release passes RightButton and NoButton.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Mixes at 128/255 in whole numbers: a channel of 255 over grey 50 gives (32640 + 6350) / 255 =
// 152. Painting may round differently, which is why the comparisons allow a difference of 3.
QColor Blend(QColor over, int grey) {
    const auto mix = [](int a, int b) { return (a * 128 + b * 127) / 255; };
    return QColor(mix(over.red(), grey), mix(over.green(), grey), mix(over.blue(), grey));
}

// Without KARVELO_SCREENSHOT_DIR in the build this does nothing. The pictures are for looking at,
// and no test checks them.
void SaveShot(QWidget& w, const QString& name) {
#ifdef KARVELO_SCREENSHOT_DIR
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    w.grab().save(QString(KARVELO_SCREENSHOT_DIR) + "/" + name + ".png");
#endif
}

// A one-page sheet: the printed anchors (of which the corner squares are
// used), a single-choice and a multiple-choice block; its template drawn and labelled as the editor does, and
// one filled sheet, shifted and shrunk as a scanner would, read against it.
class ReviewCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApplication();
        SetUiLanguage(kLangTraditional);
        layout.allAnchorKinds = true;  // enough print for a page to count as printed
        sheetgen::Block single;
        single.kind = sheetgen::kSingle;
        single.x = 40, single.y = 60, single.items = 15, single.options = 4;
        // The copy keeps the position in x, the 15 items and the 4 options, so the two blocks
        // differ only in kind and height on the page.
        sheetgen::Block multiple = single;
        multiple.kind = sheetgen::kMultiple;
        multiple.y = 150;
        layout.blocks = {single, multiple};

        const CString blank = dir / "blank.png";
        ASSERT_TRUE(sheetgen::WriteImage(blank.str(), gen.RenderBlank(layout)));
        tmpl = AddTemplate(course.get(), "A");
        page = AddPage(tmpl, blank);
        {
            // This dataset serves only the labelling and goes out of scope before ds is built from
            // the labelled course.
            TempletDatasetPtr labelling(new CTempletDataset);
            ASSERT_EQ(BuildTempletDataset(course.get(), labelling.get(), ""), 0);
            // The top left corners of the four corner squares, in the generator's page units.
            // gen.px turns them into pixels.
            const double corners[4][2] = {{6, 6}, {190, 6}, {6, 278}, {190, 278}};
            for (const auto& c : corners) {
                CLump* anchor = AddLump(page, kLumpRectAnchor, CRect());
                const int x = cvRound(gen.px(c[0])), y = cvRound(gen.px(c[1]));
                const int w = cvRound(gen.px(14));
                ASSERT_EQ(LabelLumpLandmark(labelling.get(), anchor, 0, 0, kLandmarkRect, x, y, w, w), 0);
            }
            // Questions are numbered on across the blocks: the first starts at 1, the second at 1
            // + 15 = 16.
            int question = 1;
            for (const sheetgen::Block& b : layout.blocks) {
                CLump* lump = AddLump(page, b.kind, CRect());
                lump->SetStartNum(question);
                question += b.items;
                lump->SetAnswerString("A,B,C,D");
                // A margin around the block. The width runs from the first bubble's left edge to
                // the last one's right edge, which is three pitches plus one bubble for 4 options,
                // and adds the margin on both sides.
                const double m = 5.0;
                const int x = cvRound(gen.px(b.x - m)), y = cvRound(gen.px(b.y - m));
                const int w = cvRound(gen.px((b.options - 1) * b.pitchX + b.bubbleW + 2 * m));
                const int h = cvRound(gen.px((b.items - 1) * b.pitchY + b.bubbleH + 2 * m));
                ASSERT_EQ(LabelLumpItems(labelling.get(), lump, 0, 0, 0, 1, b.items, b.options, x, y, w, h),
                          0);
                blocks.push_back(lump);
            }
        }
        ASSERT_EQ(PrepareTemplateLumps(course.get()), 1);
        ASSERT_EQ(BuildTempletDataset(course.get(), ds.get(), dir.path.string()), 0);
        ASSERT_EQ(templet_processing(ds.get(), 0), 0);

        // The fixed seed lets a failing run be repeated with the same marks.
        std::mt19937 rng(31);
        sheetgen::Degradation d;
        d.shiftX = 3, d.shiftY = -2, d.scale = 0.96;
        const std::string file = (dir / "sheet.jpg").str();
        ASSERT_TRUE(sheetgen::WriteImage(file, gen.RenderFilled(layout, rng, d, truth, "", 0.1)));
        const std::wstring path = Utf8ToWide(file);
        ASSERT_EQ(dataset_loading_sheets(ds.get(), 1, &path), 0);
        ds->loadedSheets->templateIndex = 0;
        ASSERT_EQ(sheet_processing(ds.get(), 0, L""), 0);
        loaded = &ds->loadedSheets->pages[0];
        ASSERT_FALSE(loaded->image.empty());
        ASSERT_LT(loaded->scaleX, 0.99f);  // the placement must scale, not only shift

        // The answers as recognition wrote them: the truth's marks.
        size_t item = 0;
        // item runs on over both blocks while j starts again in each, so truth entries 0 to 14
        // belong to the first block and 15 to 29 to the second.
        for (CLump* lump : blocks)
            for (int j = 0; j < lump->GetItemsCount(); ++j, ++item) {
                ASSERT_LT(item, truth.items.size());
                // One character per option in order: marks on the second and third of four give
                // "0110", which is then decoded with the region's own option letters.
                CString bits;
                for (int m : truth.items[item].marked)
                    bits += m ? "1" : "0";
                const CString answer = DecodeMarkedOptions(bits, lump->GetAnswerStringVec());
                // A blank item is stored as ".", not as an empty string, because an empty first
                // answer hides the bubbles of its whole region.
                lump->SetAnswer(j, answer.IsEmpty() ? CString(".") : answer);
                // Even items count as normal and odd ones as abnormal, so both colours occur in
                // each block.
                lump->SetIsNormal(j, j % 2 ? 0 : 1);
            }
    }
    void TearDown() override {
        // SetUp can stop early at a failed assertion, and TearDown still runs then.
        if (ds)
            dataset_releasing_sheets(ds.get());
    }

    // The canvas as the borderline review sets it up.
    void SetUpCanvas(CManageErrorView& view) {
        view.resize(900, 700);
        view.show();
        view.SetImage(loaded->image);
        // The page's offsets go in with their signs turned, the scales as they are. The sheet was
        // shrunk to 0.96, so a placement that only shifts would drift off the marks further down
        // the page.
        view.SetPlacement({-loaded->offsetX, -loaded->offsetY, loaded->scaleX, loaded->scaleY});
        view.SetDisplayOnly(0);
        // Comes last, once the image, the placement and the mode are set.
        view.BuildMarkStates(0, 0, page);
    }

    sheetgen::Generator gen{kDpi};
    sheetgen::PageLayout layout;
    sheetgen::PageTruth truth;
    TempFolder dir{"review-canvas"};
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = nullptr;
    CPage* page = nullptr;
    // Borrowed from the page, in the order of layout.blocks. The tests use blocks[0] as the
    // single-choice region.
    std::vector<CLump*> blocks;
    TempletDatasetPtr ds{new CTempletDataset};
    // Points into the sheets loaded in ds, so it must not be used after TearDown has released
    // them.
    CDatasetPage* loaded = nullptr;
};

TEST_F(ReviewCanvasTest, BubblesSitOnTheScannedMarksInThePartsColours) {
    CManageErrorView view;
    SetUpCanvas(view);
    const auto& states = view.MarkStates();
    // Two blocks of 15 items, one state for each item.
    ASSERT_EQ(states.size(), 30u);
    const cv::Mat& grey = view.ImageMatrix();
    ASSERT_EQ(grey.type(), CV_8UC1);

    CReviewScene scene = view.Scene();
    QImage shot(grey.cols, grey.rows, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&shot);
        // With no scroll and the zoom untouched, a page pixel lands on the same coordinates in the
        // shot. That is what allows the two to be compared point by point.
        scene.transform.SetScroll(QPoint());
        PaintReviewScene(painter, scene, shot.rect());
    }
    int marked = 0;
    for (const CLumpMarkState& st : states) {
        ASSERT_EQ(st.bubbles.size(), 4u);
        for (size_t b = 0; b < 4; ++b) {
            const CRect& r = st.bubbles[b];
            ASSERT_FALSE(r.IsRectEmpty());
            const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
            // The matrix takes row before column, so y comes first here, while pixelColor below
            // takes x first.
            const int under = grey.at<uchar>(cy, cx);
            const QColor seen = shot.pixelColor(cx, cy);
            const QColor colour = st.isNormal ? CReviewColours::Normal() : CReviewColours::Abnormal();
            if (st.marks[b] == 1) {
                ++marked;
                EXPECT_LT(under, 110) << "a marked bubble's centre lies on its pencil mark";
                const QColor want = Blend(colour, under);
                EXPECT_NEAR(seen.red(), want.red(), 3);
                EXPECT_NEAR(seen.green(), want.green(), 3);
                EXPECT_NEAR(seen.blue(), want.blue(), 3);
            } else {
                EXPECT_EQ(seen, QColor(under, under, under)) << "an unmarked bubble is an outline";
            }
            // The outline in the item's colour.
            EXPECT_EQ(shot.pixelColor(cx, r.top - 1), colour);
        }
    }
    // Guards against a sheet with hardly any marks, on which the checks of filled bubbles would
    // pass without testing much.
    EXPECT_GT(marked, 5);
    // Beyond the page, the background.
    QImage wide(grey.cols + 20, 120, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&wide);
        PaintReviewScene(painter, scene, wide.rect());
    }
    // The image is 20 pixels wider than the page, so this column lies in the middle of the strip
    // beside it.
    EXPECT_EQ(wide.pixelColor(grey.cols + 10, 40), CReviewColours::Background());
    // Counts pixels of the exact caption colour instead of comparing shapes, since the letters'
    // form depends on the font installed.
    int caption = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 400; ++x)
            caption += wide.pixelColor(x, y) == CReviewColours::Caption() ? 1 : 0;
    EXPECT_GT(caption, 200) << "the page caption in magenta at the top left";

    // A region whose first answer is "-1" or empty shows no bubbles; in
    // display-only mode every bubble is a red outline.
    const CRect first = states[0].bubbles[0];
    // The scene was taken before these answers change, so painting has to read the region afresh.
    // It also goes over the earlier shot, where the outline was still visible, so finding the
    // page's grey there shows that the outline was painted over.
    for (const char* missing : {"-1", ""}) {
        blocks[0]->SetAnswer(0, missing);
        QPainter painter(&shot);
        PaintReviewScene(painter, scene, shot.rect());
        painter.end();
        EXPECT_EQ(shot.pixelColor((first.left + first.right) / 2, first.top - 1).red(),
                  grey.at<uchar>(first.top - 1, (first.left + first.right) / 2))
            << "answer \"" << missing << "\"";
    }
    // The first answer is still empty from the loop and its item counts as normal. The red outline
    // therefore shows that this mode overrides both the hiding and the item's own colour.
    scene.displayOnly = true;
    {
        QPainter painter(&shot);
        PaintReviewScene(painter, scene, shot.rect());
    }
    EXPECT_EQ(shot.pixelColor((first.left + first.right) / 2, first.top - 1), CReviewColours::Abnormal());
}

TEST_F(ReviewCanvasTest, ClickingBubblesRewritesTheAnswersAndTellsTheOwner) {
    CManageErrorView view;
    SetUpCanvas(view);
    std::vector<std::pair<CLump*, int>> told;
    view.OnMarkChanged = [&](CLump* region, int item) { told.push_back({region, item}); };

    // Single-choice item 2: click its bubble C then A.
    const auto& states = view.MarkStates();
    // States are looked up by region and item, so the test doesn't depend on their order in the
    // list. The assertion below keeps a failed search from being used as an index.
    int s = -1;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].lump == blocks[0] && states[i].index == 2)
            s = static_cast<int>(i);
    ASSERT_GE(s, 0);
    blocks[0]->SetAnswer(2, "B");
    // The answer was set behind the view's back, so the states are rebuilt to have B marked before
    // the clicks start. The same page gives the same order, and s remains valid.
    view.BuildMarkStates(0, 0, page);
    QWidget* vp = view.viewport();
    const QPoint c = view.BubbleRect(s, 2).center();
    QTest::mouseMove(vp, c);
    EXPECT_EQ(view.HoveredState(), s);
    EXPECT_EQ(view.HoveredBubble(), 2);
    EXPECT_EQ(view.LastInvalidated(), view.BubbleRect(s, 2)) << "hover repaints only the bubble";
    QTest::mouseClick(vp, Qt::LeftButton, {}, c);
    // A click toggles one bubble and leaves the others, even in a single-choice region: B with C
    // added gives "BC", a click on B leaves "C", and a click on C leaves ".", the mark of a blank
    // item. The owner is told after each of the three.
    EXPECT_EQ(blocks[0]->GetAnswer(2), CString("BC"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(blocks[0], 2));
    const QPoint b = view.BubbleRect(s, 1).center();
    QTest::mouseMove(vp, b);
    QTest::mouseClick(vp, Qt::LeftButton, {}, b);
    EXPECT_EQ(blocks[0]->GetAnswer(2), CString("C"));
    QTest::mouseMove(vp, c);
    QTest::mouseClick(vp, Qt::LeftButton, {}, c);
    EXPECT_EQ(blocks[0]->GetAnswer(2), CString("."));
    EXPECT_EQ(told.size(), 3u);

    // Outside every bubble nothing changes; display-only ignores clicks.
    QTest::mouseMove(vp, QPoint(5, 650));
    EXPECT_EQ(view.HoveredState(), -1);
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(5, 650));
    view.SetDisplayOnly(1);
    QTest::mouseMove(vp, c);
    QTest::mouseClick(vp, Qt::LeftButton, {}, c);
    EXPECT_EQ(blocks[0]->GetAnswer(2), CString("."));
    EXPECT_EQ(told.size(), 3u);
}

TEST_F(ReviewCanvasTest, WheelZoomsAndScrollsAndRightDragPans) {
    CManageErrorView view;
    SetUpCanvas(view);
    QWidget* vp = view.viewport();
    SendWheel(vp, QPoint(100, 100), 1, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.Zoom(), 1.1);
    // The zoom is at 1.1 and 15 more steps of 0.1 would reach 2.6, so it must stop at 2.0. The 30
    // steps down would likewise pass zero and must stop at 0.1.
    for (int i = 0; i < 15; ++i)
        SendWheel(vp, QPoint(100, 100), 1, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.Zoom(), 2.0);
    for (int i = 0; i < 30; ++i)
        SendWheel(vp, QPoint(100, 100), -1, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.Zoom(), 0.1);
    // Back to full size, where the page is larger than the view and both scroll bars have room to
    // move.
    view.SetZoom(1.0);

    QScrollBar* h = view.horizontalScrollBar();
    QScrollBar* v = view.verticalScrollBar();
    h->setValue(0);
    v->setValue(0);
    // A notch towards the user scrolls down by one step. With Shift held the same notch moves the
    // horizontal bar.
    SendWheel(vp, QPoint(100, 100), -1, Qt::NoModifier);
    EXPECT_EQ(v->value(), v->singleStep());
    SendWheel(vp, QPoint(100, 100), -1, Qt::ShiftModifier);
    EXPECT_EQ(h->value(), h->singleStep());

    // Right-drag: the page follows the mouse.
    const QPoint before(h->value(), v->value());
    SendMouse(vp, QEvent::MouseButtonPress, QPoint(400, 400), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(vp->cursor().shape(), Qt::ClosedHandCursor);
    // The mouse goes 50 left and 100 up, so the scroll values grow by 50 and 100: they change
    // against the mouse while the page moves with it.
    SendMouse(vp, QEvent::MouseMove, QPoint(350, 300), Qt::NoButton, Qt::RightButton);
    SendMouse(vp, QEvent::MouseButtonRelease, QPoint(350, 300), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(QPoint(h->value(), v->value()), before + QPoint(50, 100));
    EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor);
    // The scene's transform must follow the scroll bars, or the page would be painted at one place
    // while the bars stand at another.
    EXPECT_EQ(view.Scene().transform.Scroll(), before + QPoint(50, 100));

    // A broken zoom from an owner is clamped, never a message box.
    view.SetZoom(0.0);
    EXPECT_DOUBLE_EQ(view.Zoom(), 0.1);
    view.repaint();
}

TEST_F(ReviewCanvasTest, PagesFromFilesAndScreenshots) {
    CManageErrorView view;
    view.resize(700, 500);
    view.show();
    view.SetImagePath(dir / "missing.png");
    EXPECT_FALSE(view.HasImage());
    view.repaint();  // background only
    EXPECT_FALSE(view.ReloadImageMatrix());
    // SetUp wrote this file. Setting the path is enough for the view to have an image, but the
    // grey matrix is filled only by ReloadImageMatrix.
    view.SetImagePath(dir / "sheet.jpg");
    EXPECT_TRUE(view.HasImage());
    EXPECT_TRUE(view.ImageMatrix().empty()) << "a file path leaves the matrix";
    EXPECT_TRUE(view.ReloadImageMatrix());
    EXPECT_EQ(view.ImageMatrix().type(), CV_8UC1);

    // Goes over to the recognised page with its regions, so that the pictures show bubbles as
    // well.
    SetUpCanvas(view);
    view.SetPageIndex(1);
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        for (double zoom : {1.0, 0.4}) {
            view.SetZoom(zoom);
            view.horizontalScrollBar()->setValue(0);
            // At full size the view is scrolled down by 250 to show the regions further down. At
            // 0.4 it starts from the top.
            view.verticalScrollBar()->setValue(zoom == 1.0 ? 250 : 0);
            SaveShot(view, QString("review_canvas_%1_zoom%2").arg(lang).arg(int(zoom * 10)));
        }
    }
    // The language is set for the whole process, so it goes back to the one SetUp uses.
    SetUiLanguage(kLangTraditional);
}

}  // namespace
