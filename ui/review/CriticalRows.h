// The borderline review's sheet list and region lists, without windows: the
// borderline kinds and their flag columns, the result rows of a kind, the
// template a paper type names, the kind filter over a re-read sheet's
// regions, the elective choices a stored stu_options gives, the items the
// answer grid lists and what a grid edit may hold.
//
// Region lists here are CElement containers that borrow the template's
// region nodes: they are emptied with clear(0), never freed.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/scan/SheetMarks.h"

class CElement;
class CLump;
class CTemplate;

// Borderline kinds (the entries of the kind list) and decisions.
enum : int {
    kCriticalMult = 0,
    kCriticalNull = 1,
    kCriticalAbsent = 2,
    kCriticalDiscipline = 3,
    kCriticalPaperType = 4,
    kCriticalElective = 5,
    kCriticalLog = 6,  // not a kind: opens the decision log
};
enum : int {
    kDecisionNormal = 0,
    kDecisionBlank = 1,
    kDecisionAbsent = 2,
    kDecisionViolation = 3,
};

// The flag column of a kind (0..5); empty for any other value.
CString CriticalKindColumn(int kind);
// The column a decision sets (1..3); empty for normal and other values.
CString DecisionColumn(int action);
// String ids of the kind and decision names; 0 for other values.
int CriticalKindNameId(int kind);
int DecisionNameId(int action);

// Columns of a result row as stored (without the id), by position.
enum : size_t {
    kColAdmission = 0,
    kColName = 1,
    kColResult = 2,
    kColImagePath = 3,
    kColPaperType = 4,
    kColOptions = 12,
    kResultColumns = 14,
};
using ResultRow = std::vector<CString>;

// The rows of a kind in query order, with the row equal to `restored` (when
// given) moved to the front.
std::vector<ResultRow> OrderRestoredFirst(std::vector<ResultRow> rows, const ResultRow& restored);

// Splits on `separator` keeping empty pieces ("a;;b" gives three).
std::vector<CString> SplitKeepingEmpty(const CString& text, char separator);
// The page paths of an image_path value: pieces of ";", empty ones dropped.
std::vector<CString> PagePathsOf(const CString& imagePath);

// The template a paper type names: its first letter - 'A' when that is an
// upper-case letter naming one of the templates; 0 otherwise (an empty type,
// "-1", a lower-case or non-letter, or one beyond the templates).
int TemplateForPaperType(const CString& paperType, int templateCount);

// Whether a region is a continuation part of another.
bool IsContinuationPart(CLump* region);

// Empties `out` and appends the sheet regions that a kind reviews: elective
// regions for kind 5, paper-type regions for kind 4, every other kind of
// region otherwise; continuation parts never.
void FilterKindRegions(CElement* sheetRegions, int kind, CElement* out);

// Empties `out` and appends the regions of `kindRegions` with at least one
// item whose normal flag is not 1.
void FilterAbnormalRegions(CElement* kindRegions, CElement* out);

// The question numbers a region offers: start to end of the region, then of
// each continuation part.
std::vector<int> RegionQuestionNumbers(CLump* region);

// The elective choices of a stored stu_options: one record per elective
// region of the template (pages, then regions, in order; continuation parts
// left out): {0, answer count, 1, one digit per character of the k-th "_"
// piece (none when there is no such piece), its question numbers}.
std::vector<ElectiveChoice> ElectiveChoicesFromOptions(CTemplate* tmpl, const CString& stuOptions);

// One row of the answer grid: a region item.
struct ListedItem {
    CLump* region = nullptr;
    int item = 0;
};
// The items the grid lists, in order. Paper-type mode lists none; elective
// mode one per elective region (item 0); other modes every item of every
// other region. With abnormalOnly, items whose normal flag is 1 are left out.
std::vector<ListedItem> ListedItems(CElement* regions, bool paperTypeMode, bool electiveMode,
                                    bool abnormalOnly);

// What a grid edit of an answer cell becomes, or false when it is refused.
// Empty and "." stand for no answer ("."). Otherwise every character must be
// one of the region's own option labels (letters are taken in either case),
// each once; they are put in label order. In elective mode the labels are
// the digits 1 to the number of electives the region offers. Separators ","
// and "_" are never accepted.
bool NormaliseGridAnswer(const CString& typed, CLump* region, bool electiveMode, CString* answer);

// The paper-type edit: the position of the typed letter among `choices`
// (the number of paper-type regions when there are two or more, else the
// bubbles of the one region). -1 when it is not one upper- or lower-case
// letter inside that range.
int PaperTypeEditIndex(const CString& typed, int choices);

// The number of bubbles a region offers over its continuation chain.
int RegionBubbleCount(CLump* region);
