// Anchor matching without OpenCV's general paths: an anchor's search window
// is small and its patch smaller, where OpenCV's transform-based
// correlation and area resize cost several times a direct loop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "logic/Engine.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KARVELO_MATCH_AVX2 1
#endif

namespace {

constexpr int kLanes = 16;  // template pixels per step of the dot product
// Beyond this many steps per search the direct loop costs more than
// OpenCV's transform; beyond this many patch pixels the integer sums could
// overflow.
constexpr int64_t kMaxDirectSteps = 2'000'000;
constexpr int kMaxDirectArea = 32'000;

#ifdef KARVELO_MATCH_AVX2
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Sums of image by template at count places along a row, over chunks of 16
// (the template padded with zeros, the image readable that far); the
// chunks of a row unrolled where the patch is narrow.
__attribute__((target("avx2"))) int SumLanes(__m256i v) {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i s2 = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i s3 = _mm_add_epi32(s2, _mm_shuffle_epi32(s2, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s3);
}

template <int Chunks>
__attribute__((target("avx2"))) void DotsAvx2(const uchar* image, size_t imageStep, const int16_t* templ,
                                              int templStep, int rows, int chunks, int count, int* dots) {
    const int n = Chunks > 0 ? Chunks : chunks;
    int p = 0;
    // Four places at once share each load of the template.
    for (; p + 4 <= count; p += 4) {
        __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        const uchar* a = image + p;
        const int16_t* t = templ;
        for (int y = 0; y < rows; ++y, a += imageStep, t += templStep) {
            for (int c = 0; c < n; ++c) {
                const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + c * kLanes));
                const auto* at = reinterpret_cast<const __m128i*>(a + c * kLanes);
                const __m256i p0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(at));
                const __m256i p1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c * kLanes + 1)));
                const __m256i p2 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c * kLanes + 2)));
                const __m256i p3 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c * kLanes + 3)));
                acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(p0, weights));
                acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(p1, weights));
                acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(p2, weights));
                acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(p3, weights));
            }
        }
        dots[p] = SumLanes(acc0);
        dots[p + 1] = SumLanes(acc1);
        dots[p + 2] = SumLanes(acc2);
        dots[p + 3] = SumLanes(acc3);
    }
    for (; p < count; ++p) {
        __m256i acc = _mm256_setzero_si256();
        const uchar* a = image + p;
        const int16_t* t = templ;
        for (int y = 0; y < rows; ++y, a += imageStep, t += templStep) {
            for (int c = 0; c < n; ++c) {
                const __m256i pixels =
                    _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c * kLanes)));
                const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + c * kLanes));
                acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pixels, weights));
            }
        }
        dots[p] = SumLanes(acc);
    }
}

// Adds the patch's last columns (from column first, cols of them) to the
// sums at count places, eight places at a time: cheaper than a chunk of 16
// for a few columns.
__attribute__((target("avx2"))) void AddColumnsAvx2(const uchar* image, size_t imageStep, const int16_t* templ,
                                                    int templStep, int rows, int first, int cols, int count,
                                                    int* dots) {
    for (int y = 0; y < rows; ++y) {
        const uchar* a = image + y * imageStep + first;
        const int16_t* t = templ + y * templStep + first;
        for (int c = 0; c < cols; ++c) {
            const __m256i weight = _mm256_set1_epi32(t[c]);
            int p = 0;
            for (; p + 8 <= count; p += 8) {
                const __m256i pixels =
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + c + p)));
                auto* at = reinterpret_cast<__m256i*>(dots + p);
                _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), _mm256_mullo_epi32(pixels, weight)));
            }
            for (; p < count; ++p)
                dots[p] += a[c + p] * t[c];
        }
    }
}

void RowDotsAvx2(const uchar* image, size_t imageStep, const int16_t* templ, int templStep, int rows,
                 int chunks, int count, int* dots, int width) {
    // A patch a few columns over whole chunks: the chunks, then those columns.
    const int whole = width / kLanes, rest = width % kLanes;
    if (whole > 0 && rest > 0 && rest <= 4) {
        RowDotsAvx2(image, imageStep, templ, templStep, rows, whole, count, dots, whole * kLanes);
        AddColumnsAvx2(image, imageStep, templ, templStep, rows, whole * kLanes, rest, count, dots);
        return;
    }
    switch (chunks) {
        case 1: return DotsAvx2<1>(image, imageStep, templ, templStep, rows, chunks, count, dots);
        case 2: return DotsAvx2<2>(image, imageStep, templ, templStep, rows, chunks, count, dots);
        case 3: return DotsAvx2<3>(image, imageStep, templ, templStep, rows, chunks, count, dots);
        case 4: return DotsAvx2<4>(image, imageStep, templ, templStep, rows, chunks, count, dots);
        case 5: return DotsAvx2<5>(image, imageStep, templ, templStep, rows, chunks, count, dots);
        case 6: return DotsAvx2<6>(image, imageStep, templ, templStep, rows, chunks, count, dots);
        default: return DotsAvx2<0>(image, imageStep, templ, templStep, rows, chunks, count, dots);
    }
}

// ShrinkByFour's means of four rows, eight from 32 columns a step, as its
// SSE2 loop takes them; returns how many it wrote.
__attribute__((target("avx2"))) int ShrinkRowAvx2(const uchar* r0, const uchar* r1, const uchar* r2,
                                                  const uchar* r3, uchar* out, int w) {
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1), seven = _mm256_set1_epi32(7),
                  odd = _mm256_set1_epi32(1);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 4 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 4 * x));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r2 + 4 * x));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r3 + 4 * x));
        // Within each 128-bit lane as the SSE2 loop: the lane's four means
        // come out in order, the low lane's first.
        const __m256i lo =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)),
                             _mm256_add_epi16(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(d, zero)));
        const __m256i hi =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)),
                             _mm256_add_epi16(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(d, zero)));
        const __m256i pairs = _mm256_packs_epi32(_mm256_madd_epi16(lo, ones), _mm256_madd_epi16(hi, ones));
        const __m256i sums = _mm256_madd_epi16(pairs, ones);
        const __m256i mean = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(sums, seven), _mm256_and_si256(_mm256_srli_epi32(sums, 4), odd)), 4);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(mean, zero), zero);
        const int low = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
        const int high = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
        std::memcpy(out + x, &low, 4);
        std::memcpy(out + x + 4, &high, 4);
    }
    return x;
}
#endif

#ifdef KARVELO_MATCH_AVX2
// The running sums of eight 32-bit lanes, each plus carry; carry becomes the last.
__attribute__((target("avx2"), always_inline)) inline __m256i RunningAvx2(__m256i v, __m256i& carry) {
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
    // The low half's total to the high half.
    v = _mm256_add_epi32(v, _mm256_blend_epi32(_mm256_setzero_si256(),
                                               _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(3)), 0xF0));
    v = _mm256_add_epi32(v, carry);
    carry = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7));
    return v;
}

// One row of the integral images, eight pixels a step: s1 = s0 plus the
// row's running sum, q1 = q0 plus that of its squares (modulo 2^32), as
// MatchNormed takes them one at a time; *rowSum and *rowSq run on. Returns
// how many it took.
__attribute__((target("avx2"))) int IntegralRowAvx2(const uchar* row, int cols, const int* s0, int* s1,
                                                    const uint32_t* q0, uint32_t* q1, int* rowSum,
                                                    uint32_t* rowSq) {
    __m256i sumCarry = _mm256_set1_epi32(*rowSum), sqCarry = _mm256_set1_epi32(static_cast<int>(*rowSq));
    int x = 0;
    for (; x + 8 <= cols; x += 8) {
        const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)));
        const __m256i runs = RunningAvx2(v, sumCarry);
        const __m256i squares = RunningAvx2(_mm256_mullo_epi32(v, v), sqCarry);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(s1 + x),
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + x)), runs));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(q1 + x),
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q0 + x)), squares));
    }
    *rowSum = _mm256_cvtsi256_si32(sumCarry);
    *rowSq = static_cast<uint32_t>(_mm256_cvtsi256_si32(sqCarry));
    return x;
}

bool HasVnni512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
    return has;
}

// Sums of image by (template - 128) at count places along a row, sixteen
// places a vector: each 32-bit lane takes four template columns of its own
// place a step (the image's bytes spread to it by one permute), so that a
// step costs the same whatever the patch's width. The template is signed
// bytes, four columns a group, zero past its width; every row of the image
// must be readable 64 bytes past the last place's group. Blocks of sixteen
// places are taken Blocks at once, sharing each template group; where
// fewer, a row's groups take turns between accumulators instead, which
// keeps the multiply-adds from waiting on each other.
template <int Blocks>
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni"))) void DotsVnniBlocks(
    const uchar* image, size_t imageStep, const int8_t* templ, int templStep, int rows, int groups, int* dots,
    int count) {
    constexpr int kTurns = 4 / Blocks;
    // Byte 4i + k of a vector: the image's byte i + k, for place i and column k.
    const __m512i spread =
        _mm512_set_epi8(18, 17, 16, 15, 17, 16, 15, 14, 16, 15, 14, 13, 15, 14, 13, 12, 14, 13, 12, 11, 13,
                        12, 11, 10, 12, 11, 10, 9, 11, 10, 9, 8, 10, 9, 8, 7, 9, 8, 7, 6, 8, 7, 6, 5, 7, 6, 5,
                        4, 6, 5, 4, 3, 5, 4, 3, 2, 4, 3, 2, 1, 3, 2, 1, 0);
    const __mmask64 all = ~__mmask64{0};
    __m512i acc[Blocks * kTurns];
    for (__m512i& v : acc)
        v = _mm512_setzero_si512();
    for (int y = 0; y < rows; ++y) {
        const uchar* a = image + static_cast<size_t>(y) * imageStep;
        const int8_t* t = templ + static_cast<size_t>(y) * templStep;
        int g = 0;
        for (; g + kTurns <= groups; g += kTurns)
            for (int f = 0; f < kTurns; ++f) {
                int32_t four;
                std::memcpy(&four, t + 4 * (g + f), 4);
                const __m512i weights = _mm512_set1_epi32(four);
                for (int b = 0; b < Blocks; ++b)
                    acc[b * kTurns + f] =
                        _mm512_dpbusd_epi32(acc[b * kTurns + f],
                                            _mm512_maskz_permutexvar_epi8(
                                                all, spread, _mm512_loadu_si512(a + 4 * (g + f) + 16 * b)),
                                            weights);
            }
        for (; g < groups; ++g) {
            int32_t four;
            std::memcpy(&four, t + 4 * g, 4);
            const __m512i weights = _mm512_set1_epi32(four);
            for (int b = 0; b < Blocks; ++b)
                acc[b * kTurns] = _mm512_dpbusd_epi32(
                    acc[b * kTurns],
                    _mm512_maskz_permutexvar_epi8(all, spread, _mm512_loadu_si512(a + 4 * g + 16 * b)),
                    weights);
        }
    }
    for (int b = 0; b < Blocks; ++b) {
        __m512i sum = acc[b * kTurns];
        for (int f = 1; f < kTurns; ++f)
            sum = _mm512_add_epi32(sum, acc[b * kTurns + f]);
        const int left = count - 16 * b;
        if (left >= 16)
            _mm512_storeu_si512(dots + 16 * b, sum);
        else if (left > 0)
            _mm512_mask_storeu_epi32(dots + 16 * b, static_cast<__mmask16>((1u << left) - 1), sum);
    }
}

// Eight 32-bit whole numbers from p, widened to 64 bits; eight unsigned ones as they are.
__attribute__((target("avx512f"), always_inline)) inline __m512i Ints8(const int* p) {
    return _mm512_maskz_cvtepi32_epi64(0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

__attribute__((target("avx512f"), always_inline)) inline __m256i Words8(const uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The normalised scores of count places of a row, eight a step, from their
// sums (dots, less 128 times the window's sum where lessWindow) and the
// window sums of the integral images: the very arithmetic of the loop in
// MatchNormed, in the same order (whole numbers, then doubles; products
// and sums kept apart, as a fused multiply-add would round otherwise).
// Returns how many it took.
__attribute__((target("avx512f,avx512dq"), optimize("fp-contract=off"))) int ScoresAvx512(
    const int* dots, bool lessWindow, const int* s0, const int* s1, const uint32_t* q0, const uint32_t* q1,
    int tw, int64_t n, int64_t tSum, double tVar, int count, float* out) {
    const __m512i nn = _mm512_set1_epi64(n), ts = _mm512_set1_epi64(tSum);
    const __m512d nd = _mm512_set1_pd(static_cast<double>(n)), tv = _mm512_set1_pd(tVar),
                  zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0), minusOne = _mm512_set1_pd(-1.0),
                  clip = _mm512_set1_pd(1.125);
    // The masked forms, every lane taken: the unmasked ones leave their
    // unused source undefined, which the compiler warns of.
    const __mmask8 all = 0xFF;
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m512i wSum = _mm512_add_epi64(
            _mm512_sub_epi64(_mm512_sub_epi64(Ints8(s1 + x + tw), Ints8(s1 + x)), Ints8(s0 + x + tw)),
            Ints8(s0 + x));
        __m512i dot = Ints8(dots + x);
        if (lessWindow)
            dot = _mm512_add_epi64(dot, _mm512_maskz_slli_epi64(all, wSum, 7));
        const __m512d wSq = _mm512_maskz_cvtepu32_pd(
            all, _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Words8(q1 + x + tw), Words8(q1 + x)),
                                                   Words8(q0 + x + tw)),
                                  Words8(q0 + x)));
        const __m512d num = _mm512_maskz_cvtepi64_pd(
            all, _mm512_sub_epi64(_mm512_mullo_epi64(nn, dot), _mm512_mullo_epi64(wSum, ts)));
        __m512d wVar = _mm512_sub_pd(_mm512_mul_pd(nd, wSq),
                                     _mm512_maskz_cvtepi64_pd(all, _mm512_mullo_epi64(wSum, wSum)));
        wVar = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(wVar, zero, _CMP_LT_OQ), wVar, zero);
        const __m512d norm = _mm512_maskz_sqrt_pd(all, _mm512_mul_pd(wVar, tv));
        const __m512d size = _mm512_abs_pd(num);
        __m512d r = _mm512_maskz_mov_pd(
            _mm512_cmp_pd_mask(size, _mm512_mul_pd(norm, clip), _CMP_LT_OQ),
            _mm512_mask_blend_pd(_mm512_cmp_pd_mask(num, zero, _CMP_GT_OQ), minusOne, one));
        r = _mm512_mask_div_pd(r, _mm512_cmp_pd_mask(size, norm, _CMP_LT_OQ), num, norm);
        _mm256_storeu_ps(out + x, _mm512_maskz_cvtpd_ps(all, r));
    }
    return x;
}

// Whole numbers under 2^51 in 64-bit lanes to doubles, exactly: added to
// 2^52 + 2^51 in the bits of a double, then that taken away.
__attribute__((target("avx2"), always_inline)) inline __m256d ExactDoubles(__m256i v) {
    const __m256i magic = _mm256_set1_epi64x(0x4338000000000000);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(v, magic)), _mm256_castsi256_pd(magic));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Ints4(const int* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"), always_inline)) inline __m128i Words4(const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// ScoresAvx512 four places a step with 256-bit vectors. Every product of
// two whole numbers here has factors under 2^31 (a patch under
// kMaxDirectArea pixels), and every whole number taken to a double lies
// under 2^51.
__attribute__((target("avx2"), optimize("fp-contract=off"))) int ScoresAvx2(
    const int* dots, bool lessWindow, const int* s0, const int* s1, const uint32_t* q0, const uint32_t* q1,
    int tw, int64_t n, int64_t tSum, double tVar, int count, float* out) {
    const __m256i nn = _mm256_set1_epi64x(n), ts = _mm256_set1_epi64x(tSum);
    const __m256d nd = _mm256_set1_pd(static_cast<double>(n)), tv = _mm256_set1_pd(tVar),
                  zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), minusOne = _mm256_set1_pd(-1.0),
                  clip = _mm256_set1_pd(1.125), sign = _mm256_set1_pd(-0.0);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m256i wSum = _mm256_add_epi64(
            _mm256_sub_epi64(_mm256_sub_epi64(Ints4(s1 + x + tw), Ints4(s1 + x)), Ints4(s0 + x + tw)),
            Ints4(s0 + x));
        __m256i dot = Ints4(dots + x);
        if (lessWindow)
            dot = _mm256_add_epi64(dot, _mm256_slli_epi64(wSum, 7));
        const __m256d wSq = ExactDoubles(_mm256_cvtepu32_epi64(_mm_add_epi32(
            _mm_sub_epi32(_mm_sub_epi32(Words4(q1 + x + tw), Words4(q1 + x)), Words4(q0 + x + tw)),
            Words4(q0 + x))));
        const __m256d num =
            ExactDoubles(_mm256_sub_epi64(_mm256_mul_epi32(nn, dot), _mm256_mul_epi32(wSum, ts)));
        __m256d wVar = _mm256_sub_pd(_mm256_mul_pd(nd, wSq), ExactDoubles(_mm256_mul_epi32(wSum, wSum)));
        wVar = _mm256_blendv_pd(wVar, zero, _mm256_cmp_pd(wVar, zero, _CMP_LT_OQ));
        const __m256d norm = _mm256_sqrt_pd(_mm256_mul_pd(wVar, tv));
        const __m256d size = _mm256_andnot_pd(sign, num);
        const __m256d unit = _mm256_blendv_pd(minusOne, one, _mm256_cmp_pd(num, zero, _CMP_GT_OQ));
        __m256d r = _mm256_and_pd(unit, _mm256_cmp_pd(size, _mm256_mul_pd(norm, clip), _CMP_LT_OQ));
        r = _mm256_blendv_pd(r, _mm256_div_pd(num, norm), _mm256_cmp_pd(size, norm, _CMP_LT_OQ));
        _mm_storeu_ps(out + x, _mm256_cvtpd_ps(r));
    }
    return x;
}

bool HasAvx512Dq() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return has;
}

void DotsVnni(const uchar* image, size_t imageStep, const int8_t* templ, int templStep, int rows, int groups,
              int count, int* dots) {
    int p = 0;
    for (; p + 48 < count; p += 64)
        DotsVnniBlocks<4>(image + p, imageStep, templ, templStep, rows, groups, dots + p, count - p);
    const int left = count - p;
    if (left > 16)
        DotsVnniBlocks<2>(image + p, imageStep, templ, templStep, rows, groups, dots + p, left);
    if (left > 32)
        DotsVnniBlocks<1>(image + p + 32, imageStep, templ, templStep, rows, groups, dots + p + 32,
                          left - 32);
    else if (left > 0 && left <= 16)
        DotsVnniBlocks<1>(image + p, imageStep, templ, templStep, rows, groups, dots + p, left);
}
#endif

int Dot(const uchar* image, size_t imageStep, const int16_t* templ, int templStep, int rows, int cols) {
    int sum = 0;
    for (int y = 0; y < rows; ++y) {
        const uchar* a = image + y * imageStep;
        const int16_t* t = templ + y * templStep;
        for (int x = 0; x < cols; ++x)
            sum += a[x] * t[x];
    }
    return sum;
}

// The image itself where its rows can be read pad bytes past their end
// (a window on a page: what lies there is weighed by the template's zero
// padding), else a copy with that many columns of zeros after each row.
cv::Mat ReadablePast(const cv::Mat& image, int pad) {
    if (image.ptr<uchar>(image.rows - 1) + image.cols + pad <= image.datalimit)
        return image;
    cv::Mat padded(image.rows, image.cols + pad, CV_8UC1);
    padded.colRange(image.cols, padded.cols).setTo(0);
    image.copyTo(padded.colRange(0, image.cols));
    return padded;
}

// A template of one grey level (OpenCV has its own rule for it).
bool Flat(const cv::Mat& templ) {
    double lo, hi;
    cv::minMaxLoc(templ, &lo, &hi);
    return lo == hi;
}

}  // namespace

void ShrinkByFour(const cv::Mat& src, cv::Mat& dst) {
    CV_Assert(src.type() == CV_8UC1);
    const int w = src.cols / 4, h = src.rows / 4;
    dst.create(h, w, CV_8UC1);
    std::vector<uint16_t> rowSum(static_cast<size_t>(w) * 4);
#ifdef KARVELO_MATCH_AVX2
    const bool avx2 = HasAvx2();
#endif
    for (int y = 0; y < h; ++y) {
        const uchar* r0 = src.ptr<uchar>(4 * y);
        const uchar* r1 = src.ptr<uchar>(4 * y + 1);
        const uchar* r2 = src.ptr<uchar>(4 * y + 2);
        const uchar* r3 = src.ptr<uchar>(4 * y + 3);
        uchar* out = dst.ptr<uchar>(y);
        int x = 0;
#ifdef KARVELO_MATCH_AVX2
        if (avx2)
            x = ShrinkRowAvx2(r0, r1, r2, r3, out, w);
#endif
#ifdef __SSE2__
        // Four means from sixteen columns a step: the four rows summed in
        // 16 bits, then pairs of columns twice; rounded as below.
        const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1), seven = _mm_set1_epi32(7),
                      odd = _mm_set1_epi32(1);
        for (; x + 4 <= w; x += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 4 * x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 4 * x));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + 4 * x));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + 4 * x));
            const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                             _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
            const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                             _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
            const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones));
            const __m128i sums = _mm_madd_epi16(pairs, ones);
            // (s + 7 + (s / 16 odd)) / 16: the mean of 16 rounded half to even.
            const __m128i mean = _mm_srli_epi32(
                _mm_add_epi32(_mm_add_epi32(sums, seven), _mm_and_si128(_mm_srli_epi32(sums, 4), odd)), 4);
            const int four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(mean, zero), zero));
            std::memcpy(out + x, &four, 4);
        }
#endif
        for (int k = 4 * x; k < 4 * w; ++k)
            rowSum[k] = static_cast<uint16_t>(r0[k] + r1[k] + r2[k] + r3[k]);
        for (; x < w; ++x) {
            const int s = rowSum[4 * x] + rowSum[4 * x + 1] + rowSum[4 * x + 2] + rowSum[4 * x + 3];
            // The mean of 16, rounded half to even as OpenCV's area resize does.
            const int q = s >> 4, r = s & 15;
            out[x] = static_cast<uchar>(q + (r > 8 || (r == 8 && (q & 1))));
        }
    }
}

void MatchNormed(const cv::Mat& image, const cv::Mat& templ, cv::Mat& result) {
    CV_Assert(image.type() == CV_8UC1 && templ.type() == CV_8UC1);
    CV_Assert(image.cols >= templ.cols && image.rows >= templ.rows && !templ.empty());
    const int tw = templ.cols, th = templ.rows;
    const int rw = image.cols - tw + 1, rh = image.rows - th + 1;
    const int chunks = (tw + kLanes - 1) / kLanes;
    const int64_t n = static_cast<int64_t>(tw) * th;
    if (n > kMaxDirectArea || static_cast<int64_t>(rw) * rh * chunks * th > kMaxDirectSteps ||
        Flat(templ)) {
        cv::matchTemplate(image, templ, result, cv::TM_CCOEFF_NORMED);
        return;
    }
    // The template widened and padded to whole chunks; the image readable
    // as far, so that every chunk reads inside it.
    const int templStep = chunks * kLanes;
#ifdef KARVELO_MATCH_AVX2
    // With byte multiply-adds the template is taken less 128, as signed
    // bytes: each place's sum lacks 128 times its window's sum, added back
    // below (whole numbers, the same sums).
    const bool vnni = HasVnni512();
    const bool avx2 = HasAvx2();
    const bool avx512dq = HasAvx512Dq();
#else
    const bool vnni = false;
#endif
    const int groups = (tw + 3) / 4;
    std::vector<int16_t> t;
    std::vector<int8_t> t8;
    if (vnni)
        t8.assign(static_cast<size_t>(4 * groups) * th, 0);
    else
        t.assign(static_cast<size_t>(templStep) * th, 0);
    int64_t tSum = 0, tSq = 0;
    for (int y = 0; y < th; ++y) {
        const uchar* row = templ.ptr<uchar>(y);
        for (int x = 0; x < tw; ++x) {
            if (vnni)
                t8[static_cast<size_t>(y) * 4 * groups + x] = static_cast<int8_t>(row[x] - 128);
            else
                t[static_cast<size_t>(y) * templStep + x] = row[x];
            tSum += row[x];
            tSq += row[x] * row[x];
        }
    }
    const cv::Mat padded = ReadablePast(image, vnni ? 64 : kLanes);
    // Window sums from integral images, whole numbers, exact as OpenCV's in
    // doubles: the squares' modulo 2^32, which a window's sum of squares
    // (under 255^2 x kMaxDirectArea) stays below. In buffers of the calling
    // thread, of which only what is read is written: a search runs for every
    // anchor of every page.
    const int iw = image.cols + 1;
    thread_local std::vector<int> sums;
    thread_local std::vector<uint32_t> squares;
    const size_t places = static_cast<size_t>(iw) * (image.rows + 1);
    if (sums.size() < places) {
        sums.resize(places);
        squares.resize(places);
    }
    int* const sum = sums.data();
    uint32_t* const sq = squares.data();
    std::fill(sum, sum + iw, 0);
    std::fill(sq, sq + iw, 0u);
    for (int y = 0; y < image.rows; ++y) {
        const uchar* row = image.ptr<uchar>(y);
        const int* s0 = sum + static_cast<size_t>(y) * iw;
        int* s1 = sum + static_cast<size_t>(y + 1) * iw;
        const uint32_t* q0 = sq + static_cast<size_t>(y) * iw;
        uint32_t* q1 = sq + static_cast<size_t>(y + 1) * iw;
        s1[0] = 0;
        q1[0] = 0;
        int rowSum = 0;
        uint32_t rowSq = 0;
        int x = 0;
#ifdef KARVELO_MATCH_AVX2
        if (avx2)
            x = IntegralRowAvx2(row, image.cols, s0 + 1, s1 + 1, q0 + 1, q1 + 1, &rowSum, &rowSq);
#endif
        for (; x < image.cols; ++x) {
            rowSum += row[x];
            rowSq += static_cast<uint32_t>(row[x] * row[x]);
            s1[x + 1] = s0[x + 1] + rowSum;
            q1[x + 1] = q0[x + 1] + rowSq;
        }
    }
    const double tVar = static_cast<double>(n * tSq - tSum * tSum);
    result.create(rh, rw, CV_32F);
    std::vector<int> dots(rw);
    for (int y = 0; y < rh; ++y) {
        const uchar* row = padded.ptr<uchar>(y);
#ifdef KARVELO_MATCH_AVX2
        if (vnni)
            DotsVnni(row, padded.step, t8.data(), 4 * groups, th, groups, rw, dots.data());
        else if (avx2)
            RowDotsAvx2(row, padded.step, t.data(), templStep, th, chunks, rw, dots.data(), tw);
        else
#endif
            for (int x = 0; x < rw; ++x)
                dots[x] = Dot(row + x, padded.step, t.data(), templStep, th, tw);
        const int* s0 = sum + static_cast<size_t>(y) * iw;
        const int* s1 = sum + static_cast<size_t>(y + th) * iw;
        const uint32_t* q0 = sq + static_cast<size_t>(y) * iw;
        const uint32_t* q1 = sq + static_cast<size_t>(y + th) * iw;
        float* out = result.ptr<float>(y);
        int x = 0;
#ifdef KARVELO_MATCH_AVX2
        if (avx512dq)
            x = ScoresAvx512(dots.data(), vnni, s0, s1, q0, q1, tw, n, tSum, tVar, rw, out);
        else if (avx2)
            x = ScoresAvx2(dots.data(), vnni, s0, s1, q0, q1, tw, n, tSum, tVar, rw, out);
#endif
        for (; x < rw; ++x) {
            const int64_t wSum = static_cast<int64_t>(s1[x + tw]) - s1[x] - s0[x + tw] + s0[x];
            const int64_t dot = dots[x] + (vnni ? 128 * wSum : 0);
            const auto wSq =
                static_cast<double>(static_cast<uint32_t>(q1[x + tw] - q1[x] - q0[x + tw] + q0[x]));
            const double num = static_cast<double>(n * dot - wSum * tSum);
            const double wVar = std::max(static_cast<double>(n) * wSq - static_cast<double>(wSum * wSum), 0.0);
            // As OpenCV: a flat window scores 0, rounding just past +-1 is clipped.
            const double norm = std::sqrt(wVar * tVar);
            double r;
            if (std::abs(num) < norm)
                r = num / norm;
            else if (std::abs(num) < norm * 1.125)
                r = num > 0 ? 1.0 : -1.0;
            else
                r = 0.0;
            out[x] = static_cast<float>(r);
        }
    }
}
