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

// A path as it is stored in a column: "\" becomes "/", then "//" becomes "/"
// (one left-to-right pass).
CString ToStoredPath(const CString& path);

// The folder that stands in for a drive root such as "D:\": the user's home
// folder, ending with "/".
CString DefaultDriveRoot();
