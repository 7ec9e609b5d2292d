/*
 * Holds the naming rules the uploads share: message texts, the subject's local store folder, its
 * remote folders and the form paths take in stored rows. The path builders check the names first
 * and return an empty result when one cannot be a folder name, so callers have to test for empty
 * before using it.
 */
#include "ui/results/upload/UploadCommon.h"

#include "afx/module.h"
#include "afx/stringtable.h"

const char* const kUploadFinishedText = "上传完成";

CString UploadText(int id) {
    return LoadStringById(id);
}

// The table's text is itself the format string, so the entry for this id must hold one "%s", and
// one "%d" for the count overload.
CString UploadText(int id, const CString& detail) {
    CString text;
    text.Format(LoadStringById(id).GetString(), detail.GetString());
    return text;
}

CString UploadText(int id, int count) {
    CString text;
    text.Format(LoadStringById(id).GetString(), count);
    return text;
}

CString CUploadTarget::ProjectId() const {
    return examAlias.IsEmpty() ? CString() : examAlias.Mid(1);
}

bool CUploadTarget::NamesSafe() const {
    return IsSafePathComponent(examAlias) && IsSafePathComponent(subjectAlias) &&
           IsSafePathComponent(typeAlias) && IsSafePathComponent(SubjectFolderName());
}

CString CUploadTarget::StoreFolder() const {
    CString root = cutPath;
    root.Replace("\\\\", "/");
    root.Replace("\\", "/");
    if (root.IsEmpty() || root == "NULL" || !NamesSafe())
        return CString();
    return JoinPath(JoinPath(JoinPath(JoinPath(root, "exam"), "exam_pic"), examAlias), SubjectFolderName());
}

std::vector<CString> RemoteSubjectLevels(int pathType, const CString& examAlias,
                                         const CString& subjectFolder) {
    std::vector<CString> levels;
    // Layout 1 leaves the exam out of its path, so the exam's name is not checked there.
    if (!IsSafePathComponent(subjectFolder) || (pathType != 1 && !IsSafePathComponent(examAlias)))
        return levels;
    switch (pathType) {
        case 0:
            levels = {"/" + examAlias, "/" + examAlias + "/" + subjectFolder};
            break;
        case 1:
            levels = {"/" + subjectFolder};
            break;
        case 2:
            levels = {"/exam", "/exam/exam_pic", "/exam/exam_pic/" + examAlias,
                      "/exam/exam_pic/" + examAlias + "/" + subjectFolder};
            break;
        default:
            break;
    }
    return levels;
}

CString StoredPath(const CString& path) {
    CString p = path;
    p.Replace("\\", "/");
    // One pass can leave a pair behind: "a////b" becomes "a//b" and only then "a/b".
    while (p.Find("//") >= 0)
        p.Replace("//", "/");
    return p;
}
