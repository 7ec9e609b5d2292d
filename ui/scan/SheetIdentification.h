// Loading the pages of one answer sheet onto a subject's recognition dataset
// and deciding which template (paper type) or page group it belongs to.
// Every function runs on its caller's thread, uses only the dataset it is
// given and shows no message box: messages go back to the caller as ids.
// After a success the sheet stays loaded; the caller releases it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afx/cstring.h"
#include "logic/KarveloLogic.h"

class CCourse;
class CTemplate;

// The page list's paths ("a;b", empty pieces passed over), in order.
std::vector<CString> SplitPageList(const CString& pageList);

// Loads the first template's page count of pages from the list. False for a
// null dataset, an empty list, a list with fewer paths than that count or a
// failed load; `message` then receives 61304 (when given).
bool LoadSheetPages(CTempletDataset* dataset, const CString& pageList, int* message = nullptr);

// Frees the result of a failed trial and clears the sheet's pointer.
void DropFailedResult(CTempletDataset* dataset);

// The mark bits of one item of a result ("1" marked, "0" not, one per
// option); empty for an item the result does not hold.
CString ItemMarkBits(const CSheetResult* result, int item);

// The A/B rule for one trial: walks the template's pages and regions and
// decides from the first readable A/B region of a page whether template
// `templateIndex` of `templateCount` is the sheet's. abLetter receives the
// letters read. 1 = take the template.
int TakeTemplateByAbRegion(const CSheetResult* result, CTemplate* tmpl, int templateIndex, int templateCount,
                           CString& abLetter);

// One trial of template t on the loaded sheet: 0 with *result set, or the
// library's code (the trial has then dropped its result).
using SheetTrial = std::function<int(int t, const CSheetResult** result)>;

// The paper-type decision over the trials of templates count-1 .. 0, as
// IdentifySheetPages makes it.
int DecidePaperType(int& abDoubt, CString& abLetter, int templateCount, CCourse* course,
                    const SheetTrial& trial);

// Tries the subject's templates from the last to the first on the loaded
// sheet. 0: a template is in place (the loaded sheet's templateIndex) with
// abLetter its letter ("A" when unsettled; abDoubt then set to 1 if a
// template was taken by rule); -1: no subject or no dataset or no loaded
// sheet; else the library's code for template 0 (1..n = failing page).
int IdentifySheetPages(int& abDoubt, CString& abLetter, CTempletDataset* dataset, CCourse* course);

// Tries the page groups of a dataset built by sheet (group g holds pages
// g*k .. g*k+k-1 of the subject's first template) and reads the page-number
// region. 0 (pageCode holds the last code read; group 0 stays in place when
// none matched), -1 for no subject (the caller shows 61293), or the
// library's code for group 0.
int IdentifySheetTemplate(int& pageCode, CTempletDataset* dataset, CCourse* course);

// Loads the page list, reads it on template `templateIndex` and finds its
// anchors; tips receives one record per anchor not found. True when loaded
// and every anchor found. A failed load shows 61304 (UI thread: the
// template editor's check).
bool TestSheetLandmarks(std::vector<LandmarkTip>& tips, CTempletDataset* dataset, CCourse* course,
                        int templateIndex, CString pageList);

// Frees the record itself once releasing_dataset has freed what hangs on it.
void DeleteTempletDataset(CTempletDataset* dataset);
