#include "element/Examination.h"

#include <cstdlib>
#include <ctime>

#include "afx/module.h"
#include "element/NewNode.h"
#include "element/TextRules.h"

CExamination::CExamination() : CElement(kElementExamination), m_cutPath(DefaultDriveRoot()) {
    SetCreateTime("");
}

CExamination::CExamination(const CString& name, const CString& otherName, const CString& grade)
    : CElement(kElementExamination, name, otherName), m_grade(grade), m_cutPath(DefaultDriveRoot()) {
    SetCreateTime("");
}

CExamination::CExamination(const CExamination& other) = default;
CExamination& CExamination::operator=(const CExamination& other) = default;
CExamination::~CExamination() = default;

CExamination* CExamination::New() {
    return NewNode<CExamination>();
}

CExamination* CExamination::New(const CString& name, const CString& otherName, const CString& grade) {
    return NewNode<CExamination>(name, otherName, grade);
}

bool CExamination::SetGrade(const CString& grade) {
    if (!FitsStringForm(*this, grade))
        return false;
    m_grade = grade;
    return true;
}

bool CExamination::SetCreateTime(const CString& time) {
    if (!time.IsEmpty()) {
        if (!FitsStringForm(*this, time))
            return false;
        m_createTime = time;
        return true;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    m_createTime.Format("%02d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return true;
}

bool CExamination::SetCutPath(const CString& path, int type) {
    if (path.str().find('\0') != std::string::npos)
        return false;
    m_cutPath = path;
    m_cutPathType = type;
    m_savePath.Empty();
    return true;
}

CString CExamination::GetSavePath() {
    if (!m_savePath.IsEmpty())
        return m_savePath;
    // The other name becomes a folder name: it must be one safe component.
    if (!IsSafePathComponent(GetOtherName()))
        return CString();
    CString path;
    path.Format("%s/exam/exam_pic/%s", m_cutPath.GetString(), GetOtherName().GetString());
    m_savePath = ToStoredPath(path);
    return m_savePath;
}

CElement* CExamination::GetCurrentCourse() {
    if (m_currentCourseNum == -1 || m_currentCourseNum >= size())
        return nullptr;
    return item(m_currentCourseNum);
}

CString CExamination::GetString() {
    CString text;
    text.Format("%s_%s_%s_%s_%s_%d", GetName().GetString(), GetOtherName().GetString(), m_grade.GetString(),
                m_createTime.GetString(), m_cutPath.GetString(), m_cutPathType);
    // Each backslash stands doubled exactly once, even when it came doubled.
    text.Replace("\\\\", "\\");
    text.Replace("\\", "\\\\");
    return text;
}

namespace {
bool IsDecimalNumber(const CString& text) {
    int i = text.GetAt(0) == '-' ? 1 : 0;
    if (i >= text.GetLength())
        return false;
    for (; i < text.GetLength(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}
}  // namespace

int CExamination::SetString(const CString& text) {
    if (text.IsEmpty())
        return 0;
    CFieldReader reader(text, "_");
    SetName(reader.Next());
    SetOtherName(reader.Next());
    m_grade = reader.Next();
    m_createTime = reader.Next();
    // The cut path is the one field taken from the file system, where "_" is
    // common (/home/exam_user/). It is the last text field and the type after
    // it is a number, so the path runs up to the last separator; any other
    // text is read field by field as before.
    const CString rest = reader.Rest();
    const int last = rest.ReverseFind('_');
    if (last > 0 && IsDecimalNumber(rest.Mid(last + 1))) {
        m_cutPath = rest.Left(last);
        m_cutPath.TrimRight('_');
        m_cutPathType = std::atoi(rest.Mid(last + 1));
    } else {
        CFieldReader tail(rest, "_");
        m_cutPath = tail.Next();
        m_cutPathType = std::atoi(tail.Next());
    }
    m_cutPath.Replace("\\\\", "\\");
    return 1;
}
