// Rules over a block's bubbles together: dots held to doubt, even fills
// lifted where the scan is sharp.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "logic/BlockRules.h"
#include "logic/CellFill.h"
#include "logic/Engine.h"

namespace sheetread {

namespace {

// The darkness a bubble adds to the page over the template, in pixels of
// full darkness: over its box, print included, and over the paper round it
// (not other bubbles). A scan's blur spreads print and marks over the paper
// beside them, as far as it is soft, but keeps the sum of their darkness:
// this sum shows a mark's size however blurred the scan. Also of that, what
// lies off the middle of the box (its middle half both ways, where a dot
// sits): the ends of a tick's or a cross's arms and a half fill's edge
// reach out there. And the share of the bubble's size that reads clearly
// darker than the template place by place (see kDarkerThanPrint): on a
// blank bubble, how far the scan spreads print past its edge. None where
// the bubble and its margin leave the patch.
struct Added {
    float all = 0, off = 0, spread = 0;
};

std::optional<Added> AddedDarkness(const PreparedCell& cell, const cv::Mat& patch, cv::Point at,
                                   const float* lut) {
    const cv::Rect area = cell.around + at;
    if (cell.aroundExact.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return std::nullopt;
    const cv::Rect box = cell.bubble - cell.around.tl();
    const cv::Rect middle(box.x + box.width / 4, box.y + box.height / 4, box.width - 2 * (box.width / 4),
                          box.height - 2 * (box.height / 4));
    double all = 0, off = 0;
    int darker = 0;
    const float margin = 255 * kDarkerThanPrint;
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* e = cell.aroundExact.ptr<uchar>(y);
        const bool rowInBox = y >= box.y && y < box.br().y;
        const bool rowInMiddle = y >= middle.y && y < middle.br().y;
        for (int x = 0; x < area.width; ++x)
            if (e[x] != 255 || (rowInBox && x >= box.x && x < box.br().x)) {
                const float d = 255 * lut[g[x]] - e[x];
                all += d;
                darker += e[x] != 255 && d >= margin;
                if (!(rowInMiddle && x >= middle.x && x < middle.br().x))
                    off += d;
            }
    }
    return Added{static_cast<float>(all / 255), static_cast<float>(off / 255),
                 static_cast<float>(darker) / std::max(cell.bubble.area(), 1)};
}

// A dot the pen leaves by chance adds under half a pen stroke's width
// squared of darkness (see kStrayDotPenShare), all of it in the middle of
// the bubble but for what the scan's blur spreads; anything drawn to answer
// covers a stroke's width at least, squared, with paper or print lighter
// than itself. The rest of this many pen widths squared is the scan's
// noise and what the letters of a block's bubbles differ by.
constexpr float kAnswerPenSquares = 1.0f;
// Off the middle a dot adds no more than its blurred edge, under this
// share of a pen's width squared; a tick, a cross or a half fill, whose
// arms or edge reach out there, a good deal more.
constexpr float kDotOffMiddlePenSquares = 0.25f;
// A light fill darkens about half as much as a full mark, over about half
// of a bubble's box where its outline is thick: only a box of this many pen
// widths squared leaves room for it to add twice that much.
constexpr float kRoomPenSquares = 8.0f;
// A sharp scan leaves a blank bubble reading as the template but for a
// few pixels of noise, under this share of its size clearly darker; a soft
// one spreads print past its edge over much more.
constexpr float kSpreadShare = 0.02f;

}  // namespace

// How steeply the scan steps across the edges of the template's print
// round a bubble, as a share of the template's own step there (edges one
// pixel across, a step of kEdgeStep at least), taken where the scan lies
// within a pixel of the template (the block's place is found to a pixel);
// -1 where the bubble's surroundings leave the patch or hold no such edge.
// A sharp scan steps within a pixel as the template does; blur, or a
// coarse JPEG's loss of fine detail, spreads the step over two pixels and
// more.
// markedOut: leave out the edges a mark covers, whose lighter side reads
// darker than half way up the template's step (more than the scan's noise
// darker): blur spreads an edge's step to no more than half way at the
// pixel beside it, while a mark over it darkens that pixel as a whole.
// Where the print round the bubble is lighter than a full mark (grey
// print), the template's print is taken at its own level: the scan of grey
// print can step no further than to that grey, however sharp, and held to
// black every such bubble would read blurred.
float EdgeSteepness(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                    bool markedOut) {
    const cv::Rect area = cell.around + at;
    const cv::Rect reach(area.x - 1, area.y - 1, area.width + 2, area.height + 2);
    if (cell.aroundExact.empty() || (reach & cv::Rect(0, 0, patch.cols, patch.rows)) != reach)
        return -1.0f;
    // (Over the bubble's own box: the template's other bubbles within the
    // margin are masked as black.)
    const cv::Rect own = (cell.bubble - cell.around.tl()) & cv::Rect(0, 0, area.width, area.height);
    double darkestPrint = 255;
    if (!cell.aroundPrint.empty() && !own.empty())
        cv::minMaxLoc(cell.aroundPrint(own), nullptr, &darkestPrint);
    const cv::Mat& levels = darkestPrint < 255 ? cell.aroundPrint : cell.aroundExact;
    float best = -1.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            double step = 0;
            int templateStep = 0;
            for (int y = 0; y + 1 < area.height; ++y) {
                const uchar* g = patch.ptr<uchar>(area.y + y + dy) + area.x + dx;
                const uchar* below = patch.ptr<uchar>(area.y + y + dy + 1) + area.x + dx;
                const uchar* e = levels.ptr<uchar>(y);
                const uchar* eBelow = levels.ptr<uchar>(y + 1);
                // Whether the lighter of two places (template levels a, b;
                // scan readings ga, gb) reads as a mark over the edge.
                auto covered = [&](int a, int b, uchar ga, uchar gb) {
                    const float lighter = 255 * lut[a < b ? ga : gb];
                    return markedOut && lighter >= (a + b) / 2.0f + 255 * kPaperNoise;
                };
                for (int x = 0; x + 1 < area.width; ++x) {
                    const int across = e[x + 1] - e[x], down = eBelow[x] - e[x];
                    if (std::abs(across) >= kEdgeStep && !covered(e[x], e[x + 1], g[x], g[x + 1])) {
                        step += 255 * (lut[g[x + 1]] - lut[g[x]]) * (across > 0 ? 1 : -1);
                        templateStep += std::abs(across);
                    }
                    if (std::abs(down) >= kEdgeStep && !covered(e[x], eBelow[x], g[x], below[x])) {
                        step += 255 * (lut[below[x]] - lut[g[x]]) * (down > 0 ? 1 : -1);
                        templateStep += std::abs(down);
                    }
                }
            }
            if (templateStep > 0)
                best = std::max(best, static_cast<float>(step / templateStep));
        }
    return best;
}

namespace {

// The median of EdgeSteepness over a block's bubbles read blank (fill
// under doubt, [item][option]); none where fewer than four show edges.
std::optional<float> BlankEdgeSteepness(const std::vector<PreparedItem>& items, int count,
                                        const std::vector<float>* fill, const cv::Mat& patch, cv::Point at,
                                        const float* lut) {
    std::vector<float> steepness;
    for (int k = 0; k < count; ++k)
        for (int o = 0; o < static_cast<int>(fill[k].size()) && o < static_cast<int>(items[k].cells.size());
             ++o)
            if (fill[k][o] < 0.4f)
                if (const float s = EdgeSteepness(items[k].cells[o], patch, at, lut); s >= -0.5f)
                    steepness.push_back(s);
    if (steepness.size() < 4)
        return std::nullopt;
    std::nth_element(steepness.begin(), steepness.begin() + steepness.size() / 2, steepness.end());
    return steepness[steepness.size() / 2];
}

}  // namespace

// The bubbles of the same option nearest a bubble that it is held to.
constexpr size_t kNearestAlike = 6;

// A mark along a letter's stroke (a dash over its bar) adds little to print
// that dark, and what it leaves on the paper beside it reads as a stroke's
// blurred edge: the rules of CellFill may read it blank. The same letter in
// the same option of the block's other items shows how the scan leaves that
// print: places of the bubble's box as dark as a stroke (kStrokeDarkness)
// and darker than on most of them (the middle one, each taken at its
// darkest within a pixel, as the scan places no two bubbles alike to a
// pixel) by more than erasure greys the paper (kErasureLess of a full mark)
// are something laid over it. Not where the bubble's own template prints
// that dark within the same margin: a page printed a little larger or
// smaller places the others' print a few pixels off their template, and
// its own there. Over more places than a stroke crossing the bubble covers
// whole (half a pen's width squared), and more than a stray dot (kDotReach
// of the bubble one way, or kDotArea of it), such a bubble read blank is
// held to doubt.
// Only against four bubbles or more of its size to a pixel, printed alike
// (its template darker than theirs by kDarkerThanPrint at fewer places than
// that, which are left out): the middle one is then blank. And only where
// a place of its box reads clearly darker than the template within reach
// (a blank bubble has none), and the others are read only at the places
// that may be darker than theirs.
// fill: the block's readings, [item][option]; overAround: the share of each
// bubble's margin read clearly darker than the template, as CellFill gives
// it (-1 where it does not).
void HoldDarkerThanAlikeToDoubt(const std::vector<PreparedItem>& items, int count, std::vector<float>* fill,
                                const std::vector<float>* overAround, const cv::Mat& patch, cv::Point at,
                                const float* lut, float penPixels, float blankBelow) {
    count = std::min(count, static_cast<int>(items.size()));
    const cv::Rect bounds(0, 0, patch.cols, patch.rows);
    const float least = penPixels * penPixels / 2;
    const float overErasure = kErasureLess * kFullMarkDarkness;
    const int printMargin = static_cast<int>(std::ceil(255 * kDarkerThanPrint));
    std::vector<const PreparedCell*> alike;
    for (int k = 0; k < count; ++k)
        for (size_t o = 0; o < fill[k].size() && o < items[k].cells.size(); ++o) {
            if (fill[k][o] >= blankBelow)
                continue;
            const PreparedCell& cell = items[k].cells[o];
            const cv::Rect box = cell.bubble + at;
            if ((box & bounds) != box || cell.aroundExact.empty() || cell.aroundLevels.empty() ||
                (cell.bubble & cell.around) != cell.bubble)
                continue;
            // Whether places spanning span, n of them, are no more than a
            // stray dot's.
            auto isDot = [&](const cv::Rect& span, int n) {
                // A streak twice as long as it is thick and longer than a
                // pen is wide is a stroke's, not a dot's, however short:
                // on a soft scan only a dash's core reads that dark.
                const int longer = std::max(span.width, span.height),
                          shorter = std::min(span.width, span.height);
                if (longer >= 2 * shorter && longer > penPixels)
                    return false;
                return span.width * 100 < cell.bubble.width * kDotReach &&
                       span.height * 100 < cell.bubble.height * kDotReach &&
                       n * 100 < cell.bubble.area() * kDotArea;
            };
            // Only where a place of the box reads clearly darker than the
            // template within reach (see CellFill's darkerThanTemplate):
            // none where CellFill read none round it.
            if (o < overAround[k].size() && overAround[k][o] == 0.0f)
                continue;
            if (CountDarkerAtLeast(patch, box, cell.aroundLevels(cell.bubble - cell.around.tl()), lut,
                                   255 * kDarkerThanPrint, 1) < 1)
                continue;
            // The places that may read darker than the others: as dark as a
            // stroke, and darker than the bubble's own print there. Too few,
            // or only a dot's, and no others need be read.
            auto mayBeDarker = [&](float here, uchar own) {
                return here >= kStrokeDarkness && 255 * here >= own + 255 * overErasure;
            };
            int may = 0;
            cv::Rect maySpan;
            for (int y = 0; y < cell.bubble.height; ++y) {
                const uchar* g = patch.ptr<uchar>(box.y + y) + box.x;
                const uchar* own = cell.aroundExact.ptr<uchar>(cell.bubble.y - cell.around.y + y) +
                                   cell.bubble.x - cell.around.x;
                for (int x = 0; x < cell.bubble.width; ++x)
                    if (mayBeDarker(lut[g[x]], own[x]))
                        maySpan = may++ ? maySpan | cv::Rect(x, y, 1, 1) : cv::Rect(x, y, 1, 1);
            }
            if (may < least || isDot(maySpan, may))
                continue;
            // The others, of the same size to a pixel, with a pixel round
            // their boxes on the page and in the template.
            alike.clear();
            for (int n = 0; n < count; ++n) {
                if (n == k || o >= items[n].cells.size())
                    continue;
                const PreparedCell& c = items[n].cells[o];
                const cv::Rect b(c.bubble.x + at.x - 1, c.bubble.y + at.y - 1, c.bubble.width + 2,
                                 c.bubble.height + 2);
                const cv::Rect t(c.bubble.x - 1, c.bubble.y - 1, c.bubble.width + 2, c.bubble.height + 2);
                if (std::abs(c.bubble.width - cell.bubble.width) <= 1 &&
                    std::abs(c.bubble.height - cell.bubble.height) <= 1 && (b & bounds) == b &&
                    !c.aroundExact.empty() && (t & c.around) == t)
                    alike.push_back(&c);
            }
            if (alike.size() < 4)
                continue;
            // The nearest: a page printed a little larger or smaller than
            // the template places bubbles far apart in the block off by more.
            const cv::Point twiceCentre = cell.bubble.tl() + cell.bubble.br();
            auto distance = [&](const PreparedCell* c) {
                const cv::Point d = c->bubble.tl() + c->bubble.br() - twiceCentre;
                return d.dot(d);
            };
            if (alike.size() > kNearestAlike) {
                std::nth_element(
                    alike.begin(), alike.begin() + kNearestAlike, alike.end(),
                    [&](const PreparedCell* a, const PreparedCell* b) { return distance(a) < distance(b); });
                alike.resize(kNearestAlike);
            }
            int w = cell.bubble.width, h = cell.bubble.height;
            for (const PreparedCell* c : alike)
                w = std::min(w, c->bubble.width), h = std::min(h, c->bubble.height);
            // Whether the middle of the others' levels at (x, y), each at its
            // darkest within a pixel, lies at or under below: more than half
            // of them do. Taken only at the few places asked.
            const size_t half = alike.size() / 2 + 1;
            auto printUnder = [&](int x, int y, int below) {
                size_t n = 0;
                for (const PreparedCell* c : alike) {
                    uchar most = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        const uchar* t = c->aroundExact.ptr<uchar>(c->bubble.y - c->around.y + y + dy) +
                                         c->bubble.x - c->around.x + x;
                        most = std::max({most, t[-1], t[0], t[1]});
                    }
                    n += most <= below;
                }
                return n >= half;
            };
            auto pageUnder = [&](int x, int y, float below) {
                size_t n = 0;
                for (const PreparedCell* c : alike) {
                    float most = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        const uchar* g =
                            patch.ptr<uchar>(c->bubble.y + at.y + y + dy) + c->bubble.x + at.x + x;
                        most = std::max({most, lut[g[-1]], lut[g[0]], lut[g[1]]});
                    }
                    n += most <= below;
                }
                return n >= half;
            };
            int darker = 0, printDiffers = 0;
            cv::Rect span;
            for (int y = 0; y < h; ++y) {
                const uchar* g = patch.ptr<uchar>(box.y + y) + box.x;
                const uchar* own = cell.aroundExact.ptr<uchar>(cell.bubble.y - cell.around.y + y) +
                                   cell.bubble.x - cell.around.x;
                for (int x = 0; x < w; ++x) {
                    const float here = lut[g[x]];
                    if (!mayBeDarker(here, own[x]))
                        continue;
                    if (own[x] >= printMargin && printUnder(x, y, own[x] - printMargin))
                        ++printDiffers;
                    else if (pageUnder(x, y, here - overErasure))
                        span = darker++ ? span | cv::Rect(x, y, 1, 1) : cv::Rect(x, y, 1, 1);
                }
            }
            if (darker < least || isDot(span, darker))
                continue;
            // The template's print differing from theirs at the places left,
            // asked only now.
            for (int y = 0; y < h && printDiffers < least; ++y) {
                const uchar* g = patch.ptr<uchar>(box.y + y) + box.x;
                const uchar* own = cell.aroundExact.ptr<uchar>(cell.bubble.y - cell.around.y + y) +
                                   cell.bubble.x - cell.around.x;
                for (int x = 0; x < w; ++x)
                    if (!mayBeDarker(lut[g[x]], own[x]) && own[x] >= printMargin &&
                        printUnder(x, y, own[x] - printMargin))
                        ++printDiffers;
            }
            if (printDiffers < least)
                fill[k][o] = std::max(fill[k][o], 0.45f);
        }
}

// On a grey scan blurred so far that a dot's edge and the print's spread
// darken the little paper inside a bubble out to its outline, the rules
// that read a dot by its shape take it for a mark. Each bubble of a block
// read above doubt that adds no more darkness than the block's blank
// bubbles of that option (the same letter; all options where too few) by
// kAnswerPenSquares pen widths squared, next to none of it off the middle
// (kDotOffMiddlePenSquares), is held to doubt. Only where the bubble leaves
// a mark's shape unclear (mostly print, or under three pen widths across,
// see kPensToTellArms) and its box has room for an answer to add far more
// (kRoomPenSquares); elsewhere the rules of CellFill see the shape. And
// only where the scan spreads print past its edge: the block's blank
// bubbles read clearly darker than the template over kSpreadShare of their
// size. On a sharp scan those rules see a dot as it is, and a tick or a
// cross over thick print, adding little darkness, is read by them. Blank
// there is the median of four bubbles read blank at least.
// A box with no such room (a thick circle round a letter at 100 dpi) may
// leave as its free paper one small patch, a letter's bowl or hole, within
// a dot's reach (kDotReach of the bubble both ways): a dot there, blurred,
// greys that paper out to the print as a light fill does, and adds as much
// darkness. A fill lays its darkness off the middle too (the letter's
// opening, its lighter edges, the paper by the outline), a dot does not;
// and a pencil fill reads as dark as a full mark over that paper, where a
// dot's blurred spread and a light fill read lighter. Such a bubble that
// adds next to nothing off the middle and reads lighter than a full mark
// over its free paper is held to doubt: there a dot and a light fill look
// alike. Only where the block's blank bubbles show the print's edges less
// steep than a sharp scan does (kSharpEdges): a sharp scan keeps a dot
// dark and compact, which the rules of CellFill see. And only where the
// print round that paper is as dark as a full mark: over lighter print a
// dot reads darker than the print, which those rules see too, and light
// print never steps as steeply as a sharp scan's would. fill: the block's
// readings, [item][option].
void HoldDotsToDoubt(const std::vector<PreparedItem>& items, int count, std::vector<float>* fill,
                     const cv::Mat& patch, cv::Point at, const float* lut, float penPixels) {
    const float held = 0.45f;
    const float pen2 = penPixels * penPixels;
    struct Marked {
        int k, o;
        bool room;  // else its free paper is a patch a dot covers, read lighter than a full mark
    };
    std::vector<Marked> marked;
    count = std::min(count, static_cast<int>(items.size()));
    for (int k = 0; k < count; ++k)
        for (int o = 0; o < static_cast<int>(fill[k].size()) && o < static_cast<int>(items[k].cells.size());
             ++o) {
            const PreparedCell& cell = items[k].cells[o];
            const bool shapeUnclear =
                !cell.blankLevels.empty() ||
                std::min(cell.bubble.width, cell.bubble.height) < kPensToTellArms * penPixels;
            if (fill[k][o] <= held || !shapeUnclear)
                continue;
            if (cell.bubble.area() >= kRoomPenSquares * pen2) {
                marked.push_back({k, o, true});
            } else if (!cell.blankLevels.empty()) {
                double darkestPrint = 0;
                cv::minMaxLoc(cell.blankLevels, nullptr, &darkestPrint);
                if (darkestPrint < 255 * kFullMarkDarkness)
                    continue;
                const FreePaper paper = FreePaperDarkened(cell, patch, at, lut);
                if (paper.places > 0 && paper.box.width * 100 < cell.bubble.width * kDotReach &&
                    paper.box.height * 100 < cell.bubble.height * kDotReach &&
                    paper.darker < kFullMarkDarkness)
                    marked.push_back({k, o, false});
            }
        }
    if (marked.empty())
        return;
    // Blank: what reads under doubt. Not what reads in doubt: a stray slash
    // there adds far more than a blank bubble, and spreads wider.
    std::map<int, std::vector<Added>> blankOf;  // by option; -1 all
    for (int k = 0; k < count; ++k)
        for (int o = 0; o < static_cast<int>(fill[k].size()) && o < static_cast<int>(items[k].cells.size());
             ++o)
            if (fill[k][o] < 0.4f) {
                if (const auto added = AddedDarkness(items[k].cells[o], patch, at, lut)) {
                    blankOf[o].push_back(*added);
                    blankOf[-1].push_back(*added);
                }
            }
    if (blankOf[-1].size() < 4)
        return;
    auto median = [](const std::vector<Added>& v, float Added::*of) {
        std::vector<float> values;
        for (const Added& a : v)
            values.push_back(a.*of);
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const bool spreads = median(blankOf[-1], &Added::spread) >= kSpreadShare;
    // Whether the blank bubbles show the print's edges soft: asked only of
    // a bubble without room, once.
    std::optional<bool> soft;
    auto softScan = [&] {
        if (soft)
            return *soft;
        const std::optional<float> steepness = BlankEdgeSteepness(items, count, fill, patch, at, lut);
        soft = steepness && *steepness < kSharpEdges;
        return *soft;
    };
    for (auto [k, o, room] : marked) {
        if (room ? !spreads : !softScan())
            continue;
        const auto added = AddedDarkness(items[k].cells[o], patch, at, lut);
        if (!added)
            continue;
        const auto same = blankOf.find(o);
        const std::vector<Added>& blank =
            same != blankOf.end() && same->second.size() >= 3 ? same->second : blankOf[-1];
        if (added->all - median(blank, &Added::all) < kAnswerPenSquares * pen2 &&
            added->off - median(blank, &Added::off) < kDotOffMiddlePenSquares * pen2)
            fill[k][o] = held;
    }
}

// A light fill in a bubble that is mostly print as dark as a full mark (a
// thick circle at 100 dpi) darkens only the paper round the letter: the
// whole inside reads far lighter than that paper, as a dot over that paper
// alone does on a soft scan, whose blur spreads the dot out to the outline.
// On a sharp scan the rules of CellFill see a dot as a dot (compact, in the
// middle, the rest as the template), so what still darkens all that paper
// out to the outline is a fill. So too a mark read in doubt because one
// straight stroke as the scan may spread it (penPixels) is as wide as the
// mark's bends (a tick's arms at 100 dpi): a sharp scan spreads a stroke
// by a pixel only, and those rules, told so (straightPen), see the arms
// apart from one stroke.
// Each bubble of the block held in doubt with such a reading (sharp:
// [item][option], 0 for none) reads it, where the block's blank bubbles
// (four at least, read under doubt) show the print's edges as steep as
// kSharpEdges of the template's (the median bubble).
void LiftEvenFillsWhereSharp(const std::vector<PreparedItem>& items, int count, std::vector<float>* fill,
                             const std::vector<std::vector<float>>& sharp, const cv::Mat& patch, cv::Point at,
                             const float* lut) {
    count = std::min({count, static_cast<int>(items.size()), static_cast<int>(sharp.size())});
    // Held in doubt, with more read should the block prove sharp.
    auto lifted = [&](int k, size_t o) { return fill[k][o] >= 0.4f && sharp[k][o] > fill[k][o]; };
    bool any = false;
    for (int k = 0; k < count && !any; ++k)
        for (size_t o = 0; o < sharp[k].size() && o < fill[k].size() && !any; ++o)
            any = lifted(k, o);
    if (!any)
        return;
    const std::optional<float> steepness = BlankEdgeSteepness(items, count, fill, patch, at, lut);
    if (!steepness || *steepness < kSharpEdges)
        return;
    for (int k = 0; k < count; ++k)
        for (size_t o = 0; o < sharp[k].size() && o < fill[k].size(); ++o)
            if (lifted(k, o))
                fill[k][o] = sharp[k][o];
}

}  // namespace sheetread
