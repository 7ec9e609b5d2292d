// karvelo-sheetgen: writes blank template pages and filled, degraded sheets
// with their ground truth, for trying the recognition by hand.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "SheetGen.h"

// The settings are parsed, checked as a whole, and only then used: blank templates first, then the
// filled sheets with truth.txt. A usage or range error returns 2, a page that cannot be written
// returns 1.
int main(int argc, char** argv) {
    std::string out = "sheets", format = "jpg";
    int dpi = 200, count = 10, pages = 2, seed = 1;
    double strength = 0.5, inset = 10.0;
    sheetgen::PrintStyle print;
    // Corner mark shape, bubbles beside their answer texts, share of marks circled.
    sheetgen::AnchorShape anchorShape = sheetgen::kAnchorSquare;
    bool answerTexts = false;
    double circles = 0.0;
    int dither = 0;
    double printScale = 1.0, strayStrokes = 0.0;
    // Arguments are taken as flag and value pairs, so a last argument with no partner is not
    // looked at: with argc 4 the loop reads index 1 and stops at 3.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--out")
            out = value;
        else if (key == "--dpi")
            dpi = std::atoi(value.c_str());
        else if (key == "--count")
            count = std::atoi(value.c_str());
        else if (key == "--pages")
            pages = std::atoi(value.c_str());
        else if (key == "--seed")
            seed = std::atoi(value.c_str());
        else if (key == "--strength")
            strength = std::atof(value.c_str());
        else if (key == "--format")
            format = value;
        else if (key == "--style")
            print.bubbles = static_cast<sheetgen::BubbleStyle>(std::atoi(value.c_str()));
        else if (key == "--print") {
            // Just the word "grey" selects the lighter print; whatever else is given falls to the
            // dark pair 25 and 120.
            print.grey = value == "grey" ? 110 : 25;
            print.labelGrey = value == "grey" ? 140 : 120;
        } else if (key == "--line")
            print.lineMm = std::atof(value.c_str());
        else if (key == "--inset")
            inset = std::atof(value.c_str());
        else if (key == "--anchors")
            anchorShape = static_cast<sheetgen::AnchorShape>(std::atoi(value.c_str()));
        else if (key == "--answer-texts")
            answerTexts = value == "1";
        else if (key == "--circles")
            circles = std::atof(value.c_str());
        else if (key == "--shading")
            print.shading = std::atoi(value.c_str());
        else if (key == "--dither")
            dither = std::atoi(value.c_str());
        else if (key == "--scale")
            printScale = std::atof(value.c_str());
        else if (key == "--strokes")
            strayStrokes = std::atof(value.c_str());
        else {
            std::fprintf(
                stderr,
                "usage: %s [--out DIR] [--dpi 150|200|300] [--count N] [--pages N] [--seed N] "
                "[--strength 0..1] [--format jpg|tif] [--style 0-6] [--print black|grey] [--line MM] "
                "[--inset MM] [--shading GREY] [--dither 0|1|2] [--scale 0.8..1] [--strokes SHARE]\n",
                argv[0]);
            std::fprintf(stderr, "       [--anchors 0-3 (square circle rounded triangle)] [--answer-texts 0|1] "
                                 "[--circles 0..1]\n");
            return 2;
        }
    }
    // atoi turns text that is no number into 0, which is refused here for dpi and pages. The enum
    // casts above are unchecked too, so this test must stay ahead of their first use. Answer texts
    // need exactly 2 pages because AnswerTextLayout takes no page count, while the loops below
    // index layout by pages.
    if (dpi < 72 || dpi > 600 || count < 0 || pages < 1 || pages > 6 ||
        (format != "jpg" && format != "tif") || print.bubbles < 0 ||
        print.bubbles >= sheetgen::kBubbleStyleCount || print.lineMm <= 0 || print.lineMm > 2 || inset < 0 ||
        inset > 30 || anchorShape < 0 || anchorShape >= sheetgen::kAnchorShapeCount || circles < 0 ||
        circles > 1 || (answerTexts && pages != 2) || print.shading < 0 || print.shading > 255 || dither < 0 ||
        dither > 2 || printScale < 0.5 || printScale > 1.0 || strayStrokes < 0 || strayStrokes > 1) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    std::filesystem::create_directories(out);
    sheetgen::Generator gen(dpi);
    // The answer-text layout takes the print style alone, so --inset has an effect only with the
    // standard layout.
    auto layout = answerTexts ? sheetgen::AnswerTextLayout(print)
                              : sheetgen::StandardLayout(pages, true, 60, print, inset);
    // Set by reference before any rendering, so that templates and filled sheets carry the same
    // mark shape.
    for (auto& page : layout)
        page.anchorShape = anchorShape;
    for (int p = 0; p < pages; ++p) {
        const std::string path = out + "/template_p" + std::to_string(p + 1) + ".png";
        if (!sheetgen::WriteImage(path, gen.RenderBlank(layout[p]))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // One generator serves all sheets in turn. An extra draw anywhere in the loop changes what the
    // following sheets get from the same seed.
    std::mt19937 rng(seed);
    std::ofstream truth(out + "/truth.txt");
    for (int s = 0; s < count; ++s) {
        auto d = sheetgen::Degradation::Random(rng, strength);
        // These assignments replace whatever Random chose, so the shares of pen marks, ticks,
        // crosses and half fills do not depend on --strength. The same goes for circles, dither
        // and stray strokes, which come from the command line or its defaults.
        d.penMarks = 0.15, d.ticks = 0.05, d.crosses = 0.05, d.halfFills = 0.05;
        d.circles = circles;
        d.dither = dither;
        d.strayStrokes = strayStrokes;
        // At the default of 1.0 the scale already in d is kept.
        if (printScale < 1.0)
            d.scale = printScale;
        char admission[16];
        // The remainder is taken while the number is still unsigned, so the cast cannot turn it
        // negative, and it has at most eight digits: 1234 becomes "00001234". Every page of the
        // sheet is given the same number.
        std::snprintf(admission, sizeof admission, "%08d", static_cast<int>(rng() % 100000000));
        truth << "sheet " << s + 1 << " admission " << admission << "\n";
        for (int p = 0; p < pages; ++p) {
            // A new PageTruth for each page keeps the items of the page before out of this one's
            // record.
            sheetgen::PageTruth pt;
            cv::Mat page = gen.RenderFilled(layout[p], rng, d, pt, admission);
            const std::string path =
                out + "/sheet" + std::to_string(s + 1) + "_p" + std::to_string(p + 1) + "." + format;
            if (!sheetgen::WriteImage(path, page)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            // Items count from 0 again on each page. Marks are written without a separator and
            // digits with a leading d: marked {0, 2} gives "02", digits {3, 7} give "d3d7", and an
            // item with neither ends after its number.
            int item = 0;
            for (const auto& it : pt.items) {
                truth << "  page " << p + 1 << " item " << item++ << " ";
                for (int m : it.marked)
                    truth << m;
                for (int dgt : it.digits)
                    truth << "d" << dgt;
                truth << "\n";
            }
        }
    }
    std::printf("wrote %d sheets of %d pages to %s\n", count, pages, out.c_str());
    return 0;
}
