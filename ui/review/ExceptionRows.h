// The exception rows of one error type as the review dialog walks them:
// which error type each entry of the type combo loads, the rows ("id,
// error_type, page list, way_flag"), the current index with its wrap-around
// and the settled-row rule, and the figures of the status line.
#pragma once

#include <vector>

#include "afx/cstring.h"

// error_type loaded by type combo entry `index` (0-5); -1 for any other.
int ErrorTypeForIndex(int index);
// Entries 3-5 (the part-success types) are offered only when the first
// template does not have exactly one admission-number page.
int TypeEntryCount(int admissionPagesOfFirstTemplate);

struct ExceptionRow {
    CString id;
    CString errorType;
    CString pages;  // one page list, or two joined by "?" for repeated sheets
    CString wayFlag;

    // Splits "id,error_type,pages,way_flag"; false when the text has fewer
    // than four fields.
    static bool Parse(const CString& text, ExceptionRow* row);
    // The page list before "?" (the whole list when there is none) and after.
    CString UpperPages() const;
    CString LowerPages() const;
    // 0 for a scanner-fed sheet whose pages still lie in the temporary
    // folder (way_flag "1"), 1 otherwise.
    int WayCode() const { return wayFlag == "1" ? 0 : 1; }
};

// Splits a page list at ";", skipping empty pieces.
std::vector<CString> SplitPages(const CString& pageList);

class CExceptionRowList {
public:
    void Assign(std::vector<CString> rows);
    void Append(const CString& row) { m_rows.push_back(row); }
    int Count() const { return static_cast<int>(m_rows.size()); }
    int CurrentIndex() const { return m_current; }
    const std::vector<CString>& Rows() const { return m_rows; }
    // The current row, or false when there is none.
    bool Current(ExceptionRow* row) const;

    // Moves to the next row: the index goes up by one and wraps to 0 at the
    // end, except right after the upper sheet was settled, when the row
    // that followed the settled one already sits at the current index.
    // Returns the new index (-1 with an empty list).
    int Next();
    void SetUpperSettled(bool settled) { m_upperSettled = settled; }
    bool UpperSettled() const { return m_upperSettled; }
    // Removes the current row; the index stays on the row that followed.
    void RemoveCurrent();

    // The four numbers of the status line (page + 1, pages, index + 1,
    // rows); all zero with an empty list.
    struct Status {
        int page, pages, row, rows;
    };
    Status StatusFigures(int page, int pageCount) const;

private:
    std::vector<CString> m_rows;
    int m_current = -1;
    bool m_upperSettled = false;
};
