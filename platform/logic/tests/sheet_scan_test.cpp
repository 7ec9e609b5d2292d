// Reading what scanners and printers make of a sheet: halftoned 1-bit scans
// of shaded forms, thick outlines on 1-bit pages, pages printed scaled,
// pages scanned too coarsely, stray strokes and a form printed a pitch off.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "SheetGen.h"
#include "logic/KarveloLogic.h"

namespace {

constexpr int kDpi = 150;

// One template built from a layout, prepared, with a folder for sheets.
class Form {
public:
    Form(const sheetgen::PrintStyle& print, const std::string& name, int dpi = kDpi, int questions = 20,
         bool allAnchorKinds = true)
        : gen(dpi) {
        layout = sheetgen::StandardLayout(2, allAnchorKinds, questions, print);
        blanks = {gen.RenderBlank(layout[0]), gen.RenderBlank(layout[1])};
        gen.BuildDataset(&ds, {layout}, {blanks});
        dir = std::filesystem::temp_directory_path() /
              ("karvelo-scan-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(dir);
    }
    ~Form() {
        releasing_dataset(&ds);
        std::filesystem::remove_all(dir);
    }
    std::wstring Write(const cv::Mat& page, const std::string& name) {
        const std::string file = (dir / name).string();
        EXPECT_TRUE(sheetgen::WriteImage(file, page, 90));
        return std::wstring(file.begin(), file.end());
    }
    int Read(const std::vector<std::wstring>& pages) {
        std::vector<std::wstring> copy = pages;
        auto* paths = new std::wstring[copy.size()];
        std::copy(copy.begin(), copy.end(), paths);
        const int loaded = dataset_loading_sheets(&ds, static_cast<int>(copy.size()), paths);
        delete[] paths;
        if (loaded != 0)
            return -1;
        ds.loadedSheets->templateIndex = 0;
        return sheet_processing(&ds, 0, L"");
    }
    // Both pages filled at random and scanned as d says.
    std::vector<std::wstring> Sheet(std::mt19937& rng, const sheetgen::Degradation& d,
                                    sheetgen::SheetTruth& truth, const std::string& ext,
                                    const sheetgen::Generator* scanner = nullptr, double blankShare = 0.3) {
        std::vector<std::wstring> paths;
        truth.admission = "27182818";
        for (int p = 0; p < 2; ++p) {
            sheetgen::PageTruth pt;
            paths.push_back(Write(
                (scanner ? *scanner : gen).RenderFilled(layout[p], rng, d, pt, truth.admission, blankShare),
                "p" + std::to_string(p) + ext));
            truth.pages.push_back(pt);
        }
        return paths;
    }

    sheetgen::Generator gen;
    std::vector<sheetgen::PageLayout> layout;
    std::vector<cv::Mat> blanks;
    CTempletDataset ds;
    std::filesystem::path dir;
};

// No bubble read as marked that is not, and no mark read blank: marks may
// be doubtful (fill from 0.4), blanks never marked (below 0.5).
void ExpectNoSilentError(const CSheetResult& res, const sheetgen::SheetTruth& truth, const std::string& label) {
    const auto items = truth.AllItems();
    ASSERT_EQ(res.itemCount, static_cast<int>(items.size())) << label;
    int marks = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& it = items[i];
        if (it.regionKind != 0)
            continue;
        for (size_t o = 0; o < it.marked.size(); ++o) {
            const float f = res.fillValues[i][o];
            if (it.marked[o]) {
                ++marks;
                EXPECT_GE(f, 0.4f) << label << " item " << i << " option " << o << " style " << it.styles[o];
            } else {
                EXPECT_LT(f, 0.5f) << label << " item " << i << " option " << o << " style " << it.styles[o];
            }
        }
    }
    EXPECT_GT(marks, 10) << label;
}

// Thin outlines in grey with lighter grey labels: the print a page check
// has least of to go on.
sheetgen::PrintStyle ThinGreyPrint() {
    sheetgen::PrintStyle light;
    light.bubbles = sheetgen::kRoundedRectangle;
    light.lineMm = 0.15;
    light.grey = 115;
    light.labelGrey = 150;
    return light;
}

// Thick outlines with dark grey labels: at 100 dpi such small bubbles are
// nearly all print.
sheetgen::PrintStyle ThickPrint(sheetgen::BubbleStyle bubbles) {
    sheetgen::PrintStyle thick;
    thick.bubbles = bubbles;
    thick.lineMm = 0.4;
    thick.labelGrey = 110;
    return thick;
}

// Bubbles of a style with their outline's width and grey, labels a
// little lighter.
sheetgen::PrintStyle OutlinePrint(sheetgen::BubbleStyle bubbles, double lineMm, int grey) {
    sheetgen::PrintStyle print;
    print.bubbles = bubbles;
    print.lineMm = lineMm;
    print.grey = grey;
    print.labelGrey = grey == 25 ? 110 : 150;
    return print;
}

// The point at fx, fy of a bubble's cell.
cv::Point At(const cv::Rect& r, double fx, double fy) {
    return cv::Point(cvRound(r.x + fx * r.width), cvRound(r.y + fy * r.height));
}

// A pen cross over a bubble, corner to corner.
void DrawCross(cv::Mat& page, const cv::Rect& r, int stroke) {
    cv::line(page, At(r, 0.15, 0.12), At(r, 0.85, 0.88), cv::Scalar(40), stroke, cv::LINE_AA);
    cv::line(page, At(r, 0.85, 0.12), At(r, 0.15, 0.88), cv::Scalar(40), stroke, cv::LINE_AA);
}

// The index of page 2's first item in the sheet's results: page 1's items
// come first.
int FirstItemOfPage2(const Form& form) {
    int first = 0;
    for (const sheetgen::Block& b : form.layout[0].blocks)
        first += b.items;
    return first;
}

TEST(SheetScans, OneBitHalftonesOfShadedRowsAndThickOutlinesReadBlankWhereBlank) {
    struct Case {
        const char* name;
        int shading;
        double lineMm;
        int grey;
        int dither;    // 1 ordered, 2 error diffusion, 0 a threshold
        int bilevel;   // the threshold
        sheetgen::BubbleStyle bubbles = sheetgen::PrintStyle().bubbles;
        int dpi = kDpi;
        // Small circles mostly print (a thick outline round a letter): half
        // fills and ticks under the print show only on the little paper it
        // encloses; big stray dots, spread by descreening, reach the outline.
        double halfFills = 0, ticks = 0, strayDots = 0;
        int labelGrey = sheetgen::PrintStyle().labelGrey;
        double blankShare = 0.3;
        double lightMarks = 0;
        int sheets = 1;
        double erasures = 0;
        bool blanksSure = false;  // blank and erased bubbles read below doubt
        bool lightsSure = false;  // light fills read above doubt, all but one in eight at most
        // Stray dots read below doubt but for one in this many at most (0:
        // not asked).
        int dotsSureBut = 0;
        int blackLift = 0;
        bool cornersOnly = false;  // the page's only anchors are its corner squares
    };
    const Case cases[] = {
        {"ordered dither over light shading", 215, 0.15, 25, 1, 0},
        {"error diffusion over dark shading", 190, 0.15, 25, 2, 0},
        {"thick grey outlines, dark threshold", 0, 0.7, 115, 0, 189},
        {"thick circles, half fills", 0, 0.7, 25, 0, 170, sheetgen::kCircle, 200, 0.4, 0, 0},
        // A tick on a small circle printed all over round its letter shows
        // only where its long arm runs out past the outline.
        {"thick circles, ticks", 0, 0.7, 25, 0, 170, sheetgen::kCircle, 200, 0, 1.0, 0},
        // A bold letter alone keeps only small holes, a pixel from its
        // print: a half fill over it shows only as those holes closed.
        {"bold letters alone, half fills", 0, 0.7, 25, 0, 170, sheetgen::kLetters, 200, 0.6, 0, 0},
        {"error diffusion, thick circles, stray dots", 215, 0.7, 25, 2, 0, sheetgen::kCircle, 300, 0, 0, 0.4},
        // A stray dot over the letter may darken the clear paper round it
        // whole, as a fill does, while paper next to the outline stays clear.
        {"thick circles, stray dots", 0, 0.7, 25, 0, 170, sheetgen::kCircle, 200, 0, 0, 0.2,
         sheetgen::PrintStyle().labelGrey, 0.6},
        // Set to keep only dark print, the scan drops thin grey outlines and
        // light letters but for bits: its clean paper still tells the page.
        {"thin light print, light threshold", 0, 0.15, 115, 0, 150, sheetgen::kCircle, 200, 0, 0, 0, 150,
         0.5},
        // A light pencil mark on the shading's dots adds few dots of its own.
        {"error diffusion, thick grey circles, light marks", 215, 0.7, 115, 2, 0, sheetgen::kCircle, 200, 0,
         0, 0, 150, 0.3, 0.6, 8},
        // Descreening spreads a thick outline into the tint beside it, past
        // where the template's print reaches: no mark there.
        {"error diffusion, thick rectangles, blanks and erasures", 215, 0.7, 25, 2, 0, sheetgen::kRectangle,
         300, 0, 0, 0, sheetgen::PrintStyle().labelGrey, 0.5, 0, 2, 0.3, true},
        // Round a letter in a small circle a light fill, dithered and
        // descreened, reads too light over the little paper the outline
        // encloses, but darkens half of it and more on every side.
        {"error diffusion over dark shading, circles round their letters, light marks", 190, 0.2, 25, 2, 0,
         sheetgen::kCircle, 200, 0, 0, 0, sheetgen::PrintStyle().labelGrey, 0.3, 0.6, 6, 0, false, true},
        // A thick flat ellipse leaves a narrow band of paper round its
        // letter, which a stray dot fills across as a mark does: but it
        // leaves that band clean at both ends, and nothing past the outline.
        {"thick flat ellipses, stray dots", 0, 0.7, 25, 0, 170, sheetgen::kEllipse, 200, 0, 0, 0.3,
         sheetgen::PrintStyle().labelGrey, 0.3, 0, 3, 0, false, false, 10},
        // A scanner whose black is a dark grey dithers solid print to black
        // with lone light dots: the corner squares are still found.
        {.name = "error diffusion keeping the scanner's black",
         .shading = 0,
         .lineMm = 0.15,
         .grey = 25,
         .dither = 2,
         .bilevel = 0,
         .sheets = 2,
         .blackLift = 30,
         .cornersOnly = true},
        // Rubbed-out pencil on such a scan leaves a few percent of lone dots
        // spread over the bubble, from side to side as a cross's strokes
        // reach and off one line as a tick's, but nowhere as dense as a
        // stroke: no mark.
        {.name = "error diffusion keeping the scanner's black, erasures",
         .shading = 0,
         .lineMm = 0.15,
         .grey = 25,
         .dither = 2,
         .bilevel = 0,
         .dpi = 300,
         .blankShare = 0.6,
         .sheets = 2,
         .erasures = 0.6,
         .blackLift = 30,
         .cornersOnly = true},
    };
    for (const Case& c : cases) {
        sheetgen::PrintStyle print;
        print.shading = c.shading;
        print.lineMm = c.lineMm;
        print.grey = c.grey;
        print.bubbles = c.bubbles;
        print.labelGrey = c.labelGrey;
        Form form(print, std::to_string(&c - cases), c.dpi, 20, !c.cornersOnly);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0);
        std::mt19937 rng(41);
        sheetgen::Degradation d;
        d.shiftX = 1.5, d.shiftY = -2, d.rotation = 0.6, d.blur = 0.5;
        d.dither = c.dither;
        d.bilevel = c.bilevel;
        d.halfFills = c.halfFills, d.ticks = c.ticks, d.strayDots = c.strayDots;
        d.lightMarks = c.lightMarks;
        d.erasures = c.erasures;
        d.halftoneBlackLift = c.blackLift;
        int lights = 0, lightsInDoubt = 0, dots = 0, dotsInDoubt = 0;
        for (int sheet = 0; sheet < c.sheets; ++sheet) {
            const std::string label = std::string(c.name) + " sheet " + std::to_string(sheet);
            sheetgen::SheetTruth truth;
            const auto paths = form.Sheet(rng, d, truth, ".tif", nullptr, c.blankShare);
            ASSERT_EQ(form.Read(paths), 0) << label;
            ExpectNoSilentError(*form.ds.loadedSheets->sheetResult, truth, label);
            const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
            const auto items = truth.AllItems();
            for (size_t i = 0; (c.blanksSure || c.lightsSure || c.dotsSureBut > 0) && i < items.size(); ++i)
                for (size_t o = 0; items[i].regionKind == 0 && o < items[i].marked.size(); ++o) {
                    const sheetgen::MarkStyle style = items[i].styles[o];
                    if (c.lightsSure && style == sheetgen::kMarkLight) {
                        ++lights;
                        lightsInDoubt += res.fillValues[i][o] <= 0.6f;
                    }
                    if (c.dotsSureBut > 0 && style == sheetgen::kMarkDot) {
                        ++dots;
                        dotsInDoubt += res.fillValues[i][o] >= 0.45f;
                    }
                    if (!c.blanksSure)
                        continue;
                    if (style == sheetgen::kMarkNone || style == sheetgen::kMarkErased) {
                        EXPECT_LT(res.fillValues[i][o], 0.4f)
                            << label << " item " << i << " option " << o << " style " << style;
                    }
                }
        }
        if (c.lightsSure) {
            EXPECT_LE(lightsInDoubt * 8, lights) << c.name << ": " << lightsInDoubt << " of " << lights
                                                 << " light fills doubtful";
        }
        if (c.dotsSureBut > 0) {
            EXPECT_LE(dotsInDoubt * c.dotsSureBut, dots)
                << c.name << ": " << dotsInDoubt << " of " << dots << " stray dots doubtful";
        }
    }
}

// On a 1-bit scan a small bubble with a thick outline round its letter is
// mostly print: a pencil fill shows only on the little paper left inside,
// cut by the threshold or dithered to a share of black pixels, while the
// print weighs the bubble's whole reading down. Filled, it reads marked, not
// doubtful; in the same items a blank bubble reads blank, and one stray
// stroke through a bubble and out past it, which darkens much of that paper
// too, at most doubtful. A thick letter alone at 100 dpi leaves a few pixels
// of paper, which such a stroke darkens as a fill does: there a fill is at
// least doubtful, a blank and the stroke never marked. Error diffusion,
// descreened, blurs the stroke wider than the pen: still a stroke, also
// from a broad pen, whose dithered edge spreads further here and there. So
// too a light pencil fill of a thin circle over a dark tint diffused to
// dots, which adds few dots to the tint's all over the paper inside. A fill
// a little wider than a flat bubble shows past the outline only at its
// ends, in line as a stroke's: marked all the same, while a felt tip's
// stroke along such a bubble and out past both ends stays at most doubtful.
// A cross corner to corner shows past the outline in three corners of the
// bubble's box or four, which no one stroke reaches: marked.
TEST(SheetScans, PencilFillsOfBubblesMostlyPrintReadMarkedOnOneBitScans) {
    const struct {
        const char* name;
        sheetgen::BubbleStyle bubbles;
        int shading, dither, threshold, dpi;
        double lineMm = 0.7;
        bool fillsMarked = true;  // false: only no bubble read wrong
        int pencil = 45, pencilStep = 5;  // the fills' grey, item by item
        double penMm = 0.45;              // the stroke's
        double fillWide = 0.47, fillHigh = 0.47;  // the fills' half axes, of the bubble's cell
        bool lengthwise = false;  // a felt tip's stroke along each item's third option, out past both ends
        bool crossed = false;     // a cross corner to corner over each item's fourth option
    } cases[] = {
        {"thick circles, threshold", sheetgen::kCircle, 0, 0, 170, 200},
        {"thick ellipses, threshold", sheetgen::kEllipse, 0, 0, 160, 200},
        {"thick ellipses over light shading, ordered dither", sheetgen::kEllipse, 215, 1, 0, 200},
        // Fills a little wider than the bubble, which the threshold shows
        // spilling past the outline only at its ends, in line as a stroke.
        {"thick ellipses, threshold, fills spilling past both ends", sheetgen::kEllipse, 0, 0, 160, 200, 0.7, true,
         45, 5, 0.45, 0.52, 0.46, true},
        // A cross shows past the outline in the box's corners, where its
        // ends lie: marked however little of the paper inside it darkens.
        {"thick ellipses, threshold, crosses", sheetgen::kEllipse, 0, 0, 160, 200, 0.7, true, 45, 5, 0.45, 0.47,
         0.47, false, true},
        // A dither leaves light pixels through a fill over the paper the
        // outline encloses as specks, not the band beside it a dot leaves.
        {"thick circles, error diffusion", sheetgen::kCircle, 0, 2, 0, 200},
        {"circles over dark shading, error diffusion", sheetgen::kCircle, 190, 2, 0, 200, 0.4},
        {"circles over light shading, error diffusion at 300 dpi", sheetgen::kCircle, 215, 2, 0, 300, 0.4},
        {"circles over light shading, error diffusion at 300 dpi, broad pen", sheetgen::kCircle, 215, 2, 0, 300, 0.4,
         true, 45, 5, 0.8},
        {"thick letters alone at 100 dpi, threshold", sheetgen::kLetters, 0, 0, 170, 100, 0.4, false},
        // Light pencil dithered over a dark tint adds a few dots to the
        // tint's: descreened, it reads lighter than a stroke's darkness.
        {"light pencil in thin circles over dark shading, error diffusion", sheetgen::kCircle, 190, 2, 0, 200, 0.15,
         true, 120, 2},
    };
    for (const auto& c : cases) {
        sheetgen::PrintStyle print = OutlinePrint(c.bubbles, c.lineMm, 25);
        print.shading = c.shading;
        Form form(print, "pencil1bit-" + std::to_string(&c - cases), c.dpi);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0) << c.name;
        // Page 2, block 1: in each item one option filled in pencil, dark to
        // mid grey, a little off the middle as a hand fills it; the next one
        // crossed by a stroke running out past its outline both ways.
        const sheetgen::Block& block = form.layout[1].blocks[0];
        ASSERT_GE(block.options, 3);
        cv::Mat page = form.blanks[1].clone();
        const int stroke = std::max(2, cvRound(form.gen.px(c.penMm)));
        for (int i = 0; i < block.items; ++i) {
            const cv::Rect fill = form.gen.CellRect(block, i, i % block.options);
            cv::ellipse(page, At(fill, 0.5 + 0.02 * (i % 3 - 1), 0.5),
                        cv::Size(cvRound(c.fillWide * fill.width), cvRound(c.fillHigh * fill.height)), 0, 0, 360,
                        cv::Scalar(c.pencil + c.pencilStep * (i % 12)), cv::FILLED, cv::LINE_AA);
            const cv::Rect slash = form.gen.CellRect(block, i, (i + 1) % block.options);
            const bool rising = i % 2 == 0;
            cv::line(page, {slash.x - 3, rising ? slash.br().y + 2 : slash.y - 2},
                     {slash.br().x + 2, rising ? slash.y - 2 : slash.br().y + 2}, cv::Scalar(50), stroke,
                     cv::LINE_AA);
            const cv::Rect along = form.gen.CellRect(block, i, (i + 2) % block.options);
            if (c.lengthwise)
                cv::line(page, At(along, -0.2, 0.5), At(along, 1.2, 0.5), cv::Scalar(50),
                         std::max(2, cvRound(form.gen.px(0.7))), cv::LINE_AA);
            if (c.crossed && block.options >= 4) {
                const cv::Rect cross = form.gen.CellRect(block, i, (i + 3) % block.options);
                cv::line(page, At(cross, 0.05, 0.05), At(cross, 0.95, 0.95), cv::Scalar(50), stroke, cv::LINE_AA);
                cv::line(page, At(cross, 0.95, 0.05), At(cross, 0.05, 0.95), cv::Scalar(50), stroke, cv::LINE_AA);
            }
        }
        cv::min(page, form.blanks[1], page);  // marks only darken the print
        sheetgen::Degradation d;
        d.shiftX = 0.6, d.shiftY = -0.4, d.rotation = 0.3, d.blur = 0.5;
        d.dither = c.dither, d.bilevel = c.threshold;
        std::mt19937 rng(5);
        const auto paths =
            std::vector<std::wstring>{form.Write(form.gen.Degrade(form.blanks[0], rng, d), "p0.tif"),
                                      form.Write(form.gen.Degrade(page, rng, d), "p1.tif")};
        ASSERT_EQ(form.Read(paths), 0) << c.name;
        const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
        const int first = FirstItemOfPage2(form);
        for (int i = 0; i < block.items; ++i)
            for (int o = 0; o < block.options; ++o) {
                const float f = res.fillValues[first + i][o];
                if (o == i % block.options)
                    EXPECT_GT(f, c.fillsMarked ? 0.6f : 0.4f) << c.name << ": pencil fill, item " << i;
                else if (o == (i + 1) % block.options)
                    EXPECT_LE(f, 0.6f) << c.name << ": stroke through, item " << i;
                else if (c.lengthwise && o == (i + 2) % block.options)
                    EXPECT_LE(f, 0.6f) << c.name << ": stroke along, item " << i;
                else if (c.crossed && block.options >= 4 && o == (i + 3) % block.options)
                    EXPECT_GT(f, 0.6f) << c.name << ": cross, item " << i;
                else
                    EXPECT_LT(f, c.fillsMarked ? 0.4f : 0.5f)
                        << c.name << ": blank, item " << i << " option " << o;
            }
    }
}

// A slash through a blank bubble crosses it as a tick or a cross does. Where
// the print cuts the slash into stubs (a grey letter inside the bubble), or
// leaves only a thin ring of paper round a big letter (thick print), the
// stubs read as strokes both ways, or the slash covers most of the paper
// left: still at most doubtful, while the tick and the cross stay marked
// or doubtful. So too in a small circle on a coarse scan, where no paper
// lies away from the outline to tell strokes there, and for a thick pen in
// a small circle with a thick outline or round a bold letter, where the
// little paper away from the print cuts the stroke short, and at 100 dpi,
// where such a bubble is print all over and the slash shows only where it
// runs on past the outline. A slash that stops at the outline on one side
// (hidden in thick print there) and runs out past it on the other is a
// slash all the same, also in a small circle printed thick at 100 dpi,
// print all over save a few pixels that the slash may cover whole; but in
// a flat bubble or a letter printed thick there such a slash is not always
// told from a fill spilling out on that side. A fill spilling past
// the outline on two sides stays marked (at 100 dpi at least doubtful).
// Where a small circle round a letter is three pen strokes across or more
// (150 dpi and up), a cross and a half fill reach the paper just inside
// the outline on three sides and read marked for sure, though they darken
// little of the paper that the letter and a thick outline leave; so does a
// tick where its two arms show apart. On a 1-bit scan a slash's edge is
// ragged, and a letter's print a pixel off the template's here and there:
// a slash all the same.
TEST(SheetScans, OneStraightStrokeAcrossABlankBubbleIsAtMostDoubtful) {
    const struct {
        sheetgen::BubbleStyle bubbles;
        double lineMm;
        int grey, dpi;
        double penMm = 0.45;
        int sure = 0;  // 1: the cross and the half fill read marked, not doubtful; 2: the tick too
        bool oneSideShows = true;  // a slash out one side shows as one
        // A 1-bit scan (0: grey): by a threshold, or by error diffusion over
        // a tint behind every other row.
        int threshold = 0, shading = 0;
        // Slashes out one side over the first item of page 2's second block
        // as well, at this slope against the bubble's diagonal (0: none).
        double shallow = 0;
        bool spillDoubted = false;  // a fill spilling over reads at least doubtful, not sure
    } prints[] = {
        {sheetgen::PrintStyle().bubbles, sheetgen::PrintStyle().lineMm, sheetgen::PrintStyle().grey, kDpi},
        {sheetgen::kCircle, 0.15, 115, 200},
        {sheetgen::kCircle, 0.4, 25, 200},
        {sheetgen::kRectangle, 0.15, 115, 200},
        {sheetgen::kLetters, 0.15, 115, 200},
        {sheetgen::kCircle, 0.15, 25, kDpi, 0.45, 2},
        {sheetgen::kCircle, 0.4, 25, 200, 0.55, 2},
        {sheetgen::kLetters, 0.4, 25, 200, 0.55},
        {sheetgen::kCircle, 0.15, 25, 150, 0.55, 2},
        {sheetgen::kEllipse, 0.4, 25, 150, 0.55},
        {sheetgen::kLetters, 0.15, 25, 150, 0.7},
        {sheetgen::kCircle, 0.4, 25, 150, 0.45, 1},
        {sheetgen::kCircle, 0.4, 115, 150, 0.5, 1},
        {sheetgen::kLetters, 0.4, 25, 150},
        {sheetgen::kCircle, 0.4, 25, 100, 0.45},
        {sheetgen::kEllipse, 0.4, 25, 100, 0.45, 0, false},
        {sheetgen::kCircle, 0.15, 115, 100},
        {sheetgen::kCircle, 0.4, 115, 100},
        {sheetgen::kLetters, 0.4, 25, 100, 0.55, 0, false},
        {sheetgen::kLetters, 0.4, 115, 100, 0.55, 0, false},
        {sheetgen::kRectangle, 0.4, 25, 100, 0.7, 0, false},
        // Error diffusion, descreened, leaves a slash's edge ragged: in a
        // flat bubble printed thick, at a shallow slope, it may spread a
        // little wider than the widest band read as one stroke.
        {sheetgen::kRoundedRectangle, 0.4, 25, 300, 0.45, 0, true, 0, 215, 0.5},
        // On error-diffused shading a thin circle at 200 dpi, descreened,
        // is covered by a slash's blurred band but for a few pixels of paper
        // beside it. A fill spilling over a dark one may read in doubt there.
        {sheetgen::kCircle, 0.2, 115, 200, 0.45, 0, true, 0, 190},
        {sheetgen::kCircle, 0.3, 115, 200, 0.55, 0, true, 0, 215},
        {sheetgen::kCircle, 0.25, 115, 200, 0.7, 0, true, 0, 190},
        {sheetgen::kCircle, 0.2, 25, 200, 0.45, 0, true, 0, 215, 0, true},
        {sheetgen::kCircle, 0.3, 25, 200, 0.55, 0, true, 0, 190, 0, true},
        {sheetgen::kCircle, 0.25, 25, 200, 0.7, 0, true, 0, 215, 0, true},
        // A 1-bit threshold thickens the letter and the outline of a circle
        // round it, which weighs the whole inside's reading down: the tick,
        // the cross and the half fill still reach the paper just inside the
        // outline on three sides, and read marked.
        {sheetgen::kCircle, 0.15, 25, 200, 0.45, 2, true, 170},
        {sheetgen::kCircle, 0.4, 25, 200, 0.55, 2, true, 160},
        // A tick and a cross drawn short of a rounded box's outline on a
        // thresholded scan, which leaves the paper beside it clear.
        {sheetgen::kRoundedRectangle, 0.15, 115, 200, 0.45, 2, true, 170},
        {sheetgen::kRectangle, 0.15, 115, 200, 0.45, 2, true, 185},
    };
    for (const auto& p : prints) {
        sheetgen::PrintStyle print = OutlinePrint(p.bubbles, p.lineMm, p.grey);
        print.shading = p.shading;
        const bool oneBit = p.threshold > 0 || p.shading > 0;
        const std::string label = std::string(sheetgen::BubbleStyleName(p.bubbles)) + " line " +
                                  std::to_string(p.lineMm) + " grey " + std::to_string(p.grey) +
                                  " pen " + std::to_string(p.penMm) +
                                  " at " + std::to_string(p.dpi) + " dpi" + (oneBit ? " 1-bit" : "");
        Form form(print, "strokes-" + std::to_string(&p - prints), p.dpi);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0) << label;
        // Page 2, block 1: a slash through each blank bubble of its first
        // items, a tick and a cross in the last two.
        const sheetgen::Block& block = form.layout[1].blocks[0];
        cv::Mat page = form.blanks[1].clone();
        const int stroke = std::max(2, cvRound(form.gen.px(p.penMm)));
        for (int i = 0; i < 3; ++i)
            for (int o = 0; o < block.options; ++o) {
                const cv::Rect r = form.gen.CellRect(block, i, o);
                const bool rising = (i + o) % 2 == 0;
                cv::line(page, {r.x - 2, rising ? r.br().y + 1 : r.y - 1},
                         {r.br().x + 1, rising ? r.y - 1 : r.br().y + 1}, cv::Scalar(40), stroke, cv::LINE_AA);
            }
        const cv::Rect tick = form.gen.CellRect(block, 3, 1), cross = form.gen.CellRect(block, 4, 2);
        cv::polylines(page, std::vector<cv::Point>{At(tick, 0.15, 0.5), At(tick, 0.4, 0.88), At(tick, 0.9, 0.1)},
                      false, cv::Scalar(40), stroke, cv::LINE_AA);
        DrawCross(page, cross, stroke);
        // The lower half filled.
        const cv::Rect half = form.gen.CellRect(block, 4, 0);
        cv::ellipse(page, (half.tl() + half.br()) / 2, cv::Size(half.width * 12 / 25, half.height * 12 / 25), 0, 0,
                    180, cv::Scalar(60), cv::FILLED, cv::LINE_AA);
        // Page 1, block 1: slashes from the inner edge of the outline on one
        // side out past it on the other.
        const sheetgen::Block& first1 = form.layout[0].blocks[0];
        cv::Mat page1 = form.blanks[0].clone();
        auto slashOut = [&](cv::Mat& on, const sheetgen::Block& b, int i, int o, double slope) {
            const cv::Rect r = form.gen.CellRect(b, i, o);
            const cv::Point2d c(r.x + (r.width - 1) / 2.0, r.y + (r.height - 1) / 2.0);
            const double rising = (i + o) % 2 == 0 ? -1 : 1, back = o % 2 == 0 ? 1 : -1;
            cv::Point2d u(back * r.width, rising * slope * r.height);
            u /= cv::norm(u);
            const double edge = 1 / std::hypot(2 * u.x / r.width, 2 * u.y / r.height);
            const cv::Point2d from = c - (edge - form.gen.px(p.lineMm)) * u, to = c + (edge + 0.2 * r.height + 2) * u;
            cv::line(on, cv::Point(cvRound(from.x), cvRound(from.y)), cv::Point(cvRound(to.x), cvRound(to.y)),
                     cv::Scalar(40), stroke, cv::LINE_AA);
        };
        for (int i = 0; i < 3; ++i)
            for (int o = 0; o < first1.options; ++o)
                slashOut(page1, first1, i, o, 1.0);
        cv::min(page1, form.blanks[0], page1);
        const sheetgen::Block& second = form.layout[1].blocks[1];
        for (int o = 0; p.shallow > 0 && o < second.options; ++o)
            slashOut(page, second, 0, o, p.shallow);
        // A fill spilling past the outline on two opposite sides.
        const cv::Rect spill = form.gen.CellRect(block, 3, block.options - 1);
        cv::ellipse(page, (spill.tl() + spill.br()) / 2, cv::Size(spill.width * 6 / 10, spill.height * 45 / 100), 0, 0,
                    360, cv::Scalar(50), cv::FILLED, cv::LINE_AA);
        if (oneBit) {
            sheetgen::Degradation d;
            d.shiftX = 0.6, d.shiftY = -0.4, d.rotation = 0.3, d.blur = 0.5;
            d.bilevel = p.threshold, d.dither = p.threshold > 0 ? 0 : 2;
            std::mt19937 rng(5);
            page1 = form.gen.Degrade(page1, rng, d);
            page = form.gen.Degrade(page, rng, d);
        }
        const char* ext = oneBit ? ".tif" : ".jpg";
        const auto paths = std::vector<std::wstring>{form.Write(page1, std::string("s0") + ext),
                                                     form.Write(page, std::string("s1") + ext)};
        ASSERT_EQ(form.Read(paths), 0) << label;
        const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
        for (int i = 0; i < 3 && p.oneSideShows; ++i)
            for (int o = 0; o < first1.options; ++o)
                EXPECT_LT(res.fillValues[i][o], 0.5f) << label << ": slash out one side of item " << i << " option " << o;
        const int first = FirstItemOfPage2(form);
        for (int i = 0; i < 3; ++i)
            for (int o = 0; o < block.options; ++o)
                EXPECT_LT(res.fillValues[first + i][o], 0.5f) << label << ": slash over item " << i << " option " << o;
        for (int o = 0; p.shallow > 0 && o < second.options; ++o)
            EXPECT_LT(res.fillValues[first + block.items][o], 0.5f) << label << ": shallow slash out one side, option " << o;
        // Marked for sure: over the doubt band, which ends at 0.6.
        auto expectMark = [&](float fill, const char* mark, bool sure) {
            if (sure)
                EXPECT_GT(fill, 0.6f) << label << ": " << mark;
            else
                EXPECT_GE(fill, 0.4f) << label << ": " << mark;
        };
        expectMark(res.fillValues[first + 3][1], "tick", p.sure >= 2);
        expectMark(res.fillValues[first + 4][2], "cross", p.sure >= 1);
        expectMark(res.fillValues[first + 4][0], "half fill", p.sure >= 1);
        // At 100 dpi a small bubble is print all over: what spills past its
        // ends is all that shows of the fill, which may then be doubted.
        EXPECT_GE(res.fillValues[first + 3][block.options - 1], p.dpi >= 150 && !p.spillDoubted ? 0.5f : 0.4f)
            << label << ": fill spilling over";
    }
}

// Stray slashes as a 100 dpi scan showed them, over blank small bubbles
// with a thick outline round a letter: each file holds the scanned pixels
// round one bubble, registered to the form, two cells by two centred on it,
// pasted into a clean page at that bubble. Through the few pixels of paper
// a small circle keeps and on past its outline at one end, a slash reads at
// most doubtful; so too one along a flat rectangle, its ends under the
// outline, which touches the paper inside on both long sides. Over a
// circle printed light, which a mark shows over, a slash out at one end
// darkens the print only along its band: it is read as a stroke, held at
// the foot of doubt, not as a mark just short of sure. A half fill and a
// light mark in such a circle, which leaves a few pixels of paper inside to
// see a shape in, are no dot there: at least doubtful. A tick drawn within
// a rectangle printed light, two pens high, lines up nearly as one stroke
// does, but it darkens much of the paper inside, nothing past the box, and
// bends a little: it reads marked. Slashes over small bubbles of other
// print stay at most doubtful too: across a thin rectangle scanned a pixel
// or two off, its outline's edge showing beside the bubble; past a light
// rounded box, a neighbour's stroke below it; from the outline of a thin
// light ellipse out past it at one end, darkening as much of the bubble as
// a full mark reads but leaving the paper beside its band clear.
// So too half fills drawn over the outline, of which little shows inside:
// the fill goes on past the outline along the side it covers. A stray dot
// in a thick circle, a few pixels darker than the print round the letter's
// middle and most of the paper inside left clear, reads blank, however dark
// against the block's blank bubbles; so too one that covers most of the
// little paper round the letter, or of the letter's hole in a circle all
// print, leaving more of it clear than the scan's noise does. A light pencil fill round a bold letter
// alone, darkening all the paper the letter leaves and reaching over most
// of the bubble both ways, reads marked. A tick between brackets and a half
// fill of a flat lenticular bubble, each about one pen wide at 100 dpi,
// spread wider than a stroke within the bubble's box and run out past the
// outline nowhere: marked. A light fill over a thick light ellipse or circle
// darkens all of the little paper round the letter, and the inside past its
// middle about as evenly: marked, where a dot over that paper is not. A
// tick within a thick light circle or a thin ellipse, both mostly print,
// lies inside the bubble's box, reaches along as far as the bubble is wide
// and runs out past the outline nowhere: marked. A pencil fill over a bold
// letter alone, which leaves no paper clear of the letter's blurred edge,
// darkens the paper round the letter over most of the bubble's box: marked.
// A slash across a thick ellipse or circle that shows past the outline at
// one end only, its other end under the print, still darkens the print's
// blurred edge beyond the outline at that end, along its band and not
// beside it: at most doubtful. So too where that edge shows the hidden end
// only faintly, less than a pixel's noise but more than the noise of its
// places taken together, and the end that shows runs on along the band past
// the outline by over half a pen, where a fill only spills over. A slash
// across a thick ellipse or rounded box whose margin also holds the end of
// a neighbour's mark, apart from the outline and off the slash's band,
// is one stroke all the same: at most doubtful.
// A stray dot in a thick circle on a soft 150 dpi scan, blurred so far that
// the dot and the print's spread darken the little paper inside out to the
// outline, adds little more darkness to the page than its block's blank
// bubbles do, next to none of it off the bubble's middle, where a mark
// beside it in the same block adds far more: the dot is at most doubtful,
// the mark stays marked.
// A block is placed by the print its profiles see, which leave its
// bubbles out: a lone box, or two letters printed alone, leaves little
// print outside them, and a stray slash across the box, or a fill spilling
// past a letter, pulls the block a few pixels off, where the print's edge
// reads as a mark. So too the speckle of a soft 150 dpi scan over a block
// of thick rectangles. There the block stays where all its print shows: a
// slash across a thick lone box at 150 dpi reads at most doubtful, an
// erased letter beside a filled one at 200 dpi and a stray dot in a thick
// rectangle read under doubt, and the fill stays marked.
// A slash across a thick light ellipse at 150 dpi, out past the outline at
// one end and over it at the other, leaves the paper beside its band
// clear: the print's edge a pixel off darkens the paper along the outline
// on the side the band leaves open, which tells no mark.
// A light pencil fill in a thick dark circle on a sharp scan darkens all
// the paper round the letter out to the outline, while the print, already
// as dark as a full mark, reads no darker under it: marked. A stray dot in
// such a circle on a soft scan, its blur spread out to the outline, darkens
// that paper alike: its block's print edges, spread too, keep it from
// being read so (at most doubtful).
// A half fill, the lower half of a thick rectangle (over its outline) or of
// brackets, or the left half of a thin ellipse or of a letter printed alone,
// darkens one side of the bubble's inside all but wholly (inside a closed
// outline, the paper just inside it along that side too), leaves the
// opposite side clear and goes past the bubble's box on that side alone:
// marked, however much a flat one looks like a stroke's band.
// A tick in a thin circle round a letter and one in a thick rounded box, on
// a sharp scan: as wide as a pen's stroke the scan may spread, its arms
// line up as one stroke does, but the block's print edges show the scan
// spreading a stroke by a pixel only, where the arms stand apart: marked.
// The slashes above, pasted into pages as sharp, stay at most doubtful.
// A half fill over a thick light circle and its letter at 100 dpi crosses
// the band just inside the outline on one side only, as a dot off the
// middle might, but darkens the grey print under it over far more of the
// bubble than a dot covers: at least doubtful, never blank. Over a thick
// light ellipse, where it darkens that print over a fifth of the bubble or
// more, it is no dot: marked.
// An erasure in a thick ellipse all print at 100 dpi greys the bubble's
// inside evenly and faintly, a little more than its block's blank bubbles
// read, but nowhere reads clearly darker than the template: blank.
// A slash across a thick ellipse or circle, which its print hides inside,
// shows past the outline at both ends, mostly within a pixel of the print:
// held to the template's own level there, both ends show in line through
// the middle, and the slash reads at most doubtful.
// A stray dot in the bowl of the letter C in a thick dark circle, on a soft
// 100 dpi scan, greys all the paper the print leaves there as a light fill
// does and adds as much darkness, but none off the bubble's middle, and
// reads lighter there than a full mark: at most doubtful. Pencil marks in
// the same block stay marked.
// A tick in a thick light circle round its letter leaves next to nothing
// of itself on the few pixels of paper there, but shows over the grey
// print under it: two arms meeting at an angle well off the line between
// their ends, the long one running out past the outline: marked.
// A pen fill of a thick dark circle at 100 dpi darkens all the little paper
// inside and spills a pixel or so past the outline at both ends of any
// band through it: a fill, not a stroke (marked). A blank thick grey circle
// round its letter, on a clean scan, leaves a few pixels of paper in the
// letter's holes; the print's blurred edge there reads nearly as dark as a
// stroke, and the scan's noise tips one over, no darker than the template
// by more than that noise: blank.
// A pencil fill drawn round over a bold letter printed alone darkens the
// paper either side of the letter and in its holes, over half of that
// paper in the ellipse the bubble's box holds (the box's corners, much of
// the paper round such a letter, stay clear of it): marked. So too a light
// fill over a bold grey letter; and a tick over one, whose two arms show
// over the grey print meeting at a bend well off the line between their
// ends, running out past the bubble nowhere.
// A tick in a flat bubble printed light (a thin ellipse, a thick rounded
// box), its long arm running on past the outline into the box's
// corner: the paper inside lies all next to the print, too thin to show
// the arms apart, but seen whole over the print and round it the two arms
// meet at an angle well off the line between their ends: marked.
// A light pencil fill in a thick dark circle at 100 dpi darkens
// all the paper inside the outline at one level, where the print leaves
// no more than a dot's worth: on a sharp scan a dot there shows its dark
// core and its blurred edge apart. Marked. So too where the outline is so
// thick that no band of paper is left inside it, only the paper the print
// encloses round the letter; and a light fill in a thick grey circle, whose
// block, sharply scanned, steps to the grey of its print as the template
// does (never to black).
// A half fill of a thick rounded box at 100 dpi, mostly print, darkens the
// band of paper just inside the outline along one whole side and leaves the
// opposite side clear: marked.
// A stray dot over the hole of the letter in a thick dark ellipse, on a
// blurred scan, darkens that piece of the paper inside far more than the
// pieces either side of the letter, which only the blur greys: no fill
// (at most doubtful), however much of that paper reads darker.
// A slash through a thin lenticular bubble, its ends under the print, with
// the end of a neighbour's diagonal reaching into the box's corner from
// beyond it: that piece lies mostly outside the box, no part of a mark
// drawn within it, and what is left is one straight stroke: at most
// doubtful.
// A tick drawn with a fine pen in a thin ellipse or a thick rounded box on
// a sharp scan: its bend lies off the line between its ends by more than
// its own width, though by less than the widest pen's blurred stroke, and
// one end lies inside the box: marked.
// A half fill over the left of a bold digit or letter printed alone at 100
// dpi shows only on the few places of paper it leaves: along the glyph's
// left edge and in its holes, as dark as the mark, farther apart than a
// dot reaches: never blank (at least doubtful). The same glyphs left blank
// beside it read blank.
// A slash held inside a thin rectangle on a blurred 100 dpi scan, whose
// blurred end turns off the line between its ends by less than a pen, the
// short piece past that turn under a pen long: one straight stroke, at
// most doubtful.
// A tick in a small circle printed thick, on a blurred 100 dpi scan: the
// paper inside, some three pixels across, reads only a third of a full
// mark, and the arm running on past the outline reads too faint for a
// stroke; but it darkens the paper round the bubble next to the print, as
// no blank bubble's blurred edge does: never blank (at least doubtful).
// A file the size of its block holds the whole block, whose own paper sets
// how dark each pixel reads.
TEST(SheetScans, ScannedMarksOverSmallThickBubblesAt100DpiReadAsTheyShould) {
    const struct {
        const char* file;
        sheetgen::BubbleStyle bubbles;
        double lineMm;
        int grey, page, block, item, option;
        float most = 0.6f, least = 0.0f;
        int ink = 0;  // the scan's solid print, where its page set it apart
        int dpi = 100;
    } scans[] = {
        {"stroke-thick-circle-100dpi-1.png", sheetgen::kCircle, 0.4, 25, 1, 11, 0, 3},
        {"stroke-thick-circle-100dpi-2.png", sheetgen::kCircle, 0.4, 25, 1, 10, 3, 4},
        {"stroke-thick-rectangle-100dpi.png", sheetgen::kRectangle, 0.4, 25, 1, 10, 1, 2},
        {"stroke-light-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 115, 1, 5, 0, 2, 0.45f},
        {"half-fill-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 1, 8, 3, 3, 1.0f, 0.4f},
        {"light-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 1, 3, 3, 3, 1.0f, 0.4f},
        {"tick-grey-rectangle-100dpi.png", sheetgen::kRectangle, 0.4, 115, 1, 5, 0, 3, 1.0f, 0.6f},
        {"stroke-thin-rectangle-100dpi-1.png", sheetgen::kRectangle, 0.15, 25, 0, 17, 4, 0},
        {"stroke-thin-rectangle-100dpi-2.png", sheetgen::kRectangle, 0.15, 25, 0, 11, 2, 1},
        {"stroke-thin-light-ellipse-100dpi.png", sheetgen::kEllipse, 0.15, 115, 0, 9, 3, 2},
        {"stroke-light-thick-rounded-100dpi.png", sheetgen::kRoundedRectangle, 0.4, 115, 0, 0, 4, 4},
        {"half-fill-thick-circle-100dpi-3.png", sheetgen::kCircle, 0.4, 25, 1, 11, 1, 2, 1.0f, 0.4f},
        {"half-fill-light-thick-rounded-100dpi.png", sheetgen::kRoundedRectangle, 0.4, 115, 0, 10, 2, 2, 1.0f, 0.4f},
        {"stray-dot-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 11, 0, 0, 0.39f},
        {"stray-dot-hole-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 7, 2, 3, 0.39f},
        {"stray-dot-all-print-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 12, 0, 1, 0.39f},
        {"light-fill-thick-letters-100dpi.png", sheetgen::kLetters, 0.4, 25, 1, 11, 0, 2, 1.0f, 0.61f},
        {"half-fill-grey-letter-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 1, 1, 4, 2, 1.0f, 0.4f},
        {"light-all-print-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 0, 0, 4, 1.0f, 0.4f, 21},
        {"tick-bold-letter-100dpi.png", sheetgen::kLetters, 0.4, 25, 1, 3, 0, 1, 1.0f, 0.4f, 22},
        {"tick-all-print-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 14, 1, 1, 1.0f, 0.4f, 24},
        {"tick-light-thick-brackets-100dpi.png", sheetgen::kBrackets, 0.4, 115, 1, 4, 4, 2, 1.0f, 0.6f},
        {"half-fill-thick-lenticular-100dpi.png", sheetgen::kLenticular, 0.4, 25, 1, 2, 1, 4, 1.0f, 0.6f},
        {"light-fill-light-thick-ellipse-100dpi.png", sheetgen::kEllipse, 0.4, 115, 0, 3, 0, 0, 1.0f, 0.6f},
        {"light-fill-light-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 115, 1, 8, 0, 1, 1.0f, 0.6f},
        {"tick-light-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 115, 0, 8, 1, 2, 1.0f, 0.6f},
        {"tick-thin-ellipse-100dpi.png", sheetgen::kEllipse, 0.15, 25, 0, 8, 4, 1, 1.0f, 0.6f},
        {"pencil-fill-thick-letters-100dpi.png", sheetgen::kLetters, 0.4, 25, 1, 6, 3, 1, 1.0f, 0.6f},
        {"stroke-hidden-end-thick-ellipse-100dpi-1.png", sheetgen::kEllipse, 0.4, 25, 1, 6, 2, 2},
        {"stroke-hidden-end-thick-ellipse-100dpi-2.png", sheetgen::kEllipse, 0.4, 25, 0, 17, 1, 1},
        {"stroke-hidden-end-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 14, 0, 2},
        {"stroke-faint-hidden-end-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 18, 0, 2},
        {"stroke-faint-hidden-end-thick-ellipse-100dpi-1.png", sheetgen::kEllipse, 0.4, 25, 1, 8, 0, 3},
        {"stroke-faint-hidden-end-thick-ellipse-100dpi-2.png", sheetgen::kEllipse, 0.4, 25, 1, 8, 4, 2},
        {"stroke-neighbour-mark-thick-ellipse-100dpi.png", sheetgen::kEllipse, 0.4, 25, 0, 0, 6, 1, 0.45f},
        {"stroke-neighbour-mark-thick-rounded-100dpi.png", sheetgen::kRoundedRectangle, 0.4, 25, 0, 0, 4, 2, 0.45f},
        {"stray-dot-blurred-thick-circle-150dpi-1.png", sheetgen::kCircle, 0.4, 25, 0, 12, 1, 1, 0.6f, 0.0f, 20, 150},
        {"stray-dot-blurred-thick-circle-150dpi-2.png", sheetgen::kCircle, 0.4, 25, 1, 10, 4, 3, 0.6f, 0.0f, 0, 150},
        {"stray-dot-blurred-thick-circle-150dpi-3.png", sheetgen::kCircle, 0.4, 25, 1, 11, 3, 2, 0.6f, 0.0f, 40, 150},
        {"stray-dot-blurred-thick-circle-150dpi-3.png", sheetgen::kCircle, 0.4, 25, 1, 11, 3, 1, 1.0f, 0.6f, 40, 150},
        {"stroke-lone-box-thick-lenticular-150dpi.png", sheetgen::kLenticular, 0.4, 25, 0, 2, 0, 0, 0.45f, 0.0f, 0, 150},
        {"erased-letter-beside-fill-200dpi.png", sheetgen::kLetters, 0.4, 115, 0, 1, 0, 0, 0.4f, 0.0f, 0, 200},
        {"erased-letter-beside-fill-200dpi.png", sheetgen::kLetters, 0.4, 115, 0, 1, 0, 1, 1.0f, 0.6f, 0, 200},
        {"stray-dot-thick-rectangle-150dpi.png", sheetgen::kRectangle, 0.4, 25, 1, 10, 2, 2, 0.4f, 0.0f, 0, 150},
        {"stroke-light-thick-ellipse-150dpi.png", sheetgen::kEllipse, 0.4, 115, 0, 0, 0, 7, 0.45f, 0.0f, 0, 150},
        {"light-fill-sharp-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 1, 5, 2, 0, 1.0f, 0.61f},
        {"stray-dot-soft-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 14, 2, 3, 0.6f},
        {"light-fill-light-thick-rounded-100dpi.png", sheetgen::kRoundedRectangle, 0.4, 115, 0, 15, 1, 3, 1.0f, 0.6f},
        {"light-fill-thin-circle-100dpi.png", sheetgen::kCircle, 0.15, 25, 0, 0, 6, 6, 1.0f, 0.6f},
        {"half-fill-over-outline-thick-rectangle-100dpi.png", sheetgen::kRectangle, 0.4, 25, 1, 9, 4, 2, 1.0f, 0.6f},
        {"half-fill-thin-ellipse-100dpi.png", sheetgen::kEllipse, 0.15, 25, 0, 0, 3, 1, 1.0f, 0.6f},
        {"half-fill-brackets-100dpi.png", sheetgen::kBrackets, 0.15, 25, 1, 5, 1, 4, 1.0f, 0.6f},
        {"half-fill-letter-alone-100dpi.png", sheetgen::kLetters, 0.15, 25, 1, 5, 4, 0, 1.0f, 0.6f},
        {"tick-sharp-thin-circle-100dpi.png", sheetgen::kCircle, 0.15, 25, 0, 18, 0, 0, 1.0f, 0.6f},
        {"tick-sharp-thick-rounded-100dpi.png", sheetgen::kRoundedRectangle, 0.4, 25, 0, 10, 4, 0, 1.0f, 0.6f},
        {"half-fill-light-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 115, 1, 1, 3, 4, 1.0f, 0.4f},
        {"stroke-ends-by-outline-thick-ellipse-100dpi-1.png", sheetgen::kEllipse, 0.4, 25, 0, 0, 5, 5, 0.45f},
        {"stroke-ends-by-outline-thick-ellipse-100dpi-2.png", sheetgen::kEllipse, 0.4, 25, 1, 1, 3, 1, 0.45f},
        {"stroke-ends-by-outline-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 0, 5, 4, 0.45f},
        {"stray-dot-letter-bowl-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 16, 2, 2, 0.45f, 0.0f, 21},
        {"stray-dot-letter-bowl-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 16, 2, 3, 1.0f, 0.6f, 21},
        {"stray-dot-letter-bowl-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 16, 3, 0, 1.0f, 0.6f, 21},
        {"tick-over-grey-print-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 115, 0, 0, 6, 2, 1.0f, 0.6f},
        {"half-fill-light-thick-ellipse-100dpi.png", sheetgen::kEllipse, 0.4, 115, 0, 13, 3, 2, 1.0f, 0.6f},
        {"erased-thick-ellipse-100dpi.png", sheetgen::kEllipse, 0.4, 25, 0, 0, 0, 5, 0.39f},
        {"pen-fill-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 0, 3, 0, 1.0f, 0.6f},
        {"blank-grey-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 115, 0, 0, 6, 3, 0.39f},
        {"pencil-fill-bold-letter-100dpi.png", sheetgen::kLetters, 0.4, 25, 0, 11, 2, 1, 1.0f, 0.6f},
        {"light-fill-grey-bold-letter-100dpi.png", sheetgen::kLetters, 0.4, 115, 1, 2, 2, 1, 1.0f, 0.6f},
        {"tick-grey-bold-letter-100dpi.png", sheetgen::kLetters, 0.4, 115, 1, 2, 0, 2, 1.0f, 0.6f},
        {"tick-corner-arm-light-thin-ellipse-100dpi.png", sheetgen::kEllipse, 0.15, 115, 0, 15, 1, 2, 1.0f, 0.6f},
        {"tick-corner-arm-light-thick-rounded-100dpi.png", sheetgen::kRoundedRectangle, 0.4, 115, 0, 0, 4, 1, 1.0f, 0.6f},
        {"light-fill-even-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 1, 8, 4, 0, 1.0f, 0.6f},
        {"stray-dot-pieces-thick-ellipse-100dpi.png", sheetgen::kEllipse, 0.4, 25, 0, 0, 3, 0},
        {"stroke-neighbour-diagonal-thin-lenticular-100dpi.png", sheetgen::kLenticular, 0.15, 25, 0, 17, 2, 2},
        {"tick-fine-pen-thin-ellipse-100dpi.png", sheetgen::kEllipse, 0.15, 25, 0, 0, 3, 3, 1.0f, 0.6f},
        {"tick-fine-pen-thick-rounded-100dpi.png", sheetgen::kRoundedRectangle, 0.4, 25, 1, 1, 3, 1, 1.0f, 0.6f},
        {"half-fill-bold-letter-alone-100dpi-1.png", sheetgen::kLetters, 0.4, 25, 0, 0, 5, 5, 1.0f, 0.4f},
        {"half-fill-bold-letter-alone-100dpi-1.png", sheetgen::kLetters, 0.4, 25, 0, 0, 4, 5, 0.39f},
        {"half-fill-bold-letter-alone-100dpi-2.png", sheetgen::kLetters, 0.4, 25, 0, 10, 3, 1, 1.0f, 0.4f},
        {"half-fill-bold-letter-alone-100dpi-2.png", sheetgen::kLetters, 0.4, 25, 0, 10, 1, 1, 0.39f},
        {"pencil-fill-enclosed-thick-circle-100dpi.png", sheetgen::kCircle, 0.4, 25, 0, 12, 1, 3, 1.0f, 0.6f},
        {"light-fill-grey-thick-circle-sharp-100dpi.png", sheetgen::kCircle, 0.4, 115, 0, 18, 2, 0, 1.0f, 0.6f},
        {"half-fill-thick-rounded-100dpi.png", sheetgen::kRoundedRectangle, 0.4, 25, 0, 14, 1, 1, 1.0f, 0.6f},
        {"stroke-short-bend-thin-rectangle-100dpi.png", sheetgen::kRectangle, 0.15, 25, 0, 0, 4, 9},
        {"tick-blurred-small-thick-circle-100dpi-1.png", sheetgen::kCircle, 0.4, 25, 1, 9, 4, 2, 1.0f, 0.4f},
        {"tick-blurred-small-thick-circle-100dpi-2.png", sheetgen::kCircle, 0.4, 25, 0, 11, 1, 2, 1.0f, 0.4f},
    };
    for (const auto& s : scans) {
        Form form(OutlinePrint(s.bubbles, s.lineMm, s.grey), "scanned-slashes", s.dpi, 60);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0) << s.file;
        const cv::Mat scanned = cv::imread(std::string(KARVELO_TEST_DIR) + "/data/" + s.file, cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(scanned.empty()) << s.file;
        const cv::Rect r = form.gen.CellRect(form.layout[s.page].blocks[s.block], s.item, s.option);
        const CDatasetRegion& block = form.ds.templates[0].pages[s.page].regions[s.block];
        const cv::Rect region(block.x, block.y, block.width, block.height);
        const cv::Rect around = scanned.size() == region.size()
                                    ? region
                                    : cv::Rect(r.x - r.width / 2, r.y - r.height / 2, 2 * r.width, 2 * r.height);
        ASSERT_EQ(scanned.size(), around.size()) << s.file;
        std::vector<cv::Mat> pages = {form.blanks[0].clone(), form.blanks[1].clone()};
        // Where the bubble is all print, how dark the page's solid print
        // (the anchors) reads sets its level: the scan's, as it was.
        if (s.ink > 0)
            for (cv::Mat& page : pages) {
                double darkest = 0;
                cv::minMaxLoc(page, &darkest);
                page.setTo(s.ink, page <= darkest);
            }
        scanned.copyTo(pages[s.page](around));
        const auto paths = std::vector<std::wstring>{form.Write(pages[0], "p0.png"), form.Write(pages[1], "p1.png")};
        ASSERT_EQ(form.Read(paths), 0) << s.file;
        int item = s.item;
        for (int p = 0; p <= s.page; ++p)
            for (int b = 0; b < (p < s.page ? static_cast<int>(form.layout[p].blocks.size()) : s.block); ++b)
                item += form.layout[p].blocks[b].items;
        const float fill = form.ds.loadedSheets->sheetResult->fillValues[item][s.option];
        EXPECT_LE(fill, s.most) << s.file;
        EXPECT_GE(fill, s.least) << s.file;
    }
}

// A dot in a blank bubble is no answer: off the middle it still leaves the
// paper just inside the outline clear but for one side, and reads blank,
// not doubtful, in any style; a half fill and a cross stay marked or
// doubtful. A small circle with a thick outline round a grey letter, at 100
// dpi, is print all over but for the letter's middle, which a dot covers
// as a fill does: there a dot reads at most doubtful. So too at 150 dpi
// on a blurred scan, which darkens the paper between outline and letter
// all round (doubt reaching to 0.6). With the usual print a circle at 100
// dpi is mostly print as well, but leaves the dot some paper in its middle:
// there it shows whole, a small patch darker than the print, and reads blank.
// Blurred more, it covers that paper as a light fill does but reads far
// lighter over the whole inside: never marked. On a thresholded 1-bit scan
// a circle printed thick round a letter leaves paper inside no wider than a
// pen's stroke, which a dot covers out to three sides: never marked either.
TEST(SheetScans, DotsInBlankBubblesReadBlank) {
    const struct {
        sheetgen::BubbleStyle bubbles;
        int shading, dpi;
        double lineMm = 0;       // the print style's own when 0
        float dotBelow = 0.4f;  // what a dot reads under
        double blur = 0.8;      // the scan's, in pixels
        int threshold = 0;      // a 1-bit scan's (0: grey)
    } prints[] = {
        {sheetgen::kCircle, 0, 200},
        {sheetgen::kCircle, 200, 200},
        {sheetgen::kCircle, 0, 150},
        {sheetgen::kEllipse, 200, 200},
        // A dot over half a letter printed alone may be a small blot over
        // it: held at most doubtful there.
        {sheetgen::kLetters, 0, 200, 0, 0.46f},
        {sheetgen::kLenticular, 0, 200},
        {sheetgen::kCircle, 0, 100, 0, 0.4f, 0.4},
        {sheetgen::kCircle, 0, 100, 0.4, 0.5f},
        {sheetgen::kCircle, 0, 150, 0.4, 0.6f, 1.2},
        {sheetgen::kCircle, 0, 100, 0, 0.5f, 1.2},
        {sheetgen::kCircle, 0, 200, 0.7, 0.5f, 0.8, 170},
    };
    for (const auto& p : prints) {
        sheetgen::PrintStyle print = p.lineMm > 0 ? ThickPrint(p.bubbles) : sheetgen::PrintStyle();
        if (p.lineMm > 0)
            print.lineMm = p.lineMm;
        print.bubbles = p.bubbles;
        print.shading = p.shading;
        const std::string label = std::string(sheetgen::BubbleStyleName(p.bubbles)) + " shading " +
                                  std::to_string(p.shading) + " at " + std::to_string(p.dpi) + " dpi blur " +
                                  std::to_string(p.blur) + " 1-bit " + std::to_string(p.threshold);
        Form form(print, "dots-" + std::to_string(&p - prints), p.dpi);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0) << label;
        // Page 2, block 1: a dot in every bubble of its first three items,
        // off the middle one way or another, a half fill and a cross in the
        // next two; the scan blurs it a little.
        const sheetgen::Block& block = form.layout[1].blocks[0];
        cv::Mat page = form.blanks[1].clone();
        for (int i = 0; i < 3; ++i)
            for (int o = 0; o < block.options; ++o) {
                const cv::Rect r = form.gen.CellRect(block, i, o);
                const int off = cvRound(r.width * 0.07) * ((i + o) % 3 - 1);
                const cv::Point centre = (r.tl() + r.br()) / 2 + cv::Point(off, 0);
                cv::circle(page, centre, cvRound(r.height * 0.13), cv::Scalar(60), cv::FILLED, cv::LINE_AA);
            }
        const cv::Rect half = form.gen.CellRect(block, 3, 1), cross = form.gen.CellRect(block, 4, 2);
        const int stroke = std::max(2, cvRound(form.gen.px(0.45)));
        cv::ellipse(page, (half.tl() + half.br()) / 2, cv::Size(half.width * 12 / 25, half.height * 12 / 25), 0, 90,
                    270, cv::Scalar(60), cv::FILLED, cv::LINE_AA);
        DrawCross(page, cross, stroke);
        cv::GaussianBlur(page, page, cv::Size(), p.blur);
        cv::Mat blank0 = form.blanks[0];
        if (p.threshold > 0) {
            sheetgen::Degradation d;
            d.bilevel = p.threshold;
            std::mt19937 rng(3);
            blank0 = form.gen.Degrade(blank0, rng, d);
            page = form.gen.Degrade(page, rng, d);
        }
        const char* ext = p.threshold > 0 ? ".tif" : ".jpg";
        const auto paths = std::vector<std::wstring>{form.Write(blank0, std::string("d0") + ext),
                                                     form.Write(page, std::string("d1") + ext)};
        ASSERT_EQ(form.Read(paths), 0) << label;
        const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
        const int first = FirstItemOfPage2(form);
        for (int i = 0; i < 3; ++i)
            for (int o = 0; o < block.options; ++o)
                EXPECT_LT(res.fillValues[first + i][o], p.dotBelow) << label << ": dot in item " << i << " option " << o;
        EXPECT_GE(res.fillValues[first + 3][1], 0.4f) << label << ": half fill";
        EXPECT_GE(res.fillValues[first + 4][2], 0.4f) << label << ": cross";
    }
}

// Bubbles cropped from thresholded 1-bit scans at 200 dpi, each as the
// page's registration left it, put on the blank form thresholded alike. A
// letter printed alone a few pixels off its place shows a band of paper
// beside it black, bent as the letter is: read where the scan shows the
// letter, a rubbed-out mark there is no tick's arms, and reads at most
// doubtful.
// A dot big enough to cover the little paper a thick circle leaves round
// its letter, which leaves paper clear along the outline, is no fill: at
// most doubtful too; so is one that covers the paper a small circle with no
// band inside encloses, and one that fills a bold letter's hole (a fill
// goes on over the paper round the letter).
// A half fill or a tick in a thick circle blackens the band just inside
// the outline along one side, where the same letter's blank bubbles show it
// white; a half fill of a bold letter alone shows in its narrow gaps and on
// the paper past its edge: at least doubtful, never blank.
// Blocks cropped whole from error-diffused 1-bit scans at 300 dpi of forms
// shaded behind every other row, put on the blank form scanned alike: a
// thick grey outline and letter on the shading show black, and descreened
// darken the paper just inside the outline all round as a mark would: a
// stray slash across such a bubble is at most doubtful.
TEST(SheetScans, OneBitMarksAndDotsOverBoldPrintReadAsTheyShould) {
    const struct {
        const char* file;
        sheetgen::BubbleStyle bubbles;
        double lineMm;
        int grey, page, block, item, option;
        bool marked = false;
        int dpi = 200;
        int shading = 0;  // error diffusion over this tint where set; else a threshold
    } scans[] = {
        {"erased-letter-off-place-1bit-200dpi.png", sheetgen::kLetters, 0.4, 25, 0, 1, 0, 0},
        {"dot-thick-circle-1bit-200dpi.png", sheetgen::kCircle, 0.7, 25, 0, 17, 3, 3},
        {"big-dot-thick-circle-1bit-200dpi.png", sheetgen::kCircle, 0.7, 25, 0, 11, 1, 1},
        {"dot-small-circle-1bit-200dpi.png", sheetgen::kCircle, 0.7, 25, 0, 0, 6, 9},
        {"dot-letter-hole-1bit-200dpi.png", sheetgen::kLetters, 0.7, 25, 0, 17, 2, 3},
        {"half-fill-thick-circle-1bit-200dpi.png", sheetgen::kCircle, 0.7, 25, 1, 11, 1, 0, true},
        {"tick-grey-thick-circle-1bit-200dpi.png", sheetgen::kCircle, 0.7, 115, 1, 7, 2, 1, true},
        {"half-fill-bold-letter-1bit-200dpi.png", sheetgen::kLetters, 0.7, 25, 1, 9, 2, 4, true},
        {"stroke-grey-thick-ellipse-diffused-300dpi.png", sheetgen::kEllipse, 0.4, 115, 1, 1, 3, 0, false,
         300, 215},
    };
    for (const auto& s : scans) {
        sheetgen::PrintStyle print = OutlinePrint(s.bubbles, s.lineMm, s.grey);
        print.shading = s.shading;
        Form form(print, "one-bit-crops", s.dpi, 60);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0) << s.file;
        cv::Mat scanned = cv::imread(std::string(KARVELO_TEST_DIR) + "/data/" + s.file, cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(scanned.empty()) << s.file;
        // The crop was taken from the registered page: 1-bit again, as the
        // scanner gave it.
        cv::threshold(scanned, scanned, 128, 255, cv::THRESH_BINARY);
        const cv::Rect r = form.gen.CellRect(form.layout[s.page].blocks[s.block], s.item, s.option);
        // A crop the size of its block holds the whole block.
        const CDatasetRegion& block = form.ds.templates[0].pages[s.page].regions[s.block];
        const cv::Rect region(block.x, block.y, block.width, block.height);
        const cv::Rect around =
            scanned.size() == region.size()
                ? region
                : cv::Rect(r.x - r.width / 2, r.y - r.height / 2, 2 * r.width, 2 * r.height);
        ASSERT_EQ(scanned.size(), around.size()) << s.file;
        sheetgen::Degradation d;
        if (s.shading > 0)
            d.dither = 2;
        else
            d.bilevel = 170;
        std::mt19937 rng(7);
        std::vector<cv::Mat> pages = {form.gen.Degrade(form.blanks[0], rng, d),
                                      form.gen.Degrade(form.blanks[1], rng, d)};
        scanned.copyTo(pages[s.page](around));
        const auto paths =
            std::vector<std::wstring>{form.Write(pages[0], "p0.tif"), form.Write(pages[1], "p1.tif")};
        ASSERT_EQ(form.Read(paths), 0) << s.file;
        int item = s.item;
        for (int p = 0; p <= s.page; ++p)
            for (int b = 0; b < (p < s.page ? static_cast<int>(form.layout[p].blocks.size()) : s.block); ++b)
                item += form.layout[p].blocks[b].items;
        const float fill = form.ds.loadedSheets->sheetResult->fillValues[item][s.option];
        if (s.marked)
            EXPECT_GE(fill, 0.4f) << s.file;
        else
            EXPECT_LT(fill, 0.5f) << s.file;
    }
}

TEST(SheetScans, PagesPrintedScaledReadAndPagesScannedTooCoarselyHaveTheirOwnCode) {
    Form form(sheetgen::PrintStyle(), "scale");
    ASSERT_EQ(templet_processing(&form.ds, 0), 0);
    std::mt19937 rng(5);
    for (double scale : {0.86, 0.93}) {
        sheetgen::Degradation d;
        d.scale = scale;
        d.shiftX = 1.0;
        d.rotation = -0.5;
        sheetgen::SheetTruth truth;
        const auto paths = form.Sheet(rng, d, truth, ".jpg");
        ASSERT_EQ(form.Read(paths), 0) << "printed at " << scale;
        ExpectNoSilentError(*form.ds.loadedSheets->sheetResult, truth, "printed at " + std::to_string(scale));
        dataset_releasing_sheets(&form.ds);
    }
    // The same form scanned at 72 dpi: its second page says so.
    const sheetgen::Generator coarse(72);
    sheetgen::SheetTruth truth;
    auto paths = form.Sheet(rng, sheetgen::Degradation(), truth, ".jpg", &coarse);
    paths[0] = form.Write(form.gen.RenderBlank(form.layout[0]), "fine.jpg");
    EXPECT_EQ(form.Read(paths), kSheetTooCoarse + 2);
}

// A pen stroke on the paper between the bubbles of a small block darkens
// much of the little paper it has: the page is still read, its print seen
// against the paper left clean, and the bubbles beside the stroke blank.
TEST(SheetScans, APenStrokeOnTheLittlePaperOfASmallBlockLeavesItsPageRead) {
    sheetgen::PrintStyle print = ThinGreyPrint();
    print.bubbles = sheetgen::kCircle;
    Form form(print, "smallblock", 150);
    ASSERT_EQ(templet_processing(&form.ds, 0), 0);
    std::vector<std::wstring> paths;
    int stroked = 0;
    for (int p = 0; p < 2; ++p) {
        cv::Mat page = form.blanks[p].clone();
        const CDatasetPage& tp = form.ds.templates[0].pages[p];
        for (int r = 0; r < tp.regionCount; ++r) {
            const CDatasetRegion& region = tp.regions[r];
            if (region.kind != kRegionBubbles || region.itemsCount * region.selectionCount > 4 ||
                region.selectionCount < 2 || !region.itemRects)
                continue;
            // Across the gap between the first two bubbles, as a slip of the pen.
            const CDatasetRect& a = region.itemRects[0][0];
            const CDatasetRect& b = region.itemRects[0][1];
            const int x = region.x + (a.x + a.width + b.x) / 2, top = region.y + a.y, h = a.height;
            cv::line(page, {x + h / 4, top - h / 8}, {x - h / 4, top + h + h / 8}, cv::Scalar(40), 4,
                     cv::LINE_AA);
            ++stroked;
        }
        cv::GaussianBlur(page, page, cv::Size(), 0.8);
        paths.push_back(form.Write(page, "p" + std::to_string(p) + ".jpg"));
    }
    ASSERT_GT(stroked, 0);
    ASSERT_EQ(form.Read(paths), 0);
    const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
    for (int i = 0; i < res.itemCount; ++i)
        for (float fill : res.fillValues[i])
            EXPECT_LT(fill, 0.5f) << "item " << i;
}

// A stray pencil stroke of a few millimetres on the clear paper just past a
// block of a bubble or a few is a good share of the little paper around it:
// the page is still read, and read blank.
TEST(SheetScans, AStrayStrokeBesideASmallBlockLeavesItsPageRead) {
    sheetgen::PrintStyle letters = ThinGreyPrint();
    letters.bubbles = sheetgen::kLetters;
    sheetgen::PrintStyle circles = ThinGreyPrint();
    circles.bubbles = sheetgen::kCircle;
    const struct {
        const char* name;
        sheetgen::PrintStyle print;
        int dpi;
    } cases[] = {
        {"letters alone, 150 dpi", letters, 150},
        {"thin circles, 150 dpi", circles, 150},
    };
    for (const auto& c : cases) {
        Form form(c.print, "straystroke", c.dpi);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0) << c.name;
        const double mm = c.dpi / 25.4;
        std::vector<std::wstring> paths;
        int stroked = 0;
        for (int p = 0; p < 2; ++p) {
            cv::Mat page = form.blanks[p].clone();
            const CDatasetPage& tp = form.ds.templates[0].pages[p];
            for (int r = 0; r < tp.regionCount; ++r) {
                const CDatasetRegion& region = tp.regions[r];
                if (region.kind != kRegionBubbles || region.itemsCount * region.selectionCount > 4 ||
                    !region.itemRects)
                    continue;
                // Under the block's last bubble, clear of it by some millimetres.
                const CDatasetRect& last = region.itemRects[region.itemsCount - 1][region.selectionCount - 1];
                const cv::Point from(region.x + last.x + last.width / 2,
                                     region.y + region.height + cvRound(3.5 * mm));
                cv::line(page, from, from + cv::Point(cvRound(3.0 * mm), cvRound(1.6 * mm)), cv::Scalar(90),
                         std::max(1, cvRound(0.45 * mm)), cv::LINE_AA);
                ++stroked;
            }
            cv::GaussianBlur(page, page, cv::Size(), 0.8);
            paths.push_back(form.Write(page, "p" + std::to_string(p) + ".jpg"));
        }
        ASSERT_GT(stroked, 0) << c.name;
        ASSERT_EQ(form.Read(paths), 0) << c.name;
        const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
        for (int i = 0; i < res.itemCount; ++i)
            for (float fill : res.fillValues[i])
                EXPECT_LT(fill, 0.5f) << c.name << " item " << i;
    }
}

TEST(SheetScans, AFormMadeAt100DpiReadsItsSheetsAndRefusesAnotherPageAsNotItsOwn) {
    Form form(sheetgen::PrintStyle(), "dpi100", 100);
    ASSERT_EQ(templet_processing(&form.ds, 0), 0);
    std::mt19937 rng(11);
    sheetgen::Degradation d;
    d.shiftX = 1.5;
    d.rotation = 0.4;
    sheetgen::SheetTruth truth;
    auto paths = form.Sheet(rng, d, truth, ".jpg");
    ASSERT_EQ(form.Read(paths), 0);
    ExpectNoSilentError(*form.ds.loadedSheets->sheetResult, truth, "100 dpi");
    dataset_releasing_sheets(&form.ds);
    // Its first page in place of its second: the anchors are not where the
    // second page has them, and the page is no coarser than the template.
    paths[1] = paths[0];
    EXPECT_EQ(form.Read(paths), 2);
}

// A 1-bit scan of a page whose paper is a light grey dithers that grey to
// lone dots all over the paper, where the print no longer shows as it
// should: the page cannot be read, and is refused as unreadable, not as
// another page. On white paper the same scan reads, and its pages swapped
// are still another page.
TEST(SheetScans, AOneBitPageWhosePaperDitheredToDotsIsRefusedAsUnreadable) {
    Form form(sheetgen::PrintStyle(), "grey-paper");
    ASSERT_EQ(templet_processing(&form.ds, 0), 0);
    const struct {
        const char* name;
        int dither;  // 1 ordered, 2 error diffusion
        int paper;   // the paper's grey before the halftone
        int code, swappedCode;
    } cases[] = {
        {"error diffusion, white paper", 2, 246, 0, 1}, {"ordered dither, white paper", 1, 246, 0, 1},
        {"error diffusion, paper 215", 2, 215, 3, 3},   {"error diffusion, paper 200", 2, 200, 3, 3},
        {"ordered dither, paper 205", 1, 205, 3, 3},    {"ordered dither, paper 225", 1, 225, 3, 3},
    };
    for (const auto& c : cases) {
        std::mt19937 rng(23);
        sheetgen::Degradation grey;
        grey.shiftX = 1.0, grey.shiftY = -1.5, grey.rotation = 0.3, grey.blur = 0.5;
        sheetgen::Degradation halftone;
        halftone.dither = c.dither;
        std::vector<std::wstring> paths;
        for (int p = 0; p < 2; ++p) {
            sheetgen::PageTruth pt;
            cv::Mat page = form.gen.RenderFilled(form.layout[p], rng, grey, pt, "27182818");
            page.convertTo(page, CV_8U, c.paper / 246.0);
            paths.push_back(
                form.Write(form.gen.Degrade(page, rng, halftone), "p" + std::to_string(p) + ".tif"));
        }
        EXPECT_EQ(form.Read(paths), c.code) << c.name;
        dataset_releasing_sheets(&form.ds);
        std::swap(paths[0], paths[1]);
        EXPECT_EQ(form.Read(paths), c.swappedCode) << c.name << ", swapped";
        dataset_releasing_sheets(&form.ds);
    }
}

// Small circles with thick outlines round their letters leave a 100 dpi
// scan next to no paper inside: a tick there, blurred by the scan, shows
// only as a darker inside, never as its shape. Ticked or blank, no bubble is
// read wrong.
TEST(SheetScans, TicksInSmallThickCirclesOnABlurred100DpiScanAreNotBlank) {
    const sheetgen::PrintStyle thick = ThickPrint(sheetgen::kCircle);
    Form form(thick, "ticks100", 100);
    ASSERT_EQ(templet_processing(&form.ds, 0), 0);
    std::mt19937 rng(44);
    sheetgen::Degradation d;
    d.ticks = 1.0;
    d.blur = 0.5;
    d.noise = 4;
    d.shiftX = 0.7;
    d.rotation = 0.3;
    sheetgen::SheetTruth truth;
    const auto paths = form.Sheet(rng, d, truth, ".jpg");
    ASSERT_EQ(form.Read(paths), 0);
    ExpectNoSilentError(*form.ds.loadedSheets->sheetResult, truth, "ticks at 100 dpi");
}

// At 100 dpi the free part of a small box round a grey letter is a few
// pixels across: a half fill, blurred, reaches three of its sides but not
// three quarters of the way across it. Never blank.
TEST(SheetScans, HalfFillsInSmallBoxesOnABlurred100DpiScanAreNotBlank) {
    sheetgen::PrintStyle print = ThinGreyPrint();
    print.lineMm = 0.4;
    Form form(print, "half100", 100);
    ASSERT_EQ(templet_processing(&form.ds, 0), 0);
    // The left half of one option in each item filled, small and a little
    // off the middle to the left, as a hurried hand fills it.
    const sheetgen::Block& block = form.layout[1].blocks[0];
    cv::Mat page = form.blanks[1].clone();
    for (int i = 0; i < block.items; ++i) {
        const cv::Rect r = form.gen.CellRect(block, i, i % block.options);
        const cv::Point c(r.x + r.width / 2 - cvRound(0.06 * r.width), r.y + r.height / 2);
        cv::ellipse(page, c, cv::Size(cvRound(0.44 * r.width), cvRound(0.44 * r.height)), 0, 90, 270,
                    cv::Scalar(60), cv::FILLED, cv::LINE_AA);
    }
    cv::min(page, form.blanks[1], page);
    const int first = FirstItemOfPage2(form);
    for (double blur : {0.6, 0.9}) {
        cv::Mat scanned;
        cv::GaussianBlur(page, scanned, cv::Size(), blur);
        const auto paths =
            std::vector<std::wstring>{form.Write(form.blanks[0], "h0.jpg"), form.Write(scanned, "h1.jpg")};
        ASSERT_EQ(form.Read(paths), 0) << "blur " << blur;
        const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
        for (int i = 0; i < block.items; ++i)
            for (int o = 0; o < block.options; ++o) {
                if (o == i % block.options)
                    EXPECT_GE(res.fillValues[first + i][o], 0.4f)
                        << "blur " << blur << " half fill, item " << i;
                else
                    EXPECT_LT(res.fillValues[first + i][o], 0.5f)
                        << "blur " << blur << " item " << i << " option " << o;
            }
        dataset_releasing_sheets(&form.ds);
    }
}

// At 100 dpi a small circle with a thick outline round its letter is print
// all over: no paper is left inside it to tell a mark's shape by. A blank
// one reads blank, not doubtful; a tick or a light mark, which show there
// only as a little darkening over the print, reads marked or doubtful.
TEST(SheetScans, SmallCirclesThatArePrintAllOverAt100DpiReadBlankOrDoubtTheirMarks) {
    const sheetgen::PrintStyle thick = ThickPrint(sheetgen::kCircle);
    Form form(thick, "thick100", 100);
    ASSERT_EQ(templet_processing(&form.ds, 0), 0);
    const sheetgen::Block& block = form.layout[1].blocks[0];
    cv::Mat page = form.blanks[1].clone();
    const int stroke = std::max(2, cvRound(form.gen.px(0.45)));
    // In each item of the block: a tick in one option, a light pencil mark
    // in another.
    std::vector<std::pair<int, int>> marked;
    for (int i = 0; i < block.items; ++i) {
        const int o = i % block.options;
        const cv::Rect tick = form.gen.CellRect(block, i, o);
        cv::polylines(page, std::vector<cv::Point>{At(tick, 0.15, 0.5), At(tick, 0.4, 0.88), At(tick, 0.9, 0.1)},
                      false, cv::Scalar(40 + 10 * i), stroke, cv::LINE_AA);
        const int l = (o + 2) % block.options;
        const cv::Rect light = form.gen.CellRect(block, i, l);
        cv::ellipse(page, At(light, 0.5, 0.5), cv::Size(cvRound(light.width * 0.46), cvRound(light.height * 0.46)), 0,
                    0, 360, cv::Scalar(110 + 5 * i), cv::FILLED, cv::LINE_AA);
        marked.push_back({i, o});
        marked.push_back({i, l});
    }
    cv::min(page, form.blanks[1], page);  // marks only darken the print
    cv::Mat scanned;
    cv::GaussianBlur(page, scanned, cv::Size(), 0.5);
    const auto paths = std::vector<std::wstring>{form.Write(form.blanks[0], "b0.jpg"), form.Write(scanned, "b1.jpg")};
    ASSERT_EQ(form.Read(paths), 0);
    const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
    const int first = FirstItemOfPage2(form);
    for (int i = 0; i < first; ++i)
        for (int o = 0; o < static_cast<int>(res.fillValues[i].size()); ++o)
            EXPECT_LT(res.fillValues[i][o], 0.4f) << "blank page, item " << i << " option " << o;
    for (int i = 0; i < block.items; ++i)
        for (int o = 0; o < block.options; ++o) {
            const bool mark = std::find(marked.begin(), marked.end(), std::pair{i, o}) != marked.end();
            if (mark)
                EXPECT_GE(res.fillValues[first + i][o], 0.4f) << "mark in item " << i << " option " << o;
            else
                EXPECT_LT(res.fillValues[first + i][o], 0.4f) << "blank item " << i << " option " << o;
        }
}

// At 100 dpi a bubble is a dozen pixels across and its print leaves it a few
// pixels of free paper, in which a half fill, a tick and a cross look like a
// stroke or a dot; round the print they still bend across the bubble. There
// they read marked, or at least doubtful, while one straight stroke through
// a blank bubble and a dot in one read at most doubtful. A lower half drawn
// low in a box with a grey letter lies mostly by the outline, where the
// scan's spread of the print keeps it out of the free part: a band across
// the little of it that shows, and the paper along the outline darkened.
TEST(SheetScans, BentMarksOnBubblesOfLittlePaperAt100DpiReadMarked) {
    const struct {
        sheetgen::BubbleStyle bubbles;
        double lineMm;
        int grey;
        bool lowerHalfMarked, crossMarked;  // read marked, not only doubted
        double lowerHalfDown = 0;  // the lower half's centre below the middle, a share of the height
    } prints[] = {
        {sheetgen::kEllipse, 0.15, 25, false, true},
        {sheetgen::kCircle, 0.15, 25, false, true},
        {sheetgen::kBrackets, 0.15, 25, true, true},
        {sheetgen::kCircle, 0.4, 115, false, false},
        {sheetgen::kEllipse, 0.4, 115, false, false},
        {sheetgen::kRectangle, 0.4, 115, false, false, 0.2},
    };
    for (const auto& p : prints) {
        const sheetgen::PrintStyle print = OutlinePrint(p.bubbles, p.lineMm, p.grey);
        const std::string label = std::string(sheetgen::BubbleStyleName(p.bubbles)) + " line " +
                                  std::to_string(p.lineMm) + " grey " + std::to_string(p.grey);
        Form form(print, "bent100-" + std::to_string(&p - prints), 100);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0) << label;
        // Page 2, block 1, every option of its items: the left half filled,
        // the lower half, a tick, a cross, a slash through the bubble and
        // past it; block 2, its first item: a dot a little off the middle.
        const sheetgen::Block& block = form.layout[1].blocks[0];
        const sheetgen::Block& next = form.layout[1].blocks[1];
        ASSERT_GE(block.items, 5);
        ASSERT_GE(next.options, block.options);
        cv::Mat page = form.blanks[1].clone();
        const int stroke = std::max(2, cvRound(form.gen.px(0.45)));
        for (int o = 0; o < block.options; ++o) {
            for (int i = 0; i < 2; ++i) {
                const cv::Rect half = form.gen.CellRect(block, i, o);
                const double start = i == 0 ? 90 : 0;
                const double down = i == 0 ? 0 : p.lowerHalfDown;
                cv::ellipse(page, At(half, 0.5, 0.5 + down),
                            cv::Size(cvRound(half.width * 0.47), cvRound(half.height * 0.47)), 0, start,
                            start + 180, cv::Scalar(50 + 6 * o), cv::FILLED, cv::LINE_AA);
            }
            const cv::Rect tick = form.gen.CellRect(block, 2, o), slash = form.gen.CellRect(block, 4, o),
                           dot = form.gen.CellRect(next, 0, o);
            cv::polylines(page, std::vector<cv::Point>{At(tick, 0.15, 0.5), At(tick, 0.4, 0.88), At(tick, 0.9, 0.1)},
                          false, cv::Scalar(40 + 8 * o), stroke, cv::LINE_AA);
            DrawCross(page, form.gen.CellRect(block, 3, o), stroke);
            const bool rising = o % 2 == 0;
            cv::line(page, {slash.x - 2, rising ? slash.br().y + 1 : slash.y - 1},
                     {slash.br().x + 1, rising ? slash.y - 1 : slash.br().y + 1}, cv::Scalar(40), stroke, cv::LINE_AA);
            cv::circle(page, At(dot, 0.5 + 0.05 * (o % 3 - 1), 0.5), cvRound(dot.height * 0.13), cv::Scalar(60),
                       cv::FILLED, cv::LINE_AA);
        }
        cv::min(page, form.blanks[1], page);  // marks only darken the print
        const auto paths =
            std::vector<std::wstring>{form.Write(form.blanks[0], "m0.jpg"), form.Write(page, "m1.jpg")};
        ASSERT_EQ(form.Read(paths), 0) << label;
        const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
        const int first = FirstItemOfPage2(form);
        for (int o = 0; o < block.options; ++o) {
            EXPECT_GE(res.fillValues[first][o], 0.4f) << label << ": left half, option " << o;
            EXPECT_GE(res.fillValues[first + 1][o], p.lowerHalfMarked ? 0.5f : 0.4f)
                << label << ": lower half, option " << o;
            EXPECT_GE(res.fillValues[first + 2][o], 0.4f) << label << ": tick, option " << o;
            EXPECT_GE(res.fillValues[first + 3][o], p.crossMarked ? 0.5f : 0.4f) << label << ": cross, option " << o;
            EXPECT_LT(res.fillValues[first + 4][o], 0.5f) << label << ": slash, option " << o;
            EXPECT_LT(res.fillValues[first + block.items][o], 0.5f) << label << ": dot, option " << o;
        }
    }
}

// A block of one or two bubbles (absent, a lone box) has no blank ones of
// its own to hold its darkening against: on a blurred 100 dpi scan, where the
// edges of thick print spread into a letter's small gaps, it takes its
// page's blank level and reads blank when blank.
TEST(SheetScans, LoneBubblesOnABlurred100DpiScanReadBlankWhereBlank) {
    const sheetgen::PrintStyle brackets = ThickPrint(sheetgen::kBrackets);
    Form form(brackets, "lone100", 100);
    ASSERT_EQ(templet_processing(&form.ds, 0), 0);
    std::mt19937 rng(7);
    int lone = 0;
    for (double blur : {0.8, 1.1, 1.4}) {
        sheetgen::Degradation d;
        d.shiftX = 0.6 * blur, d.shiftY = -0.4, d.rotation = 0.3, d.blur = blur, d.noise = 3;
        sheetgen::SheetTruth truth;
        const auto paths = form.Sheet(rng, d, truth, ".jpg");
        ASSERT_EQ(form.Read(paths), 0) << "blur " << blur;
        const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
        const auto items = truth.AllItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].regionKind == 0 && items[i].marked.size() <= 2)
                for (size_t o = 0; o < items[i].marked.size(); ++o)
                    if (!items[i].marked[o] && items[i].styles[o] == sheetgen::kMarkNone) {
                        ++lone;
                        EXPECT_LT(res.fillValues[i][o], 0.4f) << "blur " << blur << " item " << i << " option " << o;
                    }
        ExpectNoSilentError(res, truth, "blur " + std::to_string(blur));
        dataset_releasing_sheets(&form.ds);
    }
    EXPECT_GT(lone, 3);
}

// A page upside down has its corner marks where the template has them. At
// 100 dpi the blocks of thick or closely set bubbles leave no paper between
// them to judge the print against; the paper around them does.
TEST(SheetScans, APageUpsideDownAt100DpiIsRefused) {
    sheetgen::PrintStyle thick;
    thick.bubbles = sheetgen::kCircle;
    thick.lineMm = 0.4;
    const sheetgen::PrintStyle light = ThinGreyPrint();
    sheetgen::PrintStyle ellipses;
    ellipses.lineMm = 0.4;
    ellipses.grey = 115;
    ellipses.labelGrey = 150;
    std::mt19937 rng(12);
    for (const auto& print : {thick, light, ellipses}) {
        const std::string label = sheetgen::BubbleStyleName(print.bubbles);
        Form form(print, "turned100", 100, 60);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0) << label;
        sheetgen::Degradation d;
        d.shiftX = -1.0;
        d.rotation = 0.3;
        d.blur = 0.6;
        d.noise = 4;
        sheetgen::SheetTruth truth;
        auto paths = form.Sheet(rng, d, truth, ".jpg");
        ASSERT_EQ(form.Read(paths), 0) << label;
        dataset_releasing_sheets(&form.ds);
        d.upsideDown = true;
        sheetgen::PageTruth pt;
        paths[1] = form.Write(form.gen.RenderFilled(form.layout[1], rng, d, pt, truth.admission, 0.5), "turned.jpg");
        EXPECT_EQ(form.Read(paths), 2) << label;
        dataset_releasing_sheets(&form.ds);
    }
}

// A form whose blocks sit one or two pitches off the template (another
// version of the form), anchors in place: its bubble lattice matches the
// template's but its item numbers, letters and outer rows do not. Refused
// in every print, on a scan with the usual faults and on a 1-bit scan that
// kept only part of thin grey print, while the form as printed reads.
TEST(SheetScans, AFormPrintedAPitchOffIsRefused) {
    // Thin outlines in grey, and thin black brackets with letters inside.
    const sheetgen::PrintStyle light = ThinGreyPrint();
    sheetgen::PrintStyle brackets;
    brackets.bubbles = sheetgen::kBrackets;
    brackets.lineMm = 0.15;
    brackets.labelGrey = 110;
    sheetgen::PrintStyle letters = light;
    letters.bubbles = sheetgen::kLetters;
    // Scans with their usual faults: shift, rotation, scale (mm, degrees),
    // blur, noise, light falling off.
    auto scan = [](double dx, double dy, double angle, double scale, double blur, double noise, double light) {
        sheetgen::Degradation d;
        d.shiftX = dx, d.shiftY = dy, d.rotation = angle, d.scale = scale, d.blur = blur, d.noise = noise;
        d.lighting = light;
        return d;
    };
    const sheetgen::Degradation clean;
    // A 1-bit scan set to keep only dark print, which loses much of thin
    // grey print, on the form as printed too.
    auto oneBit = [](int threshold, double blur) {
        sheetgen::Degradation d;
        d.bilevel = threshold, d.blur = blur, d.shiftX = 0.8, d.rotation = 0.4;
        return d;
    };
    sheetgen::PrintStyle greyBrackets = light;
    greyBrackets.bubbles = sheetgen::kBrackets;
    const struct {
        const char* name;
        sheetgen::PrintStyle print;
        sheetgen::Degradation scan;
        int page;
        bool down;
        double pitches;  // signed
    } cases[] = {
        {"one row down", sheetgen::PrintStyle(), clean, 1, true, 1},
        {"one row up", sheetgen::PrintStyle(), clean, 0, true, -1},
        {"one option across", sheetgen::PrintStyle(), clean, 1, false, 1},
        {"light print, one row up", light, scan(-2.6, 3.1, 1.86, 1.014, 0.5, 6, 0.2), 1, true, -1},
        {"light print, one row down", light, scan(-1.4, -0.5, -0.71, 1.024, 0, 0, 0.27), 1, true, 1},
        {"brackets, one option across", brackets, scan(-0.7, 3.2, -0.86, 0.996, 1.2, 10, 0.06), 1, false, 1},
        {"brackets, one option back", brackets, scan(-5.2, -1.9, 2.45, 0.974, 0.3, 1, 0.12), 1, false, -1},
        {"letters alone, two rows up", letters, scan(1.2, -0.8, 0.5, 1.0, 0.9, 5, 0), 1, true, -2},
        {"1-bit, faint grey brackets, one row up", greyBrackets, oneBit(165, 0.5), 1, true, -1},
        // Printed right, this scan shows barely enough of the print to hold
        // it against the pitch-off print at all.
        {"1-bit, fainter grey brackets, one row up", greyBrackets, oneBit(166, 0.6), 1, true, -1},
    };
    std::mt19937 rng(3);
    for (const auto& c : cases) {
        // Blocks packed a pitch apart: the rows moved out of one block fall
        // on the next one's bubbles, not on clear paper.
        Form form(c.print, "pitch", 200, 60);
        ASSERT_EQ(templet_processing(&form.ds, 0), 0) << c.name;
        sheetgen::SheetTruth truth;
        auto paths = form.Sheet(rng, c.scan, truth, ".jpg");
        ASSERT_EQ(form.Read(paths), 0) << c.name << ": the form as printed";
        dataset_releasing_sheets(&form.ds);
        auto moved = form.layout[c.page];
        for (auto& b : moved.blocks)
            (c.down ? b.y : b.x) += c.pitches * (c.down ? b.pitchY : b.pitchX);
        sheetgen::PageTruth pt;
        // Left blank: no mark spills onto the paper around the blocks.
        paths[c.page] =
            form.Write(form.gen.RenderFilled(moved, rng, c.scan, pt, truth.admission, 1.0), "moved.jpg");
        EXPECT_EQ(form.Read(paths), c.page + 1) << c.name;
        dataset_releasing_sheets(&form.ds);
    }
}

}  // namespace

// On a degraded 300 dpi scan a pixel off, the blurred edge of a dark letter
// alone reads darker than that edge's light print predicts, in a straight
// line along the letter's stroke: still the letter, not a dash over it.
TEST(SheetScans, BlankLettersAloneOnADegradedScanReadBelowDoubt) {
    sheetgen::PrintStyle letters;
    letters.bubbles = sheetgen::kLetters;
    letters.lineMm = 0.4;
    letters.labelGrey = 110;
    Form form(letters, "degletters", 300, 60);
    ASSERT_EQ(templet_processing(&form.ds, 0), 0);
    std::mt19937 rng(1);
    sheetgen::Degradation d;
    d.shiftX = -3.456, d.shiftY = -3.278, d.rotation = 2.587, d.scale = 1.0268, d.blur = 0.601;
    d.noise = 7.058, d.lighting = 0.083;
    sheetgen::SheetTruth truth;
    truth.admission = "27182818";
    std::vector<std::wstring> paths;
    for (int p = 0; p < 2; ++p) {
        sheetgen::PageTruth pt;
        const std::string file = (form.dir / ("p" + std::to_string(p) + ".jpg")).string();
        ASSERT_TRUE(sheetgen::WriteImage(
            file, form.gen.RenderFilled(form.layout[p], rng, d, pt, truth.admission, 1.0), 50));
        paths.push_back(std::wstring(file.begin(), file.end()));
        truth.pages.push_back(pt);
    }
    ASSERT_EQ(form.Read(paths), 0);
    const CSheetResult& res = *form.ds.loadedSheets->sheetResult;
    const auto items = truth.AllItems();
    ASSERT_EQ(res.itemCount, static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t o = 0; items[i].regionKind == 0 && o < items[i].marked.size(); ++o)
            if (!items[i].marked[o]) {
                EXPECT_LT(res.fillValues[i][o], 0.4f) << "item " << i << " option " << o;
            }
}
