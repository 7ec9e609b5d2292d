// Answer sheets laid out unlike our own generator's (tools/sheetdesigns):
// other page sizes, corner marks, bubble shapes and sizes, print greys and
// line widths, answers in rows and in columns, scanned at 300, 200 or 150
// dpi, labelled from their blank pages as an operator labels them, then read
// filled in by hand (pencil, pen, ticks, crosses, rings round letters),
// turned, shifted, blurred, noisy, as JPEG and as 1 bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "ReadOneSheet.h"
#include "SheetDesigns.h"
#include "logic/KarveloLogic.h"
#include "logic/Params.h"

namespace {

using namespace sheetdesigns;

struct Released : CTempletDataset {
    ~Released() { releasing_dataset(this); }
};

// A folder of its own for a test's pages, removed with everything in it.
struct ScratchFolder {
    explicit ScratchFolder(const std::string& what)
        : path(std::filesystem::temp_directory_path() / ("karvelo-" + what + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path path;
};

// The design's blank page (at its 300 dpi) with one mark of the kind in every
// item, on the option the item's number gives; the seeds fix the hand.
cv::Mat MarkedPage(const Design& d, const cv::Mat& blank300, Fill mark, unsigned seed, uint64_t cvSeed) {
    std::mt19937 rng(seed);
    cv::theRNG() = cv::RNG(cvSeed);
    cv::Mat layer(blank300.size(), CV_8U, cv::Scalar(255));
    for (const BlockDesign& b : d.blocks)
        for (int i = 0; i < b.items; ++i)
            DrawFill(layer, BubbleMm(b, i, i % b.options), mark, rng);
    cv::Mat page;
    cv::multiply(blank300, layer, page, 1.0 / 255);
    return page;
}

// The design of that name among the designs drawn apart.
const Design& DesignNamed(const std::string& name) {
    const auto& all = Designs();
    return *std::find_if(all.begin(), all.end(), [&](const Design& e) { return e.name == name; });
}

// Labels a design from its blank page: the four corner marks and each block.
// Cells off their bubble are failures; a refused block is left out (codes in
// refused, by block).
void LabelDesign(const Design& d, const cv::Mat& blank, CTempletDataset& ds, std::vector<int>& refused,
                 const std::string& what, int dpi = 0) {
    if (dpi == 0)
        dpi = d.dpi;
    const Labelled labelled = sheetdesigns::LabelDesign(d, blank, dpi, ds);
    const CDatasetPage& page = ds.templates[0].pages[0];
    ASSERT_EQ(labelled.anchors, std::vector<int>(4, 0)) << what;
    ASSERT_EQ(page.landmarkCount, 4) << what;
    const std::vector<cv::Rect2d> marks = CornerMarksMm(d);
    for (int k = 0; k < 4; ++k) {
        const cv::Rect2d& mark = marks[k];
        const cv::Rect area = AtDpi({mark.x - 3, mark.y - 3, mark.width + 6, mark.height + 6}, dpi);
        const CDatasetLandmark& l = page.landmarks[k];
        ASSERT_EQ(l.childCount, 1) << what;
        // The mark's own print: its edges are soft.
        const CDatasetRect& got = l.rects->rects[0];
        cv::Mat dark;
        cv::threshold(blank(area), dark, 128, 1, cv::THRESH_BINARY_INV);
        const cv::Rect want = cv::boundingRect(dark) + area.tl();
        EXPECT_NEAR(got.x + area.x, want.x, 2) << what << " corner mark";
        EXPECT_NEAR(got.y + area.y, want.y, 2) << what << " corner mark";
        EXPECT_NEAR(got.width, want.width, 2) << what << " corner mark";
        EXPECT_NEAR(got.height, want.height, 2) << what << " corner mark";
    }
    refused = labelled.blocks;
    cv::Mat ink;
    cv::threshold(blank, ink, (255 + d.grey) / 2, 1, cv::THRESH_BINARY_INV);
    int region = 0;
    for (size_t k = 0; k < d.blocks.size(); ++k) {
        if (refused[k] != 0)
            continue;
        const BlockDesign& b = d.blocks[k];
        const cv::Rect area = AtDpi(BlockAreaMm(b), dpi);
        ASSERT_LT(region, page.regionCount) << what;
        const CDatasetRegion& r = page.regions[region++];
        for (int i = 0; i < b.items; ++i)
            for (int o = 0; o < b.options; ++o) {
                const CDatasetRect& g = r.itemRects[i][o];
                const cv::Rect got(g.x + area.x, g.y + area.y, g.width, g.height);
                const cv::Rect want = AtDpi(BubbleMm(b, i, o), dpi);
                const std::string where = what + " block " + std::to_string(k) + " item " + std::to_string(i) +
                                          " option " + std::to_string(o);
                if (b.shape == Bubble::Letter) {
                    // The answer area round a letter alone takes in the letter, centred on it.
                    const cv::Rect glyph = cv::boundingRect(ink(want)) + want.tl();
                    EXPECT_EQ(got & glyph, glyph) << where;
                    EXPECT_NEAR(got.x + got.width / 2.0, glyph.x + glyph.width / 2.0, 2.0) << where;
                    EXPECT_NEAR(got.y + got.height / 2.0, glyph.y + glyph.height / 2.0, 2.0) << where;
                    continue;
                }
                EXPECT_NEAR(got.x, want.x, 2) << where;
                EXPECT_NEAR(got.y, want.y, 2) << where;
                EXPECT_NEAR(got.br().x, want.br().x, 2) << where;
                EXPECT_NEAR(got.br().y, want.br().y, 2) << where;
            }
    }
}

// Expects every bubble of the sheet read as it was drawn, or in doubt; the
// number read in doubt and of all bubbles.
std::pair<int, int> ExpectDrawnOrDoubtful(const Design& d, const CSheetResult& res, const Truth& truth,
                                          const std::string& label) {
    const LogicParams params = CurrentLogicParams();
    int item = 0, doubtful = 0, bubbles = 0;
    for (size_t k = 0; k < d.blocks.size(); ++k)
        for (int i = 0; i < d.blocks[k].items; ++i, ++item)
            for (int o = 0; o < d.blocks[k].options; ++o) {
                const float f = res.fillValues[item][o];
                const int fill = truth.fills[k][i][o];
                ++bubbles;
                if (f >= params.objective_min_threshold && f <= params.objective_max_threshold) {
                    ++doubtful;
                    continue;
                }
                EXPECT_EQ(res.marks[item][o] != 0, Counts(fill))
                    << label << " block " << k << " item " << i << " option " << o << " "
                    << (fill < 0 ? "blank" : FillName(static_cast<Fill>(fill))) << " fill " << f;
            }
    return {doubtful, bubbles};
}

// Labels a design at its own resolution, every block taken, and prepares it
// for reading.
void LabelWholeAndPrepare(const Design& d, const cv::Mat& blank300, CTempletDataset& ds) {
    std::vector<int> refused;
    LabelDesign(d, ToDpi(blank300, d), ds, refused, d.name);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(refused, std::vector<int>(d.blocks.size(), 0)) << d.name;
    ASSERT_EQ(templet_processing(&ds, 0), 0) << d.name;
}

TEST(SheetDesigns, SheetsOfOtherDesignsLabelAndReadRightOrDoubtful) {
    const ScratchFolder folder("designs");
    const std::filesystem::path& dir = folder.path;
    const LogicParams params = CurrentLogicParams();
    const Scan scans[] = {
        {0.4, 1.0, -0.5, 0.0, 0.0, 90},
        {-1.2, -2.0, 1.5, 0.8, 5.0, 70},
        {0.8, 1.5, 2.0, 0.6, 3.0, 0},
    };
    std::mt19937 rng(2024);
    for (const Design& d : Designs()) {
        const std::string name = d.name;
        const cv::Mat blank300 = DrawBlank(d);
        const cv::Mat blank = ToDpi(blank300, d);
        Released ds;
        std::vector<int> refused;
        LabelDesign(d, blank, ds, refused, name);
        if (::testing::Test::HasFatalFailure())
            return;
        for (size_t k = 0; k < refused.size(); ++k)
            EXPECT_EQ(refused[k], 0) << name << " block " << k << " refused";
        ASSERT_EQ(templet_processing(&ds, 0), 0) << name;
        for (const Scan& s : scans) {
            Truth truth;
            const cv::Mat filled = DrawFilled(d, blank300, rng, truth);
            const std::string label = name + (s.quality ? " jpeg " + std::to_string(s.quality) : " 1-bit");
            const std::string file = (dir / (s.quality ? "page.jpg" : "page.png")).string();
            ASSERT_TRUE(cv::imwrite(file, Scanned(filled, d, s), {cv::IMWRITE_JPEG_QUALITY, s.quality}));
            const int code = ReadOneSheet(ds, file);
            EXPECT_EQ(code, 0) << label;
            if (code != 0)
                continue;
            const CSheetResult& res = *ds.loadedSheets->sheetResult;
            int item = 0, doubtful = 0, bubbles = 0;
            for (size_t k = 0; k < d.blocks.size(); ++k) {
                if (refused[k])
                    continue;
                const BlockDesign& b = d.blocks[k];
                for (int i = 0; i < b.items; ++i, ++item) {
                    ASSERT_LT(item, res.itemCount) << label;
                    ASSERT_EQ(res.itemUnread[item], 0) << label << " item " << item;
                    for (int o = 0; o < b.options; ++o) {
                        const float f = res.fillValues[item][o];
                        const int fill = truth.fills[k][i][o];
                        const bool doubt = f >= params.objective_min_threshold && f <= params.objective_max_threshold;
                        ++bubbles;
                        doubtful += doubt;
                        const std::string where = label + " block " + std::to_string(k) + " item " +
                                                  std::to_string(i) + " option " + std::to_string(o) + " " +
                                                  (fill < 0 ? "blank" : FillName(static_cast<Fill>(fill))) +
                                                  " fill " + std::to_string(f);
                        if (!doubt) {
                            EXPECT_EQ(res.marks[item][o] != 0, Counts(fill)) << where;
                        }
                    }
                }
            }
            EXPECT_EQ(item, res.itemCount) << label;
            // Doubt is for the odd tick or cross, not for the page.
            EXPECT_LE(doubtful * 10, bubbles)
                << label << ": " << doubtful << " of " << bubbles << " doubtful";
            dataset_releasing_sheets(&ds);
        }
        // A form of the same corner marks with its blocks elsewhere is not this one.
        Design other = d;
        for (BlockDesign& b : other.blocks)
            b.y += 9.0;
        Truth truth;
        const std::string file = (dir / "other.jpg").string();
        ASSERT_TRUE(cv::imwrite(file, Scanned(DrawFilled(other, DrawBlank(other), rng, truth), d, scans[0]),
                                {cv::IMWRITE_JPEG_QUALITY, 85}));
        EXPECT_NE(ReadOneSheet(ds, file), 0) << name << " another form";
        dataset_releasing_sheets(&ds);
        // Nor is a page of another design on paper of the same size.
        for (const Design& e : Designs())
            if (&e != &d && e.pageW == d.pageW && e.dpi == d.dpi) {
                ASSERT_TRUE(cv::imwrite(file, Scanned(DrawFilled(e, DrawBlank(e), rng, truth), e, scans[0]),
                                        {cv::IMWRITE_JPEG_QUALITY, 85}));
                EXPECT_NE(ReadOneSheet(ds, file), 0) << name << " read a page of " << e.name;
                dataset_releasing_sheets(&ds);
                break;
            }
    }
}

// Ticks and crosses in pen (and short dashes, held in doubt at least), one
// in a bubble of every item, read marked:
// never blank, and in a closed outline at 200 dpi and finer for sure. A
// tick's arms meet at an angle and a cross's two strokes cross, where a
// stray stroke is one straight line; in a round bubble a cross's ends meet
// the clear paper's edge off the middle of its sides. The 6 mm circles with a thick outline,
// on a coarse JPEG printed small, leave a cross little paper away from
// their print. At 100 dpi a bubble is a few pens across, and brackets
// close no outline round it: a cross there still spreads wider than a pen
// both ways, out across a round bubble's paper, and a tick's arms bend off
// one line; they read marked, doubtful only now and then where the scan
// blurs the bend away. So too on a 1-bit scan at 100 dpi, where a tick's
// long arm, running on past the outline, and its short arm lie within one
// widest pen's band.
TEST(SheetDesigns, TicksAndCrossesReadMarked) {
    // How sure: every mark at least doubtful, every one marked, at most
    // one in four doubtful, or at most one in four read blank.
    enum class Sure { Doubted, All, Mostly, MostlyDoubted };
    struct Case {
        const char* design;
        Scan scan;
        Sure sure;
        std::vector<Fill> marks = {Fill::Tick, Fill::Cross};
        bool blanksClear = false;  // the other bubbles read blank, none in doubt
        unsigned hand = 11;        // the seed of the hand that draws the marks
    };
    const Case cases[] = {
        {"ellipses", {-0.7, -1.5, 1.0, 0.5, 3.0, 85, 240}, Sure::All},
        {"boxes", {-0.3, 0.5, 2.5, 0.7, 4.0, 90, 200}, Sure::All},
        {"columns", {0.05, 2.9, -0.8, 0.37, 2.7, 61, 100, 0.927}, Sure::Doubted},
        {"columns", {1.4, 2.9, -2.8, 0.88, 2.9, 86, 100, 0.891}, Sure::Doubted},
        {"columns", {-0.5, 1.0, 1.2, 0.5, 2.5, 85, 100}, Sure::Mostly},
        {"brackets", {0.6, -1.0, 1.5, 0.6, 3.0, 80, 100}, Sure::Mostly},
        {"boxes", {0.3, 0.8, 1.1, 0.5, 2.0, 85, 100}, Sure::Mostly},
        {"columns", {1.05, 2.2, -1.5, 0.92, 3.1, 0, 100, 0.886, 144}, Sure::Mostly},
        // One short dash across the middle, stopping at the outline, is no
        // dot: never blank. Nor where a 1-bit scan thickens the print into
        // the paper inside (in a tinted row too, read descreened), nor at
        // 100 dpi, where a fine pen's dash is a pixel or two wide and the
        // outline no closed ring.
        {"circles", {0.11, 0.6, -0.6, 0.0, 5.1, 80, 240}, Sure::Doubted, {Fill::Dash}},
        {"boxes", {-0.3, 0.5, 2.5, 0.7, 4.0, 90, 300}, Sure::Doubted, {Fill::Dash}},
        {"circles", {0.04, -1.9, 3.0, 0.6, 1.1, 0, 240, 0.987, 164}, Sure::Doubted, {Fill::Dash}},
        {"circles", {1.26, -1.9, 2.3, 0.0, 0.6, 73, 100}, Sure::Doubted, {Fill::Dash}},
        // On a coarse scan a fine pen's dash reads clearly darker over one
        // pixel's width only, thinner than the two pixels a blurred stroke
        // spreads over: grey and 1-bit, at 100 dpi.
        {"dense", {-0.86, -2.4, -0.1, 0.74, 4.8, 72, 100, 0.899}, Sure::Doubted, {Fill::Dash}},
        {"light", {0.01, -0.6, 1.7, 1.14, 1.3, 78, 100, 0.982}, Sure::Doubted, {Fill::Dash}},
        // A pencil dash over light print that a soft 100 dpi scan printed
        // smaller blurs to lighter than a stroke all along: still clearly
        // darker than the template over its length.
        {"light", {1.34, 3.0, -1.0, 1.00, 3.1, 60, 100, 0.859}, Sure::Doubted, {Fill::Dash}, false, 7},
        {"brackets", {-0.76, -1.1, 2.9, 0.55, 1.5, 0, 100, 0.897, 143}, Sure::Doubted, {Fill::Dash}},
        // Across a light letter inside the outline, whose print hides the
        // dash's middle from the paper either side: over the letter and
        // beside it the dash reads darker than that print does.
        {"circles", {1.30, 2.0, 0.3, 0.64, 2.3, 84, 100}, Sure::Doubted, {Fill::Dash}},
        // So too where, blurred, it darkens half of a small letter: how the
        // scan reads that print is taken from the part of it left clear.
        {"circles", {0.55, 1.4, -0.1, 0.80, 5.2, 66, 100, 0.873}, Sure::Doubted, {Fill::Dash}},
        {"circles", {0.86, 0.8, 0.0, 1.15, 4.4, 80, 100}, Sure::Doubted, {Fill::Dash}},
        // On a 1-bit scan whose threshold dropped the letter (and the
        // outline), the dash reads black across it, joined to where it
        // shows over the paper; what the threshold kept of the letter lies
        // apart.
        {"circles", {-0.41, 2.4, -2.6, 0.0, 4.2, 0, 100, 0.944, 143}, Sure::Doubted, {Fill::Dash}, false, 25},
        {"circles",
         {-1.34, -1.5, 0.0, 0.71, 4.4, 0, 100, 0.962, 167},
         Sure::Doubted,
         {Fill::Dash},
         false,
         29},
        // A solid patch about the middle, over a third to a half of the
        // inside, is no stray dot however clear of the outline it stops: on
        // soft 100 and 150 dpi JPEGs too, where the band inside the outline
        // stays as clear as beside a dot.
        {"boxes", {0.29, -3.0, 1.2, 0.72, 5.9, 89, 100}, Sure::Doubted, {Fill::Blob}},
        {"a5at300", {-1.17, 1.2, 0.8, 0.99, 3.4, 61, 100, 0.935}, Sure::Doubted, {Fill::Blob}},
        {"a5at300", {-0.82, 1.1, 2.2, 1.13, 2.7, 64, 150, 0.94}, Sure::Doubted, {Fill::Blob}},
        // Nor over a letter inside the outline, whose print hides part of it.
        {"boxes", {-0.56, 0.0, 0.7, 0.79, 1.3, 74, 100, 0.953}, Sure::Doubted, {Fill::Blob}},
        // A ring drawn round the bubble a little outside its outline, and a
        // tick twice the bubble's size whose long arm runs out past it: at
        // 100 dpi both lie mostly beyond the outline. Where the bubbles are
        // stacked a hair apart, a ring runs over its neighbours' outlines
        // and, hugging its own, may still read blank now and then. Drawn
        // close round a box, it runs over the box's corners and shows
        // along its sides alone.
        {"ellipses", {0.75, 3.0, 2.2, 1.09, 1.0, 88, 100, 0.937}, Sure::Doubted, {Fill::RingRound}},
        {"digits", {0.88, -1.1, -1.5, 0.52, 5.4, 67, 100, 0.866}, Sure::MostlyDoubted, {Fill::RingRound}},
        {"boxes", {-0.03, -2.8, 1.0, 0.84, 3.4, 80, 100, 0.908}, Sure::Doubted, {Fill::RingRound}},
        // Hugging one side of a bubble stacked a hair from the next, a ring
        // runs over the outline's blurred edge there and leaves the paper
        // between the bubbles clear: that edge reads darker than on the
        // bubbles alike beside it.
        {"digits", {1.37, 0.4, -2.5, 1.20, 2.9, 67, 100, 0.955}, Sure::Doubted, {Fill::RingRound}, false, 15},
        {"columns", {1.01, -0.4, -2.9, 1.13, 3.2, 74, 100}, Sure::Doubted, {Fill::BigTick}},
        // A big tick whose short arm the scan loses: its long arm stops at
        // the outline at the tick's point and runs out past it at the other
        // end only.
        {"columns", {-1.11, -1.3, 1.2, 0.49, 1.7, 90, 100, 0.983}, Sure::Doubted, {Fill::BigTick}},
        // A 1-bit threshold that grows no print leaves a circled option's
        // inside clear and the paper round it alone black: an answer.
        {"circles", {1.0, 2.5, -0.1, 0.8, 1.0, 0, 100, 0.878, 178}, Sure::Mostly, {Fill::RingRound}},
        // A ring farther out, past the margin round the outline, on a 1-bit
        // scan too. There a threshold that grows the print darkens the
        // outline's inner edge as well as its outer one round every bubble:
        // the blank ones beside pen fills read blank, none in doubt.
        {"a5at300", {1.23, 2.9, -0.2, 0.0, 1.9, 0, 100, 1.0, 156}, Sure::Doubted, {Fill::RingRound}},
        {"digits", {-0.78, 0.0, 2.0, 0.0, 2.2, 0, 150, 1.0, 146}, Sure::Doubted, {Fill::RingRound}},
        {"dense", {-1.09, 2.1, -0.2, 0.44, 2.1, 0, 300, 0.904, 180}, Sure::All, {Fill::Pen}, true},
        {"columns", {-0.7, 0.2, 0.1, 1.14, 4.8, 0, 300, 0.852, 162}, Sure::All, {Fill::Pen}, true},
        // A pen fill that a 1-bit threshold blackens over all the paper a
        // small bubble shows, spilling a pixel or two past its outline on
        // either side, lines up as a stroke's band: it runs on no farther.
        {"dense", {-1.04, -2.0, 0.0, 0.54, 3.5, 0, 100, 0.946, 176}, Sure::All, {Fill::Pen}, false, 21},
    };
    const ScratchFolder folder("ticks");
    const LogicParams params = CurrentLogicParams();
    for (const Case& c : cases) {
        const Design& d = DesignNamed(c.design);
        const int dpi = c.scan.dpi;
        const std::string label = std::string(c.design) + " " + std::to_string(dpi) + " dpi";
        const cv::Mat blank300 = DrawBlank(d);
        Released ds;
        ASSERT_TRUE(sheetdesigns::LabelDesign(d, ToDpi(blank300, d, dpi), dpi, ds).Complete()) << label;
        ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
        const std::string file = (folder.path / (c.scan.quality ? "page.jpg" : "page.png")).string();
        for (const Fill mark : c.marks) {
            const std::string scanned = c.scan.quality ? "" : " 1-bit at " + std::to_string(c.scan.threshold);
            const std::string what = label + scanned + " " + FillName(mark);
            const cv::Mat page = MarkedPage(d, blank300, mark, c.hand, c.hand + 1);
            ASSERT_TRUE(cv::imwrite(file, Scanned(page, d, c.scan), {cv::IMWRITE_JPEG_QUALITY, c.scan.quality}));
            ASSERT_EQ(ReadOneSheet(ds, file), 0) << what;
            const CSheetResult& res = *ds.loadedSheets->sheetResult;
            int item = 0, marks = 0, doubtful = 0, blank = 0;
            for (const BlockDesign& b : d.blocks)
                for (int i = 0; i < b.items; ++i, ++item)
                    for (int o = 0; o < b.options; ++o) {
                        const float f = res.fillValues[item][o];
                        const std::string where = what + " item " + std::to_string(item) + " option " +
                                                  std::to_string(o) + " fill " + std::to_string(f);
                        if (o != i % b.options) {
                            EXPECT_FALSE(res.marks[item][o] && f > params.objective_max_threshold) << where;
                            if (c.blanksClear) {
                                EXPECT_LT(f, params.objective_min_threshold) << where;
                            }
                            continue;
                        }
                        ++marks;
                        doubtful += f <= params.objective_max_threshold;
                        blank += f < params.objective_min_threshold;
                        if (c.sure == Sure::All) {
                            EXPECT_GT(f, params.objective_max_threshold) << where;
                        } else if (c.sure != Sure::MostlyDoubted) {
                            EXPECT_GE(f, params.objective_min_threshold) << where;
                        }
                    }
            if (c.sure == Sure::Mostly) {
                EXPECT_LE(doubtful * 4, marks) << what << ": " << doubtful << " of " << marks << " doubtful";
            }
            if (c.sure == Sure::MostlyDoubted) {
                EXPECT_LE(blank * 4, marks) << what << ": " << blank << " of " << marks << " read blank";
            }
            dataset_releasing_sheets(&ds);
        }
    }
}

// A pencil fill rubbed out leaves a faint residue over the bubble. Inside a
// thick outline printed light grey (lighter than the template takes for
// print, so read as paper) the residue over the outline's blurred inner edge
// reads as dark as a stroke all round: still no answer. So too on the tinted
// rows of a 1-bit scan thresholded under the tint's grey, which takes the
// residue and the tint together black. Pencil and pen fills in the same
// bubbles still read marked, ticks and crosses at least in doubt.
TEST(SheetDesigns, RubbedOutMarksInsideLightOutlinesReadUnmarked) {
    const Design& d = DesignNamed("dense");
    const cv::Mat blank300 = DrawBlank(d);
    const Scan scans[] = {
        {1.13, 0.1, -0.8, 0.0, 1.2, 85, 300},
        {0.96, 0.9, -1.8, 1.02, 1.2, 95, 200, 0.913},
        {0.03, 0.6, 0.1, 0.45, 3.6, 71, 200},
        {-0.5, 1.0, 1.2, 0.3, 2.5, 85, 150},
        // 1-bit at a threshold under the outline's grey: the outline scans
        // white but for where the residue darkens it.
        {-0.44, 1.9, -1.7, 0.0, 0.6, 0, 200, 1.0, 150},
        {-0.44, -0.7, -1.6, 0.4, 4.3, 0, 100, 1.0, 157},
        // 1-bit at a threshold under the tint's grey: the tint scans white,
        // the residue over it black shot through with clear specks.
        {-0.79, 1.2, -2.0, 0.55, 3.1, 0, 300, 0.943, 175},
        // The same at 150 dpi, where the band of tint is little wider than
        // the bubbles and the coarser pixels close the residue up round
        // its specks.
        {0.5, 1.0, 0.5, 0.5, 2.0, 0, 150, 1.0, 176},
    };
    const ScratchFolder folder("erased");
    const LogicParams params = CurrentLogicParams();
    for (const Scan& scan : scans) {
        const std::string label =
            "dense " + std::to_string(scan.dpi) + " dpi scan " + std::to_string(&scan - scans);
        Released ds;
        ASSERT_TRUE(sheetdesigns::LabelDesign(d, ToDpi(blank300, d, scan.dpi), scan.dpi, ds).Complete()) << label;
        ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
        const std::string file = (folder.path / (scan.quality ? "page.jpg" : "page.png")).string();
        for (const Fill mark : {Fill::Erased, Fill::Pencil, Fill::Pen, Fill::Tick, Fill::Cross}) {
            const std::string what = label + " " + FillName(mark);
            const cv::Mat page = MarkedPage(d, blank300, mark, 21, 22);
            ASSERT_TRUE(cv::imwrite(file, Scanned(page, d, scan), {cv::IMWRITE_JPEG_QUALITY, scan.quality}));
            ASSERT_EQ(ReadOneSheet(ds, file), 0) << what;
            const CSheetResult& res = *ds.loadedSheets->sheetResult;
            int item = 0;
            for (const BlockDesign& b : d.blocks)
                for (int i = 0; i < b.items; ++i, ++item)
                    for (int o = 0; o < b.options; ++o) {
                        const float f = res.fillValues[item][o];
                        const std::string where = what + " item " + std::to_string(item) + " option " +
                                                  std::to_string(o) + " fill " + std::to_string(f);
                        const bool read = res.marks[item][o] && f > params.objective_max_threshold;
                        if (o != i % b.options || mark == Fill::Erased)
                            EXPECT_FALSE(read) << where;
                        else if (mark == Fill::Pencil || mark == Fill::Pen)
                            EXPECT_TRUE(read) << where;
                        else
                            EXPECT_GE(f, params.objective_min_threshold) << where;
                    }
            dataset_releasing_sheets(&ds);
        }
    }
}

// A soft pencil fill drawn short of the outline leaves the paper just inside
// it clear all round, as a dot does, but spans most of the bubble both ways:
// it reads marked, not doubtful, in round and square outlines alike, on
// JPEG and 1-bit scans printed smaller; the other bubbles stay unmarked. A
// page printed at 86 % and moved a few millimetres has its print farther
// from the template's place than a corner mark's search window reaches,
// once scaled back: still registered to a fraction of a pixel, its flat
// ellipses read blank where blank.
TEST(SheetDesigns, PencilFillsShortOfTheOutlineReadMarked) {
    struct Case {
        const char* design;
        Scan scan;
    };
    const Case cases[] = {
        {"digits", {-0.08, 2.3, 0.4, 0.57, 1.0, 76, 300, 0.872}},
        {"digits", {0.53, -1.2, 0.3, 0.0, 4.7, 85, 240}},
        {"digits", {-0.6, 0.7, 1.6, 0.0, 1.7, 0, 200, 0.95, 165}},
        {"circles", {-0.29, -1.4, 2.6, 0.74, 3.4, 95, 240, 0.875}},
        {"circles", {0.4, 1.0, -1.0, 0.5, 2.0, 0, 300, 0.93, 150}},
        {"ellipses", {0.19, -0.1, 2.7, 0.0, 4.3, 0, 240, 0.86, 171}},
    };
    const ScratchFolder folder("pencil");
    const LogicParams params = CurrentLogicParams();
    for (const Case& c : cases) {
        const Design& d = DesignNamed(c.design);
        const int dpi = c.scan.dpi;
        const std::string label = std::string(c.design) + " " + std::to_string(dpi) + " dpi" +
                                  (c.scan.quality ? " jpeg" : " 1-bit");
        const std::string file = (folder.path / (c.scan.quality ? "page.jpg" : "page.png")).string();
        const cv::Mat blank300 = DrawBlank(d);
        Released ds;
        ASSERT_TRUE(sheetdesigns::LabelDesign(d, ToDpi(blank300, d, dpi), dpi, ds).Complete()) << label;
        ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
        const cv::Mat page = MarkedPage(d, blank300, Fill::Pencil, 21, 22);
        ASSERT_TRUE(cv::imwrite(file, Scanned(page, d, c.scan), {cv::IMWRITE_JPEG_QUALITY, c.scan.quality}));
        ASSERT_EQ(ReadOneSheet(ds, file), 0) << label;
        const CSheetResult& res = *ds.loadedSheets->sheetResult;
        int item = 0;
        for (const BlockDesign& b : d.blocks)
            for (int i = 0; i < b.items; ++i, ++item)
                for (int o = 0; o < b.options; ++o) {
                    const float f = res.fillValues[item][o];
                    const std::string where = label + " item " + std::to_string(item) + " option " +
                                              std::to_string(o) + " fill " + std::to_string(f);
                    if (o == i % b.options)
                        EXPECT_GT(f, params.objective_max_threshold) << where;
                    else
                        EXPECT_LT(f, params.objective_min_threshold) << where;
                }
        dataset_releasing_sheets(&ds);
    }
}

// Thin light grey print reads on a soft scan only a little darker than the
// paper, and little of it passes for print: the page is still its own on
// scans softer than the usual, while the same form printed off its place by
// less than a pitch, and the other designs on paper of its size, are not.
TEST(SheetDesigns, FaintPrintOnSoftScansTellsItsOwnPage) {
    const auto& all = Designs();
    const Design& d = DesignNamed("light");
    const ScratchFolder folder("faint");
    const std::string file = (folder.path / "page.jpg").string();
    const cv::Mat blank300 = DrawBlank(d);
    Released ds;
    LabelWholeAndPrepare(d, blank300, ds);
    if (::testing::Test::HasFatalFailure())
        return;
    std::mt19937 rng(7);
    Truth truth;
    auto read = [&](const cv::Mat& page300, double blur) {
        const Scan s{-0.6, 1.0, -1.0, blur, 5.0, 70};
        EXPECT_TRUE(cv::imwrite(file, Scanned(page300, d, s), {cv::IMWRITE_JPEG_QUALITY, s.quality}));
        const int code = ReadOneSheet(ds, file);
        dataset_releasing_sheets(&ds);
        return code;
    };
    for (const double blur : {0.8, 1.2, 1.5})
        EXPECT_EQ(read(DrawFilled(d, blank300, rng, truth), blur), 0) << "blur " << blur;
    for (const cv::Point2d by :
         {cv::Point2d(0, 4.5), cv::Point2d(0, -3.0), cv::Point2d(3.5, 0), cv::Point2d(-5.0, 2.0)}) {
        Design moved = d;
        for (BlockDesign& b : moved.blocks) {
            b.x += by.x;
            b.y += by.y;
        }
        EXPECT_NE(read(DrawFilled(moved, DrawBlank(moved), rng, truth), 0.8), 0) << "moved " << by;
    }
    for (const Design& e : all) {
        if (&e != &d && e.pageW == d.pageW && e.pageH == d.pageH) {
            EXPECT_NE(read(DrawFilled(e, DrawBlank(e), rng, truth), 0.8), 0) << "a page of " << e.name;
        }
    }
}

// Pages scanned at 100 dpi read, against a form labelled at its own
// resolution (a page at two thirds or half of the template's size) or at
// 100 dpi, where digits printed alone come out a pixel taller for their
// soft edge and corner marks a few millimetres in reach the page's edge on
// a page turned by 1.4 degrees. Another form scanned at 100 dpi is refused
// as not this page, not as scanned too coarsely.
TEST(SheetDesigns, PagesScannedAt100DpiRead) {
    const ScratchFolder folder("100dpi");
    const std::string file = (folder.path / "page.jpg").string();
    const LogicParams params = CurrentLogicParams();
    const struct {
        const char* design;
        int labelledAt;  // 0: the design's own resolution
        double degrees, shiftYmm;
    } cases[] = {
        {"light", 0, 0.4, -1.0},    {"digitrows", 0, 0.4, -1.0}, {"digitrows", 100, 0.4, -1.0},
        {"digits", 100, 0.4, -1.0}, {"brackets", 100, 1.4, 1.1}, {"brackets", 100, -1.4, 1.1},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        const Design& d = *std::find_if(Designs().begin(), Designs().end(),
                                        [&](const Design& e) { return e.name == std::string(c.design); });
        const int dpi = c.labelledAt ? c.labelledAt : d.dpi;
        const std::string label = std::string(c.design) + " labelled at " + std::to_string(dpi) + " turned " +
                                  std::to_string(c.degrees);
        const cv::Mat blank300 = DrawBlank(d);
        Released ds;
        std::vector<int> refused;
        LabelDesign(d, ToDpi(blank300, d, dpi), ds, refused, label, dpi);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(refused, std::vector<int>(d.blocks.size(), 0)) << label;
        if (refused != std::vector<int>(d.blocks.size(), 0))
            continue;
        ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
        Scan s{c.degrees, 0.0, c.shiftYmm, 0.5, 0.0, 90};
        s.dpi = 100;
        Truth truth;
        ASSERT_TRUE(cv::imwrite(file, Scanned(DrawFilled(d, blank300, rng, truth), d, s),
                                {cv::IMWRITE_JPEG_QUALITY, s.quality}));
        const int code = ReadOneSheet(ds, file);
        EXPECT_EQ(code, 0) << label;
        int item = 0;
        for (size_t k = 0; k < d.blocks.size() && code == 0; ++k)
            for (int i = 0; i < d.blocks[k].items; ++i, ++item)
                for (int o = 0; o < d.blocks[k].options; ++o) {
                    const CSheetResult& res = *ds.loadedSheets->sheetResult;
                    const float f = res.fillValues[item][o];
                    if (f < params.objective_min_threshold || f > params.objective_max_threshold) {
                        EXPECT_EQ(res.marks[item][o] != 0, truth.fills[k][i][o] >= 0)
                            << label << " block " << k << " item " << i << " option " << o << " fill " << f;
                    }
                }
        dataset_releasing_sheets(&ds);
        // The same form with its blocks a pitch and a half lower.
        Design moved = d;
        for (BlockDesign& b : moved.blocks)
            b.y += 1.5 * (b.across ? b.pitchY : b.pitchX);
        ASSERT_TRUE(cv::imwrite(file, Scanned(DrawFilled(moved, DrawBlank(moved), rng, truth), d, s),
                                {cv::IMWRITE_JPEG_QUALITY, s.quality}));
        EXPECT_EQ(ReadOneSheet(ds, file), 1) << label << ": another form";
        dataset_releasing_sheets(&ds);
    }
}

// Sheets of the other marks drawn and scanned as the designs bench draws
// sheet n of a design (its seeds, then its scan), soft grey JPEG at 100
// dpi: a light dash along a tinted letter's bar (circles 157), a pen blob
// over the letter in a rounded box (boxes 76), a faint pencil tick through
// a flat box, its long arm running into the next box (digits 92), a dash
// just over a letter's bar on a scan so soft that only its core reads as
// dark as a stroke, a streak shorter than half the bubble (circles 356). Each reads
// the other bubbles of its option as they are printed: none reads wrong.
TEST(SheetDesigns, OtherMarksOnSoft100DpiScansReadNoneWrong) {
    const struct {
        const char* design;
        unsigned sheet;
    } cases[] = {{"circles", 157}, {"boxes", 76}, {"digits", 92}, {"circles", 356}};
    const ScratchFolder folder("other-marks-100dpi");
    const std::string file = (folder.path / "page.jpg").string();
    for (const auto& c : cases) {
        const auto& all = Designs();
        const auto at = std::find_if(all.begin(), all.end(),
                                     [&](const Design& e) { return e.name == std::string(c.design); });
        const Design& d = *at;
        std::seed_seq seq{static_cast<unsigned>(at - all.begin()), c.sheet, 2026u};
        std::mt19937 rng(seq);
        cv::theRNG() = cv::RNG(rng());
        const Scan scan = RandomScan(rng);
        const std::string label = std::string(c.design) + " sheet " + std::to_string(c.sheet);
        ASSERT_EQ(scan.dpi, 100) << label;
        ASSERT_NE(scan.quality, 0) << label;
        const cv::Mat blank300 = DrawBlank(d);
        Released ds;
        ASSERT_TRUE(sheetdesigns::LabelDesign(d, ToDpi(blank300, d, scan.dpi), scan.dpi, ds).Complete())
            << label;
        ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
        Truth truth;
        const cv::Mat filled = DrawFilled(d, blank300, rng, truth, true);
        ASSERT_TRUE(cv::imwrite(file, Scanned(filled, d, scan), {cv::IMWRITE_JPEG_QUALITY, scan.quality}));
        ASSERT_EQ(ReadOneSheet(ds, file), 0) << label;
        ExpectDrawnOrDoubtful(d, *ds.loadedSheets->sheetResult, truth, label);
        dataset_releasing_sheets(&ds);
    }
}

// A ring drawn round a letter printed alone is an answer: close round the
// letter, along the answer area's edge or a little beyond it, with a small
// gap where the pen started, it reads marked on grey and 1-bit scans. A
// straight stroke through a letter and past it is no such ring (at most
// doubtful), and the letters left alone read blank.
TEST(SheetDesigns, RingsRoundLettersAloneReadMarked) {
    const Design& d = DesignNamed("letters");
    const ScratchFolder folder("rings");
    const LogicParams params = CurrentLogicParams();
    const cv::Mat blank300 = DrawBlank(d);
    // Per item: its answer's option and how it is drawn; every fourth item is left blank.
    enum Kind { Ring, Stroke, None };
    struct Answer {
        int option;
        Kind kind;
    };
    std::vector<std::vector<Answer>> answers;
    cv::Mat layer(blank300.size(), CV_8U, cv::Scalar(255));
    const int pen = cvRound(Px(0.4));
    for (const BlockDesign& b : d.blocks) {
        auto& block = answers.emplace_back();
        for (int i = 0; i < b.items; ++i) {
            const Answer a{(i * 3) % b.options, i % 4 == 3 ? None : i % 4 == 2 ? Stroke : Ring};
            block.push_back(a);
            const cv::Rect2d r = BubbleMm(b, i, a.option);
            const cv::Point2d c(Px(r.x + r.width / 2), Px(r.y + r.height / 2));
            if (a.kind == Ring) {
                // Radius from just round the letter to a little past the answer area, the gap anywhere.
                const double radius = Px(r.width) * (0.42 + 0.04 * (i % 5)), start = 37.0 * i;
                cv::ellipse(layer, c, cv::Size(cvRound(radius), cvRound(radius)), 0, start, start + 345,
                            cv::Scalar(40), pen, cv::LINE_AA);
            } else if (a.kind == Stroke) {
                const cv::Point2d along(Px(r.width) * 0.7, Px(r.height) * (i % 3 - 1) * 0.5);
                cv::line(layer, c - along, c + along, cv::Scalar(40), pen, cv::LINE_AA);
            }
        }
    }
    cv::Mat filled;
    cv::multiply(blank300, layer, filled, 1.0 / 255);
    for (const int dpi : {150, 200, 240, 300})
        for (const int quality : {85, 0}) {
            const std::string label = std::to_string(dpi) + (quality ? " dpi jpeg" : " dpi 1-bit");
            Released ds;
            const Labelled labelled = sheetdesigns::LabelDesign(d, ToDpi(blank300, d, dpi), dpi, ds);
            ASSERT_TRUE(labelled.Complete()) << label;
            ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
            const Scan s{0.5, 1.0, -0.8, 0.5, 3.0, quality, dpi};
            const std::string file = (folder.path / (quality ? "page.jpg" : "page.png")).string();
            ASSERT_TRUE(cv::imwrite(file, Scanned(filled, d, s), {cv::IMWRITE_JPEG_QUALITY, quality}));
            ASSERT_EQ(ReadOneSheet(ds, file), 0) << label;
            const CSheetResult& res = *ds.loadedSheets->sheetResult;
            int item = 0;
            for (size_t k = 0; k < d.blocks.size(); ++k)
                for (int i = 0; i < d.blocks[k].items; ++i, ++item) {
                    ASSERT_LT(item, res.itemCount) << label;
                    for (int o = 0; o < d.blocks[k].options; ++o) {
                        const float f = res.fillValues[item][o];
                        const Kind kind = answers[k][i].option == o ? answers[k][i].kind : None;
                        const std::string where = label + " block " + std::to_string(k) + " item " +
                                                  std::to_string(i) + " option " + std::to_string(o) +
                                                  " fill " + std::to_string(f);
                        if (kind == Ring) {
                            EXPECT_GT(f, params.objective_max_threshold) << where << " ring";
                            EXPECT_NE(res.marks[item][o], 0) << where << " ring";
                        } else if (kind == Stroke) {
                            EXPECT_LE(f, params.objective_max_threshold) << where << " stroke";
                        } else {
                            EXPECT_LT(f, params.objective_min_threshold) << where << " blank";
                        }
                    }
                }
            dataset_releasing_sheets(&ds);
        }
}

// Letters printed alone, filled over with a blot 0.75 to 1.15 times the
// letter's own box or crossed within that box, in pencil and pen, beside
// rings round letters and rubbed-out marks: far smaller than the answer
// area the rows' pitch gives, yet never read blank. Blank letters stay
// blank or at worst doubtful. Also sheets drawn and scanned as the designs
// bench draws its sheet n (seeded by the design's place and n, the scan
// drawn first): crosses over thin letters at 100 and 150 dpi, where nearly
// all the paper within the letter's box lies within a pixel of its print.
TEST(SheetDesigns, BlotsAndCrossesOverLettersAloneReadMarked) {
    const Scan scans[] = {{0.3, 1.4, -0.3, 0.4, 2.8, 85, 200},
                          {-1.0, -1.9, -0.7, 0.0, 2.4, 0, 200, 1.0, 140},
                          {0.5, 1.0, -0.8, 0.5, 3.0, 90, 300}};
    for (const char* name : {"letters", "digitrows"}) {
        const Design& d = DesignNamed(name);
        const ScratchFolder folder(std::string("glyph-") + name);
        const cv::Mat blank300 = DrawBlank(d);
        for (const Scan& s : scans) {
            const std::string label =
                std::string(name) + " " + std::to_string(s.dpi) + (s.quality ? " dpi jpeg" : " dpi 1-bit");
            Released ds;
            const Labelled labelled = sheetdesigns::LabelDesign(d, ToDpi(blank300, d, s.dpi), s.dpi, ds);
            ASSERT_TRUE(labelled.Complete()) << label;
            ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
            for (unsigned seed = 0; seed < 6; ++seed) {
                std::mt19937 rng(seed);
                cv::theRNG() = cv::RNG(seed + 1);
                Truth truth;
                const cv::Mat filled = DrawFilled(d, blank300, rng, truth, true);
                const std::string file = (folder.path / (s.quality ? "page.jpg" : "page.png")).string();
                ASSERT_TRUE(cv::imwrite(file, Scanned(filled, d, s), {cv::IMWRITE_JPEG_QUALITY, s.quality}));
                const std::string sheet = label + " seed " + std::to_string(seed);
                ASSERT_EQ(ReadOneSheet(ds, file), 0) << sheet;
                ExpectDrawnOrDoubtful(d, *ds.loadedSheets->sheetResult, truth, sheet);
                dataset_releasing_sheets(&ds);
            }
        }
    }
    const std::vector<Design>& all = Designs();
    for (const auto& [name, sheet] : {std::pair("letters", 3u), std::pair("letters", 48u),
                                      std::pair("letters", 136u), std::pair("letters", 194u)}) {
        const auto di =
            static_cast<unsigned>(std::find_if(all.begin(), all.end(),
                                               [&](const Design& d) { return std::string(d.name) == name; }) -
                                  all.begin());
        ASSERT_LT(di, all.size()) << name;
        const Design& d = all[di];
        std::seed_seq seq{di, sheet, 2026u};
        std::mt19937 rng(seq);
        cv::theRNG() = cv::RNG(rng());
        // The bench's scan, drawn in its order.
        std::uniform_real_distribution<double> u(0.0, 1.0);
        Scan s{};
        s.dpi = std::array{100, 150, 200, 240, 300}[rng() % 5];
        const bool bilevel = u(rng) < 0.2;
        s.degrees = 3.0 * u(rng) - 1.5;
        s.shiftXmm = 6.0 * u(rng) - 3.0;
        s.shiftYmm = 6.0 * u(rng) - 3.0;
        s.scale = u(rng) < 0.5 ? 1.0 : 0.85 + 0.15 * u(rng);
        s.blur = u(rng) < 0.3 ? 0.0 : 0.3 + 0.9 * u(rng);
        s.noise = 6.0 * u(rng);
        s.quality = bilevel ? 0 : 60 + static_cast<int>(rng() % 36);
        s.threshold = 140 + static_cast<int>(rng() % 41);
        const std::string label = std::string(name) + " sheet " + std::to_string(sheet);
        const ScratchFolder folder("glyph-sheet");
        Released ds;
        const Labelled labelled = sheetdesigns::LabelDesign(d, ToDpi(DrawBlank(d), d, s.dpi), s.dpi, ds);
        ASSERT_TRUE(labelled.Complete()) << label;
        ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
        Truth truth;
        const cv::Mat filled = DrawFilled(d, DrawBlank(d), rng, truth, true);
        const std::string file = (folder.path / (s.quality ? "page.jpg" : "page.png")).string();
        ASSERT_TRUE(cv::imwrite(file, Scanned(filled, d, s), {cv::IMWRITE_JPEG_QUALITY, s.quality}));
        ASSERT_EQ(ReadOneSheet(ds, file), 0) << label;
        ExpectDrawnOrDoubtful(d, *ds.loadedSheets->sheetResult, truth, label);
        dataset_releasing_sheets(&ds);
    }
}

// Bubbles and letters printed in light grey, lighter than the template
// takes for print: a 1-bit scanner whose threshold lies above their grey
// prints them black, one below leaves them out, and one just above takes
// part of them (small thick circles, whose print a blank bubble is mostly
// made of). Either way a blank bubble reads blank and a filled one marked,
// in a tinted block and a plain one.
TEST(SheetDesigns, LightPrintScannedOneBitReadsOnEitherSideOfTheThreshold) {
    struct Case {
        Design design;
        std::vector<int> overPrint;  // the scanner's threshold less the print's grey as scanned
    };
    const auto blocks = [](double size, double pitchX, double pitchY, int options) {
        return std::vector<BlockDesign>{
            {25, 35, 8, options, true, Bubble::Circle, size, size, pitchX, pitchY, false, true},
            {25, 100, 8, options, true, Bubble::Circle, size, size, pitchX, pitchY, false, false}};
    };
    const Case cases[] = {
        {{"lightbits", 148, 210, 200, Corner::Disc, 6, 8, 170, 0.45, blocks(4.0, 6.0, 6.0, 5)}, {-20, 5, 14}},
        {{"lightsmall", 148, 210, 200, Corner::Disc, 6, 8, 170, 0.5, blocks(3.5, 5.0, 5.5, 10)}, {0, 2, 6}},
        {{"lightsmall100", 148, 210, 100, Corner::Disc, 6, 8, 170, 0.5, blocks(3.5, 5.0, 5.5, 10)},
         {4, 6, 8}},
    };
    for (const Case& c : cases) {
        const Design& d = c.design;
        const ScratchFolder folder(d.name);
        const std::string file = (folder.path / "page.png").string();
        const cv::Mat blank300 = DrawBlank(d);
        Released ds;
        LabelWholeAndPrepare(d, blank300, ds);
        if (::testing::Test::HasFatalFailure())
            return;
        // The print's grey as scanned (Scanned takes paper and print a
        // little lighter): thresholds above it blacken the print.
        const int print = cvRound(0.92 * d.grey + 10);
        std::mt19937 rng(11);
        for (const int over : c.overPrint) {
            const std::string label = std::string(d.name) + " 1-bit at " + std::to_string(print + over);
            Truth truth;
            const cv::Mat filled = DrawFilled(d, blank300, rng, truth);
            Scan s{0.5, 1.0, -1.0, 0.5, 2.0, 0};
            s.threshold = print + over;
            ASSERT_TRUE(cv::imwrite(file, Scanned(filled, d, s)));
            ASSERT_EQ(ReadOneSheet(ds, file), 0) << label;
            const auto [doubtful, bubbles] = ExpectDrawnOrDoubtful(d, *ds.loadedSheets->sheetResult, truth, label);
            EXPECT_LE(doubtful * 10, bubbles)
                << label << ": " << doubtful << " of " << bubbles << " doubtful";
            dataset_releasing_sheets(&ds);
        }
    }
}

// Bubbles and letters printed in blue or red, the blank labelled in grey at
// the scan's resolution: thin light outlines come out lighter still where a
// line falls between two pixels, and coloured print over a grey tint no
// darker than the tint beside it. Every block is labelled on its bubbles,
// and a filled page, scanned in grey or in colour, reads right or doubtful
// with little doubt.
TEST(SheetDesigns, FormsPrintedInColourLabelAndRead) {
    struct Case {
        const char* design;
        Ink ink;
        int dpi;
        bool colourScan;
    };
    const Case cases[] = {
        {"light", Ink::Blue, 150, false},   {"light", Ink::Red, 300, true},
        {"grey200", Ink::Blue, 200, true},  {"tinted200", Ink::Red, 200, false},
        {"brackets", Ink::Blue, 100, false},
    };
    const ScratchFolder folder("colour");
    for (const Case& c : cases) {
        const Design& d = DesignNamed(c.design);
        const std::string label = std::string(c.design) + (c.ink == Ink::Blue ? " blue" : " red") + " at " +
                                  std::to_string(c.dpi);
        const std::string file = (folder.path / "page.jpg").string();
        const cv::Mat blank300 = DrawBlank(d, c.ink);
        cv::Mat grey300;
        cv::cvtColor(blank300, grey300, cv::COLOR_BGR2GRAY);
        Released ds;
        std::vector<int> refused;
        LabelDesign(d, ToDpi(grey300, d, c.dpi), ds, refused, label, c.dpi);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(refused, std::vector<int>(d.blocks.size(), 0)) << label;
        if (refused != std::vector<int>(d.blocks.size(), 0))
            continue;
        ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
        std::mt19937 rng(23);
        cv::theRNG() = cv::RNG(24);
        Truth truth;
        Scan s{0.6, 1.0, -1.5, 0.6, 3.0, 85, c.dpi};
        s.colour = c.colourScan;
        ASSERT_TRUE(cv::imwrite(file, Scanned(DrawFilled(d, blank300, rng, truth), d, s),
                                {cv::IMWRITE_JPEG_QUALITY, s.quality}));
        ASSERT_EQ(ReadOneSheet(ds, file), 0) << label;
        const auto [doubtful, bubbles] = ExpectDrawnOrDoubtful(d, *ds.loadedSheets->sheetResult, truth, label);
        EXPECT_LE(doubtful * 10, bubbles) << label << ": " << doubtful << " of " << bubbles << " doubtful";
        dataset_releasing_sheets(&ds);
    }
}

// Pages as schools' scanners and paper bring them, read with no bubble
// wrong outside doubt. A 1-bit scanner whose threshold lies at a light
// tint's grey, or just above it, renders the tint as dense specks or black:
// every bubble on it reads as dark as a mark over the template's tint,
// blank ones too. There the bubbles read in doubt, or marked where clearly
// darker than the tint as scanned. A sheet feeder a little fast or slow
// stretches the page along one axis only: read; far past that, refused.
TEST(SheetDesigns, PageConditionsReadNoneWrong) {
    struct Case {
        const char* what;
        const char* design;
        Scan scan;
        bool unreadable;  // part of the page left nothing to read: any share in doubt
        double across = 1.0;  // the page's width as fed sideways past the sensor (1.02: stretched 2 %)
        int refused = 0;      // the code the page is refused with, if it is
    };
    const auto oneBit = [](int dpi, int threshold) {
        return Scan{0.9, 0.8, -2.8, 0.7, 1.3, 0, dpi, 0.865, threshold};
    };
    const auto fed = [](double feed) {
        Scan s{-1.1, 1.5, 2.0, 0.6, 2.0, 85, 150};
        s.feed = feed;
        return s;
    };
    const auto yellowed = [&](int dpi, int threshold, double paper) {
        Scan s = oneBit(dpi, threshold);
        s.paper = paper;
        return s;
    };
    const auto dim = [&](int dpi, int threshold, double shade, double towards) {
        Scan s = oneBit(dpi, threshold);
        s.shade = shade;
        s.shadeDegrees = towards;
        return s;
    };
    const auto at100 = [](Scan s, double paper, double shade, double towards) {
        s.paper = paper;
        s.shade = shade;
        s.shadeDegrees = towards;
        return s;
    };
    const auto creased = [](Scan s, double depth, double mm, double degrees) {
        s.crease = depth;
        s.creaseMm = mm;
        s.creaseDegrees = degrees;
        return s;
    };
    // A light tint's grey (222) as scanned.
    const int tint = cvRound(0.92 * 222 + 10);
    const Case cases[] = {
        {"tint specked", "circles", oneBit(200, tint), true},
        {"tint black", "circles", oneBit(200, tint + 4), true},
        {"fed 2% slow", "circles", fed(1.02), false},
        {"fed sideways 2% fast", "circles", fed(1.0), false, 0.98},
        {"fed 25% slow", "circles", fed(1.25), false, 1.0, 1},
        // A fixed threshold on yellowed paper: the light tint drops to white
        // while the light outlines turn black, or the print's blurred edge
        // over a tint grows black into the bubbles (where the tint itself
        // specks, as dark as the threshold, nothing is left to tell by).
        {"yellowed, tint lost", "tinted200", yellowed(300, 173, 0.81), false},
        {"yellowed, tint specked", "circles", yellowed(200, 169, 0.79), true},
        {"yellowed, print grown", "ellipses", yellowed(200, 172, 0.83), false},
        // Letters too faint for print on the blank turn black in every
        // bubble alike, as if each were marked.
        {"yellowed, faint letters black", "light",
         at100({1.36, 1.4, -0.9, 0.32, 0.3, 0, 200, 0.852, 177}, 0.80, 0.0, 0.0), false},
        // Light falling off to the left: the tinted rows there go black.
        {"dim side", "tinted200", dim(150, 174, 0.28, 180), true},
        // At 100 dpi the blurred print of a bubble's outline and of its
        // letter meet in the pixel or two between them: over a tint near
        // the threshold that gap goes black while the tint a pixel beyond
        // the outline stays white or specks.
        {"yellowed 100 dpi, tinted rows grown", "ellipses",
         at100({-1.15, 1.4, -1.7, 1.1, 4.3, 0, 100, 1.0, 157}, 0.79, 0.0, 0.0), false},
        {"yellowed and dim 100 dpi, tinted rows grown", "circles",
         at100({1.0, 2.5, -0.1, 0.8, 1.0, 0, 100, 0.878, 178}, 0.91, 0.38, 45), true},
        // Light falling off across a block takes its tinted rows black on
        // the dark side only, and a fold's shadow a band along a row: the
        // block's other bubbles read clear beside the blank ones there.
        {"dim side, tinted rows black at one end", "dense",
         at100({1.39, 1.0, 1.1, 0.0, 2.3, 0, 200, 1.0, 177}, 0.96, 0.20, 180), true},
        {"folded across a row", "dense",
         creased({-1.09, 2.1, -0.2, 0.44, 2.1, 0, 300, 0.904, 180}, 0.23, -43.3, -2.1), false},
        {"folded across a row, 150 dpi", "circles",
         creased({-0.86, -1.6, 2.0, 0.0, 6.0, 0, 150, 0.937, 178}, 0.21, 28.9, -1.3), false},
    };
    const ScratchFolder folder("conditions");
    for (const Case& c : cases) {
        const Design& d = DesignNamed(c.design);
        const int dpi = c.scan.dpi;
        const std::string label = std::string(c.design) + " " + c.what;
        const std::string file = (folder.path / (c.scan.quality ? "page.jpg" : "page.png")).string();
        const cv::Mat blank300 = DrawBlank(d);
        Released ds;
        ASSERT_TRUE(sheetdesigns::LabelDesign(d, ToDpi(blank300, d, dpi), dpi, ds).Complete()) << label;
        ASSERT_EQ(templet_processing(&ds, 0), 0) << label;
        std::mt19937 rng(31);
        cv::theRNG() = cv::RNG(32);
        Truth truth;
        cv::Mat filled = DrawFilled(d, blank300, rng, truth);
        if (c.across != 1.0) {
            const cv::Matx23d m(c.across, 0, (1.0 - c.across) * filled.cols / 2.0, 0, 1, 0);
            cv::warpAffine(filled.clone(), filled, m, filled.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                           cv::Scalar::all(255));
        }
        ASSERT_TRUE(
            cv::imwrite(file, Scanned(filled, d, c.scan), {cv::IMWRITE_JPEG_QUALITY, c.scan.quality}));
        ASSERT_EQ(ReadOneSheet(ds, file), c.refused) << label;
        if (c.refused) {
            dataset_releasing_sheets(&ds);
            continue;
        }
        const auto [doubtful, bubbles] = ExpectDrawnOrDoubtful(d, *ds.loadedSheets->sheetResult, truth, label);
        if (!c.unreadable) {
            EXPECT_LE(doubtful * 10, bubbles)
                << label << ": " << doubtful << " of " << bubbles << " doubtful";
        }
        dataset_releasing_sheets(&ds);
    }
}

// The digits design read at 100 dpi from 1-bit scans whose threshold drops
// its thin grey letters inside their outlines, and seeded pages of its
// other marks.
struct DroppedLetterPages {
    const Design& d = DesignNamed("digits");
    const Scan scan{-0.47, -2.4, -1.3, 1.18, 3.9, 0, 100, 0.892, 145};
    const cv::Mat blank300 = DrawBlank(d);
    Released ds;
    void Prepare() {
        ASSERT_TRUE(sheetdesigns::LabelDesign(d, ToDpi(blank300, d, scan.dpi), scan.dpi, ds).Complete());
        ASSERT_EQ(templet_processing(&ds, 0), 0);
    }
    cv::Mat Filled(unsigned seed, Truth& truth) const {
        std::mt19937 rng(seed);
        cv::theRNG() = cv::RNG(seed + 1);
        return DrawFilled(d, blank300, rng, truth, true);
    }
};

// A 1-bit threshold set low enough to drop a thin grey letter inside its
// outline drops most of a light pencil stroke over the paper as well, and
// keeps it where it crosses the letter: a dash or a big tick's arm across
// the letter reads black there, where the same letter's other bubbles read
// clear. Pages of the other marks, 1-bit at 100 dpi: none read wrong.
TEST(SheetDesigns, StrokesAcrossALetterTheThresholdDroppedReadNoneWrong) {
    DroppedLetterPages pages;
    ASSERT_NO_FATAL_FAILURE(pages.Prepare());
    const ScratchFolder folder("dropped-letters");
    const std::string file = (folder.path / "page.png").string();
    for (const unsigned seed : {6u, 8u}) {
        Truth truth;
        ASSERT_TRUE(cv::imwrite(file, Scanned(pages.Filled(seed, truth), pages.d, pages.scan)));
        const std::string label = "digits 1-bit seed " + std::to_string(seed);
        ASSERT_EQ(ReadOneSheet(pages.ds, file), 0) << label;
        ExpectDrawnOrDoubtful(pages.d, *pages.ds.loadedSheets->sheetResult, truth, label);
        dataset_releasing_sheets(&pages.ds);
    }
}

// On the same 1-bit pages a dark stray dot on a blank bubble's letter shows
// over the letter as black as a stroke across it would, but on the paper
// beside the letter too, and over a small part of the letter: blank.
TEST(SheetDesigns, StrayDotsOnALetterTheThresholdDroppedReadBlank) {
    DroppedLetterPages pages;
    ASSERT_NO_FATAL_FAILURE(pages.Prepare());
    const Design& d = pages.d;
    Released& ds = pages.ds;
    const ScratchFolder folder("dots-on-dropped-letters");
    const std::string file = (folder.path / "page.png").string();
    const LogicParams params = CurrentLogicParams();
    for (const unsigned seed : {6u, 8u}) {
        Truth truth;
        cv::Mat filled = pages.Filled(seed, truth);
        std::vector<std::pair<int, int>> dotted;  // item, option
        int item = 0;
        for (size_t k = 0; k < d.blocks.size(); ++k)
            for (int i = 0; i < d.blocks[k].items; ++i, ++item)
                for (int o = 0; o < d.blocks[k].options; ++o) {
                    const std::vector<int>& fills = truth.fills[k][i];
                    if (std::any_of(fills.begin(), fills.end(), [](int f) { return f >= 0; }))
                        continue;
                    const cv::Rect r = AtDpi(BubbleMm(d.blocks[k], i, o), static_cast<int>(kDrawDpi));
                    const cv::Point centre(r.x + r.width / 2, r.y + r.height / 2);
                    cv::circle(filled, centre, std::max(2, r.height / 8), cv::Scalar::all(60), cv::FILLED,
                               cv::LINE_AA);
                    dotted.emplace_back(item, o);
                }
        ASSERT_TRUE(cv::imwrite(file, Scanned(filled, d, pages.scan)));
        const std::string label = "digits 1-bit seed " + std::to_string(seed);
        ASSERT_EQ(ReadOneSheet(ds, file), 0) << label;
        const CSheetResult& res = *ds.loadedSheets->sheetResult;
        for (const auto& [i, o] : dotted)
            EXPECT_LT(res.fillValues[i][o], params.objective_min_threshold)
                << label << " item " << i << " option " << o;
        dataset_releasing_sheets(&ds);
    }
}

// Digits printed alone fit by the pitch of their centres; a count that
// leaves one digit of every line out (or asks for one more) is refused, not
// fitted to a part of the grid.
TEST(SheetDesigns, DigitRowsOfAnotherCountAreRefused) {
    Design d = Designs()[0];
    d.blocks = {{30, 45, 6, 10, true, Bubble::Letter, 4.0, 4.0, 6.0, 5.0, true, false}};
    const cv::Mat blank = ToDpi(DrawBlank(d), d);
    Released ds;
    ds.templateCount = 1;
    ds.templates = NewDatasetTemplates(1);
    ds.templates[0].pageCount = 1;
    ds.templates[0].pages = NewDatasetPages(1);
    ds.templates[0].pages[0].image = blank;
    const cv::Rect area = AtDpi(BlockAreaMm(d.blocks[0]), d.dpi);
    for (const int options : {9, 11})
        EXPECT_NE(templet_item_labeling(&ds, 0, 0, 0, area.x, area.y, area.width, area.height, 1, 6, options), 0)
            << options << " options";
    EXPECT_EQ(templet_item_labeling(&ds, 0, 0, 0, area.x, area.y, area.width, area.height, 1, 6, 10), 0);
}

}  // namespace
