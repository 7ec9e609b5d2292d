// Edit journals while a dialog is open. A journal's new elements belong to
// the journal until a caller replays it on a real list: dropping the journal
// (a cancelled dialog, a page that takes another dialog's journal) frees the
// elements that no other copy still names. Copies share their elements, so a
// dialog may start from a copy of its caller's journal and either side may be
// dropped.
//
// CWorkingView is what a dialog shows: the saved list with the journal
// replayed on copies of its nodes, so that neither the saved list nor the
// journal's elements change.
#pragma once

#include <memory>
#include <vector>

#include "element/Element.h"
#include "ui/shell/journal/EditJournal.h"

class CPendingJournal {
public:
    CPendingJournal() = default;

    const CElementEditJournal& Records() const { return m_records; }
    bool IsEmpty() const { return m_records.empty(); }
    int Size() const { return static_cast<int>(m_records.size()); }

    // Appends an append (or replace) record; the journal owns `element`
    // until it is adopted.
    void Append(CElement* element);
    void Replace(int item, CElement* element);
    void Delete(int item);
    // Deletes for `rows` (ascending) from the last to the first, so that
    // each index still names its row when the record before it has run.
    void DeleteRows(const std::vector<int>& rows);
    // A record for the child list of the list's item `parent` (a template's
    // pages); `element` as for Append.
    void AddChild(int parent, int item, int operation, CElement* element);
    // A delete in the child list of the list's item `parent`.
    void DeleteChild(int parent, int item);
    // Points record i at item `items[i]`, or drops it when that is -1 (its
    // element goes unless another copy holds it). `items` has one entry per
    // record.
    void Retarget(const std::vector<int>& items);

    // Hands the records over for a replay on a real list: from now on the
    // list owns the elements (in every copy of this journal), and this
    // journal is empty.
    CElementEditJournal Adopt();
    // Forgets the records (their elements go unless another copy holds them).
    void Clear();

private:
    struct Holder {
        explicit Holder(CElement* e) : element(e) {}
        ~Holder();
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        CElement* element;
        bool adopted = false;
    };
    void Add(int item, int operation, CElement* element, int parent = -1);

    CElementEditJournal m_records;
    std::vector<std::shared_ptr<Holder>> m_holders;
};

// A copy of one node (never of its children: the copy lists the same ones).
// Subjects, types, grades and exams keep their own fields.
CElement* CopyNode(CElement* node);

class CWorkingView {
public:
    // The saved list (may be null: an empty list) with the journals
    // replayed on copies, in the order given. Records of child lists are
    // not shown.
    CWorkingView(CElement* saved, const std::vector<const CPendingJournal*>& journals);
    CWorkingView(CElement* saved, const CPendingJournal& journal) : CWorkingView(saved, {&journal}) {}
    ~CWorkingView();
    CWorkingView(const CWorkingView&) = delete;
    CWorkingView& operator=(const CWorkingView&) = delete;

    int Size() { return m_list->size(); }
    CElement* Item(int i) { return m_list->item(i); }
    template <class T>
    T* ItemAs(int i) {
        return dynamic_cast<T*>(Item(i));
    }
    CElement& List() { return *m_list; }

private:
    CElement* m_list;
};
