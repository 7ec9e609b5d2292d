// Reading one bubble: how far it is filled, from the measures of its
// pixels against the template (kept in one file: they run for every bubble).
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "logic/CellFill.h"
#include "logic/Engine.h"
#include "logic/SheetSimd.h"

namespace sheetread {

namespace {

// Share of a bubble's width or height that the dark part of a mark reaches;
// a dot, however big, stays under this share of it.
constexpr int kMarkReach = 75;
// Share of a bubble's narrow side that a dash drawn across it (one short
// straight stroke, its faint ends lost to the scan) reaches at least.
constexpr int kDashReach = 40;
// Share of its length that one stroke drawn across a bubble covers at least,
// where print does not hide it (see MarkAlongLine).
constexpr int kDashCovered = 75;
// Share of the narrowest pen's width that a stroke on a 1-bit scan is thick
// at least, on average along its length.
constexpr int kDashThick = 60;
// A fill drawn short of the outline (a soft pencil's) still spans this share
// of the bubble's width and height, darkening this share of the box it spans
// at least (a filled ellipse 78 %, strokes much less).
constexpr int kFillShortReach = 60;
constexpr int kFillShortSolid = 50;
// Strokes corner to corner across a round bubble span this share of it both
// ways at least (a diagonal reaches 71 % of a circle's width).
constexpr int kStrokesReach = 60;
// A patch of pencil or ink about the middle of a bubble, drawn as an
// answer, reads as dark as a stroke over this share (percent) of the
// bubble's narrow side one way at least, and over this share of the paper
// in the box it spans (print there hides it); a stray dot of the pen's tip
// stays under a third of that side.
constexpr int kBlobReach = 40;
constexpr int kBlobSolid = 33;
// Pencil laid over a bubble reads within this share of full darkness of one
// level over all the paper inside the outline; a dot's dark core and its
// blurred edge lie further apart.
constexpr float kEvenFillSpread = 0.1f;
// The paper inside a closed outline, away from its rim (where the print's
// blurred edge lies), within this share of the bubble's half axes.
constexpr float kEvenFillReach = 0.8f;
// So many places of that paper at least: fewer, one stroke covers whole.
constexpr int kEvenFillPlaces = 8;
// Beside a dot, what the scan's noise and the dot's blurred edge darken the
// rest of the bubble by on average, as a share of full darkness, stays under
// this; a light fill greys it all.
constexpr float kDotRestDarker = 0.05f;
// A dot the pen's tip leaves by chance covers under half a pen stroke's
// width squared (kStrayDotPenShare percent); anything drawn with the pen
// covers a stroke's width at least, squared.
constexpr int kStrayDotPenShare = 50;
// A pen's dot, thresholded, darkens this share (percent) of the paper in the
// box it spans at least; a light fill cut to specks or a tick's arms less.
constexpr int kBandDotSolid = 50;
// Percent of the paper round a letter printed alone, over the bubble's box,
// that a fill darkens at least (see BoxDarkened).
constexpr int kBoxFilled = 50;
// The rim of the ellipse a bubble's box holds, from this squared share of
// its radius outwards: the band an outline drawn round the bubble prints.
constexpr float kRimFrom = 0.6f;
// Percent of the paper in a bubble's free part that a fill darkens, at
// least: all of it but for a pixel or two of the scan's noise
// (kPaperNoisePixels).
constexpr int kPaperFilled = 90;
constexpr int kPaperNoisePixels = 2;
// How much darker a mark over a bubble's free paper may read than over its
// whole inside and still be one fill all over: print under a fill weighs
// the inside's reading down by a third at most, a dot over that paper alone
// by half and more.
constexpr float kFillEvenness = 1.5f;
// A mark over grey print (lighter than a full mark) reads darker than the
// print alone by this much at least, as a share of full darkness; the
// scan's noise over print stays well under it.
constexpr float kMarkOverGreyPrint = 0.2f;
// A pen's stroke on paper, blurred by a soft 100 dpi scan, reads this much
// (as a share of full darkness) darker than the paper round it at least;
// erasure residue there, and the blur of the print's edge past its reach,
// reads lighter.
constexpr float kArmOverPaper = 0.2f;
// The paper inside an outline that a mark covers across reads a quarter of
// the way from blank to a full mark at least under a tick's arms; erasure
// leaves less.
constexpr float kArmInside = 0.25f;
// How much darker than the template a light fill leaves the paper inside
// all round, as a share of full darkness: more than a stroke's blurred
// edge darkens the paper beside it.
constexpr float kLightFillOff = 0.25f;
// A mark that bends (a tick's arms, a cross, a half fill) spreads across its
// main axis at least this much of its spread along it; one straight stroke
// of pen width over a bubble much less.
constexpr float kBentSpread = 0.25f;
// Percent of the paper within a letter printed alone's own box that reads
// darker than the template where a mark lies over the letter (see
// GlyphBoxMarked), and how many times the share of the paper well clear of
// the letter it must be.
constexpr int kGlyphBoxMarked = 20;
constexpr float kGlyphBoxOverClear = 3.0f;
// Share of that paper's extent, across and down, that the darkened part
// must span: a blot about the letter's size or a cross over it spans most
// of the letter both ways, a stray dot over it a third or so.
constexpr float kGlyphBoxSpan = 0.5f;
// Share of a letter printed alone's own box that the paper darkened beside
// its print must span (the box round it, across by down): a cross over the
// letter reaches past its corners, a stray dot over it, however large,
// stays a round spot well inside it.
constexpr float kBesideSpan = 0.75f;
// Paper round a letter printed alone that reads this share of full darkness
// darker than the template lies under pencil or pen: a mark's own darkness,
// which erasure, the scan's noise and the blurred edge of the print short of
// it do not reach.
constexpr float kPaperMarked = 0.5f;
// Black over a letter inside a closed outline on a 1-bit page spans this
// many tenths of the letter's extent along a stroke across it (see
// LetterBlack); a stray dot on the letter spans less.
constexpr int kLetterSpanned = 6;
// ... and no more than this many tenths the other way along one of the
// letter's own strokes.
constexpr int kLetterThin = 3;
// A mark reaches a side of a bubble with a closed outline when this share of
// the paper just inside the outline there reads darker than the template.
constexpr int kRingReached = 10;
// A mark, not the blurred edge of a dot beside it, darkens this share of a
// side of that band: a stroke's width across it at least.
constexpr int kRingFirmlyReached = 25;
// A mark that reaches that band darkens it about as much as the paper
// inside; a blurred scan spreads the print's edge and a dot's edge over it
// only part of that way. A place there is the mark's where it reads this
// share of the way from the template to the mark's own level at least.
constexpr float kRingMarkShare = 0.6f;
// A mark fills a side of that band when it darkens this share of it.
constexpr int kSideFilled = 85;
// Percent of the paper a mostly printed bubble's print encloses that a
// mark darkens (see EnclosedDarkened).
constexpr int kEnclosedDarkened = 25;
// Percent of that paper, or of the clear paper inside such a bubble, that a
// fill darkens: all of it but for the dither's light pixels, where a dot or a
// stroke leaves a good part clear.
constexpr int kEnclosedFilled = 90;
// Percent of the paper a closed outline encloses round a letter that a
// light fill darkens at least, on every side of the bubble's centre, where a
// 1-bit scan dithers it or descreening blurs it too light to read over that
// paper as a fill: a stray dot or a blot over the letter leaves a side
// mostly clear.
constexpr int kEnclosedHalf = 50;
constexpr int kEnclosedSide = 40;
// The share (percent) of the band just inside a closed outline that a dot
// covering the middle of a small inside leaves clear; a fill, over the
// outline, leaves none.
constexpr int kRimClear = 15;
// Percent of the paper a closed outline encloses off the band just inside
// it that a dot big enough to cover the middle of a small inside darkens at
// least; a half fill or a tick leaves about half of it clear.
constexpr int kMiddleCovered = 80;
// Pixels a dither leaves clear in one speck within a pencil fill: they stand
// alone or by a neighbour or two, where paper a dot leaves clear lies in a
// band along the print.
constexpr int kDitherSpeck = 3;
// The narrow side of a bubble's measured inside, in pixels, from which the
// print's blurred edge leaves enough of its free part to tell a tick's two
// arms from one stroke there.
constexpr int kMinPixelsToTellArms = 15;

#ifdef KARVELO_SHEETS_AVX2
// CountDarker eight pixels at a time; returns how many pixels it took.
__attribute__((target("avx2,popcnt"), always_inline)) inline int CountDarkerAvx2(
    const uchar* g, const uchar* a, const uchar* b, int n, const float* lut, float margin, int* overA,
    int* overB) {
    const __m256 scale = _mm256_set1_ps(255.0f), m = _mm256_set1_ps(margin);
    int x = 0, countA = 0, countB = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i grey = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + x)));
        const __m256 d = _mm256_mul_ps(scale, _mm256_i32gather_ps(lut, grey, 4));
        const __m256 levelA = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + x)))),
                                            m);
        countA += __builtin_popcount(_mm256_movemask_ps(_mm256_cmp_ps(d, levelA, _CMP_GE_OQ)));
        if (b) {
            const __m256 levelB = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(
                                                    reinterpret_cast<const __m128i*>(b + x)))),
                                                m);
            countB += __builtin_popcount(_mm256_movemask_ps(_mm256_cmp_ps(d, levelB, _CMP_GE_OQ)));
        }
    }
    // The last few pixels as the row's last eight, those already counted
    // left out.
    if (x < n && n >= 8) {
        const int from = n - 8;
        const unsigned fresh = 0xFFu << (x - from) & 0xFFu;
        const __m256i grey =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + from)));
        const __m256 d = _mm256_mul_ps(scale, _mm256_i32gather_ps(lut, grey, 4));
        const __m256 levelA = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + from)))),
                                            m);
        countA += __builtin_popcount(_mm256_movemask_ps(_mm256_cmp_ps(d, levelA, _CMP_GE_OQ)) & fresh);
        if (b) {
            const __m256 levelB = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(
                                                    reinterpret_cast<const __m128i*>(b + from)))),
                                                m);
            countB += __builtin_popcount(_mm256_movemask_ps(_mm256_cmp_ps(d, levelB, _CMP_GE_OQ)) & fresh);
        }
        x = n;
    }
    *overA += countA;
    *overB += countB;
    return x;
}
#endif

// Adds to *overA and *overB how many of n pixels g read (by lut, scaled to
// 0..255) at least margin darker than levels a and b (none: b null).
// (Where the processor has AVX2, CountDarkerRowsAvx2 takes whole areas.)
void CountDarker(const uchar* g, const uchar* a, const uchar* b, int n, const float* lut, float margin,
                 int* overA, int* overB) {
    for (int x = 0; x < n; ++x) {
        const float d = 255 * lut[g[x]];
        *overA += d >= a[x] + margin;
        if (b)
            *overB += d >= b[x] + margin;
    }
}

// Whether two sets of levels are the very same (one counts for both).
bool SameLevels(const cv::Mat& a, const cv::Mat& b) {
    return a.data == b.data && a.step[0] == b.step[0] && a.size() == b.size();
}

#ifdef KARVELO_SHEETS_AVX2
// The test of CountDarker, 255 * lut[g] >= level + margin, for one grey g
// passes for the levels 0 .. below[g] - 1 and no others, as level + margin
// only grows with the level. A byte holds each count but 256 (white reading
// darker than the darkest level): usable is false then.
struct DarkerBelow {
    float lut[256];
    float margin = 0.0f;
    uchar below[256];
    bool usable = false, built = false;
    void Build(const float* l, float m) {
        std::memcpy(lut, l, sizeof lut);
        margin = m;
        usable = built = true;
        for (int g = 0; g < 256; ++g) {
            const float d = 255 * l[g];
            int n = 0;
            if (d >= m) {
                // From the count the real numbers give, set right by the
                // test itself where rounding moves it.
                n = static_cast<int>(std::floor(std::min(d - m, 256.0f))) + 1;
                n = std::clamp(n, 1, 256);
                while (n > 1 && !(d >= (n - 1) + m))
                    --n;
                while (n < 256 && d >= n + m)
                    ++n;
            }
            usable = usable && n < 256;
            below[g] = static_cast<uchar>(std::min(n, 255));
        }
    }
    bool For(const float* l, float m) const {
        return built && std::memcmp(&margin, &m, sizeof m) == 0 && std::memcmp(lut, l, sizeof lut) == 0;
    }
};

// 64 bytes from p, of which the first n count, from a buffer that ends at
// limit. A masked load whose left-out bytes reach a page not mapped (or not
// touched yet) takes a slow assist on some processors, far slower than the
// work: the bytes are loaded whole where the buffer holds them, masked where
// they stay on p's page, else copied.
__attribute__((target("avx512f,avx512bw"))) inline __m512i LoadRow64(const uchar* p, int n,
                                                                     const uchar* limit) {
    if (limit - p >= 64)
        return _mm512_loadu_si512(p);
    if ((reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - 64)
        return _mm512_maskz_loadu_epi8(n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1, p);
    uchar tail[64] = {};
    std::memcpy(tail, p, static_cast<size_t>(n));
    return _mm512_loadu_si512(tail);
}

// CountDarker over rows of up to 64 pixels a step with 512-bit byte
// permutes: below[g] looked up for each pixel and held against its levels.
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"))) void CountDarkerAreaAvx512(
    const cv::Mat& patch, const cv::Rect& area, const cv::Mat& a, const cv::Mat& b, const uchar* below,
    int* overA, int* overB) {
    const __m512i t0 = _mm512_loadu_si512(below), t1 = _mm512_loadu_si512(below + 64),
                  t2 = _mm512_loadu_si512(below + 128), t3 = _mm512_loadu_si512(below + 192);
    long countA = 0, countB = 0;
    const bool same = SameLevels(a, b);
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* la = a.ptr<uchar>(y);
        const uchar* lb = b.ptr<uchar>(y);
        for (int x = 0; x < area.width; x += 64) {
            const int n = std::min(64, area.width - x);
            const __mmask64 take = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
            const __m512i grey = LoadRow64(g + x, n, patch.datalimit);
            // The low and the high half of the table by the grey's top bit.
            const __m512i low = _mm512_permutex2var_epi8(t0, grey, t1);
            const __m512i high = _mm512_permutex2var_epi8(t2, grey, t3);
            const __m512i level = _mm512_mask_blend_epi8(_mm512_movepi8_mask(grey), low, high);
            countA += __builtin_popcountll(
                _mm512_mask_cmplt_epu8_mask(take, LoadRow64(la + x, n, a.datalimit), level));
            if (!same)
                countB += __builtin_popcountll(
                    _mm512_mask_cmplt_epu8_mask(take, LoadRow64(lb + x, n, b.datalimit), level));
        }
    }
    *overA += static_cast<int>(countA);
    *overB += static_cast<int>(same ? countA : countB);
}
#endif

#ifdef KARVELO_SHEETS_AVX2
// CountDarkerArea's rows in one call, eight pixels at a time; each pixel
// held once where a and b are the same levels.
__attribute__((target("avx2,popcnt"))) void CountDarkerRowsAvx2(const cv::Mat& patch, const cv::Rect& area,
                                                                const cv::Mat& a, const cv::Mat& b,
                                                                const float* lut, float margin, int* overA,
                                                                int* overB) {
    const bool same = SameLevels(a, b);
    int countA = 0, countB = 0;
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* la = a.ptr<uchar>(y);
        const uchar* lb = same ? nullptr : b.ptr<uchar>(y);
        for (int x = CountDarkerAvx2(g, la, lb, area.width, lut, margin, &countA, &countB); x < area.width;
             ++x) {
            const float d = 255 * lut[g[x]];
            countA += d >= la[x] + margin;
            if (lb)
                countB += d >= lb[x] + margin;
        }
    }
    *overA += countA;
    *overB += same ? countA : countB;
}
#endif

#ifdef KARVELO_SHEETS_AVX2
// Which places CountDarker's test can pass at all for one table: a grey
// must pass it against level 0 (greys under greys do, as far as the table
// goes), a level must be passed by the darkest grey (levels under levels).
// Each by the test itself, so that no rounding lets a place through.
struct DarkerReach {
    float lut[256];
    float margin = 0.0f;
    int greys = 0, levels = 0;
    bool built = false;
    void Build(const float* l, float m) {
        std::memcpy(lut, l, sizeof lut);
        margin = m;
        built = true;
        greys = 0;
        float darkest = 0.0f;
        for (int g = 0; g < 256; ++g) {
            const float d = 255 * l[g];
            if (d >= 0 + m)
                greys = g + 1;
            darkest = std::max(darkest, d);
        }
        levels = 0;
        while (levels < 256 && darkest >= levels + m)
            ++levels;
    }
    bool For(const float* l, float m) const {
        return built && std::memcmp(&margin, &m, sizeof m) == 0 && std::memcmp(lut, l, sizeof lut) == 0;
    }
};

// 32 bytes from p, of which the first n count, from a buffer that ends at
// limit: copied where a whole load would pass it.
__attribute__((target("avx2"))) inline __m256i LoadRow32(const uchar* p, int n, const uchar* limit) {
    if (limit - p >= 32)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    uchar tail[32] = {};
    std::memcpy(tail, p, static_cast<size_t>(n));
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail));
}

// 32 bytes from p: loaded whole where Whole (the caller has made sure the
// buffer holds them), else as LoadRow32.
template <bool Whole>
__attribute__((target("avx2"), always_inline)) inline __m256i LoadBytes32(const uchar* p, int n,
                                                                          const uchar* limit) {
    if (Whole)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return LoadRow32(p, n, limit);
}

// Of 32 bytes of greys and levels, which have a grey under greys and a
// level under levels (top each less one): unsigned v <= top as
// min(v, top) == v.
__attribute__((target("avx2"), always_inline)) inline unsigned ReachableBits(__m256i grey, __m256i level,
                                                                             __m256i greyTop,
                                                                             __m256i levelTop) {
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(grey, greyTop), grey),
                                              _mm256_cmpeq_epi8(_mm256_min_epu8(level, levelTop), level))));
}

// ReachableBits of n (up to 32) places of a row from x: greys g, levels la
// and lb (the rows' buffers patch, a and b).
template <bool Whole, bool Same>
__attribute__((target("avx2"), always_inline)) inline unsigned ReachableAt(
    const uchar* g, const uchar* la, const uchar* lb, int x, int n, const cv::Mat& patch, const cv::Mat& a,
    const cv::Mat& b, __m256i greyTop, __m256i levelTop) {
    __m256i level = LoadBytes32<Whole>(la + x, n, a.datalimit);
    // The lower level of the two: passed wherever either is.
    if (!Same)
        level = _mm256_min_epu8(level, LoadBytes32<Whole>(lb + x, n, b.datalimit));
    return ReachableBits(LoadBytes32<Whole>(g + x, n, patch.datalimit), level, greyTop, levelTop);
}

// How many places of area (levels a and b over it) have a grey under greys
// and a level under levels in a or b: at least CountDarker's counts, 32
// places a step. Whole: every load lies inside its buffer; Same: a is b.
template <bool Whole, bool Same>
__attribute__((target("avx2,popcnt"))) int CountReachableRowsAvx2(const cv::Mat& patch, const cv::Rect& area,
                                                                  const cv::Mat& a, const cv::Mat& b,
                                                                  __m256i greyTop, __m256i levelTop) {
    int count = 0;
    // The whole steps of a row, then its last few places (the areas are
    // narrow: most rows are one short step).
    const int whole = area.width / 32 * 32, rest = area.width - whole;
    const unsigned restTake = (1u << rest) - 1;
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* la = a.ptr<uchar>(y);
        const uchar* lb = b.ptr<uchar>(y);
        for (int x = 0; x < whole; x += 32)
            count += __builtin_popcount(
                ReachableAt<Whole, Same>(g, la, lb, x, 32, patch, a, b, greyTop, levelTop));
        if (rest > 0)
            count += __builtin_popcount(
                ReachableAt<Whole, Same>(g, la, lb, whole, rest, patch, a, b, greyTop, levelTop) & restTake);
    }
    return count;
}

__attribute__((target("avx2,popcnt"))) int CountReachableAvx2(const cv::Mat& patch, const cv::Rect& area,
                                                              const cv::Mat& a, const cv::Mat& b, int greys,
                                                              int levels) {
    if (greys <= 0 || levels <= 0 || area.width <= 0 || area.height <= 0)
        return 0;
    const __m256i greyTop = _mm256_set1_epi8(static_cast<char>(greys - 1));
    const __m256i levelTop = _mm256_set1_epi8(static_cast<char>(levels - 1));
    const int steps = (area.width + 31) / 32;
    // Whole loads where the last row's reach lies inside the buffers (each
    // row's does then), else the bytes past a buffer's end copied.
    auto fits = [&](const uchar* row, const uchar* limit) { return limit - row >= 32 * steps; };
    const bool whole = fits(patch.ptr<uchar>(area.y + area.height - 1) + area.x, patch.datalimit) &&
                       fits(a.ptr<uchar>(area.height - 1), a.datalimit) &&
                       fits(b.ptr<uchar>(area.height - 1), b.datalimit);
    const bool same = SameLevels(a, b);
    if (whole)
        return same ? CountReachableRowsAvx2<true, true>(patch, area, a, b, greyTop, levelTop)
                    : CountReachableRowsAvx2<true, false>(patch, area, a, b, greyTop, levelTop);
    return same ? CountReachableRowsAvx2<false, true>(patch, area, a, b, greyTop, levelTop)
                : CountReachableRowsAvx2<false, false>(patch, area, a, b, greyTop, levelTop);
}

// At most how many places of area read darker by CountDarker's test
// against a or b, by bytes alone; -1 where not taken: with AVX-512 the
// count itself is as cheap.
int DarkerBound(const cv::Mat& patch, const cv::Rect& area, const cv::Mat& a, const cv::Mat& b,
                const float* lut, float margin) {
    static const bool taken = !(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi")) &&
                              __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (!taken)
        return -1;
    thread_local DarkerReach reach;
    if (!reach.For(lut, margin))
        reach.Build(lut, margin);
    return CountReachableAvx2(patch, area, a, b, reach.greys, reach.levels);
}
#endif

// CountDarker over the rows of area in patch, against levels a and b laid
// over the area (of its size).
void CountDarkerAreaExact(const cv::Mat& patch, const cv::Rect& area, const cv::Mat& a, const cv::Mat& b,
                          const float* lut, float margin, int* overA, int* overB) {
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("popcnt");
    if (avx512) {
        // Built once for each table a reading thread meets (a block's).
        thread_local DarkerBelow table;
        if (!table.For(lut, margin))
            table.Build(lut, margin);
        if (table.usable) {
            CountDarkerAreaAvx512(patch, area, a, b, table.below, overA, overB);
            return;
        }
    }
#endif
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (avx2) {
        CountDarkerRowsAvx2(patch, area, a, b, lut, margin, overA, overB);
        return;
    }
#endif
    if (SameLevels(a, b)) {
        // Each pixel held once against the one set of levels.
        int over = 0, again = 0;
        for (int y = 0; y < area.height; ++y)
            CountDarker(patch.ptr<uchar>(area.y + y) + area.x, a.ptr<uchar>(y), nullptr, area.width, lut,
                        margin, &over, &again);
        *overA += over;
        *overB += over;
        return;
    }
    for (int y = 0; y < area.height; ++y)
        CountDarker(patch.ptr<uchar>(area.y + y) + area.x, a.ptr<uchar>(y), b.ptr<uchar>(y), area.width, lut,
                    margin, overA, overB);
}

// CountDarkerAreaExact, where a bound by bytes (see DarkerBound) shows
// places that read darker at all: a blank bubble's margin has none.
void CountDarkerArea(const cv::Mat& patch, const cv::Rect& area, const cv::Mat& a, const cv::Mat& b,
                     const float* lut, float margin, int* overA, int* overB) {
#ifdef KARVELO_SHEETS_AVX2
    if (DarkerBound(patch, area, a, b, lut, margin) == 0)
        return;
#endif
    CountDarkerAreaExact(patch, area, a, b, lut, margin, overA, overB);
}

}  // namespace

// CountDarkerArea against one set of levels where only whether the count
// reaches least matters below it: a number under least where fewer places
// read darker, else the count.
int CountDarkerAtLeast(const cv::Mat& patch, const cv::Rect& area, const cv::Mat& levels, const float* lut,
                       float margin, float least) {
#ifdef KARVELO_SHEETS_AVX2
    const int most = DarkerBound(patch, area, levels, levels, lut, margin);
    if (most >= 0 && most < least)
        return most;
#endif
    int darker = 0, same = 0;
    CountDarkerAreaExact(patch, area, levels, levels, lut, margin, &darker, &same);
    return darker;
}

namespace {

// The spread of a bubble's stroke pixels: one straight stroke (a slash, a
// stray line) lies in a band about as wide as the stroke itself; a tick
// bends and a cross spreads both ways.
struct StrokeSpread {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    void Add(int x, int y) {
        n += 1, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
    }
    // count pixels of row y whose x sum to sumX and whose squares to sumXX
    // (whole numbers: the same totals as adding them one by one).
    void AddRow(int count, double sumX, double sumXX, int y) {
        n += count, sx += sumX, sy += double(count) * y, sxx += sumXX, syy += double(count) * y * y,
            sxy += sumX * y;
    }
    // The spread along the pixels' main axis and across it (n > 0).
    void Axes(double& along, double& across) const {
        const double vx = sxx / n - (sx / n) * (sx / n), vy = syy / n - (sy / n) * (sy / n);
        const double cxy = sxy / n - (sx / n) * (sy / n);
        const double mid = (vx + vy) / 2, half = std::sqrt((vx - vy) * (vx - vy) / 4 + cxy * cxy);
        along = std::sqrt(std::max(mid + half, 1e-9)), across = std::sqrt(std::max(mid - half, 0.0));
    }
    // The angle of the pixels' main axis, in radians (n > 0).
    double MainAngle() const {
        const double vx = sxx / n - (sx / n) * (sx / n), vy = syy / n - (sy / n) * (sy / n);
        const double cxy = sxy / n - (sx / n) * (sy / n);
        return 0.5 * std::atan2(2 * cxy, vx - vy);
    }
    bool OneStraightStroke(float maxWidth) const {
        if (n < 6)
            return false;
        double along, across;
        Axes(along, across);
        // A band w wide spreads w / sqrt(12) across; the print inside the
        // bubble may cut it into pieces, which stay in line. A small free
        // part cuts a thick pen's stroke short, to a piece about two and a
        // half times as long as wide; a tick's arms keep it wider than a
        // pen, a cross spreads about as much both ways.
        return across * std::sqrt(12.0) <= maxWidth && across <= 0.4 * along;
    }
};

// The least darkness among the pixels within one of (x, y) that lie in
// patch: on a 1-bit scan, which thickens print by a pixel, a place reads
// dark only with its neighbours.
float LeastDarkAround(const cv::Mat& patch, const float* lut, int x, int y) {
    float level = 1.0f;
    if (x > 0 && y > 0 && x + 1 < patch.cols && y + 1 < patch.rows) {
        // Inside the patch (nearly every place asked): the nine written out.
        const uchar* p = patch.ptr<uchar>(y - 1) + x - 1;
        const size_t step = patch.step[0];
        for (int k = 0; k < 3; ++k, p += step)
            level = std::min({level, lut[p[0]], lut[p[1]], lut[p[2]]});
        return level;
    }
    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, patch.rows - 1); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, patch.cols - 1); ++xx)
            level = std::min(level, lut[patch.at<uchar>(yy, xx)]);
    return level;
}

// The template's level, in percent of full darkness, at a place (x, y) of
// the paper a bubble's print encloses (m: enclosedMask there), raised by
// the print's spread where the page was descreened.
int EnclosedBlank(const PreparedCell& cell, int x, int y, uchar m, bool descreened) {
    return m - 1 + (descreened ? cell.descreenedSpread.at<uchar>(y, x) * 100 / 255 : 0);
}

// The share of the paper enclosed by a bubble's print (see enclosedMask)
// that reads clearly darker than the template. A 1-bit scan thickens the
// print by a pixel into that paper: there a place is dark only with its
// neighbours.
float EnclosedDarkened(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                       bool descreened) {
    const cv::Rect box = cell.bubble + at;
    if ((box & cv::Rect(0, 0, patch.cols, patch.rows)) != box)
        return 0.0f;
    int dark = 0;
    for (int y = 0; y < box.height; ++y) {
        const uchar* m = cell.enclosedMask.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x) {
            if (!m[x])
                continue;
            const float level = LeastDarkAround(patch, lut, box.x + x, box.y + y);
            const int blank = EnclosedBlank(cell, x, y, m[x], descreened);
            dark += 100 * level >= blank + 100 * kDarkerThanPrint;
        }
    }
    return static_cast<float>(dark) / cell.enclosedCount;
}

// The share of the paper enclosed by a bubble's print (see enclosedMask)
// that reads clearly darker than the template, where on each side of the
// bubble's centre (left, right, top, bottom) kEnclosedSide percent of it at
// least does; else 0. A side without such paper counts as clear.
float EnclosedDarkenedAllRound(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                               bool descreened) {
    const cv::Rect box = cell.bubble + at;
    if ((box & cv::Rect(0, 0, patch.cols, patch.rows)) != box)
        return 0.0f;
    int dark[4] = {}, all[4] = {};
    const float cx = (box.width - 1) / 2.0f, cy = (box.height - 1) / 2.0f;
    for (int y = 0; y < box.height; ++y) {
        const uchar* m = cell.enclosedMask.ptr<uchar>(y);
        const float dy = (y - cy) / box.height;
        for (int x = 0; x < box.width; ++x) {
            if (!m[x])
                continue;
            const float dx = (x - cx) / box.width;
            const int side = std::abs(dx) >= std::abs(dy) ? (dx < 0 ? 0 : 1) : (dy < 0 ? 2 : 3);
            const float level = LeastDarkAround(patch, lut, box.x + x, box.y + y);
            const int blank = EnclosedBlank(cell, x, y, m[x], descreened);
            ++all[side];
            dark[side] += 100 * level >= blank + 100 * kDarkerThanPrint;
        }
    }
    for (int k = 0; k < 4; ++k)
        if (all[k] == 0 || dark[k] * 100 < all[k] * kEnclosedSide)
            return 0.0f;
    return static_cast<float>(dark[0] + dark[1] + dark[2] + dark[3]) / (all[0] + all[1] + all[2] + all[3]);
}

// Of the paper a closed outline encloses, off the band just inside the
// outline: how many places (all) and how many of them read clearly darker
// than the template (dark). None where the bubble's box leaves the patch.
struct MiddlePaper {
    int dark = 0, all = 0;
};

MiddlePaper MiddleDarkened(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    MiddlePaper out;
    const cv::Rect box = cell.bubble + at;
    if (cell.enclosedMask.empty() || cell.ringMask.empty() ||
        (box & cv::Rect(0, 0, patch.cols, patch.rows)) != box)
        return out;
    for (int y = 0; y < box.height; ++y) {
        const uchar* m = cell.enclosedMask.ptr<uchar>(y);
        const uchar* ring = cell.ringMask.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x) {
            if (!m[x] || ring[x])
                continue;
            ++out.all;
            out.dark +=
                100 * lut[patch.ptr<uchar>(box.y + y)[box.x + x]] >= m[x] - 1 + 100 * kDarkerThanPrint;
        }
    }
    return out;
}

// On a 1-bit scan of a bubble that is mostly print inside a closed outline:
// whether a mark covers the middle of the paper the outline encloses (all of
// it off the band just inside the outline, kEnclosedFilled percent) while
// leaving kRimClear percent of that band clear. A dot is round and stops
// short of the outline: one big enough to cover a small inside, letter and
// all, leaves paper clear along the outline, a crescent where it lies off
// the middle. A fill goes on over the outline all round; a half fill or a
// tick leaves the middle clear in part.
bool MiddleCoveredRimClear(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    const MiddlePaper middle = MiddleDarkened(cell, patch, at, lut);
    if (middle.all == 0 || middle.dark * 100 < middle.all * kEnclosedFilled)
        return false;
    const cv::Rect box = cell.bubble + at;
    int clear = 0;
    for (const PreparedCell::RingPlace& p : cell.ringPlaces)
        clear += lut[patch.ptr<uchar>(box.y + p.y)[box.x + p.x]] < p.blank + kDarkerThanPrint;
    return clear * 100 >= static_cast<int>(cell.ringPlaces.size()) * kRimClear;
}

// Whether the paper enclosed by a bubble's print (see enclosedMask) that
// reads clear lies only in specks of a dither's size: a dithered fill leaves
// single light pixels scattered through it, a dot leaves the paper beside
// the print clear in one piece. Each pixel is read alone here, as the specks
// are single pixels.
bool EnclosedClearScattered(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                            bool descreened) {
    const cv::Rect box = cell.bubble + at;
    if ((box & cv::Rect(0, 0, patch.cols, patch.rows)) != box)
        return false;
    cv::Mat clear(box.size(), CV_8U, cv::Scalar(0));
    for (int y = 0; y < box.height; ++y) {
        const uchar* m = cell.enclosedMask.ptr<uchar>(y);
        const uchar* p = patch.ptr<uchar>(box.y + y) + box.x;
        uchar* c = clear.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x) {
            if (!m[x])
                continue;
            const int blank = EnclosedBlank(cell, x, y, m[x], descreened);
            c[x] = 100 * lut[p[x]] < blank + 100 * kDarkerThanPrint;
        }
    }
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(clear, labels, stats, centroids, 4, CV_32S);
    for (int i = 1; i < n; ++i)
        if (stats.at<int>(i, cv::CC_STAT_AREA) > kDitherSpeck)
            return false;
    return true;
}

// The pixels of a bubble's clear paper (freeMask bit 3) that read dark
// enough for a stroke and darker than the template there by more than the
// scan's noise. Where the bubble is mostly print, its few clear pixels lie
// against the print's blurred edge, which the template itself shows nearly
// as dark as a stroke: the noise of a clean scan alone tips one over, a
// mark darkens it well past the print.
int DarkPastTemplate(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    const cv::Rect r = cell.rect + at;
    if (cell.blankLevels.empty() || (r & cv::Rect(0, 0, patch.cols, patch.rows)) != r)
        return -1;
    int count = 0;
    for (int y = 0; y < r.height; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = cell.freeMask.ptr<uchar>(y);
        const uchar* b = cell.blankLevels.ptr<uchar>(y);
        for (int x = 0; x < r.width; ++x) {
            const float d = lut[g[x]];
            count += (m[x] & 8) && d >= kStrokeDarkness && d - b[x] / 255.0f >= kPaperNoise;
        }
    }
    return count;
}

// How far a mark darkens the paper of a bubble that is mostly print, from
// the template's level there to fully dark, on average: over the paper its
// print encloses (enclosed) or over its clear part. On a 1-bit scan that is
// the share of dark pixels a pencil's grey is dithered or cut to, which the
// print around weighs down in the bubble's whole reading.
float PaperMarkLevel(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                     bool descreened, bool enclosed) {
    const cv::Rect box = cell.bubble + at, r = cell.rect + at;
    if ((box & cv::Rect(0, 0, patch.cols, patch.rows)) != box ||
        (r & cv::Rect(0, 0, patch.cols, patch.rows)) != r)
        return 0.0f;
    double mark = 0, blank = 0;
    int count = 0;
    auto add = [&](int x, int y, float level, cv::Point inBubble) {
        mark += lut[patch.at<uchar>(y, x)];
        blank +=
            std::min(level + (descreened ? cell.descreenedSpread.at<uchar>(inBubble) / 255.0f : 0.0f), 1.0f);
        ++count;
    };
    if (enclosed) {
        for (int y = 0; y < box.height; ++y) {
            const uchar* m = cell.enclosedMask.ptr<uchar>(y);
            for (int x = 0; x < box.width; ++x)
                if (m[x])
                    add(box.x + x, box.y + y, (m[x] - 1) / 100.0f, {x, y});
        }
    } else {
        const cv::Point inBubble = cell.rect.tl() - cell.bubble.tl();
        for (int y = 0; y < r.height; ++y) {
            const uchar* m = cell.freeMask.ptr<uchar>(y);
            const uchar* b = cell.blankLevels.ptr<uchar>(y);
            for (int x = 0; x < r.width; ++x)
                if (m[x] & 8)
                    add(r.x + x, r.y + y, b[x] / 255.0f, inBubble + cv::Point(x, y));
        }
    }
    // Paper the template itself shows nearly black leaves no room for a level.
    if (count == 0)
        return 0.0f;
    const double paper = blank / count;
    return paper >= 0.95 ? 0.0f
                         : static_cast<float>(std::clamp((mark / count - paper) / (1 - paper), 0.0, 1.0));
}

}  // namespace

// The plain tint round a bubble (see tint.around, placed at area): each
// place's darkness as scanned and as the template prints it, in row order.
void TintAroundLevels(const PreparedCell& cell, const cv::Mat& patch, const cv::Rect& area, const float* lut,
                      std::vector<float>& scanned, std::vector<float>& tint) {
    scanned.clear();
    tint.clear();
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* m = cell.tint.around.ptr<uchar>(y);
        for (int x = 0; x < area.width; ++x)
            if (m[x]) {
                scanned.push_back(lut[g[x]]);
                tint.push_back((m[x] - 1) / 100.0f);
            }
    }
}

namespace {

// Over a bubble's clear paper in a tinted block (see tint.inside), by side
// of its centre (left, right, top, bottom): the least share of a side that
// reads darker than the template there, beyond what the plain tint around
// the bubble (see tint.around) reads darker than its own template, by
// kOverTint of the way from that level to a full mark. The tint's offset is
// the median over the places around, as a neighbour's mark may spill over
// some of them. -1 where either leaves the patch or the tint around does
// not read as one. level, when asked: how far that paper reads from the
// tint's level there to a full mark, on average.
float TintDarkened(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                   float* level = nullptr) {
    const cv::Rect bounds(0, 0, patch.cols, patch.rows);
    const cv::Rect box = cell.bubble + at, area = cell.tint.area + at;
    if (cell.tint.inside.empty() || (box & bounds) != box || (area & bounds) != area)
        return -1.0f;
    thread_local std::vector<float> around, tint;
    TintAroundLevels(cell, patch, area, lut, around, tint);
    if (around.empty())
        return -1.0f;
    for (size_t k = 0; k < around.size(); ++k)
        around[k] -= tint[k];
    std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
    std::nth_element(tint.begin(), tint.begin() + tint.size() / 2, tint.end());
    const float offset = around[around.size() / 2];
    // Paper there that reads clean, or as dark again, is no such tint on
    // this sheet (the tint printed elsewhere, a mark over it): nothing to
    // hold the bubble against.
    if (std::abs(offset) * 2 > tint[tint.size() / 2])
        return -1.0f;
    int dark[4] = {}, all[4] = {};
    double over = 0;  // the places' levels from the tint to a full mark
    const float cx = (box.width - 1) / 2.0f, cy = (box.height - 1) / 2.0f;
    for (int y = 0; y < box.height; ++y) {
        const uchar* g = patch.ptr<uchar>(box.y + y) + box.x;
        const uchar* m = cell.tint.inside.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x) {
            if (!m[x])
                continue;
            const int side = SideOfCentre(x, y, cx, cy);
            const float blank = (m[x] - 1) / 100.0f + offset;
            ++all[side];
            dark[side] += lut[g[x]] - blank >= kOverTint * std::max(kFullMarkDarkness - blank, 0.0f);
            over += std::clamp((lut[g[x]] - blank) / std::max(kFullMarkDarkness - blank, 0.2f), 0.0f, 1.0f);
        }
    }
    if (level)
        *level = static_cast<float>(over / std::max(all[0] + all[1] + all[2] + all[3], 1));
    float least = -1.0f;
    for (int k = 0; k < 4; ++k)
        if (all[k] > 0)
            least = least < 0 ? static_cast<float>(dark[k]) / all[k]
                              : std::min(least, static_cast<float>(dark[k]) / all[k]);
    return least;
}

// Over a bubble's strokeArea: kReachingDark where a place reads darker
// (see DarkerThresholds) and is joined to the inside of the outline by
// what reads darker or by print (template levels from print on), which may
// hide a mark. A piece parted from the bubble by paper that reads clean is
// no part of a mark on it: the end of a mark on a neighbouring bubble run
// out into the margin.
constexpr uchar kReachingDark = 3;

// That map, with a border of clean paper round it so that the fill looks
// at a place's neighbours without bounds checks.
struct ReachMap {
    std::vector<uchar> places;
    int stride = 0;
    std::vector<int> todo;  // room for the fill's places still to look round
    // Over an area of up to 64 places a row: per row, with one row of none
    // above and below, the places the fill may reach (print or darker) and
    // those it has, as bits.
    std::vector<uint64_t> open, reached;
    bool darkerOutside = false;  // anything reads darker outside the outline
    const uchar* Row(int y) const { return places.data() + static_cast<size_t>(y + 1) * stride + 1; }
};

// What reads darker than the template where, by its level there (see
// strokeLevels): per level, 255 times the darkness from which a place
// does (infinity: never).
// kStroke: over print a mark can darken only what is left to full
// darkness; it must read darker by half of that there. A 1-bit scan
// (kStrokeBilevel) turns all print black, where nothing shows darker.
// kAwayFromPrint: print darker than kPrintDarkness drops out, as a 1-bit
// scan turns it all black.
enum class Darker { kStroke = 0, kStrokeBilevel = 1, kAwayFromPrint = 2 };

const float* DarkerThresholds(Darker kind) {
    static const std::array<std::array<float, 256>, 3> tables = [] {
        std::array<std::array<float, 256>, 3> t{};
        const float never = std::numeric_limits<float>::infinity();
        const int print = cvRound(255 * kPrintDarkness);
        const float margin = 255 * kDarkerThanPrint;
        for (int a = 0; a < 256; ++a) {
            const int over = a + std::min(cvRound(255 * kDarkerThanPrint), (255 - a) / 2);
            t[0][a] = a >= 255 ? never : static_cast<float>(over);
            t[1][a] = a >= print ? never : static_cast<float>(over);
            t[2][a] = a < print ? a + margin : never;
        }
        return t;
    }();
    return tables[static_cast<int>(kind)].data();
}

#ifdef KARVELO_SHEETS_AVX2
// The test of DarkerReaching, level[g] >= threshold[a], for one grey g
// passes for the levels a = 0 .. below[g] - 1 and no others, as each kind's
// threshold only grows with the level (checked as the table is taken).
// usable is false where it would pass for all 256 levels (a byte cannot
// say so) or a threshold falls.
struct ReachBelow {
    float level[256];
    Darker kind = Darker::kStroke;
    uchar below[256];
    bool usable = false, built = false;
    void Build(const float* l, Darker k, const float* threshold) {
        std::memcpy(level, l, sizeof level);
        kind = k;
        built = true;
        usable = true;
        for (int a = 1; a < 256; ++a)
            usable = usable && !(threshold[a] < threshold[a - 1]);
        // The first level the test fails for, walked to from the last
        // grey's: the levels it passes for are the first ones, and a
        // table falls with the grey, so that the walks are short (a block
        // reads its own paper, so each block builds its tables anew).
        int lo = 0;
        for (int g = 0; g < 256; ++g) {
            while (lo > 0 && !(level[g] >= threshold[lo - 1]))
                --lo;
            while (lo < 256 && level[g] >= threshold[lo])
                ++lo;
            usable = usable && lo < 256;
            below[g] = static_cast<uchar>(std::min(lo, 255));
        }
    }
    bool For(const float* l, Darker k) const {
        return built && kind == k && std::memcmp(level, l, sizeof level) == 0;
    }
};

// The first states of DarkerReaching over a row of n places, 64 a step with
// 512-bit byte permutes: below[g] looked up for each place and held
// against its level. The rows lie in buffers ending at gEnd, aEnd and inEnd.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ReachStatesAvx512(
    const uchar* g, const uchar* a, const uchar* in, int n, const uchar* gEnd, const uchar* aEnd,
    const uchar* inEnd, const uchar* below, int print, uchar* s, bool& darkerOutside) {
    const __m512i t0 = _mm512_loadu_si512(below), t1 = _mm512_loadu_si512(below + 64),
                  t2 = _mm512_loadu_si512(below + 128), t3 = _mm512_loadu_si512(below + 192);
    const __m512i one = _mm512_set1_epi8(1), two = _mm512_set1_epi8(2), five = _mm512_set1_epi8(5),
                  printLevel = _mm512_set1_epi8(static_cast<char>(print));
    __mmask64 outside = 0;
    for (int x = 0; x < n; x += 64) {
        const int k = std::min(64, n - x);
        const __mmask64 take = k == 64 ? ~__mmask64{0} : (__mmask64{1} << k) - 1;
        const __m512i grey = LoadRow64(g + x, k, gEnd);
        const __m512i levels = LoadRow64(a + x, k, aEnd);
        const __m512i inside = _mm512_maskz_mov_epi8(take, LoadRow64(in + x, k, inEnd));
        // The low and the high half of the table by the grey's top bit.
        const __m512i low = _mm512_permutex2var_epi8(t0, grey, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, grey, t3);
        const __m512i limit = _mm512_mask_blend_epi8(_mm512_movepi8_mask(grey), low, high);
        const __mmask64 darker = _mm512_mask_cmplt_epu8_mask(take, levels, limit);
        const __mmask64 printed = _mm512_mask_cmpge_epu8_mask(take, levels, printLevel);
        const __mmask64 within = _mm512_test_epi8_mask(inside, inside);
        outside |= darker & ~within;
        // 2 darker, else 1 print, else 0; reached inside: 5 less that.
        __m512i state = _mm512_maskz_mov_epi8(printed, one);
        state = _mm512_mask_mov_epi8(state, darker, two);
        state = _mm512_mask_sub_epi8(state, within & (darker | printed), five, state);
        _mm512_mask_storeu_epi8(s + x, take, state);
    }
    darkerOutside = darkerOutside || outside != 0;
}
#endif

#ifdef KARVELO_SHEETS_AVX2
// The first states of DarkerReaching over n places of a row, eight at a
// time, the last few as the row's last eight (the places taken twice come
// out the same); returns how many places it took (none under eight).
__attribute__((target("avx2"))) int ReachStatesAvx2(const uchar* g, const uchar* a, const uchar* in, int n,
                                                    const float* level, const float* threshold, int print,
                                                    uchar* s, bool& darkerOutside) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2),
                  five = _mm256_set1_epi32(5), belowPrint = _mm256_set1_epi32(print - 1),
                  firstBytes = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    if (n < 8)
        return 0;
    int outside = 0;
    for (int step = 0; step < n; step += 8) {
        const int x = std::min(step, n - 8);
        const __m256i gi = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + x)));
        const __m256i ai = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + x)));
        const __m256i ii = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)));
        const __m256i darker = _mm256_castps_si256(_mm256_cmp_ps(
            _mm256_i32gather_ps(level, gi, 4), _mm256_i32gather_ps(threshold, ai, 4), _CMP_GE_OQ));
        __m256i state =
            _mm256_blendv_epi8(_mm256_and_si256(_mm256_cmpgt_epi32(ai, belowPrint), one), two, darker);
        const __m256i outsideAt = _mm256_cmpeq_epi32(ii, zero);
        outside |= _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(darker, outsideAt)));
        const __m256i reached = _mm256_andnot_si256(outsideAt, _mm256_cmpgt_epi32(state, zero));
        state = _mm256_blendv_epi8(state, _mm256_sub_epi32(five, state), reached);
        const __m256i words = _mm256_packus_epi32(state, state);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), firstBytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(s + x), _mm256_castsi256_si128(bytes));
    }
    darkerOutside = darkerOutside || outside != 0;
    return n;
}
#endif

// The reach of DarkerReaching place by place, over count places of rows
// stride apart (a border of clean paper round them), from the places of
// edge (the inside's edge) that are reached.
void FillReach(uchar* places, int stride, size_t count, const std::vector<int>& edge,
               std::vector<int>& room) {
    // The places to look round, a stack: a place goes on it once at most
    // (when reached, or as a start already reached), so it never holds
    // more than there are places.
    if (room.size() < count)
        room.resize(count);
    int* const todo = room.data();
    int top = 0;
    auto reach = [&](int i) {
        uchar& s = places[i];
        if (s == 1 || s == 2) {
            s = s == 2 ? kReachingDark : 4;
            todo[top++] = i;
        }
    };
    // From the inside, only its edge leads to places not reached yet.
    for (const int i : edge)
        if (places[i] >= 3)
            todo[top++] = i;
    while (top > 0) {
        const int i = todo[--top];
        reach(i - stride - 1), reach(i - stride), reach(i - stride + 1);
        reach(i - 1), reach(i + 1);
        reach(i + stride - 1), reach(i + stride), reach(i + stride + 1);
    }
}

// A row of n states (64 at most) as bits, set where test holds: sixteen
// maps 16 states to a 16-bit mask, one tests a single state. The last few
// are taken as the row's last sixteen, those already taken shifted out.
template <typename Sixteen, typename One>
uint64_t StateRowBits(const uchar* s, int n, Sixteen sixteen, One one) {
    uint64_t bits = 0;
    int x = 0;
#ifdef __SSE2__
    for (; x + 16 <= n; x += 16)
        bits |= sixteen(s + x) << x;
    if (x < n && n >= 16) {
        bits |= sixteen(s + n - 16) >> (x - (n - 16)) << x;
        x = n;
    }
#else
    (void)sixteen;
#endif
    for (; x < n; ++x)
        bits |= uint64_t{one(s[x])} << x;
    return bits;
}

// The places of a row of n (64 at most) whose state s is from or from + 1,
// as bits.
uint64_t StateBits(const uchar* s, int n, uchar from) {
    return StateRowBits(
        s, n,
        [from](const uchar* p) {
#ifdef __SSE2__
            const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                           _mm_set1_epi8(static_cast<char>(from)));
            return static_cast<uint64_t>(static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(1)), v))));
#else
            (void)p;
            return uint64_t{0};
#endif
        },
        [from](uchar c) { return static_cast<uchar>(c - from) <= 1; });
}

// The first states of that map (before the reach is followed out from
// the inside), in a buffer of the calling thread that the next call on it
// overwrites. Null where the cell has no such levels or they leave the
// patch. levels: the template's levels the scan is held to, over
// strokeArea (strokeLevels where none).
ReachMap* ReachStates(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                      Darker kind, const cv::Mat* levels = nullptr) {
    const cv::Rect area = cell.strokeArea + at;
    const cv::Mat& held = levels ? *levels : cell.strokeLevels;
    if (held.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return nullptr;
    thread_local ReachMap threadMap;
    ReachMap& map = threadMap;
    const float* threshold = DarkerThresholds(kind);
    float level[256];
    for (int v = 0; v < 256; ++v)
        level[v] = 255 * lut[v];
    const int print = cvRound(255 * kPrintDarkness);
    const int stride = area.width + 2;
    map.stride = stride;
    const size_t count = static_cast<size_t>(stride) * (area.height + 2);
    map.places.assign(count, 0);
    uchar* const places = map.places.data();
    // 0 clean paper, 1 print, 2 darker; reached places take 3 (dark) or 4.
    // Every place inside the outline but clean paper is reached at once.
    // Kept in a local, not in the thread's map: the compiler would look up
    // the thread's storage again for every place.
    bool darkerOutside = false;
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vbmi");
    // Built once for each table and kind a reading thread meets (a block's):
    // one per kind, as a bubble's rules ask for the kinds in turn.
    const uchar* below = nullptr;
    if (avx512) {
        thread_local std::array<ReachBelow, 3> tables;
        ReachBelow& table = tables[static_cast<size_t>(kind)];
        if (!table.For(level, kind))
            table.Build(level, kind, threshold);
        if (table.usable)
            below = table.below;
    }
#endif
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* a = held.ptr<uchar>(y);
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        uchar* s = places + static_cast<size_t>(y + 1) * stride + 1;
        int x = 0;
#ifdef KARVELO_SHEETS_AVX2
        if (below) {
            ReachStatesAvx512(g, a, in, area.width, patch.datalimit, held.datalimit,
                              cell.strokeInside.datalimit, below, print, s, darkerOutside);
            continue;
        }
        if (avx2)
            x = ReachStatesAvx2(g, a, in, area.width, level, threshold, print, s, darkerOutside);
#endif
        for (; x < area.width; ++x) {
            const bool darker = level[g[x]] >= threshold[a[x]];
            darkerOutside |= darker && !in[x];
            const uchar state = darker ? 2 : a[x] >= print ? 1 : 0;
            s[x] = in[x] && state ? static_cast<uchar>(5 - state) : state;
        }
    }
    map.darkerOutside = darkerOutside;
    return &map;
}

// Follows the reach of the first states (ReachStates) of a map over area
// out from the inside of the outline.
void SpreadReach(ReachMap& map, const PreparedCell& cell, cv::Size area) {
    // Only what reads darker can be reached dark, all the rules look at:
    // with nothing darker outside the outline, all is reached already.
    if (!map.darkerOutside)
        return;
    const int stride = map.stride;
    const size_t count = map.places.size();
    uchar* const places = map.places.data();
    // Where a row holds 64 places at most (nearly every bubble), a row at a
    // time as bits: sweeps down and up, each row taking what it may reach
    // beside the reached places in it and in the rows next to it, and on
    // along itself, until a sweep takes nothing more. The same places as
    // the fill below: all those joined to the inside through what it may
    // reach.
    if (area.width <= 64) {
#ifndef NDEBUG
        const std::vector<uchar> unreached = map.places;
#endif
        const int h = area.height;
        map.open.resize(static_cast<size_t>(h) + 2);
        map.reached.resize(static_cast<size_t>(h) + 2);
        uint64_t* const open = map.open.data() + 1;
        uint64_t* const reached = map.reached.data() + 1;
        open[-1] = open[h] = reached[-1] = reached[h] = 0;
        for (int y = 0; y < h; ++y) {
            const uchar* s = map.Row(y);
            open[y] = StateBits(s, area.width, 1);     // print or darker
            reached[y] = StateBits(s, area.width, 3);  // reached inside
        }
        bool grew = true;
        auto take = [&](int y) {
            uint64_t near = reached[y - 1] | reached[y] | reached[y + 1];
            near |= near << 1 | near >> 1;
            uint64_t fresh = near & open[y] & ~reached[y];
            if (!fresh)
                return;
            grew = true;
            do {
                reached[y] |= fresh;
                fresh = (reached[y] << 1 | reached[y] >> 1) & open[y] & ~reached[y];
            } while (fresh);
        };
        while (grew) {
            grew = false;
            for (int y = 0; y < h; ++y)
                take(y);
            for (int y = h - 1; y >= 0; --y)
                take(y);
        }
        for (int y = 0; y < h; ++y) {
            uchar* s = places + static_cast<size_t>(y + 1) * stride + 1;
            // 2 (darker) reached is kReachingDark, 1 (print) 4.
            for (uint64_t bits = reached[y] & open[y]; bits; bits &= bits - 1) {
                uchar& place = s[std::countr_zero(bits)];
                place = static_cast<uchar>(5 - place);
            }
        }
#ifndef NDEBUG
        // Debug builds (the tests') hold the rows of bits to the fill.
        std::vector<uchar> filled = unreached;
        FillReach(filled.data(), stride, count, cell.strokeEdge, map.todo);
        assert(filled == map.places);
#endif
        return;
    }
    FillReach(places, stride, count, cell.strokeEdge, map.todo);
}

// The map of a bubble on this sheet, in a buffer of the calling thread
// that the next call on it overwrites. Null where the cell has no such
// levels or they leave the patch.
const ReachMap* DarkerReaching(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                               Darker kind) {
    ReachMap* map = ReachStates(cell, patch, at, lut, kind);
    if (map)
        SpreadReach(*map, cell, cell.strokeArea.size());
    return map;
}

// What reads clearly darker than the template around a bubble (see
// DarkenedOnlyInMiddle): the box it spans (relative to the cell's around),
// how many places, and how much darker the rest of the bubble reads on
// average, as a share of full darkness.
struct DarkPatch {
    cv::Rect box;
    int count = 0;
    float restDarker = 0.0f;
    float level = 0.0f;  // the patch's mean darkness (0-255)
};

// Over a bubble's box, the places clear of the template's print (see
// PreparedCell::aroundExact) that read darker than it by kPaperMarked: how
// many, and how far apart the two farthest of them lie, in pixels. None
// where the bubble and its margin leave the patch.
struct PaperMarks {
    int count = 0;
    float span = 0.0f;
};

std::optional<PaperMarks> PaperMarked(const PreparedCell& cell, const cv::Mat& patch, cv::Point at,
                                      const float* lut) {
    const cv::Rect area = cell.around + at;
    if (cell.aroundExact.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return std::nullopt;
    const cv::Rect box = (cell.bubble - cell.around.tl()) & cv::Rect(0, 0, area.width, area.height);
    const float margin = 255 * kPaperMarked;
    std::vector<cv::Point> marked;
    for (int y = box.y; y < box.br().y; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* e = cell.aroundExact.ptr<uchar>(y);
        for (int x = box.x; x < box.br().x; ++x)
            if (e[x] != 255 && 255 * lut[g[x]] >= e[x] + margin)
                marked.emplace_back(x, y);
    }
    PaperMarks m;
    m.count = static_cast<int>(marked.size());
    int farthest = 0;
    for (size_t i = 0; i < marked.size(); ++i)
        for (size_t j = i + 1; j < marked.size(); ++j) {
            const cv::Point d = marked[i] - marked[j];
            farthest = std::max(farthest, d.x * d.x + d.y * d.y);
        }
    m.span = std::sqrt(static_cast<float>(farthest));
    return m;
}

// Over a letter printed alone: the paper within the box its print spans
// (its own box, far smaller than the answer area taken from the rows'
// pitch) that reads darker than the template by kDarkerThanPrint, as a
// share of that paper; and the same share over the answer area's paper
// well clear of that box. A blot about the letter's size or a cross within
// its box darkens much of the first and little of the second; a fold's
// shadow or a dark scan darkens both alike. Each place is held to the
// darkest level within reach, so that print the scan spreads stays out.
// None where the bubble and its margin leave the patch or no print shows.
struct GlyphBoxMarks {
    float inside = 0.0f, outside = 0.0f;
    // How much of the paper within the letter's box, across and down, the
    // darkened part spans, as a share and in pixels.
    float spanX = 0.0f, spanY = 0.0f;
    int pixelsX = 0, pixelsY = 0;
    // Places within a fifth of the letter's size of its box, paper in the
    // template at their own level, that read darker than it by
    // kDarkerThanPrint beyond what the bubble's paper clear of the print
    // reads darker over most of it: beside the print as well, where the
    // reach leaves them out.
    int beside = 0;
    float diagonal = 0.0f;  // of the letter's box, in pixels
    // The box those places span, their tails left off (see Spread), as a
    // share of the letter's box.
    float besideSpan = 0.0f;
};

// How many places along a line the counts spread over, from the first to
// the last, their tails of a fiftieth of all each left off (a speck of the
// scan's noise beside a dot).
int Spread(const std::vector<int>& counts, int total) {
    const int tail = total / 50;
    int first = 0, last = static_cast<int>(counts.size()) - 1;
    for (int seen = 0; first < last && seen + counts[first] <= tail; ++first)
        seen += counts[first];
    for (int seen = 0; last > first && seen + counts[last] <= tail; --last)
        seen += counts[last];
    return last - first + 1;
}

std::optional<GlyphBoxMarks> GlyphBoxMarked(const PreparedCell& cell, const cv::Mat& patch, cv::Point at,
                                            const float* lut) {
    const cv::Rect area = cell.around + at;
    if (cell.aroundExact.empty() || cell.aroundLevels.empty() ||
        (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return std::nullopt;
    const cv::Rect box = (cell.bubble - cell.around.tl()) & cv::Rect(0, 0, area.width, area.height);
    const int margin = cvRound(255 * kDarkerThanPrint);
    // The print's box: the places at half the darkest print's level or more.
    // Taken over the levels short of 255 (print's partly dark edge), and
    // over all of them (print itself is 255), the letter's own box, which
    // GlyphBoxMarks::beside is held to. None where no print shows.
    auto printBox = [&](bool full) {
        int darkest = 0;
        for (int y = box.y; y < box.br().y; ++y) {
            const uchar* e = cell.aroundExact.ptr<uchar>(y);
            for (int x = box.x; x < box.br().x; ++x)
                if (full || e[x] != 255)
                    darkest = std::max(darkest, static_cast<int>(e[x]));
        }
        if (darkest < margin)
            return cv::Rect();
        int left = box.br().x, right = box.x - 1, top = box.br().y, bottom = box.y - 1;
        for (int y = box.y; y < box.br().y; ++y) {
            const uchar* e = cell.aroundExact.ptr<uchar>(y);
            for (int x = box.x; x < box.br().x; ++x)
                if ((full || e[x] != 255) && e[x] * 2 >= darkest)
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                    bottom = std::max(bottom, y);
        }
        return cv::Rect(left, top, right - left + 1, bottom - top + 1);
    };
    const cv::Rect letter = printBox(true);
    if (letter.empty())
        return std::nullopt;
    const cv::Rect glyph = printBox(false);
    // Clear of it by a fifth of its size each way: what a blot a little
    // larger than the letter still covers lies inside.
    auto padded = [](const cv::Rect& r) {
        const int padX = (r.width + 4) / 5, padY = (r.height + 4) / 5;
        return cv::Rect(r.x - padX, r.y - padY, r.width + 2 * padX, r.height + 2 * padY);
    };
    const cv::Rect near = padded(glyph), nearLetter = padded(letter);
    // How much the paper clear of the print reads darker than the template
    // over most of the bubble (its median): erasure or a dark scan greys it
    // all, and the print's blurred edge beside it the more.
    std::array<int, 256> lifts{};
    int clear = 0;
    for (int y = box.y; y < box.br().y; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* reach = cell.aroundLevels.ptr<uchar>(y);
        for (int x = box.x; x < box.br().x; ++x)
            if (reach[x] < margin) {
                ++lifts[std::clamp(cvRound(255 * lut[g[x]]) - reach[x], 0, 255)];
                ++clear;
            }
    }
    int lift = 0;
    for (int seen = lifts[0]; seen * 2 < clear; seen += lifts[++lift]) {
    }
    int in = 0, inDark = 0, out = 0, outDark = 0, beside = 0;
    std::vector<int> besideAcross(nearLetter.width), besideDown(nearLetter.height);
    std::vector<int> across(glyph.width), down(glyph.height), paperAcross(glyph.width),
        paperDown(glyph.height);
    for (int y = box.y; y < box.br().y; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* reach = cell.aroundLevels.ptr<uchar>(y);
        const uchar* e = cell.aroundExact.ptr<uchar>(y);
        for (int x = box.x; x < box.br().x; ++x) {
            if (e[x] < margin && nearLetter.contains({x, y}) && 255 * lut[g[x]] >= e[x] + margin + lift)
                ++beside, ++besideAcross[x - nearLetter.x], ++besideDown[y - nearLetter.y];
            if (reach[x] >= margin)
                continue;
            const bool dark = 255 * lut[g[x]] >= reach[x] + margin;
            if (glyph.contains({x, y})) {
                ++in, inDark += dark;
                ++paperAcross[x - glyph.x], ++paperDown[y - glyph.y];
                if (dark)
                    ++across[x - glyph.x], ++down[y - glyph.y];
            } else if (!near.contains({x, y})) {
                ++out, outDark += dark;
            }
        }
    }
    const int pixelsX = in > 0 ? Spread(across, inDark) : 0, pixelsY = in > 0 ? Spread(down, inDark) : 0;
    return GlyphBoxMarks{in > 0 ? static_cast<float>(inDark) / in : 0.0f,
                         out > 0 ? static_cast<float>(outDark) / out : 0.0f,
                         in > 0 ? static_cast<float>(pixelsX) / Spread(paperAcross, 0) : 0.0f,
                         in > 0 ? static_cast<float>(pixelsY) / Spread(paperDown, 0) : 0.0f,
                         pixelsX,
                         pixelsY,
                         beside,
                         static_cast<float>(std::hypot(letter.width, letter.height)),
                         beside > 0 ? static_cast<float>(Spread(besideAcross, beside)) *
                                          Spread(besideDown, beside) / letter.area()
                                    : 0.0f};
}

// Where nothing closes a bubble: whether its print, over its box at half
// the darkest level, is one piece, a letter printed alone. A letter between
// brackets or inside a lens is three or two, and those outlines have rules
// of their own.
bool LetterAlone(const PreparedCell& cell) {
    const cv::Rect box =
        (cell.bubble - cell.around.tl()) & cv::Rect(0, 0, cell.around.width, cell.around.height);
    const cv::Mat exact = cell.aroundExact(box);
    double lo = 0, hi = 0;
    cv::minMaxLoc(exact, &lo, &hi);
    cv::Mat half, labels;
    cv::compare(exact, hi / 2, half, cv::CMP_GE);
    return cv::connectedComponents(half, labels, 8, CV_16U) == 2;
}

// Where a bubble is mostly print: whether what reads clearly darker than
// the template around it (its box and a margin) is a patch in its middle,
// short of half the bubble's size both ways and clear of the margin's
// ends: a dot, which never reaches the outline. A fill shows where it spills past the
// outline as well as in what little paper the print leaves inside, a half
// fill or a tick spans the bubble. Each place is held to its own level,
// not the darkest within reach: on a coarse scan all the paper inside lies
// within a pixel of print. False where nothing reads darker. thickened:
// the print may be a pixel thicker than the template's (a 1-bit scan), so
// that within reach of it a place counts only where dark with its
// neighbours.
bool DarkenedOnlyInMiddle(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                          bool thickened, DarkPatch* patchFound = nullptr) {
    const cv::Rect area = cell.around + at;
    if (cell.aroundExact.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return false;
    const float margin = 255 * kDarkerThanPrint;
    int left = area.width, right = -1, top = area.height, bottom = -1, count = 0;
    double sum = 0;
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* e = cell.aroundExact.ptr<uchar>(y);
        const uchar* reach = cell.aroundLevels.ptr<uchar>(y);
        for (int x = 0; x < area.width; ++x)
            if (e[x] != 255 && 255 * lut[g[x]] >= e[x] + margin &&
                (!thickened || reach[x] != 255 ||
                 255 * LeastDarkAround(patch, lut, area.x + x, area.y + y) >= e[x] + margin)) {
                ++count;
                sum += 255 * lut[g[x]];
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    }
    const cv::Rect dark = right < 0 ? cv::Rect() : cv::Rect(left, top, right - left + 1, bottom - top + 1);
    if (patchFound) {
        patchFound->box = dark;
        patchFound->count = count;
        patchFound->restDarker = 0.0f;
        patchFound->level = count > 0 ? static_cast<float>(sum / count) : 0.0f;
        // How much darker than the template the rest of the bubble reads on
        // average, but for the pixel round the patch that blur takes.
        const cv::Rect grown(dark.x - 1, dark.y - 1, dark.width + 2, dark.height + 2);
        const cv::Rect box = dark.empty() ? cv::Rect() : cell.bubble - cell.around.tl();
        double excess = 0;
        int places = 0;
        for (int y = box.y; y < box.br().y; ++y) {
            const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
            const uchar* e = cell.aroundExact.ptr<uchar>(y);
            for (int x = box.x; x < box.br().x; ++x)
                if (e[x] != 255 && !grown.contains(cv::Point(x, y))) {
                    excess += std::max(255 * lut[g[x]] - e[x], 0.0f);
                    ++places;
                }
        }
        if (places > 0)
            patchFound->restDarker = static_cast<float>(excess / places / 255);
    }
    auto inMiddle = [](int from, int span, int all, int bubble) {
        return span * 100 < bubble * kDotReach && from > 0 && from + span < all;
    };
    return !dark.empty() && inMiddle(dark.x, dark.width, area.width, cell.bubble.width) &&
           inMiddle(dark.y, dark.height, area.height, cell.bubble.height);
}

// Where a bubble is mostly print inside a closed outline: whether all the
// paper the template leaves inside it (away from the outline's rim, where
// the print's blurred edge lies) reads darker than the template, at one
// level. Pencil laid over the bubble darkens all of it evenly, however
// light; a dot that covers so small an inside shows its dark core and its
// blurred edge, far apart; a stroke leaves paper clear on both sides of it;
// erasure reads too light to count as darker at all.
// Where the outline is too thick for a band of paper inside it at the
// scan's resolution (no ringMask), all that paper must be what the print
// encloses: over a letter printed alone it reaches out to the paper round
// the letter, and false.
bool EvenlyFilledInside(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    const bool enclosedOnly = cell.ringCount == 0;
    if (enclosedOnly && cell.enclosedMask.empty())
        return false;
    const cv::Rect area = cell.around + at;
    if (cell.aroundExact.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return false;
    const cv::Rect bubble = cell.bubble - cell.around.tl();
    const cv::Rect box = bubble & cv::Rect(0, 0, area.width, area.height);
    const float cx = bubble.x + (bubble.width - 1) / 2.0f, cy = bubble.y + (bubble.height - 1) / 2.0f;
    const float ax = bubble.width / 2.0f * kEvenFillReach, ay = bubble.height / 2.0f * kEvenFillReach;
    const int paperLevel = cvRound(255 * kStrokeDarkness / 2);
    const float margin = 255 * kDarkerThanPrint;
    int places = 0;
    float lightest = 255, darkest = 0;
    for (int y = box.y; y < box.br().y; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* e = cell.aroundExact.ptr<uchar>(y);
        const float dy = (y - cy) / ay;
        for (int x = box.x; x < box.br().x; ++x) {
            const float dx = (x - cx) / ax;
            if (dx * dx + dy * dy > 1.0f || e[x] >= paperLevel)
                continue;
            if (enclosedOnly && !cell.enclosedMask.at<uchar>(y - bubble.y, x - bubble.x))
                return false;
            const float level = 255 * lut[g[x]];
            if (level < e[x] + margin)
                return false;
            ++places;
            lightest = std::min(lightest, level), darkest = std::max(darkest, level);
        }
    }
    return places >= kEvenFillPlaces && darkest - lightest <= 255 * kEvenFillSpread;
}

}  // namespace

FreePaper FreePaperDarkened(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    FreePaper f;
    const cv::Rect r = cell.rect + at;
    const int ox = cell.rect.x - cell.around.x, oy = cell.rect.y - cell.around.y;
    if (cell.aroundExact.empty() || (r & cv::Rect(0, 0, patch.cols, patch.rows)) != r)
        return f;
    const int paperLevel = cvRound(255 * kStrokeDarkness / 2);
    const float margin = 255 * kDarkerThanPrint;
    double excess = 0;
    int left = r.width, right = -1, top = r.height, bottom = -1;
    for (int y = std::max(0, -oy); y < r.height && oy + y < cell.aroundExact.rows; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = cell.freeMask.ptr<uchar>(y);
        const uchar* e = cell.aroundExact.ptr<uchar>(oy + y);
        for (int x = std::max(0, -ox); x < r.width && ox + x < cell.aroundExact.cols; ++x)
            if ((m[x] & 1) && e[ox + x] < paperLevel) {
                const float level = 255 * lut[g[x]];
                ++f.places;
                f.darkened += level >= e[ox + x] + margin;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                excess += std::max(level - e[ox + x], 0.0f);
            }
    }
    if (f.places > 0) {
        f.darker = static_cast<float>(excess / f.places / 255);
        f.box = cv::Rect(left, top, right - left + 1, bottom - top + 1);
    }
    return f;
}

namespace {

// A piece of the paper under this many places (a pixel or two the print's
// edge leaves) says nothing of how a mark lies over it.
constexpr int kPieceLeast = 2;
// Pencil laid over paper in pieces darkens the lightest piece this share
// of the darkest at least: the print's blurred edge darkens some pieces
// more than others, by far less than a dot over one piece does.
constexpr float kPiecesEven = 2.0f / 3.0f;

// Over the places FreePaperDarkened takes, split by the print into pieces
// apart (a letter's hole and the paper either side of it): how much darker
// than the template the lightest piece reads on average, against the
// darkest (1 where the paper is one piece). A fill lays pencil over every
// piece alike; a dot covers one, the rest darkened by the blurred edge of
// the print and of the dot only.
float FreePaperPiecesEven(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    const cv::Rect r = cell.rect + at;
    const int ox = cell.rect.x - cell.around.x, oy = cell.rect.y - cell.around.y;
    if (cell.aroundExact.empty() || (r & cv::Rect(0, 0, patch.cols, patch.rows)) != r)
        return 1.0f;
    const int paperLevel = cvRound(255 * kStrokeDarkness / 2);
    cv::Mat places(r.size(), CV_8U, cv::Scalar(0));
    cv::Mat excess(r.size(), CV_32F, cv::Scalar(0));
    for (int y = std::max(0, -oy); y < r.height && oy + y < cell.aroundExact.rows; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = cell.freeMask.ptr<uchar>(y);
        const uchar* e = cell.aroundExact.ptr<uchar>(oy + y);
        for (int x = std::max(0, -ox); x < r.width && ox + x < cell.aroundExact.cols; ++x)
            if ((m[x] & 1) && e[ox + x] < paperLevel) {
                places.at<uchar>(y, x) = 255;
                excess.at<float>(y, x) = std::max(255 * lut[g[x]] - e[ox + x], 0.0f);
            }
    }
    cv::Mat labels;
    const int count = cv::connectedComponents(places, labels, 8, CV_32S);
    if (count <= 2)
        return 1.0f;
    std::vector<double> sum(static_cast<size_t>(count), 0.0);
    std::vector<int> n(static_cast<size_t>(count), 0);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (const int k = labels.at<int>(y, x); k > 0)
                sum[k] += excess.at<float>(y, x), ++n[k];
    double lightest = 255, darkest = 0;
    for (int k = 1; k < count; ++k)
        if (n[k] >= kPieceLeast) {
            lightest = std::min(lightest, sum[k] / n[k]);
            darkest = std::max(darkest, sum[k] / n[k]);
        }
    return darkest > 0 && lightest <= darkest ? static_cast<float>(lightest / darkest) : 1.0f;
}

// Whether the patch that DarkenedOnlyInMiddle found (p) is a stray dot
// and nothing else: far smaller than a pen stroke's footprint, and leaving
// more of the paper in the bubble's free part (paper, see
// FreePaperDarkened) as the template reads it than a fill does, which
// darkens all of it but for the scan's noise. Over a bubble that is mostly
// print this holds however little of that paper lies clear of the print's
// blurred edge: a dot in a letter's hole may cover most of the hole and
// still leave more of it clear than noise does. Where the print leaves no
// more paper than a dot covers, a dot cannot be told from a fill there.
bool StrayDotOnly(const DarkPatch& p, const FreePaper& paper, float penPixels) {
    return p.count > 0 && p.count * 100 < penPixels * penPixels * kStrayDotPenShare &&
           p.restDarker < kDotRestDarker && paper.darkened * 100 < paper.places * kPaperFilled &&
           paper.places - paper.darkened > kPaperNoisePixels;
}

// Over a bubble's box: the share of the places clear of the template's
// print (see PreparedCell::aroundExact) that read clearly darker than the
// template there; -1 where not measured. round: over the ellipse the box
// holds only, where a fill drawn round over the bubble lies (the box's
// corners stay clear of it), and only where the print leaves most of that
// ellipse's rim as paper (a letter alone, not an outline along it).
float BoxDarkened(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                  bool round = false) {
    const cv::Rect area = cell.around + at;
    if (cell.aroundExact.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return -1.0f;
    const cv::Rect box = (cell.bubble - cell.around.tl()) & cv::Rect(0, 0, area.width, area.height);
    const float margin = 255 * kDarkerThanPrint;
    const float cx = box.x + box.width / 2.0f, cy = box.y + box.height / 2.0f;
    const float ax = std::max(box.width / 2.0f, 0.5f), ay = std::max(box.height / 2.0f, 0.5f);
    // Where a place's centre lies in the ellipse, by its squared radius (1 on the rim).
    auto radius2 = [&](int x, int y) {
        const float dx = (x + 0.5f - cx) / ax, dy = (y + 0.5f - cy) / ay;
        return dx * dx + dy * dy;
    };
    if (round) {
        int rim = 0, rimPrint = 0;
        for (int y = box.y; y < box.br().y; ++y) {
            const uchar* e = cell.aroundExact.ptr<uchar>(y);
            for (int x = box.x; x < box.br().x; ++x) {
                const float r2 = radius2(x, y);
                if (r2 < kRimFrom || r2 > 1.0f)
                    continue;
                ++rim;
                rimPrint += e[x] == 255;
            }
        }
        if (rim == 0 || rimPrint * 2 >= rim)
            return -1.0f;
    }
    int places = 0, darker = 0;
    for (int y = box.y; y < box.br().y; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* e = cell.aroundExact.ptr<uchar>(y);
        for (int x = box.x; x < box.br().x; ++x)
            if (e[x] != 255 && (!round || radius2(x, y) <= 1.0f)) {
                ++places;
                darker += 255 * lut[g[x]] >= e[x] + margin;
            }
    }
    return places > 0 ? static_cast<float>(darker) / places : -1.0f;
}

// How many places of grey print in a bubble (lighter than a full mark, see
// PreparedCell::aroundPrint) read darker than their own level by what a
// mark over them adds (kMarkOverGreyPrint), and as dark as least (0-255)
// at least. A mark darkens the print it lies on as it does paper, and reads
// as dark there; the blurred edge of a dot next to the print, lighter.
int GreyPrintDarkened(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                      float least) {
    const cv::Rect area = cell.around + at;
    if (cell.aroundPrint.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return 0;
    const cv::Rect box = cell.bubble - cell.around.tl();
    const float margin = 255 * kMarkOverGreyPrint;
    int count = 0;
    for (int y = box.y; y < box.br().y; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* e = cell.aroundExact.ptr<uchar>(y);
        const uchar* p = cell.aroundPrint.ptr<uchar>(y);
        for (int x = box.x; x < box.br().x; ++x) {
            const float level = 255 * lut[g[x]];
            count += e[x] == 255 && p[x] != 255 && level >= p[x] + margin && level >= least;
        }
    }
    return count;
}

// Sixteen places of a row of a bubble's strokeArea, from the one at d, in
// and a (the map, strokeInside and strokeLevels there): bit k for the k-th
// place, set where it is kReachingDark (dark), inside the outline (inside)
// and of a template level below shows (shown; 1 to 255).
struct RowBits {
    unsigned dark, inside, shown;
};

inline RowBits RowBits16(const uchar* d, const uchar* in, const uchar* a, int shows) {
    RowBits b;
#ifdef __SSE2__
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i iv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    b.dark = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(dv, _mm_set1_epi8(kReachingDark))));
    b.inside = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(iv, _mm_setzero_si128()))) & 0xFFFFu;
    // a < shows where min(a, shows - 1) is a.
    b.shown = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(av, _mm_set1_epi8(static_cast<char>(shows - 1))), av)));
#else
    b.dark = b.inside = b.shown = 0;
    for (int k = 0; k < 16; ++k) {
        b.dark |= unsigned(d[k] == kReachingDark) << k;
        b.inside |= unsigned(in[k] != 0) << k;
        b.shown |= unsigned(a[k] < shows) << k;
    }
#endif
    return b;
}

// What reads clearly darker than the template around a bubble (and is
// joined to it: see DarkerReaching, kStroke), against one straight band of
// pen width through its middle, measured once for all that StrokeThrough
// asks of it.
// A bubble's outline taken as the ellipse its box holds, in the places of
// its stroke area (strokeArea): a box's corners lie beyond it.
struct OutlineEllipse {
    float cx, cy;  // the middle
    float ax, ay;  // the half axes
    cv::Rect box;  // the bubble's box
    explicit OutlineEllipse(const PreparedCell& cell)
        : cx(cell.bubble.x - cell.strokeArea.x + (cell.bubble.width - 1) / 2.0f),
          cy(cell.bubble.y - cell.strokeArea.y + (cell.bubble.height - 1) / 2.0f),
          ax(cell.bubble.width / 2.0f),
          ay(cell.bubble.height / 2.0f),
          box(cell.bubble - cell.strokeArea.tl()) {}
    // A place in half axes from the middle.
    cv::Point2f Scaled(int x, int y) const { return {(x - cx) / ax, (y - cy) / ay}; }
    bool Outside(int x, int y) const {
        const cv::Point2f d = Scaled(x, y);
        return d.x * d.x + d.y * d.y > 1.0f;
    }
    // Past the outline but within the bubble's box: beyond it lie the
    // neighbours, whose marks may touch this bubble's print.
    bool PastWithinBox(int x, int y) const { return Outside(x, y) && box.contains({x, y}); }
};

struct StrokeBand {
    bool straight = false;  // one straight band of pen width, through the bubble
    // Of the band, the places beyond the outline before and after the
    // bubble's middle along it, and off it; those inside, and over print.
    // Off it only what reads half as dark as the band beyond at its
    // darkest at least: a scan a pixel off shows a thin line of print's
    // edge beside the bubble, lighter than a pen, while a fill spilling
    // over is as dark there as where the band runs out.
    int before = 0, after = 0, off = 0, inside = 0, overPrint = 0;
    int clear = 0;                    // inside the outline, where a mark would show, not darkened
    float nearest = 0, farthest = 0;  // of the band inside, along it
    // Inside the outline where a mark would show, darkened or not, and of
    // that the ends within the band, along it.
    int shown = 0;
    float shownNearest = 0, shownFarthest = 0;
    // Of what shows inside, that off the band, and of that what is not
    // darkened: a stroke leaves it clear, a fill darkens it.
    int shownOff = 0, clearOff = 0;
    bool blurred = false;  // read through a descreening blur (see offDarker)
    // How much darker than the template that reads on average, as a share
    // of full darkness (each place held to its own level: a scan a pixel
    // off darkens the print's one edge as much as it clears the other).
    float offDarker = 0;
    int offMeasured = 0;  // the places offDarker is taken over
    float beyond = 0;     // how far the band beyond the outline reaches, in bubble radii from the middle
    float runsOn = 0;     // the same in pixels past the outline, along the way out from the middle
    float runsOnBefore = 0, runsOnAfter = 0;  // the same at each end apart
    // Before and after the bubble's middle: of the band beyond the outline,
    // the places farther out than its farthest darkened one that the
    // template shows as paper and that read clean (none where nothing
    // beyond is darkened).
    int clearPastBefore = 0, clearPastAfter = 0;
    // Out at one end only: beyond the outline at the other end, how much
    // darker than the template's own level (as a share of full darkness)
    // the places on the band read on average, and those beside it.
    float hiddenOn = 0, hiddenBeside = 0;
    int hiddenOnCount = 0, hiddenBesideCount = 0;
};

// The band bandPixels wide along the main axis of what reads darker round
// a bubble (whole, see MeasureStrokeBand). Empty unless the band holds nine
// tenths of the whole and is one straight stroke. On a 1-bit page (onePass)
// what it leaves out is the stroke's ragged edge. On a grey scan it is no
// ragged edge but a piece apart, which tilts the axis of the whole towards
// itself: there the band is taken again along its own axis, and what it
// leaves out must lie within a pixel of the outline (the ellipse the
// bubble's box holds, centre c, half axes half) or beyond it, where the
// print's edge a pixel off shows, or a band's width from its axis (a
// neighbour's stroke): a tick's short arm leaves it inside, joined to the
// band.
// The places of n in a row of a ReachMap that are kReachingDark, as bits:
// bit k of bits[w] for place 64 w + k.
void DarkBits(const uchar* d, int n, uint64_t* bits) {
    std::fill(bits, bits + (n + 63) / 64, uint64_t{0});
    int x = 0;
#ifdef __SSE2__
    for (; x + 16 <= n; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        const auto dark = static_cast<uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(kReachingDark)))));
        bits[x / 64] |= dark << (x % 64);
    }
    // The last few places as the row's last sixteen, those already taken
    // shifted out.
    if (x < n && n >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + n - 16));
        const auto dark = static_cast<uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(kReachingDark)))) >>
            (x - (n - 16)));
        bits[x / 64] |= dark << (x % 64);
        x = n;
    }
#endif
    for (; x < n; ++x)
        bits[x / 64] |= uint64_t{d[x] == kReachingDark} << (x % 64);
}

// The bits of places lo to hi (inclusive) among the 64 from base.
inline uint64_t RunBits(int lo, int hi, int base) {
    lo = std::max(lo - base, 0), hi = std::min(hi - base, 63);
    if (lo > hi)
        return 0;
    return (~uint64_t{0} >> (63 - hi)) & (~uint64_t{0} << lo);
}

std::optional<StrokeSpread> StraightCore(const ReachMap& dark, cv::Size area, const StrokeSpread& whole,
                                         float bandPixels, bool onePass, cv::Point2f c, cv::Size2f half) {
    if (whole.n < 6)
        return std::nullopt;
    // The dark places as bits, row by row: a band's places in a row are one
    // run of them, taken a word at a time.
    const int words = (area.width + 63) / 64;
    std::vector<uint64_t> darkBits(static_cast<size_t>(words) * area.height);
    for (int y = 0; y < area.height; ++y)
        DarkBits(dark.Row(y), area.width, darkBits.data() + static_cast<size_t>(y) * words);
    StrokeSpread axis = whole;
    bool leftApart = true;
    const int passes = onePass ? 1 : 2;
    const double width = bandPixels + 1;
    for (int pass = 0; pass < passes; ++pass) {
        const double angle = axis.MainAngle(), mx = axis.sx / axis.n, my = axis.sy / axis.n;
        const double ux = std::cos(angle), uy = std::sin(angle);
        // Twice the signed offset of a place from the axis; on the band
        // where it lies within width either way. Along a row it only falls
        // (uy > 0) or only rises (uy < 0), rounding included, so that the
        // places on the band form one run, found from a guess by stepping.
        auto offset = [&](int x, int y) { return (-(x - mx) * uy + (y - my) * ux) * 2; };
        StrokeSpread core;
        leftApart = true;
        // Only the last pass's band is judged: there, once more than a tenth
        // of the whole (all the dark places) is left out, or, taken twice, a
        // piece lies apart inside, no band follows; a fill, most of which
        // lies off any band, is told after a few rows.
        const bool last = pass + 1 == passes;
        double leftOut = 0;
        for (int y = 0; y < area.height; ++y) {
            const uint64_t* rowBits = darkBits.data() + static_cast<size_t>(y) * words;
            // The run [lo, hi] of the row's places on the band (none: lo > hi).
            int lo = 0, hi = area.width - 1;
            if (uy == 0) {
                if (std::abs(offset(0, y)) > width)
                    lo = area.width;
            } else {
                const double centre = mx + (y - my) * ux / uy, reach = width / 2 / std::abs(uy);
                auto guess = [&](double at) {  // any place will do: the steps below find the edge
                    return !(at > -1)           ? -1
                           : !(at < area.width) ? area.width
                                                : static_cast<int>(std::floor(at));
                };
                // Below (uy > 0: from the run's first place on) and above
                // (up to its last) the band's far edges.
                auto below = [&](int x) { return offset(x, y) <= width; };
                auto above = [&](int x) { return offset(x, y) >= -width; };
                auto first = [&](auto&& holds, double at) {  // the first place from which holds does
                    int x = std::clamp(guess(at), 0, area.width);
                    while (x > 0 && holds(x - 1))
                        --x;
                    while (x < area.width && !holds(x))
                        ++x;
                    return x;
                };
                auto lastOf = [&](auto&& holds, double at) {  // the last place up to which it does
                    int x = std::clamp(guess(at), -1, area.width - 1);
                    while (x < area.width - 1 && holds(x + 1))
                        ++x;
                    while (x >= 0 && !holds(x))
                        --x;
                    return x;
                };
                if (uy > 0)
                    lo = first(below, centre - reach), hi = lastOf(above, centre + reach);
                else
                    lo = first(above, centre - reach), hi = lastOf(below, centre + reach);
            }
#ifndef NDEBUG
            // Debug builds (the tests') hold the run to each place's own offset.
            for (int x = 0; x < area.width; ++x)
                assert((std::abs(-(x - mx) * uy + (y - my) * ux) * 2 <= bandPixels + 1) ==
                       (x >= lo && x <= hi));
#endif
            for (int w = 0; w < words; ++w) {
                const int base = 64 * w;
                const uint64_t on = RunBits(lo, hi, base);
                int count = 0;
                int64_t sumX = 0, sumXX = 0;
                for (uint64_t bits = rowBits[w] & on; bits; bits &= bits - 1) {
                    const int x = base + std::countr_zero(bits);
                    ++count, sumX += x, sumXX += x * x;
                }
                if (count)
                    core.AddRow(count, static_cast<double>(sumX), static_cast<double>(sumXX), y);
                if (!last)
                    continue;
                for (uint64_t bits = rowBits[w] & ~on; bits; bits &= bits - 1) {
                    const int x = base + std::countr_zero(bits);
                    leftOut += 1;
                    if ((whole.n - leftOut) * 10 < whole.n * 9)
                        return std::nullopt;
                    if (onePass)
                        continue;
                    const double off = std::abs(-(x - mx) * uy + (y - my) * ux) * 2;
                    const float ex = (x - c.x) / std::max(half.width - 1, 1.0f),
                                ey = (y - c.y) / std::max(half.height - 1, 1.0f);
                    leftApart = ex * ex + ey * ey >= 1.0f || off > 2 * bandPixels;
                    if (!leftApart)
                        return std::nullopt;
                }
            }
        }
        if (core.n < 6)
            return std::nullopt;
        axis = core;
    }
    if (axis.n * 10 < whole.n * 9 || !axis.OneStraightStroke(bandPixels) || (!onePass && !leftApart))
        return std::nullopt;
    return axis;
}

// The rows of a bubble's stroke area for MeasureStrokeBand: adds the places
// of dark (kReachingDark) to band, a row at a time, and returns how many
// places inside the outline would show a mark (a template level below
// shows) and are not dark.
__attribute__((always_inline)) inline int BandRowsBody(const ReachMap& dark, const PreparedCell& cell,
                                                       cv::Size area, int shows, StrokeSpread& band) {
    int clear = 0;
    for (int y = 0; y < area.height; ++y) {
        const uchar* d = dark.Row(y);
        const uchar* a = cell.strokeLevels.ptr<uchar>(y);
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        int count = 0;
        int64_t sumX = 0, sumXX = 0;
        int x = 0;
        for (; x + 16 <= area.width; x += 16) {
            const RowBits b = RowBits16(d + x, in + x, a + x, shows);
            clear += std::popcount(b.inside & b.shown & ~b.dark);
            for (unsigned bits = b.dark; bits; bits &= bits - 1) {
                const int place = x + std::countr_zero(bits);
                ++count, sumX += place, sumXX += place * place;
            }
        }
        // The last few places as the row's last sixteen, those already
        // taken left out.
        if (x < area.width && area.width >= 16) {
            const int from = area.width - 16;
            const unsigned fresh = 0xFFFFu << (x - from) & 0xFFFFu;
            const RowBits b = RowBits16(d + from, in + from, a + from, shows);
            clear += std::popcount(b.inside & b.shown & ~b.dark & fresh);
            for (unsigned bits = b.dark & fresh; bits; bits &= bits - 1) {
                const int place = from + std::countr_zero(bits);
                ++count, sumX += place, sumXX += place * place;
            }
            x = area.width;
        }
        for (; x < area.width; ++x) {
            if (d[x] != kReachingDark) {
                clear += in[x] && a[x] < shows;
                continue;
            }
            ++count, sumX += x, sumXX += x * x;
        }
        if (count)
            band.AddRow(count, static_cast<double>(sumX), static_cast<double>(sumXX), y);
    }
    return clear;
}

#if defined(__x86_64__) && defined(__GNUC__)
// With the popcnt instruction: without it a count is a library call.
__attribute__((target("popcnt"))) int BandRowsPopcnt(const ReachMap& dark, const PreparedCell& cell,
                                                     cv::Size area, int shows, StrokeSpread& band) {
    return BandRowsBody(dark, cell, area, shows, band);
}
#endif

int BandRows(const ReachMap& dark, const PreparedCell& cell, cv::Size area, int shows, StrokeSpread& band) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt)
        return BandRowsPopcnt(dark, cell, area, shows, band);
#endif
    return BandRowsBody(dark, cell, area, shows, band);
}

// The places of a row of n (64 at most) whose state s is v, as bits.
uint64_t StateIs(const uchar* s, int n, uchar v) {
    return StateRowBits(
        s, n,
        [v](const uchar* p) {
#ifdef __SSE2__
            return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(static_cast<char>(v))))));
#else
            (void)p;
            return uint64_t{0};
#endif
        },
        [v](uchar c) { return c == v; });
}

// Whether the first states of a bubble's map (ReachStates) already rule
// out that what the reach makes dark is one straight band bandPixels wide
// (MeasureStrokeBand's two tests): true only where it cannot be, as for a
// fill over the inside, whose reach need not be followed then. What reads
// darker inside the outline (the inside set) is all dark in the end; the
// reach adds at most what reads darker outside it.
__attribute__((always_inline)) inline bool NoStraightBandBody(const ReachMap& map, cv::Size area,
                                                              float bandPixels) {
    if (area.width > 64)
        return false;
    int inside = 0, outside = 0;
    std::array<int, 64> perColumn{};
    thread_local std::vector<int> perRow;
    perRow.assign(static_cast<size_t>(area.height), 0);
    StrokeSpread set;
    for (int y = 0; y < area.height; ++y) {
        const uchar* s = map.Row(y);
        outside += std::popcount(StateIs(s, area.width, 2));
        int count = 0;
        int64_t sumX = 0, sumXX = 0;
        for (uint64_t bits = StateIs(s, area.width, kReachingDark); bits; bits &= bits - 1) {
            const int x = std::countr_zero(bits);
            ++count, sumX += x, sumXX += x * x, ++perColumn[static_cast<size_t>(x)];
        }
        perRow[static_cast<size_t>(y)] = count;
        inside += count;
        if (count)
            set.AddRow(count, static_cast<double>(sumX), static_cast<double>(sumXX), y);
    }
    if (inside < 6)
        return false;
    // One straight stroke over all of them (the first test): a set holding
    // a share of all the places spreads across any axis at least that share
    // of its own spread.
    double along = 0, across = 0;
    set.Axes(along, across);
    if (12.0 * across * across * inside <= 1.001 * bandPixels * bandPixels * (inside + outside))
        return false;
    // The band of StraightCore (bandPixels + 1 wide) holds nine tenths of
    // all dark places, so all of the inside set but a tenth of them. With
    // its axis at an angle a from the rows, it holds at most w / sin a + 1
    // places of a row and w / cos a + 1 of a column: per range of angles,
    // the fewer of the two sums bounds what it holds.
    const int need = 9 * inside - outside;
    const double w = bandPixels + 1.0;
    constexpr int kRanges = 16;
    // Per range, the sine of its least angle and the cosine of its greatest.
    static const std::array<std::array<double, 2>, kRanges> ranges = [] {
        std::array<std::array<double, 2>, kRanges> r{};
        for (int k = 0; k < kRanges; ++k)
            r[static_cast<size_t>(k)] = {std::sin(k * (CV_PI / 2) / kRanges),
                                         std::cos((k + 1) * (CV_PI / 2) / kRanges)};
        return r;
    }();
    const int mostInRow = *std::max_element(perRow.begin(), perRow.end()),
              mostInColumn = *std::max_element(perColumn.begin(), perColumn.begin() + area.width);
    auto cap = [&](double s) {
        return s < 1e-9 ? std::numeric_limits<int>::max()
                        : static_cast<int>(std::min(std::floor(w / s * (1 + 1e-9)) + 1, 1e6));
    };
    for (const std::array<double, 2>& range : ranges) {
        const int rowCap = cap(range[0]), columnCap = cap(range[1]);
        int byRows = inside, byColumns = inside;
        if (rowCap < mostInRow) {
            byRows = 0;
            for (const int c : perRow)
                byRows += std::min(c, rowCap);
        }
        if (columnCap < mostInColumn) {
            byColumns = 0;
            for (int x = 0; x < area.width; ++x)
                byColumns += std::min(perColumn[static_cast<size_t>(x)], columnCap);
        }
        if (10 * std::min(byRows, byColumns) >= need)
            return false;
    }
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
// With the popcnt instruction (see BandRowsPopcnt).
__attribute__((target("popcnt"))) bool NoStraightBandPopcnt(const ReachMap& map, cv::Size area,
                                                            float bandPixels) {
    return NoStraightBandBody(map, area, bandPixels);
}
#endif

bool NoStraightBand(const ReachMap& map, cv::Size area, float bandPixels) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt)
        return NoStraightBandPopcnt(map, area, bandPixels);
#endif
    return NoStraightBandBody(map, area, bandPixels);
}

// A neighbour's mark may reach into the margin round a bubble, apart from
// its outline: a piece of what reads dark (dark, over area) that lies
// wholly beyond the bubble's box, where the neighbours are, and touches
// the outline nowhere (strokeInside) tells nothing of this bubble. A fill
// spilling over hugs the outline, the print's edge a pixel off lies along
// it within the box (a box's own corners lie beyond the outline taken as
// an ellipse), and a stroke through the bubble runs on along its band.
// Where such pieces keep the rest from lining up as one band (see
// StraightCore), the band is taken without them; those that lie on it
// after all (a stroke's end out past the print) join it again, the others
// are cleared from dark.
// Returns the band, or none where there is no such piece or still no band.
std::optional<StrokeSpread> BandWithoutNeighbours(ReachMap& dark, const PreparedCell& cell, cv::Size area,
                                                  int shows, float bandPixels, cv::Point2f c,
                                                  cv::Size2f half) {
    const int w = area.width, h = area.height;
    const cv::Rect box = cell.bubble - cell.strokeArea.tl();
    auto place = [&](cv::Point p) -> uchar& {
        return dark.places[static_cast<size_t>(p.y + 1) * dark.stride + p.x + 1];
    };
    auto isDark = [&](int x, int y) { return place({x, y}) == kReachingDark; };
    auto inside = [&](int x, int y) { return cell.strokeInside.ptr<uchar>(y)[x] != 0; };
    // The pieces, eight ways joined; those apart from the outline.
    cv::Mat darkMask(h, w, CV_8U), labels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            darkMask.at<uchar>(y, x) = isDark(x, y) ? 255 : 0;
    const int count = cv::connectedComponents(darkMask, labels, 8, CV_32S);
    std::vector<std::vector<cv::Point>> pieces(static_cast<size_t>(count));
    std::vector<uchar> touches(static_cast<size_t>(count), 0);  // the outline, or anything within the box
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int label = labels.at<int>(y, x);
            if (label == 0)
                continue;
            pieces[label].push_back({x, y});
            bool near = box.contains({x, y});
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1) && !near; ++ny)
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1) && !near; ++nx)
                    near = inside(nx, ny);
            touches[label] = touches[label] || near;
        }
    std::vector<std::vector<cv::Point>> apart;
    for (int label = 1; label < count; ++label)
        if (!touches[label])
            apart.push_back(std::move(pieces[label]));
    if (apart.empty())
        return std::nullopt;
    for (const auto& places : apart)
        for (const cv::Point& p : places)
            place(p) = 0;
    auto bandOf = [&]() -> std::optional<StrokeSpread> {
        StrokeSpread all;
        BandRows(dark, cell, area, shows, all);
        if (all.OneStraightStroke(bandPixels))
            return all;
        return StraightCore(dark, area, all, bandPixels, false, c, half);
    };
    const std::optional<StrokeSpread> core = bandOf();
    const double angle = core ? core->MainAngle() : 0.0, mx = core ? core->sx / core->n : 0.0,
                 my = core ? core->sy / core->n : 0.0;
    const double ux = std::cos(angle), uy = std::sin(angle);
    std::vector<const std::vector<cv::Point>*> off;
    for (const auto& places : apart)
        for (const cv::Point& p : places)
            if (!core || std::abs(-(p.x - mx) * uy + (p.y - my) * ux) * 2 <= bandPixels + 1)
                place(p) = kReachingDark;
            else if (off.empty() || off.back() != &places)
                off.push_back(&places);
    if (!core)
        return std::nullopt;
    // Clean paper wider than a pen parts a neighbour's mark from this
    // bubble's: a fill spilling past a flat box's ends, whose inside lines
    // up as a band, leaves pieces beside the band's ends, within a pen.
    for (const auto* places : off)
        for (const cv::Point& p : *places)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (isDark(x, y) &&
                        (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) <= bandPixels * bandPixels) {
                        for (const auto* back : off)
                            for (const cv::Point& q : *back)
                                place(q) = kReachingDark;
                        return std::nullopt;
                    }
    return bandOf();
}

// shortcut: false to follow the reach whatever its first states show (as
// debug builds do to check NoStraightBand). levels: those the scan is held
// to (see ReachStates).
StrokeBand MeasureStrokeBandOn(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                               float penPixels, bool bilevel, float blurPixels, bool shortcut,
                               const cv::Mat* levels) {
    StrokeBand out;
    ReachMap* dark =
        ReachStates(cell, patch, at, lut, bilevel ? Darker::kStrokeBilevel : Darker::kStroke, levels);
    // With nothing dark beyond the outline no stroke runs out of it.
    if (!dark || !dark->darkerOutside)
        return out;
    const cv::Size area = cell.strokeArea.size();
    // A descreened 1-bit page is blurred by blurPixels (a Gaussian's
    // sigma): what reads darker than the template there reaches about a
    // sigma past each edge of a stroke.
    const float bandPixels = penPixels + 2 * blurPixels;
    if (shortcut && NoStraightBand(*dark, area, bandPixels)) {
        // Debug builds (the tests') hold the shortcut to the whole measure.
        assert(!MeasureStrokeBandOn(cell, patch, at, lut, penPixels, bilevel, blurPixels, false, levels)
                    .straight);
        return out;
    }
    SpreadReach(*dark, cell, area);
    // The outline taken as the ellipse the bubble's box holds (strokeInside):
    // a box's corners lie beyond it, where a stroke cut short by them still
    // shows.
    const OutlineEllipse outline(cell);
    const float cx = outline.cx, cy = outline.cy, ax = outline.ax, ay = outline.ay;
    const int shows = bilevel ? cvRound(255 * kPrintDarkness) : 255;  // a mark shows over levels below
    StrokeSpread band;
    out.clear += BandRows(*dark, cell, area, shows, band);
    bool ragged = false;  // the band holds nearly all of the spread, not all
    if (!band.OneStraightStroke(bandPixels)) {
        // The ragged edge of a dithered stroke, blurred, reaches past that
        // here and there, and a grey scan a pixel off shows a bit of the
        // print's edge or a neighbour's stroke beside it, widening the
        // spread as a whole: the stroke is the band of that width along its
        // own axis, holding nine tenths of it at least, one straight stroke
        // by itself. A fill holds much of itself away from any such band.
        // On a 1-bit page the threshold leaves a pixel's fringe of the print
        // a stroke crosses darker than the template, joined to it, inside
        // the bubble: there the band is taken once, as on a blurred page.
        std::optional<StrokeSpread> core =
            StraightCore(*dark, area, band, bandPixels, bilevel || blurPixels > 0, {cx, cy}, {ax, ay});
        if (!core && !bilevel && blurPixels <= 0)
            core = BandWithoutNeighbours(*dark, cell, area, shows, bandPixels, {cx, cy}, {ax, ay});
        if (!core)
            return out;
        band = *core;
        ragged = bilevel;
    }
    const double n = band.n, angle = band.MainAngle();
    const float ux = static_cast<float>(std::cos(angle)), uy = static_cast<float>(std::sin(angle));
    // The band passes through the bubble, not along its edge (a fill
    // spilling over one side): off its centre by at most half the bubble's
    // half width across the band.
    const float offset =
        -(static_cast<float>(band.sx / n) - cx) * uy + (static_cast<float>(band.sy / n) - cy) * ux;
    if (std::abs(offset) * 2 > std::sqrt(ax * ax * uy * uy + ay * ay * ux * ux))
        return out;
    out.straight = true;
    const cv::Point origin = cell.strokeArea.tl() + at;
    const cv::Point exactAt = cell.strokeArea.tl() - cell.around.tl();
    const cv::Rect exactArea(0, 0, cell.aroundExact.cols, cell.aroundExact.rows);
    double offSum = 0, clearSum = 0;  // of those, clearSum where no print lies within a pixel
    int clearMeasured = 0;
    float beyondLevel = 0;
    int offMeasured = 0;
    std::vector<float> offLevels;
    float farBefore = 0, farAfter = 0;  // the farthest darkened places beyond the outline, along the band
    for (int y = 0; y < area.height; ++y) {
        const uchar* d = dark->Row(y);
        const uchar* g = patch.ptr<uchar>(origin.y + y) + origin.x;
        const uchar* a = cell.strokeLevels.ptr<uchar>(y);
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        for (int x = 0; x < area.width; ++x) {
            const float px = x - cx, py = y - cy;
            const float t = px * ux + py * uy;
            const bool onBand = std::abs(-px * uy + py * ux - offset) * 2 <= bandPixels + 1;
            if (in[x] && a[x] < shows) {
                ++out.shown;
                if (onBand)
                    out.shownNearest = std::min(out.shownNearest, t),
                    out.shownFarthest = std::max(out.shownFarthest, t);
                else {
                    ++out.shownOff, out.clearOff += d[x] != kReachingDark;
                    const cv::Point e(x + exactAt.x, y + exactAt.y);
                    if (exactArea.contains(e) && cell.aroundExact.at<uchar>(e) != 255) {
                        const uchar own = cell.aroundExact.at<uchar>(e);
                        const double darker = lut[g[x]] - own / 255.0;
                        offSum += darker, ++offMeasured;
                        // Print within a pixel: a scan a pixel off reads
                        // the print's edge here.
                        bool byPrint = false;
                        for (int dy = -1; dy <= 1 && !byPrint; ++dy)
                            for (int dx = -1; dx <= 1 && !byPrint; ++dx) {
                                const cv::Point n(e.x + dx, e.y + dy);
                                if (!exactArea.contains(n))
                                    continue;
                                const uchar level = cell.aroundExact.at<uchar>(n);
                                byPrint = level != 255 && level > own + 255 * kPaperNoise;
                            }
                        if (!byPrint)
                            clearSum += darker, ++clearMeasured;
                    }
                }
            }
            if (d[x] != kReachingDark) {
                // Sixteen places at once where nothing is dark or shows.
                if (x + 16 <= area.width) {
                    const RowBits b = RowBits16(d + x, in + x, a + x, shows);
                    if ((b.dark | (b.inside & b.shown)) == 0)
                        x += 15;
                }
                continue;
            }
            if (in[x]) {
                ++out.inside;
                out.overPrint += a[x] >= 255 * kPrintDarkness;
                out.nearest = std::min(out.nearest, t);
                out.farthest = std::max(out.farthest, t);
                continue;
            }
            if (!onBand) {
                offLevels.push_back(lut[g[x]]);
                continue;
            }
            out.before += t < 0;
            out.after += t > 0;
            beyondLevel = std::max(beyondLevel, lut[g[x]]);
            farBefore = std::min(farBefore, t), farAfter = std::max(farAfter, t);
            const float reach = std::sqrt(px * px / (ax * ax) + py * py / (ay * ay));
            out.beyond = std::max(out.beyond, reach);
            if (reach > 1) {
                const float past = std::hypot(px, py) * (1 - 1 / reach);
                out.runsOn = std::max(out.runsOn, past);
                float& end = t < 0 ? out.runsOnBefore : out.runsOnAfter;
                end = std::max(end, past);
            }
        }
    }
    // A descreened page spreads the print's edge and a stroke's alike (see
    // blurPixels): there what lies off the band counts whole, and the paper
    // beside it is not held to the template's.
    const bool blurred = blurPixels > 0;
    out.blurred = blurred;
    out.off = static_cast<int>(std::count_if(offLevels.begin(), offLevels.end(), [&](float level) {
        return blurred || level * 2 >= beyondLevel;
    }));
    // Where the scan is a pixel off the template, the print's edge darkens
    // the paper beside it on one side and clears it on the other, and a
    // band over one side leaves the other's darkening alone: the paper
    // clear of print by a pixel, where that is most of it, tells a mark.
    if (clearMeasured * 2 >= offMeasured)
        offSum = clearSum, offMeasured = clearMeasured;
    out.offDarker = offMeasured > 0 && !blurred ? static_cast<float>(offSum / offMeasured) : 1.0f;
    out.offMeasured = blurred ? 0 : offMeasured;
    // Where the paper inside is itself a band of about a pen's width (a
    // flat bubble printed thick), a fill spilling past both ends, its edge
    // cut ragged by the threshold against the print, lines up as a stroke
    // does: a stroke leaves what shows inside off its band clear, most of
    // it; a fill darkens it. (Descreened, the blur spreads a fill's edge
    // far past any such band.)
    if (ragged && blurPixels <= 0 && (out.shownOff == 0 || out.clearOff * 2 < out.shownOff))
        out.straight = false;
    if (out.before + out.after == 0)
        return out;
    // Out at one end only, where the bubble is mostly print: that print may
    // hide the other end, but not the scan's spread of its edge beyond the
    // outline there, lighter than the print, which a stroke darkens along
    // its band (see StrokeThrough).
    if ((out.before > 0) != (out.after > 0) && !bilevel && blurPixels <= 0 && !cell.blankLevels.empty() &&
        !cell.strokeExact.empty()) {
        const float hidden = out.before > 0 ? 1.0f : -1.0f;  // the side along the band that shows nothing
        double onSum = 0, besideSum = 0;
        for (int y = 0; y < area.height; ++y) {
            const uchar* g = patch.ptr<uchar>(origin.y + y) + origin.x;
            const uchar* e = cell.strokeExact.ptr<uchar>(y);
            const uchar* in = cell.strokeInside.ptr<uchar>(y);
            for (int x = 0; x < area.width; ++x) {
                const float px = x - cx, py = y - cy;
                if (in[x] || e[x] == 255 || (px * ux + py * uy) * hidden <= 0)
                    continue;
                const float across = std::abs(-px * uy + py * ux - offset) * 2;
                const float darker = lut[g[x]] - e[x] / 255.0f;
                if (across <= penPixels)
                    onSum += darker, ++out.hiddenOnCount;
                else if (across <= 3 * penPixels)
                    besideSum += darker, ++out.hiddenBesideCount;
            }
        }
        out.hiddenOn = out.hiddenOnCount ? static_cast<float>(onSum / out.hiddenOnCount) : 0.0f;
        out.hiddenBeside =
            out.hiddenBesideCount ? static_cast<float>(besideSum / out.hiddenBesideCount) : 0.0f;
    }
    for (int y = 0; y < area.height; ++y) {
        const uchar* d = dark->Row(y);
        const uchar* a = cell.strokeLevels.ptr<uchar>(y);
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        for (int x = 0; x < area.width; ++x) {
            const float px = x - cx, py = y - cy;
            const float t = px * ux + py * uy;
            if (in[x] || a[x] >= shows || d[x] == kReachingDark ||
                std::abs(-px * uy + py * ux - offset) * 2 > bandPixels + 1)
                continue;
            out.clearPastBefore += out.before > 0 && t < farBefore;
            out.clearPastAfter += out.after > 0 && t > farAfter;
        }
    }
    return out;
}

StrokeBand MeasureStrokeBand(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                             float penPixels, bool bilevel, float blurPixels = 0, bool shortcut = true) {
    const StrokeBand out =
        MeasureStrokeBandOn(cell, patch, at, lut, penPixels, bilevel, blurPixels, shortcut, nullptr);
    // Where the bubble is mostly print on a grey scan, the paper just
    // beyond the outline lies within a pixel of the print: held to the
    // darkest print within that pixel, it hides where a stroke leaves the
    // print, and of the stroke's ends a corner shows at most. Held to the
    // template's own level place by place there, both ends show. A stroke
    // there is one band through the middle that runs on past the outline
    // at both ends by a pixel at least (past what a scan a pixel off shows
    // of the print's edge), and leaves half of what shows inside clear at
    // least. A fill darkens all that shows; a tick's bend and a fill's
    // spill stop within that pixel; the print's edge a pixel off hugs the
    // outline on one side.
    if (bilevel || blurPixels > 0 || cell.blankLevels.empty() || cell.strokeExact.empty() ||
        (out.straight && out.before > 0 && out.after > 0))
        return out;
    // The outline's levels inside, the template's own beyond it; one pass,
    // with no mask to build.
    thread_local cv::Mat levels;
    levels.create(cell.strokeLevels.size(), CV_8U);
    for (int y = 0; y < levels.rows; ++y) {
        const uchar* a = cell.strokeLevels.ptr<uchar>(y);
        const uchar* e = cell.strokeExact.ptr<uchar>(y);
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        uchar* l = levels.ptr<uchar>(y);
        for (int x = 0; x < levels.cols; ++x)
            l[x] = in[x] ? a[x] : e[x];
    }
    const StrokeBand ends =
        MeasureStrokeBandOn(cell, patch, at, lut, penPixels, bilevel, blurPixels, shortcut, &levels);
    const bool through = ends.straight && ends.before > 0 && ends.after > 0 &&
                         std::min(ends.runsOnBefore, ends.runsOnAfter) >= 1.0f &&
                         ends.clear * 2 >= ends.shown;
    return through ? ends : out;
}

// Whether what reads clearly darker than the template around a bubble (and
// is joined to it: see DarkerReaching) is one straight band of pen width
// through its middle that runs out past its outline: a stroke through the
// bubble (band: MeasureStrokeBand with the same penPixels). A fill covers
// the inside every way and what spills over shows along the outline beside
// it; a tick bends, a cross spreads both ways. A stroke may stop at the
// outline on one side (print as dark as a full mark hides it there): one
// that crosses the middle of the bubble and runs out past the outline at
// the other end is a stroke all the same. A small bubble that is print all
// over on a coarse scan shows a stroke over lighter print as darker than
// it, and over darker print only where it leaves the print, beyond the
// outline; a 1-bit scan turns all print black, where nothing shows darker.
bool StrokeThrough(const StrokeBand& band, const PreparedCell& cell, float penPixels, bool fullMark,
                   bool oneEndEnough = false, bool leavesClear = false) {
    if (!band.straight)
        return false;
    // What shows beyond the outline lies on the band, at one end or both; a
    // fill spilling over shows beside the bubble, along its outline. With
    // one end beyond it, the band inside reaches past the bubble's middle
    // towards the other.
    const int before = band.before, after = band.after, inside = band.inside, clear = band.clear;
    if (band.off * 4 > before + after)
        return false;
    if (before > 0 && after > 0)
        return true;
    if (oneEndEnough)
        return before + after > 0 && (!leavesClear || clear * 2 >= inside);
    // Out at one end only where print hides the other: beyond the outline
    // there the band reads darker than the template by more than the
    // scan's noise over paper, and more than the print's edge beside it
    // does. A fill spilling past the outline at one end leaves the other
    // end as printed, or, spilling at both, darkens all that shows inside
    // (but for a pixel in ten where its blurred edge lies), where a stroke
    // narrower than the widest pen's band leaves more of it clear; a tick's
    // other arm darkens the print's edge beside the band as well, and a
    // scan a pixel off darkens it all along that side alike.
    if (band.hiddenOnCount >= penPixels && band.hiddenBesideCount >= band.hiddenOnCount &&
        band.hiddenOn - band.hiddenBeside >= kPaperNoise && clear * 10 > band.shown)
        return true;
    // Where that edge shows the hidden end by less than a pixel's noise,
    // yet by more than the noise of its places' mean (the band's places
    // beyond the outline there, taken together), the end that shows tells:
    // a stroke runs on along its band past the outline there by half a pen
    // at least, where a fill spills over only by a slip of the hand and the
    // scan's spread of its edge.
    if (band.hiddenOnCount >= penPixels && band.hiddenBesideCount >= band.hiddenOnCount &&
        (band.hiddenOn - band.hiddenBeside) * std::sqrt(static_cast<float>(band.hiddenOnCount)) >=
            kPaperNoise &&
        clear * 10 > band.shown && band.runsOn * 2 >= penPixels)
        return true;
    // Out at one end only and on past the bubble's middle by half a pen:
    // however dark it reads, a stroke leaves what shows inside off its band
    // clear (a pen's width squared of it at least, all but a pixel in ten
    // where its blurred edge lies); a fill spilling over there darkens that
    // paper too, a tick's other arm and a half fill's far side part of it.
    const float crossing = penPixels / 2;
    const bool pastMiddle =
        (after > 0 && band.nearest <= -crossing) || (before > 0 && band.farthest >= crossing);
    if (pastMiddle && band.shownOff >= penPixels * penPixels && band.clearOff * 10 >= band.shownOff * 9 &&
        band.offDarker < kPaperNoise)
        return true;
    // Read through a descreening blur, which widens the band by the blur's
    // reach on each side over most of a small bubble's paper, and leaves
    // the paper beside it not held to the template's: a stroke still
    // leaves all that lies off the band clear, while a fill spilling over
    // darkens the inside all round, and a tick's other arm or a half fill's
    // edge, spread by the blur, part of it, a pen's width of it at least.
    if (pastMiddle && band.blurred && band.shownOff >= penPixels && band.clearOff == band.shownOff)
        return true;
    // Out at one end only: where the bubble is mostly print, which hides a
    // stroke's end (elsewhere the rules of CellFill see its shape inside),
    // and short of a full mark: a stroke darkens a band across the bubble,
    // never all of it, while a fill spilling over on one side does.
    // The band inside reads darker than the print it crosses, most of it
    // (a light fill darkens only the little paper the print leaves), or,
    // where the print is light enough for a mark to show over it, leaves
    // three quarters of what shows inside clear (a fill darkens that print
    // too); and it leaves the rest of what shows inside clear, half as much
    // at least: a fill darkens all that shows, and where the print leaves
    // only a narrow strip of paper (a flat ellipse) a fill there spilling
    // past the outline at one end lines up as a stroke does.
    // A round bubble with no more paper inside than a pen's width squared
    // (thick print on a coarse scan) holds too little to cross its middle
    // by half a pen or to stay half clear: there a stroke reaches the far
    // end of that paper along the band, leaves what of it lies off the band
    // mostly clear (the band may cover it all), and runs on past the
    // outline by half a pen; a fill spilling over darkens the paper inside
    // all over and hugs the outline where it spills.
    const bool round = std::min(cell.bubble.width, cell.bubble.height) * 4 >=
                       std::max(cell.bubble.width, cell.bubble.height) * 3;
    const float runsOn = (band.beyond - 1) * std::min(cell.bubble.width, cell.bubble.height) / 2.0f;
    if (round && !cell.blankLevels.empty() && !fullMark && band.shown <= penPixels * penPixels &&
        band.clearOff * 2 >= band.shownOff && runsOn * 2 >= penPixels && band.overPrint * 2 >= inside &&
        ((after > 0 && band.nearest <= std::min(band.shownNearest + 1, -1.0f)) ||
         (before > 0 && band.farthest >= std::max(band.shownFarthest - 1, 1.0f))))
        return true;
    // Not where the paper off the band reads evenly darker than printed, a
    // quarter of the way to full darkness at least (over four places, whose
    // mean halves a pixel's noise): a light fill, too faint inside to count
    // as darkened, greys all that shows out to the outline all round; a
    // stroke leaves the paper off its band as printed but for its blurred
    // edge.
    const bool offEvenlyDarkened = band.offMeasured >= 4 && band.offDarker >= kLightFillOff;
    return !cell.blankLevels.empty() && !fullMark && !offEvenlyDarkened && pastMiddle &&
           clear * 2 >= inside && (band.overPrint * 2 >= inside || clear * 4 >= band.shown * 3);
}

// Whether a band that StrokeThrough takes for a stroke only spills past
// the outline: at each end that shows beyond it, paper that the template
// shows and that reads clean lies farther out along the band, a pen's
// width of it at least. A stroke drawn across the bubble runs on out of
// view; a fill spills over by a slip of the hand and the scan's spread of
// its edge, which a 1-bit scan of a flat bubble mostly print shows only at
// the ends of its long axis, in line as a stroke, the rest under the print.
bool BandOnlySpills(const StrokeBand& band, float penPixels) {
    return band.straight && band.before + band.after > 0 &&
           (band.before == 0 || band.clearPastBefore >= penPixels) &&
           (band.after == 0 || band.clearPastAfter >= penPixels);
}

// The shape of what reads darker than the template round a bubble, print
// included where a mark still shows over it (see Darker::kStroke): its two
// ends (the places farthest apart) and the place farthest off the line
// between them, the bend. One straight stroke keeps within its band of
// that line; a tick's arms meet at the bend, well off it.
struct MarkBend {
    int n = 0;
    cv::Point2f a, b, v;           // the ends and the bend, in strokeArea's pixels
    float off = 0;                 // how far the bend lies off the line a-b
    float armA = 0, armB = 0;      // the arms' lengths, bend to each end
    float cosAngle = 1;            // of the angle at the bend between the arms
    float coverA = 0, coverB = 0;  // share of each arm's band shown dark where a mark can show
    float offArms = 0;             // share of the places more than a band off both arms
    float ends = 0;                // how far apart the ends lie
    float shown = 0;               // steps along both arms shown dark where a mark can show
    int endsInside = 0;            // ends inside the bubble's box, a pixel off its edge at least
};

MarkBend MarkBendAround(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                        float band) {
    MarkBend m;
    const cv::Rect area = cell.strokeArea + at;
    if (cell.strokeLevels.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return m;
    const float* thr = DarkerThresholds(Darker::kStroke);
    const int w = area.width, h = area.height;
    std::vector<uchar> dark(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* l = cell.strokeLevels.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            dark[y * w + x] = 255 * lut[g[x]] >= thr[l[x]];
    }
    // Lone places (the scan's noise, print a pixel off) drop out.
    std::vector<cv::Point> pts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!dark[y * w + x])
                continue;
            int nb = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
                        nb += dark[(y + dy) * w + x + dx];
            if (nb >= 2)
                pts.emplace_back(x, y);
        }
    m.n = static_cast<int>(pts.size());
    if (m.n < 6)
        return m;
    // The places farthest apart lie on the hull.
    std::vector<cv::Point> hull;
    cv::convexHull(pts, hull);
    int best = -1;
    for (size_t i = 0; i < hull.size(); ++i)
        for (size_t j = i + 1; j < hull.size(); ++j) {
            const cv::Point d = hull[i] - hull[j];
            if (d.dot(d) > best)
                best = d.dot(d), m.a = hull[i], m.b = hull[j];
        }
    const cv::Point2f ab = m.b - m.a;
    const float len = std::hypot(ab.x, ab.y);
    m.ends = len;
    if (len <= 0)
        return m;
    for (const cv::Point& p : pts) {
        const float off = std::abs(ab.x * (p.y - m.a.y) - ab.y * (p.x - m.a.x)) / len;
        if (off > m.off)
            m.off = off, m.v = p;
    }
    const cv::Point2f va = m.a - m.v, vb = m.b - m.v;
    m.armA = std::hypot(va.x, va.y), m.armB = std::hypot(vb.x, vb.y);
    if (m.armA <= 0 || m.armB <= 0)
        return m;
    m.cosAngle = (va.x * vb.x + va.y * vb.y) / (m.armA * m.armB);
    auto offSegment = [](cv::Point2f p, cv::Point2f s, cv::Point2f e) {
        const cv::Point2f d = e - s;
        const float l2 = d.x * d.x + d.y * d.y;
        const float t = l2 > 0 ? std::clamp(((p.x - s.x) * d.x + (p.y - s.y) * d.y) / l2, 0.0f, 1.0f) : 0.0f;
        const cv::Point2f q = s + t * d;
        return std::hypot(p.x - q.x, p.y - q.y);
    };
    int off = 0;
    for (const cv::Point& p : pts)
        off += std::min(offSegment(p, m.v, m.a), offSegment(p, m.v, m.b)) > band;
    m.offArms = static_cast<float>(off) / m.n;
    // Along each arm, a pixel a step: dark within half a band, where a mark
    // can show at all (not over print darker than a full mark).
    auto cover = [&](cv::Point2f e) {
        const cv::Point2f d = e - m.v;
        const int steps = std::max(1, cvRound(std::hypot(d.x, d.y)));
        int shown = 0, can = 0;
        const int r = std::max(1, cvRound(band / 2));
        for (int k = 0; k <= steps; ++k) {
            const cv::Point2f q = m.v + d * (static_cast<float>(k) / steps);
            const int qx = cvRound(q.x), qy = cvRound(q.y);
            bool open = false, found = false;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int x = qx + dx, y = qy + dy;
                    if (x < 0 || y < 0 || x >= w || y >= h || dx * dx + dy * dy > r * r)
                        continue;
                    open = open || cell.strokeLevels.at<uchar>(y, x) < 255;
                    found = found || dark[y * w + x];
                }
            can += open;
            shown += open && found;
        }
        m.shown += static_cast<float>(shown);
        return can > 0 ? static_cast<float>(shown) / can : 0.0f;
    };
    m.coverA = cover(m.a), m.coverB = cover(m.b);
    const cv::Rect box = cell.bubble - cell.strokeArea.tl();
    const cv::Rect inner(box.x + 1, box.y + 1, box.width - 2, box.height - 2);
    m.endsInside = inner.contains(cv::Point(cvRound(m.a.x), cvRound(m.a.y))) +
                   inner.contains(cv::Point(cvRound(m.b.x), cvRound(m.b.y)));
    return m;
}

// What reads clearly darker than the template within reach over a bubble
// and the margin round it (print and what the scan spreads of it drop out,
// a pen or pencil stroke stays; a neighbour's mark parted from the bubble
// by clean paper drops out too: see DarkerReaching, kAwayFromPrint), with
// how far it reaches across and down the bubble, and how far the paper
// inside the outline that a mark can show on reaches. Where the bubble is
// mostly print this shows a mark's shape, which its few pixels of free
// paper cannot.
struct MarkAround {
    bool measured = false;  // false where the cell has no such levels or they leave the patch
    StrokeSpread spread;
    StrokeSpread inBox;          // of it, what lies inside the bubble's box
    int spanX = 0, spanY = 0;    // the mark, inside the bubble's box
    int paperX = 0, paperY = 0;  // the paper it can show on there
};

MarkAround MarkAroundBubble(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    MarkAround mark;
    const ReachMap* dark = DarkerReaching(cell, patch, at, lut, Darker::kAwayFromPrint);
    if (!dark)
        return mark;
    mark.measured = true;
    const cv::Size area = cell.strokeArea.size();
    const cv::Rect box = cell.bubble - cell.strokeArea.tl();
    int left = box.br().x, right = box.x - 1, top = box.br().y, bottom = box.y - 1;
    int paperLeft = left, paperRight = right, paperTop = top, paperBottom = bottom;
    const int print = cvRound(255 * kPrintDarkness);  // print, where no mark shows
    for (int y = 0; y < area.height; ++y) {
        const uchar* d = dark->Row(y);
        const uchar* a = cell.strokeLevels.ptr<uchar>(y);
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        const bool inBox = y >= box.y && y < box.br().y;
        int count = 0;
        int64_t sumX = 0, sumXX = 0;
        int x = 0;
        for (; x + 16 <= area.width; x += 16) {
            const RowBits b = RowBits16(d + x, in + x, a + x, print);
            if (const unsigned paper = b.inside & b.shown) {
                paperLeft = std::min(paperLeft, x + std::countr_zero(paper));
                paperRight = std::max(paperRight, x + 31 - std::countl_zero(paper));
                paperTop = std::min(paperTop, y), paperBottom = std::max(paperBottom, y);
            }
            for (unsigned bits = b.dark & b.shown; bits; bits &= bits - 1) {
                const int place = x + std::countr_zero(bits);
                ++count, sumX += place, sumXX += place * place;
                if (inBox && place >= box.x && place < box.br().x) {
                    left = std::min(left, place), right = std::max(right, place);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    mark.inBox.Add(place, y);
                }
            }
        }
        for (; x < area.width; ++x) {
            if (a[x] >= print)
                continue;
            if (in[x]) {
                paperLeft = std::min(paperLeft, x), paperRight = std::max(paperRight, x);
                paperTop = std::min(paperTop, y), paperBottom = std::max(paperBottom, y);
            }
            if (d[x] != kReachingDark)
                continue;
            ++count, sumX += x, sumXX += x * x;
            if (inBox && x >= box.x && x < box.br().x) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                mark.inBox.Add(x, y);
            }
        }
        if (count)
            mark.spread.AddRow(count, static_cast<double>(sumX), static_cast<double>(sumXX), y);
    }
    mark.spanX = std::max(right - left + 1, 0), mark.spanY = std::max(bottom - top + 1, 0);
    mark.paperX = std::max(paperRight - paperLeft + 1, 0),
    mark.paperY = std::max(paperBottom - paperTop + 1, 0);
    return mark;
}

// The mark MarkAroundBubble sees, less every piece of it (joined places)
// that lies more beyond the bubble's box than within it: a neighbour's
// stroke or a stray one running on past the box, whose end alone reaches
// in. A mark drawn within the box spills past it by its blur or a slip at
// most. inBox: what is left within the box; spill: what is left beyond.
void MarkWithinBox(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                   StrokeSpread& inBox, int& spill) {
    inBox = StrokeSpread();
    spill = 0;
    const ReachMap* dark = DarkerReaching(cell, patch, at, lut, Darker::kAwayFromPrint);
    if (!dark)
        return;
    const cv::Size area = cell.strokeArea.size();
    const cv::Rect box = cell.bubble - cell.strokeArea.tl();
    cv::Mat places(area, CV_8U, cv::Scalar(0));
    for (int y = 0; y < area.height; ++y) {
        const uchar* d = dark->Row(y);
        const uchar* a = cell.strokeLevels.ptr<uchar>(y);
        for (int x = 0; x < area.width; ++x)
            places.at<uchar>(y, x) = d[x] == kReachingDark && a[x] < cvRound(255 * kPrintDarkness) ? 255 : 0;
    }
    cv::Mat labels;
    const int count = cv::connectedComponents(places, labels, 8, CV_32S);
    std::vector<int> in(static_cast<size_t>(count), 0), out(static_cast<size_t>(count), 0);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            if (const int k = labels.at<int>(y, x); k > 0)
                ++(box.contains({x, y}) ? in : out)[k];
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            if (const int k = labels.at<int>(y, x); k > 0 && out[k] <= in[k]) {
                if (box.contains({x, y}))
                    inBox.Add(x, y);
                else
                    ++spill;
            }
}

// What of a mark on a bubble lies beyond its box (within its stroke area,
// see Darker::kAwayFromPrint), by the side of the box's centre it lies to
// (see SideOfCentre): a stroke through the bubble runs on beyond it where
// it leaves, a fill over the outline goes past it a pixel or so. False
// where not measured.
bool MarkBeyondBox(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                   int beyond[4]) {
    for (int k = 0; k < 4; ++k)
        beyond[k] = 0;
    const ReachMap* dark = DarkerReaching(cell, patch, at, lut, Darker::kAwayFromPrint);
    if (!dark)
        return false;
    const cv::Size area = cell.strokeArea.size();
    const cv::Rect box = cell.bubble - cell.strokeArea.tl();
    const float cx = box.width / 2.0f, cy = box.height / 2.0f;
    for (int y = 0; y < area.height; ++y) {
        const uchar* d = dark->Row(y);
        for (int x = 0; x < area.width; ++x)
            if (d[x] == kReachingDark && !box.contains({x, y}))
                ++beyond[SideOfCentre(x - box.x, y - box.y, cx, cy)];
    }
    return true;
}

// Over the places inside the outline (the ellipse the bubble's box holds)
// where the template leaves a mark room to show (see Darker::kStroke), by
// side of the box's centre: how many (all) and how many read darker as a
// stroke does (dark); and the boxes both span. False where not measured.
bool DarkenedBySide(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                    int dark[4], int all[4], cv::Rect& darkSpan, cv::Rect& allSpan) {
    for (int k = 0; k < 4; ++k)
        dark[k] = all[k] = 0;
    darkSpan = allSpan = cv::Rect();
    auto extend = [](cv::Rect& span, int x, int y) {
        span = span.empty() ? cv::Rect(x, y, 1, 1) : span | cv::Rect(x, y, 1, 1);
    };
    const cv::Rect area = cell.strokeArea + at;
    if (cell.strokeLevels.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return false;
    const float* threshold = DarkerThresholds(Darker::kStroke);
    const cv::Rect box = cell.bubble - cell.strokeArea.tl();
    const float cx = box.width / 2.0f, cy = box.height / 2.0f;
    for (int y = std::max(box.y, 0); y < std::min(box.br().y, area.height); ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* a = cell.strokeLevels.ptr<uchar>(y);
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        for (int x = std::max(box.x, 0); x < std::min(box.br().x, area.width); ++x) {
            if (!in[x] || threshold[a[x]] > 255)
                continue;
            const int side = SideOfCentre(x - box.x, y - box.y, cx, cy);
            ++all[side];
            extend(allSpan, x, y);
            if (255 * lut[g[x]] >= threshold[a[x]]) {
                ++dark[side];
                extend(darkSpan, x, y);
            }
        }
    }
    return true;
}

// How many places of a bubble's stroke area (area: where it lies on the
// page) read darker than the template by threshold (see DarkerThresholds)
// and lie where where(x, y) says: a cheap count that spares most bubbles,
// which show nothing there, the flood of DarkerReaching.
template <class Where>
int CountDarkerWhere(const PreparedCell& cell, const cv::Mat& patch, const cv::Rect& area, const float* lut,
                     const float* threshold, Where where) {
    int n = 0;
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* a = cell.strokeLevels.ptr<uchar>(y);
        for (int x = 0; x < area.width; ++x)
            n += 255 * lut[g[x]] >= threshold[a[x]] && where(x, y);
    }
    return n;
}

// How many places past a bubble's outline (the ellipse its box holds) but
// within its box read darker than the template as a stroke does (see
// DarkerThresholds): a mark's end or spill, or print a scan moved.
int DarkerPastOutline(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                      bool bilevel) {
    const cv::Rect area = cell.strokeArea + at;
    if (cell.strokeLevels.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return 0;
    const OutlineEllipse outline(cell);
    const float* threshold = DarkerThresholds(bilevel ? Darker::kStrokeBilevel : Darker::kStroke);
    return CountDarkerWhere(cell, patch, area, lut, threshold,
                            [&](int x, int y) { return outline.PastWithinBox(x, y); });
}

// How many places of the paper round a bubble (within its stroke area, no
// print within reach: see strokeLevels) read darker than that paper does
// at its middle level by kArmOverPaper, joined to the print's reach
// through such places: where a stroke runs on from under the print out
// onto the paper. The paper's own middle level takes up the scan's light
// and blur alike on a blank bubble.
int PaperDarkenedPastPrint(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    const cv::Rect area = cell.strokeArea + at;
    if (cell.strokeLevels.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return 0;
    const int w = area.width, h = area.height;
    std::vector<float> levels;
    levels.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* a = cell.strokeLevels.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            if (a[x] == 0)
                levels.push_back(lut[g[x]]);
    }
    // Too little paper round the bubble to take its level from.
    if (levels.size() * 4 < static_cast<size_t>(w) * h)
        return 0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    const float least = levels[levels.size() / 2] + kArmOverPaper;
    auto paper = [&](int x, int y) { return cell.strokeLevels.at<uchar>(y, x) == 0; };
    auto dark = [&](int x, int y) {
        return paper(x, y) && lut[patch.ptr<uchar>(area.y + y)[area.x + x]] >= least;
    };
    std::vector<uchar> seen(static_cast<size_t>(w) * h, 0);
    std::vector<cv::Point> todo;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!dark(x, y))
                continue;
            bool nextToPrint = false;
            for (int v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
                for (int u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
                    nextToPrint = nextToPrint || !paper(u, v);
            if (nextToPrint) {
                seen[static_cast<size_t>(y) * w + x] = 1;
                todo.push_back({x, y});
            }
        }
    int joined = 0;
    while (!todo.empty()) {
        const cv::Point p = todo.back();
        todo.pop_back();
        ++joined;
        for (int v = std::max(p.y - 1, 0); v <= std::min(p.y + 1, h - 1); ++v)
            for (int u = std::max(p.x - 1, 0); u <= std::min(p.x + 1, w - 1); ++u) {
                uchar& s = seen[static_cast<size_t>(v) * w + u];
                if (!s && dark(u, v)) {
                    s = 1;
                    todo.push_back({u, v});
                }
            }
    }
    return joined;
}

// Whether what reads clearly darker than the template and is joined to a
// bubble (see DarkerReaching) runs out past its outline (the ellipse its
// box holds) as a pen's stroke does: over a stroke's width squared there
// (stub pixels across), and reaching farther from any print than a
// stroke's width and the scan's spread of the print's edge (halo).
// Where print covers the bubble (a thick outline round a letter, a bold
// letter alone, a 1-bit scan that turns all print black) a tick shows only
// where its arm ends beyond the print, a half fill where it spills past
// the letter. A dot stays inside the outline; a blank bubble shows nothing
// joined to it beyond its print but the scan's spread of the print's edge,
// which stays close to the print. One straight band out past the outline
// at both ends (the lesser end a quarter of the other at least) is a
// stroke through the bubble, which the rules before judge.
bool RunsOutPastOutline(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                        bool bilevel, float penPixels, float stub, float halo) {
    const cv::Rect area = cell.strokeArea + at;
    if (cell.strokeLevels.empty() || cell.aroundExact.empty() ||
        (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return false;
    const OutlineEllipse outline(cell);
    auto beyondOutline = [&](int x, int y) { return outline.PastWithinBox(x, y); };
    const int print = cvRound(255 * kPrintDarkness);
    const Darker kind = bilevel ? Darker::kStrokeBilevel : Darker::kStroke;
    const float* threshold = DarkerThresholds(kind);
    // Most bubbles show nothing darker beyond the outline at all.
    const float least = stub * stub;
    if (CountDarkerWhere(cell, patch, area, lut, threshold, beyondOutline) < least)
        return false;
    const ReachMap* dark = DarkerReaching(cell, patch, at, lut, kind);
    if (!dark)
        return false;
    const cv::Size size = cell.strokeArea.size();
    // How far each place lies from the template's print, each place at its
    // own level (not the darkest within reach); beyond the margin the
    // template is measured over, as if print.
    cv::Mat paper(size, CV_8U, cv::Scalar(0)), distance;
    const cv::Point shift = cell.around.tl() - cell.strokeArea.tl();
    for (int y = 0; y < cell.aroundExact.rows; ++y)
        for (int x = 0; x < cell.aroundExact.cols; ++x) {
            const cv::Point p(x + shift.x, y + shift.y);
            if (cv::Rect(0, 0, paper.cols, paper.rows).contains(p) &&
                cell.aroundExact.at<uchar>(y, x) < print)
                paper.at<uchar>(p) = 255;
        }
    cv::distanceTransform(paper, distance, cv::DIST_L2, 3);
    StrokeSpread all;
    int out = 0;
    float farthest = 0;
    for (int y = 0; y < size.height; ++y) {
        const uchar* d = dark->Row(y);
        for (int x = 0; x < size.width; ++x) {
            if (d[x] != kReachingDark)
                continue;
            all.Add(x, y);
            if (!beyondOutline(x, y))
                continue;
            ++out;
            farthest = std::max(farthest, distance.at<float>(y, x));
        }
    }
    if (out < least || farthest < std::max(stub, halo))
        return false;
    if (!all.OneStraightStroke(penPixels))
        return true;
    // A straight band: out past the outline at both ends, however far past
    // the box, is a stroke through.
    const double angle = all.MainAngle();
    const double ux = std::cos(angle), uy = std::sin(angle);
    int before = 0, after = 0;
    for (int y = 0; y < size.height; ++y) {
        const uchar* d = dark->Row(y);
        for (int x = 0; x < size.width; ++x)
            if (d[x] == kReachingDark && outline.Outside(x, y)) {
                const double t = (x - outline.cx) * ux + (y - outline.cy) * uy;
                before += t<0, after += t> 0;
            }
    }
    return std::min(before, after) * 4 < std::max(before, after);
}

// Of the rows (for the left and right sides) or columns (top, bottom)
// that clear, the box of a bubble's clear part, spans: the share holding a
// pixel of that part dark enough for a stroke within two of the box's edge
// on side. A fill along that side darkens the paper there over most of its
// length; the scan's spread of the outline, or a dot, over a stretch of it.
float DarkAlongSide(const cv::Mat& patch, const cv::Mat& mask, const cv::Rect& r, const float* lut,
                    const cv::Rect& clear, int side) {
    constexpr int kDepth = 2;
    const bool rows = side < 2;
    std::vector<uchar> held(static_cast<size_t>(rows ? clear.height : clear.width), 0);
    for (int y = clear.y; y < clear.br().y; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = clear.x; x < clear.br().x; ++x) {
            const int in = side == 0   ? x - clear.x
                           : side == 1 ? clear.br().x - 1 - x
                           : side == 2 ? y - clear.y
                                       : clear.br().y - 1 - y;
            if (in < kDepth && (m[x] & 8) && lut[g[x]] >= kStrokeDarkness)
                held[rows ? y - clear.y : x - clear.x] = 1;
        }
    }
    return held.empty() ? 0.0f
                        : static_cast<float>(std::count(held.begin(), held.end(), 1)) /
                              static_cast<float>(held.size());
}

// Whether a mark goes on past a bubble's outline along one of its sides
// (left, right, top, bottom of its centre), as a half fill drawn over the
// outline does: along the rows (or columns) that meet the outline on that
// side, the paper just beyond the print there (the template's print within
// reach, so that a scan a pixel off or blurred does not count) reads
// clearly darker than the template over half of them, and over more than a
// pen's stroke. A stroke out of the bubble crosses the outline over its own
// width, a dot stays inside; a neighbour's mark spilling up to the outline
// leaves this bubble's inside clear (the caller asks for a mark there).
bool SpillsPastSide(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut, int side,
                    float penPixels) {
    const cv::Rect area = cell.strokeArea + at;
    if (cell.strokeLevels.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return false;
    const cv::Rect box = cell.bubble - cell.strokeArea.tl();
    const float cx = (box.width - 1) / 2.0f, cy = (box.height - 1) / 2.0f;
    const bool rows = side < 2;  // left and right: along rows
    const int lines = rows ? box.height : box.width, length = rows ? area.width : area.height;
    const int step = side % 2 == 0 ? 1 : -1;  // from the margin's edge inwards
    const int print = cvRound(255 * kPrintDarkness);
    const float* threshold = DarkerThresholds(Darker::kStroke);
    constexpr int kBeyond = 2;  // places past the print looked at
    int meeting = 0, spilled = 0;
    for (int l = 0; l < lines; ++l) {
        auto place = [&](int i, int& x, int& y) {
            const int along = step > 0 ? i : length - 1 - i;
            x = rows ? along : box.x + l;
            y = rows ? box.y + l : along;
        };
        int edge = -1, x = 0, y = 0;
        for (int i = 0; i < length && edge < 0; ++i) {
            place(i, x, y);
            if (cell.strokeLevels.at<uchar>(y, x) >= print)
                edge = i;
        }
        if (edge < 0)
            continue;
        // The row meets the outline on this side of the centre.
        if (SideOfCentre(x - box.x, y - box.y, cx, cy) != side)
            continue;
        ++meeting;
        bool dark = false;
        for (int i = std::max(0, edge - kBeyond); i < edge && !dark; ++i) {
            place(i, x, y);
            const float level = 255 * lut[patch.ptr<uchar>(area.y + y)[area.x + x]];
            dark = level >= threshold[cell.strokeLevels.at<uchar>(y, x)];
        }
        spilled += dark;
    }
    return spilled * 2 >= meeting && spilled > penPixels;
}

// How many corners of a bubble's box hold, past its outline (the ellipse
// the box holds), a stub's worth of what reads clearly darker than the
// template and is joined to the bubble (see DarkerReaching): the corner
// places half the box's half width and height at least from its middle
// both ways. A cross's four ends and a fill spilling all round reach them;
// one straight stroke, however it lies, reaches two at most, a dot none.
int CornersMarkedPastOutline(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                             bool bilevel, float stub) {
    const cv::Rect area = cell.strokeArea + at;
    if (cell.strokeLevels.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return 0;
    const OutlineEllipse outline(cell);
    // The corner a place lies in, -1 for none.
    auto corner = [&](int x, int y) {
        const cv::Point2f d = outline.Scaled(x, y);
        if (!outline.PastWithinBox(x, y) || std::abs(d.x) < 0.5f || std::abs(d.y) < 0.5f)
            return -1;
        return (d.x > 0 ? 1 : 0) + (d.y > 0 ? 2 : 0);
    };
    const Darker kind = bilevel ? Darker::kStrokeBilevel : Darker::kStroke;
    const float* threshold = DarkerThresholds(kind);
    const float least = stub * stub;
    // Most bubbles show nothing darker there at all.
    if (CountDarkerWhere(cell, patch, area, lut, threshold, [&](int x, int y) { return corner(x, y) >= 0; }) <
        3 * least)
        return 0;
    const ReachMap* dark = DarkerReaching(cell, patch, at, lut, kind);
    if (!dark)
        return 0;
    int inCorner[4] = {};
    for (int y = 0; y < area.height; ++y) {
        const uchar* d = dark->Row(y);
        for (int x = 0; x < area.width; ++x)
            if (d[x] == kReachingDark) {
                const int k = corner(x, y);
                if (k >= 0)
                    ++inCorner[k];
            }
    }
    return static_cast<int>(
        std::count_if(std::begin(inCorner), std::end(inCorner), [&](int n) { return n >= least; }));
}

// How many places past a bubble's outline read clearly darker than the
// template and are joined to what does inside it (see DarkerReaching): a
// mark's end or spill; -1 where that cannot be told.
int MarkedPastOutline(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                      bool bilevel) {
    const cv::Rect area = cell.strokeArea + at;
    if (cell.strokeLevels.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return -1;
    const ReachMap* dark =
        DarkerReaching(cell, patch, at, lut, bilevel ? Darker::kStrokeBilevel : Darker::kStroke);
    if (!dark)
        return -1;
    if (!dark->darkerOutside)
        return 0;
    int out = 0;
    for (int y = 0; y < area.height; ++y) {
        const uchar* d = dark->Row(y);
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        for (int x = 0; x < area.width; ++x)
            out += d[x] == kReachingDark && !in[x];
    }
    return out;
}

// A StrokeSpread's sums as whole numbers, gathered eight pixels a step:
// added as integers, and taken into the spread once, its totals are the
// same.
struct WholeSpread {
    int64_t n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    void AddRow(int count, int64_t sumX, int64_t sumXX, int y) {
        n += count, sx += sumX, sy += int64_t{count} * y, sxx += sumXX, syy += int64_t{count} * y * y,
            sxy += sumX * y;
    }
    void Into(StrokeSpread& s) const {
        s.n += static_cast<double>(n), s.sx += static_cast<double>(sx), s.sy += static_cast<double>(sy);
        s.sxx += static_cast<double>(sxx), s.syy += static_cast<double>(syy),
            s.sxy += static_cast<double>(sxy);
    }
};

// What CellFill gathers over a bubble's free part in one pass.
struct FreeScan {
    double sum = 0, far = 0, wide = 0;
    int strokeCount = 0, left, right = -1, top, bottom = -1;
    StrokeSpread spread, darkSpread;
    // The two spreads as the fast passes gather them (see WholeSpread).
    WholeSpread wholeSpread, wholeDarkSpread;
    int darkCount = 0, darkLeft, darkRight = -1, darkTop, darkBottom = -1;
    // Of the template's mask alone: taken from the cell's clearBox rather
    // than scanned on every sheet.
    int clearLeft, clearRight = -1, clearTop, clearBottom = -1;
    // Whether wide is read at all (a 1-bit page's): else it may stay 0.
    bool takeWide = true;
    FreeScan(int width, int height, const cv::Rect& clearBox, bool wideRead = true)
        : left(width),
          top(height),
          darkLeft(width),
          darkTop(height),
          clearLeft(width),
          clearTop(height),
          takeWide(wideRead) {
        if (!clearBox.empty()) {
            clearLeft = clearBox.x, clearRight = clearBox.br().x - 1;
            clearTop = clearBox.y, clearBottom = clearBox.br().y - 1;
        }
    }
};

#ifdef KARVELO_SHEETS_AVX2
// Whether every value of lut is a whole multiple of 2^-32 in [0, 1]: then
// sums of up to 2^20 of them are exact in a double, in any order.
__attribute__((target("avx2"))) bool LutSumsExact(const float* lut) {
    const __m256 scale = _mm256_set1_ps(4294967296.0f), zero = _mm256_setzero_ps(),
                 one = _mm256_set1_ps(1.0f);
    __m256 bad = zero;
    for (int v = 0; v < 256; v += 8) {
        const __m256 f = _mm256_loadu_ps(lut + v);
        const __m256 scaled = _mm256_mul_ps(f, scale);
        bad = _mm256_or_ps(
            bad, _mm256_cmp_ps(scaled, _mm256_round_ps(scaled, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
                               _CMP_NEQ_UQ));
        bad = _mm256_or_ps(bad, _mm256_cmp_ps(f, zero, _CMP_LT_OQ));
        bad = _mm256_or_ps(bad, _mm256_cmp_ps(f, one, _CMP_GT_OQ));
    }
    return _mm256_testz_ps(bad, bad) != 0;
}

// LutSumsExact of lut, taken once for each table a reading thread meets (a
// block's, asked for each of its bubbles).
bool LutSumsExactOnce(const float* lut) {
    thread_local struct {
        float lut[256];
        bool exact = false, built = false;
    } last;
    if (!last.built || std::memcmp(last.lut, lut, sizeof last.lut) != 0) {
        std::memcpy(last.lut, lut, sizeof last.lut);
        last.exact = LutSumsExact(lut);
        last.built = true;
    }
    return last.exact;
}

// Positions of the set bits of each 8-bit mask: their count, sum and sum
// of squares.
struct BitSums {
    uint8_t count[256];
    uint8_t sum[256];
    uint16_t squares[256];
    BitSums() {
        for (int b = 0; b < 256; ++b) {
            count[b] = sum[b] = 0;
            squares[b] = 0;
            for (int k = 0; k < 8; ++k)
                if (b >> k & 1) {
                    ++count[b];
                    sum[b] = static_cast<uint8_t>(sum[b] + k);
                    squares[b] = static_cast<uint16_t>(squares[b] + k * k);
                }
        }
    }
};

// Eight pixels of one row, from x0, whose bits are set in bits: into the
// count, box and spread of the stroke pixels.
inline void AddBits(const BitSums& t, unsigned bits, int x0, int y, int& count, int& left, int& right,
                    int& top, int& bottom, WholeSpread& spread) {
    const int n = t.count[bits];
    count += n;
    left = std::min(left, x0 + __builtin_ctz(bits));
    right = std::max(right, x0 + 31 - __builtin_clz(bits));
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    const int64_t sumX = int64_t{n} * x0 + t.sum[bits];
    spread.AddRow(n, sumX, int64_t{n} * x0 * x0 + 2 * int64_t{x0} * t.sum[bits] + t.squares[bits], y);
}

// Adds the lanes of f picked by lanes to acc.
__attribute__((target("avx2"), always_inline)) inline void AddPicked(__m256d& acc, __m256 f, __m256i lanes) {
    const __m256 v = _mm256_and_ps(f, _mm256_castsi256_ps(lanes));
    acc = _mm256_add_pd(acc, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
    acc = _mm256_add_pd(acc, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
}

// Eight pixels of the pass over the free part: row y's from x, grey bytes
// gBytes and mask bytes mBytes (0 where left out).
__attribute__((target("avx2,popcnt"), always_inline)) inline void ScanEightAvx2(
    uint64_t gBytes, uint64_t mBytes, int x, int y, const float* lut, bool takeWide, const BitSums& bitSums,
    __m256d& sum, __m256d& far, __m256d& wide, FreeScan& s) {
    const __m256i bit1 = _mm256_set1_epi32(1), bit2 = _mm256_set1_epi32(2), bit4 = _mm256_set1_epi32(4),
                  bit8 = _mm256_set1_epi32(8);
    const __m256 stroke = _mm256_set1_ps(kStrokeDarkness);
    const __m256i mi = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(mBytes)));
    const __m256i gi = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(gBytes)));
    const __m256 f = _mm256_i32gather_ps(lut, gi, 4);
    const __m256i c1 = _mm256_cmpeq_epi32(_mm256_and_si256(mi, bit1), bit1);
    const __m256i c2 = _mm256_cmpeq_epi32(_mm256_and_si256(mi, bit2), bit2);
    const __m256i c8 = _mm256_cmpeq_epi32(_mm256_and_si256(mi, bit8), bit8);
    AddPicked(sum, f, c1);
    AddPicked(far, f, c2);
    if (takeWide)
        AddPicked(wide, f, _mm256_cmpeq_epi32(_mm256_and_si256(mi, bit4), bit4));
    const auto dark = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(f, stroke, _CMP_GE_OQ)));
    const auto clear = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(c8)));
    const auto away = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(c2)));
    if (clear & dark)
        AddBits(bitSums, clear & dark, x, y, s.darkCount, s.darkLeft, s.darkRight, s.darkTop, s.darkBottom,
                s.wholeDarkSpread);
    if (away & dark)
        AddBits(bitSums, away & dark, x, y, s.strokeCount, s.left, s.right, s.top, s.bottom, s.wholeSpread);
}

// The pass of CellFill over the free part, eight pixels a step; the sums
// are the same as one pixel at a time, as lut's are exact (LutSumsExact).
__attribute__((target("avx2,popcnt"))) void ScanFreeAvx2(const cv::Mat& patch, const cv::Mat& mask,
                                                         const cv::Rect& r, const float* lut, FreeScan& s) {
    static const BitSums bitSums;
    __m256d sum = _mm256_setzero_pd(), far = sum, wide = sum;
    const bool takeWide = s.takeWide;
    for (int y = 0; y < r.height; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < r.width; x += 8) {
            // The row's last pixels padded with masked-out ones.
            uint64_t gBytes = 0, mBytes = 0;
            if (x + 8 <= r.width) {
                std::memcpy(&mBytes, m + x, 8);
                if (mBytes == 0)
                    continue;
                std::memcpy(&gBytes, g + x, 8);
            } else if (r.width >= 8) {
                // The row's last eight bytes, those already taken shifted out.
                const int drop = 8 * (x + 8 - r.width);
                std::memcpy(&mBytes, m + r.width - 8, 8);
                mBytes >>= drop;
                if (mBytes == 0)
                    continue;
                std::memcpy(&gBytes, g + r.width - 8, 8);
                gBytes >>= drop;
            } else {
                std::memcpy(&mBytes, m + x, r.width - x);
                if (mBytes == 0)
                    continue;
                std::memcpy(&gBytes, g + x, r.width - x);
            }
            ScanEightAvx2(gBytes, mBytes, x, y, lut, takeWide, bitSums, sum, far, wide, s);
        }
    }
    alignas(32) double d[3][4];
    _mm256_store_pd(d[0], sum);
    _mm256_store_pd(d[1], far);
    _mm256_store_pd(d[2], wide);
    s.sum = (d[0][0] + d[0][1]) + (d[0][2] + d[0][3]);
    s.far = (d[1][0] + d[1][1]) + (d[1][2] + d[1][3]);
    s.wide = (d[2][0] + d[2][1]) + (d[2][2] + d[2][3]);
    s.wholeSpread.Into(s.spread);
    s.wholeDarkSpread.Into(s.darkSpread);
}

// A row's pixels from x to its end (fewer than sixteen), eight a step and
// the last few as ScanFreeAvx2 takes them.
__attribute__((target("avx2,popcnt"), always_inline)) inline void ScanRowEndAvx2(
    const uchar* g, const uchar* m, int x, int width, int y, const float* lut, bool takeWide,
    const BitSums& bitSums, __m256d& sum, __m256d& far, __m256d& wide, FreeScan& s) {
    for (; x < width; x += 8) {
        // The row's last pixels padded with masked-out ones.
        uint64_t gBytes = 0, mBytes = 0;
        if (x + 8 <= width) {
            std::memcpy(&mBytes, m + x, 8);
            if (mBytes == 0)
                continue;
            std::memcpy(&gBytes, g + x, 8);
        } else if (width >= 8) {
            // The row's last eight bytes, those already taken shifted out.
            const int drop = 8 * (x + 8 - width);
            std::memcpy(&mBytes, m + width - 8, 8);
            mBytes >>= drop;
            if (mBytes == 0)
                continue;
            std::memcpy(&gBytes, g + width - 8, 8);
            gBytes >>= drop;
        } else {
            std::memcpy(&mBytes, m + x, width - x);
            if (mBytes == 0)
                continue;
            std::memcpy(&gBytes, g + x, width - x);
        }
        ScanEightAvx2(gBytes, mBytes, x, y, lut, takeWide, bitSums, sum, far, wide, s);
    }
}

// The four sums of acc, in ScanFreeAvx2's order.
__attribute__((target("avx2"), always_inline)) inline double SumOf(__m256d acc) {
    alignas(32) double d[4];
    _mm256_store_pd(d, acc);
    return (d[0] + d[1]) + (d[2] + d[3]);
}

// Eight 32-bit or four 64-bit lanes of v, the low (High false) or high
// ones. As integers, masked with every lane taken: the float forms and the
// unmasked ones leave their unused source undefined, which the compiler
// warns of.
template <bool High>
__attribute__((target("avx512f"), always_inline)) inline __m256i HalfOf(__m512i v) {
    return _mm512_maskz_extracti64x4_epi64(0xFF, v, High ? 1 : 0);
}

// Adds the lanes of f picked by the mask's bits to acc, in two halves.
__attribute__((target("avx512f"), always_inline)) inline void AddPicked16(__m512d& acc, __m512 f,
                                                                          __mmask16 pick) {
    const __m512d low =
        _mm512_maskz_cvtps_pd(0xFF, _mm256_castsi256_ps(HalfOf<false>(_mm512_castps_si512(f))));
    const __m512d high =
        _mm512_maskz_cvtps_pd(0xFF, _mm256_castsi256_ps(HalfOf<true>(_mm512_castps_si512(f))));
    acc = _mm512_mask_add_pd(acc, static_cast<__mmask8>(pick), acc, low);
    acc = _mm512_mask_add_pd(acc, static_cast<__mmask8>(pick >> 8), acc, high);
}

// The sum of acc's lanes, each half as the pass below takes it.
__attribute__((target("avx512f"), always_inline)) inline double SumOf16(__m512d acc) {
    return SumOf(_mm256_castsi256_pd(HalfOf<false>(_mm512_castpd_si512(acc)))) +
           SumOf(_mm256_castsi256_pd(HalfOf<true>(_mm512_castpd_si512(acc))));
}

// ScanFreeAvx2 sixteen pixels a step, the row's last pixels as there. The
// sums are exact in any order (LutSumsExact), the stroke counts and spreads
// whole numbers; each spread takes its pixels in the same order.
__attribute__((target("avx512f,popcnt"))) void ScanFreeAvx512(const cv::Mat& patch, const cv::Mat& mask,
                                                              const cv::Rect& r, const float* lut,
                                                              FreeScan& s) {
    static const BitSums bitSums;
    const __m512i bit1 = _mm512_set1_epi32(1), bit2 = _mm512_set1_epi32(2), bit4 = _mm512_set1_epi32(4),
                  bit8 = _mm512_set1_epi32(8);
    const __m512 stroke = _mm512_set1_ps(kStrokeDarkness);
    __m512d sum = _mm512_setzero_pd(), far = sum, wide = sum;
    __m256d sumEnd = _mm256_setzero_pd(), farEnd = sumEnd, wideEnd = sumEnd;
    const bool takeWide = s.takeWide;
    for (int y = 0; y < r.height; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = mask.ptr<uchar>(y);
        int x = 0;
        for (; x + 16 <= r.width; x += 16) {
            const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
            if (_mm_testz_si128(mv, mv))
                continue;
            // The masked forms, every lane taken (see HalfOf).
            const __m512i mi = _mm512_maskz_cvtepu8_epi32(0xFFFF, mv);
            const __m512i gi =
                _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)));
            const __m512 f = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, gi, lut, 4);
            const __mmask16 away = _mm512_test_epi32_mask(mi, bit2), clear = _mm512_test_epi32_mask(mi, bit8);
            AddPicked16(sum, f, _mm512_test_epi32_mask(mi, bit1));
            AddPicked16(far, f, away);
            if (takeWide)
                AddPicked16(wide, f, _mm512_test_epi32_mask(mi, bit4));
            const __mmask16 dark = _mm512_cmp_ps_mask(f, stroke, _CMP_GE_OQ);
            const unsigned clearDark = clear & dark, awayDark = away & dark;
            if (clearDark & 0xFF)
                AddBits(bitSums, clearDark & 0xFF, x, y, s.darkCount, s.darkLeft, s.darkRight, s.darkTop,
                        s.darkBottom, s.wholeDarkSpread);
            if (clearDark >> 8)
                AddBits(bitSums, clearDark >> 8, x + 8, y, s.darkCount, s.darkLeft, s.darkRight, s.darkTop,
                        s.darkBottom, s.wholeDarkSpread);
            if (awayDark & 0xFF)
                AddBits(bitSums, awayDark & 0xFF, x, y, s.strokeCount, s.left, s.right, s.top, s.bottom,
                        s.wholeSpread);
            if (awayDark >> 8)
                AddBits(bitSums, awayDark >> 8, x + 8, y, s.strokeCount, s.left, s.right, s.top, s.bottom,
                        s.wholeSpread);
        }
        ScanRowEndAvx2(g, m, x, r.width, y, lut, takeWide, bitSums, sumEnd, farEnd, wideEnd, s);
    }
    s.sum = SumOf16(sum) + SumOf(sumEnd);
    s.far = SumOf16(far) + SumOf(farEnd);
    s.wide = SumOf16(wide) + SumOf(wideEnd);
    s.wholeSpread.Into(s.spread);
    s.wholeDarkSpread.Into(s.darkSpread);
}
#endif

// The same pass one pixel at a time. spreadPrint, when given, raises the
// darkness a stroke pixel needs by its level (255: a whole mark), placed at
// inBubble in it.
void ScanFreePlain(const cv::Mat& patch, const cv::Mat& mask, const cv::Rect& r, const float* lut,
                   FreeScan& s, const cv::Mat* spreadPrint, cv::Point inBubble) {
    for (int y = 0; y < r.height; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = mask.ptr<uchar>(y);
        const uchar* spread = spreadPrint ? spreadPrint->ptr<uchar>(y + inBubble.y) + inBubble.x : nullptr;
        for (int x = 0; x < r.width; ++x) {
            if (!m[x])
                continue;
            const float d = lut[g[x]];
            if (m[x] & 1)
                s.sum += d;
            const bool dark = d >= kStrokeDarkness + (spread ? spread[x] / 255.0f : 0.0f);
            if ((m[x] & 8) && dark) {
                ++s.darkCount;
                s.darkLeft = std::min(s.darkLeft, x), s.darkRight = std::max(s.darkRight, x);
                s.darkTop = std::min(s.darkTop, y), s.darkBottom = std::max(s.darkBottom, y);
                s.darkSpread.Add(x, y);
            }
            if (m[x] & 2)
                s.far += d;
            if (m[x] & 4)
                s.wide += d;
            if ((m[x] & 2) && dark) {
                ++s.strokeCount;
                s.left = std::min(s.left, x), s.right = std::max(s.right, x);
                s.top = std::min(s.top, y), s.bottom = std::max(s.bottom, y);
                s.spread.Add(x, y);
            }
        }
    }
}

#ifndef NDEBUG
// Whether two passes gathered the very same (wide only where read).
bool SameScan(const FreeScan& a, const FreeScan& b) {
    auto same = [](const StrokeSpread& p, const StrokeSpread& q) {
        return p.n == q.n && p.sx == q.sx && p.sy == q.sy && p.sxx == q.sxx && p.syy == q.syy &&
               p.sxy == q.sxy;
    };
    return a.sum == b.sum && a.far == b.far && (!a.takeWide || a.wide == b.wide) &&
           a.strokeCount == b.strokeCount && a.left == b.left && a.right == b.right && a.top == b.top &&
           a.bottom == b.bottom && same(a.spread, b.spread) && same(a.darkSpread, b.darkSpread) &&
           a.darkCount == b.darkCount && a.darkLeft == b.darkLeft && a.darkRight == b.darkRight &&
           a.darkTop == b.darkTop && a.darkBottom == b.darkBottom;
}
#endif

// The pass of CellFill over a bubble's free part: eight or sixteen pixels a
// step where the processor has the instructions and the sums come out the
// same, else one at a time (ScanFreePlain).
void ScanFree(const cv::Mat& patch, const cv::Mat& mask, const cv::Rect& r, const float* lut, FreeScan& s,
              const cv::Mat* spreadPrint = nullptr, cv::Point inBubble = {}) {
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
    if (!spreadPrint && avx2 && r.area() < (1 << 20) && LutSumsExactOnce(lut)) {
#ifndef NDEBUG
        // Debug builds (the tests') hold both fast passes to the plain one.
        FreeScan plain = s, eight = s;
#endif
        (avx512 ? ScanFreeAvx512 : ScanFreeAvx2)(patch, mask, r, lut, s);
#ifndef NDEBUG
        ScanFreePlain(patch, mask, r, lut, plain, nullptr, {});
        ScanFreeAvx2(patch, mask, r, lut, eight);
        assert(SameScan(s, plain) && SameScan(s, eight));
#endif
        return;
    }
#endif
    ScanFreePlain(patch, mask, r, lut, s, spreadPrint, inBubble);
}

// On a 1-bit scan, the span (width and height) of the pixels of a bubble's
// free part away from its print that read dark enough for a stroke
// (ScanFree's stroke pixels), leaving out lone ones: black with nothing
// black next to them, whatever lies there. A pen's stroke shows in solid
// runs and ends in them; a threshold near a light letter's grey leaves
// specks round it that would stretch a dot's span to a stroke's. A mark
// mostly of lone dots (light pencil dithered, or its grain at the
// threshold) is spanned by all of them. False where nothing is left.
bool SolidStrokeSpan(const cv::Mat& patch, const cv::Mat& mask, const cv::Rect& r, const float* lut,
                     int& spanX, int& spanY) {
    const cv::Rect bounds(0, 0, patch.cols, patch.rows);
    auto dark = [&](int x, int y) {
        return bounds.contains({x, y}) && lut[patch.at<uchar>(y, x)] >= kStrokeDarkness;
    };
    int all = 0, lone = 0;
    int left = r.width, right = -1, top = r.height, bottom = -1;
    int allLeft = r.width, allRight = -1, allTop = r.height, allBottom = -1;
    for (int y = 0; y < r.height; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < r.width; ++x) {
            if (!(m[x] & 2) || !dark(r.x + x, r.y + y))
                continue;
            ++all;
            allLeft = std::min(allLeft, x), allRight = std::max(allRight, x);
            allTop = std::min(allTop, y), allBottom = std::max(allBottom, y);
            bool alone = true;
            for (int dy = -1; dy <= 1 && alone; ++dy)
                for (int dx = -1; dx <= 1 && alone; ++dx)
                    alone = (dx == 0 && dy == 0) || !dark(r.x + x + dx, r.y + y + dy);
            if (alone) {
                ++lone;
                continue;
            }
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (all == 0)
        return false;
    if (lone * 2 > all)
        left = allLeft, right = allRight, top = allTop, bottom = allBottom;
    spanX = right - left + 1, spanY = bottom - top + 1;
    return right >= left;
}

// On a 1-bit scan, how densely black the paper round the stroke pixels of
// a bubble's free part away from its print is (ScanFree's stroke pixels):
// over each, the share of black among its neighbours within reach that lie
// on the bubble's paper clear of print, averaged. A dithered stroke's dots
// gather at its grey's density within a pen's width of each other; faint
// grey spread over the bubble (an erasure's residue) leaves a few percent
// of lone dots as sparse round each. -1 where no stroke pixel is black.
float StrokeDotDensity(const cv::Mat& patch, const cv::Mat& mask, const cv::Rect& r, const float* lut,
                       int reach) {
    auto dark = [&](int x, int y) { return lut[patch.at<uchar>(r.y + y, r.x + x)] >= kStrokeDarkness; };
    double sum = 0;
    int n = 0;
    for (int y = 0; y < r.height; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < r.width; ++x) {
            if (!(m[x] & 2) || !dark(x, y))
                continue;
            int around = 0, black = 0;
            for (int v = std::max(0, y - reach); v <= std::min(r.height - 1, y + reach); ++v)
                for (int u = std::max(0, x - reach); u <= std::min(r.width - 1, x + reach); ++u)
                    if ((u != x || v != y) && (mask.at<uchar>(v, u) & 8))
                        ++around, black += dark(u, v);
            if (around > 0)
                sum += static_cast<double>(black) / around, ++n;
        }
    }
    return n > 0 ? static_cast<float>(sum / n) : -1.0f;
}

// How far the pixels of a bubble's clear part that read dark enough for a
// stroke (ScanFree's dark ones, whose spread is darkSpread) turn off one
// straight line, in pixels: a parabola fitted to their offsets across their
// main axis, against the place along it, departs from its chord over their
// length by this much. A straight stroke, however wide or cut into pieces
// by print, keeps in line; a tick's two arms meet at an angle, whose corner
// lies well off the line through their ends.
float DarkTurns(const cv::Mat& patch, const cv::Mat& mask, const cv::Rect& r, const float* lut,
                const StrokeSpread& spread, const cv::Mat* spreadPrint, cv::Point inBubble) {
    if (spread.n < 8)
        return 0.0f;
    std::vector<cv::Point2f> points;
    points.reserve(static_cast<size_t>(spread.n));
    for (int y = 0; y < r.height; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = mask.ptr<uchar>(y);
        const uchar* spreadAt = spreadPrint ? spreadPrint->ptr<uchar>(y + inBubble.y) + inBubble.x : nullptr;
        for (int x = 0; x < r.width; ++x)
            if ((m[x] & 8) && lut[g[x]] >= kStrokeDarkness + (spreadAt ? spreadAt[x] / 255.0f : 0.0f))
                points.emplace_back(static_cast<float>(x), static_cast<float>(y));
    }
    const double angle = spread.MainAngle();
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double mx = spread.sx / spread.n, my = spread.sy / spread.n;
    // Least squares of offset = a + b t + c t^2, t along the axis from the
    // centre (where the sums of t and of offset vanish).
    double s2 = 0, s3 = 0, s4 = 0, so2 = 0, lo = 0, hi = 0;
    for (const cv::Point2f& p : points) {
        const double dx = p.x - mx, dy = p.y - my;
        const double t = dx * ux + dy * uy, o = -dx * uy + dy * ux;
        const double t2 = t * t;
        s2 += t2, s3 += t2 * t, s4 += t2 * t2, so2 += o * t2;
        lo = std::min(lo, t), hi = std::max(hi, t);
    }
    const double n = static_cast<double>(points.size());
    // With t and offset centred, c solves the normal equations of t^2
    // against 1 and t (the offset is uncorrelated with t on the main axis).
    const double m2 = s2 / n;
    const double den = (s4 / n - m2 * m2) - (s3 / n) * (s3 / n) / std::max(m2, 1e-9);
    if (den <= 1e-9)
        return 0.0f;
    const double c = (so2 / n) / den;
    const double half = (hi - lo) / 2;
    return static_cast<float>(std::abs(c) * half * half);
}

// Over a bubble's clear part: the summed darkness of the pixels dark
// enough for a stroke (the band), and of the rest, with their counts.
struct ClearDarkness {
    double band = 0, rest = 0;
    int bandCount = 0, restCount = 0;
    float BandMean() const { return bandCount > 0 ? static_cast<float>(band / bandCount) : 0.0f; }
};

ClearDarkness ClearPartDarkness(const cv::Mat& patch, const cv::Mat& mask, const cv::Rect& r,
                                const float* lut) {
    ClearDarkness c;
    for (int y = 0; y < r.height; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < r.width; ++x) {
            if (!(m[x] & 8))
                continue;
            const float d = lut[g[x]];
            if (d >= kStrokeDarkness)
                c.band += d, ++c.bandCount;
            else
                c.rest += d, ++c.restCount;
        }
    }
    return c;
}

// Whether the pixels of a bubble's clear part dark enough for a stroke
// read, on average, clearly darker than the rest of it: a mark over some
// of it and paper beside, not a grey all over.
bool BandStandsOut(const ClearDarkness& c) {
    return c.bandCount > 0 && c.restCount > 0 &&
           c.band / c.bandCount - c.rest / c.restCount >= kDarkerThanPrint;
}

// The sector (of kLoopSectors, from the left, turning up) of the direction
// (dx, dy) from a bubble's middle.
int LoopSector(float dx, float dy) {
    const float turn = (std::atan2(dy, dx) + static_cast<float>(CV_PI)) / static_cast<float>(2 * CV_PI);
    return std::min(kLoopSectors - 1, static_cast<int>(turn * kLoopSectors));
}

bool RingRound(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    const cv::Rect around = cell.around + at;
    if (cell.aroundLevels.empty() || (around & cv::Rect(0, 0, patch.cols, patch.rows)) != around)
        return false;
    // Fewer places reading darker than a ring's sectors need at the least
    // hold none (a blank bubble's): counted in one fast pass, by the same
    // test, before each place's direction is worked out.
    {
        const float least = kLoopPlaces * (kLoopSectors - kLoopGap);
        if (CountDarkerAtLeast(patch, around, cell.aroundLevels, lut, 255 * kDarkerThanPrint, least) < least)
            return false;
    }
    const float cx = cell.bubble.x - cell.around.x + (cell.bubble.width - 1) / 2.0f;
    const float cy = cell.bubble.y - cell.around.y + (cell.bubble.height - 1) / 2.0f;
    const float ax = cell.bubble.width / 2.0f, ay = cell.bubble.height / 2.0f;
    const float margin = 255 * kDarkerThanPrint;
    // Over each row: the direction (sector) of each place out past half the
    // bubble that reads darker, else -1; inside half the bubble, how many
    // places off the print (which cannot read darker, nor can the other
    // bubbles) there are and how many read darker.
    auto row = [&](int y, schar* sector, int& inner, int& innerDark) {
        const uchar* g = patch.ptr<uchar>(around.y + y) + around.x;
        const uchar* a = cell.aroundLevels.ptr<uchar>(y);
        const float dy = (y - cy) / ay;
        for (int x = 0; x < around.width; ++x) {
            sector[x] = -1;
            if (a[x] == 255)
                continue;
            const bool dark = 255 * lut[g[x]] >= a[x] + margin;
            const float dx = (x - cx) / ax;
            if (dx * dx + dy * dy < 0.25f) {
                ++inner;
                innerDark += dark;
            } else if (dark) {
                sector[x] = static_cast<schar>(LoopSector(dx, dy));
            }
        }
    };
    auto enough = [](const std::array<int, kLoopSectors>& places) {
        return std::count_if(places.begin(), places.end(), [](int n) { return n >= kLoopPlaces; }) >=
               kLoopSectors - kLoopGap;
    };
    cv::Mat sectorOf(around.size(), CV_8S);
    int inner = 0, innerDark = 0;
    std::array<int, kLoopSectors> all{};
    for (int y = 0; y < around.height; ++y) {
        schar* sector = sectorOf.ptr<schar>(y);
        row(y, sector, inner, innerDark);
        for (int x = 0; x < around.width; ++x)
            if (sector[x] >= 0)
                ++all[sector[x]];
    }
    if (!enough(all) || innerDark * 100 > inner * kLoopInnerDark)
        return false;
    // The pieces, joined across a pixel's gap (a pen skipping, a 1-bit scan
    // dropping a light stretch).
    cv::Mat joined = sectorOf >= 0, labels;
    cv::dilate(joined, joined, cv::Mat::ones(3, 3, CV_8U));
    const int count = cv::connectedComponents(joined, labels, 8, CV_32S);
    std::vector<std::array<int, kLoopSectors>> byPiece(count, std::array<int, kLoopSectors>{});
    for (int y = 0; y < around.height; ++y) {
        const schar* sector = sectorOf.ptr<schar>(y);
        const int* label = labels.ptr<int>(y);
        for (int x = 0; x < around.width; ++x)
            if (sector[x] >= 0)
                ++byPiece[label[x]][sector[x]];
    }
    return std::any_of(byPiece.begin(), byPiece.end(), enough);
}
// Where a ring round the bubble lies: out to this squared share of the
// bubble's half axes (the corners of cell.beyond lie farther).
constexpr float kRingBandOut = 2.25f;

// cell.beyond placed at at in patch; empty where it has no levels or
// reaches past the patch, and the rules past the bubble then say nothing.
cv::Rect BeyondIn(const PreparedCell& cell, const cv::Mat& patch, cv::Point at) {
    const cv::Rect area = cell.beyond + at;
    if (cell.beyondLevels.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return {};
    return area;
}

}  // namespace

// How many places of cell.beyond read clearly darker than the template
// there (none on a blank bubble), or a number under least where fewer do:
// counted in one fast pass before the rules below work out where they lie.
int DarkerBeyond(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                 float least) {
    const cv::Rect area = BeyondIn(cell, patch, at);
    if (area.empty())
        return 0;
    return CountDarkerAtLeast(patch, area, cell.beyondLevels, lut, 255 * kDarkerThanPrint, least);
}

namespace {

// Where a ring hugs the outline on one side, the outline's print hides it
// there but for its blurred edge, which the template (taken at its darkest
// within reach) counts as print: the ring shows as that edge reading darker,
// against the print under it, than the same place does on the bubbles alike
// (the item's other options, the same option of the items either side: of
// the bubble's size within kSameSize pixels, their print there within
// kSamePrint of its level), the lightest of them taken. One that shows
// something of its own on the paper beyond its outline in that direction
// (its mark, a neighbour's ring running between them) is not taken there:
// the edge next to it reads as dark. Per sector, into overPrint: the places
// of cell's edge outside the outline that read kDarkerThanPrint darker so.
// Another bubble's box (255 in aroundExact, as print's own) never counts.
constexpr int kSamePrint = 64;
constexpr int kSameSize = 2;

void DarkerOverPrintEdge(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                         const std::vector<const PreparedCell*>& alike,
                         std::array<int, kLoopSectors>& overPrint) {
    const cv::Rect area = cell.around + at;
    if (cell.aroundExact.empty() || (area & cv::Rect(0, 0, patch.cols, patch.rows)) != area)
        return;
    const float ax = cell.bubble.width / 2.0f, ay = cell.bubble.height / 2.0f;
    // Each other bubble with, per sector, whether something of its own
    // shows on the paper beyond its outline there (its own mark, a
    // neighbour's ring running between them): not blank there.
    std::vector<std::pair<const PreparedCell*, std::array<bool, kLoopSectors>>> others;
    for (const PreparedCell* o : alike) {
        const cv::Rect oa = o->around + at, ob = BeyondIn(*o, patch, at);
        if (o == &cell || std::abs(o->bubble.width - cell.bubble.width) > kSameSize ||
            std::abs(o->bubble.height - cell.bubble.height) > kSameSize || o->aroundExact.empty() ||
            ob.empty() || (oa & cv::Rect(0, 0, patch.cols, patch.rows)) != oa)
            continue;
        std::array<int, kLoopSectors> dark{};
        const float ocx = o->bubble.x - o->beyond.x + (o->bubble.width - 1) / 2.0f;
        const float ocy = o->bubble.y - o->beyond.y + (o->bubble.height - 1) / 2.0f;
        const float oax = o->bubble.width / 2.0f, oay = o->bubble.height / 2.0f;
        // Fewer places darker anywhere over it than a sector asks for (a
        // blank bubble's): none of its sectors is marked, told by one fast
        // count by the same test.
        if (DarkerBeyond(*o, patch, at, lut, kLoopPlaces) >= kLoopPlaces)
            for (int y = 0; y < ob.height; ++y) {
                const uchar* g = patch.ptr<uchar>(ob.y + y) + ob.x;
                const uchar* a = o->beyondLevels.ptr<uchar>(y);
                const float dy = (y - ocy) / oay;
                for (int x = 0; x < ob.width; ++x) {
                    // The place's direction only where it reads darker:
                    // few do.
                    if (a[x] == 255 || !(255 * lut[g[x]] >= a[x] + 255 * kDarkerThanPrint))
                        continue;
                    const float dx = (x - ocx) / oax;
                    if (dx * dx + dy * dy >= 1.0f)
                        ++dark[LoopSector(dx, dy)];
                }
            }
        std::array<bool, kLoopSectors> marked{};
        for (int k = 0; k < kLoopSectors; ++k)
            marked[k] = dark[k] >= kLoopPlaces;
        others.emplace_back(o, marked);
    }
    if (others.empty())
        return;
    const float cx = cell.bubble.x - cell.around.x + (cell.bubble.width - 1) / 2.0f;
    const float cy = cell.bubble.y - cell.around.y + (cell.bubble.height - 1) / 2.0f;
    const float margin = 255 * kDarkerThanPrint;
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* a = cell.aroundLevels.ptr<uchar>(y);
        const uchar* e = cell.aroundExact.ptr<uchar>(y);
        const float dy = (y - cy) / ay;
        for (int x = 0; x < area.width; ++x) {
            if (a[x] != 255 || e[x] == 255)
                continue;
            const float dx = (x - cx) / ax;
            if (dx * dx + dy * dy < 1.0f)
                continue;
            const float own = 255 * lut[g[x]] - e[x];
            float least = std::numeric_limits<float>::max();
            // The same place on the other bubble, from the nearer edge of
            // its box (bubbles alike may differ by a pixel in size).
            const int rx = cell.around.x + x - cell.bubble.x, ry = cell.around.y + y - cell.bubble.y;
            const int sector = LoopSector(dx, dy);
            for (const auto& [o, marked] : others) {
                if (marked[sector])
                    continue;
                const int ox = o->bubble.x +
                               (2 * rx < cell.bubble.width ? rx : rx + o->bubble.width - cell.bubble.width) -
                               o->around.x;
                const int oy =
                    o->bubble.y +
                    (2 * ry < cell.bubble.height ? ry : ry + o->bubble.height - cell.bubble.height) -
                    o->around.y;
                if (ox < 0 || oy < 0 || ox >= o->around.width || oy >= o->around.height)
                    continue;
                const uchar oe = o->aroundExact.at<uchar>(oy, ox);
                if (o->aroundLevels.at<uchar>(oy, ox) != 255 || oe == 255 || std::abs(oe - e[x]) > kSamePrint)
                    continue;
                least = std::min(
                    least, 255 * lut[patch.at<uchar>(o->around.y + at.y + oy, o->around.x + at.x + ox)] - oe);
            }
            if (least < std::numeric_limits<float>::max() && own >= least + margin)
                ++overPrint[sector];
        }
    }
}

}  // namespace

bool RingBeyond(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut, bool bilevel,
                const std::vector<const PreparedCell*>& alike) {
    const cv::Rect area = BeyondIn(cell, patch, at);
    if (area.empty())
        return false;
    const float margin = 255 * kDarkerThanPrint;
    const float cx = cell.bubble.x - cell.beyond.x + (cell.bubble.width - 1) / 2.0f;
    const float cy = cell.bubble.y - cell.beyond.y + (cell.bubble.height - 1) / 2.0f;
    const float ax = cell.bubble.width / 2.0f, ay = cell.bubble.height / 2.0f;
    // Per sector, the dark places, and the places off print outside the
    // outline where a ring can show at all. The directions of the dark
    // places first: too few sectors with them settle it without the rest.
    std::array<int, kLoopSectors> places{}, open{}, inside{};
    int inner = 0, innerDark = 0;
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* a = cell.beyondLevels.ptr<uchar>(y);
        const float dy = (y - cy) / ay;
        for (int x = 0; x < area.width; ++x) {
            if (a[x] == 255)
                continue;
            const bool dark = 255 * lut[g[x]] >= a[x] + margin;
            const float dx = (x - cx) / ax, r = dx * dx + dy * dy;
            if (r < 0.25f) {
                ++inner;
                innerDark += dark;
            } else if (dark) {
                const int sector = LoopSector(dx, dy);
                ++places[sector];
                inside[sector] += r < 1.0f;
            }
        }
    }
    if (innerDark * 100 > inner * kLoopInnerDark)
        return false;
    // A 1-bit scan whose threshold grows the print darkens the outline's
    // inner edge all round as well as its outer one; a ring lies outside,
    // crossing inside in a few places at most (its ends, a wobble).
    if (bilevel &&
        std::count_if(inside.begin(), inside.end(), [](int n) { return n >= kLoopPlaces; }) >= kLoopGap)
        return false;
    // Where the ring hugs the outline, part of it shows over the outline's
    // edge alone (see DarkerOverPrintEdge): measured only where the paper
    // beyond leaves it short.
    std::array<int, kLoopSectors> overPrint{};
    bool overPrintMeasured = false;
    auto measureOverPrint = [&] {
        if (!overPrintMeasured && !alike.empty())
            DarkerOverPrintEdge(cell, patch, at, lut, alike, overPrint);
        overPrintMeasured = true;
    };
    auto sectorsShown = [&] {
        int n = 0;
        for (int s = 0; s < kLoopSectors; ++s)
            n += places[s] + overPrint[s] >= kLoopPlaces;
        return n;
    };
    if (sectorsShown() < kRingShown) {
        measureOverPrint();
        if (sectorsShown() < kRingShown)
            return false;
    }
    for (int y = 0; y < area.height; ++y) {
        const uchar* a = cell.beyondLevels.ptr<uchar>(y);
        const float dy = (y - cy) / ay;
        for (int x = 0; x < area.width; ++x) {
            if (a[x] == 255)
                continue;
            const float dx = (x - cx) / ax, r = dx * dx + dy * dy;
            if (r >= 1.0f && r < kRingBandOut)
                ++open[LoopSector(dx, dy)];
        }
    }
    // Sectors from the left, turning up: each side's quarter centred on its
    // axis. A side the neighbours' boxes or print cover all along (bubbles
    // stacked a hair apart) hides the ring there: only the sides it can
    // show on, three at least, are asked for.
    constexpr int kQuarter = kLoopSectors / 4;
    std::array<int, 4> sides{}, sidesOpen{};
    int shown = 0;
    auto tally = [&] {
        sides = {}, sidesOpen = {}, shown = 0;
        for (int s = 0; s < kLoopSectors; ++s) {
            const int side = ((s + kQuarter / 2) % kLoopSectors) / kQuarter;
            if (places[s] + overPrint[s] >= kLoopPlaces) {
                ++shown;
                ++sides[side];
            }
            sidesOpen[side] += open[s] >= kLoopPlaces || places[s] >= kLoopPlaces;
        }
        for (int k = 0; k < 4; ++k)
            if (sidesOpen[k] >= kRingSideShown && sides[k] < kRingSideShown)
                return false;
        return true;
    };
    // A side it does not show on beyond the print: see whether it runs
    // over the outline's edge there.
    if (!tally() && !overPrintMeasured) {
        measureOverPrint();
        tally();
    }
    int sidesSeen = 0;
    for (int k = 0; k < 4; ++k) {
        if (sidesOpen[k] < kRingSideShown)
            continue;
        ++sidesSeen;
        if (sides[k] < kRingSideShown)
            return false;
    }
    return sidesSeen >= 3 && shown >= kRingShown;
}

namespace {

// A big tick drawn through a bubble: its long arm crosses the bubble and
// runs out past its box, its short arm meets it at an angle near the
// bubble's edge, so that on a coarse scan little of it lies inside the
// outline and what does is one straight piece. Over cell.beyond, what reads
// clearly darker than the template: some of it inside the outline and some
// outside (two of the narrowest strokes' widths squared each at least: it
// crosses the outline; a fill or a dot stays inside), and of all of it, the
// narrowest stroke's width squared and more places off the line the rest
// keeps to, by over kBentOffPens widest pens' bands: an arm at an angle.
// One straight stroke (a stray slash through the bubble) keeps within its
// own band of that line; a neighbour's mark spilling over leaves the inside
// clear.
constexpr float kBentOffPens = 0.75f;

}  // namespace

bool BentStrokeThrough(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                       float penPixels, float stubPixels) {
    const cv::Rect area = BeyondIn(cell, patch, at);
    if (area.empty())
        return false;
    const float margin = 255 * kDarkerThanPrint;
    const float cx = cell.bubble.x - cell.beyond.x + (cell.bubble.width - 1) / 2.0f;
    const float cy = cell.bubble.y - cell.beyond.y + (cell.bubble.height - 1) / 2.0f;
    const float ax = cell.bubble.width / 2.0f, ay = cell.bubble.height / 2.0f;
    thread_local std::vector<cv::Point> places;
    places.clear();
    int inside = 0;
    for (int y = 0; y < area.height; ++y) {
        const uchar* g = patch.ptr<uchar>(area.y + y) + area.x;
        const uchar* a = cell.beyondLevels.ptr<uchar>(y);
        const float dy = (y - cy) / ay;
        for (int x = 0; x < area.width; ++x) {
            if (a[x] == 255 || 255 * lut[g[x]] < a[x] + margin)
                continue;
            const float dx = (x - cx) / ax;
            inside += dx * dx + dy * dy < 1.0f;
            places.push_back({x, y});
        }
    }
    const float least = stubPixels * stubPixels;
    const int outside = static_cast<int>(places.size()) - inside;
    if (inside < 2 * least || outside < 2 * least)
        return false;
    // The line the places keep to, fitted again to those near it: an arm
    // at an angle pulls the first fit off the other.
    const float off = kBentOffPens * penPixels;
    std::vector<char> near(places.size(), 1);
    int far = 0;
    for (int pass = 0; pass < 2; ++pass) {
        StrokeSpread line;
        for (size_t i = 0; i < places.size(); ++i)
            if (near[i])
                line.Add(places[i].x, places[i].y);
        if (line.n < 6)
            return false;
        const double angle = line.MainAngle(), ux = std::cos(angle), uy = std::sin(angle);
        const double mx = line.sx / line.n, my = line.sy / line.n;
        far = 0;
        for (size_t i = 0; i < places.size(); ++i) {
            const double d = std::abs((places[i].x - mx) * uy - (places[i].y - my) * ux);
            near[i] = d <= off;
            far += !near[i];
        }
    }
    return far >= least;
}

namespace {

// Inside a bubble alone, with nothing beyond its outline to go by, a narrow
// fill must not pass for a stroke: there the spread allowed is this much
// less, in the template's pixels.
constexpr float kInsideSpreadLess = 0.5f;
// A tick's arms (see armsMeet in CellFill): the angle between them at the
// bend no wider than about 135 degrees (a stroke's far corners seen from
// its edge near one end span more); the share of each arm's length shown
// dark where a mark can show, in percent, at least; of the mark's places
// more than a stroke's width off both arms, in percent, at most.
constexpr float kArmsLeastCos = -0.7f;
constexpr int kArmShown = 70;
constexpr int kOffArms = 25;
// Read as a sharp scan shows it, a tick drawn with a fine pen bends off the
// line between its ends by this many times its own width at least (one
// straight stroke keeps within its width of that line), at an angle no
// wider than about 130 degrees.
constexpr float kOwnWidthsOff = 1.5f;
constexpr float kFineArmsLeastCos = -0.65f;
// A mark held within a closed outline that darkens this share of the paper
// inside (percent), spills this many pixels at most past the bubble's box
// and turns off one line by a pen's width over this many is bent strokes,
// no stray one (see heldBent in CellFill).
constexpr int kHeldShare = 40;
constexpr double kHeldSpill = 2;
// A mark within a bubble's box, for each place of it that lies beyond.
constexpr double kInBoxPerSpill = 4;
constexpr float kPensPerHeldTurn = 3.0f;

// Strokes that are no one straight line and stay inside the bubble are a
// mark once they darken this share (percent) of its clear paper. Strokes
// cover under this share (percent) of the box they span; a dot most of it.
constexpr int kBentStrokesShare = 20;
constexpr int kStrokesCoverBox = 45;

// Whether a mark's pen-dark pixels over a bubble's clear paper (dark, over
// a box of boxArea pixels) are no one straight stroke: they turn off one
// line by half a pen's width (a tick's arms meet at an angle), or spread
// across their main axis wider than the widest pen's band over little of
// their box (a cross's two strokes; a dot covers most of it). One stroke
// keeps in line and within its pen's width. Fewer pixels than a stray dot
// of the pen covers (half its width squared) show no shape. turn:
// DarkTurns of them.
bool StrokesOffOneLine(const StrokeSpread& dark, int boxArea, float turn, float penPixels) {
    if (dark.n < 6 || dark.n * 2 < penPixels * penPixels)
        return false;
    double along = 0, across = 0;
    dark.Axes(along, across);
    return turn * 2 >= penPixels ||
           (across * std::sqrt(12.0) > penPixels && dark.n * 100 < boxArea * kStrokesCoverBox);
}

// Whether the dark places of a bubble's clear part (count of them, over
// dark: the box they span, in the cell's rect; clear: the box of that part)
// are a dot there: solid over the paper in the box they span (kBandDotSolid
// percent of it; the print inside, a letter, is no paper) and clear of both
// ends of that part's long side by a stub's width at least, over half its
// length at most.
bool BandDot(const cv::Mat& freeMask, const cv::Rect& dark, const cv::Rect& clear, int count, float stub) {
    if (count <= 0 || dark.empty() || clear.empty())
        return false;
    const bool wide = clear.width >= clear.height;
    const int from = wide ? dark.x - clear.x : dark.y - clear.y;
    const int to = wide ? clear.br().x - dark.br().x : clear.br().y - dark.br().y;
    const int span = wide ? dark.width : dark.height, length = wide ? clear.width : clear.height;
    if (std::min(from, to) < stub || span * 2 > length)
        return false;
    int paper = 0;
    for (int y = dark.y; y < dark.br().y; ++y) {
        const uchar* m = freeMask.ptr<uchar>(y);
        for (int x = dark.x; x < dark.br().x; ++x)
            paper += (m[x] & 8) != 0;
    }
    return count * 100 >= paper * kBandDotSolid;
}

// Of the band just inside a closed outline, by side of the bubble's centre
// (dark and all places, see measureRing in CellFill): the most by which one
// side's share read dark exceeds the opposite side's. A half fill or a
// tick's arm blackens much of the band on one side and leaves the other
// white; a dot in the middle stays short of it. Where a letter sits close to
// the outline, a 1-bit scan's threshold may close the gap between them and
// blacken the band there on a blank bubble too, as on the same letter's
// other bubbles of the page.
float BandOneSide(const int dark[4], const int all[4]) {
    float most = 0.0f;
    for (int k = 0; k < 4; ++k)
        if (all[k] >= 4 && all[k ^ 1] >= 4)
            most = std::max(
                most, static_cast<float>(dark[k]) / all[k] - static_cast<float>(dark[k ^ 1]) / all[k ^ 1]);
    return most;
}

// How many places of a bubble's box read dark on a 1-bit page where the
// template shows clear paper within a pixel's reach all round, off the
// paper its print encloses (a letter's holes): the paper round the print,
// which the threshold keeps white however it is set.
int PaperRoundPrintDark(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut) {
    const cv::Rect box = cell.bubble + at;
    if (cell.aroundLevels.empty() || (box & cv::Rect(0, 0, patch.cols, patch.rows)) != box)
        return 0;
    const cv::Point in = cell.bubble.tl() - cell.around.tl();
    const cv::Rect levels(0, 0, cell.aroundLevels.cols, cell.aroundLevels.rows);
    const int clear = cvRound(255 * kPaperNoise);
    int dark = 0;
    for (int y = 0; y < box.height; ++y) {
        const uchar* v = patch.ptr<uchar>(box.y + y) + box.x;
        const uchar* m = cell.enclosedMask.empty() ? nullptr : cell.enclosedMask.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x) {
            const cv::Point t(in.x + x, in.y + y);
            if ((m && m[x]) || !levels.contains(t) || cell.aroundLevels.at<uchar>(t) >= clear)
                continue;
            dark += lut[v[x]] >= kDarkerThanPrint + cell.aroundLevels.at<uchar>(t) / 255.0f;
        }
    }
    return dark;
}

// Which places of a bubble its clear paper (freeMask bit 3) encloses along
// their row or their column, with clear paper on both sides: print there
// lies within the outline, a letter rather than the outline itself.
class FreePaperSpan {
public:
    // Kept inline: it runs for every bubble, and its loops cost more out of line.
    __attribute__((always_inline)) void take(const cv::Mat& freeMask, cv::Size size) {
        rowFrom.assign(size.height, size.width), rowTo.assign(size.height, -1);
        colFrom.assign(size.width, size.height), colTo.assign(size.width, -1);
        for (int y = 0; y < size.height; ++y) {
            const uchar* m = freeMask.ptr<uchar>(y);
            for (int x = 0; x < size.width; ++x)
                if (m[x] & 8) {
                    rowFrom[y] = std::min(rowFrom[y], x), rowTo[y] = std::max(rowTo[y], x);
                    colFrom[x] = std::min(colFrom[x], y), colTo[x] = std::max(colTo[x], y);
                }
        }
    }
    bool encloses(int x, int y) const {
        return (x > rowFrom[y] && x < rowTo[y]) || (y > colFrom[x] && y < colTo[x]);
    }

private:
    std::vector<int> rowFrom, rowTo, colFrom, colTo;
};

// On a 1-bit page, how many places of the letter a bubble's clear paper
// encloses (print with that paper either side along its row or its column)
// read black; -1 where the template shows no such letter. A threshold set
// to keep only dark print can drop a thin letter whole: then a light stroke
// drawn across it, itself dropped over the paper, shows only where it
// crosses the letter. Every place of the letter counts, its darkest too:
// a letter whose core the threshold keeps is not dropped whole, and a dot
// on the grey edge of such a letter shows black there as it does on paper.
// across: whether that black reads as a stroke across the letter, not as a
// dot on it or as the darkest core of a letter printed near the threshold.
// A light stroke blackens the letter's print right across, from the paper
// on one side to the paper on the other, and leaves that paper white; a
// letter's core stays off its lighter edges. Along one of the letter's own
// strokes, a stroke shows as a thin line beside white paper instead. It
// runs on over the letter:
// its black spans most of the letter's own extent one way at least, where
// a dot's stays within the dot. A mark dark enough to show on the paper
// beside the letter as well (most of that paper black) is no stray dot
// only where its black spans most of the letter's extent both ways.
struct LetterMarks {
    float black = -1.0f;
    bool across = false;
};

LetterMarks LetterBlack(const PreparedCell& cell, const cv::Mat& patch, const cv::Rect& r, const float* lut) {
    const int ox = cell.rect.x - cell.around.x, oy = cell.rect.y - cell.around.y;
    LetterMarks out;
    if (cell.aroundPrint.empty() || ox < 0 || oy < 0 || ox + r.width > cell.aroundPrint.cols ||
        oy + r.height > cell.aroundPrint.rows)
        return out;
    thread_local FreePaperSpan span;
    span.take(cell.freeMask, r.size());
    const auto paper = [&](int x, int y) { return (cell.freeMask.ptr<uchar>(y)[x] & 8) != 0; };
    const auto letter = [&](int x, int y) { return !paper(x, y) && span.encloses(x, y); };
    const auto black = [&](int x, int y) { return lut[patch.ptr<uchar>(r.y + y)[r.x + x]] >= 0.5f; };
    int print = 0, blackCount = 0;
    cv::Rect letterBox, blackBox;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (letter(x, y)) {
                ++print;
                letterBox |= cv::Rect(x, y, 1, 1);
                if (black(x, y)) {
                    ++blackCount;
                    blackBox |= cv::Rect(x, y, 1, 1);
                }
            }
    if (print == 0)
        return out;
    out.black = static_cast<float>(blackCount);
    if (blackCount == 0)
        return out;
    // The paper next to the black: how much of it reads black too.
    int beside = 0, besideBlack = 0;
    for (int y = blackBox.y; y < blackBox.br().y; ++y)
        for (int x = blackBox.x; x < blackBox.br().x; ++x) {
            if (!letter(x, y) || !black(x, y))
                continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < r.width && ny < r.height && paper(nx, ny)) {
                        ++beside;
                        besideBlack += black(nx, ny);
                    }
                }
        }
    if (besideBlack * 2 >= beside && beside > 0) {
        out.across = blackBox.width * 10 >= letterBox.width * kLetterSpanned &&
                     blackBox.height * 10 >= letterBox.height * kLetterSpanned;
        return out;
    }
    // A run of the letter's places all black from paper to paper along a
    // row or a column, the paper white at both ends; no longer than a third
    // of the box, across the letter's stroke rather than along it.
    const auto crossed = [&](int length, auto at) {
        for (int k = 1; k + 1 < length; ++k) {
            const cv::Point from = at(k - 1);
            if (!paper(from.x, from.y) || paper(at(k).x, at(k).y))
                continue;
            int e = k;
            bool all = true;
            for (; e < length && !paper(at(e).x, at(e).y); ++e)
                all = all && letter(at(e).x, at(e).y) && black(at(e).x, at(e).y);
            if (all && e < length && (e - k) * 3 <= length && !black(from.x, from.y) &&
                !black(at(e).x, at(e).y))
                return true;
            k = e;
        }
        return false;
    };
    if (blackBox.width * 10 < letterBox.width * kLetterSpanned &&
        blackBox.height * 10 < letterBox.height * kLetterSpanned)
        return out;
    // Along one of the letter's strokes a stroke crosses no print from paper
    // to paper: there it shows as a thin line beside that paper.
    if (beside > 0 && (blackBox.width * 10 <= letterBox.width * kLetterThin ||
                       blackBox.height * 10 <= letterBox.height * kLetterThin)) {
        out.across = true;
        return out;
    }
    for (int y = blackBox.y; y < blackBox.br().y && !out.across; ++y)
        out.across = crossed(r.width, [y](int x) { return cv::Point(x, y); });
    for (int x = blackBox.x; x < blackBox.br().x && !out.across; ++x)
        out.across = crossed(r.height, [x](int y) { return cv::Point(x, y); });
    return out;
}

// What reads clearly darker than the template anywhere within reach over a
// bubble's free part (cell.rect at r on patch): print that a scan spreads,
// shifts or thickens by a pixel stays within the template's reach, a pen or
// pencil stroke does not. Its spread, and the share of its length along its
// main axis that it covers, but for where that axis runs over print so dark
// that the mark, at its own mean level, reads no darker by the margin there:
// a stroke under the print is hidden. One stroke covers all of its length;
// specks or noise that happen to line up leave most of it clear. levels:
// the template's within reach, over cell.around (see aroundLevels).
struct MarkLine {
    StrokeSpread spread;
    float covered = 0;
    float extent = 0;  // from end to end along the axis, in pixels
};

MarkLine MarkAlongLine(const PreparedCell& cell, const cv::Mat& patch, const cv::Rect& r, const float* lut,
                       const cv::Mat& levels, bool bilevel, bool overLostLetter) {
    MarkLine out;
    if (levels.empty())
        return out;
    const int ox = cell.rect.x - cell.around.x, oy = cell.rect.y - cell.around.y;
    const float margin = 255 * kDarkerThanPrint;
    // Grey print the bubble's clear paper encloses (a light letter inside
    // the outline: clear paper either side of it along its row or its
    // column; the outline lies beyond) and the paper beside it: a stroke
    // across the letter shows there too. A blur or a scan a pixel off reads
    // no place there darker than the darkest print within a pixel, scaled
    // as the scan reads that print (its lower quarter over the letter to
    // the template's: a blurred thin letter reads lighter; a mark across a
    // small letter, blurred, may darken half of it, and pulls a median up
    // so far that it hides itself, but leaves a quarter clear); a mark
    // reads darker by what it adds over print.
    // Not within a pixel of print darker than a full mark. A 1-bit scan's
    // threshold takes grey print and the specks beside it black as readily
    // as a mark: there only where asked (overLostLetter), where it dropped
    // a quarter of the letter at least (its places read white), and only
    // what reads black there joined to a stroke that shows over the clear
    // paper: what the threshold kept of the letter lies apart from it.
    thread_local FreePaperSpan span;
    float printScale = -1;
    if ((!bilevel || overLostLetter) && !cell.aroundPrint.empty() && ox >= 0 && oy >= 0 &&
        ox + r.width <= cell.aroundPrint.cols && oy + r.height <= cell.aroundPrint.rows) {
        span.take(cell.freeMask, r.size());
        thread_local std::vector<uchar> seen, printed;
        seen.clear(), printed.clear();
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const uchar p = cell.aroundPrint.at<uchar>(oy + y, ox + x);
                if (cell.aroundExact.at<uchar>(oy + y, ox + x) == 255 && p < 255 && span.encloses(x, y)) {
                    seen.push_back(static_cast<uchar>(cvRound(255 * lut[patch.at<uchar>(r.y + y, r.x + x)])));
                    printed.push_back(p);
                }
            }
        if (seen.size() >= 6) {
            const size_t quarter = seen.size() / 4;
            std::nth_element(seen.begin(), seen.begin() + quarter, seen.end());
            std::nth_element(printed.begin(), printed.begin() + quarter, printed.end());
            printScale = printed[quarter] > 0 ? static_cast<float>(seen[quarter]) / printed[quarter] : -1;
        }
    }
    // A 1-bit page's places read black or white, but for the edges its
    // resampling greys: a mark there reads black.
    const float printMargin = bilevel ? 128.0f : 255 * kMarkOverGreyPrint;
    // The darkest print within a pixel; 255 (none taken) also where print
    // darker than a full mark lies a pixel farther: past that print's
    // lighter edge, which a scan a pixel off and blurred reads as dark.
    auto darkestPrintNear = [&](int ax, int ay) {
        int most = 0;
        for (int y = std::max(0, ay - 2); y <= std::min(cell.aroundPrint.rows - 1, ay + 2); ++y)
            for (int x = std::max(0, ax - 2); x <= std::min(cell.aroundPrint.cols - 1, ax + 2); ++x) {
                const int p = cell.aroundPrint.at<uchar>(y, x);
                if (p == 255)
                    return 255;
                if (std::abs(y - ay) <= 1 && std::abs(x - ax) <= 1)
                    most = std::max(most, p);
            }
        return most;
    };
    thread_local std::vector<cv::Point> places, overPrint;
    places.clear(), overPrint.clear();
    double markSum = 0, overPrintSum = 0;
    for (int y = std::max(0, -oy); y < r.height && oy + y < levels.rows; ++y) {
        const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
        const uchar* m = cell.freeMask.ptr<uchar>(y);
        const uchar* a = levels.ptr<uchar>(oy + y);
        for (int x = std::max(0, -ox); x < r.width && ox + x < levels.cols; ++x) {
            const float level = 255 * lut[g[x]];
            const bool marked = (m[x] & 8) && level >= a[ox + x] + margin;
            if (!marked && printScale >= 0 && !(m[x] & 8) && level >= printMargin && span.encloses(x, y)) {
                const int most = darkestPrintNear(ox + x, oy + y);
                if (most < 255 && level >= most * printScale + printMargin)
                    overPrint.push_back({x, y}), overPrintSum += level;
            }
            if (marked) {
                out.spread.Add(x, y);
                places.push_back({x, y});
                markSum += level;
            }
        }
    }
    if (!bilevel) {
        for (const cv::Point& p : overPrint)
            out.spread.Add(p.x, p.y), places.push_back(p);
        markSum += overPrintSum;
    } else if (places.size() >= 6 && !overPrint.empty()) {
        // The stroke runs on from the paper over the letter unbroken.
        thread_local std::vector<uchar> state;
        state.assign(static_cast<size_t>(r.width) * r.height, 0);
        for (const cv::Point& p : overPrint)
            state[p.y * r.width + p.x] = 1;
        for (size_t k = 0; k < places.size(); ++k) {
            const cv::Point p = places[k];
            for (int y = std::max(0, p.y - 1); y <= std::min(r.height - 1, p.y + 1); ++y)
                for (int x = std::max(0, p.x - 1); x <= std::min(r.width - 1, p.x + 1); ++x)
                    if (state[y * r.width + x] == 1) {
                        state[y * r.width + x] = 2;
                        places.push_back({x, y});
                        out.spread.Add(x, y);
                        markSum += 255 * lut[patch.at<uchar>(r.y + y, r.x + x)];
                    }
        }
    }
    const StrokeSpread& s = out.spread;
    if (s.n < 6)
        return out;
    const double angle = s.MainAngle(), ux = std::cos(angle), uy = std::sin(angle);
    const double mx = s.sx / s.n, my = s.sy / s.n;
    double from = 0, to = 0;
    for (const cv::Point& p : places) {
        const double t = (p.x - mx) * ux + (p.y - my) * uy;
        from = std::min(from, t), to = std::max(to, t);
    }
    out.extent = static_cast<float>(to - from + 1);
    const int first = static_cast<int>(std::floor(from)),
              steps = static_cast<int>(std::floor(to)) - first + 1;
    std::vector<uchar> hit(steps, 0);
    for (const cv::Point& p : places)
        hit[static_cast<int>(std::floor((p.x - mx) * ux + (p.y - my) * uy)) - first] = 1;
    const double hides = markSum / s.n - margin;
    int open = 0, covered = 0;
    for (int k = 0; k < steps; ++k) {
        const double t = first + k + 0.5;
        const int x = cvRound(mx + t * ux), y = cvRound(my + t * uy);
        const bool shows = x >= 0 && y >= 0 && x < r.width && y < r.height &&
                           (cell.freeMask.at<uchar>(y, x) & 8) && ox + x >= 0 && oy + y >= 0 &&
                           ox + x < levels.cols && oy + y < levels.rows &&
                           levels.at<uchar>(oy + y, ox + x) < hides;
        if (!shows && !hit[k])
            continue;
        ++open;
        covered += hit[k];
    }
    out.covered = open > 0 ? static_cast<float>(covered) / open : 0.0f;
    return out;
}

}  // namespace

// bubble: false for a figure-8 segment, which only a stroke along it lights;
// the rules for partial marks and dots are for bubbles. penPixels: how wide
// a pen stroke reads on this page, in template pixels; stubPixels: how wide
// the narrowest one does; haloPixels: how far the scan spreads the edge of
// print (see RunsOutPastOutline).
float CellFill(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut, bool bilevel,
               bool bubble, float penPixels, float stubPixels, float haloPixels, float* darkening,
               float descreenSigma, bool* dotOnly, float* sharpFill, float straightPen, float narrowestPen) {
    // darkening: how much of the bubble's box and margin reads clearly
    // darker than the template, against the bubble's size, for comparison
    // with the block's other bubbles (the same where each place keeps its
    // own level, the fill of a bubble with no clear paper inside, below
    // blank too, and the share of a bold letter's small holes darkened on a
    // 1-bit scan, the band just inside a closed outline darkened on one
    // side more than on the other on a 1-bit scan, and the paper round a
    // letter alone marked as dark as a mark, its places and their span, see
    // PaperMarked, and the paper beside such a letter's print darkened, see
    // GlyphBoxMarks::beside); -1 when not measured.
    // descreenSigma: the blur a descreened 1-bit page was read through.
    // dotOnly: set where what the bubble shows is a stray dot alone.
    // sharpFill: what the bubble reads should its block prove sharply
    // scanned (see LiftEvenFillsWhereSharp); 0 where no more than fill.
    // straightPen: the widest band one straight stroke reads as, by which
    // a mark's bends are told (penPixels where 0).
    // narrowestPen: the narrowest pen's own width in template pixels, under
    // stubPixels on a coarse scan (stubPixels where 0).
    if (dotOnly)
        *dotOnly = false;
    if (sharpFill)
        *sharpFill = 0.0f;
    if (straightPen <= 0)
        straightPen = penPixels;
    if (darkening)
        std::fill(darkening, darkening + kDarkeningMeasures, -1.0f);
    if (cell.freeCount == 0)
        return 0.0f;
    const cv::Rect r = cell.rect + at;
    if (r.x < 0 || r.y < 0 || r.x + r.width > patch.cols || r.y + r.height > patch.rows)
        return 0.0f;
    // A descreened 1-bit scan spreads print into the paper beside it, as
    // the template blurred the same way shows: a stroke there must read
    // darker by as much.
    const bool descreened = bilevel && !cell.descreenedSpread.empty();
    // Whether the bubble is mostly print (it keeps blankLevels then): asked
    // by most rules below, held once rather than through cv::Mat each time.
    const bool withBlankLevels = !cell.blankLevels.empty();
    // So too, on a grey scan, grey print lighter than print, which the
    // free part takes in: a faint mark over it reads as dark as a stroke
    // over paper (see GreyPrintRaise). A 1-bit scan shows such print black
    // or not at all, whatever lies over it.
    const cv::Mat* printSpread = descreened                                 ? &cell.descreenedSpread
                                 : !bilevel && !cell.greyPrintRaise.empty() ? &cell.greyPrintRaise
                                                                            : nullptr;
    FreeScan scan(r.width, r.height, cell.clearBox, bilevel && cell.wideCount > 0);
    ScanFree(patch, cell.freeMask, r, lut, scan, printSpread, cell.rect.tl() - cell.bubble.tl());
    // Dark enough for a stroke somewhere: the rules below are likely to
    // measure the band round the bubble, whose levels are asked of memory
    // now rather than waited on row by row.
    if (scan.darkCount > 0 || scan.strokeCount > 0) {
        PrefetchMat(cell.strokeLevels);
        PrefetchMat(cell.strokeInside);
    }
    const double sum = scan.sum, far = scan.far, wide = scan.wide;
    const int strokeCount = scan.strokeCount, left = scan.left, right = scan.right, top = scan.top,
              bottom = scan.bottom;
    const StrokeSpread& spread = scan.spread;
    const StrokeSpread& darkSpread = scan.darkSpread;
    // Dark pixels anywhere in the bubble's free part, and the box they span.
    const int darkCount = scan.darkCount, darkLeft = scan.darkLeft, darkRight = scan.darkRight,
              darkTop = scan.darkTop, darkBottom = scan.darkBottom;
    // The box of the bubble's free part: what a mark can reach.
    const int clearLeft = scan.clearLeft, clearRight = scan.clearRight, clearTop = scan.clearTop,
              clearBottom = scan.clearBottom;
    // The same measure away from the print where there is room: a scan a
    // pixel off or a blurred one spreads the print's edge. The lower of the
    // two counts, so that neither spread print nor a dot in the middle of a
    // small bubble reads as a mark.
    auto share = [](double dark, float blank) {
        return (static_cast<float>(dark) - blank) / std::max(kFullMarkDarkness - blank, 0.2f);
    };
    auto level = [&](double dark, float blank) { return std::clamp(share(dark, blank), 0.0f, 1.0f); };
    const float whole = level(sum / cell.freeCount, bilevel ? cell.blankBilevel : cell.blankDarkness);
    // The same, not held at blank: a scan lighter than the template reads
    // every bubble below its blank level alike, blank ones and a light mark
    // over print too (above -1, which stands for not measured).
    auto wholeUnclamped = [&] {
        return std::clamp(share(sum / cell.freeCount, bilevel ? cell.blankBilevel : cell.blankDarkness),
                          -0.99f, 1.0f);
    };
    float fill = whole;
    if (cell.strokeCount > 0) {
        fill = std::min(fill, level(far / cell.strokeCount, cell.blankFar));
        // Marked near the print but not away from it: a partial mark at the
        // bubble's edge, or spread print; either way not for sure.
        if (whole >= 0.4f && fill < 0.45f && !bilevel && bubble)
            fill = 0.45f;
    }
    if (bilevel && cell.wideCount > 0)
        fill = std::min(fill, level(wide / cell.wideCount, cell.blankWide));
    if (!bubble)
        return fill;
    // Every mark people make to answer reaches across most of the bubble one
    // way; a stray dot, however dark and however much of a small bubble it
    // darkens, is compact. The share alone cannot tell them apart (a big dot
    // in a small bubble darkens as much as a half fill in a large one), the
    // extent can.
    const int darkW = darkRight - darkLeft + 1, darkH = darkBottom - darkTop + 1;
    const int clearW = std::max(clearRight - clearLeft + 1, 1),
              clearH = std::max(clearBottom - clearTop + 1, 1);
    const bool darkAcross = darkW * 100 >= clearW * kMarkReach, darkDown = darkH * 100 >= clearH * kMarkReach;
    // A mark made to answer reaches the edge of the bubble's free part on
    // two sides at least (a fill all four, a half fill three, a tick or a
    // cross its corners); a dot sits inside it, at most touching one side.
    const int sidesReached = darkCount == 0 ? 0
                                            : (darkLeft <= clearLeft + 1) + (darkRight >= clearRight - 1) +
                                                  (darkTop <= clearTop + 1) + (darkBottom >= clearBottom - 1);
    // Where the bubble is mostly print, its free part is a thin band that
    // a dot can cover most of: there only a band darkened nearly whole is
    // a mark for sure.
    // Strokes from side to side (a tick, a cross) cover little of the box
    // they span; a dot covers most of it.
    const bool strokes = sidesReached >= 3 && darkCount * 100 < darkW * darkH * 30;
    const bool mostlyPrint = withBlankLevels && darkCount * 100 < cell.clearCount * 80 && !strokes;
    // A big dot: a solid blob over well under the whole free part, touching
    // its edge on two sides at most; a fill reaches all four, a half fill
    // three.
    const bool blob =
        sidesReached <= 2 && darkCount * 100 >= darkW * darkH * 55 && darkCount * 100 < cell.clearCount * 65;
    // Strokes over little of the box they span, across much of the free
    // part both ways, that are no one straight stroke (a cross's two, a
    // tick's arms): where that part is round, their ends meet its edge off
    // the middle of its sides, which sidesReached misses, and a diagonal
    // spans a circle's width times cos 45 degrees only (kStrokesReach).
    // Not where the bubble is mostly print (see thinPaper below).
    const bool spreadStrokes = !withBlankLevels && darkW * 100 >= clearW * kStrokesReach &&
                               darkH * 100 >= clearH * kStrokesReach &&
                               darkCount * 100 < darkW * darkH * 45 &&
                               !darkSpread.OneStraightStroke(0.4f * std::min(r.width, r.height));
    // A fill drawn short of the outline leaves the paper just inside it
    // clear all round as a dot does, but spans most of the bubble both ways,
    // solidly, where a dot stays under kDotReach of it. Not where the bubble
    // is mostly print: its few pixels of paper say nothing of the extent.
    const bool fillShort = !withBlankLevels && darkW * 100 >= cell.bubble.width * kFillShortReach &&
                           darkH * 100 >= cell.bubble.height * kFillShortReach &&
                           darkCount * 100 >= darkW * darkH * kFillShortSolid;
    const bool compact = darkCount > 0 && !spreadStrokes && !fillShort &&
                         ((!darkAcross && !darkDown) || sidesReached <= 1 || mostlyPrint || blob);
    // Two strokes meeting at an angle (a tick's arms) turn off one straight
    // line by half a pen's width at least; one stroke, however wide, keeps
    // in line. Only inside a closed outline: a letter printed alone cuts a
    // slash into stubs whose blurred ends, beside its print, bend off it.
    std::optional<float> turnTaken;
    auto turnOff = [&] {
        if (!turnTaken) {
            turnTaken = cell.ringCount > 0 ? DarkTurns(patch, cell.freeMask, r, lut, darkSpread, printSpread,
                                                       cell.rect.tl() - cell.bubble.tl())
                                           : 0.0f;
        }
        return *turnTaken;
    };
    auto turns = [&] { return turnOff() * 2 >= straightPen; };
    // Darkening a quarter of the bubble's free part out to its edge is
    // never nothing; a dot sits inside the bubble. Nor is what reaches
    // three of its sides: a dot touches one at most, a big blob two, while
    // in a small free part a half fill, blurred, falls short of the reach
    // across. A bubble that print covers all over (small, thick print on a
    // coarse scan) has no clear paper inside to darken: nothing here tells
    // of a mark there. Where the bubble is mostly print, its clear pixels
    // darker than a stroke's level by the print's edge alone tell nothing:
    // one of them, of the few there, is a large share.
    if (darkCount > 0 &&
        (((!compact || sidesReached >= 3) && darkCount * 100 >= cell.clearCount * 15) ||
         (sidesReached > 0 && darkCount * 100 >= cell.clearCount * 25)) &&
        (!withBlankLevels || DarkPastTemplate(cell, patch, at, lut) != 0))
        fill = std::max(fill, 0.45f);
    // Over the paper just inside a closed outline, by side of the bubble's
    // centre (left, right, top, bottom): how much reads darker than the
    // template there. False where the bubble's box leaves the patch.
    // markLevel: the level of the mark inside the bubble (see ringMarkSides),
    // 0 to count what reads darker than the template at all.
    // held: the template blurred as the page was descreened (see
    // descreenedSpread), whose spread print each place's blank takes in;
    // null for the template as it is.
    auto measureRing = [&](int dark[4], int all[4], float markLevel, const cv::Mat* held = nullptr) {
        const cv::Rect box = cell.bubble + at;
        if ((box & cv::Rect(0, 0, patch.cols, patch.rows)) != box)
            return false;
        // Counted in locals, the box's pixels and the table read through
        // locals too: through the captures each would be read again for
        // every place.
        int darkOf[4] = {}, allOf[4] = {};
        const uchar* origin = patch.ptr<uchar>(box.y) + box.x;
        const auto step = static_cast<ptrdiff_t>(patch.step[0]);
        const float* table = lut;
        const bool oneBit = bilevel;
        for (const PreparedCell::RingPlace& p : cell.ringPlaces) {
            ++allOf[p.side];
            // A 1-bit scan thickens the outline by a pixel into the
            // band: there a place is dark only with its neighbours.
            float level = table[origin[p.y * step + p.x]];
            if (oneBit && level > 0.0f)
                level = LeastDarkAround(patch, table, box.x + p.x, box.y + p.y);
            const float blank = p.blank + (held ? held->at<uchar>(p.y, p.x) / 255.0f : 0.0f);
            darkOf[p.side] +=
                level >= blank + std::max(kDarkerThanPrint, kRingMarkShare * (markLevel - blank));
        }
        std::copy(darkOf, darkOf + 4, dark);
        std::copy(allOf, allOf + 4, all);
        return true;
    };
    std::optional<bool> ringMeasured;
    int ringDark[4] = {}, ringAll[4] = {};
    auto ringSides = [&](int dark[4], int all[4]) {
        if (!ringMeasured)
            ringMeasured = measureRing(ringDark, ringAll, 0.0f);
        std::copy(ringDark, ringDark + 4, dark);
        std::copy(ringAll, ringAll + 4, all);
        return *ringMeasured;
    };
    // On a descreened page the blur spreads the print, and the tint's dots
    // beside it, over the band of a blank bubble all round: what tells a
    // side filled or a mark's reach from a stroke's is that band held to
    // the template blurred the same way. (The rules on light fills keep the
    // band as it is: held so, a light fill there reads no darker than the
    // spread print it lies over.)
    std::optional<bool> ringHeldMeasured;
    int ringHeldDark[4] = {}, ringHeldAll[4] = {};
    auto ringReachSides = [&](int dark[4], int all[4]) {
        if (!descreened)
            return ringSides(dark, all);
        if (!ringHeldMeasured)
            ringHeldMeasured = measureRing(ringHeldDark, ringHeldAll, 0.0f, &cell.descreenedSpread);
        std::copy(ringHeldDark, ringHeldDark + 4, dark);
        std::copy(ringHeldAll, ringHeldAll + 4, all);
        return *ringHeldMeasured;
    };
    // The darkness over the bubble's clear part, taken once where needed.
    std::optional<ClearDarkness> clearDarknessTaken;
    auto clearDarkness = [&]() -> const ClearDarkness& {
        if (!clearDarknessTaken)
            clearDarknessTaken = ClearPartDarkness(patch, cell.freeMask, r, lut);
        return *clearDarknessTaken;
    };
    // The same band, darkened by the mark itself: its level is the mean of
    // what reads dark enough for a stroke over the bubble's clear paper. A
    // 1-bit scan has no grey for blur to spread part of the way.
    std::optional<bool> ringMarkMeasured;
    int ringMarkDark[4] = {}, ringMarkAll[4] = {};
    auto ringMarkSides = [&](int dark[4], int all[4]) {
        if (bilevel)
            return ringSides(dark, all);
        if (!ringMarkMeasured)
            ringMarkMeasured = measureRing(ringMarkDark, ringMarkAll, clearDarkness().BandMean());
        std::copy(ringMarkDark, ringMarkDark + 4, dark);
        std::copy(ringMarkAll, ringMarkAll + 4, all);
        return *ringMarkMeasured;
    };
    // The pixels of the bubble's free part that read clearly darker than
    // the template anywhere within reach: print spread by the scan drops
    // out, a pen or pencil stroke stays.
    auto markSpread = [&]() {
        StrokeSpread ms;
        if (cell.aroundLevels.empty())
            return ms;
        const int ox = cell.rect.x - cell.around.x, oy = cell.rect.y - cell.around.y;
        const float margin = 255 * kDarkerThanPrint;
        for (int y = std::max(0, -oy); y < r.height && oy + y < cell.aroundLevels.rows; ++y) {
            const uchar* g = patch.ptr<uchar>(r.y + y) + r.x;
            const uchar* m = cell.freeMask.ptr<uchar>(y);
            const uchar* a = cell.aroundLevels.ptr<uchar>(oy + y);
            for (int x = std::max(0, -ox); x < r.width && ox + x < cell.aroundLevels.cols; ++x)
                if ((m[x] & 8) && 255 * lut[g[x]] >= a[ox + x] + margin)
                    ms.Add(x, y);
        }
        return ms;
    };
    // The mark over the bubble and round it (see MarkAround), taken when a
    // rule asks: one that spreads beyond a straight stroke of pen width
    // (a tick's arms, a cross, a half fill) and reaches across most of the
    // paper it can show on, one way at least.
    std::optional<MarkAround> shape;
    auto markShape = [&]() -> const MarkAround& {
        if (!shape)
            shape = MarkAroundBubble(cell, patch, at, lut);
        return *shape;
    };
    // A straight band of pen width running out past the outline at one end
    // at least is a stroke, however it shows inside: no rule below takes it
    // for a mark that bends.
    std::optional<StrokeBand> band;
    auto strokeBand = [&]() -> const StrokeBand& {
        if (!band)
            band = MeasureStrokeBand(cell, patch, at, lut, penPixels, bilevel,
                                     descreened ? descreenSigma : 0.0f);
        return *band;
    };
    auto strokeOut = [&] { return StrokeThrough(strokeBand(), cell, penPixels, false, true); };
    auto bent = [&] {
        const StrokeSpread& s = markShape().spread;
        return s.n >= 6 && !s.OneStraightStroke(straightPen) && !strokeOut();
    };
    // A half fill darkens the paper just inside the outline along a whole
    // side; one stroke crosses that band only where it runs out of the
    // bubble. Not where the bubble is mostly print, whose band is a few
    // pixels that a stroke covers as well. A slanting stroke through a flat
    // bubble runs along the band on one side at one end and along the
    // opposite side at the other, darkening that more than half as much: a
    // half fill leaves the opposite side mostly clear, and a tick, which
    // may reach it as well, bends. Seen within the bubble's box, as beyond
    // it lie the neighbours, whose marks may touch this bubble's print.
    auto sideFilled = [&] {
        int dark[4], all[4];
        if (cell.ringCount == 0 || withBlankLevels || !ringReachSides(dark, all))
            return false;
        auto bends = [&] {
            const StrokeSpread& s = markShape().inBox;
            return s.n >= 6 && !s.OneStraightStroke(straightPen);
        };
        for (int k = 0; k < 4; ++k)
            if (all[k] >= 4 && dark[k] * 100 >= all[k] * kSideFilled &&
                (dark[k ^ 1] * all[k] * 2 <= dark[k] * all[k ^ 1] || bends()))
                return true;
        return false;
    };
    // The same within the bubble's box, where a neighbour's stroke or the
    // print a stroke runs along cannot join it: two arms or a band wider
    // than the widest pen's stroke, most of it inside the box, that runs
    // out past the outline nowhere. A stroke drawn across the bubble goes
    // on beyond it. Only where the bubble is under three pens across as the
    // scan shows them, whose few pixels tell arms apart no other way; on a
    // grey scan (a 1-bit scan's ragged edge widens a stroke past a pen);
    // and with no closed outline, along which a stroke into its corner
    // darkens the paper beside its band. The end of a neighbour's stroke
    // reaching into the box from beyond it (see MarkWithinBox) is no part
    // of such a mark: what bends only with it is a stroke's. (Seen on a
    // thin lenticular bubble at 100 dpi, a neighbour's slash beside it.)
    auto bentInBox = [&] {
        if (bilevel || cell.ringCount > 0 ||
            std::min(cell.bubble.width, cell.bubble.height) >= kPensToTellArms * penPixels)
            return false;
        const MarkAround& m = markShape();
        if (!m.measured || m.inBox.n < 6 || m.inBox.OneStraightStroke(straightPen) ||
            (m.spread.n - m.inBox.n) * kInBoxPerSpill > m.inBox.n || strokeOut())
            return false;
        StrokeSpread within;
        int spill = 0;
        MarkWithinBox(cell, patch, at, lut, within, spill);
        return within.n >= 6 && !within.OneStraightStroke(straightPen) && spill * kInBoxPerSpill <= within.n;
    };
    auto bentAcross = [&] {
        const MarkAround& m = markShape();
        return bent() && (m.spanX * 100 >= m.paperX * kMarkReach || m.spanY * 100 >= m.paperY * kMarkReach);
    };
    // A tick or a cross darkens little of the bubble but crosses it with
    // strokes from side to side: a quarter of the bubble under such strokes
    // reads as a full mark, so these marks are marked or doubtful, never
    // blank. A dot does not span the bubble; erasure residue is too light to
    // count as a stroke.
    bool crossed = false, spans = false;
    const float pen = 0.4f * std::min(r.width, r.height);  // widest band read as one stroke
    if (cell.strokeCount > 0 && strokeCount > 0) {
        const float strokes = static_cast<float>(strokeCount) / cell.strokeCount - cell.blankStrokes;
        const int spanX = right - left + 1, spanY = bottom - top + 1;
        const bool across = spanX * 100 >= r.width * 55, down = spanY * 100 >= r.height * 55;
        // Strokes cover little of the box they span; a dot covers most of it.
        const bool thin = strokeCount * 100 <= spanX * spanY * 55;
        crossed = across && down && thin;
        // On a 1-bit scan, by its solid strokes alone (see SolidStrokeSpan).
        if (crossed && bilevel && !descreened) {
            int solidX = 0, solidY = 0;
            crossed = SolidStrokeSpan(patch, cell.freeMask, r, lut, solidX, solidY) &&
                      solidX * 100 >= r.width * 55 && solidY * 100 >= r.height * 55;
            // Strokes of lone dots sparse all round (faint grey dithered)
            // are a tint, not strokes: a pencil stroke, however light,
            // dithers denser than the paper's level (see kStrokeDarkness).
            crossed = crossed &&
                      StrokeDotDensity(patch, cell.freeMask, r, lut, std::max(1, cvRound(stubPixels / 2))) >=
                          kStrokeDarkness / 2;
        }
        spans = across || down;
        // One straight thin stroke, over little of the bubble, spans it too,
        // both ways or one: a slash or a stray line through it is at most
        // doubtful. A fill covers most of the bubble, however narrow. Where
        // the part away from the print is a thin band (a flat ellipse), the
        // arms of a tick line up in it too: there the stroke must be
        // straight over the bubble's whole free part as well. Not on a
        // bubble a few pixels across, where the print's blurred edge is
        // much of that free part. Nor, one way only, where the mark seen
        // round the print as well bends (a half fill of a flat bubble is a
        // band too). On a descreened page the dithered edge of a stroke,
        // blurred, reaches past it here and there: a pixel wider.
        const bool thinBand =
            cell.strokeCount * 100 < r.area() * 30 && std::min(r.width, r.height) >= kMinPixelsToTellArms;
        const bool straight = (across || down) && strokeCount * 100 <= cell.strokeCount * 60 &&
                              spread.OneStraightStroke(descreened ? pen + 1 : pen) &&
                              (!thinBand || darkSpread.OneStraightStroke(pen)) && !sideFilled() &&
                              ((across && down) || !bent()) && !turns() && !bentInBox();
        if (straight) {
            crossed = false;
            if (across && down)
                fill = 0.45f;
            else
                fill = std::min(std::max(fill, strokes >= 0.12f ? 0.45f : 0.0f), 0.45f);
        } else if (crossed) {
            fill = std::max(fill, std::clamp((strokes - 0.03f) / 0.12f, 0.0f, 1.0f));
        } else if (across || down) {  // a half fill covers much of the bubble and spans it one way
            fill = std::max(
                {fill, std::clamp((strokes - 0.15f) / 0.25f, 0.0f, 1.0f), strokes >= 0.12f ? 0.45f : 0.0f});
            // Where the paper away from the print is no more than a pen's
            // width squared (thick print on a coarse scan), a slash along a
            // flat bubble, its ends under the outline, touches the paper
            // just inside it on both long sides, one end each, as a half
            // fill does one: what there lies along one straight band is at
            // most doubtful.
            if (fill > 0.45f && cell.strokeCount <= penPixels * penPixels &&
                darkSpread.OneStraightStroke(pen) && sideFilled())
                fill = 0.45f;
        }
    }
    // Where too little of the bubble lies away from its print to tell
    // strokes there, or print cuts a stroke there into short stubs that
    // read as strokes both ways, one straight thin stroke over its free
    // part, across it or down it, is still at most doubtful. On a small
    // bubble or a coarse scan a pen's stroke, spread by the scan, is wider
    // than the bubble's share allows for. Not a mark that, seen within the
    // bubble's box, spreads wider than a stroke and runs out nowhere
    // (bentInBox): at 100 dpi a tick's arms or a half fill of a flat bubble
    // line up in the little paper as a stroke does.
    if ((darkAcross || darkDown) && darkCount * 100 <= cell.clearCount * 60 &&
        darkSpread.OneStraightStroke(std::max(pen, straightPen - kInsideSpreadLess)) && !sideFilled() &&
        !turns() && !bentInBox())
        fill = std::min(fill, 0.45f);
    // Where the bubble is mostly print, what paper is left in it is a thin
    // band that one stray stroke crosses as a tick or a cross does: there
    // only a band darkened nearly whole is a mark for sure. So too where
    // little paper lies away from the print and what darkens it spans the
    // bubble neither way: a stroke over much of that little paper.
    // Not a letter printed alone: there a ring drawn round the letter is
    // the answer, and it darkens no more of the paper than a stroke. Nor a
    // mark that, seen round the print too, bends across the bubble.
    const bool thinPaper =
        cell.ringCount > 0 && (withBlankLevels || cell.strokeCount == 0 ||
                               (cell.strokeCount * 100 < r.area() * 20 && !crossed && !spans));
    // A round bubble with no paper away from its print, but paper enough
    // inside its outline to tell the strokes there (not mostly print, nor
    // a flat band that cuts a slash to a stub): a tick's arms and a cross's
    // two strokes show there apart from one straight stroke.
    auto plainlyStrokes = [&] {
        if (cell.strokeCount > 0 || withBlankLevels ||
            std::min(clearW, clearH) * 4 < std::max(clearW, clearH) * 3)
            return false;
        const StrokeSpread ms = markSpread();
        return ms.n >= 6 && !ms.OneStraightStroke(pen);
    };
    // Where a closed outline holds that paper: a tick's arms and the bend
    // between them, a cross's four ends and a half fill's edge each reach
    // the paper just inside the outline, on three sides of it at least,
    // and what reads darker than the template over the bubble and around
    // it is no one straight band. A dot stays clear of that paper; a stray
    // stroke is one straight band (one that runs on past the outline is
    // held below as well). Not on a bubble under three pen strokes across
    // as the scan shows them: there one stroke reaches three sides too and
    // spreads as wide as a tick. On a 1-bit scan of a bubble that is mostly
    // print the print's thickening weighs the whole reading down, so that
    // such a mark reads in doubt at most: there it is asked of doubt too,
    // where the paper inside is wider than a pen's stroke both ways (a stray
    // dot, no wider, covers a narrower inside out to three sides). Not where
    // the page was descreened: the blur spreads the outline over that
    // paper, which then reads darker than the template all round.
    const bool printWeighsDown =
        bilevel && !descreened && withBlankLevels && std::min(clearW, clearH) > penPixels;
    auto reachedLikeMark = [&] {
        int dark[4], all[4];
        if ((printWeighsDown ? fill < 0.45f : fill <= 0.45f) ||
            std::min(cell.bubble.width, cell.bubble.height) < kPensToTellArms * penPixels ||
            !(bilevel ? ringReachSides(dark, all) : ringMarkSides(dark, all)))
            return false;
        int firmly = 0;
        for (int k = 0; k < 4; ++k)
            firmly += all[k] > 0 && dark[k] * 100 >= all[k] * kRingFirmlyReached;
        return firmly >= 3 && markShape().measured && !markShape().spread.OneStraightStroke(straightPen) &&
               !strokeOut();
    };
    const bool likeMark = thinPaper && reachedLikeMark();
    // Where the bubble is mostly print and under three pens across at the
    // scan's resolution: what reads darker than the template away from the
    // print lies inside the bubble's box, all but a little, runs out past
    // the outline nowhere, and reaches along as far as the bubble is wide:
    // a tick's arms or a half fill drawn within the bubble. A dot is short,
    // a stray stroke goes on past the outline.
    auto heldAcross = [&] {
        if (bilevel || !withBlankLevels ||
            std::min(cell.bubble.width, cell.bubble.height) >= kPensToTellArms * penPixels)
            return false;
        const MarkAround& m = markShape();
        if (!m.measured || m.inBox.n < 6 || (m.spread.n - m.inBox.n) * kInBoxPerSpill > m.inBox.n)
            return false;
        double along = 0, across = 0;
        m.inBox.Axes(along, across);
        return along * std::sqrt(12.0) >= std::min(cell.bubble.width, cell.bubble.height) && !strokeOut();
    };
    // Where the bubble is mostly print, grey print lighter than a full mark
    // still shows a pen or pencil stroke over it; where its paper lies all
    // next to the print (thinPaper: a flat bubble at a coarse resolution),
    // that paper is too thin to show a mark's shape, and a tick's long arm
    // may run out past the outline into the box's corner. Either way, what
    // reads darker than the template there and round the bubble, seen
    // whole, is a tick's two arms where it bends off the line between its
    // ends by a straight stroke's width at least, at an angle (not doubled
    // back), each arm a stroke's width long at least and shown along most
    // of its length where a mark can show, next to nothing off the arms,
    // and the ends as far apart as most of the bubble. One straight stroke
    // keeps within its band of that line however its ends run out; a dot
    // spans no bubble; a blob or scattered noise leaves places off the arms.
    // (Not on a 1-bit scan, whose ragged threshold bends a stroke.)
    // The mark's bend (see MarkBendAround), taken once where asked: the
    // arms, the held-bent and the fine-pen rules all look at it.
    std::optional<MarkBend> bendTaken;
    auto markBend = [&]() -> const MarkBend& {
        if (!bendTaken)
            bendTaken = MarkBendAround(cell, patch, at, lut, straightPen);
        return *bendTaken;
    };
    auto armsMeet = [&] {
        if (bilevel)
            return false;
        const MarkBend& m = markBend();
        return m.n >= 6 && m.off >= straightPen && std::min(m.armA, m.armB) >= straightPen &&
               m.cosAngle >= kArmsLeastCos && std::min(m.coverA, m.coverB) * 100 >= kArmShown &&
               m.offArms * 100 <= kOffArms &&
               m.ends * 100 >= std::min(cell.bubble.width, cell.bubble.height) * kMarkReach;
    };
    // (Asked only of a fill above doubt: below it the rule changes nothing,
    // and the mark round the bubble costs a pass over it.)
    bool arms = false;
    if (fill > 0.45f && thinPaper && darkCount * 100 < cell.clearCount * 80 && !plainlyStrokes() &&
        !bentAcross() && !likeMark && !heldAcross()) {
        arms = armsMeet();
        if (!arms)
            fill = std::min(fill, 0.45f);
    }
    // A small bubble that is mostly print, on a coarse or blurred scan,
    // leaves next to no paper inside for a mark to show its shape in: there
    // the whole inside reading a quarter of the way from blank to a full
    // mark is never nothing (erasure leaves less). Held to the end: no rule
    // that takes a mark for a dot by its shape can see one there.
    const bool shapeHidden = withBlankLevels && cell.clearCount * 20 < r.area() && whole >= 0.25f;
    if (shapeHidden)
        fill = std::max(fill, 0.45f);
    // Where nothing closes the bubble (a letter alone) and it is mostly
    // print, grey print still shows a tick over it: two arms meeting at a
    // bend off the line between their ends (armsMeet) are no dot, and a tick
    // as above. One straight stroke keeps in line, and one that runs on past
    // the outline is held (strokeOut) however its ends show. (Brackets and
    // open bubbles with paper to see a stroke in are left to the rules on
    // their paper.)
    if (cell.ringCount == 0 && withBlankLevels && fill >= 0.4f && fill < 1.0f)
        arms = armsMeet() && !strokeOut();
    // On a 1-bit scan of a bubble that is mostly print, nearly all of the
    // paper it leaves black out to every side, more paper than a stroke
    // crossing it covers whole (half a pen's width squared), by what only
    // spills past the outline (see BandOnlySpills): a fill, whatever band
    // it lines up in. A stroke that darkens all that paper runs on past.
    auto filledInside = [&] {
        return bilevel && withBlankLevels && cell.clearCount > penPixels * penPixels / 2 &&
               darkCount * 100 >= cell.clearCount * kEnclosedFilled && sidesReached == 4 &&
               BandOnlySpills(strokeBand(), penPixels);
    };
    // A band through the bubble that darkens all that shows inside and
    // reaches past the outline at both ends by less than half a pen: a fill
    // spilling over. A stroke narrower than that inside leaves some of it
    // clear beside its band; one as wide runs on past the outline, out of
    // view. So on a grey scan of a bubble that is mostly print, and on a
    // 1-bit page, which blackens all the paper a small bubble shows, where
    // clean paper lies farther out along the band at both ends: a stroke
    // that runs on to the edge of what is looked at shows none there.
    auto spillsFilled = [&] {
        const StrokeBand& b = strokeBand();
        if (b.clear != 0 || b.shown == 0 || b.before == 0 || b.after == 0 ||
            std::max(b.runsOnBefore, b.runsOnAfter) * 2 >= penPixels)
            return false;
        return bilevel ? b.clearPastBefore > 0 && b.clearPastAfter > 0 : withBlankLevels;
    };
    // One stroke through the bubble, however much of it that darkens.
    const bool strokeThrough = fill > 0.45f && StrokeThrough(strokeBand(), cell, penPixels, fill >= 1.0f) &&
                               !filledInside() && !spillsFilled();
    if (strokeThrough)
        fill = 0.45f;
    // Where a mark covers most of the paper away from the print, its shape
    // there cannot tell a stroke from a fill (see straight above): one
    // straight band of pen width running out past the outline, leaving the
    // rest of what shows inside clear, half as much at least, is a stroke
    // all the same. A fill darkens all that shows. Not in a flat bubble,
    // whose fill or half fill is a band along it too.
    const bool round = std::min(cell.bubble.width, cell.bubble.height) * 4 >=
                       std::max(cell.bubble.width, cell.bubble.height) * 3;
    if (round && fill > 0.45f && cell.strokeCount > 0 && strokeCount * 100 > cell.strokeCount * 60 &&
        strokeOut() && StrokeThrough(strokeBand(), cell, penPixels, false, true, true) && !spillsFilled())
        fill = 0.45f;
    // Grey print the mark darkens (see GreyPrintDarkened), counted once:
    // the dot rule and the band rule below both ask.
    std::optional<int> greyPrintTaken;
    auto greyPrintDarkened = [&] {
        if (!greyPrintTaken)
            greyPrintTaken = GreyPrintDarkened(cell, patch, at, lut, 0.0f);
        return *greyPrintTaken;
    };
    // Where the bubble is mostly print, the few pixels of its free part
    // cannot show a mark's extent: a mark that bends, reaches across the
    // paper round the print and over half the bubble, is no dot there.
    auto noDot = [&] {
        if (!withBlankLevels || !bentAcross())
            return false;
        const MarkAround& m = markShape();
        double along = 0, across = 0;
        m.spread.Axes(along, across);
        return (m.spanX * 100 >= cell.bubble.width * kDotReach ||
                m.spanY * 100 >= cell.bubble.height * kDotReach) &&
               across >= kBentSpread * along;
    };
    // Nor is one held across a small bubble inside its box (heldAcross),
    // nor on a grey scan one over grey print that it darkens as a mark over
    // it reads (see GreyPrintDarkened), over twice what a dot covers at
    // most: a half fill over a light outline and letter, which leaves
    // little of the paper inside to show its shape.
    auto overGreyPrintWidely = [&] {
        return !bilevel && greyPrintDarkened() * 100 >= cell.bubble.area() * 2 * kDotArea;
    };
    const bool dot =
        compact && !crossed && !(fill >= 0.4f && (arms || noDot() || heldAcross() || overGreyPrintWidely()));
    // Last, so that no rule above lifts a compact dot to a mark.
    if (dot)
        fill = std::min(fill, 0.45f);
    // Strokes spread both ways (spreadStrokes) are kept from the dot rule
    // as a cross's or a tick's ends meet the free part's edge off the
    // middle of its sides; but they reach the band just inside the outline
    // on two sides at least, held to the template blurred as the page was
    // descreened. A stray stroke's piece that print cuts short is no one
    // straight stroke either, yet reaches one side of both at most.
    auto heldBandReached = [&] {
        int dark[4], all[4];
        if (!ringReachSides(dark, all))
            return true;
        int firmly = 0;
        for (int k = 0; k < 4; ++k)
            firmly += all[k] > 0 && dark[k] * 100 >= all[k] * kRingFirmlyReached;
        return firmly >= 2;
    };
    if (descreened && spreadStrokes && sidesReached <= 1 && cell.ringCount > 0 && !heldBandReached())
        fill = std::min(fill, 0.45f);
    // A mark that reaches the paper just inside a closed outline as a tick,
    // a cross or a half fill does (likeMark) is an answer for sure once it
    // darkens a quarter of the bubble's clear paper, as strokes from side to
    // side are above; never a stroke through the bubble. Where print weighs
    // a 1-bit reading down (printWeighsDown), the little paper left makes
    // any mark over less than most of it compact, a half fill too: there
    // the band reached on three sides tells it from a dot, which reaches
    // one at most.
    if (likeMark && (!compact || printWeighsDown) && !strokeThrough && cell.clearCount > 0)
        fill = std::max(fill, std::min(darkCount * 4.0f / cell.clearCount, 1.0f));
    // On a coarse scan a bubble is two or three pens high, too little for a
    // tick's arms to turn off one line by half a pen's width (turns) or to
    // spread wider than one stroke: but a stray stroke runs on past the
    // outline, while a tick drawn within it darkens a good share of the
    // paper inside out to three sides of it at least, nothing beyond the
    // bubble's box (a pixel or two of blur aside), and still bends by a
    // fraction of a pen. Such a mark, read in doubt, is an answer. Not a
    // dot, whose edge follows the ring of paper round a letter, bent as
    // well; nor on a 1-bit scan, whose ragged threshold bends a stroke.
    auto heldBent = [&] {
        if (bilevel || cell.ringCount == 0 || sidesReached < 3 ||
            darkCount * 100 < cell.clearCount * kHeldShare || turnOff() * kPensPerHeldTurn < straightPen)
            return false;
        const MarkAround& m = markShape();
        if (!m.measured || m.spread.n - m.inBox.n > kHeldSpill || strokeOut())
            return false;
        // A bend within a pen of the line between the ends, with an arm
        // shorter than a pen, is a straight stroke's wobble or its blurred
        // end, not two arms meeting: a slash inside the outline (measured
        // on blurred 100 dpi pages with stray strokes).
        const MarkBend& b = markBend();
        return !(b.n >= 6 && b.off < straightPen && std::min(b.armA, b.armB) < straightPen);
    };
    if (fill >= 0.4f && fill < 1.0f && !dot && !strokeThrough && heldBent())
        fill = std::max(fill, std::min(darkCount * 4.0f / cell.clearCount, 1.0f));
    // A tick's arms seen over the print (armsMeet) likewise.
    if (arms && !strokeThrough && cell.clearCount > 0)
        fill = std::max(fill, std::min(darkCount * 4.0f / cell.clearCount, 1.0f));
    // Where no closed outline holds the paper (brackets, a thin circle a
    // coarse scan loses) or the rules above see no arms, a tick or a cross
    // whose strokes are off one line (see StrokesOffOneLine), reach three
    // sides of the clear paper (or across a round part of it both ways, see
    // spreadStrokes) and darken a good share of it, span the bubble one way
    // at least as seen over its print too, and do not run on past the
    // outline, is an answer: a stray stroke is one straight line or runs on
    // through the bubble, a dot reaches no three sides and spans no bubble,
    // however much its edge bends round a letter. Not where the bubble is
    // mostly print, whose thin band of paper cuts any mark into pieces that
    // bend. On a 1-bit scan, whose ragged edge the band taken for one stroke
    // allows for, a tick's short arm can lie within that band along its long
    // arm (at 100 dpi most of it does), and the long arm runs on past the
    // outline at its far end as a hand's tick does: what runs out at one end
    // only, with no end hidden under print and the paper off that band not
    // left clear (StrokeThrough itself, not one end alone), is that tick's
    // long arm, and no stroke through the bubble. On a 1-bit page not
    // descreened, an erasure's lone dots sparse over the bubble are off one
    // line too: a stroke's own dots lie close together (StrokeDotDensity).
    auto bentStrokes = [&] {
        if (withBlankLevels || (sidesReached < 3 && !spreadStrokes) ||
            darkCount * 100 < cell.clearCount * kBentStrokesShare)
            return false;
        const float turn = DarkTurns(patch, cell.freeMask, r, lut, darkSpread, printSpread,
                                     cell.rect.tl() - cell.bubble.tl());
        if (!StrokesOffOneLine(darkSpread, darkW * darkH, turn, straightPen))
            return false;
        if (bilevel && !descreened &&
            StrokeDotDensity(patch, cell.freeMask, r, lut, std::max(1, cvRound(stubPixels / 2))) <
                kStrokeDarkness / 2)
            return false;
        const MarkAround& m = markShape();
        return m.measured &&
               (m.spanX * 100 >= m.paperX * kMarkReach || m.spanY * 100 >= m.paperY * kMarkReach) &&
               (!strokeOut() || (bilevel && !StrokeThrough(strokeBand(), cell, penPixels, false)));
    };
    const bool bentLifted = fill >= 0.4f && fill < 1.0f && !dot && !strokeThrough && bentStrokes();
    if (bentLifted)
        fill = std::max(fill, std::min(darkCount * 4.0f / cell.clearCount, 1.0f));
    // A bubble that is mostly print leaves too little paper for the rules
    // above to see a dot's shape: what reads darker than its print shows it.
    // On a 1-bit scan the print's thickening darkens the paper all round
    // it, as a mark there would, and a scan a pixel off darkens the paper
    // just inside the outline along one side: a mark that leaves some of the
    // paper inside clear (a dot does; a fill darkens it all) and most of
    // that band along two sides at least (a half fill does) shows there only
    // where the thickening cannot explain it.
    auto bandSidesDarkened = [&] {
        int dark[4], all[4], sides = 0;
        if (cell.ringCount > 0 && ringSides(dark, all))
            for (int k = 0; k < 4; ++k)
                sides += all[k] > 0 && dark[k] * 2 > all[k];
        return sides;
    };
    // Pencil laid evenly over all the paper inside the outline (see
    // EvenlyFilledInside), taken once where asked.
    std::optional<bool> evenTaken;
    auto evenlyFilled = [&] {
        if (!evenTaken)
            evenTaken = !bilevel && withBlankLevels && EvenlyFilledInside(cell, patch, at, lut);
        return *evenTaken;
    };
    if (fill > 0.45f && withBlankLevels && !crossed &&
        DarkenedOnlyInMiddle(cell, patch, at, lut,
                             bilevel && darkCount < cell.clearCount && bandSidesDarkened() <= 1))
        fill = 0.45f;
    // One straight stroke across the middle of the bubble, as wide as the
    // narrowest pen's at least, reaching along it farther than a dot does
    // (kDashReach of the bubble), solid along its length (kDashCovered) and
    // stopping at the outline at one end at least (on past it by less than
    // half the widest pen's band), is a dash some forms ask for, or the long
    // arm of a tick bigger than the bubble whose short arm the scan lost,
    // which runs out past the outline at the other end only: no dot, no
    // stray stroke, which runs on past the outline at both ends, nor specks
    // that happen to lie in a line. Held in doubt, never blank. Only what
    // reads clearly darker than the template's own print within reach
    // counts (see MarkAlongLine): the print's edge that a scan a pixel off,
    // a blur or a 1-bit threshold spreads into the paper inside is the
    // template's, however straight a sliver it leaves along a letter or the
    // outline. A stroke reads as dark as one (kStrokeDarkness) over a few
    // pixels at least. Measured on grey and 1-bit scans at 100 to 300 dpi.
    auto dashAlong = [&](const MarkLine& line) {
        const StrokeSpread& ms = line.spread;
        if (!ms.OneStraightStroke(2.0f * straightPen))
            return false;
        double along = 0, across = 0;
        ms.Axes(along, across);
        const int narrow = std::min(cell.bubble.width, cell.bubble.height);
        const double offX = ms.sx / ms.n - (cell.bubble.x - cell.rect.x + (cell.bubble.width - 1) / 2.0);
        const double offY = ms.sy / ms.n - (cell.bubble.y - cell.rect.y + (cell.bubble.height - 1) / 2.0);
        const double width = across * std::sqrt(12.0);
        // The narrowest pen's own width: on a coarse scan, where it spans
        // under the two pixels a blurred stroke reads as (stubPixels), only
        // its core reads clearly darker, as little as one pixel.
        const float ownPen = narrowestPen > 0 ? std::min(narrowestPen, stubPixels) : stubPixels;
        // On a 1-bit scan a pen's stroke comes out solid black, most of the
        // narrowest pen's width thick along its length (kDashThick percent),
        // where the threshold's ragged fringe along print leaves single
        // pixels.
        const bool solid = !bilevel || ms.n * 100 >= line.extent * ownPen * kDashThick;
        if (line.extent * 100 < narrow * kDashReach || width < 0.75f * ownPen ||
            line.covered * 100 < kDashCovered || !solid || std::hypot(offX, offY) * 4 > narrow)
            return false;
        const StrokeBand& b = strokeBand();
        return std::min(b.runsOnBefore, b.runsOnAfter) * 2 < penPixels;
    };
    // How many places over the bubble and its margin read clearly darker
    // than the template within reach (all of them, and each against its own
    // level), taken once where asked; {-1, -1} where the margin leaves the
    // patch. A descreened page is held to the template blurred the same
    // way, where a closed outline holds the mark inside: round a letter
    // alone a mark shows beside the print, where the blur spreads it. (The
    // exact levels are read only round a letter alone: elsewhere the
    // reach's, counted once.)
    std::optional<std::pair<int, int>> darkerTaken;
    auto darkerThanTemplate = [&] {
        if (!darkerTaken) {
            darkerTaken = std::pair(-1, -1);
            const cv::Rect around = cell.around + at;
            if (!cell.aroundLevels.empty() && (around & cv::Rect(0, 0, patch.cols, patch.rows)) == around) {
                const bool blurred = descreened && cell.ringCount > 0 && !cell.aroundDescreened.empty();
                int over = 0, overExact = 0;
                CountDarkerArea(patch, around, blurred ? cell.aroundDescreened : cell.aroundLevels,
                                blurred               ? cell.aroundDescreened
                                : cell.ringCount == 0 ? cell.aroundExact
                                                      : cell.aroundLevels,
                                lut, 255 * kDarkerThanPrint, &over, &overExact);
                darkerTaken = std::pair(over, overExact);
            }
        }
        return *darkerTaken;
    };
    std::optional<bool> dashTaken;
    auto dashInside = [&] {
        if (!dashTaken) {
            dashTaken = false;
            // A pencil dash that a soft scan at a coarse resolution blurs
            // may read lighter than a stroke all along, yet clearly darker
            // than the template over its length, as MarkAlongLine takes it.
            if (darkCount < 3 && darkerThanTemplate().first < 3)
                return false;
            // A descreened page is held to the template blurred the same way,
            // which spreads a tint's grey and the print's edge alike.
            const cv::Mat& levels =
                descreened && !cell.aroundDescreened.empty() ? cell.aroundDescreened : cell.aroundLevels;
            // On a 1-bit page, over the paper alone and then on over a letter
            // the threshold dropped (see MarkAlongLine): the short arm of a
            // big tick may lie over the letter too, bending the line.
            for (int pass = 0; pass < (bilevel ? 2 : 1) && !*dashTaken; ++pass)
                dashTaken = dashAlong(MarkAlongLine(cell, patch, r, lut, levels, bilevel, pass == 1));
        }
        return *dashTaken;
    };
    // A fill reaches the outline, a half fill or a tick on two sides at
    // least; a dot that covers the middle of a bubble with a closed outline,
    // however much of the measured inside, leaves the paper just inside the
    // outline clear all round (but for one side, on a scan a pixel off or
    // a dot off the middle, and for the few pixels its blurred edge or the
    // scan's noise darkens). A compact dot that leaves it so is no answer
    // at all: it reads blank unless it darkens much of the bubble (see
    // darkening) or spans it as a patch drawn to answer does (bigDot).
    // Where the bubble is mostly print, a blurred scan spreads its edge over
    // that paper on every side: there what the mark itself darkens (see
    // ringMarkSides) must reach two sides as well. Elsewhere the paper away
    // from the print shows a dot's shape. Strokes that span the bubble both
    // ways over little of the box they span (crossed: a tick, a cross) are
    // no dot, however short of the outline the hand stops them: on a 1-bit
    // scan, which takes the pixel of that paper next to the print as the
    // print's (and may drop a light outline whole), their ends need not
    // show there; nor those of strokes read as bent above (bentStrokes),
    // whose arms, a pen or two wide at a coarse resolution, the band's
    // dark-with-its-neighbours test drops. Not where the page was
    // descreened, whose blur reads that paper otherwise.
    const bool strokesSpan = (crossed || bentLifted) && bilevel && !descreened;
    int dark[4], all[4];
    auto sidesReachedOf = [&](const int d[4], const int a[4]) {
        int reached = 0;
        for (int k = 0; k < 4; ++k)
            reached += a[k] > 0 && d[k] * 100 >= a[k] * kRingReached;
        return reached;
    };
    // A dot the pen leaves by chance is a point, well under half the bubble
    // across. Pencil or ink laid as a patch about the middle (a small fill
    // stopping short of the outline all round) spans more of it, solidly: as
    // dark as a stroke over kBlobReach of the bubble's narrow side one way
    // at least and over kBlobSolid of the paper in the box it spans (a
    // letter's print hides the rest), centred within a quarter of that side.
    // Someone's answer or not, it is never blank for sure. Only inside a
    // closed outline round paper, whose clear part shows the patch's extent;
    // specks and the scan's noise darken too little that far, erasure
    // residue too few scattered pixels, and the bubble's own print lies
    // outside the clear part. Not on a 1-bit scan: its threshold
    // thickens a letter into the clear paper round it, about the middle too,
    // and takes such a patch black and solid, which the rules above read.
    auto bigDot = [&] {
        if (bilevel || !dot || cell.ringCount == 0 || withBlankLevels)
            return false;
        const int narrow = std::min(cell.bubble.width, cell.bubble.height);
        const double offX =
            darkSpread.sx / darkSpread.n - (cell.bubble.x - cell.rect.x + (cell.bubble.width - 1) / 2.0);
        const double offY =
            darkSpread.sy / darkSpread.n - (cell.bubble.y - cell.rect.y + (cell.bubble.height - 1) / 2.0);
        if (std::max(darkW, darkH) * 100 < narrow * kBlobReach || std::hypot(offX, offY) * 4 > narrow)
            return false;
        int paper = 0;
        for (int y = darkTop; y <= darkBottom; ++y) {
            const uchar* m = cell.freeMask.ptr<uchar>(y);
            for (int x = darkLeft; x <= darkRight; ++x)
                paper += (m[x] & 8) != 0;
        }
        return darkCount * 100 >= paper * kBlobSolid;
    };
    if (fill < 0.45f && bigDot())
        fill = 0.45f;
    if (fill >= 0.4f && cell.ringCount > 0 && ringSides(dark, all)) {
        int firmly = 0;
        for (int k = 0; k < 4; ++k)
            firmly += all[k] > 0 && dark[k] * 100 >= all[k] * kRingFirmlyReached;
        int markDark[4], markAll[4];
        // On a grey scan, grey print darkened as a mark over it reads, over
        // more of the bubble than a dot covers, is a mark lying over that
        // print (a half fill over a light outline and letter) whose edge
        // crosses the band on one side only: not blank, though still no
        // more than doubtful. A 1-bit scan turns grey print black whatever
        // lies over it.
        auto overGreyPrint = [&] {
            return !bilevel && greyPrintDarkened() * 100 >= cell.bubble.area() * kDotArea;
        };
        if (firmly <= 1 && dot)
            fill = std::min(fill, overGreyPrint() || dashInside() || bigDot() ? 0.45f : 0.3f);
        else if ((sidesReachedOf(dark, all) <= 1 && !fillShort && !strokesSpan) ||
                 (fill > 0.45f && withBlankLevels && ringMarkSides(markDark, markAll) &&
                  sidesReachedOf(markDark, markAll) <= 1))
            fill = std::min(fill, 0.45f);
    }
    // The paper next to a closed outline lies outside the free part (the
    // scan spreads the outline's edge over it), and a half fill along that
    // side darkens little of the free part: a band across all of it, out
    // to three of its edges, that reads clearly darker than the rest of
    // the free part. Such a band that goes on to darken most of the paper
    // just inside the outline on a side it reaches, and leaves that paper
    // clear on the opposite side, is at least doubtful. A dot reaches no
    // three edges, a stroke from side to side darkens that paper on both,
    // erasure residue greys the whole free part about as much as its
    // darkest pixels, and a scan a pixel off darkens that paper but leaves
    // the free part clear.
    if (fill < 0.45f && !compact && sidesReached >= 3 && (darkAcross || darkDown) && cell.ringCount > 0 &&
        ringSides(dark, all) && BandStandsOut(clearDarkness())) {
        const bool reaches[4] = {darkLeft <= clearLeft + 1, darkRight >= clearRight - 1,
                                 darkTop <= clearTop + 1, darkBottom >= clearBottom - 1};
        for (int k = 0; k < 4; ++k)
            if (reaches[k] && all[k] >= 4 && dark[k] * 2 > all[k] &&
                dark[k ^ 1] * 100 < all[k ^ 1] * kRingReached)
                fill = 0.45f;
    }
    // A mark over the bubble's clear paper out to one side of it that goes
    // on past the outline along that side, and not along the opposite one,
    // is a fill drawn over the outline (see SpillsPastSide), however little
    // of it shows inside: at least in doubt. Print that the scan smears or
    // stretches thickens the outline on both sides alike; a scan a pixel off
    // moves it past the outline on one side and into the paper on the
    // other. Not on a 1-bit scan, which thickens the print into the paper
    // beyond it.
    if (fill < 0.45f && !bilevel && darkCount > 0 && cell.ringCount > 0) {
        const bool reaches[4] = {darkLeft <= clearLeft + 1, darkRight >= clearRight - 1,
                                 darkTop <= clearTop + 1, darkBottom >= clearBottom - 1};
        const cv::Rect clear(clearLeft, clearTop, clearW, clearH);
        for (int k = 0; k < 4 && fill < 0.45f; ++k)
            if (reaches[k] && DarkAlongSide(patch, cell.freeMask, r, lut, clear, k) >= 0.5f &&
                SpillsPastSide(cell, patch, at, lut, k, penPixels) &&
                !SpillsPastSide(cell, patch, at, lut, k ^ 1, penPixels))
                fill = 0.45f;
    }
    // On a 1-bit scan a bubble that is mostly print (a thick outline round
    // a letter, a bold letter alone) shows a mark under its print only on
    // the little paper the print encloses: a mark darkening a good part of
    // that paper is never nothing.
    if (bilevel && fill < 0.45f && cell.enclosedCount > 0 && !cell.enclosedThin &&
        EnclosedDarkened(cell, patch, at, lut, descreened) * 100 >= kEnclosedDarkened)
        fill = 0.45f;
    // On a 1-bit scan of a bubble that is mostly print, a pencil fill shows
    // only on the little paper the print leaves, dithered or cut by the
    // threshold, while print and the scan's thickening of it weigh the whole
    // bubble's reading down to doubt: its level over that paper is the
    // fill's. A fill darkens nearly all of that paper, out to every side of
    // it; a dot or a stroke leaves some clear, and light pencil or erasure
    // residue, dithered, leaves clear pixels next to most dark ones. Not a
    // stroke that runs out of the bubble: over so little paper it may darken
    // all of it, and stays at most doubtful. Where no closed outline holds
    // the paper (a letter alone, an outline the scan leaves open), a stroke's
    // ends beyond it need not show: there the paper must be more than a
    // stroke crossing it covers whole, half a pen's width squared.
    if (bilevel && fill < 1.0f && withBlankLevels) {
        const float strokeCovers = cell.ringCount > 0 ? 0.0f : penPixels * penPixels / 2;
        const bool enclosedShown = cell.enclosedCount > strokeCovers && !cell.enclosedThin;
        // Where no band of paper inside a closed outline shows how far a mark
        // reaches (a letter alone; a small circle its letter fills but for a
        // gap), a dot may cover the paper the print encloses whole: a fill
        // goes on over the paper round the print, more of it than a stroke
        // crossing it covers, where a dot there leaves that paper white; one
        // kept inside the outline cannot be told from a dot. (A descreened
        // page spreads its tint there, which the template shows as no clear
        // paper.)
        const bool enclosedFilled =
            enclosedShown && EnclosedDarkened(cell, patch, at, lut, descreened) * 100 >= kEnclosedFilled &&
            (cell.ringCount > 0 || descreened || PaperRoundPrintDark(cell, patch, at, lut) >= strokeCovers);
        // The enclosed paper reaches the print's inner edge, out beyond the
        // clear part: a fill darkens it all but for a dither's specks, a blot
        // over the middle can darken the clear part whole and leave a band of
        // it clear along the print.
        const bool clearFilled =
            cell.clearCount > strokeCovers && darkCount * 100 >= cell.clearCount * kEnclosedFilled &&
            sidesReached == 4 &&
            (!enclosedShown || enclosedFilled || EnclosedClearScattered(cell, patch, at, lut, descreened));
        if ((enclosedFilled || clearFilled) && !strokeThrough && (!strokeOut() || filledInside()))
            fill = std::max(fill, PaperMarkLevel(cell, patch, at, lut, descreened, enclosedFilled));
    }
    // On a 1-bit scan of a bubble that is mostly print inside a closed
    // outline, a light fill, dithered (and blurred where the page was
    // descreened), reads too light over the paper the outline encloses for
    // the rule above, but darkens half of that paper and more, on every side
    // of the letter: a fill, as one drawn short of the outline is. A stray
    // dot or a blot over the letter leaves a side mostly clear; a stroke
    // through the bubble runs out past the outline. Half that paper darkened
    // reads as a full mark.
    if (bilevel && fill >= 0.4f && fill < 1.0f && withBlankLevels && cell.ringCount > 0 &&
        cell.enclosedCount > 0 && !cell.enclosedThin && !strokeThrough && !strokeOut()) {
        const float share = EnclosedDarkenedAllRound(cell, patch, at, lut, descreened);
        if (share * 100 >= kEnclosedHalf)
            fill = std::max(fill, std::min(2 * share, 1.0f));
    }
    // A letter printed alone that is mostly print on a 1-bit scan: the
    // threshold keeps the paper round it white to a pixel of its edge
    // however it is set, and a mark over the letter that shows only in its
    // narrow gaps (a half fill of a bold letter) still blackens some of that
    // paper where it goes past the letter's edge. Black there over more
    // places than the narrowest pen's stroke covers across its own width
    // is never nothing; a straight band running out past the bubble is held
    // as a stroke below.
    if (bilevel && !descreened && fill < 0.45f && cell.ringCount == 0 && withBlankLevels &&
        PaperRoundPrintDark(cell, patch, at, lut) >= stubPixels * stubPixels && !strokeOut())
        fill = 0.45f;
    // A 1-bit scan renders a tint and a light pencil fill over it as dots
    // alike, the fill's a little denser: descreened, it reads less than a
    // stroke's darkness over the tint's. Clear paper in the bubble that
    // reads clearly darker than the same tint's plain paper around it, all
    // round, is a mark at least in doubt.
    if (descreened && fill < 0.45f && TintDarkened(cell, patch, at, lut) * 100 >= kTintDarkened)
        fill = 0.45f;
    // Such paper darkened all over besides, out to every side of the clear
    // part, is a light fill: a dot or a stroke leaves some of it clear,
    // erasure greys it less than that. Its level over the tint is the
    // fill's, which the tint's own dots weigh down in the reading above.
    if (descreened && fill < 1.0f && darkCount * 100 >= cell.clearCount * kEnclosedFilled &&
        sidesReached == 4 && !strokeThrough && !strokeOut()) {
        float overTint = 0.0f;
        if (TintDarkened(cell, patch, at, lut, &overTint) * 100 >= kTintDarkened)
            fill = std::max(fill, overTint);
    }
    // On a 1-bit scan of a bubble that is mostly print inside a closed
    // outline, a dot big enough to cover all the little paper in the middle
    // darkens that paper as a fill does, but leaves part of the band just
    // inside the outline clear (see MiddleCoveredRimClear) and nothing of it
    // joins past the outline, where a cross's strokes run on: at most in
    // doubt, whatever the rules above make of the paper it covers. After
    // them, so that none lifts it. Not where the page was descreened: the
    // blur spreads the outline over that band and a dithered fill's specks
    // over the middle.
    if (bilevel && !descreened && fill > 0.45f && withBlankLevels && cell.ringCount > 0 && !crossed &&
        MiddleCoveredRimClear(cell, patch, at, lut) && MarkedPastOutline(cell, patch, at, lut, bilevel) == 0)
        fill = 0.45f;
    // A fill goes on over the outline all round and blackens that band
    // whole on every side; a dot that covers most of the middle (a half
    // fill or a tick covers about half of it) but leaves the band short of
    // filled on a side stops short of the outline there: at most in doubt.
    // Each place of the band is read alone here: a dithered fill leaves
    // light specks through it, next to which no place reads dark with its
    // neighbours.
    auto middleCovered = [&] {
        const MiddlePaper middle = MiddleDarkened(cell, patch, at, lut);
        return middle.all > 0 && middle.dark * 100 >= middle.all * kMiddleCovered;
    };
    auto bandShortOnASide = [&] {
        const cv::Rect box = cell.bubble + at;
        if ((box & cv::Rect(0, 0, patch.cols, patch.rows)) != box)
            return false;
        int placesDark[4] = {}, places[4] = {};
        for (const PreparedCell::RingPlace& p : cell.ringPlaces) {
            ++places[p.side];
            placesDark[p.side] +=
                lut[patch.ptr<uchar>(box.y + p.y)[box.x + p.x]] >= p.blank + kDarkerThanPrint;
        }
        for (int k = 0; k < 4; ++k)
            if (places[k] >= 4 && placesDark[k] * 100 < places[k] * kSideFilled)
                return true;
        return false;
    };
    if (bilevel && !descreened && fill > 0.45f && withBlankLevels && cell.ringCount > 0 && !crossed &&
        middleCovered() && bandShortOnASide() && MarkedPastOutline(cell, patch, at, lut, bilevel) == 0)
        fill = 0.45f;
    // Where the rules above see no mark, a stroke out from under the print
    // past the outline is one all the same, at least in doubt. Not where a
    // 1-bit scan was descreened, which spreads print far past its edge.
    if (fill < 0.45f && (withBlankLevels || cell.ringCount == 0) && !descreened &&
        RunsOutPastOutline(cell, patch, at, lut, bilevel, penPixels, stubPixels, haloPixels))
        fill = 0.45f;
    // Where the paper inside a closed outline round mostly print is
    // narrower than a pen's stroke both ways (a small circle printed thick,
    // at 100 dpi some three pixels across), a mark covers it across and
    // shows no shape there, and a soft scan blurs a tick's arm that runs on
    // past the outline too faint for the stroke above. That inside darkened
    // (kArmInside) with a stub's worth of the paper round the bubble,
    // joined to the print, darkened as a pen's stroke reads on it
    // (PaperDarkenedPastPrint): a tick's arm, at least in doubt. A dot or
    // erasure stays inside the outline and erasure residue reads fainter; a
    // blank bubble's blurred edge lies within the print's reach. (Measured
    // on grey 100 dpi scans, degraded and with stray strokes.)
    if (fill < 0.45f && !bilevel && cell.ringCount > 0 && withBlankLevels && whole >= kArmInside &&
        std::max(clearW, clearH) < penPixels &&
        PaperDarkenedPastPrint(cell, patch, at, lut) >= stubPixels * stubPixels)
        fill = 0.45f;
    // On a grey scan of a bubble that is mostly print, what reads darker
    // than the template's own print place by place shows a dot whole, however
    // little paper is left inside to see its shape in: a patch clear of the
    // outline, short of half the bubble's narrow side both ways (a dot is
    // round; a half fill of a flat bubble reaches along it), over a small
    // share of its area, with the rest of the bubble reading as the template
    // does (a light fill greys all of it) is a stray dot and no answer. Last,
    // so that no rule above lifts it. On a 1-bit scan the print's thickening
    // may hide part of a mark, which then reads smaller; where print covers
    // the whole inside, a mark under it shows darker only where the print
    // is thinnest, a patch however large the mark.
    std::optional<DarkPatch> middleDot;
    // Whether what reads darker than the template there goes on out to the
    // outline, as a fill does and a dot in the middle does not.
    bool outToOutline = false;
    if (!bilevel && withBlankLevels && !crossed) {
        DarkPatch p;
        const int narrow = std::min(cell.bubble.width, cell.bubble.height);
        const bool onlyMiddle = DarkenedOnlyInMiddle(cell, patch, at, lut, false, &p);
        outToOutline = !onlyMiddle;
        if (onlyMiddle && std::max(p.box.width, p.box.height) * 100 < narrow * kDotReach &&
            p.count * 100 < cell.bubble.area() * kDotArea && p.restDarker < kDotRestDarker) {
            // Grey print round the patch darkened as much, but for the
            // scan's noise, is the same mark over the print (a half fill
            // over a letter beside its small hole): more than a dot
            // covers, it is at least in doubt, and no dot.
            const int overPrint = GreyPrintDarkened(cell, patch, at, lut, p.level - 255 * kPaperNoise);
            const bool dot = (p.count + overPrint) * 100 < cell.bubble.area() * kDotArea;
            if (dot)
                middleDot = p;
            if (fill > 0.0f && cell.clearCount > 0)
                fill = std::min(fill, dot ? 0.3f : 0.45f);
        }
    }
    // On a grey scan of a bubble that is mostly print, the rules above that
    // take a mark for a dot by its shape see none where next to no paper is
    // left inside (shapeHidden), nor tell from a half fill what darkens the
    // whole inside by a full mark's worth, more than a dot covers there:
    // such a bubble is never read blank.
    if (!bilevel && withBlankLevels && (shapeHidden || whole >= 1.0f))
        fill = std::max(fill, 0.45f);
    // Unless what reads darker than the template is a stray dot alone,
    // which the template's own levels show whatever paper is left: no
    // answer, nor one to hold against the block's blank bubbles.
    std::optional<FreePaper> freePaper;
    auto paperDarkened = [&]() -> const FreePaper& {
        if (!freePaper)
            freePaper = FreePaperDarkened(cell, patch, at, lut);
        return *freePaper;
    };
    const bool strayDot = middleDot && StrayDotOnly(*middleDot, paperDarkened(), penPixels);
    if (strayDot)
        fill = std::min(fill, 0.3f);
    // Where print weighs the reading of a bubble's free part down, a light
    // pencil fill shows on the paper the print leaves there: darkened
    // nearly all (kPaperFilled percent), where that paper is more than a
    // stroke crossing the bubble covers whole (half a pen's width squared)
    // and reaches out over the bubble farther than a dot does (kDotReach
    // of it both ways), with no straight band running out past the
    // outline. Erasure greys that paper less than a stroke's darkness, a
    // dot or a stroke leaves some of it clear. Its level over that paper
    // is the fill's. Where that paper is a small hole round a letter (a
    // thick circle at 100 dpi), which a dot may cover, a fill still shows
    // by reaching past the middle out to the outline and by darkening the
    // whole inside about as much (kFillEvenness) as that paper, where a
    // dark dot over the paper alone reads far lighter over the whole: more
    // paper than a quarter of a pen's width squared is enough there. Print
    // as dark as a full mark weighs the whole down past that (a light fill
    // does not darken it): such a fill is read so only where its block
    // proves the scan sharp (sharpFill), which shows a dot as a dot above.
    if (!bilevel && withBlankLevels && fill < 1.0f && !middleDot && !strokeThrough) {
        const FreePaper& paper = paperDarkened();
        const bool outEvenly = outToOutline && paper.places * 4 > penPixels * penPixels;
        const bool reaches = (paper.places * 2 > penPixels * penPixels &&
                              paper.box.width * 100 >= cell.bubble.width * kDotReach &&
                              paper.box.height * 100 >= cell.bubble.height * kDotReach) ||
                             (outEvenly && whole * kFillEvenness >= paper.darker / kFullMarkDarkness);
        const float level = std::min(paper.darker / kFullMarkDarkness, 1.0f);
        if (paper.darkened * 100 >= paper.places * kPaperFilled && (reaches || (sharpFill && outEvenly)) &&
            level > fill && !strokeOut()) {
            // Paper in pieces apart that the mark darkens unevenly, one
            // piece far more than the rest, is a dot over that piece (or
            // a half fill over some): held in doubt, never blank. (Seen
            // where blur greys the pieces a dot leaves: a thick ellipse
            // round a letter on a soft grey 100 dpi scan.)
            if (reaches)
                fill =
                    FreePaperPiecesEven(cell, patch, at, lut) >= kPiecesEven ? level : std::max(fill, 0.45f);
            else
                *sharpFill = level;
        }
    }
    // A letter printed alone, bold at a coarse scan's resolution, leaves no
    // paper clear of its blurred edge for the rules above to see a fill's
    // shape in, and its print weighs a pencil fill's reading down to doubt.
    // A fill darkens the paper round the letter over most of the bubble's
    // box: half of it at least, as no dot, erasure or the scan's noise does
    // (or half of that paper in the ellipse the box holds: a fill drawn
    // round leaves the box's corners clear, which round a bold letter are
    // much of that paper).
    // A stroke of the widest pen darkens less of it, and a stray one runs
    // on past the bubble; what lies along one straight band is held to
    // doubt all the same (bent). Half that paper darkened reads as a full
    // mark.
    if (!bilevel && cell.ringCount == 0 && withBlankLevels && fill >= 0.4f && fill < 1.0f && !strayDot &&
        !strokeThrough) {
        const float share =
            std::max(BoxDarkened(cell, patch, at, lut), BoxDarkened(cell, patch, at, lut, true));
        if (share * 100 >= kBoxFilled && bent())
            fill = std::max(fill, std::min(2 * share, 1.0f));
    }
    // A half fill is pencil laid solid over one side of the bubble's inside:
    // of the places there where the print leaves a mark room to show, it
    // darkens all but a few on one side of the box's centre and none on the
    // opposite side, reaching along that side across most of the bubble;
    // inside a closed outline it darkens the paper just inside the outline
    // along that side too, at the mark's own level (ringMarkSides); and
    // where it goes over the outline it goes past the bubble's box on that
    // side alone, a pixel or so. A stray stroke is thin: it leaves paper
    // clear on each side it crosses, and where it leaves the bubble it runs
    // on past the box off that side, over the narrowest pen's width squared
    // at least, or reads as a straight band running out past the outline
    // (strokeOut) wherever its ends lie. A dot spans no bubble; erasure
    // reads too light to count as darker at all. At a coarse resolution the
    // rules above may take such a mark for a stroke (the half of a flat
    // bubble is hardly wider than a felt tip's stroke spread by the scan):
    // held in doubt so, it is an answer. Its fill: a quarter of the clear
    // paper darkened reads as a full mark, as above; where no closed outline
    // holds the band (brackets, a letter alone), half of those places. Where
    // the bubble is mostly print, only inside a closed outline with its band
    // of paper: a dot or a stroke's end covers the few places of one side as
    // well, but not that band along the whole side at the mark's level with
    // the band opposite clear (a dot that large is a half fill's size, a
    // stroke crosses the band on both sides; measured at 100 dpi, clean,
    // degraded and with stray strokes). Not on a 1-bit scan, whose
    // threshold thickens the print into the paper.
    auto halfFilled = [&](float& level) {
        int sideDark[4], sideAll[4], markDark[4], markAll[4], beyond[4];
        cv::Rect darkSpan, allSpan;
        const bool ring = cell.ringCount > 0;
        if ((withBlankLevels && !ring) ||
            !DarkenedBySide(cell, patch, at, lut, sideDark, sideAll, darkSpan, allSpan))
            return false;
        if (ring && (cell.clearCount == 0 || !ringMarkSides(markDark, markAll)))
            return false;
        auto oneSide = [](const int dark[4], const int all[4], int k) {
            return all[k] >= 4 && dark[k] * 100 >= all[k] * kSideFilled && all[k ^ 1] > 0 &&
                   dark[k ^ 1] * 100 < all[k ^ 1] * kRingReached;
        };
        for (int k = 0; k < 4; ++k)
            if (oneSide(sideDark, sideAll, k) && (!ring || oneSide(markDark, markAll, k))) {
                // Along that side it reaches across the bubble, as no dot does.
                if (k < 2 ? darkSpan.height * 100 < allSpan.height * kMarkReach
                          : darkSpan.width * 100 < allSpan.width * kMarkReach)
                    return false;
                if (!MarkBeyondBox(cell, patch, at, lut, beyond))
                    return false;
                const int off = beyond[0] + beyond[1] + beyond[2] + beyond[3] - beyond[k];
                level = ring ? std::min(darkCount * 4.0f / cell.clearCount, 1.0f)
                             : std::min(2.0f * std::accumulate(sideDark, sideDark + 4, 0) /
                                            std::accumulate(sideAll, sideAll + 4, 0),
                                        1.0f);
                return off < stubPixels * stubPixels && !strokeOut();
            }
        return false;
    };
    float halfLevel = 0.0f;
    if (!bilevel && fill >= 0.4f && fill < 1.0f && !strokeThrough && halfFilled(halfLevel))
        fill = std::max(fill, halfLevel);
    // Where the bubble is mostly print, what darkens all the paper inside its
    // outline at one level, held in doubt, is a fill however light, should
    // the block prove sharply scanned (see LiftEvenFillsWhereSharp): a soft
    // scan spreads a dot there as evenly. All that paper darkened reads as a
    // full mark, as a quarter of it does above.
    if (sharpFill && fill >= 0.4f && fill < 1.0f && !strokeThrough && evenlyFilled())
        *sharpFill = 1.0f;
    // On a 1-bit scan of a flat bubble that is mostly print (a thick
    // outline), the paper it leaves inside is a narrow band along it that a
    // dot fills across, reaching two of its sides as a mark does. A pen's
    // dot is one solid patch that leaves clean paper at both ends of that
    // band (a stub's width at least, with the band's half), nothing of it
    // joined past the outline: a stray dot, no answer. A fill, or a half
    // fill of such a bubble (one end of it, or along it) reaches an end of
    // the band or runs past the outline, as a cross does; a tick's arms run
    // past it or leave most of the box they span clear; a light fill the
    // threshold cuts to specks is no solid patch. Not in a round bubble,
    // whose paper round a letter a half fill may cover in the middle.
    const bool flat = std::min(cell.bubble.width, cell.bubble.height) * 4 <
                      std::max(cell.bubble.width, cell.bubble.height) * 3;
    const bool bandDot = bilevel && !descreened && flat && fill > 0.0f && fill <= 0.45f && withBlankLevels &&
                         compact && !crossed &&
                         (clearW >= clearH) == (cell.bubble.width >= cell.bubble.height) &&
                         BandDot(cell.freeMask, cv::Rect(darkLeft, darkTop, darkW, darkH),
                                 cv::Rect(clearLeft, clearTop, clearW, clearH), darkCount, stubPixels) &&
                         MarkedPastOutline(cell, patch, at, lut, bilevel) == 0;
    if (bandDot)
        fill = std::min(fill, 0.3f);
    if (dotOnly)
        *dotOnly = bandDot;
    // On a 1-bit scan of a bubble that is mostly print, a mark may show
    // only where it runs out past the outline: there three corners of the
    // bubble's box marked are the ends of two strokes crossing or a fill
    // spilling all round, an answer however little paper inside shows it.
    // Not where the page was descreened, which spreads print past its edge.
    if (bilevel && !descreened && fill < 1.0f && withBlankLevels &&
        CornersMarkedPastOutline(cell, patch, at, lut, bilevel, stubPixels) >= 3)
        fill = 1.0f;
    // A ring drawn round a letter printed alone is the answer, however
    // little of the bubble's measured inside it darkens.
    if (fill < 1.0f && cell.ringCount == 0 && RingRound(cell, patch, at, lut))
        fill = 1.0f;
    // Read as a sharp scan shows it (straightPen under penPixels: see
    // LiftEvenFillsWhereSharp), a stroke keeps its own width, its dark places
    // over the length of its arms shown (see MarkBendAround): one straight
    // stroke lies within that width of the line between its ends, while a
    // tick drawn with a fine pen bends off it by half as much again and more,
    // at an angle, each arm half a wide pen's stroke long at least. A tick
    // stays in the bubble's box but for a little, one end inside it at least,
    // and runs out past the outline in no straight band; a stray slash runs
    // on past the box at both ends, a dot spans no bubble, erasure reads too
    // light to show arms. Such a mark held in doubt by the rules above is an
    // answer: seen whole, it reads as a full mark. Only inside a closed
    // outline (a letter alone cuts a slash into stubs) and on a grey scan
    // (a 1-bit threshold bends a stroke's edge); taken, as every sharp
    // reading is, only where the block's blank bubbles prove the scan sharp
    // (a blurred or shifted scan widens a stroke and bends it along the
    // print). Measured on clean 100 dpi scans, where a fine pen's tick bends
    // by less than the widest pen's stroke as the scan spreads it; stray
    // strokes and degraded scans at 100 dpi read as before.
    auto fineArms = [&] {
        const MarkBend& m = markBend();
        if (m.n < 6 || m.shown <= 0)
            return false;
        const float own = m.n / m.shown;
        const MarkAround& s = markShape();
        return m.off >= kOwnWidthsOff * own && m.off * 2 >= penPixels &&
               std::min(m.armA, m.armB) * 2 >= penPixels && m.cosAngle >= kFineArmsLeastCos &&
               std::min(m.coverA, m.coverB) * 100 >= kArmShown && m.offArms * 100 <= kOffArms &&
               m.endsInside >= 1 && s.measured && (s.spread.n - s.inBox.n) * kInBoxPerSpill <= s.inBox.n &&
               m.ends * 100 >= std::min(cell.bubble.width, cell.bubble.height) * kMarkReach && !strokeOut();
    };
    if (fill >= 0.4f && fill < 1.0f && straightPen < penPixels && !bilevel && cell.ringCount > 0 &&
        !strokeThrough && !strayDot && fineArms())
        fill = 1.0f;
    // A dash (dashInside), after every rule that takes it for a dot.
    if (fill < 0.45f && dashInside())
        fill = 0.45f;
    // Only a bubble read as less than doubtful is compared with the rest.
    if (darkening && fill < 0.45f && !strayDot && !bandDot && darkerThanTemplate().first >= 0) {
        const auto [over, overExact] = darkerThanTemplate();
        darkening[0] = static_cast<float>(over) / std::max(cell.bubble.area(), 1);
        // The gaps and holes of a letter printed alone, which the reach
        // closes, show a mark that covers just the letter. Not where an
        // outline closes the bubble: there the inside shows the mark, and a
        // thin outline thickened by a 1-bit scan would show all round.
        const bool holes = cell.ringCount == 0;
        darkening[1] = static_cast<float>(holes ? overExact : over) / std::max(cell.bubble.area(), 1);
        // Where print covers the whole inside at the scan's resolution (a
        // thick outline round a letter, ten pixels across), no rule above
        // can see a mark's shape: its fill over the print is all there is,
        // held to what the block's blank bubbles read on the same scan.
        // So too where the paper left is less than the narrowest stroke
        // covers and something as dark as a stroke lies past the outline,
        // over a stroke's width: a mark's end or spill. Erasure leaves
        // nothing so dark there; a scan moved darkens the block's blank
        // bubbles' fill alike.
        if (cell.clearCount == 0 || (cell.clearCount < stubPixels * stubPixels &&
                                     DarkerPastOutline(cell, patch, at, lut, bilevel) >= stubPixels))
            darkening[2] = wholeUnclamped();
        // Small holes of a bold letter on a 1-bit scan, which the scan may
        // close on a blank one too: how much of them a mark closes.
        if (bilevel && cell.enclosedThin && cell.enclosedCount > 0)
            darkening[3] = EnclosedDarkened(cell, patch, at, lut, descreened);
        // On a 1-bit scan of a bubble that is mostly print inside a closed
        // outline: how much more of the band just inside the outline reads
        // dark on one side than on the opposite side (see BandOneSide).
        if (bilevel && !descreened && cell.ringCount > 0 && withBlankLevels && ringSides(dark, all))
            darkening[4] = BandOneSide(dark, all);
        // Round a letter alone that is mostly print on a grey scan: the paper
        // a mark darkens there as dark as itself (see PaperMarked). Only
        // where the bubble is under three pens across as the scan shows
        // them: there half of it is hardly wider than a stroke, and the
        // rules above see no fill's shape in the little paper it leaves;
        // finer scans show it.
        if (!bilevel && cell.ringCount == 0 && withBlankLevels &&
            std::min(cell.bubble.width, cell.bubble.height) < kPensToTellArms * penPixels)
            if (const auto m = PaperMarked(cell, patch, at, lut)) {
                darkening[5] = static_cast<float>(m->count);
                darkening[6] = m->span;
            }
        // On a 1-bit scan, the letter inside the outline read black (see
        // LetterBlack), for the same letter's other bubbles to hold it to.
        // Not on a tint, which a 1-bit scan dithers and descreening greys
        // over the letter unevenly from row to row.
        if (bilevel && cell.ringCount > 0 && cell.tint.inside.empty() && cell.roughTint.inside.empty()) {
            const LetterMarks l = LetterBlack(cell, patch, r, lut);
            darkening[7] = l.black;
            darkening[8] = l.across ? 1.0f : 0.0f;
        }
        // On a grey scan, round a letter printed alone: the paper beside its
        // print that a mark darkens, per pixel of the letter's diagonal (see
        // GlyphBoxMarks::beside), for the same letter's other bubbles to
        // hold it to; and whether those places span most of the letter's
        // box, as a cross's do (see kBesideSpan).
        if (!bilevel && cell.ringCount == 0 && LetterAlone(cell))
            if (const auto g = GlyphBoxMarked(cell, patch, at, lut); g && g->diagonal > 0) {
                darkening[9] = static_cast<float>(g->beside) / g->diagonal;
                darkening[10] = g->besideSpan >= kBesideSpan ? 1.0f : 0.0f;
            }
    }
    // Over a letter printed alone the answer area is taken from the rows'
    // pitch, far larger than the letter: a blot about the letter's size, or
    // a cross within its box, darkens too little of it to read, and its
    // shape there may be a dot's. Much of the letter's own box darkened,
    // over most of its extent both ways (a stray dot over the letter is
    // still a blank), with the paper well clear of it not darkened alike,
    // is no blank. Where that paper is a few pixels across (a coarse scan,
    // or an outline the scan merged with its letter), a stray dot spans
    // most of it too: the darkened part must span a pen's width one way at
    // least, which a stray dot stays under.
    if (fill < 0.45f && cell.ringCount == 0 && !descreened)
        if (const auto g = GlyphBoxMarked(cell, patch, at, lut);
            g && g->inside * 100 >= kGlyphBoxMarked && g->outside * kGlyphBoxOverClear <= g->inside &&
            g->spanX >= kGlyphBoxSpan && g->spanY >= kGlyphBoxSpan &&
            std::max(g->pixelsX, g->pixelsY) >= penPixels && LetterAlone(cell))
            fill = 0.45f;
    return fill;
}

}  // namespace sheetread
