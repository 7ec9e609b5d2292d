// A SANE configuration of the test's own: only the "test" backend, with the
// settings a case asks for, in a temporary folder that SANE_CONFIG_DIR names
// (the system's configuration is never read). SANE looks the folder up once
// per process, so there is one folder per test program; each case rewrites
// the backend's file, which SANE reads again at every start.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class SaneTestConfig {
public:
    explicit SaneTestConfig(const std::vector<std::string>& settings = {}) {
        std::ofstream conf(Dir() / "test.conf", std::ios::trunc);
        conf << "number_of_devices 2\nmode Gray\ndepth 8\nresolution 50.0\n"
                "test-picture \"Color pattern\"\nbr_x 30.0\nbr_y 40.0\n";
        // The backend stays loaded and keeps every value it read at an
        // earlier start: each setting a case may change is written back to
        // its default, so no case scans with the delays or failures of the
        // one before it.
        conf << "read-limit false\nread-limit-size 1\nread-delay false\nread-delay-duration 1000\n"
                "read-status-code \"Default\"\nenable-test-options false\nnon-blocking false\n"
                "select-fd false\nfuzzy-parameters false\nhand-scanner false\nthree-pass false\n";
        for (const std::string& line : settings)
            conf << line << "\n";
    }
    SaneTestConfig(const SaneTestConfig&) = delete;
    SaneTestConfig& operator=(const SaneTestConfig&) = delete;

    static const std::filesystem::path& Dir() {
        static Folder folder;
        return folder.path;
    }

private:
    struct Folder {
        Folder() {
            char pattern[] = "/tmp/karvelo-sane-XXXXXX";
            const char* made = mkdtemp(pattern);
            path = made ? made : "/tmp";
            std::ofstream(path / "dll.conf") << "test\n";
            // No trailing ':', so the system folders are not searched.
            setenv("SANE_CONFIG_DIR", path.c_str(), 1);
            // Keep the backend mapped across SANE's restarts, so that what
            // it allocates stays attributable to it.
            backend = dlopen(SANE_TEST_BACKEND, RTLD_NOW | RTLD_LOCAL);
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
        void* backend = nullptr;
    };
};
