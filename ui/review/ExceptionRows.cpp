/*
 * Parses the text rows of the exception list and steps through them in a circle. The list keeps
 * rows as text and parses the current one on request; after Assign the index is -1, so Next must
 * run before Current can succeed.
 */
#include "ui/review/ExceptionRows.h"

#include <string>

// Entries 1 and 2 are crossed: entry 1 is error type 3 and entry 2 is type 2.
int ErrorTypeForIndex(int index) {
    static const int kTypes[] = {1, 3, 2, 4, 5, 6};
    return index >= 0 && index < 6 ? kTypes[index] : -1;
}

int TypeEntryCount(int admissionPagesOfFirstTemplate) {
    return admissionPagesOfFirstTemplate == 1 ? 3 : 6;
}

bool ExceptionRow::Parse(const CString& text, ExceptionRow* row) {
    // Page paths hold no ",", so the first two and the last "," delimit.
    const int a = text.Find(',');
    const int b = a < 0 ? -1 : text.Find(',', a + 1);
    const int c = text.ReverseFind(',');
    // "12,2,a.jpg?b.jpg,0" gives id 12, type 2, pages "a.jpg?b.jpg" and flag 0. With just two
    // commas c equals b and the row is refused, leaving *row untouched.
    if (a < 0 || b < 0 || c <= b)
        return false;
    row->id = text.Left(a);
    row->errorType = text.Mid(a + 1, b - a - 1);
    row->pages = text.Mid(b + 1, c - b - 1);
    row->wayFlag = text.Mid(c + 1);
    return true;
}

CString ExceptionRow::UpperPages() const {
    const int q = pages.Find('?');
    return q < 0 ? pages : pages.Left(q);
}

CString ExceptionRow::LowerPages() const {
    const int q = pages.Find('?');
    return q < 0 ? CString() : pages.Mid(q + 1);
}

std::vector<CString> SplitPages(const CString& pageList) {
    std::vector<CString> pages;
    const std::string text = pageList.GetString();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pages.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pages;
}

void CExceptionRowList::Assign(std::vector<CString> rows) {
    m_rows = std::move(rows);
    m_current = -1;
    m_upperSettled = false;
}

bool CExceptionRowList::Current(ExceptionRow* row) const {
    if (m_current < 0 || m_current >= Count())
        return false;
    return ExceptionRow::Parse(m_rows[m_current], row);
}

int CExceptionRowList::Next() {
    if (m_rows.empty()) {
        m_current = -1;
        m_upperSettled = false;
        return -1;
    }
    // A set m_upperSettled holds the index for this one call.
    if (!m_upperSettled)
        ++m_current;
    if (m_current < 0 || m_current >= Count())
        m_current = 0;
    m_upperSettled = false;
    return m_current;
}

void CExceptionRowList::RemoveCurrent() {
    if (m_current < 0 || m_current >= Count())
        return;
    // The index stays and now names the following row; after removing the last row it is out of
    // range, so Current fails until Next wraps to 0.
    m_rows.erase(m_rows.begin() + m_current);
}

CExceptionRowList::Status CExceptionRowList::StatusFigures(int page, int pageCount) const {
    if (m_rows.empty())
        return {0, 0, 0, 0};
    return {page + 1, pageCount, m_current + 1, Count()};
}
