// Reading sheets of designs apart from the generator's (tools/sheetdesigns):
// every design filled in by hand at random and scanned as schools scan, at
// 100 to 300 dpi, turned up to 1.5 degrees, shifted, printed at 85-100 %,
// blurred, noisy, as JPEG of quality 60-95 or as 1 bit. Each design is
// labelled from its blank page at the resolution its sheet is scanned at;
// where labelling refuses a corner mark or a block there, it is labelled at
// the design's own resolution and the sheet read against that.
// Every bubble counts as read right, doubtful (fill inside the doubt band)
// or a silent error (wrong and outside the band); refused sheets are
// counted, those refused as scanned too coarsely apart.
// Arguments: sheets per design (200), threads (3), a design name filter, and
// a page condition ("all" for each in turn; none by default): each sheet is
// then drawn and scanned as without it, with the condition added (its own
// draws come from a seed of their own), and each gets a row of its own.
// Each sheet has its own seed: the figures do not depend on the threads.
// KARVELO_BENCH_DETAIL=1 lists every silent error and refused sheet on
// stderr with what was drawn; KARVELO_BENCH_DOUBT=1 lists every doubtful
// bubble the same way; KARVELO_BENCH_DUMP=<folder> keeps their scans;
// KARVELO_BENCH_SHEET=<n> reads sheet n of each design alone;
// KARVELO_BENCH_OTHER_MARKS=1 fills the bubbles with the marks the usual
// run does not draw (blobs, scribble, spills, rings round the bubble,
// dashes, big ticks, rubbed-out marks beside an answer).
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ReadOneSheet.h"
#include "SheetDesigns.h"
#include "logic/KarveloLogic.h"
#include "logic/Params.h"

namespace {

using namespace sheetdesigns;

constexpr int kDpis[] = {100, 150, 200, 240, 300};
constexpr int kDpiCount = static_cast<int>(std::size(kDpis));
constexpr int kKinds = kDpiCount * 2;  // scan kinds: resolution x {JPEG, 1 bit}
constexpr int kMarkKinds = kFills + 1;  // blank, then each Fill

// What real pages bring beyond a clean sheet on a flatbed; the first is none.
struct Condition {
    const char* name;
    Ink ink;
    void (*draw)(Scan& s, std::mt19937& rng);
};
double Uniform(std::mt19937& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}
const Condition kConditions[] = {
    {"none", Ink::Grey, [](Scan&, std::mt19937&) {}},
    // Recycled or yellowed paper, a few dozen greys below white.
    {"paper", Ink::Grey, [](Scan& s, std::mt19937& rng) { s.paper = Uniform(rng, 0.78, 0.92); }},
    // An open lid or a curled page: light falls off towards one side or corner.
    {"lighting", Ink::Grey,
     [](Scan& s, std::mt19937& rng) {
         s.paper = Uniform(rng, 0.9, 1.0);
         s.shade = Uniform(rng, 0.15, 0.4);
         s.shadeDegrees = 45.0 * static_cast<int>(rng() % 8);
     }},
    // A page folded in half or in three, across or along, a little askew.
    {"fold", Ink::Grey,
     [](Scan& s, std::mt19937& rng) {
         const bool along = rng() % 3 == 0;
         s.crease = Uniform(rng, 0.08, 0.25);
         s.creaseDegrees = (along ? 90.0 : 0.0) + Uniform(rng, -3.0, 3.0);
         s.creaseMm = Uniform(rng, -60.0, 60.0) * (along ? 0.7 : 1.0);
     }},
    {"specks", Ink::Grey,
     [](Scan& s, std::mt19937& rng) {
         s.specks = 200 + static_cast<int>(rng() % 1300);
         s.seed = static_cast<unsigned>(rng());
     }},
    {"showthrough", Ink::Grey, [](Scan& s, std::mt19937& rng) { s.showThrough = Uniform(rng, 0.1, 0.2); }},
    // Bubbles and letters printed in colour, scanned in colour or in grey.
    {"blue", Ink::Blue, [](Scan& s, std::mt19937& rng) { s.colour = rng() % 2 == 0; }},
    {"red", Ink::Red, [](Scan& s, std::mt19937& rng) { s.colour = rng() % 2 == 0; }},
    // A sheet feeder 1-2 % fast or slow.
    {"feed", Ink::Grey,
     [](Scan& s, std::mt19937& rng) { s.feed = 1.0 + (rng() % 2 ? 1 : -1) * Uniform(rng, 0.01, 0.02); }},
};
constexpr int kConditionCount = static_cast<int>(std::size(kConditions));

std::string KindName(int kind) {
    return std::to_string(kDpis[kind / 2]) + (kind % 2 ? " 1-bit" : " jpeg");
}
const char* MarkName(int fill) {
    return fill < 0 ? "blank" : FillName(static_cast<Fill>(fill));
}

struct Tally {
    long sheets = 0, refused = 0, coarse = 0, unlabelled = 0, ownDpi = 0;
    long right = 0, doubtful = 0, silent = 0;
    std::array<std::array<long, 3>, kMarkKinds> byMark{};  // right, doubtful, silent
    std::map<int, long> codes;
    void Add(const Tally& o) {
        sheets += o.sheets, refused += o.refused, coarse += o.coarse, unlabelled += o.unlabelled,
            ownDpi += o.ownDpi, right += o.right, doubtful += o.doubtful, silent += o.silent;
        for (int m = 0; m < kMarkKinds; ++m)
            for (int k = 0; k < 3; ++k)
                byMark[m][k] += o.byMark[m][k];
        for (auto [code, n] : o.codes)
            codes[code] += n;
    }
    long Bubbles() const { return right + doubtful + silent; }
};

struct Template {
    CTempletDataset ds;
    Labelled labelled;
    int dpi = 0;  // labelled at
    ~Template() { releasing_dataset(&ds); }
};

std::string Codes(const std::vector<int>& codes) {
    std::string text;
    for (int c : codes)
        text.append(1, ' ').append(std::to_string(c));
    return text;
}

std::mutex printing;

// Labels the design at dpi, else at its own resolution; null when neither
// labels every corner mark (blocks refused at both are left unread).
// Refusals are told when told is set.
std::unique_ptr<Template> LabelAt(const Design& d, const cv::Mat& blank300, int dpi, bool told) {
    for (const int at : {dpi, d.dpi}) {
        auto t = std::make_unique<Template>();
        t->dpi = at;
        t->labelled = LabelDesign(d, ToDpi(blank300, d, at), at, t->ds);
        if (!t->labelled.Complete() && told) {
            const std::lock_guard<std::mutex> hold(printing);
            std::fprintf(stderr, "  %s labelled at %d dpi: corner marks'%s, blocks'%s\n", d.name, at,
                         Codes(t->labelled.anchors).c_str(), Codes(t->labelled.blocks).c_str());
        }
        if (t->labelled.Complete() || at == d.dpi) {
            if (std::any_of(t->labelled.anchors.begin(), t->labelled.anchors.end(),
                            [](int c) { return c != 0; }))
                return nullptr;
            if (templet_processing(&t->ds, 0) != 0)
                return nullptr;
            return t;
        }
    }
    return nullptr;
}

// The scan of a sheet, and its kind (see KindName).
Scan RandomScan(std::mt19937& rng, int& kind) {
    const Scan s = sheetdesigns::RandomScan(rng);
    kind = static_cast<int>(std::find(std::begin(kDpis), std::end(kDpis), s.dpi) - std::begin(kDpis)) * 2 +
           (s.quality == 0);
    return s;
}

std::string ScanText(const Scan& s) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%d dpi %s, %.2f deg, shift %.1f/%.1f mm, scale %.3f, blur %.2f, noise %.1f", s.dpi,
                  s.quality ? ("jpeg " + std::to_string(s.quality)).c_str()
                            : ("1-bit at " + std::to_string(s.threshold)).c_str(),
                  s.degrees, s.shiftXmm, s.shiftYmm, s.scale, s.blur, s.noise);
    std::string out = text;
    char more[200];
    if (s.paper != 1.0 || s.shade > 0) {
        std::snprintf(more, sizeof more, ", paper %.2f shade %.2f to %.0f deg", s.paper, s.shade,
                      s.shadeDegrees);
        out += more;
    }
    if (s.crease > 0) {
        std::snprintf(more, sizeof more, ", fold %.2f at %.1f mm %.1f deg", s.crease, s.creaseMm,
                      s.creaseDegrees);
        out += more;
    }
    if (s.specks > 0)
        out += ", " + std::to_string(s.specks) + " specks seed " + std::to_string(s.seed);
    if (s.showThrough > 0) {
        std::snprintf(more, sizeof more, ", show-through %.2f", s.showThrough);
        out += more;
    }
    if (s.feed != 1.0) {
        std::snprintf(more, sizeof more, ", feed %.4f", s.feed);
        out += more;
    }
    if (s.colour)
        out += ", colour";
    return out;
}

// Sheets s of design di with s % threads == part, under condition ci.
void RunDesign(size_t di, int ci, int sheets, int part, int threads, const std::filesystem::path& dir,
               std::array<Tally, kKinds>& tally) {
    const Design& d = Designs()[di];
    const Condition& cond = kConditions[ci];
    // The design's name in what is told, with the condition's.
    const std::string name = ci == 0 ? std::string(d.name) : std::string(d.name) + " (" + cond.name + ")";
    const LogicParams params = CurrentLogicParams();
    const bool detail = std::getenv("KARVELO_BENCH_DETAIL") != nullptr;
    const bool doubts = std::getenv("KARVELO_BENCH_DOUBT") != nullptr;
    const char* dump = std::getenv("KARVELO_BENCH_DUMP");
    const cv::Mat blank300 = DrawBlank(d, cond.ink);
    // The operator's blank, read in grey as every template is.
    cv::Mat greyBlank300 = blank300;
    if (blank300.channels() == 3)
        cv::cvtColor(blank300, greyBlank300, cv::COLOR_BGR2GRAY);
    std::map<int, std::unique_ptr<Template>> templates;  // by scan resolution
    std::map<int, bool> tried;
    const char* one = std::getenv("KARVELO_BENCH_SHEET");
    const bool otherMarks = std::getenv("KARVELO_BENCH_OTHER_MARKS") != nullptr;
    for (int s = part; s < sheets; s += threads) {
        if (one && std::atoi(one) != s)
            continue;
        std::seed_seq seq{static_cast<unsigned>(di), static_cast<unsigned>(s), 2026u};
        std::mt19937 rng(seq);
        cv::theRNG() = cv::RNG(rng());
        int kind = 0;
        Scan scan = RandomScan(rng, kind);
        std::seed_seq conditionSeq{static_cast<unsigned>(di), static_cast<unsigned>(s), 2026u,
                                   static_cast<unsigned>(ci)};
        std::mt19937 conditionRng(conditionSeq);
        cond.draw(scan, conditionRng);
        Tally& t = tally[kind];
        ++t.sheets;
        if (!tried[scan.dpi]) {
            tried[scan.dpi] = true;
            templates[scan.dpi] = LabelAt(d, greyBlank300, scan.dpi, part == 0);
        }
        Template* tp = templates[scan.dpi].get();
        if (!tp) {
            ++t.unlabelled;
            continue;
        }
        t.ownDpi += tp->dpi != scan.dpi;
        Truth truth;
        const cv::Mat filled = DrawFilled(d, blank300, rng, truth, otherMarks);
        const std::string file = (dir / (scan.quality ? "page.jpg" : "page.png")).string();
        if (!cv::imwrite(file, Scanned(filled, d, scan), {cv::IMWRITE_JPEG_QUALITY, scan.quality})) {
            // A page not written would count as refused.
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            std::exit(1);
        }
        const int code = ReadOneSheet(tp->ds, file);
        auto keep = [&] {
            if (dump)
                std::filesystem::copy_file(
                    file,
                    std::filesystem::path(dump) /
                        (std::string(d.name) + (ci ? "-" + std::string(cond.name) : "") + "-" +
                         std::to_string(s) + (scan.quality ? ".jpg" : ".png")),
                    std::filesystem::copy_options::overwrite_existing);
        };
        if (code != 0) {
            ++t.refused;
            t.coarse += code > kSheetTooCoarse && code <= kSheetTooCoarse + 1;
            ++t.codes[code];
            if (detail) {
                const std::lock_guard<std::mutex> hold(printing);
                std::fprintf(stderr, "  %s sheet %d (%s, labelled at %d): refused with %d\n", name.c_str(), s,
                             ScanText(scan).c_str(), tp->dpi, code);
            }
            keep();
            dataset_releasing_sheets(&tp->ds);
            continue;
        }
        const CSheetResult& res = *tp->ds.loadedSheets->sheetResult;
        int item = 0;
        bool kept = false;
        for (size_t k = 0; k < d.blocks.size(); ++k) {
            if (tp->labelled.blocks[k] != 0)
                continue;
            const BlockDesign& b = d.blocks[k];
            for (int i = 0; i < b.items && item < res.itemCount; ++i, ++item)
                for (int o = 0; o < b.options; ++o) {
                    const float f = res.fillValues[item][o];
                    const int fill = truth.fills[k][i][o];
                    const bool doubt =
                        f >= params.objective_min_threshold && f <= params.objective_max_threshold;
                    const int verdict = doubt ? 1 : (res.marks[item][o] != 0) == Counts(fill) ? 0 : 2;
                    (verdict == 0 ? t.right : verdict == 1 ? t.doubtful : t.silent)++;
                    ++t.byMark[fill + 1][verdict];
                    if (verdict == 0 || (verdict == 1 && !doubts))
                        continue;
                    if (verdict == 2 && !kept)
                        keep();
                    kept = kept || verdict == 2;
                    if (verdict == 2 && !detail)
                        continue;
                    std::string others;
                    for (int p = 0; p < b.options; ++p) {
                        char one[48];
                        std::snprintf(one, sizeof one, " %c:%s/%.2f", p == o ? '*' : ' ',
                                      MarkName(truth.fills[k][i][p]), res.fillValues[item][p]);
                        others += one;
                    }
                    const std::lock_guard<std::mutex> hold(printing);
                    std::fprintf(stderr,
                                 "  %s sheet %d (%s, labelled at %d): %s block %zu item %d option %d %s fill "
                                 "%.2f read %s; item:%s\n",
                                 name.c_str(), s, ScanText(scan).c_str(), tp->dpi,
                                 verdict == 2 ? "SILENT" : "DOUBT", k, i, o, MarkName(fill), f,
                                 res.marks[item][o] ? "marked" : "blank", others.c_str());
                }
        }
        dataset_releasing_sheets(&tp->ds);
    }
}

void PrintRow(const std::string& name, const Tally& t) {
    std::printf("%-16s %6ld %8ld %9.3f%% %6ld %8ld %7ld %8ld %8ld\n", name.c_str(), t.sheets, t.Bubbles(),
                100.0 * t.doubtful / std::max(1L, t.Bubbles()), t.silent, t.refused, t.coarse, t.unlabelled,
                t.ownDpi);
}
void PrintHeader(const char* first) {
    std::printf("%-16s %6s %8s %10s %6s %8s %7s %8s %8s\n", first, "sheets", "bubbles", "doubtful", "silent",
                "refused", "coarse", "unlabel.", "own dpi");
}

}  // namespace

int main(int argc, char** argv) {
    const int sheets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    const std::string condition = argc > 4 ? argv[4] : "none";
    // The scans kept are copied in from every thread: make their folder first.
    if (const char* dump = std::getenv("KARVELO_BENCH_DUMP")) {
        std::error_code ec;
        std::filesystem::create_directories(dump, ec);
        if (ec) {
            std::fprintf(stderr, "cannot make %s: %s\n", dump, ec.message().c_str());
            return 1;
        }
    }
    std::vector<int> conditions;
    for (int ci = 0; ci < kConditionCount; ++ci)
        if (condition == kConditions[ci].name || (condition == "all" && ci > 0))
            conditions.push_back(ci);
    if (conditions.empty()) {
        std::fprintf(stderr, "no page condition %s; one of all", condition.c_str());
        for (const Condition& c : kConditions)
            std::fprintf(stderr, " %s", c.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    cv::setNumThreads(1);
    const auto& designs = Designs();
    // Per condition, per design, per scan kind.
    std::vector<std::vector<std::array<Tally, kKinds>>> tallies(
        kConditionCount, std::vector<std::array<Tally, kKinds>>(designs.size()));
    const auto root =
        std::filesystem::temp_directory_path() / ("karvelo-designs-bench-" + std::to_string(getpid()));
    std::vector<std::thread> pool;
    for (int part = 0; part < threads; ++part)
        pool.emplace_back([&, part] {
            const auto dir = root / std::to_string(part);
            std::filesystem::create_directories(dir);
            std::vector<std::vector<std::array<Tally, kKinds>>> mine(
                kConditionCount, std::vector<std::array<Tally, kKinds>>(designs.size()));
            for (const int ci : conditions)
                for (size_t di = 0; di < designs.size(); ++di)
                    if (std::string(designs[di].name).find(only) != std::string::npos)
                        RunDesign(di, ci, sheets, part, threads, dir, mine[ci][di]);
            const std::lock_guard<std::mutex> hold(printing);
            for (const int ci : conditions)
                for (size_t di = 0; di < designs.size(); ++di)
                    for (int k = 0; k < kKinds; ++k)
                        tallies[ci][di][k].Add(mine[ci][di][k]);
        });
    for (auto& th : pool)
        th.join();
    std::filesystem::remove_all(root);

    std::printf(
        "by design (coarse: of the refused, as scanned too coarsely; own dpi: read against the design\n"
        "labelled at its own resolution, labelling refused at the scan's)\n");
    PrintHeader("design");
    Tally total;
    std::array<Tally, kKinds> byKind{};
    for (size_t di = 0; di < designs.size(); ++di) {
        Tally sum;
        for (const int ci : conditions)
            for (int k = 0; k < kKinds; ++k) {
                sum.Add(tallies[ci][di][k]);
                byKind[k].Add(tallies[ci][di][k]);
            }
        if (sum.sheets == 0)
            continue;
        PrintRow(designs[di].name, sum);
        total.Add(sum);
    }
    PrintRow("total", total);
    std::printf("\nby scan kind\n");
    PrintHeader("scan");
    for (int k = 0; k < kKinds; ++k)
        PrintRow(KindName(k), byKind[k]);
    if (conditions.front() != 0) {
        std::printf("\nby page condition\n");
        PrintHeader("condition");
        for (const int ci : conditions) {
            Tally sum;
            for (size_t di = 0; di < designs.size(); ++di)
                for (int k = 0; k < kKinds; ++k)
                    sum.Add(tallies[ci][di][k]);
            PrintRow(kConditions[ci].name, sum);
        }
    }
    Tally fine;  // scanned at 200 dpi and up
    for (int k = 0; k < kKinds; ++k)
        if (kDpis[k / 2] >= 200)
            fine.Add(byKind[k]);
    std::printf("\nby mark: right / doubtful / silent (all; 200 dpi and up)\n");
    for (int m = 0; m < kMarkKinds; ++m) {
        const auto& all = total.byMark[m];
        const auto& at = fine.byMark[m];
        if (all[0] + all[1] + all[2] > 0)
            std::printf("  %-9s %9ld %9ld %9ld   %9ld %9ld %9ld\n", MarkName(m - 1), all[0], all[1], all[2],
                        at[0], at[1], at[2]);
    }
    std::printf(
        "\ndesign and scan kinds with silent errors, refused or unlabelled sheets, or over 1%% doubtful\n");
    PrintHeader("design/scan");
    for (const int ci : conditions)
        for (size_t di = 0; di < designs.size(); ++di)
            for (int k = 0; k < kKinds; ++k) {
                const Tally& t = tallies[ci][di][k];
                if (t.silent || t.refused || t.unlabelled || t.doubtful * 100 > t.Bubbles()) {
                    PrintRow(std::string(designs[di].name) + " " + KindName(k) +
                                 (ci ? std::string(" ") + kConditions[ci].name : ""),
                             t);
                    if (!t.codes.empty()) {
                        std::printf("    refusal codes:");
                        for (auto [code, n] : t.codes)
                            std::printf(" %d x%ld", code, n);
                        std::printf("\n");
                    }
                }
            }
    return total.silent == 0 && total.unlabelled == 0 ? 0 : 1;
}
