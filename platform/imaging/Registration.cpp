#include "platform/imaging/Registration.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace imaging {

namespace {

constexpr int kReduction = 3;
// Below this phase-correlation response the two images are taken as unrelated.
constexpr double kMinResponse = 0.04;
// Marks agree when their offsets differ by at most this share of the page's
// longer side (a page turned by a few tenths of a degree moves its corners
// apart) or by the pixels below, whichever is more.
constexpr double kAgreementShare = 0.008;
constexpr double kMinAgreement = 3.0;

bool Valid(const PixelView& v) {
    return v.data && v.width > 0 && v.height > 0 && (v.channels == 1 || v.channels == 3);
}

cv::Mat Grey(const PixelView& v) {
    cv::Mat view(v.height, v.width, CV_MAKETYPE(CV_8U, v.channels), const_cast<unsigned char*>(v.data),
                 size_t(v.width) * size_t(v.channels));
    if (v.channels == 1)
        return view;
    cv::Mat grey;
    cv::cvtColor(view, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Exact 3 x 3 block means: the page cut to whole blocks, then averaged.
cv::Mat Reduce(const cv::Mat& grey) {
    int w = grey.cols / kReduction, h = grey.rows / kReduction;
    cv::Mat reduced;
    cv::resize(grey(cv::Rect(0, 0, w * kReduction, h * kReduction)), reduced, cv::Size(w, h), 0, 0,
               cv::INTER_AREA);
    return reduced;
}

cv::Mat EdgeStrength(const cv::Mat& reduced) {
    cv::Mat smooth, gx, gy, magnitude, out;
    cv::GaussianBlur(reduced, smooth, cv::Size(3, 3), 0);
    cv::Sobel(smooth, gx, CV_32F, 1, 0);
    cv::Sobel(smooth, gy, CV_32F, 0, 1);
    cv::magnitude(gx, gy, magnitude);
    magnitude.convertTo(out, CV_8U, 0.5);
    return out;
}

// The largest size up to n that the Fourier transform handles quickly.
int FastDftSize(int n) {
    while (n > 1 && cv::getOptimalDFTSize(n) != n)
        --n;
    return n;
}

cv::Mat ReferenceOf(const cv::Mat& grey, ReferenceKind kind) {
    cv::Mat reduced = Reduce(grey);
    return kind == ReferenceKind::Edges ? EdgeStrength(reduced) : reduced;
}

// The sub-pixel peak of a correlation surface around its maximum.
cv::Point2d SubPixelPeak(const cv::Mat& score, cv::Point at) {
    auto offset = [](double left, double centre, double right) {
        double d = left - 2 * centre + right;
        return d < 0 ? std::clamp(0.5 * (left - right) / d, -0.5, 0.5) : 0.0;
    };
    cv::Point2d peak(at.x, at.y);
    if (at.x > 0 && at.x + 1 < score.cols)
        peak.x += offset(score.at<float>(at.y, at.x - 1), score.at<float>(at.y, at.x),
                         score.at<float>(at.y, at.x + 1));
    if (at.y > 0 && at.y + 1 < score.rows)
        peak.y += offset(score.at<float>(at.y - 1, at.x), score.at<float>(at.y, at.x),
                         score.at<float>(at.y + 1, at.x));
    return peak;
}

// Refines a reduced-scale offset by normalised correlation of the middle of
// the reference against the sheet, around the first estimate.
cv::Point2d RefineOffset(const cv::Mat& ref, const cv::Mat& sheet, cv::Point2d first) {
    const int radius = 3;
    int ox = int(std::lround(first.x)), oy = int(std::lround(first.y));
    int margin = radius + std::max(std::abs(ox), std::abs(oy)) + 1;
    // The middle of the page, at most kPatch pixels each way, carries enough print.
    const int kPatch = 480;
    int pw = std::min(ref.cols - 2 * margin, kPatch), ph = std::min(ref.rows - 2 * margin, kPatch);
    cv::Rect patch((ref.cols - pw) / 2, (ref.rows - ph) / 2, pw, ph);
    if (patch.width < 16 || patch.height < 16)
        return first;
    cv::Rect window(patch.x + ox - radius, patch.y + oy - radius, patch.width + 2 * radius,
                    patch.height + 2 * radius);
    if ((window & cv::Rect(0, 0, sheet.cols, sheet.rows)) != window)
        return first;
    cv::Mat score;
    cv::matchTemplate(sheet(window), ref(patch), score, cv::TM_CCOEFF_NORMED);
    cv::Point best;
    double bestValue = 0;
    cv::minMaxLoc(score, nullptr, &bestValue, nullptr, &best);
    if (!(bestValue > 0.2))
        return first;
    cv::Point2d peak = SubPixelPeak(score, best);
    return {ox - radius + peak.x, oy - radius + peak.y};
}

}  // namespace

bool MakeReference(const PixelView& page, ReferenceKind kind, unsigned char* out, int outWidth,
                   int outHeight) {
    if (!Valid(page) || !out || outWidth != page.width / kReduction ||
        outHeight != page.height / kReduction || outWidth < 1 || outHeight < 1)
        return false;
    cv::Mat reference = ReferenceOf(Grey(page), kind);
    cv::Mat target(outHeight, outWidth, CV_8UC1, out);
    reference.copyTo(target);
    return true;
}

std::optional<cv::Point2d> FindReferenceOffset(const PixelView& reference, ReferenceKind kind,
                                               const PixelView& sheet) {
    if (!Valid(reference) || reference.channels != 1 || !Valid(sheet))
        return std::nullopt;
    cv::Mat ref = Grey(reference);
    cv::Mat reduced = ReferenceOf(Grey(sheet), kind);
    const int halfW = FastDftSize(std::min(ref.cols, reduced.cols) / 2);
    const int halfH = FastDftSize(std::min(ref.rows, reduced.rows) / 2);
    const int w = 2 * halfW, h = 2 * halfH;
    if (halfW < 16 || halfH < 16)
        return std::nullopt;
    cv::Rect common(0, 0, w, h);
    // The coarse offset at half the reference's scale, then the fine one at full.
    cv::Mat a, b, window;
    cv::resize(ref(common), a, cv::Size(halfW, halfH), 0, 0, cv::INTER_AREA);
    cv::resize(reduced(common), b, cv::Size(halfW, halfH), 0, 0, cv::INTER_AREA);
    a.convertTo(a, CV_32F);
    b.convertTo(b, CV_32F);
    cv::createHanningWindow(window, a.size(), CV_32F);
    double response = 0;
    cv::Point2d shift = cv::phaseCorrelate(a, b, window, &response) * 2.0;
    if (!(response >= kMinResponse) || std::abs(shift.x) > w / 4.0 || std::abs(shift.y) > h / 4.0)
        return std::nullopt;
    shift = RefineOffset(ref(common), reduced(common), shift);
    return cv::Point2d(shift.x * kReduction, shift.y * kReduction);
}

std::optional<cv::Point2d> FindMarkOffset(const PixelView& sheet, const int* rects, int count) {
    if (!Valid(sheet) || !rects || count < 1)
        return std::nullopt;
    cv::Mat grey = Grey(sheet);
    cv::Mat unused;
    const double level = cv::threshold(grey, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const int searchMargin = std::max(40, std::min(grey.cols, grey.rows) / 12);

    // Per mark, the offsets of the dark blobs of about its size near it.
    std::vector<std::vector<cv::Point2d>> candidates(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int* r = rects + 4 * i;
        int w = r[2] - r[0] + 1, h = r[3] - r[1] + 1;
        if (w < 2 || h < 2)
            continue;
        int margin = std::max(searchMargin, 2 * std::max(w, h));
        cv::Rect window = cv::Rect(r[0] - margin, r[1] - margin, w + 2 * margin, h + 2 * margin) &
                          cv::Rect(0, 0, grey.cols, grey.rows);
        if (window.width < w || window.height < h)
            continue;
        cv::Mat ink;
        cv::threshold(grey(window), ink, level, 255, cv::THRESH_BINARY_INV);
        cv::Mat labels, stats, centroids;
        int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
        const cv::Point2d modelCentre((r[0] + r[2]) / 2.0, (r[1] + r[3]) / 2.0);
        for (int c = 1; c < n; ++c) {
            int bw = stats.at<int>(c, cv::CC_STAT_WIDTH), bh = stats.at<int>(c, cv::CC_STAT_HEIGHT);
            int area = stats.at<int>(c, cv::CC_STAT_AREA);
            if (bw < 0.6 * w - 1 || bw > 1.4 * w + 2 || bh < 0.6 * h - 1 || bh > 1.4 * h + 2)
                continue;
            if (area < 0.5 * bw * bh)
                continue;
            // The box's middle is steadier than the centroid when an edge is ragged.
            cv::Point2d centre(window.x + centroids.at<double>(c, 0), window.y + centroids.at<double>(c, 1));
            candidates[size_t(i)].push_back(centre - modelCentre);
        }
    }

    // The offset most marks agree on, averaged over the agreeing marks.
    const double agreement = std::max(kMinAgreement, kAgreementShare * std::max(grey.cols, grey.rows));
    int bestSupport = 0;
    cv::Point2d best;
    for (const auto& list : candidates) {
        for (const cv::Point2d& offset : list) {
            int support = 0;
            cv::Point2d sum;
            for (const auto& other : candidates) {
                const cv::Point2d* nearest = nullptr;
                double nearestDistance = agreement;
                for (const cv::Point2d& o : other) {
                    double d = cv::norm(o - offset);
                    if (d <= nearestDistance)
                        nearestDistance = d, nearest = &o;
                }
                if (nearest) {
                    ++support;
                    sum += *nearest;
                }
            }
            if (support > bestSupport ||
                (support == bestSupport && support > 0 && cv::norm(sum / support) < cv::norm(best))) {
                bestSupport = support;
                best = sum / support;
            }
        }
    }
    if (bestSupport < 1 || bestSupport < (count + 1) / 2)
        return std::nullopt;
    return best;
}

}  // namespace imaging
