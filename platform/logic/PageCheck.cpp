// Whether a page is the template's page as printed: the print each block
// shows, the paper round it and print a pitch off.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "logic/Engine.h"
#include "logic/PageCheck.h"
#include "logic/Register.h"
#include "logic/SheetSimd.h"

namespace sheetread {

namespace {

// The greys that read darker than level by lut are those under the
// returned grey where the table darkens steadily towards black (as a
// paper-to-ink table does): a byte compare in place of a table look-up per
// pixel. -1 where the table does not.
int GreysDarkerThan(const float* lut, float level) {
    // Two plain counts, which the compiler takes several greys a step.
    int below = 0, rises = 0;
    for (int v = 0; v < 256; ++v)
        below += lut[v] > level;
    for (int v = 1; v < 256; ++v)
        rises += lut[v] > lut[v - 1];
    return rises == 0 ? below : -1;
}

#ifdef KARVELO_SHEETS_AVX2
// Eight points' x and y, each to a register of its own.
__attribute__((target("avx2"))) inline void SplitPointsAvx2(const cv::Point* at, __m256i* x, __m256i* y) {
    static_assert(sizeof(cv::Point) == 2 * sizeof(int));
    // Four (x, y) pairs to x0..x3, y0..y3, twice; then all x, all y.
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i a =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), pick);
    const __m256i b =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4)), pick);
    *x = _mm256_permute2x128_si256(a, b, 0x20);
    *y = _mm256_permute2x128_si256(a, b, 0x31);
}

// Of the pixels of image at points (eight a step, all inside the image), how
// many read darker than level by lut, as PrintScore counts them one at a
// time (those under below, from GreysDarkerThan). Returns how many it took: it stops before a step with a
// point whose four-byte read would pass the image's last pixel.
__attribute__((target("avx2,popcnt"))) int CountOverLevelAvx2(const cv::Mat& image, const cv::Point* at,
                                                              int n, int below, int* over) {
    const __m256i step = _mm256_set1_epi32(static_cast<int>(image.step[0])), low = _mm256_set1_epi32(0xFF);
    const __m256i last =
        _mm256_set1_epi32(static_cast<int>((image.rows - 1) * image.step[0]) + image.cols - 4);
    const __m256i under = _mm256_set1_epi32(below);
    const auto* base = reinterpret_cast<const int*>(image.data);
    int k = 0, count = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i x, y;
        SplitPointsAvx2(at + k, &x, &y);
        const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y, step), x);
        const __m256i past = _mm256_cmpgt_epi32(offset, last);
        if (!_mm256_testz_si256(past, past))
            break;
        const __m256i v = _mm256_and_si256(_mm256_i32gather_epi32(base, offset, 1), low);
        count += __builtin_popcount(
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(under, v)))));
    }
    *over += count;
    return k;
}

// Of the pixels of image at points, how many have one under below (from
// GreysDarkerThan) within a pixel of them, the window clipped at the
// image's edges: PrintScore's count on a 1-bit page, eight points a step,
// each window read as three four-byte rows (the fourth byte left out).
// Points whose window reaches an edge are read one at a time.
__attribute__((target("avx2,popcnt"))) int CountNearOverLevelAvx2(const cv::Mat& image, const cv::Point* at,
                                                                  int n, int below) {
    const int rows = image.rows, cols = image.cols;
    auto darkest = [&](cv::Point p) {
        uchar v = 255;
        for (int y = std::max(0, p.y - 1); y <= std::min(rows - 1, p.y + 1); ++y) {
            const uchar* row = image.ptr<uchar>(y);
            for (int x = std::max(0, p.x - 1); x <= std::min(cols - 1, p.x + 1); ++x)
                v = std::min(v, row[x]);
        }
        return v;
    };
    const int rowStep = static_cast<int>(image.step[0]);
    const __m256i step = _mm256_set1_epi32(rowStep), low = _mm256_set1_epi32(0xFF);
    const __m256i zero = _mm256_setzero_si256();
    // A window's four-byte rows stay inside the image from x = 1 to cols - 3.
    const __m256i xEnd = _mm256_set1_epi32(cols - 2), yEnd = _mm256_set1_epi32(rows - 1);
    const __m256i under = _mm256_set1_epi32(below);
    const uchar* base = image.data;
    int k = 0, count = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i x, y;
        SplitPointsAvx2(at + k, &x, &y);
        const __m256i inside =
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x, zero), _mm256_cmpgt_epi32(xEnd, x)),
                             _mm256_and_si256(_mm256_cmpgt_epi32(y, zero), _mm256_cmpgt_epi32(yEnd, y)));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(inside)) != 0xFF) {
            for (int i = k; i < k + 8; ++i)
                count += darkest(at[i]) < below;
            continue;
        }
        const __m256i top = _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(y, step), x),
                                             _mm256_add_epi32(step, _mm256_set1_epi32(1)));
        const __m256i mid = _mm256_add_epi32(top, step), bottom = _mm256_add_epi32(mid, step);
        const auto* ints = reinterpret_cast<const int*>(base);
        const __m256i m = _mm256_min_epu8(
            _mm256_min_epu8(_mm256_i32gather_epi32(ints, top, 1), _mm256_i32gather_epi32(ints, mid, 1)),
            _mm256_i32gather_epi32(ints, bottom, 1));
        const __m256i v = _mm256_and_si256(
            _mm256_min_epu8(_mm256_min_epu8(m, _mm256_srli_epi32(m, 8)), _mm256_srli_epi32(m, 16)), low);
        count += __builtin_popcount(
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(under, v)))));
    }
    for (; k < n; ++k)
        count += darkest(at[k]) < below;
    return count;
}

// Whether the image's byte offsets fit the 32-bit gathers above.
bool GatherablePatch(const cv::Mat& image) {
    return image.type() == CV_8UC1 && image.cols >= 4 && !image.empty() &&
           static_cast<double>(image.step[0]) * image.rows < 2147483647.0;
}
#endif

}  // namespace

// Share of the block's print samples that the sheet shows as print, against
// the sheet's own paper samples there. Marks only darken, so a fully
// answered page keeps its print; another page, this page upside down or a
// page registered wrongly shows paper where the print should be. -1 when the
// block has too little print to tell.
// A 1-bit scan loses thin print that falls between its pixels and moves
// edges by a pixel: there each print sample is taken as the darkest pixel
// next to it (reach 1). dirty: the share of the clear paper samples that
// read dark, as another page's print or marks make them. Where the block
// leaves no clear paper between its bubbles (a coarse template), the paper
// around it (aroundPaper, its darkness on the sheet) stands in. halo: how
// far the scan spreads the edge of a mark, in the patch's pixels.
// printLevel: the darkness from which a sample counts as print.
float PrintScore(const PreparedRegion& region, const cv::Mat& aligned, const float* lut, int reach, int halo,
                 const std::vector<float>& aroundPaper, float* dirty, float* printLevel) {
    *dirty = 0.0f;
    const bool ownPaper = region.paperAt.size() >= 20;
    if (region.printAt.size() < 20 || (!ownPaper && aroundPaper.size() < 20))
        return -1.0f;
    auto darkness = [&](cv::Point at) { return lut[aligned.at<uchar>(at.y, at.x)]; };
    auto darkest = [&](cv::Point at, int within) {
        const int x = at.x, y = at.y;
        uchar v = 255;
        for (int yy = std::max(0, y - within); yy <= std::min(aligned.rows - 1, y + within); ++yy) {
            const uchar* row = aligned.ptr<uchar>(yy);
            for (int xx = std::max(0, x - within); xx <= std::min(aligned.cols - 1, x + within); ++xx)
                v = std::min(v, row[xx]);
        }
        return lut[v];
    };
    // The level print must pass comes from the paper's own spread (scan
    // noise, texture). What reads marked there is a stroke or another
    // page's print, counted as dirt, and the scan's blur spreads it over
    // the paper within halo pixels: left out of the spread, as a stroke
    // across the little paper of a small block would otherwise lift the
    // level near its own darkness and hide the print. Where that leaves
    // less than half of the paper there is no paper to speak of, and all
    // of it sets the level.
    // Clean paper, the usual case, takes its level 95% of the way up from a
    // count of its grey levels where the table darkens steadily with the
    // grey (as it does); anything else sorts.
    bool steady = ownPaper;
    for (int v = 1; v < 256 && steady; ++v)
        steady = lut[v] <= lut[v - 1];
    float paperLevel = 0.0f;
    bool clean = false;
    if (steady) {
        int count[256] = {};
        for (const cv::Point& at : region.paperAt)
            ++count[aligned.ptr<uchar>(at.y)[at.x]];
        const size_t n = region.paperAt.size(), k = n * 95 / 100;
        size_t marked = 0, seen = 0;
        bool found = false;
        for (int v = 255; v >= 0; --v) {
            marked += lut[v] > 0.5f ? count[v] : 0;
            seen += count[v];
            if (!found && seen > k) {
                paperLevel = lut[v];
                found = true;
            }
        }
        clean = marked == 0;
    }
    if (!clean) {
        std::vector<float> paper, clear;
        if (ownPaper) {
            paper.reserve(region.paperAt.size());
            for (const cv::Point& at : region.paperAt)
                paper.push_back(darkness(at));
        } else {
            paper = aroundPaper;
        }
        const auto marked = std::count_if(paper.begin(), paper.end(), [](float d) { return d > 0.5f; });
        if (marked > 0) {
            clear.reserve(paper.size());
            for (size_t i = 0; i < paper.size(); ++i)
                if (paper[i] <= 0.5f && (!ownPaper || darkest(region.paperAt[i], halo) <= 0.5f))
                    clear.push_back(paper[i]);
        }
        *dirty = static_cast<float>(marked) / paper.size();
        std::vector<float>& spread = marked > 0 && clear.size() * 2 >= paper.size() ? clear : paper;
        const size_t k = spread.size() * 95 / 100;
        std::nth_element(spread.begin(), spread.begin() + k, spread.end());
        paperLevel = spread[k];
    }
    const float level = std::max(paperLevel + 0.06f, 0.1f);
    *printLevel = level;
    int shown = 0;
    size_t from = 0;
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    const int below = avx2 && reach <= 1 && GatherablePatch(aligned) ? GreysDarkerThan(lut, level) : -1;
    const int samples = static_cast<int>(region.printAt.size());
    if (below >= 0 && reach == 0)
        from = CountOverLevelAvx2(aligned, region.printAt.data(), samples, below, &shown);
    if (below >= 0 && reach == 1) {
        shown = CountNearOverLevelAvx2(aligned, region.printAt.data(), samples, below);
        from = region.printAt.size();
    }
#endif
    if (from < region.printAt.size()) {
        // Held to the darkest grey within reach, the print places read the
        // patch eroded once by that window (clipped at the patch's edges,
        // as darkest is): one read a place in place of a window each.
        cv::Mat eroded;
        if (reach > 0)
            cv::erode(aligned, eroded, cv::Mat::ones(2 * reach + 1, 2 * reach + 1, CV_8U), cv::Point(-1, -1),
                      1, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::morphologyDefaultBorderValue());
        const cv::Mat& read = reach > 0 ? eroded : aligned;
        for (size_t i = from; i < region.printAt.size(); ++i) {
            const cv::Point& at = region.printAt[i];
            shown += lut[read.at<uchar>(at.y, at.x)] > level;
        }
    }
#ifndef NDEBUG
    // Debug builds (the tests') hold the count to each place's own window.
    int plain = 0;
    for (const cv::Point& at : region.printAt)
        plain += (reach > 0 ? darkest(at, reach) : darkness(at)) > level;
    assert(plain == shown);
#endif
    return static_cast<float>(shown) / region.printAt.size();
}

// Share of the places that read dark on their own, none of their eight
// neighbours dark: on a 1-bit scan, the dots a grey dithers to. Print,
// marks and another page's print lie in runs of dark pixels.
float LoneDark(const std::vector<cv::Point>& places, const cv::Mat& aligned, const float* lut) {
    if (places.empty())
        return 0.0f;
    auto dark = [&](int x, int y) { return lut[aligned.at<uchar>(y, x)] > 0.5f; };
    int lone = 0;
    for (const cv::Point& at : places) {
        if (!dark(at.x, at.y))
            continue;
        bool alone = true;
        for (int y = std::max(0, at.y - 1); y <= std::min(aligned.rows - 1, at.y + 1) && alone; ++y)
            for (int x = std::max(0, at.x - 1); x <= std::min(aligned.cols - 1, at.x + 1) && alone; ++x)
                alone = (x == at.x && y == at.y) || !dark(x, y);
        lone += alone;
    }
    return static_cast<float>(lone) / places.size();
}

// Share of all the block's print, its bubbles' own outlines and letters
// included, that the sheet shows at least half as dark as the template
// prints it (paper and ink: the template's levels). Marks only darken, so
// at the block's place this share stays whole, while a place a few pixels
// off lays part of the print over paper. -1 when the block prints nothing.
float BlockPrintShown(const PreparedRegion& region, const cv::Mat& aligned, const float* lut, float paper,
                      float ink) {
    int print = 0, shown = 0;
    // Print half dark at least: template greys up to this.
    const float lightest = paper - 0.5f * std::max(paper - ink, 1.0f);
    for (int y = 0; y < region.grey.rows; ++y) {
        const uchar* t = region.grey.ptr<uchar>(y);
        const uchar* g = aligned.ptr<uchar>(y);
        for (int x = 0; x < region.grey.cols; ++x) {
            if (t[x] > lightest)
                continue;
            const float printed = Darkness(t[x], paper, ink);
            ++print;
            shown += lut[g[x]] * 2 >= printed;
        }
    }
    return print > 0 ? static_cast<float>(shown) / print : -1.0f;
}

// How surely the block's print reads darker on the sheet than its clear
// paper: the chance that a print sample is darker than a paper sample (ties
// count half). Faint print on a soft scan reads only a little darker than
// the paper, so that the share of it taken for print falls as low as on
// another page; its order holds, as it depends neither on the print's
// darkness nor on the scan's blur and contrast, nor on how dark a mark over
// it is. Another page's print falls on the template's print and paper
// alike (about a half). -1 when the block has too few samples to tell.
float PrintReadsDarker(const PreparedRegion& region, const cv::Mat& aligned) {
    if (region.printAt.size() < 20 || region.paperAt.size() < 20)
        return -1.0f;
    long print[256] = {}, paper[256] = {};
    for (const cv::Point& at : region.printAt)
        ++print[aligned.at<uchar>(at.y, at.x)];
    for (const cv::Point& at : region.paperAt)
        ++paper[aligned.at<uchar>(at.y, at.x)];
    // Over the grey levels from dark to light: for each print sample, the
    // paper samples lighter than it, and half of those just as light.
    double darker = 0;
    long lighter = static_cast<long>(region.paperAt.size());
    for (int v = 0; v < 256; ++v) {
        lighter -= paper[v];
        darker += print[v] * (lighter + 0.5 * paper[v]);
    }
    return static_cast<float>(darker / (static_cast<double>(region.printAt.size()) * region.paperAt.size()));
}

namespace {

// Where the fit puts a template point on the sheet, to the nearest pixel.
inline cv::Point SheetPixel(const cv::Matx23d& m, cv::Point at) {
    const cv::Point2f p = Apply(m, cv::Point2f(static_cast<float>(at.x), static_cast<float>(at.y)));
    return {cvRound(p.x), cvRound(p.y)};
}

// A place as a whole point: a cv::Point as it is, or a 16-bit offset
// (SamplePlaces::near) widened.
inline cv::Point PlacePoint(const cv::Point& p) {
    return p;
}
inline cv::Point PlacePoint(const std::array<uint16_t, 2>& p) {
    return {p[0], p[1]};
}

#ifdef KARVELO_SHEETS_AVX2
// Four or eight places at a time (see PlacePoint) as x, y pairs of 32-bit
// lanes.
__attribute__((target("avx2"))) inline __m256i LoadFour(const cv::Point* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
__attribute__((target("avx2"))) inline __m256i LoadFour(const std::array<uint16_t, 2>* at) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}
// (Masked forms, every lane taken: the unmasked ones leave their unused
// source undefined, which the compiler warns of.)
__attribute__((target("avx512f"), optimize("fp-contract=off"))) inline __m512i LoadEight(
    const cv::Point* at) {
    return _mm512_loadu_si512(at);
}
__attribute__((target("avx512f"), optimize("fp-contract=off"))) inline __m512i LoadEight(
    const std::array<uint16_t, 2>* at) {
    return _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
}

// SheetPixel of four points a step, with the very same arithmetic (double
// products and sums, rounded to float, then to the nearest whole number).
template <class Place>
__attribute__((target("avx2"))) int SheetPixelsAvx2(const cv::Matx23d& m, const Place* at, int n,
                                                    cv::Point shift, int* xs, int* ys) {
    const __m256d a = _mm256_set1_pd(m(0, 0)), b = _mm256_set1_pd(m(0, 1)), c = _mm256_set1_pd(m(0, 2));
    const __m256d d = _mm256_set1_pd(m(1, 0)), e = _mm256_set1_pd(m(1, 1)), f = _mm256_set1_pd(m(1, 2));
    const __m256i by =
        _mm256_setr_epi32(shift.x, shift.y, shift.x, shift.y, shift.x, shift.y, shift.x, shift.y);
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256i p = _mm256_permutevar8x32_epi32(_mm256_add_epi32(LoadFour(at + k), by), pick);
        const __m256d x = _mm256_cvtepi32_pd(_mm256_castsi256_si128(p));
        const __m256d y = _mm256_cvtepi32_pd(_mm256_extracti128_si256(p, 1));
        const __m256d sx = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, x), _mm256_mul_pd(b, y)), c);
        const __m256d sy = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d, x), _mm256_mul_pd(e, y)), f);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(xs + k), _mm_cvtps_epi32(_mm256_cvtpd_ps(sx)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ys + k), _mm_cvtps_epi32(_mm256_cvtpd_ps(sy)));
    }
    return k;
}

// SheetPixelsAvx2 eight points a step. Products and sums kept apart: a fused
// multiply-add would round otherwise.
template <class Place>
__attribute__((target("avx512f"), optimize("fp-contract=off"))) int SheetPixelsAvx512(const cv::Matx23d& m,
                                                                                      const Place* at, int n,
                                                                                      cv::Point shift,
                                                                                      int* xs, int* ys) {
    const __m512d a = _mm512_set1_pd(m(0, 0)), b = _mm512_set1_pd(m(0, 1)), c = _mm512_set1_pd(m(0, 2));
    const __m512d d = _mm512_set1_pd(m(1, 0)), e = _mm512_set1_pd(m(1, 1)), f = _mm512_set1_pd(m(1, 2));
    const __m512i by =
        _mm512_setr_epi32(shift.x, shift.y, shift.x, shift.y, shift.x, shift.y, shift.x, shift.y, shift.x,
                          shift.y, shift.x, shift.y, shift.x, shift.y, shift.x, shift.y);
    const __m512i pick = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const __mmask16 all16 = 0xFFFF;
    const __mmask8 all8 = 0xFF;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m512i p =
            _mm512_maskz_permutexvar_epi32(all16, pick, _mm512_add_epi32(LoadEight(at + k), by));
        const __m512d x = _mm512_maskz_cvtepi32_pd(all8, _mm512_maskz_extracti64x4_epi64(all8, p, 0));
        const __m512d y = _mm512_maskz_cvtepi32_pd(all8, _mm512_maskz_extracti64x4_epi64(all8, p, 1));
        const __m512d sx = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a, x), _mm512_mul_pd(b, y)), c);
        const __m512d sy = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(d, x), _mm512_mul_pd(e, y)), f);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(xs + k),
                            _mm256_cvtps_epi32(_mm512_maskz_cvtpd_ps(all8, sx)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ys + k),
                            _mm256_cvtps_epi32(_mm512_maskz_cvtpd_ps(all8, sy)));
    }
    return k;
}
#endif

#ifdef KARVELO_SHEETS_AVX2
// Whether the sheet's byte offsets fit in 32 bits and its rows suffice for
// the 32-bit gathers below.
bool GatherableSheet(const cv::Mat& sheet) {
    return sheet.type() == CV_8UC1 && sheet.cols >= 4 && sheet.rows >= 3 &&
           static_cast<double>(sheet.step[0]) * sheet.rows < 2147483647.0;
}

// Of the sheet pixels at xs, ys (eight a step): how many lie on the sheet
// (*seen) and how many of those read darker than 0.5 by lut, i.e. are under
// below (GreysDarkerThan), (*dark), as SurroundingsMarked counts them one at
// a time. Returns how many it took:
// it stops before a step with a pixel whose four-byte read would pass the
// image's end.
__attribute__((target("avx2,popcnt"))) int CountDarkPixelsAvx2(const cv::Mat& sheet, const int* xs,
                                                               const int* ys, int n, int below, int* seen,
                                                               int* dark) {
    const __m256i none = _mm256_set1_epi32(-1), cols = _mm256_set1_epi32(sheet.cols),
                  rows = _mm256_set1_epi32(sheet.rows), lastRow = _mm256_set1_epi32(sheet.rows - 1),
                  lastFour = _mm256_set1_epi32(sheet.cols - 4),
                  step = _mm256_set1_epi32(static_cast<int>(sheet.step[0])), low = _mm256_set1_epi32(0xFF),
                  under = _mm256_set1_epi32(below);
    const auto* base = reinterpret_cast<const int*>(sheet.data);
    // The places asked of memory first, all at once: a side running down
    // the page reads a row a place, out of cache, and the gathers below
    // would wait on one row after another.
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned>(xs[i]) < static_cast<unsigned>(sheet.cols) &&
            static_cast<unsigned>(ys[i]) < static_cast<unsigned>(sheet.rows))
            __builtin_prefetch(sheet.data + static_cast<size_t>(ys[i]) * sheet.step[0] + xs[i]);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + k));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + k));
        const __m256i inside =
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x, none), _mm256_cmpgt_epi32(y, none)),
                             _mm256_and_si256(_mm256_cmpgt_epi32(cols, x), _mm256_cmpgt_epi32(rows, y)));
        const __m256i end = _mm256_and_si256(
            inside, _mm256_and_si256(_mm256_cmpeq_epi32(y, lastRow), _mm256_cmpgt_epi32(x, lastFour)));
        if (!_mm256_testz_si256(end, end))
            break;
        const __m256i at = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(y, step), x), inside);
        const __m256i v = _mm256_and_si256(_mm256_i32gather_epi32(base, at, 1), low);
        const auto in = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
        *seen += __builtin_popcount(in);
        *dark += __builtin_popcount(
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(under, v)))) &
            in);
    }
    return k;
}

// Of the sheet pixels at xs, ys (eight a step): how many lie a pixel or
// more inside the sheet (*seen) and how many of those read, at their
// darkest of 3 x 3 (Darkest3x3), darker than level by lut (*shown), as
// PitchOffPrintShown counts them one at a time (darker than level: under
// below, from GreysDarkerThan). Returns how many it took: it stops before a
// step with a pixel next to the last column.
__attribute__((target("avx2,popcnt"))) int CountPrintShownAvx2(const cv::Mat& sheet, const int* xs,
                                                               const int* ys, int n, int below, int* seen,
                                                               int* shown) {
    const __m256i zero = _mm256_setzero_si256(), cols1 = _mm256_set1_epi32(sheet.cols - 1),
                  rows1 = _mm256_set1_epi32(sheet.rows - 1), cols2 = _mm256_set1_epi32(sheet.cols - 2),
                  step = _mm256_set1_epi32(static_cast<int>(sheet.step[0])),
                  corner = _mm256_set1_epi32(static_cast<int>(sheet.step[0]) + 1),
                  low = _mm256_set1_epi32(0xFF), under = _mm256_set1_epi32(below);
    const auto* base = reinterpret_cast<const int*>(sheet.data);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + k));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + k));
        const __m256i inside =
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x, zero), _mm256_cmpgt_epi32(y, zero)),
                             _mm256_and_si256(_mm256_cmpgt_epi32(cols1, x), _mm256_cmpgt_epi32(rows1, y)));
        const __m256i edge = _mm256_and_si256(inside, _mm256_cmpeq_epi32(x, cols2));
        if (!_mm256_testz_si256(edge, edge))
            break;
        // From (x - 1, y - 1); the pixels off the sheet read the image's
        // first rows instead, and are not counted.
        const __m256i at = _mm256_and_si256(
            _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(y, step), x), corner), inside);
        __m256i t = _mm256_min_epu8(
            _mm256_min_epu8(_mm256_i32gather_epi32(base, at, 1),
                            _mm256_i32gather_epi32(base, _mm256_add_epi32(at, step), 1)),
            _mm256_i32gather_epi32(base, _mm256_add_epi32(_mm256_add_epi32(at, step), step), 1));
        t = _mm256_min_epu8(t, _mm256_srli_epi32(t, 8));
        t = _mm256_min_epu8(t, _mm256_srli_epi32(t, 8));
        const __m256i darker = _mm256_cmpgt_epi32(under, _mm256_and_si256(t, low));
        const auto in = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
        *seen += __builtin_popcount(in);
        *shown +=
            __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(darker))) & in);
    }
    return k;
}
#endif

// SheetPixel of n places moved by shift (n at most kPixelBatch).
constexpr int kPixelBatch = 512;
template <class Place>
void SheetPixels(const cv::Matx23d& m, const Place* at, int n, cv::Point shift, int* xs, int* ys) {
    int k = 0;
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static_assert(sizeof(cv::Point) == 2 * sizeof(int) &&
                  sizeof(std::array<uint16_t, 2>) == 2 * sizeof(uint16_t));
    if (avx512)
        k = SheetPixelsAvx512(m, at, n, shift, xs, ys);
    if (avx2)
        k += SheetPixelsAvx2(m, at + k, n - k, shift, xs + k, ys + k);
#endif
    for (; k < n; ++k) {
        const cv::Point p = SheetPixel(m, PlacePoint(at[k]) + shift);
        xs[k] = p.x;
        ys[k] = p.y;
    }
}

// SheetPixels of samples[from, from + n), from + n at most samples.size().
void SheetPixels(const cv::Matx23d& m, const SamplePlaces& samples, size_t from, int n, cv::Point shift,
                 int* xs, int* ys) {
    if (!samples.wide.empty())
        SheetPixels(m, samples.wide.data() + from, n, shift, xs, ys);
    else
        SheetPixels(m, samples.near.data() + from, n, shift + samples.origin, xs, ys);
}

// Places samples (shifted by shift) on the sheet through the fit, a batch at
// a time, and hands each batch's pixel positions to batch(xs, ys, n).
template <class Batch>
void ForSheetPixelBatches(const SamplePlaces& samples, const cv::Matx23d& m, cv::Point shift, Batch&& batch) {
    int xs[kPixelBatch], ys[kPixelBatch];
    for (size_t from = 0; from < samples.size(); from += kPixelBatch) {
        const int n = static_cast<int>(std::min<size_t>(kPixelBatch, samples.size() - from));
        SheetPixels(m, samples, from, n, shift, xs, ys);
        batch(xs, ys, n);
    }
}

}  // namespace

// The largest share, over the sides of a block, of the clear paper around
// it that reads dark on the sheet where the fit puts it; 0 when too little
// paper lies around the block to tell. A side is taken to hold at least
// the paper on which strayPixels (template pixels) of dark make the share
// a page may show. paper, when given, takes the darkness of every sample
// seen.
float SurroundingsMarked(const PreparedRegion& region, const cv::Mat& sheet, const cv::Matx23d& m,
                         const float* lut, float strayPixels, std::vector<float>* paper) {
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx2Cpu = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    const int below = !paper && avx2Cpu && GatherableSheet(sheet) ? GreysDarkerThan(lut, 0.5f) : -1;
#endif
    float worst = 0.0f;
    for (size_t s = 0; s < region.aroundPaper.size(); ++s) {
        const SamplePlaces& side = region.aroundPaper[s];
        if (side.size() < 60)
            continue;
        int seen = 0, dark = 0;
        ForSheetPixelBatches(side, m, cv::Point(0, 0), [&](const int* xs, const int* ys, int n) {
            int k = 0;
#ifdef KARVELO_SHEETS_AVX2
            if (below >= 0) {
                [[maybe_unused]] const int darkBefore = dark;
                k = CountDarkPixelsAvx2(sheet, xs, ys, n, below, &seen, &dark);
#ifndef NDEBUG
                int plain = 0;
                for (int i = 0; i < k; ++i)
                    if (xs[i] >= 0 && ys[i] >= 0 && xs[i] < sheet.cols && ys[i] < sheet.rows)
                        plain += lut[sheet.at<uchar>(ys[i], xs[i])] > 0.5f;
                assert(plain == dark - darkBefore);
#endif
            }
#endif
            for (; k < n; ++k) {
                const int x = xs[k], y = ys[k];
                if (x < 0 || y < 0 || x >= sheet.cols || y >= sheet.rows)
                    continue;
                ++seen;
                const float d = lut[sheet.at<uchar>(y, x)];
                dark += d > 0.5f;
                if (paper)
                    paper->push_back(d);
            }
        });
        if (seen >= 60) {
            const float perSample = region.aroundPixelsPerSample[s];
            const float least = perSample > 0 ? strayPixels / kMaxSurroundingsMarked / perSample : 0.0f;
            worst = std::max(worst, static_cast<float>(dark) / std::max(static_cast<float>(seen), least));
        }
    }
    return worst;
}

namespace {

// The darkest of the 3 x 3 pixels around (x, y), all inside the image.
inline uchar Darkest3x3(const cv::Mat& image, int x, int y) {
#ifdef __SSE2__
    if (x + 2 < image.cols) {
        // Four bytes from x - 1 of each row, the fourth shifted out below.
        auto row = [&](int yy) {
            int32_t v;
            std::memcpy(&v, image.ptr<uchar>(yy) + x - 1, 4);
            return _mm_cvtsi32_si128(v);
        };
        __m128i t = _mm_min_epu8(_mm_min_epu8(row(y - 1), row(y)), row(y + 1));
        t = _mm_min_epu8(t, _mm_srli_epi32(t, 8));
        t = _mm_min_epu8(t, _mm_srli_epi32(t, 8));
        return static_cast<uchar>(_mm_cvtsi128_si32(t));
    }
#endif
    uchar v = 255;
    for (int yy = y - 1; yy <= y + 1; ++yy) {
        const uchar* row = image.ptr<uchar>(yy);
        v = std::min({v, row[x - 1], row[x], row[x + 1]});
    }
    return v;
}

}  // namespace

// The least share, over the shifts of a form printed one or two pitches
// off, of the block's print that such a form leaves on paper and the sheet
// shows as print (darker than level, at its darkest within a pixel of where
// the fit and the block's local shift put it); 1 when no shift has enough
// samples to tell. enough: a share the caller asks no more of: a shift
// sure to show at least that much (were all its samples left to count
// clear) is counted no further and stands at that sure share, so that the
// result is exact below enough and at least enough otherwise.
float PitchOffPrintShown(const PreparedRegion& region, const cv::Mat& sheet, const cv::Matx23d& m,
                         cv::Point shift, const float* lut, float level, float enough) {
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx2Cpu = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    const int below = avx2Cpu && GatherableSheet(sheet) ? GreysDarkerThan(lut, level) : -1;
#endif
    // Counted this many samples a step, the sure share looked at between.
    constexpr int kStep = 64;
    float least = 1.0f;
    for (const SamplePlaces& samples : region.pitchOffPrint) {
        if (samples.size() < 30)
            continue;
        const int all = static_cast<int>(samples.size());
        int seen = 0, shown = 0;
        int xs[kStep], ys[kStep];
        float sure = -1.0f;
        for (int from = 0; from < all && sure < 0; from += kStep) {
            const int n = std::min(kStep, all - from);
            SheetPixels(m, samples, static_cast<size_t>(from), n, shift, xs, ys);
            int k = 0;
#ifdef KARVELO_SHEETS_AVX2
            if (below >= 0) {
                [[maybe_unused]] const int shownBefore = shown;
                k = CountPrintShownAvx2(sheet, xs, ys, n, below, &seen, &shown);
#ifndef NDEBUG
                int plain = 0;
                for (int i = 0; i < k; ++i)
                    if (xs[i] >= 1 && ys[i] >= 1 && xs[i] < sheet.cols - 1 && ys[i] < sheet.rows - 1)
                        plain += lut[Darkest3x3(sheet, xs[i], ys[i])] > level;
                assert(plain == shown - shownBefore);
#endif
            }
#endif
            for (; k < n; ++k) {
                const int x = xs[k], y = ys[k];
                if (x < 1 || y < 1 || x >= sheet.cols - 1 || y >= sheet.rows - 1)
                    continue;
                ++seen;
                shown += lut[Darkest3x3(sheet, x, y)] > level;
            }
            // The share can fall no lower than with every sample left seen
            // and clear.
            const int left = all - from - n;
            if (left > 0 && static_cast<float>(shown) / static_cast<float>(seen + left) >= enough)
                sure = static_cast<float>(shown) / static_cast<float>(seen + left);
        }
        if (sure >= 0)
            least = std::min(least, sure);
        else if (seen >= 30)
            least = std::min(least, static_cast<float>(shown) / seen);
    }
    return least;
}

// The share of pitch-off print shown past which a block, its print shown
// printScore, is no longer pitch off at any limit (kMinPitchOffShown, less
// on a 1-bit page): share / printScore, as the page takes it, reaches
// kMinPitchOffShown from there on.
float PitchOffEnough(float printScore) {
    float enough = kMinPitchOffShown * printScore;
    while (enough / printScore < kMinPitchOffShown)
        enough = std::nextafter(enough, 2.0f);
    return enough;
}

// A page of noise rather than paper with print: most neighbouring pixels
// differ strongly, where on a page only the edges of print do.
bool LooksLikeNoise(const PageGreys& g, int paper, int dark) {
    const int step = std::max(1, (paper - dark) / 4);
    long jumps = 0;
    for (int d = step + 1; d < 256; ++d)
        jumps += g.steps[d];
    return g.pairs > 0 && jumps * 5 > g.pairs;
}

}  // namespace sheetread
