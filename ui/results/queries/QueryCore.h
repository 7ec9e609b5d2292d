// The result and image queries without widgets: statement shapes, result rows
// read by column, list rows and pages, workbook sheets, image names and the
// virtual-cut text. Everything here is pure and tested headless.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <mysql.h>

#include "afx/cstring.h"

class CCourse;

namespace queries {

// Columns of a subject's result table, in table order.
enum ResultField : int {
    kFieldId = 0,
    kFieldAdmission,
    kFieldName,
    kFieldResult,
    kFieldImagePath,
    kFieldAb,
    kFieldStatusNull,
    kFieldStatusMult,
    kFieldStatusAbsent,
    kFieldStatusDiscipline,
    kFieldStatusOption,
    kFieldStatusAb,
    kFieldWayFlag,
    kFieldOptions,
    kFieldSkewings,
    kResultFieldCount
};
const std::vector<CString>& ResultColumns();

// One result row, a field per column (an empty or NULL field stays in place).
using ResultRow = std::vector<CString>;
// The rows a search found. Paging, exports and clear-current share it; a new
// search makes a new snapshot and never changes one that a run holds.
using RowSnapshot = std::shared_ptr<const std::vector<ResultRow>>;

CString ResultTable(const CString& otherName, const CString& typeOtherName);

// Status index of the status combo (0 = any) -> column searched; null for 0
// and for an index out of range.
const char* StatusColumn(int statusIndex);

// Condition of the result search (empty when nothing narrows it): the
// admissions of stu_info rows of that centre and/or room (empty = any), and the
// status column equal to '1'. Values are escaped on `mysql`.
CString SearchCondition(MYSQL* mysql, const CString& centre, const CString& room, int statusIndex);
// The whole statement as the server sees it, for the record and the tests.
CString SearchStatement(MYSQL* mysql, const CString& table, const CString& centre, const CString& room,
                        int statusIndex);

// The image query's condition: name and/or admission as typed (empty = any).
CString ImageQueryCondition(MYSQL* mysql, const CString& name, const CString& admission);
CString ImageQueryStatement(MYSQL* mysql, const CString& table, const CString& name,
                            const CString& admission);

// List flag: "0"; "1" absent; "2" discipline; "3" blank (a later test wins).
char ListFlag(const ResultRow& row);
// Export flag: "0"; "1" absent; "2" discipline wins.
char ExportFlag(const ResultRow& row);
// "%d,%s,%s,%s," of n, admission, paper type and answers, then the flag.
CString ListRowText(int n, const ResultRow& row);

// Paging: page 0 is rows 1..size; page p shows from p*size+1.
struct PageSpan {
    int first = 0;  // 0-based index of the first row shown
    int count = 0;
};
PageSpan PageRows(int page, int pageSize, int total);
// Index of the last page that shows any row (0 when there are none).
int LastPage(int pageSize, int total);

// Splits at `separator`, skipping empty pieces.
std::vector<CString> SplitPieces(const CString& text, char separator);

// A name that can stand as one folder or file name: not empty, not "." or
// "..", no separator, no control character.
bool IsSafeComponent(const CString& name);

// The cut path with "\\" pairs and "\" turned into "/", no trailing "/".
CString CutRoot(const CString& cutPath);
// A cut path that cannot be used ("" or "NULL").
bool IsUnusableCutPath(const CString& cutPath);
// <cut>/exam/exam_pic/<exam alias>/<subject alias>_<type alias>; empty when
// a piece is not a safe component.
CString SubjectImageFolder(const CString& cutPath, const CString& examAlias, const CString& otherName,
                           const CString& typeOtherName);

// Workbook sheets: cells by row, header first; empty when there are no rows.
using Sheet = std::vector<std::vector<CString>>;
// Answer layout (perQuestion false) or per-question layout with the titles.
Sheet ObjectSheet(const std::vector<ResultRow>& rows, bool perQuestion, const std::vector<CString>& titles);

struct PictureEntry {
    CString admission;
    CString school;
    CString images;  // cut-image names joined by ","
};
Sheet PictureSheet(const std::vector<PictureEntry>& entries);
// Cut-image names of one listing (names in listing order): files only; ".db"
// skipped; cut at the first "."; names holding "pic"/"Pic" skipped.
CString PictureList(const std::vector<CString>& fileNames);

// "pic_<k><ext>" where ext runs from the last "." of the stored page name.
CString RestoredPageName(int page, const CString& storedPath);

// The column layout of the virtual-cut text, from a subject's first template.
struct CutColumn {
    int kind = 0;  // 609, 610 or 612
    int start = 0;
    int count = 0;
    std::vector<int> electives;
};
struct CutLayout {
    std::vector<CutColumn> columns;
    int pageCount = 0;
};
CutLayout CutLayoutOf(CCourse* subject);
// One title per answer position, as the virtual-cut header numbers them.
std::vector<CString> QuestionTitles(const CutLayout& layout);
// Quoted cells joined by ",", a '"' inside doubled.
CString CutLine(const std::vector<CString>& cells);
std::vector<CString> CutHeaderCells(const CutLayout& layout, const CString& subjectName);
// The cells before the image cells of one result row.
std::vector<CString> CutDataCells(const ResultRow& row, const CutLayout& layout);
// Name of page d's copy: "<admission>_00_<d>_<subject><d><ext>".
CString CutImageName(const CString& admission, int page, const CString& subjectName, const CString& ext);
// Extension of a path from its last "." (dot included), "" when none.
CString ExtensionOf(const CString& path);

}  // namespace queries
