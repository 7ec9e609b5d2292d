#include "element/Examination.h"

#include <cstdlib>
#include <ctime>
#include <vector>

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
    // common (/home/exam_user/), and the type after it is a number; fields
    // after the type are ignored. So the type is a number field after the
    // path: the first one whose path ends in a folder separator, else the
    // last one. Text without a number field is read field by field.
    const CString rest = reader.Rest();
    std::vector<int> starts;  // start of every raw field of `rest`
    starts.push_back(0);
    for (int i = 0; i < rest.GetLength(); ++i)
        if (rest[i] == '_')
            starts.push_back(i + 1);
    auto fieldAt = [&](size_t k) {
        const int end = k + 1 < starts.size() ? starts[k + 1] - 1 : rest.GetLength();
        return rest.Mid(starts[k], end - starts[k]);
    };
    auto pathBefore = [&](size_t k) {
        CString path = rest.Left(starts[k] - 1);
        path.TrimRight('_');
        return path;
    };
    int typeField = -1;
    for (size_t k = 1; k < starts.size(); ++k) {
        if (!IsDecimalNumber(fieldAt(k)) || pathBefore(k).IsEmpty())
            continue;
        typeField = static_cast<int>(k);
        const CString path = pathBefore(k);
        const char lastChar = path.GetAt(path.GetLength() - 1);
        if (lastChar == '/' || lastChar == '\\')
            break;
    }
    if (typeField > 0) {
        m_cutPath = pathBefore(static_cast<size_t>(typeField));
        m_cutPathType = std::atoi(fieldAt(static_cast<size_t>(typeField)));
    } else {
        CFieldReader tail(rest, "_");
        m_cutPath = tail.Next();
        m_cutPathType = std::atoi(tail.Next());
    }
    m_cutPath.Replace("\\\\", "\\");
    return 1;
}
