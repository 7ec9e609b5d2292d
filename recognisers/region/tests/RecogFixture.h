// Drives recog through its exports with OpenCV images as pages.
#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "recognisers/region/recog.h"

inline std::string BinFolder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

// The record of a continuous 8-bit Mat (grey, black-and-white or BGR).
inline ImageRecord RecordOf(cv::Mat& m, int kind = 0) {
    EXPECT_TRUE(m.isContinuous());
    if (kind == 0)
        kind = m.channels() == 3 ? 3 : 2;
    return ImageRecord{m.data, m.cols, m.rows, kind, m.channels()};
}

class RecogTest : public testing::Test {
protected:
    void TearDown() override { RecogSysDestroy(); }

    // One instance of one page without location marks.
    void SetUpReference(cv::Mat& ref, int kind = 0) {
        refRecord_ = RecordOf(ref, kind);
        const ImageRecord* refs[] = {&refRecord_};
        const int counts[] = {0};
        const int* rectArrays[] = {nullptr};
        const int* countArrays[] = {counts};
        ASSERT_EQ(RecogSysSet(refs, 1, 1, rectArrays, countArrays, BinFolder().c_str()), 1);
    }
    void InputSheet(cv::Mat& sheet, int kind = 0) {
        const ImageRecord rec = RecordOf(sheet, kind);
        ASSERT_EQ(RecogSysInput(&rec, 0, 0, nullptr, 0), 1);
    }

    ImageRecord refRecord_{};
};
