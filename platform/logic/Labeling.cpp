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
        // Bubble outlines (or digit boxes) are the outer blobs of the area;
        // letters printed inside them are not outer and drop out.
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(ink.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        std::vector<cv::Rect> boxes;
        for (const auto& c : contours) {
            cv::Rect b = cv::boundingRect(c);
            if (b.width >= 4 && b.height >= 4)
                boxes.push_back(b);
        }
        if (boxes.size() < 2 && items * selections > 1)
            return 4;
        if (boxes.empty())
            return 4;
        // The bubbles are the most common size among the larger blobs.
        std::vector<int> areas;
        for (const cv::Rect& b : boxes)
            areas.push_back(b.area());
        std::sort(areas.begin(), areas.end());
        const int expected = items * selections;
        const int typical = areas[areas.size() - std::min<size_t>(areas.size(), expected) +
                                  std::min<size_t>(areas.size(), expected) / 2];
        std::vector<cv::Rect> bubbles;
        for (const cv::Rect& b : boxes)
            if (b.area() * 2 >= typical && b.area() <= typical * 2)
                bubbles.push_back(b);
        if (bubbles.empty())
            return 4;
        std::vector<int> ws, hs;
        for (const cv::Rect& b : bubbles) {
            ws.push_back(b.width);
            hs.push_back(b.height);
        }
        std::nth_element(ws.begin(), ws.begin() + ws.size() / 2, ws.end());
        std::nth_element(hs.begin(), hs.begin() + hs.size() / 2, hs.end());
        const int bw = ws[ws.size() / 2], bh = hs[hs.size() / 2];
        // A regular grid from the first to the last bubble centre.
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const cv::Rect& b : bubbles) {
            minX = std::min(minX, b.x + b.width / 2.0f);
            maxX = std::max(maxX, b.x + b.width / 2.0f);
            minY = std::min(minY, b.y + b.height / 2.0f);
            maxY = std::max(maxY, b.y + b.height / 2.0f);
        }
        const bool rows = (arrangement & 0xFF) == 1;  // an item's options run across
        const int across = rows ? selections : items, down = rows ? items : selections;
        if ((across > 1 && maxX - minX < bw) || (down > 1 && maxY - minY < bh))
            return 4;
        const float stepX = across > 1 ? (maxX - minX) / (across - 1) : 0.0f;
        const float stepY = down > 1 ? (maxY - minY) / (down - 1) : 0.0f;
        if ((across > 1 && stepX < bw * 0.9f) || (down > 1 && stepY < bh * 0.9f))
            return 4;
        const int perItem = mode == 2 ? selections + 1 : selections;
        CDatasetRegion region;
        region.kind = mode == 2 ? kRegionDigits : kRegionBubbles;
        region.x = area.x;
        region.y = area.y;
        region.width = area.width;
        region.height = area.height;
        region.arrangement = (arrangement & 0xFF) == 1 ? 1 : 0;
        region.itemsCount = items;
        region.selectionCount = selections;
        region.bubbleWidth = bw;
        region.bubbleHeight = bh;
        region.itemRects = NewItemRects(items, perItem);
        for (int i = 0; i < items; ++i) {
            cv::Rect all;
            for (int o = 0; o < selections; ++o) {
                const int col = rows ? o : i, row = rows ? i : o;
                const int cx = cvRound(minX + col * stepX), cy = cvRound(minY + row * stepY);
                const cv::Rect r(cx - bw / 2, cy - bh / 2, bw, bh);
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
