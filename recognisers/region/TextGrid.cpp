/*
 * Locates a row of character boxes in a binarised crop by projecting ink onto rows and columns.
 * FindGrid takes peaks of these projections, drops weak or badly spaced ones and demands exactly
 * two rows and charCount + 1 columns; FindGridFallback instead fits equally spaced lines to the
 * whole profile. Rows come first in both, because columns are counted only between the top and
 * bottom line. The reference is searched first, and its grid then sets the sizes expected on the
 * sheet.
 */
#include "recognisers/region/TextGrid.h"

#include <algorithm>

#include "recognisers/region/Binarise.h"

namespace recog {

namespace {

// Positions outside the image count as no ink, so the callers can probe neighbours of edge pixels.
bool Ink(const Image& bin, int x, int y) {
    return x >= 0 && y >= 0 && x < bin.width && y < bin.height && bin.v(x, y) != kWhite;
}

struct Expectation {
    int W = 0, H = 0;
    double strength = 0;  // fraction of the expected length a line must have
    double lo = 0, hi = 0;
};

// guide may be null only in reference mode. The reference is matched loosely to the region, the
// sheet closely to the measured grid: for a height of 40 the line distance may be 21 to 59 on the
// reference, 35 to 45 on the sheet.
Expectation Expect(GridMode mode, const Rect& region, const Grid* guide) {
    if (mode == kReferenceMode)
        return {region.width(), region.height(), 0.75, 0.5, 1.5};
    return {guide->width, guide->height, 0.9, 0.85, 1.15};
}

// Counts columns with ink in any of three rows, so a line that wanders by one row keeps its full
// length.
int HorizontalStrength(const Image& bin, int g) {
    int n = 0;
    for (int x = 0; x < bin.width; ++x)
        n += Ink(bin, x, g - 1) || Ink(bin, x, g) || Ink(bin, x, g + 1);
    return n;
}

int VerticalStrength(const Image& bin, int g, int top, int bottom) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
        n += Ink(bin, g - 1, y) || Ink(bin, g, y) || Ink(bin, g + 1, y) || Ink(bin, g + 2, y);
    return n;
}

std::vector<int> Clamp(std::vector<int> lines, int n) {
    for (int& l : lines)
        l = std::clamp(l, 0, n - 1);
    return lines;
}

// Builds the grid from its lines and, on the reference, measures the line
// thickness; false when the thickness cannot be measured.
bool BuildGrid(const Image& bin, GridMode mode, int top, int bottom, const std::vector<int>& v, Grid& out) {
    // Needs at least two lines in v, or count would be 0 and the pitch a division by zero.
    // Neighbouring cells share the line between them.
    Grid g;
    g.count = static_cast<int>(v.size()) - 1;
    g.width = v.back() - v.front() + 1;
    g.height = bottom - top + 1;
    g.pitch = static_cast<double>(g.width) / g.count;
    for (int k = 0; k < g.count; ++k)
        g.cells.push_back({v[k], top, v[k + 1], bottom});
    if (mode == kReferenceMode) {
        // Only the middle third of each cell is sampled, away from the vertical lines. What
        // remains is the top and bottom line, hence the 2: an average of 6 inked rows gives a
        // thickness of 3.
        const auto colBand = ColumnBand(bin, top, bottom);
        long long sum = 0, n = 0;
        for (const Rect& c : g.cells)
            for (int x = static_cast<int>(c.left + g.pitch / 3);
                 x <= static_cast<int>(c.right - g.pitch / 3) - 1; ++x)
                if (x >= 0 && x < bin.width && colBand[x] > 1) {
                    sum += colBand[x];
                    ++n;
                }
        if (n == 0)
            return false;
        g.hThickness = static_cast<double>(sum) / (2.0 * n);
        // The same for the middle third of the height, where a row crosses count + 1 vertical
        // lines: 22 inked columns with 10 cells give 2.
        const auto rowBand = RowBand(bin);
        sum = n = 0;
        for (int y = static_cast<int>(top + g.height / 3.0);
             y <= static_cast<int>(bottom - g.height / 3.0) - 1; ++y)
            if (y >= 0 && y < bin.height && rowBand[y] > 1) {
                sum += rowBand[y];
                ++n;
            }
        if (n == 0)
            return false;
        g.vThickness = static_cast<double>(sum) / (static_cast<double>(n) * (g.count + 1));
    }
    // out is written only on success, so a failed search leaves it as it was for the fallback.
    out = std::move(g);
    return true;
}

}  // namespace

std::vector<int> RowCount(const Image& bin) {
    std::vector<int> v(bin.height, 0);
    for (int y = 0; y < bin.height; ++y)
        for (int x = 0; x < bin.width; ++x)
            v[y] += Ink(bin, x, y);
    return v;
}

std::vector<int> RowBand(const Image& bin) {
    std::vector<int> v(bin.height, 0);
    for (int y = 0; y < bin.height; ++y)
        for (int x = 0; x < bin.width; ++x)
            v[y] += Ink(bin, x, y) || Ink(bin, x, y + 1);
    return v;
}

std::vector<int> ColumnCount(const Image& bin, int top, int bottom) {
    std::vector<int> v(bin.width, 0);
    for (int x = 0; x < bin.width; ++x)
        for (int y = top; y <= bottom; ++y)
            v[x] += Ink(bin, x, y);
    return v;
}

std::vector<int> ColumnBand(const Image& bin, int top, int bottom) {
    std::vector<int> v(bin.width, 0);
    for (int x = 0; x < bin.width; ++x)
        for (int y = top; y <= bottom; ++y)
            v[x] += Ink(bin, x, y) || Ink(bin, x + 1, y);
    return v;
}

std::vector<int> FindPeaks(const std::vector<int>& v, double threshold, int window,
                           const std::vector<int>& ties) {
    const int n = static_cast<int>(v.size());
    window = std::max(window, 1);
    std::vector<int> peaks;
    int b = 0;
    while (b < n) {
        if (v[b] < threshold) {
            ++b;
            continue;
        }
        int e = b;
        while (e + 1 < n && e + 1 - b < window && v[e + 1] >= threshold)
            ++e;
        int p = b;
        for (int i = b + 1; i <= e; ++i)
            if (v[i] > v[p])
                p = i;
        // A band is equally high at a thin line and just before it, and the first maximum wins.
        // For a one-row line at row 8 the band peaks at 7 and 8; ties holds 0 at 7 and more at 8,
        // so the peak moves to 8. ties must be as long as v.
        if (p < n - 1 && ties[p] < ties[p + 1])
            ++p;
        // Of two close peaks the higher stays; equal ones meet in the middle, 20 and 23 at 21.
        if (!peaks.empty() && p - peaks.back() < 4) {
            int& last = peaks.back();
            if (v[p] > v[last])
                last = p;
            else if (v[p] == v[last])
                last = (p + last) / 2;
        } else {
            peaks.push_back(p);
        }
        b = e + 2;
    }
    return peaks;
}

std::vector<int> FilterSpacing(const std::vector<int>& lines, double spacing, double lo, double hi) {
    std::vector<int> kept;
    for (int line : lines) {
        if (kept.empty()) {
            kept.push_back(line);
            continue;
        }
        const int d = line - kept.back();
        if (lo * spacing < d && d < hi * spacing)
            kept.push_back(line);
    }
    return kept;
}

std::vector<int> FitEqualSpacing(const std::vector<int>& v, int k) {
    const int n = static_cast<int>(v.size());
    // The padding is a quarter of the line spacing, at most 8: 200 positions and k = 10 give 5. It
    // lets the first line start up to m positions before the profile.
    const int m = std::min(static_cast<int>(static_cast<double>(n) / k * 0.25), 8);
    const int padded = n + 2 * m;
    std::vector<int> P(padded, 0);
    std::copy(v.begin(), v.end(), P.begin() + m);
    // Positions below 0 or beyond n + m - 1 take no part in either sum: the
    // right-hand padding serves only as room for the last line.
    auto valueAt = [&](int i, bool& inside) {
        inside = i >= 0 && i <= n + m - 1;
        return inside ? P[i] : 0;
    };
    auto linesOf = [&](int s, int e) {
        std::vector<int> lines(k + 1);
        lines[0] = s;
        lines[k] = e;
        for (int j = 1; j < k; ++j)
            lines[j] = static_cast<int>(s + j * static_cast<double>(e - s + 1) / k + 0.5);
        return lines;
    };
    long long bestScore = 0;
    int bestS = -1, bestE = -1;
    for (int s = 0; s <= 2 * m; ++s)
        for (int e = n - m - 1; e <= n + m - 1; ++e) {
            const auto lines = linesOf(s, e);
            // A rewards ink on and beside each line; B charges for values below the local mean, so
            // lines on a busy background lose. A lone 90 among zeros scores 90; on a background of
            // 10 the mean is 17, A is 110, B is 100 and the score 10.
            long long A = 0;
            double B = 0;
            for (int l : lines) {
                bool in;
                for (int d = -1; d <= 1; ++d)
                    A += valueAt(l + d, in);
                long long sum = 0;
                int cnt = 0;
                for (int d = -5; d <= 5; ++d) {
                    const int val = valueAt(l + d, in);
                    if (in) {
                        sum += val;
                        ++cnt;
                    }
                }
                if (cnt == 0)
                    continue;
                const long long mean = sum / cnt;
                for (int d = -5; d <= 5; ++d) {
                    const int val = valueAt(l + d, in);
                    if (in && val < mean)
                        B += val;
                }
            }
            const long long score = A - static_cast<long long>(0.5 + B);
            // The first candidate is taken whatever its score, since scores can be negative; on
            // equal scores the earlier one stays.
            if (bestS < 0 || score > bestScore) {
                bestScore = score;
                bestS = s;
                bestE = e;
            }
        }
    auto lines = linesOf(bestS, bestE);
    // Back to profile positions, where the first line can be as low as -m.
    for (int& l : lines)
        l -= m;
    return lines;
}

bool FindGrid(const Image& bin, GridMode mode, const Rect& region, const Grid* guide, int charCount,
              Grid& out) {
    const Expectation ex = Expect(mode, region, guide);
    auto rows = FindPeaks(RowBand(bin), ex.W / 2, ex.H, RowCount(bin));
    std::erase_if(rows, [&](int g) { return !(HorizontalStrength(bin, g) > ex.strength * ex.W); });
    rows = FilterSpacing(rows, ex.H, ex.lo, ex.hi);
    if (rows.size() != 2)
        return false;
    const int top = rows[0], bottom = rows[1];

    // Half a cell at most, so that one run cannot cover two neighbouring lines: 400 wide with 10
    // characters gives 20.
    const int window = mode == kReferenceMode ? ex.W / (2 * charCount) : static_cast<int>(guide->pitch * 0.5);
    auto cols = FindPeaks(ColumnBand(bin, top, bottom), ex.H * 0.5, window, ColumnCount(bin, top, bottom));
    std::erase_if(cols, [&](int g) { return !(VerticalStrength(bin, g, top, bottom) > ex.strength * ex.H); });
    cols = mode == kReferenceMode ? FilterSpacing(cols, ex.W / charCount + 6, ex.lo, ex.hi)
                                  : FilterSpacing(cols, guide->pitch, ex.lo, ex.hi);
    // One line too many or too few would shift the characters against their boxes, so the search
    // fails instead.
    if (static_cast<int>(cols.size()) != charCount + 1)
        return false;
    return BuildGrid(bin, mode, top, bottom, cols, out);
}

bool FindGridFallback(const Image& bin, GridMode mode, const Rect& region, const Grid* guide, int charCount,
                      Grid& out) {
    // The fit yields k + 1 lines for any profile, even a blank one, and line strength is not
    // tested here; the spacing filter has to turn down a poor fit.
    const Expectation ex = Expect(mode, region, guide);
    // A fit may reach into the padding; lines stay inside the crop.
    auto rows = FilterSpacing(Clamp(FitEqualSpacing(RowCount(bin), 1), bin.height), ex.H, ex.lo, ex.hi);
    if (rows.size() != 2)
        return false;
    const int top = rows[0], bottom = rows[1];
    auto cols = Clamp(FitEqualSpacing(ColumnCount(bin, top, bottom), charCount), bin.width);
    cols = mode == kReferenceMode ? FilterSpacing(cols, ex.W / charCount + 6, ex.lo, ex.hi)
                                  : FilterSpacing(cols, guide->pitch, ex.lo, ex.hi);
    if (static_cast<int>(cols.size()) != charCount + 1)
        return false;
    return BuildGrid(bin, mode, top, bottom, cols, out);
}

}  // namespace recog
