// CQuestion: one question of an answer key (children of a plain key list).
// The node's name is the question number or label.
#pragma once

#include <vector>

#include "element/Element.h"

class CQuestion : public CElement {
public:
    CQuestion();
    explicit CQuestion(const CString& name);
    CQuestion(const CQuestion& other);
    CQuestion& operator=(const CQuestion& other);
    ~CQuestion() override;

    static CQuestion* New();
    static CQuestion* New(const CString& name);

    // Stores the key and splits it on "," into key groups (empty groups are
    // skipped), each group's characters sorted.
    void SetAnswer(const CString& key);
    // The key text, or (see GetAnswer in the .cpp) one key group.
    CString GetAnswer() const;
    // Sorts the characters of every ","-separated group; keeps empty groups.
    CString CheckOrder(const CString& text) const;
    // The bytes sorted ascending as signed 8-bit values.
    CString CheckStringOrder(const CString& text) const;

    // Stores the part-mark text and splits it on "," into part marks.
    void SetMark(const CString& text);
    CString GetMark() const { return m_mark; }
    // Also replaces a single part mark: set the full mark before the part marks.
    void SetFullMark(const CString& text);
    CString GetFullMark() const { return m_fullMark; }

    // The mark of one student answer, its letters sorted like the key groups:
    // with one key group the full mark, the part mark for a subset, else "0";
    // with several groups (one part mark each) the part mark of the group the
    // answer equals, else "0"; "*" gives the full mark to any answer.
    CString GetMark(const CString& studentAnswer) const;
    // 1 when the answer earns exactly the full mark text.
    int GetIsRigthAnswer(const CString& studentAnswer) const;

private:
    std::vector<CString> m_keyGroups;
    std::vector<CString> m_partMarks;
    CString m_answer;
    CString m_mark;
    CString m_fullMark;
};
