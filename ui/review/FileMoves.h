// The file moves of a settle, in one small layer: a move renames, or copies
// and removes across file systems, and never replaces an existing file; a
// copy may overwrite. Every step is recorded so that the moves already made
// can be undone when a later step fails. Tests make any step fail.
#pragma once

#include <functional>
#include <vector>

#include "afx/cstring.h"

class CFileMoves {
public:
    ~CFileMoves() = default;
    // Moves `from` to `to`; false when `to` exists, `from` is missing or the
    // file system refuses. Missing folders of `to` are created.
    bool Move(const CString& from, const CString& to);
    // Copies `from` to `to`, replacing `to`.
    bool Copy(const CString& from, const CString& to);
    // Puts back every move made so far, newest first, and removes the
    // copies made; false when something could not be put back.
    bool Undo();
    // Forgets the journal once the settle has succeeded.
    void Commit() { m_journal.clear(); }

    // For tests: called before each step with its number (from 0); a true
    // result makes that step fail.
    void SetFailAt(std::function<bool(int)> failAt) { m_failAt = std::move(failAt); }

private:
    struct Step {
        bool copy;
        CString from, to;
    };
    bool Failing() { return m_failAt && m_failAt(m_step++); }
    std::vector<Step> m_journal;
    std::function<bool(int)> m_failAt;
    int m_step = 0;
};

// A copy of one folder tree, put back unless kept: files a decision
// rewrites (cut images, renamed score images) stay as they were when the
// decision's transaction does not commit.
class CFolderSnapshot {
public:
    // Copies `folder` (when it exists) to a scratch folder.
    explicit CFolderSnapshot(const CString& folder);
    // Puts the folder back as it was, unless Keep() was called.
    ~CFolderSnapshot();
    CFolderSnapshot(const CFolderSnapshot&) = delete;
    CFolderSnapshot& operator=(const CFolderSnapshot&) = delete;
    // False when the copy could not be made.
    bool Ok() const { return m_ok; }
    // The changes stand: the copy is dropped.
    void Keep();
    // Puts the folder back now; false when something could not be restored.
    bool Restore();

private:
    CString m_folder, m_copy;
    bool m_existed = false, m_ok = true, m_done = false;
};
