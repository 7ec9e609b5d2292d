// The template's XML files on disk: written as GBK bytes under a gb2312
// declaration (the program's text is UTF-8), always through a temporary file
// so that a failed save never leaves half a file in place of a good one.
#pragma once

#include <tinyxml2.h>

#include <string>
#include <vector>

#include "afx/cstring.h"

// Adds the declaration the template files carry: version 1.0, gb2312, standalone.
void AddGb2312Declaration(tinyxml2::XMLDocument& doc);

// The printed document in GBK. A character GBK cannot hold is written as an
// XML character reference, so no text is lost.
std::string ToGbkXml(const tinyxml2::XMLDocument& doc);

// Writes `bytes` to `path` through a temporary file in the same folder and
// a rename; false when any step fails (the old file then stays as it was).
bool WriteFileReplacing(const CString& path, const std::string& bytes);

// Files written beside their targets and put in place together, so that a
// save that fails half way changes none of them, and a target may be the
// source of another file of the same save. What was not put in place is
// removed when the set ends.
class CPendingFiles {
public:
    CPendingFiles() = default;
    CPendingFiles(const CPendingFiles&) = delete;
    CPendingFiles& operator=(const CPendingFiles&) = delete;
    ~CPendingFiles();
    bool Write(const CString& target, const std::string& bytes);
    bool Copy(const CString& source, const CString& target);
    // Renames every file onto its target, in the order they were added.
    bool Commit();

private:
    struct Entry {
        std::string temp;
        std::string target;
    };
    std::vector<Entry> m_entries;
};

bool SaveGbkXml(const tinyxml2::XMLDocument& doc, const CString& path);

// Parses the bytes of a file written in the code page its declaration names
// (GBK for gb2312, gbk and gb18030 or no declaration; UTF-8 as is) into
// `doc`, whose texts are then UTF-8. False when they cannot be parsed.
bool ParseGbkXml(tinyxml2::XMLDocument& doc, std::string bytes);
// The same for a file: false when it is no regular file, is larger than
// the cap of a template file, or cannot be read or parsed.
bool LoadGbkXml(tinyxml2::XMLDocument& doc, const CString& path);
