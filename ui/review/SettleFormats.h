// The texts a settled exception sheet leaves behind: the result row and its
// field edits, the repeated-sheet rows, the log row and its time, and the
// names its page files get (named copies, "F-" set-asides, "pic_" recovery
// copies, the student's image-store folder). Paths use "/" only.
#pragma once

#include <ctime>
#include <vector>

#include "afx/cstring.h"

// Replaces field `index` (from 0) of the ","-separated text and joins the
// fields again. Empty fields keep their places. Nothing happens when the
// text or the value is empty or the index is out of range.
void ReplaceCommaField(CString* text, int index, const CString& value);

// Every answer of a "_"-separated answer text turned into ".".
CString AbsentAnswers(const CString& answers);

// How a sheet is settled: normal, absent or violating.
enum class SettleAction { Normal, Absent, Violation };
// The recognition rest as the action stores it: absent turns every answer
// (field 0) into "." and sets status_absent (field 5); violation sets
// status_discipline (field 6); page paths get "/" separators.
CString AdjustRest(const CString& rest, SettleAction action);

// "\" and "//" turned into "/".
CString SlashPath(const CString& path);

// The repeated-sheet error row, and the same as a row of the dialog's list.
CString DuplicateErrorRow(const CString& pages, const CString& storedPages, const CString& wayFlag);
CString DuplicateListRow(const CString& id, const CString& pages, const CString& storedPages,
                         const CString& wayFlag);

// Local time as the log stores it: year/month/day hour:minute:second,
// without leading zeros.
CString LogTime(const std::tm& t);
CString LogRow(const CString& errorType, const CString& pages, int wayCode, const CString& time);
CString LogRowPair(const CString& errorType, const CString& upper, const CString& lower, int wayCode,
                   const CString& time);

// The fourteen values of a result row: admission number, name, the nine
// values of the recognition rest, "1" for way code 0 else "0", options and
// skewings. false (and *error says why) when the rest has not nine fields
// or a value holds a ",".
bool BuildResultRow(const CString& admission, const CString& name, const CString& rest, int wayCode,
                    const CString& options, const CString& skewings, std::vector<CString>* fields,
                    CString* error);

// Page i's mark in a file name: 'A'+i for the first 26 pages, then the
// number i+1; and the recovery number, i+1.
CString PageLetter(int index);

struct NamedPageParts {
    CString saveFolder;  // the scan folder
    CString scanImageText;
    CString exam, subject, type, school, admission;
};
// <save>/<scan image>/<exam>/<subject>_<type>/<school>/<admission>_<letter><ext>;
// an empty school drops its folder. Empty when a piece taken from data is
// not a safe path component.
CString NamedPagePath(const NamedPageParts& parts, int index, const CString& extension);
// `named` with its file name replaced by "F-" and the file name of `page`;
// `named` itself when `page` already is it.
CString SetAsidePath(const CString& named, const CString& page);

struct ImageStoreParts {
    CString cutPath;
    CString examAlias, subjectAlias, typeAlias, centre, admission;
};
// <cut>/exam/exam_pic/<exam>/<subject>_<type>/<centre>/<admission>; empty
// when a piece is not a safe path component.
CString ImageStoreFolder(const ImageStoreParts& parts);
// <image store folder>/pic_<i+1><ext>
CString RecoveryCopyPath(const ImageStoreParts& parts, int index, const CString& extension);

// The file name and extension (with its ".") of a path.
CString FileNameOf(const CString& path);
CString ExtensionOf(const CString& path);

// Part-success page lists are stored joined by "_"; page paths themselves
// hold "_", so reading them back splits only after an image extension.
CString JoinPartPaths(const std::vector<CString>& lists);
std::vector<CString> SplitPartPaths(const CString& joined);
std::vector<int> SplitPageNumbers(const CString& joined);
