// CString: the text type every deliverable shares. It holds UTF-8 bytes and
// keeps the semantics of the class-library string the rest of the code was
// written against: byte indexes, Mid/Left/Right clamping, Tokenize skipping
// runs of separators, Format with printf rules.
#pragma once

#include <cstdarg>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* s) : m_s(s ? s : "") {}  // NOLINT: implicit like the original
    CString(const char* s, int n) : m_s(s ? std::string(s, n > 0 ? n : 0) : std::string()) {}
    CString(char c, int repeat = 1) : m_s(repeat > 0 ? repeat : 0, c) {}
    CString(const std::string& s) : m_s(s) {}        // NOLINT
    CString(std::string&& s) : m_s(std::move(s)) {}  // NOLINT
    CString(std::string_view s) : m_s(s) {}          // NOLINT

    // Access.
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    const char* GetString() const { return m_s.c_str(); }
    operator const char*() const { return m_s.c_str(); }  // NOLINT: LPCTSTR conversion
    const std::string& str() const { return m_s; }
    std::string& str() { return m_s; }
    char GetAt(int i) const { return (i >= 0 && i < GetLength()) ? m_s[i] : '\0'; }
    void SetAt(int i, char c) {
        if (i >= 0 && i < GetLength())
            m_s[i] = c;
    }
    char operator[](int i) const { return GetAt(i); }

    // Building.
    CString& operator=(const char* s) {
        m_s = s ? s : "";
        return *this;
    }
    CString& operator+=(const CString& o) {
        m_s += o.m_s;
        return *this;
    }
    CString& operator+=(const char* s) {
        if (s)
            m_s += s;
        return *this;
    }
    CString& operator+=(char c) {
        m_s += c;
        return *this;
    }
    void Append(const char* s) {
        if (s)
            m_s += s;
    }
    void Append(const char* s, int n) {
        if (s && n > 0)
            m_s.append(s, n);
    }
    void AppendChar(char c) { m_s += c; }
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* fmt, va_list args);
    int Insert(int index, const char* s);
    int Insert(int index, char c);
    int Delete(int index, int count = 1);
    int Replace(const char* oldText, const char* newText);
    int Replace(char oldChar, char newChar);
    int Remove(char c);

    // Parts. Indexes and counts are bytes and are clamped like the original.
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* set) const;
    CString SpanExcluding(const char* set) const;

    // Next field after `start`: skips any run of separators, returns up to the
    // next separator and moves past it. With nothing but separators left it
    // returns empty and sets start to -1; every later call returns empty.
    CString Tokenize(const char* separators, int& start) const;

    // Search; -1 when not found.
    int Find(const char* s, int start = 0) const;
    int Find(char c, int start = 0) const;
    int ReverseFind(char c) const;
    int FindOneOf(const char* set) const;

    // Case and blanks (ASCII letters only; other bytes are kept).
    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(const char* set);
    CString& TrimLeft(const char* set);
    CString& TrimRight(const char* set);
    CString& Trim(char c);
    CString& TrimLeft(char c);
    CString& TrimRight(char c);

    int Compare(const char* s) const;
    int CompareNoCase(const char* s) const;

    // Cuts the text to at most capacity - 1 bytes (a C buffer of `capacity`
    // with its terminator) without splitting a UTF-8 character.
    CString& CutToCapacity(int capacity);

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend bool operator!=(const CString& a, const CString& b) { return a.m_s != b.m_s; }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_s + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_s); }
    friend CString operator+(const CString& a, char b) { return CString(a.m_s + b); }
    friend CString operator+(char a, const CString& b) { return CString(a + b.m_s); }
    friend std::ostream& operator<<(std::ostream& os, const CString& s) { return os << s.m_s; }

private:
    std::string m_s;
};

// Byte length of the longest prefix of `text` that fits in `maxBytes` without
// splitting a UTF-8 character.
int Utf8PrefixLength(std::string_view text, int maxBytes);

template <>
struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
