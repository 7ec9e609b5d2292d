// Synthetic answer sheets for tests and benchmarks: blank template pages with
// every anchor kind and the usual blocks, filled sheets with their ground
// truth, and the scan degradations (shift, rotation, scale, blur, noise,
// uneven light, light and erased marks, stray dots, JPEG and TIFF).
#pragma once

#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "logic/Dataset.h"

namespace sheetgen {

// Element kinds of the template editor that the generator draws.
enum BlockKind {
    kAB = 602,
    kQrCode = 603,
    kAdmission = 604,
    kBarcode = 605,
    kAbsent = 607,
    kViolation = 608,
    kSingle = 609,
    kMultiple = 610,
    kSubjective = 611,
    kFigureEight = 613
};

struct Block {
    BlockKind kind = kSingle;
    double x = 0, y = 0;  // top-left of the first bubble, mm
    int items = 1;
    int options = 1;
    int arrangement = 1;  // 1: an item's options run across; else down
    double bubbleW = 5.0, bubbleH = 3.0, pitchX = 7.0, pitchY = 5.0;  // mm
    double w = 0, h = 0;  // size of whole-region blocks (codes, subjective), mm
    std::string labels;   // one printed character per option
};

struct PageLayout {
    bool allAnchorKinds = true;  // corner squares only when false
    int variant = 0;             // changes the page's content, so pages differ
    std::vector<Block> blocks;
};

// One sheet layout: page 0 carries the tags and codes; later pages questions.
std::vector<PageLayout> StandardLayout(int pages, bool allAnchorKinds, int questionsPerPage = 60);

// What a filled bubble looks like.
enum MarkStyle { kMarkNone, kMarkFilled, kMarkLight, kMarkErased, kMarkDot };

struct Degradation {
    double shiftX = 0, shiftY = 0;  // mm
    double rotation = 0;            // degrees
    double scale = 1.0;
    double blur = 0;        // Gaussian sigma, pixels
    double noise = 0;       // grey levels
    double lighting = 0;    // 0..1 fall-off across the page
    double lightMarks = 0;  // share of marks drawn light
    double erasures = 0;    // share of blank bubbles with an erased mark
    double strayDots = 0;   // share of blank bubbles with a stray dot
    bool upsideDown = false;
    static Degradation Random(std::mt19937& rng, double strength);
};

struct ItemTruth {
    int regionKind = 0;             // dataset region kind
    std::vector<int> marked;        // per option (bubbles)
    std::vector<MarkStyle> styles;  // per option
    std::vector<int> digits;        // figure-8 items
};

struct PageTruth {
    std::vector<ItemTruth> items;  // in the library's item order for this page
};

struct SheetTruth {
    std::vector<PageTruth> pages;
    std::string admission;
    // All items in the library's numbering over the sheet.
    std::vector<ItemTruth> AllItems() const;
};

class Generator {
public:
    explicit Generator(int dpi) : m_dpi(dpi) {}
    int dpi() const { return m_dpi; }
    double px(double mm) const { return mm * m_dpi / 25.4; }
    cv::Size PageSize() const;

    cv::Mat RenderBlank(const PageLayout& layout) const;
    // Fills the page at random: each item gets marks (single choice: one,
    // multiple: one to three, some left blank); admission number drawn from
    // truth.admission when it is set.
    cv::Mat RenderFilled(const PageLayout& layout, std::mt19937& rng, const Degradation& d, PageTruth& truth,
                         const std::string& admission, double blankShare = 0.1) const;
    // Applies only the scan degradations (geometry, blur, light, noise).
    cv::Mat Degrade(const cv::Mat& page, std::mt19937& rng, const Degradation& d) const;

    // The recognition dataset of the layout, as the program's builder makes
    // it from the element tree (anchors expanded by 100 pixels).
    void BuildDataset(CTempletDataset* dataset, const std::vector<std::vector<PageLayout>>& templates,
                      const std::vector<std::vector<cv::Mat>>& blanks, bool binaryImages = false) const;

private:
    void DrawPrinted(cv::Mat& page, const PageLayout& layout, const std::string& codeText) const;
    int m_dpi;
};

// Writes as JPEG (quality) or TIFF by the extension; false on failure.
bool WriteImage(const std::string& path, const cv::Mat& image, int jpegQuality = 85);
// Renders a barcode ("code128") or a QR code ("qr") with zint; empty when
// zint is missing or fails.
cv::Mat RenderCode(const std::string& symbology, const std::string& text, int modulePixels);

}  // namespace sheetgen
