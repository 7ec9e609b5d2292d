/*
 * Turns a reviewer's decision on a borderline sheet into a new result string, file renames and
 * database changes. The string functions match the "_"-separated positions of a stored result with
 * the items of the answer regions, in order. RememberStoredScores notes the old scores in the
 * regions, and PlanScoreRenames later compares them with the current answers, so it has to run
 * before the answers are judged for renaming. ApplyScoreRenames carries out that plan. The
 * database functions each open their own connection, and WriteDecision makes its row changes in
 * one transaction.
 */
#include "ui/review/CriticalDecision.h"

#include <cstdlib>
#include <filesystem>

#include "element/Lump.h"
#include "element/Template.h"
#include "ui/review/FileMoves.h"

namespace fs = std::filesystem;

// The tm fields count years from 1900 and months from 0. Numbers are not padded, so 5 March 2024,
// 07:08:09 becomes "2024/3/5 7:8:9".
CString FormatOperationTime(const std::tm& t) {
    CString text;
    text.Format("%d/%d/%d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
    return text;
}

CString FormatOperationTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatOperationTime(local);
}

namespace {

CLump* RegionAt(CElement* list, int i) {
    return dynamic_cast<CLump*>(list->item(i));
}

// Trimmed, without ASCII and full-width (U+3000) spaces; "." when empty.
CString CleanPosition(CString text) {
    text.Trim();
    text.Replace(" ", "");
    text.Replace("\xE3\x80\x80", "");
    return text.IsEmpty() ? CString(".") : text;
}

// Walks the regions over the positions: calls take(region, item, position)
// for every position a region item takes.
template <class Take>
void WalkPositions(const std::vector<CString>& positions, CElement* regions, Take take) {
    // The position index runs on across regions and is not reset for each one. A "#" is passed
    // over without using up an item: with "A", "#", "C" and one region of two items, item 0 takes
    // position 0 and item 1 takes position 2. Elective tag regions take no position, and the walk
    // ends when the positions run out.
    size_t p = 0;
    for (int i = 0; regions && i < regions->size(); ++i) {
        CLump* region = RegionAt(regions, i);
        if (!region || region->GetType() == kLumpElectiveTag)
            continue;
        for (int j = 0; j < region->GetItemsCount(); ++j) {
            while (p < positions.size() && positions[p] == "#")
                ++p;
            if (p >= positions.size())
                return;
            take(region, j, p++);
        }
    }
}

// Gives null for a page or index out of range and for an element that is not a CLump, so relation
// numbers can be passed in unchecked.
CLump* RegionOfTemplate(CTemplate* tmpl, int page, int index) {
    if (!tmpl || page < 0 || page >= tmpl->size())
        return nullptr;
    CElement* p = tmpl->item(page);
    if (!p || index < 0 || index >= p->size())
        return nullptr;
    return dynamic_cast<CLump*>(p->item(index));
}

bool Fail(int* messageId, int id) {
    if (messageId)
        *messageId = id;
    return false;
}

}  // namespace

// Starts from the stored positions and overwrites those that a region item takes; the others keep
// their stored value, apart from cleaning. For example, "A_#_C" with answers "B" and an empty one
// gives "B_#_.". With absentBlanking the same sheet gives "._#_.". The "#" marks and the number of
// positions are kept, so later positions do not shift.
CorrectedResult CorrectResult(const CString& stored, CElement* kindRegions, bool absentBlanking) {
    CorrectedResult out;
    out.before = SplitKeepingEmpty(stored, '_');
    std::vector<CString> positions = out.before;
    WalkPositions(out.before, kindRegions, [&](CLump* region, int item, size_t p) {
        positions[p] = absentBlanking ? CString(".") : region->GetAnswer(item);
        if (region->GetType() == kLumpScoreDigits)
            out.scoreRegion = true;
    });
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i)
            out.result += "_";
        out.result += positions[i] == "#" ? CString("#") : CleanPosition(positions[i]);
    }
    return out;
}

void RememberStoredScores(const CString& stored, CElement* kindRegions) {
    const std::vector<CString> positions = SplitKeepingEmpty(stored, '_');
    WalkPositions(positions, kindRegions, [&](CLump* region, int item, size_t p) {
        // The image name field of the region serves as the store for the old score. Each item
        // takes its own position, but just the last one is kept, so a region of several items
        // remembers its final position.
        if (item == region->GetItemsCount() - 1)
            region->SetCurImageName(positions[p]);
    });
}

std::vector<ElectiveChoice> ElectiveChoicesFromRegions(CElement* kindRegions) {
    std::vector<ElectiveChoice> choices;
    for (int i = 0; kindRegions && i < kindRegions->size(); ++i) {
        CLump* region = RegionAt(kindRegions, i);
        if (!region || region->GetType() != kLumpElectiveTag || IsContinuationPart(region))
            continue;
        const CString answer = region->GetAnswer(0);
        ElectiveChoice c;
        // An answer "12" gives value 12 and digits 1 and 2; an empty answer gives value 0 and no
        // digits.
        c.value = atoi(answer);
        c.count = region->GetAnswerCount();
        c.valid = 1;
        for (int k = 0; k < answer.GetLength(); ++k)
            c.digits.push_back(answer[k] - '0');
        c.itemNumbers = RegionQuestionNumbers(region);
        choices.push_back(std::move(c));
    }
    return choices;
}

std::vector<ScoreRename> PlanScoreRenames(CTemplate* tmpl, const CString& folder, const CString& format) {
    std::vector<ScoreRename> renames;
    if (!tmpl || folder.IsEmpty())
        return renames;
    const auto scoreFile = [&](const CString& score) {
        CString name;
        name.Format("%s/%s_s.%s", folder.GetString(), score.GetString(), format.GetString());
        return name;
    };
    const auto numberFile = [&](int n) {
        CString name;
        name.Format("%s/%d.%s", folder.GetString(), n, format.GetString());
        return name;
    };
    int n = 0;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = dynamic_cast<CLump*>(page->item(r));
            if (!region || region->GetType() != kLumpSubjective || IsContinuationPart(region) ||
                region->GetIsSelectItem())
                continue;
            // Counted before the relation is looked at, so a region without a score region still
            // uses up its number and the later numbered file names stay in step.
            ++n;
            if (region->GetIsRelation() != 1)
                continue;
            CLump* score = RegionOfTemplate(tmpl, region->GetRelationPageNo(), region->GetRelationLumpNo());
            if (!score || score->GetType() != kLumpScoreDigits)
                continue;
            CString now;
            // Going through a number normalises the text: "07" becomes "7" and an empty answer
            // "0". The comparison below is on text, so a remembered "07" differs from "7" and
            // leads to a rename.
            now.Format("%d", atoi(score->GetAnswer(0)));
            const CString old = score->GetCurImageName();
            if (now == old)
                continue;
            // A score with a dash has no score file name; its image goes by the region's number.
            // In the third region, with format "jpg", going from "5" to "8" renames "5_s.jpg" to
            // "8_s.jpg", while going from "-" to "8" renames "3.jpg" to "8_s.jpg". With a dash on
            // both sides the number, and so the name, stays the same.
            const bool oldDash = old.Find('-') >= 0, newDash = now.Find('-') >= 0;
            if (!oldDash && !newDash)
                renames.push_back({scoreFile(old), scoreFile(now)});
            else if (!oldDash && newDash)
                renames.push_back({scoreFile(old), numberFile(n)});
            else if (oldDash && !newDash)
                renames.push_back({numberFile(n), scoreFile(now)});
        }
    }
    return renames;
}

// Runs the plan in list order, so a target freed by an earlier entry counts as free. A missing
// source is skipped and is no error. If a target already exists, its name goes to `blocked`,
// `moves` is told to undo and the result is false, so callers should not write the decision after
// that.
bool ApplyScoreRenames(const std::vector<ScoreRename>& renames, CFileMoves& moves, CString* blocked) {
    for (const ScoreRename& r : renames) {
        std::error_code ec;
        if (!fs::exists(fs::path(r.from.str()), ec))
            continue;
        if (fs::exists(fs::path(r.to.str()), ec)) {
            if (blocked)
                *blocked = r.to;
            moves.Undo();
            return false;
        }
        moves.Move(r.from, r.to);  // a move the file system refuses leaves the file as it was
    }
    return true;
}

bool LoadKindRows(const CMySQLOperation& settings, const CriticalTables& tables, int kind,
                  std::vector<ResultRow>& rows, int* messageId) {
    rows.clear();
    const CString column = CriticalKindColumn(kind);
    // An unknown kind has no column to filter on and is refused before a connection is opened.
    if (column.IsEmpty())
        return Fail(messageId, 61218);
    CCriticalDb db(settings, tables.db);
    if (!db.Ok())
        return Fail(messageId, db.FailureId());
    // Creating a missing table first makes a subject with no results yet load as an empty list
    // instead of failing.
    if (!db.EnsureTable(kTableResult, tables.result))
        return Fail(messageId, 61218);
    std::vector<std::vector<CString>> found;
    // Rows are handed on as plain arrays, so readers find values by place: adding or moving a
    // column here shifts their indexes.
    if (!db.Query("SELECT stu_admission, stu_name, stu_result, image_path, stu_ab, status_null, status_mult, "
                  "status_absent, status_discipline, status_option, status_ab, way_flag, stu_options, "
                  "skewings FROM " +
                      db.Name(tables.result) + " WHERE " + db.Name(column) + " = '1' ORDER BY id",
                  found))
        return Fail(messageId, 61218);
    rows = std::move(found);
    return true;
}

// A number without a row counts as a failure, and the row with the lowest id wins if there are
// several. `result` and `options` must not be null and are left untouched on failure; `messageId`
// may be null.
bool ReadStoredResult(const CMySQLOperation& settings, const CriticalTables& tables, const CString& admission,
                      CString* result, CString* options, int* messageId) {
    CCriticalDb db(settings, tables.db);
    if (!db.Ok())
        return Fail(messageId, db.FailureId());
    std::vector<std::vector<CString>> rows;
    if (!db.Query("SELECT stu_result, stu_options FROM " + db.Name(tables.result) +
                      " WHERE stu_admission = " + db.Value(admission) + " ORDER BY id LIMIT 1",
                  rows) ||
        rows.empty() || rows[0].size() != 2)
        return Fail(messageId, 61218);
    *result = rows[0][0];
    *options = rows[0][1];
    return true;
}

CString ReadCentreNumber(const CMySQLOperation& settings, const CString& db, const CString& admission) {
    CCriticalDb conn(settings, db);
    std::vector<std::vector<CString>> rows;
    // The order of these tests matters: the value is escaped with the open connection, and the row
    // is looked into after it is known to exist. A failed connection, a failed query and an empty
    // number all end in "001".
    if (conn.Ok() &&
        conn.Query("SELECT stu_center_no FROM stu_info WHERE stu_admission = " + conn.Value(admission) +
                       " ORDER BY id LIMIT 1",
                   rows) &&
        !rows.empty() && !rows[0].empty() && !rows[0][0].IsEmpty())
        return rows[0][0];
    return "001";
}

// Writes the decision in up to six numbered steps that take effect together or not at all. When
// failAt returns true for a step's number, that step counts as failed without its statement being
// run, which leads to the same rollback as a database error. Steps that do not apply are left out,
// but the others keep their numbers.
bool WriteDecision(const CMySQLOperation& settings, const CriticalTables& tables, const DecisionWrite& d,
                   int* messageId, const std::function<bool(int)>& failAt) {
    CCriticalDb db(settings, tables.db);
    if (!db.Ok())
        return Fail(messageId, db.FailureId());
    // Tables are made before the transaction: creating one commits.
    if (!db.EnsureTable(kTableResult, tables.result) || !db.EnsureTable(kTableUpload, tables.upload) ||
        !db.EnsureTable(kTableOperation, tables.log))
        return Fail(messageId, 61391);
    if (!db.Begin())
        return Fail(messageId, 61391);
    const CString where = " WHERE stu_admission = " + db.Value(d.admission);
    const CString result = db.Name(tables.result);
    const auto flag = [](int bits, int bit) { return CString((bits & bit) ? "'1'" : "'0'"); };
    const auto step = [&](int n, const CString& sql) { return !(failAt && failAt(n)) && db.Exec(sql); };

    bool ok = step(1, "UPDATE " + result + " SET stu_result = " + db.Value(d.result) + where);
    // A sheet with no result row would be logged as decided while nothing
    // changed: refuse it.
    std::vector<std::vector<CString>> exists;
    // The rows are counted because an UPDATE that writes the value already stored can report 0
    // changed rows, which would look like a missing sheet.
    if (ok && (!db.Query("SELECT COUNT(*) FROM " + result + where, exists) || exists.empty() ||
               exists[0].empty() || exists[0][0] == "0")) {
        db.Rollback();
        return Fail(messageId, 61218);
    }
    if (ok && (d.kind == kCriticalPaperType || d.kind == kCriticalElective)) {
        // Each flag is written, set or cleared, so old marks do not linger: bits 0x05 set
        // status_null and status_absent to '1' and the other two to '0'.
        CString set = "status_null = " + flag(d.statusBits, 0x04) +
                      ", status_mult = " + flag(d.statusBits, 0x08) +
                      ", status_absent = " + flag(d.statusBits, 0x01) +
                      ", status_discipline = " + flag(d.statusBits, 0x02);
        if (d.kind == kCriticalPaperType)
            set += ", status_option = " + flag(d.statusBits, 0x10) + ", stu_ab = " + db.Value(d.paperType);
        // Choices 3 and 5 are stored as "3_5"; with no choices the stored options stay as they
        // are.
        if (!d.electives.empty()) {
            CString options;
            for (size_t i = 0; i < d.electives.size(); ++i)
                options.AppendFormat(i ? "_%d" : "%d", d.electives[i].value);
            set += ", stu_options = " + db.Value(options);
        }
        ok = step(2, "UPDATE " + result + " SET " + set + where);
    }
    ok = ok && step(3, "DELETE FROM " + db.Name(tables.upload) + where);
    const CString kindColumn = CriticalKindColumn(d.kind);
    // LoadKindRows selects rows whose kind column is '1', so clearing it takes the decided sheet
    // off that kind's list.
    if (ok && !kindColumn.IsEmpty())
        ok = step(4, "UPDATE " + result + " SET " + db.Name(kindColumn) + " = '0'" + where);
    const CString decisionColumn = DecisionColumn(d.action);
    if (ok && !decisionColumn.IsEmpty())
        ok = step(5, "UPDATE " + result + " SET " + db.Name(decisionColumn) + " = '1'" + where);
    if (ok) {
        CString kind, action;
        kind.Format("%d", d.kind);
        action.Format("%d", d.action);
        ok = step(6, "INSERT INTO " + db.Name(tables.log) +
                         " (stu_admission, previously_status, operation_type, operation_time) VALUES (" +
                         db.Value(d.admission) + ", " + db.Value(kind) + ", " + db.Value(action) + ", " +
                         db.Value(d.time) + ")");
    }
    if (!ok) {
        db.Rollback();
        return Fail(messageId, 61391);
    }
    // Commit rolls back by itself when it fails, so no further cleanup is needed here.
    if (!db.Commit())
        return Fail(messageId, 61391);
    return true;
}
