// A started engine whose work paths point into a temporary folder, and
// page images written there.
#pragma once

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "Fixtures.h"
#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/Plintor.h"

namespace enginetest {

class EngineTest : public testing::Test {
protected:
    TempDir dir;
    std::string models, images, regions;

    void SetUp() override {
        ASSERT_EQ(ME_SystemInit(), 1);
        models = dir.File("models");
        images = dir.File("images");
        regions = dir.File("regions");
        for (const std::string& d : {models, images, regions})
            std::filesystem::create_directories(d);
        ME_SetWorkPath(".", models.c_str(), images.c_str(), nullptr, regions.c_str(), nullptr);
        // No prefix: region files carry the instance title.
        Engine().paths[sheetmodel::kRegionPrefix][0] = '\0';
    }
    void TearDown() override { ME_SystemDestroy(); }

    static sheetmodel::EngineState& Engine() { return sheetmodel::Engine(); }

    // A page with four dark corner marks and a few grey boxes; written to `name`.
    std::string WritePage(const std::string& name, int width, int height, bool colour = false) {
        cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
        for (int c = 0; c < 4; ++c)
            cv::rectangle(page, cv::Rect(c % 2 ? width - 40 : 20, c / 2 ? height - 40 : 20, 20, 20), 0,
                          cv::FILLED);
        for (int i = 0; i < 5; ++i)
            cv::rectangle(page, cv::Rect(60 + 30 * i, 80, 20, 12), 100, 2);
        if (colour)
            cv::cvtColor(page, page, cv::COLOR_GRAY2BGR);
        std::string path = dir.File(name);
        cv::imwrite(path, page);
        return path;
    }

    void LoadPages(std::initializer_list<std::string> paths) {
        std::vector<const char*> list;
        for (const std::string& p : paths)
            list.push_back(p.c_str());
        ASSERT_EQ(ME_LoadImageFile(list.data(), int(list.size()), 0), 1);
    }
};

}  // namespace enginetest
