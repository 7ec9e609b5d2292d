// CStudent: one student as read from the student table, plus the two values
// recognition adds (whether a sheet is already filed, and its image paths).
#pragma once

#include "afx/cstring.h"

class CStudent {
public:
    CStudent();
    // Name and admission number `s`; the six descriptive texts "NULL", the
    // four centre, room and seat texts "0".
    explicit CStudent(const CString& s);
    CStudent(const CStudent& other);
    CStudent& operator=(const CStudent& other);
    ~CStudent();

    CString m_name;
    CString m_admission;
    CString m_grade;
    CString m_class;
    CString m_school;
    CString m_sex;
    CString m_type;
    CString m_remark;
    CString m_center;
    CString m_centerNo;
    CString m_roomNo;
    CString m_seatNo;
    int m_hasSheet = 0;   // 1 when a sheet of the student is already filed
    CString m_sheetPath;  // that sheet's page image paths joined by ";"
};
