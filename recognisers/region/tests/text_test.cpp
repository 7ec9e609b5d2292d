// Text regions through the exports: refusals and rendered rows of boxes
// holding handwritten digits.
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

#include <opencv2/imgcodecs.hpp>

#include "recognisers/region/tests/RecogFixture.h"

namespace {

TextRecogResult Filled() {
    TextRecogResult r;
    std::memset(&r, 0x5a, sizeof r);
    return r;
}

bool IsReset(const TextRecogResult& r) {
    for (char c : r.text)
        if (c != ' ')
            return false;
    for (const auto& b : r.boxes)
        for (int v : b)
            if (v != 0)
                return false;
    return r.count == 0;
}

}  // namespace

using TextTest = RecogTest;

TEST_F(TextTest, RefusesBadCalls) {
    const RecogRect rect{10, 10, 109, 49};
    TextRecogResult out = Filled();
    // Before set-up: refused, result emptied.
    EXPECT_EQ(TextRegionRecognize(rect, rect, 6, 3, 0, 2, &out), 0);
    EXPECT_TRUE(IsReset(out));

    cv::Mat page(80, 140, CV_8UC1, cv::Scalar(255));
    SetUpReference(page);
    InputSheet(page);
    EXPECT_EQ(TextRegionRecognize(rect, rect, 6, 3, 0, 2, nullptr), 0);

    // A rectangle outside its image leaves the result untouched.
    for (RecogRect bad :
         {RecogRect{10, 10, 140, 49}, RecogRect{-1, 10, 109, 49}, RecogRect{50, 10, 20, 49}}) {
        out = Filled();
        EXPECT_EQ(TextRegionRecognize(bad, rect, 6, 3, 0, 2, &out), 0);
        EXPECT_EQ(out.count, 0x5a5a5a5a);
        EXPECT_EQ(TextRegionRecognize(rect, bad, 6, 3, 0, 2, &out), 0);
        EXPECT_EQ(out.count, 0x5a5a5a5a);
    }
    // Another layout, no boxes or more than 20: refused with the result reset.
    for (auto [layout, count] : {std::pair{2, 2}, std::pair{3, 0}, std::pair{3, 21}}) {
        out = Filled();
        EXPECT_EQ(TextRegionRecognize(rect, rect, 6, layout, 0, count, &out), 0);
        EXPECT_TRUE(IsReset(out)) << layout << " " << count;
    }
    // A blank page has no grid.
    out = Filled();
    EXPECT_EQ(TextRegionRecognize(rect, rect, 6, 3, 0, 2, &out), 0);
    EXPECT_TRUE(IsReset(out));
}

namespace {

// A row of printed boxes, 40 x 50 each with 2-pixel grey lines, on a page.
struct BoxRow {
    static constexpr int kLeft = 30, kTop = 40, kPitch = 40, kHeight = 50;
    int count;
    RecogRect Region(int dx = 0, int dy = 0) const {
        return {kLeft + dx, kTop + dy, kLeft + count * kPitch + 1 + dx, kTop + kHeight + 1 + dy};
    }
    cv::Mat Reference() const {
        cv::Mat m(150, kLeft * 2 + count * kPitch + 20, CV_8UC1, cv::Scalar(232));
        cv::putText(m, "No.", cv::Point(2, 70), cv::FONT_HERSHEY_PLAIN, 1.0, cv::Scalar(60), 1);
        for (int y : {kTop, kTop + kHeight})
            cv::rectangle(m, cv::Point(kLeft, y), cv::Point(kLeft + count * kPitch + 1, y + 1),
                          cv::Scalar(70), cv::FILLED);
        for (int k = 0; k <= count; ++k)
            cv::rectangle(m, cv::Point(kLeft + k * kPitch, kTop),
                          cv::Point(kLeft + k * kPitch + 1, kTop + kHeight + 1), cv::Scalar(70), cv::FILLED);
        return m;
    }
};

// Held-out handwritten digit `sample` of `digit` (40 x 40 cells, black ink).
cv::Mat HeldOutDigit(int digit, int sample) {
    static const cv::Mat sheet = cv::imread(
        KARVELO_SOURCE_DIR "/recognisers/chars/tests/data/heldout_digits.png", cv::IMREAD_GRAYSCALE);
    return sheet(cv::Rect(sample * 40, digit * 40, 40, 40)).clone();
}

// Writes the digits into the boxes ('-' leaves a box empty), the page moved
// by (dx, dy), with scanner blur and noise. `drop` moves a digit's ink down
// by that many pixels so that its tail crosses the bottom line.
// `gaps` breaks the horizontal lines every 4th group of 4 columns, so that
// fewer than 90 % of their columns hold ink.
cv::Mat WriteDigits(const BoxRow& row, const std::string& digits, int dx, int dy, int drop = 0,
                    int dropBox = -1, bool gaps = false) {
    cv::Mat ref = row.Reference();
    if (gaps)
        for (int x = BoxRow::kLeft + 6; x < ref.cols; x += 16)
            for (int y : {BoxRow::kTop, BoxRow::kTop + 1, BoxRow::kTop + BoxRow::kHeight,
                          BoxRow::kTop + BoxRow::kHeight + 1})
                ref(cv::Rect(x, y, 4, 1)).setTo(232);
    cv::Mat m;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::warpAffine(ref, m, shift, ref.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(232));
    for (int k = 0; k < static_cast<int>(digits.size()); ++k) {
        if (digits[k] == '-')
            continue;
        cv::Mat d;
        cv::resize(HeldOutDigit(digits[k] - '0', 2 * k + 2), d, cv::Size(34, 44), 0, 0, cv::INTER_AREA);
        const int x0 = BoxRow::kLeft + k * BoxRow::kPitch + 4 + dx;
        const int y0 = BoxRow::kTop + 5 + dy + (k == dropBox ? drop : 0);
        for (int y = 0; y < d.rows; ++y)
            for (int x = 0; x < d.cols; ++x)
                if (d.at<uint8_t>(y, x) < 128)
                    m.at<uint8_t>(y0 + y, x0 + x) = 45;
    }
    cv::GaussianBlur(m, m, cv::Size(3, 3), 0.7);
    cv::Mat noise(m.size(), CV_16SC1), out;
    cv::RNG rng(11);
    rng.fill(noise, cv::RNG::NORMAL, 0, 5);
    m.convertTo(out, CV_16SC1);
    out += noise;
    out.convertTo(m, CV_8UC1);
    return m;
}

std::string Read(const BoxRow& row, int dx, int dy, TextRecogResult& out) {
    const int r = TextRegionRecognize(row.Region(dx, dy), row.Region(), 6, 3, 0, row.count, &out);
    EXPECT_EQ(r, out.count > 0 ? 1 : 0);
    std::string text;
    for (int i = 0; i < out.count; ++i) {
        EXPECT_EQ(out.text[2 * i], ' ');
        text += out.text[2 * i + 1];
    }
    return text;
}

}  // namespace

TEST_F(TextTest, ReadsHandwrittenDigitsInRenderedBoxes) {
    const BoxRow row{8};
    cv::Mat ref = row.Reference();
    SetUpReference(ref);
    const struct {
        std::string digits;
        int dx, dy;
        bool colour;
        int drop = 0, dropBox = -1;  // a tail across the bottom line
        bool gaps = false;           // broken lines: the fallback finder
    } cases[] = {
        {"20481357", 0, 0, false},
        {"96-01-72", 3, -2, false},
        {"51736409", -4, 3, true},
        {"20481357", 1, 1, false, 9, 2},
        {"96801372", 2, 0, false, 0, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        cv::Mat sheet = WriteDigits(row, c.digits, c.dx, c.dy, c.drop, c.dropBox, c.gaps);
        if (c.colour)
            cv::cvtColor(sheet, sheet, cv::COLOR_GRAY2BGR);
        InputSheet(sheet);
        TextRecogResult out;
        std::string expected = c.digits;
        std::replace(expected.begin(), expected.end(), '-', '*');
        EXPECT_EQ(Read(row, c.dx, c.dy, out), expected);
        ASSERT_EQ(out.count, row.count);
        // Boxes in the widened sheet crop: inside the printed lines.
        for (int i = 0; i < out.count; ++i) {
            const int lineLeft = 5 + i * BoxRow::kPitch;
            EXPECT_GE(out.boxes[i][0], lineLeft + 2) << i;
            EXPECT_LE(out.boxes[i][2], lineLeft + BoxRow::kPitch - 1) << i;
            EXPECT_GE(out.boxes[i][1], 5 + 2) << i;
        }
        if (c.dropBox >= 0) {  // the tail below the bottom line (crop rows 55, 56) came back
            EXPECT_GT(out.boxes[c.dropBox][3], 5 + BoxRow::kHeight + 1);
        }
        EXPECT_EQ(std::string(out.text + 2 * out.count, out.text + sizeof out.text),
                  std::string(2 * (RECOG_MAX_CHARS - out.count), ' '));
    }
}
