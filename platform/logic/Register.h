// Registration of a sheet page to its template page: anchor search, the
// page's fit and the local shift of each block.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "logic/Engine.h"

// Hidden: shared by the library's own files only, and so not interposable
// (calls within a file may still be inlined).
#pragma GCC visibility push(hidden)
namespace sheetread {

inline cv::Point2f Apply(const cv::Matx23d& m, cv::Point2f p) {
    return {static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
            static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2))};
}

struct Match {
    int feature = 0;
    cv::Point2f at;  // matched centre on the sheet
    float score = 0;
    bool used = false;
};

struct PageFit {
    cv::Matx23d m = cv::Matx23d(1, 0, 0, 0, 1, 0);
    std::vector<Match> matches;
    int code = 0;  // 0 fitted, 1 not this page, 2 unreadable
    float inkLevel = -1;
};

// What LocalShift works in, kept from block to block of a sheet.
struct ShiftScratch {
    ZonePlan zones;  // where a block's own do not fit its patch
    std::vector<uchar> line;
    std::vector<int> colTotals;
    std::vector<uint16_t> colPart;
    std::vector<float> colSums, rowSums;
};

double SheetScale(const cv::Mat& sheet, const PreparedPage& page);

PageFit RegisterScaledPage(const cv::Mat& sheet, const PreparedPage& page, const LogicParams& params);

cv::Point LocalShift(const PreparedRegion& region, const cv::Mat& sheetPatch, int r, ShiftScratch& scratch);

}  // namespace sheetread
#pragma GCC visibility pop
