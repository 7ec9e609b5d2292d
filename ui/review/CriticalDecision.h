// A borderline sheet's decision without windows: the corrected result
// string, the elective choices of the corrected elective regions, the score
// file renames of a corrected figure-eight score, the kind's rows and the
// stored result, and the decision's writes with their log row in one
// transaction.
#pragma once

#include <ctime>
#include <functional>
#include <vector>

#include "afx/cstring.h"
#include "ui/review/CriticalDb.h"
#include "ui/review/CriticalRows.h"

class CElement;
class CFileMoves;
class CTemplate;

// "%d/%d/%d %d:%d:%d" of year, month, day, hour, minute, second, no leading
// zeros; the second form takes the local time now.
CString FormatOperationTime(const std::tm& t);
CString FormatOperationTime();

// The stored result corrected by the kind regions' answers: the stored
// result split on "_" is walked with the regions in list order; a "#"
// position is passed over, an elective region takes none, any other region
// one per item, each replaced by "." when absentBlanking, else by the
// item's answer. Then each position is trimmed, ASCII and full-width spaces
// are removed and an empty one becomes ".". `before` receives the positions
// as stored; `scoreRegion` whether a figure-eight score region took part.
struct CorrectedResult {
    CString result;
    std::vector<CString> before;
    bool scoreRegion = false;
};
CorrectedResult CorrectResult(const CString& stored, CElement* kindRegions, bool absentBlanking);

// Sets each non-elective region's current image name to the stored position
// of its last item (so that it holds the score as it was).
void RememberStoredScores(const CString& stored, CElement* kindRegions);

// The elective choices of the (corrected) elective regions, in list order:
// {value of the item 0 answer, answer count, 1, one digit per character,
// question numbers}.
std::vector<ElectiveChoice> ElectiveChoicesFromRegions(CElement* kindRegions);

// One score-file move.
struct ScoreRename {
    CString from;
    CString to;
};
// The moves a corrected score asks for in the sheet's cut folder: for each
// written-answer region of the template (running number n from 1, leaving
// out continuation parts and elective question regions) related to a
// figure-eight score region whose item 0 answer, as "%d", differs from its
// current image name (the stored score):
//   old and new without "-": "<old>_s" -> "<new>_s";
//   old without, new with "-": "<old>_s" -> "<n>";
//   old with, new without "-": "<n>" -> "<new>_s";
//   both with "-": none.
// Names end in "." + format.
std::vector<ScoreRename> PlanScoreRenames(CTemplate* tmpl, const CString& folder, const CString& format);

// Carries the moves out. A source that is missing is passed over; a target
// that exists (another region's file) stops the moves: those made are put
// back and false is returned with `blocked` naming the target.
bool ApplyScoreRenames(const std::vector<ScoreRename>& renames, CFileMoves& moves, CString* blocked);

// The result rows flagged with kind (0..5), in id order, as arrays of the
// fourteen columns. false with *messageId (104, 105 or 61218) on failure.
bool LoadKindRows(const CMySQLOperation& settings, const CriticalTables& tables, int kind,
                  std::vector<ResultRow>& rows, int* messageId);

// stu_result and stu_options of the admission's result row. false with
// *messageId: 61218 when there is no row, 104/105 when the database cannot
// be reached.
bool ReadStoredResult(const CMySQLOperation& settings, const CriticalTables& tables, const CString& admission,
                      CString* result, CString* options, int* messageId);

// The first stu_center_no of the admission's students; "001" when there is
// none or it is empty (or the database cannot be reached).
CString ReadCentreNumber(const CMySQLOperation& settings, const CString& db, const CString& admission);

// What a decision writes.
struct DecisionWrite {
    CString admission;
    int kind = 0;    // 0..5; any other value writes no kind column
    int action = 0;  // 0..3
    CString result;  // the new stu_result
    int statusBits = 0;
    CString paperType;                      // the paper-type kind writes stu_ab
    std::vector<ElectiveChoice> electives;  // written as stu_options when not empty (kinds 4, 5)
    CString time;                           // the log row's time
};

// The decision's statements, in one transaction on one connection:
//   1 stu_result := result;
//   2 kinds 4 and 5: status_null, status_mult, status_absent,
//     status_discipline from the bits (kind 4 also status_option and
//     stu_ab; stu_options when electives are given);
//   3 the upload row goes;
//   4 the kind's column := '0';
//   5 the decision's column := '1' (actions 1..3);
//   6 the log row (admission, kind, action, time).
// Every step runs; the first that fails (or that failAt names, for tests)
// rolls all back: false with *messageId (104/105 connection, 61391 a
// statement, 61218 when the admission has no result row).
bool WriteDecision(const CMySQLOperation& settings, const CriticalTables& tables,
                   const DecisionWrite& decision, int* messageId,
                   const std::function<bool(int step)>& failAt = {});
