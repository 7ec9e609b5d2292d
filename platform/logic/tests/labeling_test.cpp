// Automatic labelling on a generated blank page: each anchor kind and the
// bubble and figure-8 grids are found where the generator drew them.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "SheetGen.h"
#include "logic/KarveloLogic.h"

namespace {

// googletest builds a new fixture for each test, so the records one test appends are not seen by
// the next. Tests find a new record by its index, which relies on that.
class Labeling : public ::testing::Test {
protected:
    void SetUp() override {
        layout = sheetgen::StandardLayout(1, true, 20);
        ds.templateCount = 1;
        // Arrays and their counts are set in pairs here, because the allocating calls return only
        // the pointer.
        ds.templates = NewDatasetTemplates(1);
        ds.templates[0].pageCount = 1;
        ds.templates[0].pages = NewDatasetPages(1);
        page().image = gen.RenderBlank(layout[0]);
    }
    void TearDown() override { releasing_dataset(&ds); }
    CDatasetPage& page() { return ds.templates[0].pages[0]; }
    // Converts millimetres to pixels by rounding both edges and subtracting, so the rectangle ends
    // on the rounded edge. At 150 dpi, x = 5 and w = 15 give edges 30 and 118 and a width of 88,
    // where rounding 15 mm alone would give 89.
    cv::Rect Px(double x, double y, double w, double h) {
        return {cvRound(gen.px(x)), cvRound(gen.px(y)), cvRound(gen.px(x + w)) - cvRound(gen.px(x)),
                cvRound(gen.px(y + h)) - cvRound(gen.px(y))};
    }
    sheetgen::Generator gen{150};
    std::vector<sheetgen::PageLayout> layout;
    CTempletDataset ds;
};

// A dataset of one template of pages empty pages (none: an empty
// dataset), released with it.
struct OwnedDataset : CTempletDataset {
    explicit OwnedDataset(int pages = 0) {
        // With no pages the dataset keeps its default state, ready for a generator to fill.
        if (pages == 0)
            return;
        templateCount = 1;
        templates = NewDatasetTemplates(1);
        templates[0].pageCount = pages;
        templates[0].pages = NewDatasetPages(pages);
    }
    // A copy would hold the same array pointers, and both destructors would then release them.
    OwnedDataset(const OwnedDataset&) = delete;
    OwnedDataset& operator=(const OwnedDataset&) = delete;
    // Releasing in the destructor also covers a failed ASSERT, which returns from the test early.
    ~OwnedDataset() { releasing_dataset(this); }
};

// Compares position and size separately, each within tol pixels, and goes on after a mismatch so
// that one run shows every side that is off.
void ExpectNear(const CDatasetRect& got, const cv::Rect& want, int tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.width, want.width, tol) << what;
    EXPECT_NEAR(got.height, want.height, tol) << what;
}

// Each successful call appends one record, so landmarks[0] to landmarks[4] follow the order of the
// calls below. Reordering the calls means renumbering the indexes.
TEST_F(Labeling, FindsEachAnchorKindInTheDrawnArea) {
    // Top-left square at (10, 10) mm, 5 mm wide; area drawn around it.
    const cv::Rect area = Px(5, 5, 15, 15);
    ASSERT_EQ(templet_landmark_labeling(&ds, 0, 0, kLandmarkRect, area.x, area.y, area.width, area.height),
              0);
    ASSERT_EQ(page().landmarkCount, 1);
    const CDatasetLandmark& rect = page().landmarks[0];
    EXPECT_EQ(rect.kind, kLandmarkRect);
    ASSERT_EQ(rect.childCount, 1);
    // Found rectangles count from the corner of the drawn area, not of the page, hence the
    // subtraction. The square at (59, 59) in an area starting at (30, 30) is expected at (29, 29).
    ExpectNear(rect.rects->rects[0], Px(10, 10, 5, 5) - area.tl(), 2, "square");

    const cv::Rect lineArea = Px(55, 36, 100, 8);
    ASSERT_EQ(templet_landmark_labeling(&ds, 0, 0, kLandmarkLine, lineArea.x, lineArea.y, lineArea.width,
                                        lineArea.height),
              0);
    const CDatasetLandmark& line = page().landmarks[1];
    ASSERT_EQ(line.childCount, 1);
    // Entry 0 is checked against the line's left end and entry 2 against its right end. The line
    // runs from 60 to 150 mm and the area starts at 55 mm, so they lie 5 and 95 mm into it.
    EXPECT_NEAR(line.lines->lines[0][0], Px(60, 40, 90, 1).x - lineArea.x, 2);
    EXPECT_NEAR(line.lines->lines[2][0], Px(60, 40, 90, 1).br().x - lineArea.x, 2);

    const cv::Rect textArea = Px(75, 10, 60, 15);
    ASSERT_EQ(templet_landmark_labeling(&ds, 0, 0, kLandmarkText, textArea.x, textArea.y, textArea.width,
                                        textArea.height),
              0);
    const CDatasetLandmark& text = page().landmarks[2];
    ASSERT_EQ(text.childCount, 1);
    // The text anchor keeps a picture as well as a box. Its width is only checked against a lower
    // bound of 30 mm, not an exact size.
    EXPECT_FALSE(text.texts->images[0].empty());
    EXPECT_GT(text.texts->rects[0].width, gen.px(30));

    const cv::Rect snapArea = Px(15, 14, 20, 18);
    ASSERT_EQ(templet_landmark_labeling(&ds, 0, 0, kLandmarkSnapshot, snapArea.x, snapArea.y, snapArea.width,
                                        snapArea.height),
              0);
    // The area is 20 mm wide but the record must be about 9 mm wide, so it is the print found
    // inside that counts, not the box drawn by the operator.
    EXPECT_NEAR(page().landmarks[3].snapshot->width, gen.px(9), 3);

    const cv::Rect stretchArea = Px(35, 284, 145, 10);
    ASSERT_EQ(templet_landmark_labeling(&ds, 0, 0, kLandmarkStretch, stretchArea.x, stretchArea.y,
                                        stretchArea.width, stretchArea.height),
              0);
    const CDatasetLandmark& stretch = page().landmarks[4];
    // One stretch record holds both marks as children. The second one's offset is expected at 130
    // mm, about 768 px at 150 dpi.
    ASSERT_EQ(stretch.childCount, 2);
    EXPECT_NEAR(stretch.stretch->offsets[1].offsetX, gen.px(130), 2);
    EXPECT_EQ(page().landmarkCount, 5);

    // Nothing there, bad page or code: no record appended.
    const cv::Rect empty = Px(100, 275, 20, 8);
    EXPECT_NE(
        templet_landmark_labeling(&ds, 0, 0, kLandmarkRect, empty.x, empty.y, empty.width, empty.height), 0);
    // Page 1 is out of range, since the only page has index 0.
    EXPECT_NE(templet_landmark_labeling(&ds, 0, 1, kLandmarkRect, area.x, area.y, area.width, area.height),
              0);
    EXPECT_NE(templet_landmark_labeling(&ds, 0, 0, 7, area.x, area.y, area.width, area.height), 0);
    EXPECT_NE(templet_landmark_labeling(nullptr, 0, 0, 1, area.x, area.y, area.width, area.height), 0);
    // The count is read after all the refused calls, so a record left behind by one of them would
    // show here.
    EXPECT_EQ(page().landmarkCount, 5);
}

TEST_F(Labeling, FindsBubbleRowsAndColumnsAndFigureEightCells) {
    // The mode handed to the labelling call is also the kind expected in the new region.
    struct Case {
        size_t block;
        int mode;
    };
    // Blocks of the standard first page: 0 admission columns, 7 the first
    // question block, 6 the figure-8 cells.
    const Case cases[] = {{0, 0}, {7, 0}, {6, 2}};
    for (const Case& c : cases) {
        const sheetgen::Block& b = layout[0].blocks[c.block];
        // The area starts 2 mm before the block and ends one whole pitch past the start of the
        // last bubble, because the 2 mm added to the size makes up for the earlier start.
        // Arrangement 1 runs the options along x and the items down; otherwise the two swap.
        const cv::Rect area = Px(b.x - 2, b.y - 2, (b.arrangement == 1 ? b.options : b.items) * b.pitchX + 2,
                                 (b.arrangement == 1 ? b.items : b.options) * b.pitchY + 2);
        // The old count is the index of the region about to be appended.
        const int before = page().regionCount;
        ASSERT_EQ(templet_item_labeling(&ds, 0, 0, c.mode, area.x, area.y, area.width, area.height,
                                        b.arrangement, b.items, b.options),
                  0)
            << "block " << c.block;
        ASSERT_EQ(page().regionCount, before + 1);
        const CDatasetRegion& r = page().regions[before];
        EXPECT_EQ(r.kind, c.mode);
        EXPECT_EQ(r.itemsCount, b.items);
        EXPECT_EQ(r.selectionCount, b.options);
        for (int i = 0; i < b.items; ++i)
            for (int o = 0; o < b.options; ++o) {
                // Results are indexed by item and then option whatever the direction. Item 2,
                // option 3 lies 3 pitches right and 2 down when the options run across, but 2
                // right and 3 down when they run downwards.
                const bool across = b.arrangement == 1;
                const cv::Rect want = Px(b.x + (across ? o : i) * b.pitchX, b.y + (across ? i : o) * b.pitchY,
                                         b.bubbleW, b.bubbleH) -
                                      area.tl();
                ExpectNear(r.itemRects[i][o], want, 3, "bubble");
            }
        if (c.mode == 2) {
            // Figure-8 items carry one more rectangle after the last option. It starts at the
            // first cell's left edge and reaches at least the last cell's right edge, so the array
            // must hold options + 1 entries for each item.
            const CDatasetRect box = r.itemRects[0][b.options];
            EXPECT_EQ(box.x, r.itemRects[0][0].x);
            EXPECT_GE(box.x + box.width,
                      r.itemRects[0][b.options - 1].x + r.itemRects[0][b.options - 1].width);
        }
    }
    const cv::Rect blank = Px(100, 275, 40, 10);
    // Blank paper is refused in modes 0 and 1 alike, and an item count of zero is refused as well.
    EXPECT_NE(templet_item_labeling(&ds, 0, 0, 0, blank.x, blank.y, blank.width, blank.height, 1, 2, 4), 0);
    EXPECT_NE(templet_item_labeling(&ds, 0, 0, 1, blank.x, blank.y, blank.width, blank.height, 1, 2, 4), 0);
    EXPECT_NE(templet_item_labeling(&ds, 0, 0, 0, blank.x, blank.y, blank.width, blank.height, 1, 0, 4), 0);
}

// A letter printed alone has no outline: its cell is the answer area around
// it, which takes in the letter with room for a ring round it, is centred
// on it and stays clear of the neighbouring letters.
void ExpectAnswerArea(const cv::Mat& image, const CDatasetRect& got, const cv::Rect& area, const cv::Rect& answer,
                      const sheetgen::Block& b, int grey, const std::string& where) {
    // Grows the printed cell by 3 px on each side, so that ink at its very edge is still measured.
    cv::Rect around = answer - cv::Point(3, 3) + cv::Size(6, 6);
    cv::Mat ink;
    // The cut lies halfway between paper at 246 and the ink: 135 for grey 25, 183 for grey 120.
    // Pixels at or below it become 1, and boundingRect then encloses them.
    cv::threshold(image(around), ink, (246 + grey) / 2, 1, cv::THRESH_BINARY_INV);
    // The box is found within the cut-out, moved to page coordinates by around.tl(), then to area
    // coordinates like the result it is compared with.
    const cv::Rect glyph = cv::boundingRect(ink) + around.tl() - area.tl();
    const cv::Rect cell(got.x, got.y, got.width, got.height);
    // The overlap equals the letter's box only when the cell contains the whole letter.
    EXPECT_EQ(cell & glyph, glyph) << where;
    EXPECT_NEAR(cell.x + cell.width / 2.0, glyph.x + glyph.width / 2.0, 1.5) << where;
    EXPECT_NEAR(cell.y + cell.height / 2.0, glyph.y + glyph.height / 2.0, 1.5) << where;
    // Room for a ring round the letter, but clear of the neighbours: within
    // the pitch less a gap.
    const int across = b.arrangement == 1 ? b.options : b.items, down = b.arrangement == 1 ? b.items : b.options;
    // Gets the pitch in pixels from the answer's own scale, without needing the dpi. A bubble 3 mm
    // high drawn as 35 px, at a pitch of 5 mm, gives 58.3 px.
    const double pitchY = answer.height * b.pitchY / b.bubbleH, pitchX = answer.width * b.pitchX / b.bubbleW;
    // The cell must be half as high again as the letter, unless the pitch is tight; then three
    // quarters of the pitch is enough. A 20 px letter needs 30 px at a pitch of 58 px, but 27 px
    // at 36. A single row has no vertical neighbour, so the horizontal pitch sets the cap.
    EXPECT_GE(cell.height, std::min(glyph.height * 1.5, (down > 1 ? pitchY : pitchX) * 0.75)) << where;
    // The upper limit applies only in a direction that has neighbours. At 0.85 of the pitch it
    // stays above the 0.75 used for the lower limit, so the two can't contradict each other.
    if (down > 1) {
        EXPECT_LT(cell.height, pitchY * 0.85) << where;
    }
    if (across > 1) {
        EXPECT_LT(cell.width, pitchX * 0.85) << where;
    }
}

// Every bubble style, thin and thick, black and grey, at 200 and 300 dpi:
// each labelled cell lies within 1 px of the printed bubble (for printed
// letters alone, of the letter's ink), the parts of a bracket bubble made
// one cell.
TEST(LabelingStyles, CellsOfEveryBubbleStyleLieOnThePrintedBubbles) {
    struct Print {
        double lineMm;
        int grey, labelGrey;
    };
    // Thin dark lines with paler labels, thick dark lines with equally dark labels, and grey lines
    // with paler grey labels.
    const Print prints[] = {{0.15, 25, 120}, {0.4, 25, 25}, {0.2, 120, 150}};
    for (int dpi : {200, 300}) {
        sheetgen::Generator gen(dpi);
        // Counting up to kBubbleStyleCount brings in a new style without a change here, provided
        // the enumerators run from 0 without gaps.
        for (int style = 0; style < sheetgen::kBubbleStyleCount; ++style)
            for (const Print& pr : prints) {
                sheetgen::PrintStyle print;
                print.bubbles = static_cast<sheetgen::BubbleStyle>(style);
                print.lineMm = pr.lineMm;
                print.grey = pr.grey;
                print.labelGrey = pr.labelGrey;
                const auto layout = sheetgen::StandardLayout(2, true, 20, print);
                // A new dataset for every print keeps the region indexes starting afresh and
                // releases the pages at the end of the round.
                OwnedDataset ds(2);
                const std::string what = std::string(sheetgen::BubbleStyleName(print.bubbles)) + " line " +
                                         std::to_string(pr.lineMm) + " grey " + std::to_string(pr.grey) +
                                         " at " + std::to_string(dpi);
                // The admission block, the A/B tag, a figure-8 block and a question block.
                const std::pair<int, size_t> blocks[] = {{0, 0}, {0, 1}, {0, 6}, {1, 0}, {1, 3}};
                for (int p = 0; p < 2; ++p)
                    ds.templates[0].pages[p].image = gen.RenderBlank(layout[p]);
                for (auto [p, index] : blocks) {
                    const sheetgen::Block& b = layout[p].blocks[index];
                    CDatasetPage& page = ds.templates[0].pages[p];
                    // Joins the rectangles of all cells into the smallest box round them,
                    // whichever way the block runs.
                    cv::Rect all = gen.CellRect(b, 0, 0);
                    for (int i = 0; i < b.items; ++i)
                        for (int o = 0; o < b.options; ++o)
                            all |= gen.CellRect(b, i, o);
                    // The operator's box: a little beyond the bubbles, taking in the item numbers.
                    const int margin = cvRound(gen.px(2.0));
                    // Item numbers stand to the left when the options run across, so that side
                    // gets 7 mm instead of 2. At 200 dpi this is 55 px on the left and 16 px on
                    // the other sides.
                    const int left = b.arrangement == 1 ? cvRound(gen.px(7.0)) : margin;
                    const cv::Rect area(all.x - left, all.y - margin, all.width + left + margin,
                                        all.height + 2 * margin);
                    const int mode = b.kind == sheetgen::kFigureEight ? 2 : 0;
                    const int before = page.regionCount;
                    // This has to be an ASSERT: after a refusal there is no record at index
                    // before, and the lines below would read past the regions.
                    ASSERT_EQ(templet_item_labeling(&ds, 0, p, mode, area.x, area.y, area.width, area.height,
                                                    b.arrangement, b.items, b.options),
                              0)
                        << what << " page " << p << " block " << index;
                    const CDatasetRegion& r = page.regions[before];
                    for (int i = 0; i < b.items; ++i)
                        for (int o = 0; o < b.options; ++o) {
                            const cv::Rect want = gen.CellRect(b, i, o);
                            const CDatasetRect& got = r.itemRects[i][o];
                            const std::string where = what + " page " + std::to_string(p) + " block " +
                                                      std::to_string(index) + " item " + std::to_string(i) +
                                                      " option " + std::to_string(o);
                            // Letters alone have no outline to match, so their cells are judged by
                            // the ink. Figure-8 blocks are matched to the generator's cells in
                            // this style too.
                            if (print.bubbles == sheetgen::kLetters && mode == 0)
                                ExpectAnswerArea(page.image, got, area, want, b, pr.grey, where);
                            else
                                ExpectNear(got, want - area.tl(), 1, where.c_str());
                        }
                }
            }
    }
}

// Solid corner marks of any outline are rectangle anchors at their own box;
// a hollow or broken mark is refused and nothing is appended.
TEST(LabelingAnchors, AcceptsSolidMarksOfAnyShapeAndRefusesHollowOnes) {
    for (int dpi : {150, 200, 300}) {
        sheetgen::Generator gen(dpi);
        for (int shape = 0; shape < sheetgen::kAnchorShapeCount; ++shape) {
            // This layout is not const because the anchor shape is set on it before the page is
            // drawn.
            auto layout = sheetgen::StandardLayout(1, false, 20);
            layout[0].anchorShape = static_cast<sheetgen::AnchorShape>(shape);
            OwnedDataset ds(1);
            CDatasetPage& page = ds.templates[0].pages[0];
            page.image = gen.RenderBlank(layout[0]);
            const std::string what = std::string(sheetgen::AnchorShapeName(layout[0].anchorShape)) + " at " +
                                     std::to_string(dpi);
            // The corner marks: 5 mm at 10 mm from the page's corners.
            const double far = 210.0 - 15.0, low = 297.0 - 15.0;
            const std::pair<double, double> corners[] = {{10, 10}, {far, 10}, {10, low}, {far, low}};
            for (auto [x, y] : corners) {
                const cv::Rect mark(cvRound(gen.px(x)), cvRound(gen.px(y)),
                                    cvRound(gen.px(x + 5)) - cvRound(gen.px(x)),
                                    cvRound(gen.px(y + 5)) - cvRound(gen.px(y)));
                // The operator's box leaves 4 mm of paper on each side of the mark, 24 px at 150
                // dpi.
                const int m = cvRound(gen.px(4));
                const cv::Rect area(mark.x - m, mark.y - m, mark.width + 2 * m, mark.height + 2 * m);
                const int before = page.landmarkCount;
                ASSERT_EQ(templet_landmark_labeling(&ds, 0, 0, kLandmarkRect, area.x, area.y, area.width,
                                                    area.height),
                          0)
                    << what;
                ASSERT_EQ(page.landmarkCount, before + 1);
                ASSERT_EQ(page.landmarks[before].childCount, 1) << what;
                // The box must follow the mark itself to within 1 px, so returning the drawn area
                // would fail by the whole margin.
                ExpectNear(page.landmarks[before].rects->rects[0], mark - area.tl(), 1, what.c_str());
            }
            // Hollow square, ring, broken ring (a C) and a thick hollow circle, drawn in clear paper.
            const int s5 = cvRound(gen.px(5)), line = std::max(2, cvRound(gen.px(0.6)));
            const cv::Point at(cvRound(gen.px(100)), cvRound(gen.px(275)));
            const int m = cvRound(gen.px(3));
            for (int kind = 0; kind < 4; ++kind) {
                // Assigning a cv::Mat shares its pixels. Without the clone, each hollow mark would
                // stay on the page and the next kind would be drawn over it.
                cv::Mat img = page.image.clone();
                const cv::Rect r(at, cv::Size(s5, s5));
                const cv::Point c(at.x + s5 / 2, at.y + s5 / 2);
                // The broken ring is drawn from 40 to 320 degrees, which leaves a gap of 80. In
                // the last kind the stroke is centred so that its outer edge matches the 5 mm
                // mark: at 300 dpi the radius is 20 and the stroke 19 px, leaving a hole about 21
                // px across.
                if (kind == 0)
                    cv::rectangle(img, r, cv::Scalar(25), line);
                else if (kind == 1)
                    cv::circle(img, c, s5 / 2, cv::Scalar(25), line, cv::LINE_AA);
                else if (kind == 2)
                    cv::ellipse(img, c, cv::Size(s5 / 2, s5 / 2), 0, 40, 320, cv::Scalar(25), line, cv::LINE_AA);
                else
                    cv::circle(img, c, s5 / 2 - s5 / 6, cv::Scalar(25), s5 / 3, cv::LINE_AA);
                CDatasetPage& scratch = page;
                // Holds on to the blank page while the drawn copy takes its place. It is put back
                // at the end of each round, so the next clone starts without a mark.
                const cv::Mat kept = scratch.image;
                scratch.image = img;
                const int before = scratch.landmarkCount;
                // The exact code is checked, not just a nonzero one, so a refusal for some other
                // reason fails the test.
                EXPECT_EQ(templet_landmark_labeling(&ds, 0, 0, kLandmarkRect, at.x - m, at.y - m, s5 + 2 * m,
                                                    s5 + 2 * m),
                          4)
                    << what << " hollow kind " << kind;
                EXPECT_EQ(scratch.landmarkCount, before);
                scratch.image = kept;
            }
        }
    }
}

// Bubbles with their answer texts beside them, spaced by the texts' widths,
// and lone boxes in snug areas: each cell is the bubble's own outline (or
// bracket pair), the text left out.
TEST(LabelingStyles, BubblesBesideTheirAnswerTextsAreLabelledOneByOne) {
    for (int dpi : {200, 300}) {
        sheetgen::Generator gen(dpi);
        for (int style = 0; style < sheetgen::kBubbleStyleCount; ++style) {
            // Printed letters have no outline or bracket pair for a cell to lie on.
            if (style == sheetgen::kLetters)
                continue;
            for (double lineMm : {0.15, 0.4}) {
                sheetgen::PrintStyle print;
                print.bubbles = static_cast<sheetgen::BubbleStyle>(style);
                print.lineMm = lineMm;
                const auto layout = sheetgen::AnswerTextLayout(print);
                // The generator fills built with the regions it expects, while ds starts with one
                // empty page and gets its regions from the labelling call.
                OwnedDataset built, ds(1);
                const std::vector<cv::Mat> blanks = {gen.RenderBlank(layout[0]), gen.RenderBlank(layout[1])};
                gen.BuildDataset(&built, {layout}, {blanks});
                CDatasetPage& page = ds.templates[0].pages[0];
                page.image = blanks[1];
                // The expected regions come from the second page of the layout, yet the page being
                // labelled is index 0 of its own dataset. Both use the same picture, blanks[1].
                const CDatasetPage& want = built.templates[0].pages[1];
                const std::string what = std::string(sheetgen::BubbleStyleName(print.bubbles)) + " line " +
                                         std::to_string(lineMm) + " at " + std::to_string(dpi);
                int labelled = 0;
                for (int k = 0; k < want.regionCount; ++k) {
                    const CDatasetRegion& w = want.regions[k];
                    if (w.kind != kRegionBubbles)
                        continue;
                    const int before = page.regionCount;
                    // The expected region's own box serves as the operator's area. Both sets of
                    // cells then count from the same corner and can be compared without a shift.
                    const int rc = templet_item_labeling(&ds, 0, 0, 0, w.x, w.y, w.width, w.height, w.arrangement,
                                                         w.itemsCount, w.selectionCount);
                    ASSERT_EQ(rc, 0) << what << " block " << k;
                    ++labelled;
                    const CDatasetRegion& got = page.regions[before];
                    for (int i = 0; i < w.itemsCount; ++i)
                        for (int o = 0; o < w.selectionCount; ++o) {
                            const CDatasetRect& c = w.itemRects[i][o];
                            ExpectNear(got.itemRects[i][o], cv::Rect(c.x, c.y, c.width, c.height), 1,
                                       (what + " block " + std::to_string(k)).c_str());
                        }
                }
                // Guards against a loop that skips everything: with no bubble regions in the
                // layout, the comparisons above would pass without having run.
                EXPECT_EQ(labelled, 15) << what;  // twelve blocks and three lone boxes
            }
        }
    }
}

// Bubbles printed in a ruled table: a rule above and below every row, at
// both ends and between the options, touching the bubbles or a little off
// them, which a coarse scan closes. Each cell lies on its printed bubble:
// the block is neither refused nor read as the letters inside alone.
TEST(LabelingStyles, BubblesInARuledTableLieOnTheirOutlines) {
    struct Case {
        double gapMm;  // from a bubble's edge to the rule's middle
        bool between;  // rules between the options too
        int dpi;
    };
    // A gap of 0 puts the middle of the rule right on the bubble's edge, so the two strokes merge.
    // With 0.4 mm a narrow strip of paper stays between them, only about 2 px at 150 dpi.
    const Case cases[] = {
        {0.0, true, 300}, {0.0, true, 200}, {0.0, false, 150}, {0.4, true, 200}, {0.4, true, 150}};
    for (const Case& c : cases) {
        // Pixels per millimetre, 11.81 at 300 dpi. The sizes below are in millimetres until they
        // are multiplied by it.
        const double px = c.dpi / 25.4;
        constexpr int kItems = 8, kOptions = 4, kSub = 16;
        // Flat ovals of 6 x 3.6 mm at 8 x 5 mm, item numbers in a column of their own.
        const double x0 = 20, y0 = 15, w = 6.0, h = 3.6, pitchX = 8.0, pitchY = 5.0;
        const double numbersX = x0 - 8.5, right = x0 + (kOptions - 1) * pitchX + w + c.gapMm;
        cv::Mat blank(cvRound(70 * px), cvRound(70 * px), CV_8U, cv::Scalar(255));
        // Gives points in sixteenths of a pixel, so the drawing isn't rounded to whole pixels. It
        // goes with the shift of 4 passed to line and ellipse, as 2 to the power 4 is kSub; the
        // two must change together. At 200 dpi, 20 mm is 157.48 px and becomes 2520.
        auto at = [&](double x, double y) {
            return cv::Point(cvRound(x * px * kSub), cvRound(y * px * kSub));
        };
        const int rule = std::max(1, cvRound(0.25 * px)), outline = std::max(1, cvRound(0.2 * px));
        // Nine rules for eight rows: one above each row and a last one below the bottom row. With
        // no gap, a rule touches the tops of the bubbles below it and stays 1.4 mm clear of those
        // above.
        for (int i = 0; i <= kItems; ++i) {
            const double y =
                i < kItems ? y0 + i * pitchY - c.gapMm : y0 + (kItems - 1) * pitchY + h + c.gapMm;
            cv::line(blank, at(numbersX, y), at(right, y), cv::Scalar(30), rule, cv::LINE_AA, 4);
        }
        std::vector<double> xs = {numbersX, x0 - c.gapMm, right};
        // The rules between options stand in the middle of the 2 mm space between bubbles. The
        // first option ends at 26 mm and the second starts at 28, so the rule is at 27.
        for (int o = 1; c.between && o < kOptions; ++o)
            xs.push_back(x0 + o * pitchX - (pitchX - w) / 2);
        const double bottom = y0 + (kItems - 1) * pitchY + h + c.gapMm;
        for (double x : xs)
            cv::line(blank, at(x, y0 - c.gapMm), at(x, bottom), cv::Scalar(30), rule, cv::LINE_AA, 4);
        for (int i = 0; i < kItems; ++i) {
            // putText takes whole pixels and has no shift argument, so the point is divided back
            // by kSub.
            cv::putText(blank, std::to_string(i + 1), at(numbersX + 2, y0 + i * pitchY + h) / kSub,
                        cv::FONT_HERSHEY_SIMPLEX, 2.4 * px / 22, cv::Scalar(20),
                        std::max(1, cvRound(0.2 * px)));
            for (int o = 0; o < kOptions; ++o) {
                const double cx = x0 + o * pitchX + w / 2, cy = y0 + i * pitchY + h / 2;
                // A stroke is centred on its path, so the axes are shortened by half its width to
                // make the outer edge measure w x h. At 200 dpi the outline is 2 px: 22.6 px of
                // half-width plus 1 px of stroke gives the 23.6 px of 3 mm.
                const double half = outline / 2.0 / px;
                cv::ellipse(
                    blank, at(cx, cy),
                    cv::Size(cvRound((w / 2 - half) * px * kSub), cvRound((h / 2 - half) * px * kSub)), 0, 0,
                    360, cv::Scalar(30), outline, cv::LINE_AA, 4);
                cv::putText(blank, std::string(1, static_cast<char>('A' + o)), at(cx - 0.9, cy + 1.0) / kSub,
                            cv::FONT_HERSHEY_SIMPLEX, 2.0 * px / 22, cv::Scalar(110), 1, cv::LINE_AA);
            }
        }
        OwnedDataset ds(1);
        CDatasetPage& page = ds.templates[0].pages[0];
        page.image = blank;
        const std::string what = "gap " + std::to_string(c.gapMm) + (c.between ? " grid" : " rows") + " at " +
                                 std::to_string(c.dpi);
        // The operator's box: the table, item numbers and all.
        const cv::Rect area(cvRound((numbersX - 1) * px), cvRound((y0 - 2) * px),
                            cvRound((right - numbersX + 2) * px), cvRound((bottom - y0 + 3) * px));
        ASSERT_EQ(
            templet_item_labeling(&ds, 0, 0, 0, area.x, area.y, area.width, area.height, 1, kItems, kOptions),
            0)
            << what;
        const CDatasetRegion& r = page.regions[0];
        for (int i = 0; i < kItems; ++i)
            for (int o = 0; o < kOptions; ++o) {
                const CDatasetRect& got = r.itemRects[i][o];
                const std::string where =
                    what + " item " + std::to_string(i) + " option " + std::to_string(o);
                // The cell is turned back into page millimetres, so one tolerance serves every
                // resolution. The centre may be off by 0.3 mm.
                EXPECT_NEAR((area.x + got.x + got.width / 2.0) / px, x0 + o * pitchX + w / 2, 0.3) << where;
                EXPECT_NEAR((area.y + got.y + got.height / 2.0) / px, y0 + i * pitchY + h / 2, 0.3) << where;
                // Allows 15 percent, that is 0.9 mm in width and 0.54 mm in height. A cell of the
                // table, 8 x 5 mm, would be too large in both, so the rules can't be taken for the
                // outline.
                EXPECT_NEAR(got.width / px, w, 0.15 * w) << where;
                EXPECT_NEAR(got.height / px, h, 0.15 * h) << where;
            }
    }
}

// A block that does not show items x selections bubbles is refused, and
// nothing is appended.
TEST_F(Labeling, RefusesABlockThatDoesNotFitTheGrid) {
    const sheetgen::Block& b = layout[0].blocks[7];  // five items of four options, across
    // The first and last cells are opposite corners of the grid, so their union spans the whole
    // block.
    cv::Rect all = gen.CellRect(b, 0, 0) | gen.CellRect(b, b.items - 1, b.options - 1);
    // Moving the corner by 4 px and adding 8 px to the size leaves 4 px on every side.
    all -= cv::Point(4, 4);
    all += cv::Size(8, 8);
    struct Case {
        int items, selections, arrangement;
    };
    // The block holds 5 x 4. The cases ask for an option too many, one fewer of both, an item too
    // many and an option too few; the last has the right counts but the wrong direction.
    const Case cases[] = {{5, 5, 1}, {4, 4, 1}, {6, 4, 1}, {5, 3, 1}, {5, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(templet_item_labeling(&ds, 0, 0, 0, all.x, all.y, all.width, all.height, c.arrangement,
                                        c.items, c.selections),
                  6)
            << c.items << " x " << c.selections;
    EXPECT_EQ(page().regionCount, 0);
    // The same area is accepted with the true grid, which shows that the refusals came from the
    // counts and direction and not from the box.
    ASSERT_EQ(templet_item_labeling(&ds, 0, 0, 0, all.x, all.y, all.width, all.height, 1, b.items, b.options),
              0);
}

TEST(DatasetArrays, AppendsGrowByOneHundredAndKeepEntries) {
    CDatasetPage page;
    for (int i = 0; i < 3; ++i) {
        // A new region already has arrangement 1 and one item, so callers need not set these for
        // the plainest case.
        CDatasetRegion* r = AppendDatasetRegion(&page);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->arrangement, 1);
        EXPECT_EQ(r->itemsCount, 1);
        r->x = i + 10;
    }
    ASSERT_EQ(page.regionCount, 3);
    // Each entry was tagged with its own x, 10, 11 and 12, and is read only after all appends, so
    // a later append that lost or overwrote an earlier entry would show.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page.regions[i].x, i + 10);
    EXPECT_EQ(AppendDatasetRegion(nullptr), nullptr);
    // This page belongs to no dataset, so its arrays are released by hand. The count and the
    // pointer are both reset, leaving no count that refers to a released array.
    ReleaseDatasetPageArrays(&page);
    EXPECT_EQ(page.regionCount, 0);
    EXPECT_EQ(page.regions, nullptr);
}

}  // namespace
