// The template window's parts that need no window: coordinates and zoom,
// the drawing elements, the tree panel's insertion and elective lists, the
// editing commands' region saving and deleting, and the two dialogs' tables.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QImage>
#include <QPainter>

#include "TemplateTree.h"
#include "afx/stringtable.h"
#include "element/Examination.h"
#include "qtafx/testapp.h"
#include "ui/shell/services/NumberText.h"
#include "ui/template/window/CanvasModel.h"
#include "ui/template/window/CanvasPainter.h"
#include "ui/template/window/EditorState.h"
#include "ui/template/window/ImageView.h"
#include "ui/template/window/TemplateEditing.h"
#include "ui/template/window/TemplateSummary.h"

namespace {

// The cases all follow one rule: add the scroll to the window point, divide by the zoom, and cut
// off the fraction. At zoom 2 with scroll (40, 10), window (100, 60) gives 140 / 2 = 70 and 70 / 2
// = 35.
TEST(CanvasTransform, WindowAndImagePointsMapAtEveryZoom) {
    CCanvasTransform t;
    t.zoom = 2.0;
    EXPECT_EQ(t.WindowToImage(CRect(100, 60, 300, 160)), CRect(50, 30, 150, 80));
    struct Case {
        double zoom;
        CPoint scroll, window, image;
    } cases[] = {
        {1.0, {0, 0}, {10, 20}, {10, 20}},    {2.0, {0, 0}, {100, 60}, {50, 30}},
        {2.0, {40, 10}, {100, 60}, {70, 35}}, {0.5, {0, 0}, {100, 60}, {200, 120}},
        {0.1, {3, 0}, {7, 9}, {100, 90}},     {1.5, {0, 0}, {10, 10}, {6, 6}},  // truncated
    };
    for (const Case& c : cases) {
        t.zoom = c.zoom;
        t.scroll = c.scroll;
        EXPECT_EQ(t.WindowToImage(c.window), c.image) << c.zoom;
    }
    // Round trips: the side with the finer pixels comes back unchanged, the
    // other within one of its pixels, at zooms that are not exact in binary
    // too (3 / 0.1 is just below 30).
    for (double zoom : {0.1, 0.3, 0.35, 0.5, 0.7, 1.0, 1.3, 1.7, 2.0}) {
        t.zoom = zoom;
        for (CPoint scroll : {CPoint(0, 0), CPoint(17, 5)}) {
            t.scroll = scroll;
            for (int v = 0; v < 400; ++v) {
                const CPoint image(v, 3 * v + 1);
                // Taking the scroll off here means the mapping adds it back to exactly v and 2v,
                // so the scaled value stays at zero or above. Truncation of negative values is not
                // covered by this loop.
                const CPoint window(v - scroll.x, 2 * v - scroll.y);
                // At or below zoom 1 a window pixel covers at least one whole image pixel, so the
                // trip that starts in the window is the lossless one. Zoom 1.0 enters both
                // branches, since there both trips must be exact.
                if (zoom <= 1.0) {
                    EXPECT_EQ(t.ImageToWindow(t.WindowToImage(window)), window) << zoom << " " << v;
                    const CPoint back = t.WindowToImage(t.ImageToWindow(image));
                    // One window pixel is 1 / zoom image pixels wide, so at zoom 0.1 the image
                    // point may come back up to 10 pixels off.
                    EXPECT_LE(std::abs(back.x - image.x), 1.0 / zoom) << zoom << " " << v;
                    EXPECT_LE(std::abs(back.y - image.y), 1.0 / zoom) << zoom << " " << v;
                }
                if (zoom >= 1.0) {
                    EXPECT_EQ(t.WindowToImage(t.ImageToWindow(image)), image) << zoom << " " << v;
                }
            }
        }
    }
    t.zoom = 0.1;
    // The loops leave the scroll at (17, 5). Without this reset the point below would map to (200,
    // 120) instead of (30, 70).
    t.scroll = CPoint();
    EXPECT_EQ(t.WindowToImage(CPoint(3, 7)), CPoint(30, 70));
}

// The expected steps fit a margin of 24 pixels and a step of 4 plus half the distance into it, up
// to 60. For a height of 600 the lower margin starts at 576, so y 610 is 34 in and gives 4 + 17 =
// 21. At the left, x -40 is 64 in and gives -36. Each axis is worked out by itself, and the sign
// is the scroll direction.
TEST(CanvasAutoScroll, StepsGrowPastTheEdgesAndStopInside) {
    const QSize view(800, 600);
    struct Case {
        QPoint at;
        QPoint step;
    } cases[] = {
        {{400, 300}, {0, 0}},    {{24, 24}, {0, 0}},       {{775, 575}, {0, 0}},  // inside
        {{400, 576}, {0, 4}},    {{400, 610}, {0, 21}},    {{400, 5000}, {0, 60}},  // below, capped
        {{-40, 300}, {-36, 0}},  {{823, -1}, {27, -16}},                         // left; right and above
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageView::AutoScrollStep(c.at, view), c.step) << c.at.x() << "," << c.at.y();
    // A window too small for two margins does not scroll by itself.
    EXPECT_EQ(CImageView::AutoScrollStep(QPoint(0, 0), QSize(40, 40)), QPoint(0, 0));
}

TEST(CanvasTransform, FitToWindowAndZoomSteps) {
    // The larger of the two side ratios is expected: 1000 / 2000 is 0.5, while 500 / 3000 is only
    // about 0.17.
    EXPECT_DOUBLE_EQ(CCanvasTransform::FitZoom(1000, 500, 2000, 3000), 0.5);  // width decides
    EXPECT_DOUBLE_EQ(CCanvasTransform::FitZoom(500, 1000, 3000, 2000), 0.5);  // height decides
    // An empty side is a case of its own. The ratio rule alone would give 100 / 10 = 10 here, so
    // callers must be ready for a zoom of 0 and not divide by it.
    EXPECT_DOUBLE_EQ(CCanvasTransform::FitZoom(0, 100, 10, 10), 0);
    EXPECT_DOUBLE_EQ(CCanvasTransform::ZoomIn(1.9), 2.0);
    EXPECT_DOUBLE_EQ(CCanvasTransform::ZoomIn(2.0), 2.0);
    EXPECT_DOUBLE_EQ(CCanvasTransform::ZoomOut(0.2), 0.1);
    EXPECT_DOUBLE_EQ(CCanvasTransform::ZoomOut(0.1), 0.1);
    // Thirty steps go far beyond what is needed to reach the limit, so rounding gathered by
    // repeated stepping must not carry the zoom past 2.0.
    double z = 1.0;
    for (int i = 0; i < 30; ++i)
        z = CCanvasTransform::ZoomIn(z);
    EXPECT_DOUBLE_EQ(z, 2.0);
}

TEST(DrawingElements, ConstructorsNormaliseAndDropTinyRectangles) {
    // The limit lies between areas 4 and 5. A smaller rectangle is not rejected by the constructor
    // but becomes the empty CRect, which is what callers have to look for.
    CRectangle tiny(10, 10, 12, 12);  // area 4
    EXPECT_EQ(tiny.rect, CRect());
    CRectangle thin(10, 10, 11, 15);  // area 5
    EXPECT_EQ(thin.rect, CRect(10, 10, 11, 15));
    // Drawn from the lower right to the upper left. The stored rect is put in order, while
    // firstCorner keeps the point as it was given.
    CRectangle flipped(50, 40, 10, 5);
    EXPECT_EQ(flipped.rect, CRect(10, 5, 50, 40));
    EXPECT_EQ(flipped.firstCorner, CPoint(50, 40));
    EXPECT_EQ(flipped.color, RGB(255, 0, 180));
    EXPECT_EQ(flipped.penWidth, 0);
    // The same holds for a line: rect is the ordered bounding box, and startPoint keeps the
    // direction in which the line was drawn.
    CLine line(30, 8, 4, 2);
    EXPECT_EQ(line.rect, CRect(4, 2, 30, 8));
    EXPECT_EQ(line.startPoint, CPoint(30, 8));
    flipped.Update(0, 0, 20, 30);
    EXPECT_EQ(flipped.rect, CRect(0, 0, 20, 30));
    CText text;
    EXPECT_EQ(text.penWidth, 1);
    EXPECT_EQ(text.rect, CRect());
}

// Codes 200 to 203 are the corners, 204 to 207 the middles of the left, right, top and bottom
// sides, 208 the rest of the outline, and 209 everything else. A handle is hit from a few pixels
// away: (204, 96) is 4 off the corner (200, 100) on both axes and still gives 202.
TEST(DrawingElements, HitTestGivesEachHandleItsCode) {
    CRectangle r(100, 100, 200, 160);
    struct Case {
        CPoint p;
        int code;
    } cases[] = {
        {{97, 97}, 200},   {{100, 160}, 201}, {{204, 96}, 202},  {{200, 160}, 203}, {{100, 130}, 204},
        {{203, 130}, 205}, {{150, 100}, 206}, {{150, 163}, 207}, {{130, 102}, 208}, {{198, 140}, 208},
        {{150, 130}, 209}, {{90, 90}, 209},   {{300, 300}, 209},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.HitTest(c.p), c.code) << c.p.x << "," << c.p.y;
    // The base element has no handles and answers 0, which is different from the 209 a rectangle
    // gives for a miss.
    CElementForm base;
    EXPECT_EQ(base.HitTest(CPoint(0, 0)), 0);
}

// Writes the shape to one archive and reads the bytes into a new object through a second. The same
// Serialize does both, with the direction set by how the archive was constructed. Shape needs a
// default constructor, and a field that is not stored shows up in the result with its default
// value.
template <class Shape>
Shape RoundTrip(Shape& shape) {
    CFormArchive out;
    shape.Serialize(out);
    CFormArchive in(out.Bytes());
    Shape back;
    back.Serialize(in);
    return back;
}

TEST(DrawingElements, SerializeKeepsEveryStoredField) {
    // The values differ from each other and from the defaults, with negative coordinates and
    // non-ASCII text among them, so a field that is swapped, skipped or cut to unsigned shows up.
    CText text;
    text.color = RGB(1, 2, 3);
    text.rect = CRect(-5, 6, 70, 80);
    text.penWidth = 3;
    text.position = CPoint(11, -12);
    text.text = "第3題 answer";
    CText t2 = RoundTrip(text);
    EXPECT_EQ(t2.color, text.color);
    EXPECT_EQ(t2.rect, text.rect);
    EXPECT_EQ(t2.penWidth, 3);
    EXPECT_EQ(t2.position, text.position);
    EXPECT_EQ(t2.text, text.text);

    CText longText;
    // 300 characters are more than a length of one byte can express, so this covers strings whose
    // length needs a wider form.
    longText.text = CString(std::string(300, 'x'));
    EXPECT_EQ(RoundTrip(longText).text, longText.text);

    CLine line(1, 2, 3, 40);
    CLine l2 = RoundTrip(line);
    EXPECT_EQ(l2.startPoint, line.startPoint);
    EXPECT_EQ(l2.endPoint, line.endPoint);
    EXPECT_EQ(l2.rect, line.rect);

    CCurve curve;
    // A curve has no fixed number of points, so both their count and their order have to survive.
    curve.points = {CPoint(1, 1), CPoint(5, 9), CPoint(-3, 4)};
    EXPECT_EQ(RoundTrip(curve).points, curve.points);

    CRectangle rect(10, 20, 30, 40);
    CRectangle r2 = RoundTrip(rect);
    EXPECT_EQ(r2.rect, rect.rect);
    EXPECT_EQ(r2.color, rect.color);
    EXPECT_EQ(r2.firstCorner, CPoint(0, 0));  // corners are not stored

    // A short archive is refused, never read past its end.
    CFormArchive out;
    text.Serialize(out);
    // Only the last three bytes are dropped, so the archive begins like a valid one and runs out
    // before the object is complete. The object being read is not used after the exception.
    std::vector<std::uint8_t> cut(out.Bytes().begin(), out.Bytes().end() - 3);
    CFormArchive in(cut);
    CText broken;
    EXPECT_THROW(broken.Serialize(in), CArchiveEndOfFile);
}

// A line holds its position twice, as end points and as bounding box. Move has to shift both by
// the same amount, or drawing and hit testing would disagree.
TEST(DrawingElements, MoveShiftsOwnPoints) {
    CLine line(0, 0, 10, 5);
    line.Move(CSize(3, 4));
    EXPECT_EQ(line.startPoint, CPoint(3, 4));
    EXPECT_EQ(line.endPoint, CPoint(13, 9));
    EXPECT_EQ(line.rect, CRect(3, 4, 13, 9));
    CText text;
    text.position = CPoint(1, 1);
    text.Move(CSize(-1, 2));
    EXPECT_EQ(text.position, CPoint(0, 3));
}

// Runs one drawing call on a white 100 by 100 image and returns a single pixel, so white means
// nothing was drawn there. The point must lie within 0 to 99 on both axes.
QRgb PixelAfterDrawing(const std::function<void(QPainter&)>& draw, QPoint at) {
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    draw(p);
    // The painter has to finish before the pixel is read, since it may still hold the image.
    p.end();
    return image.pixel(at);
}

TEST(DrawingElements, DrawsInColourSelectedBlueTintedPartnersAndSkipsABadPen) {
    EnsureTestApplication();
    // The point (10, 30) used below lies halfway down the left side, so it is on the outline and
    // away from the corners.
    CRectangle r(10, 10, 50, 50);
    EXPECT_EQ(PixelAfterDrawing([&](QPainter& p) { r.DrawZoomed(p, 1.0, nullptr, 0); }, {10, 30}),
              qRgb(255, 0, 180));
    // The pointer argument names the selected shape. Passing the shape itself makes it draw in
    // blue, whatever its own colour is.
    EXPECT_EQ(PixelAfterDrawing([&](QPainter& p) { r.DrawZoomed(p, 1.0, &r, 0); }, {10, 30}),
              qRgb(0, 0, 255));
    // At zoom 2 the outline is at 20.
    EXPECT_EQ(PixelAfterDrawing([&](QPainter& p) { r.DrawZoomed(p, 2.0, nullptr, 0); }, {20, 60}),
              qRgb(255, 0, 180));
    // Tinted and selected: the partner colour.
    EXPECT_EQ(
        PixelAfterDrawing([&](QPainter& p) { r.DrawTinted(p, 1.0, RGB(237, 28, 36), &r, 0); }, {10, 10}),
        qRgb(18, 227, 219));
    // With nothing selected the tint is used as given. The selected case above expects each
    // channel taken from 255: 255 - 237 = 18, 255 - 28 = 227 and 255 - 36 = 219.
    EXPECT_EQ(
        PixelAfterDrawing([&](QPainter& p) { r.DrawTinted(p, 1.0, RGB(237, 28, 36), nullptr, 0); }, {10, 10}),
        qRgb(237, 28, 36));
    // A pen that cannot be made: nothing drawn, nothing stopped.
    CRectangle bad(10, 10, 50, 50);
    bad.penWidth = -1;
    EXPECT_EQ(PixelAfterDrawing([&](QPainter& p) { bad.DrawZoomed(p, 1.0, nullptr, 0); }, {10, 30}),
              qRgb(255, 255, 255));
    CLine badLine(0, 20, 90, 20);
    // The point (40, 20) lies on this line, so a white pixel there shows that the line was skipped
    // and not merely missed.
    badLine.penWidth = -1;
    EXPECT_EQ(PixelAfterDrawing([&](QPainter& p) { badLine.Draw(p, nullptr); }, {40, 20}),
              qRgb(255, 255, 255));
}

// A subject with one template of two pages.
struct Subject {
    // The order of these members matters: the template is added to the course and the pages to the
    // template, and members are initialised from top to bottom. state comes last, so it is
    // destroyed before the course it points to.
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "A");
    CPage* page0 = AddPage(tmpl, "", "p1");
    CPage* page1 = AddPage(tmpl, "", "p2");
    CTemplateEditorState state;
    // The template and page indexes keep their defaults, which select the first template and
    // page0. Tests that need another page set the index themselves.
    Subject() { state.currentCourse = course.get(); }
};

// The region belongs to the caller until a page takes it. One that ends up on no page must be
// freed with CElement::Delete.
CLump* NewLump(int kind, int start, int end) {
    CLump* l = CLump::New("", CRect(0, 0, 10, 10), kind);
    l->SetItems(start, end);
    return l;
}

// InsertLump places a region by its kind and numbers and returns the position. Overlapping numbers
// are refused within a kind, and for a score mark over a 609 question. They are allowed between
// 609 and 610, between an elective tag and its questions, for a subjective question continued on
// another page, and for a score mark on a subjective question.
TEST(TreePanelInsert, PositionsAndOverlappingNumbers) {
    struct Existing {
        int page, kind, start, end;
    };
    struct Case {
        const char* what;
        std::vector<Existing> existing;
        // When the start numbers are equal the new region goes in front of the old one, whichever
        // of the two is the elective tag. A score mark is the exception and goes after its
        // subjective question.
        int kind, start, end;
        int expected;  // position, or -1 refused
    } cases[] = {
        {"between two questions", {{0, 609, 1, 5}, {0, 611, 11, 11}}, 609, 6, 10, 1},
        {"overlap", {{0, 609, 1, 5}}, 609, 3, 7, -1},
        {"same subjective on another page", {{1, 611, 11, 11}}, 611, 11, 11, 0},
        {"same numbers as a 609", {{0, 609, 1, 5}}, 610, 1, 5, 0},
        {"same numbers as a 610", {{0, 610, 1, 5}}, 609, 1, 5, 0},
        {"same numbers as a score mark", {{0, 613, 1, 1}}, 613, 1, 1, -1},
        {"absent tag before questions", {{0, 598, 0, 0}, {0, 604, 0, 0}, {0, 609, 1, 5}}, 607, 0, 0, 2},
        {"anchor first among tags", {{0, 604, 0, 0}, {0, 607, 0, 0}}, 599, 0, 0, 0},
        {"other kind first", {{0, 599, 0, 0}}, 0, 0, 0, 0},
        {"after all", {{0, 599, 0, 0}, {0, 609, 1, 5}}, 609, 6, 9, 2},
        {"elective tag before its questions", {{0, 609, 21, 24}, {0, 611, 25, 28}}, 612, 21, 28, 0},
        {"question under an elective tag", {{0, 612, 21, 24}}, 611, 21, 21, 0},
        {"two elective tags overlapping", {{0, 612, 21, 24}}, 612, 23, 26, -1},
        {"score mark of a subjective question", {{0, 611, 5, 5}}, 613, 5, 5, 1},
        {"score mark over questions", {{0, 609, 1, 5}}, 613, 5, 5, -1},
    };
    for (const Case& c : cases) {
        // Each case gets its own course, so regions from one case cannot collide with the numbers
        // of the next.
        Subject s;
        for (const Existing& e : c.existing)
            (e.page == 0 ? s.page0 : s.page1)->push_back(NewLump(e.kind, e.start, e.end));
        CLump* lump = NewLump(c.kind, c.start, c.end);
        const int before = s.page0->size();
        const int rc = s.state.InsertLump(lump);
        if (c.expected < 0) {
            EXPECT_EQ(rc, CTemplateEditorState::kDuplicateNumbers) << c.what;
            EXPECT_EQ(s.page0->size(), before) << c.what;
            // After a refusal the region is still owned here. It is freed only if the page did not
            // grow, because otherwise the page may hold it and it would be freed twice.
            if (s.page0->size() == before)
                CElement::Delete(lump);
            continue;
        }
        EXPECT_EQ(rc, c.expected) << c.what;
        EXPECT_EQ(s.page0->item(c.expected), lump) << c.what;
        // The region must also know its own position and page, not just stand in the right place,
        // because other regions refer to it by these numbers.
        EXPECT_EQ(lump->GetLumpNo(), c.expected) << c.what;
        EXPECT_EQ(lump->GetPageNo(), 0) << c.what;
    }
}

// Two elective tags: 4 questions, 2 answers, one over 21-24 with four
// answer blocks, one over 25-28 with two.
struct ElectiveSubject : Subject {
    // These initialisers call a member function that uses page0. That works because the base
    // Subject is fully built first. Their order also decides the order on the page, and so the
    // order of the entries.
    CLump* first = AddElective(21, 24, 4);
    CLump* second = AddElective(25, 28, 2);
    CLump* AddElective(int start, int end, int blocks) {
        CLump* l = NewLump(612, start, end);
        l->SetTotalItemsCount(4);
        l->SetAnswerCount(2);
        l->SetSelectRegionCount(blocks);
        page0->push_back(l);
        return l;
    }
};

// Each tag adds entries according to its block count. Four blocks for four questions give one
// entry per number, 21 to 24. Two blocks for two answers give one entry per answer, each covering
// all of 25 to 28. That makes 4 + 2 = 6 names.
TEST(TreePanelElective, EntriesCollectAndFindTheirNumbers) {
    ElectiveSubject s;
    s.state.BuildElectiveCaptions();
    ASSERT_EQ(s.state.electiveTagLumps.size(), 2u);
    const CString prefix = FormatNumberWords(4) + LoadStringById(215) + FormatNumberWords(2) + "[";
    ASSERT_EQ(s.state.electiveTagNames.size(), 6u);
    EXPECT_EQ(s.state.electiveTagNames[0], prefix + "21]");
    EXPECT_EQ(s.state.electiveTagNames[3], prefix + "24]");
    EXPECT_EQ(s.state.electiveTagNames[4], prefix + LoadStringById(216) + FormatNumberWords(1) + "]");
    EXPECT_EQ(s.state.electiveTagNames[5], prefix + LoadStringById(216) + FormatNumberWords(2) + "]");

    std::vector<int> numbers;
    int answerNo = -1;
    // The index counts from 1, because 0 means no entry is chosen. Entry 6 is therefore
    // electiveTagNames[5], the second answer of the second tag, and its answer number counts from
    // 0 and is 1.
    s.state.pendingElectiveIndex = 6;
    s.state.CollectItemNumbers(&numbers, &answerNo);
    EXPECT_EQ(numbers, (std::vector<int>{25, 26, 27, 28}));
    EXPECT_EQ(answerNo, 1);
    s.state.pendingElectiveIndex = 3;
    s.state.CollectItemNumbers(&numbers, &answerNo);
    EXPECT_EQ(numbers, (std::vector<int>{23}));
    EXPECT_EQ(answerNo, 0);
    // The vector still holds 23 from the call before, so an empty result shows that it is cleared
    // even when no entry is chosen.
    s.state.pendingElectiveIndex = 0;
    s.state.CollectItemNumbers(&numbers, &answerNo);
    EXPECT_TRUE(numbers.empty());

    // FindElectiveEntry is the reverse of CollectItemNumbers: the numbers and answer number
    // collected for entry 6 lead back to 6. Unknown numbers, an empty list and a negative answer
    // number all give 0, the value for no entry.
    EXPECT_EQ(s.state.FindElectiveEntry({25, 26, 27, 28}, 1), 6);
    EXPECT_EQ(s.state.FindElectiveEntry({23}, 0), 3);
    EXPECT_EQ(s.state.FindElectiveEntry({99}, 0), 0);
    EXPECT_EQ(s.state.FindElectiveEntry({}, 0), 0);
    EXPECT_EQ(s.state.FindElectiveEntry({23}, -1), 0);

    // One block and two answers gives no entry; one block and one answer one.
    s.first->SetSelectRegionCount(1);
    // A rebuild replaces the old lists. Of the six names only the two of the second tag remain,
    // since the first tag now adds none.
    s.state.BuildElectiveCaptions();
    EXPECT_EQ(s.state.electiveTagNames.size(), 2u);
    s.first->SetAnswerCount(1);
    s.state.BuildElectiveCaptions();
    ASSERT_EQ(s.state.electiveTagNames.size(), 3u);
    // With a single block there is nothing to tell apart, so the caption lists all the numbers of
    // the tag.
    EXPECT_EQ(s.state.electiveTagNames[0],
              FormatNumberWords(4) + LoadStringById(215) + FormatNumberWords(1) + "[21,22,23,24]");
    // The page holds only the two tags and no questions, so the 28 comes from the end number of a
    // tag.
    EXPECT_EQ(CTemplateEditorState::GetLargestItemNumber(s.tmpl), 28);
}

// Each row gives the state expected after the tool is applied to the same prefilled state. An
// expected value equal to the prefilled one, such as 7 and 9 or "kept", means that the tool leaves
// that field alone.
TEST(RegionTools, EachToolSetsItsKindAndPendingSettings) {
    struct Case {
        unsigned command;
        int kind, slot, start, end, selections, aspect;
        // A null here stands for the text of string resource 242, which is looked up when the row
        // is checked.
        const char* answers;
        int total;
    } cases[] = {
        {32938, 606, 9, 0, 0, 3, 1, nullptr, 1},
        {32939, 599, -1, 7, 9, 6, 0, "kept", 1},  // numbering left as it was
        {32880, 602, -1, 0, 0, 1, 1, "kept", 1},
        {32883, 605, -1, 0, 0, 10, 0, "0,1,2,3,4,5,6,7,8,9", 6},
        {32941, 607, -1, 0, 0, 1, 1, "kept", 1},
        {32885, 609, 4, 1, 5, 4, 1, "A,B,C,D", 1},
        {32888, 611, 6, 1, 1, 0, 0, "kept", 1},
        {32943, 612, 7, 1, 2, 1, 0, "kept", 2},
        {32899, 613, 8, 1, 2, 1, 1, "kept", 1},
    };
    for (const Case& c : cases) {
        const CRegionTool* tool = FindRegionTool(c.command);
        ASSERT_NE(tool, nullptr) << c.command;
        EXPECT_EQ(tool->kind, c.kind);
        EXPECT_EQ(tool->slot, c.slot);
        CTemplateEditorState s;
        // None of these values is a default the tool could have set by chance in the rows that
        // change them, so a setting that was not applied is noticed.
        s.pendingStartNum = 7;
        s.pendingEndNum = 9;
        s.pendingSelectionCount = 6;
        s.pendingArrayAspect = 0;
        s.pendingAnswerString = "kept";
        s.pendingName = "old";
        s.pendingTotalItemsCount = 5;
        s.numberingSetByUser = 1;
        s.pendingElectiveIndex = 3;
        ApplyRegionToolSettings(*tool, s);
        EXPECT_EQ(s.pendingStartNum, c.start) << c.command;
        EXPECT_EQ(s.pendingEndNum, c.end) << c.command;
        EXPECT_EQ(s.pendingSelectionCount, c.selections) << c.command;
        EXPECT_EQ(s.pendingArrayAspect, c.aspect) << c.command;
        if (c.answers)
            EXPECT_EQ(s.pendingAnswerString, c.answers) << c.command;
        else
            EXPECT_EQ(s.pendingAnswerString, LoadStringById(242)) << c.command;
        EXPECT_EQ(s.pendingTotalItemsCount, c.total) << c.command;
        EXPECT_TRUE(s.pendingName.IsEmpty());
        EXPECT_EQ(s.numberingSetByUser, 0);
        // Only the two question tools, 32885 and 32888, drop the chosen elective entry. The others
        // must leave it at 3.
        EXPECT_EQ(s.pendingElectiveIndex, c.command == 32885 || c.command == 32888 ? 0 : 3) << c.command;
    }
    EXPECT_EQ(FindRegionTool(32900), nullptr);
}

// A separator is added only when the cut path does not already end in a slash or backslash. An
// empty cut path and an alias that would climb out of the folder both give an empty string, which
// callers must treat as no folder.
TEST(ImageStore, FolderFromCutPathAndAlias) {
    struct Case {
        const char* cut;
        const char* alias;
        const char* folder;
    } cases[] = {
        {"D:\\", "k1", "D:\\exam/exam_pic/k1"},
        {"D:\\data", "k1", "D:\\data/exam/exam_pic/k1"},
        {"/srv/cut/", "k1", "/srv/cut/exam/exam_pic/k1"},
        {"/srv/cut", "k1", "/srv/cut/exam/exam_pic/k1"},
        {"", "k1", ""},
        {"/srv/cut", "../k1", ""},
    };
    for (const Case& c : cases) {
        CExamination* exam = CExamination::New("期中", c.alias, "高一");
        exam->SetCutPath(c.cut, 0);
        EXPECT_EQ(ImageStoreFolder(exam), c.folder) << c.cut;
        CElement::Delete(exam);
    }
    EXPECT_EQ(ImageStoreFolder(nullptr), "");
}

struct Editing : Subject {
    // The canvas and the state are separate objects: the canvas holds what is drawn, the state
    // holds the numbers and indexes. SaveRegion and DeleteRegion need both.
    CCanvasModel canvas;
    CExamination* exam = CExamination::New("期中", "qz", "高一");
    Editing() { canvas.currentPage = page0; }
    // The examination is not part of the course, so it is freed here. This also runs when an
    // ASSERT leaves the test early.
    ~Editing() { CElement::Delete(exam); }
    // Draws the band and labels it by hand: a region with two bubbles.
    void MakePending(int kind, CRect band) {
        canvas.currentKind = kind;
        canvas.bandRect = std::make_unique<CRectangle>(band.left, band.top, band.right, band.bottom);
        CLump* l = CLump::New("", band, kind);
        AddLump(l, 0, CRect(0, 0, 10, 10));
        AddLump(l, 0, CRect(20, 0, 30, 10));
        canvas.pendingLump = l;
    }
};

// SaveRegion turns the drawn band or the labelled region into a region of the page, fills it from
// the pending settings, and then clears what it used. The second half saves one question in two
// parts and checks that the parts point at each other.
TEST(SaveRegion, NumbersNamesAndLinksTheChain) {
    Editing e;
    const CRegionTool* tool = FindRegionTool(32885);
    ASSERT_NE(tool, nullptr);
    ApplyRegionToolSettings(*tool, e.state);
    e.MakePending(609, CRect(100, 100, 300, 200));
    ASSERT_EQ(SaveRegion(e.exam, e.state, e.canvas, nullptr), 0);
    ASSERT_EQ(e.page0->size(), 1);
    auto* saved = static_cast<CLump*>(e.page0->item(0));
    EXPECT_EQ(saved->GetType(), 609);
    EXPECT_EQ(saved->GetStartNum(), 1);
    EXPECT_EQ(saved->GetEndNum(), 5);
    EXPECT_EQ(saved->GetSelectionCount(), 4);
    EXPECT_EQ(saved->GetAnswerString(), "A,B,C,D");
    // Applying the tool emptied the pending name, so a name found here was made up during the
    // save.
    EXPECT_FALSE(saved->GetName().IsEmpty());
    // The page has taken the region. A pointer left in the canvas would let the same region be
    // saved or freed a second time.
    EXPECT_EQ(e.canvas.pendingLump, nullptr);
    EXPECT_EQ(e.canvas.bandRect, nullptr);
    EXPECT_TRUE(e.state.pendingName.IsEmpty());
    EXPECT_EQ(e.canvas.pageShapes.size(), 2u);  // its two bubbles

    // A subjective question continued on the next page.
    ApplyRegionToolSettings(*FindRegionTool(32888), e.state);
    // The tool sets the number to 1, which the question 1 to 5 saved above already uses, so it has
    // to be changed before saving.
    e.state.pendingStartNum = e.state.pendingEndNum = 6;
    e.canvas.currentKind = 611;
    // Kind 611 saves the band itself, so no labelled region is needed. The save uses the band up,
    // which is why the next part draws a new one.
    e.canvas.bandRect = std::make_unique<CRectangle>(10, 300, 500, 600);
    ASSERT_EQ(SaveRegion(e.exam, e.state, e.canvas, nullptr), 0);
    auto* front = static_cast<CLump*>(e.page0->item(1));
    EXPECT_EQ(front->GetCoordinate(), CRect(10, 300, 500, 600));
    // The target page comes from this index. The canvas still shows page0, yet the region must
    // arrive on page1.
    e.state.currentPageIndex = 1;
    e.state.pendingStartNum = e.state.pendingEndNum = 6;
    e.state.pendingFrontLump = front;
    e.canvas.bandRect = std::make_unique<CRectangle>(10, 20, 500, 200);
    ASSERT_EQ(SaveRegion(e.exam, e.state, e.canvas, nullptr), 0);
    auto* next = static_cast<CLump*>(e.page1->item(0));
    EXPECT_EQ(front->GetNextLump(), next);
    EXPECT_EQ(next->GetFrontLump(), front);
    // If this stayed set, the next region saved would be chained to the same question by mistake.
    EXPECT_EQ(e.state.pendingFrontLump, nullptr);
}

TEST(SaveRegion, RefusalsKeepTheWorkAndMakeNoLink) {
    Editing e;
    // Tools that save the band itself do nothing without one.
    for (int kind : {603, 605, 611}) {
        e.canvas.currentKind = kind;
        EXPECT_EQ(SaveRegion(e.exam, e.state, e.canvas, nullptr), -1);
    }
    EXPECT_EQ(e.page0->size(), 0);
    // Nothing labelled: nothing to save.
    e.canvas.currentKind = 609;
    // This kind needs a labelled region and not just a band, and none has been made yet.
    EXPECT_EQ(SaveRegion(e.exam, e.state, e.canvas, nullptr), -1);

    e.page0->push_back(NewLump(609, 1, 5));
    CLump* front = NewLump(611, 9, 9);
    e.page0->push_back(front);
    ApplyRegionToolSettings(*FindRegionTool(32885), e.state);
    // Numbers 3 to 7 overlap the existing 1 to 5, so the insertion is refused.
    e.state.pendingStartNum = 3;
    e.state.pendingEndNum = 7;
    e.state.pendingFrontLump = front;
    e.MakePending(609, CRect(0, 0, 100, 100));
    CLump* pending = e.canvas.pendingLump;
    EXPECT_EQ(SaveRegion(e.exam, e.state, e.canvas, nullptr), 61352);
    EXPECT_EQ(e.canvas.pendingLump, pending);  // still there to correct
    // The link to the front part may be made only after the insertion has succeeded. Otherwise
    // front would point at a region that is on no page.
    EXPECT_EQ(front->GetNextLump(), nullptr);
    EXPECT_EQ(e.page0->size(), 2);

    // The numbers change to 10 to 12, which are free, so only the bad page index can cause the
    // next refusal.
    e.state.currentPageIndex = 5;
    e.state.pendingStartNum = 10;
    e.state.pendingEndNum = 12;
    EXPECT_EQ(SaveRegion(e.exam, e.state, e.canvas, nullptr), 61299);
    EXPECT_EQ(e.canvas.pendingLump, pending);
    e.state.currentPageIndex = 0;
    e.state.currentTemplateIndex = 3;
    EXPECT_EQ(SaveRegion(e.exam, e.state, e.canvas, nullptr), 61298);
    // The template index is still out of range here, so code 174 shows that the examination is
    // checked before the template. The missing course below is likewise reported ahead of it.
    EXPECT_EQ(SaveRegion(nullptr, e.state, e.canvas, nullptr), 174);
    e.state.currentCourse = nullptr;
    EXPECT_EQ(SaveRegion(e.exam, e.state, e.canvas, nullptr), 175);
    EXPECT_EQ(e.canvas.pendingLump, pending);
}

TEST(DeleteRegion, UnlinksTheChainAndRebuilds) {
    Editing e;
    CLump* a = NewLump(611, 6, 6);
    CLump* b = NewLump(611, 6, 6);
    CLump* c = NewLump(611, 6, 6);
    e.page0->push_back(a);
    e.page1->push_back(b);
    e.page1->push_back(c);
    // The chain is linked by hand in both directions across two pages, and the middle part is the
    // one deleted.
    a->SetNextLump(b);
    b->SetFrontLump(a);
    b->SetNextLump(c);
    c->SetFrontLump(b);
    e.state.selectedLump = b;
    e.state.currentPageIndex = 0;  // the indexes need not point at the region's page
    std::vector<CLump*> removedItems;
    int rebuilds = 0;
    ASSERT_EQ(DeleteRegion(
                  e.state, e.canvas, [&](CLump* l) { removedItems.push_back(l); },
                  [&] {
                      ++rebuilds;
                      return 0;
                  }),
              0);
    // The neighbours are cut loose and not joined to each other, so a and c end up as separate
    // regions.
    EXPECT_EQ(a->GetNextLump(), nullptr);
    EXPECT_EQ(c->GetFrontLump(), nullptr);
    EXPECT_EQ(e.page1->size(), 1);
    EXPECT_EQ(e.page1->item(0), c);
    EXPECT_EQ(removedItems, std::vector<CLump*>{b});
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(e.state.selectedLump, nullptr);

    // A page selected: not a region.
    e.state.selectedLump = nullptr;
    // Both callbacks may be empty here, because the call is refused before either is needed.
    EXPECT_EQ(DeleteRegion(e.state, e.canvas, nullptr, nullptr), 61328);
    e.state.selectedLump = c;
    // The callback for removed regions is optional even when there is a region to delete. A
    // non-zero result from the rebuild is reported as 61329 and not passed through.
    EXPECT_EQ(DeleteRegion(e.state, e.canvas, nullptr, [] { return 1; }), 61329);
}

TEST(Dataset, AFailedRebuildKeepsThePreviousDataset) {
    CDatasetSlot slot;
    Subject s;
    ASSERT_EQ(RebuildTempletDataset(slot, s.course.get(), ""), 0);
    // The address is kept to check below that the slot still holds the very same dataset, not an
    // equal one built again.
    CTempletDataset* first = slot.dataset.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->templateCount, 1);
    EXPECT_NE(RebuildTempletDataset(slot, nullptr, ""), 0);
    EXPECT_EQ(slot.dataset.get(), first);
    CDatasetSlot empty;
    EXPECT_NE(RebuildTempletDataset(empty, nullptr, ""), 0);
    EXPECT_EQ(empty.dataset, nullptr);
}

TEST(CheckDialogTable, CountsEachKindOfRegion) {
    Subject s;
    s.tmpl->SetName("數學A");
    // Six regions go in but five anchors are counted, because one of these kinds is left out of
    // the sum.
    for (int kind : {596, 597, 599, 599, 600, 601})
        s.page0->push_back(NewLump(kind, 0, 0));
    CLump* idBubbles = NewLump(604, 1, 12);
    s.page0->push_back(idBubbles);
    s.page0->push_back(NewLump(607, 0, 0));
    // Questions are added up by their number ranges and over all pages: 1 to 10 here and 11 to 15
    // on the next page give 15.
    s.page0->push_back(NewLump(609, 1, 10));
    s.page1->push_back(NewLump(609, 11, 15));
    s.page1->push_back(NewLump(610, 16, 20));
    CLump* part1 = NewLump(611, 21, 21);
    CLump* part2 = NewLump(611, 21, 21);
    // The two parts share number 21 and count as one question. Here the chain is given by region
    // number, where -1 means there is no next part.
    part1->SetNextLumpNo(0);
    part2->SetNextLumpNo(-1);
    s.page0->push_back(part1);
    s.page1->push_back(part2);
    s.page1->push_back(NewLump(612, 21, 22));
    CTemplateSummary sum = SummariseTemplate(s.course.get(), 0);
    ASSERT_EQ(sum.error, 0);
    EXPECT_EQ(sum.name, "數學A");
    EXPECT_EQ(sum.anchors, 5);  // the stretch anchor does not count
    EXPECT_EQ(sum.details[0], LoadStringById(155) + "5");
    EXPECT_EQ(sum.details[1], LoadStringById(158) + "(12" + LoadStringById(157) + ")");
    EXPECT_EQ(sum.details[2], LoadStringById(153));
    EXPECT_EQ(sum.details[3], LoadStringById(154));
    EXPECT_EQ(sum.details[4], LoadStringById(155) + "15" + LoadStringById(156));
    EXPECT_EQ(sum.details[5], LoadStringById(155) + "5" + LoadStringById(156));
    EXPECT_EQ(sum.details[6], LoadStringById(155) + "1" + LoadStringById(156));
    EXPECT_EQ(sum.details[7], LoadStringById(155) + "2" + LoadStringById(156));
    // The last exam-ID region visited decides.
    s.page1->push_back(NewLump(605, 0, 0));
    // The new region is on page1 and so is visited after the 604 on page0. Its text replaces the
    // one with the count of 12.
    EXPECT_EQ(SummariseTemplate(s.course.get(), 0).details[1], LoadStringById(152));
    // The course has a single template, so index 1 is out of range and is reported through the
    // error field.
    EXPECT_EQ(SummariseTemplate(s.course.get(), 1).error, 134);

    Subject bare;
    CTemplateSummary none = SummariseTemplate(bare.course.get(), 0);
    EXPECT_EQ(none.details[0], LoadStringById(155) + "0");
    EXPECT_EQ(none.details[2], LoadStringById(154));
    EXPECT_TRUE(none.details[1].IsEmpty());
}

// Unlike NewLump, this puts the region on the page at once. The order of the calls therefore sets
// the region numbers that the relations are checked against.
CLump* Named(CElement* page, int kind, const char* name) {
    CLump* l = CLump::New(name, CRect(0, 0, 10, 10), kind);
    page->push_back(l);
    return l;
}

// The table has one row for each 613 region and proposes the subjective question at the same
// position within the same template. Template A has three 613 regions and two questions, so its
// third row gets no proposal.
TEST(RelationDialogTable, PairsByPositionAndRefusesDuplicates) {
    CoursePtr course = MakeCourse();
    CPage* a = AddPage(AddTemplate(course.get(), "A"), "");
    CPage* b = AddPage(AddTemplate(course.get(), "B"), "");
    Named(a, 613, "A8-1");
    CLump* a82 = Named(a, 613, "A8-2");
    CLump* as1 = Named(a, 611, "A主1");
    CLump* as2 = Named(a, 611, "A主2");
    CLump* cont = Named(a, 611, "A主2續");
    // A front part marks this region as a continuation, which keeps it out of the choices.
    cont->SetFrontLump(as2);
    Named(b, 613, "共用");  // the same name in both templates
    CLump* bs1 = Named(b, 611, "B主1");
    Named(a, 613, "共用");

    CRelationTable table = BuildRelationTable(course.get());
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.subjectives.size(), 3u);  // the continuation is not listed
    EXPECT_EQ(table.rows[0].letter, "A");
    EXPECT_EQ(table.rows[0].subjectiveName, "A主1");
    EXPECT_EQ(table.rows[1].subjectiveName, "A主2");
    EXPECT_FALSE(table.rows[2].hasSubjectiveChoice);  // third figure-8 of A
    EXPECT_EQ(table.rows[3].letter, "B");
    EXPECT_EQ(table.rows[3].subjectiveName, "B主1");
    EXPECT_EQ(table.figureChoices.size(), 4u);

    // The third row of A has no proposal: two empty cells in A are equal only
    // with a fourth; here A's third row alone is empty, so it passes.
    CRelationTable edit = table;
    // Row 0 already uses A8-1, so the same figure appears twice within template A.
    edit.rows[1].figureName = "A8-1";
    EXPECT_EQ(ApplyRelations(edit), 61270);
    // The whole table is checked before anything is stored, so a refusal leaves every region as it
    // was.
    EXPECT_FALSE(as1->GetIsRelation());
    edit = table;
    edit.rows[1].subjectiveName = "A主1";
    EXPECT_EQ(ApplyRelations(edit), 61271);
    edit = table;
    // The three figures of A change places among its rows, which keeps them unique. Row 2 has no
    // question, so its figure is not stored anywhere.
    edit.rows[0].figureName = "A8-2";
    edit.rows[1].figureName = "共用";
    edit.rows[2].figureName = "A8-1";
    ASSERT_EQ(ApplyRelations(edit), 0);
    EXPECT_EQ(as1->GetRelationLumpNo(), 1);  // A8-2, region 1 of page 0
    EXPECT_EQ(as1->GetRelationPageNo(), 0);
    // "共用" of row A matches A's own region (index 5), not B's.
    EXPECT_EQ(as2->GetRelationLumpNo(), 5);
    // The row of B finds its own region of that name, number 0 on its page, although A has one
    // with the same name.
    EXPECT_EQ(bs1->GetRelationLumpNo(), 0);
    (void)a82;

    // Three figure-8 regions and one subjective: two empty cells, 61271.
    CoursePtr three = MakeCourse();
    CPage* p = AddPage(AddTemplate(three.get(), "A"), "");
    Named(p, 613, "x1");
    Named(p, 613, "x2");
    Named(p, 613, "x3");
    Named(p, 611, "s1");
    CRelationTable t3 = BuildRelationTable(three.get());
    // Rows 2 and 3 both have an empty question, and two equal empty cells count as a duplicate
    // just like two equal names.
    EXPECT_EQ(ApplyRelations(t3), 61271);
    // No figure-8 regions: no rows, nothing stored.
    CoursePtr none = MakeCourse();
    CRelationTable t0 = BuildRelationTable(none.get());
    EXPECT_TRUE(t0.rows.empty());
    EXPECT_EQ(ApplyRelations(t0), 0);
}

TEST(CanvasPainting, PaintsPageAndRegionsIntoAnImage) {
    EnsureTestApplication();
    CCanvasModel model;
    model.pageShapes.push_back(std::make_unique<CRectangle>(10, 10, 40, 30));
    model.bandRect = std::make_unique<CRectangle>(50, 50, 90, 90);
    model.transform.zoom = 2.0;
    QImage page(100, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    // The painter is handed a page picture already scaled to the zoom, 100 to 200 pixels, while
    // the shapes are in image coordinates and scaled during painting. The two must use the same
    // zoom or the outlines would miss the page.
    const QImage scaled = page.scaled(200, 200);
    QImage target(220, 220, QImage::Format_RGB32);
    QPainter p(&target);
    EXPECT_EQ(PaintCanvas(p, model, scaled, target.rect()), 0);
    p.end();
    // The left side at x 10 is drawn at x 20, and the band's left side at 50 is drawn at 100. The
    // page ends at 200, so (210, 210) lies beyond it in the larger target.
    EXPECT_EQ(target.pixel(20, 40), qRgb(255, 0, 180));      // region outline at zoom 2
    EXPECT_EQ(target.pixel(100, 150), qRgb(255, 0, 180));    // rubber band
    EXPECT_EQ(target.pixel(60, 100), qRgb(255, 255, 255));   // page
    EXPECT_NE(target.pixel(210, 210), qRgb(255, 255, 255));  // hatched ground
    // The hovered shape is drawn highlighted.
    model.hoverRect = model.pageShapes[0].get();
    QPainter p2(&target);
    PaintCanvas(p2, model, scaled, target.rect());
    p2.end();
    EXPECT_EQ(target.pixel(20, 40), qRgb(0, 0, 255));
}

// With the setting off, a page shows the outline of the QR region, the bubbles and the lines. With
// it on, the outlines of the 609 and 598 regions are added, which takes the shapes from 5 to 7.
TEST(CanvasModel, PageShapesFollowTheSearchAreaSetting) {
    Subject s;
    CLump* qr = AddLump(s.page0, 603, CRect(0, 0, 100, 50));
    (void)qr;
    // Two questions with two choices each make the four bubbles counted below.
    CLump* bubbles = AddBubbles(s.page0, 609, CRect(200, 200, 300, 300), 1, 2, 2);
    (void)bubbles;
    CLump* line = AddLump(s.page0, 598, CRect(10, 400, 200, 420));
    AddLump(line, 0, CRect(0, 5, 190, 8));
    CCanvasModel m;
    m.currentPage = s.page0;
    m.ShowPageRegions();
    EXPECT_EQ(m.pageShapes.size(), 1u + 4u);  // the QR outline and the bubbles
    EXPECT_EQ(m.pageLines.size(), 1u);
    // A bubble's rect is stored relative to its region. The first one, 10 by 8 at the region's
    // corner, has to be shifted by (200, 200) to land on the page.
    EXPECT_EQ(m.pageShapes[1]->rect, CRect(200, 200, 210, 208));  // moved by its region
    m.showSearchArea = 1;
    // Calling this again rebuilds the list and does not add to it, so pointers to the earlier
    // shapes must not be kept.
    m.ShowPageRegions();
    EXPECT_EQ(m.pageShapes.size(), 3u + 4u);
    // Bubble mode: a page shape under the pointer can be found.
    EXPECT_EQ(m.ShapeAt(CPoint(205, 204)), nullptr);
    m.bubbleMode = 1;
    // The point (205, 204) was inside a shape before as well, so the mode alone decides whether
    // page shapes can be found.
    EXPECT_NE(m.ShapeAt(CPoint(205, 204)), nullptr);
}

}  // namespace
