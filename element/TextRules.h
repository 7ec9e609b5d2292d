// Reading and path rules shared by the string forms of the element model.
#pragma once

#include <vector>

#include "afx/cstring.h"

// Reads the fields of a string form one by one. A read skips any run of
// separators, so an empty field is never returned: the fields after it move
// forward. Once only separators are left a read returns "" and the reader is
// exhausted; every later read returns "" too.
class CFieldReader {
public:
    CFieldReader(const CString& text, const char* separators) : m_text(text), m_separators(separators) {}
    CString Next() { return m_text.Tokenize(m_separators, m_pos); }
    // Everything after the fields read so far, without the separators in
    // front of it; the reader is exhausted afterwards.
    CString Rest();
    bool Exhausted() const { return m_pos < 0; }

private:
    CString m_text;
    const char* m_separators;
    int m_pos = 0;
};

// Every non-empty field of the text, in order (runs of separators collapse).
std::vector<CString> SplitFields(const CString& text, const char* separators);

class CElement;

// Messages (string ids) about values a string form cannot hold.
enum : int {
    kMsgFieldSeparator = 39601,       // "_" in a name, code, grade or time of an exam, subject or type
    kMsgScanFolderSeparator = 39434,  // "!" in a subject's scan folder
    kMsgNulInText = 39435,            // a NUL character in any of them
};

// The separator of the node's string form where its setters must refuse it
// ("_" for exams, subjects and subject types; "" for nodes whose string
// form is not stored or whose names carry "_" by design, such as templates).
const char* NameSeparator(const CElement& node);
// True when `value` can be a name or code of `node`: no NUL character and
// not its string form's separator.
bool FitsStringForm(const CElement& node, const CString& value);
// 0 when every field of the node reads back from its stored string forms
// as it is, else the string id of the message that says which value cannot.
int StringFormProblem(const CElement& node);

// A path as it is stored in a column: "\" becomes "/", then "//" becomes "/"
// (one left-to-right pass).
CString ToStoredPath(const CString& path);

// The folder that stands in for a drive root such as "D:\": the user's home
// folder, ending with "/".
CString DefaultDriveRoot();
