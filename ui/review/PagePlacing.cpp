/*
 * Renames and copies page files in two rounds, all through one CFileMoves so that a failure at any
 * step takes back the earlier ones. Stored pages leave for the temporary folder first, which frees
 * the names the new pages need. After success the moves can still be undone, so the caller decides
 * when they become final.
 */
#include "ui/review/PagePlacing.h"

#include <filesystem>

namespace {

PagePlacingResult Failed(CFileMoves& moves, const CString& path, bool copy = false) {
    moves.Undo();
    PagePlacingResult r;
    r.failedPath = path;
    r.failedCopy = copy;
    return r;
}

}  // namespace

PagePlacingResult PlacePages(const PagePlacingInput& in, CFileMoves& moves) {
    for (const CString& stored : in.storedPages) {
        const CString temp = SlashPath(in.tempFolder + "/" + FileNameOf(stored));
        if (!moves.Move(SlashPath(stored), temp))
            return Failed(moves, stored);
    }
    PagePlacingResult r;
    for (size_t i = 0; i < in.pages.size(); ++i) {
        const CString page = SlashPath(in.pages[i]);
        const CString named = NamedPagePath(in.names, static_cast<int>(i), ExtensionOf(page));
        if (named.IsEmpty())
            return Failed(moves, page);
        if (named != page && !moves.Move(page, named))
            return Failed(moves, page);
        if (!in.storedPages.empty()) {
            // The stored page that had this name waits in the temporary folder.
            const CString waiting = SlashPath(in.tempFolder + "/" + FileNameOf(named));
            // For named "x/S_A.tif" and page "scan/0001.tif" this is "x/F-0001.tif". When the page
            // already has its final name, aside equals named and the stored page stays in the
            // temporary folder.
            const CString aside = SetAsidePath(named, page);
            std::error_code ec;
            if (aside != named && std::filesystem::exists(waiting.GetString(), ec) &&
                !moves.Move(waiting, aside))
                return Failed(moves, aside);
        }
        if (in.recover) {
            const CString copy = RecoveryCopyPath(in.store, static_cast<int>(i), ExtensionOf(page));
            if (copy.IsEmpty() || !moves.Copy(named, copy))
                return Failed(moves, copy, true);
        }
        r.newPages.push_back(named);
    }
    r.ok = true;
    return r;
}
