/*
 * Carries out review commands on image files and the database: copying listed pages to an export
 * folder, and putting a repeated sheet in a saved sheet's place. The export works page by page and
 * goes on after a failure. The replacement moves files first, then writes the row, and commits the
 * moves and deletes the old pages once the row is stored; a failure before that undoes the moves.
 */
#include "ui/review/ExceptionCommands.h"

#include <filesystem>
#include <system_error>

#include "afx/stringtable.h"
#include "ui/review/ExceptionRows.h"
#include "ui/review/SettleWrites.h"

namespace fs = std::filesystem;

int BatchKindForTypeIndex(int typeIndex) {
    switch (ErrorTypeForIndex(typeIndex)) {
        case 2:
            return 6;
        case 1:
            return 7;
        case 3:
            return 8;
        default:
            // Works from the entry, not the error type: entry 3 gives 9. Entries 0, 1 and 2 never
            // get here, as their types 1, 3 and 2 give 7, 8 and 6.
            return typeIndex + 6;
    }
}

ExportOutcome ExportRowPages(const std::vector<CString>& rows, bool repeatedType, const CString& folder) {
    ExportOutcome out;
    int number = 0;
    for (const CString& text : rows) {
        ExceptionRow row;
        if (!ExceptionRow::Parse(text, &row))
            continue;
        const std::vector<CString> pages = SplitPages(SlashPath(repeatedType ? row.LowerPages() : row.pages));
        if (pages.empty())
            continue;
        const CString extension = ExtensionOf(pages.front());
        for (const CString& page : pages) {
            // Repeats until a free name is found: with 00000 present, two pages become 00001 and
            // 00002. A failed copy also uses up its number.
            for (;;) {
                CString name;
                name.Format("%05d", number);
                const CString target = SlashPath(folder + "/" + name + extension);
                std::error_code ec;
                if (fs::exists(target.GetString(), ec)) {
                    ++number;
                    continue;
                }
                if (fs::copy_file(page.GetString(), target.GetString(), fs::copy_options::none, ec) && !ec)
                    out.written.push_back(target);
                else
                    out.failed.push_back(page);
                break;
            }
            ++number;
        }
    }
    return out;
}

namespace {

// Where a saved page waits while "<<" runs: beside it, under a name that
// no sheet uses.
CString SetAsideName(const CString& page) {
    // "a/1.jpg" becomes "a/~saved-1.jpg". Without a folder cut is -1, so the left part is empty
    // and the prefix goes before the whole name.
    const CString slashed = SlashPath(page);
    const int cut = slashed.ReverseFind('/');
    return slashed.Left(cut + 1) + "~saved-" + slashed.Mid(cut + 1);
}

}  // namespace

OverwriteOutcome OverwriteSavedSheet(CMySQLOperation& op, const CString& db, const OverwriteRequest& req,
                                     CFileMoves& moves) {
    OverwriteOutcome out;
    CString rest = req.rest;
    std::vector<CString> asides;
    if (req.wayCode == 0) {
        const std::vector<CString> upper = SplitPages(SlashPath(req.upperPages));
        const std::vector<CString> lower = SplitPages(SlashPath(req.lowerPages));
        const size_t pairs = std::min(upper.size(), lower.size());
        auto fail = [&](const CString& message) {
            moves.Undo();
            out.message = message;
            return out;
        };
        // All paired saved pages give up their names before a repeated page takes one.
        for (size_t i = 0; i < pairs; ++i) {
            const CString aside = SetAsideName(upper[i]);
            if (!moves.Move(upper[i], aside))
                return fail(upper[i] + LoadStringById(301));
            asides.push_back(aside);
        }
        for (size_t i = 0; i < pairs; ++i) {
            if (!moves.Move(lower[i], upper[i]))
                return fail(upper[i] + LoadStringById(301));
            if (req.recover) {
                // upper[i] now holds the repeated page, so that is what the recovery copy
                // contains. An empty copy path counts as a failure.
                const CString copy = RecoveryCopyPath(req.store, static_cast<int>(i), ExtensionOf(upper[i]));
                if (copy.IsEmpty() || !moves.Copy(upper[i], copy))
                    return fail(upper[i] + LoadStringById(302));
            }
        }
        // The pages now live under the saved sheet's names.
        rest.Replace(SlashPath(req.lowerPages).GetString(), SlashPath(req.upperPages).GetString());
    }
    rest = SlashPath(rest);
    std::vector<CString> fields;
    CString why;
    int messageId = 0;
    // Built after the moves because the row must name the pages where they now are. With a wayCode
    // other than 0 no file has been moved and the rest keeps its page names.
    if (!BuildResultRow(req.admission, req.studentName, rest, req.wayCode, req.options, req.skewings, &fields,
                        &why)) {
        moves.Undo();
        out.message = LoadStringById(37302) + why;
        return out;
    }
    if (!ReplaceResultRow(op, db, fields, {}, &messageId)) {
        moves.Undo();
        out.message = LoadStringById(messageId);
        return out;
    }
    // The set-aside pages are deleted last, since Undo needs them until the row is stored. A
    // deletion error is ignored, as the new row and pages are already in place.
    moves.Commit();
    for (const CString& aside : asides) {
        std::error_code ec;
        fs::remove(aside.GetString(), ec);
    }
    out.done = true;
    out.rest = rest;
    return out;
}
