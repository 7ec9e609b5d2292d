/*
 * Finds barcode rectangles from the points where scan lines decoded them. Nearby hits are grouped
 * into end lines, and the shape of these groups decides whether the barcodes were read along rows
 * or columns. Column barcodes are handled on a transposed picture, so a single growing routine
 * serves both cases. Each group grows into a box over the surrounding bars, and boxes that largely
 * overlap, such as those from the two ends of one barcode, become one.
 */
#include "platform/barcode/BarcodeLocator.h"

#include <algorithm>
#include <numeric>

namespace stelvar {
namespace {

// Disjoint sets over hit indexes. Each index starts as its own root.
struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    // Points each visited index straight at the root, so later lookups are short; a lookup
    // therefore changes the object.
    int Find(int i) { return parent[i] == i ? i : parent[i] = Find(parent[i]); }
    void Join(int a, int b) { parent[Find(a)] = Find(b); }
};

// Hits on one end of one barcode lie on neighbouring scan lines.
std::vector<std::vector<cv::Point>> EndLines(const std::vector<cv::Point>& hits) {
    // Closeness carries over from hit to hit: points at (10,5), (10,9) and (10,13) form one group
    // although the outer two are 8 apart. All pairs are compared, so the work grows with the
    // square of the hit count.
    UnionFind uf(hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        for (size_t j = i + 1; j < hits.size(); ++j)
            if (std::abs(hits[i].x - hits[j].x) <= 4 && std::abs(hits[i].y - hits[j].y) <= 4)
                uf.Join(static_cast<int>(i), static_cast<int>(j));
    // One slot per hit, filled at the root's index; the slots of other indexes stay empty and are
    // dropped below.
    std::vector<std::vector<cv::Point>> groups(hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        groups[uf.Find(static_cast<int>(i))].push_back(hits[i]);
    std::vector<std::vector<cv::Point>> out;
    for (auto& g : groups)
        if (!g.empty())
            out.push_back(std::move(g));
    return out;
}

// Both ends of the range count. The caller keeps the coordinates inside the picture, since at<>
// does not check them in release builds.
int DarkInColumn(const cv::Mat& dark, int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        n += dark.at<uint8_t>(y, x) != 0;
    return n;
}

int DarkInRow(const cv::Mat& dark, int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        n += dark.at<uint8_t>(y, x) != 0;
    return n;
}

// Typical narrow bar width along row y between x0 and x1.
int ModuleWidth(const cv::Mat& dark, int y, int x0, int x1) {
    std::vector<int> runs;
    int run = 0;
    for (int x = x0; x <= x1; ++x) {
        if (dark.at<uint8_t>(y, x)) {
            ++run;
        } else if (run) {
            runs.push_back(run);
            run = 0;
        }
    }
    // A bar that touches x1 has no light pixel after it to close the run.
    if (run)
        runs.push_back(run);
    if (runs.empty())
        return 1;
    std::sort(runs.begin(), runs.end());
    // Takes the lower quartile, so wide bars do not raise the estimate and a few specks do not set
    // it. Sorted runs 2, 2, 2, 3, 4, 6, 6, 8 give index 2 and width 2.
    return std::max(1, runs[runs.size() / 4]);
}

// Grows a box of a barcode with horizontal bar rows (bars run top to bottom)
// from the hits at one of its ends.
cv::Rect GrowHorizontal(const cv::Mat& dark, const std::vector<cv::Point>& line, int spanX0, int spanX1) {
    // The limits start inside out, so the first hit sets all four.
    int x0 = dark.cols, x1 = -1, y0 = dark.rows, y1 = -1;
    for (const cv::Point& p : line) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const int midY = (y0 + y1) / 2;
    const int module = ModuleWidth(dark, midY, std::max(0, spanX0), std::min(dark.cols - 1, spanX1));
    // Wider than any space inside a barcode, narrower than its quiet zone.
    const int maxGap = 6 * module + 1;
    // A column counts as bar when at least a quarter of the current height is dark: 5 of 20 rows.
    // The limits are captured by reference, so the test follows the box as it grows.
    auto isBar = [&](int x) { return DarkInColumn(dark, x, y0, y1) * 4 >= (y1 - y0 + 1); };
    // An edge moves only onto a bar column, so the light columns crossed while searching never
    // widen the box. With a module of 2, maxGap is 13 and the search gives up after 14 light
    // columns in a row.
    auto growColumns = [&]() {
        for (int x = x0 - 1, gap = 0; x >= 0 && gap <= maxGap; --x) {
            if (isBar(x)) {
                x0 = x;
                gap = 0;
            } else {
                ++gap;
            }
        }
        for (int x = x1 + 1, gap = 0; x < dark.cols && gap <= maxGap; ++x) {
            if (isBar(x)) {
                x1 = x;
                gap = 0;
            } else {
                ++gap;
            }
        }
    };
    // Needed before the rows are counted, since the counts must span the full width of the bars
    // and not just the narrow end line.
    growColumns();
    std::vector<int> counts;
    for (int y = y0; y <= y1; ++y)
        counts.push_back(DarkInRow(dark, y, x0, x1));
    // Takes the median, so odd rows among the hits do not distort the typical dark count. The
    // order of counts is lost, which no later step needs.
    std::nth_element(counts.begin(), counts.begin() + counts.size() / 2, counts.end());
    const int typical = std::max(1, counts[counts.size() / 2]);
    // A row still belongs to the bars with 30% of the typical count, so a typical 100 needs 30
    // dark pixels.
    auto isBarRow = [&](int y) { return DarkInRow(dark, y, x0, x1) * 10 >= typical * 3; };
    while (y0 > 0 && isBarRow(y0 - 1))
        --y0;
    while (y1 < dark.rows - 1 && isBarRow(y1 + 1))
        ++y1;
    // Columns are tried once more because the bar test now uses the taller box.
    growColumns();
    return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

}  // namespace

std::vector<cv::Rect> LocateBarcodes(const cv::Mat& dark, const std::vector<cv::Point>& hits) {
    std::vector<cv::Rect> boxes;
    if (hits.empty() || dark.empty())
        return boxes;
    const auto lines = EndLines(hits);
    // Bars run across the scan lines that decoded them: end lines stretched
    // vertically belong to barcodes read along rows.
    int rowVotes = 0, colVotes = 0;
    // Each group votes with its number of hits, and groups under three are too small to show a
    // direction. Hits at one x with y from 5 to 9 are 1 wide and 5 high, a vote for rows. A tie
    // also goes to rows.
    for (const auto& l : lines) {
        const cv::Rect r = cv::boundingRect(l);
        if (l.size() < 3)
            continue;
        (r.height >= r.width ? rowVotes : colVotes) += static_cast<int>(l.size());
    }
    const bool alongRows = rowVotes >= colVotes;
    const cv::Mat img = alongRows ? dark : dark.t();
    const cv::Rect all = cv::boundingRect(hits);
    // Works on a copy of the group because its points are swapped to match the transposed picture.
    for (auto l : lines) {
        if (!alongRows)
            for (cv::Point& p : l)
                std::swap(p.x, p.y);
        // The span of all hits plus 20 pixels each way is where the bar width is measured. In the
        // transposed picture the x axis is the old y axis, hence all.y.
        cv::Rect box = alongRows ? GrowHorizontal(img, l, all.x - 20, all.x + all.width + 20)
                                 : GrowHorizontal(img, l, all.y - 20, all.y + all.height + 20);
        if (!alongRows)
            box = cv::Rect(box.y, box.x, box.height, box.width);
        bool merged = false;
        for (cv::Rect& b : boxes) {
            const int overlap = (b & box).area();
            // Joins boxes that share more than half of the smaller one. With areas 4000 and 3600
            // and an overlap of 3600, 7200 exceeds 3600 and they merge.
            if (overlap * 2 > std::min(b.area(), box.area())) {
                b |= box;
                merged = true;
                break;
            }
        }
        if (!merged)
            boxes.push_back(box);
    }
    // Reading order, top to bottom and then left to right. Callers that keep just the first box
    // rely on it.
    std::sort(boxes.begin(), boxes.end(),
              [](const cv::Rect& a, const cv::Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return boxes;
}

}  // namespace stelvar
