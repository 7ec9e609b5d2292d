/*
 * Turns images into pure black and white with a threshold taken from their grey histogram, and
 * provides dilation and ink counting on the result. Both binarisers work in place and in the same
 * order: convert to grey, derive the threshold, rewrite the pixels and mark the image as
 * black-and-white. They differ in the threshold, which is either the level that best separates two
 * classes or the valley between two peaks. Later steps treat any value other than kWhite as ink.
 */
#include "recognisers/region/Binarise.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace recog {

namespace {

std::array<long long, 256> Histogram(const Image& grey) {
    std::array<long long, 256> h{};
    for (uint8_t v : grey.px)
        ++h[v];
    return h;
}

void Threshold(Image& img, auto isBlack) {
    for (uint8_t& v : img.px)
        v = isBlack(v) ? kBlack : kWhite;
    img.kind = kBlackWhite;
}

}  // namespace

// Picks the level with the largest between-class variance. With half the pixels at 50 and half at
// 200, muT is 125; at k = 50 omega is 0.5 and mu is 25, so sigma is 37.5 squared / 0.25 = 5625.
// Levels up to 199 tie, the strict comparison keeps 50, and 60 is returned.
int OtsuThreshold(const Image& grey) {
    const auto h = Histogram(grey);
    const double total = static_cast<double>(grey.px.size());
    double muT = 0;
    for (int k = 0; k < 256; ++k)
        muT += k * (h[k] / total);
    double omega = 0, mu = 0, bestSigma = -1;
    int best = -1;
    for (int k = 0; k < 256; ++k) {
        omega += h[k] / total;
        mu += k * (h[k] / total);
        // With one class empty the divisor below would be zero.
        if (omega <= 0 || omega >= 1)
            continue;
        const double d = muT * omega - mu;
        const double sigma = d * d / (omega * (1 - omega));
        if (sigma > bestSigma) {
            bestSigma = sigma;
            best = k;
        }
    }
    if (best < 0) {
        // One grey value only: the crop is all ink or all paper, and the
        // 200 limit decides which.
        for (int k = 0; k < 256; ++k)
            if (h[k]) {
                best = k;
                break;
            }
        if (best < 0)
            best = 0;
    }
    return best + 10 < 255 ? best + 10 : best;
}

int BinariseOtsu(Image& img) {
    ToGreyRecord(img);
    const int t = OtsuThreshold(img);
    // A crop of grey 120 only gets t = 130 and turns black; one of 230 gets 240 but stays white
    // because of the 200 limit.
    Threshold(img, [t](int g) { return g < 200 && g <= t; });
    return t;
}

int FindBinaryThreshold(const Image& grey) {
    const auto raw = Histogram(grey);
    // Smooth over 5 levels so that scanner noise makes no false peaks.
    std::array<double, 256> h{};
    for (int k = 0; k < 256; ++k) {
        double s = 0;
        int n = 0;
        for (int j = std::max(k - 2, 0); j <= std::min(k + 2, 255); ++j, ++n)
            s += static_cast<double>(raw[j]);
        h[k] = s / n;
    }
    const int p1 = static_cast<int>(std::max_element(h.begin(), h.end()) - h.begin());
    // The second peak: high and far from the first.
    int p2 = -1;
    double best = 0;
    for (int k = 0; k < 256; ++k) {
        // The squared distance keeps the slopes of the main peak from winning: with p1 = 230,
        // height 50 at level 80 beats height 1000 at level 220.
        const double score = h[k] * (k - p1) * (k - p1);
        if (raw[k] > 0 && score > best) {
            best = score;
            p2 = k;
        }
    }
    // A single grey value of 100 smooths to a plateau from 98 to 102, which gives p1 = 98, p2 =
    // 100 and therefore -1.
    if (p2 < 0 || std::abs(p2 - p1) < 16)
        return -1;
    const int lo = std::min(p1, p2), hi = std::max(p1, p2);
    int valley = lo + 1;
    for (int k = lo + 1; k < hi; ++k)
        if (h[k] < h[valley])
            valley = k;
    // Among equal lows take the middle of the flat stretch.
    int end = valley;
    while (end + 1 < hi && h[end + 1] == h[valley])
        ++end;
    return (valley + end) / 2;
}

void BinariseByHistogram(Image& img) {
    ToGreyRecord(img);
    const int t = FindBinaryThreshold(img);
    Threshold(img, [t](int g) { return t >= 0 && g < 200 && g < t; });
}

Image Dilate(const Image& bin) {
    // Writing to a separate image limits the growth to one pixel; in place, new black pixels would
    // spread again.
    Image out(bin.width, bin.height, kBlackWhite, 1, kWhite);
    for (int y = 0; y < bin.height; ++y)
        for (int x = 0; x < bin.width; ++x) {
            if (bin.v(x, y) == kWhite)
                continue;
            for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, bin.height - 1); ++yy)
                for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, bin.width - 1); ++xx)
                    out.v(xx, yy) = kBlack;
        }
    return out;
}

// Both ends of r are inclusive and r is not clipped here; an inverted rectangle counts 0.
int CountDark(const Image& bin, const Rect& r) {
    int n = 0;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
            n += bin.v(x, y) != kWhite;
    return n;
}

}  // namespace recog
