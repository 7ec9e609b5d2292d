// Tests that numbers in files do not follow the locale run under a locale
// whose decimal point is ",". When the machine has none installed, one is
// built with localedef (package "locales") into a temporary folder that
// LOCPATH then names; it is removed when the test program ends.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern char** environ;

namespace karvelo_test {

inline bool DecimalPointIsComma() {
    const lconv* conv = std::localeconv();
    return conv && conv->decimal_point && std::strcmp(conv->decimal_point, ",") == 0;
}

inline bool TryCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) && DecimalPointIsComma())
            return true;
    }
    std::setlocale(LC_ALL, "C");
    return false;
}

struct BuiltLocaleFolder {
    std::filesystem::path path;
    ~BuiltLocaleFolder() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

inline bool BuildCommaLocale() {
    static BuiltLocaleFolder folder;
    if (folder.path.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "karvelo-locale-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return false;
        folder.path = pattern;
    }
    const std::string out = (folder.path / "de_DE.UTF-8").string();
    const char* argv[] = {"localedef", "-c", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // localedef -c may warn (exit 1) and still write the locale.
    if (!std::filesystem::exists(folder.path / "de_DE.UTF-8" / "LC_NUMERIC"))
        return false;
    setenv("LOCPATH", folder.path.c_str(), 1);
    return true;
}

// Switches the whole process (LC_ALL) to a comma-decimal locale; false when
// none is installed and none could be built.
inline bool UseCommaDecimalLocale() {
    if (TryCommaLocale())
        return true;
    return BuildCommaLocale() && TryCommaLocale();
}

// Back to the C locale for the tests that follow.
inline void UseCLocale() {
    std::setlocale(LC_ALL, "C");
}

}  // namespace karvelo_test
