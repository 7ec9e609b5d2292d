#include "element/Question.h"

#include <algorithm>
#include <cstdlib>

#include "element/NewNode.h"
#include "element/TextRules.h"

CQuestion::CQuestion() : CElement(kElementQuestion) {}
CQuestion::CQuestion(const CString& name) : CElement(kElementQuestion, name, CString()) {}
CQuestion::CQuestion(const CQuestion& other) = default;
CQuestion& CQuestion::operator=(const CQuestion& other) = default;
CQuestion::~CQuestion() = default;

CQuestion* CQuestion::New() {
    return NewNode<CQuestion>();
}
CQuestion* CQuestion::New(const CString& name) {
    return NewNode<CQuestion>(name);
}

void CQuestion::SetAnswer(const CString& key) {
    m_keyGroups.clear();
    m_answer = key;
    for (const CString& group : SplitFields(key, ","))
        m_keyGroups.push_back(CheckOrder(group));
}

CString CQuestion::GetAnswer() const {
    // A full mark whose number is the character code of a one-character part
    // mark picks the key group at that part mark's position.
    const int full = std::atoi(m_fullMark);
    if (full != 0) {
        for (size_t i = 0; i < m_partMarks.size(); ++i) {
            const CString& part = m_partMarks[i];
            if (part.GetLength() == 1 && static_cast<unsigned char>(part.GetAt(0)) == (full & 0xFF)) {
                if (i < m_keyGroups.size())
                    return m_keyGroups[i];
                break;
            }
        }
    }
    return m_answer;
}

CString CQuestion::CheckOrder(const CString& text) const {
    CString result;
    int start = 0;
    for (;;) {
        const int comma = text.Find(',', start);
        if (comma < 0) {
            result += CheckStringOrder(text.Mid(start));
            return result;
        }
        result += CheckStringOrder(text.Mid(start, comma - start));
        result += ',';
        start = comma + 1;
    }
}

CString CQuestion::CheckStringOrder(const CString& text) const {
    std::string bytes = text.str();
    std::stable_sort(bytes.begin(), bytes.end(), [](char a, char b) {
        return static_cast<signed char>(a) < static_cast<signed char>(b);
    });
    return CString(std::move(bytes));
}

void CQuestion::SetMark(const CString& text) {
    m_mark = text;
    m_partMarks = SplitFields(text, ",");
}

void CQuestion::SetFullMark(const CString& text) {
    m_fullMark = text;
    if (m_partMarks.size() == 1)
        m_partMarks[0] = text;
}

CString CQuestion::GetMark(const CString& studentAnswer) const {
    if (m_keyGroups.size() != m_partMarks.size())
        return "0";
    if (m_keyGroups.empty())
        return "0";
    if (m_keyGroups[0] == "*")
        return m_fullMark;
    // Key groups are stored with their letters sorted; the answer is compared
    // the same way, so a recogniser's letter order never changes a mark.
    const CString answer = CheckStringOrder(studentAnswer);
    if (m_partMarks.size() != 1) {
        // Several groups, one part mark each: the answer earns the mark of
        // the group it equals.
        for (size_t i = 0; i < m_keyGroups.size(); ++i) {
            if (answer == m_keyGroups[i])
                return m_partMarks[i];
        }
        return "0";
    }
    const CString& group = m_keyGroups[0];
    const CString& part = m_partMarks[0];
    if (answer == group)
        return m_fullMark;
    if (part == "0")
        return "0";
    for (char c : answer.str()) {
        if (group.Find(c) < 0)
            return "0";
    }
    return part;
}

int CQuestion::GetIsRigthAnswer(const CString& studentAnswer) const {
    return GetMark(studentAnswer) == m_fullMark ? 1 : 0;
}
