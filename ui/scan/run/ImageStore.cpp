/*
 * Files the pages of a scanned sheet in two steps around the commit of its row, so that a crash
 * between them loses nothing. StageSheetPages links or copies the spool pages to their stored
 * names and leaves the originals; FinishFiledSheet then notes them in a journal inside the spool
 * folder and removes them. At the next start RecoverSpool reads that journal, completes
 * interrupted removals and splits the unnoted pages into whole sheets to read again and a
 * remainder. One mutex guards the journal between appending and rewriting. The other functions
 * build folder paths and move or compare files.
 */
#include "ui/scan/run/ImageStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/shell/services/FileUtils.h"

namespace fs = std::filesystem;

namespace {

// Backslashes are turned first, so mixed separators also collapse. One pass only shortens a long
// run, hence the loop: "a////b" becomes "a//b", then "a/b".
CString Collapse(CString path) {
    path.Replace("\\", "/");
    while (path.Find("//") >= 0)
        path.Replace("//", "/");
    return path;
}

// An empty folder stays empty; adding a separator would turn a relative path into one from the
// root.
CString WithSeparator(CString folder) {
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '/' && folder[folder.GetLength() - 1] != '\\')
        folder += "/";
    return folder;
}

// The answer comes from is_directory, because create_directories also returns false when the
// folder already exists.
bool MakeFolder(const CString& folder) {
    std::error_code ec;
    fs::create_directories(fs::path(folder.GetString()), ec);
    return fs::is_directory(fs::path(folder.GetString()), ec);
}

bool Safe(const CString& piece) {
    return IsSafePathComponent(piece.GetString());
}

}  // namespace

// Subject and type are checked as one piece, since together they form one folder level. The save
// folder may span several levels and is not checked.
CString ScanImageFolder(const CString& saveFolder, const CString& examName, const CString& subjectName,
                        const CString& typeName) {
    if (!Safe(examName) || !Safe(subjectName + "_" + typeName))
        return CString();
    CString folder;
    folder.Format("%s/%s/%s/%s_%s/", saveFolder.GetString(), LoadStringById(61231).GetString(),
                  examName.GetString(), subjectName.GetString(), typeName.GetString());
    return Collapse(folder);
}

CString PageCopyFolder(const CString& cutPath, const CString& examAlias, const CString& subjectAlias,
                       const CString& typeAlias, const CString& centre, const CString& admission) {
    if (!Safe(examAlias) || !Safe(subjectAlias + "_" + typeAlias) || !Safe(centre) || !Safe(admission))
        return CString();
    CString folder;
    folder.Format("%sexam/exam_pic/%s/%s_%s/%s/%s/", WithSeparator(cutPath).GetString(),
                  examAlias.GetString(), subjectAlias.GetString(), typeAlias.GetString(), centre.GetString(),
                  admission.GetString());
    return Collapse(folder);
}

bool MovePageFile(const CString& from, const CString& to) {
    if (std::rename(from.GetString(), to.GetString()) == 0)
        return true;
    std::error_code ec;
    const fs::path source(from.GetString()), target(to.GetString());
    // A source that is missing or is no plain file ends here, before the copy could touch an
    // existing target.
    if (!fs::is_regular_file(source, ec))
        return false;
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec))
        return false;
    if (!fs::remove(source, ec)) {
        // The page must live in one place only: keep the original.
        fs::remove(target, ec);
        return false;
    }
    return true;
}

CString RowImagePath(const std::vector<CString>& paths) {
    CString joined;
    for (size_t i = 0; i < paths.size(); ++i)
        joined += (i ? ";" : "") + paths[i];
    return Collapse(joined);
}

// The dot counts only after the last separator: "a.b/page" gives "", "a/page.jpg" gives ".jpg".
// With neither character both positions are -1 and the result is empty.
CString PageExtension(const CString& path) {
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    const int dot = path.ReverseFind('.');
    return dot > slash ? path.Mid(dot) : CString();
}

namespace {

const char* const kJournal = ".filed";

// Links a page to its stored name, or copies it across file systems.
bool StorePage(const CString& from, const CString& to) {
    std::error_code ec;
    const fs::path source(from.GetString()), target(to.GetString());
    if (!fs::is_regular_file(source, ec))
        return false;
    // A hard link cannot be made over an existing name, so a copy left by an earlier attempt goes
    // first. Removing it also keeps the fallback copy from writing into a file that shares its
    // data with another link.
    fs::remove(target, ec);
    fs::create_hard_link(source, target, ec);
    if (!ec)
        return true;
    return fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
}

// Held for appends and for the rewrite in RecoverSpool: a line appended between reading the old
// journal and renaming the new one over it would be lost. It works within this process only.
std::mutex& JournalMutex() {
    static std::mutex mutex;
    return mutex;
}

// Appends "page\ttarget" lines to the journal of each page's folder before
// any page is removed.
void Journal(const std::vector<std::pair<CString, CString>>& entries) {
    // Lines are gathered by folder, so the pages of a sheet that lie in one folder reach its
    // journal in a single write.
    std::map<std::string, std::string> byFolder;
    for (const auto& [page, target] : entries) {
        const fs::path folder = fs::path(page.GetString()).parent_path();
        byFolder[(folder / kJournal).string()] += std::string(page.GetString()) + "\t" + target.GetString() + "\n";
    }
    std::lock_guard lock(JournalMutex());
    for (const auto& [file, text] : byFolder) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        // One write per sheet: a kill never leaves half a sheet noted. No
        // sync: a line lost with the power leaves the pages in the spool,
        // and reading them again finds the stored copies to be this sheet.
        const ssize_t written = ::write(fd, text.data(), text.size());
        (void)written;
        ::close(fd);
    }
}

// The numbers in a spool name, in order: spool names carry the time and a
// running number, not always zero-padded.
std::vector<long long> NameNumbers(const std::string& name) {
    std::vector<long long> numbers;
    for (size_t i = 0; i < name.size();) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])))
            ++j;
        // At most 18 digits are converted, which always fits a long long; a longer run would make
        // stoll throw. The rest of the run is skipped. "p_0012_3.jpg" gives 12 and 3.
        numbers.push_back(std::stoll(name.substr(i, std::min<size_t>(j - i, 18))));
        i = j;
    }
    return numbers;
}

}  // namespace

bool StorePageFile(const CString& from, const CString& to) {
    return StorePage(from, to);
}

FiledSheet StageSheetPages(const std::vector<CString>& pages, const CString& scanImageFolder,
                           const CString& school, const CString& admission, const CString& pictureFolder) {
    FiledSheet filed;
    filed.spool = pages;
    // The school may be empty, which puts the sheet directly into the scan-image folder. If a name
    // is unusable no page is stored, and each keeps its spool path and gets a message.
    const bool named = !scanImageFolder.IsEmpty() && Safe(admission) && (school.IsEmpty() || Safe(school));
    const CString sheetFolder = named ? WithSeparator(Collapse(scanImageFolder + school)) : CString();
    if (named)
        MakeFolder(sheetFolder);
    const CString base = Collapse(sheetFolder + admission + "_");
    bool copyFolderReady = false;
    if (!pictureFolder.IsEmpty())
        copyFolderReady = MakeFolder(pictureFolder);
    for (size_t i = 0; i < pages.size(); ++i) {
        const CString ext = PageExtension(pages[i]);
        // Pages are lettered by position: the second page of 20265401 with ".jpg" ends in
        // "20265401_B.jpg".
        const CString target = base + CString(static_cast<char>('A' + i)) + ext;
        if (!named || !StorePage(pages[i], target)) {
            if (named) {
                std::ofstream list((sheetFolder + "移动失败图片.txt").GetString(),
                                   std::ios::app | std::ios::binary);
                CString entry;
                entry.Format("%s %s", admission.GetString(), target.GetString());
                list << entry.GetString();
            }
            filed.messages.push_back(target + " 移动失败！");
            // The spool path takes the slot, so `pages` and `spool` stay aligned; FinishFiledSheet
            // recognises an unstored page by the two being equal.
            filed.pages.push_back(pages[i]);
            continue;
        }
        filed.pages.push_back(target);
        if (pictureFolder.IsEmpty())
            continue;
        const CString copy =
            WithSeparator(pictureFolder) + "pic_" + CString(static_cast<char>('1' + i)) + ext;
        // A failed picture copy only adds a message; the page itself stays filed.
        std::error_code ec;
        if (!copyFolderReady || !fs::copy_file(fs::path(target.GetString()), fs::path(copy.GetString()),
                                               fs::copy_options::overwrite_existing, ec))
            filed.messages.push_back(copy + " 图片还原失败！");
    }
    filed.imagePath = RowImagePath(filed.pages);
    return filed;
}

void FinishFiledSheet(const FiledSheet& filed) {
    std::vector<std::pair<CString, CString>> entries;
    // An empty target marks a page that stays in the spool. It is noted as done but not removed
    // below.
    for (size_t i = 0; i < filed.spool.size(); ++i)
        entries.emplace_back(filed.spool[i], filed.pages[i] == filed.spool[i] ? CString() : filed.pages[i]);
    // The journal comes before the removal: after a crash in between, RecoverSpool finds the page
    // beside its stored copy and removes it.
    Journal(entries);
    std::error_code ec;
    for (const auto& [page, target] : entries)
        if (!target.IsEmpty())
            fs::remove(fs::path(page.GetString()), ec);
}

void KeepSpoolPages(const std::vector<CString>& pages) {
    std::vector<std::pair<CString, CString>> entries;
    for (const CString& page : pages)
        entries.emplace_back(page, CString());
    Journal(entries);
}

SpoolRecovery RecoverSpool(const CString& spoolFolder, int pagesPerSheet) {
    SpoolRecovery recovery;
    std::error_code ec;
    const fs::path folder(spoolFolder.GetString());
    if (spoolFolder.IsEmpty() || !fs::is_directory(folder, ec))
        return recovery;
    const fs::path journal = folder / kJournal;
    std::set<std::string> noted;
    std::string kept;
    {
        // The lock ends with this block, because KeepSpoolPages below takes the same mutex, which
        // is not recursive.
        std::lock_guard lock(JournalMutex());
        std::ifstream in(journal, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos || in.eof())
                continue;  // a torn last line names nothing committed
            const std::string page = line.substr(0, tab), target = line.substr(tab + 1);
            // A page that is already gone needs no note, so its line is dropped and the journal
            // does not grow for ever.
            if (!fs::exists(fs::path(page), ec))
                continue;
            // Committed and stored: only the removal of the spool page was left.
            if (!target.empty() && fs::exists(fs::path(target), ec) &&
                SameFileContent(page.c_str(), target.c_str())) {
                fs::remove(fs::path(page), ec);
                continue;
            }
            // Only the file name is kept, as the folder scan below compares names. A page whose
            // stored copy is missing or differs also lands here and stays in the spool.
            noted.insert(fs::path(page).filename().string());
            kept += page + "\t\n";
        }
        in.close();
        // The new journal is written beside the old one, closed, and then renamed over it, so a
        // kill leaves one or the other and not a half-written file. Its leading dot hides it from
        // the scan below.
        const fs::path rewritten = folder / ".filed.new";
        {
            std::ofstream out(rewritten, std::ios::binary | std::ios::trunc);
            out << kept;
        }
        fs::rename(rewritten, journal, ec);
    }
    std::vector<std::string> orphans;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!it->is_regular_file(sec))
            continue;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || noted.count(name) ||
            !IsImageFileName(std::wstring(name.begin(), name.end())))
            continue;
        orphans.push_back(name);
    }
    // Names are ordered by their numbers, so "p_9" comes before "p_10"; equal numbers fall back to
    // the plain name.
    std::sort(orphans.begin(), orphans.end(), [](const std::string& a, const std::string& b) {
        const auto na = NameNumbers(a), nb = NameNumbers(b);
        return na != nb ? na < nb : a < b;
    });
    // Integer division rounds down to whole sheets: seven pages at two a sheet give six to requeue
    // and one leftover. A page count of zero or less makes everything leftover.
    const size_t whole = pagesPerSheet > 0 ? orphans.size() / pagesPerSheet * pagesPerSheet : 0;
    for (size_t i = 0; i < orphans.size(); ++i)
        (i < whole ? recovery.requeue : recovery.leftover).push_back(JoinPath(spoolFolder, orphans[i].c_str()));
    KeepSpoolPages(recovery.leftover);
    return recovery;
}

CString ScratchFolder() {
    CString folder;
    // The process id keeps two running instances out of each other's folder.
    folder.Format("%s/karvelo-scratch-%d", GetTempFolder().GetString(), static_cast<int>(::getpid()));
    return MakeFolder(folder) ? folder : CString();
}

bool StoredRowIsTheseFiles(const CString& storedPageList, const std::vector<CString>& pages) {
    const std::vector<CString> stored = SplitPageList(storedPageList);
    if (stored.size() != pages.size())
        return false;
    // Order matters: the same pages swapped do not count as the same sheet.
    for (size_t i = 0; i < pages.size(); ++i)
        if (!SameFileContent(stored[i], pages[i]))
            return false;
    return true;
}

bool SameFileContent(const CString& a, const CString& b) {
    std::error_code ec;
    const fs::path pa(a.GetString()), pb(b.GetString());
    // Hard links to one file are settled here without reading any data.
    if (fs::equivalent(pa, pb, ec))
        return true;
    // A file that cannot be sized yields the largest value and so differs from a real size; if
    // both fail, `ec` is still set and the answer is false.
    if (fs::file_size(pa, ec) != fs::file_size(pb, ec) || ec)
        return false;
    std::ifstream fa(pa, std::ios::binary), fb(pb, std::ios::binary);
    std::ostringstream ca, cb;
    ca << fa.rdbuf();
    cb << fb.rdbuf();
    // The streams are tested for files that could not be opened. Two empty files still compare
    // equal, since inserting an empty buffer marks the string stream as failed, not the file
    // stream.
    return fa && fb && ca.str() == cb.str();
}
