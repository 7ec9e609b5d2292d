// Finding a page's anchors, fitting the page to its template and the
// local shift of each block.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <opencv2/imgproc.hpp>

#include "logic/Engine.h"
#include "logic/Register.h"
#include "logic/SheetSimd.h"

namespace sheetread {

namespace {

// Least-squares affine (6 parameters) or, with two points, similarity fit
// mapping template points to sheet points.
bool FitTransform(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to, cv::Matx23d& m,
                  bool similarity = false) {
    const size_t n = from.size();
    if (n == 0)
        return false;
    if (n == 1) {
        m = cv::Matx23d(1, 0, to[0].x - from[0].x, 0, 1, to[0].y - from[0].y);
        return true;
    }
    bool collinear = true;
    if (n >= 3) {
        for (size_t k = 2; k < n && collinear; ++k) {
            const double cross = (from[1].x - from[0].x) * (from[k].y - from[0].y) -
                                 (from[1].y - from[0].y) * (from[k].x - from[0].x);
            const double len = cv::norm(from[1] - from[0]) * cv::norm(from[k] - from[0]);
            if (std::abs(cross) > 0.05 * len)
                collinear = false;
        }
    }
    if (n == 2 || collinear || similarity) {
        // x' = a x - b y + tx, y' = b x + a y + ty
        cv::Mat A(static_cast<int>(2 * n), 4, CV_64F), B(static_cast<int>(2 * n), 1, CV_64F);
        for (size_t i = 0; i < n; ++i) {
            const int r = static_cast<int>(2 * i);
            A.at<double>(r, 0) = from[i].x, A.at<double>(r, 1) = -from[i].y, A.at<double>(r, 2) = 1,
                            A.at<double>(r, 3) = 0;
            A.at<double>(r + 1, 0) = from[i].y, A.at<double>(r + 1, 1) = from[i].x,
                                A.at<double>(r + 1, 2) = 0, A.at<double>(r + 1, 3) = 1;
            B.at<double>(r) = to[i].x;
            B.at<double>(r + 1) = to[i].y;
        }
        cv::Mat x;
        if (!cv::solve(A, B, x, cv::DECOMP_SVD))
            return false;
        const double a = x.at<double>(0), b = x.at<double>(1);
        m = cv::Matx23d(a, -b, x.at<double>(2), b, a, x.at<double>(3));
        return true;
    }
    cv::Mat A(static_cast<int>(n), 3, CV_64F), Bx(static_cast<int>(n), 1, CV_64F),
        By(static_cast<int>(n), 1, CV_64F);
    for (size_t i = 0; i < n; ++i) {
        A.at<double>(static_cast<int>(i), 0) = from[i].x;
        A.at<double>(static_cast<int>(i), 1) = from[i].y;
        A.at<double>(static_cast<int>(i), 2) = 1;
        Bx.at<double>(static_cast<int>(i)) = to[i].x;
        By.at<double>(static_cast<int>(i)) = to[i].y;
    }
    cv::Mat px, py;
    if (!cv::solve(A, Bx, px, cv::DECOMP_SVD) || !cv::solve(A, By, py, cv::DECOMP_SVD))
        return false;
    m = cv::Matx23d(px.at<double>(0), px.at<double>(1), px.at<double>(2), py.at<double>(0), py.at<double>(1),
                    py.at<double>(2));
    return true;
}

float SubPixel(float left, float centre, float right) {
    const float den = left - 2 * centre + right;
    if (std::abs(den) < 1e-6f)
        return 0.0f;
    return std::clamp(0.5f * (left - right) / den, -0.5f, 0.5f);
}

// Whether the solid mark found at centre on the sheet has the size of the
// template's: dark from its centre out to each edge and light just beyond,
// checked on the sides that lie on the sheet. A mark grown into a pencil
// stroke, a scanner's black border or a different square fails.
bool SolidMarkFits(const cv::Mat& sheet, const AnchorFeature& f, cv::Point2f centre) {
    if (f.mark.empty())
        return true;
    const float halfW = f.mark.width / 2.0f, halfH = f.mark.height / 2.0f;
    const cv::Rect around = cv::Rect(cvRound(centre.x - 2 * halfW), cvRound(centre.y - 2 * halfH),
                                     cvRound(4 * halfW), cvRound(4 * halfH)) &
                            cv::Rect(0, 0, sheet.cols, sheet.rows);
    if (around.empty())
        return false;
    int hist[256];
    const long total = GreyHistogram(sheet(around), 1, hist);
    const int light = HistogramPercentile(hist, total, 0.95), dark = HistogramPercentile(hist, total, 0.05);
    if (light - dark < 40)
        return false;
    const int level = (light + dark) / 2;
    const int cx = cvRound(centre.x), cy = cvRound(centre.y);
    auto isDark = [&](int x, int y) { return sheet.at<uchar>(y, x) < level; };
    // A dithered scan leaves lone light pixels inside a solid mark (its few
    // percent of light spread as dots), and a printer's toner drops some:
    // the mark's paper is where two light pixels lie in a row.
    if (cx < 0 || cy < 0 || cx >= sheet.cols || cy >= sheet.rows ||
        (!isDark(cx, cy) && (cx + 1 >= sheet.cols || !isDark(cx + 1, cy))))
        return false;
    // Walks from the centre to the first of two light pixels in a row; -1
    // when the sheet ends first.
    auto edge = [&](int dx, int dy, float half) {
        const int limit = cvRound(2 * half);
        for (int k = 1; k <= limit; ++k) {
            const int x = cx + dx * k, y = cy + dy * k;
            if (x < 0 || y < 0 || x >= sheet.cols || y >= sheet.rows)
                return -1;
            if (isDark(x, y))
                continue;
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= sheet.cols || ny >= sheet.rows || !isDark(nx, ny))
                return k;
        }
        return limit + 1;
    };
    const struct {
        int dx, dy;
        float half;
    } sides[] = {{-1, 0, f.markEdges[0] > 0 ? f.markEdges[0] : halfW},
                 {1, 0, f.markEdges[1] > 0 ? f.markEdges[1] : halfW},
                 {0, -1, f.markEdges[2] > 0 ? f.markEdges[2] : halfH},
                 {0, 1, f.markEdges[3] > 0 ? f.markEdges[3] : halfH}};
    for (const auto& side : sides) {
        const int k = edge(side.dx, side.dy, side.half);
        if (k < 0)
            continue;  // that side is off the sheet
        if (std::abs(k - side.half) > std::max(3.0f, 0.2f * side.half))
            return false;
    }
    return true;
}

// Finds one anchor feature on the sheet: coarse search over its window at a
// quarter of the resolution, then a fine search around the best place.
Match FindFeature(const cv::Mat& sheet, const AnchorFeature& f, cv::Point2f predictedShift, int fineReach) {
    Match m;
    m.score = -1;
    const cv::Rect bounds(0, 0, sheet.cols, sheet.rows);
    cv::Point coarse;
    bool haveCoarse = false;
    if (fineReach <= 0 && !f.patchSmall.empty()) {
        cv::Rect window =
            (f.search + cv::Point(cvRound(predictedShift.x), cvRound(predictedShift.y))) & bounds;
        const int sw = window.width / kCoarse, sh = window.height / kCoarse;
        if (sw >= f.patchSmall.cols && sh >= f.patchSmall.rows) {
            static_assert(kCoarse == 4, "the coarse search shrinks by four");
            cv::Mat small, result;
            ShrinkByFour(sheet(window), small);
            MatchNormed(small, f.patchSmall, result);
            double best;
            cv::Point loc;
            cv::minMaxLoc(result, nullptr, &best, nullptr, &loc);
            coarse = cv::Point(window.x + loc.x * kCoarse, window.y + loc.y * kCoarse);
            haveCoarse = true;
        }
    }
    if (!haveCoarse) {
        coarse = f.rect.tl() + cv::Point(cvRound(predictedShift.x), cvRound(predictedShift.y));
        if (fineReach <= 0)
            fineReach = 2 * kCoarse;
    }
    int reach = fineReach > 0 ? fineReach : kCoarse + 2;
    cv::Rect want(coarse.x - reach, coarse.y - reach, f.patch.cols + 2 * reach, f.patch.rows + 2 * reach);
    if ((want & bounds) != want && fineReach <= 0) {
        // Cut by the page edge: the coarse place of a cut anchor may be off
        // by up to half of what is cut.
        reach += std::max(f.patch.cols, f.patch.rows) / 4;
        want =
            cv::Rect(coarse.x - reach, coarse.y - reach, f.patch.cols + 2 * reach, f.patch.rows + 2 * reach);
    }
    // A patch partly off the sheet is matched by its part that is on the
    // sheet at every place tried; enough of it must be left to place it.
    // Places that would leave less are not tried: on a coarse scan the
    // reach is a large share of a small patch, and an anchor whose margin
    // only just touches the edge would be lost with them.
    const int maxCutX = f.patch.cols * 4 / 10, maxCutY = f.patch.rows * 4 / 10;
    const int x0 = std::max(want.x, -maxCutX), y0 = std::max(want.y, -maxCutY);
    const int x1 = std::min(want.br().x, sheet.cols + maxCutX);
    const int y1 = std::min(want.br().y, sheet.rows + maxCutY);
    if (x1 - x0 < f.patch.cols || y1 - y0 < f.patch.rows)
        return m;
    want = cv::Rect(x0, y0, x1 - x0, y1 - y0);
    const cv::Rect window = want & bounds;
    const int cutL = window.x - want.x, cutT = window.y - want.y;
    const int cutR = want.br().x - window.br().x, cutB = want.br().y - window.br().y;
    const cv::Rect kept(cutL, cutT, f.patch.cols - cutL - cutR, f.patch.rows - cutT - cutB);
    if (kept.width * 10 < f.patch.cols * 6 || kept.height * 10 < f.patch.rows * 6)
        return m;
    const cv::Mat patch = kept.size() == f.patch.size() ? f.patch : f.patch(kept);
    cv::Mat result;
    MatchNormed(sheet(window), patch, result);
    double best;
    cv::Point loc;
    cv::minMaxLoc(result, nullptr, &best, nullptr, &loc);
    float sx = 0, sy = 0;
    if (loc.x > 0 && loc.x < result.cols - 1)
        sx = SubPixel(result.at<float>(loc.y, loc.x - 1), result.at<float>(loc.y, loc.x),
                      result.at<float>(loc.y, loc.x + 1));
    if (loc.y > 0 && loc.y < result.rows - 1)
        sy = SubPixel(result.at<float>(loc.y - 1, loc.x), result.at<float>(loc.y, loc.x),
                      result.at<float>(loc.y + 1, loc.x));
    m.at = cv::Point2f(window.x + loc.x - cutL + sx + f.patch.cols / 2.0f,
                       window.y + loc.y - cutT + sy + f.patch.rows / 2.0f);
    m.score = static_cast<float>(best);
    if (f.solid && !SolidMarkFits(sheet, f, m.at))
        m.score = std::min(m.score, 0.0f);
    return m;
}

constexpr float kMinFeatureScore = 0.55f;

double MaxResidual(const std::vector<Match>& matches, const PreparedPage& page, const cv::Matx23d& m,
                   int& worst) {
    double maxR = 0;
    worst = -1;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (!matches[i].used)
            continue;
        const double r = cv::norm(Apply(m, page.features[matches[i].feature].centre) - matches[i].at);
        if (r >= maxR) {
            maxR = r;
            worst = static_cast<int>(i);
        }
    }
    return maxR;
}

bool Refit(std::vector<Match>& matches, const PreparedPage& page, cv::Matx23d& m) {
    std::vector<cv::Point2f> from, to;
    for (const Match& mt : matches)
        if (mt.used) {
            from.push_back(page.features[mt.feature].centre);
            to.push_back(mt.at);
        }
    // Anchors that all lie in a band of the page (the others cut off by the
    // scan) cannot tell the page's stretch across the band: far from them an
    // affine fit drifts by rows. Paper does not shear, so the fit keeps the
    // shape there (rotation, one scale, shift).
    cv::Rect2f spread;
    if (!from.empty()) {
        float x0 = from[0].x, x1 = x0, y0 = from[0].y, y1 = y0;
        for (const cv::Point2f& p : from) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        spread = cv::Rect2f(x0, y0, x1 - x0, y1 - y0);
    }
    const bool band = spread.width < 0.5f * page.size.width || spread.height < 0.5f * page.size.height;
    return FitTransform(from, to, m, band);
}

// The scale and turn a scan gives a page (a print scaled to fit the paper
// included); a fit beyond them does not place this page.
bool WithinScanLimits(const cv::Matx23d& m) {
    const double sx = std::sqrt(m(0, 0) * m(0, 0) + m(1, 0) * m(1, 0));
    const double sy = std::sqrt(m(0, 1) * m(0, 1) + m(1, 1) * m(1, 1));
    const double angle = std::atan2(m(1, 0), m(0, 0)) * 180.0 / CV_PI;
    return sx >= 0.85 && sx <= 1.15 && sy >= 0.85 && sy <= 1.15 && std::abs(angle) <= 8.0;
}

// A sheet feeder a little fast or slow stretches the page along the feed
// only, by up to this share. The similarity through a pair of anchors keeps
// the pair's scale across the page, so another anchor lies off where it puts
// it by up to this share of its distance from the line through the pair.
constexpr float kFeedStretch = 0.03f;

float FeedStretchReach(cv::Point2f a, cv::Point2f b, cv::Point2f p) {
    const cv::Point2f ab = b - a;
    const float length = static_cast<float>(cv::norm(ab));
    if (length <= 0)
        return 0;
    const cv::Point2f ap = p - a;
    return kFeedStretch * std::abs(ab.x * ap.y - ab.y * ap.x) / length;
}

// A pair of found anchors that no other found anchor agrees with, and the
// similarity through it.
struct LonePair {
    size_t i, j;
    cv::Matx23d m;
};

// Where no found anchor agrees with any pair but its own two, the pairs tie:
// on a page turned a little the coarse search can slide each end of a line
// along the line, and a pair of such ends scores as well as the right pair.
// Each pair is then judged by the other anchors found where it puts them, as
// the fit looks for missed anchors; the pair most of them confirm wins, and
// those found are kept. Without any confirmed, the set stays as it was.
// A page a feeder stretched along one axis leaves every pair alone too: the
// other anchors are looked for as far off as the stretch can put them. The
// consensus itself keeps its tight reach, so that one mark printed or found
// a few mm off is still left out wherever three others agree.
void ConfirmLonePair(const cv::Mat& sheet, const PreparedPage& page, const std::vector<LonePair>& lone,
                     float tol, std::vector<Match>& matches, std::vector<char>& set) {
    int bestFound = 0;
    std::vector<std::pair<size_t, Match>> best;
    const LonePair* chosen = nullptr;
    for (const LonePair& pair : lone) {
        std::vector<std::pair<size_t, Match>> confirmed;
        for (size_t k = 0; k < matches.size(); ++k) {
            if (k == pair.i || k == pair.j)
                continue;
            const AnchorFeature& f = page.features[matches[k].feature];
            const cv::Point2f to = Apply(pair.m, f.centre);
            const float reach =
                tol + FeedStretchReach(page.features[matches[pair.i].feature].centre,
                                       page.features[matches[pair.j].feature].centre, f.centre);
            Match again = FindFeature(sheet, f, to - f.centre, static_cast<int>(reach) + 2);
            if (again.score >= kMinFeatureScore && cv::norm(to - again.at) <= reach) {
                again.feature = matches[k].feature;
                again.used = true;
                confirmed.push_back({k, again});
            }
        }
        if (static_cast<int>(confirmed.size()) > bestFound) {
            bestFound = static_cast<int>(confirmed.size());
            best = std::move(confirmed);
            chosen = &pair;
        }
    }
    if (!chosen)
        return;
    for (Match& mt : matches)
        mt.used = false;
    matches[chosen->i].used = matches[chosen->j].used = true;
    for (const auto& [k, mt] : best)
        matches[k] = mt;
    set.assign(matches.size(), 0);
    for (size_t k = 0; k < matches.size(); ++k)
        set[k] = matches[k].used ? 1 : 0;
}

// guess: where an earlier fit puts the template on this sheet, if any; each
// anchor is first looked for there.
PageFit RegisterPage(const cv::Mat& sheet, const PreparedPage& page, const LogicParams& params,
                     const cv::Matx23d* guess = nullptr) {
    PageFit fit;
    if (page.features.empty())
        return fit;  // nothing to fit: the identity and a wider local search
    const float tol = std::max(3.0f, 6.0f * page.pixelScale);
    // Solid marks first: they set the shift for the rest.
    cv::Point2f shift(0, 0);
    int shifts = 0;
    for (size_t i = 0; i < page.features.size(); ++i) {
        const cv::Point2f& centre = page.features[i].centre;
        const cv::Point2f predicted = guess ? Apply(*guess, centre) - centre : cv::Point2f(0, 0);
        Match mt = FindFeature(sheet, page.features[i], predicted, 0);
        mt.feature = static_cast<int>(i);
        mt.used = mt.score >= kMinFeatureScore;
        if (mt.used) {
            shift += mt.at - page.features[i].centre;
            ++shifts;
        }
        fit.matches.push_back(mt);
    }
    if (shifts == 0) {
        fit.code = 1;
        return fit;
    }
    // Consensus first: the similarity through each pair of found anchors is
    // scored by how many other anchors it explains; a wrong match in a busy
    // window then cannot pull the fit.
    if (shifts >= 3) {
        const float minSpan = 0.1f * page.size.width;
        int bestInliers = 0;
        double bestError = 1e300;
        std::vector<char> bestSet;
        std::vector<LonePair> lone;
        for (size_t i = 0; i < fit.matches.size(); ++i) {
            if (!fit.matches[i].used)
                continue;
            for (size_t j = i + 1; j < fit.matches.size(); ++j) {
                if (!fit.matches[j].used)
                    continue;
                const cv::Point2f a = page.features[fit.matches[i].feature].centre;
                const cv::Point2f b = page.features[fit.matches[j].feature].centre;
                if (cv::norm(a - b) < minSpan)
                    continue;
                cv::Matx23d m;
                if (!FitTransform({a, b}, {fit.matches[i].at, fit.matches[j].at}, m))
                    continue;
                int inliers = 0;
                double error = 0;
                std::vector<char> set(fit.matches.size(), 0);
                for (size_t k = 0; k < fit.matches.size(); ++k) {
                    if (!fit.matches[k].used)
                        continue;
                    const double r =
                        cv::norm(Apply(m, page.features[fit.matches[k].feature].centre) - fit.matches[k].at);
                    if (r <= 2 * tol) {
                        ++inliers;
                        error += r;
                        set[k] = 1;
                    }
                }
                if (inliers > bestInliers || (inliers == bestInliers && error < bestError)) {
                    bestInliers = inliers;
                    bestError = error;
                    bestSet = set;
                }
                if (inliers == 2 && WithinScanLimits(m))
                    lone.push_back({i, j, m});
            }
        }
        if (bestInliers == 2 && !lone.empty())
            ConfirmLonePair(sheet, page, lone, tol, fit.matches, bestSet);
        if (bestInliers >= 2) {
            shifts = 0;
            for (size_t k = 0; k < fit.matches.size(); ++k) {
                fit.matches[k].used = bestSet[k] != 0;
                shifts += bestSet[k];
            }
        }
    }
    int used = shifts;
    if (!Refit(fit.matches, page, fit.m)) {
        fit.code = 1;
        return fit;
    }
    // A fitted transform with a residual check, then refits without the
    // worst anchor while it is off.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int worst;
        const double r = MaxResidual(fit.matches, page, fit.m, worst);
        if (r <= tol)
            break;
        if (used <= 2 || worst < 0) {
            fit.code = 1;
            return fit;
        }
        fit.matches[worst].used = false;
        --used;
        // The dropped anchor is looked for again where the fit puts it.
        const AnchorFeature& f = page.features[fit.matches[worst].feature];
        Refit(fit.matches, page, fit.m);
        Match again = FindFeature(sheet, f, Apply(fit.m, f.centre) - f.centre, static_cast<int>(tol) + 2);
        if (again.score >= kMinFeatureScore && cv::norm(Apply(fit.m, f.centre) - again.at) <= tol) {
            again.feature = fit.matches[worst].feature;
            again.used = true;
            fit.matches[worst] = again;
            ++used;
            Refit(fit.matches, page, fit.m);
        }
        if (attempt == 2 && MaxResidual(fit.matches, page, fit.m, worst) > tol) {
            fit.code = 1;
            return fit;
        }
    }
    // Anchors missed by the first search are looked for where the fit puts them.
    for (Match& mt : fit.matches) {
        if (mt.used)
            continue;
        const AnchorFeature& f = page.features[mt.feature];
        Match again = FindFeature(sheet, f, Apply(fit.m, f.centre) - f.centre, static_cast<int>(tol) + 2);
        if (again.score >= kMinFeatureScore && cv::norm(Apply(fit.m, f.centre) - again.at) <= tol) {
            again.feature = mt.feature;
            again.used = true;
            mt = again;
        }
    }
    Refit(fit.matches, page, fit.m);
    // Enough of the template's anchors must agree.
    std::vector<int> found(page.landmarkCount, 0);
    for (const Match& mt : fit.matches)
        if (mt.used)
            found[page.features[mt.feature].landmarkIndex] = 1;
    int landmarks = 0, usable = 0;
    std::vector<int> hasFeature(page.landmarkCount, 0);
    for (const AnchorFeature& f : page.features)
        hasFeature[f.landmarkIndex] = 1;
    for (int i = 0; i < page.landmarkCount; ++i) {
        landmarks += found[i];
        usable += hasFeature[i];
    }
    const int needed = std::max(1, std::min(params.min_success_landmark_region, usable));
    if (landmarks < needed || !WithinScanLimits(fit.m)) {
        fit.code = 1;
        return fit;
    }
    // The sheet's ink level from the solid printed marks.
    double ink = 0;
    int inkCount = 0;
    for (const Match& mt : fit.matches) {
        const AnchorFeature& f = page.features[mt.feature];
        if (!mt.used || !f.solid)
            continue;
        const int w = f.rect.width / 5, h = f.rect.height / 5;
        cv::Rect core(cvRound(mt.at.x) - w / 2, cvRound(mt.at.y) - h / 2, std::max(w, 1), std::max(h, 1));
        core &= cv::Rect(0, 0, sheet.cols, sheet.rows);
        if (core.empty())
            continue;
        ink += cv::mean(sheet(core))[0];
        ++inkCount;
    }
    if (inkCount)
        fit.inkLevel = static_cast<float>(ink / inkCount);
    return fit;
}

}  // namespace

// The size of a sheet page against its template page: the ratio of their
// resolutions (a page cropped a little or scanned with a border changes it
// by a few percent).
double SheetScale(const cv::Mat& sheet, const PreparedPage& page) {
    return std::max(static_cast<double>(sheet.cols) / page.size.width,
                    static_cast<double>(sheet.rows) / page.size.height);
}

// A page printed scaled ("fit to page", 85-100%) shows every anchor smaller
// than the template's, and the matches of text, line and snapshot anchors
// fade: such a page is registered again on a copy scaled back to the
// template's size (by the first fit's scale, else by likely print scales),
// and the fit taken back to the page.
PageFit RegisterScaledPage(const cv::Mat& sheet, const PreparedPage& page, const LogicParams& params) {
    PageFit fit = RegisterPage(sheet, page, params);
    const double scale = std::sqrt(std::abs(fit.m(0, 0) * fit.m(1, 1) - fit.m(0, 1) * fit.m(1, 0)));
    if (fit.code == 0 && std::abs(scale - 1.0) < 0.03)
        return fit;
    std::vector<double> tries;
    if (fit.code == 0) {
        tries.push_back(scale);
    } else {
        // A page scanned at another resolution than the template's is the
        // template's size times the ratio of the two: it is looked at that
        // size, full and printed scaled.
        const double size = SheetScale(sheet, page);
        if (std::abs(size - 1.0) < 0.03)
            tries = {0.93, 0.86};
        else
            tries = {size, 0.93 * size, 0.86 * size};
    }
    auto used = [](const PageFit& f) {
        return std::count_if(f.matches.begin(), f.matches.end(), [](const Match& m) { return m.used; });
    };
    for (double t : tries) {
        cv::Mat back;
        cv::resize(sheet, back, cv::Size(), 1.0 / t, 1.0 / t, cv::INTER_LINEAR);
        // Printed scaled, the page's print also moves towards its middle,
        // often farther than an anchor's search window reaches: the anchors
        // are looked for where the first fit, scaled back, puts them.
        const cv::Matx23d guess = fit.m * (1.0 / t);
        PageFit again = RegisterPage(back, page, params, fit.code == 0 ? &guess : nullptr);
        if (again.code != 0)
            continue;
        again.m = again.m * t;
        for (Match& m : again.matches)
            m.at *= static_cast<float>(t);
        if (fit.code != 0 || used(again) >= used(fit))
            fit = std::move(again);
        break;
    }
    return fit;
}

namespace {

#ifdef KARVELO_SHEETS_AVX2
// AddBytes 32 at a time, then sixteen, their sum added to *total; returns
// how many it took.
__attribute__((target("avx2"))) int AddBytesAvx2(uint16_t* sums, const uchar* p, int n, int* total) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        auto* at = reinterpret_cast<__m256i*>(sums + x);
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
        _mm256_storeu_si256(at, _mm256_add_epi16(_mm256_loadu_si256(at),
                                                 _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes))));
        _mm256_storeu_si256(at + 1,
                            _mm256_add_epi16(_mm256_loadu_si256(at + 1),
                                             _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1))));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(bytes, zero));
    }
    for (; x + 16 <= n; x += 16) {
        auto* at = reinterpret_cast<__m256i*>(sums + x);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
        _mm256_storeu_si256(at, _mm256_add_epi16(_mm256_loadu_si256(at), _mm256_cvtepu8_epi16(bytes)));
        acc = _mm256_add_epi64(acc, _mm256_castsi128_si256(_mm_sad_epu8(bytes, _mm_setzero_si128())));
    }
    // The last few bytes as the last sixteen, those already added masked
    // out (they add 0).
    if (x < n && n >= 16) {
        const int from = n - 16;
        const __m128i keep =
            _mm_cmpgt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm_set1_epi8(static_cast<char>(x - from - 1)));
        auto* at = reinterpret_cast<__m256i*>(sums + from);
        const __m128i bytes =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)), keep);
        _mm256_storeu_si256(at, _mm256_add_epi16(_mm256_loadu_si256(at), _mm256_cvtepu8_epi16(bytes)));
        acc = _mm256_add_epi64(acc, _mm256_castsi128_si256(_mm_sad_epu8(bytes, _mm_setzero_si128())));
        x = n;
    }
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    *total += static_cast<int>(_mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
    return x;
}
#endif

#ifdef KARVELO_SHEETS_AVX2
// AddBytes 64 bytes a step with 512-bit vectors, the last few masked; takes all n.
__attribute__((target("avx512f,avx512bw"))) int AddBytesAvx512(uint16_t* sums, const uchar* p, int n,
                                                               int* total) {
    // The masked forms, every lane taken: the unmasked ones leave their
    // unused source undefined, which the compiler warns of.
    const __mmask32 all32 = 0xFFFFFFFFu;
    const __m512i zero = _mm512_setzero_si512();
    __m512i acc = zero;
    int x = 0;
    for (; x + 64 <= n; x += 64) {
        const __m512i bytes = _mm512_loadu_si512(p + x);
        _mm512_storeu_si512(sums + x,
                            _mm512_add_epi16(_mm512_loadu_si512(sums + x),
                                             _mm512_maskz_cvtepu8_epi16(
                                                 all32, _mm512_maskz_extracti64x4_epi64(0xFF, bytes, 0))));
        _mm512_storeu_si512(sums + x + 32,
                            _mm512_add_epi16(_mm512_loadu_si512(sums + x + 32),
                                             _mm512_maskz_cvtepu8_epi16(
                                                 all32, _mm512_maskz_extracti64x4_epi64(0xFF, bytes, 1))));
        acc = _mm512_add_epi64(acc, _mm512_sad_epu8(bytes, zero));
    }
    // The last bytes by masked loads and stores.
    if (x < n) {
        const int left = n - x;
        const __m512i bytes = _mm512_maskz_loadu_epi8(~__mmask64{0} >> (64 - left), p + x);
        const auto low = static_cast<__mmask32>(left >= 32 ? 0xFFFFFFFFu : (1u << left) - 1);
        const auto high = static_cast<__mmask32>(left > 32 ? (1u << (left - 32)) - 1 : 0u);
        _mm512_mask_storeu_epi16(
            sums + x, low,
            _mm512_add_epi16(
                _mm512_maskz_loadu_epi16(low, sums + x),
                _mm512_maskz_cvtepu8_epi16(all32, _mm512_maskz_extracti64x4_epi64(0xFF, bytes, 0))));
        _mm512_mask_storeu_epi16(
            sums + x + 32, high,
            _mm512_add_epi16(
                _mm512_maskz_loadu_epi16(high, sums + x + 32),
                _mm512_maskz_cvtepu8_epi16(all32, _mm512_maskz_extracti64x4_epi64(0xFF, bytes, 1))));
        acc = _mm512_add_epi64(acc, _mm512_sad_epu8(bytes, zero));
        x = n;
    }
    const __m256i four = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xFF, acc, 0),
                                          _mm512_maskz_extracti64x4_epi64(0xFF, acc, 1));
    const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1));
    *total += static_cast<int>(_mm_cvtsi128_si64(_mm_add_epi64(two, _mm_unpackhi_epi64(two, two))));
    return x;
}
#endif

// Adds n bytes to n 16-bit sums; returns the bytes' sum.
int AddBytes(uint16_t* sums, const uchar* p, int n) {
    int x = 0, total = 0;
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    if (avx512)
        x = AddBytesAvx512(sums, p, n, &total);
    else if (avx2)
        x = AddBytesAvx2(sums, p, n, &total);
#endif
    for (; x < n; ++x) {
        sums[x] = static_cast<uint16_t>(sums[x] + p[x]);
        total += p[x];
    }
    return total;
}

#ifdef KARVELO_SHEETS_AVX2
// AndBytes 32 bytes a step, n at least 32; the last step ends at n, over
// bytes already written (with the same values).
__attribute__((target("avx2"))) void AndBytesAvx2(const uchar* a, const uchar* b, uchar* out, int n) {
    auto step = [&](int x) __attribute__((target("avx2"))) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x))));
    };
    int x = 0;
    for (; x + 32 <= n; x += 32)
        step(x);
    if (x < n)
        step(n - 32);
}
#endif

// out = a & b over n bytes (out apart from both).
void AndBytes(const uchar* a, const uchar* b, uchar* out, int n) {
#ifdef KARVELO_SHEETS_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && n >= 32) {
        AndBytesAvx2(a, b, out, n);
        return;
    }
#endif
    for (int x = 0; x < n; ++x)
        out[x] = a[x] & b[x];
}

// Sum of n bytes.
int RowSum(const uchar* p, int n) {
    int total = 0, x = 0;
#ifdef __SSE2__
    __m128i acc = _mm_setzero_si128();
    for (; x + 16 <= n; x += 16)
        acc = _mm_add_epi64(
            acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)), _mm_setzero_si128()));
    total = _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc));
#endif
    for (; x < n; ++x)
        total += p[x];
    return total;
}

// The sums of a row's first left and last right bytes (cols of them, at
// least sixteen, neither margin over sixteen), each from sixteen bytes of
// the row with the rest masked out.
void MarginSums(const uchar* row, int cols, int left, int right, int* leftSum, int* rightSum) {
#ifdef __SSE2__
    if (cols >= 16 && left <= 16 && right <= 16) {
        const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        auto sum16 = [](__m128i v) {
            const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
            return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s));
        };
        // Lanes below left; lanes from 16 - right.
        const __m128i first = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(left)));
        const __m128i last = _mm_cmpgt_epi8(lanes, _mm_set1_epi8(static_cast<char>(15 - right)));
        *leftSum = sum16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), first));
        *rightSum =
            sum16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + cols - 16)), last));
        return;
    }
#endif
    *leftSum = RowSum(row, left);
    *rightSum = RowSum(row + cols - right, right);
}

#ifdef KARVELO_SHEETS_AVX2
// The sums of tmpl[i] * sheet[i + k] over i for k = 0..3: each product in
// float, added in a double in the order of i, as one at a time.
__attribute__((target("avx2"))) void ProfileDotsAvx2(const float* tmpl, size_t n, const float* sheet,
                                                     double* sums) {
    __m256d acc = _mm256_setzero_pd();
    for (size_t i = 0; i < n; ++i) {
        const __m128 products = _mm_mul_ps(_mm_set1_ps(tmpl[i]), _mm_loadu_ps(sheet + i));
        acc = _mm256_add_pd(acc, _mm256_cvtps_pd(products));
    }
    _mm256_storeu_pd(sums, acc);
}

// ProfileDotsAvx2 for count shifts (one to eight) at once: each sum a chain
// of adds in the order of i, so that the more shifts a pass takes the
// fewer chains to wait on. The sheet is read only as far as those reach.
__attribute__((target("avx512f,avx512vl"), optimize("fp-contract=off"))) void ProfileDotsAvx512(
    const float* tmpl, size_t n, const float* sheet, int count, double* sums) {
    const auto take = static_cast<__mmask8>((1u << count) - 1);
    __m512d acc = _mm512_setzero_pd();
    for (size_t i = 0; i < n; ++i) {
        const __m256 products =
            _mm256_mul_ps(_mm256_set1_ps(tmpl[i]), _mm256_maskz_loadu_ps(take, sheet + i));
        acc = _mm512_add_pd(acc, _mm512_maskz_cvtps_pd(0xFF, products));
    }
    _mm512_storeu_pd(sums, acc);
}
#endif

}  // namespace

// Small local search of one block: the ink profiles of the template patch
// against the warped sheet patch, across and down. The template profiles are
// zero-mean, so the sheet's plain grey sums do (ink is their negative).
cv::Point LocalShift(const PreparedRegion& region, const cv::Mat& sheetPatch, int r, ShiftScratch& scratch) {
    const int w = region.rect.width, h = region.rect.height;
    auto flat = [](const std::vector<float>& v) {
        return std::all_of(v.begin(), v.end(), [](float f) { return std::abs(f) < 1.0f; });
    };
    if (flat(region.colProfile) || flat(region.rowProfile))
        return {0, 0};
    // The bubbles' insides are left out on both sides: what is marked there
    // must not pull the alignment of what is printed. The zones read as
    // paper: summed a row at a time with their pixels taken out, and the
    // paper they stand for added after. The sums are whole numbers, exact
    // as floats.
    const int cols = sheetPatch.cols, rows = sheetPatch.rows;
    const int paper = cv::saturate_cast<uchar>(GreyPercentile(sheetPatch, 0.9, 3));
    const ZonePlan* plan = &region.zones;
    if (plan->margin != r || plan->patch != sheetPatch.size()) {
        LayOutZones(region.markZones, sheetPatch.size(), region.rect.size(), r, scratch.zones);
        plan = &scratch.zones;
    }
    std::vector<uchar>& line = scratch.line;
    line.resize(cols);
    // Column sums gather in 16 bits for up to 257 rows (255 x 257 < 65536)
    // before they are carried over: half the width of the adds.
    std::vector<int>& colTotals = scratch.colTotals;
    std::vector<uint16_t>& colPart = scratch.colPart;
    colTotals.assign(cols, 0);
    colPart.assign(cols, 0);
    int partRows = 0;
    auto carry = [&] {
        for (int x = 0; x < cols; ++x)
            colTotals[x] += colPart[x];
        std::fill(colPart.begin(), colPart.end(), 0);
        partRows = 0;
    };
    // Three more sums, 0, past the ends: the last of the four shifts a
    // step takes may reach past the last shift.
    std::vector<float>& colSums = scratch.colSums;
    std::vector<float>& rowSums = scratch.rowSums;
    colSums.assign(cols + 3, 0.0f);
    rowSums.assign(rows + 3, 0.0f);
    for (int y = 0; y < rows; ++y) {
        const uchar* row = sheetPatch.ptr<uchar>(y);
        if (plan->maskOfRow[y] >= 0) {
            AndBytes(row, plan->keep[plan->maskOfRow[y]].data(), line.data(), cols);
            row = line.data();
        }
        const int zonePaper = plan->inBlockRow[y] * paper;
        if (y >= r && y < r + h) {
            // The row's sum taken along, less its margins on both sides.
            const int all = AddBytes(colPart.data(), row, cols);
            int leftSum = 0, rightSum = 0;
            MarginSums(row, cols, r, cols - r - w, &leftSum, &rightSum);
            rowSums[y] = static_cast<float>(all - leftSum - rightSum + zonePaper);
            if (++partRows == 257)
                carry();
        } else {
            rowSums[y] = static_cast<float>(RowSum(row + r, w) + zonePaper);
        }
    }
    carry();
    for (int x = 0; x < cols; ++x)
        colSums[x] = static_cast<float>(colTotals[x] + plan->inBlockCol[x] * paper);
    auto best = [r](const std::vector<float>& tmpl, const float* sheet) {
        int shift = 0;
        double lowest = 1e300;
        int d = -r;
#ifdef KARVELO_SHEETS_AVX2
        // Four shifts at once, each summed in the same order.
        static const bool avx2 = __builtin_cpu_supports("avx2");
        static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
        if (avx512)
            for (; d <= r; d += 8) {
                const int count = std::min(8, r - d + 1);
                double eight[8];
                ProfileDotsAvx512(tmpl.data(), tmpl.size(), sheet + r + d, count, eight);
                for (int k = 0; k < count; ++k)
                    if (eight[k] < lowest) {
                        lowest = eight[k];
                        shift = d + k;
                    }
            }
        double sums[4];
        if (avx2)
            for (; d <= r; d += 4) {
                ProfileDotsAvx2(tmpl.data(), tmpl.size(), sheet + r + d, sums);
                for (int k = 0; k < 4 && d + k <= r; ++k)
                    if (sums[k] < lowest) {
                        lowest = sums[k];
                        shift = d + k;
                    }
            }
#endif
        for (; d <= r; ++d) {
            double s = 0;
            for (size_t i = 0; i < tmpl.size(); ++i)
                s += tmpl[i] * sheet[i + r + d];
            if (s < lowest) {
                lowest = s;
                shift = d;
            }
        }
        return shift;
    };
    return {best(region.colProfile, colSums.data()), best(region.rowProfile, rowSums.data())};
}

}  // namespace sheetread
