// Subject template management without its windows: the template names of a
// subject's folder, the deletion records of the delete dialog, and what the
// template-management command does with the records after OK.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/project/NewExam.h"
#include "ui/project/PendingJournal.h"

class CCourse;
class CExamination;

enum : int {
    kMsgTemplateFolderNotRewritten = 39821,  // "%s": the subject
};

// The names of the templates in the subject's template folder; false when
// the folder cannot be read (its messages in `messages`, when given).
bool ReadTemplateNames(CCourse* subject, std::vector<CString>& names,
                       std::vector<CString>* messages = nullptr);

// The names left once the journal's pending deletions of the subject's
// templates have run.
std::vector<CString> PendingTemplateNames(std::vector<CString> names, const CPendingJournal& journal,
                                          int subjectIndex);

// Records the deletion of the subject's templates `rows` (ascending) of
// `count`: a replace of the subject by a copy, then a delete per row from
// the last to the first. The copy keeps its template path while templates
// remain and has none when all go.
void RecordTemplateDeletes(CPendingJournal& journal, CCourse* subject, int subjectIndex,
                           const std::vector<int>& rows, int count);

// After OK: replays the subject journal on the exam; a subject that kept
// some of its templates gets its folder rewritten without the deleted ones
// (the old folder goes to the trash). Then the dictionaries' journals and
// their saves, as subject management does. Messages name what failed.
std::vector<CString> ApplyTemplateManagement(CExamination* exam, const CSharedLists& lists,
                                             CPendingJournal& subjects, CPendingJournal& subjectDictionary,
                                             CPendingJournal& types, const CDatabaseFactory& database);
