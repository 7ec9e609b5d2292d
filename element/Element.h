// CElement: the node of every exam tree (exams, subjects, templates, pages,
// regions, answer-key questions, grades, subject types).
//
// Ownership: a node never frees its children. Children are freed only by the
// operations ending in "_mem" (and clear_mem), which the owner of a tree calls
// before CElement::Delete. Copies share their children (shallow copy), so each
// child is freed once, by the one owner that still lists it.
#pragma once

#include <map>
#include <vector>

#include "afx/cstring.h"

// Element type codes carried by every node (GetElementType).
enum : int {
    kElementBase = 0xF000,
    kElementExamination = 0xF001,
    kElementCourse = 0xF002,
    kElementTemplate = 0xF003,
    kElementPage = 0xF004,
    kElementLump = 0xF005,
    kElementType = 0xF006,
    kElementQuestion = 0xF007,
    kElementGrade = 0xF008,
};

class CElement {
public:
    CElement();
    CElement(const CString& name, const CString& otherName);
    CElement(const CElement& other);
    CElement& operator=(const CElement& other);

    // Plain nodes (also the roots of the exam list and the dictionaries).
    // Null when memory runs out.
    static CElement* New();
    static CElement* New(const CString& name, const CString& otherName);
    // Destroys the node as its own kind; never its children. Null is ignored.
    static void Delete(CElement* node);

    CString GetName() const { return m_name; }
    // The setters refuse (false, nothing changed) a value the node's stored
    // string form could not give back: a NUL character, or the form's field
    // separator ("_" for exams, subjects and subject types).
    bool SetName(const CString& name);
    CString GetOtherName() const { return m_otherName; }
    bool SetOtherName(const CString& otherName);
    int GetElementType() const { return m_elementType; }

    // The child operations, in this order. Positions are 0-based; a position
    // is in range when 0 <= pos < size().
    virtual void updata();  // rebuilds the position index
    virtual void push_back(CElement* child);
    virtual void push_front(CElement* child);
    virtual int insert(int pos, CElement* child);  // 1 inserted, 0 rejected
    virtual int size();
    virtual CElement* begin();      // first child, null when empty
    virtual CElement* end();        // LAST child, null when empty
    virtual CElement* item(int i);  // null when out of range
    virtual int empty();            // 1 when there are no children
    virtual void pop_back();        // unlinks, frees nothing
    virtual void pop_front();
    virtual int erase(int first, int last);  // unlinks [first, last); last must be in range
    virtual int erase(int pos);
    virtual int remove(CElement* child);         // unlinks every entry equal to child; 1
    virtual void clear(int recursive);           // 1: unlinks the whole subtree level by level
    virtual int remove_mem(CElement* child);     // frees child's subtree, unlinks child (not freed); 1
    virtual int erase_mem(int first, int last);  // frees [first, last) with their subtrees
    virtual int erase_mem(int pos);              // frees the child at pos with its subtree
    virtual void clear_mem();                    // frees every descendant
    virtual void pop_back_mem();                 // frees the last child itself, not its children
    virtual void pop_front_mem();                // frees the first child itself, not its children
    virtual CString GetString();                 // "" for a plain node
    virtual int SetString(const CString& text);  // plain node: ignores the text, 1
    // Frees the node's own fields and list storage, never its children.
    virtual ~CElement();

protected:
    // For the derived kinds: the element type is fixed by the constructor.
    explicit CElement(int elementType);
    CElement(int elementType, const CString& name, const CString& otherName);

private:
    bool InRange(int pos) const { return pos >= 0 && pos < static_cast<int>(m_children.size()); }
    // Clears the child's subtree and destroys the child.
    static void FreeSubtree(CElement* child);
    static void FreeEach(std::vector<CElement*>& nodes);

    std::vector<CElement*> m_children;
    std::map<int, CElement*> m_index;
    CString m_name;
    CString m_otherName;
    int m_elementType = kElementBase;
};
