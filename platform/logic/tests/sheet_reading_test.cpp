// Reading generated sheets: marks, fills, digits and images under scan
// degradations, and the failures for swapped, turned, blank, unreadable and
// foreign pages.
#include <gtest/gtest.h>

#include <zbar.h>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "SheetGen.h"
#include "element/IdenParms.h"
#include "ReadOneSheet.h"
#include "logic/KarveloLogic.h"
#include "logic/LogicGlobalPtr.h"
#include "logic/Params.h"

namespace {

constexpr int kDpi = 150;

class SheetReading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gen = new sheetgen::Generator(kDpi);
        layout = sheetgen::StandardLayout(2, true, 20);
        blanks = {gen->RenderBlank(layout[0]), gen->RenderBlank(layout[1])};
    }
    static void TearDownTestSuite() {
        delete gen;
        gen = nullptr;
    }
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("karvelo-logic-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        gen->BuildDataset(&ds, {layout}, {blanks});
        ASSERT_EQ(templet_processing(&ds, 0), 0);
    }
    void TearDown() override {
        releasing_dataset(&ds);
        std::filesystem::remove_all(dir);
    }
    std::wstring Write(const cv::Mat& page, const std::string& name) {
        const std::string file = (dir / name).string();
        EXPECT_TRUE(sheetgen::WriteImage(file, page, 85));
        return std::wstring(file.begin(), file.end());
    }
    int Load(CTempletDataset& d, const std::vector<std::wstring>& pages) {
        auto* paths = new std::wstring[pages.size()];
        std::copy(pages.begin(), pages.end(), paths);
        const int rc = dataset_loading_sheets(&d, static_cast<int>(pages.size()), paths);
        delete[] paths;
        return rc;
    }
    int Read(CTempletDataset& d, const std::vector<std::wstring>& pages, int templateIndex = 0) {
        if (Load(d, pages) != 0)
            return -1;
        d.loadedSheets->templateIndex = templateIndex;
        return sheet_processing(&d, 0, L"");
    }
    // Renders both pages of a filled sheet and returns their paths.
    std::vector<std::wstring> Sheet(std::mt19937& rng, const sheetgen::Degradation& d,
                                    sheetgen::SheetTruth& truth, const std::string& ext) {
        std::vector<std::wstring> paths;
        truth.admission = "31415926";
        for (int p = 0; p < 2; ++p) {
            sheetgen::PageTruth pt;
            paths.push_back(Write(gen->RenderFilled(layout[p], rng, d, pt, truth.admission),
                                  "p" + std::to_string(p) + ext));
            truth.pages.push_back(pt);
        }
        return paths;
    }

    static sheetgen::Generator* gen;
    static std::vector<sheetgen::PageLayout> layout;
    static std::vector<cv::Mat> blanks;
    CTempletDataset ds;
    std::filesystem::path dir;
};

sheetgen::Generator* SheetReading::gen = nullptr;
std::vector<sheetgen::PageLayout> SheetReading::layout;
std::vector<cv::Mat> SheetReading::blanks;

// Every bubble and digit of the sheet against the truth: no fill inside the
// doubt band on these marks, and every mark read as drawn.
void ExpectMatchesTruth(const CSheetResult& res, const sheetgen::SheetTruth& truth,
                        const std::string& label) {
    const auto items = truth.AllItems();
    ASSERT_EQ(res.itemCount, static_cast<int>(items.size())) << label;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& it = items[i];
        ASSERT_EQ(res.itemUnread[i], 0) << label << " item " << i;
        ASSERT_FALSE(res.itemImages[i].empty()) << label << " item " << i;
        EXPECT_EQ(res.itemImages[i].type(), CV_8UC1);
        if (it.regionKind == 2) {
            ASSERT_EQ(res.digitValues[i].size(), it.digits.size());
            for (size_t c = 0; c < it.digits.size(); ++c)
                EXPECT_EQ(res.digitValues[i][c], it.digits[c]) << label << " item " << i << " cell " << c;
            continue;
        }
        ASSERT_EQ(res.optionCounts[i], static_cast<int>(it.marked.size())) << label << " item " << i;
        for (size_t o = 0; o < it.marked.size(); ++o) {
            const float f = res.fillValues[i][o];
            EXPECT_EQ(res.marks[i][o] != 0, it.marked[o] != 0)
                << label << " item " << i << " option " << o << " fill " << f << " style " << it.styles[o];
            if (it.styles[o] == sheetgen::kMarkNone) {
                EXPECT_LT(f, 0.2f) << label << " item " << i;
            } else if (it.styles[o] == sheetgen::kMarkFilled) {
                EXPECT_GT(f, 0.8f) << label << " item " << i;
            }
        }
    }
    EXPECT_LT(res.baseLevel, 0.1f);
    const std::string skew = res.skewText.str();
    EXPECT_FALSE(skew.empty());
    EXPECT_EQ(skew.find(','), std::string::npos);
    EXPECT_EQ(skew.find('\\'), std::string::npos);
    EXPECT_EQ(skew.find("//"), std::string::npos);
}

TEST_F(SheetReading, ReadsMarksDigitsAndImagesUnderScanDegradations) {
    struct Case {
        const char* name;
        sheetgen::Degradation d;
        const char* ext;
    };
    auto make = [](double sx, double sy, double rot, double scale, double blur, double noise, double light) {
        sheetgen::Degradation d;
        d.shiftX = sx, d.shiftY = sy, d.rotation = rot, d.scale = scale, d.blur = blur, d.noise = noise,
        d.lighting = light, d.lightMarks = 0.3, d.erasures = 0.05, d.strayDots = 0.05;
        return d;
    };
    const Case cases[] = {
        {"clean jpeg", make(0, 0, 0, 1, 0, 0, 0), ".jpg"},
        {"shifted and turned 3 degrees", make(5, -4, 3.0, 1, 0, 3, 0), ".jpg"},
        {"turned back, scaled, blurred", make(-6, 5, -2.5, 1.02, 1.0, 6, 0.1), ".jpg"},
        {"noisy with uneven light, tiff", make(2, 2, 1.0, 0.985, 0.5, 10, 0.3), ".tif"},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        sheetgen::SheetTruth truth;
        const auto paths = Sheet(rng, c.d, truth, c.ext);
        ASSERT_EQ(Read(ds, paths), 0) << c.name;
        ExpectMatchesTruth(*ds.loadedSheets->sheetResult, truth, c.name);
        dataset_releasing_sheets(&ds);
    }
}

// Decodes every symbol in an 8-bit grey image.
std::string Decode(const cv::Mat& image) {
    cv::Mat packed = image.isContinuous() ? image : image.clone();
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image z(packed.cols, packed.rows, "Y800", packed.data, static_cast<unsigned long>(packed.total()));
    scanner.scan(z);
    std::string text;
    for (auto s = z.symbol_begin(); s != z.symbol_end(); ++s)
        text += s->get_data();
    return text;
}

TEST_F(SheetReading, BarcodeAndQrItemImagesAreUprightAndDecode) {
    std::mt19937 rng(23);
    sheetgen::SheetTruth truth;
    sheetgen::Degradation d;
    d.rotation = -2.0;
    d.shiftX = 3;
    const auto paths = Sheet(rng, d, truth, ".jpg");
    ASSERT_EQ(Read(ds, paths), 0);
    const CSheetResult& res = *ds.loadedSheets->sheetResult;
    // First page: 8 admission columns, A/B, absent, violation, then the codes.
    const cv::Mat& barcode = res.itemImages[11];
    const cv::Mat& qr = res.itemImages[12];
    EXPECT_EQ(barcode.size(), cv::Size(ds.templates[0].pages[0].regions[4].width,
                                       ds.templates[0].pages[0].regions[4].height));
    EXPECT_EQ(Decode(barcode), truth.admission);
    EXPECT_EQ(Decode(qr), truth.admission);
}

TEST_F(SheetReading, PrintInsideEmptyBubblesDoesNotCount) {
    // A blank sheet: every bubble carries its printed letter and must read about 0.
    sheetgen::Degradation none;
    const auto paths = std::vector<std::wstring>{Write(blanks[0], "b0.png"), Write(blanks[1], "b1.png")};
    ASSERT_EQ(Read(ds, paths), 0);
    const CSheetResult& res = *ds.loadedSheets->sheetResult;
    for (int i = 0; i < res.itemCount; ++i)
        for (float f : res.fillValues[i])
            EXPECT_LT(f, 0.05f) << "item " << i;
}

TEST_F(SheetReading, MarksFollowTheThresholdOfTheOneParameterRecord) {
    CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
    ASSERT_EQ(parms, CLogicGlobalPtr().GetGlobalPtr());
    std::mt19937 rng(19);
    sheetgen::SheetTruth truth;
    const auto paths = Sheet(rng, sheetgen::Degradation(), truth, ".jpg");
    const float saved = parms->objective_threshold;
    parms->objective_threshold = 1.5f;  // nothing can reach it
    const int rc = Read(ds, paths);
    parms->objective_threshold = saved;
    ASSERT_EQ(rc, 0);
    const CSheetResult& res = *ds.loadedSheets->sheetResult;
    int marks = 0;
    float strongest = 0;
    for (int i = 0; i < res.itemCount; ++i)
        for (size_t o = 0; o < res.marks[i].size(); ++o) {
            marks += res.marks[i][o];
            strongest = std::max(strongest, res.fillValues[i][o]);
        }
    EXPECT_EQ(marks, 0);
    EXPECT_GT(strongest, 0.9f);  // the fills themselves do not move
}

TEST_F(SheetReading, WrongOrderTurnedBlankUnreadableAndForeignPagesFail) {
    std::mt19937 rng(3);
    sheetgen::SheetTruth truth;
    sheetgen::Degradation mild;
    mild.rotation = 1.0;
    const auto paths = Sheet(rng, mild, truth, ".jpg");
    EXPECT_EQ(Read(ds, {paths[1], paths[0]}), 1) << "pages swapped";

    sheetgen::Degradation turned = mild;
    turned.upsideDown = true;
    sheetgen::PageTruth pt;
    const auto upside = Write(gen->RenderFilled(layout[1], rng, turned, pt, "1"), "turned.jpg");
    EXPECT_EQ(Read(ds, {paths[0], upside}), 2) << "second page upside down";

    const auto blank = Write(cv::Mat(gen->PageSize(), CV_8U, cv::Scalar(245)), "blank.jpg");
    EXPECT_GT(Read(ds, {paths[0], blank}), 2) << "blank page";

    const std::string junk = (dir / "junk.jpg").string();
    { std::ofstream(junk) << "not an image"; }
    EXPECT_EQ(Read(ds, {std::wstring(junk.begin(), junk.end()), paths[1]}), 3) << "unreadable first page";
    EXPECT_EQ(Read(ds, {paths[0], L"/nonexistent/page.jpg"}), 4) << "missing second page";

    // A sheet of another template: same anchors, its blocks elsewhere.
    sheetgen::PageTruth other;
    sheetgen::PageLayout foreignLayout = layout[0];
    for (auto& b : foreignLayout.blocks)
        b.y += 12;
    const auto foreign = Write(gen->RenderFilled(foreignLayout, rng, mild, other, "1"), "foreign.jpg");
    EXPECT_EQ(Read(ds, {foreign, paths[1]}), 1) << "foreign first page";

    // Loading asks for exactly the template's page count.
    auto* one = new std::wstring[1]{paths[0]};
    EXPECT_NE(dataset_loading_sheets(&ds, 1, one), 0);
    delete[] one;
    EXPECT_NE(dataset_loading_sheets(nullptr, 2, nullptr), 0);
}

TEST_F(SheetReading, NoSilentResultWithoutPreparationOrWithBadTemplateIndex) {
    std::mt19937 rng(5);
    sheetgen::SheetTruth truth;
    const auto paths = Sheet(rng, sheetgen::Degradation(), truth, ".jpg");
    EXPECT_GT(Read(ds, paths, 1), 2) << "template index out of range";
    EXPECT_GT(Read(ds, paths, -1), 2);
    CTempletDataset raw;
    gen->BuildDataset(&raw, {layout}, {blanks});
    EXPECT_GT(Read(raw, paths), 2) << "template never prepared";
    releasing_dataset(&raw);
    EXPECT_NE(sheet_processing(nullptr, 0, L""), 0);
}

TEST_F(SheetReading, ReleasesAreIdempotentAndResultsCanBeReleasedBetweenTrials) {
    std::mt19937 rng(11);
    sheetgen::SheetTruth truth;
    const auto paths = Sheet(rng, sheetgen::Degradation(), truth, ".jpg");
    ASSERT_EQ(Read(ds, paths), 0);
    CSheetResult* result = ds.loadedSheets->sheetResult;
    EXPECT_EQ(releasing_result(result), 0);
    EXPECT_EQ(result->itemCount, 0);
    EXPECT_EQ(releasing_result(result), 0);
    // A second trial on the same pages refills the same record.
    ASSERT_EQ(sheet_processing(&ds, 0, L""), 0);
    EXPECT_EQ(ds.loadedSheets->sheetResult, result);
    ExpectMatchesTruth(*result, truth, "second trial");
    EXPECT_EQ(releasing_result(nullptr), 0);
    EXPECT_EQ(releasing_sheet(nullptr), 0);
    EXPECT_EQ(dataset_releasing_sheets(nullptr), 0);
    EXPECT_EQ(releasing_dataset(nullptr), 0);
    EXPECT_EQ(dataset_releasing_sheets(&ds), 0);
    EXPECT_EQ(ds.loadedSheets, nullptr);
    EXPECT_EQ(dataset_releasing_sheets(&ds), 0);
    EXPECT_EQ(releasing_dataset(&ds), 0);
    EXPECT_EQ(releasing_dataset(&ds), 0);
    EXPECT_EQ(ds.templateCount, 0);
}

// The review draws a tip as the loaded page's landmark record that the tip
// names, so that record must lie where the missing anchor belongs.
TEST_F(SheetReading, LandmarkTestReportsTheAnchorsNotFoundWhereTheyBelong) {
    std::mt19937 rng(13);
    sheetgen::SheetTruth truth;
    sheetgen::Degradation shifted;
    shifted.shiftX = 6.0;
    shifted.shiftY = 4.0;
    auto paths = Sheet(rng, shifted, truth, ".jpg");
    ASSERT_EQ(Load(ds, paths), 0);
    std::vector<LandmarkTip> tips;
    EXPECT_EQ(sheet_landmark_processing(tips, &ds, 0), 0);
    EXPECT_TRUE(tips.empty());
    const CDatasetPage& first = ds.loadedSheets->pages[0];
    EXPECT_GE(first.landmarkCount, 4);
    EXPECT_EQ(first.foundLandmarks, first.landmarkCount);

    // Cover the top-left corner square (10, 10) mm, 5 mm wide, where the
    // shift put it: it is reported, the page still registers.
    cv::Mat page = cv::imread(std::string(paths[0].begin(), paths[0].end()), cv::IMREAD_GRAYSCALE);
    cv::rectangle(page, cv::Rect(gen->px(14), gen->px(12), gen->px(9), gen->px(9)), cv::Scalar(245),
                  cv::FILLED);
    paths[0] = Write(page, "covered.png");
    ASSERT_EQ(Load(ds, paths), 0);
    tips.clear();
    EXPECT_EQ(sheet_landmark_processing(tips, &ds, 0), 0);
    ASSERT_EQ(tips.size(), 1u);
    ASSERT_EQ(tips[0].pageIndex, 0);
    const CDatasetPage& covered = ds.loadedSheets->pages[0];
    ASSERT_GE(tips[0].landmarkIndex, 0);
    ASSERT_LT(tips[0].landmarkIndex, covered.landmarkCount);
    EXPECT_EQ(covered.foundLandmarks, covered.landmarkCount - 1);
    const CDatasetLandmark& l = covered.landmarks[tips[0].landmarkIndex];
    const cv::Rect where(l.x, l.y, l.width, l.height);
    const cv::Point squareCentre(gen->px(16 + 2.5), gen->px(14 + 2.5));
    EXPECT_TRUE(where.contains(squareCentre)) << where;
    EXPECT_LT(where.width, gen->px(15));
}

TEST_F(SheetReading, SeveralDatasetsReadOnSeveralThreads) {
    std::vector<std::vector<std::wstring>> sheets;
    std::vector<sheetgen::SheetTruth> truths(4);
    std::mt19937 rng(17);
    for (int s = 0; s < 4; ++s) {
        auto paths = Sheet(rng, sheetgen::Degradation::Random(rng, 0.5), truths[s], ".jpg");
        for (int p = 0; p < 2; ++p) {
            const std::string from(paths[p].begin(), paths[p].end());
            const std::string to = from + "." + std::to_string(s) + ".jpg";
            std::filesystem::rename(from, to);
            paths[p] = std::wstring(to.begin(), to.end());
        }
        sheets.push_back(paths);
    }
    std::vector<int> failures(2, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            CTempletDataset own;
            gen->BuildDataset(&own, {layout}, {blanks});
            if (templet_processing(&own, 0) != 0)
                ++failures[t];
            for (int round = 0; round < 2; ++round)
                for (int s = t; s < 4; s += 2) {
                    if (Read(own, sheets[s]) != 0) {
                        ++failures[t];
                        continue;
                    }
                    const auto items = truths[s].AllItems();
                    const CSheetResult& res = *own.loadedSheets->sheetResult;
                    for (size_t i = 0; i < items.size(); ++i)
                        for (size_t o = 0; o < items[i].marked.size(); ++o)
                            if ((res.marks[i][o] != 0) != (items[i].marked[o] != 0))
                                ++failures[t];
                }
            releasing_dataset(&own);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
}

// One-page templates of one print style each: the questions page.
struct StyledTemplate {
    sheetgen::Generator gen;
    std::vector<sheetgen::PageLayout> layout;
    cv::Mat blank;
    CTempletDataset ds;
    StyledTemplate(const sheetgen::PrintStyle& print, double anchorInset = 10.0, bool allAnchorKinds = false,
                   int dpi = 200)
        : gen(dpi) {
        layout = {sheetgen::StandardLayout(2, allAnchorKinds, 20, print, anchorInset)[1]};
        blank = gen.RenderBlank(layout[0]);
        gen.BuildDataset(&ds, {layout}, {{blank}});
    }
    ~StyledTemplate() { releasing_dataset(&ds); }
};

// Each bubble the truth drew a stray dot in, with what it read.
template <typename Visit>
void ForEachDot(const CSheetResult& res, const sheetgen::PageTruth& truth, Visit visit) {
    for (size_t i = 0; i < truth.items.size(); ++i)
        for (size_t o = 0; o < truth.items[i].marked.size(); ++o)
            if (truth.items[i].styles[o] == sheetgen::kMarkDot)
                visit(i, o, res.fillValues[i][o]);
}

// Every bubble against the truth: marks made as fills read marked, blanks
// and erasures blank; ticks, crosses and half fills may be doubtful but are
// never read blank.
void ExpectMarksOrDoubt(const CSheetResult& res, const sheetgen::PageTruth& truth, const std::string& label) {
    const LogicParams params = CurrentLogicParams();
    ASSERT_EQ(res.itemCount, static_cast<int>(truth.items.size())) << label;
    for (size_t i = 0; i < truth.items.size(); ++i) {
        const auto& it = truth.items[i];
        for (size_t o = 0; o < it.marked.size(); ++o) {
            const float f = res.fillValues[i][o];
            const auto style = it.styles[o];
            const std::string where = label + " item " + std::to_string(i) + " option " + std::to_string(o) +
                                      " " + sheetgen::MarkStyleName(style) + " fill " + std::to_string(f);
            const bool partial =
                style == sheetgen::kMarkTick || style == sheetgen::kMarkCross || style == sheetgen::kMarkHalf;
            if (partial)
                EXPECT_GE(f, params.objective_min_threshold) << where;
            else
                EXPECT_EQ(res.marks[i][o] != 0, it.marked[o] != 0) << where;
        }
    }
}

TEST(SheetStyles, FullyAnsweredSheetsOfEveryBubbleStyleReadAndOtherPagesDoNot) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("karvelo-styles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 rng(29);
    for (int style = 0; style < sheetgen::kBubbleStyleCount; ++style)
        for (const auto& [line, grey] : {std::pair{0.15, 25}, {0.4, 115}}) {
            sheetgen::PrintStyle print;
            print.bubbles = static_cast<sheetgen::BubbleStyle>(style);
            print.lineMm = line;
            print.grey = grey;
            print.labelGrey = grey == 25 ? 110 : 150;
            StyledTemplate t(print);
            ASSERT_EQ(templet_processing(&t.ds, 0), 0);
            const std::string label = std::string(sheetgen::BubbleStyleName(print.bubbles)) + " line " +
                                      std::to_string(line) + " grey " + std::to_string(grey);
            // Every question answered, in pen, pencil, ticks, crosses and half fills.
            sheetgen::Degradation d;
            d.rotation = 1.5;
            d.shiftX = 2;
            d.penMarks = 0.2, d.ticks = 0.15, d.crosses = 0.15, d.halfFills = 0.1, d.erasures = 0.05;
            sheetgen::PageTruth truth;
            const std::string file = (dir / "answered.jpg").string();
            ASSERT_TRUE(
                sheetgen::WriteImage(file, t.gen.RenderFilled(t.layout[0], rng, d, truth, "", 0.0), 85));
            ASSERT_EQ(ReadOneSheet(t.ds, file), 0) << label;
            ExpectMarksOrDoubt(*t.ds.loadedSheets->sheetResult, truth, label);

            // The same sheet upside down, and a fully answered page of
            // another template in the same style, are refused.
            sheetgen::Degradation turned = d;
            turned.upsideDown = true;
            ASSERT_TRUE(
                sheetgen::WriteImage(file, t.gen.RenderFilled(t.layout[0], rng, turned, truth, "", 0.0), 85));
            EXPECT_EQ(ReadOneSheet(t.ds, file), 1) << label << " upside down";
            sheetgen::PageLayout other = t.layout[0];
            for (auto& b : other.blocks)
                b.y += 7.5;
            ASSERT_TRUE(sheetgen::WriteImage(file, t.gen.RenderFilled(other, rng, d, truth, "", 0.0), 85));
            EXPECT_EQ(ReadOneSheet(t.ds, file), 1) << label << " another template";
            dataset_releasing_sheets(&t.ds);
        }
    std::filesystem::remove_all(dir);
}

TEST(SheetStyles, CutShortNoiseAndSparsePages) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("karvelo-damaged-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    StyledTemplate t{sheetgen::PrintStyle()};
    ASSERT_EQ(templet_processing(&t.ds, 0), 0);
    std::mt19937 rng(31);
    sheetgen::PageTruth truth;
    const std::string whole = (dir / "whole.jpg").string();
    ASSERT_TRUE(sheetgen::WriteImage(whole, t.gen.RenderFilled(t.layout[0], rng, {}, truth, ""), 85));
    ASSERT_EQ(ReadOneSheet(t.ds, whole), 0);
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* name;
        std::string content;
    };
    cv::Mat noise(t.gen.PageSize(), CV_8U);
    cv::randu(noise, 0, 256);
    std::vector<uchar> noiseJpeg;
    cv::imencode(".jpg", noise, noiseJpeg);
    const Case cases[] = {
        {"JPEG cut at nine tenths", bytes.substr(0, bytes.size() * 9 / 10)},
        {"JPEG cut two bytes short", bytes.substr(0, bytes.size() - 2)},
        {"JPEG cut at a third", bytes.substr(0, bytes.size() / 3)},
        {"noise", std::string(noiseJpeg.begin(), noiseJpeg.end())},
    };
    for (const Case& c : cases) {
        const std::string file = (dir / "damaged.jpg").string();
        std::ofstream(file, std::ios::binary) << c.content;
        EXPECT_EQ(ReadOneSheet(t.ds, file), 2) << c.name;  // one page: 1 + page 1
        EXPECT_TRUE(load_image_file(CString(file.c_str()), nullptr, 1).empty() ||
                    std::string(c.name) == "noise")
            << c.name;
    }
    // Trailing bytes after the end of a whole JPEG do not make it damaged.
    const std::string padded = (dir / "padded.jpg").string();
    std::ofstream(padded, std::ios::binary) << bytes << std::string(64, '\0');
    EXPECT_EQ(ReadOneSheet(t.ds, padded), 0);

    // A template whose print is under 1% of the page (four corner squares
    // and one small block) reads its own blank page as a sheet.
    sheetgen::PageLayout sparse;
    sparse.allAnchorKinds = false;
    sheetgen::Block one;
    one.kind = sheetgen::kSingle;
    one.x = 100, one.y = 150, one.items = 1, one.options = 4, one.labels = "ABCD";
    sparse.blocks = {one};
    const cv::Mat sparseBlank = t.gen.RenderBlank(sparse);
    cv::Mat printed;
    cv::threshold(sparseBlank, printed, 128, 1, cv::THRESH_BINARY_INV);
    ASSERT_LT(cv::countNonZero(printed), sparseBlank.total() / 100);
    CTempletDataset ds;
    t.gen.BuildDataset(&ds, {{sparse}}, {{sparseBlank}});
    ASSERT_EQ(templet_processing(&ds, 0), 0);
    const std::string own = (dir / "own.png").string();
    ASSERT_TRUE(sheetgen::WriteImage(own, sparseBlank));
    EXPECT_EQ(ReadOneSheet(ds, own), 0);
    const std::string paper = (dir / "paper.png").string();
    ASSERT_TRUE(sheetgen::WriteImage(paper, cv::Mat(t.gen.PageSize(), CV_8U, cv::Scalar(246))));
    EXPECT_EQ(ReadOneSheet(ds, paper), 2) << "blank paper";
    releasing_dataset(&ds);
    std::filesystem::remove_all(dir);
}

// Corner squares 3 mm from the edge: a scan that cuts strips off the page
// cuts them too, and they still place the page; a square that has grown
// (a pencil stroke across it) is not used. A page turned, enlarged and
// shifted so far that every square and the bottom marks are cut away is
// placed by the title, the logo and the line; there the coarse search
// slides each end of the turned line along it, and those ends must not
// place the page. The same page printed a row pitch off is still refused.
TEST(SheetStyles, AnchorsCutByThePageEdgeAndAnchorsThatDoNotFit) {
    const auto dir = std::filesystem::temp_directory_path() / ("karvelo-edge-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    StyledTemplate squares(sheetgen::PrintStyle(), 3.0);
    StyledTemplate allKinds(sheetgen::PrintStyle(), 3.0, true);
    ASSERT_EQ(templet_processing(&squares.ds, 0), 0);
    ASSERT_EQ(templet_processing(&allKinds.ds, 0), 0);
    std::mt19937 rng(37);
    struct Case {
        const char* name;
        StyledTemplate& t;
        double crop[4];
        double rotation, shiftX = 0, shiftY = 0, scale = 1.0;
    };
    const Case cases[] = {{"left and top strips cut", squares, {1.5, 1.2, 0, 0}, 0.5},
                          {"right and bottom strips cut", squares, {0, 0, 1.4, 1.0}, -0.8},
                          {"all four cut", squares, {1.0, 1.0, 1.0, 1.0}, 0.3},
                          {"every square cut away", allKinds, {1.4, 2.0, 0, 2.06}, -2.2, -2.97, 3.88, 1.03}};
    for (const Case& c : cases) {
        sheetgen::Degradation d;
        std::copy(std::begin(c.crop), std::end(c.crop), d.cropMm);
        d.rotation = c.rotation;
        d.shiftX = c.shiftX, d.shiftY = c.shiftY, d.scale = c.scale;
        sheetgen::PageTruth truth;
        const std::string file = (dir / "cut.jpg").string();
        ASSERT_TRUE(sheetgen::WriteImage(file, c.t.gen.RenderFilled(c.t.layout[0], rng, d, truth, ""), 85));
        ASSERT_EQ(ReadOneSheet(c.t.ds, file), 0) << c.name;
        // Four patches: the squares, or the line's two ends, the title and the logo.
        EXPECT_EQ(c.t.ds.loadedSheets->pages[0].foundLandmarks, 4) << c.name;
        ExpectMarksOrDoubt(*c.t.ds.loadedSheets->sheetResult, truth, c.name);
        sheetgen::PageLayout pitchOff = c.t.layout[0];
        for (auto& b : pitchOff.blocks)
            b.y += b.pitchY;
        ASSERT_TRUE(sheetgen::WriteImage(file, c.t.gen.RenderFilled(pitchOff, rng, d, truth, ""), 85));
        EXPECT_EQ(ReadOneSheet(c.t.ds, file), 1) << c.name << ", a row pitch off";
    }
    StyledTemplate& t = squares;
    // A stroke that joins the top-left square to the page edge: the square
    // no longer has its size, is not used and is reported; the page reads
    // on the other three.
    sheetgen::PageTruth truth;
    cv::Mat page = t.gen.RenderFilled(t.layout[0], rng, {}, truth, "");
    const int at = cvRound(t.gen.px(3.0)), size = cvRound(t.gen.px(5.0));
    cv::rectangle(page, cv::Rect(at + size / 3, at + size / 3, size, size / 3), cv::Scalar(40), cv::FILLED);
    const std::string file = (dir / "grown.jpg").string();
    ASSERT_TRUE(sheetgen::WriteImage(file, page, 85));
    ASSERT_EQ(ReadOneSheet(t.ds, file), 0);
    ExpectMarksOrDoubt(*t.ds.loadedSheets->sheetResult, truth, "grown square");
    std::vector<LandmarkTip> tips;
    EXPECT_EQ(sheet_landmark_processing(tips, &t.ds, 0), 0);
    ASSERT_EQ(tips.size(), 1u);
    const CDatasetLandmark& l = t.ds.loadedSheets->pages[0].landmarks[tips[0].landmarkIndex];
    EXPECT_LT(l.x, t.gen.px(8.0));
    EXPECT_LT(l.y, t.gen.px(8.0));
    std::filesystem::remove_all(dir);
}

}  // namespace

// Stray dots and half fills are where a reading goes silently wrong: a big
// dot in a small bubble darkens as much as a half fill, and where a bubble is
// mostly print (a circled letter, a letter alone) a half fill hides under the
// print. A dot may be doubtful but never marked; a half fill may be doubtful
// but never blank. Pages thick with both.
TEST(SheetStyles, StrayDotsNeverMarkAndHalfFillsNeverReadBlank) {
    const auto dir = std::filesystem::temp_directory_path() / ("karvelo-dots-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const LogicParams params = CurrentLogicParams();
    std::mt19937 rng(41);
    const struct {
        sheetgen::BubbleStyle bubbles;
        int grey, bilevel;
        const char* format;
    } cases[] = {
        {sheetgen::kCircle, 25, 0, "jpg"},    {sheetgen::kCircle, 115, 0, "jpg"},
        {sheetgen::kLetters, 115, 0, "jpg"},  {sheetgen::kLetters, 25, 0, "jpg"},
        {sheetgen::kEllipse, 25, 170, "tif"}, {sheetgen::kLetters, 25, 185, "tif"},
        {sheetgen::kLetters, 25, 160, "tif"},
    };
    for (const auto& c : cases) {
        sheetgen::PrintStyle print;
        print.bubbles = c.bubbles;
        print.lineMm = 0.4;
        print.grey = c.grey;
        print.labelGrey = c.grey == 25 ? 110 : 150;
        StyledTemplate t(print);
        ASSERT_EQ(templet_processing(&t.ds, 0), 0);
        const std::string label = std::string(sheetgen::BubbleStyleName(c.bubbles)) + " grey " +
                                  std::to_string(c.grey) + " 1-bit " + std::to_string(c.bilevel);
        for (int sheet = 0; sheet < 3; ++sheet) {
            sheetgen::Degradation d;
            d.shiftX = 1.0 * sheet;
            d.rotation = 0.5 * sheet;
            d.bilevel = c.bilevel;
            d.penMarks = 0, d.lightMarks = 0, d.halfFills = 0.6, d.strayDots = 0.5, d.erasures = 0;
            sheetgen::PageTruth truth;
            const std::string file = (dir / (std::string("dots.") + c.format)).string();
            ASSERT_TRUE(
                sheetgen::WriteImage(file, t.gen.RenderFilled(t.layout[0], rng, d, truth, "", 0.3), 90));
            ASSERT_EQ(ReadOneSheet(t.ds, file), 0) << label;
            const CSheetResult& res = *t.ds.loadedSheets->sheetResult;
            for (size_t i = 0; i < truth.items.size(); ++i)
                for (size_t o = 0; o < truth.items[i].marked.size(); ++o) {
                    const float f = res.fillValues[i][o];
                    const auto style = truth.items[i].styles[o];
                    const std::string where = label + " sheet " + std::to_string(sheet) + " item " +
                                              std::to_string(i) + " option " + std::to_string(o) + " fill " +
                                              std::to_string(f);
                    if (style == sheetgen::kMarkDot) {
                        EXPECT_LE(f, params.objective_max_threshold) << where << " (dot)";
                    } else if (style == sheetgen::kMarkHalf) {
                        EXPECT_GE(f, params.objective_min_threshold) << where << " (half fill)";
                    }
                }
            dataset_releasing_sheets(&t.ds);
        }
    }
    std::filesystem::remove_all(dir);
}

// A stray dot over a letter, printed alone, between brackets or inside a
// lens, covers a third of the letter or so: never an answer, and seldom
// held in doubt (a few dots as large as half the letter may be; a blot
// over the whole letter is another matter). So too at 100 dpi, where the
// paper round the letter is a few pixels across and a dot spans most of
// it. Pages thick with dots, and at 200 and 300 dpi pages with a few, where
// the same letter's other bubbles are blank: a dot darkens as much paper
// beside the letter's print as a cross over a thin letter on a coarse scan,
// yet stays blank there all but always.
TEST(SheetStyles, StrayDotsOverLettersReadBlank) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("karvelo-letterdots-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const LogicParams params = CurrentLogicParams();
    std::mt19937 rng(17);
    const std::string file = (dir / "dots.jpg").string();
    const struct {
        sheetgen::BubbleStyle style;
        int dpi;
        double dots = 1.0;  // share of the bubbles with a dot
        int sheets = 3;
        int oneIn = 10;  // of the dots, at most one in this many doubtful
    } cases[] = {
        {sheetgen::kLetters, 200},
        {sheetgen::kBrackets, 200},
        {sheetgen::kLenticular, 200},
        {sheetgen::kLetters, 100},
        {sheetgen::kLetters, 200, 0.1, 16, 20},
        {sheetgen::kLetters, 300, 0.1, 16, 20},
    };
    for (const auto& c : cases) {
        sheetgen::PrintStyle print;
        print.bubbles = c.style;
        StyledTemplate t(print, 10.0, false, c.dpi);
        ASSERT_EQ(templet_processing(&t.ds, 0), 0);
        const std::string label =
            std::string(sheetgen::BubbleStyleName(c.style)) + " " + std::to_string(c.dpi) + " dpi";
        int dots = 0, doubtful = 0;
        for (int sheet = 0; sheet < c.sheets; ++sheet) {
            sheetgen::Degradation d;
            d.shiftX = 0.7 * (sheet % 3);
            d.rotation = 0.4 * (sheet % 3);
            d.noise = 2;
            d.strayDots = c.dots;
            sheetgen::PageTruth truth;
            ASSERT_TRUE(
                sheetgen::WriteImage(file, t.gen.RenderFilled(t.layout[0], rng, d, truth, "", 0.3), 90));
            ASSERT_EQ(ReadOneSheet(t.ds, file), 0) << label;
            const CSheetResult& res = *t.ds.loadedSheets->sheetResult;
            ForEachDot(res, truth, [&](size_t i, size_t o, float f) {
                EXPECT_LE(f, params.objective_max_threshold)
                    << label << " sheet " << sheet << " item " << i << " option " << o;
                ++dots, doubtful += f >= params.objective_min_threshold;
            });
            dataset_releasing_sheets(&t.ds);
        }
        ASSERT_GT(dots, 100) << label;
        EXPECT_LE(doubtful * c.oneIn, dots)
            << label << ": " << doubtful << " of " << dots << " dots doubtful";
    }
    std::filesystem::remove_all(dir);
}

// A 1-bit scan loses thin, light print between its pixels: the page is still
// this template's, while another template's page and the page upside down,
// scanned the same way, are not.
TEST(SheetStyles, OneBitScansOfThinLightPrintReadAndOtherPagesDoNot) {
    const auto dir = std::filesystem::temp_directory_path() / ("karvelo-1bit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 rng(53);
    const std::string file = (dir / "page.tif").string();
    for (int style = 0; style < sheetgen::kBubbleStyleCount; ++style) {
        sheetgen::PrintStyle print;
        print.bubbles = static_cast<sheetgen::BubbleStyle>(style);
        print.lineMm = 0.15;
        print.grey = 115;
        print.labelGrey = 150;
        StyledTemplate t(print);
        ASSERT_EQ(templet_processing(&t.ds, 0), 0);
        // A low threshold on a soft scan loses most of the thin print.
        for (const auto& [threshold, blur] : {std::pair{150, 0.0}, {165, 0.0}, {185, 0.0}, {150, 0.45}}) {
            const std::string label = std::string(sheetgen::BubbleStyleName(print.bubbles)) + " threshold " +
                                      std::to_string(threshold) + " blur " + std::to_string(blur);
            sheetgen::Degradation d;
            d.bilevel = threshold;
            d.blur = blur;
            d.rotation = 0.8;
            d.shiftX = 1.5;
            sheetgen::PageTruth truth;
            ASSERT_TRUE(sheetgen::WriteImage(file, t.gen.RenderFilled(t.layout[0], rng, d, truth, "", 0.0)));
            EXPECT_EQ(ReadOneSheet(t.ds, file), 0) << label;
            sheetgen::PageLayout other = t.layout[0];
            for (auto& b : other.blocks)
                b.y += 7.5;
            ASSERT_TRUE(sheetgen::WriteImage(file, t.gen.RenderFilled(other, rng, d, truth, "", 0.0)));
            EXPECT_EQ(ReadOneSheet(t.ds, file), 1) << label << " another template";
            sheetgen::Degradation turned = d;
            turned.upsideDown = true;
            ASSERT_TRUE(
                sheetgen::WriteImage(file, t.gen.RenderFilled(t.layout[0], rng, turned, truth, "", 0.0)));
            EXPECT_EQ(ReadOneSheet(t.ds, file), 1) << label << " upside down";
            dataset_releasing_sheets(&t.ds);
        }
    }
    std::filesystem::remove_all(dir);
}

// A big dot in a small circle with a letter inside darkens about half of the
// free ring around the letter and may touch its edge on two sides, yet it
// does not reach across the ring the way a fill or a half fill does:
// doubtful at most, never marked. Degraded scans of pages thick with dots.
TEST(SheetStyles, BigDotsInSmallCirclesAreNeverMarked) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("karvelo-bigdot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const LogicParams params = CurrentLogicParams();
    std::mt19937 rng(9);
    const std::string file = (dir / "dots.jpg").string();
    for (const double line : {0.15, 0.4}) {
        sheetgen::PrintStyle print;
        print.bubbles = sheetgen::kCircle;
        print.lineMm = line;
        print.grey = 25;
        print.labelGrey = 110;
        StyledTemplate t(print);
        ASSERT_EQ(templet_processing(&t.ds, 0), 0);
        for (int sheet = 0; sheet < 12; ++sheet) {
            sheetgen::Degradation d = sheetgen::Degradation::Random(rng, 1.0);
            d.strayDots = 0.8, d.erasures = 0;
            sheetgen::PageTruth truth;
            ASSERT_TRUE(
                sheetgen::WriteImage(file, t.gen.RenderFilled(t.layout[0], rng, d, truth, "", 0.6), 75));
            ASSERT_EQ(ReadOneSheet(t.ds, file), 0);
            const CSheetResult& res = *t.ds.loadedSheets->sheetResult;
            ForEachDot(res, truth, [&](size_t i, size_t o, float f) {
                EXPECT_LE(f, params.objective_max_threshold)
                    << "line " << line << " sheet " << sheet << " item " << i << " option " << o;
            });
            dataset_releasing_sheets(&t.ds);
        }
    }
    std::filesystem::remove_all(dir);
}

// Where the option letter is all that is printed, a half fill or a small
// fill lies mostly over the letter: what shows of it is beside the letter
// and in its gaps and holes, largely outside the bubble's measured inside.
// Such a bubble is at least doubtful, grey or 1-bit, while the letters left
// alone read blank.
TEST(SheetStyles, HalfFillsOverALetterAloneAreNeverBlank) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("karvelo-letters-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const LogicParams params = CurrentLogicParams();
    sheetgen::PrintStyle print;
    print.bubbles = sheetgen::kLetters;
    print.lineMm = 0.4;
    print.grey = 25;
    StyledTemplate t(print);
    ASSERT_EQ(templet_processing(&t.ds, 0), 0);
    cv::Mat page = t.blank.clone();
    std::vector<std::vector<int>> halfFilled;
    for (const sheetgen::Block& b : t.layout[0].blocks) {
        if (b.options == 0)
            continue;
        for (int i = 0; i < b.items; ++i) {
            const int o = (static_cast<int>(halfFilled.size()) + i) % b.options;
            const cv::Rect r = t.gen.CellRect(b, i, o);
            cv::Mat mark = page.clone();
            if (i % 3 < 2) {
                // Left or lower half, its centre a little to the left and up.
                const cv::Point c(r.x + r.width * 44 / 100, r.y + r.height * 47 / 100);
                const double start = i % 3 == 0 ? 90 : 0;
                cv::ellipse(mark, c, cv::Size(r.width * 46 / 100, r.height * 46 / 100), 0, start, start + 180,
                            cv::Scalar(60), cv::FILLED, cv::LINE_AA);
            } else {
                // A small fill over the letter alone, hiding it and its holes.
                const cv::Point c(r.x + r.width * 46 / 100, r.y + r.height / 2);
                cv::ellipse(mark, c, cv::Size(r.width * 25 / 100, r.height * 38 / 100), 0, 0, 360,
                            cv::Scalar(60), cv::FILLED, cv::LINE_AA);
            }
            cv::min(page, mark, page);
            std::vector<int> marked(b.options, 0);
            marked[o] = 1;
            halfFilled.push_back(marked);
        }
    }
    // A 1-bit scan with a high threshold, a little turned and soft, which
    // thickens the letters.
    sheetgen::Degradation scan;
    scan.rotation = 0.9;
    scan.blur = 0.6;
    scan.bilevel = 188;
    std::mt19937 rng(59);
    const cv::Mat bits = t.gen.Degrade(page, rng, scan);
    for (const auto& [name, image] : {std::pair{"grey.jpg", page}, {"1-bit.tif", bits}}) {
        const std::string file = (dir / name).string();
        ASSERT_TRUE(sheetgen::WriteImage(file, image, 90));
        ASSERT_EQ(ReadOneSheet(t.ds, file), 0) << name;
        const CSheetResult& res = *t.ds.loadedSheets->sheetResult;
        for (size_t i = 0; i < halfFilled.size(); ++i)
            for (size_t o = 0; o < halfFilled[i].size(); ++o) {
                const float f = res.fillValues[i][o];
                if (halfFilled[i][o])
                    EXPECT_GE(f, params.objective_min_threshold) << name << " item " << i << " half fill";
                else
                    EXPECT_EQ(res.marks[i][o], 0)
                        << name << " item " << i << " option " << o << " fill " << f;
            }
        dataset_releasing_sheets(&t.ds);
    }
    std::filesystem::remove_all(dir);
}

// A dot in the middle of a small circle with a letter inside can cover all
// of the paper left between the letter and the outline, the whole measured
// inside, yet it leaves the paper just inside the outline clear all round,
// which a fill does not: doubtful at most, while fills still read marked.
// A small dot there is no answer and reads blank, not doubtful.
TEST(SheetStyles, DotsCoveringTheFreeRingOfSmallCirclesAreNotMarked) {
    const auto dir = std::filesystem::temp_directory_path() / ("karvelo-ring-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "dots.jpg").string();
    const LogicParams params = CurrentLogicParams();
    for (const double line : {0.15, 0.4})
        for (const int grey : {25, 115}) {
            sheetgen::PrintStyle print;
            print.bubbles = sheetgen::kCircle;
            print.lineMm = line;
            print.grey = grey;
            print.labelGrey = grey == 25 ? 110 : 150;
            StyledTemplate t(print);
            ASSERT_EQ(templet_processing(&t.ds, 0), 0);
            cv::Mat page = t.blank.clone();
            std::vector<std::vector<int>> kinds;  // per item and option: 0 small dot, 1 dot, 2 fill
            for (const sheetgen::Block& b : t.layout[0].blocks)
                for (int i = 0; i < b.items && b.options > 0; ++i) {
                    std::vector<int> item;
                    for (int o = 0; o < b.options; ++o) {
                        const cv::Rect r = t.gen.CellRect(b, i, o);
                        const int kind = (i + o) % 3;
                        // Small dots 20-26% of the circle across, dots 34-40%;
                        // fills reach the outline.
                        const double step = 0.01 * ((i + o) % 4);
                        const double radius = r.height * (kind == 2   ? 0.47
                                                          : kind == 1 ? 0.17 + step
                                                                      : 0.1 + step);
                        constexpr int kShift = 4;
                        const cv::Point c(cvRound((r.x + (r.width - 1) / 2.0) * 16),
                                          cvRound((r.y + (r.height - 1) / 2.0) * 16));
                        cv::Mat mark = page.clone();
                        cv::circle(mark, c, cvRound(radius * 16), cv::Scalar(50), cv::FILLED, cv::LINE_AA,
                                   kShift);
                        cv::min(page, mark, page);
                        item.push_back(kind);
                    }
                    kinds.push_back(item);
                }
            const std::string label = "line " + std::to_string(line) + " grey " + std::to_string(grey);
            ASSERT_TRUE(sheetgen::WriteImage(file, page, 90));
            ASSERT_EQ(ReadOneSheet(t.ds, file), 0) << label;
            const CSheetResult& res = *t.ds.loadedSheets->sheetResult;
            for (size_t i = 0; i < kinds.size(); ++i)
                for (size_t o = 0; o < kinds[i].size(); ++o) {
                    const std::string where = label + " item " + std::to_string(i) + " option " +
                                              std::to_string(o) + " fill " +
                                              std::to_string(res.fillValues[i][o]);
                    EXPECT_EQ(res.marks[i][o] != 0, kinds[i][o] == 2) << where;
                    if (kinds[i][o] == 0) {
                        EXPECT_LT(res.fillValues[i][o], params.objective_min_threshold)
                            << where << " small dot";
                    }
                }
            dataset_releasing_sheets(&t.ds);
        }
    std::filesystem::remove_all(dir);
}

// Three corner squares fit a page exactly, so a square found in the wrong
// place cannot show in the fit's residual: the blocks then land off, and the
// page check refuses the page rather than reading it. With the fourth square
// the misplaced one is left out and the page reads.
TEST(SheetStyles, AMisplacedAnchorOfThreeIsRefusedAndOfFourLeftOut) {
    const auto dir = std::filesystem::temp_directory_path() / ("karvelo-three-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    StyledTemplate t{sheetgen::PrintStyle()};
    ASSERT_EQ(templet_processing(&t.ds, 0), 0);
    std::mt19937 rng(61);
    const auto square = [&](double xMm, double yMm) {
        const int x = cvRound(t.gen.px(xMm)), y = cvRound(t.gen.px(yMm));
        return cv::Rect(x, y, cvRound(t.gen.px(xMm + 5.0)) - x, cvRound(t.gen.px(yMm + 5.0)) - y);
    };
    // A square printed away from its place, in mm: the top-left one 2 mm
    // in, and the top-right one 18 mm down, still inside its search window,
    // where with the top-left one it places the rest of the page turned
    // several degrees away from where they are.
    struct Case {
        const char* what;
        bool fourth;
        cv::Point2d from, to;
    };
    const Case cases[] = {{"three squares, one misplaced", false, {10.0, 10.0}, {12.0, 12.0}},
                          {"four squares, one misplaced", true, {10.0, 10.0}, {12.0, 12.0}},
                          {"four squares, one far down its side", true, {195.0, 10.0}, {195.0, 28.0}}};
    for (const Case& c : cases) {
        sheetgen::PageTruth truth;
        cv::Mat page = t.gen.RenderFilled(t.layout[0], rng, {}, truth, "");
        if (!c.fourth)
            page(square(195.0, 282.0)).setTo(246);
        page(square(c.from.x, c.from.y)).setTo(246);
        page(square(c.to.x, c.to.y)).setTo(25);
        const std::string file = (dir / "moved.jpg").string();
        ASSERT_TRUE(sheetgen::WriteImage(file, page, 90));
        if (!c.fourth) {
            EXPECT_EQ(ReadOneSheet(t.ds, file), 1) << c.what;
        } else {
            ASSERT_EQ(ReadOneSheet(t.ds, file), 0) << c.what;
            EXPECT_EQ(t.ds.loadedSheets->pages[0].foundLandmarks, 3) << c.what;
            ExpectMarksOrDoubt(*t.ds.loadedSheets->sheetResult, truth, c.what);
        }
        dataset_releasing_sheets(&t.ds);
    }
    std::filesystem::remove_all(dir);
}

// Letters printed alone, labelled from the blank page as the operator does:
// a page whose every item is answered by filling the letter, and one whose
// every answer is a ring round the letter, read with every answer marked
// (or at most doubtful), at 200 and 300 dpi, shifted and turned a little.
TEST(SheetStyles, LettersAloneLabelledFromTheBlankReadFilledAndCircled) {
    const auto dir = std::filesystem::temp_directory_path() / ("karvelo-letters-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 rng(44);
    for (int dpi : {200, 300}) {
        sheetgen::Generator gen(dpi);
        sheetgen::PrintStyle print;
        print.bubbles = sheetgen::kLetters;
        const std::vector<sheetgen::PageLayout> layout = {sheetgen::StandardLayout(2, true, 40, print)[1]};
        const cv::Mat blank = gen.RenderBlank(layout[0]);
        struct Released : CTempletDataset {
            ~Released() { releasing_dataset(this); }
        } ds, scratch;
        gen.BuildDataset(&ds, {layout}, {{blank}});
        scratch.templateCount = 1;
        scratch.templates = NewDatasetTemplates(1);
        scratch.templates[0].pageCount = 1;
        scratch.templates[0].pages = NewDatasetPages(1);
        scratch.templates[0].pages[0].image = blank;
        CDatasetPage& page = ds.templates[0].pages[0];
        for (int k = 0; k < page.regionCount; ++k) {
            CDatasetRegion& r = page.regions[k];
            if (r.kind != kRegionBubbles)
                continue;
            ASSERT_EQ(templet_item_labeling(&scratch, 0, 0, 0, r.x, r.y, r.width, r.height, r.arrangement,
                                            r.itemsCount, r.selectionCount),
                      0);
            const CDatasetRegion& got = scratch.templates[0].pages[0].regions[scratch.templates[0].pages[0].regionCount - 1];
            for (int i = 0; i < r.itemsCount; ++i)
                for (int o = 0; o < r.selectionCount; ++o)
                    r.itemRects[i][o] = got.itemRects[i][o];
        }
        ASSERT_EQ(templet_processing(&ds, 0), 0);
        for (bool circled : {false, true}) {
            sheetgen::Degradation d;
            d.rotation = 1.0;
            d.shiftX = 1.5;
            d.shiftY = -1.0;
            if (circled)
                d.circles = 1.0;
            sheetgen::PageTruth truth;
            const std::string file = (dir / "letters.jpg").string();
            const std::string label = std::to_string(dpi) + (circled ? " dpi circled" : " dpi filled");
            ASSERT_TRUE(sheetgen::WriteImage(file, gen.RenderFilled(layout[0], rng, d, truth, "", 0.0), 85));
            ASSERT_EQ(ReadOneSheet(ds, file), 0) << label;
            const CSheetResult& res = *ds.loadedSheets->sheetResult;
            const LogicParams params = CurrentLogicParams();
            ASSERT_EQ(res.itemCount, static_cast<int>(truth.items.size()));
            for (size_t i = 0; i < truth.items.size(); ++i)
                for (size_t o = 0; o < truth.items[i].marked.size(); ++o) {
                    const float f = res.fillValues[i][o];
                    const std::string where = label + " item " + std::to_string(i) + " option " +
                                              std::to_string(o) + " fill " + std::to_string(f);
                    if (truth.items[i].marked[o])
                        EXPECT_GE(f, params.objective_min_threshold) << where;
                    else
                        EXPECT_LE(f, params.objective_max_threshold) << where;
                }
            dataset_releasing_sheets(&ds);
        }
    }
    std::filesystem::remove_all(dir);
}
