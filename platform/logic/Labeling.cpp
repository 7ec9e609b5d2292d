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

// Solid printed marks: filled blobs of a reasonable size.
std::vector<cv::Rect> SolidMarks(const cv::Mat& ink, int minSize) {
    std::vector<cv::Rect> marks;
    for (const Blob& b : Blobs(ink)) {
        if (b.box.width < minSize || b.box.height < minSize)
            continue;
        if (b.pixels < b.box.area() * 85 / 100)
            continue;
        const double aspect = double(b.box.width) / b.box.height;
        if (aspect > 4.0 || aspect < 0.25)
            continue;
        marks.push_back(b.box);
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
        // block's own darkest print, not the page's.
        {
            const cv::Mat grey = ToGrey(page->image)(area);
            const int paper = GreyPercentile(grey, 0.90, 1);
            const int dark = GreyPercentile(grey, 0.01, 1);
            if (paper - dark >= 40)
                cv::threshold(grey, ink, (paper + dark) / 2.0, 1, cv::THRESH_BINARY_INV);
        }
        DropNonBubbleInk(ink);
        if (cv::countNonZero(ink) == 0)
            return 4;
        const bool rows = (arrangement & 0xFF) == 1;  // an item's options run across
        const int across = rows ? selections : items, down = rows ? items : selections;
        // Rows first over the whole width, then columns over the rows' ink
        // only, so that a heading above the block does not fill the gaps.
        std::vector<int> rowProfile(ink.rows, 0), colProfile(ink.cols, 0);
        for (int yy = 0; yy < ink.rows; ++yy)
            rowProfile[yy] = cv::countNonZero(ink.row(yy));
        std::vector<Run> rowCells, colCells;
        if (!FitAxis(rowProfile, down, rowCells))
            return 6;
        for (const Run& r : rowCells)
            for (int yy = r.first; yy <= r.last; ++yy) {
                const uchar* p = ink.ptr<uchar>(yy);
                for (int xx = 0; xx < ink.cols; ++xx)
                    colProfile[xx] += p[xx];
            }
        if (!FitAxis(colProfile, across, colCells))
            return 6;
        // Each bubble is the ink of its row and column; all of them must be
        // there and of one size.
        std::vector<cv::Rect> cells;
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
