/*
 * Builds the pieces of SQL text that the database code puts into statements, and converts rows
 * between a vector of fields and one comma-joined string. Names pass through a validity check
 * before they are put in backticks, and an empty result is the signal that a name was refused.
 * Values are not refused but escaped into a literal. The row functions share one quoting rule, so
 * a change to the writer needs the matching change in the reader.
 */
#include "database/SqlText.h"

#include <string>

#include "afx/codepage.h"

namespace karvelo_sql {

bool IsValidIdentifier(const CString& name) {
    const std::string& s = name.str();
    // 256 is 64 characters of at most 4 bytes, a quick limit before the exact count. Validity has
    // to be settled first, because the count below is right only for well-formed UTF-8.
    if (s.empty() || s.size() > 256 || s.find('\0') != std::string::npos || !IsValidUtf8(s))
        return false;
    if (s.back() == ' ')
        return false;
    // At most 64 characters (not bytes).
    size_t chars = 0;
    for (unsigned char c : s) {
        // Continuation bytes have the form 10xxxxxx and are skipped, so a two-character name of 3
        // bytes each counts as 2, not 6.
        if ((c & 0xC0) != 0x80)
            ++chars;
    }
    return chars <= 64;
}

CString QuoteIdentifier(const CString& name) {
    if (!IsValidIdentifier(name))
        return CString();
    std::string out = "`";
    for (char c : name.str()) {
        // The name a`b becomes `a``b`.
        if (c == '`')
            out += '`';
        out += c;
    }
    out += '`';
    return CString(std::move(out));
}

CString QualifiedName(const CString& db, const CString& table) {
    // Each part is quoted alone, so a dot inside a name stays part of that name.
    const CString a = QuoteIdentifier(db);
    const CString b = QuoteIdentifier(table);
    if (a.IsEmpty() || b.IsEmpty())
        return CString();
    return a + "." + b;
}

CString QuoteValue(MYSQL* mysql, const CString& value) {
    const std::string& s = value.str();
    // Escaping at most doubles the text, and the client library adds a terminating NUL. With the
    // two quotes, it's with 4 bytes gets 11 bytes of room, n becomes 5, and the result is cut to
    // 7.
    std::string out(s.size() * 2 + 3, '\0');
    out[0] = '\'';
    unsigned long n;
    if (mysql) {
        n = mysql_real_escape_string(mysql, out.data() + 1, s.data(), s.size());
    } else {
        // UTF-8 never has an ASCII byte inside a character, so escaping the
        // special bytes one by one is safe.
        n = 0;
        for (char c : s) {
            char esc = 0;
            switch (c) {
                case '\0':
                    esc = '0';
                    break;
                case '\n':
                    esc = 'n';
                    break;
                case '\r':
                    esc = 'r';
                    break;
                case '\\':
                    esc = '\\';
                    break;
                case '\'':
                    esc = '\'';
                    break;
                case '"':
                    esc = '"';
                    break;
                case '\032':
                    esc = 'Z';
                    break;
                default:
                    break;
            }
            if (esc) {
                out[1 + n++] = '\\';
                out[1 + n++] = esc;
            } else {
                out[1 + n++] = c;
            }
        }
    }
    // This is the library's error value. Without the check, 1 + n would wrap to 0 and leave a lone
    // quote; an empty literal is returned instead.
    if (n == static_cast<unsigned long>(-1))
        return CString("''");
    out[1 + n] = '\'';
    out.resize(n + 2);
    return CString(std::move(out));
}

CString JoinFields(const std::vector<CString>& fields, size_t first, const char* separator) {
    CString out;
    for (size_t i = first; i < fields.size(); ++i) {
        if (i > first)
            out += separator;
        out += fields[i];
    }
    return out;
}

CString JoinRow(const std::vector<CString>& fields, size_t first) {
    std::string out;
    for (size_t i = first; i < fields.size(); ++i) {
        // Testing the index rather than the output keeps the separator after an empty first field:
        // {"", "b"} gives ",b".
        if (i > first)
            out += ',';
        const std::string& field = fields[i].str();
        if (field.find_first_of(",\"") == std::string::npos) {
            out += field;
            continue;
        }
        out += '"';
        for (char c : field) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return CString(std::move(out));
}

std::vector<CString> SplitRow(const CString& row) {
    std::vector<CString> values;
    const std::string& s = row.str();
    size_t pos = 0;
    // pos may equal the size after a trailing comma or for an empty row; that last round adds no
    // value.
    while (pos <= s.size()) {
        if (pos < s.size() && s[pos] == '"') {
            std::string value;
            size_t i = pos + 1;
            for (; i < s.size(); ++i) {
                if (s[i] != '"') {
                    value += s[i];
                } else if (i + 1 < s.size() && s[i + 1] == '"') {
                    value += '"';
                    ++i;
                } else {
                    break;
                }
            }
            // Whatever follows the closing quote up to the next "," belongs
            // to the same value; an unclosed quote runs to the end.
            size_t comma = i < s.size() ? s.find(',', i) : std::string::npos;
            if (comma == std::string::npos)
                comma = s.size();
            if (i + 1 < comma)
                value += s.substr(i + 1, comma - i - 1);
            values.emplace_back(std::move(value));
            pos = comma + 1;
            continue;
        }
        size_t comma = s.find(',', pos);
        if (comma == std::string::npos)
            comma = s.size();
        if (comma > pos)
            values.emplace_back(s.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return values;
}

}  // namespace karvelo_sql
