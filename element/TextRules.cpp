/*
 * Holds the text rules the element nodes share: splitting into fields, normalising paths, and
 * checking that values survive being joined with separators. FitsStringForm tests one value before
 * it is set, while StringFormProblem tests a whole node and names the message to show. Both take a
 * NUL or the form's own separator as a value that would not read back.
 */
#include "element/TextRules.h"

#include "element/Course.h"
#include "element/Dictionary.h"
#include "element/Examination.h"

#include "afx/module.h"

std::vector<CString> SplitFields(const CString& text, const char* separators) {
    std::vector<CString> fields;
    CFieldReader reader(text, separators);
    for (;;) {
        CString field = reader.Next();
        // Tested after the read, because only a read that finds no field exhausts the reader;
        // testing before it would add an empty field at the end. "a,b,," gives "a" and "b".
        if (reader.Exhausted())
            break;
        fields.push_back(field);
    }
    return fields;
}

CString ToStoredPath(const CString& path) {
    CString stored(path);
    // Backslashes go first so that doubled ones collapse too: "a\\b" becomes "a//b", then "a/b".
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
    // An exhausted reader has position -1, which must not reach Mid; a second call therefore
    // returns "".
    CString rest = m_pos < 0 ? CString() : m_text.Mid(m_pos);
    m_pos = -1;
    rest.TrimLeft(m_separators);
    return rest;
}

namespace {

bool HasNul(const CString& value) {
    // Searches the std::string, since a C string search would stop at the NUL itself.
    return value.str().find('\0') != std::string::npos;
}

bool Holds(const CString& value, char separator) {
    return value.str().find(separator) != std::string::npos;
}

}  // namespace

const char* NameSeparator(const CElement& node) {
    if (dynamic_cast<const CExamination*>(&node) || dynamic_cast<const CCourse*>(&node) ||
        dynamic_cast<const CType*>(&node)) {
        return "_";
    }
    return "";
}

bool FitsStringForm(const CElement& node, const CString& value) {
    const char* separator = NameSeparator(node);
    // An empty separator means no separator rule, so only the NUL test applies.
    return !HasNul(value) && (!*separator || !Holds(value, *separator));
}

int StringFormProblem(const CElement& node) {
    std::vector<CString> names = {node.GetName(), node.GetOtherName()};
    if (const auto* exam = dynamic_cast<const CExamination*>(&node)) {
        names.push_back(exam->GetGrade());
        names.push_back(exam->GetCreateTime());
        // Paths are tested apart from the names because "_" is allowed in them.
        if (HasNul(exam->GetCutPath()))
            return kMsgNulInText;
    } else if (const auto* course = dynamic_cast<const CCourse*>(&node)) {
        names.push_back(course->GetTypeName());
        names.push_back(course->GetTypeOtherName());
        const CString folder = course->GetScanConfig().m_saveFolder;
        if (HasNul(folder) || HasNul(course->GetTemplatePath()))
            return kMsgNulInText;
        // The folder is one field of the "!"-separated settings text, so a "!" inside it would
        // shift the fields after it.
        if (Holds(folder, '!'))
            return kMsgScanFolderSeparator;
    } else if (!dynamic_cast<const CType*>(&node)) {
        return 0;
    }
    for (const CString& name : names) {
        if (HasNul(name))
            return kMsgNulInText;
        if (Holds(name, '_'))
            return kMsgFieldSeparator;
    }
    return 0;
}
