// The small value records of the element model.
#pragma once

#include "afx/cstring.h"

// One admission number.
class CAdmission {
public:
    CAdmission();
    explicit CAdmission(const CString& number);
    CAdmission(const CAdmission& other);
    CAdmission& operator=(const CAdmission& other);
    ~CAdmission();

    // The digits strictly between positions `start` and `end` (0-based, both
    // excluded); `end` 0 means the last position. With 2016031205: (3, 8)
    // gives "0312", (0, 0) gives "01603120"; "" when start > end.
    CString GetSpecifyNumber(int start, int end) const;

private:
    CString m_number;
};

// Thresholds held by the main frame and the threshold dialog: four ints and a
// double, all -1 after construction.
class CThreshold {
public:
    CThreshold();
    CThreshold(const CThreshold& other);
    CThreshold& operator=(const CThreshold& other);
    ~CThreshold();

    int m_value1 = -1;
    int m_value2 = -1;
    int m_value3 = -1;
    int m_value4 = -1;
    double m_ratio = -1.0;
};

// Four 32-bit values the main frame holds; nothing reads them.
class CObjectiveThreshold {
public:
    CObjectiveThreshold();
    CObjectiveThreshold(const CObjectiveThreshold& other);
    CObjectiveThreshold& operator=(const CObjectiveThreshold& other);
    ~CObjectiveThreshold();

    int m_value1 = 0;
    int m_value2 = 0;
    int m_value3 = 0;
    int m_value4 = 0;
};

class CTemplateViewData {
public:
    CTemplateViewData();
    CTemplateViewData(const CTemplateViewData& other);
    CTemplateViewData& operator=(const CTemplateViewData& other);
    ~CTemplateViewData();

    int m_value = 0;
};

class CExamGuide {
public:
    CExamGuide();
    CExamGuide(const CExamGuide& other);
    CExamGuide& operator=(const CExamGuide& other);
    ~CExamGuide();
};

// An examination hall: text, text, int, int, text, text, int, int, int.
class CExaminationHall {
public:
    CExaminationHall();
    CExaminationHall(const CExaminationHall& other);
    CExaminationHall& operator=(const CExaminationHall& other);
    ~CExaminationHall();

    CString m_text1;
    CString m_text2;
    int m_int1 = 0;
    int m_int2 = 0;
    CString m_text3;
    CString m_text4;
    int m_int3 = 0;
    int m_int4 = 0;
    int m_int5 = 0;
};
