// Small helpers shared by the engine tests: record builders and a temporary
// folder that is removed afterwards.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sheetmodel/engine/ModelRecords.h"

namespace enginetest {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static int n = 0;
        path = std::filesystem::temp_directory_path() /
               ("plintor_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
    bool Has(const std::string& name) const { return std::filesystem::exists(path / name); }
};

// A block with `questions` x `options` option boxes laid out in rows.
inline BlockModel MakeBlock(int id, int function, int left, int top, int width, int height, int questions = 0,
                            int options = 0) {
    BlockModel block;
    BlockModelInit(&block);
    block.BlockID = id;
    block.Function = function;
    block.Left = left;
    block.Top = top;
    block.Width = width;
    block.Height = height;
    block.QuestionNum = questions;
    block.OptionNum = options;
    return block;
}

// Gives a block its own option rectangles (freed by BlockModelFree).
inline void AddOptions(BlockModel& block) {
    int n = block.QuestionNum * block.OptionNum;
    block.Options = static_cast<RectModel*>(malloc(sizeof(RectModel) * size_t(n)));
    for (int i = 0; i < n; ++i) {
        RectModelInit(&block.Options[i]);
        int q = i / block.OptionNum, o = i % block.OptionNum;
        block.Options[i].Left = block.Left + 2 + 12 * o;
        block.Options[i].Top = block.Top + 2 + 10 * q;
        block.Options[i].Right = block.Options[i].Left + 9;
        block.Options[i].Bottom = block.Options[i].Top + 7;
        block.Options[i].Index = i;
        block.Options[i].OwnerID = block.BlockID;
    }
}

}  // namespace enginetest
