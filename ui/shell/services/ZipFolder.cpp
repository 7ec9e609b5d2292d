/*
 * Packs folders into a zip archive and unpacks archives, with minizip handling the format.
 * ZipFolder opens the archive, AddFolder splits the folder list, AddTree walks each tree and
 * AddEntry stores one item; UnzipToFolder steps through the entries and ExtractCurrent checks and
 * writes each one. The inner methods share the open handle in m_zip or m_unzip, which returns to
 * null after closing, so the destructor closes only what is still open. A failed packing removes
 * its archive, whereas a failed unpacking keeps the entries already extracted.
 */
#include "ui/shell/services/ZipFolder.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "afx/codepage.h"
#include "afx/module.h"

namespace fs = std::filesystem;

namespace {

// "\" becomes "/" and runs of separators one "/".
CString Normalised(CString path) {
    path.Replace('\\', '/');
    // One pass turns "a////b" into "a//b", so the replacement repeats until no pair is left.
    while (path.Find("//") >= 0)
        path.Replace("//", "/");
    return path;
}

fs::path Native(const CString& path) {
    return fs::path(path.str());
}

zip_fileinfo InfoFor(const fs::path& path, bool isFolder) {
    zip_fileinfo info{};
    struct stat st {};
    // The current time and the plain modes below stand in when stat fails.
    time_t when = std::time(nullptr);
    mode_t mode = isFolder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    if (::stat(path.c_str(), &st) == 0) {
        when = st.st_mtime;
        mode = st.st_mode;
    }
    std::tm tm{};
    localtime_r(&when, &tm);
    info.tmz_date.tm_sec = tm.tm_sec;
    info.tmz_date.tm_min = tm.tm_min;
    info.tmz_date.tm_hour = tm.tm_hour;
    info.tmz_date.tm_mday = tm.tm_mday;
    info.tmz_date.tm_mon = tm.tm_mon;
    // The month stays 0 to 11 as in std::tm, but the year is given in full: 124 becomes 2024.
    info.tmz_date.tm_year = tm.tm_year + 1900;
    // The Unix mode belongs in the upper 16 bits: a regular file with 0644 is 0x81A4 and gives
    // 0x81A40000.
    info.external_fa = (static_cast<uLong>(mode) & 0xFFFF) << 16;
    if (isFolder)
        info.external_fa |= 0x10;  // the DOS folder attribute
    return info;
}

// Splits an entry name at "/" and "\" and checks that it stays inside the
// target: no absolute name, no drive prefix, no "." or ".." pieces.
bool SafeEntryPieces(const std::string& name, std::vector<std::string>& pieces, bool& isFolder) {
    pieces.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    // A trailing separator alone marks a folder; the entry's attributes are not consulted.
    isFolder = name.back() == '/' || name.back() == '\\';
    std::string piece;
    // The loop runs one step past the end so that the last piece is closed by the same branch.
    // "a/b/" gives "a" and "b", its empty last piece being allowed only at the end.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (piece.empty()) {
                if (i == name.size())
                    break;
                return false;  // "a//b"
            }
            if (!IsSafePathComponent(piece.c_str()))
                return false;
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += name[i];
        }
    }
    return !pieces.empty();
}

// True for an archive made of its end record only (no entries, no comment).
bool IsEmptyArchive(const fs::path& zip) {
    std::ifstream in(zip, std::ios::binary);
    // One byte more than the 22 of an end record, so a longer file reads 23 and is refused.
    char record[23] = {};
    in.read(record, sizeof record);
    if (in.gcount() != 22 || std::string(record, 4) != std::string("PK\x05\x06", 4))
        return false;
    for (int i = 4; i < 22; ++i)
        if (record[i] != 0)
            return false;
    return true;
}

}  // namespace

CZipFolder::~CZipFolder() {
    if (m_zip)
        zipClose(static_cast<zipFile>(m_zip), nullptr);
    if (m_unzip)
        unzClose(static_cast<unzFile>(m_unzip));
}

bool CZipFolder::FolderExists(CString path) {
    std::error_code ec;
    return !path.IsEmpty() && fs::is_directory(Native(Normalised(path)), ec);
}

bool CZipFolder::CreateFolderTree(CString path) {
    path = Normalised(path);
    if (path.IsEmpty())
        return false;
    std::error_code ec;
    // The return value is ignored because it is also false when the folder already exists; the
    // test below decides.
    fs::create_directories(Native(path), ec);
    return fs::is_directory(Native(path), ec);
}

bool CZipFolder::ZipFolder(CString folders, CString zipPath) {
    if (folders.IsEmpty() || zipPath.IsEmpty())
        return false;
    zipPath = Normalised(zipPath);
    const int slash = zipPath.ReverseFind('/');
    // -1 means a bare file name and 0 a file directly under the root; neither has a parent to
    // create.
    if (slash > 0) {
        const CString parent = zipPath.Left(slash + 1);
        if (!FolderExists(parent) && !CreateFolderTree(parent))
            return false;
    }
    m_zip = zipOpen64(zipPath.GetString(), APPEND_STATUS_CREATE);
    if (!m_zip)
        return false;
    const bool added = AddFolder(folders);
    // Closing writes the central directory, without which the archive cannot be read, so its
    // result counts as much as that of adding. It also runs when adding failed, to release the
    // handle.
    const bool closed = zipClose(static_cast<zipFile>(m_zip), nullptr) == ZIP_OK;
    m_zip = nullptr;
    if (added && closed)
        return true;
    std::error_code ec;
    fs::remove(Native(zipPath), ec);
    return false;
}

bool CZipFolder::AddFolder(CString folders) {
    if (!m_zip)
        return false;
    bool ok = true;
    int start = 0;
    while (start < folders.GetLength()) {
        int end = folders.Find(';', start);
        if (end < 0)
            end = folders.GetLength();
        if (end == start)
            break;  // an empty piece ends the list
        const CString folder = Normalised(folders.Mid(start, end - start));
        start = end + 1;
        // Taken before the trailing separator is trimmed, so that separator decides the entry
        // names. "/data/exam" gives base 5 and names such as "exam/a.txt"; "/data/exam/" gives
        // base 10 and just "a.txt".
        const int base = folder.ReverseFind('/');
        CString root = folder;
        // The length test keeps "/" from being trimmed to an empty path.
        if (root.GetLength() > 1)
            root.TrimRight('/');
        std::error_code ec;
        // A folder that does not exist adds nothing.
        if (!fs::is_directory(Native(root), ec))
            continue;
        ok = AddTree(root, base) && ok;
    }
    return ok;
}

bool CZipFolder::AddTree(const CString& path, int base) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(Native(path), ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    // A listing that breaks off is a failure, and none of this folder's entries are added.
    if (ec)
        return false;
    // Directory order is unspecified; sorting gives the same entry order for the same tree.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    bool ok = true;
    for (const fs::directory_entry& e : entries) {
        const CString full(e.path().string());
        // The base stays the same at every depth, so names keep their path from the top folder
        // down.
        const CString name = full.Mid(base + 1);
        std::error_code sec;
        if (e.is_symlink(sec))
            continue;  // never leave the tree, nor pack what a link points at
        if (e.is_directory(sec)) {
            // A folder gets its own entry ahead of its contents, which also preserves empty
            // folders. Items that are neither folders nor regular files are passed over without an
            // error.
            ok = AddEntry(full, name + "/", true) && ok;
            ok = AddTree(full, base) && ok;
        } else if (e.is_regular_file(sec)) {
            ok = AddEntry(full, name, false) && ok;
        }
    }
    return ok;
}

bool CZipFolder::AddEntry(const CString& path, const CString& name, bool isFolder) {
    auto* zip = static_cast<zipFile>(m_zip);
    const zip_fileinfo info = InfoFor(Native(path), isFolder);
    std::error_code ec;
    // The size is needed before the entry is opened, because it decides whether zip64 is
    // requested, from 0xFFFFFFFF bytes upwards. For a folder no size is asked for and ec stays
    // clear.
    const auto size = isFolder ? 0 : fs::file_size(Native(path), ec);
    if (ec)
        return false;
    // Version made by Unix (3) so the attributes read back; bit 11 marks the
    // name as UTF-8.
    if (zipOpenNewFileInZip4_64(zip, name.GetString(), &info, nullptr, 0, nullptr, 0, nullptr,
                                isFolder ? 0 : Z_DEFLATED, isFolder ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20,
                                0x800, size >= 0xFFFFFFFFull ? 1 : 0) != ZIP_OK)
        return false;
    bool ok = true;
    if (!isFolder) {
        std::ifstream in(Native(path), std::ios::binary);
        ok = static_cast<bool>(in);
        std::vector<char> buffer(1 << 16);
        while (ok && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last read usually falls short and ends the stream, yet its bytes still count:
            // 70000 bytes arrive as 65536 and then 4464.
            const auto got = in.gcount();
            if (got > 0 && zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK)
                ok = false;
        }
        // bad() singles out a real read error; reaching the end sets only the eof and fail bits.
        if (in.bad())
            ok = false;
    }
    if (zipCloseFileInZip(zip) != ZIP_OK)
        ok = false;
    return ok;
}

bool CZipFolder::UnzipToFolder(CString zipPath, CString folder) {
    if (folder.IsEmpty() || zipPath.IsEmpty())
        return false;
    zipPath = Normalised(zipPath);
    folder = Normalised(folder);
    std::error_code ec;
    if (!fs::is_regular_file(Native(zipPath), ec))
        return false;
    if (!fs::is_directory(Native(folder), ec) && !CreateFolderTree(folder))
        return false;
    m_unzip = unzOpen64(zipPath.GetString());
    // The zip library cannot open an archive without entries; it holds
    // nothing to extract.
    if (!m_unzip)
        return IsEmptyArchive(Native(zipPath));
    auto* unz = static_cast<unzFile>(m_unzip);
    unz_global_info64 global{};
    m_lastResult = unzGetGlobalInfo64(unz, &global);
    bool ok = m_lastResult == UNZ_OK;
    // Cleared for each archive, so paths from an earlier call on the same object do not count as
    // duplicates.
    m_extracted.clear();
    if (ok && global.number_entry > 0) {
        m_lastResult = unzGoToFirstFile(unz);
        for (m_entryIndex = 0; ok && m_lastResult == UNZ_OK; ++m_entryIndex) {
            ok = ExtractCurrent(folder);
            if (!ok)
                break;
            m_lastResult = unzGoToNextFile(unz);
        }
        // Running off the list is the normal end; another code means the next entry could not be
        // reached. After success the end code is replaced by UNZ_OK, so it does not remain as the
        // last result.
        if (ok && m_lastResult != UNZ_END_OF_LIST_OF_FILE)
            ok = false;
        if (ok)
            m_lastResult = UNZ_OK;
    }
    unzClose(unz);
    m_unzip = nullptr;
    return ok;
}

bool CZipFolder::ExtractCurrent(const CString& folder) {
    auto* unz = static_cast<unzFile>(m_unzip);
    unz_file_info64 info{};
    char name[4096];
    m_lastResult = unzGetCurrentFileInfo64(unz, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (m_lastResult != UNZ_OK)
        return false;
    // size_filename is the length stored in the archive and can exceed the buffer, so at most 4095
    // bytes are taken.
    std::string entry(name, std::min<size_t>(info.size_filename, sizeof name - 1));
    // Archives made on the original platform carry GBK names without the
    // UTF-8 flag.
    if (!(info.flag & 0x800) && !IsValidUtf8(entry))
        entry = GbkToUtf8(entry);
    m_entryName = CString(entry);

    std::vector<std::string> pieces;
    bool isFolder = false;
    if (!SafeEntryPieces(entry, pieces, isFolder)) {
        m_lastResult = UNZ_BADZIPFILE;
        return false;
    }
    // Two entries for one path: the second would silently replace the first.
    std::string key;
    // Built from the pieces, the key is the same for "a/b" and "a\b", and also for a file "a" and
    // a folder "a/".
    for (const std::string& p : pieces)
        key += p + "/";
    if (!m_extracted.insert(key).second) {
        m_lastResult = UNZ_BADZIPFILE;
        return false;
    }
    // Every level is made here or must be a real folder: a link already in
    // the target (to /etc, say) is never followed.
    fs::path target = Native(folder);
    std::error_code ec;
    for (size_t i = 0; i < pieces.size(); ++i) {
        target /= pieces[i];
        const bool last = i + 1 == pieces.size();
        // Links are tested first because is_directory follows them and would accept a link to a
        // folder.
        if (fs::is_symlink(target, ec)) {
            if (!last || isFolder) {
                m_lastResult = UNZ_BADZIPFILE;
                return false;
            }
            fs::remove(target, ec);  // the file replaces the link, not what it points at
        } else if (!last || isFolder) {
            // The result is not used, since it is false for a folder that already exists; the
            // check after it covers both cases.
            fs::create_directory(target, ec);
            if (!fs::is_directory(target, ec))
                return false;
        }
    }
    if (isFolder)
        return true;
    m_lastResult = unzOpenCurrentFile(unz);
    if (m_lastResult != UNZ_OK)
        return false;
    bool ok = true;
    {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        ok = static_cast<bool>(out);
        std::vector<char> buffer(1 << 16);
        while (ok) {
            // A positive result is a byte count, 0 the end of the entry and a negative value an
            // error code, kept in m_lastResult.
            const int got = unzReadCurrentFile(unz, buffer.data(), static_cast<unsigned>(buffer.size()));
            if (got < 0) {
                m_lastResult = got;
                ok = false;
            } else if (got == 0) {
                break;
            } else if (!out.write(buffer.data(), got)) {
                ok = false;
            }
        }
        // Buffered bytes may reach the disk only on closing, so a late write error shows up here.
        out.close();
        if (out.fail())
            ok = false;
    }
    // A damaged entry fails its CRC check here; so does one that inflates
    // beyond the size it declares (the reader stops at that size).
    const int closeResult = unzCloseCurrentFile(unz);
    // The close result is adopted only when nothing failed before, so an earlier error code is not
    // overwritten.
    if (ok && closeResult != UNZ_OK) {
        m_lastResult = closeResult;
        ok = false;
    }
    // What a refused entry wrote is not left behind as if it were whole.
    if (!ok)
        fs::remove(target, ec);
    return ok;
}
