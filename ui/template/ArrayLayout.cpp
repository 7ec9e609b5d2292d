#include "ui/template/ArrayLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <opencv2/imgproc.hpp>

#include "element/Lump.h"

namespace {

void AddChild(CLump* region, CRect rect) {
    rect.NormalizeRect();
    CLump* child = CLump::New();
    if (!child)
        return;
    child->SetCoordinate(rect);
    region->push_back(child);
}

int Fail(CTemplateMessages* messages, int id, int result) {
    AddTemplateMessage(messages, id);
    return result;
}

// Truncates towards zero, as the single-precision arithmetic of the layout does.
int Trunc(float v) {
    return static_cast<int>(v);
}

void EvenDivision(const CArrayLayout& layout, CLump* region, int direction) {
    const int w = layout.regionRect.Width(), h = layout.regionRect.Height();
    const bool down = direction >= 2;
    const float cw = static_cast<float>(w) / (down ? layout.items : layout.options);
    const float ch = static_cast<float>(h) / (down ? layout.options : layout.items);
    for (int i = 0; i < layout.items; ++i)
        for (int j = 0; j < layout.options; ++j) {
            CRect r;
            switch (direction) {
                case 0:
                    r = CRect(Trunc(j * cw), Trunc(i * ch), Trunc((j + 1) * cw), Trunc((i + 1) * ch));
                    break;
                case 1:
                    r = CRect(w - Trunc((j + 1) * cw), h - Trunc((i + 1) * ch), w - Trunc(j * cw),
                              h - Trunc(i * ch));
                    break;
                case 2:
                    r = CRect(Trunc(i * cw), Trunc(j * ch), Trunc((i + 1) * cw), Trunc((j + 1) * ch));
                    break;
                case 3:
                    r = CRect(w - Trunc((i + 1) * cw), h - Trunc((j + 1) * ch), w - Trunc(i * cw),
                              h - Trunc(j * ch));
                    break;
                default:
                    break;
            }
            AddChild(region, r);
        }
}

int BubbleGrid(const CArrayLayout& layout, CLump* region, int direction, CTemplateMessages* messages) {
    const CRect& b = layout.bubbleRect;
    if (b.IsRectNull() || b.IsRectEmpty())
        return Fail(messages, 61290, 3);
    const int64_t w = layout.regionRect.Width(), h = layout.regionRect.Height();
    const int64_t bw = b.Width(), bh = b.Height();
    const bool across = direction == 1;
    // Options run across (direction 1) or down; items the other way.
    const int64_t nx = across ? layout.options : layout.items;
    const int64_t ny = across ? layout.items : layout.options;
    if (across) {
        if (w < bw * nx)
            return Fail(messages, 61291, 6);
        if (h < bh * ny)
            return Fail(messages, 61292, 7);
    } else {
        if (h < bh * ny)
            return Fail(messages, 61292, 7);
        if (w < bw * nx)
            return Fail(messages, 61291, 6);
    }
    // Each bubble's place is rounded from the exact pitch, so that a long
    // column does not drift by what a truncated gap drops on every step.
    const double px = nx > 1 ? static_cast<double>(w - bw) / static_cast<double>(nx - 1) : 0;
    const double py = ny > 1 ? static_cast<double>(h - bh) / static_cast<double>(ny - 1) : 0;
    const CRect bubble(0, 0, static_cast<int>(bw), static_cast<int>(bh));
    for (int i = 0; i < layout.items; ++i)
        for (int j = 0; j < layout.options; ++j) {
            const int cx = across ? j : i, cy = across ? i : j;
            CRect r = bubble;
            r.OffsetRect(static_cast<int>(std::lround(cx * px)), static_cast<int>(std::lround(cy * py)));
            AddChild(region, r);
        }
    return 0;
}

}  // namespace

int BuildArrayItems(CArrayLayout layout, CLump* region, int direction, CTemplateMessages* messages) {
    layout.regionRect.NormalizeRect();
    layout.bubbleRect.NormalizeRect();
    if (!region)
        return Fail(messages, 61286, 1);
    region->clear_mem();
    if (layout.regionRect.IsRectEmpty())
        return Fail(messages, 61287, 2);
    if (layout.items < 1)
        return Fail(messages, 61288, 4);
    if (layout.options < 1)
        return Fail(messages, 61289, 5);
    if (layout.mode == 1) {
        region->SetCoordinate(layout.regionRect);
        EvenDivision(layout, region, direction);
        return 0;
    }
    const int rc = BubbleGrid(layout, region, direction, messages);
    if (rc == 0)
        region->SetCoordinate(layout.regionRect);
    return rc;
}

namespace {

// Components of one size, grouped by one coordinate: members within `tolerance`
// of the group's first member belong to it.
std::vector<std::vector<int>> GroupBy(const std::vector<cv::Rect>& boxes, bool byX, int tolerance) {
    std::vector<int> order(boxes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    auto at = [&](int i) { return byX ? boxes[i].x : boxes[i].y; };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return at(a) < at(b); });
    std::vector<std::vector<int>> groups;
    for (int i : order) {
        if (groups.empty() || at(i) - at(groups.back().front()) > tolerance)
            groups.emplace_back();
        groups.back().push_back(i);
    }
    return groups;
}

// The `count` largest groups; ties go to the earlier group. Empty when
// there are fewer groups.
std::vector<std::vector<int>> Largest(std::vector<std::vector<int>> groups, int count) {
    if (static_cast<int>(groups.size()) < count)
        return {};
    std::stable_sort(groups.begin(), groups.end(),
                     [](const std::vector<int>& a, const std::vector<int>& b) { return a.size() > b.size(); });
    groups.resize(count);
    return groups;
}

int Median(std::vector<int> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

cv::Rect ToCv(const CRect& r) {
    return cv::Rect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

bool FitBubbleGrid(const cv::Mat& binary, CRect band, CRect picked, int columns, int rows, CRect* region,
                   CRect* bubble) {
    band.NormalizeRect();
    picked.NormalizeRect();
    if (binary.empty() || binary.type() != CV_8UC1 || columns < 1 || rows < 1 || picked.IsRectEmpty())
        return false;
    const cv::Rect page(0, 0, binary.cols, binary.rows);
    // The picked bubble may reach a little past the band or be drawn a
    // little tight: its ink is looked for a few pixels around it too.
    const int slack = std::max(2, std::min(picked.Width(), picked.Height()) / 4);
    cv::Rect area = ToCv(band) | (ToCv(picked) + cv::Size(2 * slack, 2 * slack) - cv::Point(slack, slack));
    area &= page;
    if (area.empty())
        return false;
    cv::Mat ink = binary(area) < 128;
    cv::Mat labels, stats, centroids;
    const int found = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> boxes;
    for (int i = 1; i < found; ++i)
        boxes.emplace_back(stats.at<int>(i, cv::CC_STAT_LEFT) + area.x, stats.at<int>(i, cv::CC_STAT_TOP) + area.y,
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));

    // The picked bubble's print: the ink whose middle lies in the drawn
    // bubble and that is not much larger than it (a ruled line through it is not).
    const cv::Rect drawn = ToCv(picked);
    cv::Rect print;
    for (const cv::Rect& b : boxes) {
        const cv::Point middle(b.x + b.width / 2, b.y + b.height / 2);
        if (!drawn.contains(middle) || b.width > drawn.width * 3 / 2 + slack ||
            b.height > drawn.height * 3 / 2 + slack)
            continue;
        print = print.empty() ? b : (print | b);
    }
    if (print.width < 2 || print.height < 2)
        return false;

    // Every print of that size lying wholly in the band is a bubble.
    const cv::Rect inside = ToCv(band) & page;
    const int tolW = std::max(2, print.width / 4), tolH = std::max(2, print.height / 4);
    std::vector<cv::Rect> bubbles;
    for (const cv::Rect& b : boxes)
        if ((b & inside) == b && std::abs(b.width - print.width) <= tolW && std::abs(b.height - print.height) <= tolH)
            bubbles.push_back(b);
    if (static_cast<int>(bubbles.size()) < std::max(columns, rows))
        return false;

    // The grid's columns and rows are the groups with the most bubbles;
    // print of the same size elsewhere in the band (a stray letter, a box
    // beside the block) falls into smaller groups.
    const auto cols = Largest(GroupBy(bubbles, true, print.width / 2), columns);
    const auto rws = Largest(GroupBy(bubbles, false, print.height / 2), rows);
    if (cols.empty() || rws.empty())
        return false;
    std::vector<int> inCol(bubbles.size(), -1), inRow(bubbles.size(), -1);
    for (size_t c = 0; c < cols.size(); ++c)
        for (int i : cols[c])
            inCol[i] = static_cast<int>(c);
    for (size_t r = 0; r < rws.size(); ++r)
        for (int i : rws[r])
            inRow[i] = static_cast<int>(r);
    std::vector<bool> colSeen(cols.size()), rowSeen(rws.size());
    cv::Rect extent;
    std::vector<int> widths, heights;
    for (size_t i = 0; i < bubbles.size(); ++i) {
        if (inCol[i] < 0 || inRow[i] < 0)
            continue;
        colSeen[inCol[i]] = rowSeen[inRow[i]] = true;
        extent = extent.empty() ? bubbles[i] : (extent | bubbles[i]);
        widths.push_back(bubbles[i].width);
        heights.push_back(bubbles[i].height);
    }
    if (std::find(colSeen.begin(), colSeen.end(), false) != colSeen.end() ||
        std::find(rowSeen.begin(), rowSeen.end(), false) != rowSeen.end())
        return false;
    const int bw = Median(widths), bh = Median(heights);
    if (region)
        *region = CRect(extent.x, extent.y, extent.x + extent.width, extent.y + extent.height);
    if (bubble)
        *bubble = CRect(0, 0, bw, bh);
    return true;
}
