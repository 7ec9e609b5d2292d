// The recognition dataset built from the element tree: records of each
// region kind, the anchor expansion, page images, the two builders, and the
// regions refused rather than read past their children.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "TemplateTree.h"
#include "element/IdenParms.h"
#include "logic/KarveloLogic.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/TempletDataset.h"

namespace {

// Owns the arrays that AddLumpRegions attaches to the page and frees them in the destructor. A
// failing ASSERT leaves the test early, so a release call at the end of a test body would be
// skipped.
struct PageRecord {
    CDatasetPage page;
    ~PageRecord() { ReleaseDatasetPageArrays(&page); }
};

// Uses EXPECT so that one wrong field does not hide the other three. Failures are reported at
// these lines rather than at the caller's, so `what` has to say which rectangle was meant.
void ExpectRect(const CDatasetRect& r, int x, int y, int w, int h, const char* what) {
    EXPECT_EQ(r.x, x) << what;
    EXPECT_EQ(r.y, y) << what;
    EXPECT_EQ(r.width, w) << what;
    EXPECT_EQ(r.height, h) << what;
}

// A child lies relative to its region, while the landmark box lies on the page. The box is the
// children's extent widened by 100 pixels on each side, not the rectangle of the region itself.
TEST(AddLumpRegions, RectangleAnchorIsExpandedAroundItsChildren) {
    CoursePtr course = MakeCourse();
    CLump* anchor = AddLump(course.get(), kLumpRectAnchor, CRect(1000, 500, 1200, 600));
    AddLump(anchor, 0, CRect(10, 20, 60, 40));
    PageRecord rec;
    ASSERT_EQ(AddLumpRegions(&rec.page, anchor), 0);
    ASSERT_EQ(rec.page.landmarkCount, 1);
    const CDatasetLandmark& l = rec.page.landmarks[0];
    EXPECT_EQ(l.kind, kLandmarkRect);
    // The child's corner is at 1000 + 10 = 1010 and 500 + 20 = 520 on the page, and 100 less gives
    // 910 and 420. The sizes are 50 + 200 = 250 and 20 + 200 = 220.
    EXPECT_EQ(l.x, 910);
    EXPECT_EQ(l.y, 420);
    EXPECT_EQ(l.width, 250);
    EXPECT_EQ(l.height, 220);
    EXPECT_EQ(l.childCount, 1);
    ASSERT_NE(l.rects, nullptr);
    ASSERT_EQ(l.rects->count, 1);
    // Child rectangles are stored relative to the widened box, not to the region: 1010 - 910 = 100
    // and 520 - 420 = 100.
    ExpectRect(l.rects->rects[0], 100, 100, 50, 20, "child");

    // Near the page corner the box stops at 0.
    CLump* corner = AddLump(course.get(), kLumpStretchAnchor, CRect(30, 40, 330, 80));
    // On the page the two parts cover x 30 to 320 and y 45 to 55. The left and top edges would
    // fall at -70 and -55, so they are held at 0.
    AddLump(corner, 0, CRect(0, 5, 10, 15));
    AddLump(corner, 0, CRect(280, 5, 290, 15));
    // The same page record is used again, so this landmark is appended at index 1 behind the
    // first.
    ASSERT_EQ(AddLumpRegions(&rec.page, corner), 0);
    const CDatasetLandmark& s = rec.page.landmarks[1];
    EXPECT_EQ(s.kind, kLandmarkStretch);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    // Holding the left edge at 0 does not move the right one, which stays at 320 + 100 = 420. The
    // width is therefore 420 and not 290 + 200 = 490; the height is 55 + 100 = 155 in the same
    // way.
    EXPECT_EQ(s.width, 290 + 100 + 30);
    EXPECT_EQ(s.height, 15 + 100 + 40);
    ASSERT_EQ(s.stretch->count, 2);
    ExpectRect(s.stretch->rects[1], 310, 45, 10, 10, "second part");
    // The stretch record keeps the position of its first part within the box, and the offsets are
    // counted from that part: 310 - 30 = 280 across and 45 - 45 = 0 down.
    EXPECT_EQ(s.stretch->x, 30);
    EXPECT_EQ(s.stretch->y, 45);
    EXPECT_EQ(s.stretch->offsets[0].offsetX, 0);
    EXPECT_EQ(s.stretch->offsets[1].offsetX, 280);
    EXPECT_EQ(s.stretch->offsets[1].offsetY, 0);
}

// Runs one region of each kind from 596 to 615 through AddLumpRegions and checks that it becomes
// either one landmark or one region record, with the matching record kind and child data.
TEST(AddLumpRegions, EveryKindGivesItsRecord) {
    struct Case {
        int lumpKind;
        bool landmark;
        int recordKind;
        int items, selections;
        int rectsPerItem;  // 0: no item rectangles
        int isMultiple;
    };
    // Kinds 597 and 601 share the snapshot record. Kind 613 has 4 rectangles for 3 selections,
    // because a digit item carries a surrounding box after its cells. The loop asks of
    // rectsPerItem just whether it is 0; the extra box has its own check below.
    const Case cases[] = {
        {596, true, kLandmarkStretch, 0, 0, 0, 0},  {597, true, kLandmarkSnapshot, 0, 0, 0, 0},
        {598, true, kLandmarkLine, 0, 0, 0, 0},     {599, true, kLandmarkRect, 0, 0, 0, 0},
        {600, true, kLandmarkText, 0, 0, 0, 0},     {601, true, kLandmarkSnapshot, 0, 0, 0, 0},
        {602, false, kRegionBubbles, 1, 2, 2, 0},   {603, false, kRegionWhole, 1, 0, 0, 0},
        {604, false, kRegionBubbles, 3, 10, 10, 0}, {605, false, kRegionWhole, 1, 0, 0, 0},
        {606, false, kRegionBubbles, 1, 4, 4, 0},   {607, false, kRegionBubbles, 1, 1, 1, 0},
        {608, false, kRegionBubbles, 1, 1, 1, 0},   {609, false, kRegionBubbles, 5, 4, 4, 0},
        {610, false, kRegionBubbles, 5, 4, 4, 1},   {611, false, kRegionWhole, 1, 0, 0, 0},
        {612, false, kRegionBubbles, 4, 1, 1, 0},   {613, false, kRegionDigits, 2, 3, 4, 0},
        {614, false, kRegionBubbles, 1, 10, 10, 0}, {615, false, kRegionBubbles, 3, 10, 10, 0},
    };
    // A fresh course and page record for each kind keep the expected counts at 0 or 1 and the
    // record at index 0.
    for (const Case& c : cases) {
        CoursePtr course = MakeCourse();
        // AddBubbles makes items x selections children, so the whole-region kinds, with 0
        // selections, get none. Anchors start bare and receive two children by hand below.
        CLump* region = c.landmark ? AddLump(course.get(), c.lumpKind, CRect(100, 200, 400, 300))
                                   : AddBubbles(course.get(), c.lumpKind, CRect(100, 200, 400, 300), 1,
                                                c.items, c.selections);
        if (c.landmark) {
            AddLump(region, 0, CRect(10, 10, 20, 20));
            AddLump(region, 0, CRect(200, 10, 210, 20));
        }
        PageRecord rec;
        ASSERT_EQ(AddLumpRegions(&rec.page, region), 0) << c.lumpKind;
        EXPECT_EQ(rec.page.landmarkCount, c.landmark ? 1 : 0) << c.lumpKind;
        EXPECT_EQ(rec.page.regionCount, c.landmark ? 0 : 1) << c.lumpKind;
        if (c.landmark) {
            const CDatasetLandmark& l = rec.page.landmarks[0];
            EXPECT_EQ(l.kind, c.recordKind) << c.lumpKind;
            EXPECT_EQ(l.childCount, 2) << c.lumpKind;
            // Each comparison counts as 0 or 1, so the sum is the number of child records present.
            // Exactly one may be set, whichever kind of landmark it is.
            const int set = (l.lines != nullptr) + (l.rects != nullptr) + (l.texts != nullptr) +
                            (l.snapshot != nullptr) + (l.stretch != nullptr);
            EXPECT_EQ(set, 1) << c.lumpKind;
            continue;
        }
        const CDatasetRegion& r = rec.page.regions[0];
        EXPECT_EQ(r.kind, c.recordKind) << c.lumpKind;
        EXPECT_EQ(r.isMultiple, c.isMultiple) << c.lumpKind;
        // Unlike an anchor, a region keeps its own rectangle without widening: the edges 100, 200,
        // 400, 300 become a width of 300 and a height of 100.
        ExpectRect({r.x, r.y, r.width, r.height}, 100, 200, 300, 100, "region");
        EXPECT_EQ(r.itemsCount, region->GetItemsCount()) << c.lumpKind;
        EXPECT_EQ(r.selectionCount, c.selections) << c.lumpKind;
        if (c.rectsPerItem == 0) {
            EXPECT_EQ(r.itemRects, nullptr) << c.lumpKind;
            continue;
        }
        ASSERT_NE(r.itemRects, nullptr) << c.lumpKind;
        // Children are read item by item, and the cells stay relative to the region. Option 2 of
        // item 1 is at (40, 20), not at (140, 220) on the page.
        for (int i = 0; i < c.items; ++i)
            for (int a = 0; a < c.selections; ++a)
                ExpectRect(r.itemRects[i][a], a * 20, i * 20, 10, 8, "bubble");
        EXPECT_EQ(r.bubbleWidth, 10);
        EXPECT_EQ(r.bubbleHeight, 8);
        // The box sits in the slot after the last cell, at index 3. Item 1 has cells starting at x
        // 0, 20 and 40, each 10 wide, so its box runs from 0 to 50 at y 20.
        if (c.recordKind == kRegionDigits)  // laid out by hand: the box spans the item's cells
            ExpectRect(r.itemRects[1][c.selections], 0, 20, 50, 8, "digit box");
    }
    // A kind without a record, and null arguments.
    CoursePtr course = MakeCourse();
    PageRecord rec;
    // An unknown kind counts as success and leaves the page unchanged, so 0 does not prove that a
    // record was added.
    EXPECT_EQ(AddLumpRegions(&rec.page, AddLump(course.get(), 700, CRect(0, 0, 5, 5))), 0);
    EXPECT_EQ(rec.page.regionCount + rec.page.landmarkCount, 0);
    CTemplateMessages messages;
    // The message list is optional. It is left out here, so the single message counted below comes
    // from the call with the null region.
    EXPECT_EQ(AddLumpRegions(nullptr, AddLump(course.get(), 609, CRect())), 1);
    EXPECT_EQ(AddLumpRegions(&rec.page, nullptr, &messages), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 61295);
}

// Covers the records whose layout differs from a plain list of rectangles, and digit regions whose
// boxes come as children instead of being computed from the cells.
TEST(AddLumpRegions, LinesSnapshotsAndDigitBoxesFromLabelling) {
    CoursePtr course = MakeCourse();
    PageRecord rec;
    CLump* line = AddLump(course.get(), kLumpLineAnchor, CRect(50, 60, 500, 90));
    AddLump(line, 0, CRect(5, 10, 400, 12));
    CLump* snap = AddLump(course.get(), kLumpSnapshotAnchor, CRect(10, 10, 90, 90));
    AddLump(snap, 0, CRect(1, 1, 5, 5));
    AddLump(snap, 0, CRect(10, 12, 40, 44));
    // Figure-8 cells as labelling leaves them: each item's cells, then its box.
    CLump* digits = AddLump(course.get(), kLumpScoreDigits, CRect(0, 0, 200, 100), 1, 2, 2);
    // Three children per item for two selections: two cells, then the box. Item 1 therefore starts
    // at child 3, and its box is child 5.
    for (int i = 0; i < 2; ++i) {
        AddLump(digits, 0, CRect(0, i * 50, 20, i * 50 + 40));
        AddLump(digits, 0, CRect(30, i * 50, 50, i * 50 + 40));
        AddLump(digits, 0, CRect(0, i * 50, 55, i * 50 + 42));
    }
    ASSERT_EQ(AddLumpRegions(&rec.page, line), 0);
    ASSERT_EQ(AddLumpRegions(&rec.page, snap), 0);
    ASSERT_EQ(AddLumpRegions(&rec.page, digits), 0);
    const CDatasetLines& lines = *rec.page.landmarks[0].lines;
    ASSERT_EQ(lines.count, 1);
    // The first index picks the coordinate (left, top, right, bottom) and the second the line. The
    // values are the child's own, without the region's origin: 5, not 55.
    EXPECT_EQ(lines.lines[0][0], 5);
    EXPECT_EQ(lines.lines[1][0], 10);
    EXPECT_EQ(lines.lines[2][0], 400);
    EXPECT_EQ(lines.lines[3][0], 12);
    const CDatasetLandmark& s = rec.page.landmarks[1];
    ExpectRect({s.x, s.y, s.width, s.height}, 10, 10, 80, 80, "snapshot area");
    EXPECT_EQ(s.snapshot->count, 2);
    // The snapshot record counts both children but holds the rectangle of the last: 40 - 10 = 30
    // wide and 44 - 12 = 32 high.
    ExpectRect({s.snapshot->x, s.snapshot->y, s.snapshot->width, s.snapshot->height}, 10, 12, 30, 32,
               "last child");
    EXPECT_TRUE(s.snapshot->image.empty());  // no black-and-white page to cut from
    const CDatasetRegion& d = rec.page.regions[0];
    ExpectRect(d.itemRects[1][1], 30, 50, 20, 40, "second cell");
    // The labelled box is taken as it is. Computed from the two cells it would measure 50 x 40
    // instead of 55 x 42.
    ExpectRect(d.itemRects[1][2], 0, 50, 55, 42, "labelled box");
}

// A region is checked before anything is added. Otherwise reading items x selections cells would
// run past the children it really has.
TEST(AddLumpRegions, RegionsWithTooFewChildrenAreRefused) {
    struct Case {
        int kind;
        int items, selections, children;
    };
    // The near misses are one child short: 5 x 4 = 20 bubbles with 19 given, and 2 x 3 = 6 digit
    // cells with 5 given. A negative item count is refused too.
    const Case cases[] = {
        {kLumpRectAnchor, 0, 0, 0},  {kLumpStretchAnchor, 0, 0, 0},  {kLumpLineAnchor, 0, 0, 0},
        {kLumpTextAnchor, 0, 0, 0},  {kLumpAutoAnchor, 0, 0, 0},     {kLumpSingleChoice, 5, 4, 19},
        {kLumpScoreDigits, 2, 3, 5}, {kLumpExamIdBubbles, 8, 10, 0}, {kLumpSubjective, -3, 0, 0},
    };
    for (const Case& c : cases) {
        CoursePtr course = MakeCourse();
        CLump* region = AddLump(course.get(), c.kind, CRect(10, 10, 300, 300), 1, c.items, c.selections);
        region->SetName("q");
        for (int k = 0; k < c.children; ++k)
            AddLump(region, 0, CRect(k, 0, k + 5, 5));
        PageRecord rec;
        CTemplateMessages messages;
        // 2 means a refused region, as opposed to 1 for a null argument. The page gains no record,
        // and the message names the region.
        EXPECT_EQ(AddLumpRegions(&rec.page, region, &messages), 2) << c.kind;
        EXPECT_EQ(rec.page.regionCount + rec.page.landmarkCount, 0) << c.kind;
        ASSERT_EQ(messages.size(), 1u) << c.kind;
        EXPECT_EQ(messages[0].id, kMsgTooFewChildRegions);
        EXPECT_EQ(messages[0].detail, "q");
    }
}

// Gives each builder test six page images and the shared recognition parameters, which are put
// back afterwards.
class Builders : public ::testing::Test {
protected:
    // `parms` points at settings shared beyond this fixture, so a copy is taken before a test can
    // change them.
    void SetUp() override {
        parms = CLogicGlobalPtr().GetGlobalPtr();
        saved = *parms;
        // Page images of different sizes, so each record shows which page it came from.
        for (int k = 0; k < 6; ++k) {
            // Image k has 40 + k rows, so the row count alone tells which file a page record was
            // loaded from.
            const CString path = dir / ("p" + std::to_string(k) + ".png");
            cv::imwrite(path.str(), cv::Mat(40 + k, 30, CV_8UC1, cv::Scalar(200)));
            images.push_back(path);
        }
    }
    // The test framework calls this after a failed ASSERT as well, so a changed binary_type does
    // not reach the next test.
    void TearDown() override { *parms = saved; }
    // Pages of the template; each page gets one single-choice region.
    CTemplate* Template(CCourse* course, int pages, int firstImage) {
        // Page p takes image firstImage + p, so firstImage + pages must not exceed the six images
        // made in SetUp.
        CTemplate* t = AddTemplate(course, "A");
        for (int p = 0; p < pages; ++p)
            AddBubbles(AddPage(t, images[firstImage + p]), kLumpSingleChoice, CRect(1, 1, 20, 20), 1, 1, 2);
        return t;
    }
    TempFolder dir{"builders"};
    std::vector<CString> images;
    CIdenParms* parms = nullptr;
    CIdenParms saved;
};

TEST_F(Builders, EveryTemplateAndPageInTreeOrder) {
    CoursePtr course = MakeCourse();
    Template(course.get(), 3, 0);
    Template(course.get(), 3, 3);
    TempletDatasetPtr ds(new CTempletDataset);
    CTemplateMessages messages;
    ASSERT_EQ(BuildTempletDataset(course.get(), ds.get(), "/data/templates", &messages), 0);
    EXPECT_TRUE(messages.empty());
    // The folder is the given base followed by the subject's two codes from MakeCourse, joined by
    // an underscore.
    EXPECT_EQ(ds->folderPath, L"/data/templates/sx_lk");
    EXPECT_EQ(ds->isNew, 0);
    EXPECT_EQ(ds->loadedSheets, nullptr);
    ASSERT_EQ(ds->templateCount, 2);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(ds->templates[t].templateIndex, t);
        ASSERT_EQ(ds->templates[t].pageCount, 3);
        for (int p = 0; p < 3; ++p) {
            const CDatasetPage& page = ds->templates[t].pages[p];
            // The second template starts at image 3, so its last page must have 40 + 1 * 3 + 2 =
            // 45 rows.
            EXPECT_EQ(page.image.rows, 40 + t * 3 + p);
            EXPECT_EQ(page.regionCount, 1);
            EXPECT_TRUE(page.binaryImage.empty());
        }
    }
    TempletDatasetPtr empty(new CTempletDataset);
    // An empty base leaves the folder path empty instead of giving a bare sx_lk, and the pages are
    // still built.
    EXPECT_EQ(BuildTempletDataset(course.get(), empty.get(), ""), 0);
    EXPECT_TRUE(empty->folderPath.empty());
    EXPECT_EQ(empty->templates[1].pages[2].regionCount, 1);

    messages.clear();
    EXPECT_EQ(BuildTempletDataset(nullptr, ds.get(), "", &messages), 1);
    EXPECT_EQ(BuildTempletDataset(course.get(), nullptr, "", &messages), 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, 61293);
    EXPECT_EQ(messages[1].id, 61294);
}

// This builder cuts one template's pages into equal groups, each becoming a template of the
// dataset, so that several sheets can be described by a single template.
TEST_F(Builders, SheetBuilderGroupsByExamIdPages) {
    struct Case {
        int pages;
        std::vector<int> examIdPages;
        int perGroup, groups;
    };
    // The group size is the distance between the first two exam id pages, or 1 when there are
    // fewer than two or they run backwards, as in {2, 0}. Three pages in groups of 2 make one
    // group, and the last page is left out.
    const Case cases[] = {
        {4, {0, 2}, 2, 2}, {4, {0, 1}, 1, 4}, {4, {0}, 1, 4},
        {4, {}, 1, 4},     {3, {0, 2}, 2, 1}, {4, {2, 0}, 1, 4},
    };
    for (const Case& c : cases) {
        CoursePtr course = MakeCourse();
        Template(course.get(), c.pages, 0)->m_examIdPages = c.examIdPages;
        TempletDatasetPtr ds(new CTempletDataset);
        // Starting at -1 makes an output that was not written fail the checks below.
        int groups = -1, perGroup = -1;
        ASSERT_EQ(BuildTempletDatasetBySheet(ds.get(), &groups, &perGroup, course.get(), ""), 0);
        EXPECT_EQ(perGroup, c.perGroup);
        EXPECT_EQ(groups, c.groups);
        ASSERT_EQ(ds->templateCount, c.groups);
        for (int g = 0; g < c.groups; ++g) {
            EXPECT_EQ(ds->templates[g].templateIndex, g);
            ASSERT_EQ(ds->templates[g].pageCount, c.perGroup);
            // Page j of group g is page g * perGroup + j of the template: with groups of 2, page 1
            // of group 1 is page 3, with 43 rows.
            for (int j = 0; j < c.perGroup; ++j)
                EXPECT_EQ(ds->templates[g].pages[j].image.rows, 40 + g * c.perGroup + j);
        }
    }
    CoursePtr none = MakeCourse();
    TempletDatasetPtr ds(new CTempletDataset);
    int groups = 0, perGroup = 0;
    EXPECT_EQ(BuildTempletDatasetBySheet(ds.get(), &groups, &perGroup, none.get(), ""), 1);
    EXPECT_EQ(BuildTempletDatasetBySheet(ds.get(), &groups, &perGroup, nullptr, ""), 1);
}

TEST_F(Builders, PageImagesAndTheirFailures) {
    CoursePtr course = MakeCourse();
    CTemplate* t = AddTemplate(course.get(), "A");
    AddBubbles(AddPage(t, dir / "notes.txt"), kLumpSingleChoice, CRect(1, 1, 20, 20), 1, 1, 2);
    AddBubbles(AddPage(t, dir / "missing.jpg"), kLumpSingleChoice, CRect(1, 1, 20, 20), 1, 1, 2);
    AddBubbles(AddPage(t, images[0]), kLumpSingleChoice, CRect(1, 1, 20, 20), 1, 1, 2);
    // Must be set before the build, which makes the black-and-white image while loading the page.
    parms->binary_type = 1;
    TempletDatasetPtr ds(new CTempletDataset);
    CTemplateMessages messages;
    // The build succeeds although two of the three pages get no image. A caller learns of that
    // from the messages, not from the return value.
    ASSERT_EQ(BuildTempletDataset(course.get(), ds.get(), "", &messages), 0);
    const CDatasetPage* pages = ds->templates[0].pages;
    // Not an image name: empty images, regions still added.
    EXPECT_TRUE(pages[0].image.empty());
    EXPECT_EQ(pages[0].regionCount, 1);
    // No image data: the regions are not added.
    EXPECT_TRUE(pages[1].image.empty());
    EXPECT_EQ(pages[1].regionCount, 0);
    // Black and white when binary_type is 1.
    ASSERT_FALSE(pages[2].binaryImage.empty());
    EXPECT_EQ(pages[2].binaryImage.size(), pages[2].image.size());
    EXPECT_EQ(WideToUtf8(pages[2].imagePath), images[0].str());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].id, 61300);
    EXPECT_EQ(messages[1].id, 61297);
    EXPECT_EQ(messages[2].id, 61267);

    CDatasetPage page;
    // Neither file exists. A name that is no image name is passed over with 0, while a missing
    // image file gives 3.
    EXPECT_EQ(LoadTempletImage(&page, nullptr, dir / "notes.txt"), 0);
    EXPECT_EQ(LoadTempletImage(&page, nullptr, dir / "missing.jpg"), 3);
    EXPECT_EQ(LoadTempletImage(nullptr, nullptr, images[0]), 1);
    EXPECT_EQ(LoadTempletPage(nullptr, nullptr), 1);
}

TEST_F(Builders, RegionsOfAPageStayInInsertionOrder) {
    CoursePtr course = MakeCourse();
    CPage* page = AddPage(AddTemplate(course.get(), "A"), images[0]);
    for (int k = 0; k < 3; ++k)
        AddBubbles(page, kLumpSingleChoice, CRect(k * 100, 0, k * 100 + 90, 50), 1 + 5 * k, 2, 4);
    TempletDatasetPtr ds(new CTempletDataset);
    ASSERT_EQ(BuildTempletDataset(course.get(), ds.get(), ""), 0);
    const CDatasetPage& rec = ds->templates[0].pages[0];
    ASSERT_EQ(rec.regionCount, 3);
    // Each region starts at its own x (0, 100, 200), which identifies it in the record.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rec.regions[k].x, k * 100);
}

}  // namespace
