// Edit journals: dialogs that edit exams, subjects, templates or dictionaries
// record their changes instead of changing the shared lists; the caller
// replays the journal on the real list after OK and drops it after Cancel.
#pragma once

#include <vector>

#include "database/MySQLOperation.h"

class CElement;

// Operations of a journal entry.
enum : int {
    kEditDelete = 0,
    kEditAppend = 1,
    kEditReplace = 2,
};

// One journal entry. Entries apply in order, and each entry's indexes refer to
// the list as the entries before it left it.
struct CElementEditRecord {
    CElementEditRecord() = default;
    CElementEditRecord(int parentIndex, int itemIndex, int operation, CElement* element)
        : m_parentIndex(parentIndex), m_itemIndex(itemIndex), m_operation(operation), m_element(element) {}

    int m_parentIndex = -1;  // -1: the list itself; n: the child list of the list's item n
    int m_itemIndex = 0;     // position for delete and replace
    int m_operation = kEditAppend;
    CElement* m_element = nullptr;  // the new element of append and replace; the list owns it once replayed
};

using CElementEditJournal = std::vector<CElementEditRecord>;

// Replays `journal` on `list`, deleting the elements its entries remove from
// the list itself (and the items deleted from child lists). False for a null
// list and for a replace (or parent) index outside the list; the entries
// before it stay applied and nothing is deleted then.
bool ApplyEditJournal(CElementEditJournal journal, CElement* list);

// Replays a journal of the exam list: a replaced exam whose alias changed has
// its database renamed, a deleted exam's database is dropped (through
// `database`, whose m_database names the exam list). Before a database is
// dropped the exam list is stored as it stands after that entry, so the
// stored list always names complete databases. A refused name (a system
// database or the exam list), a failed copy, save or drop stops the replay
// with false; the list then holds what really happened.
bool ApplyExamEditJournal(CElementEditJournal journal, CElement* exams,
                          CMySQLOperation database = CMySQLOperation());

// target := the source's templates (subjects) with the journal replayed. An
// entry for a child list edits a fresh copy of that template (subject), so
// the source and its elements never change. Nothing is deleted.
bool ApplyTemplateEditJournal(CElementEditJournal journal, CElement* target, CElement* source);
bool ApplyCourseEditJournal(CElementEditJournal journal, CElement* target, CElement* source);
