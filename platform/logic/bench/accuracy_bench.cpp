// Accuracy of sheet reading over generated sheets of every bubble style,
// print, answer density and mark kind, per scan condition. Every bubble
// counts as read right, doubtful (fill inside the doubt band) or a silent
// error (wrong and outside the band); every good sheet that is refused is
// counted, and every wrong page (swapped, upside down, another template's,
// cut short, noise, blank paper) must be refused.
// Arguments: positions (520000), threads (3), a condition name filter.
// KARVELO_BENCH_DETAIL=1 lists every doubtful and wrong reading on stderr;
// KARVELO_BENCH_READINGS=<file> writes every reading to the file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <unistd.h>
#include <thread>

#include "SheetGen.h"
#include "logic/KarveloLogic.h"
#include "logic/Params.h"

namespace {

using sheetgen::kMarkStyleCount;

struct Tally {
    long right = 0, doubtful = 0, silent = 0, digitsRight = 0, digitsUnread = 0, digitsWrong = 0;
    long sheets = 0, refused = 0, wrongPages = 0, wrongRefused = 0, unreadableTried = 0, unreadableCoded = 0;
    long ownBlank = 0, ownBlankRead = 0;
    long templatesLabelled = 0, labellingRefused = 0;
    long offsetPages = 0, offsetRefused = 0, coarseSheets = 0, coarseCoded = 0;
    long byStyle[kMarkStyleCount][3] = {};               // mark kind x {right, doubtful, silent}
    long byBubble[sheetgen::kBubbleStyleCount][4] = {};  // bubble style x {right, doubtful, silent, refused}
    std::map<int, long> refusalCodes;
    void Add(const Tally& o) {
        right += o.right, doubtful += o.doubtful, silent += o.silent, digitsRight += o.digitsRight,
            digitsUnread += o.digitsUnread, digitsWrong += o.digitsWrong, sheets += o.sheets,
            refused += o.refused, wrongPages += o.wrongPages, wrongRefused += o.wrongRefused,
            unreadableTried += o.unreadableTried, unreadableCoded += o.unreadableCoded,
            ownBlank += o.ownBlank, ownBlankRead += o.ownBlankRead;
        templatesLabelled += o.templatesLabelled, labellingRefused += o.labellingRefused;
        offsetPages += o.offsetPages, offsetRefused += o.offsetRefused, coarseSheets += o.coarseSheets,
            coarseCoded += o.coarseCoded;
        for (int s = 0; s < kMarkStyleCount; ++s)
            for (int k = 0; k < 3; ++k)
                byStyle[s][k] += o.byStyle[s][k];
        for (int s = 0; s < sheetgen::kBubbleStyleCount; ++s)
            for (int k = 0; k < 4; ++k)
                byBubble[s][k] += o.byBubble[s][k];
        for (auto [code, n] : o.refusalCodes)
            refusalCodes[code] += n;
    }
    long Bubbles() const { return right + doubtful + silent; }
};

// How the template is made: from the layout as the builder does, or
// labelled automatically from the blank pages as an operator would (round,
// rounded and three-cornered corner marks; bubbles with their answer texts
// beside them, unevenly spaced, and lone boxes; letters printed alone,
// filled or circled).
enum Extra { kPlainTemplate, kAnchorShapes, kAnswerTexts, kLettersAlone };

struct Condition {
    const char* name;
    int dpi;
    double strength;  // scan degradation (shift, rotation, scale, blur, noise, light)
    const char* format;
    bool clean;
    bool bilevel;
    bool edgeAnchors;  // corner squares 3 mm from the edge, strips cut off
    double share;      // of the positions
    Extra extra = kPlainTemplate;
};

// What the conditions of 1-bit halftones, printed scale, resolution and
// stray strokes add to a condition.
struct ScanCase {
    int shading = 0;          // grey tint behind every other answer row
    int dither = 0;           // 1-bit by halftoning: 1 ordered, 2 error diffusion
    double lineMm = 0;        // outline width instead of the print style's
    double minScale = 1.0;    // pages printed at a scale drawn from [minScale, 1]
    double strayStrokes = 0;  // share of blank bubbles crossed by one stray stroke
    bool tooCoarse = false;   // every sheet must be refused as scanned too coarsely
};

// One template per print style, built and prepared once per thread.
struct Template {
    std::vector<sheetgen::PageLayout> layout;
    std::vector<cv::Mat> blanks;
    sheetgen::PrintStyle print;
    bool labelled = true;  // false: automatic labelling refused a block or anchor
    CTempletDataset ds;
    ~Template() { releasing_dataset(&ds); }
};

sheetgen::PrintStyle PrintOf(int key) {
    sheetgen::PrintStyle p;
    p.bubbles = static_cast<sheetgen::BubbleStyle>(key % sheetgen::kBubbleStyleCount);
    const int variant = key / sheetgen::kBubbleStyleCount;
    p.lineMm = variant % 2 == 0 ? 0.15 : 0.4;
    p.grey = variant / 2 == 0 ? 25 : 115;
    p.labelGrey = variant / 2 == 0 ? 110 : 150;
    return p;
}
constexpr int kPrintKeys = sheetgen::kBubbleStyleCount * 4;

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The template as the operator labels it: each anchor from an area drawn a
// few millimetres around its mark, each bubble block from the area the
// builder gives it; whole regions (codes, subjective) as built.
bool LabelTemplate(const sheetgen::Generator& gen, const std::vector<sheetgen::PageLayout>& layout,
                   const std::vector<cv::Mat>& blanks, CTempletDataset& ds) {
    struct Built : CTempletDataset {
        ~Built() { releasing_dataset(this); }
    } built;
    gen.BuildDataset(&built, {layout}, {blanks});
    ds.templateCount = 1;
    ds.templates = NewDatasetTemplates(1);
    ds.isNew = 0;
    ds.templates[0].pageCount = built.templates[0].pageCount;
    ds.templates[0].pages = NewDatasetPages(ds.templates[0].pageCount);
    const int m = cvRound(gen.px(3.0));
    bool ok = true;
    for (int p = 0; p < ds.templates[0].pageCount; ++p) {
        const CDatasetPage& from = built.templates[0].pages[p];
        CDatasetPage& page = ds.templates[0].pages[p];
        page.imagePath = from.imagePath;
        page.image = from.image;
        for (int i = 0; i < from.landmarkCount; ++i) {
            const CDatasetLandmark& l = from.landmarks[i];
            cv::Rect area(l.x, l.y, l.width, l.height);
            if (l.kind == kLandmarkRect || l.kind == kLandmarkStretch) {
                const CDatasetRect* parts = l.kind == kLandmarkRect ? l.rects->rects : l.stretch->rects;
                cv::Rect mark(l.x + parts[0].x, l.y + parts[0].y, parts[0].width, parts[0].height);
                for (int k = 1; k < l.childCount; ++k)
                    mark |= cv::Rect(l.x + parts[k].x, l.y + parts[k].y, parts[k].width, parts[k].height);
                area = cv::Rect(mark.x - m, mark.y - m, mark.width + 2 * m, mark.height + 2 * m);
            }
            const int rc =
                templet_landmark_labeling(&ds, 0, p, l.kind, area.x, area.y, area.width, area.height);
            if (rc != 0) {
                std::fprintf(stderr, "  anchor %d of page %d (kind %d) refused by labelling: %d\n", i, p,
                             l.kind, rc);
                ok = false;
            }
        }
        for (int i = 0; i < from.regionCount; ++i) {
            const CDatasetRegion& r = from.regions[i];
            if (r.kind == kRegionWhole) {
                *AppendDatasetRegion(&page) = r;  // no child records to share
                continue;
            }
            const int rc = templet_item_labeling(&ds, 0, p, r.kind == kRegionDigits ? 2 : 0, r.x, r.y, r.width,
                                                 r.height, r.arrangement, r.itemsCount, r.selectionCount);
            if (rc != 0) {
                std::fprintf(stderr, "  block %d of page %d refused by labelling: %d\n", i, p, rc);
                ok = false;
                continue;
            }
            page.regions[page.regionCount - 1].isMultiple = r.isMultiple;
        }
    }
    return ok;
}

int Read(CTempletDataset& ds, const std::vector<std::wstring>& pages) {
    auto* paths = new std::wstring[pages.size()];
    std::copy(pages.begin(), pages.end(), paths);
    const int loaded = dataset_loading_sheets(&ds, static_cast<int>(pages.size()), paths);
    delete[] paths;
    if (loaded != 0)
        return -1;
    ds.loadedSheets->templateIndex = 0;
    const int code = sheet_processing(&ds, 0, L"");
    // Every reading written out, to compare two builds that must read alike
    // (run on one thread so that the order is the same).
    if (const char* dump = std::getenv("KARVELO_BENCH_READINGS")) {
        static std::mutex lock;
        static std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(dump, "w"), std::fclose);
        const std::lock_guard<std::mutex> hold(lock);
        if (out) {
            std::fprintf(out.get(), "code %d\n", code);
            if (code == 0 && ds.loadedSheets->sheetResult) {
                const CSheetResult& res = *ds.loadedSheets->sheetResult;
                std::fprintf(out.get(), "skew %s base %.6f\n", res.skewText.str().c_str(), res.baseLevel);
                for (int i = 0; i < res.itemCount; ++i) {
                    std::fprintf(out.get(), "i%d u%d:", i, res.itemUnread[i]);
                    for (size_t o = 0; o < res.fillValues[i].size(); ++o)
                        std::fprintf(out.get(), " %.6f/%d", res.fillValues[i][o], res.marks[i][o]);
                    for (int d : res.digitValues[i])
                        std::fprintf(out.get(), " d%d", d);
                    std::fprintf(out.get(), "\n");
                }
            }
        }
    }
    return code;
}

// Where a failing sheet's pages are kept: KARVELO_BENCH_DUMP naming a folder
// keeps every one by seed and sheet (long runs fail more than once, and runs
// side by side must not overwrite each other); any other value keeps the last
// in /tmp.
std::string DumpPath(const char* what, unsigned seed, int sheet, int page, const char* format) {
    const char* dump = std::getenv("KARVELO_BENCH_DUMP");
    if (dump && std::filesystem::is_directory(dump))
        return (std::filesystem::path(dump) / (std::string(what) + "_" + std::to_string(seed) + "_" +
                                               std::to_string(sheet) + "_" + std::to_string(page) + "." + format))
            .string();
    return "/tmp/" + std::string(what) + "_" + std::to_string(page) + "." + format;
}

void RunSheets(const Condition& c, int count, unsigned seed, Tally& tally, const ScanCase& sc = {}) {
    sheetgen::Generator gen(c.dpi);
    std::map<int, std::unique_ptr<Template>> templates;
    auto templateOf = [&](int key) -> Template& {
        auto& t = templates[key];
        if (!t) {
            t = std::make_unique<Template>();
            t->print = PrintOf(key);
            t->print.shading = sc.shading;
            if (sc.lineMm > 0)
                t->print.lineMm = sc.lineMm;
            if (c.extra == kAnswerTexts)  // every style but letters alone
                t->print.bubbles = static_cast<sheetgen::BubbleStyle>(key % sheetgen::kLetters);
            if (c.extra == kLettersAlone)
                t->print.bubbles = sheetgen::kLetters;
            t->layout = c.extra == kAnswerTexts
                            ? sheetgen::AnswerTextLayout(t->print)
                            : sheetgen::StandardLayout(2, true, 60, t->print, c.edgeAnchors ? 3.0 : 10.0);
            if (c.extra == kAnchorShapes)
                for (auto& page : t->layout)
                    page.anchorShape = static_cast<sheetgen::AnchorShape>(key % sheetgen::kAnchorShapeCount);
            t->blanks = {gen.RenderBlank(t->layout[0]), gen.RenderBlank(t->layout[1])};
            if (c.extra == kPlainTemplate) {
                gen.BuildDataset(&t->ds, {t->layout}, {t->blanks});
            } else {
                ++tally.templatesLabelled;
                t->labelled = LabelTemplate(gen, t->layout, t->blanks, t->ds);
                tally.labellingRefused += !t->labelled;
            }
            if (t->labelled && templet_processing(&t->ds, 0) != 0) {
                std::fprintf(stderr, "template preparation failed\n");
                std::exit(1);
            }
        }
        return *t;
    };
    const LogicParams params = CurrentLogicParams();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Named by process too: runs side by side must not share (and remove) each other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("karvelo-acc-" + std::to_string(getpid()) + "-" + std::to_string(seed));
    std::filesystem::create_directories(dir);
    const double densities[] = {0.0, 0.25, 0.5, 0.75, 0.9, 1.0};
    for (int s = 0; s < count; ++s) {
        const int key = static_cast<int>(rng() % kPrintKeys);
        Template& t = templateOf(key);
        if (!t.labelled)
            continue;
        auto d = sheetgen::Degradation::Random(rng, c.strength);
        if (c.clean) {
            d = sheetgen::Degradation();
        }
        // The marks people make, the same in every condition.
        d.lightMarks = 0.10, d.penMarks = 0.15, d.ticks = 0.03, d.crosses = 0.02, d.halfFills = 0.02;
        d.erasures = 0.03, d.strayDots = 0.02;
        if (c.extra == kLettersAlone)
            d.circles = 0.25;  // letters alone are circled as often as filled in
        if (c.bilevel) {
            // 1-bit scanners threshold an evenly lit page.
            d.bilevel = 150 + static_cast<int>(rng() % 40);
            d.lighting = 0;
        }
        if (sc.dither > 0) {
            d.dither = sc.dither;
            d.lighting = 0;
            d.bilevel = 0;
        }
        if (sc.minScale < 1.0)
            d.scale = sc.minScale + (1.0 - sc.minScale) * u(rng);
        d.strayStrokes = sc.strayStrokes;
        if (c.edgeAnchors)
            for (double& cut : d.cropMm)
                cut = u(rng) < 0.5 ? 0.0 : 2.5 * u(rng);
        const int quality = c.clean ? 85 : 30 + static_cast<int>(rng() % 66);
        const double blankShare = 1.0 - densities[rng() % std::size(densities)];
        char admission[16];
        std::snprintf(admission, sizeof admission, "%08u", static_cast<unsigned>(rng() % 100000000));
        sheetgen::SheetTruth truth;
        std::vector<std::wstring> paths;
        for (int p = 0; p < 2; ++p) {
            sheetgen::PageTruth pt;
            cv::Mat page = gen.RenderFilled(t.layout[p], rng, d, pt, admission, blankShare);
            truth.pages.push_back(pt);
            char name[32];
            std::snprintf(name, sizeof name, "p%d.%s", p, c.format);
            const std::string file = (dir / name).string();
            sheetgen::WriteImage(file, page, quality);
            paths.push_back(Wide(file));
        }
        const int code = Read(t.ds, paths);
        if (sc.tooCoarse) {
            // Not a good sheet: one that must be refused with its own code.
            ++tally.coarseSheets;
            tally.coarseCoded += code > kSheetTooCoarse && code <= kSheetTooCoarse + 2;
            ++tally.refusalCodes[code];
            dataset_releasing_sheets(&t.ds);
            continue;
        }
        ++tally.sheets;
        if (code != 0) {
            ++tally.refused;
            ++tally.byBubble[t.print.bubbles][3];
            ++tally.refusalCodes[code];
            if (std::getenv("KARVELO_BENCH_DETAIL"))
                std::fprintf(stderr, "  %s: good sheet %d print %d refused with %d\n", c.name, s, key, code);
            if (std::getenv("KARVELO_BENCH_DUMP"))
                for (int p = 0; p < 2; ++p)
                    std::filesystem::copy_file(std::string(paths[p].begin(), paths[p].end()),
                                               DumpPath("recog_refused", seed, s, p, c.format),
                                               std::filesystem::copy_options::overwrite_existing);
        } else {
            const CSheetResult& res = *t.ds.loadedSheets->sheetResult;
            const auto items = truth.AllItems();
            for (size_t i = 0; i < items.size() && static_cast<int>(i) < res.itemCount; ++i) {
                const auto& it = items[i];
                if (it.regionKind == 2) {
                    for (size_t k = 0; k < it.digits.size(); ++k) {
                        const int got = k < res.digitValues[i].size() ? res.digitValues[i][k] : -1;
                        if (got == it.digits[k])
                            ++tally.digitsRight;
                        else if (got < 0)
                            ++tally.digitsUnread;
                        else {
                            ++tally.digitsWrong;
                            if (std::getenv("KARVELO_BENCH_DETAIL")) {
                                std::fprintf(stderr, "  %s print %d: digit %d read %d\n", c.name, key,
                                             it.digits[k], got);
                            }
                        }
                    }
                    continue;
                }
                for (size_t o = 0; o < it.marked.size(); ++o) {
                    const float f = res.fillValues[i][o];
                    const bool inBand =
                        f >= params.objective_min_threshold && f <= params.objective_max_threshold;
                    const bool marked = res.marks[i][o] != 0;
                    const int k = inBand ? 1 : (marked == (it.marked[o] != 0) ? 0 : 2);
                    (k == 0 ? tally.right : k == 1 ? tally.doubtful : tally.silent)++;
                    if (k == 2 && std::getenv("KARVELO_BENCH_DUMP"))
                        for (int p = 0; p < 2; ++p)
                            std::filesystem::copy_file(
                                std::string(paths[p].begin(), paths[p].end()),
                                DumpPath("recog_dump", seed, s, p, c.format),
                                std::filesystem::copy_options::overwrite_existing);
                    if (k == 2 && std::getenv("KARVELO_BENCH_DETAIL"))
                        std::fprintf(stderr, "  sheet %d print %d skew %s anchors %d/%d\n", s, key,
                                     res.skewText.str().c_str(), t.ds.loadedSheets->pages[0].foundLandmarks,
                                     t.ds.loadedSheets->pages[1].foundLandmarks);
                    if (k != 0 && std::getenv("KARVELO_BENCH_DETAIL"))
                        std::fprintf(stderr, "  %s %s %s: %s item %zu option %zu fill %.2f\n", c.name,
                                     sheetgen::BubbleStyleName(t.print.bubbles),
                                     sheetgen::MarkStyleName(it.styles[o]), k == 1 ? "doubtful" : "SILENT", i,
                                     o, f);
                    tally.byStyle[it.styles[o]][k]++;
                    tally.byBubble[t.print.bubbles][k]++;
                }
            }
        }
        dataset_releasing_sheets(&t.ds);

        // Every fourth sheet, another: the form one row (or option) pitch
        // off, anchors in place, as another version of the form prints it.
        if (s % 4 == 2) {
            const int page = static_cast<int>(rng() % 2);
            const bool down = rng() % 2 == 0;
            const int sign = rng() % 2 == 0 ? 1 : -1;
            auto other = t.layout[page];
            for (auto& b : other.blocks) {
                // One pitch of the block's rows (down) or of its columns (across).
                const double pitch = down ? b.pitchY : b.pitchX;
                (down ? b.y : b.x) += sign * pitch;
            }
            sheetgen::PageTruth pt;
            const std::string shifted = (dir / (std::string("offset.") + c.format)).string();
            sheetgen::WriteImage(shifted, gen.RenderFilled(other, rng, d, pt, admission, blankShare), quality);
            std::vector<std::wstring> offset = paths;
            offset[page] = Wide(shifted);
            ++tally.offsetPages;
            const int offsetCode = Read(t.ds, offset);
            if (offsetCode != 0)
                ++tally.offsetRefused;
            else if (std::getenv("KARVELO_BENCH_DETAIL"))
                std::fprintf(stderr, "  %s: page %d one pitch %s read as good\n", c.name, page,
                             down ? "down" : "across");
            dataset_releasing_sheets(&t.ds);
        }

        // Every fourth sheet: one wrong page in its place, which must be refused.
        if (s % 4 != 0)
            continue;
        const int kind = static_cast<int>((s / 4 + seed) % 6);
        std::vector<std::wstring> wrong = paths;
        bool unreadable = false;
        const std::string extra = (dir / (std::string("wrong.") + c.format)).string();
        if (kind == 0) {
            std::swap(wrong[0], wrong[1]);
        } else if (kind == 1) {
            auto turned = d;
            turned.upsideDown = true;
            sheetgen::PageTruth pt;
            sheetgen::WriteImage(extra, gen.RenderFilled(t.layout[1], rng, turned, pt, admission, blankShare),
                                 quality);
            wrong[1] = Wide(extra);
        } else if (kind == 2) {
            // A page of another template: the same print style, its blocks moved.
            auto other = t.layout[1];
            for (auto& b : other.blocks)
                b.y += 2.0 + 10.0 * u(rng);
            sheetgen::PageTruth pt;
            sheetgen::WriteImage(extra, gen.RenderFilled(other, rng, d, pt, admission, blankShare), quality);
            wrong[1] = Wide(extra);
        } else if (kind == 3) {
            // The first page cut short.
            std::ifstream in(std::string(paths[0].begin(), paths[0].end()), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bytes.resize(static_cast<size_t>(bytes.size() * (0.3 + 0.65 * u(rng))));
            std::ofstream(extra, std::ios::binary) << bytes;
            wrong[0] = Wide(extra);
            unreadable = true;
        } else if (kind == 4) {
            cv::Mat noise(gen.PageSize(), CV_8U);
            cv::randu(noise, 0, 256);
            sheetgen::WriteImage(extra, noise, quality);
            wrong[1] = Wide(extra);
            unreadable = true;
        } else {
            sheetgen::WriteImage(extra, cv::Mat(gen.PageSize(), CV_8U, cv::Scalar(240 + rng() % 10)),
                                 quality);
            wrong[1] = Wide(extra);
            unreadable = true;
        }
        ++tally.wrongPages;
        const int wrongCode = Read(t.ds, wrong);
        if (wrongCode != 0)
            ++tally.wrongRefused;
        else
            std::fprintf(stderr, "  %s: wrong page of kind %d read as good\n", c.name, kind);
        if (unreadable) {
            ++tally.unreadableTried;
            tally.unreadableCoded += wrongCode > 2;
        }
        dataset_releasing_sheets(&t.ds);

        // Every 24th sheet: the template's own blank pages, sparse as they
        // are, read as a sheet with nothing marked.
        if (s % 24 == 0) {
            std::vector<std::wstring> own;
            for (int p = 0; p < 2; ++p) {
                const std::string file = (dir / ("own" + std::to_string(p) + ".png")).string();
                sheetgen::WriteImage(file, t.blanks[p]);
                own.push_back(Wide(file));
            }
            ++tally.ownBlank;
            tally.ownBlankRead += Read(t.ds, own) == 0;
            dataset_releasing_sheets(&t.ds);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    const long target = argc > 1 ? std::atol(argv[1]) : 520000;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";  // run the conditions whose name holds this
    cv::setNumThreads(1);
    // Scan conditions; in each, sheets take every bubble style, print,
    // answer density and kind of mark at random.
    const Condition conditions[] = {
        {"clean 200dpi jpg", 200, 0.0, "jpg", true, false, false, 0.18},
        {"clean 300dpi jpg", 300, 0.0, "jpg", true, false, false, 0.12},
        {"degraded 200dpi jpg", 200, 1.0, "jpg", false, false, false, 0.22},
        {"degraded 300dpi jpg", 300, 1.0, "jpg", false, false, false, 0.12},
        {"degraded 300dpi tif", 300, 1.0, "tif", false, false, false, 0.08},
        {"1-bit 200dpi tif", 200, 0.5, "tif", false, true, false, 0.14},
        {"edge anchors 200dpi", 200, 1.0, "jpg", false, false, true, 0.14},
        {"anchor shapes 200dpi", 200, 1.0, "jpg", false, false, false, 0.06, kAnchorShapes},
        {"answer texts 200dpi", 200, 0.0, "jpg", true, false, false, 0.06, kAnswerTexts},
        {"answer texts deg 300", 300, 1.0, "jpg", false, false, false, 0.05, kAnswerTexts},
        {"letters alone 200dpi", 200, 0.0, "jpg", true, false, false, 0.06, kLettersAlone},
        {"letters alone deg 300", 300, 1.0, "jpg", false, false, false, 0.05, kLettersAlone},
    };
    // Halftoned 1-bit scans of shaded forms and thick outlines, pages
    // printed scaled, resolutions from 100 to 300 dpi (72 refused),
    // stray strokes.
    const std::pair<Condition, ScanCase> scanCases[] = {
        {{"1-bit ordered shaded", 200, 0.5, "tif", false, true, false, 0.05}, {.shading = 215, .dither = 1}},
        {{"1-bit diffused shaded", 200, 0.5, "tif", false, true, false, 0.05}, {.shading = 190, .dither = 2}},
        {{"1-bit thick outlines", 200, 0.5, "tif", false, true, false, 0.04}, {.lineMm = 0.7}},
        {{"1-bit diffused thick", 300, 0.5, "tif", false, true, false, 0.03},
         {.shading = 215, .dither = 2, .lineMm = 0.7}},
        {{"grey shaded 200dpi", 200, 1.0, "jpg", false, false, false, 0.04}, {.shading = 200}},
        {{"print 85-100% 200dpi", 200, 0.5, "jpg", false, false, false, 0.05}, {.minScale = 0.85}},
        {{"print 85-100% 300dpi", 300, 0.5, "jpg", false, false, false, 0.03}, {.minScale = 0.85}},
        {{"clean 150dpi jpg", 150, 0.0, "jpg", true, false, false, 0.04}, {}},
        {{"degraded 150dpi jpg", 150, 1.0, "jpg", false, false, false, 0.04}, {}},
        {{"stray strokes 200dpi", 200, 0.5, "jpg", false, false, false, 0.05}, {.strayStrokes = 0.08}},
        {{"stray strokes 150dpi", 150, 0.5, "jpg", false, false, false, 0.04}, {.strayStrokes = 0.08}},
        {{"stray strokes 100dpi", 100, 0.5, "jpg", false, false, false, 0.04}, {.strayStrokes = 0.08}},
        {{"72dpi (refused)", 72, 0.0, "jpg", true, false, false, 0.004}, {.tooCoarse = true}},
        {{"clean 100dpi jpg", 100, 0.0, "jpg", true, false, false, 0.04}, {}},
        {{"degraded 100dpi jpg", 100, 1.0, "jpg", false, false, false, 0.04}, {}},
        // Stray strokes on 1-bit pages: thresholded, and error-diffused over
        // light shading where the print spreads. Last, so that the rows
        // above keep their seeds.
        {{"stray strokes 1-bit 200", 200, 0.5, "tif", false, true, false, 0.05}, {.strayStrokes = 0.08}},
        {{"stray strokes 1-bit 300d", 300, 0.5, "tif", false, true, false, 0.04},
         {.shading = 215, .dither = 2, .strayStrokes = 0.08}},
    };
    std::vector<std::pair<Condition, ScanCase>> runs;
    for (const Condition& c : conditions)
        runs.push_back({c, ScanCase()});
    runs.insert(runs.end(), std::begin(scanCases), std::end(scanCases));
    const long perSheet = 624;
    std::printf("%-22s %6s %8s %8s %9s %6s %8s %11s %10s %9s %8s\n", "condition", "sheets", "bubbles",
                "right", "doubtful", "silent", "refused", "wrong ref.", "unread. ok", "own blank", "digits");
    Tally total;
    bool ok = true;
    for (size_t ci = 0; ci < runs.size(); ++ci) {
        const Condition& c = runs[ci].first;
        const ScanCase& sc = runs[ci].second;
        if (std::string(c.name).find(only) == std::string::npos)
            continue;
        const int sheets = static_cast<int>(target * c.share / perSheet) + 1;
        std::vector<Tally> parts(threads);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                RunSheets(c, sheets / threads + (t < sheets % threads),
                          1000 * c.dpi + 17 * t + static_cast<unsigned>(ci), parts[t], sc);
            });
        for (auto& th : pool)
            th.join();
        Tally sum;
        for (const Tally& p : parts)
            sum.Add(p);
        std::printf(
            "%-22s %6ld %8ld %8ld %8.3f%% %6ld %7.2f%% %5ld/%-5ld %4ld/%-5ld %3ld/%-5ld %ld/%ld/%ld\n",
            c.name, sum.sheets, sum.Bubbles(), sum.right, 100.0 * sum.doubtful / std::max(1L, sum.Bubbles()),
            sum.silent, 100.0 * sum.refused / std::max(1L, sum.sheets), sum.wrongRefused, sum.wrongPages,
            sum.unreadableCoded, sum.unreadableTried, sum.ownBlankRead, sum.ownBlank, sum.digitsRight,
            sum.digitsUnread, sum.digitsWrong);
        if (sum.offsetPages > 0)
            std::printf("    pages one pitch off refused: %ld/%ld\n", sum.offsetRefused, sum.offsetPages);
        if (sum.coarseSheets > 0)
            std::printf("    sheets refused as scanned too coarsely: %ld/%ld\n", sum.coarseCoded,
                        sum.coarseSheets);
        if (!sum.refusalCodes.empty()) {
            std::printf("    refusal codes:");
            for (auto [code, n] : sum.refusalCodes)
                std::printf(" %d x%ld", code, n);
            std::printf("\n");
        }
        if (sum.templatesLabelled > 0)
            std::printf("    templates labelled: %ld, refused by labelling: %ld\n", sum.templatesLabelled,
                        sum.labellingRefused);
        ok = ok && sum.silent == 0 && sum.wrongRefused == sum.wrongPages && sum.digitsWrong == 0 &&
             sum.labellingRefused == 0 && sum.offsetRefused == sum.offsetPages && sum.coarseCoded == sum.coarseSheets;
        total.Add(sum);
    }
    std::printf("%-22s %6ld %8ld %8ld %8.3f%% %6ld %7.2f%% %5ld/%-5ld\n", "total", total.sheets,
                total.Bubbles(), total.right, 100.0 * total.doubtful / std::max(1L, total.Bubbles()),
                total.silent, 100.0 * total.refused / std::max(1L, total.sheets), total.wrongRefused,
                total.wrongPages);
    std::printf("\nby kind of mark (all conditions): right / doubtful / silent\n");
    for (int s = 0; s < kMarkStyleCount; ++s)
        std::printf("  %-8s %9ld %9ld %9ld\n", sheetgen::MarkStyleName(static_cast<sheetgen::MarkStyle>(s)),
                    total.byStyle[s][0], total.byStyle[s][1], total.byStyle[s][2]);
    std::printf("\nby bubble style (all conditions): right / doubtful / silent / sheets refused\n");
    for (int s = 0; s < sheetgen::kBubbleStyleCount; ++s)
        std::printf("  %-10s %9ld %9ld %9ld %9ld\n",
                    sheetgen::BubbleStyleName(static_cast<sheetgen::BubbleStyle>(s)), total.byBubble[s][0],
                    total.byBubble[s][1], total.byBubble[s][2], total.byBubble[s][3]);
    return ok ? 0 : 1;
}
