/*
 * Saves one sheet as the result of a given student, in an order that lets it back out. Inputs,
 * server and any stored result are checked first, then the sheet is read and every target name
 * worked out, and only after that are files moved and, last, the rows written. The moves are
 * recorded in a CFileMoves, undone when a later step fails and committed once the rows are in. The
 * outcome carries the messages, the new and set-aside page lists and the change to the scan
 * screen's counters.
 */
#include "ui/review/SingleSheetSave.h"

#include <chrono>
#include <ctime>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "logic/KarveloLogic.h"
#include "ui/review/ExceptionRows.h"
#include "ui/review/FileMoves.h"
#include "ui/review/SettleFormats.h"
#include "ui/review/SettleSheet.h"
#include "ui/review/SettleWrites.h"
#include "ui/review/SheetRescan.h"
#include "ui/scan/SheetRecognition.h"

namespace {

// Takes the outcome by value and adds to it, so what was already filled in, such as `replaced`,
// reaches the caller along with the message.
SingleSheetSaveOutcome Stop(SingleSheetSaveOutcome out, const CString& message) {
    out.done = false;
    out.messages.push_back(message);
    return out;
}

CString Joined(const std::vector<CString>& pages) {
    CString out;
    for (const CString& p : pages)
        out += (out.IsEmpty() ? "" : ";") + p;
    return out;
}

}  // namespace

// Differences to add to the counters, not totals. Error kind 0 without a replacement gives errors
// -1, admissionErrors -1, results +1, scanned +1 and unscanned -1.
ScanScreenCounters SaveCounterChange(int errorKind, bool replaced) {
    ScanScreenCounters c;
    if (errorKind == 1)
        return c;  // a repeated sheet stays counted as it was
    c.errors = -1;
    if (errorKind == 0)
        c.admissionErrors = -1;
    else
        c.anchorErrors = -1;
    // A replacement solves one error but writes a repeated-sheet row, so errors ends at -1 + 1 = 0
    // and repeated rises by one. Results and scanned stay, as the number already had a result.
    if (replaced) {
        c.errors += 1;
        c.repeated = 1;
    } else {
        c.results = 1;
        c.scanned = 1;
        c.unscanned = -1;
    }
    return c;
}

SingleSheetSaveOutcome SaveSingleSheet(const SingleSheetSaveInput& in) {
    SingleSheetSaveOutcome out;
    const CString admission = in.student.m_admission;
    if (admission.IsEmpty())
        return Stop(out, LoadStringById(250));
    const std::vector<CString> pages = SplitPages(in.pages);
    if (pages.empty())
        return Stop(out, LoadStringById(251));
    if (!in.exam || !in.course || !in.dataset)
        return Stop(out, LoadStringById(253));
    const CString db = in.exam->GetOtherName();
    CMySQLOperation op = in.op;
    // The server first: nothing moves when the rows cannot be written.
    if (op.connect() != 1) {
        op.close();
        return Stop(out, LoadStringById(104));
    }
    if (op.select_db(db) != 1) {
        op.close();
        return Stop(out, LoadStringById(105));
    }
    op.close();

    // The database says whether the student has a result now.
    CString storedPages;
    // -1 means the check failed, 0 that the number already has a stored sheet, whose pages arrive
    // in storedPages; other values let the save go on without a question.
    const int free = op.check_admission(db, admission, &storedPages);
    if (free == -1)
        return Stop(out, LoadStringById(104));
    const bool replace = free == 0;
    // Without an askReplace callback the answer counts as no. This return adds no message, unlike
    // the failures.
    if (replace && !(in.askReplace && in.askReplace()))
        return out;  // the operator keeps the stored sheet
    out.replaced = replace;

    // Read the sheet for the student before anything changes.
    CString line = admission, options;
    RecognitionCounters raised;
    // `line` goes in as the admission number and comes back with the recognised values after it.
    // Counters are collected only when the scan screen is to be updated.
    const int read = RecognizeSheetFiles(line, options, in.dataset, in.course, in.pages, 0, 0,
                                         in.countForScreen ? &raised : nullptr, in.centreNo);
    CString skewings;
    // The skew text has to be copied before the sheets are released. Both happen before `read` is
    // checked, so a failed reading releases them too.
    if (in.dataset->loadedSheets) {
        if (in.dataset->loadedSheets->sheetResult)
            skewings = in.dataset->loadedSheets->sheetResult->skewText;
        releasing_sheet(in.dataset->loadedSheets);
        in.dataset->loadedSheets = nullptr;
    }
    if (read != 1)
        return Stop(out, LoadStringById(253));

    // The names: scanned-pages folder and image store.
    const CString cut = CutPathOf(in.exam);
    const CString centre = in.centreNo.IsEmpty() ? CString("001") : in.centreNo;
    // A school stored as the text "NULL" is treated as no school, so the word does not end up in
    // the page's path.
    NamedPageParts names{cut,
                         LoadStringById(304),
                         in.exam->GetName(),
                         in.course->GetName(),
                         in.course->GetTypeName(),
                         in.student.m_school == "NULL" ? CString() : in.student.m_school,
                         admission};
    const ImageStoreParts store{cut,    db,       in.course->GetOtherName(), in.course->GetTypeOtherName(),
                                centre, admission};
    std::vector<CString> named;
    // Every page gets its name and its copy path checked before the first move, so a page that
    // cannot be named stops the save with nothing to undo. An empty cut path fails here as well.
    for (size_t i = 0; i < pages.size(); ++i) {
        const CString path =
            cut.IsEmpty() ? CString() : NamedPagePath(names, static_cast<int>(i), ExtensionOf(pages[i]));
        if (path.IsEmpty() || RecoveryCopyPath(store, static_cast<int>(i), ExtensionOf(pages[i])).IsEmpty())
            return Stop(out, LoadStringById(253));
        named.push_back(path);
    }

    CFileMoves moves;
    // From here on a failure must leave through this lambda, so that the files already moved go
    // back before the message is returned.
    auto undo = [&](const CString& message) {
        moves.Undo();
        return Stop(out, message);
    };
    // Replacement: the old pages wait in the scan folder's "temp" first.
    std::vector<CString> aside;
    if (replace) {
        const CString scanFolder = ScanSaveFolder(in.course->GetScanConfig().m_saveFolder);
        const std::vector<CString> old = SplitPages(SlashPath(storedPages));
        // The old pages go first because names are built from exam, course, school and number, so
        // the stored sheet may occupy the very paths the new pages need.
        for (size_t j = 0; j < old.size(); ++j) {
            const auto now = std::chrono::system_clock::now();
            const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
            std::tm local{};
            localtime_r(&seconds, &local);
            const int ms = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
            CString suffix;
            // The index keeps pages apart that are moved within the same millisecond:
            // "MS007_0.tif" and "MS007_1.tif".
            suffix.Format("_%d", static_cast<int>(j));
            const CString target = TempScanName(scanFolder, local, ms, suffix + ExtensionOf(old[j]));
            if (!moves.Move(old[j], target))
                return undo(old[j] + LoadStringById(301));
            aside.push_back(target);
        }
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!moves.Move(SlashPath(pages[i]), named[i]))
            return undo(pages[i] + LoadStringById(301));
        // Copied from the new name, since the move has already taken the file away from its old
        // place.
        if (!moves.Copy(named[i], RecoveryCopyPath(store, static_cast<int>(i), ExtensionOf(pages[i]))))
            return undo(named[i] + LoadStringById(302));
    }
    out.newPages = SlashPath(Joined(named));
    out.setAside = SlashPath(Joined(aside));

    // The row: the recognised values with the pages' new names.
    line.Replace(in.pages.GetString(), out.newPages.GetString());
    // The line may hold the page list as given or in slash form, so both spellings are replaced.
    line.Replace(SlashPath(in.pages).GetString(), out.newPages.GetString());
    // BuildResultRow gets the number separately, so only what follows the first comma is passed
    // on; a line without a comma gives an empty rest.
    const int comma = line.Find(',');
    const CString rest = comma < 0 ? CString() : line.Mid(comma + 1);
    const CString name = in.student.m_name.IsEmpty() ? admission : in.student.m_name;
    std::vector<CString> fields;
    CString why;
    if (!BuildResultRow(admission, name, rest, 0, options, skewings, &fields, &why))
        return undo(LoadStringById(37302) + why);
    // Stays empty without a replacement. Otherwise it holds error type "2", the new pages before
    // "?" and the set-aside ones after it, and the way flag.
    std::vector<CString> errorRow;
    if (replace)
        errorRow = {"2", out.newPages + "?" + out.setAside, "1"};
    int messageId = 0;
    if (!ReplaceResultRow(op, db, fields, errorRow, &messageId))
        return undo(LoadStringById(messageId));
    // Reached only after the rows were written; committing earlier would give up the way back if
    // the database refused them.
    moves.Commit();

    if (in.countForScreen) {
        // What the reading raised is added to the base change: an admission error solved (-1) by a
        // sheet that raised one abnormal (+1) leaves admissionErrors at 0.
        ScanScreenCounters c = SaveCounterChange(in.errorKind, replace);
        c.mult += raised.borderline;
        c.nullAnswers += raised.blank;
        c.absent += raised.absent;
        c.discipline += raised.violation;
        c.ab += raised.abBorderline;
        c.option += raised.electiveBorderline;
        c.repeated += raised.duplicate;
        c.admissionErrors += raised.abnormal;
        out.change = c;
    }
    out.done = true;
    return out;
}
