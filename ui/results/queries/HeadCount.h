// The head count: which students of the chosen centres have no recognised
// sheet in the chosen subjects (and, optionally, no cut images on disk).
// Runs on a worker; results go to a HeadCountSink by centre name.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

namespace queries {

struct HeadCountSubject {
    CString name;
    CString otherName;
    CString typeOtherName;
    CString typeName;
    bool containAllType = false;  // a type that every student takes
};

struct MissingStudent {
    CString admission;
    CString name;
    CString centre;
    CString room;
};

// A row of the counts list: centre, its first centre number, head count.
struct CentreRow {
    CString centre;
    CString centreNo;
    int headCount = 0;
};

class HeadCountSink {
public:
    virtual ~HeadCountSink() = default;
    // `subject` is the index among the ticked subjects.
    virtual void ReportMissing(const MissingStudent& student, int subject) = 0;
    virtual void SetMissingCount(const CString& centre, int subject, int count) = 0;
    virtual void ShowMessage(const CString& text) = 0;
};

struct HeadCountInput {
    CMySQLOperation task;
    CString db;
    std::vector<CString> centres;
    std::vector<HeadCountSubject> subjects;
    CString containAllTypeName;  // the first type every student takes
    CString imageRoot;           // <cut>/exam/exam_pic/<alias>
    bool imageCheck = false;
    std::shared_ptr<const std::atomic<bool>> stop;
};

enum class HeadCountEnd { kFinished, kStopped, kConnectFailed, kSelectFailed };

HeadCountEnd HeadCountRun(const HeadCountInput& input, HeadCountSink& sink);

// Rows of the counts list for the centres, in order; a centre without
// students gets no row.
std::vector<CentreRow> ReadCentreRows(const CMySQLOperation& task, const CString& db,
                                      const std::vector<CString>& centres);

// Centres of the students with a result row in the subject: from the elective
// table first, else from stu_info.
std::vector<CString> SubjectCentres(const CMySQLOperation& task, const CString& db, const CString& otherName,
                                    const CString& typeOtherName);

}  // namespace queries
