/*
 * Implements the string class's formatting, editing, slicing, searching and trimming on top of one
 * std::string. Positions are byte offsets, and out-of-range ones are clamped or answered with an
 * empty or -1 result instead of throwing. The slicing methods return new strings, while the
 * trimming and case methods change the object and return it so that calls can be chained.
 * Set-based searches, spans, tokens and trims share InSet, so they agree on what a null set means:
 * it matches nothing.
 */
#include "afx/cstring.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
bool InSet(char c, const char* set) {
    // strchr also finds the terminator of the set, so without the '\0' test a zero byte inside the
    // text would count as a member of every set.
    return set && c != '\0' && std::strchr(set, c) != nullptr;
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
}  // namespace

int Utf8PrefixLength(std::string_view text, int maxBytes) {
    if (maxBytes <= 0)
        return 0;
    if (static_cast<size_t>(maxBytes) >= text.size())
        return static_cast<int>(text.size());
    // text[n] is the first byte to be dropped; it exists because maxBytes is below the size here.
    // For E4 BD A0 E5 A5 BD and a limit of 4, text[4] is a continuation byte and text[3] a lead
    // byte, so the result is 3.
    int n = maxBytes;
    // Step back over continuation bytes to the lead byte of the cut character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

void CString::FormatV(const char* fmt, va_list args) {
    va_list copy;
    // The first vsnprintf uses up its argument list, so it works on a copy and leaves args intact
    // for a second pass.
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt ? fmt : "", copy);
    va_end(copy);
    if (n < 0) {
        m_s.clear();
        return;
    }
    // n excludes the terminator: 255 characters still fit the small buffer, 256 need the heap. The
    // text is built outside m_s, so an argument may point into this string's own contents.
    if (n < static_cast<int>(sizeof small)) {
        m_s.assign(small, n);
        return;
    }
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    m_s.assign(buf.data(), n);
}

void CString::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CString::AppendFormat(const char* fmt, ...) {
    // Formatting into a separate string keeps the current text unchanged until the arguments have
    // been read, so they may refer to it.
    CString tail;
    va_list args;
    va_start(args, fmt);
    tail.FormatV(fmt, args);
    va_end(args);
    m_s += tail.m_s;
}

int CString::Insert(int index, const char* s) {
    index = std::clamp(index, 0, GetLength());
    if (s)
        m_s.insert(static_cast<size_t>(index), s);
    return GetLength();
}

int CString::Insert(int index, char c) {
    index = std::clamp(index, 0, GetLength());
    m_s.insert(m_s.begin() + index, c);
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index < 0)
        index = 0;
    // erase stops at the end of the text by itself, so a count that is too large just deletes the
    // rest.
    if (count > 0 && index < GetLength())
        m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

int CString::Replace(const char* oldText, const char* newText) {
    if (!oldText || !*oldText)
        return 0;
    const std::string from(oldText), to(newText ? newText : "");
    int count = 0;
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = m_s.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(m_s, pos, hit - pos);
        out += to;
        // The search goes on behind the match in the unchanged source, so inserted text is never
        // matched again and matches don't overlap: replacing "aa" with "b" in "aaa" gives "ba" and
        // a count of 1.
        pos = hit + from.size();
        ++count;
    }
    if (count) {
        out.append(m_s, pos, std::string::npos);
        m_s.swap(out);
    }
    return count;
}

int CString::Replace(char oldChar, char newChar) {
    int count = 0;
    for (char& c : m_s)
        if (c == oldChar) {
            c = newChar;
            ++count;
        }
    return count;
}

int CString::Remove(char c) {
    const auto before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), c), m_s.end());
    return static_cast<int>(before - m_s.size());
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    if (first >= GetLength())
        return CString();
    // Subtracting from the length avoids computing first + count, which could overflow. On
    // "hello", Mid(3, 10) is cut to 2 bytes and gives "lo".
    count = std::min(count, GetLength() - first);
    return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const {
    return Mid(0, count);
}

CString CString::Right(int count) const {
    if (count <= 0)
        return CString();
    if (count >= GetLength())
        return *this;
    return CString(m_s.substr(m_s.size() - static_cast<size_t>(count)));
}

CString CString::SpanIncluding(const char* set) const {
    int n = 0;
    while (n < GetLength() && InSet(m_s[n], set))
        ++n;
    return Left(n);
}

CString CString::SpanExcluding(const char* set) const {
    int n = 0;
    while (n < GetLength() && !InSet(m_s[n], set))
        ++n;
    return Left(n);
}

CString CString::Tokenize(const char* separators, int& start) const {
    if (start < 0)
        return CString();
    // With no separators the remaining text is one token. start has to reach -1 after it, or a
    // caller's loop would not end.
    if (!separators || !*separators) {
        if (start < GetLength())
            return Mid(start);
        start = -1;
        return CString();
    }
    int pos = start;
    while (pos < GetLength() && InSet(m_s[pos], separators))
        ++pos;
    if (pos >= GetLength()) {
        start = -1;
        return CString();
    }
    int end = pos;
    while (end < GetLength() && !InSet(m_s[end], separators))
        ++end;
    // This may point one past the end, which the next call turns into -1. For "a,,b" split at ",",
    // start goes from 0 to 2 with "a", then to 5 with "b", then to -1.
    start = end + 1;
    return Mid(pos, end - pos);
}

int CString::Find(const char* s, int start) const {
    // start may equal the length, where an empty search text still matches; the single-character
    // overload refuses that position because no byte is there.
    if (!s || start < 0 || start > GetLength())
        return -1;
    size_t hit = m_s.find(s, static_cast<size_t>(start));
    return hit == std::string::npos ? -1 : static_cast<int>(hit);
}

int CString::Find(char c, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    size_t hit = m_s.find(c, static_cast<size_t>(start));
    return hit == std::string::npos ? -1 : static_cast<int>(hit);
}

int CString::ReverseFind(char c) const {
    size_t hit = m_s.rfind(c);
    return hit == std::string::npos ? -1 : static_cast<int>(hit);
}

int CString::FindOneOf(const char* set) const {
    for (int i = 0; i < GetLength(); ++i)
        if (InSet(m_s[i], set))
            return i;
    return -1;
}

CString& CString::MakeUpper() {
    for (char& c : m_s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : m_s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return *this;
}

CString& CString::Trim() {
    return TrimLeft().TrimRight();
}

CString& CString::TrimLeft() {
    size_t n = 0;
    while (n < m_s.size() && IsBlank(m_s[n]))
        ++n;
    m_s.erase(0, n);
    return *this;
}

CString& CString::TrimRight() {
    while (!m_s.empty() && IsBlank(m_s.back()))
        m_s.pop_back();
    return *this;
}

CString& CString::Trim(const char* set) {
    return TrimLeft(set).TrimRight(set);
}

CString& CString::TrimLeft(const char* set) {
    size_t n = 0;
    while (n < m_s.size() && InSet(m_s[n], set))
        ++n;
    m_s.erase(0, n);
    return *this;
}

CString& CString::TrimRight(const char* set) {
    while (!m_s.empty() && InSet(m_s.back(), set))
        m_s.pop_back();
    return *this;
}

CString& CString::Trim(char c) {
    // A '\0' makes this an empty set, so nothing is trimmed.
    const char set[2] = {c, '\0'};
    return Trim(set);
}
CString& CString::TrimLeft(char c) {
    const char set[2] = {c, '\0'};
    return TrimLeft(set);
}
CString& CString::TrimRight(char c) {
    const char set[2] = {c, '\0'};
    return TrimRight(set);
}

int CString::Compare(const char* s) const {
    // strcmp stops at the first zero byte, whereas operator== compares the full stored length.
    // Null counts as empty text.
    return std::strcmp(m_s.c_str(), s ? s : "");
}

int CString::CompareNoCase(const char* s) const {
    return strcasecmp(m_s.c_str(), s ? s : "");
}

CString& CString::CutToCapacity(int capacity) {
    // One byte is kept for the terminator. A capacity of 1 or less gives a prefix of 0 and empties
    // the text.
    m_s.resize(static_cast<size_t>(Utf8PrefixLength(m_s, capacity - 1)));
    return *this;
}
