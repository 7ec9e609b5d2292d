// Answer sheets laid out unlike our own generator's (tools/sheetgen): other
// page sizes, corner marks, bubble shapes and sizes, print greys and line
// widths, answers in rows and in columns, digits and tints. Each design is
// drawn at 300 dpi, filled in by hand (pencil, pen, ticks, crosses, rings
// round letters), scanned (turned, shifted, printed smaller, blurred, noisy,
// at any resolution, as JPEG or 1 bit) and labelled from its blank page as an
// operator labels it. For tests and benchmarks of reading.
#pragma once

#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "logic/Dataset.h"

namespace sheetdesigns {

constexpr double kDrawDpi = 300.0;

// Millimetres to pixels at kDrawDpi.
double Px(double mm);

enum class Corner { Square, Disc, Triangle };
enum class Bubble { Circle, Ellipse, RoundedBox, Brackets, BoxWithText, Letter };

struct BlockDesign {
    double x, y;  // mm, the first bubble's top left
    int items, options;
    bool across;  // an item's options run across (else down, one column per item)
    Bubble shape;
    double w, h;            // the bubble's outer size, mm
    double pitchX, pitchY;  // mm from one bubble to the next
    bool digits = false;    // digits 0-9 instead of letters
    bool tint = false;      // a grey band behind every other item
};

struct Design {
    const char* name;
    double pageW, pageH;  // mm
    int dpi;              // its own resolution: scanned and labelled at
    Corner corner;
    double markMm, edgeMm;  // corner mark size and distance from the page edge
    int grey;               // print grey of the bubbles and their letters
    double lineMm;
    std::vector<BlockDesign> blocks;
};

// The designs, in a fixed order.
const std::vector<Design>& Designs();

cv::Rect2d BubbleMm(const BlockDesign& b, int item, int option);
// The box of a letter printed alone (Bubble::Letter) as its print spans it, mm.
cv::Rect2d GlyphMm(const BlockDesign& b, int item, int option);
// The operator's box round a block: a little beyond its bubbles, taking in
// the item numbers (left of rows, above columns) and the answer texts.
cv::Rect2d BlockAreaMm(const BlockDesign& b);
// The four corner marks' boxes, mm: top left, top right, bottom left, bottom right.
std::vector<cv::Rect2d> CornerMarksMm(const Design& d);

// The colour of the bubbles' and their letters' print; the rest (corner
// marks, numbers, titles, tints) is always printed in grey.
enum class Ink { Grey, Blue, Red };

// The blank page at kDrawDpi: one channel in Grey, else three (BGR).
cv::Mat DrawBlank(const Design& d, Ink ink = Ink::Grey);
// A page drawn at kDrawDpi brought to dpi (0: the design's own).
cv::Mat ToDpi(const cv::Mat& page300, const Design& d, int dpi = 0);
cv::Rect AtDpi(const cv::Rect2d& mm, int dpi);

// The marks people make. Up to Ring, the usual ones; the rest, drawn only
// where asked for: a blob covering a third to a half of the inside, loose
// zigzag strokes with paper between them, a fill spilling past the outline
// on one side, a ring round the whole bubble, one dash across the middle, a
// tick much bigger than the bubble, over a letter printed alone a blot 0.75
// to 1.15 times the letter's own box and a cross within that box (both
// drawn at GlyphMm), and a pencil mark rubbed out (its faint residue and
// smudge: no answer).
enum class Fill {
    Pencil,
    Pen,
    Tick,
    Cross,
    Ring,
    Blob,
    Scribble,
    Spill,
    RingRound,
    Dash,
    BigTick,
    GlyphBlot,
    GlyphCross,
    Erased
};
constexpr int kFills = static_cast<int>(Fill::Erased) + 1;
const char* FillName(Fill f);
// Whether a teacher counts it as an answer (fill: a Fill, -1 blank).
inline bool Counts(int fill) {
    return fill >= 0 && fill != static_cast<int>(Fill::Erased);
}

struct Truth {
    // Per block, per item, per option: how it was marked (a Fill, -1 blank).
    std::vector<std::vector<std::vector<int>>> fills;
};

// A mark people make in the bubble at r (mm), drawn as a darkening into
// layer (white, at kDrawDpi), which multiplies the print.
void DrawFill(cv::Mat& layer, const cv::Rect2d& r, Fill f, std::mt19937& rng);

// A filled page at kDrawDpi: most items answered, some blank, some with two
// marks, in the blank's channels. With otherMarks, bubbles get the marks
// after Ring instead of the usual ones (letters printed alone rings, blots
// and crosses over the letter), and some answered items a rubbed-out mark on
// another option.
cv::Mat DrawFilled(const Design& d, const cv::Mat& blank, std::mt19937& rng, Truth& truth,
                   bool otherMarks = false);

struct Scan {
    double degrees, shiftXmm, shiftYmm, blur, noise;  // blur: sigma in pixels of the scan
    int quality;                                      // JPEG quality; 0: a 1-bit PNG
    int dpi = 0;                                      // 0: the design's own
    double scale = 1.0;                               // printed at this scale about the page's centre
    int threshold = 160;                              // of a 1-bit scan
    // The page's and the scanner's own flaws, none by default.
    double paper = 1.0;         // the paper's brightness (recycled paper 0.8-0.9)
    double shade = 0.0;         // light lost at the far side (an open lid, a curled page): 0.3 is 30 %
    double shadeDegrees = 0.0;  // towards where: 0 the right edge, 90 the bottom, 45 the bottom right corner
    double crease = 0.0;        // a fold's shadow at its deepest (0.15), a thin light ridge beside it
    double creaseMm = 0.0, creaseDegrees = 0.0;  // the fold's distance from the page's centre, its slant
    int specks = 0;                              // dust and toner specks over the page
    double showThrough = 0.0;                    // the reverse side's print, mirrored, this dark (0.1-0.2)
    double feed = 1.0;    // the page's length as fed past the sensor (1.02: stretched 2 %)
    bool colour = false;  // a three-channel scan of a three-channel page (else grey)
    unsigned seed = 0;    // of the specks' places
};

// The page as scanned (random noise from cv::theRNG()); one channel unless
// colour is set and the page has three.
cv::Mat Scanned(const cv::Mat& page300, const Design& d, const Scan& s);

// A scan as schools make them, drawn from rng: 100 to 300 dpi, a fifth of
// them 1 bit, turned, shifted, printed small, blurred, noisy.
Scan RandomScan(std::mt19937& rng);

struct Labelled {
    std::vector<int> anchors;  // labelling's code per corner mark, in CornerMarksMm's order
    std::vector<int> blocks;   // per block; a refused block (not 0) has no region
    bool Complete() const;
};

// Labels the design's blank page, brought to dpi, into ds as the one page of
// its one template: each corner mark from a box 3 mm beyond it, each block
// from BlockAreaMm. ds must be empty.
Labelled LabelDesign(const Design& d, const cv::Mat& blank, int dpi, CTempletDataset& ds);

}  // namespace sheetdesigns
