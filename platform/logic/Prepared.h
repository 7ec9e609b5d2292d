// What templet_processing derives from a template once, read-only afterwards
// and shared by every sheet read against it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

// One anchor feature: a patch of the blank page that is looked for on a sheet.
struct AnchorFeature {
    int landmarkIndex = 0;
    cv::Rect rect;       // patch on the template page
    cv::Rect search;     // where to look on the sheet (template coordinates)
    cv::Mat patch;       // template grey patch
    cv::Mat patchSmall;  // the patch at the coarse scale
    cv::Point2f centre;  // patch centre on the template page
    bool solid = false;  // a solid printed mark: gives the sheet's ink level
    cv::Size mark;       // a solid mark's own size, inside the patch's margin
    // How far the mark reaches from the patch centre left, right, up and
    // down on the template (a round or three-cornered mark reaches less far
    // than half its box); 0 where not measured.
    float markEdges[4] = {0, 0, 0, 0};
};

// One bubble (or figure-8 segment) measured on sheets. The boxes, counts
// and levels every bubble's reading looks at come first, then the headers
// of the matrices in about the order it reads them: a page's bubbles are
// out of cache by the time the next page reaches them, and these few lines
// are all most bubbles ask of memory besides the packed masks and levels.
struct PreparedCell {
    cv::Rect rect;    // relative to the region
    cv::Rect bubble;  // the whole bubble, relative to the region
    // The bubble and a margin around it (a mark over a letter alone shows
    // beside it): see aroundLevels.
    cv::Rect around;
    cv::Rect clearBox;  // the box the clear pixels (freeMask bit 3) span in freeMask; empty without any
    // The bubble and a margin of kStrokeReach: see strokeLevels.
    cv::Rect strokeArea;
    int clearCount = 0;  // pixels free of printed ink (bit 3)
    int freeCount = 0;
    int strokeCount = 0;  // pixels where strokes count; 0: too few to tell
    int wideCount = 0;    // pixels clear of the faintest print; 0: too few
    int ringCount = 0;    // places of ringMask's band
    int enclosedCount = 0;
    float blankDarkness = 0.0f;  // the template's own darkness there
    // The same as a 1-bit scan shows the template: print (and the pixel
    // around it that the scan's threshold takes) black.
    float blankBilevel = 0.0f;
    float blankStrokes = 0.0f;  // share of the stroke pixels the template darkens
    float blankFar = 0.0f;      // the template's darkness away from its print
    float blankWide = 0.0f;
    // All of the paper enclosedMask marks lies within the pixel next to the
    // print that a 1-bit scan thickening the print can take (a bold
    // letter's small holes): a blank bubble may show it dark, so it tells a
    // mark only against the block's other bubbles.
    bool enclosedThin = false;
    // bit 0: measured (free of printed ink, or everything when the bubble is
    // mostly print); bit 1: away from the print, where strokes count; bit 2:
    // clear of the print's faintest edge; bit 3: free of printed ink
    cv::Mat freeMask;
    // Over around, the template's darkest level within a pixel's reach of
    // each place (0-255; 255 inside other bubbles, which never count).
    cv::Mat aroundLevels;
    cv::Mat aroundExact;  // the same, each place's own level: a letter's small holes stay
    cv::Mat blankLevels;  // the template's darkness per pixel (0-255), where the bubble is mostly print
    // The same levels over strokeArea, two pixels at least even on a coarse
    // scan, where a stroke through the bubble runs on past it; there print
    // keeps its own level up to the darkness of a full mark (a pen stroke
    // still reads darker over lighter print), and only darker print counts
    // as fully dark.
    cv::Mat strokeLevels;
    // Over strokeArea: inside the outline taken as the ellipse the bubble's
    // box holds (a box's corners lie beyond it) 1, or 2 where a place next
    // to it lies outside it; else 0.
    cv::Mat strokeInside;
    // In a tinted block: how much darker (0-255) the template reads over the
    // bubble's box blurred as a 1-bit scan of the block is descreened, where
    // that spreads print into the paper beside it; 0 elsewhere.
    cv::Mat descreenedSpread;
    // On a grey scan: how much darker (0-255) a stroke must read over the
    // bubble's box where the template prints grey lighter than print (a
    // light outline or letter taken as paper), the print darkening what a
    // mark leaves there; 0 elsewhere. Empty where no such print lies in the
    // bubble's free part.
    cv::Mat greyPrintRaise;
    // The band's places (see ringMask) in row order, each with the side of
    // the bubble's centre it lies on (0 left, 1 right, 2 top, 3 bottom) and
    // the template's darkness there (ringMask's less one, as a share).
    struct RingPlace {
        int16_t x, y;
        uint8_t side;
        float blank;
    };
    std::vector<RingPlace> ringPlaces;
    // The places of strokeInside that are 2, in row order, as indices into
    // a map of strokeArea with a border of one place all round.
    std::vector<int> strokeEdge;
    // The same levels over strokeArea, each place at its own level (not the
    // darkest within reach).
    cv::Mat strokeExact;
    // Over around, as aroundLevels, print keeping its own level up to the
    // darkness of a full mark (a mark still reads darker over grey print),
    // darker print 255.
    cv::Mat aroundPrint;
    // In a tinted block, aroundLevels no lower than the template blurred as
    // a 1-bit scan of the block is descreened: the blur spreads the print
    // into the tint beside it further than the reach.
    cv::Mat aroundDescreened;
    // The bubble and a margin of kRingReachMm (around's at least), and
    // over it the levels as aroundLevels: a ring a student draws round the
    // bubble lies that far out, past around on a coarse scan.
    cv::Rect beyond;
    cv::Mat beyondLevels;
    // Inside a closed outline: the band of paper just inside it, where a
    // fill reaches and a dot in the middle does not. Over the bubble's box:
    // 0 off the band, else 1 + the template's darkness there in percent.
    // Empty when nothing encloses the bubble.
    cv::Mat ringMask;
    // Where the bubble is mostly print: the paper its print encloses (the
    // inside of an outline, a letter's holes), which a mark under the
    // print darkens and a 1-bit scan keeps. Over the bubble's box: 0 off
    // it, else 1 + the template's darkness there in percent.
    cv::Mat enclosedMask;
    // Also in a tinted block: the bubble's clear paper (the paper its print
    // encloses where it is mostly print) that the blur spreads no print
    // over, over its box, and the plain tint around it (clear of every
    // bubble, flat well beyond the blur's reach), over tint.area; 0 off them,
    // else 1 + the template's darkness there in percent, blurred as
    // descreening does. Empty where no tint lies around the bubble or its
    // clear paper is not on that tint.
    struct TintMasks {
        cv::Mat inside;
        cv::Rect area;  // relative to the region
        cv::Mat around;
    };
    TintMasks tint;
    // Where too little plain tint lies round the bubble for those (a band
    // of tint barely wider than the bubbles, a coarse scan): the same, with
    // the tint round it taken plain or not, but for where the blur spreads
    // print over it. Too rough to tell the tint's level by; enough to tell
    // whether a 1-bit scan left the tint clear.
    TintMasks roughTint;
    // In a bubble block, over strokeArea: the paper outside the outline and
    // off the block's print (see PreparedRegion::grownShade), how many
    // places at each step of shade (kShadeSteps). Empty where that paper
    // lies beside the print on fewer than three sides of the bubble, which
    // then tells nothing of how a 1-bit page grows the print.
    std::vector<int> grownPaper;
};

struct PreparedItem {
    std::vector<PreparedCell> cells;  // options, or digit cells x 7 segments
    int options = 0;
};

// The mark zones of a block over a patch of it with a margin round it: per
// patch row the index of its mask in keep (-1 where no zone crosses it),
// each mask 0 over the zones and 255 elsewhere, rows sharing one; and how
// many zone pixels lie within the block's columns on each row
// (inBlockRow) and within its rows in each column (inBlockCol). Empty
// (margin -1) until laid out.
struct ZonePlan {
    int margin = -1;
    cv::Size patch;
    std::vector<int> maskOfRow;
    std::vector<std::vector<uchar>> keep;
    std::vector<int> inBlockRow, inBlockCol;
};

// Template page pixels a page check samples on every sheet. The checks wait
// on reading these lists, not on arithmetic, so each place takes 4 bytes
// (16-bit offsets from origin) rather than a cv::Point's 8; a list spanning
// more than 16 bits either way keeps whole points in wide instead.
struct SamplePlaces {
    cv::Point origin;
    std::vector<std::array<uint16_t, 2>> near;  // x, y from origin
    std::vector<cv::Point> wide;

    SamplePlaces() = default;
    explicit SamplePlaces(const std::vector<cv::Point>& at) {
        if (at.empty())
            return;
        int x0 = at[0].x, y0 = at[0].y, x1 = x0, y1 = y0;
        for (const cv::Point& p : at) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        if (static_cast<int64_t>(x1) - x0 > UINT16_MAX || static_cast<int64_t>(y1) - y0 > UINT16_MAX) {
            wide = at;
            return;
        }
        origin = {x0, y0};
        near.reserve(at.size());
        for (const cv::Point& p : at)
            near.push_back({static_cast<uint16_t>(p.x - x0), static_cast<uint16_t>(p.y - y0)});
    }
    size_t size() const { return wide.empty() ? near.size() : wide.size(); }
    bool empty() const { return size() == 0; }
    cv::Point operator[](size_t i) const {
        return wide.empty() ? origin + cv::Point(near[i][0], near[i][1]) : wide[i];
    }
};

struct PreparedRegion {
    int kind = 0;
    cv::Rect rect;  // on the template page
    int itemsCount = 0;
    std::vector<PreparedItem> items;
    cv::Mat grey;  // template patch, for the local search
    // Zero-mean ink profiles of the patch, with the bubbles' insides left
    // out (markZones) so that marks do not pull the block's local alignment.
    std::vector<float> colProfile, rowProfile;
    std::vector<cv::Rect> markZones;
    // The mark zones over the warped patch the local search reads (the
    // block with a margin of zones.margin pixels), laid out once for the
    // page's search radius (see ZonePlan).
    ZonePlan zones;
    // What stays printed whatever is marked, to tell this page from any
    // other: pixels (in the patch) of the print, and of clear paper away from
    // print and bubbles, in rows from the top.
    std::vector<cv::Point> printAt, paperAt;
    // A grey tint lies behind part of the block: a 1-bit scan turns it into
    // a dot pattern, read only after descreening.
    bool tinted = false;
    // Print lighter than kPrintDarkness (outlines and letters in light grey
    // or colour), which a 1-bit scanner whose threshold lies above its grey
    // turns black: the items prepared from the block with that print black,
    // as such a page shows a blank bubble (empty where the block has none),
    // and samples of it to tell which way the page went (patch pixels), per
    // bubble of items in order, then one list of what lies outside bubbles.
    std::vector<PreparedItem> lightAsPrint;
    std::vector<std::vector<cv::Point>> lightPrintAt;
    // Where lightAsPrint takes print black (over the patch, 255 there): a
    // scan that took the light print only in part (a threshold close to its
    // grey) is read with it painted black. And clear paper
    // just beside the light print, outside the bubbles (patch pixels): a
    // scan that blackens that too shows a dark page, not print taken.
    cv::Mat lightPrintMask;
    std::vector<cv::Point> lightPaperAt;
    // How a 1-bit scanner's threshold grows the block's print (bubble
    // blocks only): per place, the step of shade (kShadeBits) the template
    // reads at blurred as its optics blur it, and whether the place lies on
    // the print, its light print included (kOnPrint), or next to it
    // (kBesidePrint). Read on every 1-bit page, so taken once here.
    cv::Mat grownShade;
    // Clear paper around the block, within a pitch of its bubbles, by side
    // (left, right, top, bottom): template page pixels, in rows from the top.
    // The print of a form one pitch off (its next row, its item numbers)
    // falls there.
    std::array<SamplePlaces, 4> aroundPaper;
    // Template pixels of paper each of a side's samples stands for.
    std::array<float, 4> aroundPixelsPerSample{};
    // Print in and around the block (its texts, rules, item numbers, the
    // outlines of its outer bubbles) whose place one or two pitches back,
    // down, up, left or right, is clear paper: one list per such shift, of
    // template page pixels, in rows from the top. A form printed that far off
    // shows paper at all of them; this page, whatever is marked, print.
    std::vector<SamplePlaces> pitchOffPrint;
};

struct PreparedPage {
    cv::Size size;
    float pixelScale = 1.0f;  // template width / A4 width at 200 dpi
    std::vector<AnchorFeature> features;
    int landmarkCount = 0;
    std::vector<PreparedRegion> regions;
    int searchRadius = 4;   // local search per block, pixels
    float inkLevel = 0.0f;  // template's dark level
    float paperLevel = 255.0f;
    // The median of the narrow sides of the page's bubbles (template
    // pixels); -1 without bubbles.
    int bubbleSide = -1;
};

struct CPreparedTemplate {
    std::vector<PreparedPage> pages;
    int itemCount = 0;
};

// Darkness of grey value v between paper (0) and ink (1).
inline float Darkness(float v, float paper, float ink) {
    float d = (paper - v) / std::max(paper - ink, 1.0f);
    return d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
}

// Which side of a box's centre (cx, cy) the place (x, y) lies on, by its
// larger offset relative to the box: 0 left, 1 right, 2 top, 3 bottom.
inline int SideOfCentre(int x, int y, float cx, float cy) {
    const float dx = (x - cx) / cx, dy = (y - cy) / cy;
    return std::abs(dx) >= std::abs(dy) ? (dx < 0 ? 0 : 1) : (dy < 0 ? 2 : 3);
}

// Relative darkness a fully filled pencil mark reaches; fills are scaled so
// that such a mark reads 1.
constexpr float kFullMarkDarkness = 0.70f;
// Relative darkness from which a pixel counts as part of a pen or pencil
// stroke (ticks, crosses) rather than erasure residue or paper.
constexpr float kStrokeDarkness = 0.4f;
// Relative darkness from which a template pixel is print.
constexpr float kPrintDarkness = 0.35f;
// The blur that brings a 1-bit scan's dot pattern back to the tint's grey.
inline double DescreenSigma(float pixelScale) {
    return std::max(1.0, 2.0 * pixelScale);
}
// How much darker than itself the descreening blur leaves the template
// beside its print for that print to count as spread there.
constexpr float kPrintSpread = 0.1f;
// Percent of a bubble's narrow side by which a stroke through it is looked
// for beyond its box (more takes in a neighbour's marks).
constexpr int kStrokeReach = 15;
// How far past a bubble's box a ring drawn round it is looked for, in mm:
// a pen's ring a little outside the outline, its far edge included.
constexpr float kRingReachMm = 1.5f;
// Steps of shade, each kShadeStep of the way from paper to ink, by which
// a 1-bit page's grown print is told (the last taking all darker), and
// the bits of PreparedRegion::grownShade.
constexpr int kShadeSteps = 48;
constexpr float kShadeStep = 0.0125f;
constexpr uint8_t kShadeBits = 0x3f, kBesidePrint = 0x40, kOnPrint = 0x80;
static_assert(kShadeSteps <= kShadeBits + 1, "a step must fit its bits");
// Coarse matching scale of anchors.
constexpr int kCoarse = 4;
