/*
 * Keeps a region's rectangle, item numbering, answers and option labels, and follows the next
 * links that join regions into a chain. End and count are derived from each other through the
 * start number, which SetStartNum() changes alone, so the start has to be set before SetEndNum()
 * or SetItemsCount(). Walks along the chain remember the regions visited and stop at the first
 * repeat.
 */
#include "element/Lump.h"

#include <algorithm>
#include <set>

#include "element/NewNode.h"
#include "element/TextRules.h"

CLump::CLump() : CElement(kElementLump) {}

CLump::CLump(const CString& name, CPoint a, CPoint b, int type) : CElement(kElementLump, name, CString()) {
    m_type = type;
    SetCoordinate(a, b);
}

CLump::CLump(const CString& name, const CRect& rect, int type) : CElement(kElementLump, name, CString()) {
    m_type = type;
    SetCoordinate(rect);
}

CLump::CLump(const CLump& other) = default;
CLump& CLump::operator=(const CLump& other) = default;
CLump::~CLump() = default;

CLump* CLump::New() {
    return NewNode<CLump>();
}
CLump* CLump::New(const CString& name, const CRect& rect, int type) {
    return NewNode<CLump>(name, rect, type);
}
CLump* CLump::New(const CString& name, CPoint a, CPoint b, int type) {
    return NewNode<CLump>(name, a, b, type);
}

void CLump::SetCoordinate(CPoint a, CPoint b) {
    SetCoordinate(CRect(a, b));
}

void CLump::SetCoordinate(const CRect& rect) {
    m_rect = rect;
    // The corners may come in any order: (50,80) and (10,20) are stored as left 10, top 20, right
    // 50, bottom 80.
    m_rect.NormalizeRect();
}

void CLump::SetEndNum(int end) {
    m_endNum = end;
    // Both ends are included: start 5 and end 12 give 8 items.
    m_itemsCount = end - m_startNum + 1;
}

void CLump::SetItemsCount(int count) {
    m_itemsCount = count;
    // Start 5 and count 8 give end 12. A count of 0 puts the end just before the start, so no
    // number is in range.
    m_endNum = m_startNum + count - 1;
}

void CLump::SetItems(int start, int end) {
    m_startNum = start;
    m_endNum = end;
    m_itemsCount = end - start + 1;
}

int CLump::GetItemsCount() const {
    // Decided by kind alone; the stored count is left as it is and shows again if the type
    // changes.
    if (m_type <= kLumpSnapshotAnchor)
        return 0;
    if (m_type == kLumpExamIdQrCode || m_type == kLumpExamIdBarcode)
        return 1;
    return m_itemsCount;
}

int CLump::IsInArange(int n) const {
    if (m_type == kLumpElectiveTag)
        return 0;
    return (m_startNum <= n && n <= m_endNum) ? 1 : 0;
}

int CLump::IsInArange(int first, int last) const {
    if (m_type == kLumpElectiveTag || first > last)
        return 0;
    // Two ranges overlap when the larger start does not pass the smaller end. For items 5..12, the
    // query 10..20 compares 10 with 12 and gives 1; 13..20 compares 13 with 12 and gives 0.
    return (std::max(first, m_startNum) <= std::min(last, m_endNum)) ? 1 : 0;
}

void CLump::SetAnswer(int i, const CString& text) {
    if (i < 0)
        return;
    if (static_cast<int>(m_itemAnswers.size()) <= i)
        m_itemAnswers.resize(i + 1);
    m_itemAnswers[i] = text;
}

CString CLump::GetAnswer(int i) const {
    if (i < 0 || i >= static_cast<int>(m_itemAnswers.size()))
        return CString();
    return m_itemAnswers[i];
}

void CLump::SetIsNormal(int i, int value) {
    if (i < 0)
        return;
    if (static_cast<int>(m_itemNormal.size()) <= i)
        m_itemNormal.resize(i + 1, 1);
    m_itemNormal[i] = value;
}

int CLump::GetIsNormal(int i) const {
    if (i < 0 || i >= static_cast<int>(m_itemNormal.size()))
        return 1;
    return m_itemNormal[i];
}

void CLump::SetAnswerString(const CString& text) {
    m_optionLabels.clear();
    m_answerString = text;
    if (text.IsEmpty())
        return;
    // One comma anywhere makes the comma the separator; underscores separate only when there is
    // none.
    const char* separator = text.Find(',') >= 0 ? "," : "_";
    for (const CString& label : SplitFields(text, separator))
        m_optionLabels.push_back(label);
}

void CLump::PushBackAnswerString(const CString& text) {
    if (text.IsEmpty())
        return;
    // A single character holds no separator to go by and is joined with a comma: adding "A" and
    // then "B" gives "A,B".
    const char* joiner = (text.Find(',') >= 0 || text.GetLength() == 1) ? "," : "_";
    if (!m_answerString.IsEmpty())
        m_answerString += joiner;
    m_answerString += text;
    for (const CString& label : SplitFields(text, joiner))
        m_optionLabels.push_back(label);
}

std::vector<CString> CLump::GetAnswerStringVec() {
    // Labels are padded by position: two own labels and a selection count of 4 add "C" and "D".
    // Only this region is padded; the chained ones contribute their labels as stored.
    while (static_cast<int>(m_optionLabels.size()) < m_selectionCount) {
        m_optionLabels.push_back(CString(static_cast<char>('A' + m_optionLabels.size())));
    }
    std::vector<CString> labels = m_optionLabels;
    // A chain read from a damaged template file may loop; each region counts once.
    std::set<const CLump*> seen{this};
    // insert() reports false for a region already seen, which ends the walk; starting the set with
    // this region also stops a loop leading back here.
    for (const CLump* next = m_nextLump; next && seen.insert(next).second; next = next->m_nextLump) {
        labels.insert(labels.end(), next->m_optionLabels.begin(), next->m_optionLabels.end());
    }
    return labels;
}

void CLump::SetNextLump(CLump* lump) {
    m_nextLump = lump;
    // For a non-null region the page and region numbers are left alone and must be set separately,
    // as must the other region's front link.
    if (!lump) {
        m_nextPageNo = -1;
        m_nextLumpNo = -1;
    }
}

int CLump::GetPuzzledCount() const {
    // Counts from this region onwards: in a chain of three, the first gives 3 and the middle one
    // 2.
    int count = 1;
    std::set<const CLump*> seen{this};
    for (const CLump* next = m_nextLump; next && seen.insert(next).second; next = next->m_nextLump)
        ++count;
    return count;
}

int CLump::GetSelectItemNo(int i) const {
    if (i < 0 || i >= GetSelectItemNosCount())
        return 0;
    return m_selectItemNos[i];
}
