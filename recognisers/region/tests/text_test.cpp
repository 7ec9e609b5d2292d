// Text regions through the exports: refusals and rendered rows of boxes
// holding handwritten digits.
#include <opencv2/imgproc.hpp>

#include <cstring>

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
