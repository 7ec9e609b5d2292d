// Column layouts of the result pages and the page exports. No widgets: the
// grid page applies a layout, the exports take a page's texts.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/results/ScoreRuns.h"

namespace results {

// Header texts and widths of a page of `kind` (0 total, 1 single subject,
// 2 correct rate) whose header list is `headers`; a width of 0 keeps the
// grid's default.
struct PageLayout {
    std::vector<CString> titles;
    std::vector<int> widths;
};
PageLayout MakePageLayout(int kind, const std::vector<CString>& headers);

// "<cut path>/exam/exam_pic/<alias>/result/", doubled separators reduced.
CString ResultFolder(const CString& cutPath, const CString& alias);

// The caption as a file name: characters a file name cannot hold become "_".
CString SafeFileName(const CString& caption);

// Writes every cell of the page (header row included, each as text) into a
// new workbook saved as ResultFolder + SafeFileName(caption) + ".xls",
// creating the folder. The saved path, or empty with `error` set.
CString ExportPage(const PageSnapshot& page, const CString& cutPath, const CString& alias, CString& error);

}  // namespace results
