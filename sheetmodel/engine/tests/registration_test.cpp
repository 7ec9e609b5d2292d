#include <gtest/gtest.h>

#include <cmath>

#include "EngineFixture.h"
#include "platform/imaging/Registration.h"
#include "sheetmodel/engine/PageRegistration.h"
#include "sheetmodel/engine/RecogSetup.h"
#include "sheetmodel/engine/RecordLimits.h"

using namespace enginetest;
using namespace sheetmodel;

namespace {

// A page with four corner marks and a 4 x 5 grid of option boxes at (200, 300).
cv::Mat SheetPage(double dx, double dy, int gridShiftX = 0) {
    cv::Mat page(900, 700, CV_8UC1, cv::Scalar(255));
    for (int c = 0; c < 4; ++c)
        cv::rectangle(page, cv::Rect(c % 2 ? 630 : 40, c / 2 ? 830 : 40, 30, 30), 0, cv::FILLED);
    for (int q = 0; q < 5; ++q)
        for (int o = 0; o < 4; ++o)
            cv::rectangle(page, cv::Rect(200 + gridShiftX + 40 * o, 300 + 30 * q, 28, 18), 0, 2);
    cv::putText(page, "ANSWER SHEET", cv::Point(200, 150), cv::FONT_HERSHEY_SIMPLEX, 1.2, 0, 2);
    cv::Mat out;
    cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::warpAffine(page, out, move, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 255);
    return out;
}

ImageRecord* RecordOf(const cv::Mat& grey) {
    auto* r = static_cast<ImageRecord*>(calloc(1, sizeof(ImageRecord)));
    ImageRecordCreate(r, grey.cols, grey.rows, 1);
    memcpy(r->data, grey.data, grey.total());
    return r;
}

}  // namespace

class RegistrationTest : public EngineTest {
protected:
    // Draws instance 1, page 1: the corner marks and the grid block, located by `type`.
    void DrawModel(int type) {
        ME_CreateNewExamPaperInstance(1);
        ME_CreateNewPage(1);
        ME_SetActivePageLocType(type);
        for (int c = 0; c < 4; ++c) {
            BlockModel mark = MakeBlock(10 + c, BLOCK_UNLABELLED, c % 2 ? 630 : 40, c / 2 ? 830 : 40, 30, 30);
            ME_AddTempLocation(&mark);
        }
        BlockModel grid = MakeBlock(1, BLOCK_SINGLE_CHOICE, 198, 298, 160, 150, 5, 4);
        AddOptions(grid);
        ME_AddTempBlock(&grid);
        BlockModelFree(&grid);
        BlockModel single = MakeBlock(2, BLOCK_SUBJECTIVE, 100, 600, 200, 100);
        ME_AddTempBlock(&single);
    }
    void LoadSheet(const cv::Mat& sheet) {
        std::string path = dir.File("sheet.png");
        cv::imwrite(path, sheet);
        LoadPages({path});
    }
    // Model page image and reference image of the active instance's first page.
    void AttachModelImages(int type) {
        ExamPaperInstance* instance = ActiveInstance();
        instance->RefImages = NewRefImageArray(2);
        cv::Mat model = SheetPage(0, 0);
        instance->RefImages[0] = RecordOf(model);
        cv::Mat reference(model.rows / 3, model.cols / 3, CV_8UC1);
        imaging::MakeReference({model.data, model.cols, model.rows, 1},
                               type == 1 ? imaging::ReferenceKind::Plain : imaging::ReferenceKind::Edges,
                               reference.data, reference.cols, reference.rows);
        instance->RefImages[1] = RecordOf(reference);
    }
    PageModel* Page() { return StoredActivePage(); }
};

TEST(RegistrationSteps, AnglesAroundTheCentre) {
    struct Case {
        int x, y;
        double angle;
    } cases[] = {{0, 0, -1.0},       {5, 0, 0.0},        {-5, 0, 3.1415926},
                 {0, -5, 1.5707963}, {0, 5, 4.7123889},  {3, -3, 0.7853982},
                 {3, 3, 5.4977871},  {-3, 3, 3.9269908}, {-3, -3, 2.3561945}};
    for (const Case& c : cases)
        EXPECT_NEAR(AngleAroundCentre(0, 0, c.x, c.y), c.angle, 1e-6) << c.x << "," << c.y;
}

TEST(RegistrationSteps, SobelEdgesAndEdgeShift) {
    // A vertical step: the two columns beside it respond, the borders never do.
    std::vector<unsigned char> image(6 * 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            image[size_t(y * 6 + x)] = x < 3 ? 0 : 255;
    ASSERT_EQ(SobelEdgeMap(image.data(), 6, 5, 192), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            bool edge = y > 0 && y < 4 && (x == 2 || x == 3);
            EXPECT_EQ(image[size_t(y * 6 + x)], edge ? 255 : 0) << x << "," << y;
        }
    std::vector<unsigned char> flat(16, 90);
    SobelEdgeMap(flat.data(), 4, 4, 192);
    EXPECT_EQ(std::count(flat.begin(), flat.end(), 0), 16);
    EXPECT_EQ(SobelEdgeMap(flat.data(), 0, 4, 192), -1);

    // An L of edge pixels found 3 right and 2 up of the origin.
    std::vector<unsigned char> patch(5 * 5, 0), edges(40 * 40, 0);
    for (int i = 0; i < 5; ++i) {
        patch[size_t(i)] = 255;
        patch[size_t(i * 5)] = 255;
        edges[size_t((10 - 2) * 40 + 10 + 3 + i)] = 255;
        edges[size_t((10 - 2 + i) * 40 + 10 + 3)] = 255;
    }
    int a = 9, b = 9;
    FindEdgeShift(patch.data(), 5, 5, edges.data(), 40, 40, 10, 10, 5, &a, &b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -2);
    std::vector<unsigned char> none(40 * 40, 0);
    FindEdgeShift(patch.data(), 5, 5, none.data(), 40, 40, 10, 10, 5, &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

TEST_F(RegistrationTest, MarksMoveThePageByTheSheetsOffsetAndAgainGiveTheSame) {
    DrawModel(0);
    LoadSheet(SheetPage(7, 5));
    ASSERT_EQ(ME_RegisterActivePage(0), 1);
    EXPECT_EQ(Page()->OffsetX, 7);
    EXPECT_EQ(Page()->OffsetY, 5);
    BlockModel* grid = PageModelGetBlockAtID(Page(), 1);
    EXPECT_EQ(grid->Left, 205);
    EXPECT_EQ(grid->Options[0].Top, 300 + 5);
    ASSERT_EQ(ME_RegisterActivePage(0), 1);  // idempotent
    EXPECT_EQ(grid->Left, 205);
    EXPECT_EQ(grid->OffsetX, 7);

    // A blank page: no marks found, the page stays at its model position.
    LoadSheet(cv::Mat(900, 700, CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(ME_RegisterActivePage(0), -2);
    EXPECT_EQ(grid->Left, 198);
    EXPECT_EQ(Page()->OffsetX, 0);
    EXPECT_EQ(ME_MoveActivePage(-3, 4), 1);
    EXPECT_EQ(grid->Left, 195);
}

TEST_F(RegistrationTest, ReferenceImagesRegisterBothTypes) {
    for (int type : {1, 2}) {
        DrawModel(type);
        AttachModelImages(type);
        LoadSheet(SheetPage(-12, 9));
        ASSERT_EQ(ME_RegisterActivePage(0), 1) << type;
        EXPECT_EQ(Page()->OffsetX, -12) << type;
        EXPECT_EQ(Page()->OffsetY, 9) << type;
        ME_RemoveInstanceAtID(1);
    }
}

TEST_F(RegistrationTest, APageWithoutMarksBecomesType2) {
    ME_CreateNewExamPaperInstance(1);
    ME_CreateNewPage(1);
    BlockModel single = MakeBlock(2, BLOCK_SUBJECTIVE, 100, 600, 200, 100);
    ME_AddTempBlock(&single);
    LoadSheet(SheetPage(0, 0));
    EXPECT_EQ(ME_RegisterActivePage(0), -2);  // no reference image to register with
    EXPECT_EQ(Page()->PageLocationType, 2);
    EXPECT_EQ(RegisterPageModel(nullptr, 0, ActiveInstance(), 0), -1);
    EXPECT_EQ(RegisterPageModel(Page(), 0, nullptr, 0), -1);
}

// The refinement searches around the page offset plus the already moved
// block, and cuts the model patch at the moved block too: for a sheet that is
// only moved, both carry the offset and the local shift comes out 0.
TEST_F(RegistrationTest, RefinementCorrectsOneBlockOnItsOwn) {
    DrawModel(0);
    AttachModelImages(0);
    LoadSheet(SheetPage(3, 2));
    ASSERT_EQ(ME_RegisterActivePage(1), 1);
    BlockModel* grid = PageModelGetBlockAtID(Page(), 1);
    EXPECT_EQ(grid->Left, 201);
    EXPECT_EQ(grid->Top, 300);
    EXPECT_EQ(grid->OffsetX, 3);

    // The grid printed 3 pixels further right than the rest: refinement finds it.
    LoadSheet(SheetPage(3, 2, 3));
    ASSERT_EQ(ME_RegisterActivePage(1), 1);
    EXPECT_EQ(grid->Left, 204);
    EXPECT_EQ(grid->OffsetX, 6);
    EXPECT_EQ(Page()->OffsetX, 3);
    ASSERT_EQ(ME_RegisterActivePage(0), 1);  // without refinement the correction is undone
    EXPECT_EQ(grid->Left, 201);
}

TEST_F(RegistrationTest, RecogniserSetUpNeedsEqualPageCounts) {
    ME_CreateNewExamPaperInstance(1);
    ME_CreateNewPage(1);
    ME_CreateNewPage(2);
    ME_CreateNewExamPaperInstance(2);
    for (int p = 1; p <= 3; ++p)
        ME_CreateNewPage(p);
    EXPECT_EQ(SetupRecogSys(Engine().model.get()), -2);
    EXPECT_EQ(Engine().recogReady, 0);
    EXPECT_EQ(SetupRecogSys(nullptr), -1);
    EXPECT_EQ(InputRecogSysPage(ActiveInstance(), 0, 0), 0);  // nothing loaded, nothing set up
}
