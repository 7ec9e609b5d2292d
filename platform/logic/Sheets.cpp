// Sheet loading and the reading of each page against its template
// (registration, the page checks, every block's bubbles), and the
// library's calls that run them.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "afx/codepage.h"
#include "logic/Bilevel.h"
#include "logic/BlockRules.h"
#include "logic/CellFill.h"
#include "logic/Engine.h"
#include "logic/ImageDecoding.h"
#include "logic/KarveloLogic.h"
#include "logic/PageCheck.h"
#include "logic/Register.h"

// A page's file as read: its bytes are not set before the read fills them
// (a vector's would be zeroed first, a megabyte a page for nothing).
struct FileBytes {
    std::unique_ptr<uchar[]> data;
    size_t size = 0;
};

struct CSheetScratch {
    FileBytes fileBytes;
    // Each page's whole-page counts, taken as it was decoded, and the pixels
    // they were taken of (null where they were not).
    std::vector<PageGreys> greys;
    std::vector<const uchar*> greysOf;
};

CLoadedSheets::CLoadedSheets() : scratch(std::make_unique<CSheetScratch>()) {}
CLoadedSheets::~CLoadedSheets() {
    delete sheetResult;
    delete[] pages;
}

using namespace sheetread;

namespace {

std::string WideToUtf8(const std::wstring& w) {
    std::string out;
    for (wchar_t wc : w) {
        auto c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool ReadFile(const std::string& path, FileBytes& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamsize size = in.tellg();
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxImageFileBytes)
        return false;
    bytes.data = std::make_unique_for_overwrite<uchar[]>(static_cast<size_t>(size));
    bytes.size = static_cast<size_t>(size);
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data.get()), size));
}
// Share of what reads darker round a bubble that lies on light print when
// only that print shows dark (see DarkOnLightPrint).
constexpr int kOnLightPrint = 80;
// A bubble with no clear paper inside is doubted when its fill comes to this
// much of a full mark more than the block's blank bubbles read.
constexpr float kFillOverBlank = 0.1f;
// A bold letter's small holes on a 1-bit scan: a bubble is doubted when a
// mark closes this share of them more than on the block's blank bubbles.
constexpr float kHolesOverBlank = 0.5f;
// A half fill or a tick's arm in a bubble that is mostly print inside a
// closed outline darkens the band just inside the outline on one side by
// this share of it more than on the opposite side, beyond what the same
// letter's blank bubbles show (see BandOneSide).
constexpr float kBandOverBlank = 0.5f;
// Where a 1-bit scan blackened a tint (see OverBlackenedTint), a mark that
// stands out from it darkens its bubble's clear paper at least this far,
// on average, from the tint as scanned to a full mark; a blank bubble
// shows the tint's own specks, a stroke or a dot leaves most of it so.
constexpr float kOverBlackenedTint = 0.5f;
// Where a 1-bit scan left a tint clear, gaps in a mark over it that a
// closing of this size (mm) fills, and the share of what it then covers that
// a mark reads black at least: a pen or pencil stroke or fill reads solid
// (nine tenths and more for a fill, three quarters for a stroke's edges and
// bends), rubbed-out pencil that the tint takes just past the threshold
// leaves clear specks all through it.
constexpr float kTraceGapMm = 0.25f;
constexpr float kMarkSolid = 0.7f;
// Share of the print a page must show, over the page and in its worst block.
constexpr float kMinPrintShown = 0.6f;
constexpr float kMinBlockPrintShown = 0.4f;
// On a grey scan a block that shows less than kMinPrintShown of its print
// (faint print, a soft scan) still shows this page when its print reads
// darker than its clear paper with at least this chance (see
// PrintReadsDarker): on another page it is about even.
constexpr float kMinPrintDarker = 0.8f;
constexpr float kBilevelPrintShown = 0.65f;
// Held to less print, a 1-bit page must also keep the template's clear
// paper clear (at most this share of it dark over the page), where another
// page's print and marks, or this page's moved ones, fall. A 1-bit scan set
// to keep only dark print can drop thin light print all but whole, on the
// right page too (its darkest bits and what marks cover are left): a page
// that shows at least this share of its print, many times what its clean
// paper shows, is still this page when no block shows more of its paper
// dark than this.
constexpr float kBilevelPaperMarked = 0.005f;
// The share of a 1-bit page's paper read as lone dark dots from which its
// paper is a grey the scan dithered.
constexpr float kDitheredPaperLone = 0.01f;
constexpr float kBilevelFaintShown = 0.1f;
constexpr float kBilevelBlockPaperMarked = 0.02f;
// On a 1-bit page that lost most of its print that share falls with the
// print shown, to this share of it at least: specks and stray marks, which
// such a scan keeps, stay.
constexpr float kLeastSurroundingsShare = 0.25f;
// The length of one stray stroke of the pen, in mm: a side too small for
// such a stroke of the widest pen, as scanned, to stay under that share
// (beside a block of a letter or two) is judged as if it held that much
// paper.
constexpr float kStrayStrokeMm = 3.0f;
// The share of a block's print a local shift may lose against no shift.
constexpr float kShiftPrintLoss = 0.05f;

// Warps the sheet around one region into the template's frame, with a margin
// of r pixels on each side.
cv::Mat WarpRegion(const cv::Mat& sheet, const cv::Matx23d& m, const cv::Rect& rect, int r,
                   WarpScratch& scratch) {
    const double ox = rect.x - r, oy = rect.y - r;
    cv::Matx23d a(m(0, 0), m(0, 1), m(0, 2) + m(0, 0) * ox + m(0, 1) * oy, m(1, 0), m(1, 1),
                  m(1, 2) + m(1, 0) * ox + m(1, 1) * oy);
    cv::Mat out;
    WarpAffineGrey(sheet, out, a, cv::Size(rect.width + 2 * r, rect.height + 2 * r), scratch);
    return out;
}

// The widest stroke of a pen a student writes with (a felt tip), and what
// the scan spreads its edges by, in the sheet's own pixels.
constexpr float kWidestPenMm = 0.7f;
constexpr float kScanSpreadPixels = 2.5f;
// What a scan shown sharp (see kSharpEdges) spreads a stroke's edges by:
// a pixel, as it steps across the print's edges within one.
constexpr float kSharpSpreadPixels = 1.0f;
// The narrowest stroke a student's pen or pencil leaves.
constexpr float kNarrowestPenMm = 0.3f;

// How far a 1-bit scan may leave print off its template place after the
// page's registration: paper stretched or cockled under the glass moves a
// small block by a few tenths of a millimetre.
constexpr float kPrintOffMm = 0.4f;

struct PageOutcome {
    int code = 0;
    float content = 1.0f;
};

}  // namespace

int dataset_loading_sheets(CTempletDataset* dataset, int count, const std::wstring* paths) {
    if (!dataset || !paths || count <= 0)
        return 1;
    if (dataset->templateCount > 0 && dataset->templates && dataset->templates[0].pageCount != count)
        return 2;
    dataset_releasing_sheets(dataset);
    auto* sheets = new CLoadedSheets;
    sheets->pageCount = count;
    sheets->pages = NewDatasetPages(count);
    CSheetScratch& scratch = *sheets->scratch;
    scratch.greys.assign(count, PageGreys());
    scratch.greysOf.assign(count, nullptr);
    // The whole-page counts are taken of each band while it is in cache.
    const DecodedRowsFn countRows = [](const cv::Mat& image, int from, int to, void* greys) {
        CountPageGreyRows(image, from, to, *static_cast<PageGreys*>(greys));
    };
    for (int i = 0; i < count; ++i) {
        CDatasetPage& page = sheets->pages[i];
        page.imagePath = paths[i];
        FileBytes& file = scratch.fileBytes;
        if (ReadFile(WideToUtf8(paths[i]), file) && EncodedImageComplete(file.data.get(), file.size)) {
            try {
                bool banded = false;
                page.image = DecodeImageWithinBounds(file.data.get(), file.size, cv::IMREAD_GRAYSCALE,
                                                     countRows, &scratch.greys[i], &banded, true);
                if (banded)
                    scratch.greysOf[i] = page.image.data;
            } catch (const cv::Exception&) {
                page.image.release();
            }
        }
    }
    dataset->loadedSheets = sheets;
    return 0;
}

// Whether a page that does not register was scanned too coarsely for its
// anchors to be found: it is coarser than its template, and the template's
// own page brought to its resolution does not register either. A clean
// page that does is another page, whatever its resolution.
static bool TooCoarseToRegister(const cv::Mat& sheet, const cv::Mat& templateImage, const PreparedPage& page,
                                const LogicParams& params) {
    const double size = SheetScale(sheet, page);
    if (size >= 0.97)
        return false;
    const cv::Mat grey = ToGrey(templateImage);
    if (grey.empty())
        return false;
    cv::Mat coarse;
    cv::resize(grey, coarse, cv::Size(cvRound(grey.cols * size), cvRound(grey.rows * size)), 0, 0,
               cv::INTER_AREA);
    return RegisterScaledPage(coarse, page, params).code != 0;
}

// Whether the page's bubbles come out under kMinBubblePixels across their
// narrow side on the sheet (their median, so that one odd block does not
// decide): there a fill, a tick and a dot are a few pixels apart whatever
// the page's size.
static bool BubblesTooSmall(const cv::Mat& sheet, const PreparedPage& page) {
    return page.bubbleSide >= 0 && page.bubbleSide * SheetScale(sheet, page) < kMinBubblePixels;
}

static int ProcessSheet(CTempletDataset* dataset, std::vector<LandmarkTip>* tips) {
    if (!dataset || !dataset->loadedSheets)
        return 1000;
    CLoadedSheets& sheets = *dataset->loadedSheets;
    const int n = sheets.pageCount;
    const int t = sheets.templateIndex;
    if (t < 0 || t >= dataset->templateCount || !dataset->templates)
        return n + 1000;
    const CDatasetTemplate& tmpl = dataset->templates[t];
    if (!tmpl.prepared)
        return n + 1000;
    const CPreparedTemplate& prep = *tmpl.prepared;
    if (static_cast<int>(prep.pages.size()) > n)
        return n + 1000;
    const LogicParams params = CurrentLogicParams();

    if (!sheets.sheetResult)
        sheets.sheetResult = new CSheetResult;
    CSheetResult& res = *sheets.sheetResult;
    releasing_result(&res);
    res.itemCount = prep.itemCount;
    res.itemUnread.assign(prep.itemCount, 1);
    res.optionCounts.assign(prep.itemCount, 0);
    res.itemImages.assign(prep.itemCount, cv::Mat());
    res.fillValues.assign(prep.itemCount, {});
    res.marks.assign(prep.itemCount, {});
    res.digitValues.assign(prep.itemCount, {});

    std::vector<float> blankFills;
    // How much darker than the template each bubble reads.
    struct Darkened {
        int item, option;
        float darkening, exact, printed, holes, band, paperMarks, marksSpan, letterBlack, letterAcross,
            besideLetter, besideSpans;
    };
    // The lower quartile of a measure over bubbles (or the share of them
    // given), of those that have it (-1 where not measured); -1 with fewer
    // than least.
    auto quartile = [levels = std::vector<float>()](const std::vector<Darkened>& cells,
                                                    float Darkened::*measure, size_t least = 4,
                                                    size_t parts = 4) mutable {
        levels.clear();
        for (const auto& c : cells)
            if (c.*measure > -1.0f)
                levels.push_back(c.*measure);
        const size_t q = levels.size() / parts;
        std::nth_element(levels.begin(), levels.begin() + q, levels.end());
        return levels.size() >= least ? levels[q] : -1.0f;
    };
    CString skew;
    int item = 0;
    int failure = 0;
    ShiftScratch shiftScratch;
    WarpScratch warpScratch;
    for (size_t p = 0; p < prep.pages.size(); ++p) {
        const PreparedPage& page = prep.pages[p];
        CDatasetPage& loaded = sheets.pages[p];
        const int pageNo = static_cast<int>(p) + 1;
        const cv::Mat& sheet = loaded.image;
        // Unreadable, or blank: nothing printed to read at all.
        if (sheet.empty() || sheet.type() != CV_8UC1) {
            failure = n + pageNo;
            break;
        }
        // Blank paper, however sparse the template's own print: the darkest
        // twentieth of a percent is print on any answer sheet.
        PageGreys greys;
        const CSheetScratch& scratch = *sheets.scratch;
        if (p < scratch.greysOf.size() && scratch.greysOf[p] == sheet.data &&
            scratch.greys[p].rows == sheet.rows && scratch.greys[p].cols == sheet.cols)
            greys = scratch.greys[p];
        else
            CountPageGreys(sheet, greys);
        int every4[256];
        for (int v = 0; v < 256; ++v)
            every4[v] = greys.every4[v] + greys.every8[v];
        const int paper = HistogramPercentile(greys.every8, greys.total8, 0.90);
        const int dark = HistogramPercentile(every4, greys.total4, 0.0005);
        if (paper - dark < 40 || LooksLikeNoise(greys, paper, dark)) {
            failure = n + pageNo;
            break;
        }
        if (BubblesTooSmall(sheet, page)) {
            failure = kSheetTooCoarse + pageNo;
            break;
        }
        const bool bilevel = IsBilevel(greys);
        PageFit fit = RegisterScaledPage(sheet, page, params);
        ReleaseDatasetPageArrays(&loaded);
        // One record per anchor patch of the template page, in patch order:
        // where it was found, else where the fit (or, without one, the
        // template) puts it. A tip's landmark index points into this array,
        // so the review can draw the place of a missing anchor.
        const int patches = static_cast<int>(fit.matches.size());
        if (patches > 0) {
            loaded.landmarks = new CDatasetLandmark[patches + 100]();
            loaded.landmarkCount = patches;
        }
        int found = 0;
        for (int i = 0; i < patches; ++i) {
            const Match& mt = fit.matches[i];
            const AnchorFeature& f = page.features[mt.feature];
            const cv::Point2f at = mt.used ? mt.at : (fit.code == 0 ? Apply(fit.m, f.centre) : f.centre);
            CDatasetLandmark& l = loaded.landmarks[i];
            l.kind = -1;
            l.x = cvRound(at.x - f.rect.width / 2.0f);
            l.y = cvRound(at.y - f.rect.height / 2.0f);
            l.width = f.rect.width;
            l.height = f.rect.height;
            if (mt.used)
                ++found;
            else if (tips)
                tips->push_back({1, cvRound(std::max(mt.score, 0.0f) * 100), static_cast<int>(p), i});
        }
        loaded.foundLandmarks = found;
        if (fit.code != 0) {
            // A page its anchors cannot be found on for its resolution is
            // said to be too coarse rather than another template's page. A
            // page that registers is read at any scale.
            failure = TooCoarseToRegister(sheet, tmpl.pages[p].image, page, params) ? kSheetTooCoarse + pageNo
                                                                                    : pageNo;
            break;
        }
        const double angle = std::atan2(fit.m(1, 0), fit.m(0, 0)) * 180.0 / CV_PI;
        loaded.offsetX = cvRound(fit.m(0, 2));
        loaded.offsetY = cvRound(fit.m(1, 2));
        loaded.scaleX = static_cast<float>(std::sqrt(fit.m(0, 0) * fit.m(0, 0) + fit.m(1, 0) * fit.m(1, 0)));
        loaded.scaleY = static_cast<float>(std::sqrt(fit.m(0, 1) * fit.m(0, 1) + fit.m(1, 1) * fit.m(1, 1)));
        loaded.rotationCentiDegrees = static_cast<int>(std::lround(angle * 100));
        if (!skew.IsEmpty())
            skew += "|";
        skew.AppendFormat("%d:%d:%d", loaded.rotationCentiDegrees, loaded.offsetX, loaded.offsetY);
        if (tips)
            continue;  // the landmark test reads no regions

        const float ink = fit.inkLevel >= 0 ? fit.inkLevel : static_cast<float>(dark);
        const int radius = LocalSearchRadius(page);
        double contentSum = 0, contentWeight = 0;
        float worstBlock = 1.0f, dirtiest = 0.0f;
        float worstSurroundings = 0.0f, worstPitchOff = 1.0f;
        float leastDarker = 1.0f;
        double dirtSum = 0, dirtWeight = 0, loneSum = 0;
        // Every bubble of the page compared with the template, and the
        // blocks of fewer than four, which are compared with the page's.
        std::vector<Darkened> pageDarkened, fewDarkened;
        std::vector<std::pair<int, int>> fewItems;
        // Raises to doubtful each bubble clearly darker than the blank ones of
        // blanks (its block's, else its page's), then marks what reads marked.
        auto doubtDarkened = [&](const std::vector<Darkened>& cells, const std::vector<Darkened>& blanks,
                                 const std::vector<std::pair<int, int>>& items) {
            if (!cells.empty()) {
                const float blank = std::max(quartile(blanks, &Darkened::darkening), 0.0f);
                const float blankExact = std::max(quartile(blanks, &Darkened::exact), 0.0f);
                // The fill over print is measured below blank as well (see
                // CellFill), where blank bubbles spread both ways round
                // their level (each with its own label, which the scan
                // lightens in proportion): held to their median, or to
                // blank itself where too few.
                const float printedQuartile = quartile(blanks, &Darkened::printed, 4, 2);
                const float blankPrinted = printedQuartile > -1.0f ? printedQuartile : 0.0f;
                // Only against blanks enough to tell: a scan may close every
                // hole. Two do: the same scan leaving one's holes open shows
                // it does not close them (few letters have such holes).
                const float blankHoles = quartile(blanks, &Darkened::holes, 2);
                // A little fill over print alone cannot tell a mark from an
                // erasure, which greys the paper left round the print
                // evenly and faintly, under a quarter of a full mark: a
                // mark that light reads clearly darker than the template
                // somewhere round the bubble (past the print's edge, in its
                // gaps), more than blank ones do.
                auto darkerSomewhere = [&](const Darkened& c) {
                    return c.printed - blankPrinted >= kErasureLess || c.darkening > blank ||
                           c.exact > blankExact;
                };
                for (const auto& c : cells)
                    if (c.darkening - blank >= kDarkerThanBlank || c.exact - blankExact >= kDarkerThanBlank ||
                        (c.printed > -1.0f && c.printed - blankPrinted >= kFillOverBlank &&
                         darkerSomewhere(c)) ||
                        (blankHoles >= 0 && c.holes >= 0 && c.holes - blankHoles >= kHolesOverBlank))
                        res.fillValues[c.item][c.option] = std::max(res.fillValues[c.item][c.option], 0.45f);
            }
            for (const auto& [from, to] : items)
                for (int idx = from; idx < to; ++idx)
                    for (size_t o = 0; o < res.fillValues[idx].size(); ++o) {
                        const float fill = res.fillValues[idx][o];
                        res.marks[idx][o] = fill >= params.objective_threshold ? 1 : 0;
                        if (fill < params.objective_min_threshold)
                            blankFills.push_back(fill);
                    }
        };
        auto widestStroke = [&](float spreadPixels) {
            return kWidestPenMm * 200.0f / 25.4f * page.pixelScale +
                   spreadPixels / static_cast<float>(SheetScale(sheet, page));
        };
        const float penPixels = widestStroke(kScanSpreadPixels);
        // The widest one straight stroke reads as where the scan shows
        // sharp (see LiftEvenFillsWhereSharp).
        const float sharpPenPixels = widestStroke(kSharpSpreadPixels);
        // The narrowest pen stroke, in template pixels: its own width, and
        // as a scan shows it, never under two, the least a scan shows a
        // stroke by.
        const float narrowestPen = kNarrowestPenMm * 200.0f / 25.4f * page.pixelScale;
        const float stubPixels = std::max(2.0f, narrowestPen);
        // The gaps a trace's grain leaves, in the sheet's pixels.
        const int gapPixels =
            std::max(1, cvRound(kTraceGapMm * 200.0f / 25.4f * page.pixelScale * SheetScale(sheet, page)));
        const float strayPixels = kStrayStrokeMm * 200.0f / 25.4f * page.pixelScale * penPixels;
        const int printOffReach = static_cast<int>(std::ceil(kPrintOffMm * 200.0f / 25.4f * page.pixelScale));
        // How far the scan spreads a mark's edge over the paper, in the template's pixels.
        const int halo = std::max(1, cvCeil(kScanSpreadPixels / SheetScale(sheet, page)));
        for (const PreparedRegion& region : page.regions) {
            const int first = item;
            item += region.itemsCount;
            if (region.rect.empty())
                continue;
            const bool measured = region.kind == kRegionBubbles || region.kind == kRegionDigits;
            const int r = measured ? radius : 0;
            cv::Mat warped = WarpRegion(sheet, fit.m, region.rect, r, warpScratch);
            const bool light = bilevel && !region.lightAsPrint.empty();
            cv::Mat scanned;  // before descreening: the light print and the print's growth are told from it
            if (bilevel && region.tinted) {
                scanned = warped.clone();
                Descreen(warped, page.pixelScale);
            }
            cv::Point shift(0, 0);
            if (measured && !region.colProfile.empty())
                shift = LocalShift(region, warped, r, shiftScratch);
            if (!measured) {
                for (int k = 0; k < region.itemsCount; ++k) {
                    res.itemImages[first + k] = warped;
                    res.itemUnread[first + k] = 0;
                }
                continue;
            }
            const cv::Rect unshifted(cv::Point(r, r), region.rect.size());
            float lut[256];
            auto paperOf = [&](const cv::Mat& patch) {
                const auto paperLevel = static_cast<float>(GreyPercentile(patch, 0.90, 3));
                for (int v = 0; v < 256; ++v)
                    lut[v] = Darkness(static_cast<float>(v), paperLevel, ink);
            };
            paperOf(warped(unshifted + shift));
            std::vector<float> aroundPaper;
            worstSurroundings = std::max(
                worstSurroundings, SurroundingsMarked(region, sheet, fit.m, lut, strayPixels,
                                                      region.paperAt.size() < 20 ? &aroundPaper : nullptr));
            const int reach = bilevel ? 1 : 0;
            float dirty = 0, printLevel = 0.1f;
            float printScore = PrintScore(region, warped(unshifted + shift), lut, reach, halo, aroundPaper,
                                          &dirty, &printLevel);
            // A mark spilling past its bubble pulls the profiles of a block
            // with little print outside its bubbles (a letter or two
            // printed alone): a shift stands only where it shows the
            // block's print about as well as none does.
            if (shift != cv::Point(0, 0) && printScore >= 0) {
                float dirtyThere = 0, levelThere = 0.1f;
                const float none = PrintScore(region, warped(unshifted), lut, reach, halo, aroundPaper,
                                              &dirtyThere, &levelThere);
                if (none > printScore + kShiftPrintLoss) {
                    shift = cv::Point(0, 0);
                    paperOf(warped(unshifted));
                    printScore = PrintScore(region, warped(unshifted), lut, reach, halo, aroundPaper, &dirty,
                                            &printLevel);
                }
            }
            // The profiles leave the bubbles out, and with them most of the
            // print of a block of a lone box or of letters printed alone: a
            // stray stroke across such a block weighs as much as what print
            // is left. The shift is held to all the block's print as well,
            // its bubbles' own included, which a stroke over them leaves
            // shown.
            if (shift != cv::Point(0, 0)) {
                const float there =
                    BlockPrintShown(region, warped(unshifted + shift), lut, page.paperLevel, page.inkLevel);
                const float none =
                    BlockPrintShown(region, warped(unshifted), lut, page.paperLevel, page.inkLevel);
                if (none > there + kShiftPrintLoss) {
                    shift = cv::Point(0, 0);
                    paperOf(warped(unshifted));
                    if (printScore >= 0)
                        printScore = PrintScore(region, warped(unshifted), lut, reach, halo, aroundPaper,
                                                &dirty, &printLevel);
                }
            }
            const cv::Point at(r + shift.x, r + shift.y);
            const cv::Mat aligned = warped(cv::Rect(at, region.rect.size()));
            // A page showing the light print black, all or in part, is read
            // against the block with that print black, painted black over
            // the page where the scan left some of it white.
            bool painted = false;
            cv::Mat readFrom = warped;
            std::vector<char>
                paintedBubbles;  // by bubble, where the block as a whole is not painted (see below)
            cv::Mat paintedPage;
            size_t bubbleNo = 0;
            if (light && !region.lightPrintMask.empty()) {
                const cv::Mat& bilevelPage = scanned.empty() ? warped : scanned;
                painted = LightPrintBlack(region, bilevelPage, at) ||
                          LightPrintPartly(LightPrintOnPage(region, bilevelPage, at));
                if (painted) {
                    readFrom = PaintLightPrint(region, bilevelPage, at, !scanned.empty(), page.pixelScale);
                } else if (region.kind == kRegionBubbles) {
                    // Shown black on part of the block only: an item most
                    // of whose bubbles show it so is read as on such a page
                    // (a mark blackens its own bubble's light print, the
                    // page an item's bubbles alike, side by side).
                    paintedBubbles = LightPrintBlackByBubble(region, bilevelPage, at);
                    size_t lo = 0;
                    for (const PreparedItem& it : region.items) {
                        const size_t hi = std::min(lo + it.cells.size(), paintedBubbles.size());
                        if (lo >= hi)
                            break;
                        const auto black =
                            std::count(paintedBubbles.begin() + lo, paintedBubbles.begin() + hi, 1);
                        std::fill(paintedBubbles.begin() + lo, paintedBubbles.begin() + hi,
                                  static_cast<char>(black * 2 > static_cast<long>(hi - lo)));
                        lo = hi;
                    }
                    if (std::find(paintedBubbles.begin(), paintedBubbles.end(), 1) != paintedBubbles.end())
                        paintedPage =
                            PaintLightPrint(region, bilevelPage, at, !scanned.empty(), page.pixelScale);
                    else
                        paintedBubbles.clear();
                }
            }
            const std::vector<PreparedItem>& items = painted ? region.lightAsPrint : region.items;
            for (int k = 0; k < region.itemsCount; ++k)
                res.itemImages[first + k] = aligned;
            // Where a grey scan shows too little of the block's print, the
            // print must read surely darker than the paper.
            if (!bilevel && printScore >= 0 && printScore < kMinPrintShown)
                leastDarker = std::min(leastDarker, PrintReadsDarker(region, aligned));
            // Held against the share of all the block's print shown, as a
            // 1-bit scan can lose thin print everywhere.
            if (printScore >= kMinPrintToCompare)
                worstPitchOff =
                    std::min(worstPitchOff, PitchOffPrintShown(region, sheet, fit.m, shift, lut, printLevel,
                                                               PitchOffEnough(printScore)) /
                                                printScore);
            if (printScore >= 0) {
                dirtiest = std::max(dirtiest, dirty);
                dirtSum += dirty * region.paperAt.size();
                if (bilevel && dirty > 0)
                    loneSum += LoneDark(region.paperAt, aligned, lut) * region.paperAt.size();
                dirtWeight += region.paperAt.size();
                const double weight = static_cast<double>(region.printAt.size());
                contentSum += printScore * weight;
                contentWeight += weight;
                worstBlock = std::min(worstBlock, printScore);
            }
            std::vector<Darkened> darkened;
            std::vector<std::vector<float>> sharpFills(
                region.kind == kRegionBubbles && !bilevel ? items.size() : 0);
            // Per bubble, the share of it that CellFill read clearly darker
            // than the template round it on readFrom; -1 where not read so.
            std::vector<std::vector<float>> overAround(sharpFills.size());
            // An item's bubbles as below, their buffers kept from one item to the next.
            std::vector<std::pair<const PreparedCell*, cv::Point>> grownAt;
            std::vector<char> marksBeyond;
            for (int k = 0; k < region.itemsCount && k < static_cast<int>(items.size()); ++k) {
                const PreparedItem& it = items[k];
                const int idx = first + k;
                res.itemUnread[idx] = 0;
                res.optionCounts[idx] = it.options;
                res.fillValues[idx].assign(it.options, 0.0f);
                res.marks[idx].assign(it.options, 0);
                if (k < static_cast<int>(overAround.size()))
                    overAround[k].assign(it.options, -1.0f);
                if (region.kind == kRegionBubbles) {
                    grownAt.assign(std::min<size_t>(it.options, it.cells.size()), {nullptr, cv::Point()});
                    marksBeyond.assign(grownAt.size(), 0);
                    for (int o = 0; o < it.options && o < static_cast<int>(it.cells.size()); ++o) {
                        if (o + 1 < static_cast<int>(it.cells.size()))
                            PrefetchCell(it.cells[o + 1]);
                        else if (k + 1 < static_cast<int>(items.size()) && !items[k + 1].cells.empty())
                            PrefetchCell(items[k + 1].cells[0]);
                        // Read against the block with its light print black
                        // where the page shows this bubble's item so.
                        const size_t bubble = bubbleNo + o;
                        const bool paintedHere =
                            painted || (bubble < paintedBubbles.size() && paintedBubbles[bubble] &&
                                        k < static_cast<int>(region.lightAsPrint.size()) &&
                                        o < static_cast<int>(region.lightAsPrint[k].cells.size()));
                        const PreparedCell& cell =
                            paintedHere && !painted ? region.lightAsPrint[k].cells[o] : it.cells[o];
                        const cv::Mat& from = paintedHere && !painted ? paintedPage : readFrom;
                        float darkening[kDarkeningMeasures];
                        bool dotOnly = false;
                        float sharpFill = 0.0f;
                        float& fill = res.fillValues[idx][o];
                        // On a 1-bit scan a letter alone (or brackets) is read
                        // where the scan shows its print (see PrintOffOnScan);
                        // not in a descreened block, whose print the blur
                        // spreads into the tint's dots with no edge to go by.
                        const cv::Point cellAt = bilevel && !region.tinted && cell.ringCount == 0
                                                     ? at + PrintOffOnScan(cell, from, at, lut, printOffReach)
                                                     : at;
                        fill = CellFill(cell, from, cellAt, lut, bilevel, true, penPixels, stubPixels,
                                        static_cast<float>(halo), darkening,
                                        static_cast<float>(DescreenSigma(page.pixelScale)), &dotOnly,
                                        sharpFills.empty() ? nullptr : &sharpFill, 0, narrowestPen);
                        // Held in doubt, read again with one straight stroke
                        // as wide as a sharp scan shows it, where the print's
                        // edges round the bubble (those no mark covers) show
                        // it sharp: the mark there is scanned as they are.
                        // Kept should the block prove sharp too.
                        if (!sharpFills.empty() && fill >= params.objective_min_threshold &&
                            fill < params.objective_max_threshold &&
                            EdgeSteepness(cell, from, cellAt, lut, true) >= kSharpEdges)
                            sharpFill = std::max(
                                sharpFill, CellFill(cell, from, cellAt, lut, bilevel, true, penPixels,
                                                    stubPixels, static_cast<float>(halo), nullptr, 0, nullptr,
                                                    nullptr, sharpPenPixels, narrowestPen));
                        if (sharpFill > fill) {
                            sharpFills[k].resize(it.options, 0.0f);
                            sharpFills[k][o] = sharpFill;
                        }
                        // A ring round the bubble past the margin CellFill
                        // looks at, or a big tick through it (see RingBeyond,
                        // BentStrokeThrough): held in doubt below. A 1-bit
                        // scan (dithered by error diffusion, or thresholded
                        // high enough to take light print) scatters black
                        // dots over the paper round the print of every
                        // bubble: there only a ring is looked for, one that
                        // leaves the outline's inside clear.
                        if (fill < params.objective_min_threshold && !bilevel) {
                            const float ringLeast = kLoopPlaces * kRingShown,
                                        bentLeast = 4 * stubPixels * stubPixels;
                            const int darker =
                                DarkerBeyond(cell, from, cellAt, lut, std::min(ringLeast, bentLeast));
                            std::vector<const PreparedCell*> alike;
                            if (darker >= ringLeast) {
                                alike.reserve(it.cells.size() + 2);
                                for (const PreparedCell& c : it.cells)
                                    alike.push_back(&c);
                                for (const int n : {k - 1, k + 1})
                                    if (n >= 0 && n < static_cast<int>(items.size()) &&
                                        o < static_cast<int>(items[n].cells.size()))
                                        alike.push_back(&items[n].cells[o]);
                            }
                            marksBeyond[o] =
                                (darker >= ringLeast && RingBeyond(cell, from, cellAt, lut, false, alike)) ||
                                (darker >= bentLeast &&
                                 BentStrokeThrough(cell, from, cellAt, lut, penPixels, stubPixels));
                        } else if (fill < params.objective_min_threshold) {
                            const float ringLeast = kLoopPlaces * kRingShown;
                            marksBeyond[o] = DarkerBeyond(cell, from, cellAt, lut, ringLeast) >= ringLeast &&
                                             RingBeyond(cell, from, cellAt, lut, true);
                        }
                        // Painting the light print black may hide a light
                        // mark's dots next to it: black left on the paper
                        // clear of the print is never read blank for sure,
                        // but for one solid dot.
                        if (paintedHere && fill < params.objective_min_threshold && !dotOnly &&
                            ClearPartBlack(cell, from, cellAt))
                            fill = 0.45f;
                        if (bilevel)
                            grownAt[o] = {&cell, cellAt};
                        // A tint the 1-bit scan blackened reads as a mark over
                        // the template's tint in every bubble on it: only a
                        // bubble clearly darker than the tint as scanned is
                        // marked for sure. (Measured on 1-bit scans whose
                        // threshold lies near a light tint's grey.)
                        if (bilevel && region.tinted && fill > params.objective_max_threshold) {
                            const float over = OverBlackenedTint(cell, from, cellAt, lut);
                            if (over >= 0 && over < kOverBlackenedTint)
                                fill = 0.45f;
                        }
                        // A tint the 1-bit scan left clear reads black only
                        // under something; rubbed-out pencil it takes just past
                        // the threshold is shot through with clear specks
                        // (see BlackOverClearTint), a pen or pencil mark is
                        // solid: held in doubt.
                        if (bilevel && region.tinted && fill > params.objective_max_threshold) {
                            // The block's places, as cellAt puts them on the
                            // warped patch, to the sheet's (see WarpRegion).
                            const cv::Point origin = region.rect.tl() - cv::Point(r, r) + cellAt;
                            const cv::Matx23d& m = fit.m;
                            const cv::Matx23d toSheet(
                                m(0, 0), m(0, 1), m(0, 2) + m(0, 0) * origin.x + m(0, 1) * origin.y, m(1, 0),
                                m(1, 1), m(1, 2) + m(1, 0) * origin.x + m(1, 1) * origin.y);
                            const float solid = BlackOverClearTint(cell, sheet, toSheet, gapPixels);
                            if (solid >= 0 && solid < kMarkSolid)
                                fill = 0.45f;
                        }
                        // A 1-bit scan whose threshold lies just under the
                        // grey of light print (an outline lighter than print)
                        // leaves that print white, but black where something
                        // faint lies over it: rubbed-out pencil, a light
                        // smudge. What reads dark round the bubble on that
                        // print and beyond the outline nearly all on the print
                        // (kOnLightPrint percent), and too little inside for a
                        // mark with the light print read as print, is that
                        // print and no mark for sure: held in doubt. A ring
                        // drawn round the bubble lies on the paper beyond it.
                        // (Not where the item was read with its light print
                        // as print already.)
                        if (bilevel && !paintedHere && fill > params.objective_max_threshold &&
                            k < static_cast<int>(region.lightAsPrint.size()) &&
                            o < static_cast<int>(region.lightAsPrint[k].cells.size()) &&
                            DarkOnLightPrint(cell, from, cellAt, lut, region.lightPrintMask) * 100 >=
                                kOnLightPrint &&
                            CellFill(region.lightAsPrint[k].cells[o], from, cellAt, lut, bilevel, true,
                                     penPixels, stubPixels, static_cast<float>(halo), nullptr,
                                     static_cast<float>(DescreenSigma(page.pixelScale))) <
                                params.objective_min_threshold)
                            fill = 0.45f;
                        if (darkening[0] >= 0 && !(paintedHere && !painted) &&
                            k < static_cast<int>(overAround.size()))
                            overAround[k][o] = darkening[0];
                        if (darkening[0] >= 0)
                            darkened.push_back({idx, o, darkening[0], darkening[1], darkening[2],
                                                darkening[3], darkening[4], darkening[5], darkening[6],
                                                darkening[7], darkening[8], darkening[9], darkening[10]});
                    }
                    bubbleNo += it.cells.size();
                    // A student rings or ticks one option of an item; what
                    // shows so round most of them is the scan's (print a
                    // 1-bit threshold or a descreening blur spread round
                    // every outline alike).
                    const auto beyond = std::count(marksBeyond.begin(), marksBeyond.end(), 1);
                    if (beyond > 0 && beyond * 2 <= static_cast<long>(marksBeyond.size()))
                        for (size_t o = 0; o < marksBeyond.size(); ++o)
                            if (marksBeyond[o])
                                res.fillValues[idx][o] = std::max(res.fillValues[idx][o], 0.45f);
                    // Read marked for sure on a 1-bit page: see
                    // HoldGrownPrintToDoubt.
                    const auto markedForSure = [&](float f) { return f >= params.objective_max_threshold; };
                    if (bilevel &&
                        std::any_of(res.fillValues[idx].begin(), res.fillValues[idx].end(), markedForSure))
                        HoldGrownPrintToDoubt(grownAt, scanned.empty() ? warped : scanned, region.grownShade,
                                              stubPixels, params.objective_max_threshold,
                                              res.fillValues[idx].data());
                } else {
                    res.digitValues[idx].assign(it.options, -1);
                    for (int c = 0; c < it.options && (c + 1) * 7 <= static_cast<int>(it.cells.size()); ++c) {
                        std::array<bool, 7> on{};
                        bool doubtful = false, any = false;
                        float strongest = 0;
                        for (int s = 0; s < 7; ++s) {
                            const float fill =
                                CellFill(it.cells[c * 7 + s], readFrom, at, lut, bilevel, false, penPixels);
                            strongest = std::max(strongest, fill);
                            on[s] = fill >= params.objective_threshold;
                            any = any || on[s];
                            if (fill >= params.objective_min_threshold &&
                                fill < params.objective_max_threshold)
                                doubtful = true;
                        }
                        res.fillValues[idx][c] = strongest;
                        res.marks[idx][c] = any ? 1 : 0;
                        res.digitValues[idx][c] = (any && !doubtful) ? DigitOfSegments(on) : -1;
                    }
                }
            }
            if (region.kind == kRegionBubbles && !bilevel) {
                HoldDotsToDoubt(items, region.itemsCount, &res.fillValues[first], readFrom, at, lut,
                                penPixels);
                HoldDarkerThanAlikeToDoubt(items, region.itemsCount, &res.fillValues[first],
                                           overAround.data(), readFrom, at, lut, penPixels,
                                           params.objective_min_threshold);
                LiftEvenFillsWhereSharp(items, region.itemsCount, &res.fillValues[first], sharpFills,
                                        readFrom, at, lut);
            }
            if (region.kind == kRegionBubbles) {
                // A mark can lie mostly outside a bubble's measured inside
                // (over a letter printed alone, it shows beside the letter
                // and in its gaps): its fill alone may read blank. Compared
                // with the template, a blank bubble reads next to nothing
                // darker; against the block's other bubbles that read less
                // than doubtful (most of them blank) a clearly darker one is
                // at least doubtful. The lower quartile stands for blank, so
                // that print heavier than the template's raises it for all.
                // A bubble that is print all over shows a mark only as a
                // fill a little over its blank's: a tenth of a full mark
                // over the block's blank ones is not for sure blank. A block
                // of fewer than four bubbles (a lone box) has no blank level
                // of its own: it takes its page's, printed alike.
                pageDarkened.insert(pageDarkened.end(), darkened.begin(), darkened.end());
                if (darkened.size() >= 4) {
                    // Each of the holds below takes the lower half of a
                    // measure over the same option's other bubbles of the
                    // block as blank, and holds a bubble (of those it
                    // applies to) at doubt whose measure exceeds that by
                    // over at least; a blank level of blankUnder or more
                    // tells nothing.
                    std::vector<Darkened> same;
                    const auto holdOverSameOption = [&](float Darkened::*measure, float over, auto applies,
                                                        float blankUnder =
                                                            std::numeric_limits<float>::max()) {
                        for (const Darkened& c : darkened) {
                            if (c.*measure <= -1.0f || !applies(c))
                                continue;
                            same.clear();
                            for (const Darkened& o : darkened)
                                if (o.option == c.option && o.item != c.item)
                                    same.push_back(o);
                            const float blank = quartile(same, measure, 1, 2);
                            float& fill = res.fillValues[c.item][c.option];
                            if (blank > -1.0f && blank < blankUnder && c.*measure - blank >= over)
                                fill = std::max(fill, 0.45f);
                        }
                    };
                    // The band just inside a closed outline darkened on one
                    // side (see BandOneSide) is held against the same
                    // option's other bubbles of the block, which print the
                    // same letter and are scanned alike: on a 1-bit page that
                    // takes the gap between letter and outline as black,
                    // those show it as well. The gap closed is print
                    // thickened, which the template taken at its darkest
                    // within reach explains; a mark reads darker than that
                    // somewhere round the bubble, more than the block's
                    // blank bubbles do.
                    const float blankAround = std::max(quartile(darkened, &Darkened::darkening), 0.0f);
                    holdOverSameOption(&Darkened::band, kBandOverBlank,
                                       [&](const Darkened& c) { return c.darkening > blankAround; });
                    // A letter printed alone, bold at a coarse resolution,
                    // leaves the paper round it and its holes as all that a
                    // half fill over it can darken: a few places along one
                    // side, as dark as the mark (see PaperMarked). A stray
                    // dot darkens no more than its own footprint, under a
                    // pen's width across; erasure and the scan's noise do not
                    // read that dark. Places so marked farther apart than the
                    // widest pen's stroke, more of them than the same
                    // option's other bubbles of the block show (the same
                    // letter, printed and scanned alike, a block shifted a
                    // pixel too) by the narrowest stroke's width squared:
                    // never blank for sure. (Measured on grey scans at 100
                    // dpi, where such a fill read blank.)
                    holdOverSameOption(&Darkened::paperMarks, stubPixels * stubPixels,
                                       [&](const Darkened& c) { return c.marksSpan >= penPixels; });
                    // A letter inside a closed outline that a 1-bit
                    // threshold dropped whole from most of the same
                    // option's other bubbles of the block (the same letter,
                    // printed and scanned alike) shows a light stroke
                    // across it where nothing else does: black over it by
                    // the narrowest stroke's width squared, in a stroke's
                    // shape (see LetterBlack), is never blank for sure.
                    // (Measured on 1-bit scans at 100 dpi, where a pencil
                    // dash over such a letter read blank.)
                    holdOverSameOption(
                        &Darkened::letterBlack, stubPixels * stubPixels,
                        [](const Darkened& c) { return c.letterAcross > 0.0f; }, 1.0f);
                    // A cross within the box of a thin letter printed alone
                    // at a coarse resolution: nearly all the paper there
                    // lies within a pixel of the print, where GlyphBoxMarked
                    // holds the template at its darkest within reach and
                    // sees the strokes darken almost none of it. Beside the
                    // print, each place held to its own level, the strokes
                    // darken a band along the letter's box; the same
                    // option's other bubbles (the same letter, printed and
                    // scanned alike) show how far the scan's blur spreads
                    // the print there. More of it than theirs by the
                    // narrowest stroke's width along the letter's diagonal
                    // is never blank for sure, where those places span most
                    // of the letter's box: on a fine scan a stray dot over
                    // the letter darkens as many, but round and inside it.
                    // Erasure greys the paper all round, which GlyphBoxMarks
                    // takes out.
                    holdOverSameOption(&Darkened::besideLetter, stubPixels,
                                       [](const Darkened& c) { return c.besideSpans > 0.0f; });
                    doubtDarkened(darkened, darkened, {{first, first + region.itemsCount}});
                } else {
                    fewDarkened.insert(fewDarkened.end(), darkened.begin(), darkened.end());
                    fewItems.push_back({first, first + region.itemsCount});
                }
            }
        }
        doubtDarkened(fewDarkened, pageDarkened, fewItems);
        // Another page, or this page upside down, does not show the
        // template's print where the registration puts it; a page registered
        // wrongly, even on one side only, fails here too rather than being read.
        // A 1-bit scan loses thin print that falls between its pixels, on
        // the right page as well: it is held to less. On a grey scan, faint
        // print that shows too little passes where it reads surely darker
        // than its paper, block by block.
        const float shownFactor = bilevel ? kBilevelPrintShown : 1.0f;
        const double shown = contentWeight > 0 ? contentSum / contentWeight : 1.0;
        const double dirt = dirtWeight > 0 ? dirtSum / dirtWeight : 0.0;
        const bool shareShown =
            shown >= kMinPrintShown * shownFactor && worstBlock >= kMinBlockPrintShown * shownFactor;
        const bool printShown =
            shareShown || (!bilevel && contentWeight > 0 && leastDarker >= kMinPrintDarker);
        bool fits = printShown;
        if (bilevel)
            fits = dirt <= kBilevelPaperMarked &&
                   (fits || (shown >= kBilevelFaintShown && dirtiest <= kBilevelBlockPaperMarked));
        // The print of a form whose blocks sit a pitch off (its next row, its
        // item numbers) falls on the paper around the template's blocks, and
        // the print around its bubbles is missing where the template has it.
        // A 1-bit scan that lost most of the print loses the lightest (item
        // numbers, letters) first: there the paper alone tells. One that
        // kept barely enough loses that print more than the rest, on the
        // right page too: the share asked falls in proportion to the print
        // shown, where a form a pitch off shows next to none of it.
        const float pitchOffLimit =
            bilevel ? kMinPitchOffShown * std::min(static_cast<float>(shown), 1.0f) : kMinPitchOffShown;
        const bool pitchOff = printShown && worstPitchOff < pitchOffLimit;
        // The paper around the blocks takes the print of a form a pitch off
        // (its outer rows), of which such a scan keeps no more than of the
        // rest of the print: there less of that paper may read dark, in
        // proportion to the print shown, but for what specks and stray
        // marks darken on any page.
        const float surroundingsLimit =
            bilevel && !printShown
                ? kMaxSurroundingsMarked * std::max(static_cast<float>(shown), kLeastSurroundingsShare)
                : kMaxSurroundingsMarked;
        if ((contentWeight > 0 && !fits) || worstSurroundings > surroundingsLimit || pitchOff) {
            // A 1-bit scan whose paper dithered to lone dots all over cannot
            // be read, whatever page it is: unreadable, not another page.
            const double lone = dirtWeight > 0 ? loneSum / dirtWeight : 0.0;
            failure = bilevel && lone >= kDitheredPaperLone ? n + pageNo : pageNo;
            break;
        }
    }
    if (failure != 0)
        return failure;
    if (!tips) {
        if (!blankFills.empty()) {
            std::nth_element(blankFills.begin(), blankFills.begin() + blankFills.size() / 2,
                             blankFills.end());
            res.baseLevel = blankFills[blankFills.size() / 2];
        }
        res.skewText = skew.IsEmpty() ? CString("0:0:0") : skew;
    }
    return 0;
}

int sheet_processing(CTempletDataset* dataset, int /*flags*/, std::wstring /*options*/) {
    try {
        return ProcessSheet(dataset, nullptr);
    } catch (const cv::Exception&) {
        return dataset && dataset->loadedSheets ? dataset->loadedSheets->pageCount + 1000 : 1000;
    } catch (const std::bad_alloc&) {
        return dataset && dataset->loadedSheets ? dataset->loadedSheets->pageCount + 1000 : 1000;
    }
}

int sheet_landmark_processing(std::vector<LandmarkTip>& out, CTempletDataset* dataset, int /*flags*/) {
    try {
        return ProcessSheet(dataset, &out);
    } catch (const cv::Exception&) {
        return 1000;
    }
}

int templet_processing(CTempletDataset* dataset, int templateIndex) {
    if (!dataset || !dataset->templates || templateIndex < 0 || templateIndex >= dataset->templateCount)
        return 1;
    CDatasetTemplate& tmpl = dataset->templates[templateIndex];
    if (tmpl.pageCount <= 0 || !tmpl.pages)
        return 2;
    auto prepared = std::make_unique<CPreparedTemplate>();
    try {
        if (PrepareTemplate(tmpl, CurrentLogicParams(), *prepared) != 0)
            return 3;
    } catch (const cv::Exception&) {
        return 4;
    }
    ReleasePrepared(&tmpl);
    tmpl.prepared = prepared.release();
    return 0;
}

int releasing_result(CSheetResult* result) {
    if (!result)
        return 0;
    result->itemCount = 0;
    result->itemUnread.clear();
    result->optionCounts.clear();
    result->itemImages.clear();
    result->fillValues.clear();
    result->marks.clear();
    result->digitValues.clear();
    result->baseLevel = 0.0f;
    result->skewText.Empty();
    return 0;
}

int releasing_sheet(CLoadedSheets* sheets) {
    if (!sheets)
        return 0;
    for (int i = 0; i < sheets->pageCount && sheets->pages; ++i)
        ReleaseDatasetPageArrays(&sheets->pages[i]);
    delete sheets;
    return 0;
}

int dataset_releasing_sheets(CTempletDataset* dataset) {
    if (!dataset)
        return 0;
    releasing_sheet(dataset->loadedSheets);
    dataset->loadedSheets = nullptr;
    return 0;
}

int releasing_dataset(CTempletDataset* dataset) {
    if (!dataset)
        return 0;
    dataset_releasing_sheets(dataset);
    if (dataset->templates) {
        for (int t = 0; t < dataset->templateCount; ++t) {
            CDatasetTemplate& tmpl = dataset->templates[t];
            ReleasePrepared(&tmpl);
            for (int p = 0; p < tmpl.pageCount && tmpl.pages; ++p)
                ReleaseDatasetPageArrays(&tmpl.pages[p]);
            delete[] tmpl.pages;
            tmpl.pages = nullptr;
            tmpl.pageCount = 0;
        }
        delete[] dataset->templates;
    }
    dataset->templates = nullptr;
    dataset->templateCount = 0;
    return 0;
}
