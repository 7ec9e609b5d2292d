/*
 * Draws synthetic A4 answer sheets as grey images, fills them in with random marks, spoils them as
 * a scan would, and describes the blank pages as a dataset. Layouts hold blocks and anchors in
 * millimetres; CellMm, RegionMm and AnchorsOf turn them into rectangles and ToPx into pixels, for
 * the drawing and the dataset alike, so that the two agree. RenderBlank and RenderFilled share
 * DrawPrinted; RenderFilled then adds marks, records them in the truth and hands the page to
 * Degrade. BuildDataset expects the blank pages of the same layouts, drawn at this generator's
 * resolution. Randomness comes from the caller's rng, so the order of the draws decides what a
 * seed gives.
 */
#include "SheetGen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "logic/Engine.h"

// POSIX leaves it to the program to declare this. RenderCode passes it on, so that the spawned
// tool gets this process's environment.
extern char** environ;

namespace sheetgen {

namespace {

// Paper is a little below full white, so noise can brighten it too. Degrade fills uncovered page
// with the same level, and RenderCode uses it for the light modules.
constexpr int kPaper = 246;
constexpr int kInk = 25;
constexpr int kLabelInk = 120;

// Positions and sizes are in mm. Arrangement 1 runs an item's options across; another value runs
// them down, one column per item. The margin, optionX and answerTexts keep Block's defaults until
// a caller sets them.
Block Bubbles(BlockKind kind, double x, double y, int items, int options, int arrangement, const char* labels,
              double bw = 5.0, double bh = 3.2, double pitchX = 7.0, double pitchY = 5.0) {
    Block b;
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.items = items;
    b.options = options;
    b.arrangement = arrangement;
    b.bubbleW = bw;
    b.bubbleH = bh;
    b.pitchX = pitchX;
    b.pitchY = pitchY;
    b.labels = labels;
    return b;
}

// A block without cells: its extent is w by h, and its one item with no options still gets an
// entry in the truth.
Block Whole(BlockKind kind, double x, double y, double w, double h) {
    Block b;
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    b.items = 1;
    b.options = 0;
    return b;
}

// Drawing, marking, truth and dataset all branch on this, so a new block kind that isn't made of
// bubbles must be added here, or it is drawn and marked as bubbles.
int RegionKindOf(BlockKind kind) {
    if (kind == kQrCode || kind == kBarcode || kind == kSubjective)
        return kRegionWhole;
    if (kind == kFigureEight)
        return kRegionDigits;
    return kRegionBubbles;
}

// Bubble (or digit cell) rectangle in mm.
cv::Rect2d CellMm(const Block& b, int item, int option) {
    // Across, item 2 and option 3 at pitch 7.0 by 5.0 lie 21 mm right of and 10 mm below the
    // block's origin. Down, at pitch 6.0 by 4.5, the same pair lies 12 mm right and 13.5 mm below.
    const bool across = b.arrangement == 1;
    const int col = across ? option : item, row = across ? item : option;
    // Own offsets replace the even pitch where answer texts of unequal length stand between the
    // bubbles; options beyond the list fall back to the pitch.
    if (across && option < static_cast<int>(b.optionX.size()))
        return {b.x + b.optionX[option], b.y + row * b.pitchY, b.bubbleW, b.bubbleH};
    return {b.x + col * b.pitchX, b.y + row * b.pitchY, b.bubbleW, b.bubbleH};
}

// Answer texts: their height against the bubble's, their gap from it and
// the width each character is given, mm.
constexpr double kTextGap = 1.5;
// An allowance, not a measured width: PutBeside narrows a text that comes out wider than its box.
constexpr double kCharWidth = 1.9;

// Where the answer text beside a bubble goes, mm.
cv::Rect2d TextMm(const Block& b, int item, int option) {
    // The option must have an entry in answerTexts; callers check this first. "seventeen" has 9
    // characters and so gets a box 17.1 mm wide, starting 1.5 mm right of the bubble.
    const cv::Rect2d cell = CellMm(b, item, option);
    const std::string& text = b.answerTexts[option];
    return {cell.x + cell.width + kTextGap, cell.y, kCharWidth * text.size(), cell.height};
}

cv::Rect2d RegionMm(const Block& b) {
    if (RegionKindOf(b.kind) == kRegionWhole)
        return {b.x, b.y, b.w, b.h};
    // Starting from a real cell keeps the page's origin out of the union. A bubble or digit block
    // therefore needs at least one item and one option.
    cv::Rect2d all = CellMm(b, 0, 0);
    for (int i = 0; i < b.items; ++i)
        for (int o = 0; o < b.options; ++o) {
            all |= CellMm(b, i, o);
            if (o < static_cast<int>(b.answerTexts.size()))
                all |= TextMm(b, i, o);
        }
    // The margin goes on both sides, hence twice in the width and height: a margin of 0.4 makes
    // the area 0.8 mm wider and higher than its contents.
    return {all.x - b.margin, all.y - b.margin, all.width + 2 * b.margin, all.height + 2 * b.margin};
}

// One landmark with the printed marks that belong to it. Stretch landmarks have two parts here,
// the other kinds one.
struct Anchor {
    int kind;                       // dataset landmark kind
    std::vector<cv::Rect2d> parts;  // mm
};

// Both the printer and the dataset take the marks from here, so moving one moves its label with
// it.
std::vector<Anchor> AnchorsOf(const PageLayout& layout) {
    std::vector<Anchor> anchors;
    // The far marks start 5 mm, their own size, before the inset: with an inset of 10 the right
    // marks run from 195 to 200 mm, which leaves 10 mm to the edge as on the left.
    const double near = layout.anchorInset, farX = 210.0 - near - 5.0, farY = 297.0 - near - 5.0;
    // Order: top left, top right, bottom left, bottom right. The landmarks are appended to the
    // dataset in this order.
    for (auto [x, y] : {std::pair{near, near}, {farX, near}, {near, farY}, {farX, farY}})
        anchors.push_back({kLandmarkRect, {cv::Rect2d(x, y, 5, 5)}});
    if (layout.allAnchorKinds) {
        anchors.push_back({kLandmarkLine, {cv::Rect2d(60, 40, 90, 0.6)}});
        anchors.push_back({kLandmarkText, {cv::Rect2d(80, 14, 50, 7)}});
        anchors.push_back({kLandmarkSnapshot, {cv::Rect2d(20, 18, 9, 9)}});
        // Two small squares on one level, 130 mm apart, form a single landmark; BuildDataset
        // stores the distance between them as an offset.
        anchors.push_back({kLandmarkStretch, {cv::Rect2d(40, 288, 3, 3), cv::Rect2d(170, 288, 3, 3)}});
    }
    return anchors;
}

}  // namespace

// Page after page, and within a page in the order RenderFilled recorded them: block by block, then
// item by item.
std::vector<ItemTruth> SheetTruth::AllItems() const {
    std::vector<ItemTruth> all;
    for (const PageTruth& p : pages)
        all.insert(all.end(), p.items.begin(), p.items.end());
    return all;
}

const char* BubbleStyleName(BubbleStyle style) {
    // Indexed by the enum's value, so the names must stay in the enum's order and grow with it;
    // the check below keeps other values from reading outside the table. The two tables that
    // follow work the same way.
    static const char* names[] = {"ellipse",  "circle",     "rectangle", "rounded",
                                  "brackets", "lenticular", "letters"};
    return style >= 0 && style < kBubbleStyleCount ? names[style] : "?";
}

const char* AnchorShapeName(AnchorShape shape) {
    static const char* names[] = {"square", "circle", "rounded", "triangle"};
    return shape >= 0 && shape < kAnchorShapeCount ? names[shape] : "?";
}

const char* MarkStyleName(MarkStyle style) {
    static const char* names[] = {"blank", "pencil", "light", "erased", "stray",
                                  "pen",   "tick",   "cross", "half",   "circled", "stroke"};
    return style >= 0 && style < kMarkStyleCount ? names[style] : "?";
}

namespace {

// Bubble width and height of a style, mm, for an option pitch of pitchX.
cv::Size2d BubbleSize(BubbleStyle style, double pitchX) {
    // The widths that depend on the pitch are held below it, so that neighbours don't touch. At
    // pitch 6.0 a rectangle is 4.6 mm wide, leaving 1.4; at 7.0 it reaches its limit of 5.0.
    // Brackets have no such limit and grow with the pitch.
    switch (style) {
        case kCircle:
            return {3.6, 3.6};
        case kRectangle:
            return {std::min(5.0, pitchX - 1.4), 3.0};
        case kBrackets:
            return {pitchX - 1.0, 3.4};
        case kLenticular:
            return {pitchX - 0.9, 3.6};
        case kLetters:
            return {std::min(4.2, pitchX - 1.6), 3.6};
        default:
            return {std::min(5.0, pitchX - 1.2), 3.2};
    }
}

}  // namespace

std::vector<PageLayout> StandardLayout(int pages, bool allAnchorKinds, int questionsPerPage,
                                       const PrintStyle& print, double anchorInset) {
    // The first page carries the identification blocks, the codes and the digit boxes above its
    // questions; later pages have questions and a box for free writing at the foot.
    std::vector<PageLayout> out;
    const BubbleStyle style = print.bubbles;
    for (int p = 0; p < pages; ++p) {
        PageLayout page;
        page.allAnchorKinds = allAnchorKinds;
        page.variant = p;
        page.print = print;
        page.anchorInset = anchorInset;
        // Questions start below the identification blocks, whose lowest bubbles end just under 94
        // mm. Later pages have none of these and start at 55.
        double top = 100;
        if (p == 0) {
            // Eight columns of ten digits. The size is capped at 4.6 by 3.4 mm because the pitch
            // here is just 6.0 by 4.5: the default ellipse, 4.8 mm wide at this pitch, is cut to
            // 4.6.
            const cv::Size2d adm = BubbleSize(style, 6.0);
            page.blocks.push_back(Bubbles(kAdmission, 20, 50, 8, 10, 0, "0123456789",
                                          std::min(adm.width, 4.6), std::min(adm.height, 3.4), 6.0, 4.5));
            const cv::Size2d tag = BubbleSize(style, 7.0);
            page.blocks.push_back(Bubbles(kAB, 160, 50, 1, 2, 1, "AB", tag.width, tag.height));
            page.blocks.push_back(Bubbles(kAbsent, 160, 60, 1, 1, 1, "Q", tag.width, tag.height));
            page.blocks.push_back(Bubbles(kViolation, 180, 60, 1, 1, 1, "V", tag.width, tag.height));
            page.blocks.push_back(Whole(kBarcode, 75, 48, 70, 16));
            page.blocks.push_back(Whole(kQrCode, 75, 68, 22, 22));
            // Two items of two digits each, in cells of 6 by 9 mm. It has no labels, as
            // DrawPrinted draws digit cells as boxes with a dotted guide.
            Block eight = Bubbles(kFigureEight, 158, 72, 2, 2, 1, "", 6.0, 9.0, 8.0, 12.0);
            page.blocks.push_back(eight);
        } else {
            top = 55;
        }
        // Question blocks of five items; page variants differ in options and pitch.
        const int options = p % 2 == 0 ? 4 : 5;
        const char* labels = options == 4 ? "ABCD" : "ABCDE";
        const double pitchX = options == 4 ? 7.0 : 6.4;
        const cv::Size2d bubble = BubbleSize(style, pitchX);
        // The rightmost block starts at 159 mm. Five options at pitch 6.4 take about 31 mm, so the
        // block ends near 190 and leaves room for the item numbers between blocks.
        const double blockW = 45;
        int made = 0;
        // Questions come in fives, so asking for 12 gives 15. The row limit caps a page without an
        // error: the first page has rows at 100 to 250 mm, 6 rows of 4 blocks or 120 questions,
        // and later pages have 7 rows or 140.
        for (int row = 0; made < questionsPerPage && top + row * 30 < 262; ++row)
            for (int col = 0; col < 4 && made < questionsPerPage; ++col) {
                const int blockNo = made / 5;
                // Blocks 3, 7, 11 and so on take several answers. With four blocks to a row these
                // form the rightmost column.
                const BlockKind kind = blockNo % 4 == 3 ? kMultiple : kSingle;
                page.blocks.push_back(Bubbles(kind, 24 + col * blockW, top + row * 30, 5, options, 1, labels,
                                              bubble.width, bubble.height, pitchX, 5.0));
                made += 5;
            }
        // The last question row of these pages starts at 235 mm and ends near 259, clear of the
        // box at 265.
        if (p > 0)
            page.blocks.push_back(Whole(kSubjective, 20, 265, 170, 15));
        out.push_back(std::move(page));
    }
    return out;
}

std::vector<PageLayout> AnswerTextLayout(const PrintStyle& print) {
    // Page 0 is an ordinary first page with all the landmark kinds and 20 questions; the page
    // built below, variant 1, holds the answer texts.
    std::vector<PageLayout> out = StandardLayout(1, true, 20, print);
    PageLayout page;
    page.variant = 1;
    page.print = print;
    static const char* words[][4] = {{"Paris", "London", "Rome", "Berlin"},
                                     {"one", "seventeen", "six", "ninety"},
                                     {"true", "false", "both", "neither"},
                                     {"red", "green", "yellow", "blue"},
                                     {"Oslo", "Bern", "Madrid", "Vienna"},
                                     {"cat", "dog", "horse", "mouse"}};
    // The letters style is sized as a rectangle here, because these bubbles carry no label that
    // could set their extent.
    const cv::Size2d bubble = BubbleSize(print.bubbles == kLetters ? kRectangle : print.bubbles, 7.0);
    int made = 0;
    // Twelve blocks of five items, 88 mm apart across and 30 down. The six word lists are used
    // twice, and each fourth block takes several answers.
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 2; ++col, ++made) {
            const char* const* w = words[made % 6];
            Block b = Bubbles(made % 4 == 3 ? kMultiple : kSingle, 24 + col * 88, 55 + row * 30, 5, 4, 1, "",
                              bubble.width, bubble.height, 7.0, 5.0);
            // Offset of the next option from the block's left edge. It grows by the bubble, the
            // gap, the text's allowance and 3 mm of air: with a 5 mm bubble, "Paris" adds 5.0 +
            // 1.5 + 9.5 + 3.0, so the second option starts at 19 mm.
            double x = 0;
            for (int o = 0; o < 4; ++o) {
                b.optionX.push_back(x);
                b.answerTexts.push_back(w[o]);
                x += bubble.width + kTextGap + kCharWidth * b.answerTexts.back().size() + 3.0;
            }
            page.blocks.push_back(b);
        }
    // Lone boxes with a statement beside them, their areas drawn snug.
    for (int k = 0; k < 3; ++k) {
        Block b = Bubbles(kMultiple, 24 + k * 55, 240, 1, 1, 1, "", bubble.width, bubble.height);
        b.answerTexts = {k == 0 ? "I agree" : k == 1 ? "absent" : "late"};
        // Far below the room other blocks may have: the region's edge lies 0.4 mm from the
        // bubble's ink and from the text's box.
        b.margin = 0.4;
        page.blocks.push_back(b);
    }
    page.blocks.push_back(Whole(kSubjective, 20, 265, 170, 15));
    out.push_back(std::move(page));
    return out;
}

Degradation Degradation::Random(std::mt19937& rng, double s) {
    // Strength s scales all the settings made here, and the others keep their defaults. The signed
    // draw serves shifts, turn and scale, the one from 0 to 1 serves amounts. At s = 1 the page
    // moves up to 6 mm each way, turns up to 3 degrees and changes size by up to 3 %.
    std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.0, 1.0);
    Degradation d;
    d.shiftX = 6.0 * s * u(rng);
    d.shiftY = 6.0 * s * u(rng);
    d.rotation = 3.0 * s * u(rng);
    d.scale = 1.0 + 0.03 * s * u(rng);
    // Degrade skips a blur of 0.3 or less, so with s at 0.25 or below no page is blurred.
    d.blur = 1.2 * s * pos(rng);
    d.noise = 10.0 * s * pos(rng);
    d.lighting = 0.3 * s * pos(rng);
    // These three are shares of bubbles, fixed by s rather than drawn; RenderFilled throws the
    // dice for each bubble.
    d.lightMarks = 0.15 * s;
    d.erasures = 0.03 * s;
    d.strayDots = 0.03 * s;
    return d;
}

cv::Size Generator::PageSize() const {
    // A4, with both sides rounded on their own. Marks and degradation rely on this width: they
    // take page.cols / 210 as pixels per millimetre or work from px directly.
    return {cvRound(px(210.0)), cvRound(px(297.0))};
}

static cv::Rect ToPx(const Generator& g, const cv::Rect2d& mm) {
    // Rounds the two edges, not the width, so rectangles that share an edge in mm share it in
    // pixels. At 10 pixels per mm, x 0.04 and width 0.52 give edges 0 and 6, a width of 6 where
    // 5.2 alone would round to 5. Cells of equal size in mm can therefore differ by a pixel. The
    // floor of 1 keeps thin lines from vanishing.
    const int x = cvRound(g.px(mm.x)), y = cvRound(g.px(mm.y));
    return {x, y, std::max(1, cvRound(g.px(mm.x + mm.width)) - x),
            std::max(1, cvRound(g.px(mm.y + mm.height)) - y)};
}

static void PutCentred(cv::Mat& page, const std::string& text, const cv::Rect& box, double heightPx, int grey,
                       int thickness = 1) {
    // Font scale for the wanted letter height: 44 pixels give 2.0, 11 give 0.5.
    const double scale = heightPx / 22.0;
    int base = 0;
    cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &base);
    // putText takes the left end of the baseline, so the text's height is added rather than
    // subtracted: in a box 40 high, text 20 high has its baseline at 30, with 10 above and 10
    // below. Descenders, reported in base, are not counted.
    cv::Point org(box.x + (box.width - size.width) / 2, box.y + (box.height + size.height) / 2);
    cv::putText(page, text, org, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(grey), thickness, cv::LINE_AA);
}

// Text left-aligned in box, about six tenths of its height, narrowed to fit.
static void PutBeside(cv::Mat& page, const std::string& text, const cv::Rect& box, int grey) {
    double scale = box.height * 0.6 / 22.0;
    int base = 0;
    cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &base);
    if (size.width > box.width) {
        // Shrinks in proportion: a text 120 pixels wide in a box of 90 gets 0.75 of its scale. It
        // is measured again because the smaller height is needed to centre it.
        scale *= double(box.width) / size.width;
        size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &base);
    }
    cv::putText(page, text, cv::Point(box.x, box.y + (box.height + size.height) / 2), cv::FONT_HERSHEY_SIMPLEX,
                scale, cv::Scalar(grey), 1, cv::LINE_AA);
}

// One printed bubble whose ink fills exactly the rectangle r, so that the
// rectangle is the bubble's ground truth.
static void DrawBubble(cv::Mat& page, const cv::Rect& r, const PrintStyle& print, const std::string& label) {
    // Line width in pixels, taken from the page's width as 210 mm. The page must therefore be a
    // whole, uncropped sheet.
    const int t = std::max(1, cvRound(print.lineMm * page.cols / 210.0));
    const cv::Scalar ink(print.grey);
    constexpr int kShift = 4;  // sub-pixel drawing, 1/16 px
    // Converts to the fixed-point units OpenCV expects with kShift: 10.5 pixels become 168
    // sixteenths.
    auto fix = [](double v) { return cvRound(v * (1 << kShift)); };
    // Pixel centres are whole numbers: the rectangle's outer edge is half a
    // pixel outside its first and last pixel centres.
    const double cx = r.x + (r.width - 1) / 2.0, cy = r.y + (r.height - 1) / 2.0;
    // Anti-aliased curves spill past their nominal width: they are drawn on
    // a scratch patch and pulled in until their ink (darker than half way)
    // stays inside r.
    auto fitted = [&](const std::function<void(cv::Mat&, cv::Point2d, double)>& draw) {
        // A border wide enough to hold ink that spills over r; without it the spill would be cut
        // off and the test below would pass too soon.
        const int pad = t + 3;
        // Tries the full size first, then shrinks the shape by a quarter pixel at a time, so the
        // largest shape that fits wins. The loop ends after t + 2 pixels; if none fitted, nothing
        // is drawn.
        for (double inset = 0; inset < t + 2; inset += 0.25) {
            cv::Mat patch(r.height + 2 * pad, r.width + 2 * pad, CV_8U, cv::Scalar(255));
            // The offset from page to patch coordinates: it moves r's corner to (pad, pad).
            draw(patch, cv::Point2d(pad - r.x, pad - r.y), inset);
            cv::Mat ink;
            // Ink is what lies at or below the midpoint between print grey and white: for a grey
            // of 85 that is 170. Paler fringe pixels don't count as part of the bubble.
            cv::threshold(patch, ink, 255 - 0.5 * (255 - print.grey), 1, cv::THRESH_BINARY_INV);
            const cv::Rect box = cv::boundingRect(ink);
            // A patch without ink has a box at the origin and fails this test as well, so an
            // invisible outline isn't accepted.
            if (box.x >= pad && box.y >= pad && box.br().x <= pad + r.width && box.br().y <= pad + r.height) {
                cv::Mat roi = page(r);
                // Taking the darker of the two keeps the tint and other print already on the page;
                // copying the patch would put a white box over them.
                cv::min(roi, patch(cv::Rect(pad, pad, r.width, r.height)), roi);
                return;
            }
        }
    };
    auto outline = [&](double w, double h) {
        // The radius runs to the middle of the stroke, so half the stroke is taken off each side:
        // with w = 60 and t = 4 it is 28, and the outer edge lies at 30.
        fitted([&](cv::Mat& m, cv::Point2d o, double inset) {
            cv::ellipse(m, cv::Point(fix(cx + o.x), fix(cy + o.y)),
                        cv::Size(fix((w - t) / 2.0 - inset), fix((h - t) / 2.0 - inset)), 0, 0, 360, ink, t,
                        cv::LINE_AA, kShift);
        });
    };
    // Upright bars on whole pixels have no soft edge, so they go straight onto the page without
    // fitting.
    auto bar = [&](int x, int y, int w, int h) {
        cv::rectangle(page, cv::Rect(x, y, w, h), ink, cv::FILLED);
    };
    double letterHeight = r.height * 0.55;
    switch (print.bubbles) {
        case kEllipse:
        case kCircle:
            outline(r.width, r.height);
            break;
        case kRectangle:
            bar(r.x, r.y, r.width, t);
            bar(r.x, r.y + r.height - t, r.width, t);
            bar(r.x, r.y, t, r.height);
            bar(r.x + r.width - t, r.y, t, r.height);
            break;
        case kRoundedRectangle: {
            // A third of the shorter side, but more than the line's width, so that the arcs below
            // keep a positive radius and the bars end where the arcs begin.
            const int rad = std::max(t + 1, std::min(r.width, r.height) / 3);
            bar(r.x + rad, r.y, r.width - 2 * rad, t);
            bar(r.x + rad, r.y + r.height - t, r.width - 2 * rad, t);
            bar(r.x, r.y + rad, t, r.height - 2 * rad);
            bar(r.x + r.width - t, r.y + rad, t, r.height - 2 * rad);
            // Arc centres, measured from the outer edge of the pixels: with r.x = 100 and rad = 10
            // the centre is 109.5 and the arc reaches out to 99.5, the left edge of pixel 100.
            const double left = r.x - 0.5 + rad, right = r.x + r.width - 0.5 - rad;
            const double upper = r.y - 0.5 + rad, lower = r.y + r.height - 0.5 - rad;
            // OpenCV's angles run clockwise on the page from the right, so 180 to 270 is the upper
            // left quarter, and each corner covers 90 degrees from its start.
            const struct {
                double x, y, start;
            } corners[] = {{left, upper, 180}, {right, upper, 270}, {right, lower, 0}, {left, lower, 90}};
            // All four arcs are drawn in one patch and share one inset, which keeps the corners
            // alike.
            fitted([&](cv::Mat& m, cv::Point2d o, double inset) {
                for (const auto& c : corners)
                    cv::ellipse(m, cv::Point(fix(c.x + o.x), fix(c.y + o.y)),
                                cv::Size(fix(rad - t / 2.0 - inset), fix(rad - t / 2.0 - inset)), 0, c.start,
                                c.start + 90, ink, t, cv::LINE_AA, kShift);
            });
            break;
        }
        case kBrackets: {
            // Length of the short strokes, 16 % of the bubble's width: 8 pixels of 50. The minimum
            // of t + 2 makes them stick out past the upright even in small bubbles.
            const int serif = std::max(t + 2, r.width * 16 / 100);
            bar(r.x, r.y, t, r.height);
            bar(r.x, r.y, serif, t);
            bar(r.x, r.y + r.height - t, serif, t);
            bar(r.x + r.width - t, r.y, t, r.height);
            bar(r.x + r.width - serif, r.y, serif, t);
            bar(r.x + r.width - serif, r.y + r.height - t, serif, t);
            break;
        }
        case kLenticular: {
            // Solid brackets, straight outside and hollowed inside.
            const int bw = std::max(t + 2, r.width * 20 / 100);
            std::vector<cv::Point> leftShape, rightShape;
            // Nine points trace the inner edge from top to bottom. The depth is bw at both ends
            // and 0.45 bw in the middle: with bw = 10 it goes from 10 to 4.5 and back. The right
            // side mirrors the left.
            for (int k = 0; k <= 8; ++k) {
                const double f = k / 8.0;
                const double depth = bw * (1.0 - 0.55 * std::sin(f * CV_PI));
                leftShape.emplace_back(cvRound(r.x + depth - 1), cvRound(r.y + f * (r.height - 1)));
                rightShape.emplace_back(cvRound(r.x + r.width - depth), cvRound(r.y + f * (r.height - 1)));
            }
            // The two outer corners, bottom then top, close each outline in order; swapped, the
            // polygon would cross itself.
            leftShape.emplace_back(r.x, r.y + r.height - 1);
            leftShape.emplace_back(r.x, r.y);
            rightShape.emplace_back(r.x + r.width - 1, r.y + r.height - 1);
            rightShape.emplace_back(r.x + r.width - 1, r.y);
            std::vector<std::vector<cv::Point>> shapes = {leftShape, rightShape};
            cv::fillPoly(page, shapes, ink);
            break;
        }
        case kLetters:
            // With no outline the letter is the whole bubble, so it is printed larger, at 0.7 of
            // the height instead of 0.55, and below in the bubble's own grey and line width.
            letterHeight = r.height * 0.7;
            break;
        default:
            break;
    }
    if (!label.empty()) {
        const bool lettersOnly = print.bubbles == kLetters;
        PutCentred(page, label, r, letterHeight, lettersOnly ? print.grey : print.labelGrey,
                   lettersOnly ? std::max(1, t) : 1);
    }
}

// A solid corner mark that fills the rectangle r.
static void DrawAnchorMark(cv::Mat& page, const cv::Rect& r, AnchorShape shape) {
    const cv::Scalar ink(kInk);
    switch (shape) {
        case kAnchorCircle:
            // The centre lies between the first and last pixel, as in DrawBubble, and half a pixel
            // is taken off the size to leave room for the soft edge.
            cv::ellipse(page,
                        cv::RotatedRect(cv::Point2f(r.x + (r.width - 1) / 2.0f, r.y + (r.height - 1) / 2.0f),
                                        cv::Size2f(r.width - 0.5f, r.height - 0.5f), 0),
                        ink, cv::FILLED, cv::LINE_AA);
            break;
        case kAnchorRounded: {
            // Two crossing bars leave the four corner squares open, and a disc rounds each of
            // them. The radius is a quarter of the shorter side, at least 2 pixels.
            const int rad = std::max(2, std::min(r.width, r.height) / 4);
            cv::rectangle(page, cv::Rect(r.x + rad, r.y, r.width - 2 * rad, r.height), ink, cv::FILLED);
            cv::rectangle(page, cv::Rect(r.x, r.y + rad, r.width, r.height - 2 * rad), ink, cv::FILLED);
            // br() is one past the last pixel, hence the 1 taken off: with br().x = 60 and rad = 8
            // the right centre is 51 and the disc ends at 59, the last column inside r.
            for (const cv::Point c : {cv::Point(r.x + rad, r.y + rad), cv::Point(r.br().x - 1 - rad, r.y + rad),
                                      cv::Point(r.x + rad, r.br().y - 1 - rad),
                                      cv::Point(r.br().x - 1 - rad, r.br().y - 1 - rad)})
                cv::circle(page, c, rad, ink, cv::FILLED, cv::LINE_AA);
            break;
        }
        case kAnchorTriangle: {
            // Apex in the middle of the top row, base along the last row inside r.
            const std::vector<cv::Point> corners = {{r.x + r.width / 2, r.y},
                                                    {r.br().x - 1, r.br().y - 1},
                                                    {r.x, r.br().y - 1}};
            cv::fillConvexPoly(page, corners, ink, cv::LINE_AA);
            break;
        }
        default:
            cv::rectangle(page, r, ink, cv::FILLED);
            break;
    }
}

// The tint behind every other answer row (or column of an admission grid),
// from the item number to past the last bubble.
static void DrawShading(const Generator& g, cv::Mat& page, const PageLayout& layout) {
    if (layout.print.shading <= 0)
        return;
    for (const Block& b : layout.blocks) {
        if (RegionKindOf(b.kind) != kRegionBubbles)
            continue;
        // Items 0, 2, 4 and so on get the tint, so the first is shaded.
        for (int i = 0; i < b.items; i += 2) {
            cv::Rect2d band = CellMm(b, i, 0);
            for (int o = 1; o < b.options; ++o)
                band |= CellMm(b, i, o);
            const bool across = b.arrangement == 1;
            // Question rows have their number's box 6 mm left of the first bubble, so 7 mm takes
            // it in; blocks without numbers need just a rim.
            const double lead = across && (b.kind == kSingle || b.kind == kMultiple) ? 7.0 : 1.0;
            const double gapX = across ? 0.0 : (b.pitchX - b.bubbleW) / 2.0;
            const double gapY = across ? (b.pitchY - b.bubbleH) / 2.0 : 0.0;
            // Half the gap to the neighbours is added on both sides: for bubbles 3.2 mm high at
            // pitch 5.0 that is 0.9 above and below, so the band is 5.0 mm high and fills its row
            // exactly. Columns get a further 1 mm at the top and bottom.
            band = cv::Rect2d(band.x - lead - gapX, band.y - gapY - (across ? 0.0 : 1.0),
                              band.width + lead + 1.0 + 2 * gapX, band.height + 2 * gapY + (across ? 0.0 : 2.0));
            cv::rectangle(page, ToPx(g, band), cv::Scalar(layout.print.shading), cv::FILLED);
        }
    }
}

void Generator::DrawPrinted(cv::Mat& page, const PageLayout& layout, const std::string& codeText) const {
    const int line = std::max(1, cvRound(px(0.2)));
    // The tint must come first: its bands are filled solid and would wipe out bubbles and numbers
    // drawn before them.
    DrawShading(*this, page, layout);
    for (const Anchor& a : AnchorsOf(layout)) {
        for (const cv::Rect2d& part : a.parts) {
            const cv::Rect r = ToPx(*this, part);
            switch (a.kind) {
                case kLandmarkRect:
                    // The shape is the layout's choice, while the dataset records the same
                    // rectangle for all shapes.
                    DrawAnchorMark(page, r, layout.anchorShape);
                    break;
                case kLandmarkStretch:
                case kLandmarkLine:
                    cv::rectangle(page, r, cv::Scalar(kInk), cv::FILLED);
                    break;
                case kLandmarkText:
                    PutCentred(page, "KARVELO", r, r.height * 0.8, kInk, std::max(2, line * 2));
                    break;
                case kLandmarkSnapshot: {
                    const cv::Point c(r.x + r.width / 2, r.y + r.height / 2);
                    // The ring is 2 * line thick and centred on its radius, so taking off one line
                    // keeps its outer edge at half the box's width.
                    cv::circle(page, c, r.width / 2 - line, cv::Scalar(kInk), std::max(2, line * 2),
                               cv::LINE_AA);
                    cv::rectangle(page,
                                  cv::Rect(c.x - r.width / 6, c.y - r.height / 6, r.width / 3, r.height / 3),
                                  cv::Scalar(kInk), cv::FILLED);
                    // The single spoke to the left makes the figure uneven: turned by 180 degrees
                    // it no longer matches itself.
                    cv::line(page, {r.x, c.y}, {c.x - r.width / 6, c.y}, cv::Scalar(kInk), line * 2);
                    break;
                }
            }
        }
    }
    for (const Block& b : layout.blocks) {
        const int rk = RegionKindOf(b.kind);
        if (b.kind == kBarcode || b.kind == kQrCode) {
            const cv::Rect box = ToPx(*this, {b.x, b.y, b.w, b.h});
            // Module widths of 0.33 mm for the bar code and 0.6 mm for the QR code, but at least 2
            // pixels, so that low resolutions keep bars apart.
            cv::Mat code = RenderCode(b.kind == kBarcode ? "code128" : "qr", codeText,
                                      std::max(2, cvRound(px(b.kind == kBarcode ? 0.33 : 0.6))));
            // If no code could be made, its place stays blank paper and the rest of the page is
            // drawn as usual.
            if (!code.empty()) {
                cv::Mat fitted = code;
                // Only shrinks, never enlarges. A code of 800 by 180 in a box of 700 by 160 gets
                // the smaller factor, 0.875, so both sides fit and the shape is kept. Nearest
                // neighbour adds no greys between ink and paper.
                if (code.cols > box.width || code.rows > box.height) {
                    const double f = std::min(double(box.width) / code.cols, double(box.height) / code.rows);
                    cv::resize(code, fitted, cv::Size(), f, f, cv::INTER_NEAREST);
                }
                // Placed at the box's top left corner, so a code smaller than the box leaves its
                // right and lower parts empty.
                fitted.copyTo(page(cv::Rect(box.x, box.y, fitted.cols, fitted.rows)));
            }
            continue;
        }
        if (rk == kRegionWhole) {
            // A writing area is an empty frame. No mark is drawn in it, by this method or by
            // RenderFilled.
            cv::rectangle(page, ToPx(*this, {b.x, b.y, b.w, b.h}), cv::Scalar(kInk), line);
            continue;
        }
        for (int i = 0; i < b.items; ++i) {
            for (int o = 0; o < b.options; ++o) {
                const cv::Rect r = ToPx(*this, CellMm(b, i, o));
                if (rk == kRegionDigits) {
                    // The box's ink fills r exactly.
                    for (const cv::Rect& side : {cv::Rect(r.x, r.y, r.width, line),
                                                 cv::Rect(r.x, r.y + r.height - line, r.width, line),
                                                 cv::Rect(r.x, r.y, line, r.height),
                                                 cv::Rect(r.x + r.width - line, r.y, line, r.height)})
                        cv::rectangle(page, side, cv::Scalar(kInk), cv::FILLED);
                    // Dotted guide of the figure eight.
                    for (const cv::Rect& s : FigureEightSegments(cv::Rect(0, 0, r.width, r.height))) {
                        // The segments were worked out for a cell at the origin, so the cell's
                        // position is added here.
                        const cv::Point c(r.x + s.x + s.width / 2, r.y + s.y + s.height / 2);
                        const bool across = s.width > s.height;
                        // Three dots at the middle and a third of the length to either side: on a
                        // segment 30 pixels long they lie at -10, 0 and +10 from its centre.
                        for (int k = -1; k <= 1; ++k)
                            cv::circle(page,
                                       across ? cv::Point(c.x + k * s.width / 3, c.y)
                                              : cv::Point(c.x, c.y + k * s.height / 3),
                                       std::max(1, line / 2), cv::Scalar(170), cv::FILLED);
                    }
                    continue;
                }
                // One character per option. Options past the end of the string get an empty label,
                // as on the pages with answer texts.
                const std::string label = o < static_cast<int>(b.labels.size()) ? b.labels.substr(o, 1) : "";
                DrawBubble(page, r, layout.print, label);
                if (o < static_cast<int>(b.answerTexts.size()))
                    PutBeside(page, b.answerTexts[o], ToPx(*this, TextMm(b, i, o)), layout.print.grey);
            }
            // Numbers start at 1 again in each block. Grids and single tags such as the AB block
            // get none.
            if (b.arrangement == 1 && (b.kind == kSingle || b.kind == kMultiple)) {
                const cv::Rect first = ToPx(*this, CellMm(b, i, 0));
                // The number's height is fixed at 3.2 mm, whatever the bubble's height, and it is
                // centred on the row. Its box starts 6 mm left of the first bubble and is 5 wide,
                // leaving 1 mm between them.
                const int h = ToPx(*this, {0, 0, 3.2, 3.2}).height;
                const cv::Rect box(first.x - cvRound(px(6.0)), first.y + (first.height - h) / 2,
                                   cvRound(px(5.0)), h);
                PutCentred(page, std::to_string(i + 1), box, h * 0.6, layout.print.grey);
            }
        }
    }
}

cv::Mat Generator::RenderBlank(const PageLayout& layout) const {
    cv::Mat page(PageSize(), CV_8U, cv::Scalar(kPaper));
    // RenderFilled uses the same code text when it gets no admission number, so the print of both
    // pages then matches.
    DrawPrinted(page, layout, "00000000");
    return page;
}

cv::Rect Generator::CellRect(const Block& block, int item, int option) const {
    // The same rounding as the drawing, so this is the cell's exact place on an undegraded page.
    // It doesn't follow the shift, turn or crop of Degrade.
    return ToPx(*this, CellMm(block, item, option));
}

static void DrawMarkOver(cv::Mat& page, const cv::Rect& r, MarkStyle style, std::mt19937& rng);

// Pencil and pen only darken the page: where a light mark crosses darker
// print, the print shows through.
static void DrawMark(cv::Mat& page, const cv::Rect& r, MarkStyle style, std::mt19937& rng) {
    // A window twice the bubble's size around it, clipped to the page, which leaves half a bubble
    // on each side for marks that overshoot.
    const cv::Rect around = cv::Rect(r.x - r.width / 2, r.y - r.height / 2, 2 * r.width, 2 * r.height) &
                            cv::Rect(0, 0, page.cols, page.rows);
    // The copy is needed because page(around) is only a view, which the mark is about to change.
    const cv::Mat before = page(around).clone();
    DrawMarkOver(page, r, style, rng);
    // The rubbed-out mark does its own darkening pass in DrawMarkOver.
    if (style != kMarkErased) {
        cv::Mat roi = page(around);
        cv::min(roi, before, roi);
    }
}

static void DrawMarkOver(cv::Mat& page, const cv::Rect& r, MarkStyle style, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The hand misses the centre by up to 6 % of the bubble's width and height. This and the next
    // draws happen for kMarkNone too, so a bubble without a mark also uses up random numbers.
    const cv::Point c(r.x + r.width / 2 + cvRound((u(rng) - 0.5) * 0.12 * r.width),
                      r.y + r.height / 2 + cvRound((u(rng) - 0.5) * 0.12 * r.height));
    // Half-axes of 0.44 to 0.52 of the size: in a bubble 50 pixels wide the fill reaches 22 to 26
    // from its centre, so it may stop short of the edge at 25 or pass it slightly.
    const cv::Size axes(cvRound(r.width * (0.44 + 0.08 * u(rng))),
                        cvRound(r.height * (0.44 + 0.08 * u(rng))));
    // Pencil and pen strokes, about 0.4-0.55 mm wide.
    const int stroke = std::max(2, cvRound(page.cols / 210.0 * (0.4 + 0.15 * u(rng))));
    // Turns fractions of the bubble into a pixel, off by up to 3 % of its size, so that no two
    // ticks or crosses are quite alike.
    auto at = [&](double fx, double fy) {
        return cv::Point(cvRound(r.x + fx * r.width + (u(rng) - 0.5) * 0.06 * r.width),
                         cvRound(r.y + fy * r.height + (u(rng) - 0.5) * 0.06 * r.height));
    };
    switch (style) {
        case kMarkFilled:
        case kMarkLight: {
            // Full pencil is 40 to 80, light pencil 105 to 135; the ranges don't meet, so the two
            // styles stay apart before degradation.
            const int grey = style == kMarkFilled ? 40 + cvRound(40 * u(rng)) : 105 + cvRound(30 * u(rng));
            cv::ellipse(page, c, axes, 0, 0, 360, cv::Scalar(grey), cv::FILLED, cv::LINE_AA);
            break;
        }
        case kMarkPen: {
            const cv::Scalar grey(15 + cvRound(20 * u(rng)));
            // Half the pen marks are solid, the other half the scribble below.
            if (u(rng) < 0.5) {
                cv::ellipse(page, c, axes, 0, 0, 360, grey, cv::FILLED, cv::LINE_AA);
                break;
            }
            // A scribble of strokes close enough to cover the bubble.
            std::vector<cv::Point> zigzag;
            // One pixel less than the stroke's width, so that neighbouring strokes overlap; at
            // least 2, so the loop moves on.
            const int step = std::max(2, stroke - 1);
            for (int x = c.x - axes.width, k = 0; x <= c.x + axes.width; x += step, ++k) {
                // The zigzag's half height at x follows the ellipse: at 0.6 of the half-width it
                // is 0.8 of the half-height. The two guards keep a zero width out of the division
                // and a negative number out of the root.
                const double dx = double(x - c.x) / std::max(axes.width, 1);
                const int half = cvRound(axes.height * std::sqrt(std::max(0.0, 1.0 - dx * dx)));
                zigzag.emplace_back(x, k % 2 ? c.y + half : c.y - half);
            }
            cv::polylines(page, zigzag, false, grey, stroke, cv::LINE_AA);
            break;
        }
        case kMarkTick:
        case kMarkCross: {
            const cv::Scalar grey(30 + cvRound(60 * u(rng)));
            if (style == kMarkTick) {
                const std::vector<cv::Point> tick = {at(0.15, 0.5), at(0.4, 0.88), at(0.9, 0.1)};
                cv::polylines(page, tick, false, grey, stroke, cv::LINE_AA);
            } else {
                cv::line(page, at(0.15, 0.12), at(0.85, 0.88), grey, stroke, cv::LINE_AA);
                cv::line(page, at(0.85, 0.12), at(0.15, 0.88), grey, stroke, cv::LINE_AA);
            }
            break;
        }
        case kMarkHalf: {
            // The left or the lower half filled.
            const double start = u(rng) < 0.5 ? 90 : 0;
            cv::ellipse(page, c, axes, 0, start, start + 180, cv::Scalar(40 + cvRound(40 * u(rng))),
                        cv::FILLED, cv::LINE_AA);
            break;
        }
        case kMarkErased: {
            // The ellipse is painted over the print, so the cell is saved first and the darker of
            // the two put back: paper drops to a residue of 200 to 215, while darker outlines and
            // letters stay.
            cv::Mat layer = page(r).clone();
            cv::ellipse(page, c, axes, 0, 0, 360, cv::Scalar(200 + cvRound(15 * u(rng))), cv::FILLED,
                        cv::LINE_AA);
            cv::Mat roi = page(r);
            cv::min(roi, layer, roi);  // erasing leaves the print
            break;
        }
        case kMarkCircled: {
            // A ring round the bubble, a little beyond the letter it circles.
            const cv::Size ring(cvRound(r.width * (0.42 + 0.06 * u(rng))), cvRound(r.height * (0.42 + 0.06 * u(rng))));
            cv::ellipse(page, c, ring, 0, 0, 360, cv::Scalar(30 + cvRound(60 * u(rng))), stroke, cv::LINE_AA);
            break;
        }
        case kMarkDot:
            // A radius of 8 to 15 % of the bubble's height: 3 to 5 pixels in a bubble 34 high, far
            // too small to fill it.
            cv::circle(page, c, std::max(1, cvRound(r.height * (0.08 + 0.07 * u(rng)))), cv::Scalar(60),
                       cv::FILLED, cv::LINE_AA);
            break;
        case kMarkStroke: {
            // A slash through the bubble and past it, pencil or pen.
            const double angle = (u(rng) < 0.5 ? 1 : -1) * (0.35 + 0.5 * u(rng));
            // Half the length: the whole slash measures 0.85 to 1.15 times the bubble's diagonal.
            // Shifted and sloped, it can leave the bubble.
            const double half = 0.5 * std::hypot(r.width, r.height) * (0.85 + 0.3 * u(rng));
            const cv::Point d(cvRound(half * std::cos(angle)), cvRound(half * std::sin(angle)));
            cv::line(page, c - d, c + d, cv::Scalar(30 + cvRound(80 * u(rng))), stroke, cv::LINE_AA);
            break;
        }
        default:
            break;
    }
}

cv::Mat Generator::RenderFilled(const PageLayout& layout, std::mt19937& rng, const Degradation& d,
                                PageTruth& truth, const std::string& admission, double blankShare) const {
    cv::Mat page(PageSize(), CV_8U, cv::Scalar(kPaper));
    DrawPrinted(page, layout, admission.empty() ? "00000000" : admission);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Old items are dropped, so one PageTruth can serve several pages.
    truth.items.clear();
    // Picks how a bubble is drawn. An option that isn't an answer may still get traces; they go
    // into the styles, while marked stays 0.
    auto styleOf = [&](bool marked) {
        if (marked) {
            double v = u(rng);
            // One draw is run down the list, each share taken off as it is passed: with 0.15 light
            // and 0.1 pen, 0.2 fails the first, leaves 0.05 and picks pen. What remains is
            // ordinary pencil. Should the shares add up to more than 1, the last ones are cut
            // short.
            for (auto [share, style] : {std::pair{d.lightMarks, kMarkLight},
                                        {d.penMarks, kMarkPen},
                                        {d.ticks, kMarkTick},
                                        {d.crosses, kMarkCross},
                                        {d.halfFills, kMarkHalf},
                                        {d.circles, kMarkCircled}}) {
                if (v < share)
                    return style;
                v -= share;
            }
            return kMarkFilled;
        }
        // The same idea with running sums: with 0.03 for both erasures and dots, 0.05 gives a dot
        // and 0.5 leaves the bubble empty.
        const double v = u(rng);
        if (v < d.erasures)
            return kMarkErased;
        if (v < d.erasures + d.strayDots)
            return kMarkDot;
        if (v < d.erasures + d.strayDots + d.strayStrokes)
            return kMarkStroke;
        return kMarkNone;
    };
    for (const Block& b : layout.blocks) {
        const int rk = RegionKindOf(b.kind);
        if (rk == kRegionWhole) {
            // Blocks without cells still add an item, so that the truth stays in step with the
            // layout's blocks.
            truth.items.push_back(ItemTruth{rk, {}, {}, {}});
            continue;
        }
        for (int i = 0; i < b.items; ++i) {
            ItemTruth it;
            it.regionKind = rk;
            if (rk == kRegionDigits) {
                it.digits.resize(b.options);
                for (int o = 0; o < b.options; ++o) {
                    // 0.73 gives 7. The remainder matters only if the draw came out as exactly
                    // 1.0, which would give 10.
                    const int digit = static_cast<int>(u(rng) * 10) % 10;
                    it.digits[o] = digit;
                    const cv::Rect cell = ToPx(*this, CellMm(b, i, o));
                    // Segments and the digit's on/off list must use the same order, as both are
                    // indexed by s below.
                    const auto segs = FigureEightSegments(cv::Rect(0, 0, cell.width, cell.height));
                    const auto on = SegmentsOfDigit(digit);
                    // Drawn once per digit, so all its strokes have the same grey.
                    const int grey = 40 + cvRound(40 * u(rng));
                    for (int s = 0; s < 7; ++s) {
                        if (!on[s])
                            continue;
                        const cv::Rect sr = segs[s] + cell.tl();
                        const bool acrossSeg = sr.width > sr.height;
                        // Three quarters of the segment's narrow side: 12 pixels of 16. The stroke
                        // runs along the middle of the segment from end to end.
                        const int thick = std::max(2, (acrossSeg ? sr.height : sr.width) * 3 / 4);
                        const cv::Point a = acrossSeg ? cv::Point(sr.x, sr.y + sr.height / 2)
                                                      : cv::Point(sr.x + sr.width / 2, sr.y);
                        const cv::Point z = acrossSeg ? cv::Point(sr.x + sr.width, sr.y + sr.height / 2)
                                                      : cv::Point(sr.x + sr.width / 2, sr.y + sr.height);
                        cv::line(page, a, z, cv::Scalar(grey), thick, cv::LINE_AA);
                    }
                }
                // Digit items carry digits but no marked options or styles.
                truth.items.push_back(std::move(it));
                continue;
            }
            it.marked.assign(b.options, 0);
            if (b.kind == kAdmission) {
                // Column i holds the i-th character. A number that is too short leaves the
                // remaining columns blank, extra characters are ignored, and one that isn't a
                // digit falls outside 0 to 9 and marks nothing.
                const int digit = i < static_cast<int>(admission.size()) ? admission[i] - '0' : -1;
                if (digit >= 0 && digit < b.options)
                    it.marked[digit] = 1;
            } else if (u(rng) >= blankShare) {
                // 0.6 with four options gives 2.4, so option 2. This covers all the bubble blocks
                // but the admission grid: a block with a single option is marked whenever it isn't
                // left blank.
                it.marked[static_cast<int>(u(rng) * b.options) % b.options] = 1;
                // Each option gets another chance of 0.3 on top of the sure one, so an item that
                // allows several answers may still have just one.
                if (b.kind == kMultiple)
                    for (int o = 0; o < b.options; ++o)
                        if (u(rng) < 0.3)
                            it.marked[o] = 1;
            }
            for (int o = 0; o < b.options; ++o) {
                // The style follows from marked, never the reverse. The truth holds option numbers
                // rather than pixels, so it still holds after Degrade has moved the page.
                const MarkStyle style = styleOf(it.marked[o] != 0);
                it.styles.push_back(style);
                DrawMark(page, ToPx(*this, CellMm(b, i, o)), style, rng);
            }
            truth.items.push_back(std::move(it));
        }
    }
    // Stray pencil strokes on the page, clear of the bubbles.
    std::vector<cv::Rect> cells;
    for (const Block& b : layout.blocks)
        if (RegionKindOf(b.kind) != kRegionWhole)
            for (int i = 0; i < b.items; ++i)
                for (int o = 0; o < b.options; ++o)
                    cells.push_back(ToPx(*this, CellMm(b, i, o)));
    // A share of 0.03 gives 1.2, so one stroke for the page.
    const int strays = cvRound(d.strayDots * 40);
    // k counts strokes drawn, tries counts attempts; the limit of 200 ends the search on a crowded
    // page, which then gets fewer strokes.
    for (int k = 0, tries = 0; k < strays && tries < 200; ++tries) {
        // Starts lie between 25 and 185 mm across and 45 and 260 mm down. The strokes are 1 to 3
        // mm long.
        const cv::Point a(cvRound(px(25 + 160 * u(rng))), cvRound(px(45 + 215 * u(rng))));
        const double angle = u(rng) * CV_PI, len = px(1.0 + 2.0 * u(rng));
        const cv::Point z(a.x + cvRound(len * std::cos(angle)), a.y + cvRound(len * std::sin(angle)));
        // A rectangle made from two points leaves out its far row and column. The extra pixel
        // takes them in and gives level or upright strokes an area, without which they would never
        // be seen to overlap a cell.
        const cv::Rect box = cv::Rect(a, z) + cv::Size(1, 1);
        const int margin = cvRound(px(1.0));
        bool clear = true;
        for (const cv::Rect& c : cells)
            if ((box & cv::Rect(c.x - margin, c.y - margin, c.width + 2 * margin, c.height + 2 * margin))
                    .area() > 0)
                clear = false;
        if (!clear)
            continue;
        cv::line(page, a, z, cv::Scalar(70 + cvRound(60 * u(rng))), std::max(1, cvRound(px(0.35))),
                 cv::LINE_AA);
        ++k;
    }
    return Degrade(page, rng, d);
}

// A 1-bit scanner's halftone: levels stretched so that paper is white and
// print black (or lift above it), then dithered.
static cv::Mat Halftone(const cv::Mat& grey, int mode, int lift) {
    cv::Mat level;
    // 40 becomes 0 and 230 becomes 255, so 135 lands in the middle at 127.5. Ink at 25 and paper
    // at 246 fall outside and are clipped below to solid black and white, so plain paper gets no
    // dots.
    grey.convertTo(level, CV_32F, 255.0 / (230 - 40), -40 * 255.0 / (230 - 40));
    level = cv::min(cv::max(level, 0.0), 255.0);
    // Squeezes the range to lift..255. With a lift of 51 solid ink becomes 51, and about a fifth
    // of its pixels come out white.
    if (lift > 0)
        level.convertTo(level, CV_32F, (255.0 - lift) / 255.0, lift);
    cv::Mat out(grey.size(), CV_8U);
    // Mode 1 compares with a fixed 8 by 8 pattern; other modes spread the rounding error.
    if (mode == 1) {
        static const int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
        for (int y = 0; y < grey.rows; ++y) {
            const float* v = level.ptr<float>(y);
            uchar* o = out.ptr<uchar>(y);
            // An entry of 32 gives a threshold of 129.5, so a level of 130 turns white there and
            // 120 black. The half step keeps a level of 0 black and 255 white at every entry.
            for (int x = 0; x < grey.cols; ++x)
                o[x] = v[x] > (bayer[y % 8][x % 8] + 0.5f) * 255.0f / 64.0f ? 255 : 0;
        }
        return out;
    }
    // Each pixel passes what it lost by rounding to neighbours not yet visited, so rows and
    // columns must run in this order. The weights 7, 3, 5 and 1 add up to 16: a level of 100
    // prints black and hands 43.75 to the right. Shares that would fall off the page are dropped.
    for (int y = 0; y < grey.rows; ++y) {
        float* v = level.ptr<float>(y);
        float* next = y + 1 < grey.rows ? level.ptr<float>(y + 1) : nullptr;
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x) {
            const float old = v[x];
            o[x] = old >= 128.0f ? 255 : 0;
            const float e = old - o[x];
            if (x + 1 < grey.cols)
                v[x + 1] += e * 7 / 16;
            if (next) {
                if (x > 0)
                    next[x - 1] += e * 3 / 16;
                next[x] += e * 5 / 16;
                if (x + 1 < grey.cols)
                    next[x + 1] += e * 1 / 16;
            }
        }
    }
    return out;
}

cv::Mat Generator::Degrade(const cv::Mat& src, std::mt19937& rng, const Degradation& d) const {
    cv::Mat page = src;
    // The steps follow the way of a sheet: moved on the glass, cut, turned, blurred, lit, given
    // noise, then reduced to 1 bit. Changing the order changes the result, as a crop, for example,
    // applies to the page already moved.
    if (d.shiftX != 0 || d.shiftY != 0 || d.rotation != 0 || d.scale != 1.0) {
        const cv::Point2f centre(page.cols / 2.0f, page.rows / 2.0f);
        cv::Mat m = cv::getRotationMatrix2D(centre, d.rotation, d.scale);
        // Added after rotation and scaling about the centre, so the shift is in plain page
        // millimetres, whatever the angle or scale.
        m.at<double>(0, 2) += px(d.shiftX);
        m.at<double>(1, 2) += px(d.shiftY);
        cv::Mat moved;
        cv::warpAffine(page, moved, m, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar(kPaper));
        page = moved;
    }
    // Order: left, top, right, bottom, as the rectangle below shows. The sides are those of the
    // upright page, since it is turned afterwards, and the result is smaller than the sheet.
    const int cut[4] = {cvRound(px(d.cropMm[0])), cvRound(px(d.cropMm[1])), cvRound(px(d.cropMm[2])),
                        cvRound(px(d.cropMm[3]))};
    if (cut[0] > 0 || cut[1] > 0 || cut[2] > 0 || cut[3] > 0) {
        const cv::Rect kept(cut[0], cut[1], page.cols - cut[0] - cut[2], page.rows - cut[1] - cut[3]);
        page = page(kept & cv::Rect(0, 0, page.cols, page.rows)).clone();
    }
    if (d.upsideDown) {
        cv::Mat turned;
        cv::rotate(page, turned, cv::ROTATE_180);
        page = turned;
    }
    // An empty kernel size lets OpenCV derive it from the sigma.
    if (d.blur > 0.3) {
        cv::Mat blurred;
        cv::GaussianBlur(page, blurred, cv::Size(), d.blur);
        page = blurred;
    }
    if (d.lighting > 0) {
        // Light falls off evenly from left to right by the full amount and from top to bottom by
        // half of it, the two multiplied. At 0.3 the bottom right corner keeps about 0.7 * 0.85 =
        // 0.595, which turns paper of 246 into 146. The column factors are worked out once for all
        // rows.
        cv::Mat light(1, page.cols, CV_32F);
        for (int x = 0; x < page.cols; ++x)
            light.at<float>(x) = 1.0f - float(d.lighting) * x / page.cols;
        cv::Mat f;
        page.convertTo(f, CV_32F);
        for (int y = 0; y < f.rows; ++y) {
            float* row = f.ptr<float>(y);
            const float down = 1.0f - 0.5f * float(d.lighting) * y / f.rows;
            for (int x = 0; x < f.cols; ++x)
                row[x] *= light.at<float>(x) * down;
        }
        f.convertTo(page, CV_8U);
    }
    if (d.noise > 0) {
        // Signed 16-bit values hold noise below zero and sums above 255; the conversion back clips
        // to 0 to 255.
        cv::Mat noise(page.size(), CV_16S);
        // OpenCV's own generator makes the noise, so it is seeded from rng to tie the result to
        // the caller's seed. This resets the calling thread's generator for later users too.
        cv::theRNG().state = rng();
        cv::randn(noise, 0, d.noise);
        cv::Mat out;
        page.convertTo(out, CV_16S);
        out += noise;
        out.convertTo(page, CV_8U);
    }
    // The reduction to 1 bit comes last, so blur and noise shape its dots. Dithering takes
    // precedence over a plain threshold when both are set.
    if (d.dither > 0) {
        page = Halftone(page, d.dither, d.halftoneBlackLift);
    } else if (d.bilevel > 0) {
        cv::Mat bits;
        cv::threshold(page, bits, d.bilevel, 255, cv::THRESH_BINARY);
        page = bits;
    }
    // If no step replaced the image, it still shares src's pixels; the copy lets the caller change
    // the result without changing src.
    return page.data == src.data ? src.clone() : page;
}

void Generator::BuildDataset(CTempletDataset* ds, const std::vector<std::vector<PageLayout>>& templates,
                             const std::vector<std::vector<cv::Mat>>& blanks, bool binaryImages) const {
    // Search room added round corner and stretch marks, in pixels and not mm, so it covers less
    // paper at higher resolutions.
    const int expand = 100;
    // templates and blanks must match in shape: blanks[t][p] is read for each page of each
    // template without a check.
    ds->templateCount = static_cast<int>(templates.size());
    ds->templates = NewDatasetTemplates(ds->templateCount);
    ds->isNew = 0;
    for (int t = 0; t < ds->templateCount; ++t) {
        CDatasetTemplate& tmpl = ds->templates[t];
        tmpl.templateIndex = t;
        tmpl.pageCount = static_cast<int>(templates[t].size());
        tmpl.pages = NewDatasetPages(tmpl.pageCount);
        for (int p = 0; p < tmpl.pageCount; ++p) {
            const PageLayout& layout = templates[t][p];
            CDatasetPage& page = tmpl.pages[p];
            page.imagePath = L"generated.png";
            page.image = blanks[t][p];
            // Otsu's method picks the threshold from the page itself. Without binary images the
            // text and snapshot landmarks below get their places but no picture.
            if (binaryImages)
                cv::threshold(page.image, page.binaryImage, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            for (const Anchor& a : AnchorsOf(layout)) {
                CDatasetLandmark* l = AppendDatasetLandmark(&page);
                l->kind = a.kind;
                l->childCount = static_cast<int>(a.parts.size());
                if (a.kind == kLandmarkRect || a.kind == kLandmarkStretch) {
                    // The landmark's box takes in all its parts before the search room is added.
                    cv::Rect box = ToPx(*this, a.parts[0]);
                    for (const cv::Rect2d& part : a.parts)
                        box |= ToPx(*this, part);
                    // Left and top stop at the page's edge, and the width is then taken from the
                    // held value: a mark at x = 60 gives left 0, not -40, and its right end stays
                    // where it was.
                    int left = std::max(0, box.x - expand), top = std::max(0, box.y - expand);
                    const int right = box.x + box.width + expand, bottom = box.y + box.height + expand;
                    if (left < 1)
                        left = 0;
                    if (top < 1)
                        top = 0;
                    l->x = left;
                    l->y = top;
                    l->width = right - left;
                    l->height = bottom - top;
                    std::vector<CDatasetRect> rects;
                    for (const cv::Rect2d& part : a.parts) {
                        const cv::Rect r = ToPx(*this, part);
                        // Relative to the landmark's own corner, so left and top must be final by
                        // now.
                        rects.push_back({r.x - left, r.y - top, r.width, r.height});
                    }
                    if (a.kind == kLandmarkRect) {
                        l->rects = NewDatasetRects(l->childCount);
                        std::copy(rects.begin(), rects.end(), l->rects->rects);
                    } else {
                        l->stretch = NewDatasetStretch(l->childCount);
                        std::copy(rects.begin(), rects.end(), l->stretch->rects);
                        // The first part stands for the landmark itself.
                        l->stretch->x = rects[0].x;
                        l->stretch->y = rects[0].y;
                        l->stretch->width = rects[0].width;
                        l->stretch->height = rects[0].height;
                        // Offsets run from the centre of the first part to the centre of each: (0,
                        // 0) for the first, 130 mm to the right and nothing down for the second of
                        // this layout.
                        for (size_t i = 0; i < rects.size(); ++i)
                            l->stretch->offsets[i] = {
                                rects[i].x + rects[i].width / 2 - (rects[0].x + rects[0].width / 2),
                                rects[i].y + rects[i].height / 2 - (rects[0].y + rects[0].height / 2)};
                    }
                    continue;
                }
                // Line, text and snapshot anchors: the drawn region around the mark.
                const cv::Rect mark = ToPx(*this, a.parts[0]);
                // These marks lie at least 14 mm from the page's edges, so a rim of 3 mm stays on
                // the page without clamping.
                const int m = cvRound(px(3.0));
                const cv::Rect area(mark.x - m, mark.y - m, mark.width + 2 * m, mark.height + 2 * m);
                l->x = area.x;
                l->y = area.y;
                l->width = area.width;
                l->height = area.height;
                // The mark within its area, so its corner is simply the rim's width.
                const CDatasetRect rel{m, m, mark.width, mark.height};
                if (a.kind == kLandmarkLine) {
                    l->lines = NewDatasetLines(1);
                    // The first index picks the coordinate (x1, y1, x2, y2), the second the line.
                    // The line runs from the bar's top left to its bottom right corner.
                    l->lines->lines[0][0] = rel.x;
                    l->lines->lines[1][0] = rel.y;
                    l->lines->lines[2][0] = rel.x + rel.width;
                    l->lines->lines[3][0] = rel.y + rel.height;
                } else if (a.kind == kLandmarkText) {
                    l->texts = NewDatasetTexts(1);
                    l->texts->rects[0] = rel;
                    if (!page.binaryImage.empty())
                        l->texts->images[0] = page.binaryImage(mark);
                } else {
                    l->snapshot = new CDatasetSnapshot;
                    l->snapshot->x = rel.x;
                    l->snapshot->y = rel.y;
                    l->snapshot->width = rel.width;
                    l->snapshot->height = rel.height;
                    if (!page.binaryImage.empty())
                        l->snapshot->image = page.binaryImage(mark);
                }
            }
            for (const Block& b : layout.blocks) {
                CDatasetRegion* r = AppendDatasetRegion(&page);
                // Includes the block's margin and answer texts, so the cells below start inside it
                // rather than at its corner.
                const cv::Rect box = ToPx(*this, RegionMm(b));
                r->kind = RegionKindOf(b.kind);
                r->isMultiple = b.kind == kMultiple ? 1 : 0;
                r->x = box.x;
                r->y = box.y;
                r->width = box.width;
                r->height = box.height;
                r->arrangement = b.arrangement == 1 ? 1 : 0;
                r->itemsCount = b.items;
                r->selectionCount = b.options;
                // Whole regions have no cells, so their item rectangles and bubble size are left
                // unset.
                if (r->kind == kRegionWhole)
                    continue;
                // Digit items have one more rectangle than they have cells: with two digits,
                // entries 0 and 1 are the cells and entry 2 is the box round both.
                const int perItem = r->kind == kRegionDigits ? b.options + 1 : b.options;
                r->itemRects = NewItemRects(b.items, perItem);
                for (int i = 0; i < b.items; ++i) {
                    cv::Rect all;
                    for (int o = 0; o < b.options; ++o) {
                        // Cells are rounded on the page first and then made relative, so they
                        // match the drawn pixels exactly.
                        const cv::Rect c = ToPx(*this, CellMm(b, i, o)) - box.tl();
                        r->itemRects[i][o] = {c.x, c.y, c.width, c.height};
                        // The first cell replaces the empty rectangle instead of joining it, so
                        // the region's corner can't slip into the union.
                        all = o == 0 ? c : (all | c);
                    }
                    if (r->kind == kRegionDigits)
                        r->itemRects[i][b.options] = {all.x, all.y, all.width, all.height};
                }
                // Taken from the first cell; the others may differ by a pixel through rounding. At
                // least one item and one option must exist.
                r->bubbleWidth = r->itemRects[0][0].width;
                r->bubbleHeight = r->itemRects[0][0].height;
            }
        }
    }
}

bool WriteImage(const std::string& path, const cv::Mat& image, int jpegQuality) {
    // Left empty for formats other than JPEG, where the quality has no meaning.
    std::vector<int> options;
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".jpg" || ext == ".jpeg")
        options = {cv::IMWRITE_JPEG_QUALITY, jpegQuality};
    // OpenCV throws, for instance, on an extension it has no encoder for; callers get false for
    // that as for a failed write.
    try {
        return cv::imwrite(path, image, options);
    } catch (const cv::Exception&) {
        return false;
    }
}

cv::Mat RenderCode(const std::string& symbology, const std::string& text, int modulePixels) {
    // Several generating threads share the process: each file needs its own number.
    static std::atomic<int> counter{0};
    char name[64];
    // The process id keeps programs running side by side apart, and the counter keeps calls within
    // one process apart.
    std::snprintf(name, sizeof name, "karvelo-code-%d-%d.png", static_cast<int>(getpid()), counter.fetch_add(1));
    const std::string out = (std::filesystem::temp_directory_path() / name).string();
    // Numbers of the zint program: 58 is QR Code and 20 Code 128, which is used for any other
    // name.
    const std::string barcode = symbology == "qr" ? "58" : "20";
    // The program is started without a shell, so the text reaches it as one argument, spaces and
    // quotes included. args owns the characters that argv points to and must not change or go away
    // before the spawn.
    std::vector<std::string> args = {"zint",        "-b", barcode,    "--filetype=png",
                                     "-o",          out,  "--notext", "--whitesp=0",
                                     "--scale=0.5", "-d", text};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The list has no count, so a null pointer must end it.
    argv.push_back(nullptr);
    pid_t pid;
    // A program that can't be started gives an empty image, which DrawPrinted takes as no code.
    if (posix_spawnp(&pid, "zint", nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    // Waits until the file is complete, and also clears the finished child from the process table.
    waitpid(pid, &status, 0);
    cv::Mat code;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        code = cv::imread(out, cv::IMREAD_GRAYSCALE);
    // The file is removed whether or not it could be read. With the error code passed, a file that
    // was never written raises no exception.
    std::error_code ec;
    std::filesystem::remove(out, ec);
    if (code.empty())
        return {};
    cv::Mat scaled;
    // Whole-number enlargement with nearest neighbour, so each source pixel becomes a sharp square
    // of modulePixels a side.
    cv::resize(code, scaled, cv::Size(), modulePixels, modulePixels, cv::INTER_NEAREST);
    cv::threshold(scaled, scaled, 128, 255, cv::THRESH_BINARY);
    // Black and white become the sheet's own levels: 0 gives 25, and 255 gives 1 * 221 + 25 = 246,
    // so the code's background blends into the paper.
    scaled = scaled / 255 * (kPaper - kInk) + kInk;
    return scaled;
}

}  // namespace sheetgen
