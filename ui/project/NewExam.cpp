/*
 * Checks a new exam's basic data, makes or moves its database, and writes pending edits through to
 * the shared lists and the server. StepBasicData may run several times in one wizard run; the
 * alias it leaves in previousAlias tells the next run, and DropWizardDatabase on cancel, which
 * database exists. AddSubjects and RemoveSubjects change nothing but a journal. The finishing
 * functions replay journals on the real lists first and then save those lists, so a failed save
 * leaves the edits in memory and comes back as a message naming the parts.
 */
#include "ui/project/NewExam.h"

#include <algorithm>
#include <set>
#include <utility>

#include "afx/stringtable.h"
#include "database/DatabaseNames.h"
#include "database/SqlText.h"
#include "element/Course.h"
#include "element/Element.h"
#include "element/Examination.h"
#include "ui/shell/services/Identifier.h"

namespace {

constexpr int kMsgDictionaryNotSaved = 39614;
constexpr int kPartExamSubjects = 39609;
constexpr int kPartExamList = 39610;
constexpr int kPartSubjectDictionary = 39620;
constexpr int kPartGradeDictionary = 39621;
constexpr int kPartTypeDictionary = 39622;

// The string-table entry serves as the format and takes the argument as its one string, so an id
// passed here needs a text with a single string placeholder.
CProjectMessage Formatted(int id, const CString& argument) {
    CProjectMessage message;
    message.id = id;
    message.text.Format(LoadStringById(id).GetString(), argument.GetString());
    return message;
}

// Joins the names of what failed, for 39608 and 39614.
void AddPart(CString& parts, int id) {
    // The separator goes in front of a part only when another stands before it, so one failed part
    // comes out without any separator.
    if (!parts.IsEmpty())
        parts += LoadStringById(39619);
    parts += LoadStringById(id);
}

// Compares without regard to case: "Math1" is taken when an exam already has "math1". A null list
// names nothing and gives false.
bool NamesOtherExam(CElement* examList, const CString& alias) {
    for (int i = 0; examList && i < examList->size(); ++i) {
        CElement* exam = examList->item(i);
        if (exam && exam->GetOtherName().CompareNoCase(alias) == 0)
            return true;
    }
    return false;
}

// Calling an empty std::function throws, so without a factory the callers get a
// default-constructed operation instead.
CMySQLOperation Operation(const CDatabaseFactory& database) {
    return database ? database() : CMySQLOperation();
}

}  // namespace

// Id 0 gives an empty message and skips the string table; IsEmpty looks at the id, not at the
// text.
CProjectMessage MessageOf(int id) {
    CProjectMessage message;
    message.id = id;
    if (id != 0)
        message.text = LoadStringById(id);
    return message;
}

// Also false for a name that is no valid identifier, so a false answer alone does not mean that
// the name can be used.
bool IsReservedDatabaseName(const CString& name, const CString& libsDatabase) {
    // The one rule of exam database names; names the server cannot hold at
    // all are the identifier rule's to refuse.
    return karvelo_sql::IsValidIdentifier(name) && !karvelo_db::IsExamDatabaseName(name, libsDatabase);
}

// Looks at neither the name nor the grade and touches no database; the id returned is the reason
// that ValidateIdentifier filled in.
CProjectMessage CheckModifiedBasicData(const CBasicData& input) {
    int reason = 0;
    if (!ValidateIdentifier(input.alias, &reason))
        return MessageOf(reason);
    return CProjectMessage();
}

// The order matters: the field checks need no server, the alias checks come before any database is
// made, and the exam is written last. A return with a message therefore leaves both the exam and
// previousAlias as they were.
CProjectMessage StepBasicData(CExamination& exam, const CBasicData& input, CString& previousAlias,
                              CElement* examList, const CDatabaseFactory& database) {
    int reason = 0;
    if (!ValidateIdentifier(input.alias, &reason))
        return MessageOf(reason);
    if (input.name.IsEmpty())
        return MessageOf(170);
    if (input.alias.IsEmpty())
        return MessageOf(171);
    if (input.grade.IsEmpty())
        return MessageOf(172);
    // The exam row joins its fields with "_".
    for (const CString* field : {&input.name, &input.alias, &input.grade}) {
        // Joined with "_", the parts "a_b" and "c" give the same a_b_c as "a" and "b_c", so a
        // field holding the separator could not be told apart again.
        if (field->Find('_') >= 0)
            return MessageOf(39601);
    }
    // An unchanged alias skips all database work. Coming back to the page and going forward again
    // would otherwise find the database this run made and refuse it as existing.
    if (input.alias != previousAlias) {
        if (NamesOtherExam(examList, input.alias))
            return MessageOf(kMsgAliasOfOtherExam);
        CMySQLOperation op = Operation(database);
        // m_database still holds the exam-list database from the factory here, which is the name
        // the alias must not take.
        if (IsReservedDatabaseName(input.alias, op.m_database))
            return MessageOf(kMsgAliasReserved);
        // A trial connection, closed again at once: an unreachable server is reported as 104
        // instead of showing up as a failed check or creation further down.
        if (!op.connect())
            return MessageOf(104);
        op.close();
        if (op.check_database(input.alias) == 1)
            return MessageOf(kMsgAliasDatabaseExists);
        if (previousAlias.IsEmpty()) {
            // A reported success is not enough; the database must also be found afterwards before
            // the step goes on.
            if (op.create_database(input.alias) != 1 || op.check_database(input.alias) != 1)
                return MessageOf(kMsgExamDatabaseNotCreated);
        } else {
            // The old database goes only once the new one holds all of it.
            const int result = op.modify_database_name(previousAlias, input.alias);
            // Moved means three things at once: the call succeeded, the new name exists and the
            // old one is gone. When the call succeeded but a check did not, the new database is
            // kept, because the old one may already have been dropped.
            const bool moved =
                result == 1 && op.check_database(input.alias) == 1 && op.check_database(previousAlias) == 0;
            if (!moved) {
                // A move that stopped left the old database whole; what it
                // made under the new alias (free before) is a partial copy.
                if (result != 1)
                    op.delete_database(input.alias);
                return Formatted(kMsgExamDatabaseNotRenamed, previousAlias);
            }
        }
        // Recorded as soon as the database stands under this alias, since a later cancel drops
        // whatever name is held here.
        previousAlias = input.alias;
    }
    exam.SetName(input.name);
    exam.SetOtherName(input.alias);
    exam.SetGrade(input.grade);
    return CProjectMessage();
}

// True also when there is nothing to drop: no database was made, or a listed exam uses that name
// and its data must stay. False means a reserved name, which is refused before any delete, or a
// delete that failed.
bool DropWizardDatabase(const CString& createdAlias, CElement* examList, const CDatabaseFactory& database) {
    if (createdAlias.IsEmpty() || NamesOtherExam(examList, createdAlias))
        return true;
    CMySQLOperation op = Operation(database);
    if (IsReservedDatabaseName(createdAlias, op.m_database))
        return false;
    return op.delete_database(createdAlias) == 1;
}

namespace {

// Replays a pending journal on a real list.
void Replay(CPendingJournal& journal, CElement* list) {
    // Adopt empties the journal and passes its elements to the list. With a null list the journal
    // is left alone, so it still owns and later frees them.
    if (list && !journal.IsEmpty())
        ApplyEditJournal(journal.Adopt(), list);
}

// The same for an exam's subjects: the replay frees a removed subject's node
// only, so its templates (with their pages and regions) go here.
void ReplaySubjects(CPendingJournal& journal, CElement* exam) {
    if (!exam || journal.IsEmpty())
        return;
    // Taken before the replay, because a removed subject can no longer be asked for its templates
    // once its node is freed.
    std::vector<std::pair<CElement*, std::vector<CElement*>>> before;
    for (int i = 0; i < exam->size(); ++i) {
        CElement* subject = exam->item(i);
        std::vector<CElement*> templates;
        for (int j = 0; subject && j < subject->size(); ++j)
            templates.push_back(subject->item(j));
        before.emplace_back(subject, std::move(templates));
    }
    ApplyEditJournal(journal.Adopt(), exam);
    // From here the old subject pointers are compared as addresses only; those of removed subjects
    // must not be dereferenced.
    std::set<CElement*> kept;
    for (int i = 0; i < exam->size(); ++i)
        kept.insert(exam->item(i));
    for (auto& [subject, templates] : before) {
        if (kept.count(subject))
            continue;
        for (CElement* t : templates) {
            t->clear_mem();
            CElement::Delete(t);
        }
    }
}

}  // namespace

// Takes over the exam by putting it into the list, so the caller must have given up its ownership.
// The saves do not depend on each other: a failed one adds its name and the next is still tried.
// If the grades and the exam list fail, the message joins the texts of 39621 and 39610 with that
// of 39619.
CProjectMessage FinishNewExam(CExamination* exam, const CSharedLists& lists, CPendingJournal& examSubjects,
                              CPendingJournal& grades, CPendingJournal& subjectDictionary,
                              CPendingJournal& types, const CDatabaseFactory& database) {
    if (!exam || !lists.examList)
        return MessageOf(kMsgExamNotSaved);
    // Clears the mark on the exams already listed before the new one joins, so that two exams are
    // never current together.
    for (int i = 0; i < lists.examList->size(); ++i) {
        if (auto* other = dynamic_cast<CExamination*>(lists.examList->item(i)))
            other->SetIsCurrent(0);
    }
    lists.examList->push_back(exam);
    exam->SetIsCurrent(1);
    if (lists.currentExam)
        *lists.currentExam = exam;
    // All replays come before the first save, since the saves write what the lists hold at that
    // moment.
    ReplaySubjects(examSubjects, exam);
    Replay(grades, lists.grades);
    Replay(subjectDictionary, lists.subjects);
    Replay(types, lists.types);

    CMySQLOperation op = Operation(database);
    CString failed;
    if (op.save_course(exam->GetOtherName(), CElement(*exam)) != 1)
        AddPart(failed, kPartExamSubjects);
    if (lists.grades && op.save_lib(kElementGrade, CElement(*lists.grades)) != 1)
        AddPart(failed, kPartGradeDictionary);
    if (lists.subjects && op.save_lib(kElementCourse, CElement(*lists.subjects)) != 1)
        AddPart(failed, kPartSubjectDictionary);
    if (lists.types && op.save_lib(kElementType, CElement(*lists.types)) != 1)
        AddPart(failed, kPartTypeDictionary);
    if (op.save_exam(CElement(*lists.examList)) != 1)
        AddPart(failed, kPartExamList);
    return failed.IsEmpty() ? CProjectMessage() : Formatted(kMsgExamNotSaved, failed);
}

// Works on an exam that is already in use, so ownership and the current mark stay as they are, and
// the grade dictionary is neither replayed nor saved.
CProjectMessage ApplySubjectManagement(CExamination* exam, const CSharedLists& lists,
                                       CPendingJournal& examSubjects, CPendingJournal& subjectDictionary,
                                       CPendingJournal& types, const CDatabaseFactory& database) {
    if (!exam)
        return MessageOf(174);
    ReplaySubjects(examSubjects, exam);
    Replay(subjectDictionary, lists.subjects);
    Replay(types, lists.types);
    CMySQLOperation op = Operation(database);
    CString failed;
    if (op.save_course(exam->GetOtherName(), CElement(*exam)) != 1)
        AddPart(failed, kPartExamSubjects);
    if (lists.types && op.save_lib(kElementType, CElement(*lists.types)) != 1)
        AddPart(failed, kPartTypeDictionary);
    if (lists.subjects && op.save_lib(kElementCourse, CElement(*lists.subjects)) != 1)
        AddPart(failed, kPartSubjectDictionary);
    return failed.IsEmpty() ? CProjectMessage() : Formatted(kMsgExamNotSaved, failed);
}

// A null journal pointer leaves its dictionary out of both the replay and the save. A journal that
// is given but empty replays nothing, yet its dictionary is still saved.
CProjectMessage ApplyDictionaries(const CSharedLists& lists, CPendingJournal* subjects,
                                  CPendingJournal* types, CPendingJournal* grades,
                                  const CDatabaseFactory& database) {
    if (subjects)
        Replay(*subjects, lists.subjects);
    if (types)
        Replay(*types, lists.types);
    if (grades)
        Replay(*grades, lists.grades);
    CMySQLOperation op = Operation(database);
    CString failed;
    if (subjects && lists.subjects && op.save_lib(kElementCourse, CElement(*lists.subjects)) != 1)
        AddPart(failed, kPartSubjectDictionary);
    if (types && lists.types && op.save_lib(kElementType, CElement(*lists.types)) != 1)
        AddPart(failed, kPartTypeDictionary);
    if (grades && lists.grades && op.save_lib(kElementGrade, CElement(*lists.grades)) != 1)
        AddPart(failed, kPartGradeDictionary);
    return failed.IsEmpty() ? CProjectMessage() : Formatted(kMsgDictionaryNotSaved, failed);
}

// A null list counts as nothing to save and gives no message.
CProjectMessage SaveExamList(CElement* examList, const CDatabaseFactory& database) {
    if (!examList)
        return CProjectMessage();
    CMySQLOperation op = Operation(database);
    if (op.save_exam(CElement(*examList)) == 1)
        return CProjectMessage();
    CString failed;
    AddPart(failed, kPartExamList);
    return Formatted(kMsgExamNotSaved, failed);
}

// Rows index the dictionary as the user sees it, with its pending edits applied. With rows {2, 2}
// the first pass appends the subject and the second finds it and returns its name as a duplicate.
// The same name under another type name is a different subject and is added.
std::vector<CString> AddSubjects(CElement* dictionary, const CPendingJournal& dictionaryJournal,
                                 CElement* examSubjects, CPendingJournal& subjectJournal,
                                 const std::vector<int>& rows) {
    std::vector<CString> duplicates;
    CWorkingView entries(dictionary, dictionaryJournal);
    for (int row : rows) {
        auto* entry = entries.ItemAs<CCourse>(row);
        if (!entry)
            continue;
        // Against the subjects as this add leaves them, so one pass never
        // adds a subject twice either.
        CWorkingView chosen(examSubjects, subjectJournal);
        bool already = false;
        for (int i = 0; i < chosen.Size() && !already; ++i) {
            auto* subject = chosen.ItemAs<CCourse>(i);
            already = subject && subject->GetName() == entry->GetName() &&
                      subject->GetTypeName() == entry->GetTypeName();
        }
        if (already)
            duplicates.push_back(entry->GetName());
        else
            subjectJournal.Append(new CCourse(*entry));
    }
    return duplicates;
}

// Rows index the subjects with the journal already applied. Working downwards keeps them valid:
// for {1, 3}, deleting 3 first leaves row 1 in place, while deleting 1 first would move row 3 to
// 2.
void RemoveSubjects(CElement* examSubjects, CPendingJournal& subjectJournal, const std::vector<int>& rows,
                    const std::function<bool(CCourse&)>& confirm) {
    // Built once, before any delete is recorded; the descending order keeps its lower rows in step
    // with the journal.
    CWorkingView chosen(examSubjects, subjectJournal);
    std::vector<int> sorted = rows;
    std::sort(sorted.rbegin(), sorted.rend());
    for (int row : sorted) {
        auto* subject = chosen.ItemAs<CCourse>(row);
        if (!subject)
            continue;
        // Without a confirm function, a subject with a template goes unasked. The function is
        // handed the view's copy, so changes to it do not reach the saved subject.
        if (subject->GetIsHaveTemplate() == 1 && confirm && !confirm(*subject))
            continue;
        subjectJournal.Delete(row);
    }
}
