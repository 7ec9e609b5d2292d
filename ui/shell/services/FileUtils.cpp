/*
 * Collects the files of a folder tree in sheet order, splits path lists into sheets, and creates
 * or removes folders. Both collectors share one recursive walk and differ in the names they take
 * and in where a finished folder's files go: a list with one record per folder, or a queue. The
 * page path functions then take groups of fixed size from that list or queue as wide strings. A
 * folder adds only whole multiples of the page count, so no group spans two folders as long as
 * collecting and taking use the same count.
 */
#include "ui/shell/services/FileUtils.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "afx/stringtable.h"
#include "ui/shell/services/TextConvert.h"

namespace fs = std::filesystem;

namespace {

fs::path Native(const CString& path) {
    return fs::path(path.str());
}

// Changes the bytes A to Z only, so multi-byte characters in a file name stay intact and the
// locale plays no part.
CString LowerAscii(CString s) {
    for (int i = 0; i < s.GetLength(); ++i) {
        const char c = s.GetAt(i);
        if (c >= 'A' && c <= 'Z')
            s.SetAt(i, static_cast<char>(c - 'A' + 'a'));
    }
    return s;
}

// Keeps the dot: "a.tar.gz" gives ".gz". Without a dot the result is empty.
CString ExtensionOf(const CString& name) {
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot);
}

// Sheet order inside one folder: shorter paths first, then by text.
bool SheetOrder(const CString& a, const CString& b) {
    // Both paths lie in the same folder, so the length differs only by the file name. "b.jpg"
    // therefore comes before "a1.jpg".
    if (a.GetLength() != b.GetLength())
        return a.GetLength() < b.GetLength();
    return a < b;
}

using Taker = bool (*)(const CString& name);

bool TakeImage(const CString& name) {
    const CString ext = LowerAscii(ExtensionOf(name));
    // Every format the recognition library decodes.
    return ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".png" || ext == ".bmp";
}

bool TakeAnyButDb(const CString& name) {
    // Compared without lowering the case, so ".Db" is taken, as is a name without an extension.
    const CString ext = ExtensionOf(name);
    return ext != ".db" && ext != ".DB";
}

// The shared walk of both collectors. `onFolder` receives a folder's files
// in sheet order and the first file taken in enumeration order.
template <typename OnFolder>
void Walk(const CString& folder, int pagesPerSheet, Taker take, std::vector<CString>* messages,
          OnFolder&& onFolder, std::vector<CString>* skipped = nullptr) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // The listing is finished before any subfolder is entered, so no directory stays open during
    // the recursion. A folder that cannot be read counts as an empty one.
    for (fs::directory_iterator it(Native(folder), ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::set<CString> taken;
    CString first;
    for (const fs::directory_entry& e : entries) {
        std::error_code sec;
        const CString name(e.path().filename().string());
        const CString full = folder + "/" + name;
        if (e.is_directory(sec)) {
            // is_directory follows links, so a link to a folder arrives here too. It is not
            // entered, which keeps a link to a parent folder from causing an endless walk.
            if (!e.is_symlink(sec))
                Walk(full, pagesPerSheet, take, messages, onFolder, skipped);
        } else if (take(name)) {
            if (taken.empty())
                first = full;
            taken.insert(full);
        } else if (skipped) {
            skipped->push_back(full);
        }
    }
    // With 2 pages per sheet, 7 files leave a remainder of 1 and the whole folder is dropped; what
    // its subfolders delivered earlier stays. A folder with no files taken leaves 0 and still
    // reaches onFolder, with an empty list.
    if (taken.size() % static_cast<size_t>(pagesPerSheet) != 0) {
        if (messages) {
            CString text;
            text.Format("%s\r\n %s", folder.GetString(), LoadStringById(61303).GetString());
            messages->push_back(text);
        }
        return;
    }
    std::vector<CString> ordered(taken.begin(), taken.end());
    std::stable_sort(ordered.begin(), ordered.end(), SheetOrder);
    onFolder(ordered, first);
}

CString WalkRoot(CString folder) {
    folder = NormalizePathSeparators(folder);
    // A lone "/" is kept, because trimming it would leave an empty path.
    if (folder.GetLength() > 1)
        folder.TrimRight('/');
    return folder;
}

bool RemoveTree(const fs::path& folder, bool keepTop) {
    std::error_code ec;
    bool ok = true;
    std::vector<fs::path> entries;
    // Entries are gathered first, because deleting while a directory is being iterated makes it
    // unspecified what the iterator still sees.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec)
        ok = false;
    for (const fs::path& p : entries) {
        std::error_code sec;
        // symlink_status does not follow links, so a link to a folder falls to the remove below
        // and its target is left alone.
        const fs::file_status st = fs::symlink_status(p, sec);
        if (fs::is_directory(st)) {
            // The recursive call stands before "&& ok" so that an earlier failure does not stop
            // the removal of the rest.
            ok = RemoveTree(p, false) && ok;
        } else if (!fs::remove(p, sec)) {
            ok = false;
        }
    }
    if (!keepTop && !fs::remove(folder, ec))
        ok = false;
    return ok;
}

}  // namespace

CString NormalizePathSeparators(CString path) {
    path.Replace('\\', '/');
    // Repeats until no pair is left, since one replacement can turn "////" into "//". A leading
    // "//" is also reduced to one.
    while (path.Find("//") >= 0)
        path.Replace("//", "/");
    return path;
}

bool IsImageFileName(const std::wstring& path) {
    std::string low;
    for (wchar_t c : path)
        low += static_cast<char>(c & 0xFF);
    const size_t dot = low.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == low.size())
        return false;
    const CString ext = LowerAscii(CString(low.substr(dot + 1)));
    // This list accepts gif, which TakeImage does not, so a name accepted here is not necessarily
    // collected.
    for (const char* known : {"jpg", "bmp", "jpeg", "gif", "tif", "tiff", "png"})
        if (ext == known)
            return true;
    return false;
}

void CollectImageFilesGrouped(std::vector<CString>& paths, std::vector<ImageFolderRecord>& records,
                              CString folder, int pagesPerSheet, std::vector<CString>* messages,
                              std::vector<CString>* skipped) {
    // Walk takes the remainder by this number: 0 would divide by zero, and a negative value would
    // become a huge unsigned one.
    if (pagesPerSheet < 1)
        return;
    Walk(WalkRoot(folder), pagesPerSheet, TakeImage, messages,
         [&](const std::vector<CString>& files, const CString& first) {
             paths.insert(paths.end(), files.begin(), files.end());
             ImageFolderRecord record;
             // `first` is a full path, but TakeImage has accepted its name, so the last dot lies
             // in the name and not in a folder. In a mixed folder this one file decides the
             // format, and enumeration order picks it. A folder without images keeps the defaults
             // and adds a record with fileCount 0.
             const CString ext = LowerAscii(ExtensionOf(first));
             if (ext == ".tif" || ext == ".tiff" || ext == ".png" || ext == ".bmp") {
                 record.imageFormat = "png";
                 record.compression = -1;
             }
             record.fileCount = static_cast<int>(files.size());
             records.push_back(record);
         },
         skipped);
}

void CollectImageFilesGrouped(CString folder, std::vector<CString>& paths,
                              std::vector<ImageFolderRecord>& records, int pagesPerSheet,
                              std::vector<CString>* messages) {
    CollectImageFilesGrouped(paths, records, folder, pagesPerSheet, messages);
}

void CollectFilesGroupedToQueue(std::deque<CString>& queue, CString folder, int pagesPerSheet,
                                std::vector<CString>* messages) {
    if (pagesPerSheet < 1)
        return;
    Walk(WalkRoot(folder), pagesPerSheet, TakeAnyButDb, messages,
         [&](const std::vector<CString>& files, const CString&) {
             queue.insert(queue.end(), files.begin(), files.end());
         });
}

void CollectFilesGroupedToQueue(CString folder, std::deque<CString>& queue, int pagesPerSheet,
                                std::vector<CString>* messages) {
    CollectFilesGroupedToQueue(queue, folder, pagesPerSheet, messages);
}

PagePathArray MakePathArrayFromGroup(const std::vector<CString>& paths, unsigned count, int group) {
    PagePathArray out;
    if (group < 0)
        return out;
    // Widened before multiplying, so the product is not computed in int. Group 3 with a count of 2
    // starts at index 6 and needs at least 8 paths.
    const size_t first = static_cast<size_t>(group) * count;
    if (first + count > paths.size())
        return out;
    for (unsigned k = 0; k < count; ++k)
        out.push_back(Utf8ToWide(paths[first + k].str()));
    return out;
}

PagePathArray PopPathArrayFromQueue(std::deque<CString>& queue, unsigned count) {
    PagePathArray out;
    // Tested before anything is popped, so a group is taken whole or not at all. A count of 0 also
    // gives an empty result.
    if (queue.size() < count)
        return out;
    for (unsigned k = 0; k < count; ++k) {
        out.push_back(Utf8ToWide(queue.front().str()));
        queue.pop_front();
    }
    return out;
}

int CreateDirectoryPath(CString path) {
    path = NormalizePathSeparators(path);
    if (path.IsEmpty())
        return 0;
    CString current = path.GetAt(0) == '/' ? CString("/") : CString();
    int start = 0;
    CString piece;
    std::error_code ec;
    while (!(piece = path.Tokenize("/", start)).IsEmpty()) {
        // For "/a/b/c.txt" this grows through "/a" and "/a/b"; the walk then ends at "c.txt"
        // unless that is a folder.
        current = current.IsEmpty() || current == "/" ? current + piece : current + "/" + piece;
        // A piece with a dot names a file, unless it is a folder already
        // (a home folder such as /home/jo.smith).
        if (piece.Find('.') >= 0 && !fs::is_directory(Native(current), ec))
            break;
        fs::create_directory(Native(current), ec);
        // create_directory also returns false for a folder that already exists, so the outcome is
        // judged by what is there now. A plain file in the way gives 0.
        if (!fs::is_directory(Native(current), ec))
            return 0;
    }
    return 1;
}

bool DeleteFolder(CString folder) {
    folder = NormalizePathSeparators(folder);
    if (folder.IsEmpty())
        return false;
    std::error_code ec;
    const fs::path top = Native(folder);
    const fs::file_status st = fs::symlink_status(top, ec);
    // A link given as the folder is removed as a link. A plain file or a missing path gives false,
    // and nothing is removed.
    if (!fs::is_directory(st))
        return fs::is_symlink(st) && fs::remove(top, ec);
    return RemoveTree(top, false);
}

bool EmptyFolder(CString folder) {
    folder = NormalizePathSeparators(folder);
    if (folder.IsEmpty())
        return false;
    std::error_code ec;
    if (!fs::exists(Native(folder), ec))
        return true;  // nothing to remove
    // This test follows links: unlike DeleteFolder, a link to a folder passes, and the contents of
    // its target are removed.
    if (!fs::is_directory(Native(folder), ec))
        return false;
    return RemoveTree(Native(folder), true);
}
