// Automatic labelling of a blank template page: anchors and bubble grids
// found inside the area the operator drew.
#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "logic/Engine.h"
#include "logic/KarveloLogic.h"

namespace {

CDatasetPage* PageOf(CTempletDataset* ds, int t, int p) {
    if (!ds || !ds->templates || t < 0 || t >= ds->templateCount)
        return nullptr;
    CDatasetTemplate& tmpl = ds->templates[t];
    if (!tmpl.pages || p < 0 || p >= tmpl.pageCount)
        return nullptr;
    return &tmpl.pages[p];
}

// Ink of the area (1 = ink), with the area clipped to the page.
bool InkOfArea(const CDatasetPage& page, cv::Rect& area, cv::Mat& ink) {
    cv::Mat grey = ToGrey(page.image);
    if (grey.empty())
        return false;
    area.width = std::abs(area.width);
    area.height = std::abs(area.height);
    area &= cv::Rect(0, 0, grey.cols, grey.rows);
    if (area.width < 4 || area.height < 4)
        return false;
    const int paper = GreyPercentile(grey, 0.90, 4);
    const int dark = std::min(GreyPercentile(grey, 0.005, 2), paper - 60);
    cv::threshold(grey(area), ink, (paper + dark) / 2, 1, cv::THRESH_BINARY_INV);
    return true;
}

struct Blob {
    cv::Rect box;
    int pixels = 0;
};

std::vector<Blob> Blobs(const cv::Mat& ink) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<Blob> blobs;
    for (int i = 1; i < n; ++i) {
        Blob b;
        b.box = cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        b.pixels = stats.at<int>(i, cv::CC_STAT_AREA);
        blobs.push_back(b);
    }
    return blobs;
}

bool ByPosition(const cv::Rect& a, const cv::Rect& b) {
    if (std::abs(a.y - b.y) > std::min(a.height, b.height) / 2)
        return a.y < b.y;
    return a.x < b.x;
}

// Whether a blob is a solid printed mark of any outline (square, circle,
// rounded square, triangle): it fills its convex hull and has no holes. A
// hollow square or a ring has a large hole or leaves its hull empty; a
// broken ring (a C) leaves its hull's middle empty.
bool IsSolidMark(const cv::Mat& labels, int label, const cv::Rect& box, int pixels) {
    cv::Mat mask;
    cv::compare(labels(box), label, mask, cv::CMP_EQ);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::Mat work = mask.clone();
    cv::findContours(work, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    if (contours.empty())
        return false;
    std::vector<cv::Point> all;
    double holes = 0;
    for (size_t i = 0; i < contours.size(); ++i) {
        if (hierarchy[i][3] < 0)
            all.insert(all.end(), contours[i].begin(), contours[i].end());
        else
            holes += cv::contourArea(contours[i]);
    }
    std::vector<cv::Point> hull;
    cv::convexHull(all, hull);
    // Pixel counts run a little over polygon areas (the boundary pixels
    // count whole): the hull is grown by half its perimeter.
    const double hullArea = cv::contourArea(hull) + cv::arcLength(hull, true) / 2.0 + 1.0;
    // Specks of paper in a scanned mark are no holes.
    return pixels >= hullArea * 0.88 && holes <= pixels * 0.03;
}

// Solid printed marks: filled blobs of a reasonable size.
std::vector<cv::Rect> SolidMarks(const cv::Mat& ink, int minSize) {
    std::vector<cv::Rect> marks;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    for (int i = 1; i < n; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (box.width < minSize || box.height < minSize)
            continue;
        const double aspect = double(box.width) / box.height;
        if (aspect > 4.0 || aspect < 0.25)
            continue;
        if (!IsSolidMark(labels, i, box, stats.at<int>(i, cv::CC_STAT_AREA)))
            continue;
        marks.push_back(box);
    }
    std::sort(marks.begin(), marks.end(), ByPosition);
    return marks;
}

CDatasetRect ToRecord(const cv::Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

}  // namespace

int templet_landmark_labeling(CTempletDataset* dataset, int templateIndex, int pageIndex, int code, int x,
                              int y, int width, int height) {
    CDatasetPage* page = PageOf(dataset, templateIndex, pageIndex);
    if (!page)
        return 1;
    if (code < 0 || code > 4)
        return 2;
    cv::Rect area(x, y, width, height);
    cv::Mat ink;
    try {
        if (!InkOfArea(*page, area, ink))
            return 3;
        const LogicParams params = CurrentLogicParams();
        const float scale = ToGrey(page->image).cols / 1654.0f;
        const int minSize = std::max(4, static_cast<int>(params.min_patch_size * scale));
        CDatasetLandmark found;
        found.kind = code;
        found.x = area.x;
        found.y = area.y;
        found.width = area.width;
        found.height = area.height;
        if (code == kLandmarkRect || code == kLandmarkStretch) {
            std::vector<cv::Rect> marks = SolidMarks(ink, minSize);
            if (marks.empty() || (code == kLandmarkStretch && marks.size() < 2))
                return 4;
            found.childCount = static_cast<int>(marks.size());
            if (code == kLandmarkRect) {
                found.rects = NewDatasetRects(found.childCount);
                for (int i = 0; i < found.childCount; ++i)
                    found.rects->rects[i] = ToRecord(marks[i]);
            } else {
                found.stretch = NewDatasetStretch(found.childCount);
                const cv::Rect& ref = marks[0];
                found.stretch->x = ref.x;
                found.stretch->y = ref.y;
                found.stretch->width = ref.width;
                found.stretch->height = ref.height;
                for (int i = 0; i < found.childCount; ++i) {
                    found.stretch->rects[i] = ToRecord(marks[i]);
                    found.stretch->offsets[i] = {marks[i].x + marks[i].width / 2 - (ref.x + ref.width / 2),
                                                 marks[i].y + marks[i].height / 2 - (ref.y + ref.height / 2)};
                }
            }
        } else if (code == kLandmarkLine) {
            const int minLength = std::max(20, static_cast<int>(params.min_segment_length * scale));
            std::vector<cv::Rect> lines;
            for (const Blob& b : Blobs(ink))
                if (b.box.width >= minLength && b.box.height * 10 <= b.box.width)
                    lines.push_back(b.box);
            if (lines.empty())
                return 4;
            std::sort(lines.begin(), lines.end(), ByPosition);
            found.childCount = static_cast<int>(lines.size());
            found.lines = NewDatasetLines(found.childCount);
            for (int i = 0; i < found.childCount; ++i) {
                found.lines->lines[0][i] = lines[i].x;
                found.lines->lines[1][i] = lines[i].y;
                found.lines->lines[2][i] = lines[i].x + lines[i].width;
                found.lines->lines[3][i] = lines[i].y + lines[i].height;
            }
        } else {
            // Text and snapshot: the ink of the area, letters run together.
            cv::Mat joined;
            const int gap = std::max(3, static_cast<int>(6 * scale));
            cv::dilate(ink, joined,
                       cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * gap + 1, gap + 1)));
            const int minPixels = std::max(4, static_cast<int>(params.min_texts_pixels * scale));
            cv::Rect best;
            for (const Blob& b : Blobs(joined))
                if (b.box.width >= minPixels && b.box.height >= minPixels / 2 && b.box.area() > best.area())
                    best = b.box;
            if (best.empty())
                return 4;
            best &= cv::Rect(0, 0, ink.cols, ink.rows);
            // The joined blob is wider than its ink by the joining.
            const cv::Rect tight = cv::boundingRect(ink(best));
            if (!tight.empty())
                best = tight + best.tl();
            cv::Mat binary = page->binaryImage.empty() ? cv::Mat() : page->binaryImage(area);
            cv::Mat cut = binary.empty() ? cv::Mat((1 - ink(best)) * 255) : binary(best);
            found.childCount = 1;
            if (code == kLandmarkText) {
                found.texts = NewDatasetTexts(1);
                found.texts->rects[0] = ToRecord(best);
                found.texts->images[0] = cut;
            } else {
                found.snapshot = new CDatasetSnapshot;
                found.snapshot->x = best.x;
                found.snapshot->y = best.y;
                found.snapshot->width = best.width;
                found.snapshot->height = best.height;
                found.snapshot->image = cut;
            }
        }
        *AppendDatasetLandmark(page) = found;
    } catch (const cv::Exception&) {
        return 5;
    }
    return 0;
}

namespace {

// One axis of a bubble grid: a run is a stretch of ink along the axis.
struct Run {
    int first = 0, last = 0;  // inclusive
};

std::vector<Run> Runs(const std::vector<int>& profile) {
    std::vector<Run> runs;
    for (int i = 0; i < static_cast<int>(profile.size()); ++i) {
        if (profile[i] <= 0)
            continue;
        if (!runs.empty() && runs.back().last == i - 1)
            runs.back().last = i;
        else
            runs.push_back({i, i});
    }
    return runs;
}

// Splits the ink runs of one axis into n equally wide cells at an even pitch.
// The parts of one bubble (brackets, its letter) are runs of their own, so a
// cell is a sequence of runs; ink before the first or after the last cell
// (item numbers, a heading) is left out. Of the fits that hold, the one that
// takes in the most ink wins. False when no fit holds.
bool FitAxis(const std::vector<int>& profile, int n, std::vector<Run>& cells) {
    const std::vector<Run> runs = Runs(profile);
    const int m = static_cast<int>(runs.size());
    cells.clear();
    if (m == 0)
        return false;
    if (n == 1) {
        cells.push_back({runs.front().first, runs.back().last});
        return true;
    }
    std::vector<long> inkBefore(m + 1, 0);  // ink of runs [0, j)
    for (int j = 0; j < m; ++j) {
        long ink = 0;
        for (int i = runs[j].first; i <= runs[j].last; ++i)
            ink += profile[i];
        inkBefore[j + 1] = inkBefore[j] + ink;
    }
    long bestInk = -1;
    for (int a = 0; a < m; ++a) {
        for (int b = a + 1; b < m; ++b) {
            const int pitch = runs[b].first - runs[a].first;
            if (pitch < 3)
                continue;
            const int tol = std::max(2, pitch * 5 / 100);
            std::vector<int> startRun = {a};
            for (int k = 1; k < n; ++k) {
                // Pitches of printed grids round to whole pixels unevenly:
                // the next start is predicted from the mean pitch so far.
                const int want =
                    k == 1 ? runs[b].first
                           : runs[startRun.back()].first +
                                 (runs[startRun.back()].first - runs[a].first + (k - 1) / 2) / (k - 1);
                const int reach = std::max(3, pitch / 10);
                int found = -1;
                for (int j = startRun.back() + 1; j < m && runs[j].first <= want + reach; ++j)
                    if (std::abs(runs[j].first - want) <= reach &&
                        (found < 0 || std::abs(runs[j].first - want) < std::abs(runs[found].first - want)))
                        found = j;
                if (found < 0)
                    break;
                startRun.push_back(found);
            }
            if (static_cast<int>(startRun.size()) != n)
                continue;
            const int width0 = runs[startRun[1] - 1].last - runs[a].first;
            // The last cell takes the runs that fit in the first cell's width.
            int lastRun = startRun[n - 1];
            while (lastRun + 1 < m && runs[lastRun + 1].last <= runs[startRun[n - 1]].first + width0 + tol)
                ++lastRun;
            std::vector<Run> fit;
            for (int k = 0; k < n; ++k) {
                const int end = k + 1 < n ? startRun[k + 1] - 1 : lastRun;
                fit.push_back({runs[startRun[k]].first, runs[end].last});
            }
            // Even centres and one width; printed letters alone differ in
            // width, so a quarter of it is allowed.
            const double c0 = (fit[0].first + fit[0].last) / 2.0;
            const double step = ((fit[n - 1].first + fit[n - 1].last) / 2.0 - c0) / (n - 1);
            bool ok = step > 0;
            for (int k = 0; k < n && ok; ++k) {
                const double centre = (fit[k].first + fit[k].last) / 2.0;
                ok = std::abs(fit[k].last - fit[k].first - width0) <= std::max(tol, width0 / 4) &&
                     std::abs(centre - (c0 + k * step)) <= tol;
            }
            if (!ok || width0 >= pitch)
                continue;
            const long ink = inkBefore[lastRun + 1] - inkBefore[a];
            if (ink > bestInk) {
                bestInk = ink;
                cells = fit;
            }
        }
    }
    if (bestInk < 0)
        return false;
    // Ink left outside may be item numbers or a heading, but not one more
    // bubble where the grid goes on: then the block has more than n.
    const int pitch = (cells.back().first - cells.front().first) / (n - 1);
    const int width = cells.front().last - cells.front().first;
    const int tol = std::max(2, pitch * 4 / 100);
    for (const int start : {cells.front().first - pitch, cells.back().first + pitch}) {
        int first = -1, last = -1;
        for (const Run& r : runs)
            if (r.first >= start - tol && r.last <= start + width + tol) {
                first = first < 0 ? r.first : first;
                last = r.last;
            }
        if (first >= 0 && std::abs(first - start) <= tol && std::abs(last - first - width) <= tol)
            return false;
    }
    return true;
}

// Letters or digits printed alone along one axis: their widths differ ("1"
// against "0") but their centres are evenly spaced. Each run is one glyph:
// n runs in a row with nothing between them, at an even pitch of centres,
// each clearly narrower than the pitch. A glyph's box centre may lie a
// little off its printed centre ("1" has its flag), so each may be off by
// a small share of the pitch. Of the fits that hold, the one that takes in
// the most ink wins; runs of the glyphs' size one pitch beyond either end
// go to beyond, for the caller to tell item numbers from one more option.
// False when no fit holds.
bool FitGlyphAxis(const std::vector<int>& profile, int n, std::vector<Run>& cells, std::vector<Run>& beyond) {
    const std::vector<Run> runs = Runs(profile);
    const int m = static_cast<int>(runs.size());
    cells.clear();
    beyond.clear();
    if (n < 2 || m < n)
        return false;
    auto centre = [&](int j) { return (runs[j].first + runs[j].last) / 2.0; };
    auto width = [&](int j) { return runs[j].last - runs[j].first; };
    long bestInk = -1;
    double bestPitch = 0;
    int bestFirst = 0, bestWidest = 0;
    for (int a = 0; a + n <= m; ++a) {
        const double pitch = (centre(a + n - 1) - centre(a)) / (n - 1);
        if (pitch < 6)
            continue;
        const double tol = std::max(2.0, pitch * 5 / 100);
        bool ok = true;
        int widest = 0;
        long ink = 0;
        for (int k = 0; k < n && ok; ++k) {
            const int j = a + k;
            ok = std::abs(centre(j) - (centre(a) + k * pitch)) <= tol && width(j) * 10 < pitch * 6;
            widest = std::max(widest, width(j));
            for (int i = runs[j].first; i <= runs[j].last; ++i)
                ink += profile[i];
        }
        if (!ok || ink <= bestInk)
            continue;
        bestInk = ink;
        bestPitch = pitch;
        bestFirst = a;
        bestWidest = widest;
    }
    if (bestInk < 0)
        return false;
    cells.assign(runs.begin() + bestFirst, runs.begin() + bestFirst + n);
    const double tol = std::max(2.0, bestPitch * 5 / 100);
    for (const double want : {centre(bestFirst) - bestPitch, centre(bestFirst + n - 1) + bestPitch})
        for (int j = 0; j < m; ++j)
            if (std::abs(centre(j) - want) <= tol && width(j) <= bestWidest + tol)
                beyond.push_back(runs[j]);
    return true;
}

// Whether the print in a stretch beyond a glyph grid is one more option:
// the same glyph in every line of the block (item numbers differ from line
// to line). With one line it cannot be told, and counts as one more.
bool SameGlyphInEveryLine(const cv::Mat& ink, const Run& beyond, const std::vector<Run>& lines, bool column) {
    if (lines.size() < 2)
        return true;
    cv::Mat first;
    for (const Run& l : lines) {
        const cv::Rect window = column ? cv::Rect(beyond.first, l.first, beyond.last - beyond.first + 1,
                                                  l.last - l.first + 1)
                                       : cv::Rect(l.first, beyond.first, l.last - l.first + 1,
                                                  beyond.last - beyond.first + 1);
        const cv::Rect box = cv::boundingRect(ink(window));
        if (box.empty())
            return false;
        const cv::Mat glyph = ink(window)(box);
        if (first.empty()) {
            first = glyph;
            continue;
        }
        const int tolW = std::max(2, first.cols * 15 / 100), tolH = std::max(2, first.rows * 15 / 100);
        if (std::abs(glyph.cols - first.cols) > tolW || std::abs(glyph.rows - first.rows) > tolH)
            return false;
        // Lines fall on the pixels at different phases: the two are laid
        // centre on centre, and print within a pixel of the other glyph's
        // print counts as the same.
        const cv::Size size(std::max(glyph.cols, first.cols) + 2, std::max(glyph.rows, first.rows) + 2);
        cv::Mat a(size, CV_8U, cv::Scalar(0)), b(size, CV_8U, cv::Scalar(0));
        auto centred = [&](const cv::Mat& g, cv::Mat& into) {
            g.copyTo(into(cv::Rect((size.width - g.cols) / 2, (size.height - g.rows) / 2, g.cols, g.rows)));
        };
        centred(glyph, a);
        centred(first, b);
        cv::Mat nearA, nearB, apart;
        cv::dilate(a, nearA, cv::Mat::ones(3, 3, CV_8U));
        cv::dilate(b, nearB, cv::Mat::ones(3, 3, CV_8U));
        int strays = 0;
        cv::bitwise_and(a, 1 - nearB, apart);
        strays += cv::countNonZero(apart);
        cv::bitwise_and(b, 1 - nearA, apart);
        strays += cv::countNonZero(apart);
        if (strays * 10 > cv::countNonZero(a) + cv::countNonZero(b))
            return false;
    }
    return true;
}

// Drops what cannot be part of a bubble: specks, and frames or rules that
// span most of the block.
void DropNonBubbleInk(cv::Mat& ink) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<uchar> drop(n, 0);
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        const bool speck = area <= 2;
        const bool frame = (w > ink.cols * 6 / 10 && h > ink.rows * 6 / 10) || w > ink.cols * 9 / 10 ||
                           h > ink.rows * 9 / 10;
        drop[i] = speck || frame;
    }
    for (int y = 0; y < ink.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* p = ink.ptr<uchar>(y);
        for (int x = 0; x < ink.cols; ++x)
            if (drop[l[x]])
                p[x] = 0;
    }
}

// The rules of a table the bubbles stand in: straight runs of ink longer
// than one and a half of the block's pitches. A bubble's straight side is no
// longer than its pitch, while a rule runs along the whole row or column. A
// bubble touching a rule, or the scan closing the gap between them, joins
// the rule's one piece of ink, which would be dropped as a frame with every
// bubble on it.
void DropRules(cv::Mat& ink, int across, int down) {
    cv::Mat rules, runs;
    for (const bool horizontal : {true, false}) {
        const int length = horizontal ? ink.cols * 3 / (2 * across) : ink.rows * 3 / (2 * down);
        if (length >= (horizontal ? ink.cols : ink.rows) || length < 8)
            continue;
        cv::morphologyEx(ink, runs, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_RECT,
                                                   horizontal ? cv::Size(length, 1) : cv::Size(1, length)));
        if (rules.empty())
            rules = runs.clone();
        else
            rules |= runs;
    }
    if (!rules.empty())
        ink.setTo(0, rules);
}

// A closed printed outline (box, circle, ellipse, rounded box): a blob
// with a hole that takes most of its box. Printed letters have holes too,
// but small ones or of another size than the bubbles; a letter inside a
// bubble lies in its hole.
struct Outline {
    cv::Rect box;   // the outline's ink
    cv::Rect hole;  // its largest hole
    bool inside = false;  // lies in another outline's hole
};

std::vector<Outline> ClosedOutlines(const cv::Mat& ink) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<Outline> found;
    for (int i = 1; i < n; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (box.width < 6 || box.height < 6)
            continue;
        // Paper of the box not reached from its edge (4-connected) is a hole.
        cv::Mat paper(box.height + 2, box.width + 2, CV_8U, cv::Scalar(255));
        cv::Mat mine;
        cv::compare(labels(box), i, mine, cv::CMP_EQ);
        paper(cv::Rect(1, 1, box.width, box.height)).setTo(0, mine);
        cv::floodFill(paper, cv::Point(0, 0), cv::Scalar(0), nullptr, 0, 0, 4);
        cv::Mat holeLabels, holeStats, holeCentroids;
        const int holes = cv::connectedComponentsWithStats(paper, holeLabels, holeStats, holeCentroids, 4, CV_32S);
        // Print inside that touches the outline (a bold letter or digit in
        // the bubble) splits the hole: its parts count together.
        cv::Rect hole;
        int holeArea = 0;
        for (int h = 1; h < holes; ++h) {
            const cv::Rect part(holeStats.at<int>(h, cv::CC_STAT_LEFT) - 1 + box.x,
                                holeStats.at<int>(h, cv::CC_STAT_TOP) - 1 + box.y,
                                holeStats.at<int>(h, cv::CC_STAT_WIDTH), holeStats.at<int>(h, cv::CC_STAT_HEIGHT));
            hole = holeArea == 0 ? part : (hole | part);
            holeArea += holeStats.at<int>(h, cv::CC_STAT_AREA);
        }
        if (holeArea == 0 || hole.width * 2 < box.width || hole.height * 2 < box.height ||
            holeArea * 100 < box.area() * 15)
            continue;
        found.push_back({box, hole, false});
    }
    for (Outline& o : found)
        for (const Outline& other : found)
            if (&o != &other && (o.box & other.hole) == o.box)
                o.inside = true;
    return found;
}

// Bracket pairs ("[ ]", lenticular brackets): a tall narrow mark whose
// outer side is print from top to bottom and whose top and bottom reach
// further in than its middle, paired with its mirror image to its right at
// the same height. The pair is a bubble as a closed outline is.
std::vector<Outline> BracketPairs(const cv::Mat& ink) {
    struct Side {
        cv::Rect box;
        bool left;
    };
    std::vector<Side> sides;
    for (const Blob& b : Blobs(ink)) {
        const cv::Rect& r = b.box;
        if (r.height < 8 || r.height < 2 * r.width)
            continue;
        const cv::Mat m = ink(r);
        auto reach = [&](int y0, int y1, bool fromLeft) {  // furthest ink from the outer side in rows [y0, y1)
            int best = 0;
            for (int y = y0; y < y1; ++y) {
                const uchar* p = m.ptr<uchar>(y);
                for (int x = 0; x < r.width; ++x)
                    if (p[x])
                        best = std::max(best, fromLeft ? x + 1 : r.width - x);
            }
            return best;
        };
        const int band = std::max(1, r.height / 6);
        // The outer side may be a pixel off at a corner (a ragged print
        // edge): its outer few columns count together.
        const int side = std::min(r.width, std::max(2, r.width / 4));
        cv::Mat rowsOfSide;
        for (const bool left : {true, false}) {
            cv::reduce(m.colRange(left ? 0 : r.width - side, left ? side : r.width), rowsOfSide, 1, cv::REDUCE_MAX);
            if (cv::countNonZero(rowsOfSide) * 10 < r.height * 7)
                continue;
            const int mid = reach(r.height * 2 / 5, r.height * 3 / 5 + 1, left);
            if (reach(0, band, left) > mid && reach(r.height - band, r.height, left) > mid)
                sides.push_back({r, left});
        }
    }
    std::vector<Outline> pairs;
    for (const Side& l : sides) {
        if (!l.left)
            continue;
        const Side* match = nullptr;
        for (const Side& r : sides)
            if (!r.left && r.box.x > l.box.br().x && std::abs(r.box.y - l.box.y) <= std::max(2, l.box.height / 10) &&
                std::abs(r.box.height - l.box.height) <= std::max(2, l.box.height / 7) &&
                r.box.br().x - l.box.x <= 4 * l.box.height && (!match || r.box.x < match->box.x))
                match = &r;
        if (match) {
            const cv::Rect box = l.box | match->box;
            pairs.push_back({box, cv::Rect(l.box.br().x, box.y, match->box.x - l.box.br().x, box.height), false});
        }
    }
    return pairs;
}

// Closed letters and digits ("O", "Q", "D", "0") are taller than wide;
// printed bubbles are round or wider than tall.
bool TallerThanWide(const cv::Rect& r) {
    return r.width * 100 < r.height * 87;
}

bool SameSize(const cv::Rect& a, const cv::Rect& b) {
    return std::abs(a.width - b.width) <= std::max(2, b.width * 15 / 100) &&
           std::abs(a.height - b.height) <= std::max(2, b.height * 15 / 100);
}

// Splits boxes into lines along one axis (y when across): a new line starts
// where a box's centre lies more than half a box beyond the last one's.
std::vector<std::vector<cv::Rect>> Lines(std::vector<cv::Rect> boxes, bool byY) {
    auto along = [byY](const cv::Rect& r) { return byY ? r.y * 2 + r.height : r.x * 2 + r.width; };
    auto size = [byY](const cv::Rect& r) { return byY ? r.height : r.width; };
    std::sort(boxes.begin(), boxes.end(),
              [&](const cv::Rect& a, const cv::Rect& b) { return along(a) < along(b); });
    std::vector<std::vector<cv::Rect>> lines;
    for (const cv::Rect& r : boxes) {
        if (lines.empty() || along(r) - along(lines.back().back()) > size(r))
            lines.emplace_back();
        lines.back().push_back(r);
    }
    for (auto& line : lines)
        std::sort(line.begin(), line.end(), [byY](const cv::Rect& a, const cv::Rect& b) {
            return byY ? a.x < b.x : a.y < b.y;
        });
    return lines;
}

// Bubbles labelled one by one from their own closed outlines: exactly
// items x selections outlines of one size, in `down` lines of `across`
// (lines of an item's options need not be evenly spaced, as when answer
// texts of different widths stand between them). Text beside or inside a
// bubble is left out. area: the block's size, for telling a lone bubble
// from a frame around it. Cells in the order rows then columns; false when
// the outlines do not make the grid.
bool OutlineCells(const cv::Mat& ink, const std::vector<Outline>& outlines, int across, int down, bool rows,
                  std::vector<cv::Rect>& cells) {
    const cv::Size area = ink.size();
    const int n = across * down;
    // Bubbles are the tallest print of their block, but for what holds
    // them (a frame): closed letters of a text beside open bubbles
    // (brackets) are not taken for the bubbles.
    const std::vector<Blob> blobs = Blobs(ink);
    auto tallest = [&](const std::vector<cv::Rect>& chosen) {
        for (const Blob& b : blobs) {
            bool holds = false;
            for (const cv::Rect& c : chosen)
                holds = holds || (b.box & c) == c;
            if (holds)
                continue;
            for (const cv::Rect& c : chosen)
                if (b.box.height * 10 > c.height * 12)
                    return false;
        }
        return true;
    };
    std::vector<cv::Rect> top;
    for (const Outline& o : outlines)
        if (!o.inside && !TallerThanWide(o.box))
            top.push_back(o.box);
    if (n == 1) {
        // The largest outline, when nothing else is near its size (letters
        // of a text beside it are smaller); a frame spanning the area around
        // a lone bubble gives way to the large outline in its hole.
        const Outline* best = nullptr;
        for (const Outline& o : outlines)
            if (!o.inside && !TallerThanWide(o.box) && (!best || o.box.area() > best->box.area()))
                best = &o;
        if (!best)
            return false;
        for (const Outline& o : outlines)
            if (!o.inside && &o != best && o.box.width * 10 >= best->box.width * 6 &&
                o.box.height * 10 >= best->box.height * 6)
                return false;
        cv::Rect chosen = best->box;
        if (best->box.width * 10 >= area.width * 9 && best->box.height * 10 >= area.height * 9)
            for (const Outline& o : outlines)
                if (o.inside && (o.box & best->hole) == o.box && o.box.width * 10 >= best->hole.width * 6 &&
                    o.box.height * 10 >= best->hole.height * 6)
                    chosen = o.box;
        cells = {chosen};
        return tallest(cells);
    }
    // The group of equal outlines that counts n; where letters of the
    // answer texts make another such group, the bubbles are the clearly
    // larger one.
    std::vector<std::vector<cv::Rect>> groups;
    for (const cv::Rect& seed : top) {
        std::vector<cv::Rect> same;
        for (const cv::Rect& r : top)
            if (SameSize(r, seed))
                same.push_back(r);
        if (static_cast<int>(same.size()) != n)
            continue;
        std::sort(same.begin(), same.end(), ByPosition);
        if (std::find(groups.begin(), groups.end(), same) == groups.end())
            groups.push_back(same);
    }
    if (groups.empty())
        return false;
    auto areaOf = [](const std::vector<cv::Rect>& g) {
        std::vector<int> a;
        for (const cv::Rect& r : g)
            a.push_back(r.area());
        std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
        return a[a.size() / 2];
    };
    std::sort(groups.begin(), groups.end(),
              [&](const auto& a, const auto& b) { return areaOf(a) > areaOf(b); });
    if (groups.size() > 1 && areaOf(groups[1]) * 2 > areaOf(groups[0]))
        return false;
    const std::vector<cv::Rect>& group = groups[0];
    if (!tallest(group))
        return false;
    const auto lines = Lines(group, rows);
    if (static_cast<int>(lines.size()) != (rows ? down : across))
        return false;
    for (const auto& line : lines)
        if (static_cast<int>(line.size()) != (rows ? across : down))
            return false;
    cells.assign(n, cv::Rect());
    for (int l = 0; l < static_cast<int>(lines.size()); ++l)
        for (int k = 0; k < static_cast<int>(lines[l].size()); ++k) {
            const int row = rows ? l : k, col = rows ? k : l;
            cells[row * across + col] = lines[l][k];
        }
    return true;
}

// Whether print taller than the fitted cells lies outside all of them: the
// grid was fitted to something else (the letters of answer texts) than the
// bubbles.
bool BubbleLeftOut(const cv::Mat& ink, const std::vector<cv::Rect>& cells, int bh) {
    for (const Blob& b : Blobs(ink)) {
        if (b.box.height * 10 < bh * 13)
            continue;
        bool covered = false;
        for (const cv::Rect& c : cells)
            covered = covered || (c & b.box).area() * 2 >= b.box.area();
        if (!covered)
            return true;
    }
    return false;
}

// Whether a fitted cell holds a closed outline of a bubble's size that is
// not the cell itself: a bubble with its answer text beside it, which the
// even grid took for one bubble.
bool CellHoldsSmallerBubble(const std::vector<Outline>& outlines, const cv::Rect& cell) {
    for (const Outline& o : outlines)
        if (!o.inside && (o.box & cell) == o.box && o.box.width * 3 >= cell.height * 2 &&
            o.box.width * 4 < cell.width * 3)
            return true;
    return false;
}

// Whether the ink of a fitted cell may be a letter or digit printed alone:
// small against the pitch (a bubble's outline takes most of it) and no
// bracket pair at its ends. Some letters and digits are closed shapes
// ("0", "D"), so whether a closed outline is the cell is told apart.
bool SmallGlyph(const cv::Mat& ink, const cv::Rect& cell, int pitchX, int pitchY) {
    // Less the pixel a soft edge adds to the print's size: at 100 dpi it is
    // a twentieth of a 5 mm pitch.
    if (pitchX > 0 && (cell.width - 1) * 100 > pitchX * 60)
        return false;
    if (pitchY > 0 && (cell.height - 1) * 100 > pitchY * 70)
        return false;
    // Brackets: ink of nearly the cell's height at both its ends.
    auto tallAt = [&](int x) {
        const cv::Rect col(x, cell.y, 1, cell.height);
        return cv::countNonZero(ink(col)) * 10 >= cell.height * 7;
    };
    return !(tallAt(cell.x) && tallAt(cell.x + cell.width - 1) && cell.width > cell.height);
}

bool ClosedCell(const cv::Rect& cell, const std::vector<Outline>& outlines) {
    for (const Outline& o : outlines)
        if (((o.box & cell) == cell || (cell & o.box) == o.box) && !TallerThanWide(o.box) &&
            o.box.width * 10 >= cell.width * 8 &&
            o.box.height * 10 >= cell.height * 8)
            return true;
    return false;
}

// Whether a cell's print holds a piece standing clear inside the rest: the
// letter in a bubble whose thin outline came out broken. A letter printed
// alone has no such piece (specks aside).
bool HoldsPrintInside(const cv::Mat& ink, const cv::Rect& cell) {
    if (cell.width < 5 || cell.height < 5)
        return false;
    for (const Blob& b : Blobs(ink(cell))) {
        const cv::Rect& r = b.box;
        if (r.x > 0 && r.y > 0 && r.br().x < cell.width && r.br().y < cell.height && r.height * 4 >= cell.height &&
            r.width * 4 <= cell.width * 3 && r.height * 4 <= cell.height * 3)
            return true;
    }
    return false;
}

// The answer area around a letter printed alone: the student fills over the
// letter or draws a ring round it, so the area reaches about a letter's
// height beyond it, but stays clear of the neighbours (most of the pitch).
cv::Rect AnswerArea(const cv::Rect& glyph, int pitchX, int pitchY, const cv::Size& bounds) {
    // With one line of letters the other pitch bounds both ways.
    const int limitY = (pitchY > 0 ? pitchY : pitchX) * 8 / 10, limitX = (pitchX > 0 ? pitchX : pitchY) * 8 / 10;
    // A letter alone in its block has no neighbours to tell the spacing:
    // its area is kept closer, so that a tick or a cross over the letter
    // still spans it.
    int h = glyph.height * (limitY > 0 ? 22 : 16) / 10;
    if (limitY > 0)
        h = std::min(h, limitY);
    int w = std::max(h, glyph.width * 2);
    if (limitX > 0)
        w = std::min(w, limitX);
    w = std::max(w, glyph.width);
    h = std::max(h, glyph.height);
    const cv::Rect area(glyph.x + glyph.width / 2 - w / 2, glyph.y + glyph.height / 2 - h / 2, w, h);
    return area & cv::Rect(cv::Point(), bounds);
}

// The darkest grey of the typical piece of print in a block: each piece
// (a connected stretch clearly darker than the paper) counts once by its
// darkest pixel, and the median is taken, so that a few bold item numbers
// do not stand for many light bubbles.
int TypicalPrintCore(const cv::Mat& grey, int paper, int dark) {
    cv::Mat loose, labels;
    cv::threshold(grey, loose, paper - std::max(16, (paper - dark) / 8), 1, cv::THRESH_BINARY_INV);
    const int n = cv::connectedComponents(loose, labels, 8, CV_32S);
    if (n < 2)
        return dark;
    std::vector<int> core(n, 255), size(n, 0);
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const int* l = labels.ptr<int>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (l[x] > 0) {
                core[l[x]] = std::min<int>(core[l[x]], g[x]);
                ++size[l[x]];
            }
    }
    std::vector<int> cores;
    for (int i = 1; i < n; ++i)
        if (size[i] >= 4)  // specks of the paper are no print
            cores.push_back(core[i]);
    if (cores.empty())
        return dark;
    std::nth_element(cores.begin(), cores.begin() + cores.size() / 2, cores.end());
    return cores[cores.size() / 2];
}

// A tinted band or box behind bubbles darker than the threshold comes out as
// one solid piece with the print on it. Such a piece (it fills most of its
// box and most of it is clearly lighter than the print) is thresholded
// again between its own tint and the print's level, which keeps the print
// and drops the tint. Solid print (a black mark, a filled disc) is about
// as dark throughout and stays.
void SplitTints(const cv::Mat& grey, cv::Mat& ink, int paper, int core) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<std::vector<uchar>> greys(n);
    std::vector<int> candidate(n, 0);
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        candidate[i] = w >= 8 && h >= 8 && stats.at<int>(i, cv::CC_STAT_AREA) * 10 >= w * h * 6;
    }
    if (std::none_of(candidate.begin(), candidate.end(), [](int c) { return c != 0; }))
        return;
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const int* l = labels.ptr<int>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (candidate[l[x]])
                greys[l[x]].push_back(g[x]);
    }
    std::vector<int> level(n, -1);
    for (int i = 1; i < n; ++i) {
        if (!candidate[i])
            continue;
        std::vector<uchar>& v = greys[i];
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        const int tint = v[v.size() / 2];
        // Print over a tint reads darker than the same print on the paper:
        // where the block's typical print is no darker than the tint (light
        // coloured bubbles beside a grey tint), the typical piece of print
        // on the tint itself tells its level.
        int print = core;
        if ((tint - print) * 4 < paper - print) {
            std::nth_element(v.begin(), v.begin() + v.size() / 100, v.begin() + v.size() / 2);
            const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                               stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
            print = std::min(print, TypicalPrintCore(grey(box), tint, v[v.size() / 100]));
        }
        if ((tint - print) * 4 >= paper - print && paper > print)
            level[i] = (tint + print) / 2;
    }
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const int* l = labels.ptr<int>(y);
        uchar* p = ink.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (level[l[x]] >= 0 && g[x] >= level[l[x]])
                p[x] = 0;
    }
}

// Bubbles of an evenly spaced grid: rows over the block's width, then
// columns over the rows' ink; each bubble is the ink of its row and column.
// Letters printed alone get the answer area around them. 0, or the code
// the block is refused with.
int GridCells(const cv::Mat& ink, const std::vector<Outline>& outlines, int across, int down,
              std::vector<cv::Rect>& cells) {
    if (cv::countNonZero(ink) == 0)
        return 4;
    // Rows first over the whole width, then columns over the rows' ink
    // only, so that a heading above the block does not fill the gaps.
    std::vector<int> rowProfile(ink.rows, 0), colProfile(ink.cols, 0);
    for (int yy = 0; yy < ink.rows; ++yy)
        rowProfile[yy] = cv::countNonZero(ink.row(yy));
    std::vector<Run> rowCells, colCells;
    // An axis that fits only by the centres of its print must turn out to
    // hold letters or digits alone.
    bool rowsByCentres = false, colsByCentres = false;
    std::vector<Run> rowsBeyond, colsBeyond;
    if (!FitAxis(rowProfile, down, rowCells)) {
        if (!FitGlyphAxis(rowProfile, down, rowCells, rowsBeyond))
            return 6;
        rowsByCentres = true;
    }
    for (const Run& r : rowCells)
        for (int yy = r.first; yy <= r.last; ++yy) {
            const uchar* p = ink.ptr<uchar>(yy);
            for (int xx = 0; xx < ink.cols; ++xx)
                colProfile[xx] += p[xx];
        }
    if (!FitAxis(colProfile, across, colCells)) {
        if (!FitGlyphAxis(colProfile, across, colCells, colsBeyond))
            return 6;
        colsByCentres = true;
    }
    // All bubbles must be there and of one size.
    cells.clear();
    std::vector<int> ws, hs;
    for (const Run& r : rowCells)
        for (const Run& c : colCells) {
            const cv::Rect window(c.first, r.first, c.last - c.first + 1, r.last - r.first + 1);
            const cv::Rect box = cv::boundingRect(ink(window));
            if (box.empty())
                return 6;
            cells.push_back(box + window.tl());
            ws.push_back(box.width);
            hs.push_back(box.height);
        }
    std::vector<int> sw = ws, sh = hs;
    std::nth_element(sw.begin(), sw.begin() + sw.size() / 2, sw.end());
    std::nth_element(sh.begin(), sh.begin() + sh.size() / 2, sh.end());
    const int bw = sw[sw.size() / 2], bh = sh[sh.size() / 2];
    if (bw < 4 || bh < 4)
        return 6;
    // Outlined bubbles are all of one size; printed letters alone keep
    // their height while their widths differ ("1" against "0").
    for (size_t i = 0; i < cells.size(); ++i) {
        const bool wOk = std::abs(ws[i] - bw) <= std::max(2, bw * 3 / 10);
        const bool hOk = std::abs(hs[i] - bh) <= std::max(2, bh * 3 / 10);
        if ((!wOk && !hOk) || ws[i] > bw * 3 / 2 + 2 || hs[i] > bh * 3 / 2 + 2)
            return 6;
    }
    // A bubble with its answer text beside it is not one bubble: refused
    // rather than measured over the text. Where its outline is not closed,
    // the bubble shows as print of the cell's full height at one end only
    // (a bracket pair has it at both).
    auto tallAt = [&](const cv::Rect& c, int x) {
        return cv::countNonZero(ink(cv::Rect(x, c.y, 1, c.height))) * 10 >= c.height * 7;
    };
    if (BubbleLeftOut(ink, cells, bh))
        return 6;
    for (const cv::Rect& c : cells)
        if (CellHoldsSmallerBubble(outlines, c) ||
            (c.width * 2 > c.height * 3 && tallAt(c, c.x) != tallAt(c, c.x + c.width - 1)))
            return 6;
    auto pitchOf = [](const std::vector<Run>& runs) {
        if (runs.size() < 2)
            return 0;
        return static_cast<int>((runs.back().first + runs.back().last - runs.front().first - runs.front().last) /
                                (2 * (runs.size() - 1)));
    };
    const int pitchX = pitchOf(colCells), pitchY = pitchOf(rowCells);
    // Letters alone: every cell a small glyph, most of them open shapes.
    const bool small = std::all_of(cells.begin(), cells.end(),
                                   [&](const cv::Rect& c) { return SmallGlyph(ink, c, pitchX, pitchY); });
    const auto closed = std::count_if(cells.begin(), cells.end(), [&](const cv::Rect& c) {
        return ClosedCell(c, outlines) || HoldsPrintInside(ink, c);
    });
    const bool letters = small && closed * 2 <= static_cast<long>(cells.size());
    if ((rowsByCentres || colsByCentres) && !letters)
        return 6;
    // Each option of letters alone is the same letter in every item, which
    // item numbers at the pitch are not; the same letter one pitch beyond
    // is one more option.
    for (const Run& r : colCells)
        if (colsByCentres && !SameGlyphInEveryLine(ink, r, rowCells, true))
            return 6;
    for (const Run& r : rowCells)
        if (rowsByCentres && !SameGlyphInEveryLine(ink, r, colCells, false))
            return 6;
    for (const Run& r : colsBeyond)
        if (SameGlyphInEveryLine(ink, r, rowCells, true))
            return 6;
    for (const Run& r : rowsBeyond)
        if (SameGlyphInEveryLine(ink, r, colCells, false))
            return 6;
    if (letters) {
        // One area size for the block, from its tallest and widest letters.
        const int glyphH = *std::max_element(hs.begin(), hs.end());
        const int glyphW = *std::max_element(ws.begin(), ws.end());
        for (cv::Rect& c : cells) {
            const cv::Rect glyph(c.x + c.width / 2 - glyphW / 2, c.y + c.height / 2 - glyphH / 2, glyphW, glyphH);
            c = AnswerArea(glyph, pitchX, pitchY, ink.size());
        }
    }
    return 0;
}

// The closed outlines (and bracket pairs) of a block's ink, frames and
// specks dropped from ink. raw: the ink as thresholded, for a lone bubble,
// which may fill the area the way a frame does (frames are dropped only
// where there are several bubbles); empty otherwise.
std::vector<Outline> BlockOutlines(cv::Mat& ink, int across, int down, cv::Mat& raw) {
    const int n = across * down;
    raw = n == 1 ? ink.clone() : cv::Mat();
    DropRules(ink, across, down);
    DropNonBubbleInk(ink);
    std::vector<Outline> outlines = ClosedOutlines(raw.empty() ? ink : raw);
    const std::vector<Outline> brackets = BracketPairs(raw.empty() ? ink : raw);
    outlines.insert(outlines.end(), brackets.begin(), brackets.end());
    // What a bracket pair holds (its letter) is inside it too.
    for (Outline& o : outlines)
        for (const Outline& b : brackets)
            if (o.box != b.box && (o.box & b.hole) == o.box)
                o.inside = true;
    return outlines;
}

// The block's bubbles from their own closed outlines alone (frames and
// specks dropped from ink).
bool OutlineGrid(cv::Mat& ink, int across, int down, bool rows, std::vector<cv::Rect>& cells) {
    cv::Mat raw;
    const std::vector<Outline> outlines = BlockOutlines(ink, across, down, raw);
    return OutlineCells(raw.empty() ? ink : raw, outlines, across, down, rows, cells);
}

}  // namespace

int templet_item_labeling(CTempletDataset* dataset, int templateIndex, int pageIndex, int mode, int x, int y,
                          int width, int height, int arrangement, int items, int selections) {
    CDatasetPage* page = PageOf(dataset, templateIndex, pageIndex);
    if (!page)
        return 1;
    if ((mode != 0 && mode != 2) || items < 1 || selections < 1)
        return 2;
    cv::Rect area(x, y, width, height);
    cv::Mat ink;
    try {
        if (!InkOfArea(*page, area, ink))
            return 3;
        // Thin grey print: the threshold sits between the paper and the
        // block's own darkest print, not the page's. Where most pieces of
        // print are lighter than that (light bubbles beside black item
        // numbers), it would lose them: it sits half way to their level.
        const cv::Mat grey = ToGrey(page->image)(area);
        const int paper = GreyPercentile(grey, 0.90, 1);
        const int dark = GreyPercentile(grey, 0.01, 1);
        const int core = TypicalPrintCore(grey, paper, dark);
        if (paper - dark >= 40) {
            double level = (paper + dark) / 2.0;
            if (core > level)
                level = (paper + core) / 2.0;
            cv::threshold(grey, ink, level, 1, cv::THRESH_BINARY_INV);
            SplitTints(grey, ink, paper, core);
        }
        const bool rows = (arrangement & 0xFF) == 1;  // an item's options run across
        const int across = rows ? selections : items, down = rows ? items : selections;
        cv::Mat raw;
        const std::vector<Outline> outlines = BlockOutlines(ink, across, down, raw);
        std::vector<cv::Rect> cells;
        if (!OutlineCells(raw.empty() ? ink : raw, outlines, across, down, rows, cells)) {
            // Outlines printed thin in a light colour or grey (a blue or red
            // form scanned in grey) come out lighter still where a line falls
            // between two pixels, at half their contrast or less: a threshold
            // half way to the block's darkest print breaks them up, and the
            // pieces fit no grid, pass for letters printed alone or join the
            // item numbers. A third of the way to the typical piece's own
            // level they close again, where that stays well clear of the
            // paper's grain: where every bubble then is a closed outline of
            // the grid, the outlines stand unless an even grid fits them to a
            // pixel.
            const int grain = paper - GreyPercentile(grey, 0.50, 1);
            std::vector<cv::Rect> closed;
            if (paper - core >= 12 * std::max(1, grain)) {
                cv::Mat nearer;
                cv::threshold(grey, nearer, paper - (paper - core) / 3.0, 1, cv::THRESH_BINARY_INV);
                SplitTints(grey, nearer, paper, core);
                if (!OutlineGrid(nearer, across, down, rows, closed))
                    closed.clear();
            }
            const int code = GridCells(ink, outlines, across, down, cells);
            if (!closed.empty()) {
                bool same = code == 0 && cells.size() == closed.size();
                for (size_t i = 0; same && i < cells.size(); ++i)
                    same = std::abs(cells[i].x - closed[i].x) <= 1 && std::abs(cells[i].y - closed[i].y) <= 1 &&
                           std::abs(cells[i].br().x - closed[i].br().x) <= 1 &&
                           std::abs(cells[i].br().y - closed[i].br().y) <= 1;
                if (!same)
                    cells = closed;
            } else if (code != 0) {
                return code;
            }
        }
        std::vector<int> sw, sh;
        for (const cv::Rect& c : cells) {
            sw.push_back(c.width);
            sh.push_back(c.height);
        }
        std::nth_element(sw.begin(), sw.begin() + sw.size() / 2, sw.end());
        std::nth_element(sh.begin(), sh.begin() + sh.size() / 2, sh.end());
        const int bw = sw[sw.size() / 2], bh = sh[sh.size() / 2];
        const int perItem = mode == 2 ? selections + 1 : selections;
        CDatasetRegion region;
        region.kind = mode == 2 ? kRegionDigits : kRegionBubbles;
        region.x = area.x;
        region.y = area.y;
        region.width = area.width;
        region.height = area.height;
        region.arrangement = rows ? 1 : 0;
        region.itemsCount = items;
        region.selectionCount = selections;
        region.bubbleWidth = bw;
        region.bubbleHeight = bh;
        region.itemRects = NewItemRects(items, perItem);
        for (int i = 0; i < items; ++i) {
            cv::Rect all;
            for (int o = 0; o < selections; ++o) {
                const int col = rows ? o : i, row = rows ? i : o;
                const cv::Rect& r = cells[row * across + col];
                region.itemRects[i][o] = ToRecord(r);
                all = o == 0 ? r : (all | r);
            }
            if (mode == 2)
                region.itemRects[i][selections] = ToRecord(all);
        }
        *AppendDatasetRegion(page) = region;
    } catch (const cv::Exception&) {
        return 5;
    }
    return 0;
}
