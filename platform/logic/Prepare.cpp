// Template preparation: anchor patches, bubble interiors free of printed ink
// and the blank darkness of each bubble, computed once per template.
#include <algorithm>
#include <array>
#include <limits>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "logic/Engine.h"

cv::Mat ToGrey(const cv::Mat& image) {
    if (image.empty())
        return {};
    cv::Mat grey;
    if (image.channels() == 3) {
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    } else if (image.channels() == 4) {
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    } else {
        grey = image;
    }
    if (grey.depth() != CV_8U) {
        cv::Mat converted;
        double scale = grey.depth() == CV_16U ? 1.0 / 257.0 : 1.0;
        grey.convertTo(converted, CV_8U, scale);
        grey = converted;
    }
    return grey;
}

int GreyPercentile(const cv::Mat& grey, double fraction, int step) {
    if (grey.empty())
        return 0;
    int hist[256];
    const long total = GreyHistogram(grey, step, hist);
    return HistogramPercentile(hist, total, fraction);
}

long GreyHistogram(const cv::Mat& grey, int step, int* hist) {
    // Four histograms, summed after: runs of one grey level (paper) then
    // do not wait on the same counter.
    int hists[4][256] = {};
    const int cols = grey.cols;
    for (int y = 0; y < grey.rows; y += step) {
        const uchar* row = grey.ptr<uchar>(y);
        int x = 0;
        for (; x + 3 * step < cols; x += 4 * step) {
            ++hists[0][row[x]];
            ++hists[1][row[x + step]];
            ++hists[2][row[x + 2 * step]];
            ++hists[3][row[x + 3 * step]];
        }
        for (; x < cols; x += step)
            ++hists[0][row[x]];
    }
    for (int v = 0; v < 256; ++v)
        hist[v] = hists[0][v] + hists[1][v] + hists[2][v] + hists[3][v];
    return static_cast<long>(((grey.rows + step - 1) / step) * ((cols + step - 1) / step));
}

int HistogramPercentile(const int* hist, long total, double fraction) {
    const int target = static_cast<int>(fraction * static_cast<double>(total));
    long seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += hist[v];
        if (seen > target)
            return v;
    }
    return 255;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The counts of an 8th row over columns [0, 32k), k as many as leave the
// byte after them on the row: the steps of 32 columns at once, then their
// eight samples and eight steps counted from a buffer. Returns the columns
// taken.
__attribute__((target("avx2"))) static int CountEighthRowAvx2(const uchar* row, int cols, PageGreys& g) {
    int(&every8)[3][256] = g.more[0];
    int(&every4)[3][256] = g.more[1];
    int(&steps)[3][256] = g.more[2];
    // Bytes 0, 4, 8 and 12 of each lane to its first four.
    const __m256i fourth = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i together = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    int x = 0;
    for (; x + 33 <= cols; x += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 1));
        const __m256i step = _mm256_or_si256(_mm256_subs_epu8(here, next), _mm256_subs_epu8(next, here));
        const __m256i samples = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(here, fourth), together);
        const __m256i stepped = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(step, fourth), together);
        alignas(16) uchar b[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(b),
                        _mm_unpacklo_epi64(_mm256_castsi256_si128(samples), _mm256_castsi256_si128(stepped)));
        ++g.every8[b[0]];
        ++g.every4[b[1]];
        ++every8[0][b[2]];
        ++every4[0][b[3]];
        ++every8[1][b[4]];
        ++every4[1][b[5]];
        ++every8[2][b[6]];
        ++every4[2][b[7]];
        ++g.steps[b[8]];
        ++steps[0][b[9]];
        ++steps[1][b[10]];
        ++steps[2][b[11]];
        ++g.steps[b[12]];
        ++steps[0][b[13]];
        ++steps[1][b[14]];
        ++steps[2][b[15]];
    }
    return x;
}
#endif

void CountPageGreyRows(const cv::Mat& grey, int from, int to, PageGreys& g) {
    const int cols = grey.cols;
    g.rows = grey.rows;
    g.cols = cols;
    // Paper is one grey level over long runs: each count gets four tables,
    // added when the page's last row is in, so that neighbours do not wait
    // on the same counter.
    int(&every8)[3][256] = g.more[0];
    int(&every4)[3][256] = g.more[1];
    int(&steps)[3][256] = g.more[2];
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    for (int y = (from + 3) / 4 * 4; y < to; y += 4) {
        const uchar* row = grey.ptr<uchar>(y);
        if (y % 8 == 0) {
            int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
            if (avx2)
                x = CountEighthRowAvx2(row, cols, g);
#endif
            for (; x + 13 < cols; x += 16) {
                ++g.every8[row[x]];
                ++g.every4[row[x + 4]];
                ++every8[0][row[x + 8]];
                ++every4[0][row[x + 12]];
                ++g.steps[std::abs(row[x] - row[x + 1])];
                ++steps[0][std::abs(row[x + 4] - row[x + 5])];
                ++steps[1][std::abs(row[x + 8] - row[x + 9])];
                ++steps[2][std::abs(row[x + 12] - row[x + 13])];
            }
            for (; x < cols; x += 4) {
                if (x % 8 == 0)
                    ++g.every8[row[x]];
                else
                    ++g.every4[row[x]];
                if (x + 1 < cols)
                    ++g.steps[std::abs(row[x] - row[x + 1])];
            }
            g.total8 += (cols + 7) / 8;
            g.pairs += cols >= 2 ? (cols - 2) / 4 + 1 : 0;
        } else {
            int x = 0;
            for (; x + 12 < cols; x += 16) {
                ++g.every4[row[x]];
                ++every4[0][row[x + 4]];
                ++every4[1][row[x + 8]];
                ++every4[2][row[x + 12]];
            }
            for (; x < cols; x += 4)
                ++g.every4[row[x]];
        }
        g.total4 += (cols + 3) / 4;
    }
    if (to < grey.rows)
        return;
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v) {
            g.every8[v] += every8[k][v];
            g.every4[v] += every4[k][v];
            g.steps[v] += steps[k][v];
            every8[k][v] = every4[k][v] = steps[k][v] = 0;
        }
}

void CountPageGreys(const cv::Mat& grey, PageGreys& g) {
    g = PageGreys();
    CountPageGreyRows(grey, 0, grey.rows, g);
}

std::array<cv::Rect, 7> FigureEightSegments(const cv::Rect& cell) {
    const int x0 = cell.width * 18 / 100, x1 = cell.width - x0;
    const int y0 = cell.height * 10 / 100, y1 = cell.height - y0;
    const int w = x1 - x0, h = y1 - y0;
    const int t = std::max(2, std::min(w, h) * 22 / 100);
    const int ym = y0 + h / 2;
    const int hh = std::max(1, h / 2 - t);
    const int hw = std::max(1, w - 2 * t);
    return {cv::Rect(x0 + t, y0, hw, t),                  // a
            cv::Rect(x1 - t, y0 + t / 2 + t / 2, t, hh),  // b
            cv::Rect(x1 - t, ym + t / 2, t, hh),          // c
            cv::Rect(x0 + t, y1 - t, hw, t),              // d
            cv::Rect(x0, ym + t / 2, t, hh),              // e
            cv::Rect(x0, y0 + t, t, hh),                  // f
            cv::Rect(x0 + t, ym - t / 2, hw, t)};         // g
}

static const std::array<unsigned char, 10> kDigitSegments = {
    0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};  // bit 0 = a .. bit 6 = g

int DigitOfSegments(const std::array<bool, 7>& on) {
    unsigned char bits = 0;
    for (int s = 0; s < 7; ++s)
        if (on[s])
            bits |= 1 << s;
    for (int d = 0; d < 10; ++d)
        if (kDigitSegments[d] == bits)
            return d;
    // A seven drawn with the left upper stroke and a nine without its bottom.
    if (bits == 0x27)
        return 7;
    if (bits == 0x67)
        return 9;
    return -1;
}

std::array<bool, 7> SegmentsOfDigit(int digit) {
    std::array<bool, 7> on{};
    if (digit < 0 || digit > 9)
        return on;
    for (int s = 0; s < 7; ++s)
        on[s] = (kDigitSegments[digit] >> s) & 1;
    return on;
}

namespace {

cv::Rect Clip(const cv::Rect& r, const cv::Size& size) {
    return r & cv::Rect(0, 0, size.width, size.height);
}

// The template's own reach of a solid mark from its centre on each side,
// measured as sheets are checked: from the centre to the first light pixel.
void MeasureMarkEdges(const cv::Mat& grey, AnchorFeature& f) {
    const float halfW = f.mark.width / 2.0f, halfH = f.mark.height / 2.0f;
    const cv::Rect around = cv::Rect(cvRound(f.centre.x - 2 * halfW), cvRound(f.centre.y - 2 * halfH),
                                     cvRound(4 * halfW), cvRound(4 * halfH)) &
                            cv::Rect(0, 0, grey.cols, grey.rows);
    if (around.empty())
        return;
    const int light = GreyPercentile(grey(around), 0.95, 1), dark = GreyPercentile(grey(around), 0.05, 1);
    if (light - dark < 40)
        return;
    const int level = (light + dark) / 2;
    const int cx = cvRound(f.centre.x), cy = cvRound(f.centre.y);
    if (cx < 0 || cy < 0 || cx >= grey.cols || cy >= grey.rows || grey.at<uchar>(cy, cx) >= level)
        return;
    const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    float edges[4];
    for (int s = 0; s < 4; ++s) {
        const int limit = cvRound(2 * (s < 2 ? halfW : halfH));
        int k = 1;
        for (; k <= limit; ++k) {
            const int x = cx + steps[s][0] * k, y = cy + steps[s][1] * k;
            if (x < 0 || y < 0 || x >= grey.cols || y >= grey.rows)
                return;  // cut by the page: left to the mark's size
            if (grey.at<uchar>(y, x) >= level)
                break;
        }
        edges[s] = static_cast<float>(k);
    }
    std::copy(edges, edges + 4, f.markEdges);
}

void AddFeature(PreparedPage& page, const cv::Mat& grey, int landmark, cv::Rect rect, bool solid,
                const LogicParams& params, cv::Size mark = cv::Size()) {
    rect = Clip(rect, grey.size());
    if (rect.width < 4 || rect.height < 4)
        return;
    AnchorFeature f;
    f.landmarkIndex = landmark;
    f.rect = rect;
    f.patch = grey(rect).clone();
    cv::Scalar mean, dev;
    cv::meanStdDev(f.patch, mean, dev);
    if (dev[0] < 8.0)
        return;  // nothing to lock onto
    const int sw = rect.width / kCoarse, sh = rect.height / kCoarse;
    if (sw >= 3 && sh >= 3)
        cv::resize(f.patch, f.patchSmall, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
    const int reach = static_cast<int>(std::max(params.sheet_max_alignment, 20) * page.pixelScale);
    f.search = cv::Rect(rect.x - reach, rect.y - reach, rect.width + 2 * reach, rect.height + 2 * reach);
    f.centre = cv::Point2f(rect.x + rect.width / 2.0f, rect.y + rect.height / 2.0f);
    f.solid = solid;
    f.mark = mark;
    if (solid && !mark.empty())
        MeasureMarkEdges(grey, f);
    page.features.push_back(std::move(f));
}

void PrepareFeatures(PreparedPage& page, const CDatasetPage& src, const cv::Mat& grey,
                     const LogicParams& params) {
    page.landmarkCount = src.landmarks ? src.landmarkCount : 0;
    for (int li = 0; li < page.landmarkCount; ++li) {
        const CDatasetLandmark& l = src.landmarks[li];
        auto child = [&](const CDatasetRect& r, int marginPct, int minMargin) {
            const int m = std::max(minMargin, std::min(r.width, r.height) * marginPct / 100);
            return cv::Rect(l.x + r.x - m, l.y + r.y - m, r.width + 2 * m, r.height + 2 * m);
        };
        const int minMargin = std::max(2, static_cast<int>(4 * page.pixelScale));
        if (l.kind == kLandmarkRect && l.rects) {
            for (int i = 0; i < l.rects->count; ++i)
                AddFeature(page, grey, li, child(l.rects->rects[i], 40, minMargin), true, params,
                           cv::Size(l.rects->rects[i].width, l.rects->rects[i].height));
        } else if (l.kind == kLandmarkStretch && l.stretch) {
            for (int i = 0; i < l.stretch->count; ++i)
                AddFeature(page, grey, li, child(l.stretch->rects[i], 40, minMargin), true, params,
                           cv::Size(l.stretch->rects[i].width, l.stretch->rects[i].height));
        } else if (l.kind == kLandmarkLine && l.lines && l.lines->lines) {
            for (int i = 0; i < l.lines->count; ++i) {
                const int left = l.lines->lines[0][i], top = l.lines->lines[1][i];
                const int right = l.lines->lines[2][i], bottom = l.lines->lines[3][i];
                const int len = right - left;
                if (len <= 0)
                    continue;
                // The two ends of a line: a rotated line still matches there.
                const int endW = std::min(len / 3, static_cast<int>(80 * page.pixelScale));
                const int m = std::max(minMargin, (bottom - top) * 2);
                AddFeature(page, grey, li,
                           cv::Rect(l.x + left - m, l.y + top - m, endW + m, bottom - top + 2 * m), false,
                           params);
                AddFeature(page, grey, li,
                           cv::Rect(l.x + right - endW, l.y + top - m, endW + m, bottom - top + 2 * m), false,
                           params);
            }
        } else if (l.kind == kLandmarkText && l.texts) {
            for (int i = 0; i < l.texts->count; ++i)
                AddFeature(page, grey, li, child(l.texts->rects[i], 10, minMargin), false, params);
        } else if (l.kind == kLandmarkSnapshot && l.snapshot) {
            const CDatasetSnapshot& s = *l.snapshot;
            AddFeature(page, grey, li, cv::Rect(l.x + s.x, l.y + s.y, s.width, s.height), false, params);
        }
    }
}

void PrepareCell(PreparedCell& cell, const cv::Mat& regionGrey, const cv::Mat& printed,
                 const cv::Mat& nearPrint, const cv::Mat& widePrint, cv::Rect rect, int insetPct, float paper,
                 float ink) {
    cell.rect = rect;
    cell.bubble = rect;
    const int ix = rect.width * insetPct / 100, iy = rect.height * insetPct / 100;
    cv::Rect inner(rect.x + ix, rect.y + iy, std::max(1, rect.width - 2 * ix),
                   std::max(1, rect.height - 2 * iy));
    inner &= cv::Rect(0, 0, regionGrey.cols, regionGrey.rows);
    cell.rect = inner;
    if (inner.empty())
        return;
    cv::Mat mask(inner.size(), CV_8U);
    int count = 0;
    for (int y = 0; y < inner.height; ++y) {
        const uchar* p = printed.ptr<uchar>(inner.y + y) + inner.x;
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < inner.width; ++x) {
            m[x] = p[x] ? 0 : (1 | 8);
            count += m[x] & 1;
        }
    }
    // A bubble whose inside is mostly print (a big letter) is measured whole;
    // its blank darkness then carries the print.
    if (count * 10 < inner.area() * 3) {
        cv::bitwise_or(mask, cv::Scalar(1), mask);
        count = inner.area();
    }
    // Strokes are looked for away from the print, so that a scan a pixel
    // off (or a 1-bit scan that thickens the outline) does not show print
    // as strokes.
    // On a 1-bit scan everything the print darkens a little turns black:
    // there the bubble is measured clear of the print's faintest edge.
    int strokeArea = 0, strokes = 0, wideArea = 0;
    double sum = 0, far = 0, wide = 0, bilevelSum = 0;
    for (int y = 0; y < inner.height; ++y) {
        const uchar* g = regionGrey.ptr<uchar>(inner.y + y) + inner.x;
        const uchar* near = nearPrint.ptr<uchar>(inner.y + y) + inner.x;
        const uchar* faint = widePrint.ptr<uchar>(inner.y + y) + inner.x;
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < inner.width; ++x) {
            const float d = Darkness(g[x], paper, ink);
            if (m[x]) {
                sum += d;
                bilevelSum += printed.at<uchar>(inner.y + y, inner.x + x) ? 1.0f : d;
            }
            if (!faint[x]) {
                m[x] |= 4;
                wide += d;
                ++wideArea;
            }
            if (!near[x]) {
                m[x] |= 2;
                far += d;
                ++strokeArea;
                strokes += d >= kStrokeDarkness;
            }
        }
    }
    cell.freeMask = mask;
    cell.clearCount = cv::countNonZero(mask & 8);
    cell.clearBox = cell.clearCount > 0 ? cv::boundingRect(mask & 8) : cv::Rect();
    // A mark on a bubble that is mostly print shows only where it is darker
    // than the print under it.
    if (cell.clearCount * 10 < inner.area() * 3) {
        cell.blankLevels.create(inner.size(), CV_8U);
        for (int y = 0; y < inner.height; ++y) {
            const uchar* g = regionGrey.ptr<uchar>(inner.y + y) + inner.x;
            uchar* b = cell.blankLevels.ptr<uchar>(y);
            for (int x = 0; x < inner.width; ++x)
                b[x] = static_cast<uchar>(cvRound(255 * Darkness(g[x], paper, ink)));
        }
    }
    cell.freeCount = count;
    cell.strokeCount = strokeArea * 100 >= inner.area() * 10 && strokeArea >= 12 ? strokeArea : 0;
    cell.blankDarkness = count ? static_cast<float>(sum / count) : 0.0f;
    cell.blankBilevel = count ? static_cast<float>(bilevelSum / count) : 0.0f;
    cell.blankStrokes = strokeArea ? static_cast<float>(strokes) / strokeArea : 0.0f;
    cell.blankFar = strokeArea ? static_cast<float>(far / strokeArea) : 0.0f;
    cell.wideCount = wideArea * 100 >= inner.area() * 8 && wideArea >= 10 ? wideArea : 0;
    cell.blankWide = wideArea ? static_cast<float>(wide / wideArea) : 0.0f;
}

// The band of paper just inside a bubble's closed outline: paper that the
// edge of the bubble's box cannot reach without crossing print is inside;
// the band is a few pixels of it, a pixel in from the outline so that a scan
// a pixel off does not show the outline there. Print is taken as it is, not
// grown: in a small bubble with a big letter, the outline and the letter
// grown by a pixel leave hardly any paper, and a dot in the middle covers
// all of that.
void PrepareRing(PreparedCell& cell, const cv::Mat& regionGrey, const cv::Mat& print, float paper, float ink,
                 float pixelScale) {
    const int pad = 2;
    const cv::Rect box = cv::Rect(cell.bubble.x - pad, cell.bubble.y - pad, cell.bubble.width + 2 * pad,
                                  cell.bubble.height + 2 * pad) &
                         cv::Rect(0, 0, print.cols, print.rows);
    if (box.width < 8 || box.height < 8)
        return;
    // 255 paper, 0 print; the flood from the box's edge marks the outside 128.
    cv::Mat free;
    cv::compare(print(box), 0, free, cv::CMP_EQ);
    for (int x = 0; x < box.width; ++x)
        for (int y : {0, box.height - 1})
            if (free.at<uchar>(y, x) == 255)
                cv::floodFill(free, cv::Point(x, y), cv::Scalar(128), nullptr, 0, 0, 4);
    for (int y = 0; y < box.height; ++y)
        for (int x : {0, box.width - 1})
            if (free.at<uchar>(y, x) == 255)
                cv::floodFill(free, cv::Point(x, y), cv::Scalar(128), nullptr, 0, 0, 4);
    // Where the bubble is mostly print, all the paper its print encloses
    // (a letter's holes too); marked thin where it is no more than the
    // pixel next to the print that a 1-bit scan thickening the print takes.
    if (!cell.blankLevels.empty()) {
        cv::Mat nearPrint;
        cv::dilate(print(box), nearPrint, cv::Mat::ones(3, 3, CV_8U));
        cell.enclosedMask = cv::Mat::zeros(cell.bubble.size(), CV_8U);
        int beyondThickening = 0;
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x) {
                const cv::Point at(box.x + x - cell.bubble.x, box.y + y - cell.bubble.y);
                if (free.at<uchar>(y, x) != 255 || at.x < 0 || at.y < 0 || at.x >= cell.bubble.width ||
                    at.y >= cell.bubble.height)
                    continue;
                const float level = Darkness(regionGrey.at<uchar>(box.y + y, box.x + x), paper, ink);
                cell.enclosedMask.at<uchar>(at) = static_cast<uchar>(1 + cvRound(100 * level));
                ++cell.enclosedCount;
                beyondThickening += !nearPrint.at<uchar>(y, x);
            }
        if (cell.enclosedCount == 0)
            cell.enclosedMask.release();
        cell.enclosedThin = beyondThickening < 6;
    }
    // Open print (brackets, a letter alone) encloses nothing, or no more
    // than a letter's small holes.
    const cv::Rect inside = cv::boundingRect(free == 255);
    if (inside.width * 100 < cell.bubble.width * 40 || inside.height * 100 < cell.bubble.height * 40)
        return;
    cv::Mat enclosed, distance;
    cv::compare(free, 128, enclosed, cv::CMP_NE);
    cv::distanceTransform(enclosed, distance, cv::DIST_L2, 3);
    float nearest = 1e9f;
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x)
            if (free.at<uchar>(y, x) == 255)
                nearest = std::min(nearest, distance.at<float>(y, x));
    const float width = std::max(1.5f, 1.5f * pixelScale);
    cell.ringMask = cv::Mat::zeros(cell.bubble.size(), CV_8U);
    const cv::Rect bubble(cv::Point(), cell.bubble.size());
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) {
            const cv::Point at(box.x + x - cell.bubble.x, box.y + y - cell.bubble.y);
            const float d = distance.at<float>(y, x);
            if (free.at<uchar>(y, x) != 255 || d < nearest + 0.5f || d > nearest + 1.0f + width ||
                !bubble.contains(at))
                continue;
            const float level = Darkness(regionGrey.at<uchar>(box.y + y, box.x + x), paper, ink);
            cell.ringMask.at<uchar>(at) = static_cast<uchar>(1 + cvRound(100 * level));
            ++cell.ringCount;
        }
    if (cell.ringCount < 12) {
        cell.ringMask.release();
        cell.ringCount = 0;
        return;
    }
    // Each place's side and level, as every sheet reads them.
    const float cx = (bubble.width - 1) / 2.0f, cy = (bubble.height - 1) / 2.0f;
    for (int y = 0; y < bubble.height; ++y) {
        const uchar* m = cell.ringMask.ptr<uchar>(y);
        for (int x = 0; x < bubble.width; ++x) {
            if (!m[x])
                continue;
            const int side = SideOfCentre(x, y, cx, cy);
            cell.ringPlaces.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint8_t>(side),
                                       (m[x] - 1) / 100.0f});
        }
    }
}

// How much darker descreening leaves the template over a bubble's box than
// it is, where the blur spreads print into the paper beside it; 0 where it
// spreads none (a tint alone, which descreening gives back as it is).
void DescreenedSpread(PreparedCell& cell, const cv::Mat& regionGrey, const cv::Mat& descreened, float paper,
                      float ink) {
    cell.descreenedSpread = cv::Mat::zeros(cell.bubble.size(), CV_8U);
    const cv::Rect within = cell.bubble & cv::Rect(0, 0, descreened.cols, descreened.rows);
    for (int y = within.y; y < within.y + within.height; ++y)
        for (int x = within.x; x < within.x + within.width; ++x) {
            const float spread = Darkness(descreened.at<uchar>(y, x), paper, ink) -
                                 Darkness(regionGrey.at<uchar>(y, x), paper, ink);
            if (spread >= kPrintSpread)
                cell.descreenedSpread.at<uchar>(y - cell.bubble.y, x - cell.bubble.x) =
                    static_cast<uchar>(cvRound(255 * spread));
        }
}

// Grey print lighter than print (see kPrintDarkness) is taken as paper, yet
// a stroke's darkness over it comes from the print as well: a faint mark
// (erasure residue) over a light outline's blurred inner edge reads as dark
// as a stroke over paper, all round the bubble. Ink darkens what lies under
// it in proportion, so there a stroke must read as dark as one over that
// grey, 1 - (1 - kStrokeDarkness) * (1 - level), at the template's darkest
// within a pixel's reach (a scan a pixel off). Only where residue, which
// greys paper by under a quarter of a full mark, can tip the grey over a
// stroke's level (kGreyPrintTipped); lighter grey, a tint, reads as before.
// Grey print is what reads above the scan's noise (kGreyPrintSeen).
constexpr float kGreyPrintSeen = 0.1f;
constexpr float kGreyPrintTipped = kStrokeDarkness - 0.25f * kFullMarkDarkness;
void GreyPrintRaise(PreparedCell& cell, const cv::Mat& greyNear) {
    const cv::Rect within = cell.bubble & cv::Rect(0, 0, greyNear.cols, greyNear.rows);
    if (within != cell.bubble || (cell.rect & cell.bubble) != cell.rect || cell.freeMask.empty())
        return;
    cv::Mat raise = cv::Mat::zeros(cell.bubble.size(), CV_8U);
    bool any = false;
    for (int y = 0; y < cell.bubble.height; ++y) {
        const uchar* g = greyNear.ptr<uchar>(cell.bubble.y + y) + cell.bubble.x;
        uchar* out = raise.ptr<uchar>(y);
        for (int x = 0; x < cell.bubble.width; ++x) {
            if (g[x] < 255 * kGreyPrintTipped)
                continue;
            out[x] = static_cast<uchar>(cvRound((1.0f - kStrokeDarkness) * g[x]));
            const cv::Point in = cv::Point(x, y) + cell.bubble.tl() - cell.rect.tl();
            any = any || (in.x >= 0 && in.y >= 0 && in.x < cell.freeMask.cols && in.y < cell.freeMask.rows &&
                          cell.freeMask.at<uchar>(in) != 0);
        }
    }
    if (any)
        cell.greyPrintRaise = raise;
}

// Relative darkness from which the template's paper is a tint.
constexpr float kLeastTint = 0.05f;
// A place of tint is plain where the template's darkness varies by less
// than this within the blur's reach and kTintMargin pixels beyond: no print
// and no edge of the tint lies there, on a sheet a little off either.
constexpr float kPlainTint = 0.02f;
constexpr int kTintMargin = 2;
// Places of plain tint around a bubble enough to tell the tint's level.
constexpr int kLeastTintPlaces = 12;

// The tint around each bubble of a tinted block and the bubble's clear
// paper (see tint): a 1-bit scan renders both as the same dots, which
// the scanner's dithering may make a little lighter or darker than the
// template's grey; the tint around the bubble tells by how much. Within
// half the bubble's narrow side of it, clear of every bubble by the blur's
// reach, where a mark spilling over or its blurred edge would darken it,
// and only where the tint lies plain (see kPlainTint).
void PrepareTintAround(PreparedRegion& pr, const cv::Mat& descreened, float paper, float ink, float pixelScale) {
    const int reach = static_cast<int>(std::ceil(2 * DescreenSigma(pixelScale)));
    const cv::Rect bounds(0, 0, descreened.cols, descreened.rows);
    cv::Mat bubbles = cv::Mat::zeros(descreened.size(), CV_8U);
    for (const PreparedItem& item : pr.items)
        for (const PreparedCell& cell : item.cells) {
            const cv::Rect grown(cell.bubble.x - reach, cell.bubble.y - reach, cell.bubble.width + 2 * reach,
                                 cell.bubble.height + 2 * reach);
            bubbles(grown & bounds).setTo(1);
        }
    cv::Mat lowest, highest;
    const cv::Mat kernel = cv::Mat::ones(2 * (reach + kTintMargin) + 1, 2 * (reach + kTintMargin) + 1, CV_8U);
    cv::erode(pr.grey, lowest, kernel);
    cv::dilate(pr.grey, highest, kernel);
    auto level = [&](const cv::Mat& m, int x, int y) { return Darkness(m.at<uchar>(y, x), paper, ink); };
    for (PreparedItem& item : pr.items)
        for (PreparedCell& cell : item.cells) {
            const int g = std::min(cell.bubble.width, cell.bubble.height) / 2 + reach;
            const cv::Rect area = cv::Rect(cell.bubble.x - g, cell.bubble.y - g, cell.bubble.width + 2 * g,
                                           cell.bubble.height + 2 * g) &
                                  bounds;
            cv::Mat around = cv::Mat::zeros(area.size(), CV_8U), rough = cv::Mat::zeros(area.size(), CV_8U);
            int places = 0, roughPlaces = 0;
            for (int y = 0; y < area.height; ++y)
                for (int x = 0; x < area.width; ++x) {
                    const int rx = area.x + x, ry = area.y + y;
                    const float d = level(pr.grey, rx, ry), blurred = level(descreened, rx, ry);
                    if (bubbles.at<uchar>(ry, rx) || d < kLeastTint || d >= kPrintDarkness)
                        continue;
                    const uchar at = static_cast<uchar>(1 + cvRound(100 * blurred));
                    if (blurred - d < kPrintSpread) {
                        rough.at<uchar>(y, x) = at;
                        ++roughPlaces;
                    }
                    if (level(lowest, rx, ry) - level(highest, rx, ry) >= kPlainTint)
                        continue;
                    around.at<uchar>(y, x) = at;
                    ++places;
                }
            const bool plain = places >= kLeastTintPlaces;
            if ((!plain && roughPlaces < kLeastTintPlaces) || (cell.bubble & bounds) != cell.bubble)
                continue;
            cv::Mat inside = cv::Mat::zeros(cell.bubble.size(), CV_8U);
            const cv::Point free = cell.rect.tl() - cell.bubble.tl();
            std::vector<float> own;
            for (int y = 0; y < inside.rows; ++y)
                for (int x = 0; x < inside.cols; ++x) {
                    const cv::Point in(x - free.x, y - free.y);
                    const bool clear =
                        !cell.enclosedMask.empty()
                            ? cell.enclosedMask.at<uchar>(y, x) != 0
                            : cv::Rect(cv::Point(), cell.freeMask.size()).contains(in) &&
                                  (cell.freeMask.at<uchar>(in) & 8);
                    if (!clear)
                        continue;
                    // Not where the blur spreads print over it: there a
                    // sheet's print a little thicker or a pixel off reads
                    // darker than the template.
                    const int rx = cell.bubble.x + x, ry = cell.bubble.y + y;
                    const float d = level(pr.grey, rx, ry), blurred = level(descreened, rx, ry);
                    if (blurred - d >= kPrintSpread)
                        continue;
                    inside.at<uchar>(y, x) = static_cast<uchar>(1 + cvRound(100 * blurred));
                    own.push_back(d);
                }
            // The bubble itself on that tint, not on white paper beside a
            // tinted row.
            if (static_cast<int>(own.size()) < kLeastTintPlaces)
                continue;
            std::nth_element(own.begin(), own.begin() + own.size() / 2, own.end());
            if (own[own.size() / 2] < kLeastTint)
                continue;
            if (plain)
                cell.tint = {inside, area, around};
            else
                cell.roughTint = {inside, area, rough};
        }
}

void Profiles(const cv::Mat& grey, std::vector<float>& cols, std::vector<float>& rows) {
    cols.assign(grey.cols, 0.0f);
    rows.assign(grey.rows, 0.0f);
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* p = grey.ptr<uchar>(y);
        float rowSum = 0;
        for (int x = 0; x < grey.cols; ++x) {
            const float d = 255.0f - p[x];
            cols[x] += d;
            rowSum += d;
        }
        rows[y] = rowSum;
    }
    auto centre = [](std::vector<float>& v) {
        if (v.empty())
            return;
        float mean = 0;
        for (float f : v)
            mean += f;
        mean /= v.size();
        for (float& f : v)
            f -= mean;
    };
    centre(cols);
    centre(rows);
}

// Samples of the print and of clear paper of a region. Bubbles (with a
// margin for marks that spill over) are left out of the paper samples; the
// print inside them stays, as a mark only darkens it.
void PrintSamples(PreparedRegion& pr, float paper, float ink, float pixelScale) {
    const cv::Mat& grey = pr.grey;
    // Half way to the block's own darkest print, so that thin grey print
    // counts as print.
    const int dark = GreyPercentile(grey, 0.01, 1);
    if (paper - dark < 40)
        return;
    cv::Mat print, nearPrint;
    cv::threshold(grey, print, paper - 0.5 * (paper - dark), 1, cv::THRESH_BINARY_INV);
    cv::threshold(grey, nearPrint, paper - 0.08 * (paper - ink), 1, cv::THRESH_BINARY_INV);
    // Two pixels at 200 dpi and above, one below, where two would leave
    // next to no paper between the bubbles.
    const int near = pixelScale < 0.75f ? 3 : 5;
    cv::dilate(nearPrint, nearPrint, cv::Mat::ones(near, near, CV_8U));
    cv::Mat bubbles = cv::Mat::zeros(grey.size(), CV_8U);
    for (const PreparedItem& item : pr.items)
        for (const PreparedCell& cell : item.cells) {
            // cell.rect is the measured interior; its bubble is larger.
            const int mx = cell.rect.width * 6 / 10 + 2, my = cell.rect.height * 6 / 10 + 2;
            const cv::Rect around(cell.rect.x - mx, cell.rect.y - my, cell.rect.width + 2 * mx,
                                  cell.rect.height + 2 * my);
            bubbles(around & cv::Rect(0, 0, grey.cols, grey.rows)).setTo(1);
        }
    const int printCount = cv::countNonZero(print);
    const int printStep = std::max(1, printCount / 3000);
    int seen = 0;
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* p = print.ptr<uchar>(y);
        const uchar* n = nearPrint.ptr<uchar>(y);
        const uchar* b = bubbles.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x) {
            if (p[x]) {
                if (seen++ % printStep == 0)
                    pr.printAt.push_back({x, y});
            } else if (!n[x] && !b[x] && (x + y) % 3 == 0) {
                pr.paperAt.push_back({x, y});
            }
        }
    }
    if (pr.paperAt.size() > 3000) {
        std::vector<cv::Point> fewer;
        const size_t step = pr.paperAt.size() / 3000 + 1;
        for (size_t i = 0; i < pr.paperAt.size(); i += step)
            fewer.push_back(pr.paperAt[i]);
        pr.paperAt.swap(fewer);
    }
}

// The measured inside of a bubble leaves out its edge, where a scan a pixel
// off shows print. Where nothing encloses the bubble (a letter alone) a mark
// over the letter shows mostly beside it and in its gaps, outside the
// measured inside: every bubble is also compared with the template over its
// whole box and a margin. Print counts as fully dark (a 1-bit scan turns
// grey print black, and a mark on print hardly shows anyway), and the
// template is taken at its darkest within reach, so that a scan a pixel off
// or the thicker print of a 1-bit scan does not read as a mark.
void PrepareAround(PreparedRegion& pr, const PreparedPage& page, const cv::Mat& descreened) {
    const int reach = std::max(1, static_cast<int>(std::lround(page.pixelScale)));
    cv::Mat levels(pr.grey.size(), CV_8U), strokeBase(pr.grey.size(), CV_8U);
    for (int y = 0; y < levels.rows; ++y) {
        const uchar* g = pr.grey.ptr<uchar>(y);
        uchar* l = levels.ptr<uchar>(y);
        uchar* b = strokeBase.ptr<uchar>(y);
        for (int x = 0; x < levels.cols; ++x) {
            const float d = Darkness(g[x], page.paperLevel, page.inkLevel);
            l[x] = d >= kPrintDarkness ? 255 : static_cast<uchar>(cvRound(255 * d));
            b[x] = d >= kFullMarkDarkness ? 255 : static_cast<uchar>(cvRound(255 * d));
        }
    }
    const cv::Mat exact = levels.clone(), exactPrint = strokeBase.clone();
    const cv::Mat dilation = cv::Mat::ones(2 * reach + 1, 2 * reach + 1, CV_8U);
    cv::dilate(levels, levels, dilation);
    cv::dilate(strokeBase, strokeBase, dilation);
    const cv::Rect bounds(0, 0, levels.cols, levels.rows);
    for (PreparedItem& item : pr.items)
        for (PreparedCell& cell : item.cells) {
            const int g = std::max(1, std::min(cell.bubble.width, cell.bubble.height) * 15 / 100);
            cell.around = cv::Rect(cell.bubble.x - g, cell.bubble.y - g, cell.bubble.width + 2 * g,
                                   cell.bubble.height + 2 * g) &
                          bounds;
            cell.aroundLevels = levels(cell.around).clone();
            const int gb = std::max(g, static_cast<int>(std::ceil(kRingReachMm * 200.0f / 25.4f * page.pixelScale)));
            cell.beyond = cv::Rect(cell.bubble.x - gb, cell.bubble.y - gb, cell.bubble.width + 2 * gb,
                                   cell.bubble.height + 2 * gb) &
                          bounds;
            cell.beyondLevels = levels(cell.beyond).clone();
            cell.aroundExact = exact(cell.around).clone();
            cell.aroundPrint = exactPrint(cell.around).clone();
            if (!descreened.empty()) {
                cell.aroundDescreened = cell.aroundLevels.clone();
                for (int y = 0; y < cell.around.height; ++y) {
                    const uchar* d = descreened.ptr<uchar>(cell.around.y + y) + cell.around.x;
                    uchar* l = cell.aroundDescreened.ptr<uchar>(y);
                    for (int x = 0; x < cell.around.width; ++x)
                        l[x] = std::max(l[x], static_cast<uchar>(cvRound(
                                                  255 * std::clamp(Darkness(d[x], page.paperLevel, page.inkLevel),
                                                                   0.0f, 1.0f))));
                }
            }
            // A stroke through the bubble runs on past its outline, where
            // it shows even when the bubble is print all over.
            const int s = std::max(2, std::min(cell.bubble.width, cell.bubble.height) * kStrokeReach / 100);
            cell.strokeArea = cv::Rect(cell.bubble.x - s, cell.bubble.y - s, cell.bubble.width + 2 * s,
                                       cell.bubble.height + 2 * s) &
                              bounds;
            cell.strokeLevels = strokeBase(cell.strokeArea).clone();
            cell.strokeExact = exactPrint(cell.strokeArea).clone();
            const cv::Rect box = cell.bubble - cell.strokeArea.tl();
            const float cx = box.x + (box.width - 1) / 2.0f, cy = box.y + (box.height - 1) / 2.0f;
            const float ax = box.width / 2.0f, ay = box.height / 2.0f;
            cell.strokeInside = cv::Mat::zeros(cell.strokeArea.size(), CV_8U);
            for (int y = 0; y < cell.strokeArea.height; ++y) {
                uchar* in = cell.strokeInside.ptr<uchar>(y);
                for (int x = 0; x < cell.strokeArea.width; ++x) {
                    const float dx = (x - cx) / ax, dy = (y - cy) / ay;
                    in[x] = dx * dx + dy * dy <= 1.0f;
                }
            }
            const cv::Mat inside = cell.strokeInside.clone();
            cell.strokeEdge.clear();
            for (int y = 0; y < inside.rows; ++y)
                for (int x = 0; x < inside.cols; ++x) {
                    if (!inside.at<uchar>(y, x))
                        continue;
                    bool edge = false;
                    for (int yy = y - 1; yy <= y + 1; ++yy)
                        for (int xx = x - 1; xx <= x + 1; ++xx)
                            edge = edge || yy < 0 || xx < 0 || yy >= inside.rows || xx >= inside.cols ||
                                   !inside.at<uchar>(yy, xx);
                    cell.strokeInside.at<uchar>(y, x) = edge ? 2 : 1;
                    if (edge)
                        cell.strokeEdge.push_back((y + 1) * (inside.cols + 2) + x + 1);
                }
            for (const PreparedItem& other : pr.items)
                for (const PreparedCell& o : other.cells)
                    if (&o != &cell) {
                        if ((o.bubble & cell.around).area() > 0) {
                            cell.aroundLevels((o.bubble & cell.around) - cell.around.tl()).setTo(255);
                            cell.aroundExact((o.bubble & cell.around) - cell.around.tl()).setTo(255);
                            cell.aroundPrint((o.bubble & cell.around) - cell.around.tl()).setTo(255);
                        }
                        if ((o.bubble & cell.beyond).area() > 0)
                            cell.beyondLevels((o.bubble & cell.beyond) - cell.beyond.tl()).setTo(255);
                        if ((o.bubble & cell.strokeArea).area() > 0) {
                            cell.strokeLevels((o.bubble & cell.strokeArea) - cell.strokeArea.tl()).setTo(255);
                            cell.strokeExact((o.bubble & cell.strokeArea) - cell.strokeArea.tl()).setTo(255);
                        }
                    }
        }
}

// Whether a tenth of the block is tint: clearly darker than paper, lighter
// than print. Anti-aliased edges of print come nowhere near that share.
bool HasTint(const cv::Mat& grey, float paper, float ink) {
    long tint = 0, total = 0;
    for (int y = 0; y < grey.rows; y += 2) {
        const uchar* g = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; x += 2, ++total) {
            const float d = Darkness(g[x], paper, ink);
            tint += d >= 0.05f && d < kPrintDarkness;
        }
    }
    return total > 0 && tint * 10 >= total;
}

// The block's bubbles (or digit segments) measured against pr.grey, which
// its tint (pr.tinted) is judged on.
void PrepareCells(PreparedRegion& pr, const CDatasetRegion& r, const PreparedPage& page) {
    cv::Mat printed;
    const double level = page.paperLevel - kPrintDarkness * (page.paperLevel - page.inkLevel);
    cv::threshold(pr.grey, printed, level, 1, cv::THRESH_BINARY_INV);
    const cv::Mat print = printed.clone();
    cv::dilate(printed, printed, cv::Mat::ones(3, 3, CV_8U));
    cv::Mat nearPrint;
    const int reach = std::max(1, static_cast<int>(std::lround(page.pixelScale)));
    cv::dilate(printed, nearPrint, cv::Mat::ones(2 * reach + 1, 2 * reach + 1, CV_8U));
    cv::Mat widePrint;
    cv::threshold(pr.grey, widePrint, page.paperLevel - 0.1 * (page.paperLevel - page.inkLevel), 1,
                  cv::THRESH_BINARY_INV);
    cv::dilate(widePrint, widePrint, cv::Mat::ones(3, 3, CV_8U));
    cv::Mat descreened;
    if (pr.tinted)
        cv::GaussianBlur(pr.grey, descreened, cv::Size(), DescreenSigma(page.pixelScale));
    // Grey print taken as paper, off print proper and its soft edge, at its
    // darkest within a pixel's reach (see GreyPrintRaise). Only print three
    // pixels across at least, wide enough to show its own grey: a thin line
    // or a letter's stroke that the resolution greys is left out.
    cv::Mat greyNear(pr.grey.size(), CV_8U);
    for (int y = 0; y < pr.grey.rows; ++y) {
        const uchar* g = pr.grey.ptr<uchar>(y);
        const uchar* near = printed.ptr<uchar>(y);
        uchar* out = greyNear.ptr<uchar>(y);
        for (int x = 0; x < pr.grey.cols; ++x) {
            const float d = Darkness(g[x], page.paperLevel, page.inkLevel);
            out[x] =
                near[x] || d >= kPrintDarkness ? 0 : static_cast<uchar>(cvRound(255 * std::max(d, 0.0f)));
        }
    }
    cv::Mat wide;
    cv::threshold(greyNear, wide, 255 * kGreyPrintSeen - 0.5, 255, cv::THRESH_BINARY);
    cv::morphologyEx(wide, wide, cv::MORPH_OPEN, cv::Mat::ones(3, 3, CV_8U));
    greyNear &= wide;
    cv::dilate(greyNear, greyNear, cv::Mat::ones(3, 3, CV_8U));
    const int options = std::max(r.selectionCount, 0);
    for (int i = 0; i < pr.itemsCount; ++i) {
        PreparedItem item;
        item.options = options;
        for (int o = 0; o < options && r.itemRects[i]; ++o) {
            const CDatasetRect& b = r.itemRects[i][o];
            const cv::Rect cellRect(b.x, b.y, b.width, b.height);
            if (r.kind == kRegionBubbles) {
                PreparedCell cell;
                PrepareCell(cell, pr.grey, printed, nearPrint, widePrint, cellRect, 18, page.paperLevel,
                            page.inkLevel);
                PrepareRing(cell, pr.grey, print, page.paperLevel, page.inkLevel, page.pixelScale);
                GreyPrintRaise(cell, greyNear);
                if (!descreened.empty())
                    DescreenedSpread(cell, pr.grey, descreened, page.paperLevel, page.inkLevel);
                item.cells.push_back(std::move(cell));
            } else {
                for (const cv::Rect& seg : FigureEightSegments(cellRect)) {
                    PreparedCell cell;
                    PrepareCell(cell, pr.grey, printed, nearPrint, widePrint, seg + cellRect.tl(), 0,
                                page.paperLevel, page.inkLevel);
                    item.cells.push_back(std::move(cell));
                }
            }
        }
        pr.items.push_back(std::move(item));
    }
    if (r.kind == kRegionBubbles && !descreened.empty())
        PrepareTintAround(pr, descreened, page.paperLevel, page.inkLevel, page.pixelScale);
    if (r.kind == kRegionBubbles)
        PrepareAround(pr, page, descreened);
}

// Relative darkness from which print lighter than kPrintDarkness counts as
// light print (outlines and letters in light grey or colour), not paper or
// the faint edge of print. Thin letters in light grey read this faint on
// the blank, yet a 1-bit scanner's fixed threshold takes them black on
// darker (recycled) paper, in every bubble alike.
constexpr float kLightPrint = 0.15f;
// How much darker than a block's tint light print is at least: clearly, or
// by more than the most a tint varies over its flat (see
// PrepareLightAsPrint). Light outlines only a little darker than a tint turn
// black on a 1-bit scan whose threshold lies between their greys, as much
// as darker ones.
constexpr float kClearlyOverTint = 0.1f;
constexpr float kLightOverTint = 0.05f;
// Samples of light print kept per bubble.
constexpr size_t kLightSamples = 40;

// Where the block holds light print (clear of darker print and its
// anti-aliased edge), the block prepared again as a 1-bit scan that turns
// that print black shows it: all the block's print black from half the
// light print's darkness on (its edge, which such a threshold takes too).
// A tint stays as it is.
void PrepareLightAsPrint(PreparedRegion& pr, const CDatasetRegion& r, const PreparedPage& page) {
    const float paper = page.paperLevel, ink = page.inkLevel;
    cv::Mat print;
    cv::threshold(pr.grey, print, paper - kPrintDarkness * (paper - ink), 1, cv::THRESH_BINARY_INV);
    cv::dilate(print, print, cv::Mat::ones(5, 5, CV_8U));
    // A tint is no light print: such print is clearly darker, and the tint
    // stays. The tint lies flat and even over a millimetre and more, where
    // print lighter than kPrintDarkness is strokes; its level is the
    // commonest.
    cv::Mat flat, lowest, highest;
    cv::inRange(pr.grey, cv::Scalar(paper - kPrintDarkness * (paper - ink) + 1),
                cv::Scalar(paper - 0.05 * (paper - ink)), flat);
    const int across = 2 * std::max(1, static_cast<int>(std::lround(4 * page.pixelScale))) + 1;
    const cv::Mat kernel = cv::Mat::ones(across, across, CV_8U);
    cv::erode(flat, flat, kernel);
    cv::erode(pr.grey, lowest, kernel);
    cv::dilate(pr.grey, highest, kernel);
    flat &= (highest - lowest) <= 0.05 * (paper - ink);
    std::array<int, 256> counts{};
    for (int y = 0; y < pr.grey.rows; ++y) {
        const uchar* g = pr.grey.ptr<uchar>(y);
        const uchar* f = flat.ptr<uchar>(y);
        for (int x = 0; x < pr.grey.cols; ++x)
            counts[g[x]] += f[x] != 0;
    }
    const auto most = std::max_element(counts.begin(), counts.end());
    const float tint = *most > 0 ? Darkness(static_cast<float>(most - counts.begin()), paper, ink) : 0.0f;
    std::vector<float> levels;
    std::vector<cv::Point> light;
    // Print clearly darker than the tint first: its anti-aliased edge, just
    // over the tint, would take its level down. Only where there is none,
    // print only a little darker than the tint.
    for (const float over : {kClearlyOverTint, kLightOverTint}) {
        const float lightest = std::max(kLightPrint, tint + over);
        for (int y = 0; y < pr.grey.rows; ++y) {
            const uchar* g = pr.grey.ptr<uchar>(y);
            const uchar* p = print.ptr<uchar>(y);
            for (int x = 0; x < pr.grey.cols; ++x) {
                const float d = Darkness(g[x], paper, ink);
                if (d >= lightest && d < kPrintDarkness && !p[x]) {
                    levels.push_back(d);
                    light.push_back({x, y});
                }
            }
        }
        if (light.size() >= 30)
            break;
        levels.clear();
        light.clear();
    }
    if (light.empty())
        return;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    const float level = levels[levels.size() / 2];
    const float cut = std::max(level / 2, (tint + level) / 2);
    // By bubble, then what lies outside every bubble.
    std::vector<cv::Rect> boxes;
    for (const PreparedItem& item : pr.items)
        for (const PreparedCell& cell : item.cells)
            boxes.push_back(cell.bubble);
    std::vector<std::vector<cv::Point>> groups(boxes.size() + 1);
    for (const cv::Point& at : light) {
        const auto in =
            std::find_if(boxes.begin(), boxes.end(), [&](const cv::Rect& b) { return b.contains(at); });
        groups[in - boxes.begin()].push_back(at);
    }
    for (auto& g : groups)
        if (g.size() > kLightSamples) {
            std::vector<cv::Point> fewer;
            for (size_t i = 0; i < kLightSamples; ++i)
                fewer.push_back(g[i * g.size() / kLightSamples]);
            g.swap(fewer);
        }
    PreparedRegion dark;
    dark.kind = pr.kind;
    dark.itemsCount = pr.itemsCount;
    dark.tinted = pr.tinted;
    dark.grey = pr.grey.clone();
    const auto black = static_cast<uchar>(std::clamp(cvRound(ink), 0, 255));
    cv::Mat mask(dark.grey.size(), CV_8U, cv::Scalar(0));
    for (int y = 0; y < dark.grey.rows; ++y) {
        uchar* g = dark.grey.ptr<uchar>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < dark.grey.cols; ++x)
            if (Darkness(g[x], paper, ink) >= cut)
                g[x] = black, m[x] = 255;
    }
    PrepareCells(dark, r, page);
    pr.lightAsPrint = std::move(dark.items);
    pr.lightPrintAt = std::move(groups);
    pr.lightPrintMask = std::move(mask);
    // Paper a couple of pixels from the light print, where a scan's blur
    // and the pixel its threshold takes beside print do not reach, clear
    // of any print's faint edge and of the bubbles, which marks darken.
    cv::Mat lightOnly(pr.grey.size(), CV_8U, cv::Scalar(0));
    for (const cv::Point& at : light)
        lightOnly.at<uchar>(at) = 255;
    const int beside = std::max(3, static_cast<int>(std::lround(3 * page.pixelScale)));
    cv::Mat near, faint;
    cv::dilate(lightOnly, near, cv::Mat::ones(2 * beside + 1, 2 * beside + 1, CV_8U));
    cv::threshold(pr.grey, faint, paper - 0.05 * (paper - ink), 255, cv::THRESH_BINARY_INV);
    cv::dilate(faint, faint, cv::Mat::ones(3, 3, CV_8U));
    near.setTo(0, faint);
    for (const cv::Rect& b : boxes)
        near(b & cv::Rect(0, 0, near.cols, near.rows)).setTo(0);
    std::vector<cv::Point> paperAt;
    cv::findNonZero(near, paperAt);
    constexpr size_t kPaperSamples = 400;
    if (paperAt.size() > kPaperSamples) {
        std::vector<cv::Point> fewer;
        for (size_t i = 0; i < kPaperSamples; ++i)
            fewer.push_back(paperAt[i * paperAt.size() / kPaperSamples]);
        paperAt.swap(fewer);
    }
    pr.lightPaperAt = std::move(paperAt);
}

// A 1-bit scanner's fixed threshold takes black whatever its optics show
// darker than it: print spread by their blur, by about a pixel of the scan
// whatever its resolution, and the paper or tint beside it where that lies
// near the threshold (yellowed paper, dim light, a tint). Where the print
// of two edges spreads over the same place (between a bubble's outline
// and its letter) the two add up, so that a narrow gap closes while the
// paper a pixel beyond one edge stays white. What the page shows there
// follows how dark the template reads so blurred (kSpreadSigma template
// pixels), in steps of kShadeStep of the way from paper to ink: a
// threshold lying at a tint's grey takes a place black or leaves it white
// by a few grey levels.
constexpr double kSpreadSigma = 1.5;

// A cell's grownPaper (see PreparedCell) over its block's grownShade.
void PrepareGrownPaper(PreparedCell& cell, const cv::Mat& grown) {
    cell.grownPaper.clear();
    if (cell.strokeInside.empty())
        return;
    std::vector<int> all(kShadeSteps, 0);
    bool side[4] = {};
    const cv::Rect bubble = cell.bubble - cell.strokeArea.tl();
    const float cx = bubble.x + (bubble.width - 1) / 2.0f, cy = bubble.y + (bubble.height - 1) / 2.0f;
    for (int y = 0; y < cell.strokeArea.height; ++y) {
        const uchar* in = cell.strokeInside.ptr<uchar>(y);
        const uint8_t* s = grown.ptr<uint8_t>(cell.strokeArea.y + y) + cell.strokeArea.x;
        for (int x = 0; x < cell.strokeArea.width; ++x) {
            if (in[x] || (s[x] & kOnPrint))
                continue;
            if (s[x] & kBesidePrint)
                side[SideOfCentre(x, y, cx, cy)] = true;
            ++all[s[x] & kShadeBits];
        }
    }
    if (side[0] + side[1] + side[2] + side[3] >= 3)
        cell.grownPaper = std::move(all);
}

// The block's grownShade (see PreparedRegion), after its light print, and
// its cells' grownPaper.
void PrepareGrownShade(PreparedRegion& pr, const PreparedPage& page) {
    const float paper = page.paperLevel, ink = page.inkLevel;
    cv::Mat clear, distance;
    cv::threshold(pr.grey, clear, paper - kPrintDarkness * (paper - ink), 255, cv::THRESH_BINARY);
    if (!pr.lightPrintMask.empty())
        clear.setTo(0, pr.lightPrintMask);
    cv::distanceTransform(clear, distance, cv::DIST_L2, cv::DIST_MASK_3);
    cv::Mat spread;
    pr.grey.convertTo(spread, CV_32F);
    cv::GaussianBlur(spread, spread, cv::Size(), kSpreadSigma);
    pr.grownShade.create(pr.grey.size(), CV_8U);
    for (int y = 0; y < spread.rows; ++y) {
        const float* v = spread.ptr<float>(y);
        const float* d = distance.ptr<float>(y);
        uint8_t* s = pr.grownShade.ptr<uint8_t>(y);
        for (int x = 0; x < spread.cols; ++x) {
            s[x] = static_cast<uint8_t>(
                std::min(static_cast<int>(Darkness(v[x], paper, ink) / kShadeStep), kShadeSteps - 1));
            if (d[x] <= 0.0f)
                s[x] |= kOnPrint;
            else if (d[x] <= 1.0f)
                s[x] |= kBesidePrint;
        }
    }
    for (std::vector<PreparedItem>* items : {&pr.items, &pr.lightAsPrint})
        for (PreparedItem& item : *items)
            for (PreparedCell& cell : item.cells)
                PrepareGrownPaper(cell, pr.grownShade);
}

void PrepareRegions(PreparedPage& page, const CDatasetPage& src, const cv::Mat& grey) {
    const int count = src.regions ? src.regionCount : 0;
    for (int ri = 0; ri < count; ++ri) {
        const CDatasetRegion& r = src.regions[ri];
        PreparedRegion pr;
        pr.kind = r.kind;
        pr.itemsCount = std::max(r.itemsCount, 0);
        pr.rect = Clip(cv::Rect(r.x, r.y, r.width, r.height), grey.size());
        if (pr.rect.empty()) {
            page.regions.push_back(std::move(pr));
            continue;
        }
        pr.grey = grey(pr.rect).clone();
        pr.tinted = HasTint(pr.grey, page.paperLevel, page.inkLevel);
        const bool measured = (r.kind == kRegionBubbles || r.kind == kRegionDigits) && r.itemRects;
        if (measured) {
            PrepareCells(pr, r, page);
            PrepareLightAsPrint(pr, r, page);
            if (r.kind == kRegionBubbles)
                PrepareGrownShade(pr, page);
            const int grow = page.searchRadius / 2 + 1;
            cv::Mat unmarked = pr.grey.clone();
            for (const PreparedItem& item : pr.items)
                for (const PreparedCell& cell : item.cells) {
                    const cv::Rect zone(cell.rect.x - grow, cell.rect.y - grow, cell.rect.width + 2 * grow,
                                        cell.rect.height + 2 * grow);
                    pr.markZones.push_back(zone);
                    unmarked(zone & cv::Rect(0, 0, unmarked.cols, unmarked.rows)).setTo(page.paperLevel);
                }
            Profiles(unmarked, pr.colProfile, pr.rowProfile);
            if (r.selectionCount > 0 && pr.itemsCount > 0)
                PrintSamples(pr, page.paperLevel, page.inkLevel, page.pixelScale);
        }
        page.regions.push_back(std::move(pr));
    }
}

// The print within a pitch of a block that a form printed one or two
// pitches off would leave on paper, per shift (see pitchOffPrint). busy:
// print and what lies within a sampling reach of it (1); print: 1 on print.
// Areas read whole (written answers, codes) differ from sheet to sheet and
// give no samples.
void PitchOffPrint(PreparedRegion& r, const cv::Mat& print, const cv::Mat& busy,
                   const std::vector<cv::Rect>& wholeAreas, int pitchX, int pitchY) {
    const cv::Rect bounds(0, 0, print.cols, print.rows);
    const int g = std::max(pitchX, pitchY);
    const cv::Rect area =
        cv::Rect(r.rect.x - g, r.rect.y - g, r.rect.width + 2 * g, r.rect.height + 2 * g) & bounds;
    std::vector<cv::Point> shifts;
    for (int k = 1; k <= 2; ++k) {
        if (pitchX > 0) {
            shifts.push_back({k * pitchX, 0});
            shifts.push_back({-k * pitchX, 0});
        }
        if (pitchY > 0) {
            shifts.push_back({0, k * pitchY});
            shifts.push_back({0, -k * pitchY});
        }
    }
    for (const cv::Point& d : shifts) {
        std::vector<cv::Point> at;
        for (int y = area.y; y < area.br().y; ++y) {
            const uchar* p = print.ptr<uchar>(y);
            const int yb = y - d.y;
            if (yb < 0 || yb >= print.rows)
                continue;
            const uchar* b = busy.ptr<uchar>(yb);
            for (int x = area.x; x < area.br().x; ++x) {
                const int xb = x - d.x;
                if (!p[x] || xb < 0 || xb >= print.cols || b[xb])
                    continue;
                const cv::Point here(x, y);
                if (std::any_of(wholeAreas.begin(), wholeAreas.end(),
                                [&](const cv::Rect& w) { return w.contains(here); }))
                    continue;
                at.push_back({x, y});
            }
        }
        if (at.size() > 400) {
            std::vector<cv::Point> fewer;
            const double step = at.size() / 400.0;
            for (int i = 0; i < 400; ++i)
                fewer.push_back(at[static_cast<size_t>(i * step)]);
            at.swap(fewer);
        }
        r.pitchOffPrint.emplace_back(at);
    }
}

// Samples of clear paper around each block, within a pitch of its bubbles
// and clear of print, of every bubble (marks spill around them) and of
// every region read whole (written answers, codes that differ by sheet).
void PrepareSurroundings(PreparedPage& page, const cv::Mat& grey) {
    const cv::Rect bounds(0, 0, grey.cols, grey.rows);
    cv::Mat busy;
    cv::threshold(grey, busy, page.paperLevel - 0.08 * (page.paperLevel - page.inkLevel), 255,
                  cv::THRESH_BINARY_INV);
    const int reach = std::max(2, static_cast<int>(std::lround(2 * page.pixelScale)));
    cv::dilate(busy, busy, cv::Mat::ones(2 * reach + 1, 2 * reach + 1, CV_8U));
    for (const PreparedRegion& r : page.regions) {
        if (r.rect.empty())
            continue;
        if (r.items.empty() && r.kind != kRegionBubbles && r.kind != kRegionDigits) {
            busy(r.rect).setTo(255);
            continue;
        }
        for (const PreparedItem& item : r.items)
            for (const PreparedCell& cell : item.cells) {
                const cv::Rect b = cell.bubble + r.rect.tl();
                const int mx = b.width * 6 / 10 + 2, my = b.height * 6 / 10 + 2;
                busy(cv::Rect(b.x - mx, b.y - my, b.width + 2 * mx, b.height + 2 * my) & bounds).setTo(255);
            }
    }
    // Print as the page check takes it, and paper clear of any print by
    // more than a registration error and a sampling reach.
    cv::Mat print, clear;
    cv::threshold(grey, print, page.paperLevel - kPrintDarkness * (page.paperLevel - page.inkLevel), 1,
                  cv::THRESH_BINARY_INV);
    cv::threshold(grey, clear, page.paperLevel - 0.08 * (page.paperLevel - page.inkLevel), 1,
                  cv::THRESH_BINARY_INV);
    const int clearReach = std::max(3, static_cast<int>(std::lround(3 * page.pixelScale)));
    cv::dilate(clear, clear, cv::Mat::ones(2 * clearReach + 1, 2 * clearReach + 1, CV_8U));
    std::vector<cv::Rect> wholeAreas;
    for (const PreparedRegion& r : page.regions)
        if (!r.rect.empty() && r.kind != kRegionBubbles && r.kind != kRegionDigits)
            wholeAreas.push_back(r.rect);
    for (PreparedRegion& r : page.regions) {
        if (r.rect.empty() || r.items.empty() || r.printAt.empty())
            continue;
        // The pitch of the block's bubbles, across and down.
        int pitchX = 0, pitchY = 0;
        std::vector<cv::Point> centres;
        for (const PreparedItem& item : r.items)
            for (const PreparedCell& cell : item.cells)
                centres.push_back((cell.bubble.tl() + cell.bubble.br()) / 2);
        for (size_t i = 0; i < centres.size(); ++i)
            for (size_t j = i + 1; j < centres.size(); ++j) {
                const cv::Point d = centres[j] - centres[i];
                if (std::abs(d.y) * 4 < std::abs(d.x) && std::abs(d.x) > 2 && (pitchX == 0 || std::abs(d.x) < pitchX))
                    pitchX = std::abs(d.x);
                if (std::abs(d.x) * 4 < std::abs(d.y) && std::abs(d.y) > 2 && (pitchY == 0 || std::abs(d.y) < pitchY))
                    pitchY = std::abs(d.y);
            }
        const int g = std::max(pitchX, pitchY);
        if (g == 0)
            continue;
        PitchOffPrint(r, print, clear, wholeAreas, pitchX, pitchY);
        const cv::Rect outer = cv::Rect(r.rect.x - g, r.rect.y - g, r.rect.width + 2 * g, r.rect.height + 2 * g) & bounds;
        std::array<std::vector<cv::Point>, 4> around;
        for (int y = outer.y; y < outer.br().y; ++y) {
            const uchar* b = busy.ptr<uchar>(y);
            for (int x = outer.x; x < outer.br().x; ++x) {
                if (b[x] || r.rect.contains(cv::Point(x, y)) || (x + 2 * y) % 3 != 0)
                    continue;
                const int side = x < r.rect.x ? 0 : x >= r.rect.br().x ? 1 : y < r.rect.y ? 2 : 3;
                around[side].push_back({x, y});
            }
        }
        for (size_t s = 0; s < around.size(); ++s) {
            auto& side = around[s];
            const double pixels = 3.0 * static_cast<double>(side.size());  // one pixel in three taken
            if (side.size() > 800) {
                std::vector<cv::Point> fewer;
                const size_t step = side.size() / 800 + 1;
                for (size_t i = 0; i < side.size(); i += step)
                    fewer.push_back(side[i]);
                side.swap(fewer);
            }
            r.aroundPixelsPerSample[s] = side.empty() ? 0.0f : static_cast<float>(pixels / side.size());
            r.aroundPaper[s] = SamplePlaces(side);
        }
    }
}

}  // namespace

// What a sheet's reading reads of every bubble: the mask of its free part
// and the template's levels round it (each place's own as well round a
// letter alone), laid out together in the order the bubbles are read: one
// stream from memory rather than allocations of their own far apart. The
// levels keep their places; only where they lie changes.
void PackCellData(std::vector<PreparedItem>& items) {
    auto parts = [](PreparedCell& cell) {
        return std::array<cv::Mat*, 4>{&cell.freeMask, &cell.aroundLevels,
                                       cell.ringCount == 0 ? &cell.aroundExact : nullptr, &cell.beyondLevels};
    };
    auto packed = [](const cv::Mat* m) { return m && !m->empty() && m->type() == CV_8UC1; };
    size_t total = 0;
    for (PreparedItem& item : items)
        for (PreparedCell& cell : item.cells)
            for (const cv::Mat* m : parts(cell))
                if (packed(m))
                    total += m->total();
    if (total == 0 || total > static_cast<size_t>(std::numeric_limits<int>::max()))
        return;
    const cv::Mat block(1, static_cast<int>(total), CV_8U);
    int at = 0;
    for (PreparedItem& item : items)
        for (PreparedCell& cell : item.cells)
            for (cv::Mat* m : parts(cell))
                if (packed(m)) {
                    const int n = static_cast<int>(m->total());
                    cv::Mat part = block.colRange(at, at + n).reshape(1, m->rows);
                    m->copyTo(part);
                    *m = part;
                    at += n;
                }
}

int LocalSearchRadius(const PreparedPage& page) {
    return page.features.empty() ? page.searchRadius * 4 : page.searchRadius;
}

void LayOutZones(const std::vector<cv::Rect>& zones, cv::Size patch, cv::Size block, int r, ZonePlan& plan) {
    const int cols = patch.width, rows = patch.height;
    plan.margin = r;
    plan.patch = patch;
    plan.maskOfRow.assign(rows, -1);
    plan.keep.clear();
    plan.inBlockRow.assign(rows, 0);
    plan.inBlockCol.assign(cols, 0);
    std::vector<cv::Rect> onPatch;
    for (const cv::Rect& zone : zones) {
        const cv::Rect z = (zone + cv::Point(r, r)) & cv::Rect(0, 0, cols, rows);
        if (!z.empty())
            onPatch.push_back(z);
    }
    std::vector<uchar> keep(cols);
    for (int y = 0; y < rows; ++y) {
        std::fill(keep.begin(), keep.end(), uchar{255});
        bool crossed = false;
        for (const cv::Rect& z : onPatch)
            if (y >= z.y && y < z.br().y) {
                std::fill(keep.begin() + z.x, keep.begin() + z.br().x, uchar{0});
                crossed = true;
            }
        if (!crossed)
            continue;
        // Rows of bubbles share their masks.
        const auto same = std::find(plan.keep.begin(), plan.keep.end(), keep);
        plan.maskOfRow[y] = static_cast<int>(same - plan.keep.begin());
        if (same == plan.keep.end())
            plan.keep.push_back(keep);
        const bool blockRow = y >= r && y < r + block.height;
        for (int x = 0; x < cols; ++x) {
            if (keep[x])
                continue;
            if (x >= r && x < r + block.width)
                ++plan.inBlockRow[y];
            if (blockRow)
                ++plan.inBlockCol[x];
        }
    }
}

int PrepareTemplate(const CDatasetTemplate& tmpl, const LogicParams& params, CPreparedTemplate& out) {
    out.pages.clear();
    out.itemCount = 0;
    for (int p = 0; p < tmpl.pageCount; ++p) {
        const CDatasetPage& src = tmpl.pages[p];
        cv::Mat grey = ToGrey(src.image);
        if (grey.empty())
            return p + 1;
        PreparedPage page;
        page.size = grey.size();
        page.pixelScale = grey.cols / 1654.0f;
        page.searchRadius = std::max(3, static_cast<int>(std::lround(5 * page.pixelScale)));
        page.paperLevel = static_cast<float>(GreyPercentile(grey, 0.90, 4));
        page.inkLevel =
            static_cast<float>(std::min(GreyPercentile(grey, 0.005, 2), int(page.paperLevel) - 60));
        PrepareFeatures(page, src, grey, params);
        // Sheets take their ink level from the solid anchors; the template
        // does too, so that grey print keeps its darkness on both sides.
        double solidInk = 0;
        int solids = 0;
        for (const AnchorFeature& f : page.features) {
            if (!f.solid)
                continue;
            const cv::Rect core(f.rect.x + f.rect.width * 2 / 5, f.rect.y + f.rect.height * 2 / 5,
                                std::max(1, f.rect.width / 5), std::max(1, f.rect.height / 5));
            solidInk += cv::mean(grey(core & cv::Rect(0, 0, grey.cols, grey.rows)))[0];
            ++solids;
        }
        if (solids > 0)
            page.inkLevel = std::min(page.inkLevel, static_cast<float>(solidInk / solids));
        PrepareRegions(page, src, grey);
        std::vector<int> sides;
        for (const PreparedRegion& r : page.regions)
            if (r.kind == kRegionBubbles)
                for (const PreparedItem& item : r.items)
                    for (const PreparedCell& cell : item.cells)
                        sides.push_back(std::min(cell.bubble.width, cell.bubble.height));
        if (!sides.empty()) {
            std::nth_element(sides.begin(), sides.begin() + sides.size() / 2, sides.end());
            page.bubbleSide = sides[sides.size() / 2];
        }
        PrepareSurroundings(page, grey);
        // The zones the local search of each block paints paper, laid out
        // for the radius every sheet of the page is searched by.
        const int radius = LocalSearchRadius(page);
        for (PreparedRegion& r : page.regions)
            if (!r.rect.empty() && !r.colProfile.empty())
                LayOutZones(r.markZones, cv::Size(r.rect.width + 2 * radius, r.rect.height + 2 * radius),
                            r.rect.size(), radius, r.zones);
        for (PreparedRegion& r : page.regions) {
            PackCellData(r.items);
            PackCellData(r.lightAsPrint);
        }
        for (const PreparedRegion& r : page.regions)
            out.itemCount += r.itemsCount;
        out.pages.push_back(std::move(page));
    }
    return 0;
}

void ReleasePrepared(CDatasetTemplate* tmpl) {
    if (!tmpl)
        return;
    delete tmpl->prepared;
    tmpl->prepared = nullptr;
}
