/*
 * Locates the program, temp and home folders and joins or checks pieces of paths. JoinPath and
 * IsSafePathComponent work on the text alone and never touch the disk.
 */
#include "afx/module.h"

#include <pwd.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <filesystem>

CString GetModuleDirectory() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return CString(".");
    return CString(exe.parent_path().string());
}

bool IsSafePathComponent(const char* name) {
    if (!name || !*name)
        return false;
    const std::string_view s(name);
    if (s == "." || s == "..")
        return false;
    // The unsigned type keeps UTF-8 bytes from 0x80 up from counting as negative and failing the
    // test against 0x20.
    for (unsigned char c : s) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

CString JoinPath(const CString& folder, const CString& part) {
    if (folder.IsEmpty())
        return part;
    CString left(folder), right(part);
    left.TrimRight("/");
    right.TrimLeft("/");
    // Matters when both sides trim to nothing: "/" joined with "" stays "/" instead of becoming an
    // empty path.
    if (left.IsEmpty() && folder.GetAt(0) == '/')
        return "/" + right;
    if (right.IsEmpty())
        return left;
    return left + "/" + right;
}

CString GetTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) {
        CString t(tmp);
        t.TrimRight("/");
        // A TMPDIR of "/" trims to nothing and falls through to /tmp.
        if (!t.IsEmpty())
            return t;
    }
    return "/tmp";
}

CString GetHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return GetTempFolder();
}
