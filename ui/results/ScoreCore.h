// The pieces every score calculation shares: finding a chosen subject, the
// subject's answer key per paper type, the marks of one answer string and
// competition ranks. No windows here; the runs call these on their worker
// threads and tests call them directly.
#pragma once

#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "element/Question.h"

class CCourse;
class CElement;

namespace results {

// The first subject of the exam with that exact name and a template; null
// when there is none (never some other subject).
CCourse* FindChosenSubject(CElement* exam, const CString& name);

// The key of one paper type, questions in key-table order.
struct PaperKey {
    CString type;  // ab_type as stored
    std::vector<std::unique_ptr<CQuestion>> questions;
};

// A subject's key: one question list per paper type, in the order the types
// first appear in the key table.
struct SubjectKey {
    std::vector<PaperKey> papers;

    bool Empty() const { return papers.empty(); }
    // The key a sheet of paper type `paperType` is scored with: the only
    // paper's key when the subject is keyed for one type, else the key of
    // that type; null when the sheet's type has no key.
    const PaperKey* ForPaper(const CString& paperType) const;
};

// Builds the key from key-table rows, each given as its six fields in column
// order (ab_type, qus_type, qus_no, answer, full_mark, part_mark). A row
// short of fields keeps its fields' places; missing ones are empty.
void BuildSubjectKey(const std::vector<std::vector<CString>>& rows, SubjectKey& key);

// Reads the subject's "<alias>_<type alias>_key_info" table in `db` through
// its own connection (a copy of `task`); false when it cannot be read (the
// key is then empty).
bool LoadSubjectKey(const CMySQLOperation& task, const CString& db, const CString& otherName,
                    const CString& typeOtherName, SubjectKey& key);

// A mark text read as a number: leading blanks skipped, the longest numeric
// prefix, 0 when there is none.
double MarkValue(const CString& mark);

// The answers of one answer string ("_"-separated, empty pieces dropped).
std::vector<CString> SplitAnswers(const CString& answers);

// Scores an answer string: answer j against question j, summed in single
// precision. `marks` (when given) receives one mark per answer that has a
// question; answers beyond the key are ignored.
float ScoreAnswerString(const PaperKey& key, const CString& answers, std::vector<CString>* marks = nullptr);

// One entry of a ranking set.
struct RankEntry {
    float score = 0.0f;
    int row = 0;
};
struct RankedEntry {
    int row = 0;
    int rank = 0;
};

// Competition ranks (90, 90, 85 -> 1, 1, 3): scores within 1e-7 are equal;
// equal scores keep their insertion order.
std::vector<RankedEntry> AssignRanks(std::vector<RankEntry> entries);

// A ranking set of all entries and one per class key, classes in the order
// they were first met.
struct RankingSets {
    std::vector<RankEntry> all;
    std::vector<std::vector<RankEntry>> classes;
    std::vector<CString> classKeys;

    void Add(const CString& classKey, float score, int row);
};

// "school_class": one class name at two schools is two classes.
CString ClassKey(const CString& school, const CString& className);

// "%0.1f" of a score.
CString FormatScore(float score);

}  // namespace results
