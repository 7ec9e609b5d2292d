#include "element/TextRules.h"

#include "afx/module.h"

std::vector<CString> SplitFields(const CString& text, const char* separators) {
    std::vector<CString> fields;
    CFieldReader reader(text, separators);
    for (;;) {
        CString field = reader.Next();
        if (reader.Exhausted())
            break;
        fields.push_back(field);
    }
    return fields;
}

CString ToStoredPath(const CString& path) {
    CString stored(path);
    stored.Replace("\\", "/");
    stored.Replace("//", "/");
    return stored;
}

CString DefaultDriveRoot() {
    CString root = GetHomeFolder();
    if (root.IsEmpty() || root.Right(1) != "/")
        root += "/";
    return root;
}

CString CFieldReader::Rest() {
    CString rest = m_pos < 0 ? CString() : m_text.Mid(m_pos);
    m_pos = -1;
    rest.TrimLeft(m_separators);
    return rest;
}
