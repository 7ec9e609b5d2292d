// Option-box recognition through the exports: refusals, hand-made boxes with
// exact marks, and rendered pages with marked and unmarked boxes.
#include <opencv2/imgproc.hpp>

#include <random>

#include "recognisers/region/tests/RecogFixture.h"

namespace {

struct Box {
    int left, top, right, bottom;
};

int Mark(Box sheet, Box model, int fillType) {
    OMRRecogParam param{0, fillType, 0, 0};
    int mark = -1;
    EXPECT_EQ(OMRRegionRecognize(&sheet.left, &model.left, 1, param, &mark), 1);
    return mark;
}

// A 60 x 60 white page with a one-pixel frame around (20, 20)-(39, 39).
cv::Mat FramedPage() {
    cv::Mat m(60, 60, CV_8UC1, cv::Scalar(255));
    cv::rectangle(m, cv::Point(20, 20), cv::Point(39, 39), cv::Scalar(0), 1);
    return m;
}

constexpr Box kFrame{20, 20, 39, 39};

}  // namespace

using OmrTest = RecogTest;

TEST_F(OmrTest, RefusesCallsBeforeSetUpAndRectanglesOutsideTheImage) {
    Box s = kFrame, m = kFrame;
    int marks[2] = {7, 7};
    EXPECT_EQ(OMRRegionRecognize(&s.left, &m.left, 1, OMRRecogParam{0, 0, 0, 0}, marks), 0);
    EXPECT_EQ(marks[0], 0);

    cv::Mat ref = FramedPage(), sheet = FramedPage();
    SetUpReference(ref);
    // Set up but no page yet.
    marks[0] = 7;
    EXPECT_EQ(OMRRegionRecognize(&s.left, &m.left, 1, OMRRecogParam{0, 0, 0, 0}, marks), 0);
    EXPECT_EQ(marks[0], 0);
    InputSheet(sheet);

    // Right edge equal to the width, negative top, inverted: 0, all marks 0.
    const Box bad[] = {{20, 20, 60, 39}, {20, -1, 39, 39}, {39, 20, 20, 39}};
    for (const Box& b : bad) {
        int rects[8] = {kFrame.left, kFrame.top, kFrame.right, kFrame.bottom,
                        b.left,      b.top,      b.right,      b.bottom};
        int model[8] = {kFrame.left, kFrame.top, kFrame.right, kFrame.bottom,
                        kFrame.left, kFrame.top, kFrame.right, kFrame.bottom};
        marks[0] = marks[1] = 7;
        EXPECT_EQ(OMRRegionRecognize(rects, model, 2, OMRRecogParam{0, 0, 0, 0}, marks), 0);
        EXPECT_EQ(marks[0], 0);
        EXPECT_EQ(marks[1], 0);
        EXPECT_EQ(OMRRegionRecognize(model, rects, 2, OMRRecogParam{0, 0, 0, 0}, marks), 0);
    }
    EXPECT_EQ(OMRRegionRecognize(&s.left, &m.left, 0, OMRRecogParam{0, 0, 0, 0}, marks), 0);
    EXPECT_EQ(OMRRegionRecognize(nullptr, &m.left, 1, OMRRecogParam{0, 0, 0, 0}, marks), 0);
}

TEST_F(OmrTest, HandMadeBoxesGiveExactMarks) {
    cv::Mat ref = FramedPage();
    SetUpReference(ref);

    // An unmarked sheet identical to the reference.
    cv::Mat blank = FramedPage();
    InputSheet(blank);
    for (int f : {0, 1, 2, 3, 4})
        EXPECT_EQ(Mark(kFrame, kFrame, f), 0) << f;

    // Fill types 1..4: ink left after the frame is removed, against
    // max(0.5 x 20, 4) = 10 pixels.
    for (int pixels : {10, 11, 20}) {
        cv::Mat sheet = FramedPage();
        for (int k = 0; k < pixels; ++k)
            sheet.at<uint8_t>(25 + k / 10, 25 + k % 10) = 0;
        InputSheet(sheet);
        const int expected = pixels > 10 ? static_cast<int>((pixels - 10) * 6.0 / 20 + 1) : 0;
        EXPECT_EQ(Mark(kFrame, kFrame, 2), expected) << pixels;
        EXPECT_EQ(Mark(kFrame, kFrame, 7), 0) << "unknown fill type";
    }

    // A box shifted on the sheet is found by its frame: 3 right, 2 down.
    cv::Mat shifted(60, 60, CV_8UC1, cv::Scalar(255));
    cv::rectangle(shifted, cv::Point(23, 22), cv::Point(42, 41), cv::Scalar(0), 1);
    for (int k = 0; k < 11; ++k)
        shifted.at<uint8_t>(30, 28 + k) = 0;
    InputSheet(shifted);
    Box s = kFrame, m = kFrame;
    OMRRecogParam param{0, 2, 0, 0};
    int mark = -1;
    ASSERT_EQ(OMRRegionRecognize(&s.left, &m.left, 1, param, &mark), 1);
    EXPECT_EQ(mark, 1);
    // Rectangles come back aligned, in crop coordinates (crop from 15, 15).
    EXPECT_EQ(s.left, 23 - 15);
    EXPECT_EQ(s.top, 22 - 15);
    EXPECT_EQ(m.left, 20 - 15);
}

TEST_F(OmrTest, FilledReferenceAndSheetGiveSixteenAtOnce) {
    cv::Mat ref(60, 60, CV_8UC1, cv::Scalar(255));
    cv::rectangle(ref, cv::Point(20, 20), cv::Point(39, 39), cv::Scalar(0), cv::FILLED);
    cv::Mat sheet = ref.clone();
    SetUpReference(ref);
    InputSheet(sheet);
    EXPECT_EQ(Mark(kFrame, kFrame, 0), 16);
}

TEST_F(OmrTest, BlackAndWhiteSheetIsWeighedByItsInkShare) {
    cv::Mat ref = FramedPage();
    SetUpReference(ref, 1);
    // Inside the dilated frame (rows and columns 22..37, 256 pixels), the top
    // half is filled: 128 of 256 pixels give 8.
    cv::Mat sheet = FramedPage();
    cv::rectangle(sheet, cv::Point(22, 22), cv::Point(37, 29), cv::Scalar(0), cv::FILLED);
    InputSheet(sheet, 1);
    EXPECT_EQ(Mark(kFrame, kFrame, 0), 8);
}

TEST_F(OmrTest, ColouredInkDoesNotCountAsPencil) {
    cv::Mat ref(60, 60, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(ref, cv::Point(20, 20), cv::Point(39, 39), cv::Scalar(40, 40, 40), 1);
    SetUpReference(ref);
    auto fill = [&](cv::Scalar bgr) {
        cv::Mat sheet = ref.clone();
        cv::rectangle(sheet, cv::Point(23, 23), cv::Point(36, 36), bgr, cv::FILLED);
        InputSheet(sheet);
        return Mark(kFrame, kFrame, 0);
    };
    EXPECT_GE(fill(cv::Scalar(50, 50, 50)), 8);
    // Red pen (channels 255 apart) adds nothing to the grey sums; only the
    // printed frame under it can still weigh a little.
    EXPECT_LE(fill(cv::Scalar(0, 0, 255)), 1);
}

namespace {

// A rendered answer page: location marks and rows of printed option boxes
// whose frames are grey print, as a scanner sees them.
struct RenderedPage {
    static constexpr int kRows = 6, kCols = 4, kW = 24, kH = 16;
    static Box BoxAt(int q, int o) {
        const int left = 80 + o * 50, top = 60 + q * 40;
        return {left, top, left + kW - 1, top + kH - 1};
    }
    static cv::Mat Reference() {
        cv::Mat m(360, 320, CV_8UC1, cv::Scalar(235));
        cv::rectangle(m, cv::Point(10, 10), cv::Point(29, 29), cv::Scalar(20), cv::FILLED);
        cv::rectangle(m, cv::Point(290, 330), cv::Point(309, 349), cv::Scalar(20), cv::FILLED);
        for (int q = 0; q < kRows; ++q)
            for (int o = 0; o < kCols; ++o) {
                const Box b = BoxAt(q, o);
                cv::rectangle(m, cv::Point(b.left, b.top), cv::Point(b.right, b.bottom), cv::Scalar(90), 1);
                cv::putText(m, std::string(1, static_cast<char>('A' + o)),
                            cv::Point(b.left + 8, b.bottom - 3), cv::FONT_HERSHEY_PLAIN, 0.8, cv::Scalar(140),
                            1);
            }
        return m;
    }
    // The filled sheet: moved by (dx, dy), pencil marks, blur and noise.
    static cv::Mat Sheet(int dx, int dy, const std::vector<std::pair<int, int>>& filled, unsigned seed) {
        cv::Mat ref = Reference();
        cv::Mat m(ref.size(), CV_8UC1, cv::Scalar(235));
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
        cv::warpAffine(ref, m, shift, ref.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(235));
        for (auto [q, o] : filled) {
            const Box b = BoxAt(q, o);
            cv::ellipse(m, cv::Point((b.left + b.right) / 2 + dx, (b.top + b.bottom) / 2 + dy),
                        cv::Size(kW / 2 - 2, kH / 2 - 2), 0, 0, 360, cv::Scalar(70), cv::FILLED);
        }
        cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8);
        cv::Mat noise(m.size(), CV_16SC1);
        cv::RNG rng(seed);
        rng.fill(noise, cv::RNG::NORMAL, 0, 6);
        cv::Mat out;
        m.convertTo(out, CV_16SC1);
        out += noise;
        out.convertTo(m, CV_8UC1);
        return m;
    }
};

}  // namespace

TEST_F(OmrTest, RenderedPagesSeparateMarkedFromUnmarkedBoxes) {
    cv::Mat ref = RenderedPage::Reference();
    SetUpReference(ref);
    // One mark per question, the last question left blank.
    const std::vector<std::pair<int, int>> filled = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}};
    const struct {
        int dx, dy;
        bool colour;
    } variants[] = {{0, 0, false}, {3, 2, false}, {-2, 4, true}};
    for (const auto& v : variants) {
        cv::Mat sheet = RenderedPage::Sheet(v.dx, v.dy, filled, 7);
        if (v.colour)
            cv::cvtColor(sheet, sheet, cv::COLOR_GRAY2BGR);
        InputSheet(sheet);
        for (int q = 0; q < RenderedPage::kRows; ++q) {
            std::vector<int> sheetRects, modelRects;
            for (int o = 0; o < RenderedPage::kCols; ++o) {
                const Box b = RenderedPage::BoxAt(q, o);
                modelRects.insert(modelRects.end(), {b.left, b.top, b.right, b.bottom});
                // The caller's registration moves the boxes by the page offset.
                sheetRects.insert(sheetRects.end(),
                                  {b.left + v.dx, b.top + v.dy, b.right + v.dx, b.bottom + v.dy});
            }
            int marks[RenderedPage::kCols];
            ASSERT_EQ(OMRRegionRecognize(sheetRects.data(), modelRects.data(), RenderedPage::kCols,
                                         OMRRecogParam{0, 0, 0, 0}, marks),
                      1);
            for (int o = 0; o < RenderedPage::kCols; ++o) {
                const bool marked = std::find(filled.begin(), filled.end(), std::pair{q, o}) != filled.end();
                if (marked)
                    EXPECT_GE(marks[o], 10) << "question " << q << " option " << o << " dx " << v.dx;
                else
                    EXPECT_LE(marks[o], 2) << "question " << q << " option " << o << " dx " << v.dx;
            }
        }
    }
}
