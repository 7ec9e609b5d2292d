// The admission-number layout without widgets: the digit count of an
// exam's admission numbers, the check of the centre, room and remark digit
// ranges, and the run that counts rooms and students per centre and then
// writes centre, room and seat numbers into stu_info.
#pragma once

#include <atomic>
#include <functional>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

namespace students {

// 1-based digit positions, first and last inclusive.
struct AdmissionRanges {
    int centreStart = 0, centreEnd = 0;
    int roomStart = 0, roomEnd = 0;
    int remarkStart = 0, remarkEnd = 0;
};

// The shortest admission number's length in the exam database `alias`;
// 0 without students. Returns 0, 104 or 105.
int ReadDigitCount(CMySQLOperation database, const CString& alias, int& digits);

// 0 when the ranges can be used with numbers of `digits` digits, else the
// message id: 61357 (nothing set), 61358 (centre), 61359 (room),
// 61360 (remark). A centre range beyond the digit count is refused too.
int ValidateAdmissionRanges(const AdmissionRanges& ranges, int digits);

// One line of the centre list.
struct CentreCount {
    CString school;
    CString centre;
    int rooms = 0;
    int students = 0;
};

// Counts rooms and students of every (school, centre code) pair, handing
// each line to `onLine`, until `stop` is set; then writes the layout
// whether or not the counting was stopped. Returns 0 (done), 104 or 105
// (nothing counted, nothing written).
int RunAdmissionLayout(CMySQLOperation database, const CString& alias, const AdmissionRanges& ranges,
                       const std::atomic<int>& stop, const std::function<void(const CentreCount&)>& onLine);

}  // namespace students
