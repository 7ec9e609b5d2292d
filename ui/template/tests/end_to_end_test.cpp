// The road every later screen stands on, driven as an operator would: a blank
// sheet gets its regions by boxes drawn around each anchor and bubble block
// and automatic labelling; the templates are saved as a folder, loaded back,
// prepared and built into the recognition dataset; filled and degraded
// sheets are then read with every bubble and digit as it was drawn.
#include <gtest/gtest.h>

#include <random>

#include "LabelledTemplate.h"
#include "SheetGen.h"
#include "TemplateTree.h"
#include "logic/KarveloLogic.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/LumpLabeling.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TempletDataset.h"

namespace {

// At 150 dots per inch a millimetre is about 5.9 pixels, so the 5 mm margin below is close to 30
// pixels.
constexpr int kDpi = 150;
constexpr double kMargin = 5.0;  // mm around a block's bubbles

class EndToEnd : public ::testing::Test {
protected:
    // Goes through the conversion PlaceRegions uses, so expected boxes are rounded exactly like
    // the drawn ones.
    cv::Rect Px(const labelled::MmBox& b) const { return labelled::Px(gen, b); }

    sheetgen::Generator gen{kDpi};
    TempFolder dir{"end-to-end"};
};

// The tree is labelled, written to disk and read into a second tree, and the sheets are read with
// a dataset built from that second tree. Anything lost in the XML therefore shows up as a wrong
// reading.
TEST_F(EndToEnd, DrawnTemplatesReadFilledSheetsAsDrawn) {
    const std::vector<sheetgen::PageLayout> layout = sheetgen::StandardLayout(2, true, 20);
    // The blank sheet, scanned as the template images.
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "数学A卷");
    for (size_t p = 0; p < layout.size(); ++p) {
        const CString path = dir / ("blank" + std::to_string(p) + ".png");
        // The images must be on disk before a dataset is built, because the builder loads each
        // page from its path.
        ASSERT_TRUE(sheetgen::WriteImage(path.str(), gen.RenderBlank(layout[p])));
        AddPage(tmpl, path, "page");
    }
    {
        // This dataset is built while the pages have no regions and just supplies page images for
        // the labelling. The labelled regions go into the element tree, so reading needs another
        // dataset built later.
        TempletDatasetPtr labelling(new CTempletDataset);
        CTemplateMessages messages;
        ASSERT_EQ(BuildTempletDataset(course.get(), labelling.get(), "", &messages), 0);
        ASSERT_TRUE(messages.empty());
        ASSERT_EQ(labelled::PlaceRegions(gen, labelling.get(), tmpl, layout, 0, nullptr, kMargin), "");
    }
    // Saved as the subject's template folder, then loaded as every screen loads it.
    PrepareTemplateLumps(course.get());
    const CString folder = dir / "sx_lk";
    // Export, import and preparation answer 1 for success, while the dataset builders and the
    // recognition calls answer 0.
    ASSERT_EQ(ExportTemplateXml(course.get(), folder, 1), 1);
    CoursePtr loaded = MakeCourse();
    CTemplateMessages messages;
    // The path comes from the exported subject, not from `folder`, so this also relies on the
    // subject knowing where its templates were saved.
    ASSERT_EQ(ImportTemplateXml(loaded.get(), course->GetTemplatePath(), &messages), 1);
    ASSERT_EQ(PrepareTemplateLumps(loaded.get()), 1);
    TempletDatasetPtr ds(new CTempletDataset);
    ASSERT_EQ(BuildTempletDataset(loaded.get(), ds.get(), dir.path.string(), &messages), 0);
    ASSERT_TRUE(messages.empty()) << TemplateMessageText(messages[0]).str();
    ASSERT_EQ(ds->templateCount, 1);
    ASSERT_EQ(ds->templates[0].pageCount, 2);
    // Page 0 carries each entry of kAnchors: four corner rectangles and one line, text, snapshot
    // and stretch anchor.
    EXPECT_EQ(ds->templates[0].pages[0].landmarkCount, 8);
    EXPECT_EQ(ds->templates[0].pages[0].regionCount, static_cast<int>(layout[0].blocks.size()));
    // Runs once, before the first sheet; the loop below then reads each sheet against the same
    // prepared template.
    ASSERT_EQ(templet_processing(ds.get(), 0), 0);

    // Filled sheets: clean, and degraded as scanners degrade them.
    std::mt19937 rng(1515);
    const double strengths[] = {0.0, 0.3, 0.5, 0.7, 0.85, 1.0, 1.0, 1.0, 1.0, 1.0};
    int sheet = 0;
    for (double strength : strengths) {
        const sheetgen::Degradation d =
            strength == 0.0 ? sheetgen::Degradation() : sheetgen::Degradation::Random(rng, strength);
        sheetgen::SheetTruth truth;
        truth.admission = "20261214";
        std::vector<std::wstring> paths;
        for (size_t p = 0; p < layout.size(); ++p) {
            sheetgen::PageTruth pt;
            // Sheets 2, 5 and 8 are written as TIFF and the others as JPEG, so both formats pass
            // through the loader.
            const std::string file = (dir / ("sheet" + std::to_string(sheet) + "_" + std::to_string(p) +
                                             (sheet % 3 == 2 ? ".tif" : ".jpg")))
                                         .str();
            ASSERT_TRUE(
                sheetgen::WriteImage(file, gen.RenderFilled(layout[p], rng, d, pt, truth.admission), 85));
            // RenderFilled fills `pt` with what it drew, so it is stored after the call. Truth and
            // paths are added in the same page order, which the comparison by item index depends
            // on.
            truth.pages.push_back(pt);
            paths.push_back(Utf8ToWide(file));
        }
        ++sheet;
        ASSERT_EQ(dataset_loading_sheets(ds.get(), static_cast<int>(paths.size()), paths.data()), 0);
        // Assigns the loaded sheet to the only template, before processing.
        ds->loadedSheets->templateIndex = 0;
        ASSERT_EQ(sheet_processing(ds.get(), 0, L""), 0) << "strength " << strength;
        const CSheetResult& res = *ds->loadedSheets->sheetResult;
        const auto items = truth.AllItems();
        ASSERT_EQ(res.itemCount, static_cast<int>(items.size()));
        int bubbles = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& it = items[i];
            // Stops at an item that could not be read, since its values would mean nothing in the
            // comparisons below.
            ASSERT_EQ(res.itemUnread[i], 0) << "item " << i;
            // Digit items are compared by value and skip the bubble count. Their length is
            // asserted first, so the loop cannot index past the result.
            if (it.regionKind == kRegionDigits) {
                ASSERT_EQ(res.digitValues[i].size(), it.digits.size());
                for (size_t c = 0; c < it.digits.size(); ++c)
                    EXPECT_EQ(res.digitValues[i][c], it.digits[c])
                        << "strength " << strength << " item " << i;
                continue;
            }
            ASSERT_EQ(res.optionCounts[i], static_cast<int>(it.marked.size())) << "item " << i;
            // Both sides are reduced to marked or not marked, and `bubbles` counts the options
            // compared.
            for (size_t o = 0; o < it.marked.size(); ++o, ++bubbles)
                EXPECT_EQ(res.marks[i][o] != 0, it.marked[o] != 0)
                    << "strength " << strength << " item " << i << " option " << o << " fill "
                    << res.fillValues[i][o];
        }
        // Guards against passing without having compared much: each sheet must contribute more
        // than 200 bubbles.
        EXPECT_GT(bubbles, 200);
        // Releases this sheet's data but keeps the template part of the dataset, which the next
        // round uses again.
        dataset_releasing_sheets(ds.get());
    }
}

// Labels an anchor successfully first, then repeats the call on blank paper, so there is a known
// good state that the failure must leave alone.
TEST_F(EndToEnd, AFailedLabellingKeepsTheRegionAsItWas) {
    const std::vector<sheetgen::PageLayout> layout = sheetgen::StandardLayout(1, true, 20);
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "A");
    const CString path = dir / "blank.png";
    ASSERT_TRUE(sheetgen::WriteImage(path.str(), gen.RenderBlank(layout[0])));
    CPage* page = AddPage(tmpl, path);
    TempletDatasetPtr ds(new CTempletDataset);
    ASSERT_EQ(BuildTempletDataset(course.get(), ds.get(), ""), 0);

    CLump* anchor = AddLump(page, kLumpRectAnchor, CRect());
    const cv::Rect square = Px({6, 6, 12, 12});
    ASSERT_EQ(LabelLumpLandmark(ds.get(), anchor, 0, 0, kLandmarkRect, square.x, square.y, square.width,
                                square.height),
              0);
    EXPECT_EQ(anchor->GetCoordinate(),
              CRect(square.x, square.y, square.x + square.width, square.y + square.height));
    ASSERT_EQ(anchor->size(), 1);
    const CRect child = static_cast<CLump*>(anchor->item(0))->GetCoordinate();
    // The printed square starts at 10 mm and the drawn box at 6 mm, so the child should lie about
    // 4 mm, or 24 pixels, inside the region. Two pixels are allowed for rounding and detection.
    EXPECT_NEAR(child.left, Px({10, 10, 5, 5}).x - square.x, 2);
    EXPECT_NEAR(child.Width(), Px({10, 10, 5, 5}).width, 2);

    // An empty stretch of paper: the library finds nothing, the region keeps its anchor.
    const cv::Rect empty = Px({100, 275, 20, 8});
    EXPECT_NE(
        LabelLumpLandmark(ds.get(), anchor, 0, 0, kLandmarkRect, empty.x, empty.y, empty.width, empty.height),
        0);
    EXPECT_EQ(anchor->size(), 1);
    EXPECT_EQ(static_cast<CLump*>(anchor->item(0))->GetCoordinate(), child);
    // The block gets one child instead of 5 x 4 = 20 and an odd little rectangle, so a failed call
    // that cleared, filled or moved it would be noticed.
    CLump* block = AddLump(page, kLumpSingleChoice, CRect(1, 2, 3, 4), 1, 5, 4);
    AddLump(block, 0, CRect(0, 0, 5, 5));
    EXPECT_NE(LabelLumpItems(ds.get(), block, 0, 0, 0, 1, 5, 4, empty.x, empty.y, empty.width, empty.height),
              0);
    EXPECT_EQ(block->size(), 1);
    EXPECT_EQ(block->GetCoordinate(), CRect(1, 2, 3, 4));
    // A null region is answered with 1 by both labelling calls, even though the dataset is valid.
    EXPECT_EQ(LabelLumpItems(ds.get(), nullptr, 0, 0, 0, 1, 5, 4, 0, 0, 9, 9), 1);
    EXPECT_EQ(LabelLumpLandmark(ds.get(), nullptr, 0, 0, 1, 0, 0, 9, 9), 1);
}

}  // namespace
