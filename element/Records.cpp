/*
 * Defines how the model's value records are built and copied, and the one computation among them:
 * cutting a range of digits out of an admission number.
 */
#include "element/Records.h"

#include <algorithm>

CAdmission::CAdmission() = default;
CAdmission::CAdmission(const CString& number) : m_number(number) {}
CAdmission::CAdmission(const CAdmission& other) = default;
CAdmission& CAdmission::operator=(const CAdmission& other) = default;
CAdmission::~CAdmission() = default;

CString CAdmission::GetSpecifyNumber(int start, int end) const {
    if (end == 0) {
        // The order test below is skipped in this case; a start beyond the last position is caught
        // by the count test instead.
        end = m_number.GetLength() - 1;
    } else if (start > end) {
        return CString();
    }
    // Left drops the digit at end and those after it; the count then drops the digits up to and
    // including start. For 2016031205 with (3, 8) the head is "20160312" and the count 8 - 3 - 1 =
    // 4, giving "0312".
    const CString head = m_number.Left(end);
    // Wide arithmetic: a start far below 0 must not overflow the count.
    const long long count = static_cast<long long>(head.GetLength()) - start - 1;
    if (count <= 0)
        return CString();
    // A negative start makes the count larger than the head, hence the cap: start -5 with a head
    // of 3 digits counts 7 and takes 3.
    return head.Right(static_cast<int>(std::min<long long>(count, head.GetLength())));
}

CThreshold::CThreshold() = default;
CThreshold::CThreshold(const CThreshold& other) = default;
CThreshold& CThreshold::operator=(const CThreshold& other) = default;
CThreshold::~CThreshold() = default;

CObjectiveThreshold::CObjectiveThreshold() = default;
CObjectiveThreshold::CObjectiveThreshold(const CObjectiveThreshold& other) = default;
CObjectiveThreshold& CObjectiveThreshold::operator=(const CObjectiveThreshold& other) = default;
CObjectiveThreshold::~CObjectiveThreshold() = default;

CTemplateViewData::CTemplateViewData() = default;
CTemplateViewData::CTemplateViewData(const CTemplateViewData& other) = default;
CTemplateViewData& CTemplateViewData::operator=(const CTemplateViewData& other) = default;
CTemplateViewData::~CTemplateViewData() = default;

CExamGuide::CExamGuide() = default;
CExamGuide::CExamGuide(const CExamGuide&) {}
CExamGuide& CExamGuide::operator=(const CExamGuide&) {
    return *this;
}
CExamGuide::~CExamGuide() = default;

CExaminationHall::CExaminationHall() = default;
CExaminationHall::CExaminationHall(const CExaminationHall& other) = default;
CExaminationHall& CExaminationHall::operator=(const CExaminationHall& other) = default;
CExaminationHall::~CExaminationHall() = default;
