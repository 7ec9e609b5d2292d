/*
 * Holds exam edits back until the user confirms them. CExamManagement lists the main frame's exams
 * without owning them and keeps the edits in a journal; Working() plays the journal on that list
 * to show the state the user sees, and row numbers refer to this result. Beside the journal runs
 * m_recordAliases, with one alias for each record in the same order, from which Reload finds the
 * exams again in a newly read list. ApplyExamManagement finally replays the journal on the real
 * list, saves it and sets the current exam again.
 */
#include "ui/project/exams/ExamManagement.h"

#include <algorithm>

#include "afx/stringtable.h"
#include "element/Element.h"
#include "element/Examination.h"
#include "ui/shell/journal/EditJournal.h"

namespace {

CString Filled(int id, const CString& argument) {
    CString text = LoadStringById(id);
    text.Replace("%s", argument);
    return text;
}

}  // namespace

CExamManagement::CExamManagement(CElement* exams) {
    Reload(exams);
}

CExamManagement::~CExamManagement() {
    // The copy only lists the main frame's exams.
    m_exams.clear(0);
}

// Each index counts in the list left by the records before it. From A, B, C the records "delete 0"
// and "replace 1 by D" give B, D. Nothing is changed in the exams or the journal.
std::vector<CExamination*> CExamManagement::Working() const {
    std::vector<CExamination*> list;
    for (int i = 0; i < const_cast<CElement&>(m_exams).size(); ++i)
        list.push_back(dynamic_cast<CExamination*>(const_cast<CElement&>(m_exams).item(i)));
    for (const CElementEditRecord& r : m_examJournal.Records()) {
        const bool inRange = r.m_itemIndex >= 0 && r.m_itemIndex < static_cast<int>(list.size());
        switch (r.m_operation) {
            case kEditDelete:
                if (inRange)
                    list.erase(list.begin() + r.m_itemIndex);
                break;
            case kEditReplace:
                if (inRange)
                    list[static_cast<size_t>(r.m_itemIndex)] = dynamic_cast<CExamination*>(r.m_element);
                break;
            case kEditAppend:
                list.push_back(dynamic_cast<CExamination*>(r.m_element));
                break;
            default:
                break;
        }
    }
    // Empty places go only after the last record: removing them earlier would shift the indexes
    // the records rely on.
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    return list;
}

CString CExamManagement::DeleteQuestion(const std::vector<int>& rows, bool* current) const {
    const std::vector<CExamination*> list = Working();
    CString names;
    bool hasCurrent = false;
    for (int row : rows) {
        if (row < 0 || row >= static_cast<int>(list.size()))
            continue;
        // Each exam starts its own line, as name and alias in brackets. Rows outside the list are
        // left out of the question.
        names += "\n" + list[static_cast<size_t>(row)]->GetName() + " (" +
                 list[static_cast<size_t>(row)]->GetOtherName() + ")";
        hasCurrent = hasCurrent || list[static_cast<size_t>(row)]->GetIsCurrent() == 1;
    }
    if (current)
        *current = hasCurrent;
    CString text = Filled(kMsgDeleteExams, names);
    if (hasCurrent)
        text += "\n" + LoadStringById(61240);
    return text;
}

// Goes from the last row to the first, so that a deletion does not move the rows still to come:
// rows 0, 2, 2 are recorded as 2, then 0.
void CExamManagement::RecordDeletes(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        // Worked out afresh in each round, because the record just added has changed the list.
        const std::vector<CExamination*> list = Working();
        if (*it < 0 || *it >= static_cast<int>(list.size()))
            continue;
        CExamination* exam = list[static_cast<size_t>(*it)];
        if (exam->GetIsCurrent() == 1)
            m_currentDeleted = 1;
        // The alias must be added together with the record; one without the other would pair all
        // later records with the wrong alias.
        m_recordAliases.push_back(exam->GetOtherName());
        m_examJournal.Delete(*it);
    }
}

void CExamManagement::RecordModify(int row, const CString& name, const CString& alias, const CString& grade) {
    const std::vector<CExamination*> list = Working();
    if (row < 0 || row >= static_cast<int>(list.size()))
        return;
    CExamination* old = list[static_cast<size_t>(row)];
    // The edit goes into a copy, so the exam itself keeps its values until the journal is
    // replayed.
    auto* fresh = static_cast<CExamination*>(CopyNode(old));
    fresh->SetName(name);
    fresh->SetOtherName(alias);
    fresh->SetGrade(grade);
    // This is the alias before the change: Reload must find the exam under the name it has when
    // this record's turn comes.
    m_recordAliases.push_back(old->GetOtherName());
    m_examJournal.Replace(row, fresh);
}

// Called again after the lists were read anew, when positions may have changed and exams may be
// gone. The constructor uses it too, with a journal that is still empty.
void CExamManagement::Reload(CElement* exams) {
    m_exams.clear(0);
    for (int i = 0; exams && i < exams->size(); ++i)
        m_exams.push_back(exams->item(i));
    // Replays the records by alias on the new list.
    std::vector<CString> aliases;
    for (int i = 0; i < m_exams.size(); ++i)
        aliases.push_back(m_exams.item(i)->GetOtherName());
    std::vector<int> items;
    const CElementEditJournal& records = m_examJournal.Records();
    // `aliases` follows each record, so later ones are found as the replay will meet them. Say X
    // was renamed to Z and Z then deleted, and the new list is Y, X: the first record finds X at 1
    // and renames the entry to Z, the second finds Z at 1, so both get position 1.
    for (size_t i = 0; i < records.size(); ++i) {
        const CString target = i < m_recordAliases.size() ? m_recordAliases[i] : CString();
        const auto at = std::find(aliases.begin(), aliases.end(), target);
        if (at == aliases.end() || records[i].m_operation == kEditAppend) {
            // -1 marks a record whose exam is no longer in the list.
            items.push_back(-1);
            continue;
        }
        const int index = static_cast<int>(at - aliases.begin());
        items.push_back(index);
        if (records[i].m_operation == kEditDelete)
            aliases.erase(at);
        else if (records[i].m_element)
            *at = records[i].m_element->GetOtherName();
    }
    m_examJournal.Retarget(items);
    // Only records with a position keep their alias, so that the two lists stay paired.
    std::vector<CString> kept;
    for (size_t i = 0; i < items.size() && i < m_recordAliases.size(); ++i)
        if (items[i] >= 0)
            kept.push_back(m_recordAliases[i]);
    m_recordAliases = std::move(kept);
    // A deleted current exam counts only while its deletion is pending.
    if (m_currentDeleted) {
        m_currentDeleted = 0;
        std::vector<CExamination*> before;
        for (int i = 0; i < m_exams.size(); ++i)
            before.push_back(dynamic_cast<CExamination*>(m_exams.item(i)));
        // Plays the records with their new positions. Empty places stay in `before` so that the
        // indexes fit, and a replacement takes its exam's place so that deleting it later is
        // judged by its own flag.
        for (const CElementEditRecord& r : m_examJournal.Records()) {
            if (r.m_itemIndex < 0 || r.m_itemIndex >= static_cast<int>(before.size()))
                continue;
            if (r.m_operation == kEditDelete) {
                if (before[static_cast<size_t>(r.m_itemIndex)] &&
                    before[static_cast<size_t>(r.m_itemIndex)]->GetIsCurrent() == 1)
                    m_currentDeleted = 1;
                before.erase(before.begin() + r.m_itemIndex);
            } else if (r.m_operation == kEditReplace) {
                before[static_cast<size_t>(r.m_itemIndex)] = dynamic_cast<CExamination*>(r.m_element);
            }
        }
    }
}

// Sets the flags on the exams at once, without a record in the journal. A row outside the list
// leaves no exam current. Exams with a pending replacement are cleared as well, since their copy
// stands in the list instead.
void CExamManagement::MarkCurrent(int row) {
    const std::vector<CExamination*> list = Working();
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->SetIsCurrent(static_cast<int>(i) == row ? 1 : 0);
    // Exams waiting for their deletion are not current either.
    for (int i = 0; i < m_exams.size(); ++i) {
        auto* exam = dynamic_cast<CExamination*>(m_exams.item(i));
        if (exam && std::find(list.begin(), list.end(), exam) == list.end())
            exam->SetIsCurrent(0);
    }
}

CProjectMessage ApplyExamManagement(CExamManagement& management, const CSharedLists& lists,
                                    const CDatabaseFactory& database) {
    if (!lists.examList)
        return CProjectMessage();
    // Cleared before the replay, which may free the exam the main frame points to.
    if (management.m_currentDeleted && lists.currentExam)
        *lists.currentExam = nullptr;
    // The dialog's copy lists exams the replay may free.
    management.m_exams.clear(0);
    CMySQLOperation op = database ? database() : CMySQLOperation();
    const CElementEditJournal journal = management.m_examJournal.Adopt();
    const bool replayed = ApplyExamEditJournal(journal, lists.examList, op);
    // A replay that stopped leaves the new exams of the records after the
    // stop to nobody.
    for (const CElementEditRecord& r : journal) {
        bool listed = false;
        for (int i = 0; r.m_element && i < lists.examList->size(); ++i)
            listed = listed || lists.examList->item(i) == r.m_element;
        if (r.m_element && !listed)
            CElement::Delete(r.m_element);
    }
    // Saves even after a stopped replay, so the stored list matches what was carried out. If the
    // save fails as well, its message is kept rather than the one about the stop.
    CProjectMessage saved = SaveExamList(lists.examList, database);
    if (!replayed && saved.IsEmpty()) {
        saved.id = kMsgExamEditsStopped;
        saved.text = LoadStringById(kMsgExamEditsStopped);
    }
    // Found again from the flags, because the replay may have put another object in the place of
    // the former current exam. If several are flagged, the last one counts.
    CExamination* current = nullptr;
    for (int i = 0; i < lists.examList->size(); ++i) {
        auto* exam = dynamic_cast<CExamination*>(lists.examList->item(i));
        if (exam && exam->GetIsCurrent() == 1)
            current = exam;
    }
    if (lists.currentExam)
        *lists.currentExam = current;
    // An exam without subjects in memory gets them loaded by its alias, so the main frame does not
    // start on an empty one.
    if (current && current->empty()) {
        CMySQLOperation load = database ? database() : CMySQLOperation();
        load.select_course(current->GetOtherName(), current);
    }
    return saved;
}
