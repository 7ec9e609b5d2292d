/*
 * Settles one exception sheet under a given admission number. The request is checked, the
 * admission decision made and the sheet read again before page files move; then the tables are
 * updated, and the file moves are committed last. Up to the placement a failure simply stops,
 * since there is nothing to put back. After it, failures go through the undo lambda, which
 * reverses the file moves and the page paths in the error table. The outcome is filled along the
 * way, so a stopped run may still carry the student name or options found so far.
 */
#include "ui/review/SettleSheet.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "logic/KarveloLogic.h"
#include "ui/review/AdmissionCheck.h"
#include "ui/review/FileMoves.h"
#include "ui/review/PagePlacing.h"
#include "ui/scan/SheetRecognition.h"
#include "ui/shell/services/FileUtils.h"

namespace {


CString Text(int id) {
    return LoadStringById(id);
}

// Frees the sheet the recognition left loaded, keeping its result text.
CString ReleaseLoadedSheet(CTempletDataset* dataset) {
    CString skewings;
    if (dataset && dataset->loadedSheets) {
        // The skew text must be copied before the release, because it belongs to the sheet being
        // freed. The pointer is then cleared so that the dataset does not keep a dangling one.
        // Without a loaded sheet the result is empty.
        if (dataset->loadedSheets->sheetResult)
            skewings = dataset->loadedSheets->sheetResult->skewText;
        releasing_sheet(dataset->loadedSheets);
        dataset->loadedSheets = nullptr;
    }
    return skewings;
}

// A whole positive page number, or 0.
int PageNumberOf(const CString& text) {
    CString t = text;
    t.Trim();
    // Six characters at most keep the value within atoi's range. Signs, inner blanks and letters
    // give 0, which the caller refuses just like a typed 0; " 007 " gives 7.
    if (t.IsEmpty() || t.GetLength() > 6)
        return 0;
    for (int i = 0; i < t.GetLength(); ++i)
        if (t[i] < '0' || t[i] > '9')
            return 0;
    return std::atoi(t.GetString());
}

CString JoinPages(const std::vector<CString>& pages) {
    CString out;
    for (const CString& p : pages)
        out += (out.IsEmpty() ? "" : ";") + p;
    return out;
}

// Which step of the placement failed: 0 a stored page going to the
// temporary folder, 1 a page going to its name, 2 a set-aside.
int FailedStep(const PagePlacingInput& in, const CString& path) {
    // Works from the failed path alone, so it relies on PlacePages reporting the source path for
    // the first two steps and the "F-" path for a set-aside. Both sides are normalised because
    // stored paths are reported as they were given.
    for (const CString& s : in.storedPages)
        if (SlashPath(s) == SlashPath(path))
            return 0;
    for (const CString& p : in.pages)
        if (SlashPath(p) == SlashPath(path))
            return 1;
    return 2;
}

// Takes the outcome by value and returns the changed copy, so callers must return the result. An
// empty message adds no entry, which lets a run stop silently.
SettleOutcome Stop(SettleOutcome out, const CString& message) {
    out.done = false;
    if (!message.IsEmpty())
        out.messages.push_back(message);
    return out;
}

}  // namespace

CString MoveFailureText(SettleAction action, int step, const CString& path, bool lowerSheet) {
    // The text depends on action, step and sheet. For the lower sheet only a normal action failing
    // at step 1 gets 39889; otherwise a normal action gets it at step 0 and a violation at steps 0
    // and 1. An absent action gets 301 in every case.
    const bool fixed = lowerSheet ? action == SettleAction::Normal && step == 1
                                  : (action == SettleAction::Normal && step == 0) ||
                                        (action == SettleAction::Violation && (step == 0 || step == 1));
    return path + Text(fixed ? 39889 : 301);
}

CString ScanSaveFolder(const CString& configured) {
    CString folder = configured;
    folder.Trim();
    // "D:\" and the like: a drive root stands for the home folder here.
    const bool driveRoot = folder.GetLength() <= 3 && folder.GetLength() >= 2 && folder[1] == ':';
    if (folder.IsEmpty() || driveRoot)
        return GetHomeFolder();
    return folder;
}

CString CutPathOf(const CExamination* exam) {
    if (!exam)
        return CString();
    CString cut = exam->GetCutPath();
    cut.Trim();
    // The literal text "NULL" means no path here, so callers need to test only for empty.
    if (cut == "NULL")
        return CString();
    return cut;
}

SettleOutcome SettleSheet(SettleContext& ctx, const SettleRequest& req) {
    SettleOutcome out;
    const CString db = ctx.exam ? ctx.exam->GetOtherName() : CString();
    if (!ctx.exam || !ctx.course || !ctx.dataset)
        return Stop(out, Text(61216));
    if (req.admission.IsEmpty())
        return Stop(out, Text(61230));
    // The number becomes a value of a row joined by ",": refuse it here.
    if (req.admission.Find(',') >= 0 || req.admission.Find(';') >= 0 || req.admission.Find('?') >= 0)
        return Stop(out, Text(37300));
    // Type indexes 3 to 5 with a normal action store a part-success entry instead of a result row,
    // and only these need a page number.
    const bool partSuccess = req.action == SettleAction::Normal && req.typeIndex >= 3 && req.typeIndex <= 5;
    const int page = partSuccess ? PageNumberOf(req.pageNumber) : 0;
    if (partSuccess && page <= 0)
        return Stop(out, Text(37301));

    // 1. Decide: nothing is written yet.
    AdmissionCheckInput check;
    check.admission = req.admission;
    check.pages = req.pages;
    check.matchStudents = ctx.course->GetIsMatchStuInfo() == 1;
    check.repeatCheck = true;
    check.typeIndex = req.typeIndex;
    check.savedSheetAdmission = req.savedSheetAdmission;
    // Without callbacks every type is taken to fit and the repeat question is answered with no.
    auto typeFits = ctx.typeFits ? ctx.typeFits : [](const CString&) { return true; };
    auto askRepeat = ctx.askRepeat ? ctx.askRepeat : [] { return false; };
    const AdmissionDecision decision = CheckAdmission(ctx.op, db, check, typeFits, askRepeat);
    if (!decision.goOn) {
        // With message id 0 the decision's own text is used; if that is empty too, the run stops
        // without a message.
        if (decision.messageId)
            return Stop(out, Text(decision.messageId));
        return Stop(out, decision.messageText);
    }
    out.studentName = decision.studentName;
    // The student's own centre number comes first, then the one in the context, then "001".
    const CString centre = !decision.centreNo.IsEmpty() ? decision.centreNo
                           : ctx.centreNo.IsEmpty()     ? CString("001")
                                                        : ctx.centreNo;

    // 2. Read the sheet again for this student.
    CString line = req.admission, options;
    const int read =
        RecognizeSheetFiles(line, options, ctx.dataset, ctx.course, req.pages, 0, 0, nullptr, centre);
    // Released before the result is checked, so a failed reading does not leave its sheet loaded
    // in the dataset.
    const CString skewings = ReleaseLoadedSheet(ctx.dataset);
    if (read != 1)
        return Stop(out, Text(61216));
    const int comma = line.Find(',');
    const CString admission = comma < 0 ? line : line.Left(comma);
    CString rest = comma < 0 ? CString() : line.Mid(comma + 1);
    out.options = options;
    out.skewings = skewings;
    const int wayCode = req.row.WayCode();
    std::vector<CString> fields;
    CString why;
    // A trial build whose fields are built again later: it finds a malformed line while no file
    // has moved, so a plain stop is enough.
    if (!partSuccess &&
        !BuildResultRow(admission, out.studentName, rest, wayCode, options, skewings, &fields, &why))
        return Stop(out, Text(37302) + why);

    // 3. Scanner-fed pages get their names; the stored sheet is set aside.
    CFileMoves moves;
    std::vector<std::pair<CString, CString>> renamed;  // error-table page list updates, in order
    const std::vector<CString> pages = SplitPages(req.pages);
    PagePlacingInput place;
    if (wayCode == 0) {
        CString school;
        // The school is looked up only when students are matched; otherwise it stays empty and
        // NamedPagePath drops that folder level.
        if (check.matchStudents && !ReadStudentSchool(ctx.op, db, admission, &school))
            return Stop(out, Text(104));
        place.pages = pages;
        place.storedPages = SplitPages(decision.storedPages);
        const CString cut = CutPathOf(ctx.exam);
        place.tempFolder = cut.IsEmpty() ? CString() : JoinPath(cut, "temp");
        place.names = {ScanSaveFolder(ctx.course->GetScanConfig().m_saveFolder),
                       Text(61231),
                       ctx.exam->GetName(),
                       ctx.course->GetName(),
                       ctx.course->GetTypeName(),
                       school,
                       admission};
        place.recover = ctx.recoverFlag;
        place.store = {cut,    db,       ctx.course->GetOtherName(), ctx.course->GetTypeOtherName(),
                       centre, admission};
        // Stored pages need a temporary folder to wait in, so without a cut path the run stops
        // before the first move.
        if (!place.storedPages.empty() && place.tempFolder.IsEmpty())
            return Stop(out, decision.storedPages + Text(301));
        const PagePlacingResult placed = PlacePages(place, moves);
        // PlacePages has already undone its own moves here, so no further undo is needed.
        if (!placed.ok)
            return Stop(out, placed.failedCopy
                                 ? placed.failedPath + Text(302)
                                 : MoveFailureText(req.action, FailedStep(place, placed.failedPath),
                                                   placed.failedPath, req.lowerSheet));
        std::error_code ec;
        for (size_t i = 0; i < pages.size() && i < placed.newPages.size(); ++i) {
            const CString aside = SetAsidePath(placed.newPages[i], pages[i]);
            // The stored page's entry must come before the new page's. With S_A going to F-0001
            // and 0001 going to S_A, the opposite order would turn 0001 into S_A and then into
            // F-0001, leaving the new page listed under the stored page's name.
            if (!place.storedPages.empty() && std::filesystem::exists(aside.GetString(), ec))
                renamed.emplace_back(placed.newPages[i], aside);
            renamed.emplace_back(pages[i], placed.newPages[i]);
        }
        // Stored pages that no new page displaced wait in the temporary folder.
        for (const CString& s : place.storedPages) {
            const CString waiting = SlashPath(place.tempFolder + "/" + FileNameOf(s));
            // These go to the front, so a stored path is redirected before any new page takes over
            // the same name.
            if (std::filesystem::exists(waiting.GetString(), ec))
                renamed.insert(renamed.begin(), {s, waiting});
        }
        out.newPages = JoinPages(placed.newPages);
    }
    // Puts the files and the error table's page lists back.
    auto undo = [&](const CString& message) {
        moves.Undo();
        std::vector<std::pair<CString, CString>> back;
        for (auto it = renamed.rbegin(); it != renamed.rend(); ++it)
            back.emplace_back(it->second, it->first);
        int ignored = 0;
        ReplaceErrorPaths(ctx.op, db, back, &ignored);
        out.newPages.Empty();
        return Stop(out, message);
    };

    // 4. The stored sheet's row goes (or becomes a repeated-sheet row), and
    // the error table follows the moved files.
    int messageId = 0;
    if (!ApplyStoredSheetDecision(ctx.op, db, admission, decision.deleteStored, req.pages,
                                  decision.storedPages, req.row.wayFlag, &messageId)) {
        // The error table's paths have not been replaced yet, so the list is emptied and undo only
        // puts the files back.
        renamed.clear();
        return undo(Text(messageId));
    }
    if (!renamed.empty() && !ReplaceErrorPaths(ctx.op, db, renamed, &messageId))
        return undo(Text(messageId));
    if (req.typeIndex == 2 && !decision.storedPages.IsEmpty())
        NewestRepeatedRow(ctx.op, db, &out.appendedRow);

    // 5. The row of the settled sheet.
    rest = AdjustRest(rest, req.action);
    // Field 1 of the rest holds the page list. When no pages were placed, newPages is empty and
    // the paths from the recognition stay.
    if (!out.newPages.IsEmpty())
        ReplaceCommaField(&rest, 1, SlashPath(out.newPages));
    out.rest = rest;
    if (partSuccess) {
        if (!ctx.partSuccess)
            return undo(Text(104));
        // Pages that were not renamed are listed under the paths of the request.
        const CString listed = out.newPages.IsEmpty() ? req.pages : out.newPages;
        if (!WritePartSuccess(ctx.op, db, ctx.partSuccess, admission, page, SlashPath(listed), wayCode,
                              &messageId))
            return undo(Text(messageId));
    } else {
        // Built again because the rest has changed since the trial: it now carries the action's
        // flags and the new page paths. A comma in one of those paths would raise the field count
        // and end in undo.
        if (!BuildResultRow(admission, out.studentName, rest, wayCode, options, skewings, &fields, &why))
            return undo(Text(37302) + why);
        // Old rows are looked up by the request's page paths and go before the new row is written;
        // afterwards the same search could also match the new row when its pages kept their names.
        if (req.action == SettleAction::Normal && !req.lowerSheet &&
            !DeleteResultRowsOfPages(ctx.op, db, req.pages, &messageId))
            return undo(Text(messageId));
        if (!WriteResultRow(ctx.op, db, fields, &messageId))
            return undo(Text(messageId));
        // Without absentFlag an absent student's image-store folder is removed. A failed removal
        // only adds a message, because the result row is already written and the sheet still
        // counts as settled.
        if (req.action == SettleAction::Absent && !ctx.absentFlag) {
            const CString folder = ImageStoreFolder({CutPathOf(ctx.exam), db, ctx.course->GetOtherName(),
                                                     ctx.course->GetTypeOtherName(), centre, admission});
            std::error_code ec;
            if (!folder.IsEmpty() && std::filesystem::is_directory(folder.GetString(), ec) &&
                !DeleteFolder(folder))
                out.messages.push_back(folder + " " + Text(61391));
        }
    }
    // Committed only after the table writes have succeeded, since until then undo may still need
    // to move the files back.
    moves.Commit();
    out.done = true;
    return out;
}
