/*
 * Records list edits without carrying them out, and shows their effect on copies. The records hold
 * raw pointers, while shared holders beside them decide when an element is freed: with the last
 * journal copy that names it, unless Adopt has passed it to a real list. CWorkingView reads the
 * records, copies the saved nodes and the new elements, and replays on those copies alone.
 */
#include "ui/project/PendingJournal.h"

#include <algorithm>
#include <set>

#include "element/Course.h"
#include "element/Dictionary.h"
#include "element/Element.h"
#include "element/Examination.h"

// An adopted element belongs to the list it was replayed on, and freeing it here would leave that
// list with a dangling pointer.
CPendingJournal::Holder::~Holder() {
    if (!adopted)
        CElement::Delete(element);
}

// A parent of -1 means the list itself, any other value the child list of that item. Deletes carry
// no element and so get no holder.
void CPendingJournal::Add(int item, int operation, CElement* element, int parent) {
    m_records.emplace_back(parent, item, operation, element);
    if (element)
        m_holders.push_back(std::make_shared<Holder>(element));
}

void CPendingJournal::AddChild(int parent, int item, int operation, CElement* element) {
    Add(item, operation, element, parent);
}

void CPendingJournal::Append(CElement* element) {
    Add(0, kEditAppend, element);
}

void CPendingJournal::Replace(int item, CElement* element) {
    Add(item, kEditReplace, element);
}

void CPendingJournal::Delete(int item) {
    Add(item, kEditDelete, nullptr);
}

// Repeated rows are dropped first, since a second delete of the same index would hit the row that
// moved up. {4, 1, 4} records a delete of 4, then of 1.
void CPendingJournal::DeleteRows(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        Delete(*it);
}

void CPendingJournal::DeleteChild(int parent, int item) {
    Add(item, kEditDelete, nullptr, parent);
}

// With items {2, -1, 0}, record 0 now points at item 2, record 1 is dropped and record 2 points at
// item 0. Parent indexes stay as they are.
void CPendingJournal::Retarget(const std::vector<int>& items) {
    CElementEditJournal records;
    std::vector<std::shared_ptr<Holder>> holders;
    for (size_t i = 0; i < m_records.size() && i < items.size(); ++i) {
        if (items[i] < 0)
            continue;
        CElementEditRecord record = m_records[i];
        record.m_itemIndex = items[i];
        records.push_back(record);
        // Carries over the holders of the records that stay; one left behind is released when
        // m_holders is replaced below.
        for (const auto& holder : m_holders)
            if (record.m_element && holder->element == record.m_element)
                holders.push_back(holder);
    }
    m_records = std::move(records);
    m_holders = std::move(holders);
}

CElementEditJournal CPendingJournal::Adopt() {
    // Must come before Clear, which may release the last reference to a holder and would then free
    // elements the caller is about to use. The flag sits in the shared holder, so other copies of
    // the journal see it too.
    for (auto& holder : m_holders)
        holder->adopted = true;
    CElementEditJournal records = std::move(m_records);
    Clear();
    return records;
}

void CPendingJournal::Clear() {
    m_records.clear();
    m_holders.clear();
}

// Picks the class by element type and confirms it with a cast, so derived fields are not sliced
// off. If type and class disagree, or the type is not listed, the copy is a plain CElement.
CElement* CopyNode(CElement* node) {
    if (!node)
        return nullptr;
    switch (node->GetElementType()) {
        case kElementCourse:
            if (auto* course = dynamic_cast<CCourse*>(node))
                return new CCourse(*course);
            break;
        case kElementType:
            if (auto* type = dynamic_cast<CType*>(node))
                return new CType(*type);
            break;
        case kElementGrade:
            if (auto* grade = dynamic_cast<CGrade*>(node))
                return new CGrade(*grade);
            break;
        case kElementExamination:
            if (auto* exam = dynamic_cast<CExamination*>(node))
                return new CExamination(*exam);
            break;
        default:
            break;
    }
    return new CElement(*node);
}

CWorkingView::CWorkingView(CElement* saved, const std::vector<const CPendingJournal*>& journals)
    : m_list(CElement::New()) {
    for (int i = 0; saved && i < saved->size(); ++i)
        m_list->push_back(CopyNode(saved->item(i)));
    for (const CPendingJournal* journal : journals) {
        if (!journal)
            continue;
        // Notes every node that could drop out of the list during this replay, so that a stopped
        // one can be cleaned up by comparison.
        std::vector<CElement*> made;
        for (int i = 0; i < m_list->size(); ++i)
            made.push_back(m_list->item(i));
        CElementEditJournal copies;
        for (const CElementEditRecord& record : journal->Records()) {
            // Node copies list the same children as the saved nodes, so replaying a child record
            // here would change the saved data.
            if (record.m_parentIndex != -1)
                continue;
            copies.emplace_back(-1, record.m_itemIndex, record.m_operation, CopyNode(record.m_element));
            made.push_back(copies.back().m_element);
        }
        // The view owns every copy: a replay frees those it removes, but one
        // stopped by a bad index frees nothing, so those go here.
        if (!ApplyEditJournal(copies, m_list)) {
            std::set<CElement*> keep;
            for (int i = 0; i < m_list->size(); ++i)
                keep.insert(m_list->item(i));
            for (CElement* node : made) {
                // insert reports false for a node that is still listed or already handled, which
                // keeps it from being freed wrongly or twice.
                if (node && keep.insert(node).second)
                    CElement::Delete(node);
            }
        }
    }
}

CWorkingView::~CWorkingView() {
    // Each node is unlinked before it is freed, so the list never points at a deleted node.
    while (!m_list->empty()) {
        CElement* node = m_list->begin();
        m_list->pop_front();
        CElement::Delete(node);
    }
    CElement::Delete(m_list);
}
