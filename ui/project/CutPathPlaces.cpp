/*
 * Turns the home folder and the mount table into a short list of folders the user can write to,
 * and matches a stored cut path against that list. The table is parsed into entries, which are
 * filtered by file system type and mount options, brought to one path form, stripped of duplicates
 * and tested for write access. The parsing and selecting functions take their input as arguments;
 * only the overload without arguments reads this machine.
 */
#include "ui/project/CutPathPlaces.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "element/TextRules.h"

namespace {

CString Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: "\040" gives 0*64 + 4*8 + 0 =
        // 32, a blank, and "\377" gives 255. A backslash without three such digits after it is
        // copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return CString(out);
}

CString WithSlash(CString path) {
    path = ToStoredPath(path);
    // "/mnt/a" becomes "/mnt/a/", while "/" stays single. An empty path would turn into "/", so
    // callers check for empty first where that matters.
    if (path.IsEmpty() || path.Right(1) != "/")
        path += "/";
    return path;
}

// A list of accepted types, so anything not named, such as proc or tmpfs, is left out.
bool IsRealFileSystem(const CString& type) {
    static const std::set<CString> kReal = {
        "ext2", "ext3", "ext4",     "xfs",     "btrfs", "vfat", "exfat", "ntfs", "ntfs3", "fuseblk",
        "f2fs", "jfs",  "reiserfs", "hfsplus", "zfs",   "nfs",  "nfs4",  "cifs", "smb3"};
    return kReal.count(type) != 0;
}

bool MountedReadOnly(const CString& options) {
    // The added commas make "ro" match as a whole option: "ro,relatime" is found,
    // "rw,errors=remount-ro" is not.
    const CString list = "," + options + ",";
    return list.Find(",ro,") >= 0;
}

}  // namespace

std::vector<CMountEntry> ReadMountTable(const CString& text) {
    std::vector<CMountEntry> mounts;
    std::istringstream in(text.str());
    std::string line;
    while (std::getline(in, line)) {
        // Splitting at blanks works because blanks inside a mount point are still escaped here;
        // undoing the escapes first would break the fields apart. Lines with fewer than four
        // fields are skipped.
        std::istringstream fields(line);
        std::string device, point, type, options;
        if (!(fields >> device >> point >> type >> options))
            continue;
        mounts.push_back({Unescape(point), CString(type), CString(options)});
    }
    return mounts;
}

CCutPathPlaces ListCutPathPlaces(const CString& home, const std::vector<CMountEntry>& mounts,
                                 const std::function<bool(const CString&)>& writable) {
    std::vector<CString> found;
    std::set<CString> seen;
    auto offer = [&](const CString& folder) {
        const CString root = WithSlash(folder);
        // A root enters `seen` even when it turns out not to be writable, so each is tested once.
        // An empty `writable` offers nothing.
        if (seen.insert(root).second && writable && writable(root))
            found.push_back(root);
    };
    if (!home.IsEmpty())
        offer(home);
    for (const CMountEntry& m : mounts) {
        if (IsRealFileSystem(m.fsType) && !MountedReadOnly(m.options))
            offer(m.mountPoint);
    }
    CCutPathPlaces places;
    // Thirteen places are cut to twelve with message 294; exactly twelve give no message.
    if (found.size() > static_cast<size_t>(kMaxCutPathPlaces)) {
        found.resize(kMaxCutPathPlaces);
        places.messageId = 294;
    }
    if (found.empty())
        places.messageId = 295;
    places.roots = std::move(found);
    return places;
}

CCutPathPlaces ListCutPathPlaces() {
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    // If the table cannot be opened the text stays empty, and only the home folder can be offered.
    text << in.rdbuf();
    return ListCutPathPlaces(DefaultDriveRoot(), ReadMountTable(CString(text.str())),
                             [](const CString& folder) { return ::access(folder, W_OK | X_OK) == 0; });
}

int ChooseCutPathPlace(const std::vector<CString>& roots, const CString& cutPath, int current) {
    // A single place wins even over a stored path that names another one.
    if (roots.size() == 1)
        return 0;
    const CString wanted = cutPath.IsEmpty() ? CString() : WithSlash(cutPath);
    for (size_t i = 0; i < roots.size(); ++i) {
        // Whole roots are compared, not prefixes: "/data" matches "/data/", but "/data/cut" does
        // not and yields `current`.
        if (!wanted.IsEmpty() && WithSlash(roots[i]) == wanted)
            return static_cast<int>(i);
    }
    return current;
}
