// Matching a sheet's admission number to a student of the exam, with the
// matched-student cache that a run and the screen share, and the error rows
// for abnormal and duplicate admission numbers.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "afx/cstring.h"
#include "element/Student.h"
#include "ui/scan/SheetCutting.h"

class CMySQLOperation;

// Error list entries of the matcher (message 61237 or 214, and the text
// the screen shows beside it).
enum : int {
    kMsgAdmissionAbnormal = 61237,
    kMsgAdmissionRepeated = 214,
};

struct ScanErrorEntry {
    int messageId = 0;
    CString text;
};

// Centre, centre number and room number of the students in the cache.
struct MatchScope {
    CString centre;
    CString centreNo;
    CString roomNo;
};

// The subject's student type and the contain-all rule of the type
// dictionary: a contain-all subject takes every student, any other its own
// type and the contain-all type.
struct SubjectStudentTypes {
    CString typeName;
    int containAll = 0;
    CString containAllTypeName;
};

// Students of the current scope by admission number. A run's worker fills
// and reads it while the screen may empty it, so every access holds the
// lock.
class MatchedStudentCache {
public:
    void Clear();
    bool Empty() const;
    // A copy of the entry; false when the number is not cached.
    bool Find(const CString& admission, CStudent& out) const;
    // Records that the student's sheet was written with these page paths;
    // a later sheet of the student is then a duplicate. Call only once the
    // result row is stored.
    void MarkFiled(const CString& admission, const CString& imagePaths);
    MatchScope Scope() const;
    // A copy of every cached student, by admission number.
    std::map<CString, CStudent> Students() const;
    // Empties the scope (hall name, centre and room numbers).
    void ClearScope();

private:
    friend int MatchStudent(CString&, CString&, MatchedStudentCache&, CStudent*, const SubjectStudentTypes&,
                            std::vector<ScanErrorEntry>*, CString, CString, int, int, RecognitionCounters*,
                            int, CMySQLOperation&, CString*, const std::function<bool(const CString&)>&);
    mutable std::mutex m_mutex;
    std::map<CString, CStudent> m_students;
    MatchScope m_scope;
};

// Matches the admission number (name receives the student's name, else the
// admission number). matchStudent 1 looks the number up among the students
// of the scope (verification mode 0 all, 1 the sheet's centre, 2 its room),
// filling the cache on first need; otherwise only a stored result row for
// the number is looked for. 1 when the sheet may be recorded; 0 after an
// error row (type 1 abnormal, 2 duplicate) was written to the subject's
// error table and added to `errors`; 2 when the stored row is this very
// sheet (a run read again after a crash or a Stop: nothing is written);
// 3 when the error row the sheet calls for is stored already (likewise);
// -1 when the database refused the error row (the entry is in `errors`,
// and the caller must not count the sheet as done). A stored row is this
// sheet when its page list is the sheet's own or `isThisSheet` says so.
// In match mode the result table is asked as well, so a row another
// station stored since the cache was filled counts. `connection` is open on the exam
// database with the result and error table names set. centreNo receives
// the centre number the sheet's cuts are filed under; the recognition
// parameters' current centre number is set to it as well.
int MatchStudent(CString& name, CString& school, MatchedStudentCache& cache, CStudent* found,
                 const SubjectStudentTypes& types, std::vector<ScanErrorEntry>* errors, CString admission,
                 CString imageList, int matchStudent, int verificationMode, RecognitionCounters* counters,
                 int wayFlag, CMySQLOperation& connection, CString* centreNo,
                 const std::function<bool(const CString&)>& isThisSheet = nullptr);

// MatchStudent's results besides 0 and 1. kMatchErrorKnown: the error row
// the sheet calls for is stored already (a sheet read again): nothing is
// written or added to `errors`, and the sheet is done.
enum : int { kMatchSameSheet = 2, kMatchErrorKnown = 3, kMatchRowRefused = -1 };

// Writes one row (type, image path, way flag) into the connection's error
// table unless the table holds that very row already.
enum class ErrorRowWrite { Written, Known, Refused };
ErrorRowWrite WriteErrorRowOnce(CMySQLOperation& op, int type, const CString& path, int wayFlag);
