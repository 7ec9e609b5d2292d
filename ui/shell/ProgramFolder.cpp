/*
 * Keeps one folder setting under a mutex; while it is empty, callers get the module's directory
 * instead.
 */
#include "ui/shell/ProgramFolder.h"

#include <mutex>

#include "afx/module.h"

namespace {
std::mutex g_mutex;
CString g_folder;
}  // namespace

CString GetProgramFolder() {
    std::lock_guard lock(g_mutex);
    return g_folder.IsEmpty() ? GetModuleDirectory() : g_folder;
}

void SetProgramFolder(const CString& folder) {
    std::lock_guard lock(g_mutex);
    g_folder = folder;
}
