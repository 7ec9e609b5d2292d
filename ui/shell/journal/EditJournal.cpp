#include "ui/shell/journal/EditJournal.h"

#include <functional>
#include <set>

#include "database/DatabaseNames.h"
#include "element/Course.h"
#include "element/Element.h"
#include "element/Examination.h"
#include "element/Template.h"
#include "element/TextRules.h"

namespace {

bool InRange(CElement* list, int index) {
    return index >= 0 && index < list->size();
}

// L.erase(index) then L.insert(index, element).
void ReplaceAt(CElement* list, int index, CElement* element) {
    list->erase(index);
    list->insert(index, element);
}

// Shared replay of the two copy-on-write journals; `copy` makes a complete
// copy of one template or subject.
bool ApplyCopyOnWrite(const CElementEditJournal& journal, CElement* target, CElement* source,
                      const std::function<CElement*(CElement*)>& copy) {
    if (!target || !source)
        return false;
    // Only the target's own list: its items may be the source's elements,
    // whose children must stay where they are.
    target->clear(0);
    for (int i = 0; i < source->size(); ++i)
        target->push_back(source->item(i));
    std::set<CElement*> copies;  // made by this replay, edited in place
    for (const CElementEditRecord& entry : journal) {
        CElement* list = target;
        if (entry.m_parentIndex >= 0) {
            CElement* original = target->item(entry.m_parentIndex);
            if (!original)
                return false;
            if (!copies.count(original)) {
                CElement* fresh = copy(original);
                if (!fresh)
                    return false;
                copies.insert(fresh);
                ReplaceAt(target, entry.m_parentIndex, fresh);
                original = fresh;
            }
            list = original;
        }
        switch (entry.m_operation) {
            case kEditAppend:
                list->push_back(entry.m_element);
                break;
            case kEditReplace:
                if (!InRange(list, entry.m_itemIndex))
                    return false;
                ReplaceAt(list, entry.m_itemIndex, entry.m_element);
                break;
            case kEditDelete:
                if (InRange(list, entry.m_itemIndex))
                    list->erase(entry.m_itemIndex);
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

bool ApplyEditJournal(CElementEditJournal journal, CElement* list) {
    if (!list)
        return false;
    if (journal.empty())
        return true;
    std::vector<CElement*> doomed;
    for (const CElementEditRecord& entry : journal) {
        CElement* edited = list;
        if (entry.m_parentIndex >= 0) {
            edited = list->item(entry.m_parentIndex);
            if (!edited)
                return false;
        }
        switch (entry.m_operation) {
            case kEditAppend:
                edited->push_back(entry.m_element);
                break;
            case kEditReplace: {
                if (!InRange(edited, entry.m_itemIndex))
                    return false;
                CElement* old = edited->item(entry.m_itemIndex);
                ReplaceAt(edited, entry.m_itemIndex, entry.m_element);
                if (edited == list)
                    doomed.push_back(old);
                break;
            }
            case kEditDelete:
                if (InRange(edited, entry.m_itemIndex)) {
                    doomed.push_back(edited->item(entry.m_itemIndex));
                    edited->erase(entry.m_itemIndex);
                }
                break;
            default:
                break;
        }
    }
    // Each element once; never one the list still holds (a replace by the
    // same element, or an element appended again).
    std::set<CElement*> linked;
    for (int i = 0; i < list->size(); ++i) {
        CElement* item = list->item(i);
        linked.insert(item);
        for (int j = 0; item && j < item->size(); ++j)
            linked.insert(item->item(j));
    }
    std::set<CElement*> deleted;
    for (CElement* element : doomed) {
        if (element && !linked.count(element) && deleted.insert(element).second)
            CElement::Delete(element);
    }
    return true;
}

bool ApplyExamEditJournal(CElementEditJournal journal, CElement* exams, CMySQLOperation database) {
    if (!exams)
        return false;
    // The stored exam list moves to the new state before a database goes,
    // so a stop at any point leaves every listed exam with its database.
    auto saveListWith = [&](int index, CElement* replacement) {
        CElement list = *exams;  // shares the exams; frees nothing
        list.erase(index);
        if (replacement)
            list.insert(index, replacement);
        return database.save_exam(list) == 1;
    };
    // Whether the stored list names `alias`; false also when it cannot be read.
    auto storedListNames = [&](const CString& alias, bool& names) {
        CElement stored;
        names = false;
        const bool read = database.select_exam(&stored) == 1;
        for (int i = 0; read && i < stored.size(); ++i)
            names = names || stored.item(i)->GetOtherName() == alias;
        stored.clear_mem();
        return read;
    };
    for (const CElementEditRecord& entry : journal) {
        switch (entry.m_operation) {
            case kEditAppend:
                exams->push_back(entry.m_element);
                break;
            case kEditReplace: {
                if (!InRange(exams, entry.m_itemIndex))
                    return false;
                CElement* old = exams->item(entry.m_itemIndex);
                if (old == entry.m_element)
                    break;  // edited in place
                // An exam without a code has no database to move.
                if (entry.m_element && !old->GetOtherName().IsEmpty() &&
                    entry.m_element->GetOtherName() != old->GetOtherName()) {
                    const CString from = old->GetOtherName();
                    const CString to = entry.m_element->GetOtherName();
                    // A refused or failed copy stops the replay with the old
                    // exam (and its database) in place; so does an exam the
                    // list could not store.
                    if (!karvelo_db::IsExamDatabaseName(to, database.m_database) ||
                        StringFormProblem(*entry.m_element) != 0 || database.copy_database(to, from) != 1) {
                        return false;
                    }
                    if (!saveListWith(entry.m_itemIndex, entry.m_element)) {
                        // The list may have been stored all the same (a
                        // reply lost with the server): the copy goes only
                        // when the stored list is known not to name it.
                        bool named = true;
                        if (storedListNames(to, named) && !named)
                            database.delete_database(to);
                        return false;
                    }
                    if (database.delete_database(from) != 1) {
                        ReplaceAt(exams, entry.m_itemIndex, entry.m_element);
                        old->clear(0);
                        CElement::Delete(old);
                        return false;
                    }
                }
                // Unlink the subjects first: the new exam may hold the same
                // ones (with their templates), so they must survive.
                old->clear(0);
                exams->erase_mem(entry.m_itemIndex);
                exams->insert(entry.m_itemIndex, entry.m_element);
                break;
            }
            case kEditDelete:
                if (InRange(exams, entry.m_itemIndex)) {
                    const CString alias = exams->item(entry.m_itemIndex)->GetOtherName();
                    if (!alias.IsEmpty()) {
                        // Never the server's own databases or the exam list.
                        if (!karvelo_db::IsExamDatabaseName(alias, database.m_database) ||
                            !saveListWith(entry.m_itemIndex, nullptr)) {
                            return false;
                        }
                        if (database.delete_database(alias) != 1) {
                            exams->erase_mem(entry.m_itemIndex);
                            return false;
                        }
                    }
                    exams->erase_mem(entry.m_itemIndex);
                }
                break;
            default:
                break;
        }
    }
    return true;
}

bool ApplyTemplateEditJournal(CElementEditJournal journal, CElement* target, CElement* source) {
    return ApplyCopyOnWrite(journal, target, source, [](CElement* original) -> CElement* {
        auto* templ = dynamic_cast<CTemplate*>(original);
        CTemplate* copy = CTemplate::New();
        if (copy && templ)
            *copy = *templ;
        return copy;
    });
}

bool ApplyCourseEditJournal(CElementEditJournal journal, CElement* target, CElement* source) {
    return ApplyCopyOnWrite(journal, target, source, [](CElement* original) -> CElement* {
        auto* course = dynamic_cast<CCourse*>(original);
        CCourse* copy = CCourse::New();
        if (copy && course)
            *copy = *course;
        return copy;
    });
}
