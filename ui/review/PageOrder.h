// The page order of one sheet as the page-order dialog edits it: pages in
// their current order, the selected row (1-based, 0 none) following the
// page it was on, and the text handed back (paths joined by ";").
#pragma once

#include <vector>

#include "afx/cstring.h"

class CPageOrder {
public:
    // Splits at ";"; empty pieces are dropped.
    explicit CPageOrder(const CString& pageText = "");

    const std::vector<CString>& Pages() const { return m_pages; }
    int Count() const { return static_cast<int>(m_pages.size()); }
    // The pages joined by ";" in the current order, without a trailing ";".
    CString Text() const;

    // Selects row (1..Count); anything else clears the selection.
    void Select(int row);
    int Selected() const { return m_selected; }
    bool CanMoveUp() const { return m_selected > 1; }
    bool CanMoveDown() const { return m_selected >= 1 && m_selected < Count(); }
    // Swap the selected page with its neighbour; the selection follows the
    // page. false (nothing changed) when the move is not possible.
    bool MoveUp();
    bool MoveDown();

private:
    std::vector<CString> m_pages;
    int m_selected = 0;
};
