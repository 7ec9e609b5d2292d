/*
 * Reads and edits INI files without a cache: each call that gets as far as the file reads it anew.
 * The read functions share Lookup, which walks the lines and tracks whether the current section is
 * the wanted one. Writing walks the lines the same way but builds a changed copy in memory, then
 * puts it in place of the old file by a rename. A reader that opens the file meanwhile thus gets
 * the old or the new text, not a mixture.
 */
#include "afx/profile.h"

#include <strings.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// `exists` reports whether the file could be opened. Line ends are stripped of "\r", so a file
// with Windows line ends is written back with "\n" alone.
std::vector<std::string> ReadLines(const char* fileName, bool* exists) {
    std::vector<std::string> lines;
    std::ifstream in(fileName, std::ios::binary);
    if (exists)
        *exists = static_cast<bool>(in);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // With the byte order mark left on, a first line such as "[General]" would not begin with
        // "[" and its section would be missed.
        if (first && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        first = false;
        lines.push_back(line);
    }
    return lines;
}

// "[name]" -> name; empty optional-like flag when the line is no section head.
bool SectionName(const std::string& line, std::string& name) {
    // Anything after the first "]" is ignored, so "[ General ] x" names the section "General".
    std::string t = Trimmed(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trimmed(t.substr(1, close - 1));
    return true;
}

// Splits at the first "=", so "a=b=c" gives key "a" and value "b=c". A ";" starts a comment only
// at the beginning of a line; further on it belongs to the value.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trimmed(line);
    if (t.empty() || t[0] == ';')
        return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trimmed(t.substr(0, eq));
    value = Trimmed(t.substr(eq + 1));
    return true;
}

// The first matching key wins, and sections repeated under one name are searched as if they were
// one. `value` is left alone when nothing matches.
bool Lookup(const char* section, const char* key, const char* fileName, std::string& value) {
    if (!section || !key || !fileName)
        return false;
    bool inSection = false;
    for (const std::string& line : ReadLines(fileName, nullptr)) {
        std::string name, k, v;
        if (SectionName(line, name)) {
            inSection = SameName(name, section);
            continue;
        }
        if (inSection && KeyValue(line, k, v) && SameName(k, key)) {
            // The length check keeps a lone quote from pairing with itself. One pair is removed,
            // after trimming, so blanks inside the quotes survive.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            value = v;
            return true;
        }
    }
    return false;
}

}  // namespace

CString GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, int capacity,
                                const char* fileName) {
    std::string value;
    // The default is trimmed like a value from the file, but quotes around it stay.
    CString result = Lookup(section, key, fileName, value)
                         ? CString(value)
                         : CString(Trimmed(defaultValue ? defaultValue : ""));
    return result.CutToCapacity(capacity);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
    std::string value;
    if (!Lookup(section, key, fileName, value))
        return defaultValue;
    // The default covers only a missing key: a key with an empty or non-numeric value gives 0.
    return std::atoi(value.c_str());
}

bool ProfileKeyExists(const char* section, const char* key, const char* fileName) {
    std::string value;
    // A key with nothing after the "=" still counts as present.
    return Lookup(section, key, fileName, value);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    if (!section || !fileName)
        return false;
    // A line break (or any control character) inside a name or value would
    // start keys or sections of its own in the file: refused, nothing written.
    for (const char* text : {section, key, value}) {
        for (const char* c = text; c && *c; ++c) {
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
                return false;
        }
    }
    // Threads of one process share the settings file: one writer at a time.
    static std::mutex writeLock;
    std::lock_guard<std::mutex> hold(writeLock);
    bool exists = false;
    std::vector<std::string> lines = ReadLines(fileName, &exists);
    std::vector<std::string> out;
    out.reserve(lines.size() + 2);

    bool inSection = false, sectionSeen = false, written = false;
    size_t sectionEnd = 0;  // index in `out` after the last line of the target section
    for (const std::string& line : lines) {
        std::string name, k, v;
        if (SectionName(line, name)) {
            inSection = SameName(name, section);
            if (inSection) {
                sectionSeen = true;
                // With a null key, the head and all lines up to the next section head are left out
                // of `out`, comments included.
                if (!key)
                    continue;  // drop the head of a removed section
            }
            out.push_back(line);
            if (inSection)
                sectionEnd = out.size();
            continue;
        }
        if (inSection) {
            if (!key)
                continue;  // drop the body of a removed section
            if (KeyValue(line, k, v) && SameName(k, key)) {
                // The first match takes the new value and keeps the spelling of the key found in
                // the file. Later duplicates in the section are dropped, and with a null value
                // every match is.
                if (value && !written) {
                    out.push_back(k + "=" + value);
                    written = true;
                }
                sectionEnd = out.size();
                continue;
            }
            out.push_back(line);
            // Blank lines do not move the mark, so a new key lands above the gap before the next
            // section. For "[A]", "x=1", "", "[B]" the mark is 2, and "y=2" goes in right after
            // "x=1".
            if (!Trimmed(line).empty())
                sectionEnd = out.size();
            continue;
        }
        out.push_back(line);
    }
    if (key && value && !written) {
        // If the section occurs more than once, the mark belongs to its last occurrence, and the
        // new key goes there.
        if (sectionSeen) {
            out.insert(out.begin() + static_cast<long>(sectionEnd), std::string(key) + "=" + value);
        } else {
            out.push_back(std::string("[") + section + "]");
            out.push_back(std::string(key) + "=" + value);
        }
    }
    if (!exists && (!key || !value))
        return true;  // nothing to remove

    // Write beside the file and rename, so a failed write never leaves a
    // half-written settings file behind.
    const std::string target(fileName);
    // The process id keeps two processes off the same temporary file, as the lock does for
    // threads. Staying in the target's folder lets the rename replace the file in one step.
    const std::string temp = target + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        if (!o)
            return false;
        for (const std::string& line : out)
            o << line << "\n";
        // Buffered output may fail only when flushed, so the stream is checked after this and
        // before the rename.
        o.flush();
        if (!o) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}
