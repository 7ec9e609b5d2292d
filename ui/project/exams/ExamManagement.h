// The exam management without its window: the dialog's copy of the exam
// list with the deletions and modifications it records, and what the
// project-management command does with them after OK.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/project/NewExam.h"
#include "ui/project/PendingJournal.h"

class CElement;
class CExamination;

enum : int {
    kMsgDeleteExams = 39820,  // "%s": the exams, one a line
    kMsgExamEditsStopped = 39839,
};

class CExamManagement {
public:
    // `exams` is the main frame's list; the copy shares its exam objects.
    explicit CExamManagement(CElement* exams);
    ~CExamManagement();
    CExamManagement(const CExamManagement&) = delete;
    CExamManagement& operator=(const CExamManagement&) = delete;

    // The exams as the operator sees them: the list with the journal
    // replayed. The items are the list's own exams (or the journal's new
    // ones), so marks set on them are the shared marks.
    std::vector<CExamination*> Working() const;

    // The question to ask before rows (ascending) are deleted: the exams'
    // names one a line, and whether the current exam is among them.
    CString DeleteQuestion(const std::vector<int>& rows, bool* current = nullptr) const;
    // Records the deletions from the highest row down; sets m_currentDeleted
    // when the current exam is among them.
    void RecordDeletes(const std::vector<int>& rows);
    // Records the replacement of a row's exam by a copy with new texts.
    void RecordModify(int row, const CString& name, const CString& alias, const CString& grade);

    // The main frame's list was reloaded: the copy follows it, and every
    // record is pointed again at the exam with the alias it was recorded
    // for; records whose exam is gone are dropped.
    void Reload(CElement* exams);

    // Marks the row's exam current and every other one not current.
    void MarkCurrent(int row);

    CElement m_exams;
    CPendingJournal m_examJournal;
    int m_currentDeleted = 0;

private:
    std::vector<CString> m_recordAliases;  // the alias each record was made for
};

// The command's work after the dialog's OK: clears the current exam when it
// was deleted, replays the journal (dropping deleted exams' databases and
// renaming changed aliases), saves the list and makes the last marked exam
// current, loading its subjects when it has none.
CProjectMessage ApplyExamManagement(CExamManagement& management, const CSharedLists& lists,
                                    const CDatabaseFactory& database);
