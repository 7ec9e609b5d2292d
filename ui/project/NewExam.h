// The new-exam wizard without its windows: the basic-data page's checks and
// the exam database it makes or moves, the subject page's choices, the
// finish that replays the pages' journals on the shared lists and saves
// them, and the cancel that removes what this run made.
#pragma once

#include <functional>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/project/PendingJournal.h"

class CCourse;
class CElement;
class CExamination;

// A database task with the program's connection settings, its m_database
// the exam-list database (exam_libs in the program).
using CDatabaseFactory = std::function<CMySQLOperation()>;

enum : int {
    kMsgAliasOfOtherExam = 39603,
    kMsgAliasReserved = 39604,
    kMsgAliasDatabaseExists = 39605,
    kMsgExamDatabaseNotCreated = 39606,
    kMsgExamDatabaseNotRenamed = 39607,
    kMsgExamNotSaved = 39608,
};

// A message to show: its string id (0: nothing to show) and its text.
struct CProjectMessage {
    int id = 0;
    CString text;
    bool IsEmpty() const { return id == 0; }
};
CProjectMessage MessageOf(int id);

// True for names an exam database must never take: the server's own
// databases and the exam-list database.
bool IsReservedDatabaseName(const CString& name, const CString& libsDatabase);

struct CBasicData {
    CString name, alias, grade;
};

// "下一步" / "完成" of the basic-data page in the wizard. Checks the alias
// rule, the three fields (170, 171, 172, no "_"), then that the alias names
// no other exam of `examList`, no reserved database and no database that
// exists already (unless it is `previousAlias`, the one this run made).
// Only then the database is made (no previous alias) or moved from the
// previous alias (copied, checked, then the old one dropped; a failed move
// keeps the old database and removes a partial copy). On success the exam
// takes the three fields and previousAlias becomes the alias.
CProjectMessage StepBasicData(CExamination& exam, const CBasicData& input, CString& previousAlias,
                              CElement* examList, const CDatabaseFactory& database);

// "完成" in modify mode: the alias rule only.
CProjectMessage CheckModifiedBasicData(const CBasicData& input);

// Cancelling the wizard: drops the database this run made (`createdAlias`,
// the page's previous alias), unless an exam of the list names it.
bool DropWizardDatabase(const CString& createdAlias, CElement* examList, const CDatabaseFactory& database);

// The main frame's lists the wizard and the dictionary commands change.
struct CSharedLists {
    CElement* examList = nullptr;
    CElement* subjects = nullptr;
    CElement* grades = nullptr;
    CElement* types = nullptr;
    CExamination** currentExam = nullptr;
};

// Finishing the wizard: the exam joins the list (the list owns it) as the
// only current exam; the journals are replayed (subjects on the exam, then
// grades, subject dictionary, types) and everything is saved. A failed save
// comes back as message 39608 naming what was not saved.
CProjectMessage FinishNewExam(CExamination* exam, const CSharedLists& lists, CPendingJournal& examSubjects,
                              CPendingJournal& grades, CPendingJournal& subjectDictionary,
                              CPendingJournal& types, const CDatabaseFactory& database);

// Subject management without the wizard: the journals on the current exam
// and the dictionaries, then the exam's subjects and both dictionaries saved.
CProjectMessage ApplySubjectManagement(CExamination* exam, const CSharedLists& lists,
                                       CPendingJournal& examSubjects, CPendingJournal& subjectDictionary,
                                       CPendingJournal& types, const CDatabaseFactory& database);

// Dictionary commands: replay and save (kind 0xF002 subjects, 0xF006 types,
// 0xF008 grades). A failed save gives message 39614.
CProjectMessage ApplyDictionaries(const CSharedLists& lists, CPendingJournal* subjects,
                                  CPendingJournal* types, CPendingJournal* grades,
                                  const CDatabaseFactory& database);

// The exam list saved (the path-management command).
CProjectMessage SaveExamList(CElement* examList, const CDatabaseFactory& database);

// The subject page. ">" / ">>": every dictionary row given whose name and
// type name are not yet among the exam's subjects is appended; the names of
// the others come back (">" shows them with 153).
std::vector<CString> AddSubjects(CElement* dictionary, const CPendingJournal& dictionaryJournal,
                                 CElement* examSubjects, CPendingJournal& subjectJournal,
                                 const std::vector<int>& rows);
// "<" / "<<": the rows given, from the last to the first; a subject with a
// template goes only when `confirm` says yes.
void RemoveSubjects(CElement* examSubjects, CPendingJournal& subjectJournal, const std::vector<int>& rows,
                    const std::function<bool(CCourse&)>& confirm);
