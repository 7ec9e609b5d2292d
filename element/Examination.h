// CExamination: an exam ("project" on screen); its children are the exam's
// subjects (CCourse).
#pragma once

#include "element/Element.h"

class CExamination : public CElement {
public:
    CExamination();
    CExamination(const CString& name, const CString& otherName, const CString& grade);
    CExamination(const CExamination& other);
    CExamination& operator=(const CExamination& other);
    ~CExamination() override;

    static CExamination* New();
    static CExamination* New(const CString& name, const CString& otherName, const CString& grade);

    CString GetGrade() const { return m_grade; }
    // The text setters refuse "_" (the row's separator) and NUL: false.
    bool SetGrade(const CString& grade);
    CString GetCreateTime() const { return m_createTime; }
    // An empty text stores the current local time, "2016/03/07 08:05:09".
    bool SetCreateTime(const CString& time);
    // Root under which cut answer images and sheet pages are stored; the home
    // folder (ending with "/") by default.
    CString GetCutPath() const { return m_cutPath; }
    int GetCutPathType() const { return m_cutPathType; }
    // Also forgets the save path, so that it is derived again. The path may
    // hold "_" (the row is read from its end); a NUL is refused.
    bool SetCutPath(const CString& path, int type);
    // "<cut path>/exam/exam_pic/<other name>", derived on first use and kept.
    // Empty (and not kept) when the other name cannot name a folder.
    CString GetSavePath();
    int GetIsCurrent() const { return m_isCurrent; }
    void SetIsCurrent(int isCurrent) { m_isCurrent = isCurrent; }
    int GetCurrentCourseNum() const { return m_currentCourseNum; }
    void SetCurrentCourseNum(int number) { m_currentCourseNum = number; }
    // The current subject; null when none is set or the number is out of range.
    CElement* GetCurrentCourse();

    // "name_other_grade_time_cutpath_type" (column exam_info).
    CString GetString() override;
    int SetString(const CString& text) override;

private:
    CString m_grade;
    CString m_createTime;
    CString m_cutPath;
    CString m_savePath;
    int m_cutPathType = 0;
    int m_isCurrent = 0;
    int m_currentCourseNum = -1;
};
