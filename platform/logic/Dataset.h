// The recognition template dataset: a flat copy of a subject's templates that
// the program builds and this library labels, prepares and reads sheets
// against. The field order is shared with the program's builders.
#pragma once

#include <opencv2/core.hpp>
#include <string>

class CLoadedSheets;
struct CPreparedTemplate;

struct CDatasetRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct CDatasetOffset {
    int offsetX = 0;
    int offsetY = 0;
};

// Horizontal-line anchor: lines[0..3] are the lefts, tops, rights and bottoms.
struct CDatasetLines {
    int count = 0;
    int** lines = nullptr;
};

struct CDatasetRects {
    int count = 0;
    CDatasetRect* rects = nullptr;
};

struct CDatasetTexts {
    int count = 0;
    CDatasetRect* rects = nullptr;
    cv::Mat* images = nullptr;  // new[] array, count stored before the first element
};

struct CDatasetSnapshot {
    int count = 1;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    cv::Mat image;
};

struct CDatasetStretch {
    int count = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    CDatasetRect* rects = nullptr;
    CDatasetOffset* offsets = nullptr;
};

enum DatasetLandmarkKind {
    kLandmarkLine = 0,
    kLandmarkRect = 1,
    kLandmarkText = 2,
    kLandmarkSnapshot = 3,
    kLandmarkStretch = 4
};

struct CDatasetLandmark {
    int kind = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int childCount = 0;
    CDatasetLines* lines = nullptr;
    CDatasetRects* rects = nullptr;
    CDatasetTexts* texts = nullptr;
    CDatasetSnapshot* snapshot = nullptr;
    CDatasetStretch* stretch = nullptr;
};

enum DatasetRegionKind { kRegionBubbles = 0, kRegionWhole = 1, kRegionDigits = 2 };

struct CDatasetRegion {
    int kind = 0;
    int isMultiple = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    unsigned char arrangement = 1;
    int itemsCount = 1;
    int selectionCount = 0;
    int bubbleWidth = 0;
    int bubbleHeight = 0;
    CDatasetRect** itemRects = nullptr;  // itemsCount arrays, relative to the region
    int reserved = 0;
    unsigned char flag = 0;
};

struct CDatasetPage {
    std::wstring imagePath;
    cv::Mat image;
    cv::Mat binaryImage;
    int landmarkCount = 0;
    CDatasetLandmark* landmarks = nullptr;
    int regionCount = 0;
    CDatasetRegion* regions = nullptr;
    // Kept for the library: on a loaded sheet page, the page's offset against
    // its template page, the number of anchors found and the page status.
    int offsetX = 0;
    int offsetY = 0;
    int foundLandmarks = 0;
    int status = 0;
    int rotationCentiDegrees = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

struct CDatasetTemplate {
    int templateIndex = 0;
    int pageCount = 0;
    CDatasetPage* pages = nullptr;  // new CDatasetPage[pageCount]
    int reserved = 0;
    CPreparedTemplate* prepared = nullptr;  // made by templet_processing
};

class CTempletDataset {
public:
    std::wstring folderPath;
    int templateCount = 0;
    CDatasetTemplate* templates = nullptr;  // new CDatasetTemplate[templateCount]
    int isNew = 1;
    CLoadedSheets* loadedSheets = nullptr;
    bool isAdjustment = false;
};

// Allocation helpers shared by the program's builders and the library, so
// that both sides use one allocator. Every array is made with new[] and
// freed by releasing_dataset.
CDatasetTemplate* NewDatasetTemplates(int count);
CDatasetPage* NewDatasetPages(int count);
// Grows the array to count + 100 entries, as the builders do, and returns the
// new entry (already counted). A null page gives null.
CDatasetLandmark* AppendDatasetLandmark(CDatasetPage* page);
CDatasetRegion* AppendDatasetRegion(CDatasetPage* page);
// Child records of one landmark, with their arrays sized for `count`.
CDatasetLines* NewDatasetLines(int count);
CDatasetRects* NewDatasetRects(int count);
CDatasetTexts* NewDatasetTexts(int count);
CDatasetStretch* NewDatasetStretch(int count);
// itemsCount arrays of rectsPerItem rectangles each.
CDatasetRect** NewItemRects(int itemsCount, int rectsPerItem);

// Frees what hangs on one page record (landmarks, regions) and empties it.
void ReleaseDatasetPageArrays(CDatasetPage* page);
