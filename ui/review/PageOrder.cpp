/*
 * Splits a semicolon list into pages, moves the selected page up or down and joins the list again;
 * rows count from 1, and 0 means no selection.
 */
#include "ui/review/PageOrder.h"

#include <utility>

CPageOrder::CPageOrder(const CString& pageText) {
    int start = 0;
    const int n = pageText.GetLength();
    for (int i = 0; i <= n; ++i) {
        // The extra pass at n closes the last piece. Empty pieces are dropped, so "3;;1" comes
        // back as "3;1".
        if (i == n || pageText[i] == ';') {
            if (i > start)
                m_pages.push_back(pageText.Mid(start, i - start));
            start = i + 1;
        }
    }
}

CString CPageOrder::Text() const {
    CString out;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (i)
            out += ";";
        out += m_pages[i];
    }
    return out;
}

void CPageOrder::Select(int row) {
    m_selected = row >= 1 && row <= Count() ? row : 0;
}

bool CPageOrder::MoveUp() {
    if (!CanMoveUp())
        return false;
    std::swap(m_pages[m_selected - 1], m_pages[m_selected - 2]);
    // The selection follows the moved page.
    --m_selected;
    return true;
}

bool CPageOrder::MoveDown() {
    if (!CanMoveDown())
        return false;
    std::swap(m_pages[m_selected - 1], m_pages[m_selected]);
    ++m_selected;
    return true;
}
