/*
 * Moves and copies files with a journal, so that a half-finished series can be reversed, and keeps
 * a copy of a whole folder that can be put back. CFileMoves records a step once it has succeeded,
 * and Undo walks that record backwards using the same move helper. CFolderSnapshot copies the
 * folder when constructed and puts it back from its destructor unless Keep or Restore has run
 * before.
 */
#include "ui/review/FileMoves.h"

#include "afx/module.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool MoveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec) || fs::exists(to, ec))
        return false;
    fs::create_directories(to.parent_path(), ec);
    ec.clear();
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    // Across file systems: copy without replacing, then remove the source.
    ec.clear();
    if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec)
        return false;
    // When the source cannot be removed, the new copy is removed instead, so that the file does
    // not stay in both places.
    if (!fs::remove(from, ec) || ec) {
        fs::remove(to, ec);
        return false;
    }
    return true;
}

}  // namespace

bool CFileMoves::Move(const CString& from, const CString& to) {
    if (Failing())
        return false;
    if (!MoveFile(from.GetString(), to.GetString()))
        return false;
    m_journal.push_back({false, from, to});
    return true;
}

bool CFileMoves::Copy(const CString& from, const CString& to) {
    if (Failing())
        return false;
    std::error_code ec;
    const fs::path target(to.GetString());
    const bool existed = fs::exists(target, ec);
    fs::create_directories(target.parent_path(), ec);
    ec.clear();
    if (!fs::copy_file(from.GetString(), target, fs::copy_options::overwrite_existing, ec) || ec)
        return false;
    // An overwritten copy cannot be taken back; a new one can.
    if (!existed)
        m_journal.push_back({true, from, to});
    return true;
}

bool CFileMoves::Undo() {
    bool ok = true;
    // Newest first matters because MoveFile refuses an existing target: after A to B and then C to
    // A, the file at A must return to C before B can go back to A.
    for (auto it = m_journal.rbegin(); it != m_journal.rend(); ++it) {
        std::error_code ec;
        // The step stands before "&& ok", so one failure does not keep the older steps from being
        // undone.
        if (it->copy)
            ok = fs::remove(it->to.GetString(), ec) && ok;
        else
            ok = MoveFile(it->to.GetString(), it->from.GetString()) && ok;
    }
    m_journal.clear();
    return ok;
}

namespace {

bool CopyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace

CFolderSnapshot::CFolderSnapshot(const CString& folder) : m_folder(folder) {
    std::error_code ec;
    if (folder.IsEmpty())
        return;
    m_existed = fs::is_directory(fs::path(folder.GetString()), ec);
    if (!m_existed)
        return;
    static std::atomic<unsigned> serial{0};
    // The process id and the serial keep the scratch folders of simultaneous snapshots apart,
    // within one process and between several.
    m_copy.Format("%s/karvelo-snapshot-%d-%u", GetTempFolder().GetString(), static_cast<int>(::getpid()),
                  serial.fetch_add(1));
    m_ok = CopyTree(fs::path(folder.GetString()), fs::path(m_copy.GetString()));
}

CFolderSnapshot::~CFolderSnapshot() {
    if (!m_done)
        Restore();
}

void CFolderSnapshot::Keep() {
    m_done = true;
    std::error_code ec;
    if (!m_copy.IsEmpty())
        fs::remove_all(fs::path(m_copy.GetString()), ec);
}

bool CFolderSnapshot::Restore() {
    if (m_done || m_folder.IsEmpty())
        return true;
    m_done = true;
    std::error_code ec;
    const fs::path folder(m_folder.GetString());
    fs::remove_all(folder, ec);
    // A folder that did not exist at the start is restored by the removal alone.
    if (!m_existed)
        return !ec;
    const bool ok = m_ok && CopyTree(fs::path(m_copy.GetString()), folder);
    fs::remove_all(fs::path(m_copy.GetString()), ec);
    return ok;
}
