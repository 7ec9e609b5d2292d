// CZipFolder: packs folder trees into a zip archive and unpacks an archive
// into a folder. Entry names use "/" (the zip standard); unpacking accepts
// "/" and "\" and refuses names that would leave the target folder.
#pragma once

#include <set>
#include <string>

#include "afx/cstring.h"

class CZipFolder {
public:
    CZipFolder() = default;
    ~CZipFolder();
    CZipFolder(const CZipFolder&) = delete;
    CZipFolder& operator=(const CZipFolder&) = delete;

    // Writes a new archive at zipPath (replacing a file there) holding the
    // folders, one or several joined by ";". Each folder's entries are named
    // relative to its parent, or to the folder itself when the folder text
    // ends with a separator. False when an entry could not be written
    // completely; the incomplete archive is then removed.
    bool ZipFolder(CString folders, CString zipPath);

    // Extracts every entry of the archive under `folder`, creating missing
    // folders. Stops with false at the first entry that fails, including one
    // whose name is absolute, has a drive prefix or a ".." piece, names a
    // path an earlier entry had, or leads through a symbolic link; a failed
    // entry's file is removed. Symbolic links are never followed (and never
    // packed by ZipFolder).
    bool UnzipToFolder(CString zipPath, CString folder);

    // True when the folder exists, empty or not.
    static bool FolderExists(CString path);
    // Creates every missing level of the path; true when the folder exists
    // afterwards.
    static bool CreateFolderTree(CString path);

    // Adds folder trees (joined by ";") to the archive being written; false
    // when an entry could not be added completely.
    bool AddFolder(CString folders);

    // Result of the last zip-library call of an unpack (0 = success).
    int GetLastResult() const { return m_lastResult; }

private:
    bool AddTree(const CString& path, int base);
    bool AddEntry(const CString& path, const CString& name, bool isFolder);
    bool ExtractCurrent(const CString& folder);

    void* m_zip = nullptr;    // archive being written
    void* m_unzip = nullptr;  // archive being read
    int m_lastResult = 0;
    long m_entryIndex = 0;
    CString m_entryName;
    std::set<std::string> m_extracted;  // paths of the unpack so far
};
