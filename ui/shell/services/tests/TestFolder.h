// A throwaway folder per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "afx/cstring.h"

// Needs a running test: current_test_info() is null outside one. Process id, suite and test name
// form the path, so parallel runs stay apart.
struct TestFolder {
    std::filesystem::path path;
    TestFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() / ("shell_services_" + std::to_string(::getpid()) +
                                                         "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TestFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& part) const { return path / part; }
    // An empty part gives the folder itself; path / "" would add a trailing separator.
    CString c(const std::string& part = "") const {
        return CString((part.empty() ? path : path / part).string());
    }

    // Writes a file (and its folders).
    void Put(const std::string& relative, const std::string& content = "x") const {
        const auto file = path / relative;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the content can be read back
        // at once.
        std::ofstream(file, std::ios::binary) << content;
    }
};

// A file that cannot be opened reads as "".
inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
