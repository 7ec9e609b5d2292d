// The admission check of a settle. It only decides: whether the settle may
// go on, the student's name and centre number, and whether a stored sheet
// of the same number is to be replaced or set aside as a repeated sheet.
// Nothing is written here; the settle applies the decision after the sheet
// was recognised again.
#pragma once

#include <functional>

#include "afx/cstring.h"

class CMySQLOperation;

struct AdmissionCheckInput {
    CString admission;
    CString pages;  // page list of the sheet being settled
    bool matchStudents = false;
    bool repeatCheck = true;
    int typeIndex = 0;
    CString savedSheetAdmission;  // of the current repeated-sheet row
};

struct AdmissionDecision {
    bool goOn = false;
    int messageId = 0;  // the message already due when goOn is false
    CString messageText;
    CString studentName;
    CString centreNo;
    bool deleteStored = false;  // the stored result row goes
    CString storedPages;        // set when the stored sheet becomes a repeated sheet
};

// `op` has the result table name set. typeFits answers whether the
// student's type fits the subject; askRepeat asks whether to go on with a
// number that already has another stored sheet.
AdmissionDecision CheckAdmission(CMySQLOperation& op, const CString& db, const AdmissionCheckInput& in,
                                 const std::function<bool(const CString&)>& typeFits,
                                 const std::function<bool()>& askRepeat);
