/*
 * Builds student records, either with empty texts or with placeholders around one given text. Both
 * ways leave m_hasSheet 0 and m_sheetPath empty.
 */
#include "element/Student.h"

CStudent::CStudent() = default;

CStudent::CStudent(const CString& s)
    : m_name(s),
      m_admission(s),
      m_grade("NULL"),
      m_class("NULL"),
      m_school("NULL"),
      m_sex("NULL"),
      m_type("NULL"),
      m_remark("NULL"),
      m_center("0"),
      m_centerNo("0"),
      m_roomNo("0"),
      m_seatNo("0") {}

CStudent::CStudent(const CStudent& other) = default;
CStudent& CStudent::operator=(const CStudent& other) = default;
CStudent::~CStudent() = default;
