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
#include "logic/KarveloLogic.h"
#include "logic/LogicGlobalPtr.h"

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

}  // namespace
