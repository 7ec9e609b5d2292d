// Bilinear affine warp of an 8-bit grey image, giving the very pixels of
// OpenCV's warpAffine (INTER_LINEAR, inverse map, replicated border): the
// same fixed-point source coordinates (1/1024 pixel, rounded to 1/32) and
// the same integer weights. Reading a page warps most of it; OpenCV's
// general remap takes about five times the instructions of this loop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "logic/Engine.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KARVELO_WARP_AVX2 1
#endif

namespace {

constexpr int kAbBits = 10;   // fixed point of the running coordinates
constexpr int kTabBits = 5;   // sub-pixel steps of the interpolation
constexpr int kTab = 1 << kTabBits;
constexpr int kRowsAhead = 4;  // output rows whose source is fetched ahead

inline int Round(double v) {
#if defined(__SSE2__) && defined(__x86_64__)
    // lrint's own conversion (the current rounding mode), without its call:
    // a warp rounds a few numbers for each of its rows and columns.
    return static_cast<int>(_mm_cvtsd_si64(_mm_set_sd(v)));
#else
    return static_cast<int>(std::lrint(v));
#endif
}

inline int Clamp(int v, int hi) {
    return v < 0 ? 0 : (v > hi ? hi : v);
}

// One pixel from the running coordinates X, Y (1/32 pixel), the border
// replicated.
inline uchar Sample(const cv::Mat& src, int X, int Y) {
    const int sx = X >> kTabBits, sy = Y >> kTabBits, fx = X & (kTab - 1), fy = Y & (kTab - 1);
    const int w1 = src.cols - 1, h1 = src.rows - 1;
    const int x0 = Clamp(sx, w1), x1 = Clamp(sx + 1, w1), y0 = Clamp(sy, h1), y1 = Clamp(sy + 1, h1);
    const uchar* r0 = src.ptr<uchar>(y0);
    const uchar* r1 = src.ptr<uchar>(y1);
    const int a = r0[x0] * (kTab - fx) + r0[x1] * fx;
    const int b = r1[x0] * (kTab - fx) + r1[x1] * fx;
    return static_cast<uchar>((a * (kTab - fy) + b * fy + 512) >> 10);
}

#ifdef KARVELO_WARP_AVX2
// The running coordinates (1/32 pixel) of eight pixels, and which of them
// have a neighbourhood (or the four bytes a gather reads) not inside the
// image.
struct Eight {
    __m256i X, Y, outside;
};

__attribute__((target("avx2"), always_inline)) inline Eight CoordinatesAvx2(__m256i x0, __m256i y0, __m256i maxX,
                                                                            __m256i maxY, const int* adelta,
                                                                            const int* bdelta) {
    const __m256i zero = _mm256_setzero_si256();
    Eight e;
    e.X = _mm256_srai_epi32(_mm256_add_epi32(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adelta))),
                            kAbBits - kTabBits);
    e.Y = _mm256_srai_epi32(_mm256_add_epi32(y0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bdelta))),
                            kAbBits - kTabBits);
    const __m256i sx = _mm256_srai_epi32(e.X, kTabBits), sy = _mm256_srai_epi32(e.Y, kTabBits);
    e.outside = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(sx, maxX), _mm256_cmpgt_epi32(zero, sx)),
                                _mm256_or_si256(_mm256_cmpgt_epi32(sy, maxY), _mm256_cmpgt_epi32(zero, sy)));
    return e;
}

// The bilinear values (32-bit, each 0..255) of eight pixels inside the image.
__attribute__((target("avx2"), always_inline)) inline __m256i InterpolateAvx2(const uchar* data, int cols,
                                                                              size_t rowStep, __m256i step,
                                                                              const Eight& e) {
    const __m256i frac = _mm256_set1_epi32(kTab - 1), full = _mm256_set1_epi32(kTab),
                  half = _mm256_set1_epi32(512);
    // Bytes 0 and 1 of each 32-bit lane to its two 16-bit halves.
    const __m256i spread = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1, -1,
                                            4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const __m256i sx = _mm256_srai_epi32(e.X, kTabBits), sy = _mm256_srai_epi32(e.Y, kTabBits);
    // Where the eight pixels read one row pair and the sixteen bytes from
    // the first one's left (as near the page's own scale they do), those
    // bytes are loaded and shuffled into place: a gather costs several
    // times as much.
    const int sx0 = _mm_cvtsi128_si32(_mm256_castsi256_si128(sx));
    const int sy0 = _mm_cvtsi128_si32(_mm256_castsi256_si128(sy));
    const __m256i d = _mm256_sub_epi32(sx, _mm256_set1_epi32(sx0));
    const __m256i apart = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(d, _mm256_set1_epi32(14)), _mm256_cmpgt_epi32(_mm256_setzero_si256(), d)),
        _mm256_xor_si256(_mm256_cmpeq_epi32(sy, _mm256_set1_epi32(sy0)), _mm256_set1_epi32(-1)));
    __m256i t, b;
    if (_mm256_testz_si256(apart, apart) && sx0 + 16 <= cols) {
        // Bytes d and d + 1 of the sixteen to the lane's two 16-bit halves.
        const __m256i pick = _mm256_add_epi32(_mm256_or_si256(d, _mm256_slli_epi32(d, 16)),
                                              _mm256_set1_epi32(static_cast<int>(0x80018000u)));
        const uchar* p = data + static_cast<size_t>(sy0) * rowStep + sx0;
        t = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                pick);
        b = _mm256_shuffle_epi8(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + rowStep))), pick);
    } else {
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(sy, step), sx);
        t = _mm256_shuffle_epi8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(data), at, 1), spread);
        b = _mm256_shuffle_epi8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(data + rowStep), at, 1), spread);
    }
    const __m256i fx = _mm256_and_si256(e.X, frac), fy = _mm256_and_si256(e.Y, frac);
    // (left, right) pairs of 16-bit values against (32 - fx, fx).
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
    const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(full, fy), _mm256_slli_epi32(fy, 16));
    const __m256i a = _mm256_madd_epi16(t, wx), c = _mm256_madd_epi16(b, wx);
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_or_si256(a, _mm256_slli_epi32(c, 16)), wy), half), 10);
}

// Sixteen bytes from low in the low lane, from high in the high one.
__attribute__((target("avx2"), always_inline)) inline __m256i LaneBytes(const uchar* low, const uchar* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Runs of sixteen pixels, eight in each 128-bit lane, where each lane's
// eight read the sixteen bytes from its first pixel's left and at most two
// row pairs next to each other, as they do near the page's own scale and
// skew: there the offsets within the sixteen bytes, the weights and the
// horizontal sums all fit in 16 bits, so that a step does twice the pixels
// of InterpolateAvx2, and a lane that crosses a row takes the next row pair
// by a blend instead of gathers. The source coordinates are
// taken modulo 2^16 (X0, Y0 and the deltas alike, adelta16 and bdelta16),
// which keeps their fractions and, where a step of the output moves the
// source less than four pixels (as the caller makes sure), their whole
// pixels modulo 64 without ambiguity over eight pixels. The source moves
// right along a row, and down where Down, else up (the lane's last pixel
// then reads its highest row). All count pixels' neighbourhoods lie inside
// the image. Returns how many pixels it wrote, a multiple of sixteen: it
// stops before the first run where that does not hold.
// Within runs, the sixteen bytes of every run lie within the row, and
// where Inside its third row pair lies within the image (the caller has
// made sure of both). Where Table, lanes holds the source offset of each
// eight's first pixel (its highest row where not Down), from adelta's first.
// Apart: a lane's eight may reach past its sixteen bytes or two row pairs,
// checked at each run; not where the map's scale and skew rule that out
// for every lane (see LanesHold).
template <bool Down, bool Inside, bool Apart, bool Table = false>
__attribute__((target("avx2"), always_inline)) inline int SixteensRunsAvx2(
    const uchar* data, int rows, size_t rowStep, uchar* out, int runs, int X0, int Y0, const int* adelta,
    const int* bdelta, const int16_t* adelta16, const int16_t* bdelta16, const int32_t* lanes = nullptr) {
    static_assert(Inside || !Table, "the rows are checked by the scalar offsets");
    const __m256i x0 = _mm256_set1_epi16(static_cast<int16_t>(X0)), y0 = _mm256_set1_epi16(static_cast<int16_t>(Y0));
    // Each lane's first word, and the word of the pixel on its highest row.
    const __m256i firstWord = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
                                               1, 0, 1, 0, 1, 0, 1, 0, 1);
    const __m256i lastWord = _mm256_setr_epi8(14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15,
                                              14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i baseWord = Down ? firstWord : lastWord;
    constexpr int baseAt = Down ? 0 : 7;
    const __m256i wrap = _mm256_set1_epi16(63), reach = _mm256_set1_epi16(14), one = _mm256_set1_epi16(1);
    const __m256i frac = _mm256_set1_epi16(kTab - 1), full = _mm256_set1_epi16(kTab);
    const __m256i fyBits = _mm256_set1_epi16((kTab - 1) << 10), roundUp = _mm256_set1_epi16(kTab / 2);
    int x = 0;
    // The offsets of this run's two eights, stepped with the runs rather
    // than indexed from x (which costs a shift and a widening a run).
    const int32_t* lane = lanes;
    for (; x + 16 <= runs; x += 16, lane += Table ? 2 : 0) {
        const __m256i S =
            _mm256_add_epi16(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adelta16 + x)));
        const __m256i T =
            _mm256_add_epi16(y0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bdelta16 + x)));
        // Whole pixels (modulo 64) right of the lane's first pixel, 0 to 14,
        // and rows below its highest one, 0 or 1.
        const __m256i wx = _mm256_srli_epi16(S, kAbBits), wy = _mm256_srli_epi16(T, kAbBits);
        const __m256i d = _mm256_and_si256(_mm256_sub_epi16(wx, _mm256_shuffle_epi8(wx, firstWord)), wrap);
        const __m256i dy = _mm256_and_si256(_mm256_sub_epi16(wy, _mm256_shuffle_epi8(wy, baseWord)), wrap);
        if (Apart) {
            const __m256i apart = _mm256_or_si256(_mm256_cmpgt_epi16(d, reach), _mm256_cmpgt_epi16(dy, one));
            if (!_mm256_testz_si256(apart, apart))
                break;
        }
        // Bytes d and d + 1 to each pixel's two bytes; weights 32 - f and
        // f as the two bytes of a word.
        const __m256i pick = _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_set1_epi16(257)), _mm256_set1_epi16(256));
        const __m256i fx = _mm256_and_si256(_mm256_srli_epi16(S, kAbBits - kTabBits), frac);
        // The vertical fraction times 1024, for the 16-bit multiply below.
        const __m256i fy10 = _mm256_and_si256(_mm256_slli_epi16(T, 10 - (kAbBits - kTabBits)), fyBits);
        const __m256i weights = _mm256_add_epi16(_mm256_mullo_epi16(fx, _mm256_set1_epi16(255)), full);
        int base0 = 0, base8 = 0;
        const uchar *p0, *p8;
        if (Table) {
            p0 = data + lane[0];
            p8 = data + lane[1];
        } else {
            const int sx0 = (X0 + adelta[x]) >> kAbBits, sx8 = (X0 + adelta[x + 8]) >> kAbBits;
            base0 = (Y0 + bdelta[x + baseAt]) >> kAbBits, base8 = (Y0 + bdelta[x + 8 + baseAt]) >> kAbBits;
            p0 = data + static_cast<size_t>(base0) * rowStep + sx0;
            p8 = data + static_cast<size_t>(base8) * rowStep + sx8;
        }
        const __m256i first = _mm256_shuffle_epi8(LaneBytes(p0, p8), pick);
        const __m256i second = _mm256_shuffle_epi8(LaneBytes(p0 + rowStep, p8 + rowStep), pick);
        __m256i top, bottom;
        if (_mm256_testz_si256(dy, dy)) {
            // Each lane on one row pair, as nearly all are on a page
            // skewed by a degree or so: no third row to read.
            top = _mm256_maddubs_epi16(first, weights);
            bottom = _mm256_maddubs_epi16(second, weights);
        } else {
            // The pixels a row down (all -1 in 16 bits) take the next row
            // pair; a lane on one row next to the image's last reads its
            // second row again instead. Without a branch within: on a
            // skewed page lanes change rows anywhere.
            const __m256i down = _mm256_sub_epi16(_mm256_setzero_si256(), dy);
            const __m256i third =
                Inside ? _mm256_shuffle_epi8(LaneBytes(p0 + 2 * rowStep, p8 + 2 * rowStep), pick)
                       : _mm256_shuffle_epi8(LaneBytes(p0 + (base0 + 2 < rows ? 2 : 1) * rowStep,
                                                       p8 + (base8 + 2 < rows ? 2 : 1) * rowStep),
                                             pick);
            top = _mm256_maddubs_epi16(_mm256_blendv_epi8(first, second, down), weights);
            bottom = _mm256_maddubs_epi16(_mm256_blendv_epi8(second, third, down), weights);
        }
        // (top (32 - fy) + bottom fy + 512) >> 10 without leaving 16 bits:
        // (top + floor(fy (bottom - top) / 32) + 16) >> 5, the same whole
        // number, the floor the high half of 2 (bottom - top) times fy 1024.
        const __m256i twice = _mm256_slli_epi16(_mm256_sub_epi16(bottom, top), 1);
        const __m256i words = _mm256_srai_epi16(
            _mm256_add_epi16(_mm256_add_epi16(top, _mm256_mulhi_epi16(twice, fy10)), roundUp), kTabBits);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
    }
    return x;
}

// SixteensRunsAvx2 over runs pixels, then, where all of them were taken
// and end lies past them, one more run ending at end. The runs read their
// offsets from lanes where given (and Inside).
template <bool Down, bool Inside, bool Apart>
__attribute__((target("avx2"), always_inline)) inline int SixteensTailAvx2(
    const uchar* data, int rows, size_t rowStep, uchar* out, int runs, int end, int X0, int Y0,
    const int* adelta, const int* bdelta, const int16_t* adelta16, const int16_t* bdelta16,
    const int32_t* lanes) {
    const int done =
        Inside && lanes
            ? SixteensRunsAvx2<Down, Inside, Apart, Inside>(data, rows, rowStep, out, runs, X0, Y0, adelta,
                                                            bdelta, adelta16, bdelta16, lanes)
            : SixteensRunsAvx2<Down, Inside, Apart>(data, rows, rowStep, out, runs, X0, Y0, adelta, bdelta,
                                                    adelta16, bdelta16);
    if (done < runs || end == runs)
        return done;
    const int from = end - 16;
    if (SixteensRunsAvx2<Down, Inside, Apart>(data, rows, rowStep, out + from, 16, X0, Y0, adelta + from,
                                              bdelta + from, adelta16 + from, bdelta16 + from) == 16)
        return end;
    return done;
}

// lanes, Apart: see SixteensRunsAvx2 (lanes null: none).
template <bool Down, bool Apart = true>
__attribute__((target("avx2"), noinline)) int SixteensAvx2(const uchar* data, int cols, int rows,
                                                           size_t rowStep, uchar* out, int count, int X0,
                                                           int Y0, const int* adelta, const int* bdelta,
                                                           const int16_t* adelta16, const int16_t* bdelta16,
                                                           const int32_t* lanes) {
    // The runs up to the first whose sixteen bytes pass the row's end, and
    // whether the third row pairs of all of them lie within the image: the
    // source moves right along the row, and up or down throughout, so that
    // both hold up to a place and fail after it, and are checked once here
    // rather than for every run. Where all runs hold, the count's last few
    // pixels are taken as one more run ending at the count, over pixels
    // already written (with the same values): a block's row seldom comes
    // in whole runs, and its end otherwise takes two slower steps of eight.
    constexpr int baseAt = Down ? 0 : 7;
    if (count < 16)
        return 0;
    auto fits = [&](int end) { return ((X0 + adelta[end - 8]) >> kAbBits) + 16 <= cols; };
    int runs = count / 16 * 16;
    const bool tail = runs < count && fits(count);
    while (runs >= 16 && !fits(runs))
        runs -= 16;
    if (runs < 16)
        return 0;
    const int first = (Y0 + bdelta[baseAt]) >> kAbBits;
    const int last = (Y0 + bdelta[(tail ? count : runs) - 8 + baseAt]) >> kAbBits;
    if (std::max(first, last) + 2 < rows)
        return SixteensTailAvx2<Down, true, Apart>(data, rows, rowStep, out, runs, tail ? count : runs, X0,
                                                   Y0, adelta, bdelta, adelta16, bdelta16, lanes);
    return SixteensTailAvx2<Down, false, Apart>(data, rows, rowStep, out, runs, tail ? count : runs, X0, Y0,
                                                adelta, bdelta, adelta16, bdelta16, nullptr);
}

// SixteensAvx2 for a row the caller has found all of whose runs' sixteen
// bytes lie within the row and third row pairs within the image, count
// pixels long (at least sixteen): its checks left out.
template <bool Down, bool Apart>
__attribute__((target("avx2"), noinline)) int SixteensHeldAvx2(
    const uchar* data, int rows, size_t rowStep, uchar* out, int count, int X0, int Y0, const int* adelta,
    const int* bdelta, const int16_t* adelta16, const int16_t* bdelta16, const int32_t* lanes) {
    return SixteensTailAvx2<Down, true, Apart>(data, rows, rowStep, out, count / 16 * 16, count, X0, Y0,
                                               adelta, bdelta, adelta16, bdelta16, lanes);
}

// SixteensAvx2 over 32 pixels a step where the processor has 512-bit byte
// permutes: each step reads the 64 bytes from its first pixel's left on at
// most two row pairs next to each other, as it does near the page's own
// scale and a skew of a degree or two. The caller makes sure that a step of
// the output moves the source right by less than two pixels and up or down
// by less than one.
// Where Inside, the third row pair of every step lies within the image (the
// caller has made sure of it). Apart: as SixteensRunsAvx2's, for a step.
template <bool Down, bool Inside, bool Apart>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline int ThirtyTwosStepsAvx512(
    const uchar* data, int cols, int rows, size_t rowStep, uchar* out, int count, int X0, int Y0,
    const int* adelta, const int* bdelta, const int16_t* adelta16, const int16_t* bdelta16) {
    const __m512i x0 = _mm512_set1_epi16(static_cast<int16_t>(X0)), y0 = _mm512_set1_epi16(static_cast<int16_t>(Y0));
    const __m512i wrap = _mm512_set1_epi16(63), reach = _mm512_set1_epi16(62), one = _mm512_set1_epi16(1);
    const __m512i frac = _mm512_set1_epi16(kTab - 1), full = _mm512_set1_epi16(kTab);
    const __m512i fyBits = _mm512_set1_epi16((kTab - 1) << 10), roundUp = _mm512_set1_epi16(kTab / 2);
    const __m512i pairs = _mm512_set1_epi16(257), next = _mm512_set1_epi16(256),
                  spread = _mm512_set1_epi16(255);
    constexpr int baseAt = Down ? 0 : 31;
    // The masked forms throughout, every lane taken: the unmasked ones leave
    // their unused source undefined, which the compiler warns of.
    const __mmask64 all = ~__mmask64{0};
    int x = 0;
    // The last pixels as one more step over pixels already written (with
    // the same values), where the run is that long.
    bool last = false;
    for (;;) {
        int at = x;
        if (x + 32 > count) {
            if (x >= count || count < 32 || last)
                break;
            at = count - 32;
            last = true;
        }
        const int sx = (X0 + adelta[at]) >> kAbBits;
        if (sx + 64 > cols)
            break;
        const int base = (Y0 + bdelta[at + baseAt]) >> kAbBits;
        const __m512i S = _mm512_add_epi16(x0, _mm512_loadu_si512(adelta16 + at));
        const __m512i T = _mm512_add_epi16(y0, _mm512_loadu_si512(bdelta16 + at));
        // Whole pixels (modulo 64) right of the first pixel, 0 to 62, and
        // rows below the highest one, 0 or 1.
        const __m512i d = _mm512_and_si512(
            _mm512_sub_epi16(_mm512_srli_epi16(S, kAbBits), _mm512_set1_epi16(static_cast<int16_t>(sx & 63))), wrap);
        const __m512i dy = _mm512_and_si512(
            _mm512_sub_epi16(_mm512_srli_epi16(T, kAbBits), _mm512_set1_epi16(static_cast<int16_t>(base & 63))),
            wrap);
        if (Apart && (_mm512_cmpgt_epu16_mask(d, reach) | _mm512_cmpgt_epu16_mask(dy, one)))
            break;
        const __m512i pick = _mm512_add_epi16(_mm512_mullo_epi16(d, pairs), next);
        const __m512i fx = _mm512_and_si512(_mm512_srli_epi16(S, kAbBits - kTabBits), frac);
        // The vertical fraction times 1024, for the 16-bit multiply below.
        const __m512i fy10 = _mm512_and_si512(_mm512_slli_epi16(T, 10 - (kAbBits - kTabBits)), fyBits);
        const __m512i weights = _mm512_add_epi16(_mm512_mullo_epi16(fx, spread), full);
        const __mmask32 down = _mm512_cmpeq_epi16_mask(dy, one);
        const uchar* p = data + static_cast<size_t>(base) * rowStep + sx;
        const __m512i first = _mm512_maskz_permutexvar_epi8(all, pick, _mm512_loadu_si512(p));
        const __m512i second = _mm512_maskz_permutexvar_epi8(all, pick, _mm512_loadu_si512(p + rowStep));
        // A step on one row next to the image's last reads its second row again.
        const __m512i third = _mm512_maskz_permutexvar_epi8(
            all, pick, _mm512_loadu_si512(p + (Inside || base + 2 < rows ? 2 : 1) * rowStep));
        const __m512i top = _mm512_maddubs_epi16(_mm512_mask_blend_epi16(down, first, second), weights);
        const __m512i bottom = _mm512_maddubs_epi16(_mm512_mask_blend_epi16(down, second, third), weights);
        // As SixteensRunsAvx2's: the rounded vertical sum in 16 bits, the
        // same whole number as in 32, with no widening and packing back.
        const __m512i twice = _mm512_slli_epi16(_mm512_sub_epi16(bottom, top), 1);
        const __m512i words = _mm512_srai_epi16(
            _mm512_add_epi16(_mm512_add_epi16(top, _mm512_mulhi_epi16(twice, fy10)), roundUp), kTabBits);
        const __m256i bytes = _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, words);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), bytes);
        x = at + 32;
    }
    return x;
}

template <bool Down, bool Apart>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), noinline)) int ThirtyTwosAvx512(
    const uchar* data, int cols, int rows, size_t rowStep, uchar* out, int count, int X0, int Y0,
    const int* adelta, const int* bdelta, const int16_t* adelta16, const int16_t* bdelta16) {
    if (count < 32)
        return 0;
    // The source moves up or down throughout: the rows of the first and the
    // last step bound those of all, checked once here rather than for each.
    constexpr int baseAt = Down ? 0 : 31;
    const int first = (Y0 + bdelta[baseAt]) >> kAbBits, last = (Y0 + bdelta[count - 32 + baseAt]) >> kAbBits;
    if (std::max(first, last) + 2 < rows)
        return ThirtyTwosStepsAvx512<Down, true, Apart>(data, cols, rows, rowStep, out, count, X0, Y0, adelta,
                                                        bdelta, adelta16, bdelta16);
    return ThirtyTwosStepsAvx512<Down, false, Apart>(data, cols, rows, rowStep, out, count, X0, Y0, adelta,
                                                     bdelta, adelta16, bdelta16);
}

// Eight pixels at a time (sixteen where unchecked) where their 2 x 2
// neighbourhoods (and the four bytes each gather reads) lie inside the
// image; returns how many it wrote. Unchecked, the caller has made sure of
// that for all count pixels. apart16, apart32: the Apart of the sixteen- and
// the 32-pixel steps (see SixteensRunsAvx2).
template <bool Checked>
__attribute__((target("avx2"))) int RowAvx2(const cv::Mat& src, uchar* out, int count, int X0, int Y0,
                                            const int* adelta, const int* bdelta,
                                            const int16_t* adelta16 = nullptr,
                                            const int16_t* bdelta16 = nullptr, bool wide = false,
                                            bool apart16 = true, bool apart32 = true) {
    const __m256i x0 = _mm256_set1_epi32(X0), y0 = _mm256_set1_epi32(Y0);
    const __m256i maxX = _mm256_set1_epi32(src.cols - 4), maxY = _mm256_set1_epi32(src.rows - 2);
    const __m256i step = _mm256_set1_epi32(static_cast<int>(src.step));
    const uchar* data = src.data;
    const int cols = src.cols;
    const size_t rowStep = src.step;
    int x = 0;
    if (!Checked)
        for (; x + 16 <= count; x += 16) {
            if (adelta16) {
                // The widest steps that hold from here on; back to them
                // after at most two steps of sixteen.
                const bool down = bdelta[count - 1] >= bdelta[0];
                if (wide)
                    x += (down ? (apart32 ? ThirtyTwosAvx512<true, true> : ThirtyTwosAvx512<true, false>)
                               : (apart32 ? ThirtyTwosAvx512<false, true> : ThirtyTwosAvx512<false, false>))(
                        data, cols, src.rows, rowStep, out + x, count - x, X0, Y0, adelta + x, bdelta + x,
                        adelta16 + x, bdelta16 + x);
                if (x + 16 > count)
                    break;
                const int done = (down ? (apart16 ? SixteensAvx2<true, true> : SixteensAvx2<true, false>)
                                       : (apart16 ? SixteensAvx2<false, true> : SixteensAvx2<false, false>))(
                    data, cols, src.rows, rowStep, out + x, wide ? std::min(count - x, 32) : count - x, X0,
                    Y0, adelta + x, bdelta + x, adelta16 + x, bdelta16 + x, nullptr);
                if (done > 0) {
                    x += done - 16;
                    continue;
                }
            }
            const __m256i p = InterpolateAvx2(
                data, cols, rowStep, step, CoordinatesAvx2(x0, y0, maxX, maxY, adelta + x, bdelta + x));
            const __m256i q = InterpolateAvx2(
                data, cols, rowStep, step, CoordinatesAvx2(x0, y0, maxX, maxY, adelta + x + 8, bdelta + x + 8));
            // Sixteen 32-bit values to sixteen bytes, in order.
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(p, q), 0xD8);
            const __m128i bytes =
                _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
        }
    for (; x + 8 <= count; x += 8) {
        const Eight e = CoordinatesAvx2(x0, y0, maxX, maxY, adelta + x, bdelta + x);
        if (Checked && !_mm256_testz_si256(e.outside, e.outside))
            break;
        // Eight 32-bit values (each 0..255) to eight bytes.
        const __m256i v = InterpolateAvx2(data, cols, rowStep, step, e);
        const __m256i words = _mm256_packus_epi32(v, v);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const int lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
        const int hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
        std::memcpy(out + x, &lo, 4);
        std::memcpy(out + x + 4, &hi, 4);
    }
    return x;
}

// out[j] = the source offset of (X0 + alane[j], Y0 + blane[j]) in whole
// pixels, for n places, eight a step; the offsets within the image, which
// the caller has made sure fit 31 bits.
__attribute__((target("avx2"))) void LaneOffsetsAvx2(const int* alane, const int* blane, int n, int X0,
                                                     int Y0, int rowStep, int32_t* out) {
    const __m256i x0 = _mm256_set1_epi32(X0), y0 = _mm256_set1_epi32(Y0), step = _mm256_set1_epi32(rowStep);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i sx = _mm256_srai_epi32(
            _mm256_add_epi32(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alane + j))), kAbBits);
        const __m256i sy = _mm256_srai_epi32(
            _mm256_add_epi32(y0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blane + j))), kAbBits);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            _mm256_add_epi32(_mm256_mullo_epi32(sy, step), sx));
    }
    for (; j < n; ++j)
        out[j] = ((Y0 + blane[j]) >> kAbBits) * rowStep + ((X0 + alane[j]) >> kAbBits);
}

// Whether every step of n pixels, its first anywhere within its source
// pixel, reads no further right than reach whole pixels past that pixel and
// no more than one row down (or up) from its highest, by the map alone:
// the deltas over n - 1 pixels, each rounded to within a unit of m's (two
// for the pair), are bounded by m's scale and skew.
bool StepsHold(const cv::Matx23d& m, int n, int reach) {
    constexpr double scale = 1 << kAbBits;
    const double across = (n - 1) * std::abs(m(0, 0)) * scale + 2;
    const double down = (n - 1) * std::abs(m(1, 0)) * scale + 2;
    return across <= reach * scale && down <= scale;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool HasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif

}  // namespace

void WarpAffineGrey(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m, cv::Size size) {
    WarpScratch scratch;
    WarpAffineGrey(src, dst, m, size, scratch);
}

void WarpAffineGrey(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m, cv::Size size, WarpScratch& scratch) {
    CV_Assert(src.type() == CV_8UC1 && !src.empty());
    dst.create(size, CV_8UC1);
    constexpr int scale = 1 << kAbBits;
    constexpr int roundDelta = scale / kTab / 2;
    std::vector<int>& adelta = scratch.adelta;
    std::vector<int>& bdelta = scratch.bdelta;
    // The deltas hang on the map's first column alone, which a page's
    // blocks share: taken anew for another, else only past the widest
    // block so far.
    if (m(0, 0) != scratch.deltasA || m(1, 0) != scratch.deltasB || adelta.empty()) {
        adelta.clear();
        bdelta.clear();
        scratch.adelta16.clear();
        scratch.bdelta16.clear();
        scratch.deltasA = m(0, 0);
        scratch.deltasB = m(1, 0);
    }
    const int known = static_cast<int>(adelta.size());
    if (size.width > known) {
        adelta.resize(size.width);
        bdelta.resize(size.width);
        for (int x = known; x < size.width; ++x) {
            adelta[x] = Round(m(0, 0) * x * scale);
            bdelta[x] = Round(m(1, 0) * x * scale);
        }
    }
#ifdef KARVELO_WARP_AVX2
    // The deltas modulo 2^16, for the 16-bit steps: only where a step of
    // the output moves the source right, and less than four pixels each way.
    std::vector<int16_t>& adelta16 = scratch.adelta16;
    std::vector<int16_t>& bdelta16 = scratch.bdelta16;
    if (m(0, 0) > 0 && m(0, 0) < 3.9 && std::abs(m(1, 0)) < 3.9) {
        const int known16 = static_cast<int>(adelta16.size());
        if (size.width > known16) {
            adelta16.resize(size.width);
            bdelta16.resize(size.width);
            for (int x = known16; x < size.width; ++x) {
                adelta16[x] = static_cast<int16_t>(static_cast<uint16_t>(adelta[x]));
                bdelta16[x] = static_cast<int16_t>(static_cast<uint16_t>(bdelta[x]));
            }
        }
    }
#endif
    const int w1 = src.cols - 1, h1 = src.rows - 1;
#ifdef KARVELO_WARP_AVX2
    const bool avx2 = HasAvx2() && src.cols >= 4 && src.rows >= 2;
    // 32 pixels a step: the source moves right by less than two pixels a
    // pixel, and up or down by less than one.
    const bool wide = !adelta16.empty() && m(0, 0) < 1.9 && std::abs(m(1, 0)) < 1.0 && HasAvx512Vbmi();
    // Whether a step's pixels may part past what its picks reach, asked at
    // each step only where the map's scale and skew leave it open.
    const bool apart16 = !StepsHold(m, 8, 14), apart32 = !StepsHold(m, 32, 62);
#endif
    // Each output row's source origin (1/1024 pixel).
    std::vector<int>& rowX = scratch.rowX;
    std::vector<int>& rowY = scratch.rowY;
    rowX.resize(size.height);
    rowY.resize(size.height);
    for (int y = 0; y < size.height; ++y) {
        rowX[y] = Round((m(0, 1) * y + m(0, 2)) * scale) + roundDelta;
        rowY[y] = Round((m(1, 1) * y + m(1, 2)) * scale) + roundDelta;
    }
    // Whether every pixel's neighbourhood lies inside the image, as the
    // fast loop asks, as it does for a block well inside the page: a
    // pixel's source is its row's origin plus its column's delta, each
    // moving one way only, so that the four corners bound all. Each row
    // then takes the fast loop whole, with no search for its run inside
    // and no checks on its prefetches.
    bool allInside = false;
#ifdef KARVELO_WARP_AVX2
    auto cornerInside = [&](int x, int y) {
        const int64_t sx = (static_cast<int64_t>(rowX[y]) + adelta[x]) >> kAbBits;
        const int64_t sy = (static_cast<int64_t>(rowY[y]) + bdelta[x]) >> kAbBits;
        return sx >= 0 && sx <= src.cols - 4 && sy >= 0 && sy <= src.rows - 2;
    };
    const int lastX = size.width - 1, lastY = size.height - 1;
    allInside = avx2 && size.width >= 8 && size.height >= 1 && cornerInside(0, 0) &&
                cornerInside(lastX, 0) && cornerInside(0, lastY) && cornerInside(lastX, lastY);
    // Such a block near the page's scale goes to the sixteen-pixel steps row
    // by row straight (a page's blocks are nearly all of this kind); a row
    // they leave unfinished goes on below where they stopped.
    const bool straight = allInside && !adelta16.empty() && !wide && size.width >= 16;
    const bool down = straight && bdelta[size.width - 1] >= bdelta[0];
    // Their source offsets at the first pixel of each eight (its highest
    // row where the source moves up), taken for a whole row at once rather
    // than two at each step.
    // Whole eights of them, the last repeated past those the steps take.
    const int laneCount = straight && static_cast<double>(src.step[0]) * src.rows <= 0x7FFFFFFF
                              ? (size.width / 16 * 2 + 7) / 8 * 8
                              : 0;
    scratch.alane.resize(laneCount);
    scratch.blane.resize(laneCount);
    // One row of offsets for each row from the current one to the one
    // prefetched, taken kRowsAhead rows ahead: the prefetches then read
    // their places from them instead of working them out again.
    constexpr int kLaneRows = kRowsAhead + 1;
    scratch.lanes.resize(static_cast<size_t>(laneCount) * kLaneRows);
    for (int j = 0; j < laneCount; ++j) {
        const int at = 8 * std::min(j, size.width / 16 * 2 - 1);
        scratch.alane[j] = adelta[at];
        scratch.blane[j] = bdelta[at + (down ? 0 : 7)];
    }
    // Whether SixteensAvx2's checks hold for every row, as for nearly every
    // block: the source moves one way along the rows and one way down the
    // columns, so that the first and the last row bound the others.
    bool held = false;
    if (straight) {
        const int baseAt = down ? 0 : 7, end = size.width;
        auto holds = [&](int y) {
            const bool fits = ((rowX[y] + adelta[end - 8]) >> kAbBits) + 16 <= src.cols;
            const int first = (rowY[y] + bdelta[baseAt]) >> kAbBits;
            const int last = (rowY[y] + bdelta[end - 8 + baseAt]) >> kAbBits;
            return fits && std::max(first, last) + 2 < src.rows;
        };
        held = holds(0) && holds(size.height - 1);
    }
    auto laneRow = [&](int y) {
        return scratch.lanes.data() + static_cast<size_t>(y % kLaneRows) * laneCount;
    };
    if (laneCount > 0)
        for (int y = 0; y < std::min(kRowsAhead, size.height); ++y)
            LaneOffsetsAvx2(scratch.alane.data(), scratch.blane.data(), laneCount, rowX[y], rowY[y],
                            static_cast<int>(src.step[0]), laneRow(y));
#endif
    for (int y = 0; y < size.height; ++y) {
        const int X0 = rowX[y], Y0 = rowY[y];
        uchar* out = dst.ptr<uchar>(y);
        int x = 0;
#ifdef __GNUC__
        // The source a few rows ahead, asked for now: a block is a narrow
        // window on a page mostly out of cache by the time it is warped,
        // and its rows lie a page width apart.
        bool prefetched = false;
#ifdef KARVELO_WARP_AVX2
        if (laneCount > 0 && y + kRowsAhead < size.height) {
            // Every eighth lane (64 pixels) and the last.
            int32_t* ahead = laneRow(y + kRowsAhead);
            LaneOffsetsAvx2(scratch.alane.data(), scratch.blane.data(), laneCount, rowX[y + kRowsAhead],
                            rowY[y + kRowsAhead], static_cast<int>(src.step[0]), ahead);
            const size_t step = src.step[0];
            for (int j = 0; j < laneCount; j += 8) {
                __builtin_prefetch(src.data + ahead[j]);
                __builtin_prefetch(src.data + ahead[j] + step);
            }
            __builtin_prefetch(src.data + ahead[laneCount - 1]);
            __builtin_prefetch(src.data + ahead[laneCount - 1] + step);
            prefetched = true;
        }
#endif
        if (!prefetched && y + kRowsAhead < size.height) {
            // Every 64th pixel and the last. Where both ends lie inside, all
            // between do, as the source moves monotonically along a row.
            // (The prefetches written out, not in a lambda: there the
            // compiler drops them.)
            const int Xa = rowX[y + kRowsAhead], Ya = rowY[y + kRowsAhead];
            const uchar* const data = src.data;
            const size_t step = src.step[0];
            auto inside = [&](int at) {
                const int sx = (Xa + adelta[at]) >> kAbBits, sy = (Ya + bdelta[at]) >> kAbBits;
                return sx >= 0 && sy >= 0 && sx < src.cols && sy + 1 < src.rows;
            };
            const int end = size.width - 1;
            const bool all = allInside || (inside(0) && inside(end));
            for (int at = 0; at < end; at += 64) {
                if (!all && !inside(at))
                    continue;
                const uchar* p =
                    data + static_cast<size_t>((Ya + bdelta[at]) >> kAbBits) * step + ((Xa + adelta[at]) >> kAbBits);
                __builtin_prefetch(p);
                __builtin_prefetch(p + step);
            }
            if (all || inside(end)) {
                const uchar* p =
                    data + static_cast<size_t>((Ya + bdelta[end]) >> kAbBits) * step + ((Xa + adelta[end]) >> kAbBits);
                __builtin_prefetch(p);
                __builtin_prefetch(p + step);
            }
        }
#endif
#ifdef KARVELO_WARP_AVX2
        if (straight) {
            const int32_t* lanes = nullptr;
            if (laneCount > 0)
                lanes = laneRow(y);  // taken kRowsAhead rows before (the first ones at the start)
            if (held)
                x = (down ? (apart16 ? SixteensHeldAvx2<true, true> : SixteensHeldAvx2<true, false>)
                          : (apart16 ? SixteensHeldAvx2<false, true> : SixteensHeldAvx2<false, false>))(
                    src.data, src.rows, src.step[0], out, size.width, X0, Y0, adelta.data(), bdelta.data(),
                    adelta16.data(), bdelta16.data(), lanes);
            else
                x = (down ? (apart16 ? SixteensAvx2<true, true> : SixteensAvx2<true, false>)
                          : (apart16 ? SixteensAvx2<false, true> : SixteensAvx2<false, false>))(
                    src.data, src.cols, src.rows, src.step[0], out, size.width, X0, Y0, adelta.data(),
                    bdelta.data(), adelta16.data(), bdelta16.data(), lanes);
            if (x >= size.width)
                continue;
        }
        // The pixels whose neighbourhoods lie inside the image: one run, as
        // the source coordinates move monotonically along a row.
        int inFrom = 0, inTo = 0;
        if (allInside) {
            inTo = size.width;
        } else if (avx2) {
            auto inside = [&](int at) {
                const int sx = ((X0 + adelta[at]) >> (kAbBits - kTabBits)) >> kTabBits;
                const int sy = ((Y0 + bdelta[at]) >> (kAbBits - kTabBits)) >> kTabBits;
                return sx >= 0 && sx <= src.cols - 4 && sy >= 0 && sy <= src.rows - 2;
            };
            inTo = size.width;
            while (inFrom < inTo && !inside(inFrom))
                ++inFrom;
            while (inTo > inFrom && !inside(inTo - 1))
                --inTo;
        }
#endif
        while (x < size.width) {
#ifdef KARVELO_WARP_AVX2
            if (avx2 && x >= inFrom && inTo - x >= 8) {
                // All of the run but its last few pixels (all of it where
                // the widest steps take its end).
                x += RowAvx2<false>(src, out + x, inTo - x, X0, Y0, adelta.data() + x, bdelta.data() + x,
                                    adelta16.empty() ? nullptr : adelta16.data() + x,
                                    bdelta16.empty() ? nullptr : bdelta16.data() + x, wide, apart16, apart32);
                // The run's last pixels as one more block of eight, over
                // pixels already written (with the same values).
                if (x < inTo) {
                    const int last = inTo - 8;
                    RowAvx2<false>(src, out + last, 8, X0, Y0, adelta.data() + last, bdelta.data() + last);
                    x = inTo;
                }
                if (x >= size.width)
                    break;
            }
            if (avx2) {
                x += RowAvx2<true>(src, out + x, size.width - x, X0, Y0, adelta.data() + x, bdelta.data() + x);
                if (x >= size.width)
                    break;
            }
#endif
            // One pixel at a time, up to the next place the fast loop can take.
            const int end = std::min(size.width, x + 8);
            for (; x < end; ++x) {
                const int X = (X0 + adelta[x]) >> (kAbBits - kTabBits);
                const int Y = (Y0 + bdelta[x]) >> (kAbBits - kTabBits);
                const int sx = X >> kTabBits, sy = Y >> kTabBits;
                if (static_cast<unsigned>(sx) < static_cast<unsigned>(w1) &&
                    static_cast<unsigned>(sy) < static_cast<unsigned>(h1)) {
                    const int fx = X & (kTab - 1), fy = Y & (kTab - 1);
                    const uchar* p = src.ptr<uchar>(sy) + sx;
                    const int a = p[0] * (kTab - fx) + p[1] * fx;
                    const int b = p[src.step] * (kTab - fx) + p[src.step + 1] * fx;
                    out[x] = static_cast<uchar>((a * (kTab - fy) + b * fy + 512) >> 10);
                } else {
                    out[x] = Sample(src, X, Y);
                }
            }
        }
    }
}
