/*
 * Renders model pages, moves and degrades copies of them, and checks that the shift is found again
 * from the page's marks and from a shrunken reference picture. Each test gets its expected marks
 * from the unmoved model, flattened to plain integers, while pages pass to the registration calls
 * as views on matrices the test owns. Pages that cannot be matched and unusable arguments must
 * yield no offset.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "PageRenderer.h"
#include "platform/imaging/Registration.h"

using namespace imaging;

namespace {

// The view borrows the matrix's pixels, so the matrix must outlive it. No row stride is passed on,
// so rows must lie back to back, as in a matrix allocated whole.
PixelView View(const cv::Mat& m) {
    return {m.data, m.cols, m.rows, m.channels()};
}

// A third of the page each way, rounded down: 1240 by 1754 gives 413 by 584.
cv::Mat Reference(const cv::Mat& page, ReferenceKind kind) {
    cv::Mat ref(page.rows / 3, page.cols / 3, CV_8UC1);
    // An ASSERT would not compile here, as it returns without a value.
    EXPECT_TRUE(MakeReference(View(page), kind, ref.data, ref.cols, ref.rows));
    return ref;
}

// Four integers per mark, in mark order, so the count passed beside them is of marks, not
// integers.
std::vector<int> Flatten(const std::vector<std::array<int, 4>>& rects) {
    std::vector<int> flat;
    for (const auto& r : rects)
        flat.insert(flat.end(), r.begin(), r.end());
    return flat;
}

// Only dx and dy are expected back; the rest disturbs the sheet.
struct ShiftCase {
    double dx, dy, degrees, blur, noise;
};

}  // namespace

TEST(Registration, FindsKnownShiftsWithinOnePixelByMarksAndByReference) {
    const pagetest::RenderedPage model = pagetest::RenderPage(1240, 1754, false);
    const pagetest::RenderedPage filled = pagetest::RenderPage(1240, 1754, true);
    const std::vector<int> marks = Flatten(model.marks);
    const cv::Mat plain = Reference(model.grey, ReferenceKind::Plain);
    const cv::Mat edges = Reference(model.grey, ReferenceKind::Edges);
    const ShiftCase cases[] = {
        {7, 5, 0, 0, 0},    {-12, 9, 0, 0, 0},    {0, 0, 0, 0, 0},
        {4, -2, 0, 1.0, 6}, {31, -27, 0, 0.8, 4}, {-3, 14, 0.2, 0, 0},
    };
    for (const ShiftCase& c : cases) {
        cv::Mat sheet =
            pagetest::Degrade(pagetest::Transform(filled.grey, c.dx, c.dy, c.degrees), c.blur, c.noise, 3);
        SCOPED_TRACE(testing::Message() << "shift " << c.dx << "," << c.dy);
        auto byMarks = FindMarkOffset(View(sheet), marks.data(), 4);
        ASSERT_TRUE(byMarks);
        EXPECT_NEAR(byMarks->x, c.dx, 1.0);
        EXPECT_NEAR(byMarks->y, c.dy, 1.0);
        // The pairs copy matrix headers only; the pixels stay shared.
        for (auto [ref, kind] :
             {std::pair{plain, ReferenceKind::Plain}, std::pair{edges, ReferenceKind::Edges}}) {
            auto byReference = FindReferenceOffset(View(ref), kind, View(sheet));
            ASSERT_TRUE(byReference) << "kind " << int(kind);
            // One reference pixel spans about three page pixels, so this tolerance is finer than
            // the reference's own grid.
            EXPECT_NEAR(byReference->x, c.dx, 1.0) << "kind " << int(kind);
            EXPECT_NEAR(byReference->y, c.dy, 1.0) << "kind " << int(kind);
        }
    }
}

TEST(Registration, ColourSheetsRegisterLikeGreyOnes) {
    const pagetest::RenderedPage model = pagetest::RenderPage(900, 1270, false);
    cv::Mat sheet;
    cv::cvtColor(pagetest::Transform(model.grey, -6, 8, 0), sheet, cv::COLOR_GRAY2BGR);
    const std::vector<int> marks = Flatten(model.marks);
    auto byMarks = FindMarkOffset(View(sheet), marks.data(), 4);
    ASSERT_TRUE(byMarks);
    EXPECT_NEAR(byMarks->x, -6, 1.0);
    // The temporary reference lives until the full expression ends, so its view stays valid
    // throughout the call.
    auto byReference = FindReferenceOffset(View(Reference(model.grey, ReferenceKind::Plain)),
                                           ReferenceKind::Plain, View(sheet));
    ASSERT_TRUE(byReference);
    EXPECT_NEAR(byReference->y, 8, 1.0);
}

TEST(Registration, RefusesWhatDoesNotMatch) {
    const pagetest::RenderedPage model = pagetest::RenderPage(900, 1270, false);
    const std::vector<int> marks = Flatten(model.marks);
    cv::Mat blank(1270, 900, CV_8UC1, cv::Scalar(255));
    cv::Mat noise(1270, 900, CV_8UC1);
    // The upper bound is exclusive: values run from 0 to 255.
    cv::randu(noise, 0, 256);
    EXPECT_FALSE(FindMarkOffset(View(blank), marks.data(), 4));
    EXPECT_FALSE(FindReferenceOffset(View(Reference(model.grey, ReferenceKind::Plain)), ReferenceKind::Plain,
                                     View(noise)));
    // Three of four marks covered: one mark alone does not make a majority.
    cv::Mat covered = model.grey.clone();
    for (int i = 1; i < 4; ++i) {
        const auto& m = model.marks[size_t(i)];
        // Corners are inclusive, with five pixels of margin: a mark from 40 to 60 is whitened from
        // 35 to 65, 31 pixels.
        cv::rectangle(covered, cv::Rect(m[0] - 5, m[1] - 5, m[2] - m[0] + 11, m[3] - m[1] + 11), 255,
                      cv::FILLED);
    }
    EXPECT_FALSE(FindMarkOffset(View(covered), marks.data(), 4));
    // One mark covered of four still registers.
    cv::Mat one = model.grey.clone();
    const auto& m = model.marks[2];
    cv::rectangle(one, cv::Rect(m[0] - 5, m[1] - 5, m[2] - m[0] + 11, m[3] - m[1] + 11), 255, cv::FILLED);
    EXPECT_TRUE(FindMarkOffset(View(one), marks.data(), 4));

    unsigned char out[4];
    EXPECT_FALSE(MakeReference(View(model.grey), ReferenceKind::Plain, out, 2, 2));  // wrong size
    EXPECT_FALSE(FindMarkOffset(PixelView{}, marks.data(), 4));
    EXPECT_FALSE(FindMarkOffset(View(model.grey), marks.data(), 0));
    EXPECT_FALSE(FindReferenceOffset(PixelView{}, ReferenceKind::Plain, View(model.grey)));
}
