// Test helpers for the loopback marking platform's accounts and plans.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace karvelo_login_test {

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds an account to the loopback platform's users.json (the file is shared
// by every test process, so the change is made under a lock and moved into
// place whole).
inline void AddPlatformUser(const std::string& user, const std::string& password) {
    const std::filesystem::path data = Env("KARVELO_TEST_PLATFORM_DATA");
    const int lock = ::open((data / "users.json.lock").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock, 0);
    ::flock(lock, LOCK_EX);
    std::string text = ReadFile(data / "users.json");
    const std::string entry = R"({"userid": ")" + user + R"(", "password": ")" + password +
                              R"(", "schoolid": "42", "schooldb": "school_)" + user + R"("},)";
    const size_t list = text.find('[');
    if (list != std::string::npos && text.find(R"(")" + user + R"(")") == std::string::npos) {
        text.insert(list + 1, entry);
        const std::filesystem::path temp = data / ("users.json." + std::to_string(::getpid()));
        std::ofstream(temp) << text;
        std::filesystem::rename(temp, data / "users.json");
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

inline void SetPlans(const std::string& user, const std::string& reply) {
    std::ofstream(std::filesystem::path(Env("KARVELO_TEST_PLATFORM_DATA")) / "plans" / (user + ".json"))
        << reply;
}

}  // namespace karvelo_login_test
