// The subject, subject-type and grade dictionaries as the dialogs edit them:
// the rules an entry must meet, and the edits, each of which appends records
// to a pending journal or says (by string id) why it did not.
//
// Entries become stored texts whose fields are joined by "_" (a subject in
// an exam's course_info, a grade inside the exam row), and aliases name
// tables and folders, so every field must be filled in and hold no "_", and
// every alias must also follow the identifier rule.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/project/PendingJournal.h"

class CElement;

// String ids of the messages these rules give besides the dictionary
// dialogs' own.
enum : int {
    kMsgSubjectFieldEmpty = 39600,
    kMsgSeparatorInField = 39601,
    kMsgTypeFieldEmpty = 39602,
};

struct CSubjectFields {
    CString name, alias, typeName, typeAlias;
};

// 0 when the field may stand in an entry; else the id of the message.
int CheckEntryName(const CString& text, int emptyId);
int CheckEntryAlias(const CString& text, int emptyId);
int CheckSubjectFields(const CSubjectFields& fields);
int CheckTypeFields(const CString& name, const CString& alias);
int CheckGradeFields(const CString& name, const CString& alias);

// Grades. 0 when a record was appended; else the message id (159 no row
// selected, 188/189 empty name/alias, the field rules).
int AddGrade(CPendingJournal& grades, const CString& name, const CString& alias);
int ModifyGrade(CPendingJournal& grades, const std::vector<int>& selection, const CString& name,
                const CString& alias);
// Deletes the selected rows (159 when none is selected).
int DeleteSelectedRows(CPendingJournal& journal, const std::vector<int>& selection);

// Subject types, against the saved list with the journal replayed: at most
// one type carries the contain-all flag (292 otherwise).
int AddType(CElement* savedTypes, CPendingJournal& types, const CString& name, const CString& alias,
            int containAll);
int EditType(CElement* savedTypes, CPendingJournal& types, const std::vector<int>& selection,
             const CString& name, const CString& alias, int containAll);

// Subjects. A modified subject is a full copy of the entry with its four
// names set, so everything else it held stays.
int AddSubject(CPendingJournal& subjects, const CSubjectFields& fields);
int ModifySubject(CElement* savedSubjects, CPendingJournal& subjects, int row, const CSubjectFields& fields);
