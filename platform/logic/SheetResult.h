// What the library makes when a sheet is loaded and read: the loaded-sheet
// state on the dataset and the per-item result of one template trial.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "afx/cstring.h"
#include "logic/Dataset.h"

struct CSheetScratch;

// Items are numbered from 0 over the template's pages in order and, within a
// page, over its region records in order; each region takes its itemsCount.
// Made with new by sheet_processing; a caller that drops a failed trial calls
// releasing_result, deletes the record and clears the sheet's pointer.
class CSheetResult {
public:
    int itemCount = 0;
    std::vector<int> itemUnread;                    // non-zero = not read, skip
    std::vector<int> optionCounts;                  // options (digit cells) per item
    std::vector<cv::Mat> itemImages;                // upright 8-bit image of the item's region
    std::vector<std::vector<float>> fillValues;     // 0 blank .. 1 fully filled, per option
    std::vector<std::vector<unsigned char>> marks;  // non-zero = marked, per option
    std::vector<std::vector<int>> digitValues;      // figure-8 digits per position, -1 = not read
    float baseLevel = 0.0f;                         // blank level of the sheet, about 0
    CString skewText;                               // registration summary; no ",", "\" or "//"
};

// Records of sheet_landmark_processing: one per anchor patch that was not
// found. pageIndex and landmarkIndex select the record in
// loadedSheets->pages[pageIndex].landmarks that holds where it should be.
struct LandmarkTip {
    int code = 0;   // 1 not found
    int score = 0;  // best match score in percent
    int pageIndex = 0;
    int landmarkIndex = 0;
};

class CLoadedSheets {
public:
    int templateIndex = 0;  // set by the caller before sheet_processing
    int pageCount = 0;
    // pageCount loaded pages; on a registered page landmarks holds one record
    // per anchor patch of its template page, foundLandmarks of them found.
    CDatasetPage* pages = nullptr;
    CSheetResult* sheetResult = nullptr;
    std::unique_ptr<CSheetScratch> scratch;  // per-sheet working buffers
    CLoadedSheets();
    ~CLoadedSheets();
    CLoadedSheets(const CLoadedSheets&) = delete;
    CLoadedSheets& operator=(const CLoadedSheets&) = delete;
};
