// Rules for 1-bit scans: light print, tints the threshold blackened or
// left clear, and print that moved on the scan.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "logic/Bilevel.h"
#include "logic/CellFill.h"
#include "logic/Engine.h"

namespace sheetread {

namespace {

// Such a trace over most of the bubble (kTraceCover of its clear paper at
// least, in black), scanned coarse or taken a little darker, closes up
// round its gaps: it shows as clear specks enclosed all through the black,
// kTraceSpecks of them at least, up to twice the closing's size across,
// that make kTraceHoles of the black at least. A pen or pencil fill
// leaves next to none; crossing strokes enclose a gap or two.
constexpr float kTraceCover = 0.7f;
constexpr float kTraceHoles = 0.15f;
constexpr int kTraceSpecks = 3;
// Share of a bubble's clear paper black on a 1-bit page, its light print
// painted black, from which the bubble may hold a light mark: a blank
// one's clear paper stays white but for a stray dot. Measured over all its
// paper free of print, next to which the scan darkens some, most of it.
constexpr float kClearPartMarked = 0.1f;
constexpr float kFreePartMarked = 0.5f;
// A bubble whose black goes on past a mark's reach (see BlackGoesPast) at
// one kPastOverInside-th of the share its inside reads black, or more,
// lies under a tint or shadow the threshold took.
constexpr float kPastOverInside = 2.5f;

}  // namespace

// A 1-bit scan: next to nothing between black and white.
bool IsBilevel(const PageGreys& g) {
    long between = 0;
    for (int v = 21; v < 235; ++v)
        between += g.every8[v];
    return g.total8 > 0 && between * 200 < g.total8;
}

// A 1-bit scanner renders grey tints as dot patterns, which dot by dot read
// as strokes over a blank bubble: averaged over a quarter of a millimetre
// they come back to the tint's grey, which the template shows there, while
// pen and pencil strokes, wider than that, stay dark.
void Descreen(cv::Mat& patch, float pixelScale) {
    cv::GaussianBlur(patch, patch, cv::Size(), DescreenSigma(pixelScale));
}

namespace {

// Of places (block coordinates, moved by at) on a 1-bit patch: how many lie
// on it, and how many of those read black.
struct BlackCount {
    int black = 0, seen = 0;
};
BlackCount CountBlack(const std::vector<cv::Point>& places, const cv::Mat& patch, cv::Point at) {
    const cv::Rect bounds(0, 0, patch.cols, patch.rows);
    BlackCount count;
    for (const cv::Point& p : places) {
        const cv::Point q = p + at;
        if (!bounds.contains(q))
            continue;
        ++count.seen;
        count.black += patch.at<uchar>(q) < 128;
    }
    return count;
}

}  // namespace

// Whether a 1-bit page shows a block's light print (see lightAsPrint)
// black: over its bubbles' own, the lower quartile, as a mark only darkens
// and most bubbles are blank; where no bubble holds any, over the rest.
bool LightPrintBlack(const PreparedRegion& region, const cv::Mat& patch, cv::Point at) {
    std::vector<float> shares;
    for (size_t g = 0; g < region.lightPrintAt.size(); ++g) {
        if (g + 1 == region.lightPrintAt.size() && !shares.empty())
            break;
        const BlackCount count = CountBlack(region.lightPrintAt[g], patch, at);
        if (count.seen >= 4)
            shares.push_back(static_cast<float>(count.black) / count.seen);
    }
    if (shares.empty())
        return false;
    std::nth_element(shares.begin(), shares.begin() + shares.size() / 4, shares.end());
    return shares[shares.size() / 4] >= 0.5f;
}

// Per bubble of a block (in item and option order), whether the 1-bit page
// shows that bubble's own light print black, half of it at least. Light
// falling off across a page, or a fixed threshold near the light print's
// grey, takes that print black on part of a block and leaves it white on
// the rest: the block as a whole shows it neither way.
std::vector<char> LightPrintBlackByBubble(const PreparedRegion& region, const cv::Mat& patch, cv::Point at) {
    std::vector<char> black;
    for (size_t g = 0; g + 1 < region.lightPrintAt.size(); ++g) {
        const BlackCount count = CountBlack(region.lightPrintAt[g], patch, at);
        black.push_back(count.seen >= 4 && count.black * 2 >= count.seen);
    }
    return black;
}

namespace {

// Of the paper just outside a bubble's outline (and any print beside it),
// how many places read black per step of shade (see
// PreparedRegion::grownShade; PreparedCell::grownPaper holds how many
// there are), into black (zero on entry). False where that paper lies
// off the page or is not measured.
bool PaperBlackByShade(const PreparedCell& cell, const cv::Mat& scan, cv::Point at, const cv::Mat& grown,
                       int* black) {
    static_assert(std::endian::native == std::endian::little, "bytes read eight at a time, the first lowest");
    const cv::Rect bounds(0, 0, scan.cols, scan.rows);
    const cv::Rect area = cell.strokeArea + at;
    if ((area & bounds) != area || cell.grownPaper.empty() || grown.empty())
        return false;
    // Most of that paper reads white: eight places at a time, the black
    // ones off the print and outside the outline picked by their top bits
    // (black below 128; kOnPrint; any inside the outline).
    constexpr uint64_t kTop = 0x8080808080808080ull, kLow = 0x7f7f7f7f7f7f7f7full;
    auto load = [](const uchar* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = scan.ptr<uchar>(area.y + y) + area.x;
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        const uchar* s = grown.ptr<uchar>(cell.strokeArea.y + y) + cell.strokeArea.x;
        // The eight places from x, those of keep's bytes.
        auto count = [&](int x, uint64_t keep) {
            const uint64_t inside = load(in + x);
            const uint64_t nonZero = ((inside & kLow) + kLow) | inside;
            for (uint64_t hit = ~(load(g + x) | load(s + x) | nonZero) & kTop & keep; hit; hit &= hit - 1)
                ++black[s[x + std::countr_zero(hit) / 8] & kShadeBits];
        };
        int x = 0;
        for (; x + 8 <= area.width; x += 8)
            count(x, ~0ull);
        // The row's last places: the last eight, less those counted.
        if (x < area.width && area.width >= 8)
            count(area.width - 8, ~0ull << (8 * (x - (area.width - 8))));
        else
            for (; x < area.width; ++x)
                if (!in[x] && !(s[x] & kOnPrint) && g[x] < 128)
                    ++black[s[x] & kShadeBits];
    }
#ifndef NDEBUG
    // Debug builds (the tests') count the places one by one as well.
    std::array<int, kShadeSteps> all{}, plain{};
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const uchar s = grown.at<uchar>(cell.strokeArea.y + y, cell.strokeArea.x + x);
            if (cell.strokeInside.at<uchar>(y, x) || (s & kOnPrint))
                continue;
            ++all[s & kShadeBits];
            plain[s & kShadeBits] += scan.at<uchar>(area.y + y, area.x + x) < 128;
        }
    for (int k = 0; k < kShadeSteps; ++k)
        assert(all[k] == cell.grownPaper[k] && plain[k] == black[k]);
#endif
    return true;
}

// How many of a bubble's measured places read black beyond what the paper
// outside its outline shows at the same shade (share, see
// PaperBlackByShade): the threshold takes the inside as it takes the
// paper beside the print, and the tint or paper specks alike; a mark
// darkens the inside alone. inside: how many of them read black at all;
// places: how many there are.
float BlackBeyondPaper(const PreparedCell& cell, const cv::Mat& scan, cv::Point at, const cv::Mat& grown,
                       const float* share, int* inside, int* places) {
    const cv::Rect bounds(0, 0, scan.cols, scan.rows);
    const cv::Rect box = cell.rect + at;
    *inside = *places = 0;
    if ((box & bounds) != box || grown.empty())
        return std::numeric_limits<float>::max();
    float over = 0.0f;
    for (int y = 0; y < box.height; ++y) {
        const uchar* g = scan.ptr<uchar>(box.y + y) + box.x;
        const uchar* m = cell.freeMask.ptr<uchar>(y);
        const uchar* s = grown.ptr<uchar>(cell.rect.y + y) + cell.rect.x;
        for (int x = 0; x < box.width; ++x)
            if ((m[x] & 1) && !(s[x] & kOnPrint)) {
                over += (g[x] < 128) - share[s[x] & kShadeBits];
                *inside += g[x] < 128;
                ++*places;
            }
    }
    return over;
}

// Whether the black inside a bubble goes on past its outline, on a 1-bit
// page: row by row, and column by column, the paper between the outline
// and the next print either way (up to half the bubble across), but for
// gap pixels next to the outline that a mark overrunning it reaches. Of
// the inside's black (measured places off the print), the share weighed by
// how much of its row's (column's) paper so reads black, the more of rows
// and columns; -1 where the inside holds no black or lies off the page.
float BlackGoesPast(const PreparedCell& cell, const cv::Mat& scan, cv::Point at, const cv::Mat& grown,
                    int gap) {
    const cv::Rect bounds(0, 0, scan.cols, scan.rows), block(0, 0, grown.cols, grown.rows);
    const cv::Rect box = cell.rect + at;
    if (grown.empty() || (box & bounds) != box || (cell.rect & block) != cell.rect)
        return -1.0f;
    std::vector<int> rowBlack(cell.rect.height, 0), colBlack(cell.rect.width, 0);
    std::array<int, kShadeSteps> shades{};
    int inside = 0;
    for (int y = 0; y < cell.rect.height; ++y) {
        const uchar* g = scan.ptr<uchar>(box.y + y) + box.x;
        const uchar* m = cell.freeMask.ptr<uchar>(y);
        const uchar* s = grown.ptr<uchar>(cell.rect.y + y) + cell.rect.x;
        for (int x = 0; x < cell.rect.width; ++x)
            if ((m[x] & 1) && !(s[x] & kOnPrint) && g[x] < 128) {
                ++rowBlack[y], ++colBlack[x], ++inside;
                ++shades[s[x] & kShadeBits];
            }
    }
    if (inside == 0)
        return -1.0f;
    // Paper the template shows darker than the inside's (a tint beside a
    // bubble on clear paper) the threshold takes black first: it tells
    // nothing of the inside.
    int shade = 0;
    for (int seen = shades[0]; seen * 2 < inside; seen += shades[++shade]) {
    }
    // Black share of the paper along a line from a place just past the
    // outline, step by step outward.
    auto run = [&](cv::Point from, cv::Point step, int reach, int* black, int* seen) {
        cv::Point p = from + step * gap;
        for (int k = gap; k < reach; ++k, p += step) {
            if (!block.contains(p) || !bounds.contains(p + at) || (grown.at<uchar>(p) & kOnPrint))
                break;
            if ((grown.at<uchar>(p) & kShadeBits) > shade + 1)
                continue;
            ++*seen;
            *black += scan.at<uchar>(p + at) < 128;
        }
    };
    const cv::Rect& b = cell.bubble;
    double rows = 0, cols = 0;
    for (int y = 0; y < cell.rect.height; ++y) {
        if (rowBlack[y] == 0)
            continue;
        const int py = cell.rect.y + y;
        int black = 0, seen = 0;
        // Past the outline: the print next to the box's edge, then paper.
        for (const auto& [start, step] : {std::pair{cv::Point(b.x - 1, py), cv::Point(-1, 0)},
                                          std::pair{cv::Point(b.br().x, py), cv::Point(1, 0)}})
            run(start, step, b.width / 2, &black, &seen);
        if (seen > 0)
            rows += rowBlack[y] * static_cast<double>(black) / seen;
    }
    for (int x = 0; x < cell.rect.width; ++x) {
        if (colBlack[x] == 0)
            continue;
        const int px = cell.rect.x + x;
        int black = 0, seen = 0;
        for (const auto& [start, step] : {std::pair{cv::Point(px, b.y - 1), cv::Point(0, -1)},
                                          std::pair{cv::Point(px, b.br().y), cv::Point(0, 1)}})
            run(start, step, b.height / 2, &black, &seen);
        if (seen > 0)
            cols += colBlack[x] * static_cast<double>(black) / seen;
    }
    return static_cast<float>(std::max(rows, cols) / inside);
}

}  // namespace

// The bubbles of one item on a 1-bit page (cell and where it was read; null
// where not read), fills as read: a bubble read marked for sure is held in
// doubt where the inside reads black no more than the paper outside the
// outlines does at the same shade (see BlackBeyondPaper), or where its
// black goes on past its own outline (see BlackGoesPast). The item's
// bubbles lie side by side, printed alike. grown: the block's grownShade.
void HoldGrownPrintToDoubt(const std::vector<std::pair<const PreparedCell*, cv::Point>>& cells,
                           const cv::Mat& raw, const cv::Mat& grown, float stubPixels, float markedFrom,
                           float* fills) {
    std::vector<const int*> alls;
    std::vector<std::array<int, kShadeSteps>> blacks(cells.size());
    alls.reserve(cells.size());
    std::vector<int> paperOf(cells.size(), -1);  // each bubble's entry in alls, if any
    for (size_t o = 0; o < cells.size(); ++o) {
        const auto& [c, cAt] = cells[o];
        if (c && PaperBlackByShade(*c, raw, cAt, grown, blacks[alls.size()].data())) {
            paperOf[o] = static_cast<int>(alls.size());
            alls.push_back(c->grownPaper.data());
        }
    }
    if (alls.empty())
        return;
    // Per step, the lower median over the item's bubbles showing paper at
    // that shade (a mark spilling past its own outline darkens its paper
    // alone), weighed by all the places there; -1 where none.
    float share[kShadeSteps];
    float weight[kShadeSteps];
    std::vector<float> levels;
    levels.reserve(alls.size());
    for (int k = 0; k < kShadeSteps; ++k) {
        levels.clear();
        weight[k] = 0.0f;
        for (size_t b = 0; b < alls.size(); ++b)
            if (alls[b][k] > 0) {
                levels.push_back(static_cast<float>(blacks[b][k]) / alls[b][k]);
                weight[k] += alls[b][k];
            }
        share[k] = -1.0f;
        if (!levels.empty()) {
            const auto mid = levels.begin() + (levels.size() - 1) / 2;
            std::nth_element(levels.begin(), mid, levels.end());
            share[k] = *mid;
        }
    }
    // A darker shade is taken black at least as often: the shares made
    // rising (adjacent steps that fall pooled, by weight).
    struct Pool {
        float share, weight;
        int steps;
    };
    std::vector<Pool> pools;
    pools.reserve(kShadeSteps);
    for (int k = 0; k < kShadeSteps; ++k) {
        if (share[k] < 0)
            continue;
        pools.push_back({share[k], weight[k], 1});
        while (pools.size() > 1 && pools[pools.size() - 2].share > pools.back().share) {
            const Pool last = pools.back();
            pools.pop_back();
            Pool& p = pools.back();
            p.share = (p.share * p.weight + last.share * last.weight) / (p.weight + last.weight);
            p.weight += last.weight;
            p.steps += last.steps;
        }
    }
    // Steps no paper shows take the least they can: the lighter step's
    // share, none below the lightest.
    size_t pool = 0;
    int left = pools.empty() ? 0 : pools[0].steps;
    float last = 0.0f;
    for (int k = 0; k < kShadeSteps; ++k) {
        if (share[k] >= 0) {
            while (left == 0)
                left = pools[++pool].steps;
            --left;
            last = pools[pool].share;
        }
        share[k] = last;
    }
    for (size_t o = 0; o < cells.size(); ++o) {
        if (!cells[o].first || fills[o] < markedFrom)
            continue;
        int inside = 0, places = 0;
        const float over =
            BlackBeyondPaper(*cells[o].first, raw, cells[o].second, grown, share, &inside, &places);
        // The least a mark darkens: the narrowest stroke across half the
        // bubble.
        const cv::Rect& box = cells[o].first->bubble;
        const float least = stubPixels * std::min(box.width, box.height) / 2.0f;
        if (over > least) {
            // Light falling off across the page, or a fold's shadow, takes
            // the paper black on part of a block only, past the bubble's
            // outline as inside it; a mark stops there, but for what
            // overruns it by a stroke or so.
            const float past = BlackGoesPast(*cells[o].first, raw, cells[o].second, grown,
                                             static_cast<int>(std::ceil(stubPixels)));
            if (places == 0 || past * kPastOverInside * places < inside)
                continue;
        }
        // A clear inside with the paper round this bubble alone blacker
        // than the item's: a ring drawn round it, which no threshold grew.
        if (paperOf[o] >= 0 && inside <= least) {
            const auto& all = alls[paperOf[o]];
            const auto& black = blacks[paperOf[o]];
            float beyond = 0.0f;
            for (int k = 0; k < kShadeSteps; ++k)
                beyond += black[k] - share[k] * all[k];
            if (beyond > 2.0f * least)
                continue;
        }
        fills[o] = 0.45f;
    }
}

LightPrintShown LightPrintOnPage(const PreparedRegion& region, const cv::Mat& patch, cv::Point at) {
    struct Group {
        int black = 0, lone = 0, seen = 0;
        float Share() const { return static_cast<float>(black) / seen; }
    };
    std::vector<Group> groups;
    const cv::Rect bounds(0, 0, patch.cols, patch.rows);
    auto isBlack = [&](cv::Point q) { return bounds.contains(q) && patch.at<uchar>(q) < 128; };
    for (size_t g = 0; g < region.lightPrintAt.size(); ++g) {
        if (g + 1 == region.lightPrintAt.size() && !groups.empty())
            break;
        Group group;
        for (const cv::Point& p : region.lightPrintAt[g]) {
            const cv::Point q = p + at;
            if (!bounds.contains(q))
                continue;
            ++group.seen;
            if (!isBlack(q))
                continue;
            ++group.black;
            bool alone = true;
            for (int dy = -1; dy <= 1 && alone; ++dy)
                for (int dx = -1; dx <= 1 && alone; ++dx)
                    alone = (dx == 0 && dy == 0) || !isBlack(q + cv::Point(dx, dy));
            group.lone += alone;
        }
        if (group.seen >= 4)
            groups.push_back(group);
    }
    LightPrintShown shown;
    if (groups.empty())
        return shown;
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return a.Share() < b.Share(); });
    shown.black = groups[groups.size() / 4].Share();
    // Dots counted over the lighter half: a mark makes its bubble's print
    // solid black.
    int black = 0, lone = 0;
    for (size_t g = 0; g <= groups.size() / 2; ++g)
        black += groups[g].black, lone += groups[g].lone;
    shown.lone = black > 0 ? static_cast<float>(lone) / black : 0.0f;
    const BlackCount paper = CountBlack(region.lightPaperAt, patch, at);
    shown.paperBlack = paper.seen > 0 ? static_cast<float>(paper.black) / paper.seen : 0.0f;
    return shown;
}

// The scanner's threshold lay close to the light print's grey: it took
// some of that print black, in solid runs rather than a halftone's dots,
// on clean paper. A blank bubble then shows part of its light print,
// which read against the template's print would count as marked.
bool LightPrintPartly(const LightPrintShown& shown) {
    return shown.black >= 0.15f && shown.lone <= 0.3f && shown.paperBlack <= 0.15f;
}

// The 1-bit page, the block's light print painted black over it where the
// light-print reading takes it black: what remains dark is marks, whatever
// share of that print the scan took. A tinted block is then descreened.
cv::Mat PaintLightPrint(const PreparedRegion& region, const cv::Mat& bilevelPage, cv::Point at, bool descreen,
                        float pixelScale) {
    cv::Mat painted = bilevelPage.clone();
    const cv::Rect onPage =
        cv::Rect(at, region.lightPrintMask.size()) & cv::Rect(0, 0, painted.cols, painted.rows);
    painted(onPage).setTo(0, region.lightPrintMask(onPage - at));
    if (descreen)
        Descreen(painted, pixelScale);
    return painted;
}

// Of what reads dark round a bubble (its box and margin) on its light print
// or a pixel from it (lightMask, over the block's patch as lightPrintMask),
// as dark as print, or beyond its outline, clearly darker than the
// template's levels within reach there, the share on that print: 1 where
// nothing reads dark there (all of it lies inside, off the print a pixel at
// least, as the print a scan shifts or a threshold thickens does); -1 where
// not measured. Inside the outline off that print lies what a reading with
// the light print taken as print sees.
float DarkOnLightPrint(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                       const cv::Mat& lightMask) {
    const cv::Rect area = cell.around + at;
    if (cell.aroundLevels.empty() || lightMask.empty() ||
        (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return -1.0f;
    const float margin = 255 * kDarkerThanPrint;
    // The outline taken as the ellipse the bubble's box holds, in the
    // block's coordinates.
    const float cx = cell.bubble.x + (cell.bubble.width - 1) / 2.0f;
    const float cy = cell.bubble.y + (cell.bubble.height - 1) / 2.0f;
    const float ax = cell.bubble.width / 2.0f, ay = cell.bubble.height / 2.0f;
    int dark = 0, onPrint = 0;
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* a = cell.aroundLevels.ptr<uchar>(y);
        for (int x = 0; x < area.width; ++x) {
            if (lut[g[x]] < kPrintDarkness)
                continue;
            const cv::Point t = cell.around.tl() + cv::Point(x, y);
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const cv::Point q(t.x + dx, t.y + dy);
                    near = q.x >= 0 && q.y >= 0 && q.x < lightMask.cols && q.y < lightMask.rows &&
                           lightMask.at<uchar>(q) != 0;
                }
            // The light print itself may read as print in the template's
            // levels: there what reads as dark as print counts.
            const float dx = (t.x - cx) / ax, dy = (t.y - cy) / ay;
            if (!near && (a[x] == 255 || 255 * lut[g[x]] < a[x] + margin || dx * dx + dy * dy <= 1.0f))
                continue;
            ++dark;
            onPrint += near;
        }
    }
    return dark > 0 ? static_cast<float>(onPrint) / dark : 1.0f;
}

// Whether a bubble's paper clear of the print reads black enough to hold a
// mark: over the part clear of the print's faintest edge a tenth of it
// black. A bubble whose print or tint leaves none of that is measured over
// all its paper free of print, most of which must be black: next to the
// print a 1-bit scan's thickening and a descreening blur darken it.
bool ClearPartBlack(const PreparedCell& cell, const cv::Mat& patch, cv::Point at) {
    const cv::Rect box = cell.rect + at;
    if (cell.freeMask.empty() || (box & cv::Rect(0, 0, patch.cols, patch.rows)) != box)
        return false;
    int clear = 0, black = 0, free = 0, freeBlack = 0;
    for (int y = 0; y < box.height; ++y) {
        const uchar* m = cell.freeMask.ptr<uchar>(y);
        const uchar* v = patch.ptr<uchar>(box.y + y) + box.x;
        for (int x = 0; x < box.width; ++x) {
            const bool dark = v[x] < 128;
            if (m[x] & 4)
                ++clear, black += dark;
            if (m[x] & 8)
                ++free, freeBlack += dark;
        }
    }
    constexpr int kLeastPixels = 8;
    if (clear >= kLeastPixels)
        return black >= kClearPartMarked * clear;
    return free >= kLeastPixels && freeBlack >= kFreePartMarked * free;
}

// A 1-bit scanner that thresholds near a tint's grey, rather than dithering
// it, renders the tint as dense specks or black: descreened, the plain tint
// round a bubble (see tint.around) reads darker than the template's by as
// much as a mark over it does (kOverTint of the way to a full mark), and so
// does the bubble's clear paper on the same tint (tint.inside), whatever is
// on it. Held against the tint as this scan shows it (the median round the
// bubble, as a neighbour's mark may spill over some of it): how far that
// paper reads from there to a full mark, on average; 0 where the tint reads
// nearly as dark as a full mark, which leaves nothing to tell a mark by. -1
// where the tint round reads as the template's, or cannot be measured.
float OverBlackenedTint(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    const cv::Rect bounds(0, 0, patch.cols, patch.rows);
    const cv::Rect box = cell.bubble + at, area = cell.tint.area + at;
    if (cell.tint.inside.empty() || (box & bounds) != box || (area & bounds) != area)
        return -1.0f;
    thread_local std::vector<float> scanned, tint;
    TintAroundLevels(cell, patch, area, lut, scanned, tint);
    if (scanned.empty())
        return -1.0f;
    std::nth_element(scanned.begin(), scanned.begin() + scanned.size() / 2, scanned.end());
    std::nth_element(tint.begin(), tint.begin() + tint.size() / 2, tint.end());
    const float level = scanned[scanned.size() / 2], own = tint[tint.size() / 2];
    if (level - own < kOverTint * std::max(kFullMarkDarkness - own, 0.0f))
        return -1.0f;
    const float room = kFullMarkDarkness - level;
    if (room < kOverTint * kFullMarkDarkness)
        return 0.0f;
    double over = 0;
    int places = 0;
    for (int y = 0; y < box.height; ++y) {
        const uchar* g = patch.ptr<uchar>(box.y + y) + box.x;
        const uchar* m = cell.tint.inside.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x)
            if (m[x]) {
                over += std::clamp((lut[g[x]] - level) / room, 0.0f, 1.0f);
                ++places;
            }
    }
    return places > 0 ? static_cast<float>(over / places) : -1.0f;
}

// A 1-bit scan thresholded darker than a tint's grey leaves the tint clear
// but takes it black where something faint lies over it: rubbed-out pencil
// and the tint together just cross the threshold, and the trace's grain
// leaves clear specks all through the black. Read on the 1-bit sheet itself
// (toSheet: the block's places to the sheet's), as the warp's interpolation
// greys a clear speck into the black round it: over the bubble's clear
// paper on the tint (tint.inside), the share of black among the places that
// read black or lie in a gap a closing of gapPixels fills; 0 where the
// black covers that paper shot through with specks (see kTraceSpecks). -1
// where the plain tint round the bubble (tint.around) does not read clear
// (mostly black; dithered: dots the closing's size over half as many of
// its places as its grey's share; or halftoned: small black specks over a
// quarter as many, where a threshold that leaves it clear blackens next to
// none), nothing reads black inside, or either lies off the sheet.
float BlackOverClearTint(const PreparedCell& cell, const cv::Mat& sheet, const cv::Matx23d& toSheet,
                         int gapPixels) {
    // The plain tint round the bubble where there is enough of it, else
    // the rough (see roughTint).
    const PreparedCell::TintMasks& masks = cell.tint.inside.empty() ? cell.roughTint : cell.tint;
    const cv::Mat &insideMask = masks.inside, &aroundMask = masks.around;
    const cv::Rect& area = masks.area;
    if (insideMask.empty())
        return -1.0f;
    auto onSheet = [&](cv::Point p) {
        return cv::Point(cvRound(toSheet(0, 0) * p.x + toSheet(0, 1) * p.y + toSheet(0, 2)),
                         cvRound(toSheet(1, 0) * p.x + toSheet(1, 1) * p.y + toSheet(1, 2)));
    };
    // The sheet's box under an area of the block, a pixel wider all round.
    auto under = [&](const cv::Rect& area) {
        cv::Rect box = cv::Rect(onSheet(area.tl()), cv::Size(1, 1));
        for (const cv::Point& c : {cv::Point(area.br().x, area.y), cv::Point(area.x, area.br().y), area.br()})
            box |= cv::Rect(onSheet(c), cv::Size(1, 1));
        return cv::Rect(box.x - 1, box.y - 1, box.width + 2, box.height + 2);
    };
    const cv::Rect bounds(0, 0, sheet.cols, sheet.rows);
    const cv::Rect around = under(area), inside = under(cell.bubble);
    if ((around & bounds) != around || (inside & bounds) != inside)
        return -1.0f;
    const int side = 2 * gapPixels + 1;
    cv::Mat black = sheet(around) < 128, labels, stats, centroids;
    cv::connectedComponentsWithStats(black, labels, stats, centroids, 8, CV_32S);
    // The small black specks: pieces joined side by side only, up to twice
    // the closing's size across. A halftone of a light tint leaves them
    // whatever its dots' pattern; a neighbour's mark spilling over is none.
    cv::Mat halftone, halftoneStats;
    cv::connectedComponentsWithStats(black, halftone, halftoneStats, centroids, 4, CV_32S);
    int places = 0, dark = 0, dots = 0, specked = 0;
    double tint = 0;
    for (int y = 0; y < area.height; ++y) {
        const uchar* m = aroundMask.ptr<uchar>(y);
        for (int x = 0; x < area.width; ++x) {
            if (!m[x])
                continue;
            const cv::Point q = onSheet(area.tl() + cv::Point(x, y)) - around.tl();
            const int piece = labels.at<int>(q);
            ++places;
            tint += (m[x] - 1) / 100.0;
            const int speck = halftone.at<int>(q);
            specked += speck > 0 && halftoneStats.at<int>(speck, cv::CC_STAT_WIDTH) <= 2 * side &&
                       halftoneStats.at<int>(speck, cv::CC_STAT_HEIGHT) <= 2 * side;
            if (piece > 0) {
                ++dark;
                dots += stats.at<int>(piece, cv::CC_STAT_WIDTH) <= side &&
                        stats.at<int>(piece, cv::CC_STAT_HEIGHT) <= side;
            }
        }
    }
    if (places == 0 || dark * 2 >= places || dots * 2 >= tint || specked * 4 >= tint)
        return -1.0f;
    cv::Mat mark = sheet(inside) < 128, closed;
    cv::morphologyEx(mark, closed, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, {side, side}));
    // The clear pieces the black encloses, up to twice the closing's size.
    const int specksFound = cv::connectedComponentsWithStats(mark == 0, labels, stats, centroids, 4, CV_32S);
    std::vector<uchar> speck(specksFound, 0);
    for (int k = 1; k < specksFound; ++k) {
        const int* st = stats.ptr<int>(k);
        speck[k] = st[cv::CC_STAT_LEFT] > 0 && st[cv::CC_STAT_TOP] > 0 &&
                   st[cv::CC_STAT_LEFT] + st[cv::CC_STAT_WIDTH] < mark.cols &&
                   st[cv::CC_STAT_TOP] + st[cv::CC_STAT_HEIGHT] < mark.rows &&
                   st[cv::CC_STAT_WIDTH] <= 2 * side && st[cv::CC_STAT_HEIGHT] <= 2 * side;
    }
    int marked = 0, gaps = 0, paper = 0, holes = 0, specksIn = 0;
    for (int y = 0; y < cell.bubble.height; ++y) {
        const uchar* m = insideMask.ptr<uchar>(y);
        for (int x = 0; x < cell.bubble.width; ++x)
            if (m[x]) {
                const cv::Point q = onSheet(cell.bubble.tl() + cv::Point(x, y)) - inside.tl();
                ++paper;
                marked += mark.at<uchar>(q) != 0;
                gaps += !mark.at<uchar>(q) && closed.at<uchar>(q);
                const int piece = labels.at<int>(q);
                if (!mark.at<uchar>(q) && speck[piece]) {
                    ++holes;
                    // Each speck counted once.
                    specksIn += speck[piece] == 1;
                    speck[piece] = 2;
                }
            }
    }
    if (marked >= kTraceCover * paper && specksIn >= kTraceSpecks && holes >= kTraceHoles * marked)
        return 0.0f;
    return marked > 0 ? static_cast<float>(marked) / (marked + gaps) : -1.0f;
}

// On a 1-bit scan of a bubble that no closed outline holds (a letter
// printed alone, brackets), the threshold keeps the print black to its
// edge, so that the print shows where the page put it to a pixel: the
// offset, up to reach pixels each way, at which the template's print over
// the bubble's box reads black the most, the nearest of equals. A mark only
// adds black, alike wherever it covers the print. (0, 0) where the box
// leaves the patch or holds no print.
cv::Point PrintOffOnScan(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                         int reach) {
    const cv::Rect box = cell.bubble + at;
    const cv::Rect grown(box.x - reach, box.y - reach, box.width + 2 * reach, box.height + 2 * reach);
    if (cell.aroundExact.empty() || reach <= 0 || (grown & cv::Rect(0, 0, patch.cols, patch.rows)) != grown)
        return {};
    const int print = cvRound(255 * kPrintDarkness);
    const cv::Point in = cell.bubble.tl() - cell.around.tl();
    std::vector<cv::Point> places;
    for (int y = 0; y < cell.bubble.height && in.y + y < cell.aroundExact.rows; ++y) {
        const uchar* e = cell.aroundExact.ptr<uchar>(in.y + y);
        for (int x = 0; x < cell.bubble.width && in.x + x < cell.aroundExact.cols; ++x)
            if (e[in.x + x] >= print)
                places.emplace_back(x, y);
    }
    cv::Point off(0, 0);
    int most = -1, nearest = 0;
    for (int dy = -reach; dy <= reach && !places.empty(); ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            int black = 0;
            for (const cv::Point& p : places)
                black += lut[patch.ptr<uchar>(box.y + p.y + dy)[box.x + p.x + dx]] >= kStrokeDarkness;
            const int distance = dx * dx + dy * dy;
            if (black > most || (black == most && distance < nearest))
                most = black, nearest = distance, off = cv::Point(dx, dy);
        }
    return off;
}

}  // namespace sheetread
