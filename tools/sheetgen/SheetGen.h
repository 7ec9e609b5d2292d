// Synthetic answer sheets for tests and benchmarks: blank template pages with
// every anchor kind and the usual blocks in the bubble styles schools print,
// filled sheets with their ground truth (pen, pencil, light pencil, ticks,
// crosses, half fills, erasures, stray marks), and the scan degradations
// (shift, rotation, scale, crop, blur, noise, uneven light, 1-bit, JPEG and
// TIFF).
#pragma once

#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "logic/Dataset.h"

namespace sheetgen {

// Element kinds of the template editor that the generator draws.
enum BlockKind {
    kAB = 602,
    kQrCode = 603,
    kAdmission = 604,
    kBarcode = 605,
    kAbsent = 607,
    kViolation = 608,
    kSingle = 609,
    kMultiple = 610,
    kSubjective = 611,
    kFigureEight = 613
};

struct Block {
    BlockKind kind = kSingle;
    double x = 0, y = 0;  // top-left of the first bubble, mm
    int items = 1;
    int options = 1;
    int arrangement = 1;  // 1: an item's options run across; else down
    double bubbleW = 5.0, bubbleH = 3.0, pitchX = 7.0, pitchY = 5.0;  // mm
    double w = 0, h = 0;  // size of whole-region blocks (codes, subjective), mm
    std::string labels;   // one printed character per option
    // Options placed one by one rather than at an even pitch: each option's
    // offset from x, mm (empty: even pitch), and the answer text printed
    // beside each bubble ("[ ] Paris   [ ] London").
    std::vector<double> optionX;
    std::vector<std::string> answerTexts;
    double margin = 1.5;  // of the block's area around its bubbles (and texts), mm
};

// How the bubbles of a page are printed. Brackets draw "[A]" and the
// lenticular "【A】" with the option letter inside; kLetters prints only the
// letter, which the student fills or circles.
enum BubbleStyle {
    kEllipse,
    kCircle,
    kRectangle,
    kRoundedRectangle,
    kBrackets,
    kLenticular,
    kLetters,
    kBubbleStyleCount
};
const char* BubbleStyleName(BubbleStyle style);

struct PrintStyle {
    BubbleStyle bubbles = kEllipse;
    double lineMm = 0.2;  // outline width
    int grey = 25;        // outlines, item numbers
    int labelGrey = 120;  // option letters
    // A grey tint behind every other answer row (0: none), as forms print
    // to guide the eye; the bubbles show it through.
    int shading = 0;
};

// Shape of the printed corner marks (rectangle anchors).
enum AnchorShape { kAnchorSquare, kAnchorCircle, kAnchorRounded, kAnchorTriangle, kAnchorShapeCount };
const char* AnchorShapeName(AnchorShape shape);

struct PageLayout {
    bool allAnchorKinds = true;  // corner squares only when false
    int variant = 0;             // changes the page's content, so pages differ
    double anchorInset = 10.0;   // corner squares' distance from the page edge, mm
    AnchorShape anchorShape = kAnchorSquare;
    PrintStyle print;
    std::vector<Block> blocks;
};

// One sheet layout: page 0 carries the tags and codes; later pages questions.
// Bubble sizes follow the print style (brackets are wider, circles round).
std::vector<PageLayout> StandardLayout(int pages, bool allAnchorKinds, int questionsPerPage = 60,
                                       const PrintStyle& print = PrintStyle(), double anchorInset = 10.0);

// Two pages whose questions print each bubble with its answer text beside
// it, options spaced by the widths of their texts, and lone boxes with a
// text beside them (page 0 as the standard layout's).
std::vector<PageLayout> AnswerTextLayout(const PrintStyle& print = PrintStyle());

// What a bubble carries. Filled, light, pen, tick, cross and half are marks;
// none, erased (a rubbed-out mark's residue) and dot (a stray mark) are not.
enum MarkStyle {
    kMarkNone,
    kMarkFilled,
    kMarkLight,
    kMarkErased,
    kMarkDot,
    kMarkPen,
    kMarkTick,
    kMarkCross,
    kMarkHalf,
    kMarkCircled,  // a ring drawn round the bubble (round a letter printed alone)
    kMarkStroke,  // one stray stroke across the bubble: not an answer
    kMarkStyleCount
};
const char* MarkStyleName(MarkStyle style);

struct Degradation {
    double shiftX = 0, shiftY = 0;  // mm
    double rotation = 0;            // degrees
    double scale = 1.0;
    double blur = 0;        // Gaussian sigma, pixels
    double noise = 0;       // grey levels
    double lighting = 0;    // 0..1 fall-off across the page
    double lightMarks = 0;  // share of marks drawn light
    double erasures = 0;    // share of blank bubbles with an erased mark
    double strayDots = 0;   // share of blank bubbles with a stray dot
    double penMarks = 0;    // share of marks made in pen
    double ticks = 0;       // shares of marks made as a tick, a cross, a half fill
    double crosses = 0;
    double halfFills = 0;
    double circles = 0;  // share of marks made as a ring round the bubble
    double cropMm[4] = {0, 0, 0, 0};  // strips cut off left, top, right, bottom
    int bilevel = 0;                  // 1-bit scan at this threshold (0: grey)
    bool upsideDown = false;
    // 1-bit scan by halftoning instead of a threshold: 1 ordered (8x8
    // Bayer), 2 error diffusion (Floyd-Steinberg). Paper turns white and
    // print black; grey tints become dot patterns.
    int dither = 0;
    // Grey levels above black that the halftone takes the darkest print
    // for (a scanner whose black is a dark grey): solid print then dithers
    // to black with lone light dots.
    int halftoneBlackLift = 0;
    double strayStrokes = 0;  // share of blank bubbles crossed by one stray stroke
    static Degradation Random(std::mt19937& rng, double strength);
};

struct ItemTruth {
    int regionKind = 0;             // dataset region kind
    std::vector<int> marked;        // per option (bubbles)
    std::vector<MarkStyle> styles;  // per option
    std::vector<int> digits;        // figure-8 items
};

struct PageTruth {
    std::vector<ItemTruth> items;  // in the library's item order for this page
};

struct SheetTruth {
    std::vector<PageTruth> pages;
    std::string admission;
    // All items in the library's numbering over the sheet.
    std::vector<ItemTruth> AllItems() const;
};

class Generator {
public:
    explicit Generator(int dpi) : m_dpi(dpi) {}
    int dpi() const { return m_dpi; }
    double px(double mm) const { return mm * m_dpi / 25.4; }
    cv::Size PageSize() const;

    cv::Mat RenderBlank(const PageLayout& layout) const;
    // Where the printed bubble (or digit box) of item, option of block lies
    // on the page, in pixels.
    cv::Rect CellRect(const Block& block, int item, int option) const;
    // Fills the page at random: each item gets marks (single choice: one,
    // multiple: one to three, some left blank); admission number drawn from
    // truth.admission when it is set.
    cv::Mat RenderFilled(const PageLayout& layout, std::mt19937& rng, const Degradation& d, PageTruth& truth,
                         const std::string& admission, double blankShare = 0.1) const;
    // Applies only the scan degradations (geometry, blur, light, noise).
    cv::Mat Degrade(const cv::Mat& page, std::mt19937& rng, const Degradation& d) const;

    // The recognition dataset of the layout, as the program's builder makes
    // it from the element tree (anchors expanded by 100 pixels).
    void BuildDataset(CTempletDataset* dataset, const std::vector<std::vector<PageLayout>>& templates,
                      const std::vector<std::vector<cv::Mat>>& blanks, bool binaryImages = false) const;

private:
    void DrawPrinted(cv::Mat& page, const PageLayout& layout, const std::string& codeText) const;
    int m_dpi;
};

// Writes as JPEG (quality) or TIFF by the extension; false on failure.
bool WriteImage(const std::string& path, const cv::Mat& image, int jpegQuality = 85);
// Renders a barcode ("code128") or a QR code ("qr") with zint; empty when
// zint is missing or fails.
cv::Mat RenderCode(const std::string& symbology, const std::string& text, int modulePixels);

}  // namespace sheetgen
