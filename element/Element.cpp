/*
 * Holds a node's children in two linked structures: a vector that fixes their order and a map from
 * position to child, which item() reads. Edits in the front or middle rebuild the map through
 * updata(), while edits at the end touch a single entry. The plain operations only unlink
 * pointers. The freeing ones go down the tree by mutual recursion: clear_mem() hands its list to
 * FreeEach(), which calls FreeSubtree() for each node, which calls clear_mem() again.
 */
#include "element/Element.h"

#include "element/TextRules.h"

#include <algorithm>

#include "element/NewNode.h"

CElement::CElement() = default;

CElement::CElement(const CString& name, const CString& otherName) : m_name(name), m_otherName(otherName) {}

CElement::CElement(int elementType) : m_elementType(elementType) {}

CElement::CElement(int elementType, const CString& name, const CString& otherName)
    : m_name(name), m_otherName(otherName), m_elementType(elementType) {}

// Copies share the children: the child pointers are copied, never the children.
CElement::CElement(const CElement& other) = default;

bool CElement::SetName(const CString& name) {
    if (!FitsStringForm(*this, name))
        return false;
    m_name = name;
    return true;
}

bool CElement::SetOtherName(const CString& otherName) {
    if (!FitsStringForm(*this, otherName))
        return false;
    m_otherName = otherName;
    return true;
}
// Assignment replaces the child list and the element type code too; the children listed before are
// dropped without being freed.
CElement& CElement::operator=(const CElement& other) = default;

CElement::~CElement() = default;

CElement* CElement::New() {
    return NewNode<CElement>();
}

CElement* CElement::New(const CString& name, const CString& otherName) {
    return NewNode<CElement>(name, otherName);
}

void CElement::Delete(CElement* node) {
    delete node;
}

// Descendants must go first, because deleting the child destroys the list through which they are
// reached. Null entries are tolerated, since the insert operations accept them.
void CElement::FreeSubtree(CElement* child) {
    if (!child)
        return;
    child->clear_mem();
    delete child;
}

void CElement::FreeEach(std::vector<CElement*>& nodes) {
    // A node listed twice is still freed once.
    std::sort(nodes.begin(), nodes.end());
    // unique() drops only neighbouring repeats, hence the sort by address. The sort reorders the
    // caller's vector, so callers pass a detached list, never m_children itself.
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    for (CElement* node : nodes)
        FreeSubtree(node);
}

void CElement::updata() {
    m_index.clear();
    int pos = 0;
    for (CElement* child : m_children)
        m_index.emplace(pos++, child);
}

void CElement::push_back(CElement* child) {
    // The position is taken before the child is added: with two children present the new one gets
    // key 2.
    const int pos = static_cast<int>(m_children.size());
    m_children.push_back(child);
    m_index[pos] = child;
}

void CElement::push_front(CElement* child) {
    m_children.insert(m_children.begin(), child);
    updata();
}

int CElement::insert(int pos, CElement* child) {
    const int count = static_cast<int>(m_children.size());
    // A position equal to the count is allowed and appends: with three children 0 to 3 are
    // accepted, -1 and 4 rejected.
    if (pos < 0 || pos > count)
        return 0;
    m_children.insert(m_children.begin() + pos, child);
    updata();
    return 1;
}

int CElement::size() {
    return static_cast<int>(m_children.size());
}

CElement* CElement::begin() {
    return m_children.empty() ? nullptr : m_children.front();
}

CElement* CElement::end() {
    return m_children.empty() ? nullptr : m_children.back();
}

CElement* CElement::item(int i) {
    // This notices only a differing count, not a changed order, so every edit must still keep the
    // index current itself.
    if (m_index.size() != m_children.size())
        updata();
    if (!InRange(i))
        return nullptr;
    auto it = m_index.find(i);
    return it == m_index.end() ? nullptr : it->second;
}

int CElement::empty() {
    return m_children.empty() ? 1 : 0;
}

void CElement::pop_back() {
    if (m_children.empty())
        return;
    // The key comes from the size before it shrinks: with three children, entry 2 goes. Other
    // positions stay valid, so no rebuild is needed.
    m_index.erase(static_cast<int>(m_children.size()) - 1);
    m_children.pop_back();
}

void CElement::pop_front() {
    if (m_children.empty())
        return;
    m_children.erase(m_children.begin());
    updata();
}

int CElement::erase(int first, int last) {
    // The range ends before `last`, which must itself be a child: the last
    // child can never be part of a range.
    if (m_children.empty() || first < 0 || !InRange(last) || last < first)
        return 0;
    // With four children, (1, 3) unlinks positions 1 and 2, while (1, 4) was rejected above. Equal
    // bounds unlink nothing but still return 1.
    m_children.erase(m_children.begin() + first, m_children.begin() + last);
    updata();
    return 1;
}

int CElement::erase(int pos) {
    if (!InRange(pos))
        return 0;
    m_children.erase(m_children.begin() + pos);
    updata();
    return 1;
}

int CElement::remove(CElement* child) {
    m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
    updata();
    return 1;
}

void CElement::clear(int recursive) {
    // Children are cleared before this list is dropped, as it is the way to reach them. Any value
    // other than 1 empties this node alone.
    if (recursive == 1) {
        for (CElement* child : m_children)
            if (child)
                child->clear(1);
    }
    m_children.clear();
    m_index.clear();
}

int CElement::remove_mem(CElement* child) {
    if (!child)
        return 1;
    // The descendants are freed whether or not the child is listed here. The child itself stays
    // alive and remains the caller's to delete.
    child->clear_mem();
    m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
    updata();
    return 1;
}

int CElement::erase_mem(int first, int last) {
    if (m_children.empty() || first < 0 || !InRange(last) || last < first)
        return 0;
    // Copied out because FreeEach() sorts its argument, and unlinked before freeing so that this
    // node no longer lists the nodes being destroyed.
    std::vector<CElement*> doomed(m_children.begin() + first, m_children.begin() + last);
    m_children.erase(m_children.begin() + first, m_children.begin() + last);
    FreeEach(doomed);
    updata();
    return 1;
}

int CElement::erase_mem(int pos) {
    if (!InRange(pos))
        return 0;
    // Saved first, since erasing the slot loses the pointer. Unlike remove_mem(), this also
    // deletes the child.
    CElement* child = m_children[pos];
    m_children.erase(m_children.begin() + pos);
    FreeSubtree(child);
    updata();
    return 1;
}

void CElement::clear_mem() {
    // Detach first, so that a child freed below never sees a list that still
    // names it.
    std::vector<CElement*> children;
    children.swap(m_children);
    m_index.clear();
    FreeEach(children);
}

void CElement::pop_back_mem() {
    if (m_children.empty())
        return;
    // The pointer is taken before pop_back() unlinks it. Grandchildren are not freed, so they must
    // be cleared beforehand or be held elsewhere.
    CElement* child = m_children.back();
    pop_back();
    delete child;
}

void CElement::pop_front_mem() {
    if (m_children.empty())
        return;
    CElement* child = m_children.front();
    pop_front();
    delete child;
}

CString CElement::GetString() {
    return CString();
}

int CElement::SetString(const CString&) {
    return 1;
}
